/*
 * Exercises the helper functions that sit between C++ and the Lua C API: allocation, text
 * formatting, error positions, chunk loading, stack access, registry references and file loading.
 * Each test that needs Lua builds its own state, pushes values or runs a chunk, and then checks
 * both the answer and, where it matters, the state of the stack. The allocator test also changes
 * process-wide memory hooks, which it must put back before it ends.
 */
#include "app/script/LuaGlue.h"

#include "core/Memory.h"
#include "tests/app/script/LuaTestState.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstring>
#include <string>

namespace
{
TEST(LuaGlueTest, TheAllocatorChargesTheLuaTagAndFailsIntoTheMemoryError)
{
    // The baseline is taken before the state exists and compared after the inner block has
    // destroyed it, so any block the state failed to return would show in the last two checks.
    const MemoryTagStats before = Memory::GetTagStats(MemoryTag::Lua);
    {
        LuaTestState lua;
        luaL_openlibs(lua);
        EXPECT_GT(Memory::GetTagStats(MemoryTag::Lua).bytes, before.bytes);

        // Static, so the lambda can count without a capture; a lambda that captures does not
        // convert to a function pointer.
        static int s_callbacks = 0;
        Memory::OutOfMemoryCallback previous = Memory::GetOutOfMemoryCallback();
        Memory::SetOutOfMemoryCallback([] { ++s_callbacks; });
        // Installed once the state and its libraries exist, because their own allocations carry
        // the Lua tag and would fail too. Other tags keep working.
        Memory::SetFailHook([](size_t, MemoryTag tag) { return tag == MemoryTag::Lua; });
        const std::string result = lua.Run("local t = {} for i = 1, 100000 do t[i] = {} end");
        // Both hooks are reset before the checks, since the next chunk has to allocate again.
        Memory::SetFailHook(nullptr);
        Memory::SetOutOfMemoryCallback(previous);
        EXPECT_EQ(result, "error: not enough memory");
        EXPECT_GT(s_callbacks, 0);
        EXPECT_EQ(lua.Run("return 1 + 1"), "2"); // the state survives its memory error
    }
    EXPECT_EQ(Memory::GetTagStats(MemoryTag::Lua).bytes, before.bytes);
    EXPECT_EQ(Memory::GetTagStats(MemoryTag::Lua).blocks, before.blocks);
}

TEST(LuaGlueTest, FormatValuesJoinsTheTextOfEveryValueAndCatchesTostringErrors)
{
    LuaTestState lua;
    luaL_openlibs(lua);
    // Level 0 keeps the position out of the error, so the text is exactly "boom".
    lua.Run("bad = setmetatable({}, { __tostring = function() error('boom', 0) end })"
            "odd = setmetatable({}, { __tostring = function() return {} end })"
            "num = setmetatable({}, { __tostring = function() return 7 end })");
    struct Case
    {
        const char* values;
        const char* text;
    };
    // A failing __tostring becomes a bracketed note and the values after it are still formatted. A
    // number returned by __tostring is accepted as text, but a table is not.
    const Case cases[] = {
        {"return", ""},
        {"return 1, 'a', nil", "1, a, nil"},
        {"return 0.5, true", "0.5, true"},
        {"return bad, 2", "[error running tostring: boom], 2"},
        {"return odd", "[bad result from tostring]"},
        {"return num", "7"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.values);
        // The whole stack is formatted, so leftovers of the previous row must go first.
        // LUA_MULTRET then keeps as many values as the chunk returns, including none.
        lua_settop(lua, 0);
        luaL_loadstring(lua, c.values);
        lua_call(lua, 0, LUA_MULTRET);
        const int top = lua_gettop(lua);
        String text;
        EXPECT_TRUE(Lua::FormatValues(text, lua));
        EXPECT_EQ(lua_gettop(lua), top);
        EXPECT_STREQ(text.CStr(), c.text);
    }

    // Covers a value whose __tostring raises and a call without arguments; reaching 'after' shows
    // that neither raised an error in the script.
    lua_register(lua, "print", &Lua::Print);
    EXPECT_EQ(lua.Run("print(bad, 1) print() return 'after'"), "after");
}

TEST(LuaGlueTest, ErrorPositionsBecomeParenthesisedLineNumbers)
{
    struct Case
    {
        const char* input;
        const char* output;
    };
    // A colon, digits and another colon turn into "(digits): ", and the digits may be absent, as
    // in "a::b". The space is added even if one follows, hence two in the first row. In "x:y:1:"
    // the first colon has no digits and colon after it, so it stays.
    const Case cases[] = {
        {"Data/Foo.lua:12: oops", "Data/Foo.lua(12):  oops"},
        {"a::b", "a(): b"},
        {"x:12:", "x(12): "},
        {"x:12", "x:12"},
        {"x:", "x:"},
        {"x:y:1:", "x:y(1): "},
        {"no colon", "no colon"},
        {"a:1:b:22:c", "a(1): b(22): c"},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.input);
        const String result = Lua::ConvertErrorPositions(c.input);
        EXPECT_STREQ(result.CStr(), c.output);
    }
}

TEST(LuaGlueTest, LoadBufferSkipsAByteOrderMarkAndNamesTheChunkByItsPath)
{
    LuaTestState lua;
    // The hex escape ends at 'r', which is no hex digit, so the mark is exactly three bytes.
    const std::string withMark = "\xEF\xBB\xBFreturn 42";
    ASSERT_EQ(Lua::LoadBuffer(lua, "Data/Mark.lua", withMark.data(), withMark.size()), 0);
    lua_call(lua, 0, 1);
    EXPECT_EQ(lua_tonumber(lua, -1), 42);
    lua_settop(lua, 0);

    // Two bytes of a mark are not a mark: they reach the compiler.
    EXPECT_NE(Lua::LoadBuffer(lua, "Data/Short.lua", "\xEF\xBB", 2), 0);
    lua_settop(lua, 0);

    const char* broken = "\n\nreturn +";
    ASSERT_NE(Lua::LoadBuffer(lua, "Data/Broken.lua", broken, std::strlen(broken)), 0);
    const std::string message = lua_tostring(lua, -1);
    EXPECT_EQ(message.rfind("Data/Broken.lua:3:", 0), 0u) << message;
    EXPECT_EQ(lua_gettop(lua), 1); // only the message: the chunk name is gone
}

TEST(LuaGlueTest, StackGettersMapEveryKindOfValue)
{
    LuaTestState lua;
    luaL_openlibs(lua);
    lua_settop(lua, 0);
    // The numbers on the right are the stack positions used below. Position 11 lies past the top,
    // which Lua tells apart from the nil at 9.
    lua_pushnumber(lua, 5);            // 1
    lua_pushstring(lua, "12");         // 2
    lua_pushnumber(lua, -3.7);         // 3
    Lua::PushIntToken(lua, 7);         // 4
    lua_pushstring(lua, "2.5");        // 5
    lua_newtable(lua);                 // 6
    lua_pushnumber(lua, 4294967295.0); // 7
    lua_pushboolean(lua, 0);           // 8
    lua_pushnil(lua);                  // 9
    lua_newuserdata(lua, 8);           // 10

    // Text is returned for real strings only. lua_tostring would turn the number at 1 into a
    // string on the stack and so change what later getters see.
    EXPECT_STREQ(Lua::GetString(lua, 1), "");
    EXPECT_STREQ(Lua::GetString(lua, 2), "12");
    EXPECT_STREQ(Lua::GetString(lua, 11), ""); // no value
    EXPECT_EQ(lua_type(lua, 1), LUA_TNUMBER);  // the getter did not convert in place

    // Numeric text gives 0 here, unlike in GetFloat, which parses "2.5". Fractions are cut towards
    // zero, and 4294967295 keeps its 32 bits and becomes -1.
    EXPECT_EQ(Lua::GetInt(lua, 2), 0);
    EXPECT_EQ(Lua::GetInt(lua, 3), -3);
    EXPECT_EQ(Lua::GetInt(lua, 4), 7);
    EXPECT_EQ(Lua::GetInt(lua, 7), -1);
    EXPECT_EQ(Lua::GetInt(lua, 11), 0);

    EXPECT_FLOAT_EQ(Lua::GetFloat(lua, 5), 2.5f);
    EXPECT_FLOAT_EQ(Lua::GetFloat(lua, 6), 0.0f);
    EXPECT_FLOAT_EQ(Lua::GetFloat(lua, 3), -3.7f);

    EXPECT_TRUE(Lua::GetBool(lua, 1));
    EXPECT_TRUE(Lua::GetBool(lua, 6));
    EXPECT_FALSE(Lua::GetBool(lua, 8));
    EXPECT_FALSE(Lua::GetBool(lua, 9));
    EXPECT_FALSE(Lua::GetBool(lua, 11));

    // An integer token is a light userdata whose pointer value is the integer, so 7 comes back as
    // an address.
    EXPECT_EQ(Lua::GetUserData(lua, 4), reinterpret_cast<void*>(uptr(7)));
    EXPECT_EQ(Lua::GetUserData(lua, 10), lua_touserdata(lua, 10));
    EXPECT_EQ(Lua::GetUserData(lua, 6), nullptr);
}

TEST(LuaGlueTest, GlobalSettersAndReferences)
{
    LuaTestState lua;
    luaL_openlibs(lua);
    Lua::SetGlobalInt(lua, "TOKEN", 6);
    Lua::SetGlobalNumber(lua, "NUMBER", 6);
    // A userdata never equals a number in Lua, so the token differs from 6 while the plain number
    // matches.
    EXPECT_EQ(lua.Run("return type(TOKEN), TOKEN == 6, NUMBER == 6"), "userdata,false,true");

    s32 member = Lua::kNoRef;
    lua.Run("");
    lua_pushstring(lua, "first");
    const s32 first = Lua::SetRef(lua, member, -1);
    EXPECT_EQ(member, first);
    lua_pushstring(lua, "second");
    // Setting the same member again makes it name the new value, as the registry lookup below
    // confirms.
    Lua::SetRef(lua, member, -1);
    lua_settop(lua, 0);
    lua_rawgeti(lua, LUA_REGISTRYINDEX, member);
    EXPECT_STREQ(lua_tostring(lua, -1), "second");
    lua_pushnil(lua);
    EXPECT_EQ(Lua::SetRef(lua, member, -1), -1); // nil gives the language's "nil reference"
    Lua::ReleaseRef(lua, member);
    EXPECT_EQ(member, Lua::kNoRef);
    Lua::ReleaseRef(lua, member); // twice is harmless
}

TEST(LuaGlueTest, LoadfileReportsFailuresAsResults)
{
    LuaTestState lua;
    luaL_openlibs(lua);
    // Has to follow luaL_openlibs, which installs Lua's own loadfile under this name.
    lua_register(lua, "loadfile", &Lua::LoadFile);
    // A file that cannot be loaded gives nil and a message, so the script can carry on. An
    // argument of the wrong type raises an error instead.
    EXPECT_EQ(lua.Run("return loadfile('')"), "nil,cannot load : cannot bind");
    EXPECT_EQ(lua.Run("return loadfile('Data/Nowhere.lua')"), "nil,cannot load Data/Nowhere.lua: cannot bind");
    EXPECT_EQ(lua.Run("return select('#', loadfile())"), "2");
    const std::string error = lua.Run("return loadfile({})");
    EXPECT_NE(error.find("bad argument #1 to 'loadfile' (string expected, got table)"), std::string::npos) << error;

    EXPECT_EQ(Lua::LoadChunkFromResource(lua, ""), Lua::kFileErrorStatus);
    EXPECT_STREQ(lua_tostring(lua, -1), "cannot load : cannot bind");
    EXPECT_EQ(Lua::LoadChunkFromBlob(lua, 0xFFFFFFF0u), Lua::kFileErrorStatus);
    EXPECT_STREQ(lua_tostring(lua, -1), "cannot load (null): bad RsRef");
}
} // namespace
