#pragma once

#include "core/Types.h"

#include <array>
#include <string>
#include <vector>

// Builds compiled effect packs ("bswl", version 6): the 60-byte header, the data block (sampler
// states, variables, shader records, binding lists, passes, techniques, string pool) and the
// bytecode block, little-endian. Shader bytecode is a shader-model-3 token stream whose comment
// block carries the shader's label. Every count and offset is written as given, so tests can
// build the broken packs the loader must refuse.
class FxPackWriter final
{
public:
    struct Sampler
    {
        std::string name;
        u32 addressU = 1, addressV = 1, addressW = 1, border = 0, mag = 2, min = 2, mip = 2;
        u8 anisotropy = 1;
        u8 srgb = 0;
    };
    struct Variable
    {
        std::string name;
        std::string second; // a texture variable's sampler state
        u8 type = 1;        // 0 bool, 1 float, 2 texture, 3 int
        u8 registers = 1;
    };
    struct Binding
    {
        u16 variable = 0; // index among the pack's variables
        u16 reg = 0;
        u16 sampler = 0xFFFF; // sampler-state index of a sampler binding
    };
    struct Shader
    {
        bool hasBytecode = true;
        std::string label;
        std::vector<Binding> constants;
        std::vector<Binding> samplers;
        u16 samplerMask = 0;
        u8 extra = 0;
        // When not empty, the bytes written instead of a well-formed stream.
        std::vector<u8> rawBytecode;
    };
    struct Pass
    {
        std::string name;
        u16 vertexShader = 0;
        u16 pixelShader = 0;
        std::array<s32, 32> states = DefaultStates();
    };
    struct Technique
    {
        std::string name;
        std::vector<std::string> switches;
        u32 firstPass = 0;
        s64 switchCountOverride = -1; // written instead of the list's size when not negative
    };
    struct Pack
    {
        u32 version = 6;
        std::vector<Sampler> samplers;
        std::vector<Variable> variables;
        std::vector<Shader> vertexShaders;
        std::vector<Shader> pixelShaders;
        std::vector<Pass> passes;
        std::vector<Technique> techniques;
    };

    // The render-state block a pass starts from (the device defaults).
    static std::array<s32, 32> DefaultStates();
    // A label token stream: version token (0xFFFE0300 vertex, 0xFFFF0300 pixel), the comment
    // block with the label, one instruction and the end token.
    static std::vector<u32> ShaderTokens(bool pixel, const std::string& label);

    static void Build(const Pack& pack, std::vector<u8>& out);
    // Reads the text form (see mkfxpack); false with a message naming the line on an error.
    static bool Parse(const std::string& text, Pack& pack, std::string& error);
    static bool Write(const std::string& path, const Pack& pack, std::string& error);
};
