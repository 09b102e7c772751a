/*
 * Runs short Lua chunks against the dialog and game script tables and checks both their results
 * and their effect on a voice. A test gets a new Lua state, a speaker that scripts know as Bob,
 * and entity hooks that look names up in a map. Dialog sets come from a single object, handed out
 * whatever resource is asked for. Run turns results into text such as 1:false, which tells
 * returning nothing from returning false. The hooks, the set source and the pause flag are
 * process-wide, so TearDown puts them back.
 */
#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "audio/CoVoice.h"
#include "audio/DialogScriptFunctions.h"
#include "audio/DialogSets.h"
#include "sim/Entity.h"
#include "tests/audio/VoiceFixture.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <map>
#include <string>

namespace
{
constexpr float kScriptFrame = 0.05f;

class DialogScriptTest : public VoiceFixture::VoiceScope
{
public:
    // Static, like s_sets, because the lambdas in SetUp capture nothing and can reach only static
    // data.
    static inline std::map<std::string, Entity*> s_named;
    static inline DialogSets* s_sets = nullptr;

    void SetUp() override
    {
        VoiceScope::SetUp();
        AddLines({{"DLG_HELLO", "Hello there", "Villager", "Hello"}, {"DLG_SHOUT", "Hey!", "Villager", "Shout"}});
        // Comes before the two Register calls below, which hand the script tables to the Lua
        // state.
        RegisterDialogScriptFunctions();
        m_savedHooks = Lua::GetEntityHooks();
        Lua::SetEntityHooks(AudioFixture::NamedEntityHooks(
            [](const Name& name) -> RTTIObject*
            {
                // Text() may be null, and building a std::string from null is undefined. The empty
                // key has no entity, so such a name resolves to null.
                auto it = s_named.find(name.Text() ? name.Text() : "");
                return it == s_named.end() ? nullptr : it->second;
            }));
        s_sets = new DialogSets();
        VoiceDialogSetTable::Source source;
        source.getSets = [](RsRef<DialogSets>) -> const DialogSets* { return s_sets; };
        source.addRef = [](RsHandle, bool, s32) {};
        VoiceDialogSetTable::SetSource(source);
        m_lua = luaL_newstate();
        GetScriptTable(ScriptLibrary::Dialog).Register(m_lua, "dialog");
        GetScriptTable(ScriptLibrary::Game).Register(m_lua, "game");
        lua_settop(m_lua, 0);
        m_player = MakeSpeaker("Player");
        s_named["Bob"] = m_player;
        // Bob is the local player, which makes his lines audible and lets tests check the playing
        // sounds.
        game.localPlayer = m_player;
        m_voice = AddVoice(m_player);
    }
    void TearDown() override
    {
        lua_close(m_lua);
        s_named.clear();
        Lua::SetEntityHooks(m_savedHooks);
        // The source goes before the sets are deleted, so that no lookup can return the dead
        // pointer.
        VoiceDialogSetTable::SetSource(VoiceDialogSetTable::Source());
        delete s_sets;
        s_sets = nullptr;
        CoVoice::SetPauseNonScriptedDialog(false);
        CoVoice::GetLastStarted().Clear();
        VoiceScope::TearDown();
    }
    // The chunk's results: their count and the first as text.
    std::string Run(const char* chunk)
    {
        // An empty stack makes lua_gettop after the call equal to the number of results.
        lua_settop(m_lua, 0);
        // The added return passes the chunk's values back and LUA_MULTRET keeps them all. A chunk
        // that fails to compile or raises an error yields "error: " and the message.
        if (luaL_loadstring(m_lua, (std::string("return ") + chunk).c_str()) != 0 ||
            lua_pcall(m_lua, 0, LUA_MULTRET, 0) != 0)
            return std::string("error: ") + lua_tostring(m_lua, -1);
        const int count = lua_gettop(m_lua);
        // Booleans are spelled out because lua_tostring gives null for them. Numbers count as
        // strings here and are converted; other values, nil included, show their type name, as in
        // "1:nil".
        std::string first = count == 0                    ? ""
                            : lua_isboolean(m_lua, 1)     ? (lua_toboolean(m_lua, 1) ? "true" : "false")
                            : lua_isstring(m_lua, 1)      ? lua_tostring(m_lua, 1)
                                                          : lua_typename(m_lua, lua_type(m_lua, 1));
        return std::to_string(count) + ":" + first;
    }
    // Qualified because the Run above, which takes a chunk, hides the fixture's Run for time
    // steps.
    void Step(int frames) { VoiceScope::Run(kScriptFrame, frames); }

    lua_State* m_lua = nullptr;
    Lua::EntityHooks m_savedHooks;
    Entity* m_player = nullptr;
    CoVoice* m_voice = nullptr;
};

TEST_F(DialogScriptTest, ArgumentCountsAndMissingEntities)
{
    // One argument too many gives no result at all. The right count with a set that cannot be
    // found gives false.
    EXPECT_EQ(Run("dialog.PlayNextLineInSet('Bob', 'DT_Hurt', 3)"), "0:");
    EXPECT_EQ(Run("dialog.PlayNextLineInSet('Bob', 'DT_Hurt')"), "1:false");
    s_named["Mute"] = MakeSpeaker("Mute");
    EXPECT_EQ(Run("dialog.PlayNextLineInSet('Mute', 'DT_Hurt')"), "1:false") << "an entity without a voice";
    EXPECT_EQ(Run("dialog.StopChatter('Mute')"), "0:");
    EXPECT_EQ(Run("dialog.StartChatter()"), "0:");
    EXPECT_NE(Run("dialog.StartChatter(nil)").find("error:"), std::string::npos) << "a nil entity is reported";
    EXPECT_EQ(Run("dialog.ResetDialogSetLineIndex(nil, 'Set')"), "0:") << "a nil entity is quiet here";
}

TEST_F(DialogScriptTest, SayLineNeedsASpeakerAndDefaultsToScriptHigh)
{
    // With no speaker named, the call returns nothing and the player's voice stays idle.
    EXPECT_EQ(Run("game.SayLine('DLG_HELLO')"), "0:");
    EXPECT_FALSE(m_voice->HasActiveVoiceLine());
    Run("game.SayLine('DLG_HELLO', 'Bob')");
    ASSERT_TRUE(m_voice->HasActiveVoiceLine());
    EXPECT_EQ(m_voice->GetActiveLine()->priority, kSLP_ScriptHigh);
    Run("game.SayLine('DLG_SHOUT', 'Bob', 1)");
    EXPECT_EQ(m_voice->GetActiveLine()->line, LineCode::FromName("DLG_HELLO")) << "a lower priority is refused";
}

TEST_F(DialogScriptTest, StopSpeakingStopsTheSoundUnlessTheFlagIsFalse)
{
    struct Case
    {
        const char* call;
        bool soundStops;
    };
    // Nil and a missing argument both count as true, so the sound is cut unless the script passes
    // an explicit false.
    const Case cases[] = {{"dialog.StopSpeaking('Bob', nil)", true},
                          {"dialog.StopSpeaking('Bob')", true},
                          {"dialog.StopSpeaking('Bob', false)", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        Step(40); // earlier sounds run out
        Run("game.SayLine('DLG_HELLO', 'Bob')");
        Step(1);
        ASSERT_EQ(Playing(), (std::vector<std::string>{"Hello"}));
        Run(c.call);
        EXPECT_FALSE(m_voice->HasActiveVoiceLine());
        Step(2);
        EXPECT_EQ(Playing().empty(), c.soundStops);
    }
}

TEST_F(DialogScriptTest, SetsByNameAndByType)
{
    DialogSet set;
    set.Lines[set.Lines.AddDefault()].Line = LineCode::FromName("DLG_SHOUT");
    s_sets->Sets.Set(Name::Intern("Greet"), set);
    // Add takes the set into the voice's own table. The row number does not matter, because the
    // source returns the same object for any row.
    ASSERT_NE(m_voice->GetSetTable().Add(RsRef<DialogSets>(RsHandle::FromRow(1)), Name::Intern("Greet")), nullptr);
    // A set the voice has plays whatever the resource argument names.
    EXPECT_EQ(Run("dialog.PlayNextLineInSetByName('Bob', 'Greet', 'No/Such/Resource')"), "1:true");
    // An unknown set gives no result here, whereas PlayNextLineInSet answers false.
    EXPECT_EQ(Run("dialog.PlayNextLineInSetByName('Bob', 'Missing', '')"), "0:");

    // Mapped first, so that the call without a set name can be seen to remove the mapping.
    m_voice->GetSetTable().MapType(Name::Intern("DT_Hi"), Name::Intern("Greet"));
    Run("dialog.SetDialogSetForDialogType('Bob', 'DT_Hi', 'No/Such/Resource')");
    EXPECT_TRUE(m_voice->GetSetTable().GetSetForType(Name::Intern("DT_Hi")).IsEmpty());
    Run("dialog.SetDialogSetForDialogType('Bob', 'DT_Hi', 'No/Such/Resource', 'Greet')"); // a set it has
    EXPECT_EQ(m_voice->GetSetTable().GetSetForType(Name::Intern("DT_Hi")), Name::Intern("Greet"));

    Run("dialog.ShutUp('Bob')");
    EXPECT_TRUE(m_voice->GetCurrentSet().IsEmpty());
    Run("dialog.PauseAllNonScriptedDialog(0)");
    EXPECT_TRUE(CoVoice::IsNonScriptedDialogPaused()) << "0 is a number, not false";
    // DT_Hi has its set back by now, so it is the pause that makes this false and not a missing
    // mapping.
    EXPECT_EQ(Run("dialog.PlayNextLineInSet('Bob', 'DT_Hi')"), "1:false");
    Run("dialog.PauseAllNonScriptedDialog(nil)");
    EXPECT_FALSE(CoVoice::IsNonScriptedDialogPaused());
}
} // namespace
