/*
 * Moves a character through its physics body, or by a plain transform step when it has none, then
 * updates movement, idles, foot IK and head look in that order. Foot IK also drives the footsteps:
 * ReadFeet copies each leg's state from the node, and a foot that has just planted goes to
 * OnFootstep, which picks sound and effect by the ground material. Stance and speed are both
 * settled by precedence, with overrides first and the character's base values last. m_footIK is
 * borrowed from the blend stack, and m_feet is valid only alongside it.
 */
#include "game/characters/CoLocomotionCharacter.h"

#include "anim/blend/AnimationPriority.h"
#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "anim/data/Rig.h"
#include "anim/ik/BlendNode_FootIK.h"
#include "audio/Audio.h"
#include "core/Log.h"
#include "game/characters/CoLocomotionSimple.h"
#include "game/characters/PrototypeReports.h"
#include "physics/CoPhysics.h"
#include "physics/CoPhysicsCharacter.h"
#include "physics/PhysicsWorld.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/GameplayMessages.h"
#include "sim/SimWorld.h"
#include "world/EffectManager.h"

QUILL_RTTI_DEFINE(CoLocomotionCharacter, CoLocomotionAnimation, MemoryTag::Object, RTTICreate<CoLocomotionCharacter>,
                  &CoLocomotionCharacter::DeclareAttributes, nullptr)

namespace
{
// Shared by all characters, so the leg warning is gated across instances and not per component.
PrototypeReports s_unboundLegs;
} // namespace

CoLocomotionCharacter::CoLocomotionCharacter() : CoLocomotionAnimation(750.0f)
{
}

// The base destructor detaches only its own four nodes, so the foot node must be detached here.
CoLocomotionCharacter::~CoLocomotionCharacter()
{
    if (m_footIK != nullptr && m_footIK->deleteListener == this)
        m_footIK->deleteListener = nullptr;
}

bool CoLocomotionCharacter::OnNodeDeleted(BlendNode* node)
{
    if (node == m_footIK)
    {
        // The feet mirror the node's legs and go with it. With the pointer null, the next
        // UpdateFootIK builds a new node if foot IK is still wanted.
        m_footIK = nullptr;
        m_feet.Resize(0);
    }
    return CoLocomotionAnimation::OnNodeDeleted(node);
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
    // With no legs in the array, no foot node is built at all.
    Attribute* legs = new ReferenceAttribute<Array<LegSetup>>("LegIKs", false,
                                                              QUILL_MEMBER_POSITION(CoLocomotionCharacter, m_legIKs));
    legs->SetDescription("The array of leg setups.");
    list.Add(legs);
    // Like FootIKFootStepsOnly and AlignAnkles, read only when the node is built; a change applies
    // to the next node, not the running one.
    list.Add(new ReferenceAttribute<bool>("UseCheapFootIK", false,
                                          QUILL_MEMBER_POSITION(CoLocomotionCharacter, m_useCheapFootIK)));
    list.Add(new ReferenceAttribute<bool>("FootIKFootStepsOnly", false,
                                          QUILL_MEMBER_POSITION(CoLocomotionCharacter, m_footIKFootStepsOnly)));
    list.Add(
        new ReferenceAttribute<bool>("AlignAnkles", false, QUILL_MEMBER_POSITION(CoLocomotionCharacter, m_alignAnkles)));
    // Unlike the flags above, tested every tick, so setting it removes a running node and clearing
    // it brings one back.
    list.Add(new ReferenceAttribute<bool>("DisableFootIK", false,
                                          QUILL_MEMBER_POSITION(CoLocomotionCharacter, m_disableFootIK)));
    Attribute* steps = new ReferenceAttribute<RsRef<EffectTable>>(
        "StepEffects", false, QUILL_MEMBER_POSITION(CoLocomotionCharacter, StepEffects));
    steps->SetDescription("The effect each footstep plays, by the material of the ground.");
    list.Add(steps);
    Attribute* sounds = new ReferenceAttribute<RsRef<SoundCueTable>>(
        "StepSounds", false, QUILL_MEMBER_POSITION(CoLocomotionCharacter, StepSounds));
    sounds->SetDescription("The sound each footstep plays, by the material of the ground.");
    list.Add(sounds);
}

// Asks from the most specific source to the least: the body's own material, the ground under the
// physics character, the terrain at the foot, and at last dirt when there is no physics world.
u32 CoLocomotionCharacter::GetStepMaterial(const vec3& position) const
{
    Entity* entity = GetOwner();
    Component* component = entity != nullptr ? entity->GetCached(CachedComponent::Physics) : nullptr;
    CoPhysics* physics = component != nullptr ? DynamicCast<CoPhysics>(component) : nullptr;
    // kPMT_Num here means that the body names no material of its own; the character's ground uses
    // kPMT_None for the same purpose.
    if (physics != nullptr && physics->GetMaterial() != kPMT_Num)
        return physics->GetMaterial();
    CoPhysicsCharacter* character = component != nullptr ? DynamicCast<CoPhysicsCharacter>(component) : nullptr;
    if (character != nullptr && character->GetGroundMaterial() != kPMT_None)
        return character->GetGroundMaterial();
    SimWorld* world = entity != nullptr ? entity->GetWorld() : nullptr;
    auto* physicsWorld = world != nullptr ? static_cast<PhysicsWorld*>(world->GetPhysicsWorld()) : nullptr;
    return physicsWorld != nullptr ? physicsWorld->GetTerrainMaterial(position) : u32(kPMT_Dirt);
}

void CoLocomotionCharacter::OnFootstep(const vec3& position, bool playEffect, bool playSound)
{
    Entity* entity = GetOwner();
    // A null table stands both for a switch that is off and for a table that is not there, so one
    // test below covers both cases.
    const EffectTable* effects = playEffect ? EffectTable::Get(StepEffects) : nullptr;
    const SoundCueTable* sounds = playSound ? SoundCueTable::Get(StepSounds) : nullptr;
    if (entity == nullptr || (effects == nullptr && sounds == nullptr))
        return;
    const u32 material = GetStepMaterial(position);
    const s32 world = entity->GetWorld() != nullptr ? entity->GetWorld()->GetIndex() : 0;
    if (sounds != nullptr)
    {
        const SoundCue& cue = sounds->ForMaterial(material);
        // A material without a named cue is silent, but its effect may still spawn.
        if (!cue.GetName().IsEmpty())
            (void)Audio::PlaySound3D(cue, world, position, false, nullptr);
    }
    EffectManager* manager = EffectManager::Get();
    const RsRef<Effect> effect = effects != nullptr ? effects->ForMaterial(material) : RsRef<Effect>();
    if (manager == nullptr || !effect.IsValid())
        return;
    EffectSpawn spawn;
    spawn.effect = effect;
    spawn.position = position;
    // The effect takes the whole character's rotation, not that of the foot.
    if (CoTransform* transform = entity->GetTransform())
        spawn.rotation = transform->GetWorldRotation();
    spawn.worldIndex = world;
    spawn.target = entity->GetHandle();
    // Logged when the ground changes, not at every step.
    if (!manager->SpawnEffect(spawn).IsEmpty() && material != m_loggedStepMaterial)
    {
        m_loggedStepMaterial = material;
        Log::Get().Printf(kLogAlways, kLogTrace, "step effects of \"%s\" on material %u",
                          entity->GetPrototypeName().Text(), material);
    }
}

void CoLocomotionCharacter::StopFootIK()
{
    if (m_footIK == nullptr)
        return;
    // Detached first, so that stopping the node does not call OnNodeDeleted while the members are
    // being cleared here.
    m_footIK->deleteListener = nullptr;
    CoSkeleton* skeleton = FindSkeleton();
    if (BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendStack() : nullptr)
        stack->StopBlendNode(m_footIK);
    m_footIK = nullptr;
    m_feet.Resize(0);
}

void CoLocomotionCharacter::UpdateFootIK()
{
    CoSkeleton* skeleton = FindSkeleton();
    BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendStack() : nullptr;
    // Checked on every tick, so losing the stack or the legs tears the node down as well;
    // StopFootIK is harmless when there is none.
    if (m_legIKs.IsEmpty() || m_disableFootIK || stack == nullptr)
    {
        StopFootIK();
        return;
    }
    if (m_footIK == nullptr)
    {
        // A leg whose joints the rig lacks is left alone by the node; the data is reported once.
        if (const Rig* rig = skeleton->GetRootRig())
            for (const LegSetup& leg : m_legIKs)
                if ((rig->FindJoint(leg.HipJoint) == Rig::kNoJoint || rig->FindJoint(leg.KneeJoint) == Rig::kNoJoint ||
                     rig->FindJoint(leg.AnkleJoint) == Rig::kNoJoint) &&
                    s_unboundLegs.FirstFor(GetOwner()))
                    Log::Get().Printf(kLogGame, kLogWarning,
                                      "locomotion: \"%s\" has a leg (hip \"%s\") whose joints its rig lacks; it is skipped",
                                      GetOwner()->GetPrototypeName().Text(), leg.HipJoint.Text());
        // Two flags are inverted here: the cheap option turns off the constructor's second
        // argument, and footsteps-only turns off the full solve while the node still runs to
        // report planted feet.
        m_footIK = new BlendNode_FootIK(m_legIKs, !m_useCheapFootIK, m_alignAnkles);
        m_footIK->SetFullSolve(!m_footIKFootStepsOnly);
        m_footIK->deleteListener = this;
        stack->AddBlendNode(kAP_FootIK, m_footIK, 0.0f, 0.1f, -1.0f);
    }
    // Needs a node, which is certain at this point: it either existed or was just built.
    ReadFeet();
}

void CoLocomotionCharacter::ReadFeet()
{
    const u32 count = m_footIK->GetLegCount();
    // On a change of leg count the array is emptied and refilled, so no foot keeps the state of
    // another leg.
    if (m_feet.Count() != count)
    {
        m_feet.Resize(0);
        for (u32 i = 0; i < count; ++i)
            m_feet.AddDefault();
    }
    for (u32 i = 0; i < count; ++i)
    {
        const BlendNode_FootIK::Leg& leg = m_footIK->GetLeg(i);
        Foot& foot = m_feet[i];
        foot.planted = leg.planted != 0;
        foot.justPlanted = leg.justPlanted != 0;
        foot.plantedPosition = leg.plantedPosition;
        if (foot.justPlanted)
        {
            // Each leg decides for itself whether its step makes an effect, a sound, both or
            // neither.
            const LegSetup& setup = m_footIK->GetLegSetup(i);
            OnFootstep(foot.plantedPosition, setup.TriggerFX, setup.TriggerSound);
        }
    }
}

float CoLocomotionCharacter::GetWalkSpeed() const
{
    if (m_topSpeedOverridden)
        return m_topSpeedOverride;
    // A negative override means that the stance gives no speed, while zero is a real value that
    // holds the character still. With a WalkSpeed of 2, a stance value of 3.5 gives 3.5 and one of
    // -1 gives 2.
    if (m_currentStance != nullptr && m_currentStance->GroundSpeedOverrides[kDIRECTION_Forward] >= 0.0f)
        return m_currentStance->GroundSpeedOverrides[kDIRECTION_Forward];
    return m_walkSpeed;
}

float CoLocomotionCharacter::GetMaxSpeed(float scale) const
{
    // The speed scaler applies to overrides too: a walk speed of 3 with a scaler of 0.5 and a
    // scale of 1 gives 1.5.
    return GetWalkSpeed() * m_speedScaler * scale;
}

// An explicit override wins, then the stance set override, then BaseStance. A set override that
// yields no stance falls through to the base instead of leaving the character without one.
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
    // Without a transform the animations are not updated either.
    if (transform == nullptr)
        return;
    Component* physics = entity->GetCached(CachedComponent::Physics);
    CoPhysicsCharacter* character = physics != nullptr ? DynamicCast<CoPhysicsCharacter>(physics) : nullptr;
    if (character != nullptr)
    {
        // The focus is chosen before the turn that aims at it.
        SelectFocus();
        quat rotation = transform->GetWorldRotation();
        float angle = 0.0f;
        const bool turned = TurnTowardFocus(angle, dt, rotation);
        const vec3 velocity = m_moveVector * GetMaxSpeed(1.0f);
        // The physics character walks by root motion: a displacement per world step in the body's
        // frame, which it turns into a velocity.
        SimWorld* world = entity->GetWorld();
        // The displacement must cover one world step, whatever dt this tick was given; dt stands
        // in only when the world has no positive period.
        const float period = world != nullptr && world->GetPeriod() > 0.0f ? world->GetPeriod() : dt;
        // Uses the present rotation and not the turned one, because the body has not turned yet.
        // At speed 3 and a period of 1/30, a character moving the way it faces asks for 0.1 along
        // its own +Z, whichever way that points in the world.
        character->MoveBy(quat::InverseRotate(transform->GetWorldRotation(), velocity * period), quat(),
                          CoTransform::kMoveAndRotate);
        // The turn goes separately from the displacement, and only when there is one, so an
        // earlier desired rotation is not overwritten needlessly.
        if (turned)
            character->SetDesiredRotation(rotation);
    }
    else
    {
        CoLocomotionSimple::StepTransform(*this, GetMaxSpeed(1.0f), dt);
    }
    // The move vector was multiplied by top speed above, so its length is the fraction of top
    // speed expected here.
    UpdateMovementAnimation(m_moveVector.Length());
    UpdateIdle(m_moveVector.LengthSquared() > 0.0f);
    UpdateFootIK();
    UpdateHeadLook();
}

// IsKindOf also accepts types derived from these two messages. Other messages are ignored and not
// passed on to a base handler.
void CoLocomotionCharacter::OnMessageReceived(Message& message)
{
    // A killed character stops, and so does one told to stop its root motion (the physics
    // character is moved only by what this component asks); a change of physics state needs
    // nothing of it.
    if (RTTIType::IsKindOf(message.GetType(), KilledMessage::StaticType()) ||
        RTTIType::IsKindOf(message.GetType(), PhysicsStopRootMotion::StaticType()))
        StopMoving();
}
