#pragma once

// Registers the battle layer once at start-up: its reflected types and resource types, the
// combat enumerations, its script functions, and the hooks by which the rules' tick reaches the
// battle, the player's controller gives it input and the rules switch the monsters.
namespace BattleRegistration
{
void Register();
// The five combat enumerations: DamageTypes, ArmorTypes, AvatarOrders, Directions, CombatState.
void RegisterCombatEnums();
// The game's enumeration steps of the battle layer (each may run again and changes nothing then):
// CombatState; the directions, orders, armours and damages; the encounter tables' entry records;
// BattleAnim, BattleActorType, BattleMenuItem and BattleInputState.
void RegisterCombatStates();
void RegisterCombatTables();
void RegisterEncounterAttributes();
void RegisterBattleTables();
} // namespace BattleRegistration
