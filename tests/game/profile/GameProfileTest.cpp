// The player's profile over an in-memory storage: the first load on "Profile Init", demo mode, the guards of
// every save operation, the device answers and the storage interface's answers.

#include "core/Stream.h"
#include "game/profile/GameOptionsTarget.h"
#include "game/profile/ModalDialog.h"
#include "game/profile/ProfileSaves.h"
#include "game/profile/SaveGameImpl.h"
#include "net/game/GameProfile.h"
#include "net/platform/NetProfile.h"
#include "net/transport/NetStartup.h"
#include "platform/service/PlatformService.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "tests/game/profile/UserFolderFixture.h"
#include "tests/platform/service/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Lines = std::vector<std::string>;

// What the storage was asked, kept outside it: in demo mode the storage goes with the front end.
struct StorageLog
{
    // Held by the methods here while they touch the calls, the files or the gate, because the
    // first load reaches the storage from the "Profile Init" thread while the test looks on.
    std::mutex mutex;
    Lines calls;
    std::map<std::string, std::string> files;
    bool selected = true;
    bool stillValid = true;
    bool removed = false;
    // While armed, the first look for "prefs.sav" waits until the test opens the gate.
    bool gateArmed = false;
    bool gateOpen = false;
    // Set by the storage once it has reached the gate, while gateOpen is set by the test. The one
    // condition variable serves both directions, so each wait checks its own flag.
    bool waiting = false;
    std::condition_variable changed;

    // Takes the mutex itself. A caller must not hold it already, since std::mutex cannot be locked
    // twice by one thread.
    void Note(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(mutex);
        calls.push_back(line);
    }
    // The calls that touch a file's contents or existence.
    Lines FileCalls()
    {
        // Returns a copy made under the lock. The filter goes by how a line starts, so "delete
        // all" and "delete corrupt save" count as file calls, while the token and hold lines do
        // not.
        std::lock_guard<std::mutex> guard(mutex);
        Lines out;
        for (const std::string& call : calls)
            if (call.rfind("read", 0) == 0 || call.rfind("write", 0) == 0 || call.rfind("delete", 0) == 0 ||
                call.rfind("exists", 0) == 0)
                out.push_back(call);
        return out;
    }
    void WaitUntilWaiting()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The flag is checked before sleeping, so nothing is missed when the loading thread
        // reached the gate first.
        changed.wait(lock, [this] { return waiting; });
    }
    void OpenGate()
    {
        std::lock_guard<std::mutex> guard(mutex);
        gateOpen = true;
        changed.notify_all();
    }
};

// Keeps files as entries of the log's map and notes each file operation there. Each method calls
// Note before it takes the lock, because Note locks the same mutex. The log is held by reference
// and must outlive the storage.
class MemoryStorage final : public SaveGameIFace
{
public:
    explicit MemoryStorage(StorageLog& log) : m_log(log) {}

    bool Write(const SaveWriteRequest& request) override
    {
        m_log.Note(std::string("write ") + request.name.CStr());
        std::lock_guard<std::mutex> guard(m_log.mutex);
        m_log.files[request.name.CStr()] = request.body.CStr();
        return true;
    }
    bool Read(const char* name, u32, u32, String& body) override
    {
        m_log.Note(std::string("read ") + name);
        std::lock_guard<std::mutex> guard(m_log.mutex);
        const auto found = m_log.files.find(name);
        if (found == m_log.files.end())
        {
            // A missing file is reported as an error code besides the false result.
            SetError(kSaveErrorNotFound);
            return false;
        }
        body.Assign(found->second.c_str());
        return true;
    }
    bool Delete(const char* name) override
    {
        m_log.Note(std::string("delete ") + name);
        std::lock_guard<std::mutex> guard(m_log.mutex);
        m_log.files.erase(name);
        return true;
    }
    void DeleteAll() override
    {
        m_log.Note("delete all");
        std::lock_guard<std::mutex> guard(m_log.mutex);
        m_log.files.clear();
    }
    bool CanSave() override { return true; }
    bool Exists(const char* name) override
    {
        m_log.Note(std::string("exists ") + name);
        std::unique_lock<std::mutex> lock(m_log.mutex);
        if (m_log.gateArmed && std::strcmp(name, "prefs.sav") == 0)
        {
            // Disarmed before waiting, so only the first look for the preferences stops here and
            // later ones pass straight through.
            m_log.gateArmed = false;
            m_log.waiting = true;
            m_log.changed.notify_all();
            // The wait releases the mutex while it sleeps; otherwise WaitUntilWaiting and OpenGate
            // could not get it and both threads would hang.
            m_log.changed.wait(lock, [this] { return m_log.gateOpen; });
        }
        return m_log.files.count(name) != 0;
    }
    bool IsDeviceSelected() override { return m_log.selected; }
    bool IsDeviceRemoved() override { return m_log.removed; }
    bool IsDeviceStillValid() override { return m_log.stillValid; }
    s32 TakeOverwriteToken() override
    {
        m_log.Note("take token");
        // A value other than the 0 that the file storage returns, so that "return token 7" proves
        // this very token came back.
        return 7;
    }
    void ReturnOverwriteToken(s32 token) override { m_log.Note("return token " + std::to_string(token)); }
    void ReleaseDeviceHold() override { m_log.Note("release hold"); }
    void DeleteCorruptSave() override { m_log.Note("delete corrupt save"); }
    const SaveStorageInfo& GetStorageInfo(bool*, bool*) override { return m_info; }

private:
    StorageLog& m_log;
    SaveStorageInfo m_info;
};

// Records what reaches the engine, and on which thread.
struct ThreadTarget final : GameOptionsTarget
{
    void SetCategoryVolume(const Name& category, float volume) override
    {
        Note(std::string("volume ") + category.Text() + " " + std::to_string(volume));
    }
    void SetKeyboardControls(const ControllerConfig&, bool) override { Note("keyboard"); }
    void SetGamepadControls(const ControllerConfig&, bool) override { Note("gamepad"); }
    bool IsGamepadActive() override { return false; }
    bool IsGameRunning() override { return gameRunning; }
    void SendCameraOptions() override { Note("camera options"); }

    void Note(const std::string& line)
    {
        calls.push_back(line);
        // The flag is never cleared again, so a single call from another thread at any time during
        // the test is caught.
        if (std::this_thread::get_id() != mainThread)
            offMainThread = true;
    }

    Lines calls;
    // Taken when the target is constructed, so the target has to be made on the thread that runs
    // the updates, as the fixture does.
    std::thread::id mainThread = std::this_thread::get_id();
    bool offMainThread = false;
    bool gameRunning = false;
};

// The platform service over a rendezvous folder of its own, for the given user (0: the login's).
bool StartPlatformService(const TempFolder& folder, u64 userId)
{
    PlatformServiceSettings settings;
    settings.rendezvousFolder = folder.Path();
    settings.userId = userId;
    // The settings and the enable switch must be in place before NetStartup, which starts the
    // service and returns 0 on success. Each successful start needs a NetShutdown later.
    NetSetPlatformServiceSettings(settings);
    NetSetPlatformServiceEnabled(true);
    return NetStartup() == 0;
}

// The saves factory is a plain function that receives only the profile, so the log and the target
// of the running test reach it through these two pointers, set in SetUp.
StorageLog* s_log = nullptr;
ThreadTarget* s_target = nullptr;

// Stands in for the real factory: each profile gets new saves with a storage of its own over the
// shared log. That is why two profiles in one test see the same files.
GameProfileSaves* MakeMemorySaves(GameProfile& profile)
{
    ProfileSaves* saves = new ProfileSaves(new MemoryStorage(*s_log));
    saves->SetProfile(&profile);
    saves->SetOptionsTarget(s_target);
    ProfileSaves::SetActive(saves);
    return saves;
}

// A profile that counts its hooks; a guest when told.
class CountingProfile final : public GameProfile
{
public:
    explicit CountingProfile(bool guest = false) : GameProfile(0), m_guest(guest) {}
    bool IsGuest() const override { return m_guest; }
    void OnSecondElapsed() override { ++seconds; }
    void OnInitialized() override { ++initialized; }

    // Atomic, so that the hook may be counted on one thread while the test reads the count on
    // another.
    std::atomic<int> initialized{0};
    int seconds = 0;

private:
    bool m_guest;
};

class GameProfileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ModalDialogs::Clear(true);
        s_log = &m_log;
        s_target = &m_target;
        // Must be set before a profile is initialized, or the profile would not get the in-memory
        // saves.
        GameProfile::SetSavesFactory(&MakeMemorySaves);
        // Slot files and the autosave need a level: one world stands for it.
        m_simulation = new SimulationManager;
        m_simulation->AddWorld(new SimWorld(0, nullptr));
    }
    void TearDown() override
    {
        // The factory is static and leads to members of this fixture, so it is taken out before
        // they are destroyed.
        GameProfile::SetSavesFactory(nullptr);
        delete m_simulation;
        ModalDialogs::Clear(true);
        if (m_serviceStarted)
        {
            // The missing user is static state too; left in place it would sign out the tests that
            // follow.
            PlatformService::SetAccessorNull(PlatformService::Accessor::User, false);
            NetShutdown();
        }
    }

    // The cast holds because the factory above makes nothing but ProfileSaves.
    static ProfileSaves& Saves(GameProfile& profile) { return *static_cast<ProfileSaves*>(profile.GetSaves()); }

    // The platform service runs but reports no user: nobody is signed in locally.
    void SignOutLocally()
    {
        ASSERT_TRUE(StartPlatformService(m_service, 0));
        // Set only after a successful start, so TearDown shuts down just what was really started.
        m_serviceStarted = true;
        PlatformService::SetAccessorNull(PlatformService::Accessor::User, true);
    }

    // Runs Updates until "Profile Init" is joined.
    static void UpdateUntilJoined(GameProfile& profile)
    {
        // The join happens inside Update, so waiting alone would never end the first load. 500
        // rounds with a pause of 2 ms allow at least a second before the test fails instead of
        // hanging.
        for (int i = 0; i < 500 && profile.GetAsyncInit(); ++i)
        {
            profile.Update(0.016f);
            if (profile.GetAsyncInit())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_FALSE(profile.GetAsyncInit());
    }

    StorageLog m_log;
    ThreadTarget m_target;
    SimulationManager* m_simulation = nullptr;
    TempFolder m_service;
    bool m_serviceStarted = false;
};

TEST_F(GameProfileTest, DemoModeReadsAndWritesNothingAndKeepsTheDefaults)
{
    // Both files hold something that a load would pick up; the volume of 0.25 would show in the
    // options if demo mode read it.
    m_log.files["prefs.sav"] = "GameOptions\n{\n\tMusicVolume = 0.25;\n}\n";
    m_log.files["auto.sav"] = "a|b|c|";
    CountingProfile profile;
    profile.Initialize(GameProfile::kDemoModeFlag, true);
    EXPECT_TRUE(profile.IsDemoMode());
    EXPECT_FALSE(profile.GetAsyncInit()) << "no first load in demo mode";
    EXPECT_EQ(profile.initialized, 1);
    ProfileSaves& saves = Saves(profile);
    // Demo mode drops the front end and the storage with it, yet the log can still be asked
    // afterwards because the fixture owns it.
    EXPECT_EQ(saves.GetFrontEnd(), nullptr);

    EXPECT_FALSE(saves.LoadOptions());
    EXPECT_FALSE(saves.SaveOptions());
    EXPECT_FALSE(saves.HasSave(true));
    EXPECT_FLOAT_EQ(saves.GetOptions().MusicVolume, 1.0f);
    for (int i = 0; i < 3; ++i)
        profile.Update(0.016f);
    EXPECT_TRUE(m_log.FileCalls().empty());
}

TEST_F(GameProfileTest, TheFirstUpdateRunsTheSecondHookAndThenOncePerSecond)
{
    CountingProfile profile;
    profile.Initialize(0, false);
    profile.Update(0.016f);
    // The first update counts at once. After it, 60 steps of 0.016 s make 0.96 s, or 0.976 s with
    // the first step, which is still below a second; 0.05 s more passes it either way.
    EXPECT_EQ(profile.seconds, 1);
    for (int i = 0; i < 60; ++i) // 0.96 s
        profile.Update(0.016f);
    EXPECT_EQ(profile.seconds, 1);
    profile.Update(0.05f);
    EXPECT_EQ(profile.seconds, 2);
}

TEST_F(GameProfileTest, WithoutLocalSignInNoFirstLoadRunsAndNoOptionsLoad)
{
    // Comes before the profile is made and initialized, because Initialize decides by the sign-in
    // whether a first load starts.
    SignOutLocally();
    m_log.files["prefs.sav"] = "GameOptions\n{\n\tMusicVolume = 0.25;\n}\n";
    CountingProfile profile;
    ASSERT_FALSE(profile.IsSignedInLocally());
    profile.Initialize(0, true);
    EXPECT_FALSE(profile.GetAsyncInit());
    // The hook runs once even though no load took place, so code waiting for it is not left
    // hanging.
    EXPECT_EQ(profile.initialized, 1);
    profile.Update(0.016f);
    EXPECT_TRUE(m_log.FileCalls().empty());
    EXPECT_FLOAT_EQ(Saves(profile).GetOptions().MusicVolume, 1.0f);
}

// The first load runs on "Profile Init" under the lock: the main thread sees it running, the front end writes
// nothing meanwhile, and what the load applies reaches the engine on the main thread once it is joined.
TEST_F(GameProfileTest, TheAsynchronousFirstLoadAppliesOnTheMainThreadAfterTheJoin)
{
    m_log.files["prefs.sav"] = "GameOptions\n{\n\tMusicVolume = 0.5;\n}\n";
    // Armed before Initialize, since the thread may look for the preferences at any moment after
    // that call.
    m_log.gateArmed = true;
    CountingProfile profile;
    profile.Initialize(0, true);
    EXPECT_TRUE(profile.GetAsyncInit());
    // From here the load is held inside Exists, so the checks below do not depend on timing: it
    // has certainly begun and cannot have finished.
    m_log.WaitUntilWaiting();
    ASSERT_NE(Saves(profile).GetFrontEnd(), nullptr);
    EXPECT_TRUE(Saves(profile).GetFrontEnd()->IsLoading());
    EXPECT_TRUE(profile.GetAsyncInit());
    // Still empty while the load runs; the engine calls appear only after the join.
    EXPECT_TRUE(m_target.calls.empty());
    // Without this the loading thread would never end and the updates below could not join it.
    m_log.OpenGate();

    UpdateUntilJoined(profile);
    EXPECT_EQ(profile.initialized, 1);
    EXPECT_FALSE(m_target.offMainThread);
    EXPECT_FLOAT_EQ(Saves(profile).GetOptions().MusicVolume, 0.5f);
    // Searched for and not compared as a whole list, because the load may apply other options
    // besides the volume.
    EXPECT_NE(std::find(m_target.calls.begin(), m_target.calls.end(), "volume music 0.500000"), m_target.calls.end());
    EXPECT_FALSE(Saves(profile).GetFrontEnd()->IsLoading());
}

// While the busy word is set (the first load runs on another thread) the pump writes nothing; the write
// waits for the word to clear.
TEST_F(GameProfileTest, TheFrontEndWritesNothingWhileItsBusyWordIsSet)
{
    SaveFrontEnd frontEnd(new MemoryStorage(m_log));
    // The exchange returns the previous word: 0 here because nobody was loading, and 1 when it is
    // cleared below.
    EXPECT_EQ(frontEnd.ExchangeBusyWord(1), 0u);
    // True means that the write was accepted into the queue; nothing has reached the storage yet.
    ASSERT_TRUE(frontEnd.WritePrefs(String("GameOptions\n{\n}\n")));
    frontEnd.Update(0.016f);
    EXPECT_TRUE(m_log.FileCalls().empty());
    EXPECT_EQ(frontEnd.ExchangeBusyWord(0), 1u);
    frontEnd.Update(0.016f);
    EXPECT_EQ(m_log.FileCalls(), Lines{"write prefs.sav"});
}

// Every save operation refuses without a front end, without local sign-in and for a guest, touching no file;
// the reads that could have succeeded ask the player to sign in when that is what is missing.
TEST_F(GameProfileTest, SaveOperationsAreGuardedByDemoModeSignInAndGuests)
{
    struct Operation
    {
        const char* name;
        std::function<bool(ProfileSaves&)> run;
        // Whether a missing sign-in opens a dialog. The operations marked false fail silently in
        // that case as well.
        bool asksToSignIn;
    };
    const Operation operations[] = {
        {"WriteSaveGame", [](ProfileSaves& s) { return s.WriteSaveGame("slot1.sav", String("text")); }, false},
        {"LoadSaveGame",
         [](ProfileSaves& s)
         {
             String text;
             return s.LoadSaveGame("slot1.sav", text);
         },
         true},
        {"GetSaveSlotText",
         [](ProfileSaves& s)
         {
             String text;
             return s.GetSaveSlotText(text, 0);
         },
         false},
        {"WriteAutoSave", [](ProfileSaves& s) { return s.WriteAutoSave(String("text")); }, false},
        {"LoadAutoSave", [](ProfileSaves& s) { return s.LoadAutoSave(); }, true},
        {"ClearSaveGames",
         [](ProfileSaves& s)
         {
             s.ClearSaveGames();
             // ClearSaveGames returns nothing, so the wrapper reports a refusal itself; for this
             // operation the proof lies in the untouched files and the dialog count.
             return false;
         },
         true},
        {"DeleteSaveGame", [](ProfileSaves& s) { return s.DeleteSaveGame("slot1.sav"); }, false},
        {"SaveOptions", [](ProfileSaves& s) { return s.SaveOptions(); }, false},
        {"SaveUnlocks", [](ProfileSaves& s) { return s.SaveUnlocks(); }, false},
    };
    enum Refusal
    {
        kDemo,
        kSignedOut,
        kGuest
    };
    // The signed-out round starts the platform service and leaves it running for the guest round.
    // Only the missing user is undone at the end of each round.
    for (const Refusal refusal : {kDemo, kSignedOut, kGuest})
    {
        if (refusal == kSignedOut)
            SignOutLocally();
        CountingProfile profile(refusal == kGuest);
        profile.Initialize(refusal == kDemo ? GameProfile::kDemoModeFlag : 0u, false);
        // Put in place after Initialize, so that each operation would find a file to work on if
        // its guard let it through.
        m_log.files["auto.sav"] = "abc|def|ghi|";
        m_log.files["slot1.sav"] = "abc|def|ghi|";
        // Drops whatever Initialize itself asked of the storage, leaving only the calls of the
        // operations.
        m_log.calls.clear();
        for (const Operation& op : operations)
        {
            SCOPED_TRACE(std::string(op.name) + " refusal " + std::to_string(int(refusal)));
            ModalDialogs::Clear();
            EXPECT_FALSE(op.run(Saves(profile)));
            // A write that slipped past the guard would still sit in the queue; draining brings it
            // into the log, where the next check sees it.
            Saves(profile).Drain();
            EXPECT_TRUE(m_log.FileCalls().empty());
            EXPECT_EQ(ModalDialogs::GetCount(), op.asksToSignIn && refusal == kSignedOut ? 1u : 0u);
        }
        PlatformService::SetAccessorNull(PlatformService::Accessor::User, false); // the guest is signed in
    }
}

TEST_F(GameProfileTest, SignedInSaveOperationsReachTheStorage)
{
    m_log.files["auto.sav"] = "abc|de|ghi|";
    CountingProfile profile;
    profile.Initialize(0, false);
    ProfileSaves& saves = Saves(profile);
    // Comes first because the slot texts are the parts of the loaded auto save, split at the bars:
    // "abc", "de" and "ghi" for slots 0, 1 and 2.
    ASSERT_TRUE(saves.LoadAutoSave());
    String text;
    ASSERT_TRUE(saves.GetSaveSlotText(text, 0));
    EXPECT_STREQ(text.CStr(), "abc");
    EXPECT_FALSE(saves.GetSaveSlotText(text, 1)) << "a two-character slot text is refused";
    ASSERT_TRUE(saves.GetSaveSlotText(text, 2));
    EXPECT_STREQ(text.CStr(), "ghi");

    m_log.files["slot2.sav"] = "x|y|z|";
    EXPECT_TRUE(saves.DeleteSaveGame("slot2.sav"));
    EXPECT_EQ(m_log.files.count("slot2.sav"), 0u);
    saves.ClearSaveGames();
    EXPECT_TRUE(m_log.files.empty());
    // The remembered answer is cleared along with the files, so it does not go on reporting a save
    // that is gone.
    EXPECT_FALSE(saves.HasSave(false));
    saves.DeleteCorruptSave();
    EXPECT_EQ(m_log.FileCalls().back(), "delete corrupt save");
}

// What the session layer asks of the profile: whether the selected device went away, the options the other
// players see (the camera part, byte for byte), and a match's end storing the unlock progress unless the player
// is a guest.
TEST_F(GameProfileTest, TheSessionsQuestionsReachTheSaves)
{
    CountingProfile profile;
    profile.Initialize(0, false);
    EXPECT_FALSE(profile.IsSaveDeviceRemoved());
    // The removal is reported only while a device is selected, so both flags are tried together
    // and then put back for the rest of the test.
    m_log.removed = true;
    EXPECT_TRUE(profile.IsSaveDeviceRemoved());
    m_log.selected = false; // nothing selected, so nothing was removed
    EXPECT_FALSE(profile.IsSaveDeviceRemoved());
    m_log.selected = true;
    m_log.removed = false;

    GameOptions& options = Saves(profile).GetOptions();
    options.CameraRotationSensitivity = 2.5f;
    options.CameraMoveSensitivity = -1.0f;
    options.InvertCameraX = true;
    options.InvertCameraY = false;
    Array<u8> bytes;
    ArrayWriter writer(bytes);
    profile.WriteSharedOptions(writer);
    // 2.5f is 0x40200000 and -1.0f is 0xBF800000, both low byte first, then the flags 1 and 0: ten
    // bytes in all.
    EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.end()),
              (std::vector<u8>{0x00, 0x00, 0x20, 0x40, 0x00, 0x00, 0x80, 0xBF, 0x01, 0x00}));

    m_log.files.erase("unlocks.sav");
    profile.AddRecentMatch();
    // The end of the match only queues the unlock progress; the file appears once the queue is
    // drained.
    Saves(profile).Drain();
    EXPECT_EQ(m_log.files.count("unlocks.sav"), 1u);

    CountingProfile guest(true);
    guest.Initialize(0, false);
    // The file written for the first player is removed, so that its absence below can only come
    // from the guest's refusal.
    m_log.files.erase("unlocks.sav");
    guest.AddRecentMatch();
    Saves(guest).Drain();
    EXPECT_EQ(m_log.files.count("unlocks.sav"), 0u);
}

TEST_F(GameProfileTest, TheSaveFolderIsThePlatformUsersIdOrEmpty)
{
    // Starts with other text to show that the folder is overwritten even when there is no user to
    // name.
    String folder("stale");
    // These saves have no profile at all, which must give the same result as a profile without a
    // platform user.
    ProfileSaves alone(new MemoryStorage(m_log));
    alone.GetSaveFolder(folder);
    EXPECT_STREQ(folder.CStr(), "");

    CountingProfile profile;
    profile.Initialize(0, false);
    Saves(profile).GetSaveFolder(folder);
    EXPECT_STREQ(folder.CStr(), "") << "without the platform service there is no platform user";

    ASSERT_TRUE(StartPlatformService(m_service, 76561000000007042ull));
    m_serviceStarted = true;
    // The same saves now give another answer without a new Initialize, so the folder follows the
    // current platform user. The closing slash lets a file name be appended directly.
    Saves(profile).GetSaveFolder(folder);
    EXPECT_STREQ(folder.CStr(), "76561000000007042/");
}

// The statistics reader exists while the player is signed in online, outside demo mode; a request is pending
// until the reader stops being busy, and a sign-out deletes it.
TEST_F(GameProfileTest, StatisticsFollowTheOnlineSignIn)
{
    ASSERT_TRUE(StartPlatformService(m_service, 0));
    m_serviceStarted = true;
    {
        // The inner scope ends the demo profile before the signed-in one is made.
        CountingProfile demo;
        demo.Initialize(GameProfile::kDemoModeFlag, false);
        EXPECT_FALSE(demo.RequestStatistics());
        EXPECT_EQ(demo.GetStatReader(), nullptr);
    }
    CountingProfile profile;
    profile.Initialize(0, false);
    ASSERT_NE(profile.GetStatReader(), nullptr);
    // Initialize has already sent the first request; the next update finds the reader no longer
    // busy and ends the wait.
    EXPECT_TRUE(profile.IsStatisticsPending());
    profile.Update(0.016f);
    EXPECT_FALSE(profile.IsStatisticsPending());
    // The end of a match asks for the statistics again, so the request is pending once more when
    // the sign-out comes.
    profile.AddRecentMatch();
    EXPECT_TRUE(profile.IsStatisticsPending());

    // The sign-out takes effect in the next Update, which deletes the reader, drops the pending
    // request and leaves the event to be collected.
    PlatformService::SetLoggedOn(false);
    profile.Update(0.016f);
    EXPECT_EQ(profile.GetStatReader(), nullptr);
    EXPECT_FALSE(profile.IsStatisticsPending());
    EXPECT_EQ(profile.GetPendingEvent(), s32(GameProfile::kEventLoggedOff));
    // Put back because the flag belongs to the static service and not to this fixture.
    PlatformService::SetLoggedOn(true);
}

// Looking again (button 2) checks on a later frame; any other answer goes on without saves.
TEST_F(GameProfileTest, TheNoDeviceAnswerLooksAgainOrForgetsTheSaves)
{
    // Set before Initialize, which looks for the device and opens the first dialog itself.
    m_log.selected = false;
    m_log.files["auto.sav"] = "abc|def|ghi|";
    CountingProfile profile;
    profile.Initialize(0, false);
    ProfileSaves& saves = Saves(profile);
    ASSERT_EQ(ModalDialogs::GetCount(), 1u);
    EXPECT_EQ(ModalDialogs::GetNewest().buttonSet, 1);

    ModalDialogs::Close(2);
    EXPECT_EQ(ModalDialogs::GetCount(), 0u);
    profile.Update(0.016f);
    ASSERT_EQ(ModalDialogs::GetCount(), 1u) << "the check ran again";
    EXPECT_EQ(ModalDialogs::GetNewest().buttonSet, 3);

    // One chapter is added so that the count of 0 below proves the chapters are forgotten together
    // with the saves.
    saves.GetChapters().Add(CheckpointData());
    // A device is available when the player answers, so what is lost below comes from the answer
    // and not from a missing device.
    m_log.selected = true;
    ModalDialogs::Close(1);
    EXPECT_FALSE(saves.HasSave(false));
    EXPECT_FALSE(saves.HasPreferences());
    EXPECT_EQ(saves.GetChapters().Count(), 0u);
    profile.Update(0.016f);
    EXPECT_EQ(ModalDialogs::GetCount(), 0u);
}

// A device chosen again while a game runs over an existing autosave warns of the overwrite; refusing gives the
// token back, and only a device that did not survive (or looking again) checks once more.
TEST_F(GameProfileTest, TheOverwriteWarningGivesTheTokenBackOnRefusal)
{
    struct Case
    {
        s32 answer;
        bool stillValid;
        bool checksAgain;
        bool returnsToken;
    };
    // Refusing on a valid device returns the token and ends there. Refusing on one that did not
    // survive returns it and checks again. Looking again also repeats the check but gives no token
    // back.
    const Case cases[] = {{1, true, false, true}, {1, false, true, true}, {2, true, true, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("answer " + std::to_string(c.answer) + " valid " + std::to_string(c.stillValid));
        ModalDialogs::Clear();
        m_log.selected = false;
        m_log.stillValid = c.stillValid;
        m_log.files["auto.sav"] = "abc|def|ghi|";
        // The warning needs both a running game and the auto save placed above.
        m_target.gameRunning = true;
        CountingProfile profile;
        profile.Initialize(0, false);
        // The device appears between the first dialog and its answer, so the next update finds it
        // newly chosen.
        m_log.selected = true;
        ModalDialogs::Close(2);
        m_log.calls.clear();
        profile.Update(0.016f);
        ASSERT_EQ(ModalDialogs::GetCount(), 1u);
        EXPECT_EQ(ModalDialogs::GetNewest().buttonSet, 3);
        // The whole list is compared, so the order counts: the auto save is looked for first, then
        // the token is taken, and the hold on the device is released last.
        EXPECT_EQ(m_log.calls, (Lines{"exists auto.sav", "take token", "release hold"}));

        m_log.calls.clear();
        ModalDialogs::Close(c.answer);
        const bool returned = std::find(m_log.calls.begin(), m_log.calls.end(), "return token 7") != m_log.calls.end();
        EXPECT_EQ(returned, c.returnsToken);
        profile.Update(0.016f);
        // A repeated check meets the same conditions and opens a dialog again, so a count of 1
        // shows that it ran.
        EXPECT_EQ(ModalDialogs::GetCount(), c.checksAgain ? 1u : 0u);
    }
}

TEST(SaveGameImplTest, TheFileStorageAnswersAsAlwaysPresent)
{
    SaveGameImpl storage;
    GameOptions options;
    // A copy taken before the call: the file storage answers true but leaves the volume as it was.
    const GameOptions before = options;
    EXPECT_TRUE(storage.AdjustDefaultOptions(options));
    EXPECT_EQ(options.MusicVolume, before.MusicVolume);
    EXPECT_EQ(storage.TakeOverwriteToken(), 0);
    storage.ReturnOverwriteToken(5);
    storage.ReleaseDeviceHold();
    storage.SelectDevice(false, SaveGameIFace::kDeviceSize);
    storage.SelectDevice(true, SaveGameIFace::kDeviceSize);
    EXPECT_TRUE(storage.IsDeviceStillValid());
    EXPECT_TRUE(storage.IsDeviceSelected());
    EXPECT_FALSE(storage.IsDeviceRemoved());
    EXPECT_FALSE(storage.IsDeviceQueryBusy());
    EXPECT_TRUE(storage.RefreshContents());
    storage.BeginRefresh();
    // Both flags start as true, so reading false afterwards proves that GetStorageInfo wrote to
    // each of them.
    bool first = true;
    bool second = true;
    EXPECT_TRUE(storage.GetStorageInfo(&first, &second).description.IsEmpty());
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    EXPECT_FALSE(storage.IsSaveCorrupt());
    EXPECT_FALSE(storage.IsSaveOwnedByOtherUser());
    storage.DeleteCorruptSave();
    // Checked last, so it covers all the calls above, including those that return nothing.
    EXPECT_EQ(storage.GetError(), kSaveErrorNone);
}

class ClearSavesTest : public UserFolderTest
{
};

TEST_F(ClearSavesTest, ClearSaveGamesDeletesTheUserFoldersSaves)
{
    // Four bytes do for each file because clearing goes by the file and not by its contents. The
    // text file beside them shows that not everything in the folder is deleted.
    for (const char* name : {"auto.sav", "prefs.sav", "slot1.sav"})
        WriteBytes(name, {'G', 'S', 'W', 'L'});
    WriteBytes("notes.txt", {'x'});
    ProfileSaves saves;
    saves.ClearSaveGames();
    EXPECT_FALSE(std::filesystem::exists(PathOf("auto.sav")));
    EXPECT_FALSE(std::filesystem::exists(PathOf("prefs.sav")));
    EXPECT_FALSE(std::filesystem::exists(PathOf("slot1.sav")));
    EXPECT_TRUE(std::filesystem::exists(PathOf("notes.txt")));
}
// With a platform user the files live in the user's own folder, made on the first write, and clearing the saves
// leaves the folder user's other files alone.
TEST_F(ClearSavesTest, APlatformUsersSavesLiveInTheUsersFolder)
{
    TempFolder service;
    ASSERT_TRUE(StartPlatformService(service, 76561000000007043ull));
    {
        // The profile is declared before the saves and so is destroyed after them, which matters
        // because the saves and their storage keep a pointer to it. The scope ends both before
        // NetShutdown.
        GameProfile profile(0);
        ProfileSaves saves(new SaveGameImpl(&profile));
        saves.SetProfile(&profile);
        // Written to the parent folder, outside the platform user's own, so clearing must leave it
        // alone.
        WriteBytes("auto.sav", {'G', 'S', 'W', 'L'});
        EXPECT_TRUE(saves.SaveOptions());
        saves.Drain();
        EXPECT_TRUE(std::filesystem::exists(PathOf("76561000000007043/prefs.sav")));
        saves.ClearSaveGames();
        EXPECT_FALSE(std::filesystem::exists(PathOf("76561000000007043/prefs.sav")));
        EXPECT_TRUE(std::filesystem::exists(PathOf("auto.sav"))) << "not this user's";
    }
    NetShutdown();
}
} // namespace
