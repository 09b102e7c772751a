#include "render/device_d3d11/Dx11ShaderRegistry.h"

#include "core/Log.h"
#include "render/device_d3d11/Dx11ShaderPack.h"
#include "render/device_d3d11/Dx11ShaderVarBlock.h"
#include "render/records/ShaderCache.h"
#include "resources/Blob.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"

const char* const Dx11ShaderRegistry::kPackNames[kPackCount] = {
    "ambmesh.fxo",     "hair.fxo",      "image.fxo",  "light.fxo", "mesh.fxo", "particle.fxo",
    "quadterrain.fxo", "scaleform.fxo", "shadow.fxo", "sky.fxo",   "test.fxo", "workspace.fxo"};

u32 Dx11ShaderRegistry::LoadPacks(const char* const* paths, u32 count, D3D11::ID3D11Device* device)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    const RsTypeDescriptor* blob = &Rs_BuiltinType(RsBuiltinType::Blob);
    // Every pack's load is asked for first, so that they are read together; each is then parsed
    // in order once it is in.
    Array<u32> handles(MemoryTag::Graphics);
    for (u32 i = 0; i < count; ++i)
    {
        const bool named = paths[i] && paths[i][0];
        const u32 handle = named && rows ? RsHandleWord::FromName(paths[i], blob) : RsHandleWord::kNull;
        if (RsHandleWord::IsValid(handle))
            (void)rows->Request(RsHandleWord::ToRow(handle), blob, kLoadPriority, false, false, false);
        else if (named)
            Log::Get().Printf(kLogAlways, 0, "Shader pack \"%s\" is no resource; skipped", paths[i]);
        handles.Add(handle);
    }
    u32 loaded = 0;
    for (u32 i = 0; i < count; ++i)
    {
        if (!RsHandleWord::IsValid(handles[i]))
            continue;
        const u32 row = RsHandleWord::ToRow(handles[i]);
        const Blob* data = static_cast<const Blob*>(rows->AcquireBlocking(row, blob));
        if (data)
            loaded += AddPack(data->data, data->size, paths[i], device) ? 1 : 0;
        else
            Log::Get().Printf(kLogAlways, 0, "Shader pack \"%s\" cannot be loaded; skipped", paths[i]);
        rows->Release(row, blob);
    }
    return loaded;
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
    for (u32 i = 0; i < switches && i < Dx11ShaderPack::kMaxSwitches; ++i)
    {
        const s32 row = s32(Dx11ShaderPack::Word(technique, Dx11ShaderPack::kTechniqueSwitchRows + i * 4));
        const u8* value = row >= 0 ? vars.Value(u32(row)) : nullptr;
        if (value && value[0] != 0)
            index += u64(1) << i;
    }
    const u8* first =
        static_cast<const u8*>(Dx11ShaderPack::Pointer(technique, Dx11ShaderPack::kTechniquePermutations));
    return first + index * Dx11ShaderPack::kPermutationStride;
}
