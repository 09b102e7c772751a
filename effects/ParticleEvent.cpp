/*
 * Runs one particle system on behalf of an effect and keeps its emitter on the effect or on a
 * skeleton joint. CreateInstance builds the instance, binds the joint if one is named, then has
 * CreateSystemFor fill a placement and create the system. From then on the instance reaches the
 * system through its handle, and control flows one way: transforms, settings and requested states
 * go in, and the system's state comes back from Update. Transforms pass through ApplyTransform,
 * which prefers the bound joint over the effect's own place. ChainSystems works across the events
 * of an effect once their systems exist.
 */
#include "effects/ParticleEvent.h"

#include "anim/component/CoSkeleton.h"
#include "anim/data/JointTransform.h"
#include "anim/data/Rig.h"
#include "anim/pose/Skeleton.h"
#include "core/EntityHandleTable.h"
#include "effects/EffectInstance.h"
#include "resources/RsHandleWord.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

namespace
{
// The target's skeleton pose and its rig, or null.
Skeleton* TargetPose(Entity* entity)
{
    // Rig and joint data are both required, because the joint code reads them without testing
    // again.
    CoSkeleton* skeleton = entity ? entity->GetComponent<CoSkeleton>() : nullptr;
    Skeleton* pose = skeleton ? skeleton->GetRootPose() : nullptr;
    return pose && pose->GetRig() && pose->GetPose() ? pose : nullptr;
}
} // namespace

void ParticleEvent::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<RsRef<ParticleSystemData>>("ParticleSystem", false,
                                                               QUILL_MEMBER_POSITION(ParticleEvent, ParticleSystem)));
    list.Add(new ReferenceAttribute<Name>("AttachJoint", false, QUILL_MEMBER_POSITION(ParticleEvent, AttachJoint)));
    auto* order = new ReferenceAttribute<s32>("SortOrder", false, QUILL_MEMBER_POSITION(ParticleEvent, SortOrder));
    // Repeats the header's initialiser, SortOrder = 0. The two must change together, since the
    // flag below ties the omission of the attribute to this default.
    order->SetDefault(0);
    order->AddFlags(kAttrOmitDefault);
    list.Add(order);
}
QUILL_RTTI_DEFINE(ParticleEvent, fx::Event, MemoryTag::Effect, RTTICreate<ParticleEvent>,
                  &ParticleEvent::DeclareAttributes, nullptr)

ParticleSystemHandle ParticleEvent::CreateSystemFor(ParticleManager& manager, const EffectInstance& owner,
                                                   const EffectTransform& parent, float scale, s32 worldIndex,
                                                   s32 target) const
{
    // May be null; the system is then created with a sort bias of 0 and is not registered as
    // simulation-ticked.
    const Effect* effect = Effect::Resolve(owner.effect);
    ParticlePlacement placement;
    placement.position = parent.position;
    placement.rotation = parent.rotation;
    // The effect's scale stretches the event's offset but not its rotation: Position (0, 2, 0) at
    // scale 1.5 gives (0, 3, 0).
    placement.localOffset = Position * scale;
    placement.localRotation = Orientation;
    placement.priority = SortOrder;
    placement.sortBias = effect ? effect->SortBias : 0.0f;
    placement.durationScale = owner.durationScale;
    placement.worldIndex = u8(worldIndex);
    placement.source = target; // a Skeleton emitter emits from the target's skeleton
    // Its birth on its world's clock, which the particle pass hands the shaders beside the frame's
    // time of that clock.
    const SimulationManager* simulation = SimulationManager::Get();
    // A negative index means no world and is tested before the unsigned cast, which would turn it
    // into a huge one. The clock then reads 0.
    const SimWorld* world = simulation && worldIndex >= 0 ? simulation->GetWorld(u32(worldIndex)) : nullptr;
    placement.worldClock = world ? float(world->GetTime()) : 0.0f;
    const ParticleSystemHandle handle = manager.CreateSystem(ParticleSystem, placement);
    if (effect && effect->SimTicking)
        manager.RegisterSimTicked(handle);
    return handle;
}

EventInstance* ParticleEvent::CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask,
                                             const EffectTransform& parent, float scale, s32 worldIndex, s32 target)
{
    if ((kindMask & kEventParticle) == 0)
        return nullptr;
    // Made before the filter test, so null is returned only for a mask without the particle kind.
    auto* instance = new ParticleEventInstance(parent, target, owner, eventIndex, worldIndex);
    ParticleManager* manager = ParticleManager::Get();
    if (IsEventFiltered(*this) || !manager)
        return instance; // no system: finished at its first update
    // Binding only records the joint. The system below is still created at the effect's transform,
    // and Start moves it onto the joint.
    if (!AttachJoint.IsEmpty())
        instance->BindJoint(AttachJoint);
    instance->system = CreateSystemFor(*manager, owner, parent, scale, worldIndex, target);
    return instance;
}

ParticleEventInstance::ParticleEventInstance(const EffectTransform& parent, s32 target_, EffectInstance& owner_,
                                             s32 eventIndex_, s32 worldIndex_)
    : EventInstance(parent, target_, owner_, eventIndex_, worldIndex_)
{
}

ParticleEventInstance::~ParticleEventInstance()
{
    ParticleSystemInstance* s = System();
    // A request through pendingState; a system already released needs none.
    if (s && s->state != kParticleReleased)
        s->pendingState = kParticleReleaseRequested;
}

ParticleSystemInstance* ParticleEventInstance::System() const
{
    ParticleManager* manager = ParticleManager::Get();
    return manager ? manager->Resolve(system) : nullptr;
}

void ParticleEventInstance::BindJoint(const Name& joint)
{
    EntityHandleTable* table = EntityHandleTable::Get();
    // The range is tested before the lookup, so a target of -1 or one past the table gives no
    // entity and ends in the early return below.
    Entity* entity = table && target >= 0 && u32(target) < table->Capacity() ? table->GetEntity(target) : nullptr;
    Skeleton* pose = TargetPose(entity);
    if (!pose)
        return;
    const Rig& rig = *pose->GetRig();
    const u8 found = rig.FindJoint(joint, 0);
    // Returning before any member is set leaves m_attachJoint at kNoJoint, and the emitter follows
    // the effect.
    if (found == Rig::kNoJoint || found >= rig.jointCount)
        return;
    EntityRef::FromObject(entity, m_target);
    m_attachJoint = found;
    m_followedJoint = found;
    m_jointOffset = Transform::Set(vec3{0.0f, 0.0f, 0.0f}, quat{0.0f, 0.0f, 0.0f, 1.0f});
    // Joints are evaluated by index: a level of detail covers those below its count. A joint below
    // the coarsest count is available at every level and needs no offset.
    const u32 coarsest = rig.GetLastLevelJointCount();
    // Climbs towards the root and gathers the bind pose on the way. With a coarsest count of 20
    // and joint 40 under 22 under 9, the offset becomes bind(22) * bind(40) and joint 9 is
    // followed. The parent goes on the left, so the order of the product matters.
    while (m_followedJoint != Rig::kNoJoint && m_followedJoint >= coarsest)
    {
        Transform local;
        JointTransform::Assign(local, rig.bindPose[m_followedJoint]);
        m_jointOffset = Transform::Multiply(local, m_jointOffset);
        const s16 parent = rig.parents[m_followedJoint];
        // Past the root there is nothing to follow, and the offset then holds the joint's full
        // bind pose in model space.
        m_followedJoint = parent < 0 ? Rig::kNoJoint : u8(parent);
    }
}

bool ParticleEventInstance::GetJointWorldTransform(EffectTransform& out)
{
    // Resolved on each call, since the target may vanish while the effect plays. On failure out is
    // left untouched.
    Entity* entity = m_target.Get();
    Skeleton* pose = TargetPose(entity);
    if (!pose)
        return false;
    const Rig& rig = *pose->GetRig();
    Transform model;
    // The joint's own animated pose is used while the current level covers it. Joint 40 is read
    // directly at a level of 60 joints, but at one of 20 it is rebuilt from its followed ancestor
    // and the bind offset, so animation between the two is lost there.
    if (m_attachJoint < rig.GetLevelJointCount(pose->GetCurrentLod()))
        pose->GetJointModelTransform(m_attachJoint, model);
    else if (m_followedJoint != kNoJoint)
    {
        pose->GetJointModelTransform(m_followedJoint, model);
        model = Transform::Multiply(model, m_jointOffset);
    }
    else
        model = m_jointOffset;
    CoTransform* placed = CoTransform::Find(entity);
    // From model space to world space; an entity without a CoTransform has its model space taken
    // as the world.
    const Transform world = placed ? Transform::Multiply(placed->GetWorldTransform(), model) : model;
    out.position = world.position;
    out.rotation = world.rotation;
    return true;
}

void ParticleEventInstance::ApplyTransform(const EffectTransform& moved)
{
    EffectTransform joint;
    // Falls back to the given transform when no joint is bound or the target is gone. Called from
    // Update, that is the last stored place, so the emitter stays where the joint last was.
    transform = m_attachJoint != kNoJoint && GetJointWorldTransform(joint) ? joint : moved;
    if (ParticleSystemInstance* s = System())
        SetParticleTransform(*s, transform.position, transform.rotation);
}

void ParticleEventInstance::Start()
{
    // Placed before emission begins, so the first particles come from the joint or the latest
    // effect transform.
    ApplyTransform(transform);
    ParticleSystemInstance* s = System();
    // A system that is finished or released is not revived.
    if (!s || s->state == kParticleReleased || s->state == kParticleFinished)
        return;
    s->state = kParticleEmitting;
    CommitParticleTransform(*s);
}

void ParticleEventInstance::Stop()
{
    ParticleSystemInstance* s = System();
    // Stop does not replace a finished state, whereas Finish below is also accepted by a stopped
    // system.
    if (s && s->state != kParticleReleased && s->state != kParticleFinished)
        s->pendingState = kParticleStopped;
}

void ParticleEventInstance::Finish()
{
    ParticleSystemInstance* s = System();
    if (s && s->state != kParticleReleased)
        s->pendingState = kParticleFinished;
}

void ParticleEventInstance::SetTransform(const EffectTransform& moved)
{
    ApplyTransform(moved);
}

bool ParticleEventInstance::IsLive()
{
    return System() != nullptr;
}

s32 ParticleEventInstance::Update(float dt)
{
    (void)dt;
    ParticleSystemInstance* s = System();
    if (!s)
        return kEventFinished;
    // The effect may stand still while the joint is animated, so the joint is read again on each
    // update.
    if (m_attachJoint != kNoJoint && s->state != kParticleReleased && s->state != kParticleIdle)
        ApplyTransform(transform); // the emitter follows the animated joint
    // The particle state is handed back unconverted as the event's state.
    return s->state;
}

s32 ParticleEventInstance::UpdateMoved(float dt, const EffectTransform& moved)
{
    (void)dt;
    ParticleSystemInstance* s = System();
    if (!s)
        return kEventFinished;
    // Nothing is sent to an idle or released system. The place is stored, and Start applies it
    // when an idle system begins.
    if (s->state == kParticleReleased || s->state == kParticleIdle)
        transform = moved;
    else
        ApplyTransform(moved);
    return s->state;
}

void ParticleEventInstance::SetSourceEntity(s32 entity, const vec3& offset)
{
    if (ParticleSystemInstance* s = System())
        SetParticleGoal(*s, entity, offset);
}

void ParticleEventInstance::UnloadResources()
{
    // Goes through the event, which holds the handle; the instance has no copy of its own.
    if (const auto* event = static_cast<const ParticleEvent*>(GetEvent()))
        RsHandleWord::UnloadIfUnused(event->ParticleSystem.GetWord(), ParticleSystemData::GetResourceType());
}

void ParticleEventInstance::SetColor(const vec3& color)
{
    if (ParticleSystemInstance* s = System())
        s->color = color;
}

void ParticleEventInstance::SetSpline(const HermitePath* spline)
{
    if (ParticleSystemInstance* s = System())
        SetParticleSpline(*s, spline);
}

void ParticleEventInstance::SetFadeDistances(const Range<float>& distances)
{
    if (ParticleSystemInstance* s = System())
        SetParticleFadeDistances(*s, distances.min, distances.max);
}

void ParticleEventInstance::SetTint(const vec4& tint)
{
    if (ParticleSystemInstance* s = System())
        s->tint = tint;
}

void ParticleEventInstance::SetFade(float fade)
{
    if (ParticleSystemInstance* s = System())
        s->fade = fade;
}

void ParticleEventInstance::SetPhase(float phase)
{
    // The phase is written to the sort bias and so replaces any value that was there.
    if (ParticleSystemInstance* s = System())
        s->sortBias = phase;
}

void ParticleEventInstance::ChainSystems(const Array<EventInstance*>& events)
{
    ParticleManager* manager = ParticleManager::Get();
    if (!manager)
        return;
    ParticleEventInstance* previous = nullptr;
    for (EventInstance* event : events)
    {
        // Skipped events do not break the chain: the live ones on either side are linked to each
        // other.
        if (!event || !event->DrivesParticles() || !event->IsLive())
            continue;
        // The cast is unchecked and relies on DrivesParticles being true for this class alone.
        // Another event class that returns true would be read as the wrong type.
        auto* particle = static_cast<ParticleEventInstance*>(event);
        // Links go pair by pair: systems A, B and C give A-B and B-C, and a single live system
        // gets no link.
        if (previous)
            manager->LinkSystems(previous->system, particle->system);
        previous = particle;
    }
}
