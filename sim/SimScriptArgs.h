#pragma once

#include "app/script/LuaArgs.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

#include <lua.hpp>

// Entity arguments of the script functions. A required nil raises the reader's error; a
// destroyed entity's script object, and a may-be-nil nil, read as null without one.
namespace SimScript
{
inline Entity* EntityArg(lua_State* state, int index, bool required)
{
    return static_cast<Entity*>(Lua::GetRTTIObjectArg(state, index, Entity::StaticType(), required));
}

// The transform slot of the entity argument (the physics component when that is the
// transform); null when the entity is absent or has none.
inline CoTransform* TransformArg(lua_State* state, int index, bool required)
{
    Entity* entity = EntityArg(state, index, required);
    return entity != nullptr ? entity->GetTransform() : nullptr;
}

// The entity's CoTransform found by class lookup rather than through the slot.
inline CoTransform* TransformByClassArg(lua_State* state, int index, bool required)
{
    Entity* entity = EntityArg(state, index, required);
    return entity != nullptr ? entity->GetComponent<CoTransform>() : nullptr;
}
} // namespace SimScript
