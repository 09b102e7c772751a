#pragma once

#include "platform/flash/GKitInterfaces.h"

// The kit's allocators: every block from the engine's tagged heap under the memory tag
// "Flash", so the kit's memory shows in the per-tag counters. One static instance of each.
class FlashMemoryAllocator final : public GAllocator
{
public:
    static FlashMemoryAllocator& Instance();

    // Null, after the out-of-memory callback, when the heap refuses.
    void* Alloc(size_t size) override;
    void Free(void* block) override;
    // Null block: Alloc; size 0: Free and null; else a copy in a new block of the same
    // alignment and tag (null, the old block kept, when the heap refuses).
    void* Realloc(void* block, size_t size) override;
    // The raw block's address is kept in the pointer-sized word before the result; the raw
    // request has room for any power-of-two alignment.
    void* AllocAligned(size_t size, size_t alignment, size_t prefix) override;
    void FreeAligned(void* block) override;
};

class FlashMemoryDebugAllocator final : public GDebugAllocator
{
public:
    static FlashMemoryDebugAllocator& Instance();

    void Free(void* block, int, const char*, unsigned) override;
    void* Alloc(size_t size, int, const char*, unsigned) override;
    void* Realloc(void* block, size_t size, int, const char*, unsigned) override;
    void FreeAligned(void* block, int, const char*, unsigned) override;
    void* AllocAligned(size_t size, size_t alignment, size_t prefix, int, const char*, unsigned) override;
};

// The kit's log: every message is dropped.
class FlashLogger final : public GFxLog
{
public:
    void LogMessageVarg(int, const char*, va_list) override {}
};
