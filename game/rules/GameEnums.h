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

// Enters the names above and the HUD's in the enumeration registry, then runs the game's type
// registration; again does nothing.
void RegisterGameEnums();
// The game's type registration (RegisterGameTypes): the classes it asks for live in folders after
// the rules, so the program installs it before the types are registered. Null: none.
void SetGameTypesRegistration(void (*registration)());
