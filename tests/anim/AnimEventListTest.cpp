#include "anim/data/AnimEventList.h"
#include "anim/data/AnimResource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
AnimEventList::EventData Entry(const void* anim, float time)
{
    AnimEventList::EventData e;
    e.Event = new AnimEvent_LoopWindow();
    e.Time = time;
    e.anim = static_cast<const AnimResource*>(anim);
    return e;
}

TEST(AnimEventListTest, RegisteredListsMergeOnceAndAnswerInTimeOrder)
{
    AnimEventList::ResetRegistry();
    const AnimResource walk, run; // clips made in memory, found by their address
    AnimEventList first, second;
    Array<AnimEventList::EventData> a(MemoryTag::AnimData), b(MemoryTag::AnimData);
    a.Add(Entry(&walk, 0.5f));
    a.Add(Entry(&run, 0.1f));
    a.Add(Entry(&walk, 0.1f));
    b.Add(Entry(&walk, 0.3f));
    AnimEventList::EventData orphan = Entry(nullptr, 0.2f); // no clip: dropped
    delete orphan.Event;
    orphan.Event = nullptr;
    a.Add(orphan);
    first.SetEvents(a);
    second.SetEvents(b);
    EXPECT_EQ(first.GetEvents().Count(), 3u);

    const u32 stamp = AnimEventList::GetRegistryStamp();
    AnimEventList::Register(&first);
    AnimEventList::Register(&second);
    AnimEventList::Register(&first); // once only
    EXPECT_EQ(AnimEventList::GetRegistryStamp(), stamp + 2);

    Array<AnimEvent*> out(MemoryTag::AnimRuntime);
    AnimEventList::Table().QueryTable(out, &walk, 0.1f, 0.5f);
    ASSERT_EQ(out.Count(), 2u); // 0.1 at the start is in, 0.5 at the end is out
    EXPECT_EQ(out[0], a[2].Event); // walk at 0.1 from the first list
    EXPECT_EQ(out[1], b[0].Event); // walk at 0.3 from the second
    out.Resize(0);
    AnimEventList::Table().QueryTable(out, &walk, 0.6f, 0.2f);
    EXPECT_EQ(out.Count(), 0u);
    AnimEventList::ResetRegistry();
}

// Skeletons on the task pool's workers may be the first readers of the table; all of them must get the one table.
TEST(AnimEventListTest, ReadersRacingForTheFirstTableShareOne)
{
    AnimEventList::ResetRegistry();
    constexpr int kReaders = 8;
    std::vector<const AnimEventList*> seen(kReaders, nullptr);
    std::atomic<int> ready{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; ++i)
        readers.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < kReaders)
                std::this_thread::yield();
            seen[size_t(i)] = &AnimEventList::Table();
        });
    for (std::thread& t : readers)
        t.join();
    for (const AnimEventList* table : seen)
        EXPECT_EQ(table, &AnimEventList::Table());
    AnimEventList::ResetRegistry();
}
} // namespace

namespace
{
// The table's look-up must not keep the indices of entries that moved when a list went away.
TEST(AnimEventListTest, ADestroyedListLeavesTheTableAndOtherClipsStillAnswer)
{
    AnimEventList::ResetRegistry();
    const AnimResource walk, run; // clips made in memory, found by their address
    auto* first = new AnimEventList;
    AnimEventList second;
    Array<AnimEventList::EventData> a(MemoryTag::AnimData), b(MemoryTag::AnimData);
    a.Add(Entry(&walk, 0.1f));
    a.Add(Entry(&walk, 0.2f));
    b.Add(Entry(&run, 0.3f));
    b.Add(Entry(&walk, 0.4f));
    // Sorted by clip address, one of the clips' entries comes first: removing first's entries moves
    // the other clip's entries whichever it is.
    first->SetEvents(a);
    second.SetEvents(b);
    AnimEventList::Register(first);
    AnimEventList::Register(&second);
    Array<AnimEvent*> out(MemoryTag::AnimRuntime);
    AnimEventList::Table().QueryTable(out, &walk, 0.0f, 1.0f);
    EXPECT_EQ(out.Count(), 3u);
    out.Resize(0);

    delete first;
    AnimEventList::Table().QueryTable(out, &walk, 0.0f, 1.0f);
    ASSERT_EQ(out.Count(), 1u);
    EXPECT_EQ(out[0], b[1].Event); // only the surviving list's walk event
    out.Resize(0);
    AnimEventList::Table().QueryTable(out, &run, 0.0f, 1.0f);
    ASSERT_EQ(out.Count(), 1u);
    EXPECT_EQ(out[0], b[0].Event);
    AnimEventList::ResetRegistry();
}
} // namespace
