/*
 * Drives the save storage and the front end's write queue against real files in a user folder made
 * for each test. A request carries a name, tag, version and body; after writing or reading it the
 * tests compare the bytes on disk, the error code the storage keeps and the number of dialogs
 * raised. The dialog list, the can-save query and the write budget are shared by the whole
 * process, so they are reset both before and after each test. The last tests of the first block
 * fork child processes to check that a killed writer, or two writers at once, leave whole files.
 */
#include "core/Log.h"
#include "game/profile/ModalDialog.h"
#include "game/profile/SaveFrontEnd.h"
#include "game/profile/SaveGameImpl.h"
#include "tests/game/profile/UserFolderFixture.h"

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <random>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// The query handed to SaveGameImpl is a plain function without a context, so the tests steer its
// answer through this flag.
bool g_gameReady = false;
bool GameReady()
{
    return g_gameReady;
}

using Bytes = std::vector<unsigned char>;

// Builds the file image a test expects: four tag letters, the version, the body's length, then the
// body. A negative length stands for the body's real size; another value is stored as given, so a
// header can lie about its body. Version 11 with "a|b|c" gives 12 + 5 = 17 bytes.
Bytes StoredFile(const char* tag, u32 version, const std::string& body, s64 length = -1)
{
    // The parameter is 64 bits wide so that 0xFFFFFFFF can be stored as a length while -1 still
    // means "use the real size".
    const u32 n = length < 0 ? u32(body.size()) : u32(length);
    Bytes bytes(tag, tag + 4);
    // Low byte first whatever the host's byte order: shifts of 0, 8, 16 and 24 turn 11 into 0B 00
    // 00 00.
    for (u32 word : {version, n})
        for (int i = 0; i < 4; ++i)
            bytes.push_back((unsigned char)(word >> (8 * i)));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

class SaveStorageTest : public UserFolderTest
{
protected:
    // The base goes first because it makes the folder and points the user root at it. A budget of
    // -1 lifts the limit a failed-write test sets.
    void SetUp() override
    {
        UserFolderTest::SetUp();
        ModalDialogs::Clear(true);
        g_gameReady = false;
        SaveGameImpl::SetCanSaveQuery(&GameReady);
        SaveGameImpl::SetWriteBudgetForTest(-1);
    }
    // The query is taken back here so that tests outside this fixture do not ask GameReady; the
    // folder goes last.
    void TearDown() override
    {
        ModalDialogs::Clear(true);
        SaveGameImpl::SetCanSaveQuery(nullptr);
        SaveGameImpl::SetWriteBudgetForTest(-1);
        UserFolderTest::TearDown();
    }

    // Looks at the top level of the user folder only, which is where the files of these tests are
    // written.
    bool HasTemporaryFile() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(m_folder))
            if (entry.path().extension() == ".tmp")
                return true;
        return false;
    }

    // Writes the request now, as the pump does.
    bool WriteNow(SaveGameImpl& storage, const char* name, u32 tag, u32 version, const std::string& body)
    {
        // Write is called directly, past the queue and the can-save query, so slot files can be
        // written here while g_gameReady is false. The body goes through c_str() and would end at
        // a first null character.
        SaveWriteRequest request;
        request.name.Assign(name);
        request.tag = tag;
        request.version = version;
        request.body.Assign(body.c_str());
        return storage.Write(request);
    }
};

TEST_F(SaveStorageTest, SlotFileIsByteExactAndReadsBack)
{
    // The middle slot is empty on purpose: it must keep its place through joining and splitting.
    Array<String> slots;
    slots.Add(String("A"));
    slots.Add(String());
    slots.Add(String("B"));
    SaveGameImpl storage;
    SaveWriteRequest request;
    request.name.Assign("auto.sav");
    request.tag = kSlotFileTag;
    request.version = kSlotFileVersion;
    // Each slot's text is followed by one separator, also the last and the empty one: "A", "", "B"
    // become "A||B|", five bytes.
    request.body = SaveFrontEnd::JoinSlots(slots);
    ASSERT_TRUE(storage.Write(request));
    // The tag's letters GSWL, version 11, length 5, then the body's five characters.
    EXPECT_EQ(ReadBytes("auto.sav"),
              (Bytes{0x47, 0x53, 0x57, 0x4C, 0x0B, 0, 0, 0, 0x05, 0, 0, 0, 0x41, 0x7C, 0x7C, 0x42, 0x7C}));
    EXPECT_FALSE(HasTemporaryFile());

    String body;
    ASSERT_TRUE(storage.Read("auto.sav", kSlotFileTag, kSlotFileVersion, body));
    Array<String> back;
    ASSERT_TRUE(SaveFrontEnd::SplitSlots(body, back));
    EXPECT_STREQ(back[0].CStr(), "A");
    EXPECT_STREQ(back[1].CStr(), "");
    EXPECT_STREQ(back[2].CStr(), "B");
}

TEST_F(SaveStorageTest, OtherFilesCarryTheirTagsAndVersions)
{
    struct Case
    {
        const char* name;
        u32 tag;
        u32 version;
        // The tag's four letters in the order they stand in the file.
        const char* letters;
    };
    const Case cases[] = {
        {"prefs.sav", kPrefsTag, kPrefsVersion, "FPWL"},
        {"susres.sav", kSuspendTag, kSuspendVersion, "RSWL"},
        {"unlocks.sav", kUnlocksTag, kUnlocksVersion, "LUWL"},
    };
    SaveGameImpl storage;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Line breaks, a tab and quotes in the body show that it is stored unchanged, with no text
        // conversion.
        const std::string body = std::string("Block\n{\n\tKey = \"") + c.name + "\"\n}\n";
        ASSERT_TRUE(WriteNow(storage, c.name, c.tag, c.version, body));
        EXPECT_EQ(ReadBytes(c.name), StoredFile(c.letters, c.version, body));
        String back;
        ASSERT_TRUE(storage.Read(c.name, c.tag, c.version, back));
        EXPECT_EQ(std::string(back.CStr()), body);
        // The version must match exactly: asking for one higher than the file holds is refused,
        // and the code tells this apart from a missing file.
        EXPECT_FALSE(storage.Read(c.name, c.tag, c.version + 1, back));
        EXPECT_EQ(storage.GetError(), kSaveErrorIncompatible);
    }
}

struct BrokenCase
{
    const char* label;
    Bytes bytes;    // empty with folder set
    int folder = 0; // 1: a folder named auto.sav
    s32 error;
};

TEST_F(SaveStorageTest, BrokenSlotFilesFailWithTheirCodeAndOneDialog)
{
    // A slot body holds three separators, one for each slot; the cases below break either the
    // header or this count.
    const std::string good = "a|b|c|";
    // The header takes 12 bytes, so cutting an empty-bodied file to 11 loses the last byte of its
    // length.
    Bytes elevenBytes = StoredFile("GSWL", 11, "");
    elevenBytes.resize(11);
    // A stored length must equal the bytes that follow: both one far too large and one too small
    // (3 of 5) are refused. A folder under the file's name counts as not found, not as
    // incompatible.
    const BrokenCase cases[] = {
        {"empty", {}, 0, kSaveErrorIncompatible},
        {"seven bytes", Bytes{'G', 'S', 'W', 'L', 11, 0, 0}, 0, kSaveErrorIncompatible},
        {"eleven bytes", elevenBytes, 0, kSaveErrorIncompatible},
        {"tag reversed", StoredFile("LWSG", 11, good), 0, kSaveErrorIncompatible},
        {"version 10", StoredFile("GSWL", 10, good), 0, kSaveErrorIncompatible},
        {"huge length", StoredFile("GSWL", 11, "a|b|c", 0xFFFFFFFFll), 0, kSaveErrorIncompatible},
        {"length 3 of 5", StoredFile("GSWL", 11, "a|b|c", 3), 0, kSaveErrorIncompatible},
        {"no separator", StoredFile("GSWL", 11, "abc"), 0, kSaveErrorIncompatible},
        {"five separators", StoredFile("GSWL", 11, "a|b|c|d|e|"), 0, kSaveErrorIncompatible},
        {"folder", {}, 1, kSaveErrorNotFound},
    };
    for (const BrokenCase& c : cases)
    {
        SCOPED_TRACE(c.label);
        // remove_all takes away a file as well as a folder, so each case starts with the name
        // free.
        std::filesystem::remove_all(PathOf("auto.sav"));
        if (c.folder)
            std::filesystem::create_directory(PathOf("auto.sav"));
        else
            WriteBytes("auto.sav", c.bytes);
        ModalDialogs::Clear(true);
        SaveFrontEnd front(new SaveGameImpl());
        // Earlier slot texts are replaced by empty ones.
        String text;
        (void)front.ReadSlotFile(0, text, "missing.sav");
        // A dialog raised by the read of the missing file must not count among those of the broken
        // one.
        ModalDialogs::Clear(true);

        EXPECT_FALSE(front.ReadSlotFile(1, text, "auto.sav"));
        EXPECT_EQ(front.GetStorage().GetError(), c.error);
        EXPECT_EQ(ModalDialogs::GetCount(), 1u);
        // The failed read leaves none of the three slots with a text.
        for (s32 slot = 0; slot < 3; ++slot)
            EXPECT_FALSE(front.GetSlotText(slot, text));
        EXPECT_STREQ(text.CStr(), "");
        front.Update(0.0f); // the kept error is not shown a second time
        EXPECT_EQ(ModalDialogs::GetCount(), 1u);
        // Update consumes the kept error, which is why the code is compared before Update is
        // called.
        EXPECT_EQ(front.GetStorage().GetError(), kSaveErrorNone);
    }
}

TEST_F(SaveStorageTest, MissingPrefsAreSilentAndBadNamesAreRefused)
{
    SaveFrontEnd front(new SaveGameImpl());
    String body;
    EXPECT_FALSE(front.ReadPrefs(body));
    // The error code is kept for the caller, but neither the read nor the Update after it raises a
    // dialog.
    EXPECT_EQ(front.GetStorage().GetError(), kSaveErrorNotFound);
    front.Update(0.0f);
    EXPECT_EQ(ModalDialogs::GetCount(), 0u);

    SaveGameImpl storage;
    // Refused are separators, a leading dot, two dots in a row even inside a name, the empty name,
    // a blank, and a name of 65 letters.
    for (const char* name : {"../auto.sav", "a/b.sav", ".hidden", "..", "", "x..y", "a b.sav",
                             "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklm"})
    {
        SCOPED_TRACE(name);
        EXPECT_FALSE(storage.Read(name, kSlotFileTag, kSlotFileVersion, body));
        // A refused name gives the same code as a missing file when reading, and "not written"
        // when writing.
        EXPECT_EQ(storage.GetError(), kSaveErrorNotFound);
        EXPECT_FALSE(WriteNow(storage, name, kSlotFileTag, kSlotFileVersion, "||||"));
        EXPECT_EQ(storage.GetError(), kSaveErrorNotWritten);
    }
    EXPECT_TRUE(SaveGameImpl::IsPlainName("Slot_2.sav"));
    // None of the refused writes left a file inside the folder, not even a temporary one.
    EXPECT_TRUE(std::filesystem::is_empty(m_folder));
}

TEST_F(SaveStorageTest, FailedWritesKeepTheOldFile)
{
    SaveGameImpl storage;
    ASSERT_TRUE(WriteNow(storage, "auto.sav", kSlotFileTag, kSlotFileVersion, "old|||"));
    const Bytes old = ReadBytes("auto.sav");

    SaveGameImpl::SetWriteBudgetForTest(14); // the header and two bytes of the body
    // This file would take 12 + 8 = 20 bytes, so the budget of 14 runs out within the body, after
    // writing has begun.
    EXPECT_FALSE(WriteNow(storage, "auto.sav", kSlotFileTag, kSlotFileVersion, "newer|||"));
    EXPECT_EQ(storage.GetError(), kSaveErrorNoSpace);
    // The budget is static and would also stop the writes below.
    SaveGameImpl::SetWriteBudgetForTest(-1);
    EXPECT_EQ(ReadBytes("auto.sav"), old);
    EXPECT_FALSE(HasTemporaryFile());

    // A folder under the target's name cannot be replaced by a file, so the write fails with the
    // access code and the folder stays.
    std::filesystem::create_directory(PathOf("prefs.sav"));
    EXPECT_FALSE(WriteNow(storage, "prefs.sav", kPrefsTag, kPrefsVersion, "x"));
    EXPECT_EQ(storage.GetError(), kSaveErrorAccess);
    EXPECT_TRUE(std::filesystem::is_directory(PathOf("prefs.sav")));

    // A user folder that cannot hold files (a file stands where the folder would be).
    WriteBytes("blocked", Bytes{1});
    storage.SetUserFolder("blocked/");
    EXPECT_FALSE(WriteNow(storage, "auto.sav", kSlotFileTag, kSlotFileVersion, "x|||"));
    EXPECT_EQ(storage.GetError(), kSaveErrorNotWritten);

    // A user folder whose path passes the longest path a file name may have says so.
    struct Lines
    {
        // Log sink that appends each line to the vector passed as its context.
        static void Collect(void* context, u32, s32, const char* line)
        {
            static_cast<std::vector<std::string>*>(context)->push_back(line);
        }
    };
    std::vector<std::string> lines;
    Log::Get().AddSink(&Lines::Collect, &lines);
    // The folder alone already has kMaxPath characters before its slash, so no file name fits
    // behind it.
    storage.SetUserFolder((std::string(File::kMaxPath, 'x') + "/").c_str());
    EXPECT_FALSE(WriteNow(storage, "auto.sav", kSlotFileTag, kSlotFileVersion, "x|||"));
    // The sink holds a pointer to the local vector and must be gone before the vector is.
    Log::Get().RemoveSink(&lines, &Lines::Collect);
    EXPECT_EQ(storage.GetError(), kSaveErrorNotWritten);
    EXPECT_THAT(lines, ::testing::Contains(
                           ::testing::HasSubstr("cannot save \"auto.sav\": the user folder's path is too long")));
}

TEST_F(SaveStorageTest, QueueWaitsForAGameOnlyForSlotFiles)
{
    SaveFrontEnd front(new SaveGameImpl());
    // Slot files need a loaded level: queue the requests directly.
    SaveWriteRequest autoSave;
    autoSave.name.Assign("auto.sav");
    autoSave.tag = kSlotFileTag;
    autoSave.version = kSlotFileVersion;
    autoSave.body.Assign("first|||");
    front.Enqueue(autoSave);
    // A second request under the same name replaces the queued one: with the options the queue
    // holds two entries, not three, and "second|||" is what reaches the disk.
    autoSave.body.Assign("second|||");
    front.Enqueue(autoSave);
    ASSERT_TRUE(front.WritePrefs(String("Options\n{\n}\n")));
    EXPECT_EQ(front.GetQueuedCount(), 2u);

    // No game: the options go out, the auto save waits.
    EXPECT_FALSE(front.Drain());
    // The options were queued behind the auto save, so a waiting request does not hold up those
    // after it; Drain answers false because one is left.
    EXPECT_TRUE(std::filesystem::exists(PathOf("prefs.sav")));
    EXPECT_FALSE(std::filesystem::exists(PathOf("auto.sav")));
    EXPECT_EQ(front.GetQueuedCount(), 1u);

    // The query is asked again on each attempt, so the next Update writes what waited.
    g_gameReady = true;
    front.Update(0.0f);
    EXPECT_EQ(front.GetQueuedCount(), 0u);
    EXPECT_EQ(ReadBytes("auto.sav"), StoredFile("GSWL", 11, "second|||"));
    EXPECT_EQ(ModalDialogs::GetCount(), 0u);
}

TEST_F(SaveStorageTest, DeleteAllRemovesOnlyTheUsersSaves)
{
    SaveGameImpl storage;
    // The folder is named relative to the user root, with its closing slash.
    storage.SetUserFolder("42/");
    ASSERT_TRUE(WriteNow(storage, "auto.sav", kSlotFileTag, kSlotFileVersion, "|||"));
    ASSERT_TRUE(WriteNow(storage, "prefs.sav", kPrefsTag, kPrefsVersion, ""));
    // These three must survive: a file in the user's folder that is no save, and two files outside
    // it, one of them with a save's extension.
    WriteBytes("42/notes.txt", Bytes{1});
    WriteBytes("screen.dat", Bytes{1});
    WriteBytes("other.sav", Bytes{1});
    storage.DeleteAll();
    EXPECT_FALSE(std::filesystem::exists(PathOf("42/auto.sav")));
    EXPECT_FALSE(std::filesystem::exists(PathOf("42/prefs.sav")));
    EXPECT_TRUE(std::filesystem::exists(PathOf("42/notes.txt")));
    EXPECT_TRUE(std::filesystem::exists(PathOf("screen.dat")));
    EXPECT_TRUE(std::filesystem::exists(PathOf("other.sav")));
}

// A writer killed at any point leaves the old file or the new one, whole.
TEST_F(SaveStorageTest, KilledWriterLeavesAWholeFile)
{
    // The bodies are large so that a write lasts long enough for a kill to land in it, and each is
    // filled with its own letter so that a mixture would show.
    const std::string oldBody = std::string(300000, 'o') + "|||";
    const std::string newBody = std::string(600000, 'n') + "|||";
    SaveGameImpl storage;
    // A whole file must be there before the first kill, or a read after an early kill would find
    // nothing.
    ASSERT_TRUE(WriteNow(storage, "auto.sav", kSlotFileTag, kSlotFileVersion, oldBody));
    // The child tells the parent when it starts writing, so the kill lands inside the write and
    // not in the process's start. Answers the microseconds from that signal to the child's end.
    const auto runWriter = [&](const std::string& body, int killAfterMicroseconds)
    {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        if (child == 0)
        {
            // The child leaves through _exit in both branches, so it never returns into the test
            // and cannot run TearDown, which would delete the folder under the parent.
            SaveGameImpl writer;
            const char signal = 1;
            if (write(ready[1], &signal, 1) != 1)
                _exit(2);
            _exit(WriteNow(writer, "auto.sav", kSlotFileTag, kSlotFileVersion, body) ? 0 : 1);
        }
        char signal = 0;
        // Blocks until the child's byte arrives; the clock and the delay start from there.
        EXPECT_EQ(read(ready[0], &signal, 1), 1);
        const auto start = std::chrono::steady_clock::now();
        if (killAfterMicroseconds >= 0)
        {
            usleep(useconds_t(killAfterMicroseconds));
            // A child that has already ended stays unreaped until waitpid, so the signal cannot
            // hit another process.
            kill(child, SIGKILL);
        }
        int status = 0;
        // Waiting here also makes sure that no writer is still at work when the file is read.
        waitpid(child, &status, 0);
        close(ready[0]);
        close(ready[1]);
        return int(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    };
    // An undisturbed write gives the scale for the delays.
    const int span = runWriter(oldBody, -1);
    std::mt19937 random(31);
    // Delays reach a quarter past the measured time: for a span of 800 microseconds they run from
    // 0 to 1000, so kills can land before, during and after the write.
    std::uniform_int_distribution<int> delay(0, span + span / 4);
    int sawNew = 0;
    for (int run = 0; run < 50; ++run)
    {
        SCOPED_TRACE(run);
        runWriter(run % 2 ? newBody : oldBody, delay(random));
        String body;
        ASSERT_TRUE(storage.Read("auto.sav", kSlotFileTag, kSlotFileVersion, body));
        const std::string text(body.CStr());
        ASSERT_TRUE(text == oldBody || text == newBody);
        sawNew += text == newBody ? 1 : 0;
    }
    // Only recorded, not checked: how many runs get the new file through depends on timing.
    RecordProperty("runs_with_new_file", sawNew);
}

// Two programs on one user folder write the same save at once: each write lands whole and is
// reported as written, and the file always holds one of the two saves.
TEST_F(SaveStorageTest, TwoProcessesSavingTheSameFileEachWriteWhole)
{
    // The two bodies differ in length and letter, so a file mixed from both writers equals
    // neither.
    const std::string parentBody = std::string(200000, 'p') + "|||";
    const std::string childBody = std::string(50000, 'c') + "|||";
    constexpr int kWrites = 150;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0)
    {
        SaveGameImpl writer;
        const char signal = 1;
        bool allWritten = write(ready[1], &signal, 1) == 1;
        // The write stands before the && so that it still runs after an earlier one failed.
        for (int i = 0; i < kWrites; ++i)
            allWritten = WriteNow(writer, "auto.sav", kSlotFileTag, kSlotFileVersion, childBody) && allWritten;
        _exit(allWritten ? 0 : 1);
    }
    char signal = 0;
    ASSERT_EQ(read(ready[0], &signal, 1), 1);
    SaveGameImpl storage;
    int failedWrites = 0;
    int brokenReads = 0;
    for (int i = 0; i < kWrites; ++i)
    {
        failedWrites += WriteNow(storage, "auto.sav", kSlotFileTag, kSlotFileVersion, parentBody) ? 0 : 1;
        String body;
        const bool read = storage.Read("auto.sav", kSlotFileTag, kSlotFileVersion, body);
        // A read that fails counts as broken too: the other process replacing the file must not
        // leave a moment without one.
        brokenReads += read && (body.CStr() == parentBody || body.CStr() == childBody) ? 0 : 1;
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(failedWrites, 0);
    EXPECT_EQ(brokenReads, 0);
    // The exit code means something only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a write of the other process failed";
    // Neither process may leave a temporary file behind.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder))
        EXPECT_EQ(entry.path().filename(), "auto.sav");
}
} // namespace

namespace
{
TEST_F(SaveStorageTest, DeletingASaveRemovesItsFileAndItsQueuedWriteAndRefusesPaths)
{
    SaveFrontEnd front(new SaveGameImpl());
    // WriteNow needs the concrete storage, while the front end hands out its interface.
    SaveGameImpl& storage = static_cast<SaveGameImpl&>(front.GetStorage());
    ASSERT_TRUE(WriteNow(storage, "a.sav", kSlotFileTag, kSlotFileVersion, "x|y|z"));
    WriteBytes("keep.sav", {1, 2, 3});
    ASSERT_TRUE(std::filesystem::exists(PathOf("a.sav")));

    // A write of the file still queued would bring it back after the delete.
    SaveWriteRequest again;
    again.name.Assign("a.sav");
    again.tag = kSlotFileTag;
    again.version = kSlotFileVersion;
    again.body.Assign("1|2|3");
    front.Enqueue(again);
    ASSERT_EQ(front.GetQueuedCount(), 1u);
    // The delete takes the file and the queued write of that name together.
    EXPECT_TRUE(front.DeleteFile("a.sav"));
    EXPECT_EQ(front.GetQueuedCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(PathOf("a.sav")));
    EXPECT_TRUE(front.DeleteFile("a.sav")); // already gone: no failure

    // Paths upwards, into a subfolder and from the root are refused, as are the empty name and
    // "..".
    for (const char* refused : {"../keep.sav", "sub/keep.sav", "/tmp/keep.sav", "", ".."})
    {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(front.DeleteFile(refused));
    }
    EXPECT_TRUE(std::filesystem::exists(PathOf("keep.sav")));
}
} // namespace
