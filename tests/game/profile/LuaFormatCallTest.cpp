/*
 * Calls Lua functions through a letter string in which the letters before the slash describe the
 * arguments and those after it the results, which are written through pointers. Each test gets a
 * fresh interpreter holding a few global functions and a Manager table; global functions are
 * called by name, methods through a table wrapper. Besides the values, the tests check the Lua
 * stack's height, because a call must leave the caller's own entries in place.
 */
#include "game/profile/LuaFormatCall.h"
#include "app/script/LuaTableWrapper.h"
#include "core/String.h"

#include <gtest/gtest.h>

#include <lua.hpp>

namespace
{
class LuaFormatCallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_state = luaL_newstate();
        luaL_openlibs(m_state);
        ASSERT_EQ(luaL_dostring(m_state, R"(
            function Echo(...) return ... end
            function Fail() error("boom") end
            Manager = { saved = "" }
            function Manager:Save() return self.name .. ":state" end
            function Manager:Load(text) self.saved = text; return self end
            function Manager:Tick(dt) self.total = (self.total or 0) + dt end
            function Manager:Boom() error("boom") end
            Manager.name = "gm"
        )"),
                  0);
    }
    void TearDown() override { lua_close(m_state); }

    lua_State* m_state = nullptr;
};

TEST_F(LuaFormatCallTest, ArgumentsAndResultsByLetter)
{
    int number = 0;
    double real = 0;
    float single = 0;
    bool truth = false;
    void* pointer = nullptr;
    int marker = 0;
    const String text("abc");
    String back;
    // The "l" takes two C arguments, a pointer and a length, so "xyz", 2 passes "xy". Six letters
    // therefore use seven arguments, and the result pointers follow in the order of "ifbudB".
    ASSERT_TRUE(Lua::CallGlobal(m_state, "Echo", "idbulB/ifbudB", 7, 2.5, 0x100 | 1, &marker, "xyz", 2, &text, &number,
                                &single, &truth, &pointer, &real, &back));
    EXPECT_EQ(number, 7);
    EXPECT_FLOAT_EQ(single, 2.5f);
    EXPECT_TRUE(truth);
    EXPECT_EQ(pointer, &marker);
    EXPECT_EQ(real, 0.0); // "xy" is not a number
    EXPECT_STREQ(back.CStr(), "abc");
    EXPECT_EQ(back.Length(), 3u);
    EXPECT_EQ(lua_gettop(m_state), 0);
}

TEST_F(LuaFormatCallTest, SaveAndLoadThroughATableKeepTheText)
{
    LuaTableWrapper manager("Manager", m_state);
    String saved;
    ASSERT_TRUE(LuaTableCall::CallMethod(manager, "Save", "/B", &saved));
    EXPECT_STREQ(saved.CStr(), "gm:state");
    EXPECT_EQ(saved.Length(), 8u);

    // Starting from kNoSelf lets the check after the call show that "R" wrote a real reference.
    int reference = Lua::kNoSelf;
    ASSERT_TRUE(LuaTableCall::CallMethod(manager, "Load", "B/R", &saved, &reference));
    ASSERT_NE(reference, Lua::kNoSelf);
    lua_getglobal(m_state, "Manager");
    lua_getfield(m_state, -1, "saved");
    size_t length = 0;
    EXPECT_STREQ(lua_tolstring(m_state, -1, &length), "gm:state");
    EXPECT_EQ(length, 8u); // no terminator crossed over
    lua_settop(m_state, 0);
    // Load returns self, so the reference pins Manager in the registry until it is released here.
    luaL_unref(m_state, LUA_REGISTRYINDEX, reference);

    // Tick starts from nil taken as 0, then adds 0.5 and 0.25; these sums are exact in binary, so
    // 0.75 can be compared with equality.
    ASSERT_TRUE(LuaTableCall::CallMethod(manager, "Tick", "f", 0.5));
    ASSERT_TRUE(LuaTableCall::CallMethod(manager, "Tick", "f", 0.25));
    lua_getglobal(m_state, "Manager");
    lua_getfield(m_state, -1, "total");
    EXPECT_EQ(lua_tonumber(m_state, -1), 0.75);
    lua_settop(m_state, 0);
}

TEST_F(LuaFormatCallTest, FailuresLeaveTheStackAsItWas)
{
    LuaTableWrapper manager("Manager", m_state);
    // A marker in slot 1: each failing call below must leave the height at 1 and the 99 unharmed.
    lua_pushinteger(m_state, 99);
    int untouched = 5;
    EXPECT_FALSE(LuaTableCall::CallMethod(manager, "Missing", "/i", &untouched));
    EXPECT_FALSE(Lua::CallGlobal(m_state, "Fail", "/i", &untouched));
    EXPECT_FALSE(Lua::CallGlobal(m_state, "NoSuchFunction", nullptr));
    // Echo itself would succeed; the unknown letter "q" makes the call fail, as does "z" among the
    // results on the next line.
    EXPECT_FALSE(Lua::CallGlobal(m_state, "Echo", "q", 1));
    EXPECT_FALSE(Lua::CallGlobal(m_state, "Echo", "i/z", 1, &untouched));
    EXPECT_EQ(untouched, 5);
    // Method calls that read no results fail the same way.
    EXPECT_FALSE(LuaTableCall::CallMethod(manager, "Missing", "f", 1.0));
    EXPECT_FALSE(LuaTableCall::CallMethod(manager, "Boom", "f", 1.0));
    EXPECT_FALSE(LuaTableCall::CallMethod(manager, "Tick", "q", 1));
    EXPECT_EQ(lua_gettop(m_state), 1);
    EXPECT_EQ(lua_tointeger(m_state, 1), 99);

    // A "k" argument of such a call counts from the top the call began with.
    ASSERT_TRUE(LuaTableCall::CallMethod(manager, "Load", "k", -1));
    // Load returns self, but the format asks for no results, so nothing is left above the marker.
    EXPECT_EQ(lua_gettop(m_state), 1);
    lua_getglobal(m_state, "Manager");
    lua_getfield(m_state, -1, "saved");
    EXPECT_EQ(lua_tointeger(m_state, -1), 99);
}

TEST_F(LuaFormatCallTest, KeptResultsLandAboveTheNotedTop)
{
    lua_pushinteger(m_state, 1);
    int first = 0;
    int second = 0;
    // "k" with -1 copies the value that was on top when the call began.
    ASSERT_TRUE(Lua::CallGlobal(m_state, "Echo", "ks/kk", -1, "two", &first, &second));
    // A "k" result yields a stack index, not a value: with one entry before the call, the two
    // results land in slots 2 and 3.
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 3);
    ASSERT_EQ(lua_gettop(m_state), 3);
    EXPECT_EQ(lua_tointeger(m_state, 2), 1);
    EXPECT_STREQ(lua_tostring(m_state, 3), "two");

    LuaTableWrapper manager("Manager", m_state);
    int kept = 0;
    ASSERT_TRUE(LuaTableCall::CallMethod(manager, "Save", "/k", &kept));
    EXPECT_EQ(kept, 4);
    EXPECT_STREQ(lua_tostring(m_state, kept), "gm:state");
    EXPECT_EQ(lua_gettop(m_state), 4);
}
} // namespace
