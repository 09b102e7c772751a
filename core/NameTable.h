#pragma once

#include "core/ByteUtil.h"
#include "core/Name.h"
#include "core/Types.h"

#include <mutex>

// The process-wide table of Name entries: 65536 entries in one block, chained by the low 16 bits
// of their lookup key. The lock guards creation, removal and the locked lookup; the lock-free
// lookup in Name::Intern reads only chain links and entries it has taken a reference on.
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
    NameEntry* InternLocked(const char* text, u32 length, u32 key, Name::InternMode mode);

    // The key that places `length` bytes (at least 1) of a text in the table. It is not the Name's
    // hash: that one is fixed by stored data and takes a dependent multiply per byte, while this
    // one folds the text eight or sixteen bytes a step. Reads no byte past the text.
    // Homing entries by the low 16 bits of the hash instead was measured (release build, 10,000
    // identifier-like names, best of 400 batches of hits): 31.6 ns a hit against 15.6 ns here, and
    // 19.5 ns with a table of key hints in front of hash-homed chains (a second cache line a hit).
    static u32 KeyOf(const char* text, u32 length)
    {
        constexpr u64 kSeed = 0xa0761d6478bd642full;
        constexpr u64 kTailMix = 0xe7037ed1a0b428dbull;
        constexpr u64 kBlockMix = 0x8ebc6af09c88c6e3ull;
        u64 seed = kSeed ^ length;
        u64 a;
        u64 b;
        if (length >= 8)
        {
            u32 i = 0;
            for (; i + 16 < length; i += 16)
                seed = Fold(LoadUnaligned<u64>(text + i) ^ kBlockMix, LoadUnaligned<u64>(text + i + 8) ^ seed);
            // The last sixteen bytes, or all of them: both words may overlap what came before.
            a = LoadUnaligned<u64>(text + (length >= 16 ? length - 16 : 0));
            b = LoadUnaligned<u64>(text + length - 8);
        }
        else if (length >= 4)
        {
            a = LoadUnaligned<u32>(text);
            b = LoadUnaligned<u32>(text + length - 4);
        }
        else
        {
            a = (u64(u8(text[0])) << 16) | (u64(u8(text[length / 2])) << 8) | u8(text[length - 1]);
            b = 0;
        }
        const u64 h = Fold(a ^ kTailMix, b ^ seed);
        return u32(h ^ (h >> 32));
    }

    static u32 HomeOfKey(u32 key) { return key & (kEntryCount - 1); }

    // Frees the dead entries among the next 512, wrapping, so a full sweep takes 128 calls.
    // Any thread may call it; calls are serialised by the lock.
    void CollectGarbage();

    // Entries alive or dead (not free).
    u32 LiveCount();

    // The entry's text equals the first `length` bytes of `text`. Lengths differ far more often
    // than texts of equal length, so they are compared first.
    static bool TextMatches(const NameEntry& e, const char* text, u32 length)
    {
        return e.length.load(std::memory_order_relaxed) == length &&
               SameBytes(e.text.load(std::memory_order_relaxed), text, length);
    }

private:
    // The 128-bit product of two words folded to 64 bits.
    static u64 Fold(u64 a, u64 b)
    {
        const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
        return u64(product) ^ u64(product >> 64);
    }

    NameTable();
    NameEntry* FindInChain(const char* text, u32 length, u32 key);
    // Needs a free entry: the caller checks the live count under the lock.
    NameEntry* Insert(const char* text, u32 length, u32 key, bool copy);
    void Remove(u32 index);
    void UnlinkFree(u32 index);

    std::mutex m_lock;
    NameEntry* m_entries = nullptr;
    u32 m_liveCount = 0;
    u32 m_freeHead = 0;
    u32 m_cursor = 0;
};
