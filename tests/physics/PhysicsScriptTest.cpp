/*
 * Runs Lua chunks against the game script library's physics functions and reads the effect back
 * from the box components. MakeBox puts a box into the world and names it as a Lua global, and Run
 * executes a chunk and hands back its result or its error text. Impulses and velocities are
 * checked as pending values on the component, with no step between the call and the check. The
 * radius queries need Settle first, because they look the boxes up through the broadphase.
 */
#include "physics/PhysicsScriptFunctions.h"

#include "core/EntityHandleTable.h"
#include "physics/CoPhysics.h"
#include "sim/SimulationManager.h"
#include "tests/physics/PhysicsTestScene.h"
#include "tests/sim/SimScriptFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
// The main world of a simulation manager over a physics world with a static ground slab whose
// top lies at y = 2, and boxes with physics handed to the game's Lua state.
class PhysicsScriptTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The handle table and the collision filter are up before the worlds exist and go down
        // after them, so whatever a test makes lives inside their lifetime.
        EntityHandleTable::Create();
        Entity::ForgetKnownClasses();
        Physics::InitCollision(nullptr);
        PhysicsScriptFunctions::Register();
        m_physics = new PhysicsWorld(vec3(-64.0f, -64.0f, -64.0f), vec3(64.0f, 64.0f, 64.0f), false);
        m_world = new SimWorld(s32(WorldType::WORLD_Game), m_physics);
        m_world->Initialize();
        // From here on the manager owns the world, so m_world and m_physics are borrowed pointers
        // that TearDown must not delete itself.
        m_manager.AddWorld(m_world);
        m_ground.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0.0f, 1.5f, 0.0f)));
        m_physics->AddRigidBody(&m_ground, kLAYER_Fixed);
        m_script.Open();
    }
    void TearDown() override
    {
        // Lua goes first, while the entities its globals name still exist.
        m_script.Close();
        for (Entity* entity : m_entities)
            entity->Destroy();
        // Both flushes must run before the world is deleted, because a BoxBody takes its body out
        // of the physics world in its destructor.
        m_world->FlushPendingDestroys();
        Component::FlushPendingDestroys();
        // The ground is a member of the fixture, not of the world, so it has to leave before the
        // world that points at it is deleted.
        m_physics->RemoveCollisionObject(&m_ground);
        m_manager.ResetWorlds(); // deletes the world and its physics world
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
        Physics::ShutdownCollision();
    }

    // The returned component belongs to its entity, which stays in m_entities until TearDown
    // destroys it. The position is set before the component is attached and pushed to the body by
    // ApplyPendingChanges, but queries see it only after Settle.
    BoxBody* MakeBox(const char* global, const vec3& position)
    {
        Entity* entity = Entity::Create(Name::Intern("Box"), m_world, nullptr);
        m_entities.push_back(entity);
        BoxBody* body = new BoxBody();
        body->SetWorldPosition(position);
        entity->AddComponent(body);
        body->ApplyPendingChanges();
        m_script.SetGlobal(global, entity);
        return body;
    }

    // One physics step brings the broadphase up to date with the boxes' placements.
    void Settle() { m_physics->StepSimulation(1.0f / 30.0f, 1, 0.033333335f); }

    std::string Run(const char* chunk) { return m_script.Run(chunk); }

    SimulationManager m_manager;
    PhysicsWorld* m_physics = nullptr;
    SimWorld* m_world = nullptr;
    SimScriptState m_script;
    std::vector<Entity*> m_entities;
    // Declared before m_ground, whose construction takes its address and which must be destroyed
    // first.
    btBoxShape m_groundShape{btVector3(30.0f, 0.5f, 30.0f)};
    LWRigidBody m_ground{
        btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, &m_groundShape, btVector3(0.0f, 0.0f, 0.0f))};
};

TEST_F(PhysicsScriptTest, SnapToGroundPlacesTheEntityJustAboveIt)
{
    BoxBody* box = MakeBox("box", vec3(0.0f, 10.0f, 0.0f));
    Run("game.SetAbsPosition(box, 4, 9, -3, true)");
    // The slab's top at 2 plus a gap of 0.05; the requested height of 9 is where the search for
    // ground starts from.
    EXPECT_NEAR(box->GetWorldPosition().y, 2.05f, 1e-4f);
    EXPECT_NEAR(box->GetWorldPosition().x, 4.0f, 1e-6f);
    // Without the fifth argument there is no snapping and the height is taken as given.
    Run("game.SetAbsPosition(box, 4, 9, -3)");
    EXPECT_FLOAT_EQ(box->GetWorldPosition().y, 9.0f);
    Run("game.SetAbsPosition(box, 1, 2)"); // too few arguments: nothing
    EXPECT_FLOAT_EQ(box->GetWorldPosition().x, 4.0f);
    // A wrong argument type raises a Lua error, which Run returns as text, so the message itself
    // can be searched.
    EXPECT_NE(Run("game.SetAbsPosition(nil, 1, 2, 3)").find("expected Entity, got nil"), std::string::npos);
}

TEST_F(PhysicsScriptTest, ImpulsesAreTurnedByTheWorldRotationWhenLocal)
{
    BoxBody* box = MakeBox("box", vec3(0.0f, 10.0f, 0.0f));
    box->SetWorldRotation(Euler::ToQuat(Euler(0.0f, 90.0f, 0.0f)));
    box->ApplyPendingChanges();
    Run("game.ApplyLinearImpulse(box, 0, 0, 1)");
    const vec3 turned = box->GetPendingImpulse();
    EXPECT_NEAR(turned.x, 1.0f, 1e-5f); // +Z turned a quarter about +Y is +X
    EXPECT_NEAR(turned.z, 0.0f, 1e-5f);
    EXPECT_TRUE(box->GetPendingFlags() & CoPhysics::kPendingImpulse);
    // The trailing false gives the vector in world axes, so the same (0, 0, 1) now lands on z
    // although the box is still turned.
    Run("game.ApplyLinearImpulse(box, 0, 0, 1, false)");
    EXPECT_NEAR(box->GetPendingImpulse().z, 1.0f, 1e-5f);

    Run("game.SetAngularVelocity(box, 0, 2, 0)");
    EXPECT_TRUE(box->GetPendingFlags() & CoPhysics::kPendingAngularVelocity);
    // The box keeps its quarter turn, yet z comes out as 3: without a flag this call takes world
    // axes, unlike the linear one above.
    Run("game.ApplyAngularImpulse(box, 0, 0, 3)");
    EXPECT_NEAR(box->GetPendingAngularImpulse().z, 3.0f, 1e-5f);
    EXPECT_TRUE(box->GetPendingFlags() & CoPhysics::kPendingAngularImpulse);
    // A point off the centre also spins the body.
    Run("game.ApplyPointImpulse(box, 1, 0, 0, 0, 1, 0, false)");
    // Both vectors lie in the x-y plane, so the spin is about z. The check asks for a change from
    // the 3 left above, not for an amount.
    EXPECT_NE(box->GetPendingAngularImpulse().z, 3.0f);
}

TEST_F(PhysicsScriptTest, TheRadialImpulseSkipsItsSourceAndPullsWhatLiesBeyondItsRadius)
{
    BoxBody* source = MakeBox("source", vec3(0.0f, 10.0f, 0.0f));
    BoxBody* near = MakeBox("near", vec3(1.0f, 10.0f, 0.0f));
    // With a half size of 0.5 the near face is at x = -1.8, inside the radius of 2, while the
    // centre at distance 2.3 is outside it.
    BoxBody* beyond = MakeBox("beyond", vec3(-2.3f, 10.0f, 0.0f)); // its box reaches into the sphere
    BoxBody* centred = MakeBox("centred", vec3(0.0f, 10.0f, 0.0f));
    Settle();
    EXPECT_EQ(Run("return tostring(game.ApplyRadialImpulse(source, 2, 10))"), "true");
    EXPECT_EQ(source->GetPendingFlags() & CoPhysics::kPendingImpulse, 0u);
    // This box shares the source's position, so no direction leads away from it, and no impulse is
    // queued.
    EXPECT_EQ(centred->GetPendingFlags() & CoPhysics::kPendingImpulse, 0u);
    EXPECT_GT(near->GetPendingImpulse().x, 0.0f);
    // Both boxes are at the same height, so the upward part is added by the function and does not
    // come from the direction between them.
    EXPECT_GT(near->GetPendingImpulse().y, 0.0f);
    EXPECT_GT(beyond->GetPendingImpulse().x, 0.0f); // pulled toward the centre
}

// Storing GetAbsPosition's results in one table slot keeps just the first, x, so "0,1" stands for
// boxes a and b. Sorting makes the check independent of the order in which the query finds them.
TEST_F(PhysicsScriptTest, EntitiesInRadiusComeAsAddressesFilteredByClass)
{
    MakeBox("a", vec3(0.0f, 10.0f, 0.0f));
    MakeBox("b", vec3(1.0f, 10.0f, 0.0f));
    MakeBox("far", vec3(20.0f, 10.0f, 0.0f));
    Settle();
    // The addresses read as the entities they name.
    EXPECT_EQ(Run("local xs = {} for _, v in ipairs(game.GetEntitiesInRadius(0, 10, 0, 2)) do "
                  "assert(type(v) == 'userdata') xs[#xs + 1] = game.GetAbsPosition(v) end "
                  "table.sort(xs) return table.concat(xs, ',')"),
              "0,1");
    // An unknown class name matches nothing; it does not switch the filter off.
    EXPECT_EQ(Run("return #game.GetEntitiesInRadius(0, 10, 0, 2, 'NoSuchClass')"), "0");
    EXPECT_EQ(Run("return #game.GetEntitiesInRadius(0, 10, 0, 2, 'Entity')"), "2");
    EXPECT_EQ(Run("return #game.GetEntitiesInRadius(40, 10, 0, 2)"), "0");
    // With the radius missing the call returns no value at all, which select counts as 0, whereas
    // a search that finds nothing returns an empty table.
    EXPECT_EQ(Run("return select('#', game.GetEntitiesInRadius(0, 10, 0))"), "0");

    // An address kept past its entity reads as no entity.
    Run("kept = game.GetEntitiesInRadius(20, 10, 0, 1)[1]");
    // The far box was made last, so it is the back of the list.
    Entity* far = m_entities.back();
    far->Destroy();
    m_world->FlushPendingDestroys();
    Component::FlushPendingDestroys();
    // The entity is gone already; left in the list, TearDown would destroy it again.
    m_entities.pop_back();
    EXPECT_EQ(Run("return select('#', game.GetAbsPosition(kept))"), "0");
}
} // namespace
