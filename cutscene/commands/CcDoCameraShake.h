#pragma once

#include "cutscene/CutsceneCommand.h"

// Whether the game's own shakes (explosions, stomps) reach the cutscene camera; nothing restores
// the choice at the cutscene's end.
class CcToggleCameraShake final : public InstantCutsceneCommand<CcToggleCameraShake, 0x8025>
{
    QUILL_RTTI(CcToggleCameraShake)
public:
    bool AllowShakes = false;

    void Start() override;

    static void DeclareAttributes(AttributeArray& list);
};

// Shakes the camera the frame is seen through (the cutscene camera while cutscenes hold it, else
// every player's top camera) and rumbles the local player's pad. The cutscene camera takes this
// shake whatever CcToggleCameraShake decided. Times are frames of 1/30 s.
class CcDoCameraShake final : public InstantCutsceneCommand<CcDoCameraShake, 0x8030>
{
    QUILL_RTTI(CcDoCameraShake)
public:
    float Strength = 0.5f;
    float Duration = 3.0f;
    float FadeInTime = 0.0f;
    float FadeOutTime = 1.0f;
    float RumbleLowFreqStrength = 1.0f;
    float RumbleHighFreqStrength = 1.0f;
    float RumbleDuration = 0.0f;

    void Start() override;

    static void DeclareAttributes(AttributeArray& list);
};
