#include "app/script/ScriptGlue.h"

#include "app/script/LuaArgs.h"
#include "app/script/LuaGlue.h"

namespace
{
s32 s_entityGlueRef = Lua::kNoRef;

int LoadFromResources(const char* path, lua_State* state)
{
    return Lua::LoadChunkFromResource(state, path);
}
} // namespace

void Lua::StartGlueScripts(lua_State* state, RTTIObject::ChunkLoader loader)
{
    RTTIObject::SetChunkLoader(loader != nullptr ? loader : &LoadFromResources);
    RTTIObject::InitLuaGlue(state);
    const uptr entityTags[] = {kEntityTag, kComponentTag};
    s_entityGlueRef = RTTIObject::LoadGlueScript(state, "Data/Script/Utils/EntityGlue.lua", entityTags, 2);
    RTTIObject::SetClassGlue(GetEntityHooks().entityType, s_entityGlueRef);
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
