#include "render/RenderResourceCache.h"

#include "core/CriticalSection.h"
#include "core/HashTable.h"
#include "render/MaterialList.h"
#include "render/MeshSet.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"

namespace
{
struct ResidencyCounts
{
    CriticalSection lock;
    HashTable<u64, s32> meshParts{MemoryTag::SceneGraph};
    HashTable<const MaterialList*, s32> lists{MemoryTag::SceneGraph};
    HashTable<u32, s32> textures{MemoryTag::SceneGraph};
};

ResidencyCounts& Counts()
{
    static ResidencyCounts s_counts;
    return s_counts;
}

u64 PartKey(u32 meshSet, s32 level)
{
    return (u64(meshSet >> 4) << 8) | u64(u8(level));
}

// Adds delta to the key's count; a count that reaches 0 leaves the table. Answers the new count.
template <class K>
s32 Change(HashTable<K, s32>& table, const K& key, s32 delta)
{
    s32* count = table.FindOrInsert(key, 0);
    *count += delta;
    const s32 now = *count;
    if (now <= 0)
        (void)table.Remove(key);
    return now;
}
} // namespace

void RenderResourceCache::AddRefMeshParts(u32 meshSet, s32 level)
{
    ResidencyCounts& counts = Counts();
    {
        ScopedLock hold(counts.lock);
        if (Change(counts.meshParts, PartKey(meshSet, level), 1) != 1)
            return;
    }
    // The level's first holder asks for its mesh and materials; the loads complete on the
    // resource and owner threads while frames go on without the level.
    const MeshSet* set = static_cast<const MeshSet*>(RenderResource::ResolveLoaded(meshSet));
    if (!set || level < 0 || u32(level) >= set->LevelCount())
        return;
    const LODData& entry = set->_NonMagicalLODCache[level];
    (void)RenderResource::ResolveOrRequest(entry.Mesh_.GetWord());
    for (const RsRef<Material>& material : entry.Materials)
        (void)RenderResource::ResolveOrRequest(material.GetWord());
}

void RenderResourceCache::ReleaseMeshParts(u32 meshSet, s32 level)
{
    ResidencyCounts& counts = Counts();
    ScopedLock hold(counts.lock);
    (void)Change(counts.meshParts, PartKey(meshSet, level), -1);
}

s32 RenderResourceCache::MeshPartsCount(u32 meshSet, s32 level)
{
    ResidencyCounts& counts = Counts();
    ScopedLock hold(counts.lock);
    const s32* count = counts.meshParts.Find(PartKey(meshSet, level));
    return count ? *count : 0;
}

void RenderResourceCache::AddRefMaterialList(MaterialList* list)
{
    ResidencyCounts& counts = Counts();
    ScopedLock hold(counts.lock);
    (void)Change<const MaterialList*>(counts.lists, list, 1);
}

void RenderResourceCache::ReleaseMaterialList(MaterialList* list)
{
    ResidencyCounts& counts = Counts();
    ScopedLock hold(counts.lock);
    if (Change<const MaterialList*>(counts.lists, list, -1) <= 0)
        list->allReady = 0;
}

s32 RenderResourceCache::MaterialListCount(const MaterialList* list)
{
    ResidencyCounts& counts = Counts();
    ScopedLock hold(counts.lock);
    const s32* count = counts.lists.Find(list);
    return count ? *count : 0;
}

bool RenderResourceCache::AreMaterialTexturesLoaded(MaterialList* list)
{
    if (!list)
        return false;
    if (list->allReady)
        return true;
    for (u32 handle : list->handles)
        if ((handle & 1u) && !RsHandleWord::IsLoaded(handle))
            return false;
    list->allReady = 1;
    return true;
}

void RenderResourceCache::AddRef(const u32* textures, u32 count)
{
    ResidencyCounts& counts = Counts();
    ScopedLock hold(counts.lock);
    for (u32 i = 0; i < count; ++i)
        (void)Change(counts.textures, textures[i] >> 4, 1);
}

void RenderResourceCache::Release(const u32* textures, u32 count)
{
    ResidencyCounts& counts = Counts();
    ScopedLock hold(counts.lock);
    for (u32 i = 0; i < count; ++i)
        (void)Change(counts.textures, textures[i] >> 4, -1);
}

s32 RenderResourceCache::TextureCount(u32 texture)
{
    ResidencyCounts& counts = Counts();
    ScopedLock hold(counts.lock);
    const s32* count = counts.textures.Find(texture >> 4);
    return count ? *count : 0;
}

void RenderResourceCache::Reset()
{
    ResidencyCounts& counts = Counts();
    ScopedLock hold(counts.lock);
    counts.meshParts.Clear();
    counts.lists.Clear();
    counts.textures.Clear();
}

void* RenderResource::ResolveLoaded(u32 handle)
{
    Rs_InstanceMgr* instances = Rs_InstanceMgr::Get();
    if (!(handle & 1u) || !instances || !RsHandleWord::IsLoaded(handle))
        return nullptr;
    return instances->GetInstance(handle >> 4, RsHandleWord::GetDescriptor(handle), true);
}

void* RenderResource::ResolveOrRequest(u32 handle)
{
    return ResolveOrRequest(handle, 1000);
}

void* RenderResource::ResolveOrRequest(u32 handle, u32 priority)
{
    Rs_InstanceMgr* instances = Rs_InstanceMgr::Get();
    if (!(handle & 1u) || !instances)
        return nullptr;
    if (void* loaded = ResolveLoaded(handle))
        return loaded;
    return instances->Request(handle >> 4, RsHandleWord::GetDescriptor(handle), priority, false, false, false);
}
