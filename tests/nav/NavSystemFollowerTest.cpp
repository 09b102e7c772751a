#include "app/script/ScriptFunctionTable.h"
#include "nav/NavLevelServices.h"
#include "nav/NavSystemFollower.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <initializer_list>
#include <vector>

namespace
{
// Segment 0 leaves junction 0 eastward; segment 1 runs north from junction 0 to junction 1;
// segment 2 leaves junction 1 eastward; segment 3 is a stretch to the west on no path.
//
//   z=20        B2=C0 --- C1 --- C2
//                 |
//   z=0  D      B0=A0 --- A1
//        |
class NavSystemFollowerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        AddSegment({vec3(20, 0, 0), vec3(30, 0, 0)});
        AddSegment({vec3(20, 0, 0), vec3(20, 0, 10), vec3(20, 0, 20)});
        AddSegment({vec3(20, 0, 20), vec3(30, 0, 20), vec3(40, 0, 20)});
        AddSegment({vec3(9, 0, -10), vec3(9, 0, 30)});
        Join(0, {Id(0, 0), Id(1, 0)});
        Join(1, {Id(1, 2), Id(2, 0)});
        m_graph.MaxSegmentLength = 3;
    }

    static u32 Id(u32 segment, u32 index) { return NavigationSystemGraph::MakeNodeId(segment, index); }

    void AddSegment(std::initializer_list<vec3> points)
    {
        Array<NavSystemNode>& nodes = m_graph.segments[m_graph.segments.Add(Array<NavSystemNode>(MemoryTag::Gameplay))];
        std::vector<vec3> at(points);
        for (size_t i = 0; i < at.size(); ++i)
        {
            NavSystemNode node;
            node.position = at[i];
            if (i + 1 < at.size())
            {
                node.length = (at[i + 1] - at[i]).Length();
                node.direction = (at[i + 1] - at[i]) / node.length;
            }
            nodes.Add(node);
        }
    }

    void Join(s32 junction, std::initializer_list<u32> members)
    {
        Array<u32>& list = m_graph.junctions[m_graph.junctions.Add(Array<u32>(MemoryTag::Gameplay))];
        for (u32 id : members)
        {
            list.Add(id);
            m_graph.FindNode(id)->junction = junction;
        }
    }

    std::vector<u32> Ids(const Array<u32>& ids) { return std::vector<u32>(ids.begin(), ids.end()); }

    NavigationSystemGraph m_graph;
    const vec3 kStart{22.0f, 0.0f, -0.5f};
    const vec3 kGoal{35.0f, 0.0f, 20.5f};
};

TEST_F(NavSystemFollowerTest, PathDropsTheJunctionEndsAndMergesInnerJunctionNodes)
{
    NavSystemFollower follower(&m_graph);
    follower.SetGoal(kGoal);
    EXPECT_EQ(follower.GetGoalNode(), Id(2, 1));
    follower.Update(kStart);
    EXPECT_EQ(follower.GetPositionNode(), Id(0, 0));

    // The search goes A0, B0, B1, B2, C0, C1: A0 repeats B0's place, C0 repeats B2's.
    EXPECT_EQ(Ids(follower.GetPath()), (std::vector<u32>{Id(1, 0), Id(1, 1), Id(1, 2), Id(2, 1)}));
    EXPECT_EQ(Ids(follower.GetMerged()), (std::vector<u32>{Id(2, 0)}));
    for (u32 id : {Id(1, 0), Id(1, 1), Id(1, 2), Id(2, 0), Id(2, 1)})
        EXPECT_EQ(m_graph.FindNode(id)->onPath, 1) << id;
    EXPECT_EQ(m_graph.FindNode(Id(0, 0))->onPath, 0);
    // At B0's place but behind it as seen from B1.
    EXPECT_EQ(follower.GetProgress(), 0);

    follower.ClearGoal();
    EXPECT_FALSE(follower.IsGoalSet());
    EXPECT_TRUE(follower.GetPath().IsEmpty());
    for (u32 id : {Id(1, 0), Id(2, 0), Id(2, 1)})
        EXPECT_EQ(m_graph.FindNode(id)->onPath, 0) << id;
}

TEST_F(NavSystemFollowerTest, SameGoalKeepsThePathAndAMovedGoalReplacesIt)
{
    NavSystemFollower follower(&m_graph);
    follower.SetGoal(kGoal);
    follower.Update(kStart);
    ASSERT_EQ(follower.GetPath().Count(), 4u);

    follower.SetGoal(kGoal);
    EXPECT_EQ(follower.GetPath().Count(), 4u);
    follower.SetGoal(kGoal + vec3(0.001f, 0.0f, 0.0f));
    EXPECT_TRUE(follower.GetPath().IsEmpty());
    follower.Update(kStart);
    EXPECT_EQ(follower.GetPath().Count(), 4u);
}

TEST_F(NavSystemFollowerTest, PlayerNearThePathStaysOnItAndProgressAdvances)
{
    const vec3 besideBoth(14.0f, 0.0f, 5.0f); // 6 from B0's stretch, 5 from D's
    NavSystemFollower fresh(&m_graph);
    EXPECT_EQ(fresh.FindNearestNode(besideBoth), Id(3, 0));

    NavSystemFollower follower(&m_graph);
    follower.SetGoal(kGoal);
    follower.Update(kStart);
    follower.Update(besideBoth);
    EXPECT_EQ(follower.GetPositionNode(), Id(1, 0));
    EXPECT_EQ(follower.GetPath().Count(), 4u);
    EXPECT_EQ(follower.GetProgress(), 1); // ahead of B0 toward B1

    // Less than 4 units of movement keeps the node of the last recorded position.
    follower.Update(besideBoth + vec3(0.0f, 0.0f, 3.9f));
    EXPECT_EQ(follower.GetPositionNode(), Id(1, 0));
    follower.Update(vec3(20.5f, 0.0f, 15.0f));
    EXPECT_EQ(follower.GetPositionNode(), Id(1, 1));
    EXPECT_EQ(follower.GetProgress(), 2);
}

TEST_F(NavSystemFollowerTest, StoredIdsOutsideTheGraphAreNeverReached)
{
    // A junction naming a node that does not exist and a segment longer than the stored maximum.
    m_graph.junctions[0].Add(Id(9, 40));
    m_graph.MaxSegmentLength = 1;
    NavSystemFollower follower(&m_graph);
    follower.SetGoal(kGoal);
    follower.Update(kStart);
    EXPECT_EQ(Ids(follower.GetPath()), (std::vector<u32>{Id(1, 0), Id(1, 1), Id(1, 2), Id(2, 1)}));
}

TEST_F(NavSystemFollowerTest, AStretchOfNoUsableLengthLinksNothing)
{
    // The northward segment is the only way to the goal. A negative length let the search relax a node
    // from one behind it, which can make the path's parent chain a loop (the corpus holds a graph on
    // which reading the path never ended).
    const float lengths[] = {-10.0f, -1.0f, -INFINITY, INFINITY, NAN};
    for (float length : lengths)
    {
        SCOPED_TRACE(length);
        m_graph.FindNode(Id(1, 0))->length = length;
        NavSystemFollower follower(&m_graph);
        follower.SetGoal(kGoal);
        follower.Update(kStart);
        EXPECT_TRUE(follower.GetPath().IsEmpty());
    }
}

NavSystemFollower* g_current = nullptr;
NavSystemFollower* Current()
{
    return g_current;
}

TEST_F(NavSystemFollowerTest, ScriptGoalFunctionsDriveTheCurrentFollower)
{
    Navigation_RegisterTypes();
    lua_State* state = luaL_newstate();
    GetScriptTable(ScriptLibrary::Game).Register(state);
    lua_setglobal(state, "game");
    NavSystemFollower follower(&m_graph);

    // Without a follower (and with a wrong argument count) nothing happens.
    ASSERT_EQ(luaL_dostring(state, "game.SetNavigationGoal(35, 0, 20.5); game.ClearNavigationGoal()"), 0);
    NavSystemFollower::SetCurrentFollowerSource(&Current);
    g_current = &follower;
    ASSERT_EQ(luaL_dostring(state, "game.SetNavigationGoal(35, 0)"), 0);
    EXPECT_FALSE(follower.IsGoalSet());
    ASSERT_EQ(luaL_dostring(state, "game.SetNavigationGoal(35, 0, 20.5)"), 0);
    EXPECT_TRUE(follower.IsGoalSet());
    EXPECT_EQ(follower.GetGoalNode(), Id(2, 1));
    ASSERT_EQ(luaL_dostring(state, "game.ClearNavigationGoal(1, 2)"), 0);
    EXPECT_FALSE(follower.IsGoalSet());

    NavSystemFollower::SetCurrentFollowerSource(nullptr);
    g_current = nullptr;
    lua_close(state);
}
} // namespace
