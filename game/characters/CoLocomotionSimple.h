#pragma once

#include "sim/CoLocomotion.h"

// The locomotion of bodies without animation or a physics character: each tick it turns the
// entity toward the winning focus and moves its transform at Speed times the movement vector.
class CoLocomotionSimple final : public CoLocomotion
{
    QUILL_RTTI(CoLocomotionSimple)
public:
    CoLocomotionSimple();

    void Tick(float dt) override;
    TickRunFn GetTickRun() const override { return &TickRunOf<CoLocomotionSimple>; }
    float GetMaxSpeed(float scale) const override { return m_speed * m_speedScaler * scale; }

    // Turns the entity toward the body focus and moves its transform by the movement vector at the
    // top speed; nothing for an entity without a transform.
    static void StepTransform(CoLocomotion& locomotion, float topSpeed, float dt);

    static void DeclareAttributes(AttributeArray& list);

private:
    float m_speed = 1.0f;
};
