/*
 * Thin forwarders to the Lua layer, with Entity's class filled in as the type served.
 */
#include "sim/EntityGlue.h"

#include "app/script/ScriptGlue.h"
#include "sim/Entity.h"

void EntityGlue::StaticInit(lua_State* state)
{
    Lua::StartEntityGlue(state, Entity::StaticType());
}

void EntityGlue::StaticShutdown()
{
    Lua::StopEntityGlue();
}

s32 EntityGlue::GetRef()
{
    return Lua::GetEntityGlueRef();
}
