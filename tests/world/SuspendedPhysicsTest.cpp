#include "world/SuspendedPhysics.h"

#include "core/Shapes.h"
#include "physics/CollisionFilter.h"
#include "physics/IPhysicsTileManager.h"
#include "physics/LinearCastShape.h"
#include "physics/PhysicsWorld.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>


namespace
{
Box3 Box(const vec3& min, const vec3& max)
{
    Box3 box;
    box.min = min;
    box.max = max;
    return box;
}

// The level's tile manager as far as bare objects go: its suspended table.
class TableTiles final : public IPhysicsTileManager
{
public:
    explicit TableTiles(SuspendedPhysics& table) : m_table(table) {}
    u32 GetOriginMode() const override { return 2; }
    vec3 GetOrigin() const override { return vec3(); }
    bool IsInsideWorldBounds(const Box3& box) override { return SuspendedPhysics::Inside(box, Bounds()); }
    void DeactivateEntityPhysics(Entity*, btCollisionObject*, const Box3&, PhysicsWorld*) override {}
    void DeactivateCollisionObject(btCollisionObject* object, const Box3& box, PhysicsWorld* world) override
    {
        m_table.SuspendObject(object, box, world, vec3());
    }
    bool ReactivatePhysicsInBounds(btCollisionObject* object) override
    {
        return m_table.ReactivateInBounds(object, Bounds(), vec3());
    }
    void ForgetCollisionObject(btCollisionObject* object) override { (void)m_table.Resume(object); }
    bool ResumeSuspendedObject(Entity*) override { return false; }
    bool GetTileGroundHeight(const vec3&, float&) override { return false; }
    bool GetTileGroundPoint(const vec3&, float&, vec3&) override { return false; }
    u32 GetSurfaceMaterial(const vec3&) override { return 2; }
    void SetFocus(const vec3&, bool) override {}
    void SpawnPendingTileObjects() override {}
    void UnloadUnusedTileObjects() override {}

    static Box3 Bounds() { return Box(vec3(-50.0f, -50.0f, -50.0f), vec3(50.0f, 50.0f, 50.0f)); }

private:
    SuspendedPhysics& m_table;
};

// A region's ghost that the table takes out of the world takes its region out with it, and comes
// back into the world with it; a region switched off or deleted while its ghost is held leaves the
// table, so that nothing puts a ghost that is gone back into the world.
TEST(SuspendedPhysicsTest, RegionGhostsLeaveAndComeBackWithTheirRegions)
{
    SuspendedPhysics table;
    PhysicsWorld world(vec3(-50.0f, -50.0f, -50.0f), vec3(50.0f, 50.0f, 50.0f), false);
    world.SetTileManager(new TableTiles(table));
    btSphereShape shape(1.0f);
    btCollisionObject plain;
    plain.setCollisionShape(&shape);
    world.AddCollisionObject(&plain, CollisionWord::FromFilter(1, 1));

    const Box3 away = Box(vec3(100.0f, 0.0f, 0.0f), vec3(101.0f, 1.0f, 1.0f));
    const Box3 everywhere = Box(vec3(-500.0f, -500.0f, -500.0f), vec3(500.0f, 500.0f, 500.0f));
    auto* cast = new LinearCastShape(kQUERY_Static, LinearCastShape::CreateSphere(0.25f), &world, vec3());
    btCollisionObject* ghost = cast->GetGhost();
    ASSERT_TRUE(cast->IsInWorld());
    table.SuspendObject(ghost, away, &world, vec3());
    table.SuspendObject(&plain, away, &world, vec3());
    EXPECT_FALSE(cast->IsInWorld());
    EXPECT_TRUE(cast->IsSuspended());
    EXPECT_EQ(ghost->getBroadphaseHandle(), nullptr);

    EXPECT_EQ(table.ResumeInBounds(everywhere), 2u);
    EXPECT_TRUE(cast->IsInWorld()) << "the region knows its ghost is back";
    EXPECT_FALSE(cast->IsSuspended());
    ASSERT_NE(ghost->getBroadphaseHandle(), nullptr);
    EXPECT_EQ(world.GetDynamicsWorld()->getNumCollisionObjects(), 2);
    ASSERT_NE(plain.getBroadphaseHandle(), nullptr);
    EXPECT_EQ(plain.getBroadphaseHandle()->m_collisionFilterGroup, 1) << "a bare object keeps its filter";
    EXPECT_EQ(plain.getBroadphaseHandle()->m_collisionFilterMask, 1);
    // Switched off, the region takes its ghost out of the world: once, and the world steps on.
    cast->SetActive(false);
    EXPECT_EQ(ghost->getBroadphaseHandle(), nullptr);
    EXPECT_EQ(world.GetDynamicsWorld()->getNumCollisionObjects(), 1);
    cast->SetActive(true);
    ASSERT_TRUE(cast->IsInWorld());

    // Held by the table, then switched off: the table lets go of it.
    table.SuspendObject(ghost, away, &world, vec3());
    ASSERT_TRUE(table.Contains(ghost));
    cast->SetActive(false);
    EXPECT_FALSE(table.Contains(ghost));
    cast->SetActive(true);

    // Held by the table, then deleted: nothing is left to put back.
    table.SuspendObject(ghost, away, &world, vec3());
    ASSERT_TRUE(table.Contains(ghost));
    delete cast;
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(table.ResumeInBounds(everywhere), 0u);
    EXPECT_EQ(world.GetDynamicsWorld()->getNumCollisionObjects(), 1);
    world.StepSimulation(1.0f / 30.0f, 1, 0.033333335f);

    world.RemoveCollisionObject(&plain);
}
} // namespace
