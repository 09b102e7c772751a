/*
 * Opens the game's libraries in a fresh Lua state for each test and looks at what scripts then
 * find as globals: functions, constants and the names left out. The suite setup comes first and
 * prepares what the states share, namely the function tables, an enumeration value and the entity
 * iterator.
 */
#include "app/script/ScriptLibraries.h"

#include "app/script/ScriptRegistration.h"
#include "core/Enum.h"
#include "tests/app/script/LuaTestState.h"

#include <gtest/gtest.h>

namespace
{
enum class Shade
{
    Dark,
    Light
};

// The plain entry of IterEntities: answers its upvalue, the iterator (nil without one).
int TestIterEntities(lua_State* state)
{
    lua_pushvalue(state, lua_upvalueindex(1));
    return 1;
}

int TestIterator(lua_State*)
{
    return 0;
}

class ScriptLibrariesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Script_RegisterFunctions();
        Enum::AddValue(typeid(Shade), "SHADE_Light", 1);
        // The function table outlives the suite, and this setup runs again when tests are repeated
        // in one process; the flag keeps the append to one.
        static bool s_iterEntities = false;
        if (!s_iterEntities)
        {
            AppendScriptFunction(ScriptLibrary::Rtti, "IterEntities", &TestIterEntities);
            s_iterEntities = true;
        }
        Lua::SetEntityIterator(&TestIterator);
    }

    void SetUp() override
    {
        Lua::RunOpeners(m_lua, Lua::GetGameOpeners());
        EXPECT_EQ(lua_gettop(m_lua), 0);
    }

    LuaTestState m_lua;
};

TEST_F(ScriptLibrariesTest, TheGameStateHasTheEngineGlobalsAndNoFileOrSystemAccess)
{
    EXPECT_EQ(m_lua.Run("return io, os"), "nil,nil");
    // The C function pointers are compared, as a type check could not tell the engine's print and
    // loadfile from Lua's own.
    lua_getglobal(m_lua, "print");
    EXPECT_EQ(lua_tocfunction(m_lua, -1), &Lua::Print);
    lua_getglobal(m_lua, "loadfile");
    EXPECT_EQ(lua_tocfunction(m_lua, -1), &Lua::LoadFile);
    lua_settop(m_lua, 0);
    EXPECT_EQ(m_lua.Run("return type(string.format), type(table.insert), type(math.floor), type(package)"),
              "function,function,function,table");
    // The engine's debug functions join the language's own.
    EXPECT_EQ(m_lua.Run("return type(debug.traceback), debug.DefaultToLocal()"), "function,false");
    // The global debug table's functions are globals.
    EXPECT_EQ(m_lua.Run("return type(GenerateMemoryDump), global_debug"), "function,nil");
    EXPECT_EQ(m_lua.Run("return quill, history, leaderboard, console"), "nil,nil,nil,nil");
}

TEST_F(ScriptLibrariesTest, ConstantsAreIntegerTokens)
{
    struct Case
    {
        const char* name;
        uptr value;
    };
    const Case cases[] = {
        {"TT_Camera", 6},   {"TT_VoiceEvent", 13},     {"TT_DebugEvent", 0}, {"TT_All", 30},
        {"TL_Default", 2},  {"RG_Annotations", 22},    {"RG_Sim", 23},       {"EG_LocalPlayerOnly", 0},
        {"RM_Playback", 2}, {"INPUTSTREAM_LuaAll", 3}, {"SHADE_Light", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        lua_getglobal(m_lua, c.name);
        ASSERT_TRUE(lua_islightuserdata(m_lua, -1));
        // The number is carried in the pointer itself, which must not be dereferenced.
        EXPECT_EQ(uptr(lua_touserdata(m_lua, -1)), c.value);
        lua_pop(m_lua, 1);
    }
    // Light userdata never equals a number in Lua, so the token for 6 differs from 6 but equals
    // itself.
    EXPECT_EQ(m_lua.Run("return TT_Camera == 6, TT_Camera == TT_Camera"), "false,true");
    EXPECT_EQ(m_lua.Run("return TT_Unknown1, kDEBUGTEXT_Io"), "nil,nil");
    // The openers leave the debug text names out, as the nil above shows; this call adds them.
    Lua::PublishDebugTextConstants(m_lua);
    lua_getglobal(m_lua, "kDEBUGTEXT_RsrcPoolFragmentation");
    EXPECT_EQ(uptr(lua_touserdata(m_lua, -1)), 19u);
}

TEST_F(ScriptLibrariesTest, IterEntitiesIsAClosureOverTheIterator)
{
    // Run would answer only "function" and clear the stack; here the result must stay there for
    // its pointer to be read.
    luaL_dostring(m_lua, "return rtti.IterEntities()");
    EXPECT_EQ(lua_tocfunction(m_lua, -1), &TestIterator);
}

TEST_F(ScriptLibrariesTest, TheEmptyQuillLibraryBecomesAnEmptyTable)
{
    GetScriptTable(ScriptLibrary::Quill).Register(m_lua);
    lua_settop(m_lua, 0);
    EXPECT_EQ(m_lua.Run("return type(quill), next(quill)"), "table,nil");
}

TEST_F(ScriptLibrariesTest, ALibraryNameThatIsANonTableGlobalIsAConflict)
{
    m_lua.Run("frontend = 5");
    // Register raises a Lua error on the conflict, so it has to run under lua_pcall; unprotected,
    // the error would reach the state's panic handler.
    lua_pushcfunction(m_lua,
                      [](lua_State* state)
                      {
                          GetScriptTable(ScriptLibrary::Frontend).Register(state);
                          return 0;
                      });
    ASSERT_NE(lua_pcall(m_lua, 0, 0, 0), 0);
    EXPECT_STREQ(lua_tostring(m_lua, -1), "name conflict for module 'frontend'");
}
} // namespace
