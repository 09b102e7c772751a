/*
 * Checks region listeners and linear cast shapes against small Bullet scenes. The fixture's
 * helpers put bodies into the world, a region or cast shape is created beside them, and a step
 * lets the broadphase gather the pairs from which overlaps are listed. A region that has moved, or
 * whose owner has, takes its new place in StepUpdate, so that call comes before the step and the
 * query. Entity bodies are queued in m_entities, while bare ones stay with the fixture, which
 * takes them down itself.
 */
#include "physics/RegionListener.h"
#include "core/EntityHandleTable.h"
#include "input/control/CoController.h"
#include "physics/LinearCastShape.h"
#include "physics/PhysicsSystems.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "tests/physics/PhysicsTestScene.h"

#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
class RegionListenerTest : public SimPhysicsTest
{
protected:
    // Bare bodies have no entity to delete them. Each is taken out of the physics world before its
    // delete, or the world would keep a pointer to freed memory. The fixture's members are still
    // alive here, so m_bareShape outlives the bodies that use it.
    void BeforeWorldDeleted() override
    {
        for (LWRigidBody* body : m_bare)
        {
            m_physics->RemoveCollisionObject(body);
            delete body;
        }
    }

    BoxBody* MakeBody(const char* name, const vec3& position)
    {
        Entity* entity = Entity::Create(Name::Intern(name), m_world, nullptr);
        m_entities.push_back(entity);
        BoxBody* body = new BoxBody();
        body->SetWorldPosition(position);
        entity->AddComponent(body);
        body->ApplyPendingChanges();
        return body;
    }
    void AddBare(const vec3& position)
    {
        // A mass of 0 makes a static body in Bullet, and without a motion state its place comes
        // from m_startWorldTransform.
        btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, &m_bareShape);
        info.m_startWorldTransform.setOrigin(ToBt(position));
        m_bare.push_back(new LWRigidBody(info));
        m_physics->AddRigidBody(m_bare.back(), kLAYER_Fixed);
    }
    // Broadphase pairs are gathered by the step.
    void Step() { m_physics->StepSimulation(1.0f / 30.0f, 1, 0.033333335f); }

    // One shape serves all bare bodies. Its half extents of 0.4 fix the distances in the cast
    // tests: a body at x 5.4 has its near face at 5.4 - 0.4 = 5.
    btBoxShape m_bareShape{btVector3(0.4f, 0.4f, 0.4f)};
    std::vector<LWRigidBody*> m_bare;
};

// Occupants are listed once per entity (objects without one as a single entry), in the same
// descending name order whatever order they were made in; exact regions keep only what touches
// their shape, box regions whatever the broadphase pairs.
TEST_F(RegionListenerTest, OverlapsAreUniqueSortedAndExactWhenAsked)
{
    for (const char* name : {"Bravo", "Alpha", "Charlie"})
        MakeBody(name, vec3(name[0] == 'A' ? -1.5f : name[0] == 'B' ? 0.0f : 1.5f, 0.0f, 0.0f));
    // Neither of these two has an entity, so they share one entry: Bravo, Alpha, Charlie and
    // Corner make four, and the pair makes the fifth.
    AddBare(vec3(0.0f, 1.5f, 1.5f));
    AddBare(vec3(0.0f, -1.5f, 1.5f));
    // Its box meets the sphere's box, its shape stays clear of the sphere.
    BoxBody* corner = MakeBody("Corner", vec3(1.4f, 1.4f, -1.4f));
    corner->SetCollisionLayer(kLAYER_Building);
    corner->ApplyPendingChanges();

    RegionListener box(m_world, Box3(vec3(-3.0f, -3.0f, -3.0f), vec3(3.0f, 3.0f, 3.0f)));
    box.MarkDirty(box.GetCollisionWord(), kQUERY_All);
    RegionListener sphere(0, kQUERY_All, vec3(0.0f, 0.0f, -1.0f), quat(), new btSphereShape(1.0f), m_world, 0, false);
    Step();

    const Array<OverlapHit>& all = box.CollectOverlaps();
    ASSERT_EQ(all.Count(), 5u) << "four entities and one entry for both bare objects";
    u32 bare = 0;
    for (u32 i = 0; i < all.Count(); ++i)
    {
        OverlapHit entry = all[i];
        bare += entry.entity.Get() == nullptr ? 1u : 0u;
        if (i == 0)
            continue;
        OverlapHit before = all[i - 1];
        const Name a = before.entity.Get() != nullptr ? before.entity.Get()->GetName() : Name();
        const Name b = entry.entity.Get() != nullptr ? entry.entity.Get()->GetName() : Name();
        // The order is that of the name hashes, not of the text, and the entry without an entity
        // takes part with the hash of a default Name. Equal hashes pass.
        EXPECT_GE(a.GetHash(), b.GetHash()) << "descending names at " << i;
    }
    EXPECT_EQ(bare, 1u);

    const Array<OverlapHit>& touching = sphere.CollectOverlaps();
    std::vector<std::string> names;
    for (u32 i = 0; i < touching.Count(); ++i)
    {
        OverlapHit entry = touching[i];
        names.push_back(entry.entity.Get() != nullptr ? entry.entity.Get()->GetName().Text() : "-");
        names.back() = names.back().substr(0, names.back().find('_'));
    }
    EXPECT_EQ(names, std::vector<std::string>{"Bravo"}) << "the others are near but do not touch";

    // Moved away and placed before the next steps: nobody is left once the broadphase has
    // dropped the stale pairs (it drops a few per step).
    box.SetPosition(vec3(30.0f, 0.0f, 0.0f));
    box.StepUpdate();
    for (u32 i = 0; i < 30; ++i)
        Step();
    EXPECT_EQ(box.CollectOverlaps().Count(), 0u);

    // Inactive regions leave the world and keep nothing.
    sphere.SetActive(false);
    EXPECT_FALSE(sphere.IsInWorld());
    EXPECT_EQ(sphere.CollectOverlaps().Count(), 0u);
}

TEST_F(RegionListenerTest, RegionFollowsItsOwnerAndLeavesTheBounds)
{
    TestTileManager* tiles = new TestTileManager();
    m_physics->SetTileManager(tiles);
    BoxBody* owner = MakeBody("Player", vec3(2.0f, 0.0f, 1.0f));
    RegionListener region(m_world, Box3(vec3(-1.0f, -1.0f, -1.0f), vec3(1.0f, 1.0f, 1.0f)));
    region.SetOwner(owner->GetOwner());
    // SetOwner alone already moves the ghost to the owner; the owner's later moves are picked up
    // by StepUpdate.
    EXPECT_EQ(FromBt(region.GetGhost()->getWorldTransform().getOrigin()), vec3(2.0f, 0.0f, 1.0f));

    owner->SetWorldPosition(vec3(-4.0f, 0.0f, 0.0f));
    region.StepUpdate();
    EXPECT_EQ(FromBt(region.GetGhost()->getWorldTransform().getOrigin()), vec3(-4.0f, 0.0f, 0.0f));
    const btBroadphaseProxy* proxy = region.GetGhost()->getBroadphaseHandle();
    ASSERT_NE(proxy, nullptr);
    // At x -4 a half extent of 1 ends at -3, and the bound leaves 0.1 for margins. A box left at
    // the old place would end near 3 and fail.
    EXPECT_LT(proxy->m_aabbMax.x(), -2.9f) << "the broadphase box followed";

    // At x 70 the region is out of bounds: StepUpdate takes it out of the world, and its ghost
    // alone lands in the tile manager's suspended list.
    owner->SetWorldPosition(vec3(70.0f, 0.0f, 0.0f));
    region.StepUpdate();
    EXPECT_FALSE(region.IsInWorld());
    ASSERT_EQ(tiles->suspendedObjects.size(), 1u);
    EXPECT_EQ(tiles->suspendedObjects[0], region.GetGhost());
}

// The player controller's interaction region is physics' box of 20 units around the entity:
// it follows the entity and lists what stands inside it; it goes with the controller.
TEST_F(RegionListenerTest, APlayerControllersInteractionRegionListsWhatStandsInsideIt)
{
    PhysicsSystems::RegisterInteractionRegions();
    Entity* crate = nullptr;
    for (const auto& [name, x] : {std::pair{"Crate", 9.0f}, {"Far", 12.0f}})
    {
        BoxBody* body = MakeBody(name, vec3(x, 0.0f, 3.0f));
        body->SetCollisionLayer(kLAYER_Character);
        body->ApplyPendingChanges();
        crate = crate != nullptr ? crate : body->GetOwner();
    }
    Entity* player = Entity::Create(Name::Intern("Player"), m_world, nullptr);
    m_entities.push_back(player);
    auto* controller = new CoControllerPlayer();
    player->AddComponent(controller);
    player->AddComponent(new CoTransform());
    // The region reaches 10 units each way, so from x 0.5 it ends at 10.5: beyond the crate's
    // centre at 9, short of the far body's at 12.
    player->GetTransform()->SetWorldPosition(vec3(0.5f, 0.0f, 0.0f));
    RegionListener* region = controller->GetInteractionRegion();
    ASSERT_NE(region, nullptr);
    // The entity was moved after the controller was attached, so the region catches up here,
    // before the step gathers pairs around it.
    region->StepUpdate();
    Step();
    const Array<OverlapHit>& inside = region->CollectOverlaps();
    ASSERT_EQ(inside.Count(), 1u);
    OverlapHit hit = inside[0];
    EXPECT_EQ(hit.entity.Get(), crate) << "the far one's box ends outside the region";

    // Detached, the controller takes its region (and the region its ghost) out of the world.
    const u32 before = u32(m_physics->GetBulletWorld()->dynamicsWorld->getNumCollisionObjects());
    player->DestroyComponent(controller);
    EXPECT_EQ(controller->GetInteractionRegion(), nullptr);
    EXPECT_EQ(u32(m_physics->GetBulletWorld()->dynamicsWorld->getNumCollisionObjects()), before - 1);

    // The hooks are static and would outlive this test, so they are put back to default ones.
    CoControllerPlayer::SetRegionHooks(CoControllerPlayer::RegionHooks());
}

// A wall 5 along x; the cast sphere's box is 0.5 wide, so five diagonals are sqrt(18.75).
TEST_F(RegionListenerTest, LinearCastShapeSweepsShortMovesThroughItsGhostAndLongOnesThroughTheWorld)
{
    AddBare(vec3(5.4f, 1.0f, 0.0f));
    LinearCastShape cast(kQUERY_StaticCamera, LinearCastShape::CreateSphere(0.25f), m_physics, vec3(0.0f, 1.0f, 0.0f));
    ASSERT_TRUE(cast.IsInWorld());
    EXPECT_EQ(cast.GetGhost()->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE,
              btCollisionObject::CF_NO_CONTACT_RESPONSE);
    EXPECT_EQ(Physics::GetExtraFlags(cast.GetGhost()) & 0x1080u, 0x1080u);

    PhysicsHitResult hit;
    // The move is 4 long, and its square of 16 is below the limit of 18.75, so the ghost does the
    // work. The sphere's centre stops its radius short of the face, at 5 - 0.25 = 4.75, which
    // gives (4.75 - 2) / 4 = 0.6875.
    ASSERT_TRUE(cast.Cast(vec3(2.0f, 1.0f, 0.0f), vec3(6.0f, 1.0f, 0.0f), hit)) << "short: the ghost's pairs";
    EXPECT_NEAR(hit.fraction, (4.75f - 2.0f) / 4.0f, 1e-3f);
    EXPECT_GT(cast.GetGhost()->getBroadphaseHandle()->m_aabbMax.x(), 6.0f) << "the box covers the sweep";

    const vec3 from(1.5f, 1.0f, 0.0f);
    // The squares add up to 12.25 + 0.25 + 6.25 = 18.75, exact in float, so this move sits right
    // on the limit and shows that the limit itself counts as long.
    const vec3 fiveDiagonals(3.5f, 0.5f, 2.5f);
    ASSERT_EQ(fiveDiagonals.LengthSquared(), 18.75f);
    const vec3 to = from + fiveDiagonals;
    cast.StepUpdate();
    const float boxBefore = cast.GetGhost()->getBroadphaseHandle()->m_aabbMax.x();
    PhysicsHitResult far;
    EXPECT_FALSE(cast.Cast(from, to, far)) << "long: the world's sweep, which ends short of the wall";
    EXPECT_EQ(cast.GetGhost()->getBroadphaseHandle()->m_aabbMax.x(), boxBefore) << "the ghost was not swept";
    ASSERT_TRUE(cast.Cast(vec3(0.0f, 1.0f, 0.0f), vec3(8.0f, 1.0f, 0.0f), far));
    EXPECT_NEAR(far.fraction, 4.75f / 8.0f, 1e-3f);
}

TEST_F(RegionListenerTest, CylindersCastOnlyWithoutAnOffset)
{
    AddBare(vec3(0.0f, 0.0f, 3.0f));
    LinearCastShape plain(kQUERY_Static, LinearCastShape::CreateCylinder(vec3(), 0.4f, 0.5f), m_physics, vec3());
    LinearCastShape offset(kQUERY_Static, LinearCastShape::CreateCylinder(vec3(0.0f, 0.5f, 0.0f), 0.4f, 0.5f),
                           m_physics, vec3());
    // An offset cylinder is wrapped in a compound, which Bullet's convex sweep cannot take; hence
    // the refused cast below, although the box lies in its path.
    EXPECT_EQ(offset.GetGhost()->getCollisionShape()->getShapeType(), int(COMPOUND_SHAPE_PROXYTYPE));
    PhysicsHitResult hit;
    EXPECT_TRUE(plain.Cast(vec3(0.0f, 0.0f, 0.0f), vec3(0.0f, 0.0f, 3.0f), hit));
    // The box's near face is at 3 - 0.4 = 2.6 and the cylinder's radius is 0.4, so it stops after
    // 2.2 of 3 units, about 0.733.
    EXPECT_NEAR(hit.fraction, (2.6f - 0.4f) / 3.0f, 1e-3f);
    EXPECT_FALSE(offset.Cast(vec3(0.0f, 0.0f, 0.0f), vec3(0.0f, 0.0f, 3.0f), hit)) << "not convex";
}
} // namespace
