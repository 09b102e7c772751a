#pragma once

#include "core/Types.h"

struct lua_State;

// A handle on a Lua table with typed field lookups by name or by position. The wrapper owns
// its registry reference (-1: no table) and releases it when destroyed; it must not outlive
// its state. With the consume flag set, every field read is removed from the table.
class LuaTableWrapper
{
public:
    static constexpr s32 kNoTable = -1;

    // Holds no table until Bind.
    explicit LuaTableWrapper(lua_State* state) : m_state(state) {}
    // Binds the wrapper to the global of that name.
    LuaTableWrapper(const char* globalName, lua_State* state);
    virtual ~LuaTableWrapper();
    LuaTableWrapper(const LuaTableWrapper&) = delete;
    LuaTableWrapper& operator=(const LuaTableWrapper&) = delete;

    // Binds to the value on top of the stack (a table, else no table); the caller pops it.
    void Bind();

    bool HasTable() const { return m_ref != kNoTable; }
    s32 GetRef() const { return m_ref; }
    lua_State* GetState() const { return m_state; }
    void SetConsume(bool consume) { m_consume = consume; }

    bool GetBool(s32 position);
    bool GetBool(const char* name, bool fallback);
    float GetFloat(s32 position);
    float GetFloat(const char* name, float fallback);
    s32 GetInt(s32 position);
    s32 GetInt(const char* name, s32 fallback);
    // Also an integer token's integer; a value of another kind gives the fallback.
    s32 GetEnum(const char* name, s32 fallback);
    // The text of a string or of a number, valid as long as the wrapper; null for other values,
    // "" without a table.
    const char* GetString(s32 position);
    const char* GetString(const char* name);
    // A new registry reference the caller owns, or kNoTable.
    s32 GetTable(s32 position);
    s32 GetTable(const char* name);

private:
    // Pushes the table and the field's value (removing a consumed field); the caller pops 2.
    // A null name looks the position up.
    void PushField(const char* name, s32 position);
    void PushKey(const char* name, s32 position);
    bool ReadBool(const char* name, s32 position, bool fallback);
    float ReadFloat(const char* name, s32 position, float fallback);
    s32 ReadInt(const char* name, s32 position, s32 fallback);
    const char* ReadString(const char* name, s32 position);
    s32 ReadTable(const char* name, s32 position);
    // The text of the string or number on top, kept alive with the wrapper; null otherwise.
    const char* KeepString();

    s32 m_ref = kNoTable;
    lua_State* m_state;
    bool m_consume = false;
    s32 m_keptRef = kNoTable;
};

// The wrapper game objects (missions among them) hold for their script table.
class LuaGameTableWrapper final : public LuaTableWrapper
{
public:
    using LuaTableWrapper::LuaTableWrapper;
};
