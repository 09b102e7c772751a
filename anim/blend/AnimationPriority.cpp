/*
 * Hands the name and number of each priority to Enum, filed under the type AnimationPriority, by
 * walking one static table from top to bottom.
 */
#include "anim/blend/AnimationPriority.h"

#include "core/Enum.h"

void RegisterAnimationPriorityNames()
{
    // Registration order is the data's: the two bind-pose layers sit after the overlays they follow.
    static const struct
    {
        // Each row pairs a name with its own value, so a row's position sets no number:
        // kAP_TembrelBindpose is the eighth row yet registers 11. A new enumerator needs a row
        // here, or its name stays unregistered.
        const char* name;
        AnimationPriority value;
    } kNames[] = {
        {"kAP_AnimSimulation", kAP_AnimSimulation},
        {"kAP_Breathe", kAP_Breathe},
        {"kAP_Idle", kAP_Idle},
        {"kAP_Turn", kAP_Turn},
        {"kAP_Movement", kAP_Movement},
        {"kAP_Gesture", kAP_Gesture},
        {"kAP_Overlay", kAP_Overlay},
        {"kAP_TembrelBindpose", kAP_TembrelBindpose},
        {"kAP_AIAnim", kAP_AIAnim},
        {"kAP_AIAnimOverlay", kAP_AIAnimOverlay},
        {"kAP_AIAnimOverlay2", kAP_AIAnimOverlay2},
        {"kAP_Tembrel", kAP_Tembrel},
        {"kAP_FaceAnim", kAP_FaceAnim},
        {"kAP_FootIK", kAP_FootIK},
        {"kAP_SecondaryIK", kAP_SecondaryIK},
        {"kAP_HeadLook", kAP_HeadLook},
        {"kAP_LeftEye", kAP_LeftEye},
        {"kAP_RightEye", kAP_RightEye},
        {"kAP_EyeBlink", kAP_EyeBlink},
        {"kAP_RootAdjust", kAP_RootAdjust},
        {"kAP_Simulation", kAP_Simulation},
        {"kAP_Cinematic", kAP_Cinematic},
        {"kAP_CinematicOverlay", kAP_CinematicOverlay},
        {"kAP_CinematicOverlay2", kAP_CinematicOverlay2},
        {"kAP_CinematicLipsync", kAP_CinematicLipsync},
        {"kAP_Gib", kAP_Gib},
    };
    // typeid tells Enum which type the entry belongs to; the names are string literals and stay
    // valid for the whole run.
    for (const auto& n : kNames)
        Enum::AddValue(typeid(AnimationPriority), n.name, n.value);
}
