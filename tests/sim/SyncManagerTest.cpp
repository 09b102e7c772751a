/*
 * Checks the values a SyncManager computes and stores: the checksum taken from the general random
 * generator, the reports kept per player, and the message hook it installs. The generator, the
 * background log and the global hook are shared by the whole process rather than owned by a
 * manager. The tests therefore seed or set them before use and put the generator and hook back
 * into a plain state at the end.
 */
#include "sim/SyncManager.h"

#include "core/Random.h"
#include "sim/Entity.h"
#include "sim/GameplayMessages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
Array<u32> Words(std::initializer_list<u32> values)
{
    Array<u32> words;
    for (u32 v : values)
        words.Add(v);
    return words;
}

TEST(SyncManagerTest, TheChecksumIsTheTemperedCurrentRandomWord)
{
    SyncManager sync;
    RandomGenerator& random = GetGeneralRandomGenerator();
    random.Reinit(1234);
    // 623 is the last count before the generator can reach index 624, which is looked at
    // separately below.
    for (int draws : {0, 1, 100, 623})
    {
        SCOPED_TRACE(draws);
        random.Reinit(1234);
        for (int i = 0; i < draws; ++i)
            random.NextUInt32();
        // A copy by value, so drawing from it shows the next word without moving the shared
        // generator.
        RandomGenerator copy = random; // a second machine that made the same draws
        const u32 checksum = sync.ComputeChecksum();
        EXPECT_EQ(checksum, copy.NextUInt32());
        EXPECT_EQ(sync.ComputeChecksum(), checksum); // the generator does not advance
    }
    random.Reinit(1234);
    for (int i = 0; i < 624; ++i)
        random.NextUInt32();
    // Checked only if the generator really stands at 624 after that many draws; the expected
    // checksum is then the tempered index and not a random word.
    if (random.GetIndex() == 624)
    {
        EXPECT_EQ(sync.ComputeChecksum(), SyncManager::Temper(624));
    }

    // An active background log folds the hash of its current record in.
    SyncBackgroundLog* log = SyncBackgroundLog::Get();
    ASSERT_NE(log, nullptr);
    random.Reinit(99);
    // Taken while the log is inactive, as the base that the folded checksum is compared with.
    const u32 plain = sync.ComputeChecksum();
    log->SetRingLength(12);
    log->GetCurrent()->text = String("tick 1");
    log->SetActive(true);
    const u32 folded = sync.ComputeChecksum();
    // The fold is an exclusive or, so the generator's part can be recovered from the two values.
    EXPECT_EQ(folded, plain ^ sync.GetRunningHash());
    // 1 is the value the running hash has after a reset, so anything else shows that the record's
    // text went in.
    EXPECT_NE(sync.GetRunningHash(), 1u);
    sync.EndTick(13);
    // Ending tick 13 in a ring of 12 leaves record 1 current, which agrees with 13 modulo 12, and
    // the log has to be activated anew.
    EXPECT_EQ(log->GetCurrentIndex(), 1u);
    EXPECT_FALSE(log->IsActive());
    sync.Reset();
    EXPECT_EQ(sync.GetRunningHash(), 1u);
    random.Reinit(1);
}

TEST(SyncManagerTest, ReportsFillRowsByPlayer)
{
    SyncManager sync;
    sync.StoreChecksums(1, Words({10}));
    sync.StoreChecksums(1, Words({11}));
    sync.StoreChecksums(0, Words({20, 21}));
    sync.StoreChecksums(1, Words({12}));
    // Each player fills its own column from row 0. Player 1 reported three times and player 0
    // once, so there are three rows, and rows 1 and 2 have no entry for player 0.
    ASSERT_EQ(sync.GetRowCount(), 3u);
    EXPECT_EQ(sync.GetChecksums(0, 1)->checksums[0], 10u);
    EXPECT_EQ(sync.GetChecksums(1, 1)->checksums[0], 11u);
    EXPECT_EQ(sync.GetChecksums(2, 1)->checksums[0], 12u);
    EXPECT_EQ(sync.GetChecksums(0, 0)->checksums.Count(), 2u);
    EXPECT_EQ(sync.GetChecksums(1, 0), nullptr);
    EXPECT_EQ(sync.GetChecksums(2, 0), nullptr);

    sync.StoreDesync(2, Words({1}));
    sync.StoreDesync(2, Words({2})); // replaces
    EXPECT_EQ(sync.GetDesync(0), nullptr);
    EXPECT_EQ(sync.GetDesync(2)->checksums[0], 2u);

    sync.SetThirdFlag(true);
    // The flag is cleared only by a real change: checksums start out disabled, so this call does
    // nothing and the next one clears it.
    sync.SetChecksumEnabled(false); // unchanged: the third flag stays
    EXPECT_TRUE(sync.GetThirdFlag());
    sync.SetChecksumEnabled(true);
    EXPECT_FALSE(sync.GetThirdFlag());
    sync.Reset();
    EXPECT_EQ(sync.GetRowCount(), 0u);
}
// Records what the hook and the receiver saw, in order.
std::vector<std::string> g_seen;

class Receiver final : public RTTIObject
{
public:
    void OnMessageReceived(Message& message) override
    {
        g_seen.push_back(std::string("receiver ") + (message.GetSender() != nullptr ? "with sender" : "no sender"));
        if (keep)
        {
            // The delivery drops its own reference when it ends, so a receiver that keeps the
            // message needs one too; the test releases it later.
            message.AddRef();
            kept = &message;
        }
    }
    bool keep = false;
    Message* kept = nullptr;
};

void RecordingHook(Message* message, RTTIObject&)
{
    // The count shows who holds the message when the hook runs: 1 is the delivery alone, before
    // the receiver has added a reference.
    g_seen.push_back("hook " + std::to_string(message->GetRefCount()));
}

TEST(SyncManagerTest, TheGlobalHookSeesEachDeliveryFirstAndTheManagerLeavesAnEmptyOne)
{
    GameplayMessages::Register();
    Message::SetGlobalHook(&RecordingHook);
    Entity sender;
    Receiver receiver;
    Message* message = static_cast<Message*>(InteractionEndedMessage::StaticType()->CreateInstance());
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->GetSender(), nullptr);
    message->SetSender(&sender);
    receiver.keep = true;
    Message::Deliver(message, receiver); // held by the delivery while the hook looks
    EXPECT_EQ(g_seen, (std::vector<std::string>{"hook 1", "receiver with sender"}));
    ASSERT_EQ(receiver.kept, message);
    EXPECT_EQ(message->GetRefCount(), 1u); // the receiver's reference keeps it alive
    message->Release();

    {
        // Constructing a manager replaces the recording hook with its own, and its destruction
        // does not bring the recording one back.
        SyncManager sync;
        EXPECT_NE(Message::GetGlobalHook(), &RecordingHook);
        EXPECT_NE(Message::GetGlobalHook(), nullptr);
    }
    EXPECT_NE(Message::GetGlobalHook(), &RecordingHook);
    g_seen.clear();
    receiver.keep = false;
    Message::Deliver(static_cast<Message*>(InteractionEndedMessage::StaticType()->CreateInstance()), receiver);
    // No "hook" line, as the recording hook is gone, and no sender, as this new message was never
    // given one.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"receiver no sender"}));
    Message::SetGlobalHook(nullptr);
}
} // namespace
