#pragma once

#include "core/Types.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

// One of the 64 memory tags. Every heap block is charged to one; the tag travels in six
// bits of every Array count word, so values stay below 64.
enum class MemoryTag : u8
{
    Misc = 0,
    Lua,
    Pool,
    TitleMisc,
    App,
    ResourcePool,
    Mesh,
    Texture,
    RenderTarget,
    Blendshapes,
    Graphics,
    SceneGraph,
    Particle,
    Effect,
    Terrain,
    TerrainVB,
    AmbMesh,
    Postprocess,
    Material,
    CommandBuffer,
    Sound,
    Voice,
    AnimRuntime,
    AnimData,
    PhysicsRuntime,
    PhysicsData,
    StaticCollision,
    Bullet,
    VerletSim,
    HLG,
    TerrainGraph,
    GraphSearch,
    NavMesh,
    Navigation,
    RsrcSystem,
    RsrcPaths,
    RsrcClump,
    GameRsrc,
    Prototype,
    Entity,
    Object,
    Level,
    Attribute,
    Thread,
    Malloc,
    String,
    Name,
    Localization,
    Network,
    SyncTrace,
    Input,
    Flash,
    Video,
    Stats,
    Gameplay,
    AI,
    Cutscene,
    DebugUI,
    File,
    Debug,
    Container,
    ZLib,
    Temp1,
    Unknown,
};

constexpr u32 kMemoryTagCount = 64;

// Live totals of one tag. Exact once every thread that allocated is quiet; while threads
// run, the three values may be momentarily inconsistent with each other.
struct MemoryTagStats
{
    u32 blocks = 0;
    u64 bytes = 0;    // requested sizes
    u32 overhead = 0; // alignment + 4 per block
};

// Tagged allocation over the process heap. Each block returned by AllocAligned has four
// header bytes directly below it, from the lowest address: the alignment, the distance to
// the underlying heap block, the overhead (alignment + 4) and the tag. A further 8-byte word
// below the header keeps the requested size, so Free subtracts exactly what Alloc added.
// Any thread may allocate and free.
namespace Memory
{
using OutOfMemoryCallback = void (*)();

// Null when the heap refuses, the size cannot be represented, or the alignment is not a
// power of two up to 128; nothing else happens then. Alignments 0 and 1 both mean 1.
void* AllocAligned(size_t size, u32 alignment, MemoryTag tag);

// AllocAligned with alignment 16; when the heap refuses, the process stops (see
// OutOfMemory), so the result is never null. Inline below.
inline void* Alloc(size_t size, MemoryTag tag);

// Alloc whose block reads as zero bytes.
void* AllocZeroed(size_t size, MemoryTag tag);

// Alloc charged to the "Gameplay" tag.
void* AllocGameplay(size_t size);

// The block must not be null. Inline below.
inline void Free(void* block);

// Nothing for null.
void SafeFree(void* block);

// A block of newSize bytes with the alignment and tag of `block`, holding the first
// min(old size, newSize) bytes; the old block is freed. newSize 0 frees the block and gives
// null. When the heap refuses, null comes back and the old block is untouched: the caller
// then calls OutOfMemory. `block` must not be null unless newSize is 0.
void* Realloc(size_t newSize, void* block);

// A copy of `text` with its terminator (alignment 16); null for null.
char* StrDup(const char* text, MemoryTag tag);

// Whole pages (size rounded up to the page size) committed straight from the system,
// read-write and zeroed, without a header; charged as one block of `size` bytes with no
// overhead. Stops the process when the system refuses. FreePages takes the same size and tag.
void* AllocPages(size_t size, MemoryTag tag);
void FreePages(void* block, size_t size, MemoryTag tag);

// The callback takes no arguments; null at start. Set it during start-up, before other threads run.
void SetOutOfMemoryCallback(OutOfMemoryCallback callback);
OutOfMemoryCallback GetOutOfMemoryCallback();

// Runs the out-of-memory callback when one is set, then stops the process with a message
// naming the size and tag: callers treat allocation as infallible.
[[noreturn]] void OutOfMemory(size_t size, MemoryTag tag);

// A T constructed in a block of Alloc: never null, as Alloc never is.
template <class T, class... Args>
T* New(MemoryTag tag, Args&&... args)
{
    return new (Alloc(sizeof(T), tag)) T(std::forward<Args>(args)...);
}

// Destroys and frees what New made; nothing for null.
template <class T>
void Delete(T* object)
{
    if (object == nullptr)
        return;
    object->~T();
    Free(object);
}

// Reading the size of a live block from its header.
size_t GetSize(const void* block);

// The four header bytes as one little-endian word: alignment, distance, overhead, tag.
inline u32 HeaderWord(const void* block)
{
    // The header lies before the block the caller holds: its address is computed as a number, so
    // the optimiser does not take the read for one before the start of the caller's object.
    u32 word;
    std::memcpy(&word, reinterpret_cast<const u8*>(reinterpret_cast<uptr>(block) - 4), 4);
    return word;
}
inline MemoryTag GetTag(const void* block)
{
    return MemoryTag(HeaderWord(block) >> 24);
}
inline u32 GetAlignment(const void* block)
{
    return HeaderWord(block) & 0xff;
}

MemoryTagStats GetTagStats(MemoryTag tag);
const char* GetTagName(MemoryTag tag);

// Test support: while set, AllocAligned and AllocPages ask the hook first and fail as if the
// heap had refused when it answers true. Null restores normal operation.
using FailHook = bool (*)(size_t size, MemoryTag tag);
void SetFailHook(FailHook hook);

// What the inline Alloc and Free share with Memory.cpp; not for other callers.
namespace Detail
{
// One thread's deltas of one tag's counters, side by side so a charge touches one cache line:
// the live block count (high half) and overhead bytes (low half) share the first word, the
// requested bytes fill the second. Only the owning thread writes them (AddOwned); readers on
// other threads load them atomically under Memory.cpp's lock. Deltas wrap modulo 2^64, so a
// block freed on another thread than the one that allocated it still sums to zero.
struct alignas(16) TagDeltas
{
    u64 blocksAndOverhead = 0;
    u64 bytes = 0;
};
enum ShardState : u8
{
    kShardUnlisted = 0,
    kShardListed = 1,
    kShardFolded = 2,
};
// The state sits beside the counters, so a charge finds both from one address.
struct Shard
{
    TagDeltas tags[kMemoryTagCount];
    Shard* next = nullptr;
    ShardState state = kShardUnlisted;
};

// The calling thread's shard lives in its thread-local storage, so a charge addresses it
// directly. It joins the readers' list at the thread's first charge and leaves it, folded into
// the global counters, when the thread ends.
extern thread_local constinit Shard t_shard;

// Requests at or above this size take the checked path: the largest size whose padded request
// still fits a size_t, plus one; 0 while a fail hook is set, so that every request asks it.
extern std::atomic<size_t> g_inlineLimit;

// The bytes a block of alignment 16 takes beside its request: the header and the size word,
// rounded up to the heap's own alignment of 16.
constexpr size_t kAlloc16Slack = 16;
constexpr size_t kMaxRequest = size_t(-1) - 256;

// A thread's first charge, and charges after its shard was folded.
void ChargeSlow(u32 tag, u64 blocksAndOverhead, u64 bytes);
// Alloc when the fail hook is set or the request is too large; stops the process on failure.
void* AllocChecked(size_t size, MemoryTag tag);

// Adds to a counter of the calling thread's shard with one read-modify-write instruction. The
// instruction's store is a single aligned 8-byte write, so a reader never sees half of it; the
// owner is the only writer, so no bus lock is needed. The compiler keeps an atomic load and
// store apart, so they serve only where the instruction cannot: on other processors, and under
// the thread sanitizer, which checks accesses it can see.
inline void AddOwned(u64& counter, u64 delta)
{
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
    asm("addq %1, %0" : "+m"(counter) : "er"(delta));
#else
    __atomic_store_n(&counter, __atomic_load_n(&counter, __ATOMIC_RELAXED) + delta, __ATOMIC_RELAXED);
#endif
}
inline void SubOwned(u64& counter, u64 delta)
{
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
    asm("subq %1, %0" : "+m"(counter) : "er"(delta));
#else
    __atomic_store_n(&counter, __atomic_load_n(&counter, __ATOMIC_RELAXED) - delta, __ATOMIC_RELAXED);
#endif
}

inline void Charge(u32 tag, u64 blocksAndOverhead, u64 bytes)
{
    if (__builtin_expect(t_shard.state != kShardListed, 0))
        return ChargeSlow(tag, blocksAndOverhead, bytes);
    AddOwned(t_shard.tags[tag].blocksAndOverhead, blocksAndOverhead);
    AddOwned(t_shard.tags[tag].bytes, bytes);
}

// Charge of the negated figures, without negating them on the common path.
inline void Discharge(u32 tag, u64 blocksAndOverhead, u64 bytes)
{
    if (__builtin_expect(t_shard.state != kShardListed, 0))
        return ChargeSlow(tag, u64(0) - blocksAndOverhead, u64(0) - bytes);
    SubOwned(t_shard.tags[tag].blocksAndOverhead, blocksAndOverhead);
    SubOwned(t_shard.tags[tag].bytes, bytes);
}
} // namespace Detail

// The heap aligns its blocks to 16, so a block of alignment 16 lies exactly 16 bytes above its
// heap block: the size word, then the header (alignment 16, distance 16, overhead 20, tag).
inline void* Alloc(size_t size, MemoryTag tag)
{
    if (__builtin_expect(size >= Detail::g_inlineLimit.load(std::memory_order_relaxed), 0))
        return Detail::AllocChecked(size, tag);
    u8* underlying = static_cast<u8*>(std::malloc(size + Detail::kAlloc16Slack));
    if (__builtin_expect(underlying == nullptr, 0))
        OutOfMemory(size, tag);
    u8* block = underlying + Detail::kAlloc16Slack;
    const u32 header = 16u | (16u << 8) | (20u << 16) | (u32(tag) << 24);
    std::memcpy(block - 4, &header, 4);
    std::memcpy(block - 12, &size, 8);
    Detail::Charge(u32(tag), (u64(1) << 32) + 20, size);
    return block;
}

// The header bytes are read one by one: each is a field of its own, and a byte load costs no
// more than extracting the byte from a wider one.
inline void Free(void* block)
{
    u8* p = static_cast<u8*>(block);
    const u32 distance = p[-3];
    const u32 overhead = p[-2];
    const u32 tag = p[-1];
    size_t size;
    std::memcpy(&size, p - 12, 8);
    Detail::Discharge(tag, (u64(1) << 32) + overhead, size);
    std::free(p - distance);
}
} // namespace Memory
