#pragma once

#include "core/EntityRef.h"
#include "sim/Action.h"

// Keeps the owner entity facing the way another entity faces (on the horizontal plane): whenever
// the two facings differ by more than the threshold it queues a turn. Runs until it is ended from
// outside; fails once the other entity is gone.
class OrientWithAction final : public Action
{
    QUILL_RTTI(OrientWithAction)
public:
    OrientWithAction() = default;
    OrientWithAction(float thresholdDegrees, Entity* entity);

    s32 Think(float dt) override;

private:
    EntityRef m_entity;
    float m_threshold = 0.0f;
};
