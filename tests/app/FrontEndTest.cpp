/*
 * Tests the front end's screens and its script library against flash, game and input layers that
 * the tests can steer and read. A Lua chunk asks for something, such as the options or the
 * credits, and the next FrontEnd update turns the request into calls on the flash layer, which are
 * kept as short text and compared as one string. Dialogs take another path: the test queues them
 * on the game layer, where the update finds them. The layers have to be in AppLayers before
 * FrontEnd::Create, and the front end is destroyed before the Lua state closes.
 */
#include "app/FrontEnd.h"

#include "app/AppLayers.h"
#include "app/QuillApp.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/String.h"
#include "tests/app/IdleGameLayer.h"
#include "tests/app/IdleInputLayer.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

// Defined outside the unnamed namespace because the flash layer's interface names this same global
// type.
struct AppMovie
{
    std::string name;
};

namespace
{
// Movies as named records; every call on them is logged as "name: what".
class RecordingFlash final : public AppFlashLayer
{
public:
    void Create(lua_State*) override {}
    void AdvanceMovies(float, bool) override {}
    void Shutdown() override {}
    AppMovie* OpenMovie(const char* name, s32 priority, bool captureInput) override
    {
        // Each movie is allocated on its own, so the pointer handed out stays good while the
        // vector grows. Movies are kept after ReleaseMovie too, so a late call on one would be
        // logged instead of reading freed memory.
        m_movies.push_back(std::make_unique<AppMovie>(AppMovie{name}));
        Log(m_movies.back().get(), "open " + std::to_string(priority) + (captureInput ? " capture" : ""));
        return m_movies.back().get();
    }
    void ReleaseMovie(AppMovie* movie) override { Log(movie, "release"); }
    void ListForUpdate(AppMovie* movie, bool listed) override { Log(movie, listed ? "listed" : "unlisted"); }
    void AdvanceMovie(AppMovie*, float) override {}
    bool GotoMovieLabel(AppMovie* movie, const char* label) override
    {
        Log(movie, std::string("label ") + label);
        return true;
    }
    void SetMovieBool(AppMovie* movie, const char* variable, bool value) override
    {
        Log(movie, std::string(variable) + (value ? " true" : " false"));
    }
    void SetMovieNumber(AppMovie* movie, const char* variable, float value) override
    {
        Log(movie, std::string(variable) + " " + std::to_string(int(value)));
    }
    void SetMovieText(AppMovie* movie, const char* variable, const char* value) override
    {
        Log(movie, std::string(variable) + " " + value);
    }
    // The calls since the last Take, joined by "; ".
    std::string Take()
    {
        std::string all;
        for (const std::string& line : m_log)
            all += (all.empty() ? "" : "; ") + line;
        // Emptied on reading, so an empty answer from the next Take means that no logged call was
        // made in between.
        m_log.clear();
        return all;
    }

private:
    void Log(AppMovie* movie, const std::string& what)
    {
        const std::string& name = movie->name;
        // Keeps what follows the last slash. Without a slash rfind gives npos, and npos + 1 is 0,
        // so the whole name is kept.
        m_log.push_back(name.substr(name.rfind('/') + 1) + ": " + what);
    }
    std::vector<std::unique_ptr<AppMovie>> m_movies;
    std::vector<std::string> m_log;
};

class TitleGame final : public IdleGameLayer
{
public:
    bool IsSimulationIdle() const override { return idle; }
    void PlayMusic(const char* name) override { music.push_back(name); }
    u32 GetDialogCount() const override { return u32(dialogs.size()); }
    u32 GetDialogChangeCount() const override { return changes; }
    // The newest dialog is the last one, and its type is the number of dialogs: 1 after the first,
    // 2 after the second. back() needs a dialog to be there, so the count has to be asked first.
    void GetNewestDialog(String& title, String& body, s32& type) const override
    {
        title = String(dialogs.back().c_str());
        body = String("body");
        type = s32(dialogs.size());
    }
    void SetSaveSlot(s32 slot) override { selectedSlot = slot; }
    bool HasAutoSave() override { return canContinue; }
    bool IsGameRunning() const override { return running; }
    void ListHudForUpdate(bool listed) override { hudListed.push_back(listed); }

    bool idle = true;
    bool running = false;
    std::vector<bool> hudListed;
    bool canContinue = false;
    s32 selectedSlot = -1;
    // Goes up when Queue adds a dialog but not when a test clears the list, so a closed dialog
    // shows in GetDialogCount alone.
    u32 changes = 0;
    std::vector<std::string> dialogs;
    std::vector<std::string> music;
};

class FrontEndTest : public testing::Test
{
protected:
    void SetUp() override
    {
        AppLayers& layers = AppLayers::Get();
        layers.flash = &m_flash;
        layers.game = &m_game;
        layers.input = &m_input;
        m_state = luaL_newstate();
        luaL_openlibs(m_state);
        FrontEnd::Create(m_state);
        ASSERT_NE(FrontEnd::Get(), nullptr);
    }
    void TearDown() override
    {
        FrontEnd::Destroy();
        lua_close(m_state);
        AppLayers& layers = AppLayers::Get();
        // The layer objects are members of this fixture, so the table shared by the process must
        // not keep pointing at them.
        layers.flash = nullptr;
        layers.game = nullptr;
        layers.input = nullptr;
    }
    // The chunk's results as text, comma-separated ("nil" for nil, "-" for none).
    std::string Run(const std::string& chunk)
    {
        // luaL_dostring leaves all of the chunk's results on the stack. The stack height is
        // therefore the number of results, as long as each path out of Run empties the stack
        // again.
        if (luaL_dostring(m_state, chunk.c_str()) != 0)
        {
            std::string error = lua_tostring(m_state, -1);
            lua_settop(m_state, 0);
            return "error: " + error;
        }
        if (lua_gettop(m_state) == 0)
            return "-";
        std::string results;
        for (int i = 1; i <= lua_gettop(m_state); ++i)
        {
            results += i > 1 ? "," : "";
            // Nil and booleans are handled first because lua_tostring gives null for them. It does
            // so for tables and functions as well, so a chunk has to turn those into text itself,
            // as type(frontend) does.
            if (lua_isnil(m_state, i))
                results += "nil";
            else if (lua_isboolean(m_state, i))
                results += lua_toboolean(m_state, i) ? "true" : "false";
            else
                results += lua_tostring(m_state, i);
        }
        lua_settop(m_state, 0);
        return results;
    }
    void Update() { FrontEnd::Get()->Update(&m_game); }
    void Queue(const char* title)
    {
        m_game.dialogs.push_back(title);
        ++m_game.changes;
    }

    RecordingFlash m_flash;
    TitleGame m_game;
    IdleInputLayer m_input;
    lua_State* m_state = nullptr;
};

TEST_F(FrontEndTest, OptionsOpenOnceAtHelpAndTheCreditsSwitchTheMusic)
{
    EXPECT_EQ(Run("return type(frontend)"), "table");
    // Two requests and two updates yield a single opening: neither a repeated request nor an
    // update with the movie already open makes further calls.
    Run("frontend.ShowOptions(true) frontend.ShowOptions(true)");
    Update();
    Update();
    EXPECT_EQ(m_flash.Take(), "Pause: open 32768; Pause: bRunningInFrontEnd true; Pause: label help; Pause: listed");

    // The credits open beside the options, whose movie stays. Closing them starts the Title music
    // and sends the options back to their help label; the options alone had started no music.
    Run("frontend.ShowCredits(true)");
    Update();
    Update();
    EXPECT_EQ(m_flash.Take(), "Credits: open 32768; Credits: listed");
    EXPECT_EQ(m_game.music, std::vector<std::string>{"Credits"});
    Run("frontend.ShowCredits(false)");
    Update();
    EXPECT_EQ(m_flash.Take(), "Credits: release; Pause: label help");
    EXPECT_EQ(m_game.music, (std::vector<std::string>{"Credits", "Title"}));

    Run("frontend.ShowOptions(false)");
    Update();
    EXPECT_EQ(m_flash.Take(), "Pause: release");
    Run("frontend.ShowOptions()"); // a wrong count changes nothing
    Update();
    EXPECT_EQ(m_flash.Take(), "");
}

TEST_F(FrontEndTest, ASimulatingLevelOrAFailedContinueReleasesTheMovies)
{
    Run("frontend.ShowOptions(true) frontend.ShowCredits(true)");
    Update();
    m_flash.Take();
    // Once the simulation is no longer idle, the next update lets go of both movies without a
    // script asking for it.
    m_game.idle = false;
    Update();
    EXPECT_EQ(m_flash.Take(), "Pause: release; Credits: release");
    Update();
    EXPECT_EQ(m_flash.Take(), ""); // nothing reopens while the level runs

    m_game.idle = true;
    Run("frontend.ShowOptions(true)");
    Update();
    m_flash.Take();
    // The handler notes the flag it gets as text, so a 'continued' that is still nil shows that it
    // was not called.
    Run("gQuill = { OnContinueGame = function(self, flag) continued = tostring(flag) end }");
    // There is no autosave yet. The slot is selected all the same, but the call returns nothing,
    // the handler is left alone and the next update releases the options movie.
    EXPECT_EQ(Run("return frontend.ContinueGame(2)"), "-");
    EXPECT_EQ(m_game.selectedSlot, 2);
    Update();
    EXPECT_EQ(m_flash.Take(), "Pause: release");
    EXPECT_EQ(Run("return continued"), "nil");
    // With an autosave the handler runs, and the flag it receives is false.
    m_game.canContinue = true;
    Run("frontend.ContinueGame(1)");
    EXPECT_EQ(Run("return continued"), "false");

    Run("gQuill.OnNewGameStarted = function(self) started = (self == gQuill) end");
    EXPECT_EQ(Run("return frontend.AttemptStartNewGame(0)"), "true");
    EXPECT_EQ(Run("return started"), "true");
    EXPECT_EQ(m_game.selectedSlot, 0);
}

TEST_F(FrontEndTest, TheMessageBoxShowsTheNewestDialogFromTheNextUpdate)
{
    Update();
    EXPECT_EQ(Run("return frontend.OverlayVisible()"), "false");
    Queue("first");
    Update();
    // The box opens with input capture, unlike the options and the credits, and gets its three
    // values after it has been listed.
    EXPECT_EQ(m_flash.Take(), "MessageBox: open 65525 capture; MessageBox: listed; MessageBox: g_sModalTitle first; "
                              "MessageBox: g_sModalBody body; MessageBox: g_iModalType 1");
    Update();
    EXPECT_EQ(m_flash.Take(), "");
    // The box is already open, so the values are sent again without another opening.
    Queue("second");
    Update();
    EXPECT_EQ(m_flash.Take(),
              "MessageBox: g_sModalTitle second; MessageBox: g_sModalBody body; MessageBox: g_iModalType 2");
    EXPECT_EQ(Run("return frontend.OverlayVisible()"), "true");
    m_game.dialogs.clear();
    Update();
    EXPECT_EQ(m_flash.Take(), "MessageBox: release");
    EXPECT_EQ(Run("return frontend.OverlayVisible()"), "false");
    EXPECT_TRUE(m_game.hudListed.empty()) << "no game, no HUD";

    // In a game the HUD leaves the update list while a dialog's box takes the input.
    m_game.running = true;
    Update();
    Queue("in game");
    Update();
    m_game.dialogs.clear();
    Update();
    // Three updates gave three entries: listed without a dialog, off with one, and back on when it
    // is gone.
    EXPECT_EQ(m_game.hudListed, (std::vector<bool>{true, false, true}));
}

TEST_F(FrontEndTest, LibraryAnswers)
{
    // An expected "-" means no result, while an empty text means one result that is an empty
    // string, as from GetBuildName(). The rows share one front end and run in order, so a value
    // set in one row is still there for the next.
    const struct
    {
        const char* chunk;
        const char* results;
    } cases[] = {
        {"return frontend.GetSaveSlotDetails()", "-"},
        {"return frontend.GetSaveSlotDetails(0, 1)", "-"},
        {"return frontend.GetSaveSlotDetails(0)", "none,0,0,,100000,"},
        {"return frontend.ShowBuildLabel(1, 2)", "true"},
        {"return frontend.GetBuildName()", ""},
        {"return frontend.GetBuildDate()", ""},
        {"return frontend.AttemptQuickStart(1)", "nil"},
        {"return frontend.AttemptQuickStart()", "-"},
        {"frontend.SetPlayerCharacterIsMirrow(true) return frontend.GetPlayerCharacterIsMirrow()", "true"},
        {"return frontend.GetPlayerCharacterIsMirrow(1)", "-"},
        {"frontend.SetSkipToMenu(1) frontend.SetSkipToCredits(false) "
         "return frontend.GetSkipToMenu(), frontend.GetSkipToCredits()",
         "true,false"},
        {"return frontend.IsControllerAssigned()", "false"},
        {"frontend.InitProfile(2) return frontend.InitProfile()", "-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.chunk), c.results) << c.chunk;
    // InitProfile() without an argument came after InitProfile(2) and left the 2 in place.
    EXPECT_EQ(FrontEnd::Get()->pendingProfile, 2);
}

// Counted over the program's life: only this test polls.
TEST_F(FrontEndTest, SaveDetailsCountAsLoadedAfterTheHundredthPoll)
{
    // Polls 1 to 100 answer false and poll 101 answers true.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(Run("return frontend.AreSaveDetailsLoaded()"), "false") << i;
    EXPECT_EQ(Run("return frontend.AreSaveDetailsLoaded()"), "true");
    // Beginning a load does not set the count back, so the next poll is still true.
    Run("frontend.BeginLoadSaveDetails()");
    EXPECT_EQ(Run("return frontend.AreSaveDetailsLoaded()"), "true");
}
} // namespace
