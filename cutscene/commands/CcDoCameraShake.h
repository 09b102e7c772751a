#pragma once

#include "cutscene/CutsceneCommand.h"

// Shakes the camera the frame is seen through (the cutscene camera while cutscenes hold it, else
// every player's top camera) and rumbles the local player's pad. Times are frames of 1/30 s.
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
