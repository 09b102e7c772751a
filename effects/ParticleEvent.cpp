#include "effects/ParticleEvent.h"

#include "effects/EffectInstance.h"
#include "reflection/TypedAttribute.h"

void ParticleEvent::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<RsRef<ParticleSystemData>>("ParticleSystem", false,
                                                               QUILL_MEMBER_POSITION(ParticleEvent, ParticleSystem)));
    list.Add(new ReferenceAttribute<Name>("AttachJoint", false, QUILL_MEMBER_POSITION(ParticleEvent, AttachJoint)));
    auto* order = new ReferenceAttribute<s32>("SortOrder", false, QUILL_MEMBER_POSITION(ParticleEvent, SortOrder));
    order->SetDefault(0);
    order->AddFlags(kAttrOmitDefault);
    list.Add(order);
}
QUILL_RTTI_DEFINE(ParticleEvent, fx::Event, MemoryTag::Effect, RTTICreate<ParticleEvent>,
                  &ParticleEvent::DeclareAttributes, nullptr)

EventInstance* ParticleEvent::CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask,
                                             const EffectTransform& parent, float scale, s32 worldIndex, s32 target)
{
    if ((kindMask & kEventParticle) == 0)
        return nullptr;
    auto* instance = new ParticleEventInstance(parent, target, owner, eventIndex, worldIndex);
    ParticleManager* manager = ParticleManager::Get();
    if (IsEventFiltered(*this) || !manager)
        return instance; // no system: finished at its first update
    const Effect* effect = Effect::Resolve(owner.effect);
    ParticlePlacement placement;
    placement.position = parent.position;
    placement.rotation = parent.rotation;
    placement.localOffset = Position * scale;
    placement.localRotation = Orientation;
    placement.priority = SortOrder;
    placement.sortBias = effect ? effect->SortBias : 0.0f;
    placement.durationScale = owner.durationScale;
    placement.worldIndex = u8(worldIndex);
    instance->system = manager->CreateSystem(ParticleSystem, placement);
    if (effect && effect->SimTicking)
        manager->RegisterSimTicked(instance->system);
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
    if (s && s->state != kParticleReleased)
        s->pendingState = kParticleReleaseRequested;
}

ParticleSystemInstance* ParticleEventInstance::System() const
{
    ParticleManager* manager = ParticleManager::Get();
    return manager ? manager->Resolve(system) : nullptr;
}

void ParticleEventInstance::ApplyTransform(const EffectTransform& moved)
{
    transform = moved;
    if (ParticleSystemInstance* s = System())
        SetParticleTransform(*s, transform.position, transform.rotation);
}

void ParticleEventInstance::Start()
{
    ApplyTransform(transform);
    ParticleSystemInstance* s = System();
    if (!s || s->state == kParticleReleased || s->state == kParticleFinished)
        return;
    s->state = kParticleEmitting;
    CommitParticleTransform(*s);
}

void ParticleEventInstance::Stop()
{
    ParticleSystemInstance* s = System();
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
    return s ? s->state : kEventFinished;
}

s32 ParticleEventInstance::UpdateMoved(float dt, const EffectTransform& moved)
{
    (void)dt;
    ParticleSystemInstance* s = System();
    if (!s)
        return kEventFinished;
    if (s->state == kParticleReleased || s->state == kParticleIdle)
        transform = moved;
    else
        ApplyTransform(moved);
    return s->state;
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
        if (!event || !event->DrivesParticles() || !event->IsLive())
            continue;
        auto* particle = static_cast<ParticleEventInstance*>(event);
        if (previous)
            manager->LinkSystems(previous->system, particle->system);
        previous = particle;
    }
}
