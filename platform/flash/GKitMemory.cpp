/*
 * Sends the kit's memory requests to the installed allocator, or to the C heap when there is none,
 * and counts the blocks still out. Blocks from Alloc go back through Free, those from AllocAligned
 * through FreeAligned. Each release uses the allocator installed at that moment, so it must not
 * change while blocks are out. Reference counts are atomic, and the last Release deletes the
 * object.
 */
#include "platform/flash/GKitMemory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace
{
std::atomic<GAllocator*> s_allocator{nullptr};
std::atomic<GDebugAllocator*> s_debugAllocator{nullptr};
std::atomic<long> s_liveBlocks{0};

// The C heap keeps the raw block's address in the word before an aligned block.
void* HeapAllocAligned(size_t size, size_t alignment, size_t prefix)
{
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    // The extra bytes cover the prefix, the saved address and the worst rounding loss.
    void* raw = std::malloc(size + prefix + sizeof(void*) + alignment - 1);
    if (raw == nullptr)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw) + prefix + sizeof(void*);
    // Aligns the address after the prefix, not the block itself; the mask needs a power of two.
    // With 8-byte pointers, raw 0x1000, prefix 4 and alignment 16, start is 0x100C, aligned 0x1010
    // and the result 0x100C.
    const uintptr_t aligned = (start + alignment - 1) & ~uintptr_t(alignment - 1);
    void* result = reinterpret_cast<void*>(aligned - prefix);
    std::memcpy(static_cast<char*>(result) - sizeof(void*), &raw, sizeof(void*));
    return result;
}
} // namespace

namespace GMemory
{
void SetAllocator(GAllocator* allocator)
{
    s_allocator.store(allocator);
}
void SetDebugAllocator(GDebugAllocator* allocator)
{
    s_debugAllocator.store(allocator);
}
GAllocator* GetAllocator()
{
    return s_allocator.load();
}
GDebugAllocator* GetDebugAllocator()
{
    return s_debugAllocator.load();
}

void* Alloc(size_t size)
{
    GAllocator* allocator = s_allocator.load();
    // The C heap gets at least one byte, since malloc(0) may return null.
    void* block = allocator != nullptr ? allocator->Alloc(size) : std::malloc(size == 0 ? 1 : size);
    if (block != nullptr)
        ++s_liveBlocks;
    return block;
}

void Free(void* block)
{
    if (block == nullptr)
        return;
    --s_liveBlocks;
    if (GAllocator* allocator = s_allocator.load())
        allocator->Free(block);
    else
        std::free(block);
}

void* AllocAligned(size_t size, size_t alignment, size_t prefix)
{
    GAllocator* allocator = s_allocator.load();
    void* block = allocator != nullptr ? allocator->AllocAligned(size, alignment, prefix)
                                       : HeapAllocAligned(size, alignment, prefix);
    if (block != nullptr)
        ++s_liveBlocks;
    return block;
}

void FreeAligned(void* block)
{
    if (block == nullptr)
        return;
    --s_liveBlocks;
    if (GAllocator* allocator = s_allocator.load())
        allocator->FreeAligned(block);
    else
    {
        void* raw = nullptr;
        // Copied bytewise because a prefix can leave this word misaligned.
        std::memcpy(&raw, static_cast<char*>(block) - sizeof(void*), sizeof(void*));
        std::free(raw);
    }
}

long LiveBlocks()
{
    return s_liveBlocks.load();
}
} // namespace GMemory

void GRefCountBase::AddRef()
{
    m_refCount.fetch_add(1, std::memory_order_relaxed);
}

void GRefCountBase::Release()
{
    // fetch_sub returns the earlier count, so 1 marks the last reference.
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

int GRefCountBase::GetRefCount() const
{
    return m_refCount.load(std::memory_order_relaxed);
}

bool GRefCountBase::TryAddRef()
{
    int count = m_refCount.load(std::memory_order_relaxed);
    // A failed exchange reloads count, so the loop retries until it succeeds or sees zero; a count
    // of zero is never raised again.
    while (count > 0)
        if (m_refCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel))
            return true;
    return false;
}
