#pragma once

#include "core/Name.h"
#include "core/Types.h"

#include <cstring>
#include <mutex>

// The process-wide table of Name entries: 65536 entries in one block, chained by the low 16 bits
// of their hash. The lock guards creation, removal and the locked lookup; the lock-free lookup in
// Name::Intern reads only chain heads and entries it has taken a reference on.
class NameTable final
{
public:
    static constexpr u32 kEntryCount = 65536;
    static constexpr u32 kCollectSlice = 512;
    static constexpr s32 kFreeCount = s32(0x80000000u);

    // Built on first use and never torn down: Names held by statics may be released after every
    // other static is gone, so the entries must outlive them.
    static NameTable& Instance();

    NameEntry* Entries() const { return m_entries; }

    // The locked half of interning: finds the text in its chain (taking a reference) or, in the
    // creating modes, inserts it. Null when the text is absent and the mode only looks up.
    NameEntry* InternLocked(const char* text, u32 length, u32 hash, Name::InternMode mode);

    // Frees the dead entries among the next 512, wrapping, so a full sweep takes 128 calls.
    // Any thread may call it; calls are serialised by the lock.
    void CollectGarbage();

    // Entries alive or dead (not free).
    u32 LiveCount();

    // The entry's text equals the first `length` bytes of `text`.
    static bool TextMatches(const NameEntry& e, const char* text, u32 length)
    {
        return e.length.load(std::memory_order_relaxed) == length &&
               std::memcmp(e.text.load(std::memory_order_relaxed), text, length) == 0;
    }

private:
    NameTable();
    NameEntry* FindInChain(const char* text, u32 length, u32 hash);
    NameEntry* Insert(const char* text, u32 length, u32 hash, bool copy);
    void Remove(u32 index);
    void UnlinkFree(u32 index);

    std::mutex m_lock;
    NameEntry* m_entries = nullptr;
    u32 m_liveCount = 0;
    u32 m_freeHead = 0;
    u32 m_cursor = 0;
};
