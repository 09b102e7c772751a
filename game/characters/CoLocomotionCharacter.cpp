#include "game/characters/CoLocomotionCharacter.h"

#include "game/characters/CoLocomotionSimple.h"
#include "physics/CoPhysics.h"
#include "physics/CoPhysicsCharacter.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/GameplayMessages.h"
#include "sim/SimWorld.h"

QUILL_RTTI_DEFINE(CoLocomotionCharacter, CoLocomotionAnimation, MemoryTag::Object, RTTICreate<CoLocomotionCharacter>,
                  &CoLocomotionCharacter::DeclareAttributes, nullptr)

CoLocomotionCharacter::CoLocomotionCharacter() : CoLocomotionAnimation(750.0f)
{
}

void CoLocomotionCharacter::DeclareAttributes(AttributeArray& list)
{
    Attribute* walk =
        new ReferenceAttribute<float>("WalkSpeed", false, QUILL_MEMBER_POSITION(CoLocomotionCharacter, m_walkSpeed));
    walk->SetDescription("Metres per second at full stick when the stance gives no forward speed.");
    list.Add(walk);
    list.Add(new ReferenceAttribute<RsRef<Stance>>("LowHealthStance", false,
                                                   QUILL_MEMBER_POSITION(CoLocomotionCharacter, LowHealthStance)));
    list.Add(new ReferenceAttribute<RsRef<Stance>>("NoPailStance", false,
                                                   QUILL_MEMBER_POSITION(CoLocomotionCharacter, NoPailStance)));
}

float CoLocomotionCharacter::GetWalkSpeed() const
{
    if (m_topSpeedOverridden)
        return m_topSpeedOverride;
    if (m_currentStance != nullptr && m_currentStance->GroundSpeedOverrides[kDIRECTION_Forward] >= 0.0f)
        return m_currentStance->GroundSpeedOverrides[kDIRECTION_Forward];
    return m_walkSpeed;
}

float CoLocomotionCharacter::GetMaxSpeed(float scale) const
{
    return GetWalkSpeed() * m_speedScaler * scale;
}

void CoLocomotionCharacter::ReselectStanceSet(float blendTime)
{
    if (m_overrideStance != nullptr)
    {
        ChangeStance(m_overrideStance, blendTime);
        return;
    }
    if (m_stanceSetOverride.IsValid())
    {
        if (Stance* stance = Stance::Get(m_stanceSetOverride))
        {
            ChangeStance(stance, blendTime);
            return;
        }
    }
    CoLocomotionAnimation::ReselectStanceSet(blendTime);
}

void CoLocomotionCharacter::Tick(float dt)
{
    Entity* entity = GetOwner();
    CoTransform* transform = entity != nullptr ? entity->GetTransform() : nullptr;
    if (transform == nullptr)
        return;
    Component* physics = entity->GetCached(CachedComponent::Physics);
    CoPhysicsCharacter* character = physics != nullptr ? DynamicCast<CoPhysicsCharacter>(physics) : nullptr;
    if (character != nullptr)
    {
        SelectFocus();
        quat rotation = transform->GetWorldRotation();
        float angle = 0.0f;
        const bool turned = TurnTowardFocus(angle, dt, rotation);
        const vec3 velocity = m_moveVector * GetMaxSpeed(1.0f);
        // The physics character walks by root motion: a displacement per world step in the body's
        // frame, which it turns into a velocity.
        SimWorld* world = entity->GetWorld();
        const float period = world != nullptr && world->GetPeriod() > 0.0f ? world->GetPeriod() : dt;
        character->MoveBy(quat::InverseRotate(transform->GetWorldRotation(), velocity * period), quat(),
                          CoTransform::kMoveAndRotate);
        if (turned)
            character->SetDesiredRotation(rotation);
    }
    else
    {
        CoLocomotionSimple::StepTransform(*this, GetMaxSpeed(1.0f), dt);
    }
    UpdateMovementAnimation(m_moveVector.Length());
    UpdateIdle(m_moveVector.LengthSquared() > 0.0f);
}

void CoLocomotionCharacter::OnMessageReceived(Message& message)
{
    // A killed character stops, and so does one told to stop its root motion (the physics
    // character is moved only by what this component asks); a change of physics state needs
    // nothing of it.
    if (RTTIType::IsKindOf(message.GetType(), KilledMessage::StaticType()) ||
        RTTIType::IsKindOf(message.GetType(), PhysicsStopRootMotion::StaticType()))
        StopMoving();
}
