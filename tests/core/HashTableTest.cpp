#include "core/HashTable.h"

#include "core/Name.h"
#include "core/String.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
using IntTable = HashTable<int, int>;
constexpr u32 kUsed = IntTable::kUsed;
constexpr u32 kFirst = IntTable::kFirst;

// Integer keys whose home in a table of `slots` is `home`.
std::vector<int> KeysWithHome(u32 home, u32 slots, u32 wanted, int from = 1)
{
    std::vector<int> keys;
    for (int k = from; keys.size() < wanted; ++k)
        if ((Hash<int>()(k) & (slots - 1)) == home)
            keys.push_back(k);
    return keys;
}

s32 SlotOf(const IntTable& t, int key)
{
    for (u32 i = 0; i < t.Size(); ++i)
        if ((t.Slot(i).link & kUsed) && t.Slot(i).key == key)
            return s32(i);
    return -1;
}

TEST(HashTableTest, FreshTableGrowsFromOneSlotToEight)
{
    IntTable t;
    EXPECT_EQ(t.Size(), 1u);
    EXPECT_EQ(t.Find(5), nullptr);
    EXPECT_TRUE(t.Set(5, 50));
    EXPECT_EQ(t.Size(), 1u);
    EXPECT_TRUE(t.Set(6, 60));
    EXPECT_EQ(t.Size(), 8u);
    ASSERT_NE(t.Find(5), nullptr);
    ASSERT_NE(t.Find(6), nullptr);
    EXPECT_EQ(*t.Find(5), 50);
    EXPECT_EQ(*t.Find(6), 60);
    EXPECT_EQ(t.FindIndex(7), -1);
    EXPECT_FALSE(t.Set(5, 55));
    EXPECT_EQ(*t.Find(5), 55);
    EXPECT_EQ(*t.FindOrInsert(9, 90), 90);
    EXPECT_EQ(*t.FindOrInsert(9, 0), 90);
    EXPECT_EQ(t.Count(), 3u);
}

TEST(HashTableTest, KeysOneAndTwoHaveHomesThreeAndZero)
{
    IntTable t;
    t.Resize(8);
    t.Set(1, 10);
    t.Set(2, 20);
    EXPECT_EQ(SlotOf(t, 1), 3);
    EXPECT_EQ(SlotOf(t, 2), 0);
    EXPECT_EQ(t.Slot(3).link, kUsed | kFirst);
}

// Layout of chains: second entries take the slot under the cursor; a key whose home is held by
// another chain's entry evicts it; removal from the head pulls the next entry into the home.
TEST(HashTableTest, ChainsKeepTheirFirstEntryInTheHomeSlot)
{
    IntTable t;
    t.Resize(8);
    const std::vector<int> chain = KeysWithHome(3, 8, 3);
    t.Set(chain[0], 0);
    t.Set(chain[1], 1);
    EXPECT_EQ(SlotOf(t, chain[0]), 3);
    EXPECT_EQ(SlotOf(t, chain[1]), 7); // first free slot below the cursor
    EXPECT_EQ(t.Slot(7).link & (kUsed | kFirst), kUsed);

    const int squatter = KeysWithHome(7, 8, 1)[0];
    t.Set(squatter, 100);
    EXPECT_EQ(SlotOf(t, squatter), 7);
    EXPECT_EQ(t.Slot(7).link & kFirst, kFirst);
    EXPECT_EQ(SlotOf(t, chain[1]), 6);
    t.Set(chain[2], 2);
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(t.Find(chain[i]), nullptr) << i;
    EXPECT_EQ(*t.Find(squatter), 100);

    EXPECT_TRUE(t.Remove(chain[0]));
    EXPECT_FALSE(t.Remove(chain[0]));
    EXPECT_EQ(t.Slot(3).link & (kUsed | kFirst), kUsed | kFirst);
    EXPECT_EQ(t.Find(chain[0]), nullptr);
    EXPECT_EQ(*t.Find(chain[1]), 1);
    EXPECT_EQ(*t.Find(chain[2]), 2);
    EXPECT_EQ(*t.Find(squatter), 100);
    EXPECT_EQ(t.Count(), 3u);
}

// A resize re-inserts the old entries in slot order by the ordinary insertion steps, so its layout
// is exactly that of inserting them one by one into an empty table of the new size.
TEST(HashTableTest, ResizeLaysOutEntriesAsInsertionInSlotOrder)
{
    std::mt19937 rng(7);
    for (u32 count : {5u, 7u, 60u, 200u, 3000u})
    {
        SCOPED_TRACE(testing::Message() << count << " keys");
        IntTable source;
        // Few distinct low bits, so chains form and homes are taken by other chains' entries.
        for (u32 i = 0; source.Count() < count; ++i)
            source.Set(int(rng() % (count * 3)), int(i));
        for (u32 factor : {2u, 4u}) // the same size only resets the cursor
        {
            const u32 slots = source.Size() * factor;
            IntTable resized(source);
            resized.Resize(slots);
            IntTable expected;
            expected.Resize(slots);
            for (const auto& entry : source)
                expected.Set(entry.key, entry.value);
            ASSERT_EQ(resized.Size(), expected.Size());
            ASSERT_EQ(resized.Count(), count);
            for (u32 i = 0; i < slots; ++i)
            {
                SCOPED_TRACE(testing::Message() << "slot " << i << " of " << slots);
                const auto& a = resized.Slot(i);
                const auto& b = expected.Slot(i);
                ASSERT_EQ(a.link, b.link);
                if (a.link & kUsed)
                {
                    EXPECT_EQ(a.key, b.key);
                    EXPECT_EQ(a.value, b.value);
                }
            }
        }
    }
}

// The table's layout rules written out slot by slot, plainly: the free slot is found by stepping
// the cursor down one slot at a time. The table finds free slots through its own bookkeeping, so
// comparing every slot after every step shows when that bookkeeping drifts from the link words.
class SlotModel
{
public:
    u32 size = 1, count = 0, cursor = 1;
    std::vector<u32> links = std::vector<u32>(1);
    std::vector<int> keys = std::vector<int>(1), values = std::vector<int>(1);

    bool Set(int key, int value)
    {
        const s32 at = Find(key);
        if (at >= 0)
        {
            values[at] = value;
            return false;
        }
        Insert(key, value);
        return true;
    }
    bool Remove(int key)
    {
        s32 i = Home(key), prev = -1;
        if ((links[i] & (kUsed | kFirst)) != (kUsed | kFirst))
            return false;
        while (keys[i] != key)
        {
            if (Offset(links[i]) == 0)
                return false;
            prev = i;
            i += Offset(links[i]);
        }
        const s32 next = Offset(links[i]) ? i + Offset(links[i]) : -1;
        if (prev >= 0)
        {
            Point(prev, next);
            links[i] = 0;
        }
        else if (next >= 0)
        {
            keys[i] = keys[next];
            values[i] = values[next];
            links[i] = kUsed | kFirst;
            Point(i, Offset(links[next]) ? next + Offset(links[next]) : -1);
            links[next] = 0;
        }
        else
        {
            links[i] = 0;
        }
        --count;
        return true;
    }
    void Resize(u32 slots)
    {
        if (slots == size)
        {
            cursor = slots;
            return;
        }
        const SlotModel old = *this;
        size = cursor = slots;
        count = 0;
        links.assign(slots, 0);
        keys.assign(slots, 0);
        values.assign(slots, 0);
        for (u32 i = 0; i < old.size; ++i)
            if (old.links[i] & kUsed)
                Insert(old.keys[i], old.values[i]);
    }
    void Clear()
    {
        links.assign(size, 0);
        count = 0;
    }

private:
    static s32 Offset(u32 link) { return s32(link << 2) >> 2; }
    s32 Home(int key) const { return s32(Hash<int>()(key) & (size - 1)); }
    void Point(s32 from, s32 to) { links[from] = (links[from] & ~0x3fffffffu) | (to >= 0 ? u32(to - from) & 0x3fffffffu : 0); }
    s32 Find(int key) const
    {
        s32 i = Home(key);
        if ((links[i] & (kUsed | kFirst)) != (kUsed | kFirst))
            return -1;
        for (;; i += Offset(links[i]))
        {
            if (keys[i] == key)
                return i;
            if (Offset(links[i]) == 0)
                return -1;
        }
    }
    s32 FreeSlot()
    {
        if (count == size)
            return -1;
        while (cursor > 0)
            if (!(links[--cursor] & kUsed))
                return s32(cursor);
        return -1;
    }
    void Insert(int key, int value)
    {
        for (;;)
        {
            const s32 h = Home(key);
            s32 target = h;
            if (links[h] & kUsed)
            {
                const s32 f = FreeSlot();
                if (f < 0)
                {
                    if (u64(count) * 8 < u64(size) * 7)
                        cursor = size;
                    else
                        Resize(std::max(size * 2, 8u));
                    continue;
                }
                const s32 next = Offset(links[h]) ? h + Offset(links[h]) : -1;
                links[f] = kUsed;
                Point(f, next);
                if (links[h] & kFirst)
                {
                    Point(h, f);
                    target = f;
                }
                else
                {
                    // Another chain's entry leaves the home for f.
                    s32 prev = Home(keys[h]);
                    while (prev + Offset(links[prev]) != h)
                        prev += Offset(links[prev]);
                    Point(prev, f);
                    keys[f] = keys[h];
                    values[f] = values[h];
                    links[h] = kUsed | kFirst;
                }
            }
            else
            {
                links[h] = kUsed | kFirst;
            }
            keys[target] = key;
            values[target] = value;
            ++count;
            return;
        }
    }
};

namespace
{
// Chances, out of `scale`, of each operation; the rest of the scale clears the table.
struct OperationMix
{
    u32 scale, set, remove, resize, assign;
};

// Replays random operations on a table and on the model and compares them: the results, count
// and size after every step, every slot (and that Find reaches its key there) after every
// `checkEvery` steps and after the last.
// `keySpace` gives the range of keys drawn at each step.
template <class KeySpace>
void ReplayAgainstModel(u32 seed, u32 steps, u32 checkEvery, KeySpace keySpace, OperationMix mix)
{
    std::mt19937 rng(seed);
    IntTable table;
    SlotModel model;
    for (u32 step = 0; step < steps; ++step)
    {
        const int key = int(rng() % keySpace(step));
        const u32 op = rng() % mix.scale;
        if (op < mix.set)
        {
            ASSERT_EQ(table.Set(key, int(step)), model.Set(key, int(step))) << "step " << step;
        }
        else if (op < mix.remove)
        {
            ASSERT_EQ(table.Remove(key), model.Remove(key)) << "step " << step;
            ASSERT_EQ(table.Find(key), nullptr) << "step " << step;
        }
        else if (op < mix.resize)
        {
            u32 slots = 1;
            while (slots < table.Count())
                slots *= 2;
            slots <<= rng() % 3;
            table.Resize(slots);
            model.Resize(slots);
        }
        else if (op < mix.assign)
        {
            // A copy made by Assign carries on in place of the table. Slots and links are the
            // same; the copy's cursor starts again at the top.
            IntTable copy;
            copy.Set(-1, -1);
            copy.Assign(table);
            table.Assign(copy);
            model.cursor = model.size;
        }
        else
        {
            table.Clear();
            model.Clear();
        }
        ASSERT_EQ(table.Size(), model.size) << "step " << step;
        ASSERT_EQ(table.Count(), model.count) << "step " << step;
        if ((step + 1) % checkEvery != 0 && step + 1 != steps)
            continue;
        for (u32 i = 0; i < model.size; ++i)
        {
            const auto& slot = table.Slot(i);
            ASSERT_EQ(slot.link, model.links[i]) << "step " << step << ", slot " << i;
            if (slot.link & kUsed)
            {
                ASSERT_EQ(slot.key, model.keys[i]) << "step " << step << ", slot " << i;
                ASSERT_EQ(slot.value, model.values[i]) << "step " << step << ", slot " << i;
                ASSERT_EQ(table.Find(slot.key), &slot.value) << "step " << step << ", slot " << i;
            }
        }
    }
}
} // namespace

TEST(HashTableTest, LayoutFollowsTheSlotBySlotRules)
{
    // Small tables churn, larger ones grow: every 5000 steps the key range moves on through 64,
    // 256, 1024 and 16.
    const auto keySpace = [](u32 step) { return 16u << ((step / 5000 + 1) % 4 * 2); };
    ReplayAgainstModel(99, 40000, 1, keySpace, {1000, 550, 990, 995, 998});
}

TEST(HashTableTest, LargeTablesFollowTheSameRules)
{
    // Tables of a hundred thousand slots and more, past the sizes from which lookups and
    // resizes take their paths for blocks beyond the caches: grown by insertion, shrunk and
    // regrown by Resize, copied and cleared.
    const auto keySpace = [](u32) { return 160000u; };
    ReplayAgainstModel(7, 400000, 20000, keySpace, {1000000, 700000, 999800, 999900, 999995});
}

TEST(HashTableTest, ReserveRoundsUpToAPowerOfTwo)
{
    struct Case
    {
        u32 reserve;
        u32 size;
    };
    for (const Case& c : {Case{0, 1}, Case{6, 8}, Case{7, 16}, Case{100, 128}, Case{111, 128}, Case{112, 256}})
    {
        SCOPED_TRACE(c.reserve);
        IntTable t;
        t.Set(1, 1);
        t.Reserve(c.reserve);
        EXPECT_EQ(t.Size(), c.size);
        EXPECT_EQ(*t.Find(1), 1);
    }
    IntTable big;
    big.Resize(256);
    big.Reserve(10); // never shrinks
    EXPECT_EQ(big.Size(), 256u);
}

TEST(HashTableTest, AssignCopiesSlotForSlot)
{
    IntTable source;
    for (int i = 0; i < 300; i += 3)
        source.Set(i, i * 2);
    IntTable copy;
    copy.Set(-1, -1);
    copy.Assign(source);
    ASSERT_EQ(copy.Count(), source.Count());
    auto a = source.begin(), b = copy.begin();
    for (; a != source.end(); ++a, ++b)
    {
        ASSERT_EQ(a.Index(), b.Index());
        EXPECT_EQ(a->key, b->key);
        EXPECT_EQ(a->link, b->link);
    }
    EXPECT_EQ(b.Index(), -1);
    EXPECT_EQ(copy.Find(-1), nullptr);
}

// Key makers for the differential test: each turns an index into a key of its type.
struct IntKeys
{
    using Key = int;
    Key Make(u32 i) const { return int(i * 2654435761u); }
};

struct PointerKeys
{
    using Key = const u32*;
    std::vector<u32> storage = std::vector<u32>(8192);
    Key Make(u32 i) const { return &storage[i]; }
};

struct NameKeys
{
    using Key = Name;
    std::vector<Name> names;
    NameKeys()
    {
        for (u32 i = 0; i < 8192; ++i)
            names.push_back(Name::Intern(("hash.key." + std::to_string(i)).c_str()));
    }
    Key Make(u32 i) const { return names[i]; }
};

struct StringKeys
{
    using Key = String;
    std::vector<String> texts;
    StringKeys()
    {
        for (u32 i = 0; i < 8192; ++i)
            texts.push_back(String::FromFormat("text.key.%u", i));
    }
    Key Make(u32 i) const { return texts[i]; }
};

template <class Keys>
struct StdHash
{
    size_t operator()(const typename Keys::Key& k) const { return Hash<typename Keys::Key>()(k); }
};

template <class Keys>
class HashTableDifferentialTest : public ::testing::Test
{
};

using KeyTypes = ::testing::Types<IntKeys, PointerKeys, NameKeys, StringKeys>;
TYPED_TEST_SUITE(HashTableDifferentialTest, KeyTypes);

// Random inserts, overwrites, removals, finds, Reserve, Resize, Assign and Clear, checked against
// the standard map after every step and by a full walk every few thousand steps.
TYPED_TEST(HashTableDifferentialTest, MatchesStandardMap)
{
    using Key = typename TypeParam::Key;
    TypeParam keys;
    HashTable<Key, u32> table;
    HashTable<Key, u32> other;
    std::unordered_map<Key, u32, StdHash<TypeParam>> model;
    std::mt19937 rng(12345);
    u32 keySpace = 64;

    auto check = [&]
    {
        ASSERT_EQ(table.Count(), model.size());
        u32 seen = 0;
        for (const auto& entry : table)
        {
            auto it = model.find(entry.key);
            ASSERT_NE(it, model.end());
            ASSERT_EQ(it->second, entry.value);
            ++seen;
        }
        ASSERT_EQ(seen, model.size());
        ASSERT_LE(u64(table.Count()), u64(table.Size()));
    };

    constexpr u32 kSteps = 250000; // per key type; four types share the million
    for (u32 step = 0; step < kSteps; ++step)
    {
        if (step % 50000 == 0)
            keySpace = keySpace >= 8192 ? 64 : std::min(keySpace * 4, 8192u); // small tables churn, big ones grow
        const Key key = keys.Make(rng() % keySpace);
        const u32 value = rng();
        const u32 op = rng() % 100;
        if (op < 35)
        {
            const bool added = table.Set(key, value);
            ASSERT_EQ(added, model.find(key) == model.end());
            model[key] = value;
        }
        else if (op < 45)
        {
            u32* v = table.FindOrInsert(key, value);
            auto [it, added] = model.emplace(key, value);
            ASSERT_EQ(*v, it->second);
        }
        else if (op < 75)
        {
            ASSERT_EQ(table.Remove(key), model.erase(key) == 1);
        }
        else if (op < 99)
        {
            const u32* v = table.Find(key);
            auto it = model.find(key);
            ASSERT_EQ(v != nullptr, it != model.end());
            if (v)
            {
                ASSERT_EQ(*v, it->second);
            }
        }
        else
        {
            switch (rng() % 5)
            {
            case 0:
                table.Reserve(rng() % (2 * keySpace));
                break;
            case 1:
            {
                u32 slots = 1;
                while (slots < table.Count())
                    slots *= 2;
                table.Resize(slots << (rng() % 3));
                break;
            }
            case 2:
                other.Assign(table);
                ASSERT_EQ(other.Count(), table.Count());
                table.Clear();
                table.Assign(other);
                break;
            case 3:
                if (rng() % 20 == 0)
                {
                    table.Clear();
                    model.clear();
                }
                break;
            default:
                check();
                break;
            }
        }
    }
    check();
}

TEST(HashTableTest, TextKeysCompareByContent)
{
    HashTable<const char*, int> table;
    const char first[] = "Walk";
    const char second[] = "Walk";
    table.Set(first, 1);
    EXPECT_FALSE(table.Set(second, 2)); // same text in another buffer: the same key
    EXPECT_EQ(table.Count(), 1u);
    EXPECT_EQ(*table.FindByText("Walk"), 2);
    EXPECT_EQ(table.FindByText("walk"), nullptr);
    EXPECT_EQ(Hash<const char*>()(first), HashString(kHashBasis, "Walk"));
}

TEST(HashTableTest, NameKeysHoldOneReferenceEach)
{
    Name a = Name::Intern("hash.ref.a"), b = Name::Intern("hash.ref.b");
    {
        HashTable<Name, Name> t;
        t.Set(a, b);
        t.Set(b, a);
        for (int i = 0; i < 40; ++i) // forces several resizes and relocations
            t.Set(Name::Intern(("hash.ref." + std::to_string(i)).c_str()), a);
        EXPECT_EQ(a.RefCount(), 1 + 1 + 1 + 40);
        HashTable<Name, Name> copy(t);
        EXPECT_EQ(a.RefCount(), 2 * 42 + 1);
        EXPECT_TRUE(t.Remove(a));
        EXPECT_EQ(*copy.Find(a), b);
    }
    EXPECT_EQ(a.RefCount(), 1);
    EXPECT_EQ(b.RefCount(), 1);
}
} // namespace
