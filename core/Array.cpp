#include "core/Array.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ArrayStorage
{
void* ReallocStorage(u32 n, MemoryTag tag, bool freeOld, void* oldData, size_t elementSize, u32 alignment,
                     u32 oldCount)
{
    const size_t bytes = size_t(n) * elementSize;
    // Owned storage of the same tag and alignment is resized in place where the heap can.
    if (freeOld && oldData != nullptr && n != 0 && Memory::GetTag(oldData) == tag &&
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
        fresh = Memory::AllocAligned(bytes, alignment, tag);
        if (fresh == nullptr)
            Memory::OutOfMemory(bytes, tag);
        if (oldData != nullptr)
            std::memcpy(fresh, oldData, size_t(n < oldCount ? n : oldCount) * elementSize);
    }
    if (freeOld && oldData != nullptr)
        Memory::Free(oldData);
    return fresh;
}

void CountOverflow()
{
    std::fprintf(stderr, "Array: more than %u elements requested\n", kMaxCount);
    std::fflush(stderr);
    std::abort();
}
} // namespace ArrayStorage
