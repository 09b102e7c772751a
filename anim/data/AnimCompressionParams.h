#pragma once

#include "anim/data/AnimEnums.h"
#include "core/Array.h"
#include "core/String.h"
#include "resources/RsMungeParams.h"

// How an animation is converted: the scheme, the quantisation of each kind of key and the errors
// the encoder may leave in positions, rotations, scales, morphs and root motion. RestrictJoints,
// when not empty, names the only joints the clip keeps.
class AnimCompressionParams final : public RsMungeParams
{
    QUILL_RTTI(AnimCompressionParams)
public:
    AnimCompressionType CompressionType = AnimCompressionType::kDelta;
    AnimQuantizationType RotationCompression = AnimQuantizationType::kOptimal;
    AnimQuantizationType ScaleCompression = AnimQuantizationType::kHalf;
    AnimQuantizationType TranslationCompression = AnimQuantizationType::kOptimal;
    AnimQuantizationType MorphCompression = AnimQuantizationType::kHalf;
    float PositionTolerance = 0.001f;
    float RotationTolerance = 0.0001f;
    float ScaleTolerance = 0.001f;
    float MinMorphDelta = 0.01f;
    float RootMotionTolerance = 0.0001f;
    Array<String> RestrictJoints{MemoryTag::Object};

    static void DeclareAttributes(AttributeArray& list);
};
