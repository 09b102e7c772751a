/*
 * Checks how CoPhysics passes state between an entity's component and its Bullet body. Setters
 * raise pending flags, ApplyPendingChanges hands the requests to the body, StepSimulation moves it
 * and Tick reads the result back, so the order of these calls decides what a test sees. The
 * fixture adds a static ground body to the world it inherits, and MakeBody builds entities that
 * carry a BoxBody. Further tests reach the same component through reflection attributes, a Lua
 * function, the spatial grid and ray casts. The last test looks only at the registered type of a
 * vehicle base.
 */
#include "physics/CoPhysics.h"
#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/EntityHandleTable.h"
#include "physics/PhysicsSystems.h"
#include "reflection/RTTIType.h"
#include "reflection/TypedAttribute.h"
#include "sim/Entity.h"
#include "sim/SimScript.h"
#include "sim/SimWorld.h"
#include "sim/SpatialGrid.h"
#include "tests/physics/PhysicsTestScene.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
class CoPhysicsTest : public SimPhysicsTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the next line already uses m_physics.
        SimPhysicsTest::SetUp();
        m_physics->AddRigidBody(&m_groundBody, kLAYER_Fixed);
    }
    // The ground body is a member of this fixture, not of the world, so it must leave the world
    // while that still exists.
    void BeforeWorldDeleted() override { m_physics->RemoveCollisionObject(&m_groundBody); }

    BoxBody* MakeBody(const vec3& position, bool persistent)
    {
        Entity* entity = Entity::Create(Name::Intern("Box"), m_world, nullptr);
        entity->SetPersistent(persistent);
        m_entities.push_back(entity);
        BoxBody* body = new BoxBody();
        // The position is set before the component is attached, so whatever attaching registers,
        // such as the grid entry, already sees the right place.
        body->SetWorldPosition(position);
        entity->AddComponent(body);
        return body;
    }

    void Step(BoxBody* body)
    {
        // One frame in the order the component expects: push requests, simulate, read back. The
        // frame time and the fixed step are the same float, the one nearest 1/30, and one substep
        // is the limit.
        body->ApplyPendingChanges();
        m_physics->StepSimulation(1.0f / 30.0f, 1, 0.033333335f);
        body->Tick(1.0f / 30.0f);
    }

    // These are half extents, so the slab is 60 x 1 x 60 and its top lies 0.5 above the body's
    // origin. An origin at y -0.5 therefore puts the floor at y 0. The shape is declared before
    // the body because the body is built with a pointer to it.
    btBoxShape m_groundShape{btVector3(30.0f, 0.5f, 30.0f)};
    // Mass 0 makes the body static in Bullet, and with no motion state the tests place it through
    // setWorldTransform.
    LWRigidBody m_groundBody{
        btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, &m_groundShape, btVector3(0.0f, 0.0f, 0.0f))};
};

TEST_F(CoPhysicsTest, PositionSetTwiceMovesOnceAndSurvivesTheReadBack)
{
    m_groundBody.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0.0f, -0.5f, 0.0f)));
    BoxBody* body = MakeBody(vec3(0.0f, 3.0f, 0.0f), false);
    ASSERT_EQ(body->GetPhysicsWorld(), m_physics);
    Step(body);
    // The first step has delivered the starting position, so the count restarts here and covers
    // only the two calls below.
    body->transformPushes = 0;

    body->SetWorldPosition(vec3(1.0f, 5.0f, 0.0f));
    body->SetWorldPosition(vec3(2.0f, 4.0f, 0.0f));
    Step(body);
    EXPECT_EQ(body->transformPushes, 1u);
    EXPECT_NEAR(body->Body()->getWorldTransform().getOrigin().x(), 2.0f, 1e-5f);
    // The box falls a little during the step, hence the wide tolerance on y. Gravity does not act
    // along x, which is held to 1e-5.
    EXPECT_NEAR(body->GetWorldPosition().y, 4.0f, 0.1f) << "read back after falling one step";
    EXPECT_EQ(body->GetPendingFlags(), 0u);

    // Set between the pre-step and the tick: the read-back keeps the request, and it goes out next.
    body->ApplyPendingChanges();
    m_physics->StepSimulation(1.0f / 30.0f, 1, 0.033333335f);
    body->SetWorldPosition(vec3(-3.0f, 2.0f, 1.0f));
    body->Tick(1.0f / 30.0f);
    EXPECT_EQ(body->GetWorldPosition(), vec3(-3.0f, 2.0f, 1.0f));
    EXPECT_NE(body->GetPendingFlags() & CoPhysics::kPendingPosition, 0u);
    // Cleared again after the tick, so the one push counted below is the late request going out.
    body->transformPushes = 0;
    Step(body);
    EXPECT_EQ(body->transformPushes, 1u);
    EXPECT_NEAR(body->Body()->getWorldTransform().getOrigin().x(), -3.0f, 1e-5f);
}

TEST_F(CoPhysicsTest, LeavingTheBoundsDestroysOrSuspendsAfterTheStep)
{
    TestTileManager* tiles = new TestTileManager();
    m_physics->SetTileManager(tiles);
    // With the ground at y -200 nothing stops the boxes as they fall, and 8 units between them in
    // x keep them from touching.
    m_groundBody.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0.0f, -200.0f, 0.0f)));
    BoxBody* doomed = MakeBody(vec3(-4.0f, -62.5f, 0.0f), false);
    BoxBody* kept = MakeBody(vec3(4.0f, -62.5f, 0.0f), true);
    // The loop ends with the first suspension or after 20 steps, two thirds of a second. Tick is
    // left out, so both outcomes must come from the physics step itself, not from the read-back.
    for (u32 i = 0; i < 20 && tiles->suspendedObjects.empty(); ++i)
    {
        doomed->ApplyPendingChanges();
        kept->ApplyPendingChanges();
        m_physics->StepSimulation(1.0f / 30.0f, 1, 0.033333335f);
    }
    // The persistent flag is the only setting that differs between the two boxes: without it the
    // owner is marked for destruction, with it the entity goes to the tile manager.
    EXPECT_TRUE(doomed->GetOwner()->IsDestroyPending());
    ASSERT_EQ(tiles->suspendedEntities.size(), 1u);
    EXPECT_EQ(tiles->suspendedEntities[0], kept->GetOwner());
    EXPECT_FALSE(tiles->calledWhileStepping);
    // A suspended body has lost its speed and its broadphase proxy, so it neither drifts nor takes
    // part in pair finding.
    EXPECT_EQ(kept->Body()->getLinearVelocity().length(), 0.0f);
    EXPECT_EQ(kept->Body()->getBroadphaseHandle(), nullptr);
}

TEST_F(CoPhysicsTest, IgnorePartnersShareAGroupAndPartCleanly)
{
    BoxBody* a = MakeBody(vec3(0.0f, 1.0f, 0.0f), false);
    BoxBody* b = MakeBody(vec3(0.0f, 1.0f, 0.0f), false);
    a->SetCollisionTeam(2);
    a->SetIgnorePartner(b);
    // Both words get one freshly allocated group, 4 being the first number the allocator gives.
    // Their sub ids are equal, which within a group means no collision, although the boxes
    // overlap.
    EXPECT_EQ(CollisionWord::Group(a->GetCollisionWord()), 4u);
    EXPECT_EQ(CollisionWord::Group(b->GetCollisionWord()), 4u);
    EXPECT_FALSE(Physics::ShouldCollide(a->GetCollisionWord(), b->GetCollisionWord(), *Physics::GetMaskTable()));
    a->SetIgnorePartner(nullptr);
    // Parting from one side clears both. The group bits go, but the team 2 set before the pairing
    // stays in the word of a.
    EXPECT_EQ(a->GetCollisionWord(), CollisionWord::Make(kLAYER_Dressing, 0, 2));
    EXPECT_EQ(b->GetCollisionWord(), u32(kLAYER_Dressing));
    EXPECT_EQ(a->GetIgnorePartner(), nullptr);
    EXPECT_EQ(b->GetIgnorePartner(), nullptr);

    // Setting the layer to its value raises nothing; the moving flag has its hysteresis.
    Step(a);
    Step(b);
    // The steps above empty the pending flags first, so a word bit found afterwards could only
    // come from this call.
    a->SetCollisionLayer(kLAYER_Dressing);
    EXPECT_EQ(a->GetPendingFlags() & CoPhysics::kPendingWord, 0u);
}

// Looks an attribute up on the CoPhysics type by name and value type. The layer and team lookups
// below are checked for null before use.
template <class T>
const TypedAttribute<T>* PhysicsAttribute(const char* name)
{
    return FindTypedAttribute<T>(CoPhysics::StaticType(), name);
}

TEST_F(CoPhysicsTest, AttributesReachTheWordTheMaterialAndThePendingBits)
{
    Physics::RegisterCollisionEnums();
    Physics::RegisterMaterialEnums();
    BoxBody* body = MakeBody(vec3(0.0f, 1.0f, 0.0f), false);
    Step(body);
    // The count is relative to the parent type, so attributes added to CoTransform do not break
    // it, while one added to CoPhysics itself does.
    EXPECT_EQ(CoPhysics::StaticType()->GetAttributes().Count(),
              CoTransform::StaticType()->GetAttributes().Count() + 14u);

    const auto* layer = PhysicsAttribute<CollisionLayer>("CollisionLayer");
    ASSERT_NE(layer, nullptr);
    EXPECT_STREQ(layer->GetDescription(), "Collision Layer");
    layer->SetValue(body, kLAYER_Dressing);
    EXPECT_EQ(body->GetPendingFlags(), 0u) << "the same layer raises nothing";
    layer->SetValue(body, kLAYER_Building);
    EXPECT_EQ(body->GetPendingFlags(), u32(CoPhysics::kPendingWord));
    EXPECT_EQ(layer->GetValue(body), kLAYER_Building);

    // The team has four bits: the default team (-2) is stored as 14 and reads back as itself.
    const auto* team = PhysicsAttribute<TeamType>("CollisionTeam");
    ASSERT_NE(team, nullptr);
    team->SetValue(body, TeamType(-2));
    // In two's complement -2 ends in the bits 1110, which is 14; reading has to extend the sign to
    // get -2 back.
    EXPECT_EQ(CollisionWord::Team(body->GetCollisionWord()), 14u);
    EXPECT_EQ(s32(team->GetValue(body)), -2);
    PhysicsAttribute<TeamCollisionMode>("CollisionTeamMode")->SetValue(body, kTCM_Opponent);
    // Comparing the whole word shows that setting the layer, mode and team one by one left each
    // other's bits alone.
    EXPECT_EQ(body->GetCollisionWord(), CollisionWord::Make(kLAYER_Building, kTCM_Opponent, 14));

    PhysicsAttribute<vec3>("Velocity")->SetValue(body, vec3(1.0f, 0.0f, 2.0f));
    PhysicsAttribute<vec3>("AngularVelocity")->SetValue(body, vec3(0.0f, 3.0f, 0.0f));
    // 0x18 is bits 3 and 4. The mask is needed because the word bit raised by the layer change is
    // still pending.
    EXPECT_EQ(body->GetPendingFlags() & (CoPhysics::kPendingVelocity | CoPhysics::kPendingAngularVelocity), 0x18u);
    EXPECT_EQ(PhysicsAttribute<vec3>("Velocity")->GetValue(body), vec3(1.0f, 0.0f, 2.0f));

    // Two names over one field; only the second one explains itself.
    const auto* material = PhysicsAttribute<PhysicalMaterialType>("Material");
    const auto* physical = PhysicsAttribute<PhysicalMaterialType>("PhysicalMaterial");
    material->SetValue(body, kPMT_Wood);
    EXPECT_EQ(physical->GetValue(body), kPMT_Wood);
    EXPECT_EQ(body->GetMaterial(), u32(kPMT_Wood));
    EXPECT_EQ(material->GetDescription(), nullptr);
    EXPECT_NE(physical->GetDescription(), nullptr);

    const auto* doa = PhysicsAttribute<bool>("IsDOAObstacle");
    EXPECT_TRUE(doa->GetValue(body));
    EXPECT_FLOAT_EQ(PhysicsAttribute<float>("LookAtHeightExtentMultiplier")->GetValue(body), 0.3f);
    EXPECT_FLOAT_EQ(PhysicsAttribute<float>("DestructableIconVerticalOffset")->GetValue(body), 0.85f);
    PhysicsAttribute<bool>("AllowOutsideBroadphase")->SetValue(body, true);
    EXPECT_TRUE(body->GetAllowOutsideBroadphase());
}

// The game library's PhysicsIgnore over script arguments: two entities pair them, nil parts
// them, a wrong argument count does nothing and a first argument that is no entity is an error.
TEST_F(CoPhysicsTest, ScriptPhysicsIgnorePairsAndPartsEntities)
{
    // The registrations come before the lookup, which finds the function by its name in the script
    // table.
    Sim_RegisterScriptFunctions();
    PhysicsSystems::RegisterTypes();
    const LuaCFunction ignore = FindGameScriptFunction("PhysicsIgnore");
    ASSERT_NE(ignore, nullptr);

    BoxBody* a = MakeBody(vec3(0.0f, 1.0f, 0.0f), false);
    BoxBody* b = MakeBody(vec3(0.0f, 1.0f, 0.0f), false);
    lua_State* state = luaL_newstate();
    auto call = [&](Entity* first, Entity* second, bool withSecond)
    {
        // Emptying the stack first also drops the error message that a failed call leaves behind.
        // The count given to lua_pcall must match the arguments pushed, and its result is 0 on
        // success.
        lua_settop(state, 0);
        lua_pushcfunction(state, ignore);
        first != nullptr ? Lua::PushObjectAddress(state, first) : lua_pushnil(state);
        if (withSecond)
            second != nullptr ? Lua::PushObjectAddress(state, second) : lua_pushnil(state);
        return lua_pcall(state, withSecond ? 2 : 1, 0, 0);
    };

    EXPECT_EQ(call(a->GetOwner(), nullptr, false), 0);
    EXPECT_EQ(a->GetIgnorePartner(), nullptr) << "one argument: nothing";
    EXPECT_EQ(call(a->GetOwner(), b->GetOwner(), true), 0);
    EXPECT_EQ(a->GetIgnorePartner(), b);
    EXPECT_EQ(b->GetIgnorePartner(), a);
    EXPECT_NE(call(nullptr, b->GetOwner(), true), 0) << "nil first argument";
    // The failed call must leave the existing pair as it was.
    EXPECT_EQ(a->GetIgnorePartner(), b);
    EXPECT_EQ(call(a->GetOwner(), nullptr, true), 0);
    EXPECT_EQ(a->GetIgnorePartner(), nullptr);
    EXPECT_EQ(b->GetIgnorePartner(), nullptr);
    EXPECT_EQ(a->GetCollisionWord(), u32(kLAYER_Dressing));
    lua_close(state);
}

// The main world's grid files a physics entity with its radii on attach, sees a bounds change and
// drops the entity on detach; its word filter answers the grid's sphere queries.
TEST_F(CoPhysicsTest, EntitiesJoinAndLeaveTheMainWorldsGrid)
{
    // Grid access and the grid itself must be in place before MakeBody, since the entity is filed
    // when its component is attached.
    CoPhysics::InstallGridAccess();
    m_world->CreateGrid(vec3(), 8, 16.0f);
    SpatialGrid* grid = m_world->GetGrid();
    ASSERT_NE(grid, nullptr);
    BoxBody* body = MakeBody(vec3(3.0f, 1.0f, 0.0f), false);
    Entity* entity = body->GetOwner();
    const SpatialGridEntry* entry = grid->FindEntry(entity);
    ASSERT_NE(entry, nullptr);
    // The values fit a box with half extents of 0.5: over two axes sqrt(0.25 + 0.25), about 0.707,
    // and over three sqrt(0.75), about 0.866.
    EXPECT_EQ(entry->extent, SpatialGrid::ToFixed(std::sqrt(0.5f)));
    EXPECT_EQ(entry->radius, SpatialGrid::ToFixed(std::sqrt(0.75f)));
    EXPECT_GE(entry->cell, 0);

    Array<Entity*> found(MemoryTag::Entity);
    const float sphere[4] = {3.0f, 1.0f, 0.0f, 1.0f};
    EXPECT_EQ(grid->QuerySphere(sphere, kQUERY_All, found), 1u);
    found.Resize(0);
    EXPECT_EQ(grid->QuerySphere(sphere, kQUERY_Static, found), 0u) << "static queries skip dressing";

    // Destroy only queues the entity. The two flushes carry it out, and the grid is asked after
    // both.
    entity->Destroy();
    m_world->FlushPendingDestroys();
    Component::FlushPendingDestroys();
    EXPECT_EQ(grid->FindEntry(entity), nullptr);
    // The list still holds the destroyed entity, so it is emptied to keep the stale pointer out of
    // later use.
    m_entities.clear();
}

TEST_F(CoPhysicsTest, RayCastSkipsTheIgnoredEntityAndPointImpulseAtCentreHasNoSpin)
{
    m_groundBody.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0.0f, -0.5f, 0.0f)));
    BoxBody* body = MakeBody(vec3(0.0f, 2.0f, 0.0f), false);
    // A static query skips the default dressing layer, so the box moves to the building layer to
    // be hit at all.
    body->SetCollisionLayer(kLAYER_Building);
    Step(body);
    PhysicsHitResult hit;
    ASSERT_TRUE(m_physics->RayCast(vec3(0.0f, 5.0f, 0.0f), vec3(0.0f, -5.0f, 0.0f), hit, kQUERY_Static));
    EXPECT_GT(hit.position.y, 1.0f);
    EXPECT_EQ(hit.entity.Index(), body->GetOwner()->GetHandle());
    ASSERT_TRUE(
        m_physics->RayCast(vec3(0.0f, 5.0f, 0.0f), vec3(0.0f, -5.0f, 0.0f), hit, kQUERY_Static, body->GetOwner()));
    // With the box ignored, the ray goes on to the floor, whose top is at -0.5 + 0.5 = 0.
    EXPECT_NEAR(hit.position.y, 0.0f, 1e-4f);

    body->ApplyPointImpulse(vec3(0.0f, 1.0f, 0.0f), body->GetWorldPosition());
    EXPECT_EQ(body->GetPendingFlags() & CoPhysics::kPendingAngularImpulse, 0u);
    // The spin is the cross product of offset and impulse: (1, 0, 0) x (0, 1, 0) = (0, 0, 1). At
    // the centre the offset is zero, so no angular request is raised.
    body->ApplyPointImpulse(vec3(0.0f, 1.0f, 0.0f), body->GetWorldPosition() + vec3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(body->GetPendingAngularImpulse(), vec3(0.0f, 0.0f, 1.0f));
}
} // namespace

namespace
{
TEST(CoPhysicsVehicleBaseTest, IsAPhysicsTypeWithItsAttributesAndNoFactory)
{
    PhysicsSystems::RegisterTypes();
    const RTTIType* vehicle = RTTIType::FindByName(Name::Intern("CoPhysicsVehicleBase"));
    ASSERT_NE(vehicle, nullptr);
    EXPECT_EQ(vehicle->GetParent(), CoPhysics::StaticType());
    EXPECT_TRUE(vehicle->IsAbstract());
    EXPECT_EQ(vehicle->CreateInstance(), nullptr);
    // Equal size and attribute count show that the abstract type adds neither data nor attributes
    // to CoPhysics.
    EXPECT_EQ(vehicle->GetInstanceSize(), CoPhysics::StaticType()->GetInstanceSize());
    EXPECT_EQ(vehicle->GetAttributes().Count(), CoPhysics::StaticType()->GetAttributes().Count());
}
} // namespace
