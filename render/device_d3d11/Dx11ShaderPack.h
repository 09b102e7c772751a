#pragma once

#include "core/Types.h"

namespace D3D11
{
class ID3D11Device;
} // namespace D3D11
class Dx11InputLayoutCache;

// One compiled shader pack of the Direct3D 11 build, as loaded: its header block (every record
// lives there, with each pointer slot holding an address after loading) and its first section
// (names and other data the records point to). The second section serves only while the device
// objects are made; its pointers read null afterwards.
//
// A pack is checked whole before anything of it is used: every relocation must name a slot of
// the header block and point inside its block, every record array and every string, bytecode
// and list a record points to must lie inside its block, and both sections must decompress to
// their stated sizes. A pack that fails any of it is refused and nothing of it is kept.
class Dx11ShaderPack final
{
public:
    static constexpr u32 kMagic = 0x6c777362;       // "bswl"
    static constexpr u32 kKind = 0x64783131;        // "11xd"
    static constexpr u32 kLayoutStamp = 0xC2FF6920; // the record layout below

    // Header fields (byte offsets).
    static constexpr u32 kTotalSize = 16;
    static constexpr u32 kHeaderSize = 20;
    static constexpr u32 kSection1Offset = 24;
    static constexpr u32 kSection1Size = 28;
    static constexpr u32 kSection2Offset = 36;
    static constexpr u32 kSection2Size = 40;
    static constexpr u32 kHeaderRelocCount = 48;
    static constexpr u32 kHeaderRelocOffset = 52;
    static constexpr u32 kSection1RelocCount = 56;
    static constexpr u32 kSection1Relocs = 64;
    static constexpr u32 kSection2RelocCount = 72;
    static constexpr u32 kSection2Relocs = 80;
    static constexpr u32 kSelfSlot = 96;
    static constexpr u32 kSection1Slot = 104;
    static constexpr u32 kSection2Slot = 112;
    static constexpr u32 kSamplers = 128;
    static constexpr u32 kVertexShaders = 176;
    static constexpr u32 kPixelShaders = 192;
    static constexpr u32 kPermutations = 208;
    static constexpr u32 kTechniques = 224;
    static constexpr u32 kMinHeaderSize = 240; // each list's count follows its pointer by 8

    // Record strides and fields.
    static constexpr u32 kSamplerStride = 72;
    static constexpr u32 kSamplerDesc = 8;
    static constexpr u32 kSamplerState = 64;
    static constexpr u32 kVertexShaderStride = 96;
    static constexpr u32 kPixelShaderStride = 88;
    static constexpr u32 kShaderBytecode = 8;
    static constexpr u32 kShaderBytecodeSize = 16;
    static constexpr u32 kShaderConstantBuffers = 24;
    static constexpr u32 kShaderSamplerList = 40;
    static constexpr u32 kShaderBindings = 56;
    static constexpr u32 kPixelShaderObject = 80;
    static constexpr u32 kVertexShaderSignature = 80;
    static constexpr u32 kVertexShaderObject = 88;
    static constexpr u32 kSignatureStride = 16;
    static constexpr u32 kSignatureElements = 0;
    static constexpr u32 kSignatureCount = 8;
    static constexpr u32 kSignatureElementStride = 24;
    static constexpr u32 kSignatureElementName = 0;
    static constexpr u32 kSignatureElementBytes = 8;
    static constexpr u32 kSignatureElementByteCount = 9;
    static constexpr u32 kConstantBufferStride = 24;
    static constexpr u32 kConstantBufferVarCount = 12;
    static constexpr u32 kConstantBufferVars = 16;
    static constexpr u32 kConstantVarStride = 24;
    static constexpr u32 kConstantVarName = 0;
    static constexpr u32 kConstantVarOffset = 12;
    static constexpr u32 kConstantVarSize = 16;
    static constexpr u32 kConstantVarRow = 20;
    static constexpr u32 kBindingStride = 16;
    static constexpr u32 kBindingName = 0;
    static constexpr u32 kBindingRow = 8;
    static constexpr u32 kPermutationStride = 408;
    static constexpr u32 kPermutationVertexShader = 8;
    static constexpr u32 kPermutationPixelShader = 16;
    static constexpr u32 kPermutationStates = 24;
    static constexpr u32 kPermutationVertexType = 396;
    static constexpr u32 kPermutationInputLayout = 400;
    static constexpr u32 kTechniqueStride = 408;
    static constexpr u32 kTechniqueName = 0;
    static constexpr u32 kTechniquePermutations = 8;
    static constexpr u32 kTechniqueSwitchCount = 16;
    static constexpr u32 kTechniqueSwitchRows = 20;
    static constexpr u32 kTechniqueSwitchNames = 152;
    static constexpr u32 kMaxSwitches = 32;

    // Checks the pack, makes its sampler states and shaders on the device, takes each
    // permutation's input layout from the cache (when one is given) and resolves its variable
    // names. Null, with `why` saying what was wrong, when it is refused.
    static Dx11ShaderPack* Parse(const u8* data, u64 size, D3D11::ID3D11Device* device, const char*& why,
                                 Dx11InputLayoutCache* layouts = nullptr);
    // Releases the pack's device objects and frees it.
    static void Free(Dx11ShaderPack* pack);

    u32 Count(u32 list) const; // kSamplers ... kTechniques
    // The index-th record of a list.
    u8* Record(u32 list, u32 index) const;

    // Fields of records (and of the header block) after loading.
    static void* Pointer(const u8* record, u32 field);
    static u32 Word(const u8* record, u32 field);
    static s16 Half(const u8* record, u32 field);

    Dx11ShaderPack(const Dx11ShaderPack&) = delete;
    Dx11ShaderPack& operator=(const Dx11ShaderPack&) = delete;

private:
    Dx11ShaderPack() = default;
    ~Dx11ShaderPack();

    u8* m_header = nullptr;
    u32 m_headerSize = 0;
    u8* m_section1 = nullptr;
};
