#pragma once

#include "core/Array.h"
#include "core/String.h"
#include "core/Types.h"

namespace D3D11
{
class ID3D11Device;
} // namespace D3D11
class Dx11InputLayoutCache;
class Dx11ShaderPack;
class Dx11ShaderVarBlock;

// The shader packs of the Direct3D 11 build, loaded once when the graphics manager starts: the
// packs with their paths, every permutation record in load order and the technique records by
// technique id (the id of the technique's name in the shader name registry). A technique that a
// later pack defines again replaces the earlier one. Read without a lock once loaded.
class Dx11ShaderRegistry final
{
public:
    // The pack names, in load order; each is read from "DX11/Shaders/<name>".
    static constexpr u32 kPackCount = 12;
    static const char* const kPackNames[kPackCount];

    Dx11ShaderRegistry() = default;
    ~Dx11ShaderRegistry() { Unload(); }
    Dx11ShaderRegistry(const Dx11ShaderRegistry&) = delete;
    Dx11ShaderRegistry& operator=(const Dx11ShaderRegistry&) = delete;

    // The packs are binary resources of those names: every load is requested at this priority,
    // then each pack is taken once its load is in (synchronously when it is not), entered, and
    // let go; a pack with no resource, whose load fails or that is refused is skipped with a log
    // line naming it. Returns the packs entered.
    static constexpr u32 kLoadPriority = 1000;
    u32 LoadPacks(const char* const* paths, u32 count, D3D11::ID3D11Device* device);
    // Checks and enters one pack image; false (logged, nothing kept) when it is refused.
    bool AddPack(const u8* data, u64 size, const char* path, D3D11::ID3D11Device* device);
    // Where the permutations of packs entered later take their input layouts; none: no layouts.
    void SetInputLayouts(Dx11InputLayoutCache* layouts) { m_layouts = layouts; }
    // Frees every pack with its device objects and empties the lists.
    void Unload();

    u32 PackCount() const { return m_packs.Count(); }
    const String& PathAt(u32 index) const { return m_paths[index]; }
    u32 PermutationCount() const { return m_permutations.Count(); }
    const u8* PermutationAt(u32 index) const { return m_permutations[index]; }
    u32 TechniqueCount() const { return m_techniques.Count(); }
    // The technique record of an id; null past the list or for an id no pack defines.
    const u8* FindTechnique(u32 id) const { return id < m_techniques.Count() ? m_techniques[id] : nullptr; }

    // The permutation a technique's switches choose: switch i adds 2^i when the first byte of its
    // variable's value is not zero (a switch of no variable counts as off).
    static const u8* SelectPermutation(const u8* technique, const Dx11ShaderVarBlock& vars);

private:
    Array<Dx11ShaderPack*> m_packs{MemoryTag::Graphics};
    Array<String> m_paths{MemoryTag::Graphics};
    Array<const u8*> m_permutations{MemoryTag::Graphics};
    Array<const u8*> m_techniques{MemoryTag::Graphics};
    Dx11InputLayoutCache* m_layouts = nullptr;
};
