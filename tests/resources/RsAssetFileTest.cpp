/*
 * Checks how single-asset files are found, validated, munged from a source and loaded, using a
 * small reflected class, Kite. For each test the fixture starts the resource system over two
 * temporary folders, one as data root and one as write root. Munged files are either put in place
 * by PutMunged or made by BuildEntry from a text source. Some tests go through Load, which turns a
 * name into a handle and acquires its row; others make an RsAssetFile themselves while holding the
 * name index lock. Acquired rows are collected so that TearDown can release them before the
 * shutdown.
 */
#include "resources/RsAssetFile.h"

#include "core/String.h"
#include "reflection/TypedAttribute.h"
#include "resources/MemFile.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsMungeParams.h"
#include "resources/RsMungedFormat.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_CacheMgr.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"
#include "resources/Rs_Mount.h"
#include "resources/Rs_NameIndex.h"
#include "tests/resources/TempFolder.h"
#include "tools/MungedWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
constexpr u32 kNullHandle = RsHandleWord::kNull;

using RsHandleWord::IsValid;

// Looks the name up under the name index lock. The handle starts as null, so a lookup that does
// not set it reads as "no such resource".
u32 Resolve(const char* name, const RsTypeDescriptor* type)
{
    u32 handle = kNullHandle;
    ScopedLock lock(Rs_NameIndex::GetLock());
    RsManager::LookupRef(type, handle, name);
    return handle;
}

// The attribute names declared here are the keys of the text form, so they have to match the ones
// StoredText and the test sources spell out.
class Kite : public RTTIObject
{
    QUILL_RTTI(Kite)
public:
    s32 Span = 0;
    String Tail;
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<s32>("Span", false, QUILL_MEMBER_POSITION(Kite, Span)));
        list.Add(new ReferenceAttribute<String>("Tail", false, QUILL_MEMBER_POSITION(Kite, Tail)));
    }
};
QUILL_RTTI_DEFINE(Kite, RTTIObject, MemoryTag::Object, RTTICreate<Kite>, &Kite::DeclareAttributes, nullptr)

RsObjectManager<Kite> s_kiteManager(MemoryTag::GameRsrc);
// Not const, because one test switches a flag on and puts it back. The name TestKite also appears
// after the colon in a dependency list below.
RsTypeDescriptor s_kiteType = {"TestKite", "Kite", "test kite", u32(sizeof(Kite)), 0x2, 0, 3, 0, &s_kiteManager};

// The stored form of a kite, as the manager writes it.
std::string StoredText(s32 span, const std::string& tail)
{
    // The closing zero is part of the stored text and needs the counted constructor, since
    // appending "\0" as a literal would add nothing. Span 1 and tail "x" give 22 characters plus
    // the zero, 23 bytes.
    return "Kite{Span=" + std::to_string(span) + ";Tail=\"" + tail + "\";}" + std::string(1, '\0');
}

// Makes an asset whose header is valid for s_kiteType, so a test can then damage a single field of
// it.
MungedWriter::Asset KiteAsset(s32 span, const std::string& tail, u8 compression)
{
    MungedWriter::Asset asset;
    asset.header = RsMungedHeader::ForType(s_kiteType);
    asset.header.compression = compression;
    const std::string text = StoredText(span, tail);
    asset.main.assign(text.begin(), text.end());
    // The header has to carry the length of the text with its closing zero, 23 in the example of
    // StoredText.
    asset.header.entryHeader[1] = u32(text.size());
    return asset;
}

// Stamps a file relative to now, with negative values in the past. Explicit stamps make the age
// comparisons independent of how fast the test runs.
void SetTime(const std::string& path, int secondsFromNow)
{
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() +
                                               std::chrono::seconds(secondsFromNow));
}

class RsAssetFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        (void)Kite::StaticType();
        // Roots, types and settings all have to be in place before Rs_Init. The settings are reset
        // to their defaults so that nothing carries over from an earlier test.
        File::SetRoot(File::kDataRoot, m_data.Path().c_str());
        File::SetRoot(File::kWriteRoot, m_write.Path().c_str());
        Rs_RegisterBuiltinTypes();
        Rs_DescriptorRegistry::Register(&s_kiteType, &Kite::GetAttributes, &RsWriteObject<Kite>, &RsReadObject<Kite>);
        Rs_GetSettings() = Rs_Settings{};
        Rs_Init();
        Rs_InstanceMgr::Get()->GetIoMgr()->Start();
    }

    void TearDown() override
    {
        // A row loaded twice is listed twice and so released twice, which balances its acquires.
        // This must come before the shutdown, while the instance manager still exists.
        for (u32 row : m_acquired)
            Rs_InstanceMgr::Get()->Release(row, &s_kiteType);
        Rs_Shutdown();
        // The folders of this test go away with the fixture, so cached knowledge of them must not
        // reach the next test.
        Rs_MungeFolderCache::Clear();
        File::SetRoot(File::kDataRoot, "");
        File::SetRoot(File::kWriteRoot, "");
    }

    // A failed ASSERT returns from this helper only. The calling test is marked as failed but
    // carries on.
    void PutMunged(const TempFolder& root, const std::string& relative, const MungedWriter::Asset& asset)
    {
        std::vector<u8> bytes;
        std::string error;
        ASSERT_TRUE(MungedWriter::Build(asset, bytes, error)) << error;
        root.Put(relative, std::string(bytes.begin(), bytes.end()));
    }

    // Resolves and loads a kite; null when either fails.
    Kite* Load(const std::string& name, u32* handleOut = nullptr)
    {
        // The row sits above the low four bits of the handle, so a handle of 0x71 means row 7.
        const u32 handle = Resolve(name.c_str(), &s_kiteType);
        if (handleOut)
            *handleOut = handle;
        if (!IsValid(handle))
            return nullptr;
        // Noted before the acquire, so a row whose load fails is released in TearDown too.
        m_acquired.push_back(handle >> 4);
        return static_cast<Kite*>(Rs_InstanceMgr::Get()->AcquireBlocking((handle >> 4), &s_kiteType));
    }

    std::vector<u32> m_acquired;

    TempFolder m_data;
    TempFolder m_write;
};

TEST_F(RsAssetFileTest, MungedFilesLoadStoredAndCompressed)
{
    PutMunged(m_data, "Win/Munged/Data/Small.Kite~c", KiteAsset(12, "short", RsMungedHeader::kStored));
    const std::string longTail(6000, 'w');
    PutMunged(m_data, "Win/Munged/Data/Large.Kite~c", KiteAsset(99, longTail, RsMungedHeader::kZlib));

    Kite* small = Load("Data/Small");
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->Span, 12);
    EXPECT_STREQ(small->Tail.CStr(), "short");
    // Case and separators of the name do not matter, and the same row answers.
    u32 again = 0;
    // The extension is ignored as well: the name now ends in .txt, where the first lookup had
    // none.
    EXPECT_EQ(Load("data\\SMALL.txt", &again), small);

    Kite* large = Load("Data/Large");
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(large->Span, 99);
    EXPECT_EQ(std::string(large->Tail.CStr()), longTail);

    // No munged file: no resource.
    EXPECT_FALSE(IsValid(Resolve("Data/Absent", &s_kiteType)));
}

TEST_F(RsAssetFileTest, EachValidityRuleRejectsItsHeader)
{
    // Each case starts from a valid header and damages at most one field, so a rejection can be
    // put down to that field. The lambdas capture nothing, which lets them be stored as plain
    // function pointers.
    struct HeaderCase
    {
        const char* what;
        void (*damage)(RsMungedHeader& header);
        bool acceptsAnySignature;
        bool valid;
    };
    const HeaderCase cases[] = {
        {"as written", [](RsMungedHeader&) {}, false, true},
        {"format version 5", [](RsMungedHeader& h) { h.version = 5; }, false, false},
        {"another platform", [](RsMungedHeader& h) { h.platform = 1; }, false, false},
        {"another type version", [](RsMungedHeader& h) { h.typeVersion += 1; }, false, false},
        {"name hash mismatch", [](RsMungedHeader& h) { h.nameHash ^= 1; }, false, false},
        {"compression kind 3", [](RsMungedHeader& h) { h.compression = 3; }, false, false},
        {"signature mismatch", [](RsMungedHeader& h) { h.attributeSignature ^= 1; }, false, false},
        {"signature mismatch, any signature accepted", [](RsMungedHeader& h) { h.attributeSignature ^= 1; }, true,
         true},
    };
    // The descriptor is shared by the whole test program, so its flags are saved here and restored
    // after the loop.
    const u32 flags = s_kiteType.flags;
    for (const HeaderCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        MungedWriter::Asset asset = KiteAsset(1, "x", RsMungedHeader::kStored);
        c.damage(asset.header);
        // Each round overwrites the same file, and a new RsAssetFile is made for it below, so no
        // file object from an earlier round takes part.
        PutMunged(m_data, "Win/Munged/Data/Rule.Kite~c", asset);
        s_kiteType.flags = c.acceptsAnySignature ? (flags | RsTypeFlag::kAnyAttributeSignature) : flags;
        ScopedLock lock(Rs_NameIndex::GetLock());
        RsAssetFile file("Data/Rule", &s_kiteType);
        String error;
        EXPECT_EQ(file.IsUpToDate(0, &error), c.valid);
    }
    // The loop uses EXPECT checks, which do not return, so this line is reached even when a case
    // fails.
    s_kiteType.flags = flags;

    // A header cut short, and a missing file, say why.
    m_data.Put("Win/Munged/Data/Short.Kite~c", "lwcf");
    ScopedLock lock(Rs_NameIndex::GetLock());
    // The four bytes written are far fewer than a full header, so the check must fail on length
    // and report kBadHeader.
    RsAssetFile shortFile("Data/Short", &s_kiteType);
    String error;
    EXPECT_FALSE(shortFile.IsUpToDate(0, &error));
    EXPECT_STREQ(error.CStr(), RsAssetFile::kBadHeader);
    RsAssetFile missing("Data/Nowhere", &s_kiteType);
    EXPECT_FALSE(missing.IsValid());
    EXPECT_FALSE(missing.IsUpToDate(0, &error));
    EXPECT_STREQ(error.CStr(), RsAssetFile::kMissing);
}

// A source named by its absolute path is munged while it loads. A bad source still resolves to a
// valid handle, since the file exists; it fails when its text is read, and that failure sticks to
// the file.
TEST_F(RsAssetFileTest, SourcesAreMungedOnDemandAndAFailedMungeMakesTheAssetUnusable)
{
    m_data.Put("Src/Good.Kite", "Kite{Span=5;Tail=\"made\";}");
    // The text names a class other than Kite, which makes the munge fail.
    m_data.Put("Src/Bad.Kite", "Balloon{Span=5;}");

    Kite* made = Load(m_data / "Src/Good.Kite");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Span, 5);
    EXPECT_STREQ(made->Tail.CStr(), "made");
    // An absolute name has no munged output.
    EXPECT_FALSE(m_write.Has("Win/Cache"));

    u32 handle = 0;
    EXPECT_EQ(Load(m_data / "Src/Bad.Kite", &handle), nullptr);
    ASSERT_TRUE(IsValid(handle));
    RsFile* file = Rs_InstanceMgr::Get()->GetFile(handle >> 4);
    ASSERT_NE(file, nullptr);
    EXPECT_NE(file->GetFlags() & RsFile::kUnusable, 0u);
    // Later requests are refused at once.
    EXPECT_EQ(Rs_InstanceMgr::Get()->Request((handle >> 4), &s_kiteType, 100, false, true, false), nullptr);
}

TEST_F(RsAssetFileTest, MungedOutputIsWrittenAndCheckedAgainstItsSourceParametersAndDependencies)
{
    m_data.Put("Src/Kite.Kite", "Kite{Span=8;}");
    const std::string source = m_data / "Src/Kite.Kite";
    ScopedLock lock(Rs_NameIndex::GetLock());
    // Allocated with new and not deleted here, because registration hands the file to the instance
    // manager.
    RsAssetFile* file = new RsAssetFile("Data/Kite", &s_kiteType, source.c_str());
    ASSERT_TRUE(RsFile::EnsureRegistered(file));
    ASSERT_TRUE(file->BuildEntry(0, &s_kiteType));
    ASSERT_TRUE(m_write.Has("Win/Cache/data/kite.Kite~c"));
    const std::string munged = m_write / "Win/Cache/data/kite.Kite~c";
    const std::string bytes = m_write.Get("Win/Cache/data/kite.Kite~c");
    // Parse reads a whole 64-byte header from the raw pointer, so the length has to be checked
    // first and the test must stop if it is short.
    ASSERT_GE(bytes.size(), 64u);
    const RsMungedHeader header = RsMungedHeader::Parse(reinterpret_cast<const u8*>(bytes.data()));
    EXPECT_TRUE(header.IsValidFor(s_kiteType, 0));
    EXPECT_EQ(header.compression, RsMungedHeader::kStored); // a small text stays stored
    EXPECT_EQ(bytes.size(), 64u + header.storedSize);

    // The source gets the older stamp and the munged file the newer one, which is the order that
    // counts as up to date.
    SetTime(source, -100);
    SetTime(munged, -50);
    String error;
    EXPECT_TRUE(file->IsUpToDate(0, &error)) << error.CStr();

    // A dependency as old as the munged file makes it stale; an older one does not.
    m_write.Put("Win/Cache/data/kite.Kite~d", "Src/Dep.txt\r\nSrc/Kite:TestKite\n");
    // The list just written mixes both line endings and both forms of entry: a plain file path,
    // and a name with its type after a colon.
    m_data.Put("Src/Dep.txt", "x");
    // The clock is read again here, a moment after it was read for the munged file, so the
    // dependency comes out as old as that file or slightly newer.
    SetTime(m_data / "Src/Dep.txt", -50);
    SetTime(source, -100);
    EXPECT_FALSE(file->IsUpToDate(0, &error));
    // At -70 the dependency is older than the munged file at -50, so the same list no longer makes
    // it stale.
    SetTime(m_data / "Src/Dep.txt", -70);
    EXPECT_TRUE(file->IsUpToDate(0, &error));

    // A newer source is out of date, and says so.
    SetTime(source, 0);
    EXPECT_FALSE(file->IsUpToDate(0, &error));
    EXPECT_STREQ(error.CStr(), RsAssetFile::kSourceNewer);

    // The dependency list goes together with the munged file.
    file->DeleteMunged(false);
    EXPECT_FALSE(m_write.Has("Win/Cache/data/kite.Kite~c"));
    EXPECT_FALSE(m_write.Has("Win/Cache/data/kite.Kite~d"));
    // The file belongs to the instance manager now.
}

TEST_F(RsAssetFileTest, LargeTextIsCompressedUnlessTheParametersSayOtherwise)
{
    // Both sources hold the same text, so only the parameter file beside Plain.Kite can account
    // for a different compression.
    m_data.Put("Src/Big.Kite", "Kite{Span=1;Tail=\"" + std::string(5000, 'q') + "\";}");
    m_data.Put("Src/Plain.Kite", "Kite{Span=1;Tail=\"" + std::string(5000, 'q') + "\";}");
    m_data.Put("Src/Plain.Kite~m", "RsMungeParams{Compression=false;}");
    struct OutputCase
    {
        const char* name;
        const char* source;
        u8 compression;
    };
    // Output names are the normalised names: lower case.
    const OutputCase cases[] = {{"data/big", "Src/Big.Kite", RsMungedHeader::kZlib},
                                {"data/plain", "Src/Plain.Kite", RsMungedHeader::kStored}};
    // Held across all cases, as building and registering take place under the name index lock
    // here.
    ScopedLock lock(Rs_NameIndex::GetLock());
    for (const OutputCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string source = m_data / c.source;
        RsAssetFile* file = new RsAssetFile(c.name, &s_kiteType, source.c_str());
        ASSERT_TRUE(RsFile::EnsureRegistered(file));
        ASSERT_TRUE(file->BuildEntry(0, &s_kiteType));
        const std::string bytes = m_write.Get(std::string("Win/Cache/") + c.name + ".Kite~c");
        ASSERT_GE(bytes.size(), 64u);
        const RsMungedHeader header = RsMungedHeader::Parse(reinterpret_cast<const u8*>(bytes.data()));
        EXPECT_EQ(header.compression, c.compression);
        EXPECT_GT(header.mainSize, 4095u);
        // This holds for both cases, because storedSize counts the bytes as they lie in the file
        // after the header, packed or not.
        EXPECT_EQ(bytes.size(), 64u + header.storedSize);
    }
}
// With default settings the cache manager exists but is off. Its queries still answer, so a row
// can be asked about without anything having been loaded.
TEST_F(RsAssetFileTest, TheInstanceManagerOwnsASwitchedOffCache)
{
    Rs_CacheMgr* cache = Rs_InstanceMgr::Get()->GetCacheMgr();
    ASSERT_NE(cache, nullptr);
    EXPECT_FALSE(cache->IsEnabled());
    EXPECT_EQ(cache->GetReadyCount(), 0u);
    EXPECT_EQ(cache->GetRowState(0), u32(Rs_CacheMgr::kNotCached));
}
} // namespace
