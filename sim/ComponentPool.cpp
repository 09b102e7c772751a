#include "sim/ComponentPool.h"

#include "core/CriticalSection.h"
#include "core/Memory.h"
#include "core/VirtualArena.h"

#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define COMPONENT_POOL_POISON(address, size) __asan_poison_memory_region((address), (size))
#define COMPONENT_POOL_UNPOISON(address, size) __asan_unpoison_memory_region((address), (size))
#else
#define COMPONENT_POOL_POISON(address, size) ((void)(address), (void)(size))
#define COMPONENT_POOL_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace
{
// Slots step by 8 bytes. A slot of a multiple of 16 bytes starts 16-aligned (pages are); any other
// slot size holds objects whose size is an odd multiple of 8, so they need no more than 8.
constexpr size_t kStep = 8;
constexpr u32 kSizeBinCount = u32(ComponentPool::kMaxPooledSize / kStep);
// Classes with pages of their own; later classes share the pages of their size.
constexpr u32 kMaxClassBins = 1024;
constexpr u32 kBinCount = kSizeBinCount + kMaxClassBins;
// Open addressing, at most half full.
constexpr u32 kKeySlots = 2 * kMaxClassBins;
constexpr u32 kPageSize = u32(ComponentPool::kPageSize);
// The pages come from one reserved range, so a block can be told apart from a heap block (a
// class that needs more than 16-byte alignment takes a heap block, and the same delete reaches
// this pool for both).
constexpr u32 kMaxPages = ComponentPool::kReservedSize / kPageSize;
constexpr u32 kNoPage = ~0u;

// Free slots keep the next free slot in their first word; under the address sanitizer a free
// slot is poisoned, so a read of a deleted component is reported as it is with the heap.
struct Bin
{
    void* freeHead = nullptr;
    u8* fresh = nullptr; // the next never-used slot of the newest page
    u8* freshEnd = nullptr;
    u32 slot = 0;
    u32 live = 0;
    u32 pageCount = 0;
    u32 firstPage = kNoPage; // the bin's pages, chained through Pool::nextPage
};

struct KeySlot
{
    const void* key = nullptr;
    u32 bin = 0;
};

struct Pool
{
    CriticalSection lock;
    VirtualArena arena;
    Bin bins[kBinCount];
    u32 classBinCount = 0;
    KeySlot keys[kKeySlots];
    u32 nextPage[kMaxPages] = {};
    u16 pageBin[kMaxPages] = {};
    u32 freePages[kMaxPages] = {};
    u32 freePageCount = 0;

    Pool()
    {
        VirtualArena::Reserve(ComponentPool::kReservedSize, MemoryTag::Object, &arena);
        for (u32 i = 0; i < kSizeBinCount; ++i)
            bins[i].slot = u32((i + 1) * kStep);
    }

    bool Owns(const void* block) const
    {
        const u8* p = static_cast<const u8*>(block);
        return arena.base != nullptr && p >= arena.base && p < arena.base + arena.used;
    }
};
static_assert(kBinCount <= 0x10000, "bin indices are stored in 16 bits");

// Never destroyed: components may still be deleted while static objects are torn down.
Pool& GetPool()
{
    alignas(Pool) static unsigned char s_storage[sizeof(Pool)];
    static Pool* s_pool = new (s_storage) Pool;
    return *s_pool;
}

u32 SizeBinOf(size_t size)
{
    return u32((size + kStep - 1) / kStep) - 1;
}

u32 HashKey(const void* key)
{
    const u64 bits = u64(reinterpret_cast<uptr>(key)) * 0x9E3779B97F4A7C15ull;
    return u32(bits >> 40) & (kKeySlots - 1);
}

// The bin of the class key, made on first use; with `create` false, or when the key's slot size
// differs or no class bin is left, the size's bin.
u32 BinOf(Pool& pool, size_t size, const void* key, bool create)
{
    const u32 sizeBin = SizeBinOf(size);
    if (key == nullptr)
        return sizeBin;
    for (u32 i = HashKey(key);; i = (i + 1) & (kKeySlots - 1))
    {
        KeySlot& entry = pool.keys[i];
        if (entry.key == key)
            return pool.bins[entry.bin].slot == pool.bins[sizeBin].slot ? entry.bin : sizeBin;
        if (entry.key != nullptr)
            continue;
        if (!create || pool.classBinCount == kMaxClassBins)
            return sizeBin;
        entry.key = key;
        entry.bin = kSizeBinCount + pool.classBinCount++;
        pool.bins[entry.bin].slot = pool.bins[sizeBin].slot;
        return entry.bin;
    }
}

// A page of the range: a recycled one, else the next one committed. Null when the range is full
// or the system refuses; the caller then takes a heap block.
u8* TakePage(Pool& pool, u32 binIndex)
{
    u32 page = 0;
    if (pool.freePageCount != 0)
    {
        page = pool.freePages[--pool.freePageCount];
    }
    else
    {
        if (pool.arena.base == nullptr || pool.arena.used + kPageSize > pool.arena.reserved ||
            !VirtualArena::SetCommitted(pool.arena.used + kPageSize, &pool.arena))
            return nullptr;
        page = pool.arena.used / kPageSize;
        pool.arena.used += kPageSize;
    }
    Bin& owner = pool.bins[binIndex];
    pool.nextPage[page] = owner.firstPage;
    pool.pageBin[page] = u16(binIndex);
    owner.firstPage = page;
    ++owner.pageCount;
    u8* base = pool.arena.base + size_t(page) * kPageSize;
    COMPONENT_POOL_POISON(base, kPageSize);
    return base;
}

// All slots of the bin are free: its pages go back to the range for any bin, and the bin starts
// over in a fresh page, so the next components are again laid out in address order.
void ReleasePages(Pool& pool, Bin& bin)
{
    for (u32 page = bin.firstPage; page != kNoPage; page = pool.nextPage[page])
        pool.freePages[pool.freePageCount++] = page;
    bin.firstPage = kNoPage;
    bin.pageCount = 0;
    bin.freeHead = nullptr;
    bin.fresh = nullptr;
    bin.freshEnd = nullptr;
}
} // namespace

namespace ComponentPool
{
void* Alloc(size_t size, const void* classKey)
{
    if (size == 0)
        size = 1;
    if (size <= kMaxPooledSize)
    {
        Pool& pool = GetPool();
        ScopedLock lock(pool.lock);
        const u32 binIndex = BinOf(pool, size, classKey, true);
        Bin& bin = pool.bins[binIndex];
        void* block = bin.freeHead;
        if (block != nullptr)
        {
            COMPONENT_POOL_UNPOISON(block, bin.slot);
            std::memcpy(&bin.freeHead, block, sizeof(void*));
            ++bin.live;
            return block;
        }
        if (bin.fresh == bin.freshEnd)
        {
            if (u8* page = TakePage(pool, binIndex))
            {
                bin.fresh = page;
                bin.freshEnd = page + kPageSize / bin.slot * bin.slot;
            }
        }
        if (bin.fresh != bin.freshEnd)
        {
            block = bin.fresh;
            bin.fresh += bin.slot;
            COMPONENT_POOL_UNPOISON(block, bin.slot);
            ++bin.live;
            return block;
        }
    }
    return Memory::Alloc(size, MemoryTag::Object);
}

void Free(void* block, size_t)
{
    if (block == nullptr)
        return;
    Pool& pool = GetPool();
    pool.lock.Enter();
    if (!pool.Owns(block))
    {
        pool.lock.Leave();
        Memory::Free(block);
        return;
    }
    // The page knows its bin, so a block goes back where it came from whichever way it was made.
    const u32 page = u32((static_cast<u8*>(block) - pool.arena.base) / kPageSize);
    Bin& bin = pool.bins[pool.pageBin[page]];
    std::memcpy(block, &bin.freeHead, sizeof(void*));
    bin.freeHead = block;
    COMPONENT_POOL_POISON(block, bin.slot);
    if (--bin.live == 0)
        ReleasePages(pool, bin);
    pool.lock.Leave();
}

bool Owns(const void* block)
{
    Pool& pool = GetPool();
    ScopedLock lock(pool.lock);
    return pool.Owns(block);
}

Stats GetStats(size_t size, const void* classKey)
{
    if (size == 0 || size > kMaxPooledSize)
        return {};
    Pool& pool = GetPool();
    ScopedLock lock(pool.lock);
    const Bin& bin = pool.bins[BinOf(pool, size, classKey, false)];
    return {bin.live, bin.pageCount};
}
} // namespace ComponentPool
