/*
 * Hangs entities and child effects on the particles of one system and keeps them matched from
 * update to update. CreateInstance builds the instance and asks the particle manager for the
 * system, Start sets it emitting, and Update and UpdateMoved run TrackParticles. That pass pairs
 * particles with what they carry by random key, using the tables m_entities and m_childEffects,
 * and SettleDead ends what is left in them without a live particle. The system is known by handle
 * and resolved again in each method, so a null result is an ordinary case. Stop, Finish and the
 * destructor end the carried things before they request a state from the system.
 */
#include "effects/MetaparticleEvent.h"

#include "anim/component/CoSkeleton.h"
#include "anim/data/Rig.h"
#include "anim/pose/Skeleton.h"
#include "effects/EffectInstance.h"
#include "effects/EventSupport.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/RTTIPrototype.h"
#include "reflection/TypedAttribute.h"
#include "render/CoRenderMesh.h"
#include "resources/RsHandleWord.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"
#include "world/DomainManager.h"

#include <cmath>

namespace
{
// The target's root pose with its rig, or null.
Skeleton* RootPose(Entity* entity)
{
    // A pose without a rig or without joint data counts as no pose, so callers can use GetRig() on
    // the result without another test.
    CoSkeleton* skeleton = entity ? entity->GetComponent<CoSkeleton>() : nullptr;
    Skeleton* pose = skeleton ? skeleton->GetRootPose() : nullptr;
    return pose && pose->GetRig() && pose->GetPose() ? pose : nullptr;
}

// Turned along the particle's motion: +Z onto its direction, -Z for a particle at rest.
quat FacingOf(const vec3& velocity)
{
    // Speeds under 0.00001 count as rest, which also keeps the division away from zero. A velocity
    // of (0, 3, 4) has length 5 and gives the direction (0, 0.6, 0.8).
    const float length = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z);
    return quat::FromZAxisTo(length < 0.00001f ? vec3{0.0f, 0.0f, -1.0f} : velocity / length);
}

// Turns a stored handle into the instance behind it. Handles are kept across updates while the
// instance may have ended, so callers resolve again at each use and test for null.
EffectInstance* Resolve(const EffectHandle& handle)
{
    EffectManager* manager = EffectManager::Get();
    return manager && !handle.IsEmpty() ? static_cast<EffectInstance*>(manager->GetInstance(handle)) : nullptr;
}
} // namespace

// ---- MetaparticleEvent ----

MetaparticleEvent::~MetaparticleEvent()
{
    // Gives back the one reference the event counts. Instances hold their own, so one that
    // outlives the event keeps its prototype.
    if (Prototype_)
        Prototype_->Release();
}

// Lists just the members this class adds; ParticleSystem, AttachJoint and SortOrder are declared
// by ParticleEvent. The attribute is called "Prototype" while the member carries a trailing
// underscore.
void MetaparticleEvent::DeclareAttributes(AttributeArray& list)
{
    using Self = MetaparticleEvent;
    list.Add(new ReferenceAttribute<RsRef<Effect>>("ChildEffect", false, QUILL_MEMBER_POSITION(Self, ChildEffect)));
    list.Add(new ReferenceAttribute<RsRef<Effect>>("DeathEffect", false, QUILL_MEMBER_POSITION(Self, DeathEffect)));
    list.Add(new ReferenceAttribute<RTTIPrototype*>("Prototype", false, QUILL_MEMBER_POSITION(Self, Prototype_)));
}
QUILL_RTTI_DEFINE(MetaparticleEvent, ParticleEvent, MemoryTag::Effect, RTTICreate<MetaparticleEvent>,
                  &MetaparticleEvent::DeclareAttributes, nullptr)

EventInstance* MetaparticleEvent::CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask,
                                                 const EffectTransform& parent, float scale, s32 worldIndex,
                                                 s32 target)
{
    if ((kindMask & kEventMetaparticle) == 0)
        return nullptr;
    // Made before the filter test, so a filtered event still yields an instance. Null is returned
    // only when the mask lacks the metaparticle kind.
    auto* instance = new MetaparticleEventInstance(*this, parent, target, owner, eventIndex, worldIndex);
    ParticleManager* manager = ParticleManager::Get();
    if (IsEventFiltered(*this) || !manager)
        return instance; // no system: finished at its first update
    // The system starts out at the effect's transform even with a joint bound; SetTransform puts
    // the emitter on the joint later.
    instance->system = CreateSystemFor(*manager, owner, parent, scale, worldIndex, target);
    return instance;
}

// ---- MetaparticleEventInstance ----

MetaparticleEventInstance::MetaparticleEventInstance(const MetaparticleEvent& event, const EffectTransform& parent,
                                                     s32 target_, EffectInstance& owner_, s32 eventIndex_,
                                                     s32 worldIndex_)
    : EventInstance(parent, target_, owner_, eventIndex_, worldIndex_), m_childEffect(event.ChildEffect),
      m_deathEffect(event.DeathEffect), m_prototype(event.Prototype_)
{
    // Matched by the Release in the destructor.
    if (m_prototype)
        m_prototype->AddRef();
    if (event.AttachJoint.IsEmpty())
        return;
    if (Skeleton* pose = RootPose(EventSupport::FindEntity(target)))
    {
        const u8 found = pose->GetRig()->FindJoint(event.AttachJoint, 0);
        // An index at or past jointCount means the name was not found. Keeping kNoJoint then makes
        // SetTransform use the effect's own transform, the same result as for a missing target or
        // skeleton.
        m_attachJoint = found < pose->GetRig()->jointCount ? found : kNoJoint;
    }
}

MetaparticleEventInstance::~MetaparticleEventInstance()
{
    // Ends the carried things while the tables still name them; they are not owned by the particle
    // system and would outlive it otherwise.
    EndCarried(true);
    ParticleSystemInstance* s = System();
    // The system is not freed here. Release is requested through pendingState, and a system
    // already released is left alone.
    if (s && s->state != kParticleReleased)
        s->pendingState = kParticleReleaseRequested;
    if (m_prototype)
        m_prototype->Release();
}

ParticleSystemInstance* MetaparticleEventInstance::System() const
{
    // Null when there is no manager or the handle no longer names a system. Update reports the
    // event finished in that case, and the setters do nothing.
    ParticleManager* manager = ParticleManager::Get();
    return manager ? manager->Resolve(system) : nullptr;
}

void MetaparticleEventInstance::Start()
{
    m_childEffects.Clear();
    m_entities.Clear();
    ParticleSystemInstance* s = System();
    if (!s)
        return;
    // A system that is finished or released is not set emitting again.
    if (s->state != kParticleReleased && s->state != kParticleFinished)
    {
        s->state = kParticleEmitting;
        CommitParticleTransform(*s);
    }
    s->fade = 0.0f; // the particles stay unseen; only what they carry shows
}

s32 MetaparticleEventInstance::Update(float dt)
{
    (void)dt;
    ParticleSystemInstance* s = System();
    if (!s)
        return kEventFinished;
    // Read before the tracking below, so the value tested and returned is the one the system had
    // when this update began.
    const s32 state = s->state;
    // With no joint bound there is nothing to follow, and the emitter stays where the last move
    // put it.
    if (m_attachJoint != kNoJoint && state != kParticleReleased && state != kParticleIdle)
        SetTransform(transform);
    TrackParticles(*s);
    // TrackParticles returns early for an empty system and leaves both tables as they were. Once
    // the system is released, this call ends whatever they still hold.
    if (state == kParticleReleased)
        SettleDead();
    return state;
}

s32 MetaparticleEventInstance::UpdateMoved(float dt, const EffectTransform& moved)
{
    ParticleSystemInstance* s = System();
    if (!s)
        return kEventFinished;
    // An idle or released system has its new place recorded in the instance but its emitter is not
    // moved.
    if (s->state != kParticleReleased && s->state != kParticleIdle)
        SetTransform(moved);
    else
        transform = moved;
    const s32 state = s->state;
    TrackParticles(*s);
    if (state == kParticleReleased)
        SettleDead();
    (void)dt;
    return state;
}

void MetaparticleEventInstance::SetTransform(const EffectTransform& moved)
{
    // Stored first as the fallback: if the target or its pose is gone, the emitter goes to the
    // effect's transform instead of the joint's.
    transform = moved;
    if (m_attachJoint != kNoJoint)
    {
        Entity* entity = EventSupport::FindEntity(target);
        if (Skeleton* pose = RootPose(entity))
        {
            Transform model;
            pose->GetJointModelTransform(m_attachJoint, model);
            CoTransform* placed = CoTransform::Find(entity);
            // Joint transforms are in model space, so the entity's world transform is applied on
            // top. Without a CoTransform the model-space value is taken as the world one.
            const Transform world = placed ? Transform::Multiply(placed->GetWorldTransform(), model) : model;
            transform = {world.position, world.rotation};
        }
    }
    if (ParticleSystemInstance* s = System())
        SetParticleTransform(*s, transform.position, transform.rotation);
}

EffectHandle MetaparticleEventInstance::SpawnAt(RsHandle spawnedEffect, const vec3& position, const quat& rotation)
{
    EffectHandle spawned;
    EffectManager* manager = EffectManager::Get();
    if (!manager || !spawnedEffect.IsValid())
        return spawned;
    EffectSpawn spawn;
    spawn.effect = spawnedEffect;
    spawn.position = position;
    spawn.rotation = rotation;
    spawn.worldIndex = worldIndex;
    // Child and death effects get the source entity as their target, or -1 while none is set or it
    // no longer exists.
    spawn.target = m_sourceEntity.IsValid() ? m_sourceEntity.Index() : -1;
    return manager->SpawnEffect(spawn);
}

void MetaparticleEventInstance::SpawnDeathEffect(s32 id, const vec3& position, const quat& rotation)
{
    // The mark in m_deathsPlayed is what makes this once per particle. It is set before the spawn,
    // so a spawn that fails is not tried again.
    if (!m_deathEffect.IsValid() || m_deathsPlayed.Find(id))
        return;
    m_deathsPlayed.Set(id, 1);
    (void)SpawnAt(m_deathEffect, position, rotation);
}

// Rebuilds both tables from the live particles. What a particle already carries moves from the
// member table to a local one, and new particles get new things. With 7 and 9 in the old table and
// 9 and 12 alive, 9 moves over, 12 is spawned, and 7 stays behind for SettleDead to end.
void MetaparticleEventInstance::TrackParticles(ParticleSystemInstance& s)
{
    const u32 n = s.count;
    // A system keeps its particles in one of two layouts. When particles64 is set it is used, and
    // the common Particle is its member p.
    const Particle* particles = s.particles64 ? nullptr : s.particles48;
    if (n == 0 || (!particles && !s.particles64))
        return;
    const ParticleSystemData* data = s.data;
    HashTable<s32, EffectHandle> childEffects(MemoryTag::Effect);
    HashTable<s32, EntityRef> entities(MemoryTag::Effect);
    childEffects.Reserve(n);
    entities.Reserve(n);
    static const Name s_name = Name::Intern("MetaparticleEvent");
    // The world is needed only to create entities, so it is not looked up without a prototype.
    SimWorld* world = m_prototype ? EventSupport::FindWorld(worldIndex, s_name) : nullptr;
    for (u32 i = 0; i < n; ++i)
    {
        const Particle& p = s.particles64 ? s.particles64[i].p : particles[i];
        // The random key is the particle's identity between updates, since nothing here relies on
        // its place in the array staying the same.
        const s32 id = s32(p.randomKey);
        // Particle positions are relative to the emitter, while entities and effects are placed in
        // the world.
        const vec3 position = p.position + s.emitterPosition;
        const quat rotation = FacingOf(p.velocity);
        // Share of the lifetime used up, held to 0..1. Age 1.5 with invLifetime 0.5 gives 0.75;
        // age 3 would give 1.5 and is cut to 1. A NaN fails the first comparison and becomes 0.
        float h = p.age * p.invLifetime;
        h = h > 0.0f ? (h < 1.0f ? h : 1.0f) : 0.0f;
        const float alpha = data ? EvaluateParticleCurve(data->Alpha, h, 0.0f) : 1.0f;

        EntityRef* carried = m_entities.Find(id);
        // Looking in the new table too covers two live particles with the same key: the first one
        // gets the entity and the second adds none.
        if (m_prototype && !carried && !entities.Find(id))
        {
            Entity* entity = Prototype::CreateEntity(world, m_prototype, DomainManager::GetKnownDomain(kKD_GameMission),
                                                     true, position, rotation, 1.0f);
            if (entity)
            {
                EntityRef handle;
                EntityRef::FromObject(entity, handle);
                entities.Set(id, handle);
            }
        }
        else if (carried)
        {
            // An entity that was destroyed elsewhere is not carried over to the new table.
            if (Entity* entity = carried->Get())
            {
                entities.Set(id, *carried);
                if (CoTransform* placed = CoTransform::Find(entity))
                {
                    placed->SetWorldPosition(position);
                    placed->SetWorldRotation(rotation);
                }
                if (auto* mesh = entity->GetComponent<CoRenderMesh>())
                {
                    mesh->SetUniformScale(p.size);
                    mesh->opacity = alpha;
                }
            }
            // Removed whether or not the entity still exists, so what remains after the loop has
            // no live particle. The pointer carried refers into this table and must not be used
            // past this line.
            m_entities.Remove(id);
        }

        EffectHandle* child = m_childEffects.Find(id);
        if (m_childEffect.IsValid() && !child && !childEffects.Find(id))
        {
            const EffectHandle spawned = SpawnAt(m_childEffect, position, rotation);
            childEffects.Set(id, spawned);
            // Started and faded at once, so the child does not spend its first update at a
            // different alpha from its particle.
            if (EffectInstance* instance = Resolve(spawned))
            {
                instance->Start();
                instance->SetFade(alpha);
            }
        }
        else if (child)
        {
            if (EffectInstance* instance = Resolve(*child))
            {
                childEffects.Set(id, *child);
                EffectManager::MoveInstance(rotation, position, *instance);
                instance->SetFade(alpha);
                // The child can end before its particle does. The death effect then plays now, and
                // its mark stops SettleDead from playing it again when the particle dies.
                if (instance->state == EffectInstanceBase::kFinishing)
                    SpawnDeathEffect(id, position, rotation);
            }
            m_childEffects.Remove(id);
        }
    }
    // Must run before the new tables are taken over: at this point the member tables hold only the
    // leftovers of dead particles.
    SettleDead();
    m_entities.Clear();
    m_entities = entities;
    m_childEffects.Clear();
    m_childEffects = childEffects;
    // Only particles that still live keep their mark.
    HashTable<s32, u8> played(MemoryTag::Effect);
    // Comes after SettleDead, which still needs the old marks, and after m_childEffects has been
    // replaced, which tells who lives. Dropping the others lets a later particle with the same key
    // play its own death effect.
    for (auto& entry : m_deathsPlayed)
        if (m_childEffects.Find(entry.key))
            played.Set(entry.key, 1);
    m_deathsPlayed = played;
}

// A particle's death effect plays once: its child effect is forgotten once finished here, so a
// dead system's later updates do not finish it and play the death effect again.
void MetaparticleEventInstance::SettleDead()
{
    // The entities stay in the table here, so a later call may meet them again; the pending test
    // prevents a second Destroy.
    for (auto& entry : m_entities)
        if (Entity* entity = entry.value.Get())
            if (!entity->IsDestroyPending())
                entity->Destroy();
    for (auto& entry : m_childEffects)
        if (EffectInstance* instance = Resolve(entry.value))
        {
            // The particle is gone, so the place comes from the child, which was last moved along
            // with it.
            SpawnDeathEffect(entry.key, instance->position, instance->rotation);
            instance->Finish();
        }
    m_childEffects.Clear();
}

// Unlike SettleDead this plays no death effect: the event is ending, not a single particle.
void MetaparticleEventInstance::EndCarried(bool graceful)
{
    for (auto& entry : m_entities)
        if (Entity* entity = entry.value.Get())
            if (!entity->IsDestroyPending())
                entity->Destroy();
    for (auto& entry : m_childEffects)
        if (EffectInstance* instance = Resolve(entry.value))
        {
            if (graceful)
                instance->Finish();
            else
                instance->Stop();
        }
    m_entities.Clear();
    m_childEffects.Clear();
}

void MetaparticleEventInstance::Stop()
{
    EndCarried(false);
    ParticleSystemInstance* s = System();
    // A finished system is not put back to stopped.
    if (s && s->state != kParticleReleased && s->state != kParticleFinished)
        s->pendingState = kParticleStopped;
}

void MetaparticleEventInstance::Finish()
{
    EndCarried(true);
    ParticleSystemInstance* s = System();
    // Only a released system is skipped, so Finish also takes effect after Stop.
    if (s && s->state != kParticleReleased)
        s->pendingState = kParticleFinished;
}

void MetaparticleEventInstance::UnloadResources()
{
    if (const auto* event = static_cast<const MetaparticleEvent*>(GetEvent()))
        RsHandleWord::UnloadIfUnused(event->ParticleSystem.GetWord(), ParticleSystemData::GetResourceType());
    const RsTypeDescriptor* effects = Rs_DescriptorRegistry::FindByName("Effect");
    // These handles were copied from the event at construction, so this part works without the
    // event.
    RsHandleWord::UnloadIfUnused(m_childEffect.GetWord(), effects);
    RsHandleWord::UnloadIfUnused(m_deathEffect.GetWord(), effects);
    m_entities.Clear();
    m_childEffects.Clear();
}

void MetaparticleEventInstance::SetSourceEntity(s32 entity, const vec3& offset)
{
    // Kept even when there is no system, because SpawnAt passes it to effects spawned later. Those
    // already spawned keep the target they were given.
    EntityRef::FromObject(EventSupport::FindEntity(entity), m_sourceEntity);
    m_sourceOffset = offset;
    if (ParticleSystemInstance* s = System())
        SetParticleGoal(*s, entity, offset);
}

void MetaparticleEventInstance::SetColor(const vec3& color)
{
    if (ParticleSystemInstance* s = System())
        s->color = color;
}

void MetaparticleEventInstance::SetSpline(const HermitePath* spline)
{
    if (ParticleSystemInstance* s = System())
        SetParticleSpline(*s, spline);
}

void MetaparticleEventInstance::SetTint(const vec4& tint)
{
    if (ParticleSystemInstance* s = System())
        s->tint = tint;
}

void MetaparticleEventInstance::SetFadeDistances(const Range<float>& distances)
{
    if (ParticleSystemInstance* s = System())
        SetParticleFadeDistances(*s, distances.min, distances.max);
}
