#include "core/EntityHandleTable.h"
#include "nav/CoNavigation.h"
#include "nav/NavMeshSearch.h"
#include "nav/NavigationMessages.h"
#include "nav/NavigationStates.h"
#include "nav/Navigation.h"
#include "nav/Patch.h"
#include "nav/TerrainGraphCostModifier.h"
#include "physics/CoPhysicsRigidBody.h"
#include "sim/CoLocomotion.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/StateMachine.h"
#include "tests/nav/AsciiTerrain.h"
#include "tests/nav/MeshStrip.h"
#include "tests/nav/NavTestLevel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace
{
// A body 1.2 wide along x and flat along z: a collision radius of 0.6.
class CoSlabBody final : public CoPhysicsRigidBody
{
public:
    Box3 GetLocalBounds() const override { return Box3(vec3(-0.6f, 0.0f, 0.0f), vec3(0.6f, 2.0f, 0.0f)); }
};

// A wall across row 16 of the tile with a one-cell gap at x = 10, and every open cell's clearance
// as a rebuild gives it (free cells to the nearest wall cell, Chebyshev).
u8 GapWallCell(u32 x, u32 z)
{
    if (z == 16 && x != 10)
        return 31;
    const s32 dz = std::abs(s32(z) - 16);
    const s32 dx = s32(x) == 10 ? 1 : 0; // at the gap's column the nearest wall cell is beside it
    return u8(std::min(29, std::max(dx, dz) - 1 < 0 ? 0 : std::max(dx, dz) - 1));
}

// Walks its entity by the move vector at 4 units a second, on the ground plane.
class CoWidthWalker final : public CoLocomotion
{
    QUILL_RTTI(CoWidthWalker)
public:
    CoWidthWalker() : CoLocomotion(360.0f) {}
    float GetMaxSpeed(float scale) const override { return 4.0f * scale; }
    void Tick(float dt) override
    {
        CoTransform* transform = GetTransform(this);
        transform->SetWorldPosition(transform->GetWorldPosition() + GetMoveVector() * (4.0f * dt));
    }
};
QUILL_RTTI_DEFINE(CoWidthWalker, CoLocomotion, MemoryTag::Object, RTTICreate<CoWidthWalker>, nullptr, nullptr)

NavResult g_lastEnd = NavResult::Succeeded;
bool g_ended = false;

void RecordNavigationEnd(Message* message, RTTIObject&)
{
    if (message->GetType() != NavigationEndMessage::StaticType())
        return;
    g_lastEnd = static_cast<NavigationEndMessage*>(message)->GetResult();
    g_ended = true;
}

// The wall of GapWallCell with, unless `gapOnly`, a six-cell opening at x 24 to 29 besides the gap.
u8 WallWithOpeningCell(u32 x, u32 z, bool gapOnly)
{
    auto wall = [gapOnly](s32 wx) { return wx != 10 && (gapOnly || wx < 24 || wx > 29); };
    if (z == 16 && wall(s32(x)))
        return 31;
    s32 best = 29;
    for (s32 wx = 0; wx < 64; ++wx)
        if (wall(wx))
            best = std::min(best, std::max(std::abs(wx - s32(x)), std::abs(16 - s32(z))) - 1);
    return u8(std::max(best, 0));
}

class AgentWidthTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CoTransform::StaticType();
        CoNavigation::StaticType();
        CoWidthWalker::StaticType();
        Entity::ForgetKnownClasses();
        EntityHandleTable::Create();
        m_world = new SimWorld(0, nullptr);
        m_world->Initialize();
    }
    void TearDown() override
    {
        delete m_world;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }

    // An agent at the point; a width of -1 leaves the override unset, `body` gives it a collision
    // radius of 0.6.
    Entity* Agent(float width, float falloff, bool body = false, const vec3& position = vec3())
    {
        Entity* entity = Entity::Create(Name::Intern(""), m_world, nullptr);
        auto* transform = new CoTransform();
        entity->AddComponent(transform);
        transform->SetWorldPosition(position);
        if (body)
            entity->AddComponent(new CoSlabBody());
        auto* navigation = new CoNavigation();
        navigation->MovementWidthOverride = width;
        navigation->DesiredInvalidDistance = falloff;
        entity->AddComponent(navigation);
        return entity;
    }

    // Paths the agent to the goal in the world's step order until the request ends (at most 30 s);
    // false when the walker ever stood in the cell.
    bool PathAvoidingCell(Entity* agent, const vec3& goal, u32 cellX, u32 cellZ)
    {
        CoNavigation* navigation = CoNavigation::Find(agent);
        g_ended = false;
        Message::SetGlobalHook(&RecordNavigationEnd);
        CoLocomotion::SetAccelerationLimitQuery([](const Entity*) { return -8.0f; });
        navigation->PathToPoint(goal, -1.0f, -1.0f);
        bool avoided = true;
        const float dt = 1.0f / 30.0f;
        for (int step = 0; step < 900 && !g_ended; ++step)
        {
            navigation->Tick(dt);
            navigation->GetStateMachine()->Update(dt);
            Array<Component*> list;
            list.Add(navigation);
            CoNavigation::RunNavigationPass(*m_world, list, dt);
            CoLocomotion::Find(agent)->Tick(dt);
            NavTestLevel::Tick();
            const vec3 at = agent->GetTransform()->GetWorldPosition();
            avoided = avoided && !(u32(at.x) == cellX && u32(at.z) == cellZ);
        }
        Message::SetGlobalHook(nullptr);
        CoLocomotion::SetAccelerationLimitQuery(nullptr);
        return avoided;
    }

    SimWorld* m_world = nullptr;
};

TEST_F(AgentWidthTest, AgentModifiersTakeTheNavigationsWidthAndFalloff)
{
    MeshStrip mesh(2, 1);
    AsciiTerrain terrain({});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        const char* name;
        Entity* owner;
        float radius;
        float falloff;
    } cases[] = {
        {"override", Agent(1.5f, 4.0f), 1.5f, 4.0f},
        {"collision radius", Agent(-1.0f, 4.0f, true), 0.6f, 4.0f},
        {"no navigation", nullptr, 0.0f, 8.0f},
        {"not a number", Agent(nan, nan), 0.0f, 8.0f},
        {"negative", Agent(-2.0f, -3.0f), 0.0f, 8.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<NavGraphCostModifier> onTerrain(terrain.graph.CreateOwnerCostModifier(c.owner));
        const TerrainGraphCostModifier expected(c.radius, c.falloff);
        const auto& table = static_cast<const TerrainGraphCostModifier&>(*onTerrain);
        EXPECT_FLOAT_EQ(table.GetRadius(), c.radius);
        EXPECT_FLOAT_EQ(table.GetFalloff(), c.falloff);
        for (u32 k = 0; k < TerrainGraphCostModifier::kTableSize; ++k)
            EXPECT_EQ(table.TableEntry(k), expected.TableEntry(k)) << k;

        std::unique_ptr<NavGraphCostModifier> onMesh(mesh.graph.CreateOwnerCostModifier(c.owner));
        const auto& pair = static_cast<const NavMeshCostModifier&>(*onMesh);
        EXPECT_FLOAT_EQ(pair.GetRadius(), c.radius);
        EXPECT_FLOAT_EQ(pair.GetFalloff(), c.falloff);
    }
}

TEST_F(AgentWidthTest, TerrainWalksKeepToTheAgentsWidth)
{
    NavTestLevel level({}, &GapWallCell);
    ASSERT_TRUE(level.IsReady());
    const NavigationGraph* graph = level.PatchAt(10.5f, 10.5f)->GetGraph();
    const vec3 from(10.5f, 0.0f, 10.5f);
    const vec3 to(10.5f, 0.0f, 22.5f);
    s32 cost = 0;
    vec3 reached;
    EXPECT_TRUE(graph->WalkLine(from, to, Agent(0.0f, 8.0f), cost, reached, 0));
    EXPECT_FALSE(graph->WalkLine(from, to, Agent(1.0f, 8.0f), cost, reached, 0));
    EXPECT_EQ(reached, vec3(10.5f, 0.0f, 15.5f)); // clearance 0 beside the wall refuses a width of 1

    // The movement callers ask with the same width.
    Entity* wide = Agent(1.0f, 8.0f, false, from);
    vec3 blockedAt;
    EXPECT_FALSE(CoNavigation::Find(wide)->CheckAhead(vec3(0.0f, 0.0f, 1.0f), 24.0f, blockedAt));
    EXPECT_EQ(blockedAt, vec3(10.5f, 0.0f, 15.5f));
    Entity* narrow = Agent(0.0f, 8.0f, false, from);
    EXPECT_TRUE(CoNavigation::Find(narrow)->CheckAhead(vec3(0.0f, 0.0f, 1.0f), 24.0f, blockedAt));
}

TEST_F(AgentWidthTest, TerrainWalksFindTheEndInItsOwnSquareAndNeverStartUnderAMesh)
{
    // A bridge 3 units above the ground over x 10..20, z 10..12.
    MeshStrip bridge(5, 1, vec3(), 3.0f, true, vec3(10.0f, 3.0f, 10.0f));
    NavTestLevel level({}, {}, {&bridge.graph}, 3);
    ASSERT_TRUE(level.IsReady());
    const NavigationGraph* graph = level.PatchAt(2.5f, 2.5f)->GetGraph();
    s32 cost = 0;
    vec3 reached;
    // Two squares away, past the square's neighbours; the two crossings between squares are free.
    EXPECT_TRUE(graph->WalkLine(vec3(26.5f, 0.0f, 2.5f), vec3(66.5f, 0.0f, 2.5f), nullptr, cost, reached, 0));
    EXPECT_EQ(cost, 38 * NavigationGraph::kStepCost);
    // From the bridge's deck over the ground cell the walk is not the terrain's.
    const vec3 onBridge(12.5f, 3.0f, 11.0f);
    EXPECT_FALSE(graph->WalkLine(onBridge, vec3(12.5f, 0.0f, 20.5f), nullptr, cost, reached, 0));
    EXPECT_EQ(reached, onBridge);
    // An end off every tile: false, and the walk went nowhere.
    EXPECT_FALSE(graph->WalkLine(vec3(2.5f, 0.0f, 2.5f), vec3(-3.5f, 0.0f, 2.5f), nullptr, cost, reached, 0));
    EXPECT_EQ(reached, vec3(2.5f, 0.0f, 2.5f));
}

TEST_F(AgentWidthTest, MeshWalksKeepToTheAgentsWidth)
{
    // A corridor of eight squares along x; only the lower triangle of the fourth square is narrow,
    // and the walk along z = 0.5 passes its bottom boundary 0.5 away.
    MeshStrip corridor(8, 1, vec3(), 3.0f, true, vec3(), [](std::vector<NavMeshTriangle>& triangles) {
        for (NavMeshTriangle& t : triangles)
            t.minClearance = 10.0f;
        triangles[6].minClearance = 0.5f;
    });
    const vec3 from(1.0f, 0.0f, 0.5f);
    const vec3 to(13.0f, 0.0f, 0.5f);
    s32 cost = -1;
    vec3 reached;
    EXPECT_TRUE(corridor.graph.WalkLine(from, to, Agent(0.4f, 8.0f), cost, reached, 0));
    EXPECT_EQ(cost, 0);
    EXPECT_FALSE(corridor.graph.WalkLine(from, to, Agent(0.6f, 8.0f), cost, reached, 0));
    EXPECT_NEAR(reached.x, 6.5f, 1e-4f); // where the walk crossed the diagonal into it
    EXPECT_NEAR(reached.z, 0.5f, 1e-4f);
}
} // namespace

namespace
{
// A path for a wide agent keeps out of the one-cell gap: it takes the wide opening, or, with the
// gap the only way, the route search (which carries the width too) finds none and the request
// fails. An agent of no width walks through the gap.
TEST_F(AgentWidthTest, PathsForAWideAgentKeepOutOfTheGap)
{
    const struct
    {
        const char* name;
        bool gapOnly;
        float width;
        bool arrives;
        bool throughGap;
    } cases[] = {
        {"wide, with an opening", false, 1.0f, true, false},
        {"no width, with an opening", false, 0.0f, true, true},
        {"wide, the gap alone", true, 1.0f, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const bool gapOnly = c.gapOnly;
        NavTestLevel level({}, [gapOnly](u32 x, u32 z) { return WallWithOpeningCell(x, z, gapOnly); });
        ASSERT_TRUE(level.IsReady());
        Entity* agent = Agent(c.width, 8.0f, false, vec3(10.5f, 0.0f, 10.5f));
        agent->AddComponent(new CoWidthWalker());
        const vec3 goal(10.5f, 0.0f, 22.5f);
        const bool avoided = PathAvoidingCell(agent, goal, 10, 16);
        ASSERT_TRUE(g_ended);
        EXPECT_EQ(g_lastEnd == NavResult::Succeeded, c.arrives) << int(g_lastEnd);
        EXPECT_EQ(!avoided, c.throughGap);
    }
}
} // namespace
