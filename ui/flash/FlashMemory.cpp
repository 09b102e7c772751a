/*
 * Serves the Flash kit's memory requests from the engine's heap. Both allocators end in the same
 * heap calls: the debug one drops the kit's extra arguments and shares the plain one's Realloc and
 * aligned paths. A block from AllocAligned does not start where its heap block starts, so it has
 * to come back through FreeAligned.
 */
#include "ui/flash/FlashMemory.h"

#include "core/Memory.h"

#include <cstring>

namespace
{
void* FlashHeapAlloc(size_t size)
{
    void* block = Memory::AllocAligned(size, 16, MemoryTag::Flash);
    if (block == nullptr)
        if (Memory::OutOfMemoryCallback callback = Memory::GetOutOfMemoryCallback())
            callback();
    return block;
}
} // namespace

FlashMemoryAllocator& FlashMemoryAllocator::Instance()
{
    static FlashMemoryAllocator s_allocator;
    return s_allocator;
}

void* FlashMemoryAllocator::Alloc(size_t size)
{
    return FlashHeapAlloc(size);
}

void FlashMemoryAllocator::Free(void* block)
{
    Memory::SafeFree(block);
}

void* FlashMemoryAllocator::Realloc(void* block, size_t size)
{
    if (block == nullptr)
        return Alloc(size);
    if (size == 0)
    {
        Memory::Free(block);
        return nullptr;
    }
    void* moved = Memory::Realloc(size, block);
    if (moved == nullptr)
        if (Memory::OutOfMemoryCallback callback = Memory::GetOutOfMemoryCallback())
            callback();
    return moved;
}

// Aligns the address `prefix` bytes into the result, not the result itself. With 8-byte pointers,
// raw 0x1000, prefix 4 and alignment 32, `end` is 0x102B rounded down to 0x1020, the result is
// 0x101C and the raw address is kept at 0x1014.
void* FlashMemoryAllocator::AllocAligned(size_t size, size_t alignment, size_t prefix)
{
    // The rounding mask below works only for a power of two, so 0 or 24 is turned away before
    // anything is allocated.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    const size_t keep = sizeof(void*);
    u8* raw = static_cast<u8*>(Alloc(size + prefix + keep + alignment - 1));
    if (raw == nullptr)
        return nullptr;
    const uptr end = (reinterpret_cast<uptr>(raw) + prefix + keep + alignment - 1) & ~uptr(alignment - 1);
    u8* result = reinterpret_cast<u8*>(end - prefix);
    std::memcpy(result - keep, &raw, keep); // with an odd prefix the word is not aligned
    return result;
}

void FlashMemoryAllocator::FreeAligned(void* block)
{
    if (block == nullptr)
        return;
    void* raw = nullptr;
    // The heap knows only the raw address, so the word AllocAligned stored is read back and that
    // address is freed.
    std::memcpy(&raw, static_cast<u8*>(block) - sizeof(void*), sizeof(void*));
    Memory::Free(raw);
}

FlashMemoryDebugAllocator& FlashMemoryDebugAllocator::Instance()
{
    static FlashMemoryDebugAllocator s_allocator;
    return s_allocator;
}

void FlashMemoryDebugAllocator::Free(void* block, int, const char*, unsigned)
{
    Memory::SafeFree(block);
}

void* FlashMemoryDebugAllocator::Alloc(size_t size, int, const char*, unsigned)
{
    return FlashHeapAlloc(size);
}

void* FlashMemoryDebugAllocator::Realloc(void* block, size_t size, int, const char*, unsigned)
{
    return FlashMemoryAllocator::Instance().Realloc(block, size);
}

void FlashMemoryDebugAllocator::FreeAligned(void* block, int, const char*, unsigned)
{
    FlashMemoryAllocator::Instance().FreeAligned(block);
}

void* FlashMemoryDebugAllocator::AllocAligned(size_t size, size_t alignment, size_t prefix, int, const char*, unsigned)
{
    return FlashMemoryAllocator::Instance().AllocAligned(size, alignment, prefix);
}
