/*
 * Drives polygon obstructions from three sides: handed straight to a patch, queued through the
 * ObstructionManager singleton, and placed by a CoPathObstruction component or a Lua call.
 * Additions and removals made through the manager wait until Process, so the tests check the state
 * on both sides of that call. Once applied, an obstruction and the patches it touches refer to
 * each other, and the patches' border costs decide which routes are found. The manager outlives a
 * single test, so both fixtures clear it in TearDown.
 */
#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/EntityHandleTable.h"
#include "nav/CoPathObstruction.h"
#include "nav/HLGCostModifier.h"
#include "nav/Navigation.h"
#include "nav/NavLevelServices.h"
#include "nav/ObstructionManager.h"
#include "nav/Patch.h"
#include "nav/PathResult.h"
#include "nav/PathTileNavData.h"
#include "nav/RouteStep.h"
#include "physics/CoPhysicsRigidBody.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "tests/nav/NavTestLevel.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <vector>

namespace
{
// Records the answer of an asynchronous route request. ObstructedRouteFound polls the two flags
// between ticks, so done must be told apart from success: a finished search may still have found
// nothing.
class ObstructedRouteListener final : public PathResultListener
{
public:
    void OnRouteResult(PathResult& result) override
    {
        // Only the outcome matters to these tests, so the route is given back here, whether the
        // search succeeded or not.
        FreeRoute(static_cast<Route*>(result.payload));
        done = true;
        success = result.success != 0;
    }
    bool done = false;
    bool success = false;
};

// Whether a route from patch 0 to patch 1 is found, respecting obstructions or not.
bool ObstructedRouteFound(const vec3& from, const vec3& to, bool ignoreObstructions = false)
{
    ObstructedRouteListener listener;
    // A negative return means the request was not taken. No answer is awaited then, and the caller
    // sees it as no route.
    if (Navigation::RequestRoute(&listener, from, to, new HLGCostModifier(0.5f, 8.0f, ignoreObstructions)) < 0)
        return false;
    // Ticks advance the search until the listener is called. The limit of 20 keeps an unanswered
    // request from hanging the test; done then stays false and the result reads as not found.
    for (int i = 0; i < 20 && !listener.done; ++i)
        NavTestLevel::Tick();
    return listener.done && listener.success;
}

// A rectangle on the ground as an obstruction polygon.
std::vector<vec3> GroundRectangle(float minX, float minZ, float maxX, float maxZ)
{
    // The corners run (max, max), (max, min), (min, min), (min, max) in x and z, the same order
    // the physics footprint test expects. For (10, 10, 12, 12) that is (12, 12), (12, 10), (10,
    // 10), (10, 12).
    return {vec3(maxX, 0.0f, maxZ), vec3(maxX, 0.0f, minZ), vec3(minX, 0.0f, minZ), vec3(minX, 0.0f, maxZ)};
}

// The four patches of the test level with their crossings built by a region rebuild.
class ObstructedLevel : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_level.IsReady());
        // The rectangle covers the whole 64 x 64 ground, so the rebuild makes the crossings of all
        // four patches. Without them there would be no border nodes to cost and no route from one
        // patch to another.
        const GroundRect all{0.0f, 0.0f, 64.0f, 64.0f};
        Navigation::UpdateRegions(&all, 1);
    }
    // Runs before the fixture's members are destroyed, so m_level and its patches still exist
    // while the manager drops what it holds.
    void TearDown() override { ObstructionManager::Get().Clear(); }

    Patch* PatchAt(float x, float z) { return m_level.PatchAt(x, z); }

    NavTestLevel m_level;
};
} // namespace

// Bypasses the manager and adds obstacles to one patch directly, to see the effect on the cost
// between its two crossings without any queueing.
TEST_F(ObstructedLevel, ObstaclesRaiseOrBlockBorderCostsUntilRemoved)
{
    // Patch 1 has crossings to patch 0 (low x) and patch 3 (high z); obstacles go on the middle of
    // the straight line between their graph nodes, or 14 units to its side.
    Patch* patch = PatchAt(40.0f, 10.0f);
    // With exactly two border nodes, entry 1 of the cost table is the cost between them. More
    // crossings would make that index mean another pair, so the count is asserted first.
    ASSERT_EQ(patch->BorderNodes().Count(), 2u);
    const s32 free = patch->CostTable()[1];
    ASSERT_GT(free, 0);
    vec2 a;
    vec2 b;
    // A border node identity holds the tile number from bit 20 up and the node's index in the tile
    // below it. The mask keeps the index, and the node then names its cell in the patch's graph.
    patch->GetGraph()->NodePosition2D(a, m_level.Tile().GetNode(patch->BorderNodes()[0] & 0xFFFFFu).graphNode);
    patch->GetGraph()->NodePosition2D(b, m_level.Tile().GetNode(patch->BorderNodes()[1] & 0xFFFFFu).graphNode);
    // These are ground positions in two dimensions: y of a vec2 carries world z.
    const vec2 middle((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
    struct Case
    {
        const char* name;
        bool hard;
        float side;
        // Cost wanted in entry 1 while the obstacle is present: -1 for no way through, four times
        // the free cost for a soft obstacle on the line, and the free cost when it is out of the
        // way.
        s32 expected;
    };
    const std::vector<Case> cases = {
        {"hard on the line", true, 0.0f, -1},
        {"soft on the line", false, 0.0f, 4 * free},
        {"hard far away", true, 10.0f, free},
    };
    for (const Case& c : cases)
    {
        // The line runs from low x to high z, so moving by +10 in x and -10 in z goes square to
        // it. The distance is 10 times the root of 2, about 14.1, far more than the half unit the
        // obstacle reaches from its centre.
        const float x = middle.x + c.side;
        const float z = middle.y - c.side;
        const std::vector<vec3> points = GroundRectangle(x - 0.5f, z - 0.5f, x + 0.5f, z + 0.5f);
        // The obstacle lives on the stack of this iteration and the patch is given its address, so
        // RemoveObstacle has to run before the iteration ends.
        PathObstruction obstacle(points.data(), u32(points.size()), c.hard);
        patch->AddObstacle(&obstacle);
        EXPECT_EQ(patch->BorderCostTable()[1], c.expected) << c.name;
        // The plain table keeps the unobstructed cost throughout; the raised or blocked cost shows
        // up only through BorderCostTable.
        EXPECT_EQ(patch->CostTable()[1], free) << c.name;
        EXPECT_EQ(m_level.Tile().GetObstructedPatches().Count(), 1u);
        patch->RemoveObstacle(&obstacle);
        EXPECT_EQ(patch->BorderCostTable()[1], free) << c.name;
        // Addresses are compared, not contents: with no obstacle left, BorderCostTable hands out
        // the plain table itself rather than an equal copy.
        EXPECT_EQ(&patch->BorderCostTable(), &patch->CostTable());
        EXPECT_EQ(m_level.Tile().GetObstructedPatches().Count(), 0u);
    }
}

TEST_F(ObstructedLevel, ManagerAppliesAddsAndRemovalsAtProcess)
{
    ObstructionManager& manager = ObstructionManager::Get();
    // The strip covers x 30 to 34 over the full depth. It straddles the border at x = 32 and
    // crosses the one at z = 32, so it touches all four patches.
    const std::vector<vec3> points = GroundRectangle(30.0f, 0.0f, 34.0f, 64.0f);
    const ObstructionHandle handle = manager.Add(points.data(), u32(points.size()), true);
    ASSERT_TRUE(manager.IsValid(handle));
    EXPECT_EQ(PatchAt(1.0f, 1.0f)->GetObstacles().Count(), 0u); // pending until processed
    manager.Process();
    // One point in each patch. None of them lies on the strip, because attachment goes by patch
    // and not by the position asked for.
    for (const vec2& at : {vec2(1.0f, 1.0f), vec2(40.0f, 1.0f), vec2(1.0f, 40.0f), vec2(40.0f, 40.0f)})
        EXPECT_EQ(PatchAt(at.x, at.y)->GetObstacles().Count(), 1u);
    EXPECT_EQ(manager.Find(handle)->Patches().Count(), 4u);
    // Box order is min x, min z, max x, max z. From 20 to 50 in x it spans the strip.
    const float across[4] = {20.0f, 5.0f, 50.0f, 6.0f};
    Array<const PathObstruction*> hard;
    manager.GatherHard(hard, across);
    EXPECT_EQ(hard.Count(), 1u);
    // The second argument is an extent and not an end point. From x = 20 with extent 30 the
    // segment ends at 50 and crosses the strip; from x = 2 with extent 10 it ends at 12, and a
    // radius of 0.5 takes it only to 12.5.
    EXPECT_TRUE(manager.IsSegmentBlocked(vec2(20.0f, 5.0f), vec2(30.0f, 0.0f), 0.5f));
    EXPECT_FALSE(manager.IsSegmentBlocked(vec2(2.0f, 5.0f), vec2(10.0f, 0.0f), 0.5f));

    // Removing twice queues one removal; the slot is freed and the handle goes stale.
    manager.Remove(handle);
    manager.Remove(handle);
    EXPECT_TRUE(manager.IsValid(handle));
    manager.Process();
    EXPECT_FALSE(manager.IsValid(handle));
    EXPECT_EQ(PatchAt(1.0f, 1.0f)->GetObstacles().Count(), 0u);

    // A pending one removed before it applies never reaches the patches; its reused slot has a new id.
    const ObstructionHandle pending = manager.Add(points.data(), u32(points.size()), false);
    // The slot is reused but its id changes. That difference is what keeps the old handle from
    // reaching the new obstruction.
    EXPECT_EQ(pending.index, handle.index);
    EXPECT_NE(pending.id, handle.id);
    manager.Remove(pending);
    manager.Process();
    EXPECT_FALSE(manager.IsValid(pending));
    EXPECT_EQ(PatchAt(1.0f, 1.0f)->GetObstacles().Count(), 0u);
    // A polygon without points is refused, and index -1 marks the handle as holding nothing.
    EXPECT_EQ(manager.Add(points.data(), 0, true).index, -1);
}

TEST_F(ObstructedLevel, SegmentAndBoxQueriesSeeAttachedObstructionsSoftAndHard)
{
    // A square (10..12, 10..12) and a triangle whose last edge runs from (20, 24) back to (20, 20).
    const std::vector<vec3> square = GroundRectangle(10.0f, 10.0f, 12.0f, 12.0f);
    // Its closing edge is not listed as a pair of neighbouring points, so a query that walked only
    // consecutive points would miss it.
    const std::vector<vec3> triangle = {vec3(20.0f, 0.0f, 20.0f), vec3(24.0f, 0.0f, 20.0f), vec3(20.0f, 0.0f, 24.0f)};
    struct SegmentCase
    {
        const char* name;
        vec2 origin;
        vec2 extent;
        float radius;
        bool blocked;
    };
    // Touching counts as blocked. The square ends at x = 12 and the segment runs at 12.5, so
    // radius 0.5 hits and 0.49 does not. The closing edge lies at x = 20 and is tested the same
    // way from 19.5. A zero extent asks about a single point.
    const SegmentCase segments[] = {
        {"through the square", vec2(5.0f, 11.0f), vec2(10.0f, 0.0f), 0.0f, true},
        {"0.5 past the square's edge at 0.5", vec2(12.5f, 5.0f), vec2(0.0f, 10.0f), 0.5f, true},
        {"0.5 past the square's edge at 0.49", vec2(12.5f, 5.0f), vec2(0.0f, 10.0f), 0.49f, false},
        {"beside the closing edge at 0.5", vec2(19.5f, 21.0f), vec2(0.0f, 2.0f), 0.5f, true},
        {"beside the closing edge at 0.49", vec2(19.5f, 21.0f), vec2(0.0f, 2.0f), 0.49f, false},
        {"a point far away", vec2(40.0f, 40.0f), vec2(0.0f, 0.0f), 1.0f, false},
    };
    struct BoxCase
    {
        float box[4];
        u32 count;
    };
    // The first box overlaps only the square, the second both shapes. The third lies in the gap
    // between them, from 13 to 19, where the square has ended at 12 and the triangle starts at 20.
    const BoxCase boxes[] = {{{11.0f, 11.0f, 13.0f, 13.0f}, 1}, {{0.0f, 0.0f, 30.0f, 30.0f}, 2}, {{13.0f, 13.0f, 19.0f, 19.0f}, 0}};

    ObstructionManager& manager = ObstructionManager::Get();
    // Soft obstructions must answer these queries just as hard ones do, so the same expectations
    // serve both passes.
    for (bool hard : {false, true})
    {
        SCOPED_TRACE(hard ? "hard" : "soft");
        const ObstructionHandle squareHandle = manager.Add(square.data(), u32(square.size()), hard);
        const ObstructionHandle triangleHandle = manager.Add(triangle.data(), u32(triangle.size()), hard);
        Array<const PathObstruction*> found;
        // This box covers both shapes, so a count of 0 shows that queued obstructions stay
        // invisible until Process.
        manager.QueryBox(found, boxes[1].box);
        EXPECT_EQ(found.Count(), 0u);
        EXPECT_FALSE(manager.IsSegmentBlocked(segments[0].origin, segments[0].extent, 0.0f)); // pending
        manager.Process();
        for (const SegmentCase& c : segments)
            EXPECT_EQ(manager.IsSegmentBlocked(c.origin, c.extent, c.radius), c.blocked) << c.name;
        for (const BoxCase& c : boxes)
        {
            // Emptied first so that the count belongs to this box alone.
            found.Resize(0);
            manager.QueryBox(found, c.box);
            EXPECT_EQ(found.Count(), c.count);
        }

        // Removed twice: queued once, still seen until the update.
        manager.Remove(squareHandle);
        manager.Remove(squareHandle);
        EXPECT_TRUE(manager.IsSegmentBlocked(segments[0].origin, segments[0].extent, 0.0f));
        manager.Process();
        EXPECT_FALSE(manager.IsValid(squareHandle));
        EXPECT_FALSE(manager.IsSegmentBlocked(segments[0].origin, segments[0].extent, 0.0f));
        // The triangle has to go as well: left behind, it would be found by the second pass before
        // that pass has processed anything.
        manager.Remove(triangleHandle);
        manager.Process();
    }
}

TEST_F(ObstructedLevel, HardWallAcrossTheLevelStopsRoutesThatRespectIt)
{
    const vec3 start(10.5f, 0.0f, 10.5f);
    const vec3 goal(50.5f, 0.0f, 10.5f);
    EXPECT_TRUE(ObstructedRouteFound(start, goal));
    ObstructionManager& manager = ObstructionManager::Get();
    // From z = -1 to 65 the wall overshoots the ground at both ends, which leaves no gap to walk
    // round through the other two patches.
    const std::vector<vec3> points = GroundRectangle(31.0f, -1.0f, 33.0f, 65.0f);
    const ObstructionHandle handle = manager.Add(points.data(), u32(points.size()), true);
    manager.Process();
    EXPECT_FALSE(ObstructedRouteFound(start, goal));
    // Ignoring obstructions brings the route back while the wall still stands, so the wall acts
    // through the costs the modifier reads and the ground itself is unchanged.
    EXPECT_TRUE(ObstructedRouteFound(start, goal, true));
    manager.Remove(handle);
    manager.Process();
    EXPECT_TRUE(ObstructedRouteFound(start, goal));
}

TEST_F(ObstructedLevel, DisconnectingATileDropsItsObstacles)
{
    ObstructionManager& manager = ObstructionManager::Get();
    // The depth ends at z = 10, short of the border at 32, so only the two patches on either side
    // of x = 32 are touched.
    const std::vector<vec3> points = GroundRectangle(30.0f, 0.0f, 34.0f, 10.0f);
    const ObstructionHandle handle = manager.Add(points.data(), u32(points.size()), true);
    manager.Process();
    ASSERT_EQ(manager.Find(handle)->Patches().Count(), 2u);
    m_level.Tile().Disconnect();
    // The links go from both ends while the obstruction itself stays in the manager: its handle
    // can still be looked up.
    EXPECT_EQ(manager.Find(handle)->Patches().Count(), 0u);
    EXPECT_EQ(m_level.Tile().GetObstructedPatches().Count(), 0u);
    EXPECT_EQ(PatchAt(1.0f, 1.0f)->GetObstacles().Count(), 0u);
    // Connecting again registers the applied obstruction once more.
    m_level.Tile().Connect();
    // No Process call is needed here, because the obstruction had already been applied before the
    // tile was disconnected.
    EXPECT_EQ(manager.Find(handle)->Patches().Count(), 2u);
}

namespace
{
// Stands in for a physics body by reporting a fixed local box. Its half widths differ, 1 in x and
// 2 in z, so a footprint with the axes swapped would be noticed.
class CoBoxBody final : public CoPhysicsRigidBody
{
public:
    Box3 GetLocalBounds() const override { return Box3(vec3(-1.0f, 0.0f, -2.0f), vec3(1.0f, 3.0f, 2.0f)); }
};

// The entity lookup hook is a plain function pointer and cannot capture anything, so the entity it
// returns is kept here. The script test sets it and clears it again at its end.
Entity* g_obstructionEntity = nullptr;
RTTIObject* FindObstructionEntity(const Name& name)
{
    return name == Name::Intern("Gate") ? g_obstructionEntity : nullptr;
}
} // namespace

class PathObstructionComponent : public testing::Test
{
protected:
    void SetUp() override
    {
        CoTransform::StaticType();
        CoPathObstruction::StaticType();
        Entity::ForgetKnownClasses();
        EntityHandleTable::Create();
        m_world = new SimWorld(0, nullptr);
        m_world->Initialize();
    }
    void TearDown() override
    {
        // The world goes first, then the component destructions still pending, and only then the
        // handle table that was created before the world. The obstruction manager is cleared last,
        // after the components are gone.
        delete m_world;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
        ObstructionManager::Get().Clear();
    }
    Entity* Marker(const vec3& position)
    {
        Entity* entity = Entity::Create(Name::Intern(""), m_world, nullptr);
        auto* transform = new CoTransform();
        entity->AddComponent(transform);
        transform->SetWorldPosition(position);
        return entity;
    }
    // An entity with the component listing three markers.
    CoPathObstruction* WithMarkers(bool startActive)
    {
        auto* obstruction = new CoPathObstruction();
        obstruction->StartActive = startActive;
        for (const vec3& p : {vec3(1.0f, 0.0f, 1.0f), vec3(4.0f, 0.0f, 1.0f), vec3(4.0f, 0.0f, 4.0f)})
        {
            EntityRef reference;
            EntityRef::FromObject(Marker(p), reference);
            obstruction->ObstructionPoints.Add(reference);
        }
        // Attaching comes last on purpose. A component with StartActive registers its polygon
        // during AddComponent, so the flag and the points must be in place by then.
        Marker(vec3())->AddComponent(obstruction);
        return obstruction;
    }

    SimWorld* m_world = nullptr;
};

TEST_F(PathObstructionComponent, ActivatingTwiceRegistersOnceAndDeactivatingTwiceRemovesOnce)
{
    ObstructionManager& manager = ObstructionManager::Get();
    CoPathObstruction* obstruction = WithMarkers(false);
    EXPECT_FALSE(manager.IsValid(obstruction->GetHandle()));
    obstruction->SetActive(true);
    const ObstructionHandle first = obstruction->GetHandle();
    obstruction->SetActive(true);
    ASSERT_TRUE(manager.IsValid(first));
    // An unchanged id shows that the second activation kept the first registration instead of
    // replacing it.
    EXPECT_EQ(obstruction->GetHandle().id, first.id);
    const PathObstruction* polygon = manager.Find(first);
    ASSERT_EQ(polygon->GetPointCount(), 3u);
    // Points keep the order in which the markers were listed: the second marker stands at x = 4.
    EXPECT_FLOAT_EQ(polygon->GetPoint(1).x, 4.0f);
    EXPECT_TRUE(polygon->BlocksCompletely());
    manager.Process();
    EXPECT_EQ(manager.GetAppliedCount(), 1u);
    obstruction->SetActive(false);
    obstruction->SetActive(false);
    manager.Process();
    EXPECT_EQ(manager.GetAppliedCount(), 0u);
    EXPECT_FALSE(manager.IsValid(obstruction->GetHandle()));
    // Attached with StartActive it registers at once; detaching takes it away.
    CoPathObstruction* started = WithMarkers(true);
    EXPECT_TRUE(manager.IsValid(started->GetHandle()));
    // Destroyed before any Process, so its registration is still pending and never becomes an
    // applied one.
    started->GetOwner()->DestroyComponent(started);
    manager.Process();
    EXPECT_EQ(manager.GetAppliedCount(), 0u);
}

TEST_F(PathObstructionComponent, PhysicsFootprintWaitsForTheBody)
{
    ObstructionManager& manager = ObstructionManager::Get();
    Entity* entity = Entity::Create(Name::Intern(""), m_world, nullptr);
    auto* obstruction = new CoPathObstruction();
    obstruction->UsePhysics = true;
    entity->AddComponent(obstruction);
    // Without a body there is no box to take the footprint from, so nothing is registered yet.
    // Adding the body afterwards triggers the registration, with no further call on the
    // obstruction.
    EXPECT_FALSE(manager.IsValid(obstruction->GetHandle()));
    auto* body = new CoBoxBody();
    entity->AddComponent(body);
    ASSERT_TRUE(manager.IsValid(obstruction->GetHandle()));
    const PathObstruction* polygon = manager.Find(obstruction->GetHandle());
    ASSERT_EQ(polygon->GetPointCount(), 4u);
    // (max x, max z), (max x, min z), (min x, min z), (min x, max z) of the local box.
    EXPECT_FLOAT_EQ(polygon->GetPoint(0).x, 1.0f);
    // y of a polygon point is the box's z; the height of the box, 0 to 3, has no part in the
    // footprint.
    EXPECT_FLOAT_EQ(polygon->GetPoint(0).y, 2.0f);
    EXPECT_FLOAT_EQ(polygon->GetPoint(1).y, -2.0f);
    EXPECT_FLOAT_EQ(polygon->GetPoint(2).x, -1.0f);
}

TEST_F(PathObstructionComponent, ScriptSwitchTakesExactlyTwoArguments)
{
    Navigation_RegisterTypes();
    CoPathObstruction* obstruction = WithMarkers(false);
    g_obstructionEntity = obstruction->GetOwner();
    Lua::EntityHooks hooks;
    hooks.entityType = Entity::StaticType();
    hooks.componentType = Component::StaticType();
    hooks.findEntityByName = &FindObstructionEntity;
    Lua::SetEntityHooks(hooks);
    lua_State* state = luaL_newstate();
    GetScriptTable(ScriptLibrary::Game).Register(state);
    lua_pop(state, 1);
    // The steps share one obstruction, so a refused call shows as the state the step before left.
    // Calls with one or three arguments, or with a number or table in place of the name, change
    // nothing. Otherwise Lua's own truth applies: 0 and 'yes' switch on, nil and false switch off.
    const struct
    {
        const char* script;
        bool active;
    } steps[] = {
        {"game.SetDynamicPathObstructionActive('Gate')", false},
        {"game.SetDynamicPathObstructionActive('Gate', true, 1)", false},
        {"game.SetDynamicPathObstructionActive('Gate', 0)", true},
        {"game.SetDynamicPathObstructionActive('Gate', nil)", false},
        {"game.SetDynamicPathObstructionActive('Gate', 'yes')", true},
        {"game.SetDynamicPathObstructionActive('Gate', false)", false},
        {"game.SetDynamicPathObstructionActive(12, true)", false},
        {"game.SetDynamicPathObstructionActive({}, true)", false},
    };
    for (const auto& step : steps)
    {
        // Even the refused calls must end without a Lua error; they are ignored and do not raise.
        ASSERT_EQ(luaL_dostring(state, step.script), 0) << step.script;
        EXPECT_EQ(obstruction->IsActive(), step.active) << step.script;
    }
    lua_close(state);
    Lua::SetEntityHooks(Lua::EntityHooks());
    g_obstructionEntity = nullptr;
}
