#include "ParticleFixture.h"

#include "anim/component/AnimSystems.h"
#include "anim/component/CoSkeleton.h"
#include "anim/data/JointTransform.h"
#include "anim/data/Rig.h"
#include "anim/pose/Pose.h"
#include "anim/pose/Skeleton.h"
#include "core/EntityHandleTable.h"
#include "core/HermitePath.h"
#include "core/Log.h"
#include "core/ThreadPool.h"
#include "nav/CoSpline.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimHooks.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "tests/anim/AnimTestRig.h"
#include "effects/EffectInstance.h"
#include "effects/ParticleEvent.h"
#include "effects/particles/ParticleManager.h"
#include "effects/particles/ParticleRenderer.h"
#include "effects/particles/ParticleSnapshot.h"
#include "render/FrameArenaPool.h"
#include "render/RenderResourceCache.h"
#include "render/SceneFrame.h"
#include "render/records/DeviceRsManager.h"
#include "render/records/Texture.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_Mount.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace
{
std::map<u32, const ParticleSystemData*>* s_managerData = nullptr;
std::map<u32, Effect*>* s_managerEffects = nullptr;

const ParticleSystemData* ResolveManagerData(RsHandle handle)
{
    auto found = s_managerData->find(handle.GetRow());
    return found == s_managerData->end() ? nullptr : found->second;
}

const Effect* ResolveManagerEffect(RsHandle handle)
{
    auto found = s_managerEffects->find(handle.GetRow());
    return found == s_managerEffects->end() ? nullptr : found->second;
}

class ParticleManagerTest : public ParticleTest
{
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        s_managerData = &m_dataTable;
        s_managerEffects = &m_effects;
        ParticleManager::SetDataResolver(&ResolveManagerData);
        Effect::SetResolver(&ResolveManagerEffect);
        RegisterEffectLayer();
        EffectManager::Create();
        m_data = MakeData();
        m_data->DurationType = kDURATION_Infinite;
        m_data->Duration = 2.0f;
        m_data->ParticleRate = ConstantCurve(60.0f, 20.0f);
        m_data->ParticleLifetime = ConstantCurve(0.5f, 0.2f);
        m_data->InitialSpeed = ConstantCurve(2.0f, 1.0f);
        m_data->DirectionCone = {0.0f, 45.0f};
        m_data->ScaleX = ConstantCurve(0.2f);
        m_data->ScaleY = ConstantCurve(1.0f);
        m_data->Alpha = ConstantCurve(1.0f);
        m_data->EmitterType_ = kEMITTER_Sphere;
        m_data->EmitterLength = ConstantCurve(1.0f);
        // A resident albedo: a system without one is never drawn.
        const u32 albedo = m_rows.AddRows(1, nullptr, 0);
        m_rows.GetRow(albedo)->instance = reinterpret_cast<uptr>(&m_albedoStandIn);
        m_data->Albedo = RsRef<Texture>(RsHandle::FromRow(albedo));
        Derive(*m_data);
        m_dataTable[1] = m_data.get();
    }
    void TearDown() override
    {
        m_rows.GetRow(m_data->Albedo.GetRow())->instance = 0;
        EffectManager::Destroy();
        ParticleManager::Shutdown();
        m_pool.reset();
        for (auto& entry : m_effects)
            delete entry.second;
        ParticleManager::SetDataResolver(nullptr);
        Effect::SetResolver(nullptr);
        ParticleTest::TearDown();
    }

    Rs_InstanceMgr m_rows;
    alignas(16) u64 m_albedoStandIn[4] = {};

    // The manager over a pool of `workers` threads (0: tasks run at once on the caller).
    void Start(u32 workers)
    {
        ParticleManager::Shutdown();
        m_pool.reset();
        m_pool = std::make_unique<ThreadPool>(workers, nullptr, nullptr, nullptr, "particles");
        RandomGenerator generator(21);
        ParticleManager::Initialize(m_pool.get(), 0, generator);
    }

    // An effect of one particle event, of the system at row 1, as the effect at `row`.
    void AddOneSystemEffect(u32 row)
    {
        Effect* effect = new Effect();
        Array<fx::Event*> timeline(MemoryTag::Effect);
        auto* event = new ParticleEvent();
        event->ParticleSystem = RsRef<ParticleSystemData>(RsHandle::FromRow(1));
        timeline.Add(event);
        effect->SetTimeline(timeline);
        m_effects[row] = effect;
    }

    // `n` running systems, each at its own place.
    std::vector<ParticleSystemHandle> Systems(u32 n)
    {
        std::vector<ParticleSystemHandle> handles;
        for (u32 i = 0; i < n; ++i)
        {
            ParticlePlacement placement;
            placement.position = {float(i), 0.0f, 0.0f};
            handles.push_back(
                ParticleManager::Get()->CreateSystem(RsRef<ParticleSystemData>(RsHandle::FromRow(1)), placement));
            ParticleSystemInstance* s = ParticleManager::Get()->Resolve(handles.back());
            s->state = kParticleEmitting;
        }
        return handles;
    }

    // Moves every system a little (so none is deferred), runs one waited pass and maintenance.
    void Pass(u32 tick)
    {
        for (ParticleSystemInstance* s : ParticleManager::Get()->GetSystems())
            SetParticleTransform(*s, s->origin + vec3{0.0f, 0.01f * float(tick % 3), 0.0f}, s->rotation);
        ParticleManager::Get()->UpdateSystems(ParticleManager::List::Systems, 1.0f / 30.0f, false, true, vec3{});
        ParticleManager::Get()->Maintain();
    }

    static std::vector<u8> AllRecords()
    {
        std::vector<u8> bytes;
        for (ParticleSystemInstance* s : ParticleManager::Get()->GetSystems())
        {
            const u8* begin = reinterpret_cast<const u8*>(s->particles48);
            bytes.insert(bytes.end(), begin, begin + size_t(s->count) * sizeof(Particle));
        }
        return bytes;
    }

    std::unique_ptr<ParticleSystemData> m_data;
    std::map<u32, const ParticleSystemData*> m_dataTable;
    std::map<u32, Effect*> m_effects;
    std::unique_ptr<ThreadPool> m_pool;
};
} // namespace

// Batches grow 4, 8, 12, then the rest; two workers give the records a pool without workers
// (every task run at once on the calling thread) gives.
TEST_F(ParticleManagerTest, WorkerBatchesMatchTheInlineUpdate)
{
    std::vector<u8> results[2];
    for (int run = 0; run < 2; ++run)
    {
        Start(run == 0 ? 2u : 0u);
        Systems(30);
        for (u32 tick = 0; tick < 20; ++tick)
        {
            Pass(tick);
            if (tick == 0)
            {
                const Array<u32>& batches = ParticleManager::Get()->GetLastBatchSizes();
                EXPECT_EQ(std::vector<u32>(batches.begin(), batches.end()), (std::vector<u32>{4, 8, 12, 6}));
            }
        }
        results[run] = AllRecords();
    }
    EXPECT_GT(results[0].size(), 30u * 10u * sizeof(Particle));
    EXPECT_TRUE(results[0] == results[1]);
}

// The frame's pass over every system and the rules' pass over the sim-ticked ones return with their
// systems stepped; the pass over the systems the frame's pass set aside (their emitters stood
// still) leaves them to the workers and returns at once, and the next pass waits for them.
TEST_F(ParticleManagerTest, OnlyThePassOverTheSystemsSetAsideDoesNotWait)
{
    Start(1);
    const std::vector<ParticleSystemHandle> handles = Systems(3);
    ParticleManager& particles = *ParticleManager::Get();
    ParticleSystemInstance* still = particles.Resolve(handles[0]);
    ParticleSystemInstance* moving = particles.Resolve(handles[1]);
    particles.RegisterSimTicked(handles[2]);
    ParticleSystemInstance* ticked = particles.Resolve(handles[2]);
    ASSERT_NE(still->flags & kParticleFreeSource, 0u);
    particles.Maintain(); // the placements are committed: from here only a new one is a move

    // The only worker is kept busy elsewhere, so a task nobody waits for stays queued.
    struct Holder final : ThreadPool::Runnable
    {
        void Run(ThreadPool*) override
        {
            started = true;
            while (!release)
                std::this_thread::yield();
        }
        std::atomic<bool> started{false};
        std::atomic<bool> release{false};
    } holder;
    holder.m_group = 1;
    holder.m_queue = 1;
    m_pool->Enqueue(&holder);
    while (!holder.started)
        std::this_thread::yield();

    const float dt = 0.1f;
    SetParticleTransform(*moving, moving->origin + vec3{0.0f, 0.5f, 0.0f}, moving->rotation);
    particles.UpdateSystems(ParticleManager::List::Systems, dt, false, true, vec3{});
    EXPECT_GT(moving->count, 0) << "the frame's pass waits for its tasks";
    EXPECT_EQ(still->totalTime, 0.0f) << "set aside";
    EXPECT_EQ(ticked->totalTime, 0.0f) << "left to the rules";
    particles.Maintain();

    particles.UpdateDeferred(vec3{});
    EXPECT_FLOAT_EQ(still->totalTime, dt) << "prepared with the frame's time";
    EXPECT_EQ(still->count, 0) << "the pass over the systems set aside returned before its task ran";

    particles.UpdateSystems(ParticleManager::List::SimTicked, dt, true, true, vec3{});
    EXPECT_GT(still->count, 0) << "the rules' pass waited for the one before it";
    EXPECT_GT(ticked->count, 0) << "and for its own";
    EXPECT_FLOAT_EQ(moving->totalTime, dt);
    holder.release = true;
    m_pool->WaitGroup(1);
}

// An effect's particle event makes its system through the manager; the system follows the
// effect, stops with it and is destroyed once its last particle has died.
TEST_F(ParticleManagerTest, EffectParticleEventDrivesItsSystem)
{
    Start(2);
    Effect* effect = new Effect();
    Array<fx::Event*> timeline(MemoryTag::Effect);
    auto* event = new ParticleEvent();
    event->ParticleSystem = RsRef<ParticleSystemData>(RsHandle::FromRow(1));
    event->Position = {0.0f, 1.0f, 0.0f};
    timeline.Add(event);
    effect->SetTimeline(timeline);
    m_effects[4] = effect;
    EffectSpawn spawn;
    spawn.effect = RsHandle::FromRow(4);
    spawn.position = {5.0f, 0.0f, 0.0f};
    spawn.scale = 2.0f;
    EffectManager& effects = *EffectManager::Get();
    const EffectHandle handle = effects.SpawnEffect(spawn);
    ASSERT_FALSE(handle.IsEmpty());
    ParticleManager& particles = *ParticleManager::Get();
    ASSERT_EQ(particles.GetSystems().Count(), 1u);
    ParticleSystemInstance* system = particles.GetSystems()[0];
    EXPECT_EQ(system->state, kParticleEmitting);
    EXPECT_EQ(system->emitterPosition, (vec3{5.0f, 2.0f, 0.0f})); // the offset scaled by the spawn scale

    for (int tick = 0; tick < 10; ++tick)
    {
        effects.Update(1.0f / 30.0f);
        particles.UpdateSystems(ParticleManager::List::Systems, 1.0f / 30.0f, false, true, vec3{});
        particles.UpdateSystems(ParticleManager::List::Deferred, 1.0f / 30.0f, false, true, vec3{});
        particles.Maintain();
    }
    EXPECT_GT(system->count, 0);
    EffectManager::MoveInstance(quat{0.0f, 0.0f, 0.0f, 1.0f}, vec3{-3.0f, 0.0f, 0.0f}, *effects.GetInstance(handle));
    effects.Update(1.0f / 30.0f);
    EXPECT_EQ(system->origin, (vec3{-3.0f, 0.0f, 0.0f}));

    effects.StopEffect(handle, true);
    EXPECT_EQ(system->pendingState, kParticleFinished);
    int ticks = 0;
    while (particles.GetSystems().Count() != 0 && ticks < 200)
    {
        effects.Update(1.0f / 30.0f);
        particles.UpdateSystems(ParticleManager::List::Systems, 1.0f / 30.0f, false, true, vec3{});
        particles.UpdateSystems(ParticleManager::List::Deferred, 1.0f / 30.0f, false, true, vec3{});
        particles.Maintain();
        ++ticks;
    }
    EXPECT_EQ(particles.GetSystems().Count(), 0u);
    EXPECT_GT(ticks, 5);          // the particles alive at the stop lived on
    effects.Update(1.0f / 30.0f); // the event finds no system: the effect is finished
    EXPECT_EQ(effects.GetLiveCount(), 0u);
}

namespace
{
vec3 JointWorldPosition(const Rig& rig, u32 joint, const Transform& entity)
{
    Transform model;
    JointTransform::Assign(model, rig.GetJointModelBindTransform(joint));
    return Transform::Multiply(entity, model).position;
}

void ExpectNear(const vec3& a, const vec3& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}
} // namespace

// A particle event with an attach joint puts its emitter on that joint of the target's skeleton
// and keeps it there as the target moves; at a level of detail that drops the joint, the nearest
// evaluated ancestor and the bind-pose offset give the same place. A joint the rig lacks leaves
// the emitter on the effect.
TEST_F(ParticleManagerTest, AParticleEventFollowsAJointOfItsTargetsSkeleton)
{
    Start(0);
    EntityHandleTable::Create();
    CoSkeleton::StaticType();
    CoTransform::StaticType();
    Entity::ForgetKnownClasses();
    AnimTestRig::AnimOnlySystems systems;
    SimHooks::SetSystems(&systems);
    Rig rig;
    ASSERT_TRUE(AnimTestRig::BuildFiveJointRig(rig, true));
    {
        SimWorld world(s32(WorldType::WORLD_Game), nullptr);
        world.Initialize();
        world.SetSimulating(true);
        Entity* walker = Entity::Create(Name::Intern("Walker"), &world, nullptr);
        CoTransform* placed = new CoTransform();
        walker->AddComponent(placed);
        auto* skeleton = new CoSkeleton();
        skeleton->SetRig(&rig);
        walker->AddComponent(skeleton);
        placed->SetWorldPosition(vec3{2.0f, 0.0f, 1.0f});

        Effect* effect = new Effect();
        Array<fx::Event*> timeline(MemoryTag::Effect);
        for (const char* joint : {"Hand", "Tail"})
        {
            auto* event = new ParticleEvent();
            event->ParticleSystem = RsRef<ParticleSystemData>(RsHandle::FromRow(1));
            event->AttachJoint = Name::Intern(joint);
            timeline.Add(event);
        }
        effect->SetTimeline(timeline);
        m_effects[5] = effect;
        EffectSpawn spawn;
        spawn.effect = RsHandle::FromRow(5);
        spawn.position = {-4.0f, 0.0f, 0.0f};
        spawn.target = walker->GetHandle();
        EffectManager& effects = *EffectManager::Get();
        ASSERT_FALSE(effects.SpawnEffect(spawn).IsEmpty());
        ParticleManager& particles = *ParticleManager::Get();
        ASSERT_EQ(particles.GetSystems().Count(), 2u);
        ParticleSystemInstance* onHand = particles.GetSystems()[0];
        ParticleSystemInstance* onEffect = particles.GetSystems()[1];

        ExpectNear(onHand->origin, JointWorldPosition(rig, 4, placed->GetWorldTransform()));
        EXPECT_EQ(onEffect->origin, (vec3{-4.0f, 0.0f, 0.0f}));

        // The walker moves and drops to the coarse level: the hand is followed through the spine.
        placed->SetWorldPosition(vec3{-1.0f, 3.0f, 0.5f});
        skeleton->GetSkeleton()->SetRequestedLod(1);
        world.Advance(world.GetPeriod());
        while (world.NeedsTick())
            world.Tick();
        ASSERT_EQ(skeleton->GetSkeleton()->GetCurrentLod(), 1u);
        effects.Update(1.0f / 30.0f);
        ExpectNear(onHand->origin, JointWorldPosition(rig, 4, placed->GetWorldTransform()));
        EXPECT_EQ(onEffect->origin, (vec3{-4.0f, 0.0f, 0.0f}));

        // The target goes: the emitter stays where the joint last was.
        const vec3 last = onHand->origin;
        walker->Destroy();
        world.FlushPendingDestroys();
        Component::FlushPendingDestroys();
        effects.Update(1.0f / 30.0f);
        EXPECT_EQ(onHand->origin, last);
        effects.ClearAll();
        particles.ClearAll();
    }
    SimHooks::SetSystems(nullptr);
    EntityHandleTable::Destroy();
}

// A Skeleton emitter spawns on the bones of its source's pose (between a joint and its parent);
// a Ragdoll emitter, with no collision capsules in the rig, becomes a Skeleton emitter with a source
// and a Sphere without one; a source that goes finishes the system at its next spawn.
TEST_F(ParticleManagerTest, ASkeletonEmitterSpawnsOnTheBonesOfItsSource)
{
    EntityHandleTable::Create();
    CoSkeleton::StaticType();
    CoTransform::StaticType();
    Entity::ForgetKnownClasses();
    Rig rig;
    ASSERT_TRUE(AnimTestRig::BuildFiveJointRig(rig, false));
    {
        SimWorld world(s32(WorldType::WORLD_Game), nullptr);
        world.Initialize();
        Entity* walker = Entity::Create(Name::Intern("Walker"), &world, nullptr);
        walker->AddComponent(new CoTransform());
        auto* skeleton = new CoSkeleton();
        skeleton->SetRig(&rig);
        walker->AddComponent(skeleton);

        auto data = MakeData();
        data->DurationType = kDURATION_Infinite;
        data->Duration = 1.0f;
        data->ParticleRate = ConstantCurve(300.0f);
        data->ParticleLifetime = ConstantCurve(2.0f);
        data->Alpha = ConstantCurve(1.0f);
        data->EmitterType_ = kEMITTER_Ragdoll;
        Derive(*data);
        auto make = [&](s32 source)
        {
            auto* instance = new ParticleSystemInstance;
            ConstructParticleSystem(*instance);
            ParticlePlacement placement;
            placement.source = source;
            InitParticleSystem(*instance, RsRef<ParticleSystemData>(), data.get(), placement, m_generator);
            instance->state = kParticleEmitting;
            return instance;
        };
        ParticleSystemInstance* alone = make(-1);
        EXPECT_EQ(alone->emitterType, u32(kEMITTER_Sphere));
        EXPECT_EQ(alone->meshPose, nullptr);
        DestroyParticleSystem(*alone);
        delete alone;

        ParticleSystemInstance* instance = make(walker->GetHandle());
        EXPECT_EQ(instance->emitterType, u32(kEMITTER_Skeleton));
        ASSERT_NE(instance->meshPose, nullptr);
        EXPECT_EQ(instance->jointCount, 5u);
        for (int tick = 0; tick < 3; ++tick)
            ASSERT_TRUE(Tick(*instance, *data, 1.0f / 30.0f));
        ASSERT_GT(instance->count, 10);

        // Bones of the joints 1..3 that the draw picks: each with its parent, in model space.
        struct Bone
        {
            vec3 a, b;
        };
        std::vector<Bone> bones;
        for (u32 child = 1; child <= 3; ++child)
        {
            Transform c, p;
            JointTransform::Assign(c, rig.GetJointModelBindTransform(child));
            JointTransform::Assign(p, rig.GetJointModelBindTransform(u32(rig.parents[child])));
            bones.push_back({p.position, c.position});
        }
        std::set<u32> hit;
        for (u16 i = 0; i < instance->count; ++i)
        {
            const vec3 at = instance->particles48[i].position;
            float best = 1e9f;
            u32 which = 0;
            for (u32 k = 0; k < bones.size(); ++k)
            {
                const vec3 ab = bones[k].b - bones[k].a;
                float t = Dot(at - bones[k].a, ab) / Dot(ab, ab);
                t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
                const float d = vec3::Distance(at, bones[k].a + ab * t);
                if (d < best)
                {
                    best = d;
                    which = k;
                }
            }
            EXPECT_LT(best, 1e-4f) << i;
            hit.insert(which);
        }
        EXPECT_EQ(hit.size(), 3u);

        walker->Destroy();
        world.FlushPendingDestroys();
        Component::FlushPendingDestroys();
        (void)PrepareParticleSystem(*instance, 1.0f / 30.0f, vec3{}, m_environment);
        EXPECT_EQ(instance->meshPose, nullptr);
        EXPECT_EQ(instance->state, kParticleFinished);
        DestroyParticleSystem(*instance);
        delete instance;
    }
    EXPECT_EQ(EntityHandleTable::Get()->LiveCount(), 0u);
    EntityHandleTable::Destroy();
}

// A goal entity pulls the goal to its position and the turned GoalOffset each tick; when it goes,
// the goal falls back to the base and the instance lets go of the handle at its release.
TEST_F(ParticleManagerTest, AGoalEntityLeadsTheGoalUntilItGoes)
{
    EntityHandleTable::Create();
    CoTransform::StaticType();
    Entity::ForgetKnownClasses();
    {
        SimWorld world(s32(WorldType::WORLD_Game), nullptr);
        world.Initialize();
        Entity* target = Entity::Create(Name::Intern("Target"), &world, nullptr);
        CoTransform* placed = new CoTransform();
        target->AddComponent(placed);
        placed->SetWorldTransform(vec3{10.0f, 2.0f, -4.0f}, quat::FromAxisAngle(vec3{0.0f, 1.0f, 0.0f}, 90.0f));

        auto data = MakeData();
        data->DurationType = kDURATION_Infinite;
        data->GoalSeekPos = ConstantCurve(1.0f);
        data->GoalOffset = {1.0f, 0.0f, 0.0f};
        Derive(*data);
        auto instance = MakeInstance(*data, {1.0f, 0.0f, 0.0f});
        ASSERT_NE(instance->flags & kParticleGoalSeek, 0u);
        const s32 handle = target->GetHandle();
        const u32 usesBefore = EntityHandleTable::Get()->At(handle).useCount.load();
        SetParticleGoal(*instance, handle, vec3{0.0f, 1.0f, 0.0f});
        EXPECT_NE(instance->flags & kParticleGoalEntity, 0u);
        EXPECT_EQ(EntityHandleTable::Get()->At(handle).useCount.load(), usesBefore + 1);

        // An effect's source entity becomes its particle systems' goal.
        Start(0);
        AddOneSystemEffect(6);
        EffectSpawn spawn;
        spawn.effect = RsHandle::FromRow(6);
        const EffectHandle played = EffectManager::Get()->SpawnEffect(spawn);
        static_cast<EffectInstance*>(EffectManager::Get()->GetInstance(played))
            ->SetSourceEntity(handle, vec3{0.0f, 0.5f, 0.0f});
        ASSERT_EQ(ParticleManager::Get()->GetSystems().Count(), 1u);
        const ParticleSystemInstance* followed = ParticleManager::Get()->GetSystems()[0];
        EXPECT_EQ(followed->goalEntity, handle);
        EXPECT_EQ(followed->goalBase, (vec3{0.0f, 0.5f, 0.0f}));
        EffectManager::Get()->ClearAll();
        ParticleManager::Get()->ClearAll();

        // (1, 0, 0) turned a quarter about y is (0, 0, -1).
        ASSERT_TRUE(PrepareParticleSystem(*instance, 1.0f / 30.0f, vec3{}, m_environment));
        EXPECT_NEAR(instance->goal.x, 10.0f + 0.0f - 1.0f, 1e-5f);
        EXPECT_NEAR(instance->goal.y, 2.0f + 1.0f, 1e-5f);
        EXPECT_NEAR(instance->goal.z, -4.0f - 1.0f, 1e-5f);

        target->Destroy();
        world.FlushPendingDestroys();
        Component::FlushPendingDestroys();
        ASSERT_TRUE(PrepareParticleSystem(*instance, 1.0f / 30.0f, vec3{}, m_environment));
        EXPECT_EQ(instance->flags & kParticleGoalEntity, 0u);
        EXPECT_EQ(instance->goal, (vec3{-1.0f, 1.0f, 0.0f}));
        ReleaseParticleSystem(*instance);
        EXPECT_EQ(instance->goalEntity, -1);
    }
    EXPECT_EQ(EntityHandleTable::Get()->LiveCount(), 0u);
    EntityHandleTable::Destroy();
}

// A frame's snapshots hold their own copies: the next update pass, running on the workers, leaves
// them as they were.
TEST_F(ParticleManagerTest, SnapshotsStayUnchangedWhileTheNextUpdateRuns)
{
    Start(2);
    Systems(12);
    for (u32 tick = 0; tick < 10; ++tick)
        Pass(tick);
    // The scene frame's path: a snapshot per visible system while the frame is built, the copies
    // made when the build finishes.
    FrameArenaPool::Create();
    {
        SceneFrame frame;
        frame.renderView.eye = vec3{1.0f, 2.0f, 3.0f};
        ParticleRenderer::Get().AddSnapshots(frame);
        frame.FinishBuild();
        EXPECT_EQ(ParticleRenderer::Get().GetCameraPosition(), frame.renderView.eye);
        const Array<RenderSnapshot*>& snapshots = frame.owning[SceneFrame::kParticles];
        ASSERT_EQ(snapshots.Count(), 12u);
        std::vector<std::vector<u8>> before;
        for (const RenderSnapshot* entry : snapshots)
        {
            const auto* s = static_cast<const ParticleSceneSnapshot*>(entry);
            EXPECT_EQ(s->instance, nullptr);
            const u8* bytes = reinterpret_cast<const u8*>(s->particles.particles48);
            before.emplace_back(bytes, bytes + size_t((s->particles.count + 3u) & ~3u) * sizeof(Particle));
        }
        for (ParticleSystemInstance* s : ParticleManager::Get()->GetSystems())
            SetParticleTransform(*s, s->origin + vec3{0.0f, 0.5f, 0.0f}, s->rotation);
        ParticleManager::Get()->UpdateSystems(ParticleManager::List::Systems, 1.0f / 30.0f, false, false,
                                              frame.renderView.eye);
        for (u32 i = 0; i < snapshots.Count(); ++i)
        {
            const auto* s = static_cast<const ParticleSceneSnapshot*>(snapshots[i]);
            EXPECT_EQ(std::memcmp(s->particles.particles48, before[i].data(), before[i].size()), 0) << i;
        }
        ParticleManager::Get()->WaitForUpdates();
    }
    FrameArenaPool::Destroy();
}

// Systems of one resource share the frame's one copy of its data, and their snapshots are made
// from that copy: the live data changing before the frame finishes leaves them as they were.
TEST_F(ParticleManagerTest, SnapshotsCopyTheFramesCopyOfTheirSystemsData)
{
    Start(0);
    Systems(3);
    for (u32 tick = 0; tick < 5; ++tick)
        Pass(tick);
    FrameArenaPool::Create();
    {
        SceneFrame frame;
        ParticleRenderer::Get().AddSnapshots(frame);
        ASSERT_EQ(frame.owning[SceneFrame::kParticles].Count(), 3u);
        ASSERT_EQ(frame.particleData.Count(), 1u);
        const void* copy = frame.GetParticleData(ParticleManager::Get()->GetSystems()[0]->system.GetWord());
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, m_data.get());
        m_data->Duration = 7.0f;
        frame.FinishBuild();
        for (const RenderSnapshot* entry : frame.owning[SceneFrame::kParticles])
            EXPECT_EQ(static_cast<const ParticleSceneSnapshot*>(entry)->particles.settings.Duration, 2.0f);
        EXPECT_EQ(static_cast<const ParticleSystemData*>(copy)->Duration, 2.0f);
    }
    FrameArenaPool::Destroy();
}

// A system whose settings name no albedo is never drawn, and the log says so once for them.
TEST_F(ParticleManagerTest, ASystemWithoutAnAlbedoIsNotDrawnAndLoggedOnce)
{
    struct CapturedLog
    {
        std::vector<std::string> lines;
        CapturedLog()
        {
            Log::Init();
            Log::Get().AddSink(&Sink, this);
        }
        ~CapturedLog() { Log::Get().RemoveSink(this, &Sink); }
        static void Sink(void* context, u32, s32, const char* line)
        {
            static_cast<CapturedLog*>(context)->lines.push_back(line);
        }
    } log;
    Start(0);
    Systems(3);
    for (u32 tick = 0; tick < 5; ++tick)
        Pass(tick);
    const RsRef<Texture> albedo = m_data->Albedo;
    m_data->Albedo = RsRef<Texture>();
    FrameArenaPool::Create();
    for (int frame = 0; frame < 2; ++frame)
    {
        SceneFrame built;
        ParticleRenderer::Get().AddSnapshots(built);
        EXPECT_EQ(built.owning[SceneFrame::kParticles].Count(), 0u);
    }
    FrameArenaPool::Destroy();
    m_data->Albedo = albedo;
    size_t notes = 0;
    for (const std::string& line : log.lines)
        notes += line.find("has no Albedo texture and is not drawn") != std::string::npos ? 1 : 0;
    EXPECT_EQ(notes, 1u);
}

TEST_F(ParticleManagerTest, HandlesOfDestroyedSystemsStayStaleAfterReuse)
{
    Start(0);
    const std::vector<ParticleSystemHandle> first = Systems(2);
    ParticleSystemInstance* doomed = ParticleManager::Get()->Resolve(first[0]);
    doomed->pendingState = kParticleReleaseRequested;
    Pass(0);
    EXPECT_EQ(ParticleManager::Get()->Resolve(first[0]), nullptr);
    const std::vector<ParticleSystemHandle> second = Systems(1);
    EXPECT_EQ(second[0].index, first[0].index);
    EXPECT_EQ(ParticleManager::Get()->Resolve(first[0]), nullptr);
    EXPECT_NE(ParticleManager::Get()->Resolve(second[0]), nullptr);
    EXPECT_TRUE(ParticleManager::Get()->CreateSystem(RsRef<ParticleSystemData>(RsHandle::FromRow(9)), {}).IsEmpty());
}

namespace
{
// The snapshots' systems of a frame built from the manager.
std::set<const ParticleSystemInstance*> DrawnSystems(SceneFrame& frame)
{
    ParticleRenderer::Get().AddSnapshots(frame);
    std::set<const ParticleSystemInstance*> drawn;
    for (const RenderSnapshot* entry : frame.owning[SceneFrame::kParticles])
        drawn.insert(static_cast<const ParticleSceneSnapshot*>(entry)->instance);
    return drawn;
}
} // namespace

// The frame's requests go in tasks of 16 on the workers; none without systems or without frame
// memory; a system of a world the frame does not render is never tested.
TEST_F(ParticleManagerTest, RenderRequestsRunInTasksOfSixteen)
{
    Start(2);
    Systems(17);
    for (u32 tick = 0; tick < 5; ++tick)
        Pass(tick);
    ParticleRenderer& renderer = ParticleRenderer::Get();
    ParticleSystemInstance* hidden = ParticleManager::Get()->GetSystems()[3];
    hidden->worldIndex = 2;
    hidden->visible = 7; // untouched unless tested
    {
        SceneFrame unbacked; // no frame memory: nothing is requested
        ParticleRenderer::Get().AddSnapshots(unbacked);
        EXPECT_EQ(renderer.GetLastRequestBatches().Count(), 0u);
        EXPECT_EQ(unbacked.owning[SceneFrame::kParticles].Count(), 0u);
    }
    FrameArenaPool::Create();
    {
        SceneFrame frame;
        frame.options.renderLayers[2] = 0;
        const std::set<const ParticleSystemInstance*> drawn = DrawnSystems(frame);
        EXPECT_EQ(std::vector<u32>(renderer.GetLastRequestBatches().begin(), renderer.GetLastRequestBatches().end()),
                  (std::vector<u32>{16, 1}));
        EXPECT_EQ(drawn.size(), 16u);
        EXPECT_EQ(drawn.count(hidden), 0u);
        EXPECT_EQ(hidden->visible, 7);
        frame.FinishBuild();
    }
    ParticleManager::Get()->ClearAll();
    {
        SceneFrame frame;
        EXPECT_TRUE(DrawnSystems(frame).empty());
        EXPECT_EQ(renderer.GetLastRequestBatches().Count(), 0u);
    }
    FrameArenaPool::Destroy();
}

// Draw preparation against the frame: the size fade from the bounds' projected size for the
// frame's camera, the visibility boxes and the exclusion volumes.
TEST_F(ParticleManagerTest, FramesFadeBySizeAndCullByBoxesAndExclusions)
{
    Start(0);
    Systems(1);
    for (u32 tick = 0; tick < 5; ++tick)
        Pass(tick);
    ParticleSystemInstance* system = ParticleManager::Get()->GetSystems()[0];
    ASSERT_GT(system->count, 0);
    system->sizeFade = {0.4f, 0.6f};
    const vec3 eye{0.0f, 0.0f, 20.0f};
    const vec3 centre = (system->bounds.min + system->bounds.max) * 0.5f;
    const float radius = (system->bounds.max - system->bounds.min).Length() * 0.5f;
    const float distance = (centre - eye).Length();
    // The projection scale at which the bounds cover `size` of the view.
    auto scaleFor = [&](float size) { return size * std::sqrt(distance * distance - radius * radius) / radius; };
    const Plane around[6] = {{1.0f, 0.0f, 0.0f, -100.0f}, {-1.0f, 0.0f, 0.0f, -100.0f}, {0.0f, 1.0f, 0.0f, -100.0f},
                             {0.0f, -1.0f, 0.0f, -100.0f}, {0.0f, 0.0f, 1.0f, -100.0f}, {0.0f, 0.0f, -1.0f, -100.0f}};
    const Box3 far{vec3(500.0f, 0.0f, 0.0f), vec3(600.0f, 1.0f, 1.0f)};
    struct Row
    {
        const char* name;
        float size;
        std::vector<Box3> boxes;
        bool excluded;
        float fade; // 0: not drawn
    };
    const Row rows[] = {
        {"small", 0.1f, {}, false, 1.0f},
        {"half the screen", 0.5f, {}, false, 0.5f},
        {"past the range", 0.6f, {}, false, 0.0f},
        {"inside a box", 0.1f, {far, system->bounds}, false, 1.0f},
        {"outside every box", 0.1f, {far}, false, 0.0f},
        {"inside an exclusion", 0.1f, {}, true, 0.0f},
    };
    FrameArenaPool::Create();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        SceneFrame frame;
        frame.renderView.eye = eye;
        frame.cullView.eye = eye;
        frame.cullView.projectionScale = scaleFor(row.size);
        for (const Box3& box : row.boxes)
            frame.visibilityBoxes.Add(box);
        if (row.excluded)
            frame.occluders[0].Add(OccluderVolume::FromPlanes(around, 6));
        const bool drawn = DrawnSystems(frame).count(system) != 0;
        EXPECT_EQ(drawn, row.fade > 0.0f);
        if (drawn)
        {
            EXPECT_NEAR(system->drawFade, system->fade * row.fade, 1e-4f);
            EXPECT_NEAR(system->screenSize, row.size, 1e-4f);
        }
        frame.FinishBuild();
    }
    FrameArenaPool::Destroy();
}

namespace
{
// A terrain grid of 64-unit tiles with posts one unit apart, centred on tile (3, -2); the cells
// listed in `ground` have a height field, the others a tile without one.
class TestTerrainGrid final : public ParticleTerrainGrid
{
public:
    bool GetCentre(s32& column, s32& row) const override
    {
        column = centreColumn;
        row = centreRow;
        return present;
    }
    s32 GetRadius() const override { return radius; }
    bool GetTile(s32 i, s32 j, ParticleTerrainTile& tile) const override
    {
        tile.column = centreColumn + i;
        tile.row = centreRow + j;
        tile.value = float(i * 10 + j);
        tile.centre = {64.0f * float(tile.column), 2.0f, 64.0f * float(tile.row)};
        tile.sizeX = 64.0f;
        tile.sizeZ = 64.0f;
        tile.spacingX = 1.0f;
        tile.spacingZ = 1.0f;
        tile.heightfield = ground.count({i, j}) != 0 ? Shape(i, j) : nullptr;
        return true;
    }
    vec3 GetOrigin() const override { return {-32.0f, 0.0f, 96.0f}; }
    float GetTileSize() const override { return 63.6f; }
    // A distinct stand-in per cell; the table only carries it.
    static const LWSampledHeightFieldShape* Shape(s32 i, s32 j)
    {
        static char marks[11 * 11];
        return reinterpret_cast<const LWSampledHeightFieldShape*>(&marks[(j + 5) * 11 + i + 5]);
    }

    bool present = true;
    s32 centreColumn = 3;
    s32 centreRow = -2;
    s32 radius = 1;
    std::set<std::pair<s32, s32>> ground;
};

std::set<std::pair<s32, s32>> Square(s32 r)
{
    std::set<std::pair<s32, s32>> cells;
    for (s32 j = -r; j <= r; ++j)
        for (s32 i = -r; i <= r; ++i)
            cells.insert({i, j});
    return cells;
}
} // namespace

// The table holds the grid's tiles that have a height field, in grid order (rows, then columns),
// with the rectangle from half a post in from the tile's west and north edges; past a radius of 1
// the nine nearest the centre stay (the earlier in grid order of equally near ones).
TEST_F(ParticleManagerTest, HeightfieldTableTakesTheTilesWithHeightfields)
{
    using Cells = std::vector<std::pair<s32, s32>>;
    std::set<std::pair<s32, s32>> holed = Square(2);
    holed.erase({0, -1});
    holed.erase({1, 1});
    const struct
    {
        const char* name;
        s32 radius;
        std::set<std::pair<s32, s32>> ground;
        Cells expected;
    } cases[] = {
        {"radius 0", 0, Square(1), {{0, 0}}},
        {"full 3x3", 1, Square(1), {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {0, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}},
        {"holes", 1, {{1, -1}, {0, 0}, {-1, 1}}, {{1, -1}, {0, 0}, {-1, 1}}},
        {"none", 1, {}, {}},
        {"radius 2 keeps the 3x3", 2, Square(2),
         {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {0, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}},
        {"radius 2 fills holes with the nearest", 2, holed,
         {{0, -2}, {-1, -1}, {1, -1}, {-2, 0}, {-1, 0}, {0, 0}, {1, 0}, {-1, 1}, {0, 1}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Start(0);
        TestTerrainGrid grid;
        grid.radius = c.radius;
        grid.ground = c.ground;
        ParticleManager& manager = *ParticleManager::Get();
        manager.SetTerrainGrid(&grid);
        manager.RefreshHeightfieldTiles();
        EXPECT_EQ(manager.GetHeightfieldKeyColumn(), 3);
        EXPECT_EQ(manager.GetHeightfieldKeyRow(), -2);
        ASSERT_EQ(manager.GetHeightfieldTileCount(), c.expected.size());
        for (u32 k = 0; k < c.expected.size(); ++k)
        {
            const auto [i, j] = c.expected[k];
            const ParticleHeightfieldTile& entry = manager.GetHeightfieldTiles()[k];
            const float x = 64.0f * float(3 + i);
            const float z = 64.0f * float(-2 + j);
            EXPECT_EQ(entry.column, 3 + i);
            EXPECT_EQ(entry.row, -2 + j);
            EXPECT_EQ(entry.value, float(i * 10 + j));
            EXPECT_EQ(entry.minX, x - 31.5f);
            EXPECT_EQ(entry.minZ, z - 31.5f);
            EXPECT_EQ(entry.maxX, x - 31.0f);
            EXPECT_EQ(entry.maxZ, z - 31.0f);
            EXPECT_EQ(entry.centre.x, x);
            EXPECT_EQ(entry.centre.y, 2.0f);
            EXPECT_EQ(entry.centre.z, z);
            EXPECT_EQ(entry.heightfield, TestTerrainGrid::Shape(i, j));
        }
    }
}

// Update passes rebuild the table only when the grid's centre tile changes; without a grid it
// stays empty with the key at -1000, and ClearAll empties it again.
TEST_F(ParticleManagerTest, HeightfieldTableFollowsTheCentreTile)
{
    Start(2);
    Systems(3);
    ParticleManager& manager = *ParticleManager::Get();
    TestTerrainGrid grid;
    grid.ground = Square(1);
    grid.present = false;
    manager.SetTerrainGrid(&grid);
    Pass(0);
    EXPECT_EQ(manager.GetHeightfieldKeyColumn(), ParticleManager::kNoHeightfieldTile);
    EXPECT_EQ(manager.GetHeightfieldKeyRow(), ParticleManager::kNoHeightfieldTile);
    EXPECT_EQ(manager.GetHeightfieldTileCount(), 0u);

    grid.present = true;
    Pass(1);
    EXPECT_EQ(manager.GetHeightfieldTileCount(), 9u);

    // Same centre: the tiles losing their height fields changes nothing yet.
    grid.ground = {{0, 0}};
    Pass(2);
    manager.UpdateSystems(ParticleManager::List::SimTicked, 1.0f / 30.0f, true, true, vec3{});
    EXPECT_EQ(manager.GetHeightfieldTileCount(), 9u);

    grid.centreColumn = 4;
    manager.UpdateSystems(ParticleManager::List::SimTicked, 1.0f / 30.0f, true, true, vec3{});
    EXPECT_EQ(manager.GetHeightfieldKeyColumn(), 4);
    EXPECT_EQ(manager.GetHeightfieldKeyRow(), -2);
    ASSERT_EQ(manager.GetHeightfieldTileCount(), 1u);
    EXPECT_EQ(manager.GetHeightfieldTiles()[0].column, 4);

    manager.ClearAll();
    EXPECT_EQ(manager.GetHeightfieldKeyColumn(), ParticleManager::kNoHeightfieldTile);
    EXPECT_EQ(manager.GetHeightfieldKeyRow(), ParticleManager::kNoHeightfieldTile);
    EXPECT_EQ(manager.GetHeightfieldTileCount(), 0u);
    EXPECT_TRUE(manager.GetSystems().Count() == 0);
}

// What a particle event passes on to its system, for a Sphere and a Spline emitter of one
// effect: the colour (white at first), a spline (taken by the Spline emitter alone, which stops
// counting as a free source) and fade distances (a negative bound keeps the current one).
TEST_F(ParticleManagerTest, ParticleEventsPassTheirSettingsToTheirSystems)
{
    Start(0);
    auto spline = MakeData();
    *spline = *m_data;
    spline->EmitterType_ = kEMITTER_Spline;
    Derive(*spline);
    m_dataTable[2] = spline.get();
    Effect* effect = new Effect();
    Array<fx::Event*> timeline(MemoryTag::Effect);
    for (u32 row : {1u, 2u})
    {
        auto* event = new ParticleEvent();
        event->ParticleSystem = RsRef<ParticleSystemData>(RsHandle::FromRow(row));
        timeline.Add(event);
    }
    effect->SetTimeline(timeline);
    m_effects[4] = effect;
    EffectSpawn spawn;
    spawn.effect = RsHandle::FromRow(4);
    EffectManager& effects = *EffectManager::Get();
    const EffectHandle handle = effects.SpawnEffect(spawn);
    auto* instance = static_cast<EffectInstance*>(effects.GetInstance(handle));
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->events.Count(), 2u);
    ParticleManager& particles = *ParticleManager::Get();
    auto systemOf = [&](u32 i)
    { return particles.Resolve(static_cast<ParticleEventInstance*>(instance->events[i])->system); };
    ParticleSystemInstance* sphere = systemOf(0);
    ParticleSystemInstance* along = systemOf(1);
    ASSERT_NE(sphere, nullptr);
    ASSERT_NE(along, nullptr);
    EXPECT_EQ(sphere->color, (vec3{1.0f, 1.0f, 1.0f}));

    HermitePath path(MemoryTag::Effect);
    HermitePath::AddPoint(path, {0.0f, 0.0f, 0.0f});
    HermitePath::AddPoint(path, {30.0f, 0.0f, 0.0f});
    const u32 sphereFlags = sphere->flags;
    sphere->distanceFade = {10.0f, 20.0f};
    for (EventInstance* event : instance->events)
    {
        event->SetColor({0.25f, 0.5f, 0.75f});
        event->SetSpline(&path);
        event->SetFadeDistances(Range<float>{-1.0f, 80.0f});
    }
    EXPECT_EQ(sphere->color, (vec3{0.25f, 0.5f, 0.75f}));
    EXPECT_EQ(along->color, (vec3{0.25f, 0.5f, 0.75f}));
    EXPECT_EQ(sphere->spline, nullptr);
    EXPECT_EQ(sphere->flags, sphereFlags);
    EXPECT_EQ(along->spline, &path);
    EXPECT_EQ(along->flags & kParticleFreeSource, 0u);
    EXPECT_EQ(sphere->distanceFade, (vec2{10.0f, 80.0f}));
    effects.StopEffect(handle, false);
}

// A system keeps its world's clock at its birth, which the particle pass sets as the shaders'
// creation time beside the frame's time of that clock: two effects spawned half a second apart
// in a world that has run for a second.
TEST_F(ParticleManagerTest, ASystemKeepsItsWorldsClockAtItsBirth)
{
    Start(0);
    SimulationManager simulation;
    auto* world = new SimWorld(s32(WorldType::WORLD_Game), nullptr);
    world->Initialize();
    world->SetSimulating(true);
    simulation.AddWorld(world);
    const auto run = [&](double seconds)
    {
        const double until = world->GetTime() + seconds;
        while (world->GetTime() < until - 0.001)
        {
            world->Advance(world->GetPeriod());
            while (world->NeedsTick())
                world->Tick();
        }
    };
    AddOneSystemEffect(6);
    EffectSpawn spawn;
    spawn.effect = RsHandle::FromRow(6);
    spawn.worldIndex = world->GetIndex();
    EffectManager& effects = *EffectManager::Get();
    ParticleManager& particles = *ParticleManager::Get();
    std::vector<EffectHandle> spawned;
    std::vector<float> born;
    for (double wait : {1.0, 0.5})
    {
        run(wait);
        spawned.push_back(effects.SpawnEffect(spawn));
        born.push_back(float(world->GetTime()));
    }
    ASSERT_EQ(particles.GetSystems().Count(), 2u);
    EXPECT_GT(born[0], 0.9f);
    EXPECT_EQ(particles.GetSystems()[0]->creationTime, born[0]);
    EXPECT_EQ(particles.GetSystems()[1]->creationTime, born[1]);
    for (const EffectHandle& handle : spawned)
        effects.StopEffect(handle, false);
}

// A finishing system that follows a spline lets go of it when the spline's component goes (a
// fountain destroyed mid-emission removes its effect first), and runs on to its end without
// reading the freed path, which AddressSanitizer would report.
TEST_F(ParticleManagerTest, AFinishingSplineSystemLetsGoOfItsSplineWhenTheComponentGoes)
{
    auto data = MakeData();
    *data = *m_data;
    data->EmitterType_ = kEMITTER_Spline;
    data->InitialSpeed = ConstantCurve(0.0f);
    data->EmitterLength = ConstantCurve(0.5f);
    Derive(*data);
    m_dataTable[2] = data.get();
    Start(2);
    Systems(2); // beside it, systems that follow no spline
    const ParticleSystemHandle handle =
        ParticleManager::Get()->CreateSystem(RsRef<ParticleSystemData>(RsHandle::FromRow(2)), ParticlePlacement{});
    ParticleSystemInstance* system = ParticleManager::Get()->Resolve(handle);
    ASSERT_NE(system, nullptr);
    system->state = kParticleEmitting;
    auto* spline = new CoSpline();
    spline->AddPoint({0.0f, 0.0f, 0.0f});
    spline->AddPoint({30.0f, 0.0f, 0.0f});
    SetParticleSpline(*system, &spline->GetSpline());
    for (u32 tick = 0; tick < 5; ++tick)
        Pass(tick);
    ASSERT_GT(system->count, 0);
    system->pendingState = kParticleFinished; // its effect let it finish
    Pass(5);
    delete spline;
    EXPECT_EQ(system->spline, nullptr);
    EXPECT_EQ(system->splineLength, 0.0f);
    for (u32 tick = 6; tick < 60; ++tick)
        Pass(tick);
    EXPECT_EQ(ParticleManager::Get()->Resolve(handle), nullptr) << "the finishing system ran to its end";
    m_dataTable.erase(2);
}

// A Spline emitter with a path of length 30 spawns along it, every particle born within the
// shell size of the path in world space whatever the emitter's turn; the length is refreshed every
// tick and scales the rate by 0.005 x min(length, 200). Without a path, or with one whose length
// is 0 or no number, it emits as if it had none: nothing without goal-spline curves.
TEST_F(ParticleManagerTest, ASplineEmitterSpawnsAlongItsPath)
{
    auto data = MakeData();
    *data = *m_data;
    data->EmitterType_ = kEMITTER_Spline;
    data->InitialSpeed = ConstantCurve(0.0f);
    data->EmitterLength = ConstantCurve(0.5f);
    data->ParticleRate = ConstantCurve(600.0f);
    Derive(*data);
    HermitePath straight(MemoryTag::Effect);
    HermitePath::AddPoint(straight, {0.0f, 0.0f, 0.0f});
    HermitePath::AddPoint(straight, {30.0f, 0.0f, 0.0f});
    HermitePath point(MemoryTag::Effect);
    HermitePath::AddPoint(point, {4.0f, 0.0f, 0.0f});
    HermitePath::AddPoint(point, {4.0f, 0.0f, 0.0f});
    struct Case
    {
        const char* name;
        const HermitePath* path;
        float forcedLength; // 0: the path's own
        bool spawns;
    };
    const Case cases[] = {
        {"a path of 30", &straight, 0.0f, true},
        {"no path", nullptr, 0.0f, false},
        {"a path of length 0", &point, 0.0f, false},
        {"a length that is no number", &straight, std::nanf(""), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto instance = MakeInstance(*data, {5.0f, 2.0f, 0.0f});
        SetParticleTransform(*instance, instance->emitterPosition, quat::FromAxisAngle(vec3{0.0f, 1.0f, 0.0f}, 60.0f));
        CommitParticleTransform(*instance);
        SetParticleSpline(*instance, c.path);
        EXPECT_EQ(instance->flags & kParticleFreeSource, 0u);
        for (int tick = 0; tick < 5; ++tick)
        {
            if (c.forcedLength != 0.0f)
                instance->splineLength = c.forcedLength;
            const bool prepared = PrepareParticleSystem(*instance, 1.0f / 30.0f, vec3{}, m_environment);
            ASSERT_TRUE(prepared);
            EXPECT_EQ(instance->splineLength, c.path ? c.path->GetLength() : 0.0f);
            if (c.forcedLength != 0.0f)
                instance->splineLength = c.forcedLength; // the path's length as a broken one gives it
            if (c.spawns)
            {
                // 600 a second for a tick, scaled by 0.005 x 30.
                instance->spawnCarry = 0.0f;
                EXPECT_NEAR(float(ComputeSpawnCount(*instance, *data, 1.0f / 30.0f)), 600.0f / 30.0f * 0.15f, 1.0f);
            }
            UpdateParticleSystem(data.get(), *instance, 1.0f / 30.0f, m_cursor, m_noise, m_environment);
        }
        EXPECT_EQ(instance->count > 0, c.spawns);
        for (u16 i = 0; i < instance->count; ++i)
        {
            const vec3 at = instance->particles48[i].position + instance->emitterPosition;
            EXPECT_LE(std::sqrt(at.y * at.y + at.z * at.z), 0.5f + 1e-3f);
            EXPECT_GE(at.x, -0.5f - 1e-3f);
            EXPECT_LE(at.x, 30.5f + 1e-3f);
        }
    }
}

// What every pass hands its systems: the collision block (the manager's tiles, the grid's origin
// and its tile size rounded) for HeightfieldCollision systems and nothing for the others, the
// wind that WindLinear systems drift along, and the view test that culls a still infinite system
// whose bounds lie outside the view.
TEST_F(ParticleManagerTest, PassesHandTheirSystemsTheCollisionTilesWindAndView)
{
    Start(0);
    auto collides = MakeData();
    *collides = *m_data;
    collides->HeightfieldCollision = true;
    m_dataTable[3] = collides.get();
    ParticleManager& manager = *ParticleManager::Get();
    ParticlePlacement placement;
    ParticleSystemInstance* colliding =
        manager.Resolve(manager.CreateSystem(RsRef<ParticleSystemData>(RsHandle::FromRow(3)), placement));
    ASSERT_NE(colliding, nullptr);
    colliding->state = kParticleEmitting;
    Systems(1);
    ParticleSystemInstance* plain = manager.GetSystems()[1];
    TestTerrainGrid grid;
    grid.ground = Square(1);
    manager.SetTerrainGrid(&grid);
    ParticleEnvironment environment;
    environment.collision.tileCount = 77; // the manager's own block replaces whatever is set
    manager.SetEnvironment(environment);
    Pass(0);
    EXPECT_EQ(colliding->collision.tiles, manager.GetHeightfieldTiles());
    EXPECT_EQ(colliding->collision.tileCount, 9u);
    EXPECT_EQ(colliding->collision.tileSize, 64u);
    EXPECT_EQ(colliding->collision.gridOrigin, (vec3{-32.0f, 0.0f, 96.0f}));
    EXPECT_EQ(plain->collision.tiles, nullptr);
    EXPECT_EQ(plain->collision.tileCount, 0u);
    manager.SetTerrainGrid(nullptr);
}

TEST_F(ParticleManagerTest, WindMovesWindLinearParticlesAndTheViewCullsStillSystems)
{
    auto data = MakeData();
    *data = *m_data;
    data->InitialSpeed = ConstantCurve(0.0f);
    data->WindLinear = ConstantCurve(1.0f);
    Derive(*data);
    struct Case
    {
        const char* name;
        vec3 wind;
    };
    // The same seeds with and without wind: the wind carries the particles along +x (those born
    // in the last tick have not met it yet) and moves them on no other axis.
    std::vector<vec3> positions[2];
    const Case cases[] = {{"no wind", {0.0f, 0.0f, 0.0f}}, {"wind along +x", {4.0f, 0.0f, 0.0f}}};
    for (u32 k = 0; k < 2; ++k)
    {
        SCOPED_TRACE(cases[k].name);
        m_environment.wind = cases[k].wind;
        m_cursor = Cursor();
        m_generator = RandomGenerator(99);
        auto instance = MakeInstance(*data);
        for (int tick = 0; tick < 10; ++tick)
            ASSERT_TRUE(Tick(*instance, *data, 1.0f / 30.0f));
        ASSERT_GT(instance->count, 0);
        for (u16 i = 0; i < instance->count; ++i)
            positions[k].push_back(instance->particles48[i].position);
    }
    ASSERT_EQ(positions[0].size(), positions[1].size());
    float drift = 0.0f;
    for (size_t i = 0; i < positions[0].size(); ++i)
    {
        drift += positions[1][i].x - positions[0][i].x;
        EXPECT_GE(positions[1][i].x, positions[0][i].x);
        EXPECT_NEAR(positions[1][i].y, positions[0][i].y, 1e-4f);
        EXPECT_NEAR(positions[1][i].z, positions[0][i].z, 1e-4f);
    }
    EXPECT_GT(drift / float(positions[0].size()), 0.1f);

    // A still infinite system: culled once its bounds have been stable for more than 5 ticks and
    // lie outside the view, never while they lie inside.
    m_environment.wind = {0.0f, 0.0f, 0.0f};
    struct View
    {
        static bool Outside(const Box3&, const void* context) { return *static_cast<const bool*>(context); }
    };
    for (bool outside : {false, true})
    {
        SCOPED_TRACE(outside ? "outside the view" : "inside the view");
        m_environment.boxOutsideView = &View::Outside;
        m_environment.viewContext = &outside;
        auto instance = MakeInstance(*m_data);
        int ticks = 0;
        while (ticks < 300 && Tick(*instance, *m_data, 1.0f / 30.0f))
            ++ticks;
        EXPECT_EQ(ticks < 300, outside);
        EXPECT_EQ((instance->flags & kParticleCulled) != 0, outside);
        if (outside)
        {
            EXPECT_GT(instance->stableTicks, 5);
        }
    }
    m_environment.boxOutsideView = nullptr;
}

namespace
{
// Distance from p to the surface of the capsule round the segment a-b.
float CapsuleSurfaceDistance(const vec3& p, const vec3& a, const vec3& b, float radius)
{
    const vec3 ab = b - a;
    const float lengthSquared = Dot(ab, ab);
    float t = lengthSquared > 0.0f ? Dot(p - a, ab) / lengthSquared : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return std::fabs((p - (a + ab * t)).Length() - radius);
}
} // namespace

// A Ragdoll emitter emits from the collision capsules of its source's rig: each weighs its area
// times 10000 (radius 0.1 and length 2: 12880), a capsule of a joint the rig lacks is skipped,
// all skipped leave a Skeleton emitter and no source a Sphere one; the rate is RagdollAreaRate
// times the total area; a draw picks the first capsule whose running sum reaches it; every point
// lies on its capsule's surface in the joint's frame of the current pose. Weights whose sum
// passes 32 bits are scaled down alike.
TEST_F(ParticleManagerTest, ARagdollEmitterSpawnsOnTheCapsulesOfItsSourcesRig)
{
    EntityHandleTable::Create();
    CoSkeleton::StaticType();
    CoTransform::StaticType();
    Entity::ForgetKnownClasses();
    auto data = MakeData();
    data->DurationType = kDURATION_Infinite;
    data->Duration = 1.0f;
    data->ParticleRate = ConstantCurve(300.0f);
    data->ParticleLifetime = ConstantCurve(2.0f);
    data->EmitterType_ = kEMITTER_Ragdoll;
    data->RagdollAreaRate = 0.5f;
    Derive(*data);
    const RigCollisionCapsule thin{2, {0.0f, 0.0f, 0.0f}, {0.0f, 2.0f, 0.0f}, 0.1f};
    const RigCollisionCapsule wide{3, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 0.3f};
    const RigCollisionCapsule stray{9, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 0.3f};
    const RigCollisionCapsule huge{1, {0.0f, 0.0f, 0.0f}, {0.0f, 100.0f, 0.0f}, 100.0f};
    struct Case
    {
        const char* name;
        std::vector<RigCollisionCapsule> capsules;
        bool withSource;
        u32 emitter;
        std::vector<u32> weights;
    };
    const Case cases[] = {
        {"capsules", {thin, stray, wide}, true, kEMITTER_Ragdoll, {12880, 21676}},
        {"all skipped", {stray}, true, kEMITTER_Skeleton, {}},
        {"no source", {thin}, false, kEMITTER_Sphere, {}},
        {"a sum past 32 bits", {huge, huge, huge, huge, huge}, true, kEMITTER_Ragdoll,
         {471238880, 471238880, 471238880, 471238880, 471238880}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_TRUE(AnimTestRig::BuildFiveJointRig(rig, false));
        for (const RigCollisionCapsule& capsule : c.capsules)
            rig.collisionCapsules.Add(capsule);
        SimWorld world(s32(WorldType::WORLD_Game), nullptr);
        world.Initialize();
        Entity* body = Entity::Create(Name::Intern("Body"), &world, nullptr);
        body->AddComponent(new CoTransform());
        auto* skeleton = new CoSkeleton();
        skeleton->SetRig(&rig);
        body->AddComponent(skeleton);
        CoTransform::Find(body)->SetLocalPosition({3.0f, 0.0f, -2.0f});

        ParticlePlacement placement;
        placement.source = c.withSource ? body->GetHandle() : -1;
        auto instance = std::unique_ptr<ParticleSystemInstance, void (*)(ParticleSystemInstance*)>(
            new ParticleSystemInstance, [](ParticleSystemInstance* p)
            {
                DestroyParticleSystem(*p);
                delete p;
            });
        ConstructParticleSystem(*instance);
        InitParticleSystem(*instance, RsRef<ParticleSystemData>(), data.get(), placement, m_generator);
        EXPECT_EQ(instance->emitterType, c.emitter);
        ASSERT_EQ(instance->capsuleCount, c.weights.size());
        if (c.weights.empty())
        {
            instance.reset();
            body->Destroy();
            world.FlushPendingDestroys();
            Component::FlushPendingDestroys();
            continue;
        }
        u64 total = 0;
        float area = 0.0f;
        for (u32 i = 0; i < instance->capsuleCount; ++i)
        {
            const RagdollCapsule& capsule = instance->capsules[i];
            EXPECT_NEAR(double(capsule.weight), double(c.weights[i]), 100.0);
            total += capsule.weight;
            area += 3.1415927f * capsule.radius * capsule.radius + 6.2831855f * capsule.radius * capsule.length;
        }
        EXPECT_EQ(instance->ragdollWeight, total);
        EXPECT_LE(total, 0xFFFFFFFFull);
        EXPECT_NEAR(instance->ragdollRate, 0.5f * area, 1e-3f * area);
        if (instance->capsuleCount == 2)
        {
            EXPECT_EQ(instance->capsules[0].weight, 12880u);
            EXPECT_EQ(instance->ragdollMaxJoint, 3u);
            // Every point on the surface of one of the capsules, in its joint's frame of the pose.
            auto* pose = static_cast<Pose*>(instance->meshPose);
            ASSERT_NE(pose, nullptr);
            u32 onCaps = 0;
            for (int k = 0; k < 400; ++k)
            {
                vec3 position, normal;
                RagdollPoint(*instance, m_cursor, position, normal);
                float nearest = 1e9f;
                for (u32 i = 0; i < 2; ++i)
                {
                    const RagdollCapsule& capsule = instance->capsules[i];
                    Transform joint;
                    JointTransform::Assign(joint, pose->UpdateWorldTransform(capsule.joint));
                    const vec3 local = Transform::InverseTransformPoint(joint, position);
                    const float d = CapsuleSurfaceDistance(local, capsule.start, capsule.end, capsule.radius);
                    nearest = d < nearest ? d : nearest;
                    const float along = Dot(local - capsule.start, capsule.axisDir);
                    if (d < 1e-3f && (along < -1e-4f || along > capsule.length + 1e-4f))
                        ++onCaps;
                }
                EXPECT_LT(nearest, 1e-3f);
            }
            EXPECT_GT(onCaps, 0u);
            // Picks by running sum over weights 100 and 300.
            instance->capsules[0].weight = 100;
            instance->capsules[1].weight = 300;
            for (auto [w, picked] : {std::pair<u32, u32>{0, 0}, {100, 0}, {101, 1}, {399, 1}})
                EXPECT_EQ(PickRagdollCapsule(*instance, w), picked) << "w " << w;
        }
        instance.reset();
        body->Destroy();
        world.FlushPendingDestroys();
        Component::FlushPendingDestroys();
    }
    EXPECT_EQ(EntityHandleTable::Get()->LiveCount(), 0u);
    EntityHandleTable::Destroy();
}

// Set-up prefetches the set Albedo, Normal and Sparkle and holds render references on them; a
// release lets go of them, as does the destruction of a system never released.
// A system holds its settings resource from its set-up to its release, once however often it is
// released: two systems of one settings hold it twice, the first one's release (again at its
// destruction by the manager's upkeep) lets go of its own hold only, and clearing the manager lets
// go of the second's.
TEST_F(ParticleManagerTest, ASystemHoldsItsSettingsFromItsSetUpToItsRelease)
{
    Start(0);
    const u32 row = m_rows.AddRows(1, nullptr, 0);
    m_rows.GetRow(row)->instance = reinterpret_cast<uptr>(m_data.get());
    m_dataTable[row] = m_data.get();
    auto holds = [&]
    {
        const Rs_Row* r = m_rows.GetRow(row);
        return std::pair<u32, u32>{r->acquisitions, r->references};
    };
    ParticleManager& particles = *ParticleManager::Get();
    const RsRef<ParticleSystemData> settings(RsHandle::FromRow(row));
    const ParticleSystemHandle first = particles.CreateSystem(settings, ParticlePlacement{});
    (void)particles.CreateSystem(settings, ParticlePlacement{});
    EXPECT_EQ(holds(), (std::pair<u32, u32>{2, 2}));

    ParticleSystemInstance* released = particles.Resolve(first);
    ASSERT_NE(released, nullptr);
    ReleaseParticleSystem(*released);
    ReleaseParticleSystem(*released);
    EXPECT_EQ(holds(), (std::pair<u32, u32>{1, 1}));
    particles.Maintain();
    EXPECT_EQ(particles.Resolve(first), nullptr);
    EXPECT_EQ(holds(), (std::pair<u32, u32>{1, 1}));

    particles.ClearAll();
    EXPECT_EQ(holds(), (std::pair<u32, u32>{0, 0}));
    m_rows.GetRow(row)->instance = 0;
}

TEST_F(ParticleManagerTest, ASystemHoldsRenderReferencesOnItsTexturesWhileItLives)
{
    // The built-in types this test numbers are forgotten at its end: numbered after the effects'
    // own types of the same names ("Effect", "ParticleSystemData"), they would hide those from
    // the tests that follow, which the program, numbering the built-ins first, never does.
    const u32 typesBefore = Rs_DescriptorRegistry::GetCount();
    Rs_RegisterBuiltinTypes();
    Rs_GetSettings() = Rs_Settings{};
    Rs_Init();
    RenderResourceCache::Reset();
    Texture images[2]; // never on the device: only their rows and usage are counted
    const RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::Texture);
    const u32 albedo = RuntimeRows::Register(type, &images[0]);
    const u32 sparkle = RuntimeRows::Register(type, &images[1]);
    auto data = MakeData();
    *data = *m_data;
    data->Albedo = RsRef<Texture>(RsHandle(albedo));
    data->Sparkle = RsRef<Texture>(RsHandle(sparkle));
    Derive(*data);
    for (bool released : {true, false})
    {
        SCOPED_TRACE(released ? "released" : "destroyed");
        auto instance = MakeInstance(*data);
        EXPECT_EQ(instance->textureCount, 2u); // Normal is not set
        EXPECT_EQ(RenderResourceCache::TextureCount(albedo), 1);
        EXPECT_EQ(RenderResourceCache::TextureCount(sparkle), 1);
        if (released)
        {
            ReleaseParticleSystem(*instance);
            EXPECT_EQ(RenderResourceCache::TextureCount(albedo), 0);
            EXPECT_EQ(instance->textureCount, 0u);
        }
        instance.reset();
        EXPECT_EQ(RenderResourceCache::TextureCount(albedo), 0);
        EXPECT_EQ(RenderResourceCache::TextureCount(sparkle), 0);
    }
    RenderResourceCache::ProcessDeferred();
    RuntimeRows::Detach(albedo);
    RuntimeRows::Detach(sparkle);
    Rs_Shutdown();
    Rs_DescriptorRegistry::ForgetFrom(typesBefore);
}
