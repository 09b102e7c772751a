/*
 * Drives RsLog against real files: a test arms the log, adds events, flushes, stops, and then
 * compares the bytes on disk with a string built by hand. The fixture places a one-entry pack in a
 * data folder and points the write root at a second folder before Rs_Init runs. The order Start,
 * Add, Flush, Stop matters, because events added while the log is disarmed are dropped and the
 * file is read back after it has been closed.
 */
#include "resources/RsLog.h"

#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_Mount.h"
#include "tests/resources/PackFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace
{
std::string LogBytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(char(v));
    return out;
}

// The low byte goes first, so 0x11223344 becomes 44 33 22 11. The last shift needs no mask, since
// a u32 has just eight bits left after it.
std::string U32(u32 v)
{
    return LogBytes({int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24)});
}

// The length counts the closing zero: "*" is stored as 2, the star and a zero byte, and an empty
// text as 1 and a zero byte.
std::string Text(const std::string& text)
{
    return U32(u32(text.size() + 1)) + text + std::string(1, '\0');
}

class RsLogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        PackWriter writer;
        writer.Add(MakeEntry("Data/Thing.bin", "Blob", "x", 1));
        PutPack(m_data, "Win/Packs/Base.~p", writer);
        File::SetRoot(File::kDataRoot, m_data.Path().c_str());
        File::SetRoot(File::kWriteRoot, m_write.Path().c_str());
        Rs_RegisterBuiltinTypes();
        Rs_GetSettings() = Rs_Settings{};
        Rs_GetSettings().usePackfiles = true;
        Rs_Init();
    }

    // An ASSERT that fails leaves the test early, so the log is stopped here too. The roots are
    // reset before the fixture's folders are destroyed.
    void TearDown() override
    {
        RsLog::Stop();
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
        File::SetRoot(File::kWriteRoot, "");
    }

    std::string Written(const char* name)
    {
        std::ifstream file(m_write.Path() + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    TempFolder m_data;
    TempFolder m_write;
};

TEST_F(RsLogTest, AnArmedLogWithNothingRecordedStaysEmpty)
{
    ASSERT_TRUE(RsLog::Start("empty.rslog"));
    EXPECT_FALSE(RsLog::Start("again.rslog"));
    RsLog::Flush();
    RsLog::Stop();
    EXPECT_FALSE(RsLog::IsArmed());
    EXPECT_EQ(Written("empty.rslog"), "");
    RsLog::AddEventA(1, 2, 3); // disarmed: ignored
    EXPECT_EQ(RsLog::GetCounter(), 0u);
}

// A path the user named (the configuration's file, a line typed at the console) may be absolute;
// any other, and any that climbs out with "..", stays in the write root.
TEST_F(RsLogTest, OnlyAPathTheUserNamedOpensOutsideTheWriteRoot)
{
    TempFolder elsewhere;
    const std::string absolute = elsewhere.Path() + "/named.rslog";
    const struct
    {
        std::string path;
        bool namedByUser;
        bool opens;
        std::string written; // where the log lands
    } cases[] = {
        {absolute, true, true, absolute},
        {absolute, false, false, absolute},
        {"Logs/relative.rslog", true, true, m_write.Path() + "/Logs/relative.rslog"},
        {"../climbs.rslog", true, false, m_write.Path() + "/../climbs.rslog"},
        {"../climbs.rslog", false, false, m_write.Path() + "/../climbs.rslog"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path + (c.namedByUser ? " (the user's)" : ""));
        EXPECT_EQ(RsLog::Start(c.path.c_str(), c.namedByUser), c.opens);
        EXPECT_EQ(RsLog::IsArmed(), c.opens);
        RsLog::Stop();
        EXPECT_EQ(std::ifstream(c.written).good(), c.opens);
        // The first two cases share one path, so a file left by the first would make the second
        // look as if it had opened.
        std::remove(c.written.c_str());
    }
}

TEST_F(RsLogTest, AFlushWritesOneBlockOfEveryList)
{
    const u32 row = RsHandleWord::ToRow(RsHandleWord::FromName("Data/Thing.bin", &Rs_BuiltinType(RsBuiltinType::Blob)));
    ASSERT_TRUE(RsLog::Start("events.rslog"));
    RsLog::AddResource(row);
    // In the expected bytes the missing type is a bare zero length with no terminator, unlike the
    // empty text that ends the same record.
    RsLog::AddResource(row + 100); // outside the table: no type, no name
    RsLog::AddEventA(1, 0x11223344, 2);
    RsLog::AddEventA(3, 5, 4);
    RsLog::AddEventB(7, "load");
    RsLog::AddEventC(8, 9);
    EXPECT_EQ(RsLog::GetCounter(), 2u);
    RsLog::Flush();
    RsLog::Flush(); // nothing new: no second block
    RsLog::Swap();
    EXPECT_EQ(RsLog::GetCounter(), 0u);
    EXPECT_EQ(RsLog::GetTotal(), 2u);
    RsLog::Stop();

    // Each list starts with a two-byte count, low byte first. The A events are laid out by column,
    // not by event: after the count come the first values 1 and 3, then both 32-bit values, then 2
    // and 4.
    const std::string expected =
        LogBytes({2, 0}) + U32(row) + Text("Blob") + Text(Rs_InstanceMgr::Get()->GetResourceName(row)) + Text("*") +
        U32(row + 100) + U32(0) + Text("(Anonymous)") + Text("") + LogBytes({2, 0, 1, 3}) + U32(0x11223344) + U32(5) +
        LogBytes({2, 4}) + LogBytes({1, 0}) + U32(7) + Text("load") + LogBytes({1, 0}) + U32(8) + U32(9);
    EXPECT_EQ(Written("events.rslog"), expected);
}
} // namespace
