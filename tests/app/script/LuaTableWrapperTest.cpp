/*
 * Checks typed lookups in a Lua table by name and by position, including their fallbacks and the
 * lifetime of returned text. One fixture table mixes kinds of values, and wrappers reach it by
 * global name or from the top of the stack. Reading is not always passive: a consuming wrapper
 * removes the fields it reads.
 */
#include "app/script/LuaTableWrapper.h"

#include "tests/app/script/LuaTestState.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class LuaTableWrapperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        luaL_openlibs(m_lua);
        m_lua.Run("t = { 10.9, '7', true, false, { 1 }, name = 'x', five = 5, abc = 'abc', flag = false,"
                  "      token = nil, half = '2.5', sub = { 1, 2 } }");
        // The token global must exist before the chunk below copies it into the table.
        Lua::SetGlobalInt(m_lua, "TOKEN3", 3);
        m_lua.Run("t.token = TOKEN3");
    }

    LuaTestState m_lua;
};

TEST_F(LuaTableWrapperTest, LookupsByNameAndPosition)
{
    LuaTableWrapper t("t", m_lua);
    ASSERT_TRUE(t.HasTable());
    // 10.9 is cut to 10, and the text '7' is parsed as a number.
    EXPECT_EQ(t.GetInt(1), 10);
    EXPECT_EQ(t.GetInt(2), 7);
    EXPECT_FLOAT_EQ(t.GetFloat("half", 0.0f), 2.5f);
    EXPECT_STREQ(t.GetString("five"), "5");
    EXPECT_STREQ(t.GetString(2), "7");
    EXPECT_EQ(t.GetString(5), nullptr);
    EXPECT_EQ(t.GetString("missing"), nullptr);
    EXPECT_TRUE(t.GetBool(3));
    EXPECT_FALSE(t.GetBool(4));
    EXPECT_TRUE(t.GetBool(1)); // only false is false
    EXPECT_FALSE(t.GetBool(99));
    EXPECT_FALSE(t.GetBool("flag", true));
    EXPECT_TRUE(t.GetBool("missing", true));

    // GetEnum takes integer tokens and numbers; other kinds give the fallback, GetInt gives 0.
    EXPECT_EQ(t.GetEnum("token", 1), 3);
    EXPECT_EQ(t.GetEnum("abc", 1), 1);
    EXPECT_EQ(t.GetEnum("flag", 1), 1);
    EXPECT_EQ(t.GetEnum("five", 1), 5);
    EXPECT_EQ(t.GetEnum("missing", 4), 4);
    EXPECT_EQ(t.GetInt("abc", 1), 0);
    EXPECT_EQ(t.GetInt("flag", 1), 0);
    EXPECT_EQ(t.GetInt("missing", 9), 9);

    const s32 sub = t.GetTable("sub");
    ASSERT_NE(sub, LuaTableWrapper::kNoTable);
    EXPECT_EQ(t.GetTable("five"), LuaTableWrapper::kNoTable);
    // GetTable returns a registry reference that the caller has to release.
    luaL_unref(m_lua, LUA_REGISTRYINDEX, sub);
    EXPECT_EQ(lua_gettop(m_lua), 0);
}

TEST_F(LuaTableWrapperTest, AWrapperWithoutATableAnswersItsOwnDefaults)
{
    // Without a table, GetBool still returns the caller's fallback, but the numeric getters return
    // 0 and GetString returns empty text instead of null.
    LuaTableWrapper none("notATable", m_lua);
    EXPECT_FALSE(none.HasTable());
    EXPECT_TRUE(none.GetBool("x", true));
    EXPECT_FLOAT_EQ(none.GetFloat("x", 2.0f), 0.0f);
    EXPECT_EQ(none.GetInt("x", 5), 0);
    EXPECT_EQ(none.GetEnum("x", 5), 0);
    EXPECT_STREQ(none.GetString("x"), "");
    EXPECT_EQ(none.GetTable("x"), LuaTableWrapper::kNoTable);
}

TEST_F(LuaTableWrapperTest, AConsumingWrapperRemovesWhatItReadsAndKeepsTheTextAlive)
{
    const char* text = nullptr;
    {
        LuaTableWrapper t("t", m_lua);
        t.SetConsume(true);
        // The first read takes the 5 out of the table, so the second finds nothing and returns its
        // fallback of 8.
        EXPECT_EQ(t.GetInt("five", 0), 5);
        EXPECT_EQ(t.GetInt("five", 8), 8);
        text = t.GetString("name");
        // The field is already gone from the table, so the wrapper is what keeps the text alive.
        // The pointer is therefore checked before the wrapper's block ends.
        m_lua.Run("name = nil collectgarbage('collect') collectgarbage('collect')");
        EXPECT_STREQ(text, "x");             // ASan sees a read of collected text
        const char* number = t.GetString(1); // the text of a number exists nowhere else
        m_lua.Run("collectgarbage('collect')");
        EXPECT_STREQ(number, "10.9");
    }
    // The field abc was never read, so it is still there.
    EXPECT_EQ(m_lua.Run("return t.five, t.name, t[1], t.abc"), "nil,nil,nil,abc");
}

TEST_F(LuaTableWrapperTest, BindTakesTheTableOnTop)
{
    LuaGameTableWrapper wrapper(m_lua);
    lua_getglobal(m_lua, "t");
    wrapper.Bind();
    lua_pop(m_lua, 1);
    EXPECT_STREQ(wrapper.GetString("name"), "x");
    lua_pushnumber(m_lua, 1);
    // Binding a number drops the earlier table. Bind leaves the value on the stack, and the caller
    // pops it.
    wrapper.Bind();
    lua_pop(m_lua, 1);
    EXPECT_FALSE(wrapper.HasTable());
}
} // namespace
