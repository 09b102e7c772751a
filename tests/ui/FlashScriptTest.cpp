/*
 * Runs Lua chunks against the "flash" library and checks their results and the voice calls they
 * cause. The fixture sets up a fake device, a Lua state, a FlashManager created on that state and
 * a small story with two lines. Run turns a chunk's results into text, while the voice hooks
 * append to s_spoken, so a test can check both what a call returned and what it had spoken.
 */
#include "app/script/ScriptRegistration.h"
#include "core/Thread.h"
#include "reflection/SoundCue.h"
#include "tests/ui/FakeFlashDevice.h"
#include "tests/ui/UiFixture.h"
#include "ui/FlashManager.h"
#include "ui/flash/DUIMovie.h"
#include "ui/flash/FlashScriptFunctions.h"

#include <lua.hpp>

#include <string>
#include <vector>

namespace
{
// The "flash" library in a script state of its own, with the spoken lines recorded instead of
// played.
class FlashScriptTest : public UiFixture
{
protected:
    // The functions are registered and the hooks set before the manager is initialized with the
    // new state. The story comes last, since the line lookups in the tests need its table in the
    // chosen language.
    void SetUp() override
    {
        UiFixture::SetUp();
        Thread::InitMainThread();
        FlashDevice::Register(&device);
        Script_RegisterFunctions();
        FlashScript::RegisterFunctions();
        FlashScript::VoiceHooks hooks;
        // The hooks capture nothing, which is why s_spoken is static. A spoken line is noted as
        // the cue's name, "@" and the line's code.
        hooks.playLine = [](const SoundCue& cue, LineCode line)
        { s_spoken.push_back(std::string(cue.GetName().Text()) + "@" + std::to_string(line.GetCode())); };
        hooks.stopLastLine = [] { s_spoken.push_back("stop"); };
        FlashScript::SetVoiceHooks(hooks);
        s_spoken.clear();
        state = luaL_newstate();
        FlashManager::Create(state)->Init();

        Add("StringTable", "Strings/Main",
            "StringTable { LineCodeData = { \"LC_GREET\" = LineCodeData { Text = \"Hi\"; SoundCue = \"Greeting\"; }; "
            "\"LC_QUIET\" = LineCodeData { Text = \"...\"; }; }; }");
        Add("Story", "StringTable/Hallowrun", StoryText({{"kLANG_enUS", {"Strings/Main"}, {}}}));
        Manager().SetBaseStory(RsRef<Story>(Handle("StringTable/Hallowrun")));
        ASSERT_TRUE(Manager().SetTextLanguage(Languages::kLANG_enUS));
    }
    void TearDown() override
    {
        // The manager was created on the Lua state, so it must be gone before the state is closed.
        FlashManager::Destroy();
        lua_close(state);
        FlashScript::SetVoiceHooks(FlashScript::VoiceHooks());
        FlashDevice::Register(nullptr);
        UiFixture::TearDown();
    }
    // Runs the chunk and answers its results as text ("nil", "true", "false"), one per result.
    std::string Run(const std::string& chunk)
    {
        // Results are counted from the stack height before the chunk, and the height is restored
        // on both ways out. A chunk that returns nothing gives an empty string, which differs from
        // "nil".
        const int base = lua_gettop(state);
        if (luaL_dostring(state, chunk.c_str()) != 0)
        {
            std::string error = lua_tostring(state, -1);
            lua_settop(state, base);
            return "error: " + error;
        }
        std::string results;
        for (int i = base + 1; i <= lua_gettop(state); ++i)
        {
            results += i > base + 1 ? "," : "";
            // This follows Lua's truth rule: a value other than nil and false reads as "true",
            // even the number 0.
            results += lua_isnil(state, i) ? "nil" : lua_toboolean(state, i) ? "true" : "false";
        }
        lua_settop(state, base);
        return results;
    }
    static std::string Code(const char* name) { return std::to_string(LineCode::FromName(name).GetCode()); }

    FakeFlashDevice device;
    lua_State* state = nullptr;
    static inline std::vector<std::string> s_spoken;
};

TEST_F(FlashScriptTest, EntriesAnswerWithinTheirArgumentCounts)
{
    struct Case
    {
        const char* chunk;
        const char* results;
    };
    // A call with the wrong number of arguments returns no results and raises no error; an error
    // would show up as text starting with "error: ".
    const Case cases[] = {
        {"return flash.isVideoDone()", "true"},
        {"return flash.isVideoPaused()", "false"},
        {"return flash.isVideoPaused(1)", ""},
        {"return flash.runVideo('intro', 1, 2, 3, 4)", ""},
        {"return flash.runVideo()", ""},
        {"return flash.setBlurBackBuffer(true)", ""},
        {"return flash.setBlurBackBuffer(1, 2)", ""},
        {"return flash.isNativeResolution()", "false"}, // no movie being advanced
        {"return flash.isNativeResolution(1)", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.chunk), c.results) << c.chunk;
}

TEST_F(FlashScriptTest, IsNativeResolutionReadsTheMovieBeingAdvanced)
{
    AddMovie("HUD", "stage 1280 720\nframes 2\n");
    DUIMovieInstance* hud = FlashManager::OpenMovie(RsRef<DUIMovie>(MovieHandle("HUD")), false, 20);
    ASSERT_NE(hud, nullptr);
    FlashManager::Get()->SetCurrentMovie(hud);
    EXPECT_EQ(Run("return flash.isNativeResolution()"), hud->widescreen ? "true" : "false");
    // Flipping the flag proves that the answer follows the movie and is not a constant.
    hud->widescreen = hud->widescreen ? 0 : 1;
    EXPECT_EQ(Run("return flash.isNativeResolution()"), hud->widescreen ? "true" : "false");
    // The current movie is cleared before the release, so that the manager is not left pointing at
    // a released movie.
    FlashManager::Get()->SetCurrentMovie(nullptr);
    FlashManager::Get()->ReleaseMovie(&hud, true);
}

TEST_F(FlashScriptTest, SayLineStopsThePreviousLineUnlessToldNotToAndSpeaksOnlyKnownLines)
{
    struct Case
    {
        const char* chunk;
        std::vector<std::string> spoken;
    };
    // A missing or nil second argument counts as true, so only an explicit false keeps the
    // previous line playing. The stop comes before the lookup matters: an unknown name still stops
    // the last line but speaks nothing. A call without a name, or with three arguments, does
    // neither. LC_QUIET has no cue, yet the hook is still called with an empty cue name.
    const Case cases[] = {
        {"flash.SayLine('lc_greet')", {"stop", "Greeting@" + Code("LC_GREET")}},
        {"flash.SayLine('LC_GREET', nil)", {"stop", "Greeting@" + Code("LC_GREET")}},
        {"flash.SayLine('LC_GREET', true)", {"stop", "Greeting@" + Code("LC_GREET")}},
        {"flash.SayLine('LC_GREET', false)", {"Greeting@" + Code("LC_GREET")}},
        {"flash.SayLine('LC_QUIET', false)", {"@" + Code("LC_QUIET")}}, // the empty cue
        {"flash.SayLine('LC_NOT_IN_THE_TABLE')", {"stop"}},
        {"flash.SayLine(12, false)", {}},
        {"flash.SayLine()", {}},
        {"flash.SayLine('LC_GREET', true, 3)", {}},
        {"flash.StopLastLine()", {"stop"}},
        {"flash.StopLastLine(1, 'x')", {"stop"}},
    };
    for (const Case& c : cases)
    {
        s_spoken.clear();
        EXPECT_EQ(Run(c.chunk), "") << c.chunk;
        EXPECT_EQ(s_spoken, c.spoken) << c.chunk;
    }
}
} // namespace
