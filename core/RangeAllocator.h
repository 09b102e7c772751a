#pragma once

#include "core/CriticalSection.h"
#include "core/Memory.h"
#include "core/Treap.h"
#include "core/Types.h"

template <class T>
class Array;

// Manages one contiguous address range that it does not own (a device's block of memory) and
// keeps it compact: blocks whose owners gave a move callback are moved by Defragment, and the
// owner is told the old and the new address. Free ranges are kept in a treap ordered by start
// address whose heap priority is the size, so the root is always the largest free range.
//
// Every operation holds the allocator's lock, and move callbacks run while it is held: a
// callback must not call back into the allocator from another thread.
class RangeAllocator final
{
public:
    // Runs for each moved block with its old and new start; the owner copies the bytes.
    using MoveCallback = void (*)(uptr oldAddress, uptr newAddress, void* user);

    // alignment: the default alignment of placed blocks, a power of two. ageDelay: how long
    // (in Defragment's time units) a block moved by an incremental pass stays where it is.
    RangeAllocator(uptr base, uptr size, u16 alignment, MemoryTag tag, u32 ageDelay = 0);
    ~RangeAllocator();
    RangeAllocator(const RangeAllocator&) = delete;
    RangeAllocator& operator=(const RangeAllocator&) = delete;

    // Places a block of size bytes at the lowest address of the first free range (in address
    // order) that holds it at the alignment (0: the default); 0 when none does.
    uptr Allocate(uptr size, u16 alignment = 0);
    // The size freed; 0 when no block starts at address.
    uptr Free(uptr address);
    // 0 when no block starts at address.
    uptr SizeOf(uptr address);
    // Makes the block movable (callback set) or fixed (null). Nothing when no block starts there.
    // The program makes no range allocator (the graphics layer only expects one), so only tests
    // move blocks.
    void SetMoveCallback(uptr address, MoveCallback callback, void* user);

    // Moves blocks so that free space gathers; answers the bytes moved. Incremental (full
    // false): at most one move into a hole, else at most one slide. Full: moves into holes
    // while they succeed, then slides while they succeed, up to three such passes. With a
    // released list, the region a block left stays allocated and its start is appended, for
    // the caller to Free once the device no longer reads it; without one it is freed at once.
    uptr Defragment(bool full, Array<uptr>* released, u32 time);

    uptr GetFreeBytes();
    // The size of the largest free range; 0 when nothing is free.
    uptr GetLargestFree();
    uptr GetBase() const { return m_base; }
    uptr GetSize() const { return m_size; }

    // Visits every allocated block in address order (for checks and statistics).
    void ForEachBlock(void (*visit)(void* context, uptr start, uptr size), void* context);

    struct BlockNode;
    struct FreeNode;

private:
    u32 NextPriority();
    FreeNode* NewFree(uptr start, uptr size);
    BlockNode* NewBlock(uptr start, uptr size, u16 alignment);
    // Inserts [start, start + size) as free, merged with the free ranges on either side.
    void AddFree(uptr start, uptr size);
    // Takes [start, start + size) out of the free range that holds it and adds a block there.
    BlockNode* Place(FreeNode* range, uptr start, uptr size, u16 alignment);
    // The region a moved block left: onto the released list, or free at once.
    void Vacate(uptr start, uptr size, Array<uptr>* released);
    bool MoveIntoHole(bool full, Array<uptr>* released, uptr& moved);
    bool Slide(bool full, Array<uptr>* released, uptr& moved);
    bool CanMove(const BlockNode* block) const;

    // Blocks keyed by start with random priorities; free ranges keyed by start with their size
    // (capped at 32 bits) as priority.
    u64 m_random = 1;
    Treap<uptr> m_blocks;
    Treap<uptr> m_free;
    uptr m_base;
    uptr m_size;
    u16 m_alignment;
    uptr m_freeBytes = 0;
    MemoryTag m_tag;
    u32 m_now = 0;
    u32 m_ageDelay;
    CriticalSection m_lock;
};
