#pragma once

#include "anim/data/AnimEvent.h"

// Markers that battle animations carry in their event lists for the battle's timing input; firing
// one does nothing. Each copies the base's fields when cloned.

// Where the timing window of a hit is prepared.
class AnimEvent_PrepareQTE final : public AnimEvent
{
    QUILL_RTTI(AnimEvent_PrepareQTE)
public:
    AnimEvent* Clone() const override;
    void Start(Skeleton* skeleton, Entity* entity) override;
};

// Where the timing window opens, and for how long (seconds; a negative value is kept as read).
class AnimEvent_ActivateQTE final : public AnimEvent
{
    QUILL_RTTI(AnimEvent_ActivateQTE)
public:
    AnimEvent* Clone() const override;
    void Start(Skeleton* skeleton, Entity* entity) override;

    static void DeclareAttributes(AttributeArray& list);

    float Duration = 0.4f;
};

// A point of the animation the battle script is told about.
class AnimEvent_BattleTrigger final : public AnimEvent
{
    QUILL_RTTI(AnimEvent_BattleTrigger)
public:
    AnimEvent* Clone() const override;
    void Start(Skeleton* skeleton, Entity* entity) override;
};
