#include "game/characters/CharacterScript.h"

#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "game/characters/CoControllerAI.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/characters/CoOutfit.h"
#include "game/characters/CoWaypointWalking.h"
#include "sim/Entity.h"

#include <lua.hpp>

namespace
{
// The argument readers raise a script error (a longjmp) for an argument of the wrong kind, so the
// entity is read before any Name lives in the frame.
Entity* CharacterEntityArg(lua_State* state, int index)
{
    return static_cast<Entity*>(Lua::GetRTTIObjectArg(state, index, Entity::StaticType(), false));
}

CoInventory* InventoryArg(lua_State* state, int count)
{
    return lua_gettop(state) == count ? CoInventory::Find(CharacterEntityArg(state, 1)) : nullptr;
}

int PushName(lua_State* state, const Name& name)
{
    lua_pushstring(state, name.Text());
    return 1;
}

int ScriptGetCurrentCandyBag(lua_State* state)
{
    CoInventory* inventory = InventoryArg(state, 1);
    return inventory != nullptr ? PushName(state, inventory->GetCurrentCandyBag()) : 0;
}

int ScriptGetPlayerEquippedCostume(lua_State* state)
{
    CoInventory* inventory = InventoryArg(state, 1);
    return inventory != nullptr ? PushName(state, inventory->GetEquippedCostume()) : 0;
}

// The inventory of argument 1 and the alias of argument 2 (argument 3, when allowed, a flag):
// the answer's pushed values, none for a wrong count or an entity without an inventory.
template <class Answer>
int InventoryAliasQuery(lua_State* state, bool flagAllowed, Answer answer)
{
    const int count = lua_gettop(state);
    if (count != 2 && !(flagAllowed && count == 3))
        return 0;
    CoInventory* inventory = CoInventory::Find(CharacterEntityArg(state, 1));
    if (inventory == nullptr)
        return 0;
    const bool flag = count == 3 && lua_toboolean(state, 3) != 0;
    int pushed = 0;
    {
        Name alias;
        Lua::GetNameArg(state, 2, alias);
        pushed = answer(*inventory, alias, flag);
    }
    return pushed;
}

int ScriptEquipCostume(lua_State* state)
{
    return InventoryAliasQuery(state, true, [state](CoInventory& inventory, const Name& alias, bool forced) {
        lua_pushboolean(state, inventory.EquipCostume(alias, forced) ? 1 : 0);
        return 1;
    });
}

int ScriptHasCostume(lua_State* state)
{
    return InventoryAliasQuery(state, false, [state](CoInventory& inventory, const Name& alias, bool) {
        lua_pushboolean(state, inventory.FindCostume(alias) != nullptr ? 1 : 0);
        return 1;
    });
}

int ScriptGetItemCount(lua_State* state)
{
    return InventoryAliasQuery(state, false, [state](CoInventory& inventory, const Name& alias, bool) {
        lua_pushnumber(state, double(inventory.GetItemCount(alias)));
        return 1;
    });
}

int ScriptHasItem(lua_State* state)
{
    return InventoryAliasQuery(state, false, [state](CoInventory& inventory, const Name& alias, bool) {
        lua_pushboolean(state, inventory.GetItemCount(alias) > 0 ? 1 : 0);
        return 1;
    });
}

int ScriptGetCostumeAlias(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    CoOutfit* outfit = CoOutfit::Find(CharacterEntityArg(state, 1));
    return outfit != nullptr ? PushName(state, outfit->GetCostumeAlias()) : 0;
}

int ScriptSetCanActivateCostumePower(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    if (CoControllerQuillPlayer* player = CoControllerQuillPlayer::Find(CharacterEntityArg(state, 1)))
        player->SetCanActivateCostumePower(lua_toboolean(state, 2) != 0);
    return 0;
}

int ScriptIsPlayerCostumePowerActive(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    CoControllerQuillPlayer* player = CoControllerQuillPlayer::Find(CharacterEntityArg(state, 1));
    if (player == nullptr)
        return 0;
    lua_pushboolean(state, player->IsCostumePowerActive() ? 1 : 0);
    return 1;
}

int ScriptAIDoNothing(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Entity* entity = CharacterEntityArg(state, 1);
    CoController* controller = entity != nullptr ? CoController::Find(entity) : nullptr;
    if (CoControllerAI* ai = controller != nullptr ? DynamicCast<CoControllerAI>(controller) : nullptr)
        ai->SetDoNothing(lua_toboolean(state, 2) != 0);
    return 0;
}

int ScriptAddWaypoint(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Entity* walker = CharacterEntityArg(state, 1);
    Entity* waypoint = CharacterEntityArg(state, 2);
    CoWaypointWalking* walking = walker != nullptr ? walker->GetComponent<CoWaypointWalking>() : nullptr;
    if (walking != nullptr && waypoint != nullptr)
        walking->AddWaypoint(waypoint);
    return 0;
}

const ScriptFunctionEntry kCharacterGame[] = {
    {"GetCurrentCandyBag", &ScriptGetCurrentCandyBag},
    {"GetPlayerEquippedCostume", &ScriptGetPlayerEquippedCostume},
    {"EquipCostume", &ScriptEquipCostume},
    {"HasCostume", &ScriptHasCostume},
    {"GetItemCount", &ScriptGetItemCount},
    {"HasItem", &ScriptHasItem},
    {"GetCostumeAlias", &ScriptGetCostumeAlias},
    {"SetCanActivateCostumePower", &ScriptSetCanActivateCostumePower},
    {"IsPlayerCostumePowerActive", &ScriptIsPlayerCostumePowerActive},
    {"AIDoNothing", &ScriptAIDoNothing},
    {"AddWaypoint", &ScriptAddWaypoint},
};
} // namespace

void CharacterScript::RegisterScriptFunctions()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunctions(ScriptLibrary::Game, kCharacterGame);
}
