#include "sim/EntityGlue.h"

#include "app/script/ScriptGlue.h"
#include "core/Log.h"
#include "reflection/RTTIObject.h"
#include "sim/Entity.h"

#include <lua.hpp>

namespace
{
constexpr const char* kGluePath = "Data/Script/Utils/EntityGlue.lua";

lua_State* s_state = nullptr;
s32 s_glueRef = RTTIObject::kNoLuaRef;
} // namespace

void EntityGlue::StaticInit(lua_State* state)
{
    if (state == nullptr)
        return;
    StaticShutdown();
    s_state = state;
    const uptr tags[] = {Lua::kEntityTag, Lua::kComponentTag};
    s_glueRef = RTTIObject::LoadGlueScript(state, kGluePath, tags, 2);
    if (s_glueRef != RTTIObject::kNoLuaRef)
        RTTIObject::SetClassGlue(Entity::StaticType(), s_glueRef);
}

void EntityGlue::StaticShutdown()
{
    if (s_state == nullptr)
        return;
    lua_State* state = s_state;
    if (s_glueRef != RTTIObject::kNoLuaRef)
    {
        const int top = lua_gettop(state);
        lua_rawgeti(state, LUA_REGISTRYINDEX, s_glueRef);
        lua_pushstring(state, "static_shutdown");
        lua_rawget(state, -2);
        // The script need not define it; a failing one is logged and changes nothing else.
        if (lua_isfunction(state, -1) && lua_pcall(state, 0, 0, 0) != 0)
            Log::Get().Printf(kLogLua, kLogError, "%s",
                              lua_isstring(state, -1) ? lua_tostring(state, -1) : "static_shutdown");
        lua_settop(state, top);
        luaL_unref(state, LUA_REGISTRYINDEX, s_glueRef);
        RTTIObject::SetClassGlue(nullptr, RTTIObject::kNoLuaRef);
    }
    s_glueRef = RTTIObject::kNoLuaRef;
    s_state = nullptr;
}

s32 EntityGlue::GetRef()
{
    return s_glueRef != RTTIObject::kNoLuaRef ? s_glueRef : Lua::GetEntityGlueRef();
}
