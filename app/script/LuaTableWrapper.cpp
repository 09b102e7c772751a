/*
 * Reads typed fields from a Lua table held by a registry reference. Each getter pushes the table
 * and the field through PushField, converts the value on top and pops both, so the stack ends at
 * its former height. Reads go through protected calls, and one that raises looks like a nil field.
 * A second registry table keeps alive the strings that were handed out as plain pointers.
 */
#include "app/script/LuaTableWrapper.h"

#include "app/script/LuaNumber.h"
#include "app/script/LuaProtected.h"

#include <lua.hpp>

namespace
{
// A number or a numeric string truncated toward zero; 0 for anything else.
s32 ToInt(lua_State* state, int index)
{
    return lua_isnumber(state, index) ? Lua::TruncateToS32(lua_tonumber(state, index)) : 0;
}
} // namespace

LuaTableWrapper::LuaTableWrapper(const char* globalName, lua_State* state) : m_state(state)
{
    // Globals and tables may have metamethods that raise: read through protected calls.
    Lua::ProtectedGetField(state, LUA_GLOBALSINDEX, globalName);
    // A missing global or a failed read leaves nil on top, which Bind records as no table.
    Bind();
    lua_pop(state, 1);
}

LuaTableWrapper::~LuaTableWrapper()
{
    if (m_state == nullptr)
        return;
    if (m_ref != kNoTable)
        luaL_unref(m_state, LUA_REGISTRYINDEX, m_ref);
    if (m_keptRef != kNoTable)
        luaL_unref(m_state, LUA_REGISTRYINDEX, m_keptRef);
}

const char* LuaTableWrapper::KeepString()
{
    if (!lua_isstring(m_state, -1))
        return nullptr;
    // The text of a number exists only on the stack, and a consumed field is gone from the
    // table: a table of the wrapper keeps every text handed out alive as long as the wrapper.
    const char* text = lua_tostring(m_state, -1);
    // Created on the first string read, so wrappers that read no text cost no extra table.
    if (m_keptRef == kNoTable)
    {
        lua_newtable(m_state);
        m_keptRef = luaL_ref(m_state, LUA_REGISTRYINDEX);
    }
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_keptRef);
    // The text itself is the key, so reading the same text again adds no entry. A number was
    // already turned into a string in its stack slot by lua_tostring, so the key is the very
    // string whose pointer is returned.
    lua_pushvalue(m_state, -2);
    lua_pushboolean(m_state, 1);
    lua_rawset(m_state, -3);
    lua_pop(m_state, 1);
    return text;
}

void LuaTableWrapper::Bind()
{
    // Binding again replaces the earlier table. The value on top keeps the new one alive even if
    // it is the same table.
    if (m_ref != kNoTable)
        luaL_unref(m_state, LUA_REGISTRYINDEX, m_ref);
    if (lua_istable(m_state, -1))
    {
        lua_pushvalue(m_state, -1);
        m_ref = luaL_ref(m_state, LUA_REGISTRYINDEX);
    }
    else
    {
        m_ref = kNoTable;
    }
}

// Needs a bound table; the readers test m_ref before calling.
void LuaTableWrapper::PushField(const char* name, s32 position)
{
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_ref);
    PushKey(name, position);
    // With the key on top, -2 is the table. The call replaces the key with the value, leaving
    // table, value.
    Lua::ProtectedGetTable(m_state, -2);
    if (m_consume)
    {
        PushKey(name, position);
        lua_pushnil(m_state);
        // The stack is table, value, key, nil, so -4 is the table. The raw store skips __newindex,
        // and the value below stays readable after its field is gone.
        lua_rawset(m_state, -4);
    }
}

void LuaTableWrapper::PushKey(const char* name, s32 position)
{
    if (name != nullptr)
        lua_pushstring(m_state, name);
    else
        lua_pushnumber(m_state, lua_Number(position));
}

// The getters by position answer as those by name with the zero default.

bool LuaTableWrapper::GetBool(s32 position)
{
    return ReadBool(nullptr, position, false);
}

bool LuaTableWrapper::GetBool(const char* name, bool fallback)
{
    return ReadBool(name, 0, fallback);
}

float LuaTableWrapper::GetFloat(s32 position)
{
    return ReadFloat(nullptr, position, 0.0f);
}

float LuaTableWrapper::GetFloat(const char* name, float fallback)
{
    return ReadFloat(name, 0, fallback);
}

s32 LuaTableWrapper::GetInt(s32 position)
{
    return ReadInt(nullptr, position, 0);
}

s32 LuaTableWrapper::GetInt(const char* name, s32 fallback)
{
    return ReadInt(name, 0, fallback);
}

const char* LuaTableWrapper::GetString(s32 position)
{
    return ReadString(nullptr, position);
}

const char* LuaTableWrapper::GetString(const char* name)
{
    return ReadString(name, 0);
}

s32 LuaTableWrapper::GetTable(s32 position)
{
    return ReadTable(nullptr, position);
}

s32 LuaTableWrapper::GetTable(const char* name)
{
    return ReadTable(name, 0);
}

bool LuaTableWrapper::ReadBool(const char* name, s32 position, bool fallback)
{
    if (m_ref == kNoTable)
        return fallback;
    PushField(name, position);
    bool result = fallback;
    // Any value but nil and false counts as true, so 0 and "" give true.
    if (!lua_isnil(m_state, -1))
        result = !(lua_isboolean(m_state, -1) && !lua_toboolean(m_state, -1));
    lua_pop(m_state, 2);
    return result;
}

// The fallback stands in for a nil field only. Without a table the answer is 0 whatever the
// fallback, unlike ReadBool, and a non-numeric value also reads as 0.
float LuaTableWrapper::ReadFloat(const char* name, s32 position, float fallback)
{
    if (m_ref == kNoTable)
        return 0.0f;
    PushField(name, position);
    const float result = lua_isnil(m_state, -1) ? fallback : float(lua_tonumber(m_state, -1));
    lua_pop(m_state, 2);
    return result;
}

s32 LuaTableWrapper::ReadInt(const char* name, s32 position, s32 fallback)
{
    if (m_ref == kNoTable)
        return 0;
    PushField(name, position);
    // Truncates toward zero, so 2.9 gives 2 and -2.9 gives -2.
    const s32 result = lua_isnil(m_state, -1) ? fallback : ToInt(m_state, -1);
    lua_pop(m_state, 2);
    return result;
}

s32 LuaTableWrapper::GetEnum(const char* name, s32 fallback)
{
    if (m_ref == kNoTable)
        return 0;
    PushField(name, 0);
    s32 result = fallback;
    // An integer token carries its value in the low 32 bits of the pointer, so going through u32
    // restores negative values as well.
    if (lua_islightuserdata(m_state, -1))
        result = s32(u32(reinterpret_cast<uptr>(lua_touserdata(m_state, -1))));
    else if (lua_isnumber(m_state, -1))
        result = Lua::TruncateToS32(lua_tonumber(m_state, -1));
    lua_pop(m_state, 2);
    return result;
}

const char* LuaTableWrapper::ReadString(const char* name, s32 position)
{
    if (m_ref == kNoTable)
        return "";
    PushField(name, position);
    // Must run before the pop, since it reads the value on top and anchors it for the returned
    // pointer.
    const char* result = KeepString();
    lua_pop(m_state, 2);
    return result;
}

s32 LuaTableWrapper::ReadTable(const char* name, s32 position)
{
    if (m_ref == kNoTable)
        return kNoTable;
    PushField(name, position);
    s32 result = kNoTable;
    if (lua_istable(m_state, -1))
    {
        // luaL_ref pops this copy, so the table and field are still there for the pop of two. The
        // new reference keeps the nested table alive even when its field was consumed, and it is
        // not released by the destructor.
        lua_pushvalue(m_state, -1);
        result = luaL_ref(m_state, LUA_REGISTRYINDEX);
    }
    lua_pop(m_state, 2);
    return result;
}
