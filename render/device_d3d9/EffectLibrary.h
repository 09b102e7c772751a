#pragma once

#include "core/Array.h"
#include "core/String.h"
#include "core/Types.h"

namespace D3D9
{
class IDirect3DDevice9;
class IDirect3DVertexShader9;
class IDirect3DPixelShader9;
} // namespace D3D9
class GraphicsDevice;

struct EffectSamplerState
{
    String name;
    u32 addressU = 1, addressV = 1, addressW = 1, border = 0, mag = 2, min = 2, mip = 2;
    u8 anisotropy = 1;
    u8 srgb = 0;
};

struct EffectVariable
{
    String name;
    String second; // a texture variable's sampler state
    u8 type = 0;   // 0 bool, 1 float, 2 texture, 3 int
    u8 registers = 0;
    s16 samplerState = -1; // library index of the sampler state named by `second`
    s16 row = -1;          // the ShaderVars row, filled by binding; -1 = unbound
};

struct EffectBinding
{
    u16 variable = 0; // library index
    u16 reg = 0;
    u16 row = 0xFFFF;
    u16 samplerState = 0xFFFF;
};

// The four binding lists of a pass variant, as ranges of the library's lists.
enum EffectBindingList : u32
{
    kVertexConstants = 0,
    kVertexSamplers = 1,
    kPixelConstants = 2,
    kPixelSamplers = 3,
};

struct EffectPassVariant
{
    String name;
    D3D9::IDirect3DVertexShader9* vertexShader = nullptr; // null: the pass sets no shader of that stage
    D3D9::IDirect3DPixelShader9* pixelShader = nullptr;
    s32 states[32] = {};
    u32 first[4] = {};
    u8 counts[4] = {};
    u16 vertexSamplerMask = 0;
    u16 pixelSamplerMask = 0;
    u8 pixelExtra = 0;
    u8 vertexExtra = 0;
};

struct EffectTechnique
{
    String name;
    u32 switchCount = 0;
    Array<String> switchNames{MemoryTag::TitleMisc};
    Array<s32> switchRows{MemoryTag::TitleMisc};
    u32 firstVariant = 0;
};

// Every compiled effect pack merged into one library: techniques (0 is the empty entry), pass
// variants selected by switch bits, variables and sampler states unique by name, and the device
// shaders. A pack is checked whole before anything of it is merged: a bad count, offset,
// string, bytecode stream, binding range, register or technique range skips the pack with a log
// line naming the file, and the packs before and after it still load.
class EffectLibrary final
{
public:
    EffectLibrary();
    ~EffectLibrary();
    EffectLibrary(const EffectLibrary&) = delete;
    EffectLibrary& operator=(const EffectLibrary&) = delete;

    static constexpr u32 kHeaderSize = 60;
    static constexpr u32 kVersion = 6;

    static constexpr u32 kLoadPriority = 1000;
    // Loads each path as a raw-file resource (by its name, else with the prefix d:\ before it),
    // every load asked for before the first pack is merged; returns the packs that loaded.
    u32 LoadPacks(const char* const* paths, u32 count, D3D9::IDirect3DDevice9* device);
    // Checks and merges one pack image; false (logged, nothing merged) when it is refused.
    bool LoadPack(const u8* data, u64 size, const char* name, D3D9::IDirect3DDevice9* device);
    // Enters every technique from index 1 on under its effect-name record (made when new).
    void RegisterTechniques(GraphicsDevice& device) const;
    // Frees everything and keeps the empty technique entry.
    void Clear();

    // Pass variant of a technique for switch bits b (bit i: switch i is on).
    const EffectPassVariant* SelectVariant(u32 technique, u32 switchBits) const;
    // Technique index by name; 0 when absent.
    u32 FindTechnique(const char* name) const;
    s32 FindVariable(const char* name) const;

    const Array<EffectTechnique>& Techniques() const { return m_techniques; }
    // For the effect states' binding, which resolves each technique's switch rows once.
    Array<EffectTechnique>& MutableTechniques() { return m_techniques; }
    const Array<EffectPassVariant>& Variants() const { return m_variants; }
    const Array<EffectSamplerState>& SamplerStates() const { return m_samplers; }
    const Array<EffectVariable>& Variables() const { return m_variables; }
    const Array<EffectBinding>& Bindings(EffectBindingList list) const { return m_bindings[list]; }
    // Changes whenever a pack is merged or the library is cleared: effect states bound to an
    // older generation must bind again.
    u32 Generation() const { return m_generation; }

private:
    Array<EffectTechnique> m_techniques{MemoryTag::TitleMisc};
    Array<EffectPassVariant> m_variants{MemoryTag::TitleMisc};
    Array<EffectSamplerState> m_samplers{MemoryTag::TitleMisc};
    Array<EffectVariable> m_variables{MemoryTag::TitleMisc};
    Array<EffectBinding> m_bindings[4];
    Array<D3D9::IDirect3DVertexShader9*> m_vertexShaders{MemoryTag::TitleMisc};
    Array<D3D9::IDirect3DPixelShader9*> m_pixelShaders{MemoryTag::TitleMisc};
    u32 m_generation = 0;
};
