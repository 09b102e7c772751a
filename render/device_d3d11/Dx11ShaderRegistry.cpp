/*
 * Loads shader packs from binary resources and indexes their records for lookup. LoadPacks turns
 * the paths into resource handles and hands each loaded image to AddPack, which parses it and
 * appends its records to flat lists. Those lists point into memory the packs own, so a record is
 * valid only until Unload. SelectPermutation turns a technique record and the current variable
 * values into one permutation record. SetInputLayouts has to come before loading, because AddPack
 * passes the cache on to the parse.
 */
#include "render/device_d3d11/Dx11ShaderRegistry.h"

#include "core/Log.h"
#include "render/device_d3d11/Dx11ShaderPack.h"
#include "render/device_d3d11/Dx11ShaderVarBlock.h"
#include "render/records/ShaderCache.h"
#include "resources/Blob.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"

const char* const Dx11ShaderRegistry::kPackNames[kPackCount] = {
    "ambmesh.fxo",     "hair.fxo",      "image.fxo",  "light.fxo", "mesh.fxo", "particle.fxo",
    "quadterrain.fxo", "scaleform.fxo", "shadow.fxo", "sky.fxo",   "test.fxo", "workspace.fxo"};

u32 Dx11ShaderRegistry::LoadPacks(const char* const* paths, u32 count, D3D11::ID3D11Device* device)
{
    const RsTypeDescriptor* blob = &Rs_BuiltinType(RsBuiltinType::Blob);
    Array<u32> handles(MemoryTag::Graphics);
    // A null handle is added when blobs cannot be loaded, so that handles and paths keep the same
    // index.
    for (u32 i = 0; i < count; ++i)
        handles.Add(BlobList::CanLoad() ? RsHandleWord::FromName(paths[i], blob) : RsHandleWord::kNull);
    // The callback captures nothing, so its state travels through the user pointer. The struct
    // lives on this stack frame and its count is returned right after LoadInOrder, so the
    // callbacks have to be done by then.
    struct Load
    {
        Dx11ShaderRegistry* registry;
        const char* const* paths;
        D3D11::ID3D11Device* device;
        u32 loaded;
    } load = {this, paths, device, 0};
    // Every pack's load is asked for first, so that they are read together; each is then parsed
    // in order once it is in.
    BlobList::LoadInOrder(handles.Data(), paths, count, kLoadPriority, false, "Shader pack",
                          [](void* user, u32 i, const Blob& data)
                          {
                              Load& l = *static_cast<Load*>(user);
                              l.loaded += l.registry->AddPack(data.data, data.size, l.paths[i], l.device) ? 1 : 0;
                          },
                          &load);
    return load.loaded;
}

bool Dx11ShaderRegistry::AddPack(const u8* data, u64 size, const char* path, D3D11::ID3D11Device* device)
{
    const char* why = "";
    Dx11ShaderPack* pack = Dx11ShaderPack::Parse(data, size, device, why, m_layouts);
    if (!pack)
    {
        Log::Get().Printf(kLogAlways, 0, "Shader pack \"%s\" skipped: %s", path, why);
        return false;
    }
    m_packs.Add(pack);
    m_paths.Add(String(path));
    for (u32 i = 0; i < pack->Count(Dx11ShaderPack::kPermutations); ++i)
        m_permutations.Add(pack->Record(Dx11ShaderPack::kPermutations, i));
    for (u32 i = 0; i < pack->Count(Dx11ShaderPack::kTechniques); ++i)
    {
        const u8* technique = pack->Record(Dx11ShaderPack::kTechniques, i);
        const ShaderId* id = ShaderCache::Get(
            static_cast<const char*>(Dx11ShaderPack::Pointer(technique, Dx11ShaderPack::kTechniqueName)));
        if (!id)
            continue; // an empty name has no id
        // Ids need not arrive in order, so gaps are filled with nulls: with 3 entries and id 5,
        // three nulls are added and slot 5 is then set.
        while (m_techniques.Count() <= id->id)
            m_techniques.Add(nullptr);
        m_techniques[id->id] = technique;
    }
    return true;
}

void Dx11ShaderRegistry::Unload()
{
    for (Dx11ShaderPack* pack : m_packs)
        Dx11ShaderPack::Free(pack);
    m_packs.Free();
    m_paths.Free();
    m_permutations.Free();
    m_techniques.Free();
}

const u8* Dx11ShaderRegistry::SelectPermutation(const u8* technique, const Dx11ShaderVarBlock& vars)
{
    if (!technique)
        return nullptr;
    const u32 switches = Dx11ShaderPack::Word(technique, Dx11ShaderPack::kTechniqueSwitchCount);
    u64 index = 0;
    // With switches 0 and 2 on, the index is 1 + 4 = 5, and the record lies 5 * 408 = 2040 bytes
    // past the technique's first permutation.
    for (u32 i = 0; i < switches && i < Dx11ShaderPack::kMaxSwitches; ++i)
    {
        // The row is read as signed because a negative one means the switch has no variable.
        const s32 row = s32(Dx11ShaderPack::Word(technique, Dx11ShaderPack::kTechniqueSwitchRows + i * 4));
        const u8* value = row >= 0 ? vars.Value(u32(row)) : nullptr;
        if (value && value[0] != 0)
            index += u64(1) << i;
    }
    const u8* first =
        static_cast<const u8*>(Dx11ShaderPack::Pointer(technique, Dx11ShaderPack::kTechniquePermutations));
    return first + index * Dx11ShaderPack::kPermutationStride;
}
