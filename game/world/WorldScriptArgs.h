#pragma once

#include "app/script/LuaArgs.h"
#include "sim/Entity.h"

#include <lua.hpp>

namespace WorldScriptArgs
{
// The entity of a script argument: an entity object or an entity name; null for anything else.
inline Entity* EntityArg(lua_State* state, int index)
{
    if (lua_type(state, index) == LUA_TSTRING)
        return DynamicCast<Entity>(Lua::FindEntityByName(lua_tostring(state, index)));
    if (lua_isnil(state, index))
        return nullptr;
    return static_cast<Entity*>(Lua::GetRTTIObjectArg(state, index, Entity::StaticType(), false));
}
// The same, but nil raises the argument error "expected Entity, got nil" (a script error: call it
// while no object with a destructor lives in the caller's frame).
inline Entity* RequiredEntityArg(lua_State* state, int index)
{
    if (lua_type(state, index) == LUA_TSTRING)
        return DynamicCast<Entity>(Lua::FindEntityByName(lua_tostring(state, index)));
    return static_cast<Entity*>(Lua::GetRTTIObjectArg(state, index, Entity::StaticType(), true));
}

// The component of that class on the entity of the argument, or null.
template <class C>
C* ComponentArg(lua_State* state, int index)
{
    Entity* entity = EntityArg(state, index);
    return entity != nullptr ? entity->GetComponent<C>() : nullptr;
}
} // namespace WorldScriptArgs
