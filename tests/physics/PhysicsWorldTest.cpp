/*
 * Checks the physics world through its public calls: which layers collide during steps, what rays
 * and overlap queries report, how bodies outside the bounds are suspended, and how positions and
 * tile updates follow the tile manager. The scenes are boxes at simple coordinates, so the
 * expected values can be worked out from centre plus or minus half size. Tile tests plug in a
 * TestTileManager and read its records. The player locator and the listener registry are shared by
 * the whole process, so the tests that use them clean up after themselves.
 */
#include "physics/HitCollectors.h"
#include "physics/PhysicalMaterial.h"
#include "physics/PhysicsListener.h"
#include "physics/TriangleMesh.h"
#include "sim/CoTransform.h"
#include "tests/physics/PhysicsTestScene.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The height of the body's centre: a box of half size 0.5 resting on ground at 0 reads 0.5.
float Y(const btRigidBody* body)
{
    return body->getWorldTransform().getOrigin().y();
}

TEST(PhysicsWorldTest, WordsDecideWhatMeetsWhileBulletSteps)
{
    PhysicsScene scene;
    scene.AddBox(vec3(0.0f, -0.5f, 0.0f), vec3(30.0f, 0.5f, 30.0f), 0.0f, kLAYER_Fixed);
    scene.AddBox(vec3(20.0f, 0.5f, 0.0f), vec3(1.0f, 0.5f, 1.0f), 0.0f, kLAYER_Fixed);
    // Mass 0 makes this box static, yet it carries the dressing word. The height query at the end
    // looks past its top at 3.5 to the platform's top at 1, so the word decides, not the mass.
    scene.AddBox(vec3(20.0f, 3.0f, 0.0f), vec3(1.0f, 0.5f, 1.0f), 0.0f, kLAYER_Dressing);
    LWRigidBody* dressing = scene.AddBox(vec3(0.0f, 1.0f, 0.0f), vec3(0.5f, 0.5f, 0.5f), 1.0f, kLAYER_Dressing);
    LWRigidBody* ghost = scene.AddBox(vec3(3.0f, 1.0f, 0.0f), vec3(0.5f, 0.5f, 0.5f), 1.0f, kLAYER_Ghost);
    // From here on the boxes are stacked in pairs at x = 6, 9 and 12. The upper one ends at 1.5 if
    // the two layers collide and at 0.5 if it falls through.
    LWRigidBody* character = scene.AddBox(vec3(6.0f, 0.5f, 0.0f), vec3(0.5f, 0.5f, 0.5f), 1.0f, kLAYER_Character);
    LWRigidBody* large = scene.AddBox(vec3(6.0f, 2.0f, 0.0f), vec3(0.5f, 0.5f, 0.5f), 1.0f, kLAYER_LargeCharacter);
    LWRigidBody* character2 = scene.AddBox(vec3(9.0f, 0.5f, 0.0f), vec3(0.5f, 0.5f, 0.5f), 1.0f, kLAYER_Character);
    LWRigidBody* vehicle = scene.AddBox(vec3(9.0f, 2.0f, 0.0f), vec3(0.5f, 0.5f, 0.5f), 1.0f, kLAYER_Vehicle);
    LWRigidBody* large2 = scene.AddBox(vec3(12.0f, 0.5f, 0.0f), vec3(0.5f, 0.5f, 0.5f), 1.0f, kLAYER_LargeCharacter);
    LWRigidBody* vehicle2 = scene.AddBox(vec3(12.0f, 2.0f, 0.0f), vec3(0.5f, 0.5f, 0.5f), 1.0f, kLAYER_Vehicle);

    // Two simulated seconds: long enough for the stacks to come to rest and for the ghost to fall
    // far below the slab.
    scene.Step(60);

    EXPECT_NEAR(Y(dressing), 0.5f, 0.05f);
    EXPECT_LT(Y(ghost), -5.0f);
    // The large character fell through the character and rests beside it on the ground.
    EXPECT_NEAR(Y(character), 0.5f, 0.05f);
    EXPECT_NEAR(Y(large), 0.5f, 0.05f);
    EXPECT_NEAR(Y(character2), 0.5f, 0.05f);
    // Held up by the character: 1 for the box below plus its own half size of 0.5.
    EXPECT_NEAR(Y(vehicle), 1.5f, 0.05f);
    EXPECT_NEAR(Y(large2), 0.5f, 0.05f);
    EXPECT_NEAR(Y(vehicle2), 1.5f, 0.05f);

    // A static query finds the ground through the dressing box, and so does the drop shadows' ground.
    PhysicsHitResult hit;
    ASSERT_TRUE(scene.world->RayCast(vec3(0.0f, 5.0f, 0.0f), vec3(0.0f, -5.0f, 0.0f), hit, kQUERY_Static));
    EXPECT_NEAR(hit.position.y, 0.0f, 1e-4f);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-4f);
    // The direction is the whole ray, end minus start, and is not normalised: -5 - 5 = -10.
    EXPECT_NEAR(hit.direction.y, -10.0f, 1e-5f);
    // A bare body has no entity, which shows as handle index -1.
    EXPECT_EQ(hit.entity.Index(), -1);
    // The same ray asked for moving things stops at the dressing box, whose centre at 0.5 puts its
    // top at 1.
    ASSERT_TRUE(scene.world->RayCast(vec3(0.0f, 5.0f, 0.0f), vec3(0.0f, -5.0f, 0.0f), hit, kQUERY_AllMoving));
    EXPECT_NEAR(hit.position.y, 1.0f, 0.05f);

    // The ground ray runs down to height 0 without a tile: a platform under a dressing box is found.
    float height = -1.0f;
    EXPECT_TRUE(scene.world->GetGroundHeight(vec3(20.0f, 5.0f, 0.0f), height, false, kQUERY_Static));
    EXPECT_NEAR(height, 1.0f, 1e-4f);
    // The slab ends at x = 30, so there is nothing below this point. A miss still writes the
    // height, replacing the 1 found before with 0.
    EXPECT_FALSE(scene.world->GetGroundHeight(vec3(40.0f, 5.0f, 0.0f), height, false, kQUERY_Static));
    EXPECT_EQ(height, 0.0f);
    EXPECT_FALSE(scene.world->GetGroundHeight(vec3(0.0f, 5.0f, 0.0f), height, true, kQUERY_Static));
}

TEST(PhysicsWorldTest, RayRecordsTheNearestHitAndSkipsPlainGhosts)
{
    PhysicsScene scene;
    scene.AddBox(vec3(0.0f, 0.0f, 0.0f), vec3(1.0f, 1.0f, 1.0f), 0.0f, kLAYER_Building);
    scene.AddBox(vec3(0.0f, 0.0f, 5.0f), vec3(1.0f, 1.0f, 1.0f), 0.0f, kLAYER_Building);
    LWGhostObject* ghost = LWGhostObject::Create();
    scene.Adopt(ghost);
    ghost->setCollisionShape(scene.Box(vec3(1.0f, 1.0f, 1.0f)));
    ghost->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0.0f, 0.0f, -5.0f)));
    // The ghost has a word the static query accepts, so it is this flag, not the layer, that lets
    // rays through.
    ghost->setCollisionFlags(ghost->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    scene.world->AddCollisionObject(ghost, kLAYER_Building);

    // From both ends: the nearer box wins whatever order Bullet reports.
    PhysicsHitResult hit;
    ASSERT_TRUE(scene.world->RayCast(vec3(0.0f, 0.0f, 10.0f), vec3(0.0f, 0.0f, -10.0f), hit, kQUERY_Static));
    // Coming from z = 10, the box centred at 5 is met first, at 5 + 1 = 6.
    EXPECT_NEAR(hit.position.z, 6.0f, 1e-4f);
    ASSERT_TRUE(scene.world->RayCast(vec3(0.0f, 0.0f, -10.0f), vec3(0.0f, 0.0f, 10.0f), hit, kQUERY_Static));
    EXPECT_NEAR(hit.position.z, -1.0f, 1e-4f) << "the ghost without 0x100 is passed through";

    // Now the ghost counts as a hit, and its near face at -5 - 1 = -6 comes before the box's face
    // at -1.
    Physics::AddExtraFlags(ghost, PhysicsFlags::kQueryableGhost);
    ASSERT_TRUE(scene.world->RayCast(vec3(0.0f, 0.0f, -10.0f), vec3(0.0f, 0.0f, 10.0f), hit, kQUERY_Static));
    EXPECT_NEAR(hit.position.z, -6.0f, 1e-4f);
}

TEST(PhysicsWorldTest, HitMaterialComesFromTheMeshPart)
{
    PhysicsScene scene;
    // Two triangles side by side, each its own part with its own material.
    static const float kVertices[] = {0, 0, 0, 1, 0, 0, 0, 0, 1, 2, 0, 0, 3, 0, 0, 2, 0, 1};
    // Both parts share these indices, because each part's vertex base is moved to its own
    // triangle: part 1 starts at float 9, after three vertices of three floats.
    static const s32 kIndices[] = {0, 1, 2};
    LWTriangleIndexVertexArray mesh;
    for (u32 part = 0; part < 2; ++part)
    {
        btIndexedMesh indexed;
        indexed.m_numTriangles = 1;
        indexed.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(kIndices);
        // Strides are in bytes: three 4-byte indices per triangle, and likewise three 4-byte
        // floats per vertex below.
        indexed.m_triangleIndexStride = 12;
        indexed.m_numVertices = 3;
        indexed.m_vertexBase = reinterpret_cast<const unsigned char*>(kVertices + part * 9);
        indexed.m_vertexStride = 12;
        // The material sits in the upper 16 bits of the part's word; the second part has 0 there,
        // so its hit must report material 0.
        mesh.AddPart(indexed, part == 0 ? (u32(kPMT_Wood) << 16) : 0u);
    }
    btBvhTriangleMeshShape shape(&mesh, true);
    LWCollisionObject* object = new LWCollisionObject();
    scene.Adopt(object);
    object->setCollisionShape(&shape);
    scene.world->AddCollisionObject(object, kLAYER_Fixed);

    PhysicsHitResult hit;
    ASSERT_TRUE(scene.world->RayCast(vec3(0.2f, 1.0f, 0.2f), vec3(0.2f, -1.0f, 0.2f), hit, kQUERY_Static));
    EXPECT_EQ(hit.material, u32(kPMT_Wood));
    ASSERT_TRUE(scene.world->RayCast(vec3(2.2f, 1.0f, 0.2f), vec3(2.2f, -1.0f, 0.2f), hit, kQUERY_Static));
    EXPECT_EQ(hit.material, 0u);
    // The shape and the mesh are locals declared after the scene and are destroyed before it. The
    // object must leave the world while they still exist, so this cannot wait for the scene's
    // destructor.
    scene.world->RemoveCollisionObject(object);
}

TEST(PhysicsWorldTest, ContactTestListsTouchingObjectsOnce)
{
    PhysicsScene scene;
    // The first box ends at x = 1 and the second starts at 1.5. A sphere at 1.25 with radius 0.5
    // spans 0.75 to 1.75 and so reaches 0.25 into each; the third box ends at -1.5, out of reach.
    scene.AddBox(vec3(0.0f, 0.0f, 0.0f), vec3(1.0f, 1.0f, 1.0f), 0.0f, kLAYER_Building);
    scene.AddBox(vec3(2.5f, 0.0f, 0.0f), vec3(1.0f, 1.0f, 1.0f), 0.0f, kLAYER_Building);
    scene.AddBox(vec3(-2.5f, 0.0f, 0.0f), vec3(1.0f, 1.0f, 1.0f), 0.0f, kLAYER_Ghost);
    Array<OverlapHit> results;
    // Touches the first two boxes; both have no entity, so they count once.
    EXPECT_EQ(scene.world->OverlapSphere(vec3(1.25f, 0.0f, 0.0f), 0.5f, results, kQUERY_All), 1u);
    results.Free();
    // 0.2 away from every box: nothing.
    EXPECT_EQ(scene.world->OverlapSphere(vec3(0.0f, 1.7f, 0.0f), 0.5f, results, kQUERY_All), 0u);
}

// With true as the last argument the world creates no dynamics world. Stepping, queries and tile
// updates must cope with that null and simply do nothing or find nothing.
TEST(PhysicsWorldTest, WorldWithoutSimulationFindsNothing)
{
    PhysicsWorld world(vec3(-8.0f, -8.0f, -8.0f), vec3(8.0f, 8.0f, 8.0f), true);
    EXPECT_EQ(world.GetDynamicsWorld(), nullptr);
    world.StepSimulation(1.0f / 30.0f, 1, 1.0f / 30.0f);
    PhysicsHitResult hit;
    EXPECT_FALSE(world.RayCast(vec3(0.0f, 1.0f, 0.0f), vec3(0.0f, -1.0f, 0.0f), hit, kQUERY_All));
    float height = 5.0f;
    EXPECT_FALSE(world.GetGroundHeight(vec3(0.0f, 1.0f, 0.0f), height, false, kQUERY_Static));
    world.UpdateTiles();
}

TEST(PhysicsWorldTest, BareBodyLeavingTheBoundsIsSuspendedAfterTheStep)
{
    PhysicsScene scene;
    TestTileManager* tiles = new TestTileManager();
    scene.world->SetTileManager(tiles);
    // Starts below the tile manager's limit of -60 but inside the world's -64, and keeps falling.
    LWRigidBody* falling = scene.AddBox(vec3(0.0f, -62.0f, 0.0f), vec3(0.5f, 0.5f, 0.5f), 1.0f, kLAYER_Dressing);
    scene.Step(30);
    // A count of exactly one after 30 ticks shows that the body is not handed over again once
    // suspended.
    ASSERT_EQ(tiles->suspendedObjects.size(), 1u);
    EXPECT_EQ(tiles->suspendedObjects[0], falling);
    // The handover has to wait until the step has returned, since the tile manager removes the
    // body from the world at once.
    EXPECT_FALSE(tiles->calledWhileStepping);
    // No broadphase handle means the body is out of the world. Its velocity is cleared too, so it
    // would not come back at its old falling speed.
    EXPECT_EQ(falling->getBroadphaseHandle(), nullptr);
    EXPECT_EQ(falling->getLinearVelocity().length(), 0.0f);

    // A kinematic body allowed outside the bounds is left alone.
    LWRigidBody* kinematic = scene.AddBox(vec3(0.0f, 63.9f, 0.0f), vec3(0.5f, 0.5f, 0.5f), 0.0f, kLAYER_Dressing);
    kinematic->setCollisionFlags(kinematic->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    Physics::AddExtraFlags(kinematic, PhysicsFlags::kAllowOutsideBroadphase);
    scene.Step(2);
    EXPECT_EQ(tiles->suspendedObjects.size(), 1u);
}

TEST(PhysicsWorldTest, PhysicsSpaceFollowsTheTileOrigin)
{
    PhysicsScene scene;
    TestTileManager* tiles = new TestTileManager();
    tiles->origin = vec3(100.0f, 0.0f, 200.0f);
    scene.world->SetTileManager(tiles);
    EXPECT_EQ(scene.world->ToPhysicsSpace(vec3(101.0f, 2.0f, 203.0f)), vec3(101.0f, 2.0f, 203.0f));
    // In this mode the origin is subtracted on the way in and added on the way out: 101 - 100 = 1
    // and 203 - 200 = 3.
    tiles->originMode = 1;
    EXPECT_EQ(scene.world->ToPhysicsSpace(vec3(101.0f, 2.0f, 203.0f)), vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(scene.world->ToWorldSpace(vec3(1.0f, 2.0f, 3.0f)), vec3(101.0f, 2.0f, 203.0f));
    // Bodies are placed in physics space, so this slab lies at world (100, 0, 200). The ray is
    // given in world space, and the hit comes back in it as well.
    scene.AddBox(vec3(0.0f, -0.5f, 0.0f), vec3(5.0f, 0.5f, 5.0f), 0.0f, kLAYER_Fixed);
    PhysicsHitResult hit;
    ASSERT_TRUE(scene.world->RayCast(vec3(100.0f, 3.0f, 200.0f), vec3(100.0f, -3.0f, 200.0f), hit, kQUERY_Static));
    EXPECT_NEAR(hit.position.x, 100.0f, 1e-4f);
    EXPECT_NEAR(hit.position.y, 0.0f, 1e-4f);
}

// The locator lambda captures nothing, so the player reaches it through this variable.
Entity* g_trackedPlayer = nullptr;

// The tile window's focus is the located player's position at every update; without a located
// player, or without its transform, the tiles are left alone.
TEST(PhysicsWorldTest, TileUpdatesFollowTheLocatedPlayer)
{
    // The inner block makes the scene and the player go before the handle table is destroyed.
    EntityHandleTable::Create();
    {
        PhysicsScene scene;
        TestTileManager* tiles = new TestTileManager();
        scene.world->SetTileManager(tiles);
        Entity player;
        // First of three cases that must leave the tiles alone: no locator, a locator that returns
        // null, and a player without a transform.
        PhysicsWorld::SetPlayerLocator(nullptr);
        scene.world->UpdateTiles();
        PhysicsWorld::SetPlayerLocator([]() { return g_trackedPlayer; });
        scene.world->UpdateTiles(); // no player
        g_trackedPlayer = &player;
        scene.world->UpdateTiles(); // a player without a transform
        EXPECT_TRUE(tiles->focus.empty());
        EXPECT_EQ(tiles->spawns, 0u);

        auto* transform = new CoTransform();
        player.AddComponent(transform);
        for (const vec3& at : {vec3(2.0f, 0.0f, 3.0f), vec3(514.0f, 0.0f, 3.0f)})
        {
            transform->SetWorldPosition(at);
            scene.world->RecentreTiles();
            ASSERT_FALSE(tiles->focus.empty());
            EXPECT_EQ(tiles->focus.back(), at);
        }
        // One spawn call for each of the two recentrings, and none from the three earlier updates.
        EXPECT_EQ(tiles->spawns, 2u) << "the pending objects of the active tiles come at each update";
        // The locator outlives this test; left in place, later tile updates would go through it to
        // a player that no longer exists.
        PhysicsWorld::SetPlayerLocator(nullptr);
        g_trackedPlayer = nullptr;
        // Detached first, so that the player, which lives until the end of the block, keeps no
        // pointer to the deleted transform.
        player.RemoveComponent(transform);
        delete transform;
    }
    Component::FlushPendingDestroys();
    EntityHandleTable::Destroy();
}

// A listener that counts its calls and may remove itself or another listener while called.
class CountingListener final : public PhysicsListener
{
public:
    // The base constructor puts the listener into the registry that ProcessOverlapsAll walks, and
    // destruction takes it out again.
    CountingListener(std::vector<CountingListener*>& all) : PhysicsListener(nullptr, nullptr, kLAYER_Ghost, 0, 0), m_all(all)
    {
    }
    btCollisionObject* GetCollisionObject() override { return nullptr; }
    void ProcessOverlaps() override
    {
        ++calls;
        if (destroySelf)
            delete this;
    }
    void SetActive(bool active) override { m_active = active; }
    void MarkDirty(u32, u32) override {}

    u32 calls = 0;
    bool destroySelf = false;

private:
    std::vector<CountingListener*>& m_all;
};

TEST(PhysicsWorldTest, ListenerMayRemoveItselfDuringTheWalk)
{
    std::vector<CountingListener*> all;
    for (u32 i = 0; i < 4; ++i)
        all.push_back(new CountingListener(all));
    // One in the middle, so that listeners on both sides show whether the walk skips or repeats a
    // neighbour when the list shrinks under it.
    all[2]->destroySelf = true;
    // Taken with the four listeners already registered; comparing against it keeps the test
    // independent of any others.
    const u32 before = PhysicsListener::GetRegisteredCount();
    PhysicsListener::ProcessOverlapsAll();
    EXPECT_EQ(PhysicsListener::GetRegisteredCount(), before - 1);
    EXPECT_EQ(all[0]->calls, 1u);
    EXPECT_EQ(all[1]->calls, 1u);
    EXPECT_EQ(all[3]->calls, 1u);
    // The entry at index 2 is a dangling pointer by now, so it is neither read nor deleted.
    delete all[0];
    delete all[1];
    delete all[3];
    EXPECT_EQ(PhysicsListener::GetRegisteredCount(), before - 4);
}
} // namespace
