#pragma once

#include "core/CriticalSection.h"
#include "core/Memory.h"
#include "core/Types.h"

// A general-purpose allocator on memory of its own, taken from the system in whole pages and
// charged to one memory tag: each region obtained counts as one block of its size, and
// releasing it subtracts the same, so the tag returns to zero once the heap is destroyed.
//
// Blocks are 16-byte aligned. Each chunk has a 4-byte head word below its block holding the
// chunk size (a multiple of 16) and the in-use bits of the chunk and of its predecessor; free
// chunks keep their size again in their last 4 bytes so a neighbour can merge with them.
// Chunks below 256 bytes sit in exact-size bins, larger ones in bins by power of two. Requests
// of 256 KB or more get a region of their own; a region of the general pool that becomes
// wholly free is returned to the system when it is larger than 2 MB.
//
// A Heap has no lock: one thread at a time, or use LockedHeap.
class Heap final
{
public:
    static constexpr u32 kMaxSmallRequest = 236;   // served from the exact-size bins
    static constexpr u32 kMaxRequest = 0xFFFFFFBF; // larger requests fail
    static constexpr u32 kDirectThreshold = 0x40000;
    static constexpr uptr kTrimThreshold = 0x200000;

    // A heap charged to tag; it obtains no memory before the first request.
    static Heap* Create(MemoryTag tag);
    // Releases every region the heap obtained and the heap itself.
    static void Destroy(Heap* heap);

    // Null for a request above kMaxRequest.
    void* Malloc(size_t size);
    // Nothing for null.
    void Free(void* block);
    // In place when the chunk can shrink or grow where it is; otherwise a new block gets the
    // smaller of the two sizes and the old one is freed. Null (old block untouched) on failure.
    void* Realloc(void* block, size_t size);

    // The bytes a block can hold (at least what was asked for).
    static size_t UsableSize(const void* block);
    MemoryTag GetTag() const { return m_tag; }

    struct Segment;
    struct DirectRegion;

private:
    explicit Heap(MemoryTag tag);

    void* MallocDirect(size_t size);
    void FreeDirect(u8* chunk);
    u8* TakeFromBins(u32 size);
    void* FromTop(u32 size);
    bool AddSegment(u32 size);
    void InsertFree(u8* chunk, u32 size);
    void Unlink(u8* chunk, u32 size);
    // The chunk is free, merged and not yet binned: releases its segment when it spans it.
    bool ReleaseIfWhole(u8* chunk, u32 size);
    // Marks a free, unlinked chunk of chunkSize used, splitting off what size does not need.
    void UseChunk(u8* chunk, u32 chunkSize, u32 size);

    MemoryTag m_tag;
    u8* m_bins[48] = {}; // free chunks by size class, linked through their blocks
    u8* m_top = nullptr; // the free tail of the newest segment; null when none
    Segment* m_segments = nullptr;
    DirectRegion* m_direct = nullptr;
};

// A heap shared between threads: every call runs under its lock while the use-lock flag is set.
class LockedHeap final
{
public:
    explicit LockedHeap(Heap* heap, bool useLock = true) : m_heap(heap), m_flags(useLock ? 1u : 0u) {}

    // With an old block a reallocation, else an allocation.
    void* Alloc(void* old, size_t size);
    void Free(void* block);
    Heap* GetHeap() const { return m_heap; }

private:
    Heap* m_heap;
    u32 m_flags; // bit 0: take the lock
    CriticalSection m_lock;
};
