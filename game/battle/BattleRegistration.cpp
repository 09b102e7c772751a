/*
 * Feeds the battle layer's enumeration names, reflected types and callbacks into the engine's
 * registries and hook slots. Register is the full pass and runs its body once per process;
 * RegisterCombatEnums has its own run-once flag, so either may be called first. The other steps
 * carry no flag here and do their work on every call. Enumeration values come from a name's
 * position in its array, so the order of those arrays is data.
 */
#include "game/battle/BattleRegistration.h"

#include "audio/Audio.h"
#include "core/Enum.h"
#include "game/battle/Battle.h"
#include "game/battle/BattleAnimEvents.h"
#include "game/battle/BattleScript.h"
#include "game/battle/CameraOperatorData.h"
#include "game/battle/CoBattleActor.h"
#include "game/battle/CoBattleCameraController.h"
#include "game/battle/CoBattleProjectile.h"
#include "game/battle/CoMonsterEncounter.h"
#include "game/battle/CoMonsterSpawner.h"
#include "game/battle/MonsterEncounterTable.h"
#include "game/battle/MonsterRewardTable.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/hud/QuillHUD.h"
#include "game/rules/QuillRules.h"
#include "net/platform/RichPresence.h"

namespace
{
// This enum and the three below have no enumerators because they serve only as distinct typeid
// keys, which keep each set of names separate in the registry.
enum DamageTypes : s32
{
};
enum ArmorTypes : s32
{
};
enum AvatarOrders : s32
{
};
enum CombatDirections : s32
{
};

// Candy an inventory takes in goes to the rules' count.
void AddInventoryCandyToRules(Entity* owner, s32 amount)
{
    (void)owner;
    // The owner is ignored, so candy from any inventory lands in one count. Without a current
    // rules object the amount is dropped, not kept for later.
    if (QuillRules* rules = QuillRules::GetCurrentQuill())
        rules->AddCandy(amount);
}

// N is deduced from the array, so the loop always matches its length. Inserting a name in the
// middle shifts the value of each later one; append instead to keep existing values.
template <class E, u32 N>
void AddEnumValues(const char* const (&names)[N], s32 first)
{
    for (u32 i = 0; i < N; ++i)
        Enum::AddValue(typeid(E), names[i], first + s32(i));
}
} // namespace

void BattleRegistration::RegisterCombatStates()
{
    static const char* const kCombat[] = {"kCOMBATSTATE_None", "kCOMBATSTATE_MainMenu", "kCOMBATSTATE_Exploring",
                                          "kCOMBATSTATE_Battling"};
    // Counting starts at -1 so that None lies below the real states: None is -1, MainMenu 0,
    // Exploring 1 and Battling 2.
    AddEnumValues<CombatState>(kCombat, -1);
}

void BattleRegistration::RegisterCombatTables()
{
    // Values run from kDAMAGE_None at 0 to kDAMAGE_Searblast at 26; read across each row, four to
    // a row, so kDAMAGE_Pyro, which opens the third, is 8.
    static const char* const kDamage[] = {
        "kDAMAGE_None",          "kDAMAGE_Weak",           "kDAMAGE_Normal",         "kDAMAGE_Strong",
        "kDAMAGE_Heavy",         "kDAMAGE_Massive",        "kDAMAGE_Parry",          "kDAMAGE_FriendlyParry",
        "kDAMAGE_Pyro",          "kDAMAGE_Priest",         "kDAMAGE_Ranged",         "kDAMAGE_Blast",
        "kDAMAGE_Vehicle",       "kDAMAGE_Explosion",      "kDAMAGE_Armageddon",     "kDAMAGE_Sonic",
        "kDAMAGE_DisableVehicle", "kDAMAGE_Breath",        "kDAMAGE_Impale",         "kDAMAGE_Electricity",
        "kDAMAGE_ElectricityHeavy", "kDAMAGE_Fire",        "kDAMAGE_Fall",           "kDAMAGE_Drown",
        "kDAMAGE_Gloomshackle",  "kDAMAGE_Frenzy",         "kDAMAGE_Searblast"};
    static const char* const kArmor[] = {"kARMOR_Avatar", "kARMOR_Infantry", "kARMOR_Vehicle", "kARMOR_Building"};
    static const char* const kOrders[] = {"kORDER_Follow", "kORDER_Move", "kORDER_Defend", "kORDER_Charge"};
    // None comes last here, so it is 4 and Forward is 0, unlike the damages, where None is 0.
    static const char* const kDirections[] = {"kDIRECTION_Forward", "kDIRECTION_Backward", "kDIRECTION_Left",
                                              "kDIRECTION_Right", "kDIRECTION_None"};
    AddEnumValues<CombatDirections>(kDirections, 0);
    AddEnumValues<AvatarOrders>(kOrders, 0);
    AddEnumValues<ArmorTypes>(kArmor, 0);
    AddEnumValues<DamageTypes>(kDamage, 0);
}

void BattleRegistration::RegisterCombatEnums()
{
    static bool s_done = false;
    if (s_done)
        return;
    // Set before the work, so a nested call returns at once.
    s_done = true;
    RegisterCombatStates();
    RegisterCombatTables();
}

void BattleRegistration::RegisterEncounterAttributes()
{
    (void)MonsterEncounterEntry::GetAttributes();
    (void)EncounterGroupEntry::GetAttributes();
}

void BattleRegistration::RegisterBattleTables()
{
    // The script's names carry explicit values instead of positions, because the input states skip
    // 7.
    CoBattleActor::RegisterEnums();
    BattleScript::RegisterEnums();
}

void BattleRegistration::Register()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    RegisterCombatEnums();
    // RegisterBattleTables makes this call too, so it has to tolerate being repeated.
    CoBattleActor::RegisterEnums();
    (void)AnimEvent_PrepareQTE::StaticType();
    (void)AnimEvent_ActivateQTE::StaticType();
    (void)AnimEvent_BattleTrigger::StaticType();
    (void)CoBattleActor::StaticType();
    (void)CoBattleProjectile::StaticType();
    (void)CoBattleCameraController::StaticType();
    (void)EncounterBattleStartedMessage::StaticType();
    (void)CoMonsterEncounter::StaticType();
    (void)CoMonsterEncounter::BaseState::StaticType();
    (void)CoMonsterEncounter::Idle::StaticType();
    (void)CoMonsterEncounter::Passive::StaticType();
    (void)CoMonsterEncounter::PassiveNoMove::StaticType();
    (void)CoMonsterEncounter::Truce::StaticType();
    (void)CoMonsterEncounter::Pounce::StaticType();
    (void)CoMonsterEncounter::Attacked::StaticType();
    (void)CoMonsterSpawner::StaticType();
    MonsterEncounterTable::RegisterTypes();
    MonsterRewardTable::RegisterTypes();
    CameraOperatorData::RegisterTypes();
    Battle::RegisterScriptFunctions();
    CoMonsterEncounter::RegisterScriptFunctions();
    // The rules reach the battle through these function pointers, so each target must keep the
    // signature its hook field declares.
    QuillRules::BattleHooks battle;
    battle.update = &Battle::Update;
    battle.reset = &Battle::Reset;
    battle.shutdown = &Battle::Shutdown;
    QuillRules::SetBattleHooks(battle);
    QuillRules::EncounterHooks encounters;
    encounters.makeAllPassive = &CoMonsterEncounter::MakeAllPassive;
    encounters.endAllPassive = &CoMonsterEncounter::EndAllPassive;
    QuillRules::SetEncounterHooks(encounters);
    CoControllerQuillPlayer::SetBattleInputHook(&Battle::HandleInput);
    QuillHUD::SetBattleMovieUpdate(&Battle::UpdateHudMovie);
    Audio::SetSoundStartHook(&Battle::OnAnimationSound);
    SetCandyHook(&AddInventoryCandyToRules);
}
