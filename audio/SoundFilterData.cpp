/*
 * Describes SoundFilterData to the reflection system from two local tables of names and member
 * positions, one for the bool members and one for the floats.
 */
#include "audio/SoundFilterData.h"

#include "reflection/TypedAttribute.h"

void SoundFilterData::DeclareAttributes(AttributeArray& list)
{
    struct Field
    {
        const char* name;
        u32 position;
    };
// Name and position come from the same token, so they cannot disagree.
#define QUILL_FILTER_FIELD(member) Field{#member, QUILL_MEMBER_POSITION(SoundFilterData, member)}
    const Field flags[] = {QUILL_FILTER_FIELD(PitchShiftGlobal), QUILL_FILTER_FIELD(LowpassGlobal),
                           QUILL_FILTER_FIELD(HighpassGlobal), QUILL_FILTER_FIELD(EmphasisGlobal)};
    // The table a member stands in decides its attribute type. A position carries no type, so a
    // bool listed here would be described as a float without a compile error.
    const Field values[] = {
        QUILL_FILTER_FIELD(PitchShiftRadius), QUILL_FILTER_FIELD(PitchShiftInnerRadius),
        QUILL_FILTER_FIELD(LowpassRadius),    QUILL_FILTER_FIELD(LowpassInnerRadius),
        QUILL_FILTER_FIELD(HighpassRadius),   QUILL_FILTER_FIELD(HighpassInnerRadius),
        QUILL_FILTER_FIELD(EmphasisRadius),   QUILL_FILTER_FIELD(EmphasisInnerRadius),
        QUILL_FILTER_FIELD(PitchShiftTarget), QUILL_FILTER_FIELD(PitchShiftAttack),
        QUILL_FILTER_FIELD(PitchShiftSustain), QUILL_FILTER_FIELD(PitchShiftRelease),
        QUILL_FILTER_FIELD(LowpassTarget),    QUILL_FILTER_FIELD(LowpassAttack),
        QUILL_FILTER_FIELD(LowpassSustain),   QUILL_FILTER_FIELD(LowpassRelease),
        QUILL_FILTER_FIELD(HighpassTarget),   QUILL_FILTER_FIELD(HighpassAttack),
        QUILL_FILTER_FIELD(HighpassSustain),  QUILL_FILTER_FIELD(HighpassRelease),
        QUILL_FILTER_FIELD(EmphasisTarget),   QUILL_FILTER_FIELD(EmphasisAttack),
        QUILL_FILTER_FIELD(EmphasisSustain),  QUILL_FILTER_FIELD(EmphasisRelease),
    };
#undef QUILL_FILTER_FIELD
    // Adds the 4 flags, then the 24 floats. The names are string literals, so they remain valid
    // after these local tables are gone.
    for (const Field& field : flags)
        list.Add(new ReferenceAttribute<bool>(field.name, false, field.position));
    for (const Field& field : values)
        list.Add(new ReferenceAttribute<float>(field.name, false, field.position));
}

QUILL_RECORD_DEFINE(SoundFilterData, &SoundFilterData::DeclareAttributes)
