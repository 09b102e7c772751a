#pragma once

#include "core/Array.h"
#include "core/Random.h"
#include "core/Types.h"

// The rules' set of 8-byte keys: 8192 buckets that every rules update thins out, emptying a
// pseudo-random run of buckets from a pseudo-random start, so that keys nobody puts back fade
// away. Its generator is its own, so the pruning neither draws from nor disturbs the game's
// random sequences, and every process of a lock-step match prunes alike. Main thread only.
class KeySet
{
public:
    static constexpr u32 kBucketCount = 8192;
    // The longest run of buckets one update empties.
    static constexpr u32 kMaxPrunedBuckets = kBucketCount / 64;

    KeySet();

    // False when the key is in the set already.
    bool Insert(u64 key);
    bool Contains(u64 key) const;
    bool Remove(u64 key);
    // One update's thinning: from a random bucket on, a random number of buckets (1 to
    // kMaxPrunedBuckets, wrapping round) lose their keys.
    void Prune();
    void Clear();
    u32 Count() const { return m_count; }

private:
    static u32 BucketOf(u64 key);

    Array<Array<u64>> m_buckets;
    u32 m_count = 0;
    RandomGenerator m_random;
};
