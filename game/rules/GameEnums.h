#pragma once

#include "core/Types.h"

// Enumerations of the game whose names data and scripts use and whose values no code of the game
// reads yet.
enum TargetModes : s32
{
    kTARGETMODE_Untargeted = 0,
    kTARGETMODE_ZTargeted = 1,
    kTARGETMODE_All = 2,
};

enum SecondaryTargetBehavior : s32
{
    kSTB_LineUp = 0,
    kSTB_FrameBoth = 1,
};

enum TransformAxis : s32
{
    kTRANSFORMAXIS_X = 0,
    kTRANSFORMAXIS_Y = 1,
    kTRANSFORMAXIS_Z = 2,
};

// The in-game modal screen the rules show.
enum InGameModalGUIState : s32
{
    kInGameModalGUIState_Hidden = 0,
    kInGameModalGUIState_Pause = 1,
};

// The steps of the game's enumeration registration whose names and classes live in folders after
// the rules (the battle layer, the characters, the program's type list): the program fills them
// before the types are registered. A null step is skipped.
struct GameEnumSources
{
    void (*combatStates)() = nullptr;        // kCOMBATSTATE_
    void (*combatTables)() = nullptr;        // kDIRECTION_, kORDER_, kARMOR_, kDAMAGE_
    void (*encounterAttributes)() = nullptr; // the encounter tables' entry records
    void (*gameTypes)() = nullptr;           // RegisterGameTypes
    void (*battleTables)() = nullptr;        // BattleAnim, BattleActorType, BattleMenuItem, BattleInputState
    void (*characterTables)() = nullptr;     // kIIT_, then ActivePowerType
};
void SetGameEnumSources(const GameEnumSources& sources);

// Once: EnterGameEnums with the sources set; again does nothing.
void RegisterGameEnums();
// Every step of the registration in order: the combat states, TargetModes, the combat tables, the
// camera's axes, priorities, panning and target types, SecondaryTargetBehavior, TransformAxis,
// the HUD's elements, the in-game modal screen states, ObjectShadowType, the encounter records,
// the game's types, the battle tables and the character tables. Entries replace equal ones, so
// a second run changes nothing.
void EnterGameEnums(const GameEnumSources& sources);
