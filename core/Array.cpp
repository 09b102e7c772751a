#include "core/Array.h"

#include "core/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ArrayStorage
{
namespace
{
// Storage of at least this many bytes is resized through the heap's own reallocation, which
// extends a block in place when the memory above it is free (an array that grows while nothing
// else is allocated after it never copies). Smaller storage takes a fresh block and a copy: the
// heap serves blocks that small from its per-thread cache, and copying them costs less than the
// heap's general reallocation path, which bypasses that cache.
constexpr size_t kReallocFrom = 1024;
} // namespace

void* ReallocStorage(u32 n, MemoryTag tag, bool freeOld, void* oldData, size_t elementSize, u32 alignment,
                     u32 oldCount)
{
    const size_t bytes = size_t(n) * elementSize;
    const bool owned = freeOld && oldData != nullptr;
    // Owned storage of the same tag and alignment is resized in place where the heap can.
    if (owned && bytes >= kReallocFrom && Memory::GetTag(oldData) == tag &&
        Memory::GetAlignment(oldData) == alignment)
    {
        void* resized = Memory::Realloc(bytes, oldData);
        if (resized == nullptr)
            Memory::OutOfMemory(bytes, tag);
        return resized;
    }

    void* fresh = nullptr;
    if (n != 0)
    {
        // Alloc is the inline path for the common alignment and stops the process itself.
        fresh = alignment == 16 ? Memory::Alloc(bytes, tag) : Memory::AllocAligned(bytes, alignment, tag);
        if (fresh == nullptr)
            Memory::OutOfMemory(bytes, tag);
        if (oldData != nullptr)
            std::memcpy(fresh, oldData, size_t(n < oldCount ? n : oldCount) * elementSize);
    }
    if (owned)
        Memory::Free(oldData);
    return fresh;
}

void CountOverflow()
{
    Log::Get().Fatal(kLogAlways, "Array: more than %u elements requested", kMaxCount);
}
} // namespace ArrayStorage
