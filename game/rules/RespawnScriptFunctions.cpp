/*
 * Lets scripts steer respawning by turning Lua arguments into calls on the current GameRules; the
 * only state kept here is the registration flag. Functions that act on one entity go through
 * RulesAndEntity, then through PlayerSlotOf where the rules want a slot. All of them return zero
 * results, so a script sees no difference between a refused call and one that ran.
 */
#include "game/rules/RespawnScriptFunctions.h"

#include "app/script/LuaArgs.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptFunctionTable.h"
#include "game/rules/CoTeam.h"
#include "game/rules/GameRules.h"
#include "reflection/RTTIPrototype.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

namespace
{
// Every function checks its exact argument count, then that its entity resolves; else it returns
// nothing and changes nothing.
Entity* RespawnEntityArg(lua_State* state, int index)
{
    return static_cast<Entity*>(Lua::GetRTTIObjectArg(state, index, Entity::StaticType(), false));
}

// The slot is -1 for an entity that is no player's, and callers pass that on to the rules
// unfiltered.
s32 PlayerSlotOf(GameRules& rules, const Entity* entity)
{
    s32 slot = -1;
    return rules.FindPlayerIndex(entity, slot) ? slot : -1;
}

// The rules and the entity at index 1 for a call of exactly that many arguments.
bool RulesAndEntity(lua_State* state, int count, GameRules*& rules, Entity*& entity)
{
    // Checked before the outputs are written: on a wrong count both keep the caller's null, while
    // a later failure may leave one of them set. Only a true result makes them usable.
    if (lua_gettop(state) != count)
        return false;
    entity = RespawnEntityArg(state, 1);
    rules = GameRules::GetCurrent();
    return entity != nullptr && rules != nullptr;
}

int ScriptRemoveAllRespawners(lua_State* state)
{
    (void)state;
    if (GameRules* rules = GameRules::GetCurrent())
        rules->RemoveAllRespawners();
    return 0;
}

// Arguments are entity, delay, x, y, z. One slot lookup serves both the registration and the
// respawn point, so the two calls agree on the player.
int ScriptRegisterEntityForRespawn(lua_State* state)
{
    GameRules* rules = nullptr;
    Entity* entity = nullptr;
    if (!RulesAndEntity(state, 5, rules, entity))
        return 0;
    const float delay = Lua::GetFloat(state, 2);
    const vec3 point(Lua::GetFloat(state, 3), Lua::GetFloat(state, 4), Lua::GetFloat(state, 5));
    const s32 slot = PlayerSlotOf(*rules, entity);
    rules->RegisterForRespawn(entity, slot, delay, false);
    const CoTeam* team = CoTeam::Find(entity);
    // Scripts give a position only, so the rotation is a default quat; an entity without a CoTeam
    // is passed as team -1.
    rules->SetRespawnPoint(point, quat(), entity->GetPrototypeName(), team != nullptr ? s32(team->GetTeam()) : -1,
                           slot);
    return 0;
}

int ScriptDeRegisterEntityForRespawn(lua_State* state)
{
    GameRules* rules = nullptr;
    Entity* entity = nullptr;
    if (RulesAndEntity(state, 1, rules, entity))
        rules->DeregisterEntity(entity);
    return 0;
}

int ScriptDeRegisterPrototypeForRespawn(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    Name name;
    // Testing the exact type keeps numbers out, which lua_isstring would accept. Anything but a
    // string must resolve to a prototype object, or the name stays empty and nothing is
    // deregistered.
    if (lua_type(state, 1) == LUA_TSTRING)
        name = Name::Intern(lua_tostring(state, 1));
    else if (const auto* prototype = static_cast<const RTTIPrototype*>(
                 Lua::GetRTTIObjectArg(state, 1, RTTIPrototype::StaticType(), false)))
        name = prototype->GetPrototypeName();
    GameRules* rules = GameRules::GetCurrent();
    if (rules != nullptr && !name.IsEmpty())
        rules->DeregisterPrototype(name);
    return 0;
}

int ScriptSetRespawnPointPosition(lua_State* state)
{
    GameRules* rules = nullptr;
    Entity* player = nullptr;
    if (!RulesAndEntity(state, 4, rules, player))
        return 0;
    const vec3 point(Lua::GetFloat(state, 2), Lua::GetFloat(state, 3), Lua::GetFloat(state, 4));
    rules->SetPlayerRespawnPoint(PlayerSlotOf(*rules, player), point);
    return 0;
}

int ScriptSetRespawnPointEntity(lua_State* state)
{
    GameRules* rules = nullptr;
    Entity* player = nullptr;
    if (!RulesAndEntity(state, 2, rules, player))
        return 0;
    // RulesAndEntity resolved only the player at index 1, so the target needs its own check. A
    // target that is missing or has no transform leaves the old respawn point in place.
    Entity* target = RespawnEntityArg(state, 2);
    CoTransform* transform = target != nullptr ? CoTransform::Find(target) : nullptr;
    if (transform != nullptr)
        rules->SetPlayerRespawnPoint(PlayerSlotOf(*rules, player), transform->GetWorldPosition());
    return 0;
}

int ScriptSetRespawnPointAtCurrentPosition(lua_State* state)
{
    GameRules* rules = nullptr;
    Entity* player = nullptr;
    if (!RulesAndEntity(state, 1, rules, player))
        return 0;
    if (CoTransform* transform = CoTransform::Find(player))
        rules->SetPlayerRespawnPoint(PlayerSlotOf(*rules, player), transform->GetWorldPosition());
    return 0;
}

int ScriptSetAllPlayerLoadCheckPointOnDeath(lua_State* state)
{
    GameRules* rules = GameRules::GetCurrent();
    if (lua_gettop(state) != 1 || rules == nullptr)
        return 0;
    // Lua truth applies: only false and nil turn the reload off, so a script passing 0 turns it
    // on.
    const bool reload = lua_toboolean(state, 1) != 0;
    // Slots without an entity are skipped: with four slots and players in 0 and 2, two calls are
    // made.
    for (u32 slot = 0; slot < rules->GetPlayerSlotCount(); ++slot)
        if (Entity* player = rules->GetPlayerEntity(s32(slot)))
            rules->SetLoadCheckpointOnDeath(player, s32(slot), reload);
    return 0;
}

int ScriptSetLoadCheckpointOnDeath(lua_State* state)
{
    GameRules* rules = nullptr;
    Entity* entity = nullptr;
    if (RulesAndEntity(state, 2, rules, entity))
        rules->SetLoadCheckpointOnDeath(entity, PlayerSlotOf(*rules, entity), lua_toboolean(state, 2) != 0);
    return 0;
}
} // namespace

void RespawnScriptFunctions::Register()
{
    static bool s_done = false;
    if (s_done)
        return;
    // Set before the append, so a repeated call cannot add the entries twice.
    s_done = true;
    static const ScriptFunctionEntry kEntries[] = {
        {"RemoveAllRespawners", &ScriptRemoveAllRespawners},
        {"RegisterEntityForRespawn", &ScriptRegisterEntityForRespawn},
        {"DeRegisterEntityForRespawn", &ScriptDeRegisterEntityForRespawn},
        {"DeRegisterPrototypeForRespawn", &ScriptDeRegisterPrototypeForRespawn},
        {"SetRespawnPointPosition", &ScriptSetRespawnPointPosition},
        {"SetRespawnPointEntity", &ScriptSetRespawnPointEntity},
        {"SetRespawnPointAtCurrentPosition", &ScriptSetRespawnPointAtCurrentPosition},
        {"SetAllPlayerLoadCheckPointOnDeath", &ScriptSetAllPlayerLoadCheckPointOnDeath},
        {"SetLoadCheckpointOnDeath", &ScriptSetLoadCheckpointOnDeath},
    };
    AppendScriptFunctions(ScriptLibrary::Game, kEntries);
}
