/*
 * Runs Lua chunks against the localization script functions and compares what they return and
 * which cues they play. SetUp registers the functions, replaces the finding and playing of cues
 * with hooks that record into s_played, loads a base story in English and opens a Lua state with
 * the game and debug tables. Run executes a chunk and turns its results into one string, so that
 * the cases can be written as pairs of chunk and answer. Chunks of one test share the state and
 * the manager, so what one of them sets holds for those after it.
 */
#include "ui/localization/LocalizationScriptFunctions.h"

#include "app/script/ScriptFunctionTable.h"
#include "reflection/SoundCue.h"
#include "tests/ui/UiFixture.h"
#include "ui/localization/SystemLineCodes.h"

#include <lua.hpp>

#include <string>
#include <vector>

namespace
{
// The "game" and "debug" functions over a base story of English and French (both voiced) and a second story,
// with the played cues recorded.
class LocalizationScriptTest : public UiFixture
{
protected:
    void SetUp() override
    {
        // The base class installs the resource hooks and creates the manager, both of which the
        // rest of this function uses.
        UiFixture::SetUp();
        LocalizationScript::RegisterFunctions();
        LocalizationScript::CueHooks hooks;
        // The cue's name decides the answer: "Unknown" is not found, "Shout" is found and
        // positional, and other names are found and play without a position.
        hooks.findCue = [](const SoundCue& cue, bool& positional)
        {
            positional = std::string(cue.GetName().Text()) == "Shout";
            return std::string(cue.GetName().Text()) != "Unknown";
        };
        hooks.playCue = [](const SoundCue& cue, LineCode, bool positional, const vec3& at)
        {
            // Writes a played cue as one string, such as "Shout 3d 4,5,6". The coordinates are cut
            // to whole numbers, so the chunks pass whole numbers.
            s_played.push_back(std::string(cue.GetName().Text()) + (positional ? " 3d " : " 2d ") +
                               std::to_string(int(at.x)) + "," + std::to_string(int(at.y)) + "," +
                               std::to_string(int(at.z)));
        };
        LocalizationScript::SetCueHooks(hooks);
        s_played.clear();

        // Written by hand because StringTableText has no place for a SoundCue. LC_SILENT has a cue
        // but no text, and LC_ODD has a cue that the hook above does not find.
        Add("StringTable", "Strings/Main_enUS",
            "StringTable { LineCodeData = { \"LC_HELLO\" = LineCodeData { Text = \"Hello\"; SoundCue = \"Greeting\"; "
            "}; \"LC_SHOUT\" = LineCodeData { Text = \"Hey\"; SoundCue = \"Shout\"; }; \"LC_ODD\" = LineCodeData { "
            "Text = \"?\"; SoundCue = \"Unknown\"; }; \"LC_SYS_OK\" = LineCodeData { Text = \"OK\"; }; \"LC_SILENT\" = "
            "LineCodeData { SoundCue = \"Greeting\"; }; }; }");
        Add("StringTable", "Strings/Main_frFR", StringTableText({{"LC_HELLO", "Bonjour", ""}}));
        Add("StringTable", "Strings/Extra_enUS", StringTableText({{"LC_EXTRA", "Extra", ""}}));
        Add("Story", "StringTable/Hallowrun",
            StoryText({{"kLANG_enUS", {"Strings/Main_enUS"}, {"VoiceEn"}},
                       {"kLANG_frFR", {"Strings/Main_frFR"}, {"VoiceFr"}}}));
        // Added but not given to the manager, so its lines are absent until a chunk calls
        // debug.AddStory.
        Add("Story", "Story/Extra", StoryText({{"kLANG_enUS", {"Strings/Extra_enUS"}, {}}}));
        Add("SystemLineCodes", "StringTable/System", "SystemLineCodes { IDMapping = { kLC_UI_OK = \"LC_SYS_OK\"; }; }");
        Manager().SetBaseStory(RsRef<Story>(Handle("StringTable/Hallowrun")));
        Manager().SelectLanguage(Languages::kLANG_enUS);

        // A new state has no standard libraries, so "debug" in the chunks means the table
        // registered here and not Lua's own library.
        m_state = luaL_newstate();
        GetScriptTable(ScriptLibrary::Game).Register(m_state);
        GetScriptTable(ScriptLibrary::Debug).Register(m_state);
    }
    void TearDown() override
    {
        lua_close(m_state);
        SystemLineCodes::Forget();
        // The hooks write to a static list and are shared by the process, so empty ones are put
        // back for the tests that follow.
        LocalizationScript::SetCueHooks(LocalizationScript::CueHooks());
        UiFixture::TearDown();
    }

    // The chunk's results as text, comma-separated ("nil" for nil, "-" for none).
    std::string Run(const std::string& chunk)
    {
        // Results are whatever lies above this height after the call, so their number need not be
        // known beforehand. The stack is set back to it on both ways out.
        const int base = lua_gettop(m_state);
        if (luaL_dostring(m_state, chunk.c_str()) != 0)
        {
            // Copied before the stack is cut back, since Lua owns the characters and may free them
            // once the value is popped.
            std::string error = lua_tostring(m_state, -1);
            lua_settop(m_state, base);
            return "error: " + error;
        }
        if (lua_gettop(m_state) == base)
            return "-";
        std::string results;
        for (int i = base + 1; i <= lua_gettop(m_state); ++i)
        {
            // Separates results from the second one on: return 1, nil gives "1,nil".
            results += i > base + 1 ? "," : "";
            if (lua_isnil(m_state, i))
                results += "nil";
            else if (lua_isboolean(m_state, i))
                results += lua_toboolean(m_state, i) ? "true" : "false";
            else
                results += lua_tostring(m_state, i);
        }
        lua_settop(m_state, base);
        return results;
    }

    lua_State* m_state = nullptr;
    // Static, so that the hook lambdas can reach it without a capture. It outlives a test, and
    // SetUp therefore clears it.
    static inline std::vector<std::string> s_played;
};

// The cases run in order and build on each other: SetLanguage(1) leaves French behind, which the
// next case reads. Reordering them changes the answers.
TEST_F(LocalizationScriptTest, LanguageStoryAndSystemTextFunctions)
{
    struct Case
    {
        const char* chunk;
        const char* results;
    };
    const Case cases[] = {
        {"return game.GetLanguages()", "kLANG_enUS,kLANG_frFR"},
        {"return game.GetCurrentLanguage()", "kLANG_enUS"},
        {"game.SetLanguage(3) return game.GetCurrentLanguage()", "kLANG_enUS"},
        {"return game.SetLanguage(1)", "-"},
        {"return game.GetCurrentLanguage()", "kLANG_frFR"},
        {"game.SetLanguage(\"kLANG_enUS\") return game.GetCurrentLanguage()", "kLANG_enUS"},
        {"game.SetLanguage(1, 2) return game.GetCurrentLanguage()", "kLANG_enUS"},
        {"return game.GetSystemLineCode(-1)", ""},
        {"return game.GetSystemLineCode(105)", "LC_SYS_OK"},
        {"return game.GetSystemLineCode()", "-"},
        {"return game.GetSystemLineString(105)", "OK"},
        {"return game.GetSystemLineString(131)", "<missing system linecode>"},
        {"return game.GetSystemLineString(0)", "<unknown linecode>"},
        {"return debug.IsLeetEnabled()", "false"},
        {"debug.AddStory(\"Story/Extra\") debug.AddStory(\"Story/Extra\") return 1", "1"},
        {"return debug.ResetToBaseStory(true, 1)", "-"},
        {"return debug.PlayLinecode(\"LC_HELLO\", 1, 2, 3, 4)", "-"},
        {"return debug.PlayLinecode(\"LC_NOBODY\")", "-"},
        {"return debug.PlayLinecode(\"LC_ODD\")", "-"},
        {"return debug.PlayLinecode(\"LC_HELLO\")", "true"},
        {"return debug.PlayLinecode(\"lc_shout\", 4, 5, 6)", "true"},
        {"return debug.PlayLinecode(\"LC_SHOUT\", nil, 5, 6)", "true"},
        {"return game.Localize(\"lc_hello\")", "Hello"},
        {"return game.Localize(\"LC_SILENT\")", ""},
        {"return game.Localize(\"LC_NEVER_LOADED\")", "ERR UNK: LC_NEVER_LOADED"},
        {"return game.Localize(\"LC_HELLO\", 1)", "-"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(Run(c.chunk), c.results);
    }
    // Only the three calls that returned true played something. With nil as the first coordinate
    // the whole position is dropped, so the cue plays at 0,0,0 and not at 0,5,6.
    EXPECT_EQ(s_played, (std::vector<std::string>{"Greeting 2d 0,0,0", "Shout 3d 4,5,6", "Shout 3d 0,0,0"}));
}

// An added story's lines stay until a reset; a reset without force and only the base story changes nothing.
TEST_F(LocalizationScriptTest, StoriesAreAddedOnceAndResetOnlyWhenAsked)
{
    Run("debug.ResetToBaseStory()");
    EXPECT_STREQ(LineCode::GetText(LineCode::FromName("LC_HELLO")), "Hello");
    Run("debug.AddStory(\"Story/Extra\")");
    EXPECT_STREQ(LineCode::GetText(LineCode::FromName("LC_EXTRA")), "Extra");
    // With a second story listed, the reset works without force and clears the text of the added
    // line.
    Run("debug.ResetToBaseStory()");
    EXPECT_STREQ(LineCode::GetText(LineCode::FromName("LC_EXTRA")), "");
    // One story is left at this point, so the reset has to be forced. It reloads the language that
    // is selected, not the English of the start.
    Run("game.SetLanguage(1) debug.ResetToBaseStory(true)");
    EXPECT_STREQ(LineCode::GetText(LineCode::FromName("LC_HELLO")), "Bonjour");
    EXPECT_EQ(Manager().GetVoiceLanguage(), Languages::kLANG_frFR);

    // English voices under French text, as the options' forced English voice sets them.
    ASSERT_TRUE(Manager().SetVoiceLanguage(Languages::kLANG_enUS));
    // The script's current language is the voice language, which can differ from the language of
    // the text checked next.
    EXPECT_EQ(Run("return game.GetCurrentLanguage()"), "kLANG_enUS");
    EXPECT_STREQ(LineCode::GetText(LineCode::FromName("LC_HELLO")), "Bonjour");
}
} // namespace
