#include "net/platform/NetProfile.h"
#include "net/platform/NetStatReader.h"

#include "core/Stream.h"
#include "net/transport/NetStartup.h"
#include "platform/service/PlatformService.h"
#include "tests/WaitUntil.h"
#include "tests/platform/service/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace
{
constexpr u64 kReaderId = 76561000000005001ull;
constexpr u64 kAlice = 76561000000005011ull;
constexpr u64 kBob = 76561000000005012ull;

s32 IntValue(const NetStatRow& row, u32 column)
{
    const NetTypedParam* value = row.GetValue(column);
    s32 v = -12345;
    if (value != nullptr && value->GetDataSize() == 4)
        std::memcpy(&v, value->GetData(), 4);
    return v;
}

// The platform service with a fixture of two boards: "Wins" (Alice rank 1 with an odd detail list, Bob rank 2
// with 150 details) and "Kills" (Alice).
class NetStatReaderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string details;
        for (int i = 0; i < 150; ++i)
            details += (i ? "," : "") + std::to_string(i % 2 == 0 ? 10 + i / 2 : i);
        std::ofstream(m_folder.Path() + "/boards.txt") << "Wins|" << kAlice << "|1|500|7,70,8\n"
                                                       << "Wins|" << kBob << "|2|300|" << details << "\n"
                                                       << "Kills|" << kAlice << "|4|42|9,90\n";
        {
            std::ofstream many(m_folder.Path() + "/boards.txt", std::ios::app);
            for (int i = 0; i < 150; ++i)
                many << "Many|" << (kAlice + 100 + u64(i)) << "|" << (i + 1) << "|" << i << "|\n";
        }
        PlatformServiceSettings settings;
        settings.rendezvousFolder = m_folder.Path();
        settings.userId = kReaderId;
        settings.leaderboardFile = m_folder.Path() + "/boards.txt";
        NetSetPlatformServiceSettings(settings);
        NetSetPlatformServiceEnabled(true);
        ASSERT_EQ(NetStartup(), 0);
    }
    void TearDown() override { NetShutdown(); }

    bool Finish(NetStatReader& reader)
    {
        return WaitUntil([&] {
            PlatformService::RunCallbacks();
            reader.Update(0.1f);
            return reader.GetStatus() != NetStatReader::kBusy;
        });
    }

    TempFolder m_folder;
    NetProfile m_profile{0};
};

// A range of ranks becomes rows with the score under its column and the details as pairs; a second request waits
// for the first and merges the same player of the same board into one row; an entry's details beyond the buffer
// are not read.
TEST_F(NetStatReaderTest, RowsFromARangeAndAUserMergeByPlayerAndBoard)
{
    NetStatReader reader(&m_profile);
    NetStatPage page;
    NetStatRequest wins;
    wins.name.Assign("Wins");
    wins.board = 3;
    wins.count = 2;
    wins.scoreColumn = 1;
    NetStatRequest kills;
    kills.kind = NetStatRequest::kUser;
    kills.name.Assign("Kills");
    kills.board = 3;
    kills.user.Set(kAlice);
    kills.scoreColumn = 2;
    EXPECT_EQ(reader.Request(wins, &page), NetStatReader::kIdle);
    EXPECT_EQ(reader.GetStatus(), NetStatReader::kBusy);
    EXPECT_EQ(reader.Request(kills, &page), NetStatReader::kIdle); // queued behind the first
    // The update after the first read ends starts the queued one; both end done.
    ASSERT_TRUE(Finish(reader));
    EXPECT_EQ(reader.GetStatus(), NetStatReader::kDone);
    EXPECT_EQ(page.kind, u32(NetStatRequest::kUser));
    ASSERT_EQ(page.GetNumRows(), 2u);
    const NetStatRow& alice = *page.GetRow(0);
    EXPECT_EQ(alice.player.Get(), kAlice);
    EXPECT_EQ(alice.rank, 1u);
    EXPECT_EQ(IntValue(alice, 1), 500);
    EXPECT_EQ(IntValue(alice, 7), 70);
    EXPECT_EQ(IntValue(alice, 8), 0); // an odd detail count: the last id gets 0
    EXPECT_EQ(IntValue(alice, 2), 42);
    EXPECT_EQ(IntValue(alice, 9), 90);
    const NetStatRow& bob = *page.GetRow(1);
    EXPECT_EQ(bob.rank, 2u);
    // 150 details, of which the first 100 are read: ids 10..59 with odd values.
    EXPECT_EQ(bob.GetKeys().Count(), 1u + NetStatReader::kMaxDetails / 2);
    EXPECT_EQ(IntValue(bob, 59), 99);
    EXPECT_EQ(bob.GetValue(60), nullptr);
}

// However many entries the platform answers, one read adds at most a page of rows.
TEST_F(NetStatReaderTest, AReadAddsNoMoreThanAPageOfRows)
{
    NetStatReader reader(&m_profile);
    NetStatPage page;
    NetStatRequest range;
    range.name.Assign("Many");
    range.count = 500;
    ASSERT_EQ(reader.Request(range, &page), NetStatReader::kIdle);
    ASSERT_TRUE(Finish(reader));
    EXPECT_EQ(reader.GetStatus(), NetStatReader::kDone);
    EXPECT_EQ(page.GetNumRows(), NetStatReader::kMaxRowsPerRead);
}

// A board that does not exist fails; without a signed-in user every request answers 5 and nothing runs.
TEST_F(NetStatReaderTest, FailuresAndOffline)
{
    NetStatReader reader(&m_profile);
    NetStatPage page;
    NetStatRequest missing;
    missing.name.Assign("Nowhere");
    EXPECT_EQ(reader.Request(missing, &page), NetStatReader::kIdle);
    ASSERT_TRUE(Finish(reader));
    EXPECT_EQ(reader.GetStatus(), NetStatReader::kFailed);
    NetStatRequest unnamed;
    EXPECT_EQ(reader.Request(unnamed, &page), NetStatReader::kDone); // refused at once
    EXPECT_EQ(reader.ResetLocal(), NetStatReader::kDone);

    NetShutdown();
    NetSetPlatformServiceEnabled(false);
    ASSERT_EQ(NetStartup(), 0);
    NetStatReader offline(&m_profile);
    EXPECT_EQ(offline.Request(missing, &page), NetStatReader::kOffline);
    EXPECT_EQ(offline.GetStatus(), NetStatReader::kIdle);
    EXPECT_EQ(offline.ResetGlobal(), NetStatReader::kOffline);
}

// A page's byte form round-trips; a cut page reads as false; counts never disagree with what follows.
TEST(NetStatPageTest, ByteForm)
{
    NetStatPage page;
    page.kind = 3;
    NetStatRow row;
    row.player.Set(kAlice);
    row.name.Assign("Alice");
    row.rank = 7;
    row.board = 0x102; // goes out as its low byte
    NetTypedParam value;
    const s32 score = 900;
    value.Set(NetTypedParam::kInt32, &score, 4, 0);
    row.SetValue(4, value);
    page.Merge(row);
    NetStatRow anonymous;
    anonymous.rank = 8;
    page.Merge(anonymous);

    Array<u8> bytes(MemoryTag::Network);
    {
        ArrayWriter writer(bytes);
        page.Write(writer);
    }
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[2], 2);
    NetStatPage back;
    MemReader reader(bytes);
    ASSERT_TRUE(back.Read(reader));
    ASSERT_EQ(back.GetNumRows(), 2u);
    EXPECT_EQ(back.GetRow(0)->player.Get(), kAlice);
    EXPECT_STREQ(back.GetRow(0)->name.CStr(), "Alice");
    EXPECT_EQ(back.GetRow(0)->board, 2u);
    EXPECT_EQ(IntValue(*back.GetRow(0), 4), 900);
    EXPECT_TRUE(back.GetRow(1)->player.IsEmpty());
    EXPECT_EQ(back.GetRow(1)->rank, 8u);

    for (u32 cut : {1u, 5u, bytes.Count() - 1})
    {
        MemReader shortReader(bytes.Data(), cut, 0);
        EXPECT_FALSE(back.Read(shortReader)) << cut;
    }

    // 300 rows: 255 go out and the count says so.
    NetStatPage big;
    for (u32 i = 0; i < 300; ++i)
    {
        NetStatRow r;
        r.player.Set(1000 + i);
        big.Merge(r);
    }
    Array<u8> many(MemoryTag::Network);
    {
        ArrayWriter writer(many);
        big.Write(writer);
    }
    MemReader manyReader(many);
    ASSERT_TRUE(back.Read(manyReader));
    EXPECT_EQ(back.GetNumRows(), 255u);
    EXPECT_EQ(manyReader.GetRemaining(), 0u);
}
} // namespace
