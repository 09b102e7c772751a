// The program in process on the demo level: the demo's shimmer, a Ragdoll emitter, spawned on the
// standing player, gives its glints the surface of the player's rig capsules. Every glint just born
// lies one capsule radius from that capsule's segment (the player's transform, the joint's model
// transform, the capsule's two ends), spread over the body, where a skeleton emitter would put them
// on the joints themselves.

#include "InProcessGame.h"

#include "anim/component/CoSkeleton.h"
#include "anim/data/Rig.h"
#include "anim/pose/Skeleton.h"
#include "app/LWApp.h"
#include "effects/particles/ParticleManager.h"
#include "effects/particles/ParticleSystemInstance.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "world/EffectManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace
{
struct Segment
{
    vec3 a, b;
    float radius;
};

float DistanceToSegment(const vec3& p, const Segment& s)
{
    const vec3 ab = s.b - s.a;
    const float lengthSquared = Dot(ab, ab);
    float t = lengthSquared > 0.0f ? Dot(p - s.a, ab) / lengthSquared : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return (p - (s.a + ab * t)).Length();
}

vec3 Apply(const Transform& t, const vec3& p)
{
    return t.position + quat::Rotate(t.rotation, p);
}

TEST(EffectsRagdollTest, ARagdollEmitterOnThePlayerSpawnsOnItsRigsCapsules)
{
    InProcessGame game("");
    ASSERT_TRUE(game.Start());
    const float period = LWApp::GetStepPeriod();
    Entity* player = game.WaitForLocalPlayer(period);
    ASSERT_NE(player, nullptr);
    SimWorld* world = SimulationManager::Get()->GetWorld(0);
    CoSkeleton* skeleton = player->GetComponent<CoSkeleton>();
    ASSERT_NE(skeleton, nullptr);
    ASSERT_NE(skeleton->GetRootPose(), nullptr);
    const Rig* rig = skeleton->GetRootPose()->GetRig();
    ASSERT_NE(rig, nullptr);
    ASSERT_GE(rig->collisionCapsules.Count(), 4u) << "the demo's player rig carries its capsules";

    const RsHandle shimmer(
        RsHandleWord::FromName("Effects/Shimmer.Effct", Rs_DescriptorRegistry::FindByName("Effect")));
    ASSERT_TRUE(shimmer.IsValid());
    EffectSpawn spawn;
    spawn.effect = shimmer;
    spawn.parent = player->GetTransform();
    spawn.target = player->GetHandle();
    EffectHandle effect;
    for (int frame = 0; frame < 200 && !EffectManager::Get()->GetInstance(effect); ++frame)
    {
        if (EffectManager::IsEffectReady(shimmer))
            effect = EffectManager::Get()->SpawnEffect(spawn);
        game.Frame(period);
    }
    ASSERT_NE(EffectManager::Get()->GetInstance(effect), nullptr) << game.GetLog();
    // The effect's first update in a tick takes its emitter from where it was spawned to the
    // player, and the next particle pass strews its glints along that way: they are not judged.
    game.Frame(period);

    // The glints born in the step before each look, against the capsules where the pose stands now
    // (the player stands: its idle barely moves the joints within a step).
    const float tolerance = 0.03f;
    size_t judged = 0;
    std::set<size_t> capsulesUsed;
    const double until = world->GetTime() + 2.0;
    for (int frame = 0; frame < 1000 && world->GetTime() < until; ++frame)
    {
        game.Frame(period);
        ParticleManager::Get()->WaitForUpdates();
        const ParticleSystemInstance* system = nullptr;
        for (const ParticleSystemInstance* candidate : ParticleManager::Get()->GetSystems())
            if (candidate->source == player->GetHandle() && candidate->data &&
                candidate->data->EmitterType_ == kEMITTER_Ragdoll)
                system = candidate;
        if (!system || !system->particles48)
            continue;
        const Transform placed = player->GetTransform()->GetWorldTransform();
        std::vector<Segment> capsules;
        for (const RigCollisionCapsule& capsule : rig->collisionCapsules)
        {
            Transform joint;
            skeleton->GetRootPose()->GetJointModelTransform(capsule.joint, joint);
            capsules.push_back(
                {Apply(placed, Apply(joint, capsule.p0)), Apply(placed, Apply(joint, capsule.p1)), capsule.radius});
        }
        for (u32 i = 0; i < system->count; ++i)
        {
            const Particle& glint = system->particles48[i];
            if (glint.age > period)
                continue;
            const vec3 at = system->emitterPosition + glint.position;
            float off = 1e9f;
            size_t nearest = 0;
            for (size_t c = 0; c < capsules.size(); ++c)
            {
                const float miss = std::fabs(DistanceToSegment(at, capsules[c]) - capsules[c].radius);
                if (miss < off)
                {
                    off = miss;
                    nearest = c;
                }
            }
            ++judged;
            capsulesUsed.insert(nearest);
            EXPECT_LT(off, tolerance) << "a glint at (" << at.x << ", " << at.y << ", " << at.z
                                      << ") is off every capsule's surface by " << off << " m";
        }
    }
    EffectManager::Get()->StopEffect(effect, false);
    game.Stop();
    EXPECT_GE(judged, 20u) << "too few glints were born";
    EXPECT_GE(capsulesUsed.size(), 4u) << "the glints cover the body, not one capsule";
}
} // namespace
