#pragma once

#include "core/EntityRef.h"
#include "core/Vector.h"
#include "sim/Action.h"

class Entity;

// Carries an entity in a straight line to a target while its speed rises evenly from 0 to a final
// speed: the trip lasts twice the distance over the final speed, and the last step places the
// entity exactly at the target. A final speed that is not above 0 places the entity at once.
class RampUpAction final : public Action
{
    QUILL_RTTI(RampUpAction)
public:
    RampUpAction() = default;
    // An empty entity moves the entity that owns the action.
    RampUpAction(const vec3& target, Entity* entity, float finalSpeed);

    void OnActivated() override;
    s32 Tick(float dt) override;
    s32 Think(float dt) override;

    float GetDuration() const { return m_duration; }
    // The shares of the trip, from 0 to 1, over which the speed rises; a step outside them places
    // the entity at the target.
    void SetSpeedWindow(float start, float end)
    {
        m_speedWindow[0] = start;
        m_speedWindow[1] = end;
    }

private:
    Entity* Mover();
    void PlaceAtTarget();

    float m_duration = 0.0f;
    float m_elapsed = 0.0f;
    vec3 m_target;
    vec3 m_start;
    vec3 m_direction;
    float m_finalSpeed = 0.0f;
    EntityRef m_entity;
    float m_speedWindow[2] = {0.0f, 1.0f};
};
