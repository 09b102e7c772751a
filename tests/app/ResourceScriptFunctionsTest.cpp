/*
 * Runs resource functions of the Debug, Frontend and Rs script libraries in a bare Lua state and
 * checks both their results and the global state behind them. The fixture sends writes to a
 * temporary folder and resets the installer before a test, then stops the log and clears the write
 * root after it, because all of these outlive a single test. Find must follow the registration in
 * SetUp. A call with a wrong number of arguments is expected to give no result and change nothing.
 */
#include "app/ResourceScriptFunctions.h"

#include "app/DebugConsole.h"
#include "app/script/ScriptFunctionTable.h"
#include "resources/File.h"
#include "resources/HdInstall.h"
#include "resources/RsLog.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_Mount.h"
#include "resources/Rs_NameIndex.h"
#include "tests/resources/TempFolder.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace
{
LuaCFunction Find(ScriptLibrary library, const char* name)
{
    const ScriptFunctionTable& table = GetScriptTable(library);
    for (u32 i = 0; i < table.GetCatalogueCount(); ++i)
        if (std::strcmp(table.GetCatalogueName(i), name) == 0)
            return table.GetCatalogueFunction(i);
    return nullptr;
}

bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

class ResourceScriptFunctionsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        App_RegisterResourceScriptFunctions();
        File::SetRoot(File::kWriteRoot, m_write.Path().c_str());
        HdInstall::Get().Reset();
        m_state = luaL_newstate();
    }

    void TearDown() override
    {
        lua_close(m_state);
        // Stops a log that a test left armed, as the console test does, before its folder goes
        // away.
        RsLog::Stop();
        File::SetRoot(File::kWriteRoot, "");
    }

    // Calls the function with the given text arguments; answers the number of results.
    int Call(LuaCFunction function, std::initializer_list<const char*> arguments)
    {
        // The results stay on the stack until the next Call, so tests read them at index 1.
        lua_settop(m_state, 0);
        lua_pushcfunction(m_state, function);
        for (const char* argument : arguments)
            lua_pushstring(m_state, argument);
        EXPECT_EQ(lua_pcall(m_state, int(arguments.size()), LUA_MULTRET, 0), 0);
        return lua_gettop(m_state);
    }

    TempFolder m_write;
    lua_State* m_state = nullptr;
};

TEST_F(ResourceScriptFunctionsTest, TheLogIsArmedByExactlyOneNameAndStoppedWithoutArguments)
{
    LuaCFunction start = Find(ScriptLibrary::Debug, "StartRsLog");
    LuaCFunction stop = Find(ScriptLibrary::Debug, "StopRsLog");
    ASSERT_NE(start, nullptr);
    ASSERT_NE(stop, nullptr);

    EXPECT_EQ(Call(start, {}), 0);
    EXPECT_EQ(Call(start, {"a.rslog", "b.rslog"}), 0);
    EXPECT_FALSE(RsLog::IsArmed());
    EXPECT_EQ(Call(start, {"../outside.rslog"}), 0); // writes stay under the write root
    EXPECT_FALSE(RsLog::IsArmed());

    EXPECT_EQ(Call(start, {"Resources.rslog"}), 0);
    EXPECT_TRUE(RsLog::IsArmed());
    EXPECT_TRUE(Exists(m_write.Path() + "/Resources.rslog"));
    Call(stop, {"ignored"});
    EXPECT_TRUE(RsLog::IsArmed());
    EXPECT_EQ(Call(stop, {}), 0);
    EXPECT_FALSE(RsLog::IsArmed());
}

// Only a line typed at this machine's console may put the log outside the write root: the same
// call from a game script or a cutscene's console command is refused.
TEST_F(ResourceScriptFunctionsTest, OnlyALineTypedAtTheConsoleLogsToAnAbsolutePath)
{
    // Registered as a global so that the same line of text can be run by Lua directly and through
    // the console.
    lua_register(m_state, "StartRsLog", Find(ScriptLibrary::Debug, "StartRsLog"));
    TempFolder elsewhere;
    const std::string path = elsewhere.Path() + "/typed.rslog";
    const std::string line = "StartRsLog(\"" + path + "\")";
    DebugConsole console(m_state);

    ASSERT_EQ(luaL_dostring(m_state, line.c_str()), 0);
    EXPECT_FALSE(RsLog::IsArmed()) << "a game script";
    console.Execute(line.c_str(), -1);
    EXPECT_FALSE(RsLog::IsArmed()) << "a cutscene's console command";
    EXPECT_FALSE(Exists(path));

    // The typed route: the line is set in the open console and run by releasing Return. The same
    // text was refused twice above, so the route alone makes the difference.
    console.Open();
    console.SetLine(line.c_str());
    ConsoleKeyEvent enter;
    enter.key = DebugConsole::kKeyReturn;
    enter.state = ConsoleKeyEvent::kReleased;
    EXPECT_TRUE(console.OnKey(enter));
    EXPECT_TRUE(RsLog::IsArmed());
    EXPECT_TRUE(Exists(path));
    // The typed-line mark must be gone once the line has run, or later script calls would pass for
    // typed ones.
    EXPECT_FALSE(DebugConsole::IsRunningTypedLine());
}

TEST_F(ResourceScriptFunctionsTest, WithNothingToCopyTheInstallationIsDoneAndComplete)
{
    LuaCFunction installing = Find(ScriptLibrary::Frontend, "IsInstalling");
    LuaCFunction completion = Find(ScriptLibrary::Frontend, "GetInstallCompletion");
    ASSERT_NE(installing, nullptr);
    ASSERT_NE(completion, nullptr);

    ASSERT_EQ(Call(installing, {}), 1);
    // lua_toboolean is false for nil too, so the type is checked first.
    EXPECT_TRUE(lua_isboolean(m_state, 1));
    EXPECT_FALSE(lua_toboolean(m_state, 1));
    EXPECT_EQ(Call(installing, {"x"}), 0);

    ASSERT_EQ(Call(completion, {}), 1);
    EXPECT_DOUBLE_EQ(lua_tonumber(m_state, 1), 1.0);
    EXPECT_EQ(Call(completion, {"x"}), 0);
}

TEST_F(ResourceScriptFunctionsTest, PacksAndLanguagesAreTakenOnlyWhenValid)
{
    LuaCFunction registerPack = Find(ScriptLibrary::Rs, "RegisterPackfile");
    LuaCFunction setLanguage = Find(ScriptLibrary::Rs, "SetLocalizedPackFile");
    ASSERT_NE(registerPack, nullptr);
    ASSERT_NE(setLanguage, nullptr);
    File::SetRoot(File::kDataRoot, m_write.Path().c_str());
    Rs_Init();

    // The data root holds no such pack, so a well-formed call has nothing to mount: the answer is
    // a real false, not an absent result.
    ASSERT_EQ(Call(registerPack, {"Win/Packs/Missing.~p"}), 1);
    EXPECT_TRUE(lua_isboolean(m_state, 1));
    EXPECT_FALSE(lua_toboolean(m_state, 1));
    EXPECT_EQ(Rs_GetMountedPackCount(), 0u);
    EXPECT_EQ(Call(registerPack, {}), 0);
    EXPECT_EQ(Call(registerPack, {"a.~p", "b.~p"}), 0);

    EXPECT_EQ(Call(setLanguage, {"3"}), 0); // a number in text is still a number to Lua
    EXPECT_EQ(Rs_GetCurrentLanguage(), 3u);
    for (const char* outside : {"6", "-1", "1e9", "nan"})
    {
        SCOPED_TRACE(outside);
        // Pushed as real numbers, which Call cannot do. NaN compares false with any bound, so a
        // test for too small or too large would let it through; the language has to stay 3
        // throughout.
        lua_settop(m_state, 0);
        lua_pushcfunction(m_state, setLanguage);
        lua_pushnumber(m_state, std::strcmp(outside, "nan") == 0 ? std::nan("") : std::atof(outside));
        EXPECT_EQ(lua_pcall(m_state, 1, 0, 0), 0);
        EXPECT_EQ(Rs_GetCurrentLanguage(), 3u);
    }
    // The language is global, so it goes back to 0 before the system shuts down.
    Call(setLanguage, {"0"});
    EXPECT_EQ(Rs_GetCurrentLanguage(), 0u);
    Rs_Shutdown();
    File::SetRoot(File::kDataRoot, "");
}
} // namespace
