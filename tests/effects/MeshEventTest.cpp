#include "ParticleFixture.h"
#include "WorldEventFixture.h"

#include "effects/MeshEvent.h"
#include "render/CoRenderMesh.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

#include <vector>

namespace
{
class MeshEventTest : public WorldEventTest
{
protected:
    MeshEventData& AddData(u32 row, float lifetime, float eventLifetime, float fadeIn = 0.0f, float fadeOut = 0.0f)
    {
        MeshEventData& data = m_data.Add(row);
        data.Lifetime = lifetime;
        data.EventLifetime = eventLifetime;
        data.FadeInTime = fadeIn;
        data.FadeOutTime = fadeOut;
        return data;
    }
    EffectHandle SpawnMesh(u32 dataRow, float durationMultiplier = 1.0f, const char* joint = nullptr, s32 target = -1)
    {
        auto* event = new MeshEvent();
        event->EventData = RsRef<MeshEventData>(RsHandle::FromRow(dataRow));
        if (joint)
            event->AttachJoint = Name::Intern(joint);
        return Spawn(AddEffect(dataRow + 100, {event}), vec3{0.0f, 0.0f, 0.0f}, target, durationMultiplier);
    }
    MeshEventInstance* Mesh(const EffectHandle& handle) const { return Event<MeshEventInstance>(handle); }
    CoRenderMesh* RenderMesh(const EffectHandle& handle) const
    {
        Entity* entity = Mesh(handle) ? Mesh(handle)->GetMeshEntity() : nullptr;
        return entity ? entity->GetComponent<CoRenderMesh>() : nullptr;
    }
    // Steps of dt until the effect is gone; -1 after `limit`.
    int StepsToEnd(const EffectHandle& handle, float dt, int limit = 200)
    {
        for (int i = 1; i <= limit; ++i)
        {
            Step(dt);
            if (!Instance(handle))
                return i;
        }
        return -1;
    }

    DataTable<MeshEventData> m_data;
};

// The mesh lives one Lifetime when EventLifetime is 0 and EventLifetime otherwise, scaled by the
// duration scale, which leaves Lifetime (the curves' period) alone.
TEST_F(MeshEventTest, TheMeshLivesItsEventLifetime)
{
    struct Case
    {
        float lifetime, eventLifetime, multiplier;
        int steps; // of 0.5 s to the end of the effect
    };
    const Case cases[] = {{2.0f, 0.0f, 2.0f, 4}, {2.0f, 6.0f, 1.0f, 12}, {2.0f, 6.0f, 2.0f, 24}};
    u32 row = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.steps);
        AddData(row, c.lifetime, c.eventLifetime);
        const EffectHandle handle = SpawnMesh(row++, c.multiplier);
        ASSERT_NE(RenderMesh(handle), nullptr);
        EXPECT_EQ(StepsToEnd(handle, 0.5f), c.steps);
        EXPECT_EQ(CountLive("MeshEvent"), 0u);
    }
}

// The curves run over each Lifetime: a curve rising from 0 to 1 places the mesh along x again in
// every pass; the tint and the effect's fade multiply the opacity; constant curves are not
// evaluated and show their constants.
TEST_F(MeshEventTest, CurvesAnimateTheMeshEachLifetime)
{
    MeshEventData& data = AddData(1, 2.0f, 6.0f);
    data.OffsetX = AttributeCurve::MakeLinear({0.0f, 1.0f}, {0.0f, 0.0f});
    data.Transparency = ConstantCurve(0.5f);
    data.CustomScalar[5] = ConstantCurve(3.0f);
    const EffectHandle handle = SpawnMesh(1);
    EXPECT_FALSE(Mesh(handle)->IsGroupFlat(0));
    for (u32 group = 1; group < 5; ++group)
        EXPECT_TRUE(Mesh(handle)->IsGroupFlat(group));
    std::vector<float> xs;
    for (int i = 0; i < 6; ++i)
    {
        Step(0.5f);
        xs.push_back(CoTransform::Find(Mesh(handle)->GetMeshEntity())->GetWorldPosition().x);
    }
    EXPECT_EQ(xs, (std::vector<float>{0.25f, 0.5f, 0.75f, 0.0f, 0.25f, 0.5f}));
    CoRenderMesh* mesh = RenderMesh(handle);
    EXPECT_FLOAT_EQ(mesh->opacity, 0.5f);
    EXPECT_EQ(mesh->effectColours[1], (vec4{0.0f, 3.0f, 0.0f, 0.0f}));
    Instance(handle)->SetTint(vec4{0.5f, 1.0f, 1.0f, 0.5f});
    Instance(handle)->SetFade(0.5f);
    Step(0.5f);
    EXPECT_FLOAT_EQ(mesh->opacity, 0.125f);
    EXPECT_EQ(mesh->effectColours[3], (vec4{0.5f, 1.0f, 1.0f, 1.0f}));
}

// An endless mesh stays until finished and then fades out over FadeOutTime; finishing a finite
// one during its fade-in jumps to the start of its fade-out.
TEST_F(MeshEventTest, FinishStartsTheFadeOut)
{
    AddData(1, 1.0f, -1.0f, 0.0f, 1.0f);
    const EffectHandle endless = SpawnMesh(1);
    for (int i = 0; i < 20; ++i)
        Step(0.5f);
    ASSERT_NE(RenderMesh(endless), nullptr);
    EXPECT_EQ(RenderMesh(endless)->opacity, 1.0f);
    Instance(endless)->Finish();
    EXPECT_FLOAT_EQ(Mesh(endless)->GetEndTime(), 11.0f);
    Step(0.5f);
    EXPECT_FLOAT_EQ(RenderMesh(endless)->opacity, 0.5f);
    EXPECT_EQ(StepsToEnd(endless, 0.5f), 1);

    AddData(2, 1.0f, 4.0f, 2.0f, 1.0f);
    const EffectHandle finite = SpawnMesh(2);
    Step(0.5f);
    Instance(finite)->Finish();
    EXPECT_FLOAT_EQ(Mesh(finite)->GetAge(), 3.0f);
    EXPECT_EQ(StepsToEnd(finite, 0.5f), 2);
}

// A data without a Lifetime holds its curves at their start instead of at no number; an attach
// joint on a target without a skeleton leaves the mesh in the world at the event's place.
TEST_F(MeshEventTest, NoLifetimeAndNoSkeletonStillPlaceTheMesh)
{
    MeshEventData& data = AddData(1, 0.0f, 2.0f);
    data.OffsetY = AttributeCurve::MakeLinear({1.0f, 3.0f}, {0.0f, 0.0f});
    Entity* target = MakeEntity("Target", vec3{5.0f, 0.0f, 0.0f});
    const EffectHandle handle = SpawnMesh(1, 1.0f, "Hand", target->GetHandle());
    Step(0.5f);
    CoTransform* placed = CoTransform::Find(Mesh(handle)->GetMeshEntity());
    EXPECT_EQ(placed->GetParent(), nullptr);
    EXPECT_EQ(placed->GetWorldPosition(), (vec3{0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(RenderMesh(handle)->GetUniformScale(), 1.0f);
}

// A mesh with an attach joint hangs on the target's joint, its offset applied in the joint's frame.
TEST_F(MeshEventTest, AMeshHangsOnAJointOfItsTarget)
{
    MeshEventData& data = AddData(1, 1.0f, -1.0f);
    data.OffsetX = ConstantCurve(2.0f);
    Entity* walker = MakeSkeletonTarget(vec3{3.0f, 0.0f, 0.0f});
    const EffectHandle handle = SpawnMesh(1, 1.0f, "Head", walker->GetHandle());
    Step(0.1f);
    CoTransform* placed = CoTransform::Find(Mesh(handle)->GetMeshEntity());
    ASSERT_NE(placed->GetParent(), nullptr);
    EXPECT_EQ(placed->GetLocalPosition(), (vec3{2.0f, 0.0f, 0.0f}));
}

// Four curves side by side: each lane takes its own segment at the breakpoints (the first at t1,
// the second at t2) and its own variance factor.
TEST(MeshEventCurvesTest, FourCurvesEvaluateSideBySide)
{
    const AttributeCurve a = ParticleCurve({ParticleKey(0.0f, 0.0f, 0.0f, 1.0f), ParticleKey(0.3f, 2.0f, 0.0f, 0.5f),
                                            ParticleKey(0.7f, -1.0f), ParticleKey(1.0f, 4.0f, 0.0f, 2.0f)});
    const AttributeCurve b = AttributeCurve::MakeLinear({1.0f, 5.0f}, {0.5f, 0.0f});
    const AttributeCurve c = ConstantCurve(7.0f, 1.0f);
    const AttributeCurve* curves[4] = {&a, &b, &c, &a};
    for (float t : {0.0f, a.GetBreak1(), a.GetBreak2(), 0.9f})
    {
        SCOPED_TRACE(t);
        const vec4 m{1.0f, -1.0f, 0.5f, 0.0f};
        const vec4 v = EvaluateCurves4(curves, t, m);
        EXPECT_NEAR(v.x, a.ValueAt(t) + a.VarianceAt(t), 1e-4f);
        EXPECT_NEAR(v.y, b.ValueAt(t) - b.VarianceAt(t), 1e-4f);
        EXPECT_NEAR(v.z, 7.0f + 0.5f * c.VarianceAt(t), 1e-4f);
        EXPECT_NEAR(v.w, a.ValueAt(t), 1e-4f);
    }
}
} // namespace
