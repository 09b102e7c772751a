/*
 * Checks how munge parameters for a source file are gathered from the munge files in its folder
 * and the folders above, and from an override beside the asset. Tests write such files under a
 * temporary data root, set their ages, call Lookup and check the resulting value, the reported
 * time and how many files were read. The folder cache is shared between tests, so it is cleared
 * around each one, which also lets the read counts start from zero.
 */
#include "resources/RsMungeParams.h"

#include "core/Log.h"
#include "reflection/TypedAttribute.h"
#include "resources/File.h"
#include "resources/RsBuiltinTypes.h"
#include "tests/resources/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// A reflected class that is no kind of munge parameters.
class Pennant : public RTTIObject
{
    QUILL_RTTI(Pennant)
public:
    // It has the same name and type as the munge parameter, so the class name in the text is what
    // sets the two apart.
    bool Compression = true;
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<bool>("Compression", false, QUILL_MEMBER_POSITION(Pennant, Compression)));
    }
};
QUILL_RTTI_DEFINE(Pennant, RTTIObject, MemoryTag::Object, RTTICreate<Pennant>, &Pennant::DeclareAttributes, nullptr)

struct MungeCapturedLog
{
    std::vector<std::string> lines;
    static void Sink(void* context, u32, s32, const char* line)
    {
        static_cast<MungeCapturedLog*>(context)->lines.push_back(line);
    }
};

// Explicit ages fix which file is newer, however quickly the test writes them.
void SetAge(const std::string& path, int secondsAgo)
{
    std::filesystem::last_write_time(path,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
}

u64 TimeOf(const std::string& path)
{
    u64 time = 0;
    EXPECT_TRUE(File::GetPathModifiedTime(path.c_str(), time, File::kAbsolute));
    return time;
}

class RsMungeParamsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        (void)Pennant::StaticType();
        File::SetRoot(File::kDataRoot, m_data.Path().c_str());
        Rs_MungeFolderCache::Clear();
    }
    // The cache is emptied while the data root still points at this test's folder, so nothing read
    // from it carries over to the next test.
    void TearDown() override
    {
        Rs_MungeFolderCache::Clear();
        File::SetRoot(File::kDataRoot, "");
    }

    // Owns the looked-up parameters: they are destroyed in place and their memory goes back
    // through Memory::Free, not delete. Pass it by reference, because a copy would release the
    // same object twice.
    struct Result
    {
        RsMungeParams* params = nullptr;
        u64 time = 0;
        ~Result()
        {
            if (params)
            {
                params->~RsMungeParams();
                Memory::Free(params);
            }
        }
    };

    void Lookup(const std::string& relativeSource, Result& result)
    {
        const std::string source = m_data / relativeSource;
        RsMungeParams::Lookup(source.c_str(), &Rs_BuiltinType(RsBuiltinType::Texture), result.params, result.time);
    }

    TempFolder m_data;
};

TEST_F(RsMungeParamsTest, TheNearerFileWinsAndTheTimeIsTheNewest)
{
    m_data.Put("a/Texture.Munge", "RsMungeParams{Compression=false;}");
    m_data.Put("a/b/Texture.Win.Munge", "RsMungeParams{Compression=true;}");
    // Value and time come from different files here: the inner file, 500 seconds old, decides
    // Compression, while the outer one, 10 seconds old, gives the time.
    SetAge(m_data / "a/Texture.Munge", 10);
    SetAge(m_data / "a/b/Texture.Win.Munge", 500);

    Result result;
    Lookup("a/b/Stone.tga", result);
    ASSERT_NE(result.params, nullptr);
    EXPECT_TRUE(result.params->Compression);
    EXPECT_EQ(result.time, TimeOf(m_data / "a/Texture.Munge")); // the outer file is the newer one
    EXPECT_EQ(Rs_MungeFolderCache::GetFilesRead(), 2u);

    // The same folder again reads nothing; a sibling folder reads only what is new to it.
    Result again;
    Lookup("a/b/Moss.tga", again);
    ASSERT_NE(again.params, nullptr);
    EXPECT_TRUE(again.params->Compression);
    EXPECT_EQ(Rs_MungeFolderCache::GetFilesRead(), 2u);
    m_data.Put("a/c/Texture.Munge", "RsMungeParams{Compression=true;}");
    Result sibling;
    Lookup("a/c/Bark.tga", sibling);
    // One more than before: a/c/Texture.Munge is new, while the file in a is already cached.
    EXPECT_EQ(Rs_MungeFolderCache::GetFilesRead(), 3u);

    // Only the outer file applies to a folder without files of its own.
    Result outer;
    Lookup("a/d/Sand.tga", outer);
    ASSERT_NE(outer.params, nullptr);
    EXPECT_FALSE(outer.params->Compression);
}

TEST_F(RsMungeParamsTest, TheAssetOverrideWinsOverTheFolderFiles)
{
    m_data.Put("a/b/Texture.Win.Munge", "RsMungeParams{Compression=true;}");
    // The override shares the stem of Stone.tga and contradicts the folder file, so a result of
    // false can only come from it.
    m_data.Put("a/b/Stone.Txtr~m", "RsMungeParams{Compression=false;}");
    SetAge(m_data / "a/b/Texture.Win.Munge", 500);
    SetAge(m_data / "a/b/Stone.Txtr~m", 5);

    Result result;
    Lookup("a/b/Stone.tga", result);
    ASSERT_NE(result.params, nullptr);
    EXPECT_FALSE(result.params->Compression);
    EXPECT_EQ(result.time, TimeOf(m_data / "a/b/Stone.Txtr~m"));

    // No file anywhere: no parameters, no time.
    Result none;
    // Folder z is not below a, so the files written above do not reach it.
    Lookup("z/Stone.tga", none);
    EXPECT_EQ(none.params, nullptr);
    EXPECT_EQ(none.time, 0u);
}

TEST_F(RsMungeParamsTest, AFileNamingAnotherKindOfClassIsIgnoredWithALogLine)
{
    Log::Init();
    MungeCapturedLog log;
    ASSERT_TRUE(Log::Get().AddSink(&MungeCapturedLog::Sink, &log));
    m_data.Put("a/Texture.Munge", "RsMungeParams{Compression=false;}");
    // Taking this value would turn Compression to true, so the false expected below shows that the
    // file was skipped.
    m_data.Put("a/b/Texture.Munge", "Pennant{Compression=true;}");

    Result result;
    Lookup("a/b/Stone.tga", result);
    // The sink holds a pointer to the local log, so it is removed before that goes out of scope.
    // The context comes first here, but second in AddSink.
    Log::Get().RemoveSink(&log, &MungeCapturedLog::Sink);
    ASSERT_NE(result.params, nullptr);
    EXPECT_FALSE(result.params->Compression); // the outer file's value stands
    bool named = false;
    for (const std::string& line : log.lines)
        named |= line.find("a/b/Texture.Munge") != std::string::npos;
    EXPECT_TRUE(named);
}
} // namespace
