#pragma once

#include "core/Types.h"

// The priority that orders a blend stack's layers and the leaves of the weight pass.
enum AnimationPriority : s32
{
    kAP_AnimSimulation = 0,
    kAP_Breathe = 1,
    kAP_Idle = 2,
    kAP_Turn = 3,
    kAP_Movement = 4,
    kAP_Gesture = 5,
    kAP_Overlay = 6,
    kAP_AIAnim = 7,
    kAP_AIAnimOverlay = 8,
    kAP_AIAnimOverlay2 = 9,
    kAP_FaceAnim = 10,
    kAP_TembrelBindpose = 11,
    kAP_Tembrel = 12,
    kAP_FootIK = 13,
    kAP_SecondaryIK = 14,
    kAP_HeadLook = 15,
    kAP_LeftEye = 16,
    kAP_RightEye = 17,
    kAP_EyeBlink = 18,
    kAP_RootAdjust = 19,
    kAP_Simulation = 20,
    kAP_Cinematic = 21,
    kAP_CinematicOverlay = 22,
    kAP_CinematicOverlay2 = 23,
    kAP_CinematicLipsync = 24,
    kAP_Gib = 25,
};

// Registers the enumerator names for data and scripts; called once at start-up, by the animation
// layer's type registration (AnimRegistration::RegisterTypes), before any data is read.
void RegisterAnimationPriorityNames();
