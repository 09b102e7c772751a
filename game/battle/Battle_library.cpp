// The "battle" library's turn-state, actor-query and rules functions.

#include "game/battle/BattleLibrary.h"

#include "app/GameApp.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/Random.h"
#include "game/battle/CoBattleActor.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/rules/QuillRules.h"
#include "input/Input.h"
#include "reflection/RTTIObject.h"
#include "reflection/RTTIType.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimulationManager.h"

#include <cmath>

namespace BattleLibrary
{
namespace
{
// Input modes as the battle record stores them. LibIsInputActive treats the first two as the ends
// of a range and the third as a single extra value.
constexpr s32 kLibInputPlayerAction = 2;
constexpr s32 kLibInputDialogBox = 6;
constexpr s32 kLibInputSelectCard = 11;

QuillRules* Rules()
{
    return QuillRules::GetCurrentQuill();
}

// Null when there are no current rules, so callers need one null check for both the rules and the
// inventory.
CoInventory* LocalInventory()
{
    QuillRules* rules = Rules();
    return rules != nullptr ? CoInventory::Find(rules->GetLocalPlayer()) : nullptr;
}

// Slots count from 0 here and from 1 in scripts: slot 0 is pushed as 1, slot 3 as 4, and a
// negative slot as nil. The return value is the number of Lua results, which is 1 in both cases.
int PushSlotOrNil(lua_State* state, s32 slot)
{
    if (slot < 0)
        lua_pushnil(state);
    else
        lua_pushnumber(state, slot + 1);
    return 1;
}

// Returns the result count, so that a library function can end with this call.
int PushToken(lua_State* state, s32 value)
{
    Lua::PushIntToken(state, value);
    return 1;
}

// The source entity's prototype name of a party actor, or null (an enemy or no source).
const char* SourcePrototypeName(s32 slot)
{
    CoBattleActor* actor = Battle::GetActor(slot);
    Entity* source = slot < Battle::kPartySlots && actor != nullptr ? actor->GetSourceEntity() : nullptr;
    // An empty prototype name is turned into null, which leaves callers a single "no name" case to
    // handle.
    return source != nullptr && !source->GetPrototypeName().IsEmpty() ? source->GetPrototypeName().Text() : nullptr;
}

// The answer is the application's active flag. It is false when there is no application or it is
// not a GameApp.
int LibIsSystemUIVisible(lua_State* state)
{
    if (!CountIn(state, 0, 0))
        return 0;
    GameApp* app = dynamic_cast<GameApp*>(LWApp::Get());
    return PushBool(state, app != nullptr && app->active != 0);
}

// The game has no downloadable campaign: the rules keep no such flag.
int LibIsDLC(lua_State* state)
{
    return PushBool(state, false);
}

int LibLineCode(lua_State* state)
{
    // The type test comes before lua_tostring because that call also accepts numbers and turns the
    // stack value into a string; here a number is refused instead.
    if (!CountIn(state, 1, 1) || lua_type(state, 1) != LUA_TSTRING)
        return 0;
    const char* text = lua_tostring(state, 1);
    if (text[0] == '*')
        ++text;
    // The length is measured after a leading '*' is dropped, so 11 characters pass, and so do 12
    // when the first is '*'. Any other length gives no result.
    if (std::strlen(text) != 11)
        return 0;
    lua_pushstring(state, LineTextOfName(text));
    return 1;
}

int LibRandom(lua_State* state)
{
    if (!CountIn(state, 0, 0))
        return 0;
    // The 32-bit draw becomes a float before it is scaled. A float keeps 24 significant bits, so
    // neighbouring large draws can give the same result.
    return PushNumber(state, float(GetGeneralRandomGenerator().NextUInt32()) * kRandomScale);
}

int LibRound(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    const double x = lua_tonumber(state, 1);
    // Halves go away from zero on both sides: 2.5 becomes trunc(3.0) = 3 and -2.5 becomes
    // trunc(-3.0) = -3. Adding 0.5 and taking the floor would give -2 for the latter.
    return PushNumber(state, x >= 0.0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5));
}

// A remainder by n below 1 has no meaning: such an n answers 1 without a draw.
int LibRandomInt(lua_State* state)
{
    if (!CountIn(state, 0, 1))
        return 0;
    // Without an argument, or with nil, the upper bound is 2147483646.
    const s32 n = lua_isnoneornil(state, 1) ? 2147483646 : IntArg(state, 1);
    if (n < 1)
        return PushNumber(state, 1.0);
    // The result runs from 1 to n: with n = 6, a draw of 17 gives 17 % 6 + 1 = 6 and a draw of 12
    // gives 1. The cast to u32 keeps the remainder unsigned, and n is at least 1 here, so there is
    // no division by zero. Above 16777216 the float can no longer hold each integer exactly.
    return PushNumber(state, float(GetGeneralRandomGenerator().NextUInt32() % u32(n) + 1u));
}

int LibGetElapsedTime(lua_State* state)
{
    if (!CountIn(state, 0, 0))
        return 0;
    return PushNumber(state, Battle::Get().battleTime);
}

int LibRumble(lua_State* state)
{
    if (!CountIn(state, 3, 3))
        return 0;
    Input& input = Input::Get();
    // With no active input slot the call goes to pad 0.
    const s32 pad = input.GetActiveSlot() < 0 ? 0 : input.GetActiveSlot();
    (void)input.SetRumble(pad, Lua::GetFloat(state, 1), Lua::GetFloat(state, 2), Lua::GetFloat(state, 3), 0.5f);
    return 0;
}

int LibGetCurrentActor(lua_State* state)
{
    if (!CountIn(state, 0, 0))
        return 0;
    return PushSlotOrNil(state, Battle::Get().currentActor);
}

int LibGetCurrentTarget(lua_State* state)
{
    if (!CountIn(state, 0, 0))
        return 0;
    return PushSlotOrNil(state, Battle::Get().currentTarget);
}

// Gives the action's name only while there is a current actor. A name still in the record with
// currentActor at -1 is reported as nil.
int LibGetCurrentAction(lua_State* state)
{
    if (!CountIn(state, 0, 0))
        return 0;
    const Battle::Record& r = Battle::Get();
    if (r.currentActor < 0 || r.currentAction.IsEmpty())
        lua_pushnil(state);
    else
        lua_pushstring(state, r.currentAction.CStr());
    return 1;
}

// Unlike GetCurrentAction, this does not look at currentActor, so it still answers true after the
// actor has been cleared, for as long as the record holds "retreat".
int LibDidJustRetreat(lua_State* state)
{
    if (!CountIn(state, 0, 0))
        return 0;
    return PushBool(state, std::strcmp(Battle::Get().currentAction.CStr(), "retreat") == 0);
}

// Always a number, never nil: a stored -1 reaches the script as 0, where GetCurrentActor would
// give nil. Slot 2 is given as 3.
int LibGetCounterChargeActor(lua_State* state)
{
    return PushNumber(state, Battle::Get().counterChargeActor + 1);
}

// On a wrong argument count no value is pushed and 0 is returned, which a script reads as nil. The
// other getters written in this form behave the same.
int LibGetImpactEventResult(lua_State* state)
{
    return CountIn(state, 0, 0) ? PushToken(state, Battle::Get().lastImpactResult) : 0;
}

int LibGetFirstImpactEventResult(lua_State* state)
{
    return CountIn(state, 0, 0) ? PushToken(state, Battle::Get().firstImpactResult) : 0;
}

// An empty slot answers 0, which a script cannot tell apart from an impact that is due now.
int LibGetTimeUntilAttackImpact(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    const CoBattleActor* actor = ActorArg(state, 1);
    return PushNumber(state, actor != nullptr ? actor->GetTimeUntilAttackImpact() : 0.0f);
}

int LibGetBattleInputActionChoice(lua_State* state)
{
    return CountIn(state, 0, 0) ? PushToken(state, Battle::Get().menuChoice) : 0;
}

int LibGetBattleInputState(lua_State* state)
{
    return CountIn(state, 0, 0) ? PushToken(state, Battle::Get().inputMode) : 0;
}

int LibIsInputActive(lua_State* state)
{
    if (!CountIn(state, 0, 0))
        return 0;
    const s32 mode = Battle::Get().inputMode;
    // Modes 2 to 6 and 11 count as active. Of the words LibSetInputMode accepts, "noinput" (0) and
    // "default" (1) are therefore inactive, while "enemy" (5) is active.
    return PushBool(state, (mode >= kLibInputPlayerAction && mode <= kLibInputDialogBox) || mode == kLibInputSelectCard);
}

int LibGetGamepadInput(lua_State* state)
{
    return CountIn(state, 0, 0) ? PushBool(state, Input::Get().IsGamepadMode()) : 0;
}

int LibSetInputMode(lua_State* state)
{
    if (!CountIn(state, 1, 1) || lua_type(state, 1) != LUA_TSTRING)
        return 0;
    // The words scripts use and the modes they stand for. The words are distinct, so at most one
    // entry matches although the loop does not stop early; an unknown word leaves the mode as it
    // was.
    static const struct
    {
        const char* text;
        s32 mode;
    } kModes[] = {{"action", 2}, {"party", 3}, {"partydead", 4}, {"dialog", 6},
                  {"noinput", 0}, {"enemy", 5},  {"default", 1}};
    const char* text = lua_tostring(state, 1);
    for (const auto& entry : kModes)
        if (std::strcmp(text, entry.text) == 0)
            Battle::SetInputMode(entry.mode);
    return 0;
}

// The record is opened for editing only after the argument count has passed, so a malformed call
// leaves the flag alone. The other flag setters keep to the same order.
int LibSetPaused(lua_State* state)
{
    if (CountIn(state, 1, 1))
        Battle::Edit().paused = FlagArg(state, 1, false);
    return 0;
}

int LibGetPaused(lua_State* state)
{
    return CountIn(state, 0, 0) ? PushBool(state, Battle::Get().paused) : 0;
}

// The outcome goes through Battle::RequestState like other state changes; nothing else about the
// battle is touched here.
int LibWinBattle(lua_State* state)
{
    if (CountIn(state, 0, 0))
        Battle::RequestState(Battle::kStateVictory);
    return 0;
}

int LibLoseBattle(lua_State* state)
{
    if (CountIn(state, 0, 0))
        Battle::RequestState(Battle::kStateDefeat);
    return 0;
}

int LibSetMultiTurnActorIndex(lua_State* state)
{
    if (!CountIn(state, 2, 2))
        return 0;
    // An empty slot is ignored without an error.
    if (CoBattleActor* actor = ActorArg(state, 1))
        actor->SetMultiTurn(FlagArg(state, 2, false));
    return 0;
}

int LibSetEnemyAttacksFirst(lua_State* state)
{
    if (CountIn(state, 1, 1))
        Battle::Edit().enemiesFirst = FlagArg(state, 1, false);
    return 0;
}

// Switching this on also moves the turn to a party slot at once. Switching it off only clears the
// flag and leaves the turn where it is. The flag for enemy-only turns is not cleared here, so a
// script that changes sides has to switch that one off itself.
int LibSetPermanentOffense(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    Battle::Edit().partyOnlyTurns = FlagArg(state, 1, false);
    if (Battle::Get().partyOnlyTurns)
        Battle::TurnToPartySlot();
    return 0;
}

// The mirror of SetPermanentOffense: switching it on moves the turn to an enemy slot, and the
// party-only flag is left as it is.
int LibSetPermanentDefense(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    Battle::Edit().enemyOnlyTurns = FlagArg(state, 1, false);
    if (Battle::Get().enemyOnlyTurns)
        Battle::TurnToEnemySlot();
    return 0;
}

// The step scale of worlds 0, 1 and 3 and the manager's base scale, which time effects restore.
int LibSetTimeScale(lua_State* state)
{
    if (!CountIn(state, 0, 1))
        return 0;
    const float given = lua_isnoneornil(state, 1) ? 0.0f : Lua::GetFloat(state, 1);
    // A missing, nil, zero or negative argument gives 1, so a bare SetTimeScale() returns to
    // normal speed and a script cannot freeze the simulation with 0.
    const float scale = given > 0.0f ? given : 1.0f;
    if (SimulationManager* manager = SimulationManager::Get())
    {
        manager->SetWorldTimeParameter(0, scale);
        // Both values are set together. If the base scale kept its old value, the next time effect
        // to end would bring that one back.
        manager->SetBaseTimeScale(scale);
    }
    return 0;
}

// Only ever raises the flag; scripts have no function in this table that lowers it again.
int LibInterruptCombo(lua_State* state)
{
    if (CountIn(state, 0, 0))
        Battle::Edit().comboInterrupted = true;
    return 0;
}

int LibWasComboInterrupted(lua_State* state)
{
    return CountIn(state, 0, 0) ? PushBool(state, Battle::Get().comboInterrupted) : 0;
}

int LibSetNoAmazing(lua_State* state)
{
    if (CountIn(state, 1, 1))
        Battle::Edit().noAmazing = FlagArg(state, 1, false);
    return 0;
}

int LibEnableTimingEffects(lua_State* state)
{
    if (CountIn(state, 1, 1))
        Battle::Edit().timingEffectsEnabled = FlagArg(state, 1, false);
    return 0;
}

int LibSetForceCombo(lua_State* state)
{
    if (CountIn(state, 1, 1))
        Battle::Edit().forceCombo = FlagArg(state, 1, false);
    return 0;
}

// Asks the local player's controller, not the battle record; without rules or a controller the
// answer is false.
int LibAreComboAttacksEnabled(lua_State* state)
{
    if (!CountIn(state, 0, 0))
        return 0;
    QuillRules* rules = Rules();
    const CoControllerQuillPlayer* controller =
        rules != nullptr ? CoControllerQuillPlayer::Find(rules->GetLocalPlayer()) : nullptr;
    return PushBool(state, controller != nullptr && controller->AreComboAttacksEnabled());
}

int LibSetUnblockable(lua_State* state)
{
    if (!CountIn(state, 2, 2))
        return 0;
    if (CoBattleActor* actor = ActorArg(state, 1))
        actor->SetUnblockable(FlagArg(state, 2, false));
    return 0;
}

// GetActorType and the affinities: an empty slot gives the constant 0.
template <BattleActorType (CoBattleActor::*Get)() const>
int LibActorTypeOf(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    const CoBattleActor* actor = ActorArg(state, 1);
    // The getter is a template argument, so each use in the table is a plain function with the
    // signature Lua needs, and three entries share this body.
    return PushToken(state, actor != nullptr ? s32((actor->*Get)()) : 0);
}

int LibIsImmuneToCards(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    const CoBattleActor* actor = ActorArg(state, 1);
    return PushBool(state, actor != nullptr && actor->IsImmuneToTreatCards());
}

// The party has one level, computed from the rules; it is 0 when there are none.
s32 PartyLevel()
{
    QuillRules* rules = Rules();
    return rules != nullptr ? rules->ComputeExperienceLevel() : 0;
}

int LibGetLevel(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    const s32 slot = SlotArg(state, 1);
    const CoBattleActor* actor = Battle::GetActor(slot);
    if (actor == nullptr)
        return 0;
    // Every party slot gives the shared party level, while an enemy gives its own monster level.
    // An empty slot has already returned no value, so scripts can tell it from level 0.
    return PushNumber(state, slot < Battle::kPartySlots ? PartyLevel() : actor->GetMonsterLevel());
}

int LibGetPlayerLevel(lua_State* state)
{
    return CountIn(state, 0, 0) ? PushNumber(state, PartyLevel()) : 0;
}

// The prototype chain of the actor's entity, most derived first, at most six names.
int LibGetProtoName(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    CoBattleActor* actor = ActorArg(state, 1);
    Entity* entity = actor != nullptr ? actor->GetOwner() : nullptr;
    if (entity == nullptr)
        return 0;
    int pushed = 0;
    // The walk ends before types of depth 1 or less, so the root types are left out. The cap of
    // six also bounds how many values go on the Lua stack, which has at least 20 free slots for a
    // C function.
    for (const RTTIType* type = RTTIType::FindByName(entity->GetPrototypeName());
         type != nullptr && type->GetDepth() > 1 && pushed < 6; type = type->GetParent())
    {
        lua_pushstring(state, type->GetNameText());
        ++pushed;
    }
    // Each name is a separate result, so the count pushed is also the return value.
    return pushed;
}

int LibGetUIName(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    const s32 slot = SlotArg(state, 1);
    const CoBattleActor* actor = Battle::GetActor(slot);
    if (actor == nullptr)
        return 0;
    // A party member is named after its source entity's prototype. An enemy's monster name is
    // instead used as a line code and its text looked up. In both cases a missing name becomes an
    // empty string.
    if (slot < Battle::kPartySlots)
    {
        const char* name = SourcePrototypeName(slot);
        lua_pushstring(state, name != nullptr ? name : "");
        return 1;
    }
    const char* name = LineCodeText(actor->GetMonsterName().CStr());
    lua_pushstring(state, name != nullptr ? name : "");
    return 1;
}

// Serves party slots only: an enemy or an empty slot gives no value, while a party actor without a
// source name gives an empty string.
int LibGetGameEntityName(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    const s32 slot = SlotArg(state, 1);
    if (slot < 0 || slot >= Battle::kPartySlots || Battle::GetActor(slot) == nullptr)
        return 0;
    const char* name = SourcePrototypeName(slot);
    lua_pushstring(state, name != nullptr ? name : "");
    return 1;
}

int LibGetEntity(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    CoBattleActor* actor = ActorArg(state, 1);
    if (actor == nullptr || actor->GetOwner() == nullptr)
        return 0;
    // This is the battle actor's own entity, not the source entity whose name GetGameEntityName
    // reports.
    Lua::PushRTTIObject(state, actor->GetOwner());
    return 1;
}

int LibGetMonsterAI(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    const CoBattleActor* actor = ActorArg(state, 1);
    if (actor == nullptr || actor->GetMonsterAI().IsEmpty())
        return 0;
    lua_pushstring(state, actor->GetMonsterAI().CStr());
    return 1;
}

// Equipment is stored per member name, not per slot, so the slot is first turned into the source
// prototype's name. No inventory, no source name or nothing equipped all give no value.
int LibGetEquippedItem(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    const s32 slot = SlotArg(state, 1);
    CoInventory* inventory = LocalInventory();
    const char* source = slot >= 0 && slot < Battle::kPartySlots ? SourcePrototypeName(slot) : nullptr;
    if (inventory == nullptr || source == nullptr)
        return 0;
    const Name item = inventory->GetEquippedBattleItem(Name::Intern(source));
    if (item.IsEmpty())
        return 0;
    lua_pushstring(state, item.Text());
    return 1;
}

int LibGetActorStartingBuffs(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    const CoBattleActor* actor = ActorArg(state, 1);
    // The table is created before the actor is checked, so a script gets an empty table for an
    // empty slot and can loop over the result without a nil test.
    lua_newtable(state);
    if (actor != nullptr)
    {
        const Array<Name>& buffs = actor->GetStartingBuffs();
        for (u32 i = 0; i < buffs.Count(); ++i)
        {
            // An empty name is stored as an empty string, which keeps the list free of holes and
            // each buff at its own index.
            lua_pushstring(state, buffs[i].IsEmpty() ? "" : buffs[i].Text());
            // With the string on top, the table is at -2. The call pops the string, so the table
            // is on top again for the next round. Index 0 here becomes 1 in Lua.
            lua_rawseti(state, -2, int(i + 1));
        }
    }
    return 1;
}

// Averages the enemy slots that have an entity with a transform. Hit points are not looked at, so
// a beaten enemy counts for as long as its actor holds the slot.
int LibGetAverageEnemyPosition(lua_State* state)
{
    if (!CountIn(state, 0, 0))
        return 0;
    vec3 sum(0.0f, 0.0f, 0.0f);
    u32 count = 0;
    for (s32 slot = Battle::kPartySlots; slot < Battle::kSlotCount; ++slot)
    {
        CoBattleActor* actor = Battle::GetActor(slot);
        Entity* entity = actor != nullptr ? actor->GetOwner() : nullptr;
        if (entity != nullptr && entity->GetTransform() != nullptr)
        {
            sum = sum + entity->GetTransform()->GetWorldPosition();
            ++count;
        }
    }
    // With no enemy counted the scale is 0 and the result is the origin, which avoids a division
    // by zero. Two enemies at x = 2 and x = 6 give 8 * 0.5 = 4.
    const float scale = count > 0 ? 1.0f / float(count) : 0.0f;
    lua_pushnumber(state, sum.x * scale);
    lua_pushnumber(state, sum.y * scale);
    lua_pushnumber(state, sum.z * scale);
    return 3;
}

// The rules' attack modifiers on the truncated damage; a member without records has factor 1.
int LibModifyDamageByCostumeAndPail(lua_State* state)
{
    if (!CountIn(state, 2, 2))
        return 0;
    QuillRules* rules = Rules();
    if (rules == nullptr)
        return 0;
    // The first argument goes to the rules as given, without the shift by one that the special
    // meter functions apply to their member number.
    return PushNumber(state, rules->ApplyAttackModifiers(IntArg(state, 1), float(IntArg(state, 2))));
}

// An empty slot gives no value, so it cannot be mistaken for an actor at 0 hit points.
int LibGetHealth(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    const CoBattleActor* actor = ActorArg(state, 1);
    return actor != nullptr ? PushNumber(state, actor->GetHitPoints()) : 0;
}

// Clamped to the actor's maximum and to 1 while a forced action holds the battle; a result above
// 0 revives the actor.
int LibSetHealth(lua_State* state)
{
    if (!CountIn(state, 2, 2))
        return 0;
    CoBattleActor* actor = ActorArg(state, 1);
    if (actor == nullptr)
        return 0;
    const s32 lower = Battle::Get().forcedAction != -1 ? 1 : 0;
    s32 value = IntArg(state, 2);
    // The lower bound is applied first and the maximum last, so the maximum wins if the two
    // conflict. With a maximum of 30, a request for 50 sets 30. A request for -5 sets 0 and does
    // not revive, but sets 1 and does revive while an action is forced.
    value = value < lower ? lower : value;
    value = value > actor->GetMaxHitPoints() ? actor->GetMaxHitPoints() : value;
    actor->SetHitPoints(value);
    if (value > 0)
        actor->Revive();
    return 0;
}

int LibGetMaxHealth(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    const CoBattleActor* actor = ActorArg(state, 1);
    return actor != nullptr ? PushNumber(state, actor->GetMaxHitPoints()) : 0;
}

int LibSetMaxHealth(lua_State* state)
{
    if (!CountIn(state, 2, 2))
        return 0;
    if (CoBattleActor* actor = ActorArg(state, 1))
    {
        const s32 value = IntArg(state, 2);
        // The maximum is kept at 1 or more, so 0 and negative values become 1.
        actor->SetMaxHitPoints(value < 1 ? 1 : value);
    }
    return 0;
}

// Writes the health the rules keep for member 0, whereas SetHealth writes the hit points of a
// battle actor.
int LibSetPlayerHealth(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    QuillRules* rules = Rules();
    if (rules != nullptr && rules->GetLocalPlayer() != nullptr)
        rules->SetMemberHealth(0, float(IntArg(state, 1)));
    return 0;
}

int LibSetCompanionHealth(lua_State* state)
{
    if (!CountIn(state, 2, 2))
        return 0;
    QuillRules* rules = Rules();
    // The argument counts companions from 0, while the rules' member 0 is the player. So 0 becomes
    // member 1 and is checked as companion 0, 1 becomes member 2 and is checked as companion 1,
    // and -1 or lower falls to the player. A companion with no entity is skipped.
    const s32 member = IntArg(state, 1) + 1;
    if (rules == nullptr)
        return 0;
    if (member <= 0 && rules->GetLocalPlayer() != nullptr)
        rules->SetMemberHealth(0, float(IntArg(state, 2)));
    else if (member > 0 && rules->FindCompanionEntity(member - 1) != nullptr)
        rules->SetMemberHealth(member, float(IntArg(state, 2)));
    return 0;
}

int LibIncrementSpecialSauce(lua_State* state)
{
    if (!CountIn(state, 2, 2))
        return 0;
    // Scripts count members from 1, so 1 means member 0. Anything outside the party slots is
    // ignored.
    const s32 member = IntArg(state, 1) - 1;
    QuillRules* rules = Rules();
    if (rules != nullptr && member >= 0 && member < Battle::kPartySlots)
        rules->AddSpecialMeter(member, Lua::GetFloat(state, 2));
    return 0;
}

// Replaces the meter's value, where IncrementSpecialSauce adds to it; the member number is shifted
// and checked in the same way.
int LibSetSpecialSauceAmount(lua_State* state)
{
    if (!CountIn(state, 2, 2))
        return 0;
    const s32 member = IntArg(state, 1) - 1;
    QuillRules* rules = Rules();
    if (rules != nullptr && member >= 0 && member < Battle::kPartySlots)
        rules->SetSpecialMeter(member, Lua::GetFloat(state, 2));
    return 0;
}

int LibGetSpecialSauceAmount(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    const s32 slot = SlotArg(state, 1);
    QuillRules* rules = Rules();
    // Reading also requires an actor in the slot, which the two functions that write the meter do
    // not. Otherwise the answer is 0.
    const bool party = slot >= 0 && slot < Battle::kPartySlots && Battle::GetActor(slot) != nullptr;
    return PushNumber(state, party && rules != nullptr ? rules->GetSpecialMeter(slot) : 0.0f);
}

int LibSetRewards(lua_State* state)
{
    if (!CountIn(state, 2, 2))
        return 0;
    Battle::Record& r = Battle::Edit();
    const s32 experience = IntArg(state, 1);
    const s32 candy = IntArg(state, 2);
    // A negative experience value keeps the reward already set, while negative candy becomes 0.
    // SetRewards(-1, 5) thus changes only the candy.
    if (experience >= 0)
        r.experienceReward = experience;
    r.candyReward = candy > 0 ? candy : 0;
    return 0;
}

int LibGetRewardAmount(lua_State* state)
{
    if (!CountIn(state, 0, 0))
        return 0;
    lua_pushnumber(state, Battle::Get().experienceReward);
    lua_pushnumber(state, Battle::Get().candyReward);
    // Two results, in the order SetRewards takes them: experience, then candy.
    return 2;
}

int LibElapseTreatCardTurns(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    QuillRules* rules = Rules();
    // Uses the inventory of player entity 0, not the local player's inventory that GetEquippedItem
    // reads.
    if (CoInventory* inventory = rules != nullptr ? CoInventory::Find(rules->GetPlayerEntity(0)) : nullptr)
        inventory->CountDownCards(IntArg(state, 1));
    return 0;
}
} // namespace
} // namespace BattleLibrary

void BattleLibrary::RegisterRulesFunctions()
{
    // The functions above have internal linkage, so this table is what makes them reachable: a new
    // one needs an entry here. The string is the name scripts call, and it can differ from the C++
    // name, as the three LibActorTypeOf entries show.
    static const ScriptFunctionEntry kEntries[] = {
        {"IsSystemUIVisible", &LibIsSystemUIVisible},
        {"IsDLC", &LibIsDLC},
        {"LineCode", &LibLineCode},
        {"Random", &LibRandom},
        {"Round", &LibRound},
        {"RandomInt", &LibRandomInt},
        {"GetElapsedTime", &LibGetElapsedTime},
        {"Rumble", &LibRumble},
        {"GetCurrentActor", &LibGetCurrentActor},
        {"GetCurrentTarget", &LibGetCurrentTarget},
        {"GetCurrentAction", &LibGetCurrentAction},
        {"DidJustRetreat", &LibDidJustRetreat},
        {"GetCounterChargeActor", &LibGetCounterChargeActor},
        {"GetImpactEventResult", &LibGetImpactEventResult},
        {"GetFirstImpactEventResult", &LibGetFirstImpactEventResult},
        {"GetTimeUntilAttackImpact", &LibGetTimeUntilAttackImpact},
        {"GetBattleInputActionChoice", &LibGetBattleInputActionChoice},
        {"GetBattleInputState", &LibGetBattleInputState},
        {"IsInputActive", &LibIsInputActive},
        {"GetGamepadInput", &LibGetGamepadInput},
        {"SetInputMode", &LibSetInputMode},
        {"SetPaused", &LibSetPaused},
        {"GetPaused", &LibGetPaused},
        {"WinBattle", &LibWinBattle},
        {"LoseBattle", &LibLoseBattle},
        {"SetMultiTurnActorIndex", &LibSetMultiTurnActorIndex},
        {"SetEnemyAttacksFirst", &LibSetEnemyAttacksFirst},
        {"SetPermanentOffense", &LibSetPermanentOffense},
        {"SetPermanentDefense", &LibSetPermanentDefense},
        {"SetTimeScale", &LibSetTimeScale},
        {"InterruptCombo", &LibInterruptCombo},
        {"WasComboInterrupted", &LibWasComboInterrupted},
        {"SetNoAmazing", &LibSetNoAmazing},
        {"EnableTimingEffects", &LibEnableTimingEffects},
        {"SetForceCombo", &LibSetForceCombo},
        {"AreComboAttacksEnabled", &LibAreComboAttacksEnabled},
        {"SetUnblockable", &LibSetUnblockable},
        {"GetActorType", &LibActorTypeOf<&CoBattleActor::GetActorType>},
        {"GetActorWeakAgainstType", &LibActorTypeOf<&CoBattleActor::GetWeakAgainst>},
        {"GetActorStrongAgainstType", &LibActorTypeOf<&CoBattleActor::GetStrongAgainst>},
        {"IsImmuneToCards", &LibIsImmuneToCards},
        {"GetLevel", &LibGetLevel},
        {"GetPlayerLevel", &LibGetPlayerLevel},
        {"GetProtoName", &LibGetProtoName},
        {"GetUIName", &LibGetUIName},
        {"GetGameEntityName", &LibGetGameEntityName},
        {"GetEntity", &LibGetEntity},
        {"GetMonsterAI", &LibGetMonsterAI},
        {"GetEquippedItem", &LibGetEquippedItem},
        {"GetActorStartingBuffs", &LibGetActorStartingBuffs},
        {"GetAverageEnemyPosition", &LibGetAverageEnemyPosition},
        {"ModifyDamageByCostumeAndPail", &LibModifyDamageByCostumeAndPail},
        {"GetHealth", &LibGetHealth},
        {"SetHealth", &LibSetHealth},
        {"GetMaxHealth", &LibGetMaxHealth},
        {"SetMaxHealth", &LibSetMaxHealth},
        {"SetPlayerHealth", &LibSetPlayerHealth},
        {"SetCompanionHealth", &LibSetCompanionHealth},
        {"IncrementSpecialSauce", &LibIncrementSpecialSauce},
        {"SetSpecialSauceAmount", &LibSetSpecialSauceAmount},
        {"GetSpecialSauceAmount", &LibGetSpecialSauceAmount},
        {"SetRewards", &LibSetRewards},
        {"GetRewardAmount", &LibGetRewardAmount},
        {"ElapseTreatCardTurns", &LibElapseTreatCardTurns},
    };
    AppendScriptFunctions(ScriptLibrary::Battle, kEntries);
}
