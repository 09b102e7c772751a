/*
 * Starts and stops the Lua scripts that give engine objects their script objects. The reflection
 * glue starts first because the entity glue is loaded through it, and shutdown runs in reverse.
 * The entity glue's state and registry reference live in two file-level variables that
 * StopEntityGlue resets together.
 */
#include "app/script/ScriptGlue.h"

#include "app/script/LuaArgs.h"
#include "app/script/LuaGlue.h"
#include "core/Log.h"

#include <lua.hpp>

namespace
{
constexpr const char* kEntityGluePath = "Data/Script/Utils/EntityGlue.lua";

lua_State* s_entityGlueState = nullptr;
s32 s_entityGlueRef = Lua::kNoRef;

int LoadFromResources(const char* path, lua_State* state)
{
    return Lua::LoadChunkFromResource(state, path);
}
} // namespace

void Lua::StartGlueScripts(lua_State* state, RTTIObject::ChunkLoader loader)
{
    // Comes first because the glue scripts started below are read through this loader.
    RTTIObject::SetChunkLoader(loader != nullptr ? loader : &LoadFromResources);
    RTTIObject::InitLuaGlue(state);
    StartEntityGlue(state, GetEntityHooks().entityType);
}

void Lua::StopGlueScripts()
{
    StopEntityGlue();
    RTTIObject::ShutdownLuaGlue();
}

void Lua::StartEntityGlue(lua_State* state, const RTTIType* entityType)
{
    if (state == nullptr)
        return;
    // Must run before the variables are overwritten, or the old table's reference would be lost.
    StopEntityGlue();
    s_entityGlueState = state;
    const uptr tags[] = {kEntityTag, kComponentTag};
    s_entityGlueRef = RTTIObject::LoadGlueScript(state, kEntityGluePath, tags, 2);
    if (s_entityGlueRef != kNoRef)
        RTTIObject::SetClassGlue(entityType, s_entityGlueRef);
}

void Lua::StopEntityGlue()
{
    if (s_entityGlueState == nullptr)
        return;
    lua_State* state = s_entityGlueState;
    if (s_entityGlueRef != kNoRef)
    {
        const int top = lua_gettop(state);
        lua_rawgeti(state, LUA_REGISTRYINDEX, s_entityGlueRef);
        lua_pushstring(state, "static_shutdown");
        // A raw read runs no metamethod, so no script code runs outside the protected call.
        lua_rawget(state, -2);
        // The script need not define it; a failing one is logged and changes nothing else.
        if (lua_isfunction(state, -1) && lua_pcall(state, 0, 0, 0) != 0)
            Log::Get().Printf(kLogLua, kLogError, "%s",
                              lua_isstring(state, -1) ? lua_tostring(state, -1) : "static_shutdown");
        // Drops the table and whatever is left above it, be it a non-function or an error message.
        lua_settop(state, top);
        luaL_unref(state, LUA_REGISTRYINDEX, s_entityGlueRef);
        RTTIObject::SetClassGlue(nullptr, kNoRef);
    }
    s_entityGlueRef = kNoRef;
    s_entityGlueState = nullptr;
}

s32 Lua::GetEntityGlueRef()
{
    return s_entityGlueRef;
}
