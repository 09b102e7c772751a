/*
 * Turns a costume power used near an object into a timed reaction, run by a two-state machine. A
 * matching activation message, or the polling in Tick, goes through TryReact, which moves the
 * object from Idle to React. React::Tick counts down to the reaction and the drop, while
 * React::Think makes an outstanding drop and, one Think later, calls Finish. Finish either returns
 * to Idle for another power or records and destroys the entity. The timers belong to the state;
 * the settings and the dropped flag belong to the component.
 */
#include "game/world/CoPowerResponse.h"

#include "audio/Audio.h"
#include "core/Quat.h"
#include "core/Random.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/rules/QuillRules.h"
#include "game/world/CoCandyPickup.h"
#include "game/world/CoDestructable.h"
#include "game/world/WorldObjectEffects.h"
#include "game/world/WorldObjectStates.h"
#include "physics/CoPhysicsRigidBody.h"
#include "physics/PhysicsAttributes.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/RTTIPrototype.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/GameplayMessages.h"
#include "sim/PlayAnimAction.h"
#include "sim/Prototype.h"
#include "sim/SimWorld.h"

QUILL_RTTI_DEFINE(PowerResponseAccomplishmentAddedMessage, Message, MemoryTag::Object,
                  RTTICreate<PowerResponseAccomplishmentAddedMessage>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoPowerResponse, Component, MemoryTag::Object, RTTICreate<CoPowerResponse>,
                  &CoPowerResponse::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoPowerResponse::BaseState, LW::State, MemoryTag::Entity, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoPowerResponse::Idle, CoPowerResponse::BaseState, MemoryTag::Entity,
                  RTTICreate<CoPowerResponse::Idle>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoPowerResponse::React, CoPowerResponse::BaseState, MemoryTag::Entity,
                  RTTICreate<CoPowerResponse::React>, nullptr, nullptr)

namespace
{
const char* const kPowerResponseStates[] = {"CoPowerResponse::Idle", "CoPowerResponse::React"};

// Stays squared so that the caller can compare it with reach * reach and needs no square root: an
// offset of (3, 0, 4) gives 25, which a reach of 5 still covers. An entity without a transform
// yields 0 and so counts as in range.
float DistanceSquared(Entity* a, Entity* b)
{
    CoTransform* ta = a->GetTransform();
    CoTransform* tb = b->GetTransform();
    if (ta == nullptr || tb == nullptr)
        return 0.0f;
    const vec3 d = ta->GetWorldPosition() - tb->GetWorldPosition();
    return d.x * d.x + d.y * d.y + d.z * d.z;
}
} // namespace

void CoPowerResponse::DeclareAttributes(AttributeArray& list)
{
#define RESPONSE_AT(member) QUILL_MEMBER_POSITION(CoPowerResponse, member)
    using PhysicsAttributes::AddMember;
    AddMember<RsRef<AnimResource>>(list, "ReactAnim", RESPONSE_AT(m_reactAnim), "Anim to play in response to a power");
    AddMember<float>(list, "ReactStartDelay", RESPONSE_AT(m_reactStartDelay),
                     "How long to wait before starting the react anim and effect");
    AddMember<float>(list, "ProtoDropStart", RESPONSE_AT(m_protoDropStart),
                     "How long to wait before dropping the proto.");
    AddMember<RsRef<Effect>>(list, "ReactEffect", RESPONSE_AT(m_reactEffect),
                             "The Effect to play when reacting to a power.");
    AddMember<SoundCue>(list, "ReactSound", RESPONSE_AT(m_reactSound), "Sound to play when object is destroyed");
    AddMember<Array<Name>>(list, "DroppingProtoNames", RESPONSE_AT(m_droppingProtoNames),
                           "Prototype to drop when the object gets destroyed (such as candy)");
    AddMember<vec3>(list, "DroppingProtoOffset", RESPONSE_AT(m_droppingProtoOffset),
                    "Local positional offset of dropped prototype");
    AddMember<bool>(list, "DestroyAfterReact", RESPONSE_AT(m_destroyAfterReact),
                    "Should this object be destroyed after reacting");
    AddMember<bool>(list, "bFadeOnDestroy", RESPONSE_AT(m_fadeOnDestroy),
                    "Fade this object out when it's done animating.");
    AddMember<Array<Name>>(list, "CostumeAliasToRespondTo", RESPONSE_AT(m_costumeAliases),
                           "The alias of the costumes that this object will respond to");
    AddMember<Name>(list, "AccomplishmentToAdd", RESPONSE_AT(m_accomplishmentToAdd),
                    "Accomplishment to add when this object responds to a power.");
    AddMember<bool>(list, "ContinuousCostumePower", RESPONSE_AT(m_continuousCostumePower),
                    "Whether this should check for reaction any time the costume power is on (not just on activation.");
#undef RESPONSE_AT
}

void CoPowerResponse::OnAttached()
{
    // The states must be in place before Idle can be forced, and TryReact accepts nothing until
    // the machine is in Idle.
    WorldObjectStates::Ensure(*this, kPowerResponseStates);
    WorldObjectStates::Force(*this, Idle::StaticType()->GetName());
}

bool CoPowerResponse::IsIdle() const
{
    return WorldObjectStates::IsIn(*this, Idle::StaticType());
}

bool CoPowerResponse::IsReacting() const
{
    return WorldObjectStates::IsIn(*this, React::StaticType());
}

void CoPowerResponse::OnMessageReceived(Message& message)
{
    if (message.GetType() == CostumePowerActivatedMessage::StaticType())
        (void)TryReact(static_cast<CostumePowerActivatedMessage&>(message).Costume);
}

bool CoPowerResponse::TryReact(const Name& costumeAlias)
{
    // A negative index means the alias is not listed, so an empty list refuses every costume.
    // React refuses too, which keeps a second activation from restarting the countdowns.
    if (GetStateMachine() == nullptr || !IsIdle() || m_costumeAliases.Find(costumeAlias) < 0)
        return false;
    // Counted after the checks above, so this adds one per accepted reaction, not one per
    // activation.
    if (costumeAlias == Name::Intern("Costume_Pterodactyl"))
        if (QuillRules* rules = QuillRules::GetCurrentQuill())
            rules->SetPterodactylFlaps(rules->GetPterodactylFlaps() + 1);
    WorldObjectStates::Force(*this, React::StaticType()->GetName());
    return true;
}

void CoPowerResponse::Tick(float dt)
{
    (void)dt;
    if (m_continuousCostumePower)
        ContinuousCheck();
}

// Polls for what the message reports once, so a player who walks up with the power already on
// still triggers the object. The Idle test in TryReact stops it from firing again during a
// reaction.
void CoPowerResponse::ContinuousCheck()
{
    GameRules* rules = GameRules::GetCurrent();
    Entity* player = rules != nullptr ? rules->GetLocalPlayer() : nullptr;
    const CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(player);
    CoInventory* inventory = CoInventory::Find(player);
    const Costume* costume = inventory != nullptr ? inventory->GetCurrentCostume() : nullptr;
    if (controller == nullptr || costume == nullptr || GetOwner() == nullptr)
        return;
    const float reach = costume->DistToSendActivateMsg;
    for (const Name& alias : m_costumeAliases)
    {
        if (!controller->IsCostumePowerActive() || inventory->GetEquippedCostume() != alias ||
            DistanceSquared(GetOwner(), player) > reach * reach)
            continue;
        if (TryReact(alias))
            return;
    }
}

// The animation becomes an action of the machine's current state, which is React when React::Tick
// calls this. The position places just the sound; the effect gets the owner's transform.
void CoPowerResponse::PlayReaction(const vec3& position)
{
    Entity* owner = GetOwner();
    StateMachine* machine = GetStateMachine();
    if (m_reactAnim.IsValid() && machine != nullptr && machine->GetCurrentState() != nullptr)
        static_cast<ComponentState*>(machine->GetCurrentState())
            ->AddAction(new PlayAnimAction(m_reactAnim, owner, kAnimLayer));
    // An object that survives its reaction keeps its collision layer, since the return to Idle
    // would not set it back.
    if (CoPhysicsRigidBody* body = m_destroyAfterReact ? owner->GetRigidBody() : nullptr)
        if (body->GetCollisionLayer() != u32(kLAYER_Ghost))
            body->SetCollisionLayer(kLAYER_Ghost); // the player may walk through from now on
    (void)WorldObjectEffects::SpawnAt(m_reactEffect, owner, owner->GetTransform());
    if (!m_reactSound.GetName().IsEmpty())
        (void)Audio::PlaySound3D(m_reactSound, -1, position, false, nullptr);
}

// React::OnEnter leaves this flag alone, so an object that goes back to Idle and reacts again
// drops nothing the second time.
void CoPowerResponse::Drop(const vec3& offset)
{
    m_protoDropped = true;
    WorldObjectEffects::DropOneOf(*this, m_droppingProtoNames, offset, kDropCollectDistance);
}

void CoPowerResponse::Finish()
{
    Entity* owner = GetOwner();
    QuillRules* rules = QuillRules::GetCurrentQuill();
    if (!m_accomplishmentToAdd.IsEmpty() && rules != nullptr && !rules->HasQuestAccomplishment(m_accomplishmentToAdd))
    {
        rules->AddQuestAccomplishment(m_accomplishmentToAdd);
        Message::Deliver(new PowerResponseAccomplishmentAddedMessage(owner), *owner);
    }
    if (!m_destroyAfterReact)
    {
        WorldObjectStates::Force(*this, Idle::StaticType()->GetName());
        return;
    }
    // Recorded before destruction begins, while the owner is still intact. An object whose level
    // id is -1 goes without a record.
    if (rules != nullptr && owner->GetLevelObjectId() != -1)
        rules->RecordDestroyedPlacement(owner);
    if (m_fadeOnDestroy)
        WorldObjectEffects::FadeOutAndDestroy(owner);
    else
        owner->Destroy();
    // The owner is used here after its destruction was requested, so this relies on the entity
    // being deleted later and not within that call.
    Message::Deliver(new DestructionDoneMessage(owner), *owner);
}

// Starts both countdowns from the same moment and clears the flags, so that a state object entered
// again begins afresh.
void CoPowerResponse::React::OnEnter()
{
    CoPowerResponse* response = Response();
    m_reactCountdown = response->m_reactStartDelay;
    m_dropCountdown = response->m_protoDropStart;
    m_dropOffset = response->m_droppingProtoOffset;
    m_reacted = false;
    m_secondStep = false;
    m_gone = false;
}

// The countdowns are independent, so a shorter drop delay puts the drop before the reaction. Each
// fires on the first tick that takes it below zero, not at zero: a drop delay of 0.5 with ticks of
// 0.25 goes 0.25, 0, -0.25 and drops on the third, unless Think has dropped it by then.
void CoPowerResponse::React::Tick(float dt)
{
    CoPowerResponse* response = Response();
    m_reactCountdown -= dt;
    m_dropCountdown -= dt;
    if (!m_reacted && m_reactCountdown < 0.0f)
    {
        m_reacted = true;
        CoTransform* transform = response->GetOwner()->GetTransform();
        response->PlayReaction(transform != nullptr ? transform->GetWorldPosition() : vec3());
    }
    if (!response->m_protoDropped && m_dropCountdown < 0.0f && !response->m_droppingProtoNames.IsEmpty())
        response->Drop(m_dropOffset);
}

// Needs two calls after the reaction. The first makes a drop whose countdown is still running, so
// that a long ProtoDropStart cannot lose the prototype when the object goes; the second finishes.
void CoPowerResponse::React::Think(float dt)
{
    (void)dt;
    if (!m_reacted || m_gone)
        return;
    CoPowerResponse* response = Response();
    if (!m_secondStep)
    {
        if (!response->m_protoDropped && !response->m_droppingProtoNames.IsEmpty())
            response->Drop(m_dropOffset);
        m_secondStep = true;
        return;
    }
    // The object goes once: later thinks before its entity is deleted record and report nothing.
    m_gone = response->m_destroyAfterReact;
    response->Finish();
}
