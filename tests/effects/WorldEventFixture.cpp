/*
 * Runs the effect manager over two simulation worlds, the first with physics, and gives tests the
 * means to build and spawn effects, place entities and boxes, and count the entities left. Effects
 * and worlds are looked up through static pointers into the fixture, which SetUp fills before it
 * installs the world lookup or creates the manager. Destruction is deferred, so Step flushes after
 * each update. TearDown ends the users of a resource before the resource itself: effect instances,
 * entities, bodies, worlds, then shapes, rig and effects.
 */
#include "WorldEventFixture.h"

#include "anim/component/CoSkeleton.h"
#include "core/EntityHandleTable.h"
#include "effects/EventSupport.h"
#include "physics/BulletMath.h"
#include "physics/CollisionFilter.h"
#include "physics/PhysicsObjects.h"
#include "physics/PhysicsWorld.h"
#include "reflection/TextInputDataStream.h"
#include "sim/Component.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"
#include "tests/anim/AnimTestRig.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>

#include <cstring>

namespace
{
std::map<u32, Effect*>* s_worldEventEffects = nullptr;
// Indexed by world number and not owning: m_worlds holds the worlds, and TearDown clears these
// entries after freeing them.
SimWorld* s_eventWorlds[2] = {nullptr, nullptr};

const Effect* ResolveWorldEventEffect(RsHandle handle)
{
    auto found = s_worldEventEffects->find(handle.GetRow());
    return found == s_worldEventEffects->end() ? nullptr : found->second;
}

SimWorld* FindEventWorld(s32 index)
{
    // Any index but 0 and 1 gives null, negative ones included.
    return index >= 0 && index < 2 ? s_eventWorlds[index] : nullptr;
}
} // namespace

// Defined here as well because a constructor contains the code that destroys the members already
// built if it throws, and that needs their complete types.
WorldEventTest::WorldEventTest() = default;
WorldEventTest::~WorldEventTest() = default;

void WorldEventTest::SetUp()
{
    EntityHandleTable::Create();
    CoTransform::StaticType();
    CoSkeleton::StaticType();
    Entity::ForgetKnownClasses();
    RegisterEffectLayer();
    s_worldEventEffects = &m_effects;
    Effect::SetResolver(&ResolveWorldEventEffect);
    EffectManager::Create();
    Physics::InitCollision(nullptr);
    m_physics = new PhysicsWorld(vec3(-64.0f, -64.0f, -64.0f), vec3(64.0f, 64.0f, 64.0f), false);
    for (s32 i = 0; i < 2; ++i)
    {
        // Only world 0 gets the physics world, so the boxes of AddBox do not exist for effects
        // spawned in world 1.
        m_worlds[i] = std::make_unique<SimWorld>(i, i == 0 ? m_physics : nullptr);
        m_worlds[i]->Initialize();
        m_worlds[i]->SetSimulating(true);
        s_eventWorlds[i] = m_worlds[i].get();
    }
    Prototype::SetWorldLookup(&FindEventWorld);
}

void WorldEventTest::TearDown()
{
    EffectManager::Destroy();
    for (auto& world : m_worlds)
    {
        // Killing only marks the entities; the flushes here and below destroy them while their
        // worlds, rig and physics still exist.
        world->KillAllNamedEntities();
        world->FlushPendingDestroys();
    }
    Component::FlushPendingDestroys();
    Prototype::SetWorldLookup(nullptr);
    // Bodies leave the physics world before they are deleted, and while world 0 is still there.
    // Their shapes follow later, since a Bullet body only points to its shape.
    for (auto& body : m_bodies)
        m_physics->RemoveCollisionObject(body.get());
    m_bodies.clear();
    for (auto& world : m_worlds)
        world.reset();
    m_shapes.clear();
    m_rig.reset();
    Physics::ShutdownCollision();
    s_eventWorlds[0] = s_eventWorlds[1] = nullptr;
    for (auto& entry : m_effects)
        delete entry.second;
    Effect::SetResolver(nullptr);
    SetEffectOptionsSource(nullptr);
    EntityHandleTable::Destroy();
}

RsHandle WorldEventTest::AddEffect(u32 row, std::initializer_list<fx::Event*> events, float durationScale)
{
    // The map entry is what TearDown deletes, so give each effect of a test a row of its own.
    Effect* effect = new Effect();
    effect->DurationScale = durationScale;
    Array<fx::Event*> timeline(MemoryTag::Effect);
    for (fx::Event* event : events)
        timeline.Add(event);
    effect->SetTimeline(timeline);
    m_effects[row] = effect;
    return RsHandle::FromRow(row);
}

EffectHandle WorldEventTest::Spawn(RsHandle effect, const vec3& position, s32 target, float durationMultiplier,
                                   s32 worldIndex)
{
    EffectSpawn spawn;
    spawn.effect = effect;
    spawn.position = position;
    spawn.target = target;
    spawn.durationMultiplier = durationMultiplier;
    spawn.worldIndex = worldIndex;
    return EffectManager::Get()->SpawnEffect(spawn);
}

EffectInstance* WorldEventTest::Instance(const EffectHandle& handle) const
{
    return static_cast<EffectInstance*>(EffectManager::Get()->GetInstance(handle));
}

void WorldEventTest::Step(float dt)
{
    // Entities that the update marks for destruction are gone when Step returns, in both worlds.
    // An Entity pointer taken before a Step may therefore dangle after it; find the entity again
    // with FindLive.
    EffectManager::Get()->Update(dt);
    for (auto& world : m_worlds)
        world->FlushPendingDestroys();
    Component::FlushPendingDestroys();
}

void WorldEventTest::AddBox(const vec3& centre, const vec3& half)
{
    // Bullet takes half extents: a half of (1, 1, 1) makes a box 2 units wide, reaching 1 unit
    // from the centre on each axis.
    m_shapes.push_back(std::make_unique<btBoxShape>(ToBt(half)));
    // Mass 0 makes the body static. With no motion state, Bullet takes the pose from
    // m_startWorldTransform, so the origin must be set before the body is constructed.
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, m_shapes.back().get());
    info.m_startWorldTransform.setOrigin(ToBt(centre));
    auto* body = new LWRigidBody(info);
    m_bodies.emplace_back(body);
    m_physics->AddRigidBody(body, kLAYER_Fixed);
}

Entity* WorldEventTest::MakeSkeletonTarget(const vec3& position)
{
    // Built on the first call and shared by every skeleton of the test. The components get a bare
    // pointer, so the rig has to outlive their entities.
    if (!m_rig)
    {
        m_rig = std::make_unique<Rig>();
        EXPECT_TRUE(AnimTestRig::BuildFiveJointRig(*m_rig, false));
    }
    Entity* entity = MakeEntity("Walker", position);
    auto* skeleton = new CoSkeleton();
    skeleton->SetRig(m_rig.get());
    entity->AddComponent(skeleton);
    return entity;
}

Entity* WorldEventTest::MakeEntity(const char* name, const vec3& position, CoTransform** placed)
{
    Entity* entity = Entity::Create(Name::Intern(name), m_worlds[0].get(), nullptr);
    auto* transform = new CoTransform();
    entity->AddComponent(transform);
    transform->SetWorldPosition(position);
    if (placed)
        *placed = transform;
    return entity;
}

Entity* WorldEventTest::FindLive(const char* prototypeName, u32 index) const
{
    Entity* found = nullptr;
    // The visit cannot stop early, so the first match is kept and later ones are passed over: with
    // matches in slots 3 and 7, the entity in slot 3 is returned.
    ForEachLive(prototypeName, index, [&](Entity* entity) { found = found ? found : entity; });
    return found;
}

u32 WorldEventTest::CountLive(const char* prototypeName, u32 index) const
{
    u32 count = 0;
    ForEachLive(prototypeName, index, [&](Entity*) { ++count; });
    return count;
}

RTTIObject* WorldEventTest::ReadObject(const char* text, const RTTIType* type)
{
    TextInputDataStream in(text, int(std::strlen(text)));
    RTTIObject* read = nullptr;
    const bool ok = RTTIObject::CreateFromStream(in, read, type);
    // A failed expectation does not end the test. An object read with stream errors is still
    // returned, and null comes back only when the creation itself fails, so callers should check
    // for it.
    EXPECT_TRUE(ok && !in.HasErrors()) << text;
    return ok ? read : nullptr;
}
