/*
 * Enters the names and values of the game's enumerations into the Enum registry under their
 * typeid, mixing entries written here with steps the program supplies as function pointers.
 * SetGameEnumSources keeps a copy of those steps, so it has to run before RegisterGameEnums:
 * sources set afterwards are not entered by a second call.
 */
#include "game/rules/GameEnums.h"

#include "core/Enum.h"
#include "cutscene/commands/CcSetObjectShadowType.h"
#include "game/hud/QuillHUD.h"
#include "input/camera/CameraSettings.h"

#include <typeinfo>

namespace
{
GameEnumSources s_sources;

void RunEnumStep(void (*step)())
{
    if (step != nullptr)
        step();
}
} // namespace

void SetGameEnumSources(const GameEnumSources& sources)
{
    s_sources = sources;
}

void RegisterGameEnums()
{
    static bool s_registered = false;
    if (s_registered)
        return;
    // Set before the steps run, so a step that calls RegisterGameEnums itself returns at once
    // instead of starting the whole sequence again.
    s_registered = true;
    EnterGameEnums(s_sources);
}

void EnterGameEnums(const GameEnumSources& sources)
{
    RunEnumStep(sources.combatStates);
    Enum::AddValue(typeid(TargetModes), "kTARGETMODE_Untargeted", kTARGETMODE_Untargeted);
    Enum::AddValue(typeid(TargetModes), "kTARGETMODE_ZTargeted", kTARGETMODE_ZTargeted);
    Enum::AddValue(typeid(TargetModes), "kTARGETMODE_All", kTARGETMODE_All);
    RunEnumStep(sources.combatTables);
    RegisterCameraEnums();
    Enum::AddValue(typeid(SecondaryTargetBehavior), "kSTB_LineUp", kSTB_LineUp);
    Enum::AddValue(typeid(SecondaryTargetBehavior), "kSTB_FrameBoth", kSTB_FrameBoth);
    Enum::AddValue(typeid(TransformAxis), "kTRANSFORMAXIS_X", kTRANSFORMAXIS_X);
    Enum::AddValue(typeid(TransformAxis), "kTRANSFORMAXIS_Y", kTRANSFORMAXIS_Y);
    Enum::AddValue(typeid(TransformAxis), "kTRANSFORMAXIS_Z", kTRANSFORMAXIS_Z);
    QuillHUD::RegisterEnums();
    Enum::AddValue(typeid(InGameModalGUIState), "kInGameModalGUIState_Hidden", kInGameModalGUIState_Hidden);
    Enum::AddValue(typeid(InGameModalGUIState), "kInGameModalGUIState_Pause", kInGameModalGUIState_Pause);
    CcSetObjectShadowType::RegisterEnums();
    RunEnumStep(sources.encounterAttributes);
    RunEnumStep(sources.gameTypes);
    RunEnumStep(sources.battleTables);
    RunEnumStep(sources.characterTables);
}
