/*
 * Spreads 8-byte keys over a fixed number of buckets, picked by hashing a key's two halves. Every
 * change to a bucket is matched in m_count, which lets Prune stop early once the set is empty.
 */
#include "game/rules/KeySet.h"

#include "core/Hash.h"

KeySet::KeySet() : m_buckets(MemoryTag::Gameplay)
{
    m_buckets.Resize(kBucketCount, true);
}

u32 KeySet::BucketOf(u64 key)
{
    return HashCombine(HashMix(u32(key)), u32(key >> 32)) % kBucketCount;
}

bool KeySet::Insert(u64 key)
{
    Array<u64>& bucket = m_buckets[BucketOf(key)];
    if (bucket.Find(key) >= 0)
        return false;
    bucket.Add(key);
    ++m_count;
    return true;
}

bool KeySet::Contains(u64 key) const
{
    return m_buckets[BucketOf(key)].Find(key) >= 0;
}

bool KeySet::Remove(u64 key)
{
    Array<u64>& bucket = m_buckets[BucketOf(key)];
    const s32 at = bucket.Find(key);
    if (at < 0)
        return false;
    // The order within a bucket has no meaning, so the swap loses nothing.
    bucket.RemoveAtSwap(u32(at));
    --m_count;
    return true;
}

void KeySet::Prune()
{
    const u32 draw = m_random.NextUInt32();
    const u32 start = draw % kBucketCount;
    // One draw gives both numbers: 8195 starts at bucket 3 and empties 1 + 1 % 128 = 2 buckets.
    const u32 run = 1 + (draw / kBucketCount) % kMaxPrunedBuckets;
    for (u32 i = 0; i < run && m_count != 0; ++i)
    {
        Array<u64>& bucket = m_buckets[(start + i) % kBucketCount];
        m_count -= bucket.Count();
        bucket.Resize(0);
    }
}

void KeySet::Clear()
{
    for (Array<u64>& bucket : m_buckets)
        bucket.Free();
    m_count = 0;
}
