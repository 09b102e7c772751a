/*
 * Walks an entity along the x axis and checks which positions its breadcrumb component keeps. The
 * first tick sets the starting point, later ones add a point once the entity has moved far enough,
 * and a big jump or a reset starts the trail anew. The tests tick the component directly, so the
 * world's own ticking plays no part.
 */
#include "game/world/CoBreadcrumb.h"
#include "game/world/WorldObjectsRegistration.h"
#include "tests/game/battle/BattleFixture.h"

namespace
{
class BreadcrumbTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        BattleFixture::SetUp();
        WorldObjectsRegistration::Register();
        Entity* entity = Entity::Create(Name::Intern("Leader"), s_world, nullptr);
        m_transform = new CoTransform();
        entity->AddComponent(m_transform);
        m_crumbs = new CoBreadcrumb();
        entity->AddComponent(m_crumbs);
    }

    // Moves the leader to x along the x axis and ticks the trail once.
    void WalkTo(float x)
    {
        m_transform->SetWorldPosition(vec3(x, 0.0f, 0.0f));
        m_crumbs->Tick(kStep);
    }
    std::vector<float> TrailX() const
    {
        Array<vec3> trail;
        // A leftover point that would show up as an extra 9 in the result if GetTrail() appended
        // to the array.
        trail.Add(vec3(9.0f, 9.0f, 9.0f)); // the output is emptied first
        m_crumbs->GetTrail(trail);
        std::vector<float> xs;
        for (const vec3& point : trail)
            xs.push_back(point.x);
        return xs;
    }

    CoTransform* m_transform = nullptr;
    CoBreadcrumb* m_crumbs = nullptr;
};

TEST_F(BreadcrumbTest, RecordsOnlyStepsLongerThanTheRecordDistance)
{
    EXPECT_EQ(CoBreadcrumb::StaticType()->GetParent(), Component::StaticType());
    WalkTo(0.0f); // the first tick only takes the starting point
    WalkTo(0.0f);
    WalkTo(0.4f); // exactly the record distance: nothing
    EXPECT_TRUE(TrailX().empty());
    // Only 0.1 from the previous position but 0.5 from the starting point: distance is measured
    // from the last point taken, so slow movement still adds up.
    WalkTo(0.5f);
    WalkTo(1.0f);
    WalkTo(1.5f);
    EXPECT_EQ(TrailX(), (std::vector<float>{0.5f, 1.0f, 1.5f}));
}

TEST_F(BreadcrumbTest, KeepsTheNewestThirtyOnePointsOldestFirst)
{
    WalkTo(0.0f);
    for (int i = 1; i <= 40; ++i)
        WalkTo(float(i));
    const std::vector<float> trail = TrailX();
    ASSERT_EQ(trail.size(), 31u);
    // Points 1 to 40 were recorded; dropping the oldest nine leaves 10 to 40, which is 31.
    EXPECT_EQ(trail.front(), 10.0f);
    EXPECT_EQ(trail.back(), 40.0f);
    for (size_t i = 1; i < trail.size(); ++i)
        EXPECT_EQ(trail[i], trail[i - 1] + 1.0f);
}

TEST_F(BreadcrumbTest, AJumpRestartsTheTrailAndAResetRecordsOnlyAFarPosition)
{
    WalkTo(0.0f);
    WalkTo(1.0f);
    WalkTo(2.0f);
    WalkTo(4.5f); // 2.5 units in one step: a teleport
    EXPECT_EQ(TrailX(), (std::vector<float>{4.5f}));

    m_transform->SetWorldPosition(vec3(4.8f, 0.0f, 0.0f));
    // 4.8 is 0.3 from the recorded 4.5, under the record distance of 0.4, so the reset leaves the
    // trail empty. The later 5.5 is far enough and becomes its first point.
    m_crumbs->ResetTrail(); // too close to the last recorded point
    EXPECT_TRUE(TrailX().empty());
    m_transform->SetWorldPosition(vec3(5.5f, 0.0f, 0.0f));
    m_crumbs->ResetTrail();
    EXPECT_EQ(TrailX(), (std::vector<float>{5.5f}));
}

TEST_F(BreadcrumbTest, WithoutATransformNothingIsRecorded)
{
    Entity* bare = Entity::Create(Name::Intern("Bare"), s_world, nullptr);
    CoBreadcrumb* crumbs = new CoBreadcrumb();
    bare->AddComponent(crumbs);
    // The entity has no CoTransform, so both calls must cope with having no position to read.
    crumbs->Tick(kStep);
    crumbs->ResetTrail();
    Array<vec3> trail;
    crumbs->GetTrail(trail);
    EXPECT_TRUE(trail.IsEmpty());
}
} // namespace
