#include "game/world/VolumeScriptFunctions.h"

#include "app/script/LuaGlue.h"
#include "app/script/ScriptFunctionTable.h"
#include "game/world/TriggerVolumes.h"
#include "game/world/WorldScriptArgs.h"
#include "reflection/RTTIPrototype.h"
#include "sim/Prototype.h"
#include "sim/SimulationManager.h"
#include "world/Domain.h"
#include "world/DomainManager.h"

#include <lua.hpp>

namespace
{
// The number at index, 0 for anything else (a missing position reads as the origin).
float VolumeNumberArg(lua_State* state, int index)
{
    return lua_type(state, index) == LUA_TNUMBER ? float(lua_tonumber(state, index)) : 0.0f;
}

// (size x, size y, size z, domain [, name [, x, y, z]]): an entity of the "TriggerVolume"
// prototype in the main world at the position whose player trigger is the box of that size around it, and the
// entity's name; nothing without the prototype or when the entity is not made. Without a domain
// the entity goes to the game mission's.
int ScriptCreateAxisAlignedTriggerBox(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count < 4 || count > 8)
        return 0;
    const vec3 size(VolumeNumberArg(state, 1), VolumeNumberArg(state, 2), VolumeNumberArg(state, 3));
    auto* domain = DynamicCast<Domain>(Lua::GetRTTIObjectArg(state, 4, nullptr, false));
    const char* name = count >= 5 && lua_type(state, 5) == LUA_TSTRING ? lua_tostring(state, 5) : nullptr;
    vec3 position;
    if (count >= 6 && !lua_isnil(state, 6))
        position = vec3(VolumeNumberArg(state, 6), VolumeNumberArg(state, 7), VolumeNumberArg(state, 8));

    static const Name s_prototypeName = Name::Intern("TriggerVolume", Name::KeepText);
    RTTIPrototype* prototype = RTTIPrototype::FindByName(s_prototypeName);
    if (prototype == nullptr)
        return 0;
    if (domain == nullptr)
        domain = DomainManager::GetKnownDomain(kKD_GameMission);
    SimulationManager* worlds = SimulationManager::Get();
    SimWorld* main = worlds != nullptr ? worlds->GetWorld(0) : nullptr;
    Entity* entity = Prototype::CreateEntity(main, prototype, domain, true, position, quat(), 1.0f);
    if (entity == nullptr)
        return 0;
    if (name != nullptr)
        entity->SetName(Name::Intern(name));
    if (CoPlayerTrigger* trigger = entity->GetComponent<CoPlayerTrigger>())
        trigger->SetBox(Box3(position - size * 0.5f, position + size * 0.5f));
    Lua::PushRTTIObject(state, entity);
    lua_pushstring(state, entity->GetName().Text());
    return 2;
}

// (entity, trigger entity): whether the entity stands inside the trigger entity's player
// trigger; nothing when that has none.
int ScriptIsEntityInTrigger(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Entity* entity = WorldScriptArgs::EntityArg(state, 1);
    auto* trigger = WorldScriptArgs::ComponentArg<CoPlayerTrigger>(state, 2);
    if (trigger == nullptr)
        return 0;
    lua_pushboolean(state, trigger->Contains(entity) ? 1 : 0);
    return 1;
}

// (entity, volume entity): whether the entity is among the current occupants of the volume
// entity's trigger volume; nothing when that has none.
int ScriptIsEntityInsideTV(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    auto* entity = static_cast<Entity*>(Lua::GetRTTIObjectArg(state, 1, Entity::StaticType(), true));
    auto* volume = static_cast<Entity*>(Lua::GetRTTIObjectArg(state, 2, Entity::StaticType(), false));
    CoTriggerVolume* trigger = volume != nullptr ? volume->GetComponent<CoTriggerVolume>() : nullptr;
    if (entity == nullptr || trigger == nullptr)
        return 0;
    lua_pushboolean(state, trigger->Contains(entity) ? 1 : 0);
    return 1;
}
} // namespace

void VolumeScriptFunctions::Register()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    static const ScriptFunctionEntry kEntries[] = {
        {"CreateAxisAlignedTriggerBox", &ScriptCreateAxisAlignedTriggerBox},
        {"IsEntityInTrigger", &ScriptIsEntityInTrigger},
        {"IsEntityInsideTV", &ScriptIsEntityInsideTV},
    };
    AppendScriptFunctions(ScriptLibrary::Game, kEntries);
}
