/*
 * Takes an object through a pail bash, from the hit to its reaction, its drop and, if set so, its
 * removal. Beginning an interaction moves the object from Idle to React. There Tick counts down to
 * the effects and the drop, while Think waits for the reaction, sees to a drop still due and then
 * either returns the object to Idle or makes it disappear. The interaction callbacks change the
 * state as well, so the end of an interaction also leads back to Idle. The timers live in React
 * and are set anew on each entry.
 */
#include "game/world/CoDestructable.h"

#include "audio/Audio.h"
#include "core/Quat.h"
#include "core/Random.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/rules/QuillRules.h"
#include "game/world/CoCandyPickup.h"
#include "game/world/WorldObjectEffects.h"
#include "game/world/WorldObjectStates.h"
#include "input/camera/CameraShake.h"
#include "physics/PhysicsAttributes.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/RTTIPrototype.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/PlayAnimAction.h"
#include "sim/Prototype.h"
#include "sim/SimWorld.h"
#include "sim/StateMachine.h"
#include "sim/WaitForComponentAction.h"
#include "world/EffectManager.h"

QUILL_RTTI_DEFINE(DestructionDoneMessage, Message, MemoryTag::Object, RTTICreate<DestructionDoneMessage>, nullptr,
                  nullptr)
QUILL_RTTI_DEFINE(CoDestructable, CoInteraction, MemoryTag::Object, RTTICreate<CoDestructable>,
                  &CoDestructable::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoDestructable::BaseState, CoInteraction::BaseState, MemoryTag::Entity, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoDestructable::Idle, CoDestructable::BaseState, MemoryTag::Entity, RTTICreate<CoDestructable::Idle>,
                  nullptr, nullptr)
QUILL_RTTI_DEFINE(CoDestructable::React, CoDestructable::BaseState, MemoryTag::Entity,
                  RTTICreate<CoDestructable::React>, nullptr, nullptr)

namespace
{
// ChangeTo finds the states by these names, so the spelling here and in its callers has to agree.
const char* const kDestructableStates[] = {"CoDestructable::Idle", "CoDestructable::React"};
} // namespace

CoDestructable::CoDestructable()
{
    SetHUDAnimationName(Name::Intern("PailBash"));
    SetAllowEnemy(true);
    SetPailBashTarget(true);
}

void CoDestructable::DeclareAttributes(AttributeArray& list)
{
#define DESTRUCTABLE_AT(member) QUILL_MEMBER_POSITION(CoDestructable, member)
    using PhysicsAttributes::AddMember;
    AddMember<HashTable<Name, RsRef<AnimResource>>>(list, "DestructionAnims", DESTRUCTABLE_AT(m_destructionAnims),
                                                    "Anim to play on the object after it has been hit");
    AddMember<float>(list, "DestructionAnimStart", DESTRUCTABLE_AT(m_destructionAnimStart),
                     "How long to wait before starting the destruction anim reaction on the object");
    AddMember<float>(list, "ProtoDropStart", DESTRUCTABLE_AT(m_protoDropStart),
                     "How long to wait before dropping the proto.");
    AddMember<RsRef<Effect>>(list, "DestructionEffect", DESTRUCTABLE_AT(m_destructionEffect),
                             "The POOF that plays when the object disappears.");
    AddMember<SoundCue>(list, "DestroySound", DESTRUCTABLE_AT(m_destroySound),
                        "Sound to play when object is destroyed");
    AddMember<SoundCue>(list, "DestroySound2D", DESTRUCTABLE_AT(m_destroySound2D),
                        "2D Sound to play when object is destroyed");
    AddMember<Array<Name>>(list, "DroppingProtoNames", DESTRUCTABLE_AT(m_droppingProtoNames),
                           "Prototype to drop when the object gets destroyed (such as candy)");
    AddMember<vec3>(list, "DroppingProtoOffset", DESTRUCTABLE_AT(m_droppingProtoOffset),
                    "Local positional offset of dropped prototype");
    AddMember<bool>(list, "bDisableOnDestroy", DESTRUCTABLE_AT(m_disableOnDestroy),
                    "Should this object be hittable multiple times or destroyed.");
    AddMember<bool>(list, "ProtoDropped", DESTRUCTABLE_AT(m_protoDropped),
                    "Did this object already drop a proto (save/load)?.");
    AddMember<bool>(list, "InfiniteProtoDrops", DESTRUCTABLE_AT(m_infiniteProtoDrops));
    AddMember<bool>(list, "bFadeOnDestroy", DESTRUCTABLE_AT(m_fadeOnDestroy),
                    "Fade this object out when it's done animating.");
    AddMember<bool>(list, "bControlAfterPailBashAnim", DESTRUCTABLE_AT(m_controlAfterPailBashAnim),
                    "End interaction after pail bash anim?");
#undef DESTRUCTABLE_AT
}

void CoDestructable::OnAttached()
{
    // The states have to be in place before the change to Idle can find one.
    WorldObjectStates::Ensure(*this, kDestructableStates);
    ChangeTo("CoDestructable::Idle");
}

void CoDestructable::ChangeTo(const char* stateName)
{
    WorldObjectStates::Force(*this, Name::Intern(stateName));
}

bool CoDestructable::IsIdle() const
{
    return WorldObjectStates::IsIn(*this, Idle::StaticType());
}

bool CoDestructable::IsReacting() const
{
    return WorldObjectStates::IsIn(*this, React::StaticType());
}

void CoDestructable::Tick(float dt)
{
    // Runs on below zero between hits, which does no harm: CanInteract asks only whether it is
    // above zero, and the next hit sets it again.
    m_hitCooldownTimer -= dt;
}

// Accepts bashes only, and none while a reaction runs, the owner is about to be destroyed or the
// cooldown lasts. The facing test comes last and is the one part that needs transforms, so an
// object that ignores facing can be hit without them.
bool CoDestructable::CanInteract(Entity* candidate, float distanceSquared, bool forBash)
{
    if (!forBash || !CoInteraction::CanInteract(candidate, distanceSquared, forBash) || IsReacting())
        return false;
    Entity* owner = GetOwner();
    if ((owner != nullptr && owner->IsDestroyPending()) || m_hitCooldownTimer > 0.0f)
        return false;
    if (GetIgnoreFacing())
        return true;
    CoTransform* from = candidate != nullptr ? candidate->GetTransform() : nullptr;
    CoTransform* to = owner != nullptr ? owner->GetTransform() : nullptr;
    if (from == nullptr || to == nullptr)
        return false;
    const vec3 forward = quat::Rotate(from->GetWorldRotation(), vec3(0.0f, 0.0f, 1.0f));
    // The angle lies between the candidate's forward axis, +z, and the line to the object: 0 for
    // an object straight ahead, half a turn for one behind. Height is part of that line, so an
    // object far above or below can fall outside the limit even when it is in front.
    return vec3::AngleBetween(forward, to->GetWorldPosition() - from->GetWorldPosition()) < kFacingLimit;
}

bool CoDestructable::IsAvailableTo(Entity* candidate, float distanceSquared, bool forBash)
{
    // An object that has made its drop can still pass CanInteract and be hit, but it no longer
    // counts as available unless its drops are infinite.
    return CanInteract(candidate, distanceSquared, forBash) && (!m_protoDropped || m_infiniteProtoDrops);
}

void CoDestructable::OnInteractionRequested()
{
    BeginInteraction();
}

void CoDestructable::OnInteractionBegun()
{
    // Counted from the start of the hit, so the cooldown may be over before the reaction is; until
    // then the reacting state itself refuses another hit.
    m_hitCooldownTimer = m_hitCooldown;
    ChangeTo("CoDestructable::React");
}

void CoDestructable::OnInteractionEnded(bool flag)
{
    (void)flag;
    // Sent at the end of an interaction, while the owner is still there to receive it.
    if (Entity* owner = GetOwner(); owner != nullptr && m_disableOnDestroy)
        Message::Deliver(new DestructionDoneMessage(owner), *owner);
    ChangeTo("CoDestructable::Idle");
}

// Chooses the animation by the candy bag the interactor carries. If the inventory, the state or a
// usable animation is missing, the object does not animate, but the rest of the reaction goes on.
void CoDestructable::PlayReaction(Entity* interactor)
{
    const CoInventory* inventory = CoInventory::Find(interactor);
    StateMachine* machine = GetStateMachine();
    if (inventory == nullptr || m_destructionAnims.Count() == 0 || machine == nullptr ||
        machine->GetCurrentState() == nullptr)
        return;
    const RsRef<AnimResource>* anim = m_destructionAnims.Find(inventory->GetCurrentCandyBag());
    // The table may name only some of the bags; the paper sack's entry serves the others.
    if (anim == nullptr)
        anim = m_destructionAnims.Find(Name::Intern("CandyBag_PaperSack"));
    if (anim == nullptr || !anim->IsValid())
        return;
    // The action is given to the state running at the moment, which is React when its Tick makes
    // this call.
    static_cast<ComponentState*>(machine->GetCurrentState())
        ->AddAction(new PlayAnimAction(*anim, GetOwner(), kAnimLayer));
}

void CoDestructable::RumbleBash(Entity* interactor)
{
    if (interactor == nullptr)
        return;
    RumbleData rumble;
    rumble.Duration = 0.2f;
    rumble.LowFrequencyStrength = 0.8f;
    rumble.HighFrequencyStrength = 0.2f;
    rumble.Priority = 0.5f;
    RumbleData::Play(interactor, rumble);
}

void CoDestructable::SpawnOnObject(const RsRef<Effect>& effect)
{
    Entity* owner = GetOwner();
    (void)WorldObjectEffects::SpawnAt(effect, owner, owner != nullptr ? owner->GetTransform() : nullptr);
}

void CoDestructable::Drop(const vec3& offset)
{
    // Both Tick and Think test this flag before they drop, so whichever comes first makes the only
    // drop of the hit.
    m_protoDropped = true;
    WorldObjectEffects::DropOneOf(*this, m_droppingProtoNames, offset, kDropCollectDistance);
}

void CoDestructable::Disappear()
{
    Entity* owner = GetOwner();
    // An interactor that is gone leaves the interaction unended and the state reacting: the
    // placement is recorded once all the same.
    if (owner->IsDestroyPending())
        return;
    QuillRules* rules = QuillRules::GetCurrentQuill();
    if (rules != nullptr && owner->GetLevelObjectId() != -1)
        rules->RecordDestroyedPlacement(owner);
    if (m_fadeOnDestroy)
    {
        // The helper takes over the destruction, so this path ends the interaction and returns
        // without calling Destroy.
        WorldObjectEffects::FadeOutAndDestroy(owner);
        EndInteraction();
        return;
    }
    // Ending the interaction runs OnInteractionEnded, which delivers its message to the owner, so
    // it has to come before Destroy.
    EndInteraction();
    owner->Destroy();
}

void CoDestructable::React::OnEnter()
{
    CoDestructable* object = Destructable();
    m_animCountdown = object->m_destructionAnimStart;
    m_dropCountdown = object->m_protoDropStart;
    m_dropOffset = object->m_droppingProtoOffset;
    m_reacted = false;
    m_secondStep = false;
    // Clearing the flag on each entry lets every hit drop again; otherwise the first drop would
    // block the later ones.
    if (object->m_infiniteProtoDrops)
        object->m_protoDropped = false;
    if (CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(object->GetInteractor()))
        (void)controller->PlayPailSwing();
}

void CoDestructable::React::Tick(float dt)
{
    CoDestructable* object = Destructable();
    Entity* owner = object->GetOwner();
    Entity* interactor = object->GetInteractor();
    // Both countdowns start together and run independently, so the drop may come before or after
    // the reaction. A delay of 0.25 with ticks of 0.1 goes 0.15, 0.05, -0.05 and fires on the
    // third tick.
    m_animCountdown -= dt;
    m_dropCountdown -= dt;
    if (!m_reacted && m_animCountdown < 0.0f)
    {
        // Set before the effects, as the countdown stays negative from here on and would otherwise
        // set them off on every tick.
        m_reacted = true;
        CoTransform* transform = owner->GetTransform();
        const vec3 position = transform != nullptr ? transform->GetWorldPosition() : vec3();
        object->PlayReaction(interactor);
        RumbleBash(interactor);
        object->SpawnOnObject(object->m_destructionEffect);
        // An empty cue name stands for no sound.
        if (!object->m_destroySound.GetName().IsEmpty())
            (void)Audio::PlaySound3D(object->m_destroySound, -1, position, false, nullptr);
        if (!object->m_destroySound2D.GetName().IsEmpty())
            (void)Audio::PlaySound(object->m_destroySound2D, -1, false, nullptr);
    }
    if (!object->m_protoDropped && m_dropCountdown < 0.0f && !object->m_droppingProtoNames.IsEmpty())
        object->Drop(m_dropOffset);
    CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(interactor);
    // Gives the player control back before the object has finished: once the player's state has no
    // action left, the interactor is released. The comparison with the owner leaves alone a player
    // who is engaged with something else.
    if (object->m_controlAfterPailBashAnim && controller != nullptr && controller->GetInteractor() == owner)
    {
        const StateMachine* machine = controller->GetStateMachine();
        const LW::State* current = machine != nullptr ? machine->GetCurrentState() : nullptr;
        if (current == nullptr || !static_cast<const ComponentState*>(current)->HasActions())
            object->ReleaseInteractor();
    }
}

// Works in two passes once Tick has reacted. The first adds a wait on the interactor's controller,
// if there is an interactor, and the second finishes the hit; m_secondStep tells them apart.
void CoDestructable::React::Think(float dt)
{
    (void)dt;
    if (!m_reacted)
        return;
    CoDestructable* object = Destructable();
    if (!m_secondStep)
    {
        if (Entity* interactor = object->GetInteractor())
            AddAction(new WaitForComponentAction(interactor, CoControllerQuillPlayer::StaticType()->GetName()));
        // A drop still counting down is made now, because the object may be gone after the next
        // pass. With a drop delay of 5 s and an animation delay of 0, the drop therefore comes
        // early instead of being lost.
        if (!object->m_protoDropped && !object->m_droppingProtoNames.IsEmpty())
            object->Drop(m_dropOffset);
        m_secondStep = true;
        return;
    }
    if (!object->m_disableOnDestroy)
    {
        // Changing state first takes the object out of React even if ending the interaction does
        // not run its callback.
        object->ChangeTo("CoDestructable::Idle");
        object->EndInteraction();
        return;
    }
    object->Disappear();
}
