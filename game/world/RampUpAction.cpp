/*
 * Moves an entity along a line by adding a growing step to its position on each tick, and sets the
 * exact end position in Think. OnActivated fixes the direction and the duration that Tick works
 * with, so it has to run first. Tick never ends the action: success is returned by Think.
 */
#include "game/world/RampUpAction.h"

#include "sim/CoTransform.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/SleepAction.h"

#include <algorithm>
#include <cmath>

QUILL_RTTI_DEFINE(RampUpAction, Action, MemoryTag::Entity, RTTICreate<RampUpAction>, nullptr, nullptr)

RampUpAction::RampUpAction(const vec3& target, Entity* entity, float finalSpeed)
    : m_target(target), m_finalSpeed(finalSpeed)
{
    EntityRef::FromObject(entity, m_entity);
}

Entity* RampUpAction::Mover()
{
    if (Entity* entity = m_entity.Get())
        return entity;
    return GetOwner() != nullptr ? GetOwner()->GetOwner() : nullptr;
}

void RampUpAction::PlaceAtTarget()
{
    Entity* entity = Mover();
    if (CoTransform* transform = entity != nullptr ? entity->GetTransform() : nullptr)
        transform->SetWorldPosition(m_target);
}

void RampUpAction::OnActivated()
{
    Entity* entity = Mover();
    CoTransform* transform = entity != nullptr ? entity->GetTransform() : nullptr;
    // Without a transform the start is taken as the target, so distance and duration become 0 and
    // Tick takes its zero-duration branch.
    m_start = transform != nullptr ? transform->GetWorldPosition() : m_target;
    const vec3 offset = m_target - m_start;
    const float distance = offset.Length();
    m_direction = distance > 0.0f ? offset / distance : vec3();
    m_elapsed = 0.0f;
    // Written so that a speed that is not a number fails the test as well.
    if (!(m_finalSpeed > 0.0f))
    {
        m_duration = 0.0f;
        PlaceAtTarget();
        return;
    }
    // The mean speed of an even rise from 0 is half the final one: 10 units at a final speed of 5
    // take 2 * 10 / 5 = 4.
    m_duration = 2.0f * distance / m_finalSpeed;
    AddSubAction(this, new SleepAction(m_duration));
}

s32 RampUpAction::Tick(float dt)
{
    if (!(m_duration > 0.0f))
    {
        PlaceAtTarget();
        return kActionInProgress;
    }
    const float t0 = std::min(m_elapsed / m_duration, 1.0f);
    const float t1 = std::min((m_elapsed + dt) / m_duration, 1.0f);
    m_elapsed += dt;
    const float low = std::max(std::min(t0, t1), m_speedWindow[0]);
    const float high = std::min(std::max(t0, t1), m_speedWindow[1]);
    if (low > high)
    {
        PlaceAtTarget();
        return kActionInProgress;
    }
    Entity* entity = Mover();
    // The step uses the speed at its end: with a duration of 4, a final speed of 5 and dt 1, the
    // first tick has high = 0.25 and moves 1.25 units.
    if (CoTransform* transform = entity != nullptr ? entity->GetTransform() : nullptr)
        transform->SetWorldPosition(transform->GetWorldPosition() + m_direction * (m_finalSpeed * high * dt));
    return kActionInProgress;
}

s32 RampUpAction::Think(float dt)
{
    (void)dt;
    PlaceAtTarget();
    return kActionSucceeded;
}
