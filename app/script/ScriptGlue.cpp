#include "app/script/ScriptGlue.h"

#include "app/script/LuaGlue.h"
#include "reflection/RTTIObject.h"

namespace
{
s32 s_entityGlueRef = Lua::kNoRef;
} // namespace

void Lua::StartGlueScripts(lua_State* state)
{
    RTTIObject::SetChunkLoader([](const char* path, lua_State* s) { return Lua::LoadChunkFromResource(s, path); });
    RTTIObject::InitLuaGlue(state);
    const uptr entityTags[] = {kEntityTag, kComponentTag};
    s_entityGlueRef = RTTIObject::LoadGlueScript(state, "Data/Script/Utils/EntityGlue.lua", entityTags, 2);
}

void Lua::StopGlueScripts()
{
    RTTIObject::ShutdownLuaGlue();
    s_entityGlueRef = kNoRef;
}

s32 Lua::GetEntityGlueRef()
{
    return s_entityGlueRef;
}

void Lua::SetEntityGlueRef(s32 reference)
{
    s_entityGlueRef = reference;
}
