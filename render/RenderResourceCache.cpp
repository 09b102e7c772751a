/*
 * Counts the renderer's references to textures, mesh-set parts and material lists, asks for what
 * is counted but not loaded, and unloads what has gone unused for a number of frames. A texture's
 * count lives in its own first usage record, a part's in one of the locked shards, and a list's in
 * a table under the material lock. A texture or part count that falls to zero only queues an
 * entry; ProcessDeferred later gives the resource manager's reference back. StreamMeshParts
 * repeats requests and refreshes readiness, while Evict and MakeRoom unload by age, measured
 * against the frame numbers that AdvanceFrame steps.
 */
#include "render/RenderResourceCache.h"

#include "core/Array.h"
#include "core/CriticalSection.h"
#include "core/HashTable.h"
#include "core/Memory.h"
#include "render/MaterialList.h"
#include "render/MeshSet.h"
#include "render/records/DeviceMemoryHeap.h"
#include "render/RenderDevice.h"
#include "render/records/Material.h"
#include "render/records/Texture.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <new>

namespace
{
// The top bit alone: negative as a signed number, so Unreferenced accepts it, and zero under
// kCountMask, so the next StepUp makes it 1.
constexpr u32 kNotSince = 0x80000000u;
constexpr u32 kCountMask = 0x7FFFFFFFu;
// Must stay a power of two, because the shard is picked by masking with kShards - 1.
constexpr u32 kShards = 8;
// A part index has to fit the four bits it gets in a deferred entry and the one-bit-per-part
// residentMask.
constexpr u32 kMaxParts = MeshSet::kMaxLevels;
constexpr u32 kStreamingPriority = 100;
constexpr u32 kMeshSetPriority = 1000;
// 1 MiB asked for on top of a request, so that MakeRoom does not stop at an exact fit.
constexpr u32 kMakeRoomMargin = 1048576;

// Stored in bits 24 to 27 of a deferred entry, so a new kind must stay below 16.
enum DeferredKind : u32
{
    kEnterMeshSet = 0,
    kPartReleased = 1,
    kHandleReleased = 2,
};

// A mesh-set part's count. Textures count in their own first usage record instead.
struct CountRecord
{
    u32 count = 0;
    // Render frame of the last step up or down; Older measures a part's idle time from it.
    u32 stamp = 0;
    // The record holds one reference of the resource manager (taken with a first render
    // reference, dropped by the deferred processing once the count is back at zero).
    bool managerHeld = false;
};

struct PartRecord
{
    u32 handle = MaterialList::kNoHandle;
    CountRecord counted;
};

// What the cache remembers of one mesh set, keyed by row. The part handles are copied from the
// loaded set, so releases, streaming and eviction work on the record without resolving the set
// again.
struct MeshSetRecord
{
    u32 handle = MaterialList::kNoHandle;
    u8 partCount = 0;
    // Bit i is set when part i was loaded at the last StreamMeshParts pass, so it can lag behind
    // the real state by a pass.
    u8 residentMask = 0;
    bool entered = false; // in the streaming table (kind 0 processed)
    PartRecord parts[kMaxParts];
};

// The alignment keeps two shards' locks out of one cache line, so threads working on different
// shards do not slow each other down.
struct alignas(128) Shard
{
    CriticalSection lock;
    HashTable<u32, MeshSetRecord> meshSets{MemoryTag::SceneGraph};
};

// The state of one counted material list. Each texture in it holds exactly one count, however many
// of the list's materials use it, so that dropping the list steps each down once.
struct ListRecord
{
    u32 count = 0;
    u32 releasedAt = 0;
    // One bit per material: processed means its textures have been collected, ready means that
    // nothing of it is waited for any more. A material can be processed for several passes before
    // it is ready.
    u64 processed = 0;
    u64 ready = 0;
    Array<u32> textures{MemoryTag::SceneGraph};
};

struct Cache
{
    std::atomic<u32> cacheFrame{1};
    u32 passCount = 1;
    Shard shards[kShards];
    // Guards the deferred entries. It is taken while a shard lock is held, so a shard lock must
    // not be taken under it.
    CriticalSection listLock;
    Array<u32> deferred{MemoryTag::SceneGraph};
    // Guards the lists table and its records. Collecting a list's textures takes shard locks under
    // it, so the order is this lock first and a shard lock second.
    CriticalSection materialLock;
    HashTable<MaterialList*, ListRecord*> lists{MemoryTag::SceneGraph};
    std::atomic<bool> processing{false};
    // Until SetLoaderReady sets this, StreamMeshParts only notes which parts are loaded and
    // requests none.
    std::atomic<bool> loaderReady{false};
    std::atomic<u32> evictionRounds{0};
};

ListRecord* NewListRecord()
{
    void* block = Memory::Alloc(u32(sizeof(ListRecord)), MemoryTag::SceneGraph);
    return block ? new (block) ListRecord() : nullptr;
}

void FreeListRecord(ListRecord* record)
{
    record->~ListRecord();
    Memory::Free(record);
}

// Never destroyed: holders may still release while the program's statics go, and what the
// tables hold stays reachable to the end.
Cache& TheCache()
{
    alignas(Cache) static unsigned char s_storage[sizeof(Cache)];
    // The language runs this initialiser once even when several threads arrive together, and an
    // object made in raw storage gets no destructor call at exit.
    static Cache* const s_cache = new (s_storage) Cache();
    return *s_cache;
}

Shard& ShardOf(u32 handle)
{
    // Uses the low three bits of the row, so ProcessDeferred can find the same shard from a queued
    // row alone. Handle 0x251 has row 0x25 and falls in shard 5.
    return TheCache().shards[(handle >> 4) & (kShards - 1)];
}

u32 Row(u32 handle)
{
    return handle >> 4;
}

bool Unreferenced(u32 count)
{
    // True for zero as well as for kNotSince, whose top bit makes the signed value negative.
    return s32(count) <= 0;
}

// Steps a texture's first usage record or a part's count (shard lock held).
template <class Record>
void StepUp(Record& record)
{
    // The mask strips the kNotSince mark before the step, so 0x80000000 goes to 1 and not to
    // 0x80000001.
    record.count = (record.count & kCountMask) + 1;
    record.stamp = Texture::RenderFrame();
}

// Answers whether the count reached zero with this step.
template <class Record>
bool StepDown(Record& record)
{
    const u32 proper = record.count & kCountMask;
    // A release without a matching reference stays at zero and answers false, so it queues nothing
    // and gives back no manager reference that was not taken.
    record.count = proper != 0 ? proper - 1 : 0;
    record.stamp = Texture::RenderFrame();
    return proper == 1;
}

bool Older(u32 stamp, u32 age)
{
    // The unsigned difference stays right when the frame number wraps: frame 2 against stamp
    // 0xFFFFFFFE is 4 frames. The test is strict, so an age of 0 still spares whatever was stamped
    // in this frame.
    return Texture::RenderFrame() - stamp > age;
}

void AppendDeferred(u32 handle, u32 kind, u32 part)
{
    Cache& cache = TheCache();
    ScopedLock hold(cache.listLock);
    // Packs the entry as row in bits 0 to 23, kind in 24 to 27 and part in 28 to 31: row 0x12,
    // kind 1 and part 3 give 0x31000012. ProcessDeferred takes it apart with the same shifts.
    cache.deferred.Add((Row(handle) & 0xFFFFFFu) | (kind << 24) | ((part & 15u) << 28));
}

bool RowRegistered(u32 handle)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    return rows && rows->GetRow(Row(handle)) != nullptr;
}

void ChangeManagerReference(u32 handle, s32 delta)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!rows)
        return;
    // The row lock is held across the change of the count, so callers must not rely on a row they
    // looked up before this call staying as it was.
    ScopedLock hold(rows->GetLock());
    (void)rows->AddRefRows(&handle, 1, delta);
}

void RequestIfMissing(u32 handle, u32 priority)
{
    if (RsHandleWord::IsValid(handle) && !RsHandleWord::IsLoaded(handle))
        (void)RenderResource::ResolveOrRequest(handle, priority);
}

bool IsTexture(u32 handle)
{
    return RsHandleWord::GetDescriptor(handle) == &Rs_BuiltinType(RsBuiltinType::Texture);
}

// The texture object of a texture handle's row, whose first usage record is the handle's render
// count: the loaded texture or its placeholder. The texture manager keeps one object per row
// through loads and unloads, so the count outlives both. With `create` an empty row is given its
// placeholder; null for other types and rows the resource system does not know. Takes the row
// lock, so never call it under a shard lock.
Texture* CountedTexture(u32 handle, bool create)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!rows || !IsTexture(handle))
        return nullptr;
    if (create)
        return static_cast<Texture*>(rows->GetInstance(Row(handle), RsHandleWord::GetDescriptor(handle), true));
    ScopedLock hold(rows->GetLock());
    const Rs_Row* row = rows->GetRow(Row(handle));
    // The lowest bit of the instance word is not part of the address and is cleared before the
    // word is used as a pointer.
    return row ? reinterpret_cast<Texture*>(row->instance & ~uptr(1)) : nullptr;
}

void CountUp(const u32* handles, u32 count, bool texturesOnly)
{
    for (u32 i = 0; i < count; ++i)
    {
        const u32 handle = handles[i];
        if (!RsHandleWord::IsValid(handle) || (texturesOnly && !IsTexture(handle)))
            continue;
        if (RowRegistered(handle))
        {
            // Taken before the texture object is looked up and given back below unless this call
            // made the count 1. Three references to one texture therefore leave the manager with a
            // single one.
            ChangeManagerReference(handle, 1);
            bool first = false;
            if (Texture* texture = CountedTexture(handle, true))
            {
                ScopedLock hold(ShardOf(handle).lock);
                StepUp(texture->usage[0]);
                first = texture->usage[0].count == 1;
            }
            // Only the first render reference keeps a manager reference; a handle with no
            // record to count in keeps none.
            if (!first)
                ChangeManagerReference(handle, -1);
        }
        // Runs for a row that is not registered too: such a handle is requested here without being
        // counted.
        RequestIfMissing(handle, kStreamingPriority);
    }
}

void CountDown(const u32* handles, u32 count, bool texturesOnly)
{
    for (u32 i = 0; i < count; ++i)
    {
        const u32 handle = handles[i];
        if (!RsHandleWord::IsValid(handle) || (texturesOnly && !IsTexture(handle)))
            continue;
        // Asks without creating: a release must not give an empty row a placeholder just to count
        // it down.
        Texture* texture = CountedTexture(handle, false);
        if (!texture)
            continue;
        ScopedLock hold(ShardOf(handle).lock);
        // Each step from 1 to 0 queues one return and each step from 0 to 1 takes one manager
        // reference, so a texture released and taken again before the deferred pass still
        // balances.
        if (StepDown(texture->usage[0]))
            AppendDeferred(handle, kHandleReleased, 0);
    }
}

// The mesh set's record in its shard (shard lock held), made from the loaded set when new.
MeshSetRecord* MeshSetRecordOf(Shard& shard, u32 meshSet, const MeshSet* set)
{
    MeshSetRecord* record = shard.meshSets.Find(Row(meshSet));
    // Callers that only want an existing record pass a null set; a release of an unknown mesh set
    // then makes nothing.
    if (record || !set)
        return record;
    MeshSetRecord fresh;
    fresh.handle = meshSet;
    fresh.partCount = u8(set->LevelCount() < kMaxParts ? set->LevelCount() : kMaxParts);
    for (u32 i = 0; i < fresh.partCount; ++i)
        fresh.parts[i].handle = set->_NonMagicalLODCache[i].Mesh_.GetWord();
    return shard.meshSets.FindOrInsert(Row(meshSet), fresh);
}

// The parts [first, end) that `part` names: one part, or all of them for kAllParts.
bool PartRange(s32 part, u32 partCount, u32& first, u32& end)
{
    if (part == RenderResourceCache::kAllParts)
    {
        first = 0;
        end = partCount;
        return true;
    }
    first = u32(part);
    end = first + 1;
    // A negative part has wrapped to a large index by now, so the sign is tested here, and the
    // outputs may be used only when the answer is true.
    return part >= 0 && end <= partCount;
}

// The level's mesh and materials are asked for as its first holder comes.
void RequestPart(const MeshSet& set, u32 part)
{
    const LODData& level = set._NonMagicalLODCache[part];
    (void)RenderResource::ResolveOrRequest(level.Mesh_.GetWord());
    for (const RsRef<Material>& material : level.Materials)
        (void)RenderResource::ResolveOrRequest(material.GetWord());
}

// Collects the textures of a counted list's materials not yet ready (material-list lock held).
void CollectListTextures(MaterialList* list, ListRecord& record)
{
    // The progress masks hold one bit per material, which bounds the pass to the first 64 entries.
    const u32 materials = list->handles.Count() < 64 ? list->handles.Count() : 64;
    // Shifting a 64-bit value by 64 is undefined, so the full mask is a case of its own. Three
    // materials give binary 111; an empty list gives 0 and counts as ready at once.
    const u64 all = materials == 64 ? ~0ull : ((1ull << materials) - 1);
    u32 inlineHandles[64];
    Array<u32> collected(inlineHandles, 64, MemoryTag::SceneGraph);
    for (u32 i = 0; i < materials && (record.processed & record.ready & all) != all; ++i)
    {
        const u64 bit = 1ull << i;
        if (record.ready & bit)
            continue;
        const u32 handle = list->handles[i];
        // An empty slot has nothing to load, so it is marked as done; otherwise the list could not
        // become ready.
        if (!RsHandleWord::IsValid(handle))
        {
            record.processed |= bit;
            record.ready |= bit;
            continue;
        }
        const auto* material = static_cast<const Material*>(RenderResource::ResolveLoaded(handle));
        // Both bits stay clear, so the next StreamMeshParts pass looks at this material again.
        if (!material)
        {
            (void)RenderResource::ResolveOrRequest(handle, kStreamingPriority);
            continue;
        }
        // Textures are gathered once per material. Later passes over a material that is not ready
        // only repeat the test of slot 0 below.
        if (!(record.processed & bit))
        {
            // The slots of the material's texture mask, in slot order.
            for (u32 slot = 0; slot < Material::kSlotCount; ++slot)
                if (((material->GetTextureSlotMask() >> slot) & 1u) && material->textures[slot].IsValid())
                    collected.Add(material->textures[slot].GetWord());
            record.processed |= bit;
        }
        // Readiness waits for texture slot 0 alone; the other slots may still be streaming when
        // the list reports ready.
        const u32 diffuse = material->textures[0].GetWord();
        if (!RsHandleWord::IsValid(diffuse) || RsHandleWord::IsLoaded(diffuse))
            record.ready |= bit;
    }
    for (u32 handle : collected)
    {
        // Two materials sharing a texture add one count between them, which matches the single
        // step down in DropListTextures.
        if (RsHandleWord::FindInArray(record.textures.Data(), record.textures.Count(), handle) >= 0)
            continue;
        CountUp(&handle, 1, false);
        record.textures.Add(handle);
    }
    list->allReady = (record.ready & all) == all ? 1 : 0;
}

void DropListTextures(ListRecord& record)
{
    if (!record.textures.IsEmpty())
        CountDown(record.textures.Data(), record.textures.Count(), false);
    record.textures.Resize(0);
    // With the masks cleared, the next first reference collects and counts the textures afresh.
    record.processed = record.ready = 0;
}

void UnloadPart(PartRecord& part)
{
    if (RsHandleWord::IsValid(part.handle))
        RsHandleWord::UnloadIfUnused(part.handle, RsHandleWord::GetDescriptor(part.handle));
}

// Evict's first two steps for one age.
void EvictHandles(u32 age)
{
    Cache& cache = TheCache();
    for (Shard& shard : cache.shards)
    {
        ScopedLock hold(shard.lock);
        for (auto& entry : shard.meshSets)
            for (u32 i = 0; i < entry.value.partCount; ++i)
            {
                PartRecord& part = entry.value.parts[i];
                if (Unreferenced(part.counted.count) && Older(part.counted.stamp, age))
                    UnloadPart(part);
            }
    }
    // Null without a graphics manager; the mesh-set parts above have been handled by then.
    const Array<Texture*>* listed = RenderDevice::Get().ListedTextures();
    if (!listed)
        return;
    // Copied first: an unload takes the texture off the pool's list (the object stays, as its
    // row's placeholder). A texture a material touched (its second usage record) within the age
    // is kept as if the cache had stamped it.
    Array<Texture*> textures(MemoryTag::SceneGraph);
    for (Texture* texture : *listed)
        if (texture && RsHandleWord::IsValid(u32(texture->handle)))
            textures.Add(texture);
    for (Texture* texture : textures)
    {
        const u32 handle = u32(texture->handle);
        // The lock covers the test and the unload together, so a count cannot rise from zero
        // between them.
        ScopedLock hold(ShardOf(handle).lock);
        if (Unreferenced(texture->usage[0].count) && Older(texture->usage[0].stamp, age) &&
            Older(texture->usage[1].stamp, age))
            RsHandleWord::UnloadIfUnused(handle, RsHandleWord::GetDescriptor(handle));
    }
}

// Without an address-range allocator the heap reports nothing free.
u32 HeapFreeBytes()
{
    const DeviceMemoryHeap* heap = DeviceMemoryHeap::Get();
    return heap ? heap->FreeBytes() + heap->FreedBytes() : 0u;
}

u32 LargestFreeBlock()
{
    const DeviceMemoryHeap* heap = DeviceMemoryHeap::Get();
    return heap ? heap->LargestFreeBlock() : 0u;
}

// The first usage record of every texture of the pool (both with `both`) back to "not referenced
// since", stamped 0x10000000 frames ago.
void MarkTexturesNotReferenced(bool both)
{
    const Array<Texture*>* listed = RenderDevice::Get().ListedTextures();
    if (!listed)
        return;
    // The subtraction may wrap, which Older undoes, so these textures pass as idle for every age
    // below 0x10000000 frames.
    const Texture::UsageRecord fresh{kNotSince, Texture::RenderFrame() - 0x10000000u};
    for (Texture* texture : *listed)
    {
        if (!texture)
            continue;
        ScopedLock hold(ShardOf(u32(texture->handle)).lock);
        texture->usage[0] = fresh;
        if (both)
            texture->usage[1] = fresh;
    }
}

void PurgeUnused()
{
    RenderDevice::Get().PurgeUnusedTextures();
}
} // namespace

// Only textures are counted. A handle of another type is requested when it is not loaded and keeps
// no manager reference from this call.
void RenderResourceCache::AddRef(const u32* handles, u32 count)
{
    CountUp(handles, count, false);
}

void RenderResourceCache::Release(const u32* handles, u32 count)
{
    CountDown(handles, count, false);
}

// Handles that are not textures are skipped altogether, without even a request.
void RenderResourceCache::AcquireMeshResources(const u32* handles, u32 count)
{
    CountUp(handles, count, true);
}

void RenderResourceCache::ReleaseMeshResources(const u32* handles, u32 count)
{
    CountDown(handles, count, true);
}

s32 RenderResourceCache::TextureCount(u32 handle)
{
    u32 count = 0, stamp = 0;
    // The mask turns a kNotSince mark into 0, while GetRecord hands out the raw word with the mark
    // still in it.
    return GetRecord(handle, count, stamp) ? s32(count & kCountMask) : 0;
}

bool RenderResourceCache::GetRecord(u32 handle, u32& count, u32& stamp)
{
    if (!RsHandleWord::IsValid(handle))
        return false;
    const Texture* texture = CountedTexture(handle, false);
    if (!texture)
        return false;
    ScopedLock hold(ShardOf(handle).lock);
    count = texture->usage[0].count;
    stamp = texture->usage[0].stamp;
    return true;
}

void RenderResourceCache::AddRefMeshParts(u32 meshSet, s32 part)
{
    if (!RsHandleWord::IsValid(meshSet))
        return;
    const auto* set = static_cast<const MeshSet*>(RenderResource::ResolveOrRequest(meshSet, kMeshSetPriority));
    // A set that cannot be resolved has been requested by now, but none of its parts is counted.
    if (!set)
        return;
    Shard& shard = ShardOf(meshSet);
    u32 reached = 0; // parts whose count became 1
    bool anyCounted = false;
    {
        ScopedLock hold(shard.lock);
        MeshSetRecord* record = MeshSetRecordOf(shard, meshSet, set);
        if (!record)
            return;
        u32 first = 0, end = 0;
        if (!PartRange(part, record->partCount, first, end))
            return;
        // Looked at before any count is stepped; afterwards this call's own references would hide
        // that the set had none.
        for (u32 i = 0; i < record->partCount; ++i)
            anyCounted = anyCounted || !Unreferenced(record->parts[i].counted.count);
        for (u32 i = first; i < end; ++i)
        {
            CountRecord& counted = record->parts[i].counted;
            StepUp(counted);
            if (counted.count == 1)
                reached |= 1u << i;
            // The flag is still set when a part was released and taken again before the deferred
            // pass ran; the reference it stands for is then kept and no second one is taken.
            if (counted.count == 1 && !counted.managerHeld && RowRegistered(record->parts[i].handle))
            {
                counted.managerHeld = true;
                ChangeManagerReference(record->parts[i].handle, 1);
            }
        }
        // Queued only when the set goes from no counted part to at least one, so further parts of
        // a set in use add no entry.
        if (reached && !anyCounted)
            AppendDeferred(meshSet, kEnterMeshSet, 0);
    }
    // The requests run after the shard lock is released. Parts 0 and 2 reaching 1 give reached =
    // binary 101 and so two calls.
    for (u32 i = 0; i < kMaxParts; ++i)
        if (reached & (1u << i))
            RequestPart(*set, i);
}

void RenderResourceCache::ReleaseMeshParts(u32 meshSet, s32 part)
{
    if (!RsHandleWord::IsValid(meshSet) || part < 0)
        return;
    Shard& shard = ShardOf(meshSet);
    ScopedLock hold(shard.lock);
    MeshSetRecord* record = MeshSetRecordOf(shard, meshSet, nullptr);
    if (!record)
        return;
    u32 first = 0, end = 0;
    if (!PartRange(part, record->partCount, first, end))
        return;
    // Releasing one part out of several queues an entry for that part alone; the others keep their
    // counts.
    for (u32 i = first; i < end; ++i)
        if (StepDown(record->parts[i].counted))
            AppendDeferred(meshSet, kPartReleased, i);
}

s32 RenderResourceCache::MeshPartsCount(u32 meshSet, s32 part)
{
    Shard& shard = ShardOf(meshSet);
    ScopedLock hold(shard.lock);
    const MeshSetRecord* record = shard.meshSets.Find(Row(meshSet));
    if (!record || part < 0 || u32(part) >= record->partCount)
        return 0;
    return s32(record->parts[part].counted.count & kCountMask);
}

u32 RenderResourceCache::ResidentParts(u32 meshSet)
{
    Shard& shard = ShardOf(meshSet);
    ScopedLock hold(shard.lock);
    const MeshSetRecord* record = shard.meshSets.Find(Row(meshSet));
    return record ? record->residentMask : 0u;
}

void RenderResourceCache::AddRefMaterialList(MaterialList* list)
{
    if (!list)
        return;
    Cache& cache = TheCache();
    ScopedLock hold(cache.materialLock);
    ListRecord** slot = cache.lists.Find(list);
    if (!slot)
    {
        ListRecord* fresh = NewListRecord();
        if (!fresh)
            return;
        // Keeps the key valid while the table holds it, even after the last outside holder has
        // gone. Evict, Shutdown and Reset each give it back when they remove the entry.
        list->AddRef(); // the table's own reference
        slot = cache.lists.FindOrInsert(list, fresh);
    }
    ListRecord& record = **slot;
    record.count = (record.count & kCountMask) + 1;
    // Materials that are not loaded yet contribute their textures in later StreamMeshParts passes.
    if (record.count == 1)
        CollectListTextures(list, record);
}

void RenderResourceCache::ReleaseMaterialList(MaterialList* list)
{
    if (!list)
        return;
    Cache& cache = TheCache();
    ScopedLock hold(cache.materialLock);
    ListRecord** slot = cache.lists.Find(list);
    if (!slot)
    {
        list->allReady = 0;
        return;
    }
    ListRecord& record = **slot;
    const u32 proper = record.count & kCountMask;
    record.count = proper != 0 ? proper - 1 : 0;
    // Stamped at every release, so the age that Evict sees runs from the last one.
    record.releasedAt = cache.cacheFrame.load(std::memory_order_relaxed);
    if (record.count == 0)
    {
        // The textures are let go at once, but the emptied record stays in the table until Evict
        // finds it old enough, and a new reference before then reuses it.
        DropListTextures(record);
        list->allReady = 0;
    }
}

s32 RenderResourceCache::MaterialListCount(const MaterialList* list)
{
    Cache& cache = TheCache();
    ScopedLock hold(cache.materialLock);
    ListRecord* const* slot = cache.lists.Find(const_cast<MaterialList*>(list));
    return slot ? s32((*slot)->count & kCountMask) : 0;
}

u32 RenderResourceCache::MaterialListTextureCount(const MaterialList* list)
{
    Cache& cache = TheCache();
    ScopedLock hold(cache.materialLock);
    ListRecord* const* slot = cache.lists.Find(const_cast<MaterialList*>(list));
    return slot ? (*slot)->textures.Count() : 0u;
}

bool RenderResourceCache::AreMaterialTexturesLoaded(MaterialList* list)
{
    if (!list)
        return false;
    // The remembered answer spares the walk over the materials; it is cleared when the list's
    // count falls to zero.
    if (list->allReady)
        return true;
    for (u32 handle : list->handles)
    {
        if (!RsHandleWord::IsValid(handle))
            continue;
        const auto* material = static_cast<const Material*>(RenderResource::ResolveLoaded(handle));
        // Only reports: a missing material is not requested here, unlike in AreMaterialsReady.
        if (!material)
            return false;
        const u32 diffuse = material->textures[0].GetWord();
        if (RsHandleWord::IsValid(diffuse) && !RsHandleWord::IsLoaded(diffuse))
            return false;
    }
    list->allReady = 1;
    return true;
}

// Does not stop at the first material that is missing, so one call requests all the missing ones.
bool RenderResourceCache::AreMaterialsReady(const u32* materials, u32 count)
{
    bool ready = true;
    for (u32 i = 0; i < count; ++i)
    {
        if (!RsHandleWord::IsValid(materials[i]))
            continue;
        const auto* material = static_cast<const Material*>(RenderResource::ResolveLoaded(materials[i]));
        if (!material)
        {
            (void)RenderResource::ResolveOrRequest(materials[i], kStreamingPriority);
            ready = false;
            continue;
        }
        material->PrefetchTextures(true);
        const u32 diffuse = material->textures[0].GetWord();
        if (RsHandleWord::IsValid(diffuse) && !RsHandleWord::IsLoaded(diffuse))
            ready = false;
    }
    return ready;
}

void RenderResourceCache::ProcessDeferred()
{
    Cache& cache = TheCache();
    // A second caller returns at once without waiting, so it must not assume that the entries have
    // been worked off.
    if (cache.processing.exchange(true))
        return;
    u32 inlineEntries[64];
    Array<u32> entries(inlineEntries, 64, MemoryTag::SceneGraph);
    {
        // The entries are copied out and the list emptied under its lock, so releases can queue
        // new ones during the work; those wait for the next call.
        ScopedLock hold(cache.listLock);
        entries.AppendRange(cache.deferred.Data(), cache.deferred.Count());
        cache.deferred.Resize(0);
    }
    for (u32 entry : entries)
    {
        const u32 kind = (entry >> 24) & 15u;
        const u32 part = entry >> 28;
        const u32 row = entry & 0xFFFFFFu;
        Shard& shard = cache.shards[row & (kShards - 1)];
        if (kind == kEnterMeshSet)
        {
            ScopedLock hold(shard.lock);
            // The record may have been removed by an earlier entry of the same batch, in which
            // case there is nothing to enter.
            if (MeshSetRecord* record = shard.meshSets.Find(row))
            {
                (void)RenderResource::ResolveOrRequest(record->handle, kMeshSetPriority);
                record->entered = true;
            }
            continue;
        }
        if (kind == kPartReleased)
        {
            u32 dropped = MaterialList::kNoHandle;
            {
                ScopedLock hold(shard.lock);
                MeshSetRecord* record = shard.meshSets.Find(row);
                if (!record || part >= record->partCount)
                    continue;
                PartRecord& released = record->parts[part];
                // A part that was counted again since its release keeps its manager reference and
                // is not unloaded.
                if (Unreferenced(released.counted.count))
                {
                    // A loaded part stays resident here and is left to Evict, which unloads it by
                    // age; only one that is not loaded is handed on now.
                    if (!RsHandleWord::IsLoaded(released.handle))
                        UnloadPart(released);
                    if (released.counted.managerHeld)
                        dropped = released.handle;
                    released.counted.managerHeld = false;
                }
                bool any = false;
                for (u32 i = 0; i < record->partCount; ++i)
                    any = any || !Unreferenced(record->parts[i].counted.count);
                // Once no part is counted the record goes, and a later AddRefMeshParts builds a
                // new one from the loaded set.
                if (!any)
                    (void)shard.meshSets.Remove(row);
            }
            ChangeManagerReference(dropped, -1);
            continue;
        }
        // A plain handle: its row and the kind bit rebuild the handle's word. Every count that
        // reached zero gives back the manager reference its first holder kept.
        const u32 handle = (row << 4) | 1u;
        if (const Texture* texture = CountedTexture(handle, false))
        {
            ScopedLock hold(shard.lock);
            // The count is tested again under the lock, because the texture may have found a new
            // holder since its entry was queued.
            if (Unreferenced(texture->usage[0].count) && !RsHandleWord::IsLoaded(handle))
                RsHandleWord::UnloadIfUnused(handle, RsHandleWord::GetDescriptor(handle));
        }
        ChangeManagerReference(handle, -1);
    }
    cache.processing = false;
}

u32 RenderResourceCache::DeferredCount()
{
    Cache& cache = TheCache();
    ScopedLock hold(cache.listLock);
    return cache.deferred.Count();
}

void RenderResourceCache::StreamMeshParts()
{
    Cache& cache = TheCache();
    const bool ready = cache.loaderReady.load();
    for (Shard& shard : cache.shards)
    {
        ScopedLock hold(shard.lock);
        for (auto& entry : shard.meshSets)
        {
            MeshSetRecord& record = entry.value;
            // Built from nothing in each pass, so a part that was unloaded since the last one
            // loses its bit.
            u8 resident = 0;
            for (u32 i = 0; i < record.partCount; ++i)
            {
                PartRecord& part = record.parts[i];
                if (RsHandleWord::IsLoaded(part.handle))
                    resident |= u8(1u << i);
                else if (ready && !Unreferenced(part.counted.count))
                    (void)RenderResource::ResolveOrRequest(part.handle, kStreamingPriority);
            }
            record.residentMask = resident;
        }
    }
    // Taken only after the last shard lock is released, in keeping with the order of material lock
    // before shard lock.
    ScopedLock hold(cache.materialLock);
    ++cache.passCount;
    for (auto& entry : cache.lists)
        if (!Unreferenced(entry.value->count))
            CollectListTextures(entry.key, *entry.value);
}

bool RenderResourceCache::Touch(u32 handle)
{
    if (!RsHandleWord::IsValid(handle))
        return false;
    if (Texture* texture = CountedTexture(handle, false))
    {
        ScopedLock hold(ShardOf(handle).lock);
        // Only the stamp moves: an uncounted texture is kept from eviction for a while without
        // gaining a holder.
        texture->usage[0].stamp = Texture::RenderFrame();
    }
    return RsHandleWord::IsLoaded(handle);
}

void RenderResourceCache::ProcessTextureStreaming(const Array<MaterialList**>& requests)
{
    constexpr u32 kForced = 0x80000000u;
    if (requests.IsEmpty())
        return;
    // The frame's builder and the render thread both hand requests over; a list's requested sizes
    // are theirs under the material-list lock.
    ScopedLock hold(TheCache().materialLock);
    for (MaterialList* const* cell : requests)
    {
        // The list is read through its cell now, so a request follows whatever list the cell holds
        // at this moment.
        MaterialList* list = *cell;
        u32 wanted[2];
        for (u32 i = 0; i < 2; ++i)
            wanted[i] = std::bit_cast<u32>(list->wantedSizes[i].load(std::memory_order_relaxed));
        const bool forced = (list->streamingFlags.load(std::memory_order_relaxed) & kForced) != 0;
        // Passed over unless one wanted value lies below what was already asked for. With
        // requested 4 and 4, wanted 3 and 5 goes on, while 4 and 6 is skipped.
        if (!forced && wanted[0] >= list->requestedSizes[0] && wanted[1] >= list->requestedSizes[1])
            continue;
        u32 needing = 0;
        bool allLoaded = true;
        for (u32 handle : list->handles)
        {
            const auto* material = static_cast<const Material*>(RenderResource::ResolveLoaded(handle));
            if (!material)
            {
                // An invalid handle does not hold the list back, but a valid one whose material is
                // still loading does.
                allLoaded = allLoaded && !RsHandleWord::IsValid(handle);
                continue;
            }
            needing += forced ? material->TouchResidentTextures()
                              : material->TouchTexturesForMipKeys(wanted[0], wanted[1]);
        }
        // The sizes are lowered only once nothing is outstanding; until then the same request
        // passes the test above again and the textures are touched once more. Requested 4 and 4
        // with wanted 3 and 5 ends as 3 and 4.
        if (needing == 0 && allLoaded)
            for (u32 i = 0; i < 2; ++i)
                list->requestedSizes[i] = wanted[i] < list->requestedSizes[i] ? wanted[i] : list->requestedSizes[i];
    }
}

void RenderResourceCache::SetLoaderReady()
{
    TheCache().loaderReady = true;
}

void RenderResourceCache::Evict(u32 age)
{
    Cache& cache = TheCache();
    cache.evictionRounds.fetch_add(1, std::memory_order_relaxed);
    // Done before the material lock is taken. Lists are aged by cacheFrame, textures and parts by
    // the texture render frame.
    EvictHandles(age);
    ScopedLock hold(cache.materialLock);
    const u32 now = cache.cacheFrame.load(std::memory_order_relaxed);
    // Collected first and removed afterwards, because removing entries would disturb the walk over
    // the table.
    Array<MaterialList*> gone(MemoryTag::SceneGraph);
    for (auto& entry : cache.lists)
        if (Unreferenced(entry.value->count) && now - entry.value->releasedAt > age)
            gone.Add(entry.key);
    for (MaterialList* list : gone)
    {
        ListRecord* record = *cache.lists.Find(list);
        DropListTextures(*record);
        (void)cache.lists.Remove(list);
        FreeListRecord(record);
        // Comes last, since the table's reference may be the only one left and the list must not
        // be used after it.
        list->Release();
    }
}

bool RenderResourceCache::MakeRoom(u32 bytes)
{
    // Summed in 64 bits, so a request near the 32-bit limit cannot wrap to a small number.
    const u64 wanted = u64(bytes) + kMakeRoomMargin;
    // Steps through the ages 4830, 4030, 3230, 2430, 1630, 830 and 30, oldest resources first, and
    // stops as soon as enough is free. Without a heap the free size reads 0, so all seven rounds
    // run.
    for (u32 age = 4830; HeapFreeBytes() < wanted && age != 0; age = age > 800 ? age - 800 : 0)
        Evict(age);
    // Enough free bytes in total may still be scattered, so from here on the largest single block
    // decides.
    if (LargestFreeBlock() < bytes)
        PurgeUnused();
    if (LargestFreeBlock() < bytes)
    {
        // The last resort before repacking: whatever is unreferenced and was not stamped in this
        // very frame goes.
        Evict(0);
        PurgeUnused();
        DeviceMemoryHeap* heap = DeviceMemoryHeap::Get();
        if (LargestFreeBlock() < bytes && heap && RenderDevice::Get().AllowsRepack())
            (void)heap->Compact(true);
    }
    return LargestFreeBlock() >= bytes;
}

u32 RenderResourceCache::EvictionRounds()
{
    return TheCache().evictionRounds.load();
}

void RenderResourceCache::ReleaseAll()
{
    // Run before the counts are overwritten, so that the manager references of queued releases go
    // back first.
    ProcessDeferred();
    Cache& cache = TheCache();
    const u32 stamp = Texture::RenderFrame() - 0x10000000u;
    // Leaves the second usage record alone, so the frames in which materials touched the textures
    // stay known to Evict.
    MarkTexturesNotReferenced(false);
    for (Shard& shard : cache.shards)
    {
        ScopedLock hold(shard.lock);
        for (auto& entry : shard.meshSets)
        {
            for (u32 i = 0; i < entry.value.partCount; ++i)
            {
                entry.value.parts[i].counted.count = kNotSince;
                entry.value.parts[i].counted.stamp = stamp;
                // Asked for every part whatever its count was; the records stay in the table,
                // marked as not referenced.
                UnloadPart(entry.value.parts[i]);
            }
            entry.value.residentMask = 0;
        }
    }
}

void RenderResourceCache::Shutdown()
{
    Cache& cache = TheCache();
    {
        ScopedLock hold(cache.materialLock);
        for (auto& entry : cache.lists)
        {
            // The lists go before ReleaseAll because dropping their textures queues releases,
            // which the deferred pass at its start then works off.
            DropListTextures(*entry.value);
            entry.key->allReady = 0;
            entry.key->Release();
            FreeListRecord(entry.value);
        }
        cache.lists.Clear();
    }
    ReleaseAll();
}

u32 RenderResourceCache::RenderFrameNumber()
{
    return Texture::RenderFrame();
}

void RenderResourceCache::AdvanceFrame()
{
    Cache& cache = TheCache();
    // Both numbers must step together: this one ages textures and mesh-set parts, cacheFrame ages
    // the material lists.
    Texture::AdvanceRenderFrame();
    cache.cacheFrame.fetch_add(1, std::memory_order_relaxed);
}

// Forgets all records and queued entries and restarts the frame numbers, without asking for any
// unload.
void RenderResourceCache::Reset()
{
    Cache& cache = TheCache();
    for (Shard& shard : cache.shards)
    {
        ScopedLock hold(shard.lock);
        shard.meshSets.Clear();
    }
    {
        ScopedLock hold(cache.listLock);
        cache.deferred.Resize(0);
    }
    ScopedLock hold(cache.materialLock);
    for (auto& entry : cache.lists)
    {
        entry.key->allReady = 0;
        entry.key->Release();
        FreeListRecord(entry.value);
    }
    cache.lists.Clear();
    cache.cacheFrame = 1;
    // Must come before the marking below, which derives its stamp from the current render frame.
    Texture::ResetRenderFrame();
    MarkTexturesNotReferenced(true);
    cache.passCount = 1;
    cache.evictionRounds = 0;
}

void* RenderResource::ResolveLoaded(u32 handle)
{
    Rs_InstanceMgr* instances = Rs_InstanceMgr::Get();
    // Bit 0 has to be set for the word to be a handle of this kind; the row starts at bit 4.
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
    // A loaded resource is returned without a new request, so calling this every frame costs no
    // loader traffic once the load is done.
    if (void* loaded = ResolveLoaded(handle))
        return loaded;
    return instances->Request(handle >> 4, RsHandleWord::GetDescriptor(handle), priority, false, false, false);
}
