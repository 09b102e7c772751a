// mkdx11pack: writes a Direct3D 11 shader pack ("11xd") from the text form of an effect pack (see
// mkfxpack), with the same techniques, switches and shader labels, so that the frames of both
// builds name the same shaders.
//
//   mkdx11pack <input.fx.txt> <output.fxo>
//
// Each pass becomes a permutation: its render-state words become the three state descriptions
// (the words carry the values both interfaces share), its shaders keep their labels as bytecode,
// constants become one constant buffer of 16 bytes a register (the boolean and integer ones after
// the float ones), and texture bindings become the shader's resource slots by register with their
// sampler states.

#include "tools/Dx11PackWriter.h"
#include "tools/FxPackWriter.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace
{
// The texel filter of a sampler: point 1, linear 2 and anisotropic 3 for each of its three filters.
D3D11::UINT FilterOf(const FxPackWriter::Sampler& sampler)
{
    if (sampler.min == 3 || sampler.mag == 3 || sampler.mip == 3)
        return 0x55; // D3D11_FILTER_ANISOTROPIC
    return (sampler.min == 2 ? 0x10u : 0u) | (sampler.mag == 2 ? 0x4u : 0u) | (sampler.mip == 2 ? 0x1u : 0u);
}

D3D11::D3D11_SAMPLER_DESC SamplerOf(const FxPackWriter::Sampler& sampler)
{
    D3D11::D3D11_SAMPLER_DESC desc;
    desc.Filter = FilterOf(sampler);
    desc.AddressU = sampler.addressU;
    desc.AddressV = sampler.addressV;
    desc.AddressW = sampler.addressW;
    desc.MaxAnisotropy = sampler.anisotropy;
    desc.ComparisonFunc = D3D11::D3D11_COMPARISON_NEVER;
    desc.MaxLOD = 3.402823466e38f;
    // The border colour word is A8R8G8B8; the description takes red, green, blue and alpha.
    static const u32 kShifts[4] = {16, 8, 0, 24};
    for (int i = 0; i < 4; ++i)
        desc.BorderColor[i] = float((sampler.border >> kShifts[i]) & 0xFFu) / 255.0f;
    return desc;
}

// A binding that names no sampler state samples with one the pack gains at its end: the default
// state of the other interface (linear filters, wrapped addresses).
constexpr u16 kNoSampler = 0xFFFF;

Dx11PackContents::Shader ShaderOf(const FxPackWriter::Pack& pack, const FxPackWriter::Shader& shader)
{
    Dx11PackContents::Shader out;
    out.bytecode = shader.label;
    // The other interface keeps booleans and integers in register files of their own, so their
    // register numbers restart at 0: in the one buffer they follow the float registers, each
    // still a register of its own, where they would otherwise overwrite a float register's value.
    u32 floatRegisters = 0;
    for (const FxPackWriter::Binding& binding : shader.constants)
    {
        const FxPackWriter::Variable& variable = pack.variables[binding.variable];
        if (variable.type == 1)
            floatRegisters = std::max(floatRegisters, u32(binding.reg) + variable.registers);
    }
    for (const FxPackWriter::Binding& binding : shader.constants)
    {
        const FxPackWriter::Variable& variable = pack.variables[binding.variable];
        const u32 reg = variable.type == 1 ? u32(binding.reg) : floatRegisters + binding.reg;
        out.constants.push_back({variable.name, reg * 16u, u32(variable.registers) * 16u});
    }
    for (const FxPackWriter::Binding& binding : shader.samplers)
    {
        if (out.bindings.size() <= binding.reg)
        {
            out.bindings.resize(size_t(binding.reg) + 1);
            out.samplers.resize(size_t(binding.reg) + 1, 0);
        }
        out.bindings[binding.reg] = pack.variables[binding.variable].name;
        out.samplers[binding.reg] = binding.sampler == kNoSampler ? u32(pack.samplers.size()) : binding.sampler;
    }
    return out;
}

// The words both interfaces give the same values: fill mode 0, cull 1, blending 2 to 6, depth
// 7 to 9, stencil 10 to 17, the two-sided stencil 23 and the back faces' stencil 27 to 30.
Dx11RenderStateBlock StatesOf(const std::array<s32, 32>& w)
{
    Dx11RenderStateBlock states;
    states.rasterizer.FillMode = D3D11::UINT(w[0]);
    states.rasterizer.CullMode = D3D11::UINT(w[1]);
    D3D11::D3D11_RENDER_TARGET_BLEND_DESC& blend = states.blend.RenderTarget[0];
    blend.BlendEnable = w[2] != 0;
    blend.SrcBlend = blend.SrcBlendAlpha = D3D11::UINT(w[3]);
    blend.DestBlend = blend.DestBlendAlpha = D3D11::UINT(w[4]);
    blend.BlendOp = blend.BlendOpAlpha = D3D11::UINT(w[5]);
    blend.RenderTargetWriteMask = u8(w[6] & 15);
    D3D11::D3D11_DEPTH_STENCIL_DESC& depth = states.depthStencil;
    depth.DepthEnable = w[7] != 0;
    depth.DepthWriteMask = w[8] != 0 ? D3D11::D3D11_DEPTH_WRITE_MASK_ALL : D3D11::D3D11_DEPTH_WRITE_MASK_ZERO;
    depth.DepthFunc = D3D11::UINT(w[9]);
    depth.StencilEnable = w[10] != 0;
    states.stencilRef = u32(w[11]);
    depth.StencilReadMask = u8(w[12]);
    depth.StencilWriteMask = u8(w[13]);
    depth.FrontFace = {D3D11::UINT(w[16]), D3D11::UINT(w[17]), D3D11::UINT(w[15]), D3D11::UINT(w[14])};
    depth.BackFace = w[23] != 0 ? D3D11::D3D11_DEPTH_STENCILOP_DESC{D3D11::UINT(w[29]), D3D11::UINT(w[30]),
                                                                    D3D11::UINT(w[28]), D3D11::UINT(w[27])}
                                : depth.FrontFace;
    return states;
}

Dx11PackContents ContentsOf(const FxPackWriter::Pack& pack)
{
    Dx11PackContents contents;
    for (const FxPackWriter::Sampler& sampler : pack.samplers)
        contents.samplers.push_back(SamplerOf(sampler));
    contents.samplers.push_back(SamplerOf(FxPackWriter::Sampler{}));
    for (const FxPackWriter::Shader& shader : pack.vertexShaders)
        contents.vertexShaders.push_back(ShaderOf(pack, shader));
    for (const FxPackWriter::Shader& shader : pack.pixelShaders)
        contents.pixelShaders.push_back(ShaderOf(pack, shader));
    for (const FxPackWriter::Pass& pass : pack.passes)
    {
        Dx11PackContents::Permutation permutation;
        permutation.vertexShader = pass.vertexShader;
        permutation.pixelShader = pass.pixelShader;
        permutation.states = StatesOf(pass.states);
        contents.permutations.push_back(permutation);
    }
    for (const FxPackWriter::Technique& technique : pack.techniques)
        contents.techniques.push_back({technique.name, technique.firstPass, technique.switches});
    return contents;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: mkdx11pack <input.fx.txt> <output.fxo>\n");
        return 2;
    }
    std::ifstream input(argv[1]);
    if (!input)
    {
        std::fprintf(stderr, "mkdx11pack: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << input.rdbuf();
    FxPackWriter::Pack pack;
    std::string error;
    if (!FxPackWriter::Parse(text.str(), pack, error))
    {
        std::fprintf(stderr, "mkdx11pack: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    Dx11PackWriter writer;
    const Dx11PackWriter::Bytes bytes = writer.Write(ContentsOf(pack));
    std::ofstream output(argv[2], std::ios::binary);
    output.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!output)
    {
        std::fprintf(stderr, "mkdx11pack: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
