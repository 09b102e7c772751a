/*
 * Serves short-lived buffers by moving a pointer through a block whose bookkeeping sits at its own
 * start. Alloc advances current, Free sets it back, and both fall through to the heap for whatever
 * lies outside the block. The block is found through a thread-local pointer, so a buffer has to be
 * freed on the thread that took it and before that thread calls Release.
 */
#include "core/ThreadScratch.h"

#include "core/Memory.h"
#include "core/Thread.h"

namespace
{
// The header (four pointers) sits at the start of the area itself.
thread_local ThreadScratch::Area* t_area = nullptr;

uptr ScratchAlignUp(uptr value, uptr alignment)
{
    // The mask only works for powers of two: 0x24 with alignment 16 becomes 0x30.
    return (value + alignment - 1) & ~(alignment - 1);
}

u32 AreaSize(const ThreadScratch::Area* area)
{
    return u32(area->end - reinterpret_cast<const u8*>(area));
}
} // namespace

namespace ThreadScratch
{
void Init()
{
    if (t_area)
        return;
    const u32 size = Thread::IsMainThread() ? kMainThreadSize : kOtherThreadSize;
    u8* memory = static_cast<u8*>(Memory::AllocPages(size, MemoryTag::App));
    Area* area = reinterpret_cast<Area*>(memory);
    area->start = memory + sizeof(Area);
    area->current = area->start;
    area->end = memory + size;
    area->limit = area->end;
    t_area = area;
}

void Release()
{
    Area* area = t_area;
    if (!area)
        return;
    t_area = nullptr;
    Memory::FreePages(area, AreaSize(area), MemoryTag::App);
}

void* Alloc(u32 size, u32 alignment)
{
    if (alignment < 4)
        alignment = 4;
    if (size < alignment)
        size = alignment;

    if (Area* area = t_area)
    {
        const uptr position = ScratchAlignUp(uptr(area->current), alignment);
        const uptr limit = uptr(area->limit);
        // The first test catches an address that wrapped while being rounded up. The last one
        // subtracts rather than adds, so a huge size cannot overflow past the limit.
        if (position >= uptr(area->current) && position <= limit && limit - position >= size)
        {
            area->current = reinterpret_cast<u8*>(position + size);
            return reinterpret_cast<void*>(position);
        }
    }
    const u32 heapAlignment = alignment < 16 ? 16 : alignment;
    void* block = Memory::AllocAligned(size_t(size) + heapAlignment, heapAlignment, MemoryTag::TitleMisc);
    if (!block)
        Memory::OutOfMemory(size_t(size) + heapAlignment, MemoryTag::TitleMisc);
    return block;
}

void Free(void* block)
{
    if (!block)
        return;
    Area* area = t_area;
    if (area && static_cast<u8*>(block) >= area->start && static_cast<u8*>(block) < area->limit)
    {
        // Later blocks go with this one, so frees have to run in the reverse order of the Allocs.
        area->current = static_cast<u8*>(block);
        return;
    }
    Memory::Free(block);
}

const Area* GetArea()
{
    return t_area;
}
} // namespace ThreadScratch
