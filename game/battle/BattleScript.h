#pragma once

#include "core/String.h"
#include "core/Types.h"

struct lua_State;

// The battle menu's entries and the battle input states, as the battle script knows them.
enum BattleMenuItem : s32
{
    kBATTLEMENU_Special = 0,
    kBATTLEMENU_Attack = 1,
    kBATTLEMENU_Item = 2,
    kBATTLEMENU_Retreat = 3,
};

enum BattleInputState : s32
{
    kBATTLEINPUT_NoInput = 0,
    kBATTLEINPUT_Default = 1,
    kBATTLEINPUT_PlayerAction = 2,
    kBATTLEINPUT_TargetParty = 3,
    kBATTLEINPUT_TargetPartyAllowDead = 4,
    kBATTLEINPUT_TargetEnemy = 5,
    kBATTLEINPUT_DialogBox = 6,
    kBATTLEINPUT_PlayerPerformingAttack = 8,
    kBATTLEINPUT_PlayerComboAttackOpportunity = 9,
    kBATTLEINPUT_DefensiveCounter = 10,
    kBATTLEINPUT_SelectCard = 11,
};

// The bridge to the battle script object `gBattleManager` of the game's Lua state. Every call
// is a protected method call: a missing state, object or method, or an error in the script,
// makes the call a no-op that writes no result and leaves the Lua stack as it was. Between
// battles (no battle state) every call does nothing. Main thread only.
class BattleScript
{
public:
    // Takes the game's Lua state, publishes the battle constants and calls "onBattleInit".
    static void Init();
    // Stops the battle's effects, calls "onBattleShutdown" and forgets the state.
    static void Shutdown();
    static lua_State* GetState() { return s_state; }

    // gBattleManager:internalCallback(name, wantsNothing): the first result as text and the
    // second as an integer, written only when the call succeeded and the first result is not nil.
    static bool InternalCallback(const char* name, String* text = nullptr, s32* number = nullptr);
    // False whenever the call fails.
    static bool HasActiveCoroutines();
    static void RunCoroutines();
    static void UpdateActors();
    // "internalActionTrigger", only while the battle has a current actor.
    static void ActionTrigger();
    // Runs a chunk (named by its own text); load and run errors are dropped.
    static void Exec(const char* text);

    // Publishes every battle constant as a global integer token of the state.
    static void PublishConstants(lua_State* state);
    // Enters the menu entries (BattleMenuItem) and then the input states (BattleInputState) of
    // the constants in the enumeration registry.
    static void RegisterEnums();

private:
    // Calls gBattleManager[method](gBattleManager, args...) with `argCount` arguments already
    // pushed above the call frame by `pushArgs`; leaves `results` values on the stack on success.
    static bool CallMethod(const char* method, s32 results, void (*pushArgs)(lua_State*, const void*),
                           const void* context, s32 argCount);

    static inline lua_State* s_state = nullptr;
};
