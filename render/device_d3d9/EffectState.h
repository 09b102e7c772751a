#pragma once

#include "core/Types.h"
#include "render/records/ShaderVars.h"

namespace D3D9
{
class IDirect3DDevice9;
class IDirect3DVertexShader9;
class IDirect3DPixelShader9;
class IUnknownObject;
} // namespace D3D9
class EffectLibrary;
struct EffectPassVariant;
struct EffectSamplerState;
struct TextureInternal;

// One ShaderVars row as a render context sees it: the value, and what was last uploaded.
struct EffectVarSlot
{
    static constexpr u8 kUnused = 5; // no library variable uses the row
    static constexpr u8 kNoRegister = 255;
    static constexpr u32 kNoStamp = 0xFFFFFFFFu;

    const char* name = nullptr;
    u8 kind = kUnused; // ShaderVars::Type, or kUnused
    u8 count = 0;      // registers
    u8 vsRegister = kNoRegister;
    u8 psRegister = kNoRegister;
    u16 vsDirty = 0;
    u16 psDirty = 0;
    u32 vsStamp = kNoStamp;
    u32 psStamp = kNoStamp;
    u32 boolValue = 0;                // a bool slot's value
    TextureInternal* texture = nullptr; // a texture slot's value
    u32* registers = nullptr;         // a float or int slot's registers (4 words each); null: no storage
};

// What one sampler stage holds, as far as this state knows.
struct EffectSamplerRecord
{
    bool bound = false; // the record reflects the device
    const EffectSamplerState* samplerState = nullptr;
    D3D9::IUnknownObject* deviceTexture = nullptr;
    TextureInternal* texture = nullptr;
};

// A render context's view of every shader variable and of what it last gave the device. Setters
// store values and mark slots changed; Commit, before each draw, sets the active pass variant's
// shaders when they changed, uploads the constants that changed (or that the pass keeps in other
// registers), binds the changed textures and sampler states and empties the stages the previous
// pass used and this one does not. Used only on the thread that holds the device.
class EffectState final
{
public:
    static constexpr u32 kVertexStages = 4;
    static constexpr u32 kPixelStages = 16;
    static constexpr u32 kAnisotropyCap = 4;

    EffectState(EffectLibrary* library, D3D9::IDirect3DDevice9* device);
    ~EffectState();
    EffectState(const EffectState&) = delete;
    EffectState& operator=(const EffectState&) = delete;

    // Builds the slots and the constant block over the library's variables and resolves the
    // technique switch rows. Called by the constructor; again after the library changed.
    void BindLibrary();
    // The library generation the slots were built over.
    u32 BoundGeneration() const { return m_boundGeneration; }

    // The switch bits of a technique from the switch variables' current values.
    u32 SwitchBits(u32 technique) const;
    // Makes a variant the active one; its shaders are set at the next commit.
    void SetVariant(const EffectPassVariant* variant);
    const EffectPassVariant* Variant() const { return m_variant; }
    // Sets the device state for the active variant (nothing without one).
    void Commit();

    void Invalidate();
    void ResetBindings();
    // The cap on the anisotropy a sampler state may ask for; takes effect as sampler states are
    // next set.
    void SetMaxAnisotropy(u32 cap) { m_maxAnisotropy = cap; }
    u32 MaxAnisotropy() const { return m_maxAnisotropy; }
    void UnbindTexture(const TextureInternal* texture);

    EffectVarSlot& Slot(u32 row) { return m_slots[row]; }
    const EffectVarSlot& Slot(u32 row) const { return m_slots[row]; }
    const EffectSamplerRecord& VertexSampler(u32 i) const { return m_vertexSamplers[i]; }
    const EffectSamplerRecord& PixelSampler(u32 i) const { return m_pixelSamplers[i]; }
    u32 VertexSamplerMask() const { return m_vertexSamplerMask; }
    u32 PixelSamplerMask() const { return m_pixelSamplerMask; }
    D3D9::IDirect3DDevice9* Device() const { return m_device; }
    EffectLibrary* Library() const { return m_library; }

private:
    struct StageSet
    {
        EffectSamplerRecord* records;
        u32* mask;
        u32 base; // device stage of record 0
        u32 count;
    };

    template <bool Pixel>
    void CommitConstants();
    template <bool Pixel>
    void CommitSamplers();
    void SetSampler(const StageSet& set, u32 index, const EffectSamplerState* samplerState, TextureInternal* texture);
    void ClearSamplers();
    StageSet Stages(bool pixel);

    EffectLibrary* m_library = nullptr;
    D3D9::IDirect3DDevice9* m_device = nullptr;
    const EffectPassVariant* m_variant = nullptr;
    bool m_applied = false;
    const D3D9::IDirect3DVertexShader9* m_vertexShader = nullptr;
    const D3D9::IDirect3DPixelShader9* m_pixelShader = nullptr;
    bool m_shadersKnown = false; // false after invalidation: the next commit sets both stages
    u32 m_vsVersion = 1;
    u32 m_psVersion = 1;
    EffectVarSlot m_slots[ShaderVars::kCount];
    u32* m_constants = nullptr;
    u32 m_constantWords = 0;
    EffectSamplerRecord m_vertexSamplers[kVertexStages];
    u32 m_vertexSamplerMask = 0;
    EffectSamplerRecord m_pixelSamplers[kPixelStages];
    u32 m_pixelSamplerMask = 0;
    u32 m_maxAnisotropy = kAnisotropyCap;
    u32 m_boundGeneration = 0;
};
