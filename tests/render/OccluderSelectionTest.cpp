#include "core/Memory.h"
#include "render/CoOccluder.h"
#include "render/SceneFrame.h"
#include "render/SceneGraph.h"
#include "render/SceneView.h"
#include "sim/CoIncluder.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "tests/render/RendererFixture.h"

#include <new>
#include <vector>

namespace
{
// A camera at the origin looking along -z; occluders are boxes of half-size 1 in front of it.
class OccluderSelectionTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        m_frame = new (Memory::AllocAligned(sizeof(SceneFrame), 16, MemoryTag::SceneGraph)) SceneFrame();
        RenderCamera camera;
        camera.nearDistance = 0.5f;
        camera.farDistance = 1000.0f;
        SceneView::Build(m_frame->cullView, camera, false);
        m_frame->shadows.shadows = 0;
    }
    void TearDown() override
    {
        for (Entity* entity : m_entities)
            delete entity;
        SceneGraph::DestroyFrame(m_frame);
        RendererFixture::TearDown();
    }
    CoOccluder* AddOccluder(const vec3& at, float half = 1.0f, bool object = true, bool shadow = false)
    {
        Entity* entity = new Entity;
        m_entities.push_back(entity);
        auto* transform = new CoTransform;
        transform->SetLocalPosition(at);
        entity->AddComponent(transform);
        auto* occluder = new CoOccluder;
        occluder->OBB.halfExtents = vec3(half, half, half);
        occluder->ObjectOccluder = object;
        occluder->ShadowOccluder = shadow;
        entity->AddComponent(occluder);
        return occluder;
    }
    // Whether a volume of the list hides a small box at p.
    bool Hidden(u32 list, const vec3& p) const
    {
        const Box3 box(p - vec3(0.1f, 0.1f, 0.1f), p + vec3(0.1f, 0.1f, 0.1f));
        for (const OccluderVolume& volume : m_frame->occluders[list])
            if (OccluderVolume::ContainsBox3(box, volume).All())
                return true;
        return false;
    }

    SceneFrame* m_frame = nullptr;
    std::vector<Entity*> m_entities;
};

TEST_F(OccluderSelectionTest, AtMostTwelveOfTheLargestAreKeptAndALargerOrEqualOneReplacesTheSmallest)
{
    // Twelve equal boxes on the left, three times nearer than what they hide (what lies three
    // times as far along the line from the eye through a box is hidden by it).
    for (int i = 0; i < 12; ++i)
        AddOccluder(vec3(-3.0f, 0.0f, -10.0f));
    m_graph->SelectOccluders(*m_frame);
    EXPECT_EQ(m_frame->occluders[0].Count(), 12u);
    EXPECT_TRUE(Hidden(0, vec3(-9.0f, 0.0f, -30.0f)));
    EXPECT_FALSE(Hidden(0, vec3(-3.0f, 0.0f, -5.0f))); // in front of the box

    // A thirteenth, smaller (farther) on the right, is not kept; a larger one replaces one held.
    AddOccluder(vec3(3.0f, 0.0f, -14.0f));
    m_graph->SelectOccluders(*m_frame);
    EXPECT_EQ(m_frame->occluders[0].Count(), 12u);
    EXPECT_FALSE(Hidden(0, vec3(9.0f, 0.0f, -42.0f)));
    AddOccluder(vec3(3.0f, 0.0f, -8.0f));
    m_graph->SelectOccluders(*m_frame);
    EXPECT_EQ(m_frame->occluders[0].Count(), 12u);
    EXPECT_TRUE(Hidden(0, vec3(9.0f, 0.0f, -24.0f)));
    EXPECT_TRUE(Hidden(0, vec3(-9.0f, 0.0f, -30.0f)));
    EXPECT_TRUE(m_frame->occluders[1].IsEmpty()); // shadows off: no shadow view
}

TEST_F(OccluderSelectionTest, SmallOccludersAreNeverKeptAndUnusedPlaneSlotsRepeatTheFirst)
{
    AddOccluder(vec3(0.0f, 0.0f, -500.0f), 0.5f); // projected far below 0.05
    m_graph->SelectOccluders(*m_frame);
    EXPECT_TRUE(m_frame->occluders[0].IsEmpty());

    AddOccluder(vec3(0.0f, 0.0f, -10.0f));
    m_graph->SelectOccluders(*m_frame);
    ASSERT_EQ(m_frame->occluders[0].Count(), 1u);
    const OccluderVolume& volume = m_frame->occluders[0][0];
    // Seen face on: four silhouette planes and the front face, then the first again.
    for (u32 k = 5; k < 9; ++k)
        EXPECT_EQ(volume.planes[k], volume.planes[0]) << k;
    EXPECT_NE(volume.planes[4], volume.planes[0]);
}

TEST_F(OccluderSelectionTest, EachViewTakesTheOccludersItsSwitchesName)
{
    m_frame->shadows.shadows = 1;
    m_frame->weather.sunDirection = vec3(0.0f, -1.0f, 0.0f);
    m_frame->cascades[SceneFrame::kOverviewCascade].lightViewProjection =
        m_frame->cullView.matrices[SceneView::kWorldToProject];
    const struct
    {
        bool object, shadow;
        bool mainView, shadowView;
    } cases[] = {
        {true, false, true, false},
        {false, true, false, true},
        {true, true, true, true},
        {false, false, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.object << c.shadow);
        for (Entity* entity : m_entities)
            delete entity;
        m_entities.clear();
        AddOccluder(vec3(0.0f, 0.0f, -10.0f), 1.0f, c.object, c.shadow);
        m_graph->SelectOccluders(*m_frame);
        EXPECT_EQ(m_frame->occluders[0].Count(), c.mainView ? 1u : 0u);
        EXPECT_EQ(m_frame->occluders[1].Count(), c.shadowView ? 1u : 0u);
    }
    // The frame's skip switch leaves both lists empty.
    m_graph->Switches().bytes[FrameSwitches::kSkipOccluders] = 1;
    ASSERT_TRUE(m_graph->BeginFrame());
    SceneFrame* built = m_graph->GetFrameUnderConstruction();
    RenderCamera camera;
    m_graph->Update(*built, &camera);
    EXPECT_TRUE(built->occluders[0].IsEmpty());
    EXPECT_TRUE(built->occluders[1].IsEmpty());
    m_graph->SubmitFrame();
    SceneGraph::DestroyFrame(m_graph->ChooseFrame(0.0f, 1.0f, 1.0f / 30.0f));
    m_graph->Switches().bytes[FrameSwitches::kSkipOccluders] = 0;
}

TEST_F(OccluderSelectionTest, FiveIncludersGiveEightBoxesTheLastThreeCopiesOfTheFirst)
{
    for (int i = 0; i < 5; ++i)
    {
        Entity* entity = new Entity;
        m_entities.push_back(entity);
        auto* transform = new CoTransform;
        transform->SetLocalPosition(vec3(float(10 * i), 0.0f, 0.0f));
        entity->AddComponent(transform);
        entity->AddComponent(new CoIncluder);
    }
    SceneGraph::AddIncluderBoxes(*m_frame);
    ASSERT_EQ(m_frame->visibilityBoxes.Count(), 8u);
    EXPECT_NE(m_frame->visibilityBoxes[4], m_frame->visibilityBoxes[0]);
    for (u32 i = 5; i < 8; ++i)
        EXPECT_EQ(m_frame->visibilityBoxes[i], m_frame->visibilityBoxes[0]) << i;
}
} // namespace
