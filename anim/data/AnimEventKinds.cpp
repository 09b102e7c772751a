/*
 * Gives the engine's gameplay events their actions: sounds, effects, spawned or removed entities,
 * hidden attachments and footsteps. A clone is started, updated while its Update returns true, and
 * then stopped; what it started is kept in the clone as a handle or reference, so Update and Stop
 * can find it again. Sounds and effects go through the one installed IAnimEventServices, which is
 * fetched anew in each call and may be null. Events that act on attachments look under the joint's
 * attachment node and reach entities by message or by destroying them.
 */
#include "anim/data/AnimEventKinds.h"

#include "anim/pose/Skeleton.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "render/CoRenderMesh.h"
#include "sim/CoLocomotion.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"

QUILL_RTTI_DEFINE(AnimEvent_PlaySound, AnimEvent, MemoryTag::Object, RTTICreate<AnimEvent_PlaySound>,
                  &AnimEvent_PlaySound::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(AnimEvent_SpawnParticles, AnimEvent, MemoryTag::Object, RTTICreate<AnimEvent_SpawnParticles>,
                  &AnimEvent_SpawnParticles::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(AnimEvent_SpawnEntity, AnimEvent, MemoryTag::Object, RTTICreate<AnimEvent_SpawnEntity>,
                  &AnimEvent_SpawnEntity::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(AnimEvent_RemoveEntity, AnimEvent, MemoryTag::Object, RTTICreate<AnimEvent_RemoveEntity>, nullptr,
                  nullptr)
QUILL_RTTI_DEFINE(AnimEvent_HideAttachment, AnimEvent, MemoryTag::Object, RTTICreate<AnimEvent_HideAttachment>,
                  &AnimEvent_HideAttachment::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(AnimEvent_UnhideAttachment, AnimEvent, MemoryTag::Object, RTTICreate<AnimEvent_UnhideAttachment>,
                  nullptr, nullptr)
QUILL_RTTI_DEFINE(AnimEvent_Footstep, AnimEvent, MemoryTag::Object, RTTICreate<AnimEvent_Footstep>,
                  &AnimEvent_Footstep::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(AnimEvent_GoRagdoll, AnimEvent, MemoryTag::Object, RTTICreate<AnimEvent_GoRagdoll>, nullptr, nullptr)

#define KIND_MEMBER(type, member) QUILL_MEMBER_POSITION(type, member)

namespace
{
// Borrowed: nothing here deletes it. It is null until Install is called, and Install(nullptr)
// takes the services away again, so callers test what Get returns.
IAnimEventServices* s_services = nullptr;

// Hands the attribute back so that it can be described inside the list.Add call.
Attribute* Described(Attribute* attribute, const char* description)
{
    attribute->SetDescription(description);
    return attribute;
}

// Makes a new message for each receiver and does not touch it after Deliver. The sender may be
// null, as when the animated entity is gone by the time of Stop.
template <class Message_>
void DeliverFrom(Entity* sender, Entity& receiver)
{
    Message_* message = new Message_();
    message->SetSender(sender);
    Message::Deliver(message, receiver);
}
} // namespace

void IAnimEventServices::Install(IAnimEventServices* services)
{
    s_services = services;
}

IAnimEventServices* IAnimEventServices::Get()
{
    return s_services;
}

// A linker may leave out an object file of a static library that nothing refers to, and its
// registrations with it. These calls are that reference; a new kind needs its own line here.
void AnimEventKinds::RegisterTypes()
{
    AnimEvent_PlaySound::StaticType();
    AnimEvent_SpawnParticles::StaticType();
    AnimEvent_SpawnEntity::StaticType();
    AnimEvent_RemoveEntity::StaticType();
    AnimEvent_HideAttachment::StaticType();
    AnimEvent_UnhideAttachment::StaticType();
    AnimEvent_Footstep::StaticType();
    AnimEvent_GoRagdoll::StaticType();
}

void AnimEventKinds::ListEntitiesAtJoint(Skeleton* skeleton, const Name& joint, Array<Entity*>& out)
{
    // Emptied before the checks, so a missing joint gives an empty list and not the caller's old
    // contents.
    out.Resize(0);
    CoTransform* node = skeleton != nullptr && joint != Name() ? skeleton->FindJointAttachment(joint) : nullptr;
    if (node == nullptr)
        return;
    // Children without an owner are passed over, so the list can be shorter than the row of
    // children.
    for (CoTransform* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
        if (Entity* owner = child->GetOwner())
            out.Add(owner);
}

// ---- AnimEvent_PlaySound ----

AnimEvent_PlaySound::AnimEvent_PlaySound(const AnimEvent_PlaySound& other)
    : AnimEvent(other), Sound(other.Sound), StopAtEnd(other.StopAtEnd)
{
}

void AnimEvent_PlaySound::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<SoundCue>("Sound", false, KIND_MEMBER(AnimEvent_PlaySound, Sound)));
    list.Add(new ReferenceAttribute<bool>("StopAtEnd", false, KIND_MEMBER(AnimEvent_PlaySound, StopAtEnd)));
}

// The copy constructor leaves out PlayingSound and PlayerParameter. A clone that took them over
// could move or stop a sound that another copy started.
AnimEvent* AnimEvent_PlaySound::Clone() const
{
    return new AnimEvent_PlaySound(*this);
}

void AnimEvent_PlaySound::Start(Skeleton* skeleton, Entity* entity)
{
    IAnimEventServices* services = IAnimEventServices::Get();
    if (services == nullptr)
        return;
    PlayingSound = services->PlaySound(Sound, entity, GetWorldTransform(skeleton).position);
    // The parameter is looked up once per sound and its index kept for the updates; -1 means there
    // is none to set.
    PlayerParameter = services->FindSoundParameter(PlayingSound, Name::Intern("player"));
    // Set here as well, so the sound does not have to wait for the first Update to know whose it
    // is.
    UpdatePlayerParameter(*services, entity);
}

bool AnimEvent_PlaySound::Update(Skeleton* skeleton, Entity* entity, float)
{
    IAnimEventServices* services = IAnimEventServices::Get();
    // The copy ends itself once its sound has run out.
    if (services == nullptr || !services->IsSoundPlaying(PlayingSound))
        return false;
    services->MoveSound(PlayingSound, GetWorldTransform(skeleton).position);
    UpdatePlayerParameter(*services, entity);
    return true;
}

void AnimEvent_PlaySound::Stop(Skeleton*)
{
    IAnimEventServices* services = IAnimEventServices::Get();
    // Matters for a copy that is ended while its sound still plays. Without StopAtEnd the sound
    // goes on from the last position Update gave it, since nothing moves it any more.
    if (StopAtEnd && services != nullptr && services->IsSoundPlaying(PlayingSound))
        services->StopSound(PlayingSound);
}

void AnimEvent_PlaySound::UpdatePlayerParameter(IAnimEventServices& services, const Entity* entity)
{
    if (PlayerParameter == -1 || !services.IsSoundPlaying(PlayingSound))
        return;
    // Sent on every update, so the value follows a change of the local player while the sound
    // plays.
    services.SetSoundParameter(PlayingSound, PlayerParameter, services.IsLocalPlayer(entity) ? 1.0f : 0.0f);
}

// ---- AnimEvent_SpawnParticles ----

AnimEvent_SpawnParticles::AnimEvent_SpawnParticles(const AnimEvent_SpawnParticles& other)
    : AnimEvent(other), ParticleSystem(other.ParticleSystem), AttachToJoint(other.AttachToJoint),
      StopOnAnimEnd(other.StopOnAnimEnd)
{
}

void AnimEvent_SpawnParticles::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<RsRef<Effect>>("ParticleSystem", false,
                                                   KIND_MEMBER(AnimEvent_SpawnParticles, ParticleSystem)));
    list.Add(Described(
        new ReferenceAttribute<bool>("AttachToJoint", false, KIND_MEMBER(AnimEvent_SpawnParticles, AttachToJoint)),
        "If true the fx is parented under the joint. If false the fx stays at the spawn position."));
    list.Add(Described(
        new ReferenceAttribute<bool>("StopOnAnimEnd", false, KIND_MEMBER(AnimEvent_SpawnParticles, StopOnAnimEnd)),
        "True to stop the particles when the animation ends, false to leave them playing"));
}

// PlayingEffect is left out of the copy constructor, so a clone starts without a hold on another
// copy's effect.
AnimEvent* AnimEvent_SpawnParticles::Clone() const
{
    return new AnimEvent_SpawnParticles(*this);
}

void AnimEvent_SpawnParticles::Start(Skeleton* skeleton, Entity* entity)
{
    IAnimEventServices* services = IAnimEventServices::Get();
    if (services == nullptr || !ParticleSystem.IsValid())
        return;
    // Taken once for both position and rotation, so the two belong to the same pose.
    const Transform at = GetWorldTransform(skeleton);
    PlayingEffect = services->SpawnEffect(ParticleSystem, entity, at.position, at.rotation);
}

bool AnimEvent_SpawnParticles::Update(Skeleton* skeleton, Entity*, float)
{
    IAnimEventServices* services = IAnimEventServices::Get();
    if (services == nullptr || !services->IsEffectAlive(PlayingEffect))
        return false;
    if (AttachToJoint)
    {
        const Transform at = GetWorldTransform(skeleton);
        services->MoveEffect(PlayingEffect, at.position, at.rotation);
    }
    // True for an effect that stays where it was spawned, too: the copy has to live on for Stop to
    // be able to end the effect under StopOnAnimEnd.
    return true;
}

void AnimEvent_SpawnParticles::Stop(Skeleton*)
{
    IAnimEventServices* services = IAnimEventServices::Get();
    if (StopOnAnimEnd && services != nullptr && services->IsEffectAlive(PlayingEffect))
        services->StopEffect(PlayingEffect);
}

// ---- AnimEvent_SpawnEntity ----

AnimEvent_SpawnEntity::AnimEvent_SpawnEntity(const AnimEvent_SpawnEntity& other)
    : AnimEvent(other), Prototype(other.Prototype), AttachToJoint(other.AttachToJoint),
      RotOffsetEuler(other.RotOffsetEuler)
{
}

// Covers a copy that is deleted without Stop. After a Stop the reference is already released and
// this does nothing.
AnimEvent_SpawnEntity::~AnimEvent_SpawnEntity()
{
    DestroySpawned();
}

void AnimEvent_SpawnEntity::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Name>("Prototype", false, KIND_MEMBER(AnimEvent_SpawnEntity, Prototype)));
    list.Add(Described(
        new ReferenceAttribute<bool>("AttachToJoint", false, KIND_MEMBER(AnimEvent_SpawnEntity, AttachToJoint)),
        "If true the prototype is parented under the joint. If false the prototype stays at the spawn position."));
    list.Add(new ReferenceAttribute<vec3>("RotOffsetEuler", false, KIND_MEMBER(AnimEvent_SpawnEntity, RotOffsetEuler)));
}

// SpawnedEntity is left out of the copy constructor. Two copies sharing one entity would both
// destroy it, and the first to end would take it from the other.
AnimEvent* AnimEvent_SpawnEntity::Clone() const
{
    return new AnimEvent_SpawnEntity(*this);
}

void AnimEvent_SpawnEntity::Start(Skeleton* skeleton, Entity* entity)
{
    // A copy that is started again while its entity exists places that entity anew and does not
    // create a second one.
    Entity* spawned = SpawnedEntity.Get();
    if (spawned == nullptr)
    {
        if (Prototype == Name() || entity == nullptr)
            return;
        RTTIPrototype* prototype = RTTIPrototype::FindByName(Prototype);
        if (prototype == nullptr)
        {
            // With the name cleared, another Start of this same object returns before the search.
            // The event it was cloned from keeps its own name.
            Prototype = Name();
            return;
        }
        // Created at the origin without rotation; the placement follows below, once the transform
        // is known.
        spawned = Prototype::CreateEntity(entity->GetWorld(), prototype, entity->GetDomain(), false, vec3(), quat(),
                                          1.0f);
        if (spawned == nullptr)
            return;
        // Recorded before the placement, so that an entity without a transform, which returns
        // early below, is still destroyed with the copy.
        EntityRef::FromObject(spawned, SpawnedEntity);
    }
    CoTransform* transform = spawned->GetTransform();
    if (transform == nullptr)
        return;
    if (!AttachToJoint)
    {
        // Placed once in the world, with _Orient as its rotation. Update does not move it
        // afterwards.
        const Transform at = GetWorldTransform(skeleton);
        transform->SetWorldTransform(at.position, at.rotation);
        return;
    }
    // An attached entity takes its rotation from RotOffsetEuler, not from _Orient, and Position
    // becomes its offset from the joint.
    const Transform local = Transform::Set(Position, Euler::ToQuat(Euler(RotOffsetEuler.x, RotOffsetEuler.y,
                                                                         RotOffsetEuler.z)));
    if (skeleton != nullptr && JointName != Name())
        skeleton->AttachToJointByName(JointName, transform, &local);
}

bool AnimEvent_SpawnEntity::Update(Skeleton*, Entity*, float)
{
    // Nothing has to be done per frame; the copy merely stays alive until its entity is gone.
    return SpawnedEntity.Get() != nullptr;
}

void AnimEvent_SpawnEntity::Stop(Skeleton*)
{
    DestroySpawned();
}

void AnimEvent_SpawnEntity::DestroySpawned()
{
    if (Entity* spawned = SpawnedEntity.Get())
        spawned->Destroy();
    // Dropping the reference lets Stop and the destructor both call this: the second call finds no
    // entity.
    SpawnedEntity.Release();
}

// ---- AnimEvent_RemoveEntity ----

AnimEvent* AnimEvent_RemoveEntity::Clone() const
{
    return new AnimEvent_RemoveEntity(*this);
}

void AnimEvent_RemoveEntity::Start(Skeleton* skeleton, Entity*)
{
    CoTransform* node = skeleton != nullptr && JointName != Name() ? skeleton->FindJointAttachment(JointName) : nullptr;
    // Looks at the first child alone. If that one has no owner nothing is destroyed, and its
    // siblings are not tried.
    CoTransform* first = node != nullptr ? node->GetFirstChild() : nullptr;
    if (first != nullptr && first->GetOwner() != nullptr)
        first->GetOwner()->Destroy();
}

// ---- AnimEvent_HideAttachment ----

AnimEvent_HideAttachment::AnimEvent_HideAttachment(const AnimEvent_HideAttachment& other)
    : AnimEvent(other), UnhideAtEnd(other.UnhideAtEnd)
{
}

void AnimEvent_HideAttachment::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<bool>("UnhideAtEnd", false, KIND_MEMBER(AnimEvent_HideAttachment, UnhideAtEnd)));
}

// HiddenEntities and m_animated are left out of the copy constructor, so a clone shows again just
// the entities it hid itself.
AnimEvent* AnimEvent_HideAttachment::Clone() const
{
    return new AnimEvent_HideAttachment(*this);
}

void AnimEvent_HideAttachment::Start(Skeleton* skeleton, Entity* entity)
{
    Array<Entity*> attached(MemoryTag::AnimRuntime);
    // The list is complete before the first message goes out, so a receiver that detaches itself
    // cannot disturb the walk over the siblings.
    AnimEventKinds::ListEntitiesAtJoint(skeleton, JointName, attached);
    // Stop is not given the entity, so it is kept here as the sender of the later UnhideMessage.
    EntityRef::FromObject(entity, m_animated);
    for (Entity* e : attached)
    {
        // Kept as references and not as pointers, because an entity may be destroyed before Stop.
        // Without UnhideAtEnd nothing reads the list, so it stays empty.
        if (UnhideAtEnd)
        {
            EntityRef hidden;
            EntityRef::FromObject(e, hidden);
            HiddenEntities.Add(static_cast<EntityRef&&>(hidden));
        }
        DeliverFrom<HideMessage>(entity, *e);
    }
}

// The copy that is to show its entities again ends at once; the other one waits for the skeleton.
bool AnimEvent_HideAttachment::Update(Skeleton*, Entity*, float)
{
    return !UnhideAtEnd;
}

void AnimEvent_HideAttachment::Stop(Skeleton*)
{
    if (!UnhideAtEnd)
        return;
    Entity* animated = m_animated.Get();
    // Goes by the entities hidden in Start, not by what hangs at the joint now: one that has since
    // been detached is shown again, and one that no longer exists is skipped.
    for (EntityRef& hidden : HiddenEntities)
        if (Entity* e = hidden.Get())
            DeliverFrom<UnhideMessage>(animated, *e);
}

// ---- AnimEvent_UnhideAttachment ----

AnimEvent* AnimEvent_UnhideAttachment::Clone() const
{
    return new AnimEvent_UnhideAttachment(*this);
}

void AnimEvent_UnhideAttachment::Start(Skeleton* skeleton, Entity* entity)
{
    Array<Entity*> attached(MemoryTag::AnimRuntime);
    // Goes by what is attached at this moment. An entity hidden earlier and then moved off the
    // joint gets no message from here.
    AnimEventKinds::ListEntitiesAtJoint(skeleton, JointName, attached);
    for (Entity* e : attached)
        DeliverFrom<UnhideMessage>(entity, *e);
}

// ---- AnimEvent_Footstep ----

void AnimEvent_Footstep::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<bool>("PlayFX", false, KIND_MEMBER(AnimEvent_Footstep, PlayFX)));
    list.Add(new ReferenceAttribute<bool>("PlaySound", false, KIND_MEMBER(AnimEvent_Footstep, PlaySound)));
}

AnimEvent* AnimEvent_Footstep::Clone() const
{
    return new AnimEvent_Footstep(*this);
}

void AnimEvent_Footstep::Start(Skeleton* skeleton, Entity* entity)
{
    // The world position is worked out only when there is a locomotion to receive it. The base
    // Update returns false, so the copy is finished after this one call.
    if (CoLocomotion* locomotion = CoLocomotion::Find(entity))
        locomotion->OnFootstep(GetWorldTransform(skeleton).position, PlayFX, PlaySound);
}

// ---- AnimEvent_GoRagdoll ----

AnimEvent* AnimEvent_GoRagdoll::Clone() const
{
    // Clone is pure in AnimEvent, so even a kind without an action must define it before
    // RTTICreate can make one.
    return new AnimEvent_GoRagdoll(*this);
}

#undef KIND_MEMBER
