/*
 * Moves an entity that has only a transform: turns it toward its focus, then shifts it along the
 * movement vector. Tick passes the component's own scaled speed to the static StepTransform, which
 * works on the CoLocomotion it is given, so a caller with another kind of locomotion can supply
 * its own top speed.
 */
#include "game/characters/CoLocomotionSimple.h"

#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

QUILL_RTTI_DEFINE(CoLocomotionSimple, CoLocomotion, MemoryTag::Object, RTTICreate<CoLocomotionSimple>,
                  &CoLocomotionSimple::DeclareAttributes, nullptr)

CoLocomotionSimple::CoLocomotionSimple() : CoLocomotion(360.0f)
{
}

void CoLocomotionSimple::DeclareAttributes(AttributeArray& list)
{
    Attribute* speed = new ReferenceAttribute<float>("Speed", false, QUILL_MEMBER_POSITION(CoLocomotionSimple, m_speed));
    speed->SetDescription("Metres per second at a full movement vector.");
    list.Add(speed);
}

void CoLocomotionSimple::Tick(float dt)
{
    StepTransform(*this, GetMaxSpeed(1.0f), dt);
}

void CoLocomotionSimple::StepTransform(CoLocomotion& locomotion, float topSpeed, float dt)
{
    Entity* entity = locomotion.GetOwner();
    CoTransform* transform = entity != nullptr ? entity->GetTransform() : nullptr;
    if (transform == nullptr)
        return;
    locomotion.SelectFocus();
    quat rotation = transform->GetWorldRotation();
    float angle = 0.0f;
    if (locomotion.TurnTowardFocus(angle, dt, rotation))
        transform->SetWorldRotation(rotation);
    // The vector's length scales the speed: length 0.5 at a top speed of 2 moves 0.1 in a tick of
    // 0.1 seconds.
    const vec3 velocity = locomotion.GetMoveVector() * topSpeed;
    if (velocity.LengthSquared() > 0.0f)
        transform->SetWorldPosition(transform->GetWorldPosition() + velocity * dt);
}
