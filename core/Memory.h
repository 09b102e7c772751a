#pragma once

#include "core/Types.h"

#include <cstring>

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
// OutOfMemory), so the result is never null.
void* Alloc(size_t size, MemoryTag tag);

// Alloc whose block reads as zero bytes.
void* AllocZeroed(size_t size, MemoryTag tag);

// Alloc charged to the "Gameplay" tag.
void* AllocGameplay(size_t size);

// The block must not be null.
void Free(void* block);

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

// Reading the size of a live block from its header.
size_t GetSize(const void* block);

// The four header bytes as one little-endian word: alignment, distance, overhead, tag.
inline u32 HeaderWord(const void* block)
{
    u32 word;
    std::memcpy(&word, static_cast<const u8*>(block) - 4, 4);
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
} // namespace Memory
