#include "core/Memory.h"

#include "platform/Platform.h"
#include "platform/VirtualMemory.h"

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QUILL_POISON(address, size) __asan_poison_memory_region((address), (size))
#else
#define QUILL_POISON(address, size) ((void)(address), (void)(size))
#endif

namespace
{
constexpr u32 kMaxAlignment = 128;
// What the C library's malloc guarantees on this platform.
constexpr u32 kHeapAlignment = alignof(std::max_align_t);
constexpr size_t kHeaderSize = 4;
constexpr size_t kSizeWord = 8;
// Largest request whose padded size still fits in a size_t.
constexpr size_t kMaxRequest = Memory::Detail::kMaxRequest;
static_assert(kMaxRequest <= size_t(-1) - (kMaxAlignment + kHeaderSize + kSizeWord));

const char* const kTagNames[kMemoryTagCount] = {
    "Misc",          "Lua",          "Pool",           "Title Misc",      "App",
    "ResourcePool",  "Mesh",         "Texture",        "RenderTarget",    "Blendshapes",
    "Graphics",      "SceneGraph",   "Particle",       "Effect",          "Terrain",
    "Terrain VB",    "AmbMesh",      "Postprocess",    "Material",        "CommandBuffer",
    "Sound",         "Voice",        "Anim Runtime",   "Anim Data",       "Physics Runtime",
    "Physics Data",  "Static Collision", "Bullet",     "VerletSim",       "HLG",
    "TerrainGraph",  "GraphSearch",  "NavMesh",        "Navigation",      "Rsrc System",
    "Rsrc Paths",    "Rsrc Clump",   "Game Rsrc",      "Prototype",       "Entity",
    "Object",        "Level",        "Attribute",      "Thread",          "Malloc",
    "String",        "Name",         "Localization",   "Network",         "SyncTrace",
    "Input",         "Flash",        "Video",          "Stats",           "Gameplay",
    "AI",            "Cutscene",     "Debug UI",       "File",            "Debug",
    "Container",     "ZLib",         "Temp 1",         "Unknown",
};

using Memory::Detail::Shard;

constexpr u64 Pack(u64 blocks, u64 overhead)
{
    return (blocks << 32) + overhead;
}

// A reader sums every thread's shard and the folded counters. A thread that ends folds its
// shard into the folded counters, which also take the charges of threads whose shard is gone
// (late frees during thread and process exit). The halves of the summed blocks-and-overhead
// word are exact even when a shard's own share is negative, since the true totals fit them.
struct FoldedCounters
{
    std::atomic<u64> blocksAndOverhead{0};
    std::atomic<u64> bytes{0};
};
FoldedCounters g_folded[kMemoryTagCount];
std::mutex g_shardLock;
Shard* g_shards = nullptr;

// A shard's counters as another thread may read them while the owner adds to them.
inline u64 Load(const u64& counter)
{
    return __atomic_load_n(&counter, __ATOMIC_RELAXED);
}

void FoldAndUnlink(Shard* shard)
{
    std::lock_guard<std::mutex> lock(g_shardLock);
    for (u32 i = 0; i < kMemoryTagCount; ++i)
    {
        g_folded[i].blocksAndOverhead.fetch_add(Load(shard->tags[i].blocksAndOverhead), std::memory_order_relaxed);
        g_folded[i].bytes.fetch_add(Load(shard->tags[i].bytes), std::memory_order_relaxed);
    }
    for (Shard** link = &g_shards; *link != nullptr; link = &(*link)->next)
    {
        if (*link == shard)
        {
            *link = shard->next;
            break;
        }
    }
}

// Its destructor runs when the thread ends, before the thread's storage goes away; charges
// after it (other thread-local destructors freeing) go to the folded counters.
struct ShardOwner
{
    bool listed = false;
    ~ShardOwner()
    {
        if (!listed)
            return;
        Memory::Detail::t_shard.state = Memory::Detail::kShardFolded;
        FoldAndUnlink(&Memory::Detail::t_shard);
    }
};
thread_local ShardOwner t_owner;

void ListShard()
{
    Shard* shard = &Memory::Detail::t_shard;
    {
        std::lock_guard<std::mutex> lock(g_shardLock);
        shard->next = g_shards;
        g_shards = shard;
    }
    t_owner.listed = true;
    Memory::Detail::t_shard.state = Memory::Detail::kShardListed;
}

using Memory::Detail::Charge;

std::atomic<Memory::FailHook> g_failHook{nullptr};

std::atomic<Memory::OutOfMemoryCallback> g_outOfMemory{nullptr};

inline bool HookRefuses(size_t size, MemoryTag tag)
{
    Memory::FailHook hook = g_failHook.load(std::memory_order_relaxed);
    return __builtin_expect(hook != nullptr, 0) && hook(size, tag);
}

struct Header
{
    u32 alignment;
    u32 distance;
    u32 overhead;
    u32 tag;
    size_t size;
};

// The four header bytes are read and written as one little-endian word.
inline Header ReadHeader(const void* block)
{
    const u8* p = static_cast<const u8*>(block);
    u32 word;
    std::memcpy(&word, p - kHeaderSize, kHeaderSize);
    Header h;
    h.alignment = word & 0xff;
    h.distance = (word >> 8) & 0xff;
    h.overhead = (word >> 16) & 0xff;
    h.tag = word >> 24;
    std::memcpy(&h.size, p - kHeaderSize - kSizeWord, kSizeWord);
    return h;
}

// Heap bytes a block of `alignment` needs beside its request. The block sits at the first address
// of its alignment at least header + size word (12 bytes) above the heap block's start. The heap
// aligns its blocks to kHeapAlignment, so up to that alignment the distance is fixed: 12 bytes
// for alignments up to 4, 16 for 8 and 16. Larger alignments may need up to alignment + 11.
constexpr size_t Slack(u32 alignment)
{
    return alignment <= kHeapAlignment ? (kHeaderSize + kSizeWord + alignment - 1) & ~size_t(alignment - 1)
                                       : alignment + kHeaderSize + kSizeWord;
}
// The inline Memory::Alloc places its blocks by this rule without computing it.
static_assert(kHeapAlignment >= 16 && Slack(16) == Memory::Detail::kAlloc16Slack);

// The alignment is a power of two from 1 to 128. A zeroed block comes from calloc, which skips
// the clearing for fresh pages.
template <bool kZeroed = false>
__attribute__((always_inline)) inline void* AllocBlock(size_t size, u32 alignment, MemoryTag tag)
{
    if (__builtin_expect(size > kMaxRequest, 0))
        return nullptr;
    if (HookRefuses(size, tag))
        return nullptr;

    const size_t total = size + Slack(alignment);
    u8* underlying = static_cast<u8*>(kZeroed ? std::calloc(1, total) : std::malloc(total));
    if (__builtin_expect(underlying == nullptr, 0))
        return nullptr;

    // The block lies at least header + size word above the underlying start, so the distance
    // is between 12 and alignment + 11 and fits its byte.
    const uptr start = uptr(underlying) + kSizeWord + alignment + (kHeaderSize - 1);
    u8* block = reinterpret_cast<u8*>(start & ~uptr(alignment - 1));
    assert(block + size <= underlying + total);
    const u32 overhead = alignment + u32(kHeaderSize);
    const u32 header = alignment | (u32(block - underlying) << 8) | (overhead << 16) | (u32(tag) << 24);
    std::memcpy(block - kHeaderSize, &header, kHeaderSize);
    std::memcpy(block - kHeaderSize - kSizeWord, &size, kSizeWord);
    QUILL_POISON(block + size, size_t(underlying + total - (block + size)));

    Charge(u32(tag), Pack(1, overhead), size);
    return block;
}

// The heap keeps the pages it has: a game's working set is steady, and handing the top of the
// heap back to the system only to fault the same pages in again (a table that grows past a few
// hundred kilobytes, is dropped and is built again) costs more than the memory it frees. Blocks
// up to 32 MiB come from the heap rather than from fresh mappings for the same reason; the
// C library's own adaptive limits stop there too.
struct HeapPolicy
{
    HeapPolicy()
    {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
    }
};
const HeapPolicy g_heapPolicy;

size_t RoundToPages(size_t size)
{
    return (size + Platform::kPageSize - 1) & ~size_t(Platform::kPageSize - 1);
}
} // namespace

namespace Memory
{
void* AllocAligned(size_t size, u32 alignment, MemoryTag tag)
{
    if (alignment < 2)
        alignment = 1;
    if ((alignment & (alignment - 1)) != 0 || alignment > kMaxAlignment)
        return nullptr;
    return AllocBlock(size, alignment, tag);
}

namespace Detail
{
thread_local constinit Shard t_shard;
std::atomic<size_t> g_inlineLimit{kMaxRequest + 1};

// The rare paths: the thread's first charge, and charges after its shard was folded.
__attribute__((noinline)) void ChargeSlow(u32 tag, u64 blocksAndOverhead, u64 bytes)
{
    if (t_shard.state == kShardUnlisted)
        ListShard();
    if (t_shard.state == kShardFolded)
    {
        g_folded[tag].blocksAndOverhead.fetch_add(blocksAndOverhead, std::memory_order_relaxed);
        g_folded[tag].bytes.fetch_add(bytes, std::memory_order_relaxed);
        return;
    }
    AddOwned(t_shard.tags[tag].blocksAndOverhead, blocksAndOverhead);
    AddOwned(t_shard.tags[tag].bytes, bytes);
}

void* AllocChecked(size_t size, MemoryTag tag)
{
    void* block = AllocBlock(size, 16, tag);
    if (block == nullptr)
        OutOfMemory(size, tag);
    return block;
}
} // namespace Detail

void* AllocZeroed(size_t size, MemoryTag tag)
{
    void* block = AllocBlock<true>(size, 16, tag);
    if (__builtin_expect(block == nullptr, 0))
        OutOfMemory(size, tag);
    return block;
}

void* AllocGameplay(size_t size)
{
    return Alloc(size, MemoryTag::Gameplay);
}

void SafeFree(void* block)
{
    if (block != nullptr)
        Free(block);
}

void* Realloc(size_t newSize, void* block)
{
    if (newSize == 0)
    {
        SafeFree(block);
        return nullptr;
    }
    assert(block != nullptr);
    const Header h = ReadHeader(block);
    if (h.alignment > kHeapAlignment)
    {
        void* fresh = AllocAligned(newSize, h.alignment, MemoryTag(h.tag));
        if (fresh == nullptr)
            return nullptr;
        std::memcpy(fresh, block, h.size < newSize ? h.size : newSize);
        Free(block);
        return fresh;
    }

    // The heap aligns every block to kHeapAlignment, so a moved underlying block puts the
    // block at the same distance: the heap's own reallocation (which may grow in place)
    // carries the header along, and only the size word and the byte count change.
    if (newSize > kMaxRequest || HookRefuses(newSize, MemoryTag(h.tag)))
        return nullptr;
    const size_t total = newSize + Slack(h.alignment);
    u8* underlying = static_cast<u8*>(std::realloc(static_cast<u8*>(block) - h.distance, total));
    if (underlying == nullptr)
        return nullptr;
    u8* fresh = underlying + h.distance;
    std::memcpy(fresh - kHeaderSize - kSizeWord, &newSize, kSizeWord);
    QUILL_POISON(fresh + newSize, size_t(underlying + total - (fresh + newSize)));
    Charge(h.tag, 0, newSize - h.size);
    return fresh;
}

char* StrDup(const char* text, MemoryTag tag)
{
    if (text == nullptr)
        return nullptr;
    const size_t length = std::strlen(text) + 1;
    char* copy = static_cast<char*>(Alloc(length, tag));
    std::memcpy(copy, text, length);
    return copy;
}

void* AllocPages(size_t size, MemoryTag tag)
{
    const size_t rounded = RoundToPages(size);
    void* block = HookRefuses(size, tag) ? nullptr : VirtualMemory::Allocate(rounded);
    if (block == nullptr)
        OutOfMemory(size, tag);
    Charge(u32(tag), Pack(1, 0), size);
    return block;
}

void FreePages(void* block, size_t size, MemoryTag tag)
{
    if (block == nullptr)
        return;
    VirtualMemory::Release(block, RoundToPages(size));
    Charge(u32(tag), u64(0) - Pack(1, 0), u64(0) - size);
}

void SetOutOfMemoryCallback(OutOfMemoryCallback callback)
{
    g_outOfMemory.store(callback, std::memory_order_relaxed);
}

OutOfMemoryCallback GetOutOfMemoryCallback()
{
    return g_outOfMemory.load(std::memory_order_relaxed);
}

void OutOfMemory(size_t size, MemoryTag tag)
{
    if (OutOfMemoryCallback callback = GetOutOfMemoryCallback())
        callback();
    std::fprintf(stderr, "Out of memory: %zu bytes of tag %u (%s)\n", size, unsigned(tag), GetTagName(tag));
    std::fflush(stderr);
    std::abort();
}

size_t GetSize(const void* block)
{
    return ReadHeader(block).size;
}

MemoryTagStats GetTagStats(MemoryTag tag)
{
    const u32 i = u32(tag) & (kMemoryTagCount - 1);
    std::lock_guard<std::mutex> lock(g_shardLock);
    u64 blocksAndOverhead = g_folded[i].blocksAndOverhead.load(std::memory_order_relaxed);
    u64 bytes = g_folded[i].bytes.load(std::memory_order_relaxed);
    for (const Shard* shard = g_shards; shard != nullptr; shard = shard->next)
    {
        blocksAndOverhead += Load(shard->tags[i].blocksAndOverhead);
        bytes += Load(shard->tags[i].bytes);
    }
    MemoryTagStats stats;
    stats.blocks = u32(blocksAndOverhead >> 32);
    stats.overhead = u32(blocksAndOverhead);
    stats.bytes = bytes;
    return stats;
}

const char* GetTagName(MemoryTag tag)
{
    return kTagNames[u32(tag) & (kMemoryTagCount - 1)];
}

void SetFailHook(FailHook hook)
{
    g_failHook.store(hook, std::memory_order_relaxed);
    Detail::g_inlineLimit.store(hook != nullptr ? 0 : kMaxRequest + 1, std::memory_order_relaxed);
}
} // namespace Memory

// Every C++ allocation of the program is tagged "Title Misc". Over-aligned requests beyond what
// the header can record go straight to the C library and come back through the aligned deletes.
void* operator new(size_t size)
{
    return Memory::Alloc(size, MemoryTag::TitleMisc);
}

void* operator new[](size_t size)
{
    return Memory::Alloc(size, MemoryTag::TitleMisc);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return Memory::Alloc(size, MemoryTag::TitleMisc);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return Memory::Alloc(size, MemoryTag::TitleMisc);
}

namespace
{
void* AllocOverAligned(size_t size, std::align_val_t alignment)
{
    const size_t align = size_t(alignment);
    void* block = align <= kMaxAlignment ? Memory::AllocAligned(size, u32(align), MemoryTag::TitleMisc)
                                         : std::aligned_alloc(align, (size + align - 1) & ~(align - 1));
    if (block == nullptr)
        Memory::OutOfMemory(size, MemoryTag::TitleMisc);
    return block;
}

void FreeOverAligned(void* block, std::align_val_t alignment)
{
    if (block == nullptr)
        return;
    if (size_t(alignment) <= kMaxAlignment)
        Memory::Free(block);
    else
        std::free(block);
}
} // namespace

void* operator new(size_t size, std::align_val_t alignment)
{
    return AllocOverAligned(size, alignment);
}

void* operator new[](size_t size, std::align_val_t alignment)
{
    return AllocOverAligned(size, alignment);
}

void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocOverAligned(size, alignment);
}

void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocOverAligned(size, alignment);
}

void operator delete(void* block) noexcept
{
    Memory::SafeFree(block);
}

void operator delete[](void* block) noexcept
{
    Memory::SafeFree(block);
}

void operator delete(void* block, size_t) noexcept
{
    Memory::SafeFree(block);
}

void operator delete[](void* block, size_t) noexcept
{
    Memory::SafeFree(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    Memory::SafeFree(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    Memory::SafeFree(block);
}

void operator delete(void* block, std::align_val_t alignment) noexcept
{
    FreeOverAligned(block, alignment);
}

void operator delete[](void* block, std::align_val_t alignment) noexcept
{
    FreeOverAligned(block, alignment);
}

void operator delete(void* block, size_t, std::align_val_t alignment) noexcept
{
    FreeOverAligned(block, alignment);
}

void operator delete[](void* block, size_t, std::align_val_t alignment) noexcept
{
    FreeOverAligned(block, alignment);
}

void operator delete(void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    FreeOverAligned(block, alignment);
}

void operator delete[](void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    FreeOverAligned(block, alignment);
}
