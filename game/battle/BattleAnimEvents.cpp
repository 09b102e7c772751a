/*
 * Registers three animation event types with the reflection system and gives each a copying Clone
 * and an empty Start, so what an event tells the battle lies in its type and fields.
 */
#include "game/battle/BattleAnimEvents.h"

#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"

QUILL_RTTI_DEFINE(AnimEvent_PrepareQTE, AnimEvent, MemoryTag::Object, RTTICreate<AnimEvent_PrepareQTE>, nullptr,
                  nullptr)
QUILL_RTTI_DEFINE(AnimEvent_ActivateQTE, AnimEvent, MemoryTag::Object, RTTICreate<AnimEvent_ActivateQTE>,
                  &AnimEvent_ActivateQTE::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(AnimEvent_BattleTrigger, AnimEvent, MemoryTag::Object, RTTICreate<AnimEvent_BattleTrigger>,
                  nullptr, nullptr)

AnimEvent* AnimEvent_PrepareQTE::Clone() const
{
    // A heap copy, returned as a bare pointer for the caller to own.
    return new AnimEvent_PrepareQTE(*this);
}

void AnimEvent_PrepareQTE::Start(Skeleton*, Entity*) {}

void AnimEvent_ActivateQTE::DeclareAttributes(AttributeArray& list)
{
    // The text name stands apart from the member, so renaming the field does not change it.
    list.Add(new ReferenceAttribute<float>("Duration", false, QUILL_MEMBER_POSITION(AnimEvent_ActivateQTE, Duration)));
}

AnimEvent* AnimEvent_ActivateQTE::Clone() const
{
    return new AnimEvent_ActivateQTE(*this);
}

void AnimEvent_ActivateQTE::Start(Skeleton*, Entity*) {}

AnimEvent* AnimEvent_BattleTrigger::Clone() const
{
    return new AnimEvent_BattleTrigger(*this);
}

void AnimEvent_BattleTrigger::Start(Skeleton*, Entity*) {}
