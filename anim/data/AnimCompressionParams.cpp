/*
 * Registers the animation conversion settings with the reflection system, tying each attribute
 * name to the position of one member. The type derives from the munge parameter base and is
 * created through its RTTI entry, which also names the function that fills the attribute list.
 */
#include "anim/data/AnimCompressionParams.h"

#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"

QUILL_RTTI_DEFINE(AnimCompressionParams, RsMungeParams, MemoryTag::Object, RTTICreate<AnimCompressionParams>,
                  &AnimCompressionParams::DeclareAttributes, nullptr)

#define QUILL_COMPRESSION_AT(member) QUILL_MEMBER_POSITION(AnimCompressionParams, member)

void AnimCompressionParams::DeclareAttributes(AttributeArray& list)
{
    list.Add(
        new ReferenceAttribute<AnimCompressionType>("CompressionType", false, QUILL_COMPRESSION_AT(CompressionType)));
    // The four kinds of key share one enum type but are set separately: rotation starts at
    // kOptimal, for instance, while scale starts at kHalf.
    list.Add(new ReferenceAttribute<AnimQuantizationType>("RotationCompression", false,
                                                          QUILL_COMPRESSION_AT(RotationCompression)));
    list.Add(new ReferenceAttribute<AnimQuantizationType>("ScaleCompression", false,
                                                          QUILL_COMPRESSION_AT(ScaleCompression)));
    list.Add(new ReferenceAttribute<AnimQuantizationType>("TranslationCompression", false,
                                                          QUILL_COMPRESSION_AT(TranslationCompression)));
    list.Add(new ReferenceAttribute<AnimQuantizationType>("MorphCompression", false,
                                                          QUILL_COMPRESSION_AT(MorphCompression)));
    // No default or range is passed here; the starting values are the member initialisers in the
    // class, such as 0.001 for PositionTolerance and 0.0001 for RotationTolerance.
    list.Add(new ReferenceAttribute<float>("PositionTolerance", false, QUILL_COMPRESSION_AT(PositionTolerance)));
    list.Add(new ReferenceAttribute<float>("RotationTolerance", false, QUILL_COMPRESSION_AT(RotationTolerance)));
    list.Add(new ReferenceAttribute<float>("ScaleTolerance", false, QUILL_COMPRESSION_AT(ScaleTolerance)));
    list.Add(new ReferenceAttribute<float>("MinMorphDelta", false, QUILL_COMPRESSION_AT(MinMorphDelta)));
    list.Add(new ReferenceAttribute<float>("RootMotionTolerance", false, QUILL_COMPRESSION_AT(RootMotionTolerance)));
    // The template argument has to match the member's type, here an array of strings that starts
    // empty.
    list.Add(new ReferenceAttribute<Array<String>>("RestrictJoints", false, QUILL_COMPRESSION_AT(RestrictJoints)));
}
#undef QUILL_COMPRESSION_AT
