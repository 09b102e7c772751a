/*
 * Writes packs with PackWriter, opens them with RsPackFile and checks what can be read back, which
 * damage is refused and what survives an exchange of contents. A pack is a pair of files, data in
 * .~p and tables in .~h, so a test can alter the header bytes between Build and opening. Damage to
 * the tables refuses the whole pack, while an entry lying outside the data costs just that entry.
 * Type lookups need the built-in types that SetUp registers, and row checks need EnsureRegistered
 * to have run.
 */
#include "resources/RsPackFile.h"

#include "core/Log.h"
#include "resources/File.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsPackFormat.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"
#include "tests/resources/PackFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Collects log lines for as long as it lives. The log holds its address, so it must stay where it
// was made; the destructor takes the sink out again.
struct PackCapturedLog
{
    std::vector<std::string> lines;
    PackCapturedLog()
    {
        Log::Init();
        Log::Get().AddSink(&Sink, this);
    }
    ~PackCapturedLog() { Log::Get().RemoveSink(this, &Sink); }
    static void Sink(void* context, u32, s32, const char* line)
    {
        static_cast<PackCapturedLog*>(context)->lines.push_back(line);
    }
};

// Highest byte first, as the pack header stores its numbers: 0x10000000 becomes 10 00 00 00. The
// bytes must already exist, since nothing is resized here.
void PutU32(std::vector<u8>& bytes, size_t at, u32 v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = u8(v >> (24 - 8 * i));
}

void PutU64(std::vector<u8>& bytes, size_t at, u64 v)
{
    for (int i = 0; i < 8; ++i)
        bytes[at + i] = u8(v >> (56 - 8 * i));
}

// Reads back what PutU64 writes: each step moves the value up by eight bits and adds the next byte
// at the bottom.
u64 GetU64(const std::vector<u8>& bytes, size_t at)
{
    u64 v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | bytes[at + i];
    return v;
}

class RsPackFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        File::SetRoot(File::kDataRoot, m_root.Path().c_str());
        Rs_RegisterBuiltinTypes();
    }
    void TearDown() override { File::SetRoot(File::kDataRoot, ""); }

    // Always returns an object, even for a file that cannot be used; IsValid tells the difference.
    std::unique_ptr<RsPackFile> Open(const char* name) { return std::unique_ptr<RsPackFile>(new RsPackFile(name)); }

    TempFolder m_root;
    // Created anew for each test, so rows given out in one test do not shift those of the next.
    Rs_InstanceMgr m_rows;
};

TEST_F(RsPackFileTest, EveryEntryReadsBackByteForByte)
{
    // Lines repeat after 37 steps, which leaves both compressors plenty to shrink.
    std::string big;
    for (int i = 0; i < 5000; ++i)
        big += "line " + std::to_string(i % 37) + "\n";

    PackWriter writer;
    writer.Add(MakeEntry("Data/Stored.Txtr", "Texture", "stored bytes", 1));
    writer.Add(MakeEntry("Data/Zlib.Txtr", "Texture", big, 2));
    writer.Add(MakeEntry("Data/Lzf.Txtr", "Texture", big, 4));
    writer.Add(MakeEntry("Data/Incompressible.Txtr", "Texture", "ab", 4)); // LZF cannot shrink it
    writer.Add(MakeEntry("Data/Empty.Clumps", "Blob", "", 2));
    PackWriter::Entry tailed = MakeEntry("Data/Tailed.Mesh", "Mesh", big.substr(0, 3000), 2);
    // The tail is kept apart from the main data, and loadedSize below counts the main data alone:
    // 3000 for this entry, not 3100.
    tailed.tail.assign(100, 0x5A);
    tailed.header = {7, 8, 9, 10};
    writer.Add(tailed);
    PackWriter::Entry sharing = MakeEntry("Data/Sharing.Mesh", "Mesh", "x", 1);
    sharing.header = {7, 8, 9, 10};
    writer.Add(sharing);
    PutPack(m_root, "Win/Packs/Round.~p", writer);

    auto pack = Open("Win/Packs/Round.~p");
    ASSERT_TRUE(pack->IsValid());
    ASSERT_EQ(pack->GetEntryCount(), 7u);
    EXPECT_STREQ(pack->GetFileName(), "Round.~p");
    struct Case
    {
        const char* name;
        const char* type;
        const std::string data;
        u32 tailSize;
        u8 compression;
        u32 header0;
    };
    // The compression column is what the pack really used, not what was asked for: the two-byte
    // entry asked for 4 and the empty one for 2, and both come back as 1, stored.
    const Case cases[] = {
        {"Data/Stored.Txtr", "Texture", "stored bytes", 0, 1, 0},
        {"Data/Zlib.Txtr", "Texture", big, 0, 2, 0},
        {"Data/Lzf.Txtr", "Texture", big, 0, 4, 0},
        {"Data/Incompressible.Txtr", "Texture", "ab", 0, 1, 0},
        {"Data/Empty.Clumps", "Blob", "", 0, 1, 0},
        {"Data/Tailed.Mesh", "Mesh", big.substr(0, 3000), 100, 2, 7},
        {"Data/Sharing.Mesh", "Mesh", "x", 0, 1, 7},
    };
    for (u32 i = 0; i < 7; ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(pack->GetEntryName(i), c.name);
        EXPECT_EQ(pack->GetEntryDescriptor(i), Rs_DescriptorRegistry::FindByName(c.type));
        std::string tail;
        std::string data;
        RsEntryInfo info;
        ASSERT_TRUE(ReadEntryBack(*pack, i, tail, data, info));
        EXPECT_EQ(data, c.data);
        EXPECT_EQ(tail, std::string(c.tailSize, '\x5A'));
        EXPECT_EQ(info.compression, c.compression);
        EXPECT_EQ(info.header[0], c.header0);
        EXPECT_EQ(pack->GetEntryLocation(i).loadedSize, s64(c.data.size()));
    }
    // The other five entries share the all-zero header, which is the second one counted.
    EXPECT_EQ(pack->entryHeaderCount, 2u); // the two Mesh entries share one entry header

    // Dropped names: every entry answers the pack's file name.
    pack->DiscardNames();
    EXPECT_STREQ(pack->GetEntryName(0), "Round.~p");
    EXPECT_STREQ(pack->GetEntryName(6), "Round.~p");
}

TEST_F(RsPackFileTest, RegistrationGivesEachEntryARowOfItsType)
{
    PackWriter writer;
    writer.Add(MakeEntry("a.Txtr", "Texture", "a"));
    writer.Add(MakeEntry("b.Unknown", "NoSuchType", "b"));
    writer.Add(MakeEntry("c.Clumps", "Blob", "c"));
    PutPack(m_root, "P.~p", writer);
    auto pack = Open("P.~p");
    ASSERT_TRUE(RsFile::EnsureRegistered(pack.get()));
    const u32 first = pack->GetFirstRow();
    EXPECT_EQ(m_rows.GetDescriptor(first), &Rs_BuiltinType(RsBuiltinType::Texture));
    // An entry of unknown type still takes up a row, so the row of entry i stays the first row
    // plus i.
    EXPECT_EQ(m_rows.GetRow(first + 1)->GetTypeIndex(), RsTypeDescriptor::kNoTypeIndex);
    EXPECT_EQ(m_rows.GetDescriptor(first + 2), &Rs_BuiltinType(RsBuiltinType::Blob));
    EXPECT_STREQ(m_rows.GetResourceName(first + 2), "c.Clumps");
    EXPECT_EQ(pack->GetScheduleKey(), s32(first));
}

TEST_F(RsPackFileTest, ALongTypeNameIsLookedUpByItsFirst63Characters)
{
    const std::string longName(70, 'T');
    // Static, like the descriptor below, because the registry keeps the descriptor's address after
    // this test has ended. The array starts zeroed and 63 bytes are copied, so the last byte
    // closes the name.
    static char kept[64];
    std::memcpy(kept, longName.c_str(), 63);
    static RsTypeDescriptor type = {kept, "lng", "", 0, 0, 0, 0, 1, nullptr};
    ASSERT_NE(Rs_DescriptorRegistry::Register(&type, nullptr, nullptr, nullptr), nullptr);

    PackWriter writer;
    writer.Add(MakeEntry("x", longName, "payload"));
    writer.Add(MakeEntry("y", "Texture", "after the long type"));
    PutPack(m_root, "Long.~p", writer);
    auto pack = Open("Long.~p");
    ASSERT_TRUE(pack->IsValid());
    EXPECT_EQ(pack->GetEntryDescriptor(0), &type);
    // Shows that the reader steps over all 70 stored characters. Stepping over the 63 it keeps
    // would put the next type name in the wrong place.
    EXPECT_EQ(pack->GetEntryDescriptor(1), &Rs_BuiltinType(RsBuiltinType::Texture));
}

// One good pack, then each case damages a copy of its header file.
TEST_F(RsPackFileTest, DamagedPacksAreRefusedWithALineNamingTheFile)
{
    PackWriter writer;
    writer.Add(MakeEntry("Data/One.Txtr", "Texture", "one"));
    writer.Add(MakeEntry("Data/Two.Mesh", "Mesh", "two"));
    std::vector<u8> data;
    std::vector<u8> good;
    std::string error;
    ASSERT_TRUE(writer.Build(data, good, error));
    using namespace RsPackFormat;
    // Start of the first entry's record. Its first 64-bit word carries the name offset, the one at
    // + 8 the type index and the data offset; the cases below alter these.
    const u64 entryTable = GetU64(good, kOffEntryTable);

    struct Case
    {
        const char* what;
        std::function<void(std::vector<u8>&)> damage;
    };
    const Case cases[] = {
        {"87-byte header", [](std::vector<u8>& h) { h.resize(87); }},
        {"wrong magic", [](std::vector<u8>& h) { h[0] = 'L'; }},
        {"version 4", [](std::vector<u8>& h) { h[kOffVersion] = 4; }},
        {"version 6", [](std::vector<u8>& h) { h[kOffVersion] = 6; }},
        {"reserved word", [](std::vector<u8>& h) { h[kOffReserved + 1] = 1; }},
        {"truncated tables", [](std::vector<u8>& h) { h.resize(h.size() - 20); }},
        {"type table past the end", [](std::vector<u8>& h) { PutU64(h, kOffTypeTable, h.size() - 2); }},
        {"huge type count", [](std::vector<u8>& h) { PutU32(h, kOffTypeCount, 0x10000000); }},
        {"huge entry count", [](std::vector<u8>& h) { PutU32(h, kOffEntryCount, 0xFFFFFFFF); }},
        {"name table size past the end", [](std::vector<u8>& h) { PutU32(h, kOffNameTableSize, 0x7FFFFFFF); }},
        {"type index out of range",
         [&](std::vector<u8>& h) { PutU64(h, entryTable + 8, GetU64(h, entryTable + 8) | kTypeIndex.Put(5)); }},
        {"header index out of range",
         [](std::vector<u8>& h)
         {
             const u64 at = GetU64(h, kOffHeaderIndexTable);
             h[at] = 0x12;
         }},
        {"name offset out of range",
         [&](std::vector<u8>& h) { PutU64(h, entryTable, GetU64(h, entryTable) | kNameOffset.Put(4000)); }},
        {"type name longer than the file",
         [](std::vector<u8>& h) { PutU32(h, size_t(GetU64(h, kOffTypeTable)), 0x7FFFFFF0); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh copy, so damage from one case does not reach the next.
        std::vector<u8> header = good;
        c.damage(header);
        m_root.Put("Bad.~p", std::string(data.begin(), data.end()));
        m_root.Put("Bad.~h", std::string(header.begin(), header.end()));
        // Made inside the loop so that the line count starts at zero for each case.
        PackCapturedLog log;
        auto pack = Open("Bad.~p");
        EXPECT_FALSE(pack->IsValid());
        EXPECT_EQ(pack->GetEntryCount(), 0u);
        // Stops here on failure, because the next check reads the first line.
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find("Bad.~p"), std::string::npos) << log.lines[0];
    }

    // The undamaged header opens, so each case above failed for its own fault.
    m_root.Put("Bad.~h", std::string(good.begin(), good.end()));
    EXPECT_TRUE(Open("Bad.~p")->IsValid());
}

// One entry placed past the end of the data file costs that entry alone.
TEST_F(RsPackFileTest, AnEntryOutsideTheDataFileIsRefusedAloneAndTheRestStaysUsable)
{
    PackWriter writer;
    writer.Add(MakeEntry("Data/One.Txtr", "Texture", "one"));
    writer.Add(MakeEntry("Data/Two.Mesh", "Mesh", "two"));
    std::vector<u8> data;
    std::vector<u8> header;
    std::string error;
    ASSERT_TRUE(writer.Build(data, header, error));
    using namespace RsPackFormat;
    const u64 entryTable = GetU64(header, kOffEntryTable);
    // The offset becomes 1000 or more, while the data file holds two three-letter entries.
    PutU64(header, entryTable + 8, GetU64(header, entryTable + 8) | kDataOffset.Put(1000));
    m_root.Put("Cut.~p", std::string(data.begin(), data.end()));
    m_root.Put("Cut.~h", std::string(header.begin(), header.end()));

    PackCapturedLog log;
    auto pack = Open("Cut.~p");
    ASSERT_TRUE(pack->IsValid());
    // The refused entry still counts, so the index of the second one does not move.
    ASSERT_EQ(pack->GetEntryCount(), 2u);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("Cut.~p"), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[0].find("Data/One.Txtr"), std::string::npos) << log.lines[0];

    RsEntryInfo info;
    std::string tail;
    std::string bytes;
    EXPECT_FALSE(pack->ReadEntry(nullptr, nullptr, 0, info, 0, 0, 0, nullptr));
    ASSERT_TRUE(ReadEntryBack(*pack, 1, tail, bytes, info));
    EXPECT_EQ(bytes, "two");
    ASSERT_TRUE(RsFile::EnsureRegistered(pack.get()));
    // The refused entry keeps its row but loses its type, so nothing can look up a descriptor
    // through it.
    EXPECT_EQ(m_rows.GetRow(pack->GetFirstRow())->GetTypeIndex(), RsTypeDescriptor::kNoTypeIndex);
    EXPECT_EQ(m_rows.GetDescriptor(pack->GetFirstRow() + 1), &Rs_BuiltinType(RsBuiltinType::Mesh));
}

TEST_F(RsPackFileTest, TheLastNameEndsInsideTheTableWhateverTheFileHolds)
{
    PackWriter writer;
    writer.Add(MakeEntry("name", "Texture", "x"));
    std::vector<u8> data;
    std::vector<u8> header;
    std::string error;
    ASSERT_TRUE(writer.Build(data, header, error));
    // Overwrite the name's terminator: the table ends without a zero.
    const u64 names = GetU64(header, RsPackFormat::kOffNameTable);
    // The table is "name" and a zero, five bytes in all. With its last byte replaced, the reader
    // has to supply the end itself, and the name reads as "nameX".
    header[names + 4] = 'X';
    m_root.Put("NoZero.~p", std::string(data.begin(), data.end()));
    m_root.Put("NoZero.~h", std::string(header.begin(), header.end()));
    auto pack = Open("NoZero.~p");
    ASSERT_TRUE(pack->IsValid());
    EXPECT_STREQ(pack->GetEntryName(0), "nameX");
}

TEST_F(RsPackFileTest, AMissingPackOrHeaderFileIsNotValid)
{
    PackCapturedLog log;
    EXPECT_FALSE(Open("Nowhere.~p")->IsValid());
    m_root.Put("Headless.~p", "data");
    EXPECT_FALSE(Open("Headless.~p")->IsValid());
    // A missing pack file is passed over quietly; the single line comes from the second pack,
    // whose data file exists without its header file.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("Headless.~h"), std::string::npos);
}

TEST_F(RsPackFileTest, SwappingContentsKeepsNamesAndRowsAndReadsTheNewData)
{
    // Both language packs get the same names and types in the same order, which is what allows the
    // exchange. They differ in their text and in a header word that is the text length plus one: 6
    // for "hello", 22 for the French text.
    auto build = [&](const char* file, const char* text, u32 headerWord)
    {
        PackWriter writer;
        PackWriter::Entry entry = MakeEntry("Strings/Main.STbl", "StringTable", text);
        entry.header = {0, headerWord, 0, 0};
        writer.Add(entry);
        writer.Add(MakeEntry("Strings/Other.STbl", "StringTable", "other"));
        writer.SetKeptValues(headerWord, 0);
        PutPack(m_root, file, writer);
    };
    build("Loc_enUS.~p", "hello", 6);
    build("Loc_frFR.~p", "bonjour tout le monde", 22);
    auto pack = Open("Loc_enUS.~p");
    // Registered before the exchange, so there are rows whose numbers must stay the same.
    ASSERT_TRUE(RsFile::EnsureRegistered(pack.get()));
    const u32 first = pack->GetFirstRow();

    ASSERT_TRUE(pack->SwapContents(new RsPackFile("Loc_frFR.~p")));
    EXPECT_STREQ(pack->GetFileName(), "Loc_frFR.~p");
    EXPECT_EQ(pack->GetFirstRow(), first);
    EXPECT_STREQ(pack->GetEntryName(0), "Strings/Main.STbl");
    // The kept value comes from the new pack too, 22 in place of 6.
    EXPECT_EQ(pack->keptA, 22u);
    std::string tail;
    std::string data;
    RsEntryInfo info;
    ASSERT_TRUE(ReadEntryBack(*pack, 0, tail, data, info));
    EXPECT_EQ(data, "bonjour tout le monde");
    EXPECT_EQ(info.header[1], 22u); // the entry header travels with its data

    // A pack of another layout is refused and the contents stay.
    PackWriter other;
    // One entry where the open pack has two, so rows and entries would no longer match.
    other.Add(MakeEntry("Strings/Main.STbl", "StringTable", "one entry only"));
    PutPack(m_root, "Loc_deDE.~p", other);
    PackCapturedLog log;
    EXPECT_FALSE(pack->SwapContents(new RsPackFile("Loc_deDE.~p")));
    EXPECT_EQ(log.lines.size(), 1u);
    // Still the French text: the refusal leaves the last successful exchange in place and does not
    // fall back to the first pack.
    ASSERT_TRUE(ReadEntryBack(*pack, 0, tail, data, info));
    EXPECT_EQ(data, "bonjour tout le monde");
}
} // namespace
