/*
 * Shares one block of memory between equal sequences of material handles. Intern searches a hash
 * table under the cache lock: a hit gains a reference, while a miss allocates a new list and
 * enters it. Remap first swaps handles through a sorted override table and then interns the
 * result. Lists nobody references stay in the table until a purge frees them, so asking for one
 * again before then costs no allocation.
 */
#include "render/MaterialList.h"

#include "core/CriticalSection.h"
#include "core/HashTable.h"
#include "core/Memory.h"
#include "render/RenderResourceCache.h"
#include "render/records/Material.h"

#include <new>

namespace
{
struct HandleRun
{
    const u32* handles;
    u32 count;
};

struct MaterialListHash
{
    u32 operator()(const MaterialList* list) const
    {
        return MaterialList::Hash(list->handles.Data(), list->handles.Count());
    }
    u32 operator()(const HandleRun& run) const { return MaterialList::Hash(run.handles, run.count); }
};

// Handles 0x31 and 0x3F are both row 3 and match. A hit therefore returns the list made first,
// with the low bits its first caller passed.
bool SameRows(const u32* a, u32 countA, const u32* b, u32 countB)
{
    if (countA != countB)
        return false;
    for (u32 i = 0; i < countA; ++i)
        if ((a[i] >> 4) != (b[i] >> 4))
            return false;
    return true;
}

struct MaterialListEqual
{
    bool operator()(const MaterialList* a, const MaterialList* b) const
    {
        return SameRows(a->handles.Data(), a->handles.Count(), b->handles.Data(), b->handles.Count());
    }
    bool operator()(const MaterialList* a, const HandleRun& b) const
    {
        return SameRows(a->handles.Data(), a->handles.Count(), b.handles, b.count);
    }
};

using ListTable = HashTable<const MaterialList*, MaterialList*, MaterialListHash, MaterialListEqual>;

// One block holds the header and the handles behind it: three handles take sizeof(MaterialList) +
// 12 bytes. The new list starts with one reference, which belongs to the caller.
MaterialList* NewList(const u32* handles, u32 count)
{
    const size_t size = sizeof(MaterialList) + size_t(count) * sizeof(u32);
    void* block = Memory::AllocAligned(size, 16, MemoryTag::SceneGraph);
    if (!block)
        return nullptr;
    MaterialList* list = new (block) MaterialList();
    list->handles.Init(MemoryTag::Container);
    list->handles.SetExternalStorage(reinterpret_cast<u32*>(list + 1), count);
    if (count != 0)
        (void)list->handles.AppendRange(handles, count);
    if (count != 0)
        list->requestedSizes[0] = list->requestedSizes[1] = ~0u;
    return list;
}

void FreeList(MaterialList* list)
{
    list->handles.Free();
    list->~MaterialList();
    Memory::Free(list);
}

struct MaterialListCache
{
    CriticalSection lock;
    ListTable table{MemoryTag::SceneGraph};
    u32 creations = 0;
    MaterialList* empty = nullptr;

    // The empty list is not counted among the creations.
    MaterialListCache() { MakeEmpty(); }

    void MakeEmpty()
    {
        empty = InternLocked(nullptr, 0);
        creations = 0;
    }

    // The caller holds the lock, so no lookup can hand out a list between the test of its count
    // and its removal. The empty list survives because MakeEmpty keeps the reference it got.
    void PurgeLocked()
    {
        bool removed = true;
        while (removed)
        {
            // Removal may move entries within the block, so the walk starts again after each.
            removed = false;
            for (ListTable::Entry& entry : table)
            {
                MaterialList* list = entry.value;
                // Acquire pairs with the release half of Release(), so the last holder's writes
                // are complete before the block is freed.
                if (list->refCount.load(std::memory_order_acquire) != 0)
                    continue;
                (void)table.Remove(list);
                FreeList(list);
                removed = true;
                break;
            }
        }
        creations = 0;
    }

    MaterialList* InternLocked(const u32* handles, u32 count)
    {
        if (MaterialList** found = table.FindWith(HandleRun{handles, count}))
        {
            (*found)->AddRef();
            return *found;
        }
        if (++creations > 50)
            PurgeLocked();
        MaterialList* list = NewList(handles, count);
        if (!list)
            return nullptr;
        (void)table.Set(list, list);
        return list;
    }
};

// Never destroyed: holders may drop references during static destruction at exit.
MaterialListCache& Cache()
{
    static MaterialListCache* const s_cache = new MaterialListCache();
    return *s_cache;
}
} // namespace

// Has to ignore the same bits as SameRows, or equal lists would get different hashes and never be
// found. A lone handle 0x31 or 0x3F gives 84696354.
u32 MaterialList::Hash(const u32* handles, u32 count)
{
    u32 h = 2166136261u;
    for (u32 i = 0; i < count; ++i)
        h = h * 16777619u + (handles[i] >> 4);
    return h;
}

MaterialList* MaterialList::Intern(const u32* handles, u32 count)
{
    MaterialListCache& cache = Cache();
    ScopedLock hold(cache.lock);
    return cache.InternLocked(handles, count);
}

// Hands out the pointer without adding a reference; a holder that will later call Release has to
// call AddRef first.
MaterialList* MaterialList::Empty()
{
    return Cache().empty;
}

bool MaterialList::Remap(MaterialList*& slot, const u32* handles, u32 count, const Override* overrides,
                         u32 overrideCount)
{
    u32 inlineHandles[16];
    Array<u32> mapped(inlineHandles, 16, MemoryTag::SceneGraph);
    if (count > 16)
        mapped.SetCapacity(count);
    for (u32 i = 0; i < count; ++i)
    {
        u32 handle = handles[i];
        u32 lo = 0;
        u32 hi = overrideCount;
        // Finds the first override whose row is not below the handle's. With override rows 2, 5, 9
        // and a handle of row 5, lo/hi go 0/3, 0/1, 1/1 and index 1 matches. The replacement is
        // not looked up again, so overrides do not chain.
        while (lo < hi)
        {
            const u32 mid = (lo + hi) / 2;
            if ((overrides[mid].from >> 4) < (handle >> 4))
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo < overrideCount && (overrides[lo].from >> 4) == (handle >> 4))
            handle = overrides[lo].to;
        mapped.Add(handle);
    }
    MaterialList* list = Intern(mapped.Data(), mapped.Count());
    if (!list)
        return false;
    // Intern has already counted the slot's new reference, so when both are the same list its
    // count does not pass through 0.
    if (slot)
        slot->Release();
    slot = list;
    return true;
}

void MaterialList::Purge()
{
    MaterialListCache& cache = Cache();
    ScopedLock hold(cache.lock);
    cache.PurgeLocked();
}

void MaterialList::ShutdownCache()
{
    MaterialListCache& cache = Cache();
    ScopedLock hold(cache.lock);
    cache.empty->refCount = 0;
    for (s32 i = 0; i < s32(cache.table.Size()); ++i)
    {
        const ListTable::Entry& slot = cache.table.Slot(u32(i));
        if (slot.link & ListTable::kUsed)
            FreeList(slot.value);
    }
    cache.table.Clear();
    cache.MakeEmpty();
}

u32 MaterialList::CachedCount()
{
    MaterialListCache& cache = Cache();
    ScopedLock hold(cache.lock);
    return cache.table.Count();
}

bool MaterialList::FindTransparency()
{
    bool transparent = false;
    bool allLoaded = true;
    for (u32 handle : handles)
    {
        const auto* material = static_cast<const Material*>(RenderResource::ResolveLoaded(handle));
        if (!material)
        {
            allLoaded = false;
            continue;
        }
        const u8 shaderClass = material->GetShaderClass();
        transparent = transparent || shaderClass == 1 || shaderClass == 2 ||
                      (shaderClass == 0 &&
                       (material->GetBlendMode() >= 4 || (material->GetFlags() & Material::kFlagTransparent)));
    }
    // One blended and one unloaded material answer true but store nothing, so the next call looks
    // again. An empty list stores 1. Threads that race here store the same value.
    if (allLoaded)
        transparency.store(transparent ? 2 : 1, std::memory_order_relaxed);
    return transparent;
}
