/*
 * Runs a zip line ride as a chain of sub-actions. Activation makes the rider static, turns it
 * along the line and queues the approach; each Think then sets the first of three flags still
 * unset and queues the next step, and succeeds once all are set. The ramp point worked out in the
 * first Think is the base of the slide time in the second. The flags are never cleared, so an
 * instance serves for one ride.
 */
#include "game/world/ZiplineAction.h"

#include "anim/blend/BlendNode_Control.h"
#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "game/characters/CoLocomotionAnimation.h"
#include "game/world/RampUpAction.h"
#include "physics/CoPhysicsCharacter.h"
#include "sim/AlignAction.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/PlayAnimAction.h"

#include <algorithm>

QUILL_RTTI_DEFINE(ZiplineAction, Action, MemoryTag::Entity, RTTICreate<ZiplineAction>, nullptr, nullptr)

namespace
{
constexpr u32 kRootMotionOn = 3;

// The physics character is the rider's transform itself when it has that class; a plain transform
// or no rider gives null.
CoPhysicsCharacter* PhysicsOf(Entity* rider)
{
    return rider != nullptr ? DynamicCast<CoPhysicsCharacter>(rider->GetTransform()) : nullptr;
}

BlendStack* RiderStack(Entity* rider)
{
    CoSkeleton* skeleton = rider != nullptr ? rider->GetComponent<CoSkeleton>() : nullptr;
    return skeleton != nullptr ? skeleton->GetRootBlendStack() : nullptr;
}

// A node of the animation on the layer, rooted at "Root" with root motion; false when the rider has
// no skeleton or the animation does not resolve.
bool PlayOnLayer(Entity* rider, RsRef<AnimResource> animation, bool loop, s32 layer)
{
    // The stack is looked up only for a valid animation, and the animation resolved only with a
    // stack, so no node is allocated on a failing path.
    BlendStack* stack = animation.IsValid() ? RiderStack(rider) : nullptr;
    AnimResource* resolved = stack != nullptr ? CoLocomotionAnimation::ResolveAnim(animation) : nullptr;
    if (resolved == nullptr)
        return false;
    stack->AddBlendNode(layer, new BlendNode_Control(resolved, loop, Name::Intern("Root"), kRootMotionOn, false),
                        0.1f, 0.1f, -1.0f);
    return true;
}
} // namespace

ZiplineAction::ZiplineAction(Entity* rider, RsRef<AnimResource> grab, RsRef<AnimResource> ride,
                             RsRef<AnimResource> dismount, const vec3& start, const vec3& end,
                             const quat& lineRotation, float speed, float rampFraction, const float approachWindow[2],
                             float approachTime)
    : m_start(start), m_end(end), m_lineRotation(lineRotation), m_speed(speed), m_rampFraction(rampFraction),
      m_approachTime(approachTime), m_grab(grab), m_ride(ride), m_dismount(dismount)
{
    EntityRef::FromObject(rider, m_rider);
    // The array parameter is really a pointer, so the caller must supply two floats.
    m_approachWindow[0] = approachWindow[0];
    m_approachWindow[1] = approachWindow[1];
}

void ZiplineAction::OnActivated()
{
    Entity* rider = m_rider.Get();
    if (CoPhysicsCharacter* physics = PhysicsOf(rider))
        physics->EnterPhysStatic();
    CoTransform* transform = rider != nullptr ? rider->GetTransform() : nullptr;
    quat facing = m_lineRotation;
    if (transform != nullptr)
    {
        // The rider keeps its own pitch and roll and faces along the line.
        const Euler own = quat::ToEuler(transform->GetWorldRotation());
        // Only y comes from the line: own (0.1, 0.5, 0) and line (0.3, 1.2, 0) give (0.1, 1.2, 0).
        const Euler line = quat::ToEuler(m_lineRotation);
        facing = Euler::ToQuat(Euler(own.x, line.y, own.z));
        transform->SetWorldRotation(facing);
        // The start takes the rider's height, so the approach does not move it up or down. Think
        // later measures the line from this changed point.
        m_start.y = transform->GetWorldPosition().y;
    }
    AlignAction* approach = new AlignAction(facing, m_start, m_approachTime, rider);
    approach->SetWindow(m_approachWindow[0], m_approachWindow[1]);
    AddSubAction(this, approach);
    (void)PlayOnLayer(rider, m_grab, false, kGrabLayer);
}

s32 ZiplineAction::Think(float dt)
{
    (void)dt;
    Entity* rider = m_rider.Get();
    CoTransform* transform = rider != nullptr ? rider->GetTransform() : nullptr;
    if (!m_approached)
    {
        m_approached = true;
        (void)PlayOnLayer(rider, m_ride, true, kRideLayer);
        const vec3 line = m_end - m_start;
        const float length = line.Length();
        // Guards the division when both ends coincide; the ramp point is then the rider's
        // position.
        const vec3 along = length > 0.0f ? line / length : vec3();
        const vec3 from = transform != nullptr ? transform->GetWorldPosition() : m_start;
        m_rampPoint = from + along * (m_rampFraction * length);
        m_loopSound = Audio::PlaySound3D(SoundCue(Name::Intern(kLoopSound)), -1, from, true, nullptr);
        AddSubAction(this, new RampUpAction(m_rampPoint, rider, m_speed));
        return kActionInProgress;
    }
    if (!m_ramped)
    {
        m_ramped = true;
        // A speed that is not above 0 (or not a number) slides in no time; so does a ramp that
        // reaches the end, whose slide would otherwise take a negative time, which sleeps for ever.
        m_slideTime = m_speed > 0.0f ? std::max((m_end - m_rampPoint).Length() / m_speed - 0.00001f, 0.0f) : 0.0f;
        // With 8 left to the end and a speed of 4, the time is 8 / 4 - 0.00001 = 1.99999.
        AddSubAction(this, new AlignAction(m_end, rider, m_slideTime));
        return kActionInProgress;
    }
    if (!m_finished)
    {
        m_finished = true;
        SetOnGround();
        if (BlendStack* stack = m_dismount.IsValid() ? RiderStack(rider) : nullptr)
        {
            // The looping ride fades out on the layer that the dismount then plays on.
            stack->FadeOutLayer(u32(kRideLayer), 0.1f);
            AddSubAction(this, new PlayAnimAction(m_dismount, rider, kRideLayer));
        }
        // The dismount is only queued so far, so the sound ends with the slide and not with the
        // animation.
        StopLoopSound();
        return kActionInProgress;
    }
    return kActionSucceeded;
}

// Needed for a ride cut short, which would otherwise leave the rider static and the sound looping.
// After a full ride it repeats both steps.
void ZiplineAction::OnDeactivated()
{
    SetOnGround();
    StopLoopSound();
}

void ZiplineAction::SetOnGround()
{
    if (CoPhysicsCharacter* physics = PhysicsOf(m_rider.Get()))
        physics->EnterPhysOnGround();
}

void ZiplineAction::StopLoopSound()
{
    if (SoundInstance* sound = m_loopSound.Resolve())
        sound->Stop(false);
    // Forgetting the handle leaves nothing for a second call to stop.
    m_loopSound = SoundHandle();
}
