#include "platform/VirtualMemory.h"

#include <sys/mman.h>

namespace VirtualMemory
{
void* Reserve(size_t size)
{
    void* base = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return base == MAP_FAILED ? nullptr : base;
}

bool Commit(void* address, size_t size)
{
    return mprotect(address, size, PROT_READ | PROT_WRITE) == 0;
}

bool Decommit(void* address, size_t size)
{
    // Dropping the pages first means a later commit sees zeroes, as a fresh commit would.
    const bool dropped = madvise(address, size, MADV_DONTNEED) == 0;
    return mprotect(address, size, PROT_NONE) == 0 && dropped;
}

void Release(void* base, size_t size)
{
    munmap(base, size);
}

void* Allocate(size_t size)
{
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return base == MAP_FAILED ? nullptr : base;
}
} // namespace VirtualMemory
