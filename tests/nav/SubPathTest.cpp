/*
 * Builds follower paths beside a leader's three-point reference path and checks where their nodes
 * end up. A test places the follower, creates a SubPath with a lateral offset and runs BuildAll,
 * which alternates Build with a level tick. The nodes are then walked through their links. On open
 * ground they must keep the offset to within 0.01, while the derived fixture puts a wall in the
 * follower's row, so that this stretch has to be bridged.
 */
#include "nav/HLGCostModifier.h"
#include "nav/MovementPathOwner.h"
#include "nav/Navigation.h"
#include "nav/SpecificPath.h"
#include "nav/SubPath.h"
#include "tests/nav/NavTestLevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

namespace
{
class PlacedOwner final : public MovementPathOwner
{
public:
    const Entity* GetPathAgent() const override { return nullptr; }
    float GetMovementRadius() const override { return 0.5f; }
    vec3 GetPathAgentPosition() const override { return position; }
    HLGCostModifier* CreateRouteCostModifier() const override { return new HLGCostModifier(0.5f, 8.0f, false); }
    void OnPathFailed(MovementPath&) override { ++failures; }
    void OnPathDestroyed(MovementPath&) override {}
    vec3 position;
    int failures = 0;
};

Array<vec3> Line(std::initializer_list<vec3> list)
{
    Array<vec3> points;
    for (const vec3& p : list)
        points.Add(p);
    return points;
}

// A leader's path along row z = 8.5 from x 2.5 to 58.5, across both upper patches.
class SubPathTest : public testing::Test
{
protected:
    // The wall fills cells x 20 to 26, z 4 to 6: a follower in row z 4.5 runs into it, while the
    // leader's row at 8.5 stays open.
    explicit SubPathTest(bool wall = false)
        : m_level([wall](u32 x, u32 z) { return wall && z >= 4 && z <= 6 && x >= 20 && x <= 26; }),
          m_reference(&m_leader, Line({vec3(2.5f, 0, 8.5f), vec3(30.5f, 0, 8.5f), vec3(58.5f, 0, 8.5f)}))
    {
    }

    // Builds in the leader's steps until the sub-path is finished or fails.
    bool BuildAll(SubPath& path)
    {
        // Twenty rounds are the limit, so a path that never finishes makes BuildAll return false
        // instead of looping for ever.
        for (int i = 0; i < 20 && !path.IsFinished(); ++i)
        {
            if (!path.Build(m_reference, m_reference.GetEndDistance() + 100.0f, 4.0f))
                return false;
            NavTestLevel::Tick();
        }
        return path.IsFinished();
    }

    // m_reference is given a pointer to m_leader, so the leader must stay declared before it:
    // members are constructed in this order and destroyed in reverse.
    NavTestLevel m_level;
    PlacedOwner m_leader;
    PlacedOwner m_follower;
    SpecificPath m_reference;
};

TEST_F(SubPathTest, SamplesBesideTheReferenceAtTheLateralOffset)
{
    m_follower.position = vec3(2.5f, 0, 4.5f);
    SubPath path(&m_follower, vec3(4.0f, 0, 0)); // 4 to the right of a path along +x: z 4.5
    ASSERT_TRUE(BuildAll(path));
    EXPECT_EQ(m_follower.failures, 0);
    EXPECT_GE(path.GetCount(), 14);
    for (const PathNode* n = path.GetFirst(); n; n = n->next)
    {
        EXPECT_NEAR(n->position.z, 4.5f, 0.01f);
        EXPECT_TRUE(n->onPath);
        if (n->prev)
        {
            EXPECT_GT(n->referenceDistance, n->prev->referenceDistance);
        }
    }
    EXPECT_NEAR(path.GetLast()->position.x, 58.5f, 0.01f);
}

TEST_F(SubPathTest, ZeroOffsetsFollowTheReferenceItself)
{
    m_follower.position = vec3(2.5f, 0, 8.5f);
    SubPath path(&m_follower, vec3());
    ASSERT_TRUE(BuildAll(path));
    for (const PathNode* n = path.GetFirst(); n; n = n->next)
        EXPECT_NEAR(n->position.z, 8.5f, 0.01f);
    EXPECT_NEAR(path.GetLast()->position.x, 58.5f, 0.01f);
    EXPECT_TRUE(path.GetGaps().IsEmpty());
}

class SubPathGapTest : public SubPathTest
{
protected:
    SubPathGapTest() : SubPathTest(true) {}
};

TEST_F(SubPathGapTest, BlockedStretchIsBridgedBySearchesRoundIt)
{
    m_follower.position = vec3(2.5f, 0, 4.5f);
    SubPath path(&m_follower, vec3(4.0f, 0, 0));
    ASSERT_TRUE(BuildAll(path));
    EXPECT_EQ(m_follower.failures, 0);
    ASSERT_EQ(path.GetGaps().Count(), 1u);
    EXPECT_NE(path.GetGaps()[0].route, nullptr);
    for (const PathNode* n = path.GetFirst(); n; n = n->next)
    {
        EXPECT_TRUE(Navigation::IsPositionNavigable(n->position, 0.0f)) << n->position.x << " " << n->position.z;
        if (n->prev)
        {
            // Equal reference distances are accepted here, whereas the open-ground test demands
            // that they grow from node to node.
            EXPECT_GE(n->referenceDistance, n->prev->referenceDistance);
        }
    }
    bool wentRound = false;
    // In world units the wall spans x 20 to 27 and z 4 to 7, so a node in this x range with z
    // outside 4 to 7 shows that the path passed beside it.
    for (const PathNode* n = path.GetFirst(); n; n = n->next)
        wentRound = wentRound || (n->position.x > 19.0f && n->position.x < 28.0f && (n->position.z > 7.0f || n->position.z < 4.0f));
    EXPECT_TRUE(wentRound);
    EXPECT_NEAR(path.GetLast()->position.x, 58.5f, 0.01f);
    EXPECT_NEAR(path.GetLast()->position.z, 4.5f, 0.01f);
}
} // namespace
