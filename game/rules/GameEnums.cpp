#include "game/rules/GameEnums.h"

#include "core/Enum.h"
#include "game/hud/QuillHUD.h"

#include <typeinfo>

namespace
{
void (*s_typesRegistration)() = nullptr;
} // namespace

void SetGameTypesRegistration(void (*registration)())
{
    s_typesRegistration = registration;
}

void RegisterGameEnums()
{
    static bool s_registered = false;
    if (s_registered)
        return;
    s_registered = true;
    Enum::AddValue(typeid(TargetModes), "kTARGETMODE_Untargeted", kTARGETMODE_Untargeted);
    Enum::AddValue(typeid(TargetModes), "kTARGETMODE_ZTargeted", kTARGETMODE_ZTargeted);
    Enum::AddValue(typeid(TargetModes), "kTARGETMODE_All", kTARGETMODE_All);
    Enum::AddValue(typeid(SecondaryTargetBehavior), "kSTB_LineUp", kSTB_LineUp);
    Enum::AddValue(typeid(SecondaryTargetBehavior), "kSTB_FrameBoth", kSTB_FrameBoth);
    Enum::AddValue(typeid(TransformAxis), "kTRANSFORMAXIS_X", kTRANSFORMAXIS_X);
    Enum::AddValue(typeid(TransformAxis), "kTRANSFORMAXIS_Y", kTRANSFORMAXIS_Y);
    Enum::AddValue(typeid(TransformAxis), "kTRANSFORMAXIS_Z", kTRANSFORMAXIS_Z);
    QuillHUD::RegisterEnums();
    Enum::AddValue(typeid(InGameModalGUIState), "kInGameModalGUIState_Hidden", kInGameModalGUIState_Hidden);
    Enum::AddValue(typeid(InGameModalGUIState), "kInGameModalGUIState_Pause", kInGameModalGUIState_Pause);
    if (s_typesRegistration != nullptr)
        s_typesRegistration();
}
