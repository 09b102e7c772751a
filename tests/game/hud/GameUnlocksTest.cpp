/*
 * Writes the unlock tables as text, reads them back into new objects and checks both the text and
 * the result. Write and Read are the two halves of that round trip, and RegisterTypes has to run
 * before either is used. The object that Read returns belongs to the test, which deletes it.
 */
#include "game/hud/GameUnlocks.h"

#include "reflection/DataStream.h"
#include "reflection/RTTIType.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string Write(const RTTIObject& object)
{
    TextOutputDataStream out;
    out.Reset();
    DataStream::WriteObject(out, object);
    const String text = out.Finish();
    return text.CStr();
}

// A failed read is reported here with the text that caused it, but does not stop the test. The
// result can then be null, so callers assert on it before using it.
template <class T>
T* Read(const std::string& text)
{
    TextInputDataStream in(text.c_str(), s32(text.size()));
    RTTIObject* slot = nullptr;
    const bool ok = RTTIObject::CreateFromStream(in, slot, T::StaticType());
    EXPECT_TRUE(ok && !in.HasErrors()) << text;
    return static_cast<T*>(slot);
}

TEST(GameUnlocksTest, ProgressTablesWriteTheirKeysByName)
{
    GameUnlocks::RegisterTypes();
    UnlockProgress progress;
    (void)progress.EventProgress.Set(kULE_None, 2.5f);
    (void)progress.ArtUnlocked.Set(kULR_UnlockedByDefault, true);
    const std::string text = Write(progress);
    EXPECT_NE(text.find("EventProgress={kULE_None=2.5;}"), std::string::npos) << text;
    EXPECT_NE(text.find("ArtUnlocked={kULR_UnlockedByDefault=1;}"), std::string::npos) << text;

    UnlockProgress* back = Read<UnlockProgress>(text);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->EventProgress.Find(kULE_None), nullptr);
    // 2.5 has an exact binary form, as 0.75 has below, so comparing for equality is sound after a
    // trip through text.
    EXPECT_EQ(*back->EventProgress.Find(kULE_None), 2.5f);
    ASSERT_NE(back->ArtUnlocked.Find(kULR_UnlockedByDefault), nullptr);
    EXPECT_TRUE(*back->ArtUnlocked.Find(kULR_UnlockedByDefault));
    delete back;
}

// An event entry without a record is the null value both ways; an event without rewards writes
// an empty array; rewards keep their threshold and category.
TEST(GameUnlocksTest, EventsKeepNullRecordsAndRewards)
{
    GameUnlocks::RegisterTypes();
    {
        GameUnlocks unlocks;
        (void)unlocks.Events.Set(kULE_None, nullptr);
        const std::string text = Write(unlocks);
        GameUnlocks* back = Read<GameUnlocks>(text);
        ASSERT_NE(back, nullptr);
        // There are two levels of pointer: Find gives null when the key is absent, while the entry
        // it points at is null when the event has no record. The key must survive even though its
        // value is null.
        ASSERT_NE(back->Events.Find(kULE_None), nullptr) << text;
        EXPECT_EQ(*back->Events.Find(kULE_None), nullptr);
        delete back;
    }
    GameUnlocks unlocks;
    UnlockableEvent* event = new UnlockableEvent();
    (void)unlocks.Events.Set(kULE_None, event);
    const std::string empty = Write(unlocks);
    EXPECT_NE(empty.find("Rewards=[]"), std::string::npos) << empty;

    UnlockableReward reward;
    reward.Threshold = 0.75f;
    // The table holds the same pointer as event, so a reward added here appears in the next Write
    // without setting the entry again.
    event->Rewards.Add(reward);
    const std::string text = Write(unlocks);
    GameUnlocks* back = Read<GameUnlocks>(text);
    ASSERT_NE(back, nullptr);
    UnlockableEvent* const* backEvent = back->Events.Find(kULE_None);
    ASSERT_TRUE(backEvent != nullptr && *backEvent != nullptr) << text;
    ASSERT_EQ((*backEvent)->Rewards.Count(), 1u) << text;
    EXPECT_EQ((*backEvent)->Rewards[0].Threshold, 0.75f);
    EXPECT_EQ((*backEvent)->Rewards[0].CategoryID, kULC_None);
    delete back;
}

TEST(GameUnlocksTest, ProfileRecordNamesNothingWithoutResources)
{
    ProfileUnlocks record;
    EXPECT_FALSE(record.unlocks.IsValid());
    EXPECT_EQ(record.progress.EventProgress.Count(), 0u);
}
} // namespace
