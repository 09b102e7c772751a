// The battle functions of the "game" and "battle" script libraries. Each checks its arguments
// itself and raises no script error.

#include "game/battle/Battle.h"

#include "app/script/LuaArgs.h"
#include "app/script/LuaGlue.h"
#include "app/script/LuaNumber.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/MathUtil.h"
#include "cutscene/CutsceneManager.h"
#include "game/battle/BattleCamera.h"
#include "game/battle/BattleLibrary.h"
#include "game/battle/CameraOperatorData.h"
#include "game/battle/BattleScript.h"
#include "game/characters/CoInventory.h"
#include "game/rules/EnvironmentManager.h"
#include "game/rules/QuillRules.h"
#include "reflection/RTTIPrototype.h"
#include "reflection/RTTIType.h"
#include "resources/RsBuiltinTypes.h"
#include "sim/Entity.h"

#include <lua.hpp>

#include <cstring>

namespace
{
// A prototype argument: a prototype's name or its script object; null for anything else.
RTTIPrototype* PrototypeArg(lua_State* state, int index)
{
    // The exact type is tested because Lua would also convert a number to a string, and a number
    // is not accepted as a prototype name.
    const int type = lua_type(state, index);
    if (type == LUA_TSTRING)
        return RTTIPrototype::FindByName(lua_tostring(state, index));
    if (type != LUA_TTABLE && type != LUA_TLIGHTUSERDATA && type != LUA_TUSERDATA)
        return nullptr;
    RTTIObject* object = Lua::ReadRTTIObjectArg(state, index, nullptr, false);
    // The script may pass an object of another class, so the kind is checked before the cast.
    return object != nullptr && RTTIType::IsKindOf(object->GetType(), RTTIPrototype::StaticType())
               ? static_cast<RTTIPrototype*>(object)
               : nullptr;
}

int ScriptStartBattle(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count > 3)
        return 0;
    // Arguments left out stay null, and so do those that name no prototype; the battle is started
    // in either case. More than three arguments start nothing.
    RTTIPrototype* enemies[3] = {};
    for (int i = 0; i < count; ++i)
        enemies[i] = PrototypeArg(state, i + 1);
    Battle::Start(Name(), enemies[0], enemies[1], enemies[2], false);
    return 0;
}

int ScriptStartBattleEncounter(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count < 1 || count > 3)
        return 0;
    // The solo flag is false when left out, and the alias stays empty unless the third argument is
    // a string.
    const bool solo = count >= 2 && lua_toboolean(state, 2) != 0;
    Name alias;
    if (count >= 3 && lua_type(state, 3) == LUA_TSTRING)
        alias = Name::Intern(lua_tostring(state, 3));
    // Set before the start and also when false, so a request left from an earlier call does not
    // carry over into this battle.
    Battle::SetSoloRequest(solo);
    Battle::Start(alias, nullptr, nullptr, nullptr, false);
    return 0;
}

int ScriptSetBattleEncounterTable(lua_State*)
{
    return 0;
}

int ScriptWinBattle(lua_State*)
{
    // State -1 means that no battle is running, and then nothing is requested.
    if (Battle::Get().state != -1)
    {
        Battle::RequestState(Battle::kStateVictory);
        Battle::SetInputMode(0);
    }
    return 0;
}

int ScriptKillOneEnemy(lua_State*)
{
    const s32 state = Battle::Get().state;
    if (state != Battle::kStateBeginTurn && state != Battle::kStateChooseAction)
        return 0;
    // Removes the enemy in the lowest occupied slot. With enemies in 3, 4 and 5, slot 3 goes and
    // the loop below puts the cursor on 4.
    for (s32 slot = Battle::kPartySlots; slot < Battle::kSlotCount; ++slot)
        if (Battle::GetActor(slot) != nullptr)
        {
            Battle::RemoveEnemy(slot, true);
            break;
        }
    // The cursor may have pointed at the removed enemy, so it moves to the first one still
    // present. This relies on RemoveEnemy having emptied the slot.
    for (s32 slot = Battle::kPartySlots; slot < Battle::kSlotCount; ++slot)
        if (Battle::GetActor(slot) != nullptr)
        {
            Battle::SetEnemyTargetCursor(slot);
            return 0;
        }
    // Reached when no enemy is left, which includes the case where there was none to remove.
    Battle::RequestState(Battle::kStateVictory);
    Battle::SetInputMode(0);
    return 0;
}

int ScriptInfiniteBattleAction(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count > 1)
        return 0;
    // No argument or nil passes -1 in place of an action number.
    Battle::SetForcedAction(count == 1 && !lua_isnil(state, 1) ? Lua::GetInt(state, 1) : -1);
    return 0;
}

int ScriptKillBattle(lua_State*)
{
    Battle::Reset();
    return 0;
}

int ScriptIsBattleActive(lua_State* state)
{
    lua_pushboolean(state, Battle::IsActive() ? 1 : 0);
    return 1;
}

int ScriptIsInBattle(lua_State* state)
{
    // This asks the environment manager, while IsBattleActive asks Battle itself. Without a
    // manager the answer is false.
    const EnvironmentManager* environment = EnvironmentManager::Get();
    lua_pushboolean(state, environment != nullptr && environment->IsInBattle() ? 1 : 0);
    return 1;
}

int ScriptToggleTurnLock(lua_State*)
{
    return 0;
}

int ScriptBattleLuaExec(lua_State* state)
{
    if (lua_gettop(state) == 1 && lua_type(state, 1) == LUA_TSTRING)
        BattleScript::Exec(lua_tostring(state, 1));
    return 0;
}

int ScriptSetBattleLevelName(lua_State* state)
{
    if (lua_gettop(state) != 1 || lua_type(state, 1) != LUA_TSTRING)
        return 0;
    // The first token, cut to 128 characters and always terminated.
    char token[129];
    const char* text = lua_tostring(state, 1);
    // Only spaces and tabs separate tokens: "  Worlds/A extra" yields "Worlds/A". A blank string
    // yields an empty token, which is still passed on.
    while (*text == ' ' || *text == '\t')
        ++text;
    size_t length = 0;
    while (text[length] != '\0' && text[length] != ' ' && text[length] != '\t' && length < sizeof(token) - 1)
        ++length;
    std::memcpy(token, text, length);
    token[length] = '\0';
    (void)Battle::SetArenaLevelName(token);
    return 0;
}

int ScriptSetBattleAmbientCutscene(lua_State* state)
{
    // Unlike the level name, this string is passed on whole, with any spaces in it.
    if (lua_gettop(state) != 1 || lua_type(state, 1) != LUA_TSTRING)
        return 0;
    (void)Battle::SetArenaCutsceneName(lua_tostring(state, 1));
    return 0;
}

int ScriptTriggerBattleStamp(lua_State* state)
{
    if (lua_gettop(state) != 1 || !lua_isnumber(state, 1))
        return 0;
    // The check above also lets numeric strings such as "2" through. 2.9 becomes 2 and -0.5
    // becomes 0; testing the range before the cast keeps the conversion defined for huge values
    // and NaN.
    const double member = lua_tonumber(state, 1);
    // Truncated toward zero; anything outside the party (or not a number) queues nothing.
    if (member > -1.0 && member < 3.0)
        Battle::TriggerBattleStamp(s32(member));
    return 0;
}

int ScriptStartTrickOrTreatBattle(lua_State* state)
{
    const int type = lua_type(state, 1);
    if (lua_gettop(state) != 1 || (type != LUA_TTABLE && type != LUA_TUSERDATA && type != LUA_TLIGHTUSERDATA))
        return 0;
    RTTIObject* object = Lua::ReadRTTIObjectArg(state, 1, nullptr, false);
    // A wrong argument returns no value at all, so a script sees nil there and a boolean only once
    // the start was tried.
    if (object == nullptr || !RTTIType::IsKindOf(object->GetType(), Entity::StaticType()))
        return 0;
    lua_pushboolean(state, Battle::StartTrickOrTreatBattle(static_cast<Entity*>(object)) ? 1 : 0);
    return 1;
}

int ScriptDbgBattleLoad(lua_State*)
{
    // An arena that is already loaded is kept, so repeated calls do not load it again.
    if (!Battle::Get().arenaLoaded)
        Battle::LoadArena();
    return 0;
}

int ScriptDbgBattleUnload(lua_State*)
{
    if (Battle::Get().arenaLoaded)
        Battle::UnloadArena();
    return 0;
}

// The debug battles: the arena named, then a battle without enemies of its own.
template <const char* Arena>
int ScriptDbgStartBattle(lua_State*)
{
    (void)Battle::SetArenaLevelName(Arena);
    Battle::Start(Name(), nullptr, nullptr, nullptr, false);
    return 0;
}
// The paths are named arrays because a string literal cannot be a template argument; each array
// gives ScriptDbgStartBattle its own instantiation.
constexpr char kArenaBayou[] = "Worlds/HR2_ArenaBayou/HR2_ArenaBayou";
constexpr char kArenaDystopia[] = "Worlds/HR2_ArenaDystopia/HR2_ArenaDystopia";
constexpr char kArenaCompound[] = "Worlds/HR2_ArenaCompound/HR2_ArenaCompound";
constexpr char kArenaBrackenfold[] = "Worlds/HR_BrackenfoldArena/HR_BrackenfoldArena";

// GetBattleStats(member): the member's health and attack records (base, costume and pail parts).
int ScriptGetBattleStats(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const float value = float(lua_tonumber(state, 1));
    // 1.7 reads as member 1, -3 as 0 and 9 as 2. An argument that is not a number arrives as 0 and
    // so selects member 0.
    const s32 member = value <= 0.0f ? 0 : (value >= 2.0f ? 2 : SaturatingCast<s32>(value)); // NaN reads as 0
    QuillRules::CombinedStat health;
    QuillRules::CombinedStat attack;
    // Without rules the two records keep their initial values, and six numbers are still returned.
    if (QuillRules* rules = QuillRules::GetCurrentQuill())
        rules->GetCombinedStats(member, health, attack);
    // Scripts receive these by position, so the order is part of the function's contract: three
    // health values, then three attack values.
    const float values[] = {health.BaseValue, health.CostumeMod, health.PailMod,
                            attack.BaseValue, attack.CostumeMod, attack.PailMod};
    for (float v : values)
        lua_pushnumber(state, v);
    return 6;
}

int ScriptGetActorTypeAsString(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    s32 value = 0;
    const int type = lua_type(state, 1);
    // A light userdata is read like a number. A string counts only when it is numeric; other types
    // return no value.
    if (type == LUA_TLIGHTUSERDATA || type == LUA_TNUMBER)
        value = Lua::GetInt(state, 1);
    else if (type == LUA_TSTRING && lua_isnumber(state, 1))
        value = Lua::TruncateToS32(lua_tonumber(state, 1)); // as a number argument reads
    else
        return 0;
    static const char* const kNames[] = {"monster", "magic", "tech"};
    // 0 gives "monster" and 2 gives "tech", while 7 or -1 gives "unknown". The range test also
    // guards the array index.
    lua_pushstring(state, value >= 0 && value <= 2 ? kNames[value] : "unknown");
    return 1;
}

int ScriptPlayerHasInitialFreeHit(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    lua_pushboolean(state, Battle::Get().freeHit ? 1 : 0);
    return 1;
}

int ScriptClearStickyCutsceneSkip(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    if (CutsceneManager* cutscenes = CutsceneManager::Get())
        cutscenes->ClearStickySkip();
    return 0;
}

// battle.SetCameraData(shot set): the named shot set, when it resolves.
int ScriptSetCameraData(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    // The buffer is declared at this level so that it outlives name, which may point into it.
    char token[256];
    const char* name = lua_type(state, 1) == LUA_TSTRING ? Lua::GetStringToken(1, state, token, sizeof(token)) : nullptr;
    const RsHandle data(name != nullptr ? Battle::ResourceWordByName(name, typeid(CameraOperatorData)) : RsHandle::kNone);
    // A name that does not resolve, or an argument that is not a string, requests nothing, so the
    // earlier choice stays in force.
    if (data.IsValid())
        BattleCamera::RequestOperatorData(RsRef<CameraOperatorData>(data));
    return 0;
}

// battle.ChangeCamera(shot name, blend): the blend is seconds, or 0.18 for true and 0 for false.
int ScriptChangeCamera(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count < 1 || count > 2 || lua_type(state, 1) != LUA_TSTRING)
        return 0;
    float blend = 0.0f;
    // Numbers have to be tested first: in Lua even 0 counts as true, so a blend of 0 would
    // otherwise turn into 0.18.
    if (count == 2 && lua_type(state, 2) == LUA_TNUMBER)
        blend = float(lua_tonumber(state, 2));
    else if (count == 2 && lua_toboolean(state, 2) != 0)
        blend = 0.18f;
    BattleCamera::RequestShot(lua_tostring(state, 1), blend);
    return 0;
}

int ScriptGetCandyBagAttackBonus(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    static const struct
    {
        const char* bag;
        s32 bonus;
    } kBonuses[] = {{"CandyBag_ToteBag", 3}, {"CandyBag_PumpkinPail", 5}, {"CandyBag_BatBucket", 10},
                    {"CandyBag_BriefCase", 15}};
    s32 bonus = 0;
    QuillRules* rules = QuillRules::GetCurrentQuill();
    // Without rules, an inventory or a listed bag the bonus stays 0. The bag name has to match
    // exactly, including case, so "CandyBag_PumpkinPail" gives 5.
    if (const CoInventory* inventory = rules != nullptr ? CoInventory::Find(rules->GetLocalPlayer()) : nullptr)
        for (const auto& entry : kBonuses)
            if (std::strcmp(inventory->GetCurrentCandyBag().Text(), entry.bag) == 0)
                bonus = entry.bonus;
    lua_pushnumber(state, bonus);
    return 1;
}
} // namespace

void Battle::RegisterScriptFunctions()
{
    // Registration appends to the libraries, so a second run would add the same entries again.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    // The quoted names are what scripts call and must stay stable, whatever the C++ functions are
    // called. The default and Bayou debug entries share one function.
    static const ScriptFunctionEntry kGameEntries[] = {
        {"BattleLuaExec", &ScriptBattleLuaExec},
        {"SetBattleLevelName", &ScriptSetBattleLevelName},
        {"SetBattleAmbientCutscene", &ScriptSetBattleAmbientCutscene},
        {"TriggerBattleStamp", &ScriptTriggerBattleStamp},
        {"StartTrickOrTreatBattle", &ScriptStartTrickOrTreatBattle},
        {"dbgBattleLoad", &ScriptDbgBattleLoad},
        {"dbgBattleUnload", &ScriptDbgBattleUnload},
        {"GetActorTypeAsString", &ScriptGetActorTypeAsString},
        {"GetBattleStats", &ScriptGetBattleStats},
        {"dbgStartBattleDefault", &ScriptDbgStartBattle<kArenaBayou>},
        {"dbgStartBattleBayou", &ScriptDbgStartBattle<kArenaBayou>},
        {"dbgStartBattleDystopia", &ScriptDbgStartBattle<kArenaDystopia>},
        {"dbgStartBattleCompound", &ScriptDbgStartBattle<kArenaCompound>},
        {"dbgStartBattleBrackenfold", &ScriptDbgStartBattle<kArenaBrackenfold>},
        {"SetBattleEncounterTable", &ScriptSetBattleEncounterTable},
        {"StartBattleEncounter", &ScriptStartBattleEncounter},
        {"StartBattle", &ScriptStartBattle},
        {"WinBattle", &ScriptWinBattle},
        {"KillOneEnemy", &ScriptKillOneEnemy},
        {"InfiniteBattleAction", &ScriptInfiniteBattleAction},
        {"KillBattle", &ScriptKillBattle},
        {"IsBattleActive", &ScriptIsBattleActive},
        {"ToggleTurnLock", &ScriptToggleTurnLock},
        {"IsInBattle", &ScriptIsInBattle},
    };
    AppendScriptFunctions(ScriptLibrary::Game, kGameEntries);
    static const ScriptFunctionEntry kBattleEntries[] = {
        {"ClearStickyCutsceneSkip", &ScriptClearStickyCutsceneSkip},
        {"GetCandyBagAttackBonus", &ScriptGetCandyBagAttackBonus},
        {"PlayerHasInitialFreeHit", &ScriptPlayerHasInitialFreeHit},
        {"SetCameraData", &ScriptSetCameraData},
        {"ChangeCamera", &ScriptChangeCamera},
    };
    AppendScriptFunctions(ScriptLibrary::Battle, kBattleEntries);
    // These registrations sit behind the same guard, so they also run once through this path.
    BattleLibrary::RegisterRulesFunctions();
    BattleLibrary::RegisterActorFunctions();
}
