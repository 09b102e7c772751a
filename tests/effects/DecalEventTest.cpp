#include "WorldEventFixture.h"

#include "effects/DecalEvent.h"
#include "effects/LightEvent.h"
#include "render/DecalProjector.h"
#include "render/FrameArenaPool.h"
#include "render/SceneGraph.h"
#include "render/records/Material.h"
#include "sim/CoTransform.h"

#include <cmath>
#include <limits>

namespace
{
struct ReadyMaterials final : IRenderServices
{
    bool IsDecalMaterialReady(s32 material) override { return material >= 0; }
};

class DecalEventTest : public WorldEventTest
{
protected:
    void SetUp() override
    {
        WorldEventTest::SetUp();
        FrameArenaPool::Create();
        SceneGraph::SetServices(&m_services);
        m_graph = std::make_unique<SceneGraph>();
    }
    void TearDown() override
    {
        m_graph.reset();
        SceneGraph::SetServices(nullptr);
        FrameArenaPool::Destroy();
        WorldEventTest::TearDown();
    }

    // A decal event one unit above the ground plane y = 0 when there is one.
    static DecalEvent* MakeDecals(float eventLifetime, float spawnRate)
    {
        auto* event = new DecalEvent();
        event->Material_ = RsRef<Material>(RsHandle::FromRow(7));
        event->EventLifetime = eventLifetime;
        event->SpawnRate = spawnRate;
        event->FadeOutTime = 0.5f;
        return event;
    }
    // Steps of dt until the instance is gone; -1 after `limit` steps.
    int StepsToFinish(const EffectHandle& handle, float dt, int limit = 100)
    {
        for (int i = 1; i <= limit; ++i)
        {
            Step(dt);
            if (Event<DecalEventInstance>(handle) == nullptr || Instance(handle) == nullptr)
                return i;
            if (Instance(handle)->finishedPrefix >= 0)
                return i;
        }
        return -1;
    }
    u32 DecalCount() const { return m_graph->Decals().Count(); }

    ReadyMaterials m_services;
    std::unique_ptr<SceneGraph> m_graph;
};

// A burst lays the whole part of its rate at once, on the ground 45 degrees down along the
// facing, and lingers until its decals faded out; without a hit it ends after Lifetime alone.
TEST_F(DecalEventTest, ABurstLaysItsDecalsAndLingersUntilTheyFade)
{
    struct Case
    {
        bool ground;
        u32 decals;
        int steps; // of 0.25 s until the event reports finished
    };
    const Case cases[] = {{false, 0u, 4}, {true, 2u, 6}}; // the ground stays once added
    u32 row = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ground);
        if (c.ground)
            AddBox(vec3{0.0f, -0.5f, 0.0f}, vec3{20.0f, 0.5f, 20.0f});
        const EffectHandle handle = Spawn(AddEffect(row++, {MakeDecals(0.0f, 2.9f)}), vec3{0.0f, 1.0f, 0.0f});
        ASSERT_EQ(DecalCount(), c.decals);
        for (const DecalProjector* decal : m_graph->Decals())
        {
            EXPECT_NEAR(decal->projection.m[3][1], 0.05f, 1e-4f); // lifted off the surface
            EXPECT_NEAR(decal->projection.m[3][2], 1.0f, 0.6f);   // a unit box about the hit at z = 1
            EXPECT_EQ(decal->material, s32(RsHandle::FromRow(7).GetWord()));
        }
        EXPECT_EQ(StepsToFinish(handle, 0.25f), c.steps);
    }
}

// Steady spawning: one decal per update at rate 10 and dt 0.1, the clock falling back by a tenth
// for each; a fade of 0 stops the clock while the linger time runs on; a stopped event places no
// more decals and keeps reporting stopped.
TEST_F(DecalEventTest, SpawnsSteadilyPausesWhileFadedAndStops)
{
    AddBox(vec3{0.0f, -0.5f, 0.0f}, vec3{20.0f, 0.5f, 20.0f});
    const EffectHandle handle = Spawn(AddEffect(1, {MakeDecals(1.0f, 10.0f)}), vec3{0.0f, 1.0f, 0.0f});
    for (u32 i = 1; i <= 4; ++i)
    {
        Step(0.1f);
        EXPECT_EQ(DecalCount(), i);
        EXPECT_NEAR(Event<DecalEventInstance>(handle)->GetSpawnClock(), 0.0f, 1e-5f);
    }
    Instance(handle)->SetFade(0.0f);
    const float linger = Event<DecalEventInstance>(handle)->GetLingerTime();
    Step(0.1f);
    Step(0.1f);
    EXPECT_EQ(DecalCount(), 4u);
    EXPECT_NEAR(Event<DecalEventInstance>(handle)->GetLingerTime(), linger - 0.2f, 1e-5f);

    Instance(handle)->SetFade(1.0f);
    Instance(handle)->Stop();
    for (int i = 0; i < 30; ++i)
        Step(0.1f);
    EXPECT_EQ(DecalCount(), 4u);
    ASSERT_NE(Instance(handle), nullptr);
    EXPECT_EQ(Event<DecalEventInstance>(handle)->Update(0.1f), kEventStopped);
}

// A material still loading when the instance is made: the instance asks again on each update and
// holds the material's textures once it has loaded, then asks no more.
TEST_F(DecalEventTest, TheTexturesOfAMaterialThatLoadsLaterAreHeldOnceItHasLoaded)
{
    static Material s_material;
    static bool s_loaded = false;
    static int s_asked = 0;
    s_material.textures[0] = RsRef<Texture>(RsHandle::FromRow(9));
    s_material.SetShaderName("RenderDecal"); // derives the slots the textures are taken from
    DecalEvent::SetMaterialResolver(
        [](RsHandle) -> const Material*
        {
            ++s_asked;
            return s_loaded ? &s_material : nullptr;
        });
    const EffectHandle handle = Spawn(AddEffect(1, {MakeDecals(10.0f, 0.1f)}), vec3{0.0f, 1.0f, 0.0f});
    ASSERT_NE(Event<DecalEventInstance>(handle), nullptr);
    Step(0.1f);
    EXPECT_EQ(Event<DecalEventInstance>(handle)->GetTextureReferences().Count(), 0u);
    const int askedWhileLoading = s_asked;
    EXPECT_GE(askedWhileLoading, 2);
    s_loaded = true;
    Step(0.1f);
    ASSERT_EQ(Event<DecalEventInstance>(handle)->GetTextureReferences().Count(), 1u);
    EXPECT_EQ(Event<DecalEventInstance>(handle)->GetTextureReferences()[0], s_material.textures[0].GetWord());
    Step(0.1f);
    EXPECT_EQ(s_asked, askedWhileLoading + 1);
    DecalEvent::SetMaterialResolver(nullptr);
}

// The duration scale stretches a positive EventLifetime (not Lifetime); a negative one stops the
// spawning after the first update.
TEST_F(DecalEventTest, EventLifetimeScalesAndANegativeOneEndsTheSpawning)
{
    AddBox(vec3{0.0f, -0.5f, 0.0f}, vec3{20.0f, 0.5f, 20.0f});
    Spawn(AddEffect(1, {MakeDecals(0.5f, 10.0f)}), vec3{0.0f, 1.0f, 0.0f}, -1, 2.0f);
    for (int i = 0; i < 10; ++i)
        Step(0.1f);
    EXPECT_EQ(DecalCount(), 10u); // 1 s of spawning, not 0.5

    Spawn(AddEffect(2, {MakeDecals(-1.0f, 10.0f)}), vec3{0.0f, 1.0f, 0.0f});
    Step(0.1f);
    Step(0.1f);
    Step(0.1f);
    EXPECT_EQ(DecalCount(), 11u);
}

// With a vertical bias of 0 the ray runs level along the facing and meets a wall; the effect of
// the event plays at the hit, turned to the surface.
TEST_F(DecalEventTest, ALevelRayMeetsAWallAndSpawnsTheEffectThere)
{
    AddBox(vec3{0.0f, 0.0f, 3.5f}, vec3{5.0f, 5.0f, 0.5f}); // face at z = 3
    auto* light = new LightEvent();
    light->Duration = -1.0f;
    const RsHandle surface = AddEffect(9, {light});
    DecalEvent* event = MakeDecals(0.0f, 1.0f);
    event->VerticalBias = 0.0f;
    event->Effect_ = RsRef<Effect>(surface);
    Spawn(AddEffect(1, {event}), vec3{0.0f, 1.0f, 0.0f});
    ASSERT_EQ(DecalCount(), 1u);
    EXPECT_NEAR(m_graph->Decals()[0]->projection.m[3][2], 2.95f, 1e-4f);
    Entity* spawned = FindLive("LightEvent");
    ASSERT_NE(spawned, nullptr);
    const vec3 at = CoTransform::Find(spawned)->GetWorldPosition();
    EXPECT_NEAR(at.z, 3.0f, 1e-4f);
    EXPECT_NEAR(at.y, 1.0f, 1e-4f);
    const vec3 facing = quat::Rotate(CoTransform::Find(spawned)->GetWorldRotation(), vec3{0.0f, 0.0f, 1.0f});
    EXPECT_NEAR(facing.z, -1.0f, 1e-4f);
}

// The fade factor of a decal for its age.
TEST(DecalFadeTest, FadesWithinZeroAndOne)
{
    struct Case
    {
        float inverseFadeIn, inverseFadeOut, age, lifetime, opacity, expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {2.0f, -1.0f, 0.25f, 5.0f, 1.0f, 0.5f},  // half way through the fade-in
        {-1.0f, 2.0f, 6.0f, 5.0f, 1.0f, 0.0f},   // past its life with a fade-out
        {-1.0f, -1.0f, 1.0f, 5.0f, 1.5f, 1.0f},  // no fades: the intensity, clamped
        {-1.0f, -1.0f, 1.0f, 5.0f, 0.3f, 0.3f},  //
        {-1.0f, -1.0f, 1.0f, 5.0f, -0.5f, 0.0f}, // a negative intensity
        {-1.0f, -1.0f, 1.0f, 5.0f, nan, 0.0f},   // no number: nothing shows
        {1.0f, 1.0f, 4.5f, 5.0f, 1.0f, 0.5f},    // the smaller of the two fades
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        DecalProjector decal;
        decal.inverseFadeIn = c.inverseFadeIn;
        decal.inverseFadeOut = c.inverseFadeOut;
        decal.age = c.age;
        decal.lifetime = c.lifetime;
        decal.opacity = c.opacity;
        EXPECT_FLOAT_EQ(DecalFade(decal), c.expected);
    }
}
} // namespace
