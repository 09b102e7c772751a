/*
 * Each Think compares the owner's forward axis with the other entity's and adds a turn as a
 * sub-action when the angle exceeds the threshold.
 */
#include "sim/OrientWithAction.h"

#include "sim/CoTransform.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/TurnToAction.h"

QUILL_RTTI_DEFINE(OrientWithAction, Action, MemoryTag::Entity, RTTICreate<OrientWithAction>, nullptr, nullptr)

OrientWithAction::OrientWithAction(float thresholdDegrees, Entity* entity) : m_threshold(thresholdDegrees)
{
    EntityRef::FromObject(entity, m_entity);
}

s32 OrientWithAction::Think(float dt)
{
    (void)dt;
    // The entity is looked up again on every step, so its loss ends the action with a failure at
    // the next Think.
    Entity* other = m_entity.Get();
    CoTransform* otherTransform = other != nullptr ? other->GetTransform() : nullptr;
    Component* owner = GetOwner();
    CoTransform* transform = owner != nullptr ? Component::GetTransform(owner) : nullptr;
    if (otherTransform == nullptr || transform == nullptr)
        return kActionFailed;
    const vec3 facing = transform->GetWorldZAxis();
    vec3 wanted = otherTransform->GetWorldZAxis();
    // Dropping the height keeps the turn level: an axis of (0.6, 0.8, 0) becomes (1, 0, 0) once
    // normalized.
    wanted.y = 0.0f;
    vec3::Normalize(wanted);
    if (vec3::AngleBetween(facing, wanted) > m_threshold)
        Action::AddSubAction(this, new TurnToAction(quat(), wanted));
    return kActionInProgress;
}
