#include "app/script/LuaGlue.h"
#include "app/script/ScriptLibraries.h"
#include "app/script/ScriptRegistration.h"

#include "resources/File.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"
#include "resources/Rs_Mount.h"
#include "tests/app/script/LuaTestState.h"
#include "tests/resources/DemoDataScope.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

namespace
{
// Chunks come from the packs the build makes of data/packs, mounted as the game mounts them.
class ScriptPackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Rs_InstanceMgr::Get()->GetIoMgr()->Start(); // blocking loads wait for the transfer thread
    }

    DemoDataScope m_data{false}; // so the chunk is named after its entry
    LuaTestState m_lua;
};

// The game's libraries, for `error`.
void OpenGameLibraries(lua_State* state)
{
    Script_RegisterFunctions();
    Lua::RunOpeners(state, Lua::GetGameOpeners());
}

TEST_F(ScriptPackTest, AChunkOfAPackLoadsPastItsByteOrderMarkAndNamesItsLines)
{
    OpenGameLibraries(m_lua);
    ASSERT_EQ(Lua::LoadChunkFromResource(m_lua, "Data/Script/PackGreeting.lua"), 0) << lua_tostring(m_lua, -1);
    ASSERT_EQ(lua_pcall(m_lua, 0, 2, 0), 0) << lua_tostring(m_lua, -1);
    EXPECT_STREQ(lua_tostring(m_lua, 1), "the Common pack");
    ASSERT_NE(lua_pcall(m_lua, 0, 0, 0), 0);
    // The mark is no line of its own: the error sits on the chunk's third line.
    EXPECT_EQ(std::string(lua_tostring(m_lua, -1)), "Data/Script/PackGreeting.lua:3: stopped in the Common pack");
    lua_settop(m_lua, 0);

    EXPECT_EQ(Lua::LoadChunkFromResource(m_lua, "Data/Script/NotInAnyPack.lua"), Lua::kFileErrorStatus);
}
} // namespace
