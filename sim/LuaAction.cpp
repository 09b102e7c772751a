#include "sim/LuaAction.h"

#include "app/script/LuaGlue.h"
#include "app/script/LuaProtected.h"
#include "app/script/ScriptLibraries.h"
#include "reflection/TypedAttribute.h"
#include "sim/Component.h"
#include "sim/Entity.h"

#include <lua.hpp>

// Calls into scripts are protected calls without an error handler; an error message is dropped.
// The look-ups of the global and of the table's methods run protected too: the table or the
// globals may have metamethods that raise.

QUILL_RTTI_DEFINE(LuaAction, Action, MemoryTag::Entity, RTTICreate<LuaAction>, &LuaAction::DeclareAttributes, nullptr)

namespace
{
// The answer of a script step: nil (or no value) keeps running, true succeeds, anything else fails.
s32 StatusOf(lua_State* state, int index)
{
    if (lua_isnoneornil(state, index))
        return kActionInProgress;
    return lua_isboolean(state, index) && lua_toboolean(state, index) ? kActionSucceeded : kActionFailed;
}
} // namespace

void LuaAction::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<String>("Name", false, QUILL_MEMBER_POSITION(LuaAction, m_name)));
}

LuaAction::~LuaAction()
{
    ReleaseTable();
}

void LuaAction::ReleaseTable()
{
    lua_State* state = Lua::GetGameState();
    if (state != nullptr)
        Lua::ReleaseRef(state, m_table);
    m_table = Lua::kNoRef;
}

void LuaAction::OnActivated()
{
    lua_State* state = Lua::GetGameState();
    if (state == nullptr)
        return;
    ReleaseTable();
    const int top = lua_gettop(state);
    Lua::ProtectedGetField(state, LUA_GLOBALSINDEX, "CreateAction");
    lua_pushstring(state, m_name.CStr());
    Component* owner = GetOwner();
    Lua::PushRTTIObject(state, owner != nullptr ? owner->GetOwner() : nullptr);
    Lua::PushRTTIObject(state, this);
    if (lua_pcall(state, 3, 1, 0) == 0 && lua_istable(state, -1))
    {
        m_table = luaL_ref(state, LUA_REGISTRYINDEX);
        lua_rawgeti(state, LUA_REGISTRYINDEX, m_table);
        Lua::ProtectedGetField(state, -1, "OnActivated");
        if (lua_isfunction(state, -1))
        {
            lua_pushvalue(state, -2);
            lua_pcall(state, 1, 0, 0);
        }
    }
    lua_settop(state, top);
}

void LuaAction::OnDeactivated()
{
    lua_State* state = Lua::GetGameState();
    if (state == nullptr || m_table == Lua::kNoRef)
        return;
    const int top = lua_gettop(state);
    lua_rawgeti(state, LUA_REGISTRYINDEX, m_table);
    Lua::ProtectedGetField(state, -1, "OnDeactivated");
    if (lua_isfunction(state, -1))
    {
        lua_pushvalue(state, -2);
        lua_pcall(state, 1, 0, 0);
    }
    lua_settop(state, top);
    ReleaseTable();
}

void LuaAction::OnMessageReceived(Message& message)
{
    lua_State* state = Lua::GetGameState();
    if (state == nullptr || m_table == Lua::kNoRef)
        return;
    const int top = lua_gettop(state);
    lua_rawgeti(state, LUA_REGISTRYINDEX, m_table);
    Lua::ProtectedGetField(state, -1, "OnMessageReceived");
    if (lua_isfunction(state, -1))
    {
        lua_pushvalue(state, -2);
        Lua::PushRTTIObject(state, &message);
        lua_pushstring(state, message.GetType()->GetNameText());
        lua_pcall(state, 3, 0, 0);
    }
    lua_settop(state, top);
}

s32 LuaAction::Tick(float dt)
{
    return Step("OnTick", dt);
}

s32 LuaAction::Think(float dt)
{
    return Step("OnThink", dt);
}

s32 LuaAction::Step(const char* method, float dt)
{
    lua_State* state = Lua::GetGameState();
    if (state == nullptr || m_table == Lua::kNoRef)
        return kActionFailed;
    const int top = lua_gettop(state);
    lua_rawgeti(state, LUA_REGISTRYINDEX, m_table);
    // A look-up that raises fails the step, as a call that raises does.
    s32 status = Lua::ProtectedGetField(state, -1, method) ? kActionInProgress : kActionFailed;
    if (lua_isfunction(state, -1))
    {
        lua_pushvalue(state, -2);
        lua_pushnumber(state, dt);
        status = lua_pcall(state, 2, 1, 0) == 0 ? StatusOf(state, -1) : kActionFailed;
    }
    else if (lua_isthread(state, -1))
    {
        lua_State* routine = lua_tothread(state, -1);
        lua_pushnumber(routine, dt);
        const int result = lua_resume(routine, 1);
        if (result == LUA_YIELD || result == 0)
            status = lua_gettop(routine) > 0 ? StatusOf(routine, 1) : kActionInProgress;
        else
            status = kActionFailed;
        lua_settop(routine, 0);
        // A finished or failed coroutine leaves the table; a yielded one is resumed next time.
        if (result != LUA_YIELD)
        {
            lua_pushnil(state);
            Lua::ProtectedSetField(state, -3, method);
        }
    }
    lua_settop(state, top);
    return status;
}
