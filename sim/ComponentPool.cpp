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
constexpr u32 kClassCount = u32(ComponentPool::kMaxPooledSize / kStep);
constexpr u32 kPageSize = u32(ComponentPool::kPageSize);
// The pages come from one reserved range, so a block can be told apart from a heap block (class
// factories allocate their objects on the heap and construct them in place; the same delete
// reaches this pool for both).
constexpr u32 kMaxPages = ComponentPool::kReservedSize / kPageSize;
constexpr u32 kNoPage = ~0u;

// Free slots keep the next free slot in their first word; under the address sanitizer a free
// slot is poisoned, so a read of a deleted component is reported as it is with the heap.
struct SizeClass
{
    void* freeHead = nullptr;
    u8* fresh = nullptr; // the next never-used slot of the newest page
    u8* freshEnd = nullptr;
    u32 live = 0;
    u32 pageCount = 0;
    u32 firstPage = kNoPage; // the class's pages, chained through Pool::nextPage
};

struct Pool
{
    CriticalSection lock;
    VirtualArena arena;
    SizeClass classes[kClassCount];
    u32 nextPage[kMaxPages] = {};
    u32 freePages[kMaxPages] = {};
    u32 freePageCount = 0;

    Pool() { VirtualArena::Reserve(ComponentPool::kReservedSize, MemoryTag::Object, &arena); }

    bool Owns(const void* block) const
    {
        const u8* p = static_cast<const u8*>(block);
        return arena.base != nullptr && p >= arena.base && p < arena.base + arena.used;
    }
};

// Never destroyed: components may still be deleted while static objects are torn down.
Pool& GetPool()
{
    alignas(Pool) static unsigned char s_storage[sizeof(Pool)];
    static Pool* s_pool = new (s_storage) Pool;
    return *s_pool;
}

u32 ClassOf(size_t size)
{
    return u32((size + kStep - 1) / kStep) - 1;
}

size_t SlotSize(u32 sizeClass)
{
    return (size_t(sizeClass) + 1) * kStep;
}

// A page of the range: a recycled one, else the next one committed. Null when the range is full
// or the system refuses; the caller then takes a heap block.
u8* TakePage(Pool& pool, u32 sizeClass)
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
    SizeClass& owner = pool.classes[sizeClass];
    pool.nextPage[page] = owner.firstPage;
    owner.firstPage = page;
    ++owner.pageCount;
    u8* base = pool.arena.base + size_t(page) * kPageSize;
    COMPONENT_POOL_POISON(base, kPageSize);
    return base;
}

void StartPage(SizeClass& sizeClass, u8* base, size_t slot)
{
    sizeClass.fresh = base;
    sizeClass.freshEnd = base + kPageSize / slot * slot;
}

// All slots of the class are free: its pages go back to the range for any size, and the class
// starts over in a fresh page, so the next components are again laid out in address order.
void ReleasePages(Pool& pool, u32 index)
{
    SizeClass& sizeClass = pool.classes[index];
    for (u32 page = sizeClass.firstPage; page != kNoPage; page = pool.nextPage[page])
        pool.freePages[pool.freePageCount++] = page;
    sizeClass.firstPage = kNoPage;
    sizeClass.pageCount = 0;
    sizeClass.freeHead = nullptr;
    sizeClass.fresh = nullptr;
    sizeClass.freshEnd = nullptr;
}
} // namespace

namespace ComponentPool
{
void* Alloc(size_t size)
{
    if (size == 0)
        size = 1;
    if (size <= kMaxPooledSize)
    {
        const u32 index = ClassOf(size);
        const size_t slot = SlotSize(index);
        Pool& pool = GetPool();
        ScopedLock lock(pool.lock);
        SizeClass& sizeClass = pool.classes[index];
        void* block = sizeClass.freeHead;
        if (block != nullptr)
        {
            COMPONENT_POOL_UNPOISON(block, slot);
            std::memcpy(&sizeClass.freeHead, block, sizeof(void*));
            ++sizeClass.live;
            return block;
        }
        if (sizeClass.fresh == sizeClass.freshEnd)
        {
            if (u8* page = TakePage(pool, index))
                StartPage(sizeClass, page, slot);
        }
        if (sizeClass.fresh != sizeClass.freshEnd)
        {
            block = sizeClass.fresh;
            sizeClass.fresh += slot;
            COMPONENT_POOL_UNPOISON(block, slot);
            ++sizeClass.live;
            return block;
        }
    }
    return Memory::Alloc(size, MemoryTag::Object);
}

void Free(void* block, size_t size)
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
    if (size == 0)
        size = 1;
    const u32 index = ClassOf(size);
    SizeClass& sizeClass = pool.classes[index];
    std::memcpy(block, &sizeClass.freeHead, sizeof(void*));
    sizeClass.freeHead = block;
    COMPONENT_POOL_POISON(block, SlotSize(index));
    if (--sizeClass.live == 0)
        ReleasePages(pool, index);
    pool.lock.Leave();
}

bool Owns(const void* block)
{
    Pool& pool = GetPool();
    ScopedLock lock(pool.lock);
    return pool.Owns(block);
}

Stats GetStats(size_t size)
{
    if (size == 0 || size > kMaxPooledSize)
        return {};
    Pool& pool = GetPool();
    ScopedLock lock(pool.lock);
    const SizeClass& sizeClass = pool.classes[ClassOf(size)];
    return {sizeClass.live, sizeClass.pageCount};
}
} // namespace ComponentPool
