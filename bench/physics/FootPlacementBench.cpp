// The procedural pass of foot placement: 100 two-legged characters standing on the hills, each
// foot probing the ground with a ray through the physics world, against the same 200 rays cast
// straight through Bullet's rayTest on the same world.
#include "anim/blend/BlendStack.h"
#include "anim/data/Rig.h"
#include "anim/ik/BlendNode_FootIK.h"
#include "anim/ik/FootGround.h"
#include "anim/pose/Pose.h"
#include "anim/pose/Skeleton.h"
#include "bench/PairedRun.h"
#include "bench/physics/HillTerrain.h"
#include "physics/BulletMath.h"
#include "sim/CoTransform.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr u32 kCharacters = 100;
constexpr float kStep = 1.0f / 30.0f;

// The physics subsystem's foot ray, through the benchmark's own world.
class TileGround final : public FootGround
{
public:
    explicit TileGround(PhysicsWorld& world) : m_world(world) {}
    bool GetCharacter(Entity*, Character&) override { return false; }
    bool CastStaticRay(const vec3& from, const vec3& to, Entity* self, float& fraction, vec3& normal) override
    {
        PhysicsHitResult hit;
        if (!m_world.RayCast(from, to, hit, kQUERY_Static, self))
            return false;
        hit.entity.Release();
        fraction = hit.fraction;
        normal = hit.normal;
        ++rays;
        return true;
    }
    u32 rays = 0;

private:
    PhysicsWorld& m_world;
};

// Bullet's closest-hit ray accepting every object: the world holds the tile alone, whose collision
// word Bullet's own group and mask test does not read. The stitched tile enumerates its own
// triangles, which Bullet's height-field accelerator would skip.
struct EveryObjectRay final : btCollisionWorld::ClosestRayResultCallback
{
    EveryObjectRay(const btVector3& from, const btVector3& to) : ClosestRayResultCallback(from, to)
    {
        m_flags |= btTriangleRaycastCallback::kF_DisableHeightfieldAccelerator;
    }
    bool needsCollision(btBroadphaseProxy*) const override { return true; }
};

// Root at the feet, a pelvis 1.0 up and two legs bent a little at the knees.
bool BuildLegs(Rig& rig)
{
    auto at = [](float x, float y, float z)
    {
        JointTransform t;
        t.position = vec4(x, y, z, 0.0f);
        return t;
    };
    const Rig::JointDesc joints[] = {
        {"Root", -1, JointTransform()},       {"Pelvis", 0, at(0, 1.0f, 0)},          {"Lf_Leg", 1, at(0.15f, 0, 0)},
        {"Lf_Knee", 2, at(0.15f, -0.45f, 0)}, {"Lf_Ankle", 3, at(-0.15f, -0.45f, 0)}, {"Rt_Leg", 1, at(-0.15f, 0, 0)},
        {"Rt_Knee", 5, at(0.15f, -0.45f, 0)}, {"Rt_Ankle", 6, at(-0.15f, -0.45f, 0)},
    };
    return rig.Build(joints, sizeof(joints) / sizeof(joints[0]));
}

LegSetup Leg(bool left)
{
    LegSetup leg;
    leg.HipJoint = Name::Intern(left ? "Lf_Leg" : "Rt_Leg");
    leg.KneeJoint = Name::Intern(left ? "Lf_Knee" : "Rt_Knee");
    leg.AnkleJoint = Name::Intern(left ? "Lf_Ankle" : "Rt_Ankle");
    return leg;
}

// One standing character: its transform on the hills, its pose and the foot node on its stack.
struct Walker
{
    CoTransform transform;
    std::unique_ptr<Skeleton> skeleton;
    std::unique_ptr<BlendStack> stack;
    BlendNode_FootIK* feet = nullptr;

    Walker(const Rig& rig, const Array<LegSetup>& legs, u32 i)
    {
        const float x = float(i % 10) * 5.0f - 22.5f;
        const float z = float(i / 10) * 5.0f - 22.5f;
        transform.SetWorldTransform(vec3(x, HillTerrain::HeightAt(x, z), z),
                                    quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), float(i) * 37.0f));
        skeleton = std::make_unique<Skeleton>(&rig);
        skeleton->SetEntityTransform(&transform);
        stack = std::make_unique<BlendStack>(skeleton.get());
        feet = new BlendNode_FootIK(legs, true, true);
        stack->AddBlendNode(kAP_FootIK, feet, 0.0f, 0.1f, -1.0f);
    }
    ~Walker()
    {
        stack.reset();
        skeleton->SetEntityTransform(nullptr);
    }
    // Evaluates the (bind) pose, which queues the foot node for the procedural pass.
    void Evaluate()
    {
        skeleton->BeginFrame(false);
        stack->Schedule(nullptr, kStep);
        skeleton->EndFrame();
    }
    // The two probes' start and end as the node casts them, in the physics world's frame.
    void Probes(PhysicsWorld& physics, std::vector<btVector3>& out) const
    {
        for (u32 leg = 0; leg < 2; ++leg)
        {
            const BlendNode_FootIK::LegState& state = *feet->GetLeg(leg).state;
            const Transform world = const_cast<CoTransform&>(transform).GetWorldTransform();
            const vec3 ankle =
                world.position +
                quat::Rotate(world.rotation, skeleton->GetPose()->UpdateWorldTransform(state.ankle).position.xyz());
            out.push_back(ToBt(physics.ToPhysicsSpace(ankle + vec3(0.0f, state.probeAbove, 0.0f))));
            out.push_back(ToBt(physics.ToPhysicsSpace(ankle - vec3(0.0f, state.probeBelow, 0.0f))));
        }
    }
};

void BM_FootPlacementPass(benchmark::State& state)
{
    Physics::InitCollision(nullptr);
    {
        HillTerrain::Tile tile;
        TileGround ground(*tile.world);
        FootGround::Set(&ground);
        Rig rig;
        Array<LegSetup> legs(MemoryTag::AnimRuntime);
        legs.Add(Leg(true));
        legs.Add(Leg(false));
        std::vector<std::unique_ptr<Walker>> walkers;
        if (!BuildLegs(rig))
            state.SkipWithError("the rig did not build");
        for (u32 i = 0; i < kCharacters && rig.jointCount != 0; ++i)
            walkers.push_back(std::make_unique<Walker>(rig, legs, i));

        // The peer casts the rays of the bind pose (where the node's probes start before it moves a
        // leg), closest hit first, through the same collision world.
        std::vector<btVector3> probes;
        for (const auto& walker : walkers)
        {
            walker->Evaluate();
            walker->Probes(*tile.world, probes);
        }
        btCollisionWorld* bullet = tile.world->GetDynamicsWorld();
        u32 peerHits = 0;
        auto castAll = [&]
        {
            u32 hits = 0;
            for (size_t i = 0; i + 1 < probes.size(); i += 2)
            {
                EveryObjectRay callback(probes[i], probes[i + 1]);
                bullet->rayTest(probes[i], probes[i + 1], callback);
                hits += callback.hasHit() ? 1 : 0;
            }
            KeepResult(peerHits, hits);
        };
        auto evaluateAll = [&]
        {
            for (const auto& walker : walkers)
                walker->Evaluate();
        };
        auto processAll = [&]
        {
            for (const auto& walker : walkers)
                walker->skeleton->NotifyPoseListeners();
        };

        // Both sides find the ground under every foot.
        evaluateAll();
        ground.rays = 0;
        processAll();
        castAll();
        if (ground.rays != 2 * kCharacters || peerHits != 2 * kCharacters)
            state.SkipWithError("a foot found no ground");
        else
            RunPaired(state, PairedSide(processAll, evaluateAll, [] {}), PairedSide(castAll), double(2 * kCharacters));
        walkers.clear();
        FootGround::Set(nullptr);
    }
    Physics::ShutdownCollision();
}
} // namespace

BENCHMARK(BM_FootPlacementPass)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
