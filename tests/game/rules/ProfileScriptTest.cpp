/*
 * Runs short Lua chunks against the profile and game script libraries and compares the text of
 * their results, along with what the options push to the engine. The base fixture gives a user
 * folder, a Lua state with the profile table, and one active ProfileSaves whose options target
 * records calls. A second fixture adds the game table to the same state. Which saves are active is
 * global state that several tests swap, so TearDown clears it before deleting them. Tests that
 * start the network or a graphics device undo that themselves.
 */
#include "game/rules/ProfileScriptFunctions.h"
#include "game/rules/RulesScriptFunctions.h"

#include "app/SessionManagerCallbacks.h"
#include "app/script/ScriptFunctionTable.h"
#include "game/profile/GameOptionsTarget.h"
#include "game/profile/ModalDialog.h"
#include "game/profile/ProfileSaves.h"
#include "game/rules/ScreenSettings.h"
#include "net/game/SessionManager.h"
#include "net/transport/NetSocket.h"
#include "net/transport/NetStartup.h"
#include "tests/game/profile/UserFolderFixture.h"
#include "tests/render/device_d3d11/Dx11RegisteredDevice.h"
#include "ui/UiResources.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
// Records what reaches the engine, one line per call.
struct ScriptTarget final : GameOptionsTarget
{
    // std::to_string prints a float with six decimals, so a volume of 0.5 for music is recorded as
    // "volume music 0.500000", and the expected lines have to be written that way.
    void SetCategoryVolume(const Name& category, float volume) override
    {
        calls.push_back(std::string("volume ") + category.Text() + " " + std::to_string(volume));
    }
    void SetBrightness(float brightness) override { calls.push_back("brightness " + std::to_string(brightness)); }
    void SetAntiAliasing(s32 quality) override { calls.push_back("aa " + std::to_string(quality)); }
    void PlayCue(const char* cue) override { calls.push_back(std::string("cue ") + cue); }
    void SetKeyboardControls(const ControllerConfig&, bool) override {}
    void SetGamepadControls(const ControllerConfig&, bool) override {}
    bool IsGamepadActive() override { return false; }
    bool SetTextLanguage(s32) override { return true; }
    bool SetVoiceLanguage(s32) override { return true; }
    void SelectLanguagePacks(s32) override {}

    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

class ProfileScriptTest : public UserFolderTest
{
protected:
    void SetUp() override
    {
        UserFolderTest::SetUp();
        ProfileScriptFunctions::Register();
        m_state = luaL_newstate();
        GetScriptTable(ScriptLibrary::Profile).Register(m_state);
        lua_pop(m_state, 1);
        m_saves = new ProfileSaves();
        m_saves->SetOptionsTarget(&m_target);
        ProfileSaves::SetActive(m_saves);
    }
    void TearDown() override
    {
        // The active pointer is cleared before the delete, otherwise script functions could still
        // reach freed saves.
        ProfileSaves::SetActive(nullptr);
        delete m_saves;
        lua_close(m_state);
        UserFolderTest::TearDown();
    }

    // The chunk's results as text, separated by spaces ("nil" for a nil, "-" for no result at all).
    std::string Run(const std::string& chunk)
    {
        // Results are whatever lies above this level, and both ways out cut the stack back to it,
        // so one Run does not see the values of another.
        const int top = lua_gettop(m_state);
        if (luaL_dostring(m_state, chunk.c_str()) != 0)
        {
            // The message is copied into a std::string first, because the text belongs to Lua and
            // may be collected once the stack is cut back.
            std::string error = lua_tostring(m_state, -1);
            lua_settop(m_state, top);
            return "error: " + error;
        }
        std::string out;
        for (int i = top + 1; i <= lua_gettop(m_state); ++i)
        {
            if (!out.empty())
                out += " ";
            // Booleans and nils are sorted out first, because lua_tostring converts just strings
            // and numbers and gives a null pointer for these, which must not be appended to a
            // std::string.
            if (lua_isboolean(m_state, i))
                out += lua_toboolean(m_state, i) ? "true" : "false";
            else if (lua_isnil(m_state, i))
                out += "nil";
            else
                out += lua_tostring(m_state, i);
        }
        // Taken before the stack is cut back, since afterwards it would hold for any chunk. It
        // keeps an empty string apart from no result: GetChapterFileName(-1) reads as "" and
        // GetChapterFileName() as "-".
        const bool none = lua_gettop(m_state) == top;
        lua_settop(m_state, top);
        return none ? "-" : out;
    }

    lua_State* m_state = nullptr;
    ProfileSaves* m_saves = nullptr;
    ScriptTarget m_target;
};

// The recorded lines tell two kinds of setter apart: switches, sensitivities and the difficulty
// change the stored options alone, while a volume or the gamma also calls the target within the
// same chunk.
TEST_F(ProfileScriptTest, SettersChangeTheOptionsAndOnlyTheVolumesAndGammaReachTheEngineAtOnce)
{
    EXPECT_EQ(Run("profile.EnableBloom(false) return profile.IsBloomEnabled()"), "false");
    EXPECT_EQ(Run("profile.SetCameraMoveSensitivity(2.5) return profile.GetCameraMoveSensitivity()"), "2.5");
    EXPECT_EQ(Run("profile.SetDifficultyLevel('Hard') return profile.GetDifficultyLevel()"), "Hard");
    EXPECT_TRUE(m_target.calls.empty()) << "a switch waits for the next apply";

    EXPECT_EQ(Run("profile.SetMusicVolume(0.5) profile.SetGamma(0.25) return profile.GetMusicVolume()"), "0.5");
    EXPECT_EQ(m_target.calls, (Calls{"volume music 0.500000", "brightness 0.250000"}));

    m_target.calls.clear();
    EXPECT_EQ(Run("profile.SetFXVolume(0.75)"), "-");
    EXPECT_EQ(m_target.calls, (Calls{"volume FX 0.750000", "volume UI 0.750000", "volume Ambience 0.750000",
                                     "volume Voice 0.750000", "cue UI/TextBubble/GUI_TextBubble"}));
    EXPECT_FLOAT_EQ(m_saves->GetOptions().FXVolume, 0.75f);
}

TEST_F(ProfileScriptTest, AntiAliasingIsAppliedByTheNextUpdateOnlyWhenItChanged)
{
    EXPECT_EQ(Run("profile.SetAAQuality(1) return profile.GetAAQuality()"), "1");
    // Setting 1 over the current 1 is no change, so this update has nothing to pass on.
    m_saves->Update(0.0f);
    EXPECT_TRUE(m_target.calls.empty()) << "the quality it already had";

    (void)Run("profile.SetAAQuality(3)");
    EXPECT_TRUE(m_target.calls.empty());
    m_saves->Update(0.0f);
    // The second update shows that the first used up the change: after both there is still a
    // single "aa 3".
    m_saves->Update(0.0f);
    EXPECT_EQ(m_target.calls, (Calls{"aa 3"}));
}

// Each chunk runs twice, with the saves active and with none, and the answers may differ:
// IsGoreEnabled falls from true to false, HasSave turns from false to true, and the camera
// sensitivity gives no result at all.
TEST_F(ProfileScriptTest, WrongArgumentCountsAndAMissingProfileAnswerAsTheScreensExpect)
{
    struct Case
    {
        const char* chunk;
        const char* withProfile;
        const char* withoutProfile;
    };
    const Case cases[] = {
        {"return profile.IsGoreEnabled()", "true", "false"},
        {"return profile.IsGoreEnabled(1)", "-", "-"},
        {"return profile.GetCameraMoveSensitivity()", "4", "-"},
        {"return profile.GetGamma()", "0", "0"},
        {"return profile.HasSave()", "false", "true"},
        {"return profile.GetHistoryDepth(1, 2)", "0", "0"},
        {"return profile.GetNumChapters()", "0", "0"},
        {"return profile.GetChapterFileName(-1)", "", ""},
        {"return profile.GetChapterFileName()", "-", "-"},
        {"return profile.GetChapterTimePlayed(0)", "0", "0"},
        {"return profile.IsSignedIn(1)", "false", "false"},
        {"return profile.IsSignedIn()", "-", "-"},
        {"return profile.GetAAQualityOptions()", "*UTXT092TEXT *UTXT089TEXT *UTXT090TEXT *UTXT091TEXT",
         "*UTXT092TEXT *UTXT089TEXT *UTXT090TEXT *UTXT091TEXT"},
        {"return profile.loadBoard(10, false)", "-", "-"},
        {"return profile.GetPlayerName(1)", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.chunk);
        ProfileSaves::SetActive(m_saves);
        EXPECT_EQ(Run(c.chunk), c.withProfile);
        ProfileSaves::SetActive(nullptr);
        EXPECT_EQ(Run(c.chunk), c.withoutProfile);
    }
}

// The application side of a session manager that never launches a game.
class IdleApp final : public SessionManagerCallbacks
{
public:
    void LaunchGame(SetupData&) override {}
    void OnGameBegun() override {}
    void EndGame() override {}
    void OnGamePaused() override {}
    void OnGameResumed() override {}
};

// The answer depends on the number passed, on whether saves are active, and on a second argument
// that allows a dialog. With saves active, 1 answers true and 2 answers false; passing true after
// the 2 still answers false but opens one dialog.
TEST_F(ProfileScriptTest, OnlineSignInOfflineAnswersFalseAndAsksForSignInWhenTold)
{
    NetSetPlatformServiceEnabled(false);
    ASSERT_EQ(NetStartup(), 0);
    IdleApp app;
    ASSERT_NE(SessionManager::Create(SessionSetupParams(), &app), nullptr);
    ModalDialogs::Clear(true);
    // No string tables here: the dialog's texts come out empty.
    static const UiResources::Hooks kNoResources = {
        [](const char*, const char*) -> u32 { return RsHandle::kNone; },
        [](u32, const char*) -> void* { return nullptr; },
        [](u32, const char*) {},
        [](const char*) -> File* { return nullptr; },
    };
    UiResources::SetHooks(&kNoResources);

    EXPECT_EQ(Run("return profile.IsSignedIn(1)"), "true");
    EXPECT_EQ(Run("return profile.IsSignedIn(2)"), "false");
    EXPECT_EQ(ModalDialogs::GetCount(), 0u);
    // Without an active profile there is no one signed in, whatever the platform says.
    ProfileSaves::SetActive(nullptr);
    EXPECT_EQ(Run("return profile.IsSignedIn(1)"), "false");
    EXPECT_EQ(Run("return profile.IsSignedIn(2, true)"), "false");
    EXPECT_EQ(ModalDialogs::GetCount(), 0u);
    ProfileSaves::SetActive(m_saves);
    EXPECT_EQ(Run("return profile.IsSignedIn(2, true)"), "false");
    EXPECT_EQ(ModalDialogs::GetCount(), 1u);
    EXPECT_EQ(ModalDialogs::GetNewest().buttonSet, 1);
    EXPECT_EQ(Run("return profile.IsPlayPermitted(2)"), "true");

    ModalDialogs::Clear(true);
    // The session manager goes before the network it was created on. The app is a local of this
    // test and has to outlive the manager that was given its address.
    SessionManager::Destroy();
    NetSocket::Destroy();
    NetShutdown();
    UiResources::SetHooks(nullptr);
}

// A profile signed in locally, so its first load runs; a guest when told.
class SignedInProfile final : public GameProfile
{
public:
    explicit SignedInProfile(bool guest) : GameProfile(0), m_guest(guest) {}
    bool IsSignedInLocally() const override { return true; }
    bool IsGuest() const override { return m_guest; }

private:
    bool m_guest;
};

// Installed as the factory, so a profile's saves are created with the profile attached and made
// active at once. Without that the script functions would go on reading m_saves, which has no
// profile and answers false to both questions.
GameProfileSaves* MakeProfileSaves(GameProfile& profile)
{
    ProfileSaves* saves = new ProfileSaves();
    saves->SetProfile(&profile);
    ProfileSaves::SetActive(saves);
    return saves;
}

// The screens read the profile itself: GetAsyncInit is true from the start of an asynchronous
// first load until the update that joins it, IsGuest is the profile's answer.
TEST_F(ProfileScriptTest, AsyncInitAndGuestAreTheProfilesAnswers)
{
    EXPECT_EQ(Run("return profile.GetAsyncInit(), profile.IsGuest()"), "false false") << "saves without a profile";
    GameProfile::SetSavesFactory(&MakeProfileSaves);
    for (const bool guest : {false, true})
    {
        SCOPED_TRACE(guest);
        SignedInProfile player(guest);
        player.Initialize(0, true);
        // Read before the first update, when the load cannot have been joined yet, so the first
        // answer is true even if the loading itself has already finished.
        EXPECT_EQ(Run("return profile.GetAsyncInit(), profile.IsGuest()"), guest ? "true true" : "true false");
        // The load takes its own time and is joined by an update, so updates are repeated until
        // the flag falls. The bound of 1000 rounds, each sleeping at least 2 ms, turns a load that
        // does not end into a failure below rather than a hang.
        for (int i = 0; i < 1000 && player.GetAsyncInit(); ++i)
        {
            player.Update(0.016f);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(Run("return profile.GetAsyncInit()"), "false");
    }
    // Both players are gone by now, so the saves bound to them are replaced as the active ones.
    // The factory is static state and would otherwise serve later tests too.
    GameProfile::SetSavesFactory(nullptr);
    ProfileSaves::SetActive(m_saves);
}

// The language in use is fixed by the first question, while the selected option goes on changing:
// after SetLanguage(3) and ApplyLanguage the answer is still kLANG_enUS although the options hold
// kLANG_deDE.
TEST_F(ProfileScriptTest, CurrentLanguageKeepsItsFirstAnswer)
{
    const std::string first = Run("return profile.GetCurrentLanguage()");
    EXPECT_EQ(first, "kLANG_enUS");
    EXPECT_EQ(Run("profile.SetLanguage(3) profile.ApplyLanguage() return profile.GetCurrentLanguage()"), first);
    EXPECT_EQ(m_saves->GetOptions().SelectedLanguage, Languages::kLANG_deDE);
}

TEST_F(ProfileScriptTest, ResetOptionsRestoresTheDefaultsWithoutApplying)
{
    (void)Run("profile.EnableShadows(false) profile.SetCameraRotationSensitivity(1)");
    m_target.calls.clear();
    EXPECT_EQ(Run("profile.ResetOptions() return profile.IsShadowsEnabled(), profile.GetCameraRotationSensitivity()"),
              "true 8.5");
    EXPECT_TRUE(m_target.calls.empty());
}

// The "game" functions over the current game with no game running: no session, rules or level.
class RulesScriptTest : public ProfileScriptTest
{
protected:
    void SetUp() override
    {
        ProfileScriptTest::SetUp();
        RulesScriptFunctions::Register();
        GetScriptTable(ScriptLibrary::Game).Register(m_state);
        lua_pop(m_state, 1);
    }
};

TEST_F(RulesScriptTest, WithoutAGameThePlayersAreNoneAndTheBubbleSitsAtTheOrigin)
{
    // A lookup that finds no player gives no value ("-"), while GetLocalPlayer gives an explicit
    // nil. Setting a state without a game leaves it an empty string, and the trailing return 1
    // shows that the chunk got past the save functions without an error.
    const std::pair<const char*, const char*> cases[] = {
        {"return game.GetLocalPlayerIndex()", "-1"},
        {"return game.GetPlayer(0)", "-"},
        {"return game.GetPlayer(-1)", "-"},
        {"return game.GetPlayer()", "-"},
        {"return game.GetLocalPlayer()", "nil"},
        {"return game.GetNumPlayers()", "0"},
        {"return game.GetNumPlayers(1)", "-"},
        {"return game.GetMissionCenter()", "0 0 0"},
        {"return game.GetGameState()", ""},
        {"game.SetGameState('Ruined') game.LockSimBubble(true) game.CyclePlayer() return game.GetGameState()", ""},
        {"game.LoadSaveGame('a.sav') game.LoadAutoSave() game.WriteSaveGame('a.sav') return 1", "1"},
        {"return game.WriteSaveGame()", "-"},
    };
    for (const auto& [chunk, result] : cases)
    {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(Run(chunk), result);
    }
}

// Three of the four deletes must do nothing: a name with a folder part, a number in place of a
// name, and a call with two arguments. The plain 'a.sav' is the one that counts, so b.sav survives
// until ClearSaveGames.
TEST_F(RulesScriptTest, DeleteSaveGameRemovesTheNamedSaveOnlyAndClearSaveGamesRemovesEvery)
{
    WriteBytes("a.sav", {1});
    WriteBytes("b.sav", {2});
    Run("game.DeleteSaveGame('../b.sav') game.DeleteSaveGame('a.sav') game.DeleteSaveGame(7) "
        "game.DeleteSaveGame('b.sav', 1)");
    EXPECT_FALSE(std::filesystem::exists(PathOf("a.sav")));
    EXPECT_TRUE(std::filesystem::exists(PathOf("b.sav")));
    Run("game.ClearSaveGames()");
    EXPECT_FALSE(std::filesystem::exists(PathOf("b.sav")));
}

// Saving the options writes the display mode of whichever layer the program registered: none
// without a device, the Direct3D 11 layer's mode in use and its full-screen flag with one.
TEST_F(ProfileScriptTest, SavingTheOptionsWritesTheRegisteredLayersDisplayMode)
{
    EXPECT_EQ(Run("profile.SaveOptions()"), "-");
    EXPECT_FALSE(std::filesystem::exists(PathOf("screen.dat"))) << "no device, no display settings";

    Dx11RegisteredDevice layer;
    Dx11GraphicsManager& manager = layer.Manager();
    for (const bool fullScreen : {false, true})
    {
        SCOPED_TRACE(fullScreen);
        if (fullScreen)
            manager.ToggleFullScreen();
        ASSERT_EQ(manager.IsFullScreen(), fullScreen);
        EXPECT_EQ(Run("profile.SaveOptions()"), "-");
        ScreenSettings written;
        const bool vsync = (manager.GetFlags() & Dx11GraphicsManager::kFlagVSync) != 0;
        // Preset to the opposite, so the comparison below passes only when Read really stored the
        // flag.
        written.vsync = !vsync;
        ASSERT_TRUE(written.Read());
        const Dx11Device::DisplayMode& mode = manager.Device().displayModes[manager.Device().currentMode];
        ASSERT_NE(mode.width, 0u);
        EXPECT_EQ(written.fullscreen, fullScreen);
        EXPECT_EQ(written.vsync, vsync);
        EXPECT_EQ(written.width, s32(mode.width));
        EXPECT_EQ(written.height, s32(mode.height));
        EXPECT_EQ(written.refreshRate, s32(mode.refreshRate));
    }
    // The last round left full screen on, so one more toggle goes back to a window before the
    // layer is destroyed.
    manager.ToggleFullScreen();
}
} // namespace
