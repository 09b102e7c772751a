/*
 * Serves small requests from bins of freed chunks, then from the top chunk, adding a segment when
 * the top is too small; large requests get pages of their own. Free merges a chunk with its free
 * neighbours at once, so two free chunks never lie side by side, and the result joins the top,
 * enters a bin or goes back to the system. The head words carry this state between calls: whoever
 * changes a chunk must also keep its successor's kPrevInUse bit right. LockedHeap puts the same
 * calls under a lock.
 */
#include "core/Heap.h"

#include <cstring>
#include <new>

// A chunk starts 4 bytes below a 16-byte boundary: its head word, then its block. A free chunk
// keeps the links of its bin in its block and its size in its last 4 bytes.
struct Heap::Segment
{
    uptr size;
    Segment* next;
};

// Doubly linked, so FreeDirect can take a region out without walking the list; ReleaseIfWhole
// walks the segments anyway, so they need one link.
struct Heap::DirectRegion
{
    uptr size;
    DirectRegion* prev;
    DirectRegion* next;
};

namespace
{
constexpr u32 kInUse = 1;
constexpr u32 kPrevInUse = 2;
constexpr u32 kDirect = 4;
constexpr u32 kFlagBits = 15;
// A free chunk needs 4 bytes of head, two 8-byte links and 4 bytes of foot: 24, rounded up to 32.
constexpr u32 kMinChunk = 32;
constexpr u32 kChunkOffset = 28; // from a region's start to its first chunk: 12 modulo 16
constexpr uptr kGranularity = 0x10000;
constexpr u32 kBinCount = 48;

static_assert(sizeof(Heap::Segment) <= kChunkOffset && sizeof(Heap::DirectRegion) <= kChunkOffset);

u32 Head(const u8* chunk)
{
    u32 head;
    std::memcpy(&head, chunk, 4);
    return head;
}

void SetHead(u8* chunk, u32 head)
{
    std::memcpy(chunk, &head, 4);
}

u32 SizeOf(const u8* chunk)
{
    return Head(chunk) & ~kFlagBits;
}

void SetFoot(u8* chunk, u32 size)
{
    std::memcpy(chunk + size - 4, &size, 4);
}

u8* NextLink(u8* chunk)
{
    u8* link;
    std::memcpy(&link, chunk + 4, sizeof(link));
    return link;
}

u8* PrevLink(u8* chunk)
{
    u8* link;
    std::memcpy(&link, chunk + 12, sizeof(link));
    return link;
}

void SetNextLink(u8* chunk, u8* link)
{
    std::memcpy(chunk + 4, &link, sizeof(link));
}

void SetPrevLink(u8* chunk, u8* link)
{
    std::memcpy(chunk + 12, &link, sizeof(link));
}

// Adds the 4-byte head and rounds up to 16: a request of 28 gives 32, 29 gives 48, and 0 still
// gives 32.
u32 ChunkSizeFor(size_t request)
{
    const u32 size = u32((request + 4 + 15) & ~size_t(15));
    return size < kMinChunk ? kMinChunk : size;
}

// Chunks below 256 bytes by exact size (bins 2..15), larger ones by power of two from bin 16.
u32 BinIndex(u32 size)
{
    // Size 240 goes to bin 15; 256 to 496 share bin 16, and 512 starts bin 17.
    if (size < 256)
        return size >> 4;
    u32 log = 31 - u32(__builtin_clz(size));
    return 16 + (log - 8);
}

uptr RoundUp(uptr value, uptr step)
{
    return (value + step - 1) & ~(step - 1);
}
} // namespace

Heap::Heap(MemoryTag tag) : m_tag(tag) {}

Heap* Heap::Create(MemoryTag tag)
{
    return new (Memory::Alloc(sizeof(Heap), tag)) Heap(tag);
}

void Heap::Destroy(Heap* heap)
{
    if (!heap)
        return;
    // The list nodes lie inside the pages being released, so next is read first. Blocks still in
    // use go with their pages.
    for (Segment* segment = heap->m_segments; segment;)
    {
        Segment* next = segment->next;
        Memory::FreePages(segment, segment->size, heap->m_tag);
        segment = next;
    }
    for (DirectRegion* region = heap->m_direct; region;)
    {
        DirectRegion* next = region->next;
        Memory::FreePages(region, region->size, heap->m_tag);
        region = next;
    }
    heap->~Heap();
    Memory::Free(heap);
}

void Heap::InsertFree(u8* chunk, u32 size)
{
    const u32 bin = BinIndex(size);
    SetNextLink(chunk, m_bins[bin]);
    SetPrevLink(chunk, nullptr);
    if (m_bins[bin])
        SetPrevLink(m_bins[bin], chunk);
    m_bins[bin] = chunk;
}

// size must be the one the chunk was binned under: a chunk without a predecessor is the front of
// its bin, and the size tells which bin to update.
void Heap::Unlink(u8* chunk, u32 size)
{
    u8* next = NextLink(chunk);
    u8* prev = PrevLink(chunk);
    if (prev)
        SetNextLink(prev, next);
    else
        m_bins[BinIndex(size)] = next;
    if (next)
        SetPrevLink(next, prev);
}

u8* Heap::TakeFromBins(u32 size)
{
    for (u32 bin = BinIndex(size); bin < kBinCount; ++bin)
    {
        for (u8* chunk = m_bins[bin]; chunk; chunk = NextLink(chunk))
        {
            // Needed for the power-of-two bins: a search for 304 bytes starts in bin 16, which may
            // also hold a chunk of 272.
            if (SizeOf(chunk) >= size)
            {
                Unlink(chunk, SizeOf(chunk));
                return chunk;
            }
        }
    }
    return nullptr;
}

void Heap::UseChunk(u8* chunk, u32 chunkSize, u32 size)
{
    const u32 prevBit = Head(chunk) & kPrevInUse;
    // A smaller remainder could not hold links and foot, so it stays with the block: a 96-byte
    // chunk used for 80 is handed out whole, while one of 112 is split into 80 and 32.
    if (chunkSize - size >= kMinChunk)
    {
        SetHead(chunk, size | kInUse | prevBit);
        u8* rest = chunk + size;
        SetHead(rest, (chunkSize - size) | kPrevInUse);
        SetFoot(rest, chunkSize - size);
        InsertFree(rest, chunkSize - size); // its successor is in use: free chunks never touch
        return;
    }
    SetHead(chunk, chunkSize | kInUse | prevBit);
    u8* next = chunk + chunkSize;
    // Only the unsplit case changes the successor; after a split, the chunk before it is still
    // free.
    SetHead(next, Head(next) | kPrevInUse);
}

bool Heap::AddSegment(u32 size)
{
    // Room for the chunk, a top of at least 32 bytes after it, and 32 bytes of overhead: 28 before
    // the first chunk and 4 for the fence.
    const uptr segmentSize = RoundUp(uptr(size) + kMinChunk + 32, kGranularity);
    Segment* segment = static_cast<Segment*>(Memory::AllocPages(segmentSize, m_tag));
    segment->size = segmentSize;
    segment->next = m_segments;
    m_segments = segment;

    // The old top becomes an ordinary free chunk, or goes back to the system with its segment.
    if (m_top)
    {
        u8* oldTop = m_top;
        const u32 topSize = SizeOf(oldTop);
        // Cleared first, so that ReleaseIfWhole treats the chunk as part of an older segment and
        // not as the top.
        m_top = nullptr;
        SetFoot(oldTop, topSize);
        if (!ReleaseIfWhole(oldTop, topSize))
            InsertFree(oldTop, topSize);
    }
    u8* base = reinterpret_cast<u8*>(segment);
    m_top = base + kChunkOffset;
    SetHead(m_top, u32(segmentSize - 32) | kPrevInUse);
    // The in-use bit stops Free from merging past the end; kPrevInUse stays clear because the top
    // before it is free.
    SetHead(base + segmentSize - 4, kInUse); // the fence: a used chunk of size 0 ends the segment
    return true;
}

void* Heap::FromTop(u32 size)
{
    // The top keeps at least 32 bytes after each cut, so m_top never comes to point at the fence.
    if (!m_top || SizeOf(m_top) < size + kMinChunk)
        AddSegment(size);
    u8* chunk = m_top;
    const u32 topSize = SizeOf(chunk);
    SetHead(chunk, size | kInUse | (Head(chunk) & kPrevInUse));
    m_top = chunk + size;
    SetHead(m_top, (topSize - size) | kPrevInUse);
    return chunk + 4;
}

void* Heap::MallocDirect(size_t size)
{
    // The extra 32 bytes hold the list node and the head word: a request of 262144 takes 266240
    // bytes.
    const uptr regionSize = RoundUp(size + 32, 4096);
    DirectRegion* region = static_cast<DirectRegion*>(Memory::AllocPages(regionSize, m_tag));
    region->size = regionSize;
    region->prev = nullptr;
    region->next = m_direct;
    if (m_direct)
        m_direct->prev = region;
    m_direct = region;
    u8* chunk = reinterpret_cast<u8*>(region) + kChunkOffset;
    SetHead(chunk, u32(regionSize - 32) | kInUse | kPrevInUse | kDirect);
    return chunk + 4;
}

void Heap::FreeDirect(u8* chunk)
{
    DirectRegion* region = reinterpret_cast<DirectRegion*>(chunk - kChunkOffset);
    if (region->prev)
        region->prev->next = region->next;
    else
        m_direct = region->next;
    if (region->next)
        region->next->prev = region->prev;
    Memory::FreePages(region, region->size, m_tag);
}

void* Heap::Malloc(size_t size)
{
    if (size > kMaxRequest)
        return nullptr;
    if (size >= kDirectThreshold)
        return MallocDirect(size);
    const u32 chunkSize = ChunkSizeFor(size);
    if (u8* chunk = TakeFromBins(chunkSize))
    {
        UseChunk(chunk, SizeOf(chunk), chunkSize);
        return chunk + 4;
    }
    return FromTop(chunkSize);
}

bool Heap::ReleaseIfWhole(u8* chunk, u32 size)
{
    // Walking by the address of each link lets the first segment be taken out like any other.
    for (Segment** link = &m_segments; *link; link = &(*link)->next)
    {
        Segment* segment = *link;
        if (chunk != reinterpret_cast<u8*>(segment) + kChunkOffset || size != segment->size - 32)
            continue;
        // The newest segment's free space is kept up to the trim threshold; an older segment
        // that empties is given back at once.
        if (chunk == m_top && segment->size <= kTrimThreshold)
            return false;
        if (chunk == m_top)
            m_top = nullptr;
        *link = segment->next;
        Memory::FreePages(segment, segment->size, m_tag);
        return true;
    }
    return false;
}

void Heap::Free(void* block)
{
    if (!block)
        return;
    u8* chunk = static_cast<u8*>(block) - 4;
    const u32 head = Head(chunk);
    if (head & kDirect)
    {
        FreeDirect(chunk);
        return;
    }
    u32 size = head & ~kFlagBits;
    // The 4 bytes below a chunk are its predecessor's foot only when that predecessor is free;
    // otherwise they belong to a block's data. A segment's first chunk has kPrevInUse set, so
    // nothing before it is read.
    if (!(head & kPrevInUse))
    {
        u32 prevSize;
        std::memcpy(&prevSize, chunk - 4, 4);
        chunk -= prevSize;
        Unlink(chunk, prevSize);
        size += prevSize;
    }
    u8* next = chunk + size;
    // The top must be recognised before the in-use test below: its head also reads as free, but it
    // is in no bin, so Unlink would follow links that are not there.
    if (next == m_top)
    {
        size += SizeOf(m_top);
        m_top = chunk;
        SetHead(chunk, size | kPrevInUse);
        ReleaseIfWhole(chunk, size);
        return;
    }
    if (!(Head(next) & kInUse))
    {
        const u32 nextSize = SizeOf(next);
        Unlink(next, nextSize);
        size += nextSize;
    }
    SetHead(chunk, size | kPrevInUse);
    SetFoot(chunk, size);
    u8* after = chunk + size;
    SetHead(after, Head(after) & ~kPrevInUse);
    if (!ReleaseIfWhole(chunk, size))
        InsertFree(chunk, size);
}

size_t Heap::UsableSize(const void* block)
{
    const u8* chunk = static_cast<const u8*>(block) - 4;
    const u32 head = Head(chunk);
    // A pool chunk's size includes its 4-byte head; a direct chunk's size is the region less all
    // 32 bytes of overhead, so it is already the block's capacity.
    return (head & kDirect) ? (head & ~kFlagBits) : (head & ~kFlagBits) - 4;
}

void* Heap::Realloc(void* block, size_t size)
{
    if (!block)
        return Malloc(size);
    if (size > kMaxRequest)
        return nullptr;
    u8* chunk = static_cast<u8*>(block) - 4;
    const u32 head = Head(chunk);
    const bool direct = (head & kDirect) != 0;
    // A direct block that shrinks keeps its whole region down to 262144 bytes; below that it moves
    // into the pool.
    if (direct && size >= kDirectThreshold && size <= UsableSize(block))
        return block;

    if (!direct && size < kDirectThreshold)
    {
        const u32 wanted = ChunkSizeFor(size);
        u32 current = head & ~kFlagBits;
        u8* next = chunk + current;
        if (wanted > current && next == m_top && current + SizeOf(m_top) >= wanted + kMinChunk)
        {
            const u32 total = current + SizeOf(m_top);
            SetHead(chunk, wanted | kInUse | (head & kPrevInUse));
            m_top = chunk + wanted;
            SetHead(m_top, (total - wanted) | kPrevInUse);
            return block;
        }
        if (wanted > current && next != m_top && !(Head(next) & kInUse) && current + SizeOf(next) >= wanted)
        {
            const u32 nextSize = SizeOf(next);
            Unlink(next, nextSize);
            current += nextSize;
            SetHead(chunk, current | kInUse | (head & kPrevInUse));
            SetHead(chunk + current, Head(chunk + current) | kPrevInUse);
        }
        // Shrinking a 112-byte chunk to 48 frees 64 bytes; shrinking it to 96 would leave only 16,
        // so the block keeps all 112.
        if (wanted <= current)
        {
            // The rest is split off as a used chunk and freed, which merges it with what follows.
            if (current - wanted >= kMinChunk)
            {
                SetHead(chunk, wanted | kInUse | (Head(chunk) & kPrevInUse));
                SetHead(chunk + wanted, (current - wanted) | kInUse | kPrevInUse);
                Free(chunk + wanted + 4);
            }
            return block;
        }
    }

    void* moved = Malloc(size);
    if (!moved)
        return nullptr;
    // The size once asked for is not stored, so growing copies the old block's whole capacity.
    const size_t keep = UsableSize(block) < size ? UsableSize(block) : size;
    std::memcpy(moved, block, keep);
    Free(block);
    return moved;
}

// The lock spans the whole heap call, since one request may rewrite the bins, the top and the
// heads of neighbouring chunks.
void* LockedHeap::Alloc(void* old, size_t size)
{
    if (m_flags & 1)
    {
        ScopedLock lock(m_lock);
        return old ? m_heap->Realloc(old, size) : m_heap->Malloc(size);
    }
    return old ? m_heap->Realloc(old, size) : m_heap->Malloc(size);
}

void LockedHeap::Free(void* block)
{
    if (m_flags & 1)
    {
        ScopedLock lock(m_lock);
        m_heap->Free(block);
        return;
    }
    m_heap->Free(block);
}
