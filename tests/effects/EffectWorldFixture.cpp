/*
 * Builds a small simulation world for each test, plays effects in it and takes it down again.
 * Effects come from text or from ready-made events and are kept in a map by row. The handles given
 * out carry just that row, and the resolver installed in SetUp turns them back into effects when
 * the manager needs them. Spawn, InstanceOf and the entity helpers therefore work only between
 * SetUp and TearDown.
 */
#include "tests/effects/EffectWorldFixture.h"

#include "input/camera/CameraManager.h"
#include "input/camera/CoCamera.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

namespace
{
// The resolver is a plain function with no fixture argument, so it reaches the current test's map
// through this pointer.
std::map<u32, Effect*>* s_fixtureEffects = nullptr;

const Effect* ResolveFixtureEffect(RsHandle handle)
{
    // A lookup with find leaves the map unchanged, so an unknown row gives null and adds no empty
    // entry.
    auto found = s_fixtureEffects->find(handle.GetRow());
    return found == s_fixtureEffects->end() ? nullptr : found->second;
}
} // namespace

void HoldEvent::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<float>("Duration", false, QUILL_MEMBER_POSITION(HoldEvent, Duration)));
}
QUILL_RTTI_DEFINE(HoldEvent, fx::Event, MemoryTag::Effect, RTTICreate<HoldEvent>, &HoldEvent::DeclareAttributes, nullptr)

EventInstance* HoldEvent::CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask,
                                         const EffectTransform& parent, float scale, s32 worldIndex, s32 target)
{
    (void)kindMask;
    (void)scale;
    // The duration is handed over as authored; neither the scale nor the kind mask changes it.
    return new HoldEventInstance(Duration, parent, target, owner, eventIndex, worldIndex);
}

HoldEventInstance::HoldEventInstance(float duration_, const EffectTransform& parent, s32 target_, EffectInstance& owner_,
                                     s32 eventIndex_, s32 worldIndex_)
    : EventInstance(parent, target_, owner_, eventIndex_, worldIndex_), duration(duration_)
{
}

s32 HoldEventInstance::Update(float dt)
{
    if (state == kEventRunning)
    {
        age += dt;
        // With a duration of 0.5 and steps of 0.25, the second running update finishes the event.
        // Zero finishes in the first, and a negative duration runs until Stop or Finish.
        if (duration >= 0.0f && age >= duration)
            state = kEventFinished;
    }
    return state;
}

void EffectWorldFixture::SetUp()
{
    RegisterEffectLayer();
    (void)HoldEvent::StaticType();
    EntityHandleTable::Create();
    m_world = new SimWorld(s32(WorldType::WORLD_Game), nullptr);
    m_world->Initialize();
    s_fixtureEffects = &m_effects;
    Effect::SetResolver(&ResolveFixtureEffect);
    EffectManager::Create();
}

void EffectWorldFixture::TearDown()
{
    CameraManager::Get().Shutdown();
    // The manager goes before the effects are deleted, since instances are made from the events
    // those effects hold.
    EffectManager::Destroy();
    delete m_world;
    Component::FlushPendingDestroys();
    EntityHandleTable::Destroy();
    for (auto& entry : m_effects)
        delete entry.second;
    Effect::SetResolver(nullptr);
    s_fixtureEffects = nullptr;
}

RTTIObject* EffectWorldFixture::ReadObject(const std::string& text, const RTTIType* type)
{
    TextInputDataStream in(text.c_str(), int(text.size()));
    RTTIObject* read = nullptr;
    const bool ok = RTTIObject::CreateFromStream(in, read, type);
    // A failed expectation marks the test but does not leave the function, so callers must still
    // handle null.
    EXPECT_TRUE(ok && !in.HasErrors()) << text;
    return ok ? read : nullptr;
}

RsHandle EffectWorldFixture::AddEffect(u32 row, const std::string& text)
{
    Effect* effect = DynamicCast<Effect>(ReadObject(text, Effect::StaticType()));
    if (!effect)
        return RsHandle();
    // A new row starts as null, which delete ignores; a reused row frees its former effect, so
    // nothing may still be playing it.
    delete m_effects[row];
    m_effects[row] = effect;
    return RsHandle::FromRow(row);
}

RsHandle EffectWorldFixture::AddEffectOf(u32 row, std::initializer_list<fx::Event*> events)
{
    auto* effect = new Effect();
    Array<fx::Event*> timeline(MemoryTag::Effect);
    for (fx::Event* event : events)
        timeline.Add(event);
    effect->SetTimeline(timeline);
    delete m_effects[row];
    m_effects[row] = effect;
    return RsHandle::FromRow(row);
}

Entity* EffectWorldFixture::MakeRenderCamera(const vec3& position)
{
    Entity* player = MakeEntity(vec3{0.0f, 0.0f, 0.0f});
    Entity* camera = Entity::Create(Name::Intern("Camera"), m_world, nullptr);
    auto* view = new CoCamera();
    camera->AddComponent(view);
    view->SetWorldPosition(position);
    CameraManager::Get().AddPlayer(player, camera, nullptr, nullptr);
    return camera;
}

Entity* EffectWorldFixture::MakeEntity(const vec3& position, bool withTransform)
{
    Entity* entity = Entity::Create(Name::Intern("Probe"), m_world, nullptr);
    // Without a transform the position is ignored.
    if (withTransform)
    {
        auto* transform = new CoTransform();
        entity->AddComponent(transform);
        transform->SetWorldPosition(position);
    }
    return entity;
}

EffectInstance* EffectWorldFixture::InstanceOf(const EffectHandle& handle) const
{
    return dynamic_cast<EffectInstance*>(EffectManager::Get()->GetInstance(handle));
}

EffectHandle EffectWorldFixture::Spawn(RsHandle effect, const vec3& position, float durationMultiplier)
{
    EffectSpawn spawn;
    spawn.effect = effect;
    spawn.position = position;
    spawn.worldIndex = m_world->GetIndex();
    spawn.durationMultiplier = durationMultiplier;
    return EffectManager::Get()->SpawnEffect(spawn);
}

void EffectWorldFixture::Flush()
{
    // The world is flushed first, so components queued while its entities go are freed in the same
    // call.
    m_world->FlushPendingDestroys();
    Component::FlushPendingDestroys();
}
