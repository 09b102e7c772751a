/*
 * Lets Lua scripts read and change inventories, costumes, cards, locomotion, the player controller
 * and the entities of the main world. A call enters through one of the function tables, its
 * handler checks the argument count, turns the entity argument into the component it needs and
 * passes the work on, often as a lambda given to a shared helper. The int a handler returns is the
 * number of results it pushed, so 0 reads as nil in the script. Game state stays in the
 * components; what is kept here is the flag that makes RegisterScriptFunctions append the tables
 * once.
 */
#include "game/characters/CharacterScript.h"

#include "anim/component/CoSkeleton.h"
#include "anim/pose/Skeleton.h"
#include "app/script/LuaArgs.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/Enum.h"
#include "core/Log.h"
#include "core/MathUtil.h"
#include "game/characters/CoControllerAI.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/characters/CoLocomotionCharacter.h"
#include "game/characters/CoOutfit.h"
#include "game/characters/CoWaypointWalking.h"
#include "game/rules/QuillRules.h"
#include "nav/CoNavigation.h"
#include "reflection/RTTIPrototype.h"
#include "sim/Prototype.h"
#include "world/DomainManager.h"
#include "render/CoRenderMesh.h"
#include "resources/RsBuiltinTypes.h"
#include "sim/CoInteraction.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The argument readers raise a script error (a longjmp) for an argument of the wrong kind, so the
// entity is read before any Name lives in the frame.
Entity* CharacterEntityArg(lua_State* state, int index)
{
    return static_cast<Entity*>(Lua::GetRTTIObjectArg(state, index, Entity::StaticType(), false));
}

// The component of the entity at argument 1 when the call has from minCount to maxCount
// arguments, else null.
template <class C>
C* Subject(lua_State* state, int minCount, int maxCount)
{
    // The count is tested before the entity is read, so a call of the wrong length ends quietly
    // instead of raising a script error. With limits 2 and 3, calls of 1 or 4 arguments get null,
    // the same answer as an entity without the component.
    const int count = lua_gettop(state);
    if (count < minCount || count > maxCount)
        return nullptr;
    Entity* entity = CharacterEntityArg(state, 1);
    return entity != nullptr ? entity->GetComponent<C>() : nullptr;
}

CoInventory* InventoryArg(lua_State* state, int count)
{
    return lua_gettop(state) == count ? CoInventory::Find(CharacterEntityArg(state, 1)) : nullptr;
}

int PushName(lua_State* state, const Name& name)
{
    // The push helpers return the number of Lua values they left on the stack, so a handler can
    // return the helper's result directly as its own.
    lua_pushstring(state, name.Text());
    return 1;
}

int PushBool(lua_State* state, bool value)
{
    lua_pushboolean(state, value ? 1 : 0);
    return 1;
}

int PushNumber(lua_State* state, double value)
{
    lua_pushnumber(state, value);
    return 1;
}

// A Lua list of the names, from 1.
int PushNameList(lua_State* state, const Array<Name>& names)
{
    lua_createtable(state, int(names.Count()), 0);
    for (u32 i = 0; i < names.Count(); ++i)
    {
        // lua_rawseti pops the string it stores, so the table is on top again before the next
        // round and sits at -2 once a string is pushed. Names {A, B} become t[1] = A and t[2] = B.
        lua_pushstring(state, names[i].Text());
        lua_rawseti(state, -2, int(i) + 1);
    }
    return 1;
}

// Script numbers are doubles; the game's values are single precision.
float FloatArg(lua_State* state, int index, float fallback)
{
    // Presence is judged by the argument count alone. An explicit nil in the last place counts as
    // present and lua_tonumber turns it into 0, so the fallback applies just when the argument was
    // left off.
    return lua_gettop(state) >= index ? float(lua_tonumber(state, index)) : fallback;
}

// A blend time: the fallback when absent or no finite number (the blend stack would fade at a
// rate that is no number, for good).
float BlendTimeArg(lua_State* state, int index, float fallback)
{
    const float seconds = FloatArg(state, index, fallback);
    // NaN and both infinities fail isfinite and give the fallback. A negative time is finite and
    // passes through unchanged.
    return std::isfinite(seconds) ? seconds : fallback;
}

// The inventory of argument 1 and the alias of argument 2, then up to extra further arguments:
// the answer's pushed values, none for a wrong count or an entity without an inventory.
template <class Answer>
int InventoryAliasCall(lua_State* state, int extra, Answer answer)
{
    // extra is the number of optional arguments after the alias. With extra 1, calls of 2 or 3
    // arguments are accepted, and the answer reads the third itself and must cope with its
    // absence.
    const int count = lua_gettop(state);
    if (count < 2 || count > 2 + extra)
        return 0;
    CoInventory* inventory = CoInventory::Find(CharacterEntityArg(state, 1));
    if (inventory == nullptr)
        return 0;
    int pushed = 0;
    {
        // The answer runs inside this block because it takes alias by reference; pushed is
        // declared outside so the result count survives the end of the Name's life.
        Name alias;
        Lua::GetNameArg(state, 2, alias);
        pushed = answer(*inventory, alias);
    }
    return pushed;
}

// The same for a costume held by the inventory: nothing when it holds none of that alias.
template <class Answer>
int CostumeCall(lua_State* state, Answer answer)
{
    return InventoryAliasCall(state, 0,
                              [&](CoInventory& inventory, const Name& alias)
                              {
                                  // The answer receives the costume by reference to what
                                  // FindCostume returned, so a write such as
                                  // ScriptUnconstructCostume's to Acquired changes the held
                                  // costume itself and not a copy.
                                  Costume* costume = inventory.FindCostume(alias);
                                  return costume != nullptr ? answer(inventory, *costume) : 0;
                              });
}

// Inventory calls without an alias: the inventory of argument 1 with exactly count arguments.
template <class Answer>
int InventoryCall(lua_State* state, int count, Answer answer)
{
    CoInventory* inventory = InventoryArg(state, count);
    return inventory != nullptr ? answer(*inventory) : 0;
}

// Every piece the costume lists is held and the costume is not acquired yet.
bool IsConstructable(CoInventory& inventory, const Costume& costume)
{
    // An acquired costume is refused at once, whatever pieces are held. After that one missing
    // piece is enough to refuse, and a costume that lists no pieces passes the loop and is
    // constructable.
    if (costume.Acquired != 0)
        return false;
    for (const Name& piece : costume.CostumePieceAliases)
        if (inventory.GetItemCount(piece) <= 0)
            return false;
    return true;
}

int ScriptIsCostumeConstructable(lua_State* state)
{
    return CostumeCall(state, [state](CoInventory& inventory, Costume& costume)
                       { return PushBool(state, IsConstructable(inventory, costume)); });
}

// Makes the costume of its pieces: acquired once every piece is held; true when it was made.
int ConstructOf(lua_State* state, CoInventory& inventory, const Name& alias)
{
    // There are three outcomes: no value when the costume is not held, false when it is already
    // acquired or lacks a piece, and true when this call made it. The pieces are checked but not
    // removed, so a second call answers false because of Acquired alone.
    Costume* costume = inventory.FindCostume(alias);
    if (costume == nullptr)
        return 0;
    const bool made = IsConstructable(inventory, *costume);
    if (made)
        costume->Acquired = 1;
    return PushBool(state, made);
}

int ScriptConstructCostume(lua_State* state)
{
    return InventoryAliasCall(state, 0, [state](CoInventory& inventory, const Name& alias)
                              { return ConstructOf(state, inventory, alias); });
}

// Takes an acquired costume back apart (its pieces were never spent); true when it was acquired.
int ScriptUnconstructCostume(lua_State* state)
{
    return CostumeCall(state,
                       [state](CoInventory&, Costume& costume)
                       {
                           // Read before the flag is cleared, since the answer reports the earlier
                           // state; a second call in a row therefore gives false.
                           const bool acquired = costume.Acquired != 0;
                           costume.Acquired = 0;
                           return PushBool(state, acquired);
                       });
}

CoInventory* LocalPlayerInventory()
{
    GameRules* rules = GameRules::GetCurrent();
    return CoInventory::Find(rules != nullptr ? rules->GetLocalPlayer() : nullptr);
}

// (alias): ConstructCostume on the local player's inventory.
int ScriptMakePlayerConstructCostume(lua_State* state)
{
    // Argument 1 is the alias here, not an entity, so InventoryAliasCall does not fit. The
    // inventory comes from the current rules' local player, and without rules or an inventory the
    // script gets no value.
    CoInventory* inventory = lua_gettop(state) == 1 ? LocalPlayerInventory() : nullptr;
    if (inventory == nullptr)
        return 0;
    Name alias;
    Lua::GetNameArg(state, 1, alias);
    return ConstructOf(state, *inventory, alias);
}

int PushLineName(lua_State* state, LineCode line)
{
    // Exactly one string is pushed whether or not the code has a name, so a text that is missing
    // does not shift the results after it.
    const char* name = line.IsValid() ? LineCode::GetName(line) : nullptr;
    lua_pushstring(state, name != nullptr ? name : "");
    return 1;
}

// The costume's screen texts, as line code names: name, description, long description, focus,
// type, special, ability and where found.
int ScriptGetCostumeUIInfo(lua_State* state)
{
    return CostumeCall(state,
                       [state](CoInventory&, Costume& costume)
                       {
                           // The 8 returned below must match the length of this list. Lua takes
                           // that many values from the top of the stack, so a ninth text without a
                           // changed count would push UIName out of the results.
                           for (LineCode line : {costume.UIName, costume.UIDesc, costume.UIDescLong, costume.UIFocusDesc,
                                                 costume.UITypeDesc, costume.UISpecialDesc, costume.UIAbilityDesc,
                                                 costume.UIWhereFoundDesc})
                               PushLineName(state, line);
                           return 8;
                       });
}

// The held item's name and description line code names and its amount; nothing when not held.
int ScriptGetItemUIInfo(lua_State* state)
{
    return InventoryAliasCall(state, 0,
                              [state](CoInventory& inventory, const Name& alias)
                              {
                                  // The script gets three values or none, so testing the first for
                                  // nil tells it whether the item is held.
                                  const InventoryItem* item = inventory.FindItem(alias);
                                  if (item == nullptr)
                                      return 0;
                                  PushLineName(state, item->UIName);
                                  PushLineName(state, item->UIDesc);
                                  lua_pushnumber(state, item->CurrentAmount);
                                  return 3;
                              });
}

// Functions over state no part of the game keeps (shop stock, stamp costs, icons,
// accessories, per-costume battle stats): they answer nothing.
int ScriptAnswerNothing(lua_State*)
{
    // Arguments are neither counted nor read. The names still resolve to a function, so a script
    // that calls one gets nil instead of the error Lua raises for calling a nil value.
    return 0;
}

// (entity): every item and costume the inventory holds, one log line each.
int ScriptPrintInventoryList(lua_State* state)
{
    return InventoryCall(state, 1,
                         [](CoInventory& inventory)
                         {
                             for (const InventoryItem& item : inventory.GetItems())
                                 Log::Get().Printf(kLogGame, kLogTrace, "inventory item %s x%d", item.Alias.Text(),
                                                   item.CurrentAmount);
                             for (const Costume& costume : inventory.GetCostumes())
                                 Log::Get().Printf(kLogGame, kLogTrace, "inventory costume %s%s",
                                                   costume.CostumeAlias.Text(),
                                                   costume.CostumeAlias == inventory.GetEquippedCostume() ? " (worn)" : "");
                             return 0;
                         });
}

// (alias): the local player puts the held costume on, forced; true when it was put on.
int ScriptSwitchCostume(lua_State* state)
{
    CoInventory* inventory = lua_gettop(state) == 1 ? LocalPlayerInventory() : nullptr;
    if (inventory == nullptr)
        return 0;
    Name alias;
    Lua::GetNameArg(state, 1, alias);
    return PushBool(state, inventory->EquipCostume(alias, true));
}

// ---- Entities of the main world ----------------------------------------------------------

SimWorld* MainWorld()
{
    SimulationManager* manager = SimulationManager::Get();
    return manager != nullptr ? manager->GetWorld(0) : nullptr;
}

// The entity was made from the named prototype, or (unless exact) from one that derives from it.
bool IsOfType(const Entity& entity, const RTTIType* type, bool exact)
{
    // Comparing prototype names settles the direct match without a lookup. Failing that, and
    // unless exact is set, the entity's prototype is found by name and its own type is tested for
    // kinship. An entity whose prototype cannot be found can thus match by name alone. The type
    // must not be null; CollectOfType returns before the walk if it is.
    if (entity.GetPrototypeName() == type->GetName())
        return true;
    if (exact)
        return false;
    const RTTIPrototype* prototype = RTTIPrototype::FindByName(entity.GetPrototypeName());
    return prototype != nullptr && prototype->GetOwnType() != nullptr &&
           RTTIType::IsKindOf(prototype->GetOwnType(), type);
}

// The live entities of the main world made from the type named by argument 1 (a prototype),
// exactly that one when argument 2 is true; at most `most`.
void CollectOfType(lua_State* state, Array<Entity*>& out, u32 most)
{
    const RTTIPrototype* prototype = RTTIPrototype::FindByName(Name::Intern(Lua::GetString(state, 1)));
    const RTTIType* type = prototype != nullptr ? prototype->GetOwnType() : nullptr;
    const bool exact = lua_gettop(state) >= 2 && lua_toboolean(state, 2) != 0;
    SimWorld* world = MainWorld();
    if (type == nullptr || world == nullptr)
        return;
    // Entities are reached through their transforms, so one without a CoTransform is not found.
    Array<Component*> transforms(MemoryTag::Temp1);
    world->GetComponentsOfClass(CoTransform::StaticType(), transforms);
    for (Component* transform : transforms)
    {
        Entity* entity = transform->GetOwner();
        // Entities waiting for destruction are left out. The Find test keeps an entity from being
        // listed twice should more than one of its components turn up in the walk.
        if (entity != nullptr && !entity->IsDestroyPending() && IsOfType(*entity, type, exact) &&
            out.Find(entity) < 0)
            out.Add(entity);
        // Tested after the add, so most must be at least 1. With 1 the walk ends at the first
        // match, which is what GetEntityOfType needs; with ~0u, the largest u32, it runs through
        // the whole list.
        if (out.Count() >= most)
            return;
    }
}

// (type name [, exact]): the first such entity, nil when there is none.
int ScriptGetEntityOfType(lua_State* state)
{
    if (lua_gettop(state) < 1 || lua_gettop(state) > 2)
        return 0;
    Array<Entity*> found(MemoryTag::Temp1);
    CollectOfType(state, found, 1);
    Lua::PushRTTIObject(state, found.Count() > 0 ? found[0] : nullptr);
    return 1;
}

// (type name [, exact]): a list of them.
int ScriptGetEntitiesOfType(lua_State* state)
{
    if (lua_gettop(state) < 1 || lua_gettop(state) > 2)
        return 0;
    Array<Entity*> found(MemoryTag::Temp1);
    CollectOfType(state, found, ~0u);
    lua_createtable(state, int(found.Count()), 0);
    for (u32 i = 0; i < found.Count(); ++i)
    {
        Lua::PushRTTIObject(state, found[i]);
        lua_rawseti(state, -2, int(i) + 1);
    }
    return 1;
}

// (class name): a list of the main world's components of the class (or derived from it).
int ScriptGetComponentsOfType(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    // The name is looked up among classes here, not among prototypes as in CollectOfType. An
    // unknown class gives no value, while a known class without components gives an empty table.
    const RTTIType* type = RTTIType::FindByName(Name::Intern(Lua::GetString(state, 1)));
    SimWorld* world = MainWorld();
    if (type == nullptr || world == nullptr)
        return 0;
    Array<Component*> components(MemoryTag::Temp1);
    world->GetComponentsOfClass(type, components);
    lua_createtable(state, int(components.Count()), 0);
    for (u32 i = 0; i < components.Count(); ++i)
    {
        Lua::PushRTTIObject(state, components[i]);
        lua_rawseti(state, -2, int(i) + 1);
    }
    return 1;
}

// (entity, visible): shows or hides the entity's meshes.
int ScriptSetVisible(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Entity* entity = CharacterEntityArg(state, 1);
    if (entity == nullptr)
        return 0;
    // lua_toboolean follows Lua's own rule, in which nil and false alone are false.
    // SetVisible(entity, 0) therefore shows the entity. The change is sent as a message, so it is
    // left to the entity's components to act on it.
    if (lua_toboolean(state, 2) != 0)
        Message::Deliver(new UnhideMessage(), *entity);
    else
        Message::Deliver(new HideMessage(), *entity);
    return 0;
}

// A new entity of the prototype in the main world's player domain, pushed; nothing when none
// was made.
int SpawnAt(lua_State* state, RTTIPrototype* prototype, const vec3& position, const quat& rotation)
{
    // Both spawn functions end here, and the null test on prototype lets them pass on what
    // GetPrototypeArg returned without testing it themselves.
    SimWorld* world = MainWorld();
    if (prototype == nullptr || world == nullptr)
        return 0;
    Entity* made = Prototype::CreateEntity(world, prototype, DomainManager::GetKnownDomain(kKD_Player), true,
                                           position, rotation, 1.0f);
    if (made == nullptr)
        return 0;
    Lua::PushRTTIObject(state, made);
    return 1;
}

// (prototype, x, y, z)
int ScriptSpawnAtPosition(lua_State* state)
{
    if (lua_gettop(state) != 4)
        return 0;
    RTTIPrototype* prototype = Script::GetPrototypeArg(state, 1);
    // lua_tonumber gives 0 for a value it cannot convert, so the arguments (prototype, "a", 5, 2)
    // spawn at (0, 5, 2) and raise no error.
    const vec3 position(float(lua_tonumber(state, 2)), float(lua_tonumber(state, 3)), float(lua_tonumber(state, 4)));
    return SpawnAt(state, prototype, position, quat());
}

// (prototype, entity): at the entity's place and rotation.
int ScriptSpawnAtEntity(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Entity* at = CharacterEntityArg(state, 2);
    RTTIPrototype* prototype = Script::GetPrototypeArg(state, 1);
    CoTransform* transform = at != nullptr ? at->GetTransform() : nullptr;
    if (transform == nullptr)
        return 0;
    // The place is read once, at the call. CreateEntity is given no reference to the other entity,
    // so the new one is not attached to it and does not move with it.
    return SpawnAt(state, prototype, transform->GetWorldPosition(), transform->GetWorldRotation());
}

// (entity, leader): the AI follows the leader's trail; another character's navigation follows
// the leader itself.
int ScriptFollowEntity(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Entity* entity = CharacterEntityArg(state, 1);
    Entity* leader = CharacterEntityArg(state, 2);
    if (entity == nullptr || leader == nullptr)
        return 0;
    // The else matters: an entity that has both components is steered through its AI alone, and
    // its navigation gets no second order from here.
    if (CoControllerAI* ai = entity->GetComponent<CoControllerAI>())
        ai->Follow(leader);
    else if (CoNavigation* navigation = entity->GetComponent<CoNavigation>())
        navigation->FollowEntity(leader, vec3(), false, 1.0f, 0.0f, true);
    return 0;
}

// (entity): stops following and walking.
int ScriptStopFollowing(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    Entity* entity = CharacterEntityArg(state, 1);
    if (entity == nullptr)
        return 0;
    // Two separate tests, unlike the either-or of ScriptFollowEntity: an entity with both
    // components has its leader taken away and its current path ended as well.
    if (CoControllerAI* ai = entity->GetComponent<CoControllerAI>())
        ai->Follow(nullptr);
    if (CoNavigation* navigation = entity->GetComponent<CoNavigation>())
        navigation->Stop();
    return 0;
}

// (entity, target): paths to the target and stops there.
int ScriptPathToEntity(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Entity* entity = CharacterEntityArg(state, 1);
    Entity* target = CharacterEntityArg(state, 2);
    // This goes straight to the navigation even for an entity with an AI controller. The AI is not
    // told, so a leader set by FollowEntity is not cleared here.
    CoNavigation* navigation = entity != nullptr ? entity->GetComponent<CoNavigation>() : nullptr;
    if (navigation == nullptr || target == nullptr)
        return 0;
    navigation->PathToEntity(target, vec3(), false, 1.0f, 0.0f, true);
    return 0;
}

int ScriptGetCurrentCandyBag(lua_State* state)
{
    return InventoryCall(state, 1,
                         [state](CoInventory& inventory) { return PushName(state, inventory.GetCurrentCandyBag()); });
}

int ScriptGetPlayerEquippedCostume(lua_State* state)
{
    return InventoryCall(state, 1,
                         [state](CoInventory& inventory) { return PushName(state, inventory.GetEquippedCostume()); });
}

int ScriptEquipCostume(lua_State* state)
{
    // The optional third argument is the force flag. lua_toboolean gives 0 for an index past the
    // top of the stack, so leaving it off means not forced. EquipPlayerOrCompanionCostume is
    // registered to this same function.
    return InventoryAliasCall(state, 1,
                              [state](CoInventory& inventory, const Name& alias)
                              { return PushBool(state, inventory.EquipCostume(alias, lua_toboolean(state, 3) != 0)); });
}

// A companion wears no costume that is only the player's.
int ScriptEquipCostumeForCompanion(lua_State* state)
{
    return InventoryAliasCall(state, 1,
                              [state](CoInventory& inventory, const Name& alias)
                              {
                                  // The test comes before EquipCostume, so the force flag cannot
                                  // get round it. An alias that is not held skips the test, and
                                  // EquipCostume then decides the answer.
                                  const Costume* costume = inventory.FindCostume(alias);
                                  if (costume != nullptr && costume->PlayerOnly != 0)
                                      return PushBool(state, false);
                                  return PushBool(state, inventory.EquipCostume(alias, lua_toboolean(state, 3) != 0));
                              });
}

int ScriptHasCostume(lua_State* state)
{
    // Tests that the costume is held, not that it is Acquired, so one that still has to be
    // constructed answers true as well.
    return InventoryAliasCall(state, 0,
                              [state](CoInventory& inventory, const Name& alias)
                              { return PushBool(state, inventory.FindCostume(alias) != nullptr); });
}

int ScriptGetItemCount(lua_State* state)
{
    return InventoryAliasCall(state, 0,
                              [state](CoInventory& inventory, const Name& alias)
                              { return PushNumber(state, double(inventory.GetItemCount(alias))); });
}

int ScriptHasItem(lua_State* state)
{
    return InventoryAliasCall(state, 0,
                              [state](CoInventory& inventory, const Name& alias)
                              { return PushBool(state, inventory.GetItemCount(alias) > 0); });
}

// A whole number argument, clamped into s32's range (NaN reads as 0); fallback when absent.
s32 IntArg(lua_State* state, int index, s32 fallback)
{
    if (lua_gettop(state) < index)
        return fallback;
    return SaturatingCast<s32>(lua_tonumber(state, index));
}

// Leaving the count off means 1, but an explicit nil is present and reads as 0.
// AddInventory(entity, "x") thus adds one, while AddInventory(entity, "x", nil) adds none.
s32 CountArg(lua_State* state, int index)
{
    return IntArg(state, index, 1);
}

int ScriptAddInventory(lua_State* state)
{
    return InventoryAliasCall(state, 1,
                              [state](CoInventory& inventory, const Name& alias)
                              {
                                  // A count of 0 or below does nothing, so a negative number
                                  // cannot turn an addition into a removal. AddBattleItem is
                                  // registered to this function too, and both names pass the same
                                  // item type.
                                  const s32 count = CountArg(state, 3);
                                  if (count > 0 && !alias.IsEmpty())
                                      inventory.AddItemByAlias(alias, kIIT_BattleItem, count);
                                  return 0;
                              });
}

int ScriptRemoveInventoryItem(lua_State* state)
{
    return InventoryAliasCall(state, 1,
                              [state](CoInventory& inventory, const Name& alias)
                              {
                                  const s32 count = CountArg(state, 3);
                                  // The count is tested first, so RemoveItem is not called for 0
                                  // or a negative number and the script gets false.
                                  return PushBool(state, count > 0 && inventory.RemoveItem(alias, count));
                              });
}

int ScriptIsItemNew(lua_State* state)
{
    return InventoryAliasCall(state, 0,
                              [state](CoInventory& inventory, const Name& alias)
                              {
                                  const InventoryItem* item = inventory.FindItem(alias);
                                  return PushBool(state, item != nullptr && item->IsNew);
                              });
}

int ScriptClearAllNewItemFlags(lua_State* state)
{
    return InventoryCall(state, 1,
                         [](CoInventory& inventory)
                         {
                             inventory.ClearAllNewItemFlags();
                             return 0;
                         });
}

int ScriptIsBattleItemUnlocked(lua_State* state)
{
    return InventoryAliasCall(state, 0,
                              [state](CoInventory& inventory, const Name& alias)
                              {
                                  const InventoryItem* item = inventory.FindItem(alias);
                                  // False stands both for an item not held and for one held but
                                  // locked; HasItem can tell a script which it is.
                                  return PushBool(state, item != nullptr && item->Unlocked);
                              });
}

// (inventory, character, item): the character is the party member's prototype name.
int ScriptEquipBattleItem(lua_State* state)
{
    // InventoryAliasCall with one extra would also accept 2 arguments, but the item is not
    // optional here, so the exact count is checked first. The helper's alias slot carries the
    // character's name.
    if (lua_gettop(state) != 3)
        return 0;
    return InventoryAliasCall(state, 1,
                              [state](CoInventory& inventory, const Name& character)
                              {
                                  Name item;
                                  Lua::GetNameArg(state, 3, item);
                                  inventory.EquipBattleItem(character, item);
                                  return 0;
                              });
}

int ScriptGetEquippedBattleItem(lua_State* state)
{
    return InventoryAliasCall(state, 0,
                              [state](CoInventory& inventory, const Name& character)
                              { return PushName(state, inventory.GetEquippedBattleItem(character)); });
}

int ScriptIsCostumeDisabled(lua_State* state)
{
    // A costume that is not held gives nil here instead of false. A plain if treats the two alike,
    // but a comparison with false does not.
    return CostumeCall(state,
                       [state](CoInventory&, Costume& costume) { return PushBool(state, costume.Disabled != 0); });
}

int ScriptIsCostumePlayerOnly(lua_State* state)
{
    return CostumeCall(state,
                       [state](CoInventory&, Costume& costume) { return PushBool(state, costume.PlayerOnly != 0); });
}

int ScriptIsCostumeUpgraded(lua_State* state)
{
    return CostumeCall(state, [state](CoInventory& inventory, Costume& costume)
                       { return PushBool(state, inventory.IsCostumeUpgraded(costume)); });
}

int ScriptGetCostumeParts(lua_State* state)
{
    return CostumeCall(state, [state](CoInventory&, Costume& costume)
                       { return PushNameList(state, costume.CostumePieceAliases); });
}

int ScriptGetCostumeWeakVersus(lua_State* state)
{
    return CostumeCall(state,
                       [state](CoInventory&, Costume& costume) { return PushNumber(state, costume.GetWeakAgainst()); });
}

int ScriptGetCostumeStrongVersus(lua_State* state)
{
    return CostumeCall(state, [state](CoInventory&, Costume& costume)
                       { return PushNumber(state, costume.GetStrongAgainst()); });
}

int ScriptDisableCostume(lua_State* state)
{
    return InventoryAliasCall(state, 0,
                              [](CoInventory& inventory, const Name& alias)
                              {
                                  inventory.SetCostumeDisabled(alias, true);
                                  return 0;
                              });
}

int ScriptEnableCostume(lua_State* state)
{
    return InventoryAliasCall(state, 0,
                              [](CoInventory& inventory, const Name& alias)
                              {
                                  inventory.SetCostumeDisabled(alias, false);
                                  return 0;
                              });
}

int ScriptDisableAllCostumes(lua_State* state)
{
    return InventoryCall(state, 1,
                         [](CoInventory& inventory)
                         {
                             inventory.SetAllCostumesDisabled(true);
                             return 0;
                         });
}

int ScriptEnableAllCostumes(lua_State* state)
{
    return InventoryCall(state, 1,
                         [](CoInventory& inventory)
                         {
                             inventory.SetAllCostumesDisabled(false);
                             return 0;
                         });
}

// The first costume held that is neither disabled nor worn.
int ScriptGetAvailableCostume(lua_State* state)
{
    return InventoryCall(state, 1,
                         [state](CoInventory& inventory)
                         {
                             // The inventory's order decides when several costumes qualify.
                             // Holding A (worn), B (disabled), C and D answers C. With no
                             // candidate the script gets no value.
                             for (const Costume& costume : inventory.GetCostumes())
                                 if (costume.Disabled == 0 && costume.CostumeAlias != inventory.GetEquippedCostume())
                                     return PushName(state, costume.CostumeAlias);
                             return 0;
                         });
}

int ScriptHasCreepyCards(lua_State* state)
{
    return InventoryCall(state, 1,
                         [state](CoInventory& inventory)
                         {
                             for (const InventoryItem& item : inventory.GetItems())
                                 if (item.Type == kIIT_Card && item.CurrentAmount > 0)
                                     return PushBool(state, true);
                             return PushBool(state, false);
                         });
}

// A Lua list of the aliases of the items of the type that the inventory holds, in its order.
int PushAliasesOfType(lua_State* state, const CoInventory& inventory, InventoryItemType type)
{
    lua_newtable(state);
    // Counts the matches, not the position in the inventory, so the list has no holes. Items of
    // types card, battle item, card give entries 1 and 2; using the position would leave 2 empty,
    // and ipairs would stop after the first.
    int index = 0;
    for (const InventoryItem& item : inventory.GetItems())
        if (item.Type == type && item.CurrentAmount > 0)
        {
            lua_pushstring(state, item.Alias.Text());
            lua_rawseti(state, -2, ++index);
        }
    return 1;
}

int ScriptGetTrickyTreatCards(lua_State* state)
{
    return InventoryCall(state, 1,
                         [state](CoInventory& inventory) { return PushAliasesOfType(state, inventory, kIIT_Card); });
}

// (inventory, item type by its enumerator name): nothing for a name that is no item type.
int ScriptGetAliasesByCategory(lua_State* state)
{
    // lua_type is compared instead of calling lua_isstring because the latter also accepts
    // numbers. With a real string assured, lua_tostring below cannot return null.
    if (lua_gettop(state) != 2 || lua_type(state, 2) != LUA_TSTRING)
        return 0;
    CoInventory* inventory = CoInventory::Find(CharacterEntityArg(state, 1));
    s32 type = 0;
    // The lookup goes through the names registered for InventoryItemType at start-up; it must
    // succeed before type is used, since its initial 0 is no answer of its own.
    if (inventory == nullptr || !Enum::TryGetValue(typeid(InventoryItemType), lua_tostring(state, 2), type))
        return 0;
    return PushAliasesOfType(state, *inventory, InventoryItemType(type));
}

int ScriptGetNumEquippedCards(lua_State* state)
{
    return InventoryCall(
        state, 1, [state](CoInventory& inventory) { return PushNumber(state, inventory.GetNumEquippedCards()); });
}

// The equipped cards ready to play (no cooldown left).
int ScriptGetNumAvailablePlayableCards(lua_State* state)
{
    return InventoryCall(state, 1,
                         [state](CoInventory& inventory)
                         {
                             // Counts slots, not inventory entries. An empty slot, or an alias for
                             // which no item is held, adds nothing, and a cooldown of 0 or below
                             // counts as ready. Cards with cooldowns 0 and 2 next to an empty slot
                             // give 1.
                             u32 ready = 0;
                             for (u32 slot = 0; slot < CoInventory::kCardSlots; ++slot)
                             {
                                 const Name& card = inventory.GetCardAliasAt(slot);
                                 const InventoryItem* item = card.IsEmpty() ? nullptr : inventory.FindItem(card);
                                 ready += item != nullptr && item->CoolDownTurnsLeft <= 0 ? 1u : 0u;
                             }
                             return PushNumber(state, ready);
                         });
}

int ScriptSetTreatCardActive(lua_State* state)
{
    // The flag is required, whereas InventoryAliasCall with one extra would let it be left off and
    // read as false, taking the card out.
    if (lua_gettop(state) != 3)
        return 0;
    return InventoryAliasCall(
        state, 1,
        [state](CoInventory& inventory, const Name& alias)
        { return PushBool(state, inventory.SetCardEquipped(alias, lua_toboolean(state, 3) != 0)); });
}

int ScriptIsTreatCardActive(lua_State* state)
{
    return InventoryAliasCall(state, 0,
                              [state](CoInventory& inventory, const Name& alias)
                              { return PushBool(state, inventory.IsCardEquipped(alias)); });
}

int ScriptGetTreatCardCooldownLeft(lua_State* state)
{
    return InventoryAliasCall(state, 0,
                              [state](CoInventory& inventory, const Name& alias)
                              {
                                  const InventoryItem* item = inventory.FindItem(alias);
                                  // The answer is 0 both for a card without cooldown and for one
                                  // that is not held.
                                  return PushNumber(state, item != nullptr ? item->CoolDownTurnsLeft : 0);
                              });
}

// The line code of a held card's title or description; nothing for a card not held.
template <bool kTitle>
int TreatCardText(lua_State* state)
{
    // kTitle is fixed at compile time, so this one body serves GetTreatCardTitle and
    // GetTreatCardDesc. The script gets the numeric line code, whereas GetItemUIInfo gives the
    // code's name.
    return InventoryAliasCall(state, 0,
                              [state](CoInventory& inventory, const Name& alias)
                              {
                                  const InventoryItem* item = inventory.FindItem(alias);
                                  if (item == nullptr)
                                      return 0;
                                  return PushNumber(state, (kTitle ? item->UIName : item->UIDesc).GetCode());
                              });
}

int ScriptIncrementTreatCardTurns(lua_State* state)
{
    return InventoryCall(state, 2,
                         [state](CoInventory& inventory)
                         {
                             // InventoryCall has already required exactly 2 arguments, so the
                             // fallback 0 is not reached. The number goes to CountDownCards as it
                             // is, and a negative one is not filtered out here.
                             inventory.CountDownCards(IntArg(state, 2, 0));
                             return 0;
                         });
}

// The secrets or costume pieces of a map item: how many it lists, or how many of them are held;
// 0 for a map the inventory does not hold.
template <bool kSecrets, bool kFound>
int MapCount(lua_State* state)
{
    return InventoryAliasCall(state, 0,
                              [state](CoInventory& inventory, const Name& map)
                              {
                                  const InventoryItem* item = inventory.FindItem(map);
                                  if (item == nullptr)
                                      return PushNumber(state, 0);
                                  // The two template switches make four script functions: kSecrets
                                  // picks the list, and kFound picks between its length and the
                                  // part found. For a map that lists secrets {A, B, C}, of which A
                                  // and C are accomplished, GetTotalNumSecretsInMap gives 3 and
                                  // GetNumSecretsFoundInMap gives 2.
                                  const Array<Name>& names = kSecrets ? item->MapSecretQA : item->MapCostumePieceQA;
                                  if (!kFound)
                                      return PushNumber(state, names.Count());
                                  if (!kSecrets)
                                      return PushNumber(state, inventory.CountHeld(names));
                                  // A secret is found once its entity's name is among the rules' quest
                                  // accomplishments (what a finished chest or multi-hit object adds).
                                  const QuillRules* rules = QuillRules::GetCurrentQuill();
                                  // Stays 0 when there are no current Quill rules, since a secret
                                  // cannot be looked up without them.
                                  u32 found = 0;
                                  for (const Name& name : names)
                                      found += rules != nullptr && rules->HasQuestAccomplishment(name) ? 1u : 0u;
                                  return PushNumber(state, found);
                              });
}

int ScriptGetCostumeAlias(lua_State* state)
{
    CoOutfit* outfit = Subject<CoOutfit>(state, 1, 1);
    return outfit != nullptr ? PushName(state, outfit->GetCostumeAlias()) : 0;
}

// (entity, outfit[, forced]).
int ScriptSetOutfit(lua_State* state)
{
    CoOutfit* outfit = Subject<CoOutfit>(state, 2, 3);
    if (outfit == nullptr)
        return 0;
    // The resource is read after the component was found, so for an entity without an outfit the
    // second argument is not looked at.
    const RsRef<Outfit> handle(RsHandle(Lua::GetResourceArg(state, 2, &Rs_BuiltinType(RsBuiltinType::Outfit))));
    outfit->SetOutfit(handle, lua_toboolean(state, 3) != 0);
    return 0;
}

// (entity, stance or nil[, blend time]): nil takes the override off.
int ScriptSetOverrideStance(lua_State* state)
{
    // At least 2 arguments are needed, so the nil has to be written out: SetOverrideStance(entity)
    // does nothing, while SetOverrideStance(entity, nil) passes a null stance and takes the
    // override off, with a blend of 0 unless a third argument gives another.
    CoLocomotionAnimation* locomotion = Subject<CoLocomotionAnimation>(state, 2, 3);
    if (locomotion == nullptr)
        return 0;
    const RsRef<Stance> handle(RsHandle(Lua::GetResourceArg(state, 2, &Rs_BuiltinType(RsBuiltinType::Stance))));
    locomotion->SetOverrideStance(handle.IsValid() ? Stance::Get(handle) : nullptr, BlendTimeArg(state, 3, 0.0f));
    return 0;
}

// The blend of a change of stance set when the script gives none.
constexpr float kStanceSetBlend = 0.25f;

template <void (CoLocomotionCharacter::*kUse)(float)>
int UseStances(lua_State* state)
{
    // The member function is a template argument, so each stance set gets its own plain function
    // with the signature the table needs. The blend is read after the component was found and
    // falls back to kStanceSetBlend.
    if (CoLocomotionCharacter* locomotion = Subject<CoLocomotionCharacter>(state, 1, 2))
        (locomotion->*kUse)(BlendTimeArg(state, 2, kStanceSetBlend));
    return 0;
}

// A negative or non-numeric speed is refused.
int ScriptEnableTopSpeedOverride(lua_State* state)
{
    CoLocomotionCharacter* locomotion = Subject<CoLocomotionCharacter>(state, 2, 2);
    const float speed = FloatArg(state, 2, -1.0f);
    // Comparisons with NaN are false, so the lower bound refuses NaN together with negative
    // speeds, and the upper bound refuses infinity.
    if (locomotion != nullptr && speed >= 0.0f && speed <= std::numeric_limits<float>::max())
        locomotion->EnableTopSpeedOverride(speed);
    return 0;
}

int ScriptDisableTopSpeedOverride(lua_State* state)
{
    if (CoLocomotionCharacter* locomotion = Subject<CoLocomotionCharacter>(state, 1, 1))
        locomotion->DisableTopSpeedOverride();
    return 0;
}

// (player, flag) setters of the player controller's permissions.
template <void (CoControllerQuillPlayer::*kSet)(bool)>
int SetPlayerFlag(lua_State* state)
{
    // Exactly 2 arguments are required, so leaving the flag off changes nothing instead of reading
    // as false. By Lua's rule a flag of 0 counts as true.
    if (CoControllerQuillPlayer* player = Subject<CoControllerQuillPlayer>(state, 2, 2))
        (player->*kSet)(lua_toboolean(state, 2) != 0);
    return 0;
}

int ScriptIsPlayerMovementAllowed(lua_State* state)
{
    CoControllerQuillPlayer* player = Subject<CoControllerQuillPlayer>(state, 1, 1);
    return player != nullptr ? PushBool(state, player->IsMovementAllowed()) : 0;
}

int ScriptIsPlayerCostumePowerActive(lua_State* state)
{
    CoControllerQuillPlayer* player = Subject<CoControllerQuillPlayer>(state, 1, 1);
    return player != nullptr ? PushBool(state, player->IsCostumePowerActive()) : 0;
}

// (player, target[, fade time]): to the target's place and facing, fading when a time is given.
int ScriptTeleportPlayer(lua_State* state)
{
    CoControllerQuillPlayer* player = Subject<CoControllerQuillPlayer>(state, 2, 3);
    Entity* target = player != nullptr ? CharacterEntityArg(state, 2) : nullptr;
    // The lookups form a chain in which a null is carried forward, so the one test below covers a
    // missing player, a missing target and a target without a transform. After it player can be
    // used without a test of its own.
    CoTransform* place = target != nullptr ? target->GetTransform() : nullptr;
    if (place == nullptr)
        return 0;
    const bool fade = lua_gettop(state) == 3;
    // The presence of the third argument turns the fade on, not its value. A time of 2 fades over
    // 2 seconds, 0 or a negative time is raised to 0.05, and without the argument the time is 0
    // and there is no fade.
    const float fadeTime = fade ? std::max(FloatArg(state, 3, 0.0f), 0.05f) : 0.0f;
    player->Teleport(place->GetWorldPosition(), place->GetWorldRotation(), fadeTime, fade);
    return 0;
}

// (player, target): starts the target's interaction with the player whatever its availability;
// true when the player is then interacting.
int ScriptForceInteraction(lua_State* state)
{
    CoControllerQuillPlayer* player = Subject<CoControllerQuillPlayer>(state, 2, 2);
    Entity* target = player != nullptr ? CharacterEntityArg(state, 2) : nullptr;
    CoInteraction* interaction = CoInteraction::Find(target);
    if (interaction == nullptr)
        return 0;
    interaction->SetInteractor(player->GetOwner());
    // The result is read back from the controller after SetInteractor. HasInteractor says that the
    // player is interacting, not with whom.
    return PushBool(state, player->HasInteractor());
}

int ScriptForceEndInteraction(lua_State* state)
{
    CoControllerQuillPlayer* player = Subject<CoControllerQuillPlayer>(state, 1, 1);
    if (player == nullptr || !player->HasInteractor())
        return 0;
    if (CoInteraction* interaction = CoInteraction::Find(player->GetInteractor()))
        interaction->EndInteraction();
    // Tested again because ending the interaction may already have cleared the interactor through
    // the release hook that CharacterRegistration installs. What is left for this call is an
    // interactor without a CoInteraction, or an end that did not reach the controller.
    if (player->HasInteractor())
        player->ClearInteractor(nullptr);
    return 0;
}

int ScriptAIDoNothing(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Entity* entity = CharacterEntityArg(state, 1);
    CoController* controller = entity != nullptr ? CoController::Find(entity) : nullptr;
    // The cast sorts out the kind of controller: an entity steered by another kind, such as the
    // player's, leaves ai null and the call has no effect.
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

// The table keeps its catalogue's order whatever the order here; the names whose shops, screens or
// construction data the game does not have yet are left out.
const ScriptFunctionEntry kCharacterGame[] = {
    {"AddInventory", &ScriptAddInventory},
    {"RemoveInventoryItem", &ScriptRemoveInventoryItem},
    {"EquipCostume", &ScriptEquipCostume},
    {"EquipBattleItem", &ScriptEquipBattleItem},
    {"GetEquippedBattleItem", &ScriptGetEquippedBattleItem},
    {"EquipCostumeForCompanion", &ScriptEquipCostumeForCompanion},
    {"HasItem", &ScriptHasItem},
    {"HasCreepyCards", &ScriptHasCreepyCards},
    {"GetItemCount", &ScriptGetItemCount},
    {"IsItemNew", &ScriptIsItemNew},
    {"ClearAllNewItemFlags", &ScriptClearAllNewItemFlags},
    {"HasCostume", &ScriptHasCostume},
    {"IsCostumeDisabled", &ScriptIsCostumeDisabled},
    {"IsCostumePlayerOnly", &ScriptIsCostumePlayerOnly},
    {"DisableAllCostumes", &ScriptDisableAllCostumes},
    {"DisableCostume", &ScriptDisableCostume},
    {"EnableCostume", &ScriptEnableCostume},
    {"EnableAllCostumes", &ScriptEnableAllCostumes},
    {"GetCurrentCandyBag", &ScriptGetCurrentCandyBag},
    {"GetItemSellerCount", &ScriptAnswerNothing},
    {"SetItemSellerCount", &ScriptAnswerNothing},
    {"IsCostumeConstructable", &ScriptIsCostumeConstructable},
    {"GetShopItemAliases", &ScriptAnswerNothing},
    {"ConstructCostume", &ScriptConstructCostume},
    {"UnconstructCostume", &ScriptUnconstructCostume},
    {"MakePlayerConstructCostume", &ScriptMakePlayerConstructCostume},
    {"GetCostumeUIInfo", &ScriptGetCostumeUIInfo},
    {"GetItemUIInfo", &ScriptGetItemUIInfo},
    {"GetBattleStampCost", &ScriptAnswerNothing},
    {"GetMissingTrickyTreatCard", &ScriptAnswerNothing},
    {"FinishCardActivation", &ScriptAnswerNothing},
    {"getCostumeAttack", &ScriptAnswerNothing},
    {"getCostumeHealth", &ScriptAnswerNothing},
    {"SetCardUsedInBattle", &ScriptAnswerNothing},
    {"GetUnlockedCustomIconNames", &ScriptAnswerNothing},
    {"EnableAccessory", &ScriptAnswerNothing},
    {"GetAliasesByCategory", &ScriptGetAliasesByCategory},
    {"GetCostumeParts", &ScriptGetCostumeParts},
    {"GetTrickyTreatCards", &ScriptGetTrickyTreatCards},
    {"AddBattleItem", &ScriptAddInventory},
    {"IsBattleItemUnlocked", &ScriptIsBattleItemUnlocked},
    {"EquipPlayerOrCompanionCostume", &ScriptEquipCostume},
    {"GetPlayerEquippedCostume", &ScriptGetPlayerEquippedCostume},
    {"IsCostumeUpgraded", &ScriptIsCostumeUpgraded},
    {"GetAvailableCostume", &ScriptGetAvailableCostume},
    {"SetTreatCardActive", &ScriptSetTreatCardActive},
    {"IsTreatCardActive", &ScriptIsTreatCardActive},
    {"GetTreatCardCooldownLeft", &ScriptGetTreatCardCooldownLeft},
    {"GetTreatCardTitle", &TreatCardText<true>},
    {"GetTreatCardDesc", &TreatCardText<false>},
    {"getCostumeWeakVersus", &ScriptGetCostumeWeakVersus},
    {"getCostumeStrongVersus", &ScriptGetCostumeStrongVersus},
    {"IncrementTreatCardTurns", &ScriptIncrementTreatCardTurns},
    {"GetNumCostumesFoundInMap", &MapCount<false, true>},
    {"GetTotalNumCostumesInMap", &MapCount<false, false>},
    {"GetTotalNumSecretsInMap", &MapCount<true, false>},
    {"GetNumSecretsFoundInMap", &MapCount<true, true>},
    {"GetNumEquippedCards", &ScriptGetNumEquippedCards},
    {"GetNumAvailablePlayableCards", &ScriptGetNumAvailablePlayableCards},
    {"EnableTopSpeedOverride", &ScriptEnableTopSpeedOverride},
    {"DisableTopSpeedOverride", &ScriptDisableTopSpeedOverride},
    {"UseDefaultCoreStances", &UseStances<&CoLocomotionCharacter::UseDefaultCoreStances>},
    {"UseLowHealthStances", &UseStances<&CoLocomotionCharacter::UseLowHealthStances>},
    {"UseNoPailStances", &UseStances<&CoLocomotionCharacter::UseNoPailStances>},
    {"SetOutfit", &ScriptSetOutfit},
    {"GetCostumeAlias", &ScriptGetCostumeAlias},
    {"GetEquippedCandyPail", &ScriptGetCurrentCandyBag},
    {"AIDoNothing", &ScriptAIDoNothing},
    {"EnableGameplayInput", &SetPlayerFlag<&CoControllerQuillPlayer::EnableGameplayInput>},
    {"SetCostumeChangeAllowed", &SetPlayerFlag<&CoControllerQuillPlayer::SetCostumeChangeAllowed>},
    {"SetNotebookAllowed", &SetPlayerFlag<&CoControllerQuillPlayer::SetNotebookAllowed>},
    {"IsPlayerMovementAllowed", &ScriptIsPlayerMovementAllowed},
    {"SetPlayerMovementAllowed", &SetPlayerFlag<&CoControllerQuillPlayer::SetMovementAllowed>},
    {"SetONLYPlayerCostumeChangeAllowed", &SetPlayerFlag<&CoControllerQuillPlayer::SetPlayerOnlyCostumeChangeAllowed>},
    {"SetPlayerPailBashAllowed", &SetPlayerFlag<&CoControllerQuillPlayer::SetPailBashAllowed>},
    {"TeleportPlayer", &ScriptTeleportPlayer},
    {"ForceInteraction", &ScriptForceInteraction},
    {"ForceEndInteraction", &ScriptForceEndInteraction},
    {"SetInteractionsAllowed", &SetPlayerFlag<&CoControllerQuillPlayer::SetInteractionsAllowed>},
    {"SetCanActivateCostumePower", &SetPlayerFlag<&CoControllerQuillPlayer::SetCanActivateCostumePower>},
    {"IsPlayerCostumePowerActive", &ScriptIsPlayerCostumePowerActive},
    {"SetOverrideStance", &ScriptSetOverrideStance},
    {"AddWaypoint", &ScriptAddWaypoint},
};
int ScriptSetPlayerOutfit(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    CharacterScript::SetPlayerOutfit(
        RsRef<Outfit>(RsHandle(Lua::GetResourceArg(state, 1, &Rs_BuiltinType(RsBuiltinType::Outfit)))));
    return 0;
}

int ScriptSetCharacterScale(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    float scale = 0.0f;
    // The index comes before the state here, the reverse of the other argument readers in use.
    Lua::ToNumberArg(1, state, scale);
    CharacterScript::SetCharacterScale(scale);
    return 0;
}

const ScriptFunctionEntry kCharacterDebug[] = {
    {"SetPlayerOutfit", &ScriptSetPlayerOutfit},
    {"SetCharacterScale", &ScriptSetCharacterScale},
    {"PrintInventoryList", &ScriptPrintInventoryList},
    {"SwitchCostume", &ScriptSwitchCostume},
};
} // namespace

void CharacterScript::RegisterScriptFunctions()
{
    // Appending is not repeatable by itself, so the flag keeps a second call from adding the
    // tables again.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunctions(ScriptLibrary::Game, kCharacterGame);
    // Static like the tables above, so the entries outlive this call.
    static const ScriptFunctionEntry kEntityGame[] = {
        {"LerpToSpot", &ScriptAnswerNothing},
        {"SpawnAtPosition", &ScriptSpawnAtPosition},
        {"SpawnAtEntity", &ScriptSpawnAtEntity},
        {"GetEntitiesOfType", &ScriptGetEntitiesOfType},
        {"GetComponentsOfType", &ScriptGetComponentsOfType},
        {"SetVisible", &ScriptSetVisible},
        {"PathToEntity", &ScriptPathToEntity},
        {"FollowEntity", &ScriptFollowEntity},
        {"StopFollowing", &ScriptStopFollowing},
        {"SetCurCamPanScanModeEnabled", &ScriptAnswerNothing},
    };
    AppendScriptFunctions(ScriptLibrary::Game, kEntityGame);
    // The game layer's GetEntityOfType takes the name's second place, which the Lua table keeps
    // over the engine's first, whichever registers first.
    AppendScriptFunction(ScriptLibrary::Game, "GetEntityOfType", &ScriptGetEntityOfType, 1);
    AppendScriptFunctions(ScriptLibrary::Debug, kCharacterDebug);
}

// Looks first for a held costume that uses the outfit and equips that, which keeps the inventory's
// equipped costume in step with what is worn. The outfit is set directly when no such costume is
// held. It acts on player 0 and does nothing without rules or a player.
void CharacterScript::SetPlayerOutfit(RsRef<Outfit> outfit)
{
    GameRules* rules = GameRules::GetCurrent();
    Entity* player = rules != nullptr ? rules->GetPlayerEntity(0) : nullptr;
    if (player == nullptr)
        return;
    if (CoInventory* inventory = CoInventory::Find(player))
    {
        // Equipping tells the entity, whose handlers may change the costume list: walk a copy.
        Array<Name> aliases(MemoryTag::Temp1);
        for (const Costume& costume : inventory->GetCostumes())
            aliases.Add(costume.CostumeAlias);
        for (const Name& alias : aliases)
        {
            // Looked up afresh by alias, because the copy holds names and not costumes. The copied
            // name also stays valid throughout EquipCostume, even if the costume list changes
            // during the call.
            const Costume* costume = inventory->FindCostume(alias);
            if (costume != nullptr && costume->OutfitRef == outfit)
            {
                // Not forced, and the result is not examined: the search ends here even if the
                // costume was refused. When two held costumes share the outfit, the first in the
                // inventory's order is taken.
                inventory->EquipCostume(alias, false);
                return;
            }
        }
    }
    // Reached when the player has no inventory or none of the held costumes uses the outfit. This
    // path is forced.
    if (CoOutfit* worn = CoOutfit::Find(player))
        worn->SetOutfit(outfit, true);
}

// Scales the render meshes of the characters in world 0, found by their CoLocomotionCharacter,
// together with what hangs on them. The transforms are walked to find those meshes and are not
// scaled themselves, and a character that appears later is not affected by an earlier call.
void CharacterScript::SetCharacterScale(float scale)
{
    SimulationManager* manager = SimulationManager::Get();
    SimWorld* world = manager != nullptr ? manager->GetWorld(0) : nullptr;
    if (world == nullptr)
        return;
    Array<Component*> characters(MemoryTag::Temp1);
    world->GetComponentsOfClass(CoLocomotionCharacter::StaticType(), characters);
    Array<CoTransform*> affected(MemoryTag::Temp1);
    Array<CoTransform*> joints(MemoryTag::Temp1);
    for (Component* character : characters)
    {
        Entity* owner = character->GetOwner();
        CoTransform* transform = owner != nullptr ? owner->GetTransform() : nullptr;
        if (transform == nullptr)
            continue;
        // The array is reused from one character to the next; without emptying it the transforms
        // of earlier characters would be gathered and handled again.
        affected.Resize(0);
        affected.Add(transform);
        transform->GetDescendants(affected);
        CoSkeleton* skeleton = owner->GetComponent<CoSkeleton>();
        // What is attached to skeleton joints is collected from the root pose in addition to the
        // transform's descendants. A transform that shows up in both lists has the same scale set
        // twice. A character without a skeleton or a pose keeps just the descendants.
        if (Skeleton* pose = skeleton != nullptr ? skeleton->GetRootPose() : nullptr)
        {
            pose->ListJointAttachmentTransforms(joints);
            for (CoTransform* joint : joints)
                affected.Add(joint);
        }
        // Entries that are null, have no owner or whose entity has no mesh are passed over, so a
        // bare transform in the hierarchy does not stop the rest from being scaled.
        for (CoTransform* each : affected)
            if (Entity* entity = each != nullptr ? each->GetOwner() : nullptr)
                if (CoRenderMesh* mesh = entity->GetComponent<CoRenderMesh>())
                    mesh->SetUniformScale(scale);
    }
}
