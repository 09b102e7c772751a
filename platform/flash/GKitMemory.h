#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The Flash kit stand-in: the memory interfaces the program implements and the kit's own
// reference-counted object base. Every allocation of the kit goes through the installed global
// allocator; without one the kit uses the C heap.

// The kit's global allocator; the program installs its own before it creates kit objects.
class GAllocator
{
public:
    virtual ~GAllocator() = default;
    virtual void* Alloc(size_t size) = 0;
    virtual void Free(void* block) = 0;
    virtual void* Realloc(void* block, size_t size) = 0;
    // Reserved by the kit; answers 0.
    virtual size_t GetStats() const { return 0; }
    // A block whose address plus `prefix` is aligned to `alignment` (a power of two).
    virtual void* AllocAligned(size_t size, size_t alignment, size_t prefix) = 0;
    virtual void FreeAligned(void* block) = 0;
};

// The allocator of the kit's debugging builds: the same operations with the block kind, source
// file and line of the caller.
class GDebugAllocator
{
public:
    virtual ~GDebugAllocator() = default;
    virtual void Free(void* block, int blockKind, const char* file, unsigned line) = 0;
    virtual void* Alloc(size_t size, int blockKind, const char* file, unsigned line) = 0;
    virtual void* Realloc(void* block, size_t size, int blockKind, const char* file, unsigned line) = 0;
    virtual void FreeAligned(void* block, int blockKind, const char* file, unsigned line) = 0;
    virtual void* AllocAligned(size_t size, size_t alignment, size_t prefix, int blockKind, const char* file,
                               unsigned line) = 0;
};

namespace GMemory
{
void SetAllocator(GAllocator* allocator);
void SetDebugAllocator(GDebugAllocator* allocator);
GAllocator* GetAllocator();
GDebugAllocator* GetDebugAllocator();

void* Alloc(size_t size);
void Free(void* block);
void* AllocAligned(size_t size, size_t alignment, size_t prefix);
void FreeAligned(void* block);
// Blocks the kit holds now (a count for the inspection interface).
long LiveBlocks();
} // namespace GMemory

// Standard containers of the kit draw from its allocator.
template <class T>
struct GKitAllocator
{
    using value_type = T;
    GKitAllocator() = default;
    template <class U>
    GKitAllocator(const GKitAllocator<U>&)
    {
    }
    T* allocate(size_t n) { return static_cast<T*>(GMemory::Alloc(n * sizeof(T))); }
    void deallocate(T* p, size_t) { GMemory::Free(p); }
    template <class U>
    bool operator==(const GKitAllocator<U>&) const
    {
        return true;
    }
};

using GString = std::basic_string<char, std::char_traits<char>, GKitAllocator<char>>;
using GWString = std::basic_string<char16_t, std::char_traits<char16_t>, GKitAllocator<char16_t>>;
template <class T>
using GArray = std::vector<T, GKitAllocator<T>>;

// The kit's reference-counted objects: created with a count of 1 from the kit's allocator and
// deleted when the count reaches zero. No threads of its own: counts are plain atomics.
class GRefCountBase
{
public:
    GRefCountBase() = default;
    GRefCountBase(const GRefCountBase&) = delete;
    GRefCountBase& operator=(const GRefCountBase&) = delete;
    virtual ~GRefCountBase() = default;

    void AddRef();
    void Release();
    int GetRefCount() const;
    // Adds a reference only while the count is above zero (an object whose last reference is
    // going on another thread is left alone); false when it was not.
    bool TryAddRef();

    static void* operator new(size_t size) { return GMemory::Alloc(size); }
    static void operator delete(void* block) { GMemory::Free(block); }

private:
    std::atomic_int m_refCount{1};
};

// Adds a reference to a non-null object and answers it.
template <class T>
T* GAddRef(T* object)
{
    if (object != nullptr)
        object->AddRef();
    return object;
}
// Releases a non-null object and clears the slot.
template <class T>
void GRelease(T*& object)
{
    if (object != nullptr)
        object->Release();
    object = nullptr;
}
