#pragma once

#include "reflection/RTTIObject.h"

// The shape of the four filter envelopes of a sound zone: per filter whether it applies
// everywhere, the outer and inner radii, the target, the attack and release rates (units per
// second) and the sustain time (seconds).
struct SoundFilterData : Object
{
    QUILL_RECORD(SoundFilterData)
public:
    bool PitchShiftGlobal = false;
    bool LowpassGlobal = false;
    bool HighpassGlobal = false;
    bool EmphasisGlobal = false;
    float PitchShiftRadius = 0.0f, PitchShiftInnerRadius = 0.0f;
    float LowpassRadius = 0.0f, LowpassInnerRadius = 0.0f;
    float HighpassRadius = 0.0f, HighpassInnerRadius = 0.0f;
    float EmphasisRadius = 0.0f, EmphasisInnerRadius = 0.0f;
    float PitchShiftTarget = 0.0f, PitchShiftAttack = 0.0f, PitchShiftSustain = 0.0f, PitchShiftRelease = 0.0f;
    float LowpassTarget = 0.0f, LowpassAttack = 0.0f, LowpassSustain = 0.0f, LowpassRelease = 0.0f;
    float HighpassTarget = 0.0f, HighpassAttack = 0.0f, HighpassSustain = 0.0f, HighpassRelease = 0.0f;
    float EmphasisTarget = 0.0f, EmphasisAttack = 0.0f, EmphasisSustain = 0.0f, EmphasisRelease = 0.0f;

    static void DeclareAttributes(AttributeArray& list);
};
