/*
 * Runs rigid-body components against a small Bullet world and checks both sides: the component's
 * own state and the btRigidBody behind it. A test fills a resource row through the fixture, hands
 * its handle to a new component, and spawns that on an entity, after which the Bullet body can be
 * read. Stepping then imitates a frame: pending component changes go to Bullet, the world
 * advances, and the result is read back. Resources, their shapes and the ground belong to the
 * fixture, so they must stay alive until the bodies using them are gone.
 */
#include "physics/CoPhysicsRigidBody.h"

#include "core/EntityHandleTable.h"
#include "physics/CollisionShape.h"
#include "physics/PhysicsRigidBody.h"
#include "reflection/RTTIType.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsManager.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "tests/physics/PhysicsTestScene.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleMesh.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btDefaultMotionState.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Step counts below convert through this: 90 steps are 3 seconds and 150 are 5.
constexpr float kStep = 1.0f / 30.0f;

// Rigid bodies in a small world over a ground box whose top is at y = 0, with rigid-body resources
// held in rows of a resource table of the test's own.
class RigidBodyTest : public SimPhysicsTest
{
protected:
    // The base set-up has to run first, since m_physics is used here. The ground has no motion
    // state, so its pose is set directly; with a half height of 0.5 its centre goes to y = -0.5.
    void SetUp() override
    {
        SimPhysicsTest::SetUp();
        PhysicsRigidBody::RegisterType();
        m_ground.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0.0f, -0.5f, 0.0f)));
        m_physics->AddRigidBody(&m_ground, kLAYER_Fixed);
    }
    // The bodies are gone by now; the resources' shapes go while Bullet's allocator is still ours.
    void BeforeWorldDeleted() override
    {
        // The ground is a member of the fixture, so it is taken out of the world before the world
        // is deleted and does not leave a pointer behind.
        m_physics->RemoveCollisionObject(&m_ground);
        for (PhysicsRigidBody* resource : m_resources)
            PhysicsRigidBody::Release(resource);
        // A triangle-mesh shape keeps a pointer to its mesh, so the mesh goes after the resources
        // that hold such a shape.
        m_mesh.reset();
    }

    // A resource of a box with these half extents (none for no shape), in a row of its own.
    RsRef<PhysicsRigidBody> Resource(float half, float mass, const vec3& centre = vec3(), btCollisionShape* shape = nullptr)
    {
        // m_resources keeps the pointer for the release at tear-down; the table row gets the same
        // address but not the job of freeing it.
        auto* resource = static_cast<PhysicsRigidBody*>(
            PhysicsRigidBody::GetManager()->Create(PhysicsRigidBody::GetDescriptor()));
        // A shape passed in takes precedence over the box. With neither a shape nor a positive
        // half extent, the resource is left without a shape.
        if (shape == nullptr && half > 0.0f)
            shape = CollisionShape::New<btBoxShape>(btVector3(half, half, half));
        resource->m_pBtShape = shape;
        resource->m_params.fMass = mass;
        resource->m_params.fFriction = 0.5f;
        resource->m_params.fRestitution = 0.0f;
        btVector3 inertia(0.0f, 0.0f, 0.0f);
        // Without a shape or a positive mass the inertia stays zero. For the usual box of half
        // extent 0.5 and mass 50, each axis gets 50 / 12 * (1 + 1), about 8.33.
        if (shape != nullptr && mass > 0.0f)
            shape->calculateLocalInertia(mass, inertia);
        for (int i = 0; i < 3; ++i)
            resource->m_params.vInertiaTensor[i] = inertia[i];
        resource->m_params.vCenterOfMass[0] = centre.x;
        resource->m_params.vCenterOfMass[1] = centre.y;
        resource->m_params.vCenterOfMass[2] = centre.z;
        m_resources.push_back(resource);
        const u32 row = m_rows.AddRows(1, PhysicsRigidBody::GetDescriptor(), 0);
        Rs_Row* r = m_rows.GetRow(row);
        // The row is filled by hand, with the instance already in place, so a body finds its
        // resource at once and no load is involved.
        r->instance = uptr(resource);
        r->references = 1; // the table's own, so the bodies' releases never unload it
        r->info |= Rs_Row::kInUse;
        return RsRef<PhysicsRigidBody>(RsHandle::FromRow(row));
    }

    // Places the body on a new entity of its own and returns it for chaining. Scale, fixed and
    // keyframed flags that should shape the first Bullet body must be set before this call,
    // because AddComponent creates that body.
    CoPhysicsRigidBody* Spawn(CoPhysicsRigidBody* body, const vec3& position, Entity* parent = nullptr)
    {
        Entity* entity = Entity::Create(Name::Intern("Prop"), m_world, nullptr);
        // Recorded for the fixture's clean-up; a test that destroys the entity itself must also
        // take it out of this list.
        m_entities.push_back(entity);
        body->SetWorldPosition(position);
        if (parent != nullptr)
        {
            // The identity local transform puts the body exactly on its parent, so the position
            // argument has no lasting effect for a parented body.
            const Transform identity;
            body->SetParent(parent->GetTransform(), &identity);
        }
        entity->AddComponent(body);
        return body;
    }

    // The order matters: changes made on the component must reach Bullet before the simulation
    // step, and Tick must come after it to read the new pose. Bodies left out of the list are
    // still simulated, but get neither call.
    void Step(const std::vector<CoPhysicsRigidBody*>& bodies, int steps = 1)
    {
        for (int i = 0; i < steps; ++i)
        {
            for (CoPhysicsRigidBody* body : bodies)
                body->ApplyPendingChanges();
            m_physics->StepSimulation(kStep, 1, kStep);
            for (CoPhysicsRigidBody* body : bodies)
                body->Tick(kStep);
        }
    }

    // Tells whether the dynamics world has the body in its list of non-static bodies. Dynamic and
    // kinematic bodies belong there, static ones do not.
    bool Listed(const CoPhysicsRigidBody* body) const
    {
        return m_physics->GetDynamicsWorld()->IsListedNonStatic(body->GetBody());
    }

    Rs_InstanceMgr m_rows;
    std::unique_ptr<btTriangleMesh> m_mesh; // outlives the resource whose shape uses it
    std::vector<PhysicsRigidBody*> m_resources;
    btBoxShape m_groundShape{btVector3(30.0f, 0.5f, 30.0f)};
    // Declared after m_groundShape because it stores a pointer to it: members are built in this
    // order and destroyed in reverse. A mass of 0 makes the body static in Bullet.
    LWRigidBody m_ground{
        btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, &m_groundShape, btVector3(0.0f, 0.0f, 0.0f))};
};

// The scales 1.005 and 1.02 lie on either side of the tolerance within which a body shares the
// resource's shape instead of copying it.
TEST_F(RigidBodyTest, BodiesTakeTheirShapeMassAndKindFromTheResourceAndLayer)
{
    struct Case
    {
        const char* name;
        float half;  // the resource's box; 0 for a resource without a shape, -1 for no resource
        float scale;
        u32 layer;
        // Input for SetFixed; staticBody is the expected outcome, which the layer alone can also
        // bring about, as the building case shows.
        bool fixed;
        bool staticBody;
        float mass;
        float friction;
        float halfExtent;   // of the body's shape
        bool resourceShape; // the body uses the resource's own shape
    };
    // Resources here have mass 50 and friction 0.5. The default box takes neither: even when a
    // resource exists but lacks a shape, mass 100 and friction 0.1 are expected. The copied box
    // has a half extent of (0.5 - 0.04) * 1.02 = 0.4692.
    const Case cases[] = {
        {"a building is static", 0.5f, 1.0f, kLAYER_Building, false, true, 0.0f, 0.5f, 0.5f, true},
        {"Fixed is static", 0.5f, 1.0f, kLAYER_Dressing, true, true, 0.0f, 0.5f, 0.5f, true},
        {"dressing is dynamic", 0.5f, 1.0f, kLAYER_Dressing, false, false, 50.0f, 0.5f, 0.5f, true},
        {"a scale of 1.005 keeps the shape", 0.5f, 1.005f, kLAYER_Dressing, false, false, 50.0f, 0.5f, 0.5f, true},
        // The copy scales the box's dimensions inside its margin of 0.04.
        {"a scale of 1.02 copies it", 0.5f, 1.02f, kLAYER_Dressing, false, false, 50.0f, 0.5f, 0.4692f, false},
        {"no shape: the default box", 0.0f, 1.0f, kLAYER_Dressing, false, false, 100.0f, 0.1f, 1.0f, false},
        {"no resource: the default box", -1.0f, 1.0f, kLAYER_Dressing, false, false, 100.0f, 0.1f, 1.0f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const RsRef<PhysicsRigidBody> handle = c.half >= 0.0f ? Resource(c.half, 50.0f) : RsRef<PhysicsRigidBody>();
        auto* body = new CoPhysicsRigidBody(CollisionWord::Make(c.layer), handle);
        body->SetScale(c.scale);
        body->SetFixed(c.fixed);
        Spawn(body, vec3(0.0f, 3.0f, 0.0f));
        btRigidBody* bullet = body->GetBody();
        ASSERT_NE(bullet, nullptr);
        EXPECT_EQ(bullet->isStaticObject(), c.staticBody);
        EXPECT_EQ(Listed(body), !c.staticBody);
        EXPECT_NEAR(body->GetMass(), c.mass, 1e-3f);
        EXPECT_NEAR(bullet->getFriction(), c.friction, 1e-6f);
        const btCollisionShape* shape = bullet->getCollisionShape();
        ASSERT_EQ(shape->getShapeType(), BOX_SHAPE_PROXYTYPE);
        EXPECT_NEAR(static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin().x(), c.halfExtent, 1e-4f);
        if (c.half > 0.0f)
        {
            // Pointer equality tells sharing from copying, and the flag must agree: a copy is
            // marked as built at run time, the resource's own shape is not.
            EXPECT_EQ(shape == m_resources.back()->m_pBtShape, c.resourceShape);
            EXPECT_EQ((CollisionShape::GetFlags(shape) & CollisionShape::kBuiltAtRunTime) != 0, !c.resourceShape);
        }
        if (c.half > 0.0f && !c.staticBody)
        {
            // Both values follow the box's full width. For a half extent of 0.5 the width is 1,
            // which gives a threshold of 0.5 and a swept radius of 0.125.
            EXPECT_NEAR(bullet->getCcdMotionThreshold(), 0.5f * 2.0f * c.halfExtent, 1e-4f);
            EXPECT_NEAR(bullet->getCcdSweptSphereRadius(), 0.125f * 2.0f * c.halfExtent, 1e-4f);
        }
        // A static body never ticks: moving its Bullet body leaves the component where it is.
        Step({body}, 3);
        if (c.staticBody)
        {
            bullet->getMotionState()->setWorldTransform(
                btTransform(btQuaternion::getIdentity(), btVector3(9.0f, 9.0f, 9.0f)));
            Step({body});
            EXPECT_EQ(body->GetWorldPosition(), vec3(0.0f, 3.0f, 0.0f));
        }
        else
            EXPECT_LT(body->GetWorldPosition().y, 3.0f) << "a dynamic body falls";
        // The next case spawns at the same point, so this body must be gone first. Destruction is
        // deferred: the entity is queued here, and the two flushes carry it out. Spawn added the
        // entity last, so pop_back removes the right one.
        body->GetOwner()->Destroy();
        m_entities.pop_back();
        m_world->FlushPendingDestroys();
        Component::FlushPendingDestroys();
    }
}

TEST_F(RigidBodyTest, AttributesReachTheBodyAndTheFixedClassSharesThem)
{
    const RTTIType* type = CoPhysicsRigidBody::StaticType();
    // An exact count, so it has to be updated whenever an attribute is added to or removed from
    // the class. The fixed class must add none of its own.
    EXPECT_EQ(type->GetAttributes().Count(), CoPhysics::StaticType()->GetAttributes().Count() + 13u);
    EXPECT_EQ(CoPhysicsFixedRigidBody::StaticType()->GetAttributes().Count(), type->GetAttributes().Count());
    auto* body = Spawn(new CoPhysicsRigidBody(CollisionWord::Make(kLAYER_Dressing), Resource(0.5f, 50.0f)),
                       vec3(0.0f, 3.0f, 0.0f));
    // Setting an attribute acts on the Bullet body immediately, with no step or pending change in
    // between.
    FindTypedAttribute<bool>(type, "Fixed")->SetValue(body, true);
    EXPECT_TRUE(body->GetBody()->isStaticObject());
    // Back to dynamic before the mass is tested, since a static body reports a mass of 0.
    FindTypedAttribute<bool>(type, "Fixed")->SetValue(body, false);
    FindTypedAttribute<float>(type, "Mass")->SetValue(body, 80.0f);
    EXPECT_NEAR(body->GetMass(), 80.0f, 1e-3f);
    FindTypedAttribute<float>(type, "Friction")->SetValue(body, 0.9f);
    EXPECT_NEAR(body->GetBody()->getFriction(), 0.9f, 1e-6f);
    EXPECT_FLOAT_EQ(FindTypedAttribute<float>(type, "RequiredPathClearance")->GetValue(body), -1.0f);
    EXPECT_TRUE(FindTypedAttribute<bool>(type, "ProscribePathNodes")->GetValue(body));
    EXPECT_EQ(FindTypedAttribute<float>(type, "MaxLinearVelocity")->GetValue(body), FLT_MAX);
    EXPECT_NE(FindTypedAttribute<ImpactEffectsData>(type, "ImpactEffects"), nullptr);
    EXPECT_EQ(body->GetMaterial(), u32(kPMT_Dirt)) << "a spawned body is of dirt";
    EXPECT_TRUE(CoPhysicsFixedRigidBody().IsFixed());
}

TEST_F(RigidBodyTest, MassOverridesScaleTheInertiaAndWaitWhileKeyframed)
{
    auto* body = Spawn(new CoPhysicsRigidBody(CollisionWord::Make(kLAYER_Dressing), Resource(0.5f, 50.0f)),
                       vec3(0.0f, 3.0f, 0.0f));
    btRigidBody* bullet = body->GetBody();
    // Copied by value, as the body's own inertia changes with the mass below.
    const btVector3 inertia = bullet->getLocalInertia();
    body->SetMass(50.000005f); // the current mass: nothing changes
    EXPECT_FLOAT_EQ(body->GetMass(), 50.0f);
    // The inertia grows in proportion to the mass: 200 / 50 gives a factor of 4, so about 8.33
    // becomes 33.3 on each axis.
    body->SetMass(200.0f);
    EXPECT_NEAR(body->GetMass(), 200.0f, 1e-3f);
    EXPECT_NEAR(bullet->getLocalInertia().x(), inertia.x() * 4.0f, inertia.x() * 1e-4f);
    body->SetMass(0.0f); // no override: the resource's mass, the inertia scaled back
    EXPECT_NEAR(body->GetMass(), 50.0f, 1e-3f);
    EXPECT_NEAR(bullet->getLocalInertia().x(), inertia.x(), inertia.x() * 1e-4f);
    body->SetKeyframed(true);
    body->SetMass(10.0f);
    EXPECT_NEAR(body->GetMass(), 50.0f, 1e-3f) << "a keyframed body keeps its mass";
    body->SetKeyframed(false);

    // With no resource there is no stored mass to return to, so clearing the override falls back
    // to the default box's 100.
    auto* plain = Spawn(new CoPhysicsRigidBody(), vec3(4.0f, 3.0f, 0.0f));
    plain->SetMass(30.0f);
    EXPECT_NEAR(plain->GetMass(), 30.0f, 1e-3f);
    plain->SetMass(0.0f);
    EXPECT_NEAR(plain->GetMass(), 100.0f, 1e-3f) << "without a resource the mass is 100 again";
}

TEST_F(RigidBodyTest, CentreOfMassAtOriginTogglesBackToTheOffsetSavedOnce)
{
    auto* body = Spawn(new CoPhysicsRigidBody(CollisionWord::Make(kLAYER_Dressing),
                                              Resource(0.5f, 50.0f, vec3(0.0f, -0.25f, 0.0f))),
                       vec3(0.0f, 3.0f, 0.0f));
    auto* motion = static_cast<btDefaultMotionState*>(body->GetBody()->getMotionState());
    // The motion state holds the inverse of the resource's centre of mass, so -0.25 in the
    // resource appears here as +0.25.
    EXPECT_NEAR(motion->m_centerOfMassOffset.getOrigin().y(), 0.25f, 1e-6f);
    // The second round matters: if the saved offset were overwritten each time the option is
    // turned on, a later save could pick up the zero offset and the 0.25 would be lost.
    for (int round = 0; round < 2; ++round)
    {
        body->SetCenterOfMassAtOrigin(true);
        EXPECT_NEAR(motion->m_centerOfMassOffset.getOrigin().length(), 0.0f, 1e-6f);
        body->SetCenterOfMassAtOrigin(false);
        EXPECT_NEAR(motion->m_centerOfMassOffset.getOrigin().y(), 0.25f, 1e-6f);
    }
    // The body's centre of mass lies at the offset from the pose the component asked for.
    body->SetWorldPosition(vec3(1.0f, 5.0f, 0.0f));
    // The new position is still pending until this call. Bullet then derives the centre of mass
    // from it by the inverse offset: 5 - 0.25 = 4.75.
    body->ApplyPendingChanges();
    EXPECT_NEAR(body->GetBody()->getCenterOfMassPosition().y(), 4.75f, 1e-5f);
}

TEST_F(RigidBodyTest, ParentedBodiesFollowOnlyWhenGhostOrFixed)
{
    Entity* carrier = Entity::Create(Name::Intern("Carrier"), m_world, nullptr);
    m_entities.push_back(carrier);
    // The carrier needs a transform component before GetTransform can give the children something
    // to attach to.
    carrier->AddComponent(new CoTransform());
    carrier->GetTransform()->SetWorldPosition(vec3(0.0f, 10.0f, 0.0f));
    auto* ghost = Spawn(new CoPhysicsRigidBody(CollisionWord::Make(kLAYER_Ghost), Resource(0.5f, 50.0f)), vec3(),
                        carrier);
    // Fixed by its class rather than by SetFixed, and given no resource, so it uses the default
    // box.
    auto* fixed = Spawn(new CoPhysicsFixedRigidBody(), vec3(), carrier);
    auto* other = Spawn(new CoPhysicsRigidBody(CollisionWord::Make(kLAYER_Dressing), Resource(0.5f, 50.0f)), vec3(),
                        carrier);
    Step({ghost, fixed, other});
    // Moving the carrier marks no pending bits on the children; the Bullet side catches up or not.
    carrier->GetTransform()->SetWorldPosition(vec3(5.0f, 10.0f, 0.0f));
    // Writes a pose that no carrier position matches. Whichever coordinates survive show who won:
    // x = 5 means the parent's pose was taken, y = 20 means Bullet's was kept.
    for (CoPhysicsRigidBody* body : {ghost, fixed, other})
        body->GetBody()->getMotionState()->setWorldTransform(
            btTransform(btQuaternion::getIdentity(), btVector3(0.0f, 20.0f, 0.0f)));
    for (CoPhysicsRigidBody* body : {ghost, fixed, other})
        body->ApplyPendingChanges();
    // The fixed body must be moved here, since a static body gets nothing from Tick; that is why
    // the loop below leaves it out.
    EXPECT_NEAR(fixed->GetBody()->getWorldTransform().getOrigin().x(), 5.0f, 1e-5f) << "moved in the pre-step";
    for (CoPhysicsRigidBody* body : {ghost, other})
        body->Tick(kStep);
    EXPECT_NEAR(static_cast<btDefaultMotionState*>(ghost->GetBody()->getMotionState())->m_graphicsWorldTrans.getOrigin().x(),
                5.0f, 1e-5f)
        << "moved in the read-back";
    EXPECT_NEAR(static_cast<btDefaultMotionState*>(other->GetBody()->getMotionState())->m_graphicsWorldTrans.getOrigin().y(),
                20.0f, 1e-5f)
        << "keeps its Bullet pose";
    // The component still follows its parent, so for this body the transform and the Bullet pose
    // deliberately disagree.
    EXPECT_EQ(other->GetWorldPosition(), vec3(5.0f, 10.0f, 0.0f)) << "and its transform";

    // A dynamic ghost the component places gathers no fall speed: it stays at rest with its
    // carrier step after step, and in the world.
    Step({ghost}, 90);
    EXPECT_LT(FromBt(ghost->GetBody()->getLinearVelocity()).Length(), 1e-4f);
    EXPECT_LT(ghost->GetVelocity().Length(), 1e-4f);
    // Bullet clears this handle when a body leaves the world, so a non-null one means the ghost is
    // still simulated.
    EXPECT_NE(ghost->GetBody()->getBroadphaseHandle(), nullptr);
}

TEST_F(RigidBodyTest, BodyTypeChangesKeepTheNonStaticListAndIgnoreRequestsOnStaticBodies)
{
    auto* body = Spawn(new CoPhysicsRigidBody(CollisionWord::Make(kLAYER_Dressing), Resource(0.5f, 50.0f)),
                       vec3(0.0f, 5.0f, 0.0f));
    Step({body}, 2);
    ASSERT_TRUE(Listed(body));
    body->SetFixed(true);
    EXPECT_FALSE(Listed(body));
    EXPECT_TRUE(body->GetBody()->isStaticObject());
    // Height and velocity are sampled after the switch to static. The velocity need not be zero;
    // what counts is that the requests below leave it as it is.
    const float height = body->GetBody()->getWorldTransform().getOrigin().y();
    const vec3 velocity = FromBt(body->GetBody()->getLinearVelocity());
    body->SetVelocity(vec3(0.0f, 10.0f, 0.0f));
    body->ApplyImpulse(vec3(100.0f, 0.0f, 0.0f));
    body->ApplyAngularImpulse(vec3(0.0f, 100.0f, 0.0f));
    // Stepping gives any request that was merely queued the chance to take effect before the
    // checks.
    Step({body}, 5);
    EXPECT_FLOAT_EQ(body->GetBody()->getWorldTransform().getOrigin().y(), height) << "a static body stops";
    EXPECT_EQ(FromBt(body->GetBody()->getLinearVelocity()), velocity) << "requests on it are ignored";
    EXPECT_EQ(FromBt(body->GetBody()->getAngularVelocity()), vec3());

    body->SetFixed(false);
    EXPECT_TRUE(Listed(body));
    // Bullet does not integrate a sleeping body, so one left inactive after the switch would hang
    // in the air.
    EXPECT_TRUE(body->GetBody()->isActive());
    Step({body}, 5);
    EXPECT_LT(body->GetBody()->getWorldTransform().getOrigin().y(), height) << "dynamic again, it falls";

    body->SetKeyframed(true);
    EXPECT_TRUE(Listed(body)) << "a kinematic body stays listed";
    EXPECT_TRUE(body->GetBody()->isKinematicObject());
    // The layer outranks the keyframed flag: a body moved to the building layer becomes static
    // even though it is still keyframed. Unlike SetFixed, this change waits for
    // ApplyPendingChanges.
    body->SetCollisionLayer(kLAYER_Building);
    body->ApplyPendingChanges(); // the word change refreshes the filter and the body type
    EXPECT_FALSE(Listed(body));
    EXPECT_TRUE(body->GetBody()->isStaticObject());
}

// A body added to the world kinematic gets no gravity from the world then: it falls once it is made
// dynamic.
TEST_F(RigidBodyTest, ABodyAddedKinematicFallsOnceMadeDynamic)
{
    auto* body = new CoPhysicsRigidBody(CollisionWord::Make(kLAYER_Dressing), Resource(0.5f, 50.0f));
    // Set before Spawn so that the body enters the world as kinematic. Bullet hands its gravity to
    // a body on entry, but passes over static and kinematic ones.
    body->SetKeyframed(true);
    Spawn(body, vec3(0.0f, 5.0f, 0.0f));
    ASSERT_TRUE(body->GetBody()->isKinematicObject());
    Step({body}, 5);
    const float height = body->GetBody()->getWorldTransform().getOrigin().y();
    EXPECT_FLOAT_EQ(height, 5.0f);
    body->SetKeyframed(false);
    Step({body}, 10);
    // The margin of 0.1 separates a real fall from rounding. With a gravity near 10, ten steps
    // drop the body by about 10 / 900 * 55 = 0.61.
    EXPECT_LT(body->GetBody()->getWorldTransform().getOrigin().y(), height - 0.1f);
}

// A resource whose load fails leaves no acquisition on its row once the body has gone, whether the
// reference came with the body or was set on it later.
TEST_F(RigidBodyTest, AResourceThatNeverLoadsHoldsNoAcquisitionAfterTheBody)
{
    const u32 row = m_rows.AddRows(1, PhysicsRigidBody::GetDescriptor(), 0); // no instance, no file
    const RsRef<PhysicsRigidBody> missing(RsHandle::FromRow(row));
    Entity* first = Spawn(new CoPhysicsRigidBody(CollisionWord::Make(kLAYER_Dressing), missing), vec3())->GetOwner();
    auto* later = Spawn(new CoPhysicsRigidBody(), vec3(4.0f, 0.0f, 0.0f));
    later->SetRigidBody(missing);
    // One acquisition for each route: the handle given to the constructor and the one set on a
    // body that already exists.
    EXPECT_EQ(m_rows.GetRow(row)->acquisitions, 2u);
    for (Entity* entity : {first, later->GetOwner()})
    {
        entity->Destroy();
        // Taken off the fixture's list, since these entities are destroyed here and must not be
        // handled again at tear-down.
        std::erase(m_entities, entity);
    }
    m_world->FlushPendingDestroys();
    Component::FlushPendingDestroys();
    // Checked after both flushes, because the components hold their acquisitions until they are
    // really destroyed.
    EXPECT_EQ(m_rows.GetRow(row)->acquisitions, 0u);
}

// The scale comes from the placement and is never written with the component.
TEST_F(RigidBodyTest, TheUniformScaleIsNotWritten)
{
    // The attribute must still exist by name; just its written flag has to be clear.
    const Attribute* scale = CoPhysicsRigidBody::StaticType()->FindAttribute(Name::Intern("_UniformScale"));
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->GetFlags() & kAttrWritten, 0u);
}

TEST_F(RigidBodyTest, RebuildingKeepsPoseVelocityAndOwnerAndHandlesOddShapes)
{
    TestTileManager* tiles = new TestTileManager();
    m_physics->SetTileManager(tiles);
    auto* body = Spawn(new CoPhysicsRigidBody(CollisionWord::Make(kLAYER_Dressing), Resource(0.5f, 50.0f)),
                       vec3(0.0f, 5.0f, 0.0f));
    body->SetVelocity(vec3(1.0f, 0.0f, 0.0f));
    Step({body}, 2);
    // Pose and velocity are copied, not referenced: the scale change replaces the Bullet body, so
    // pointers obtained from GetBody earlier must not be used afterwards.
    const btTransform pose = body->GetBody()->getWorldTransform();
    const btVector3 velocity = body->GetBody()->getLinearVelocity();
    body->SetScale(2.0f);
    btRigidBody* rebuilt = body->GetBody();
    // The user pointer is a void*, so the address has to be that of the Component base for code
    // that casts it back to Component. The cast makes the comparison use exactly that address.
    EXPECT_EQ(rebuilt->getUserPointer(), static_cast<Component*>(body));
    EXPECT_NEAR((rebuilt->getWorldTransform().getOrigin() - pose.getOrigin()).length(), 0.0f, 1e-5f);
    EXPECT_NEAR((rebuilt->getLinearVelocity() - velocity).length(), 0.0f, 1e-5f);
    // The box inside the margin is scaled, which gives 0.46 * 2 = 0.92.
    EXPECT_NEAR(static_cast<const btBoxShape*>(rebuilt->getCollisionShape())->getHalfExtentsWithMargin().x(),
                (0.5f - 0.04f) * 2.0f, 1e-4f);
    EXPECT_NE(rebuilt->getBroadphaseHandle(), nullptr);

    // A triangle mesh cannot move: the body made from it is static, from the start and when rebuilt.
    m_mesh = std::make_unique<btTriangleMesh>();
    btTriangleMesh* mesh = m_mesh.get();
    mesh->addTriangle(btVector3(-1, 0, -1), btVector3(1, 0, -1), btVector3(0, 0, 1));
    auto* concave = CollisionShape::New<btBvhTriangleMeshShape>(mesh, true, true);
    // The half extent of 0 is ignored because a shape is passed. The layer and positive mass would
    // otherwise make this a dynamic body, so it is the shape that forces it to be static.
    auto* ramp = Spawn(new CoPhysicsRigidBody(CollisionWord::Make(kLAYER_Dressing),
                                              Resource(0.0f, 10.0f, vec3(), concave)),
                       vec3(10.0f, 2.0f, 0.0f));
    EXPECT_TRUE(ramp->GetBody()->isStaticObject());
    // A scale of 1.001 lies within the range in which the box cases above keep the resource's own
    // shape.
    ramp->SetScale(1.0f + 1e-3f);
    ramp->SetScale(1.0f);
    EXPECT_TRUE(ramp->GetBody()->isStaticObject());

    // Rebuilt outside the bounds, the body goes to the tile manager instead of the world.
    body->GetBody()->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0.0f, 59.5f, 0.0f)));
    body->SetWorldPosition(vec3(0.0f, 59.5f, 0.0f));
    body->SetScale(3.0f);
    ASSERT_EQ(tiles->suspendedObjects.size(), 1u);
    EXPECT_EQ(tiles->suspendedObjects[0], body->GetBody());
    EXPECT_EQ(body->GetBody()->getBroadphaseHandle(), nullptr);
    // Rebuilt again while suspended (as the tile manager leaves it): the entity leaves the suspended
    // table before the new body takes the old one's place there.
    body->GetOwner()->SetSimulationSuspended(true);
    body->SetScale(2.5f);
    // Exactly one entry also shows that the first rebuild resumed nothing, as the entity was not
    // suspended then.
    EXPECT_EQ(tiles->resumedEntities, std::vector<Entity*>{body->GetOwner()});
    // The recorded list grows with each hand-over, so the newest body is at index 1.
    ASSERT_EQ(tiles->suspendedObjects.size(), 2u);
    EXPECT_EQ(tiles->suspendedObjects[1], body->GetBody());

    // Dropping the resource while the body exists rebuilds it as the default box first.
    ramp->SetRigidBody(RsRef<PhysicsRigidBody>());
    EXPECT_NEAR(static_cast<const btBoxShape*>(ramp->GetBody()->getCollisionShape())->getHalfExtentsWithMargin().x(),
                1.0f, 1e-4f);
    EXPECT_NEAR(ramp->GetMass(), 100.0f, 1e-3f);
}

TEST_F(RigidBodyTest, ABurstOfCratesFallsOntoTheGroundAndRests)
{
    // The crates share this one resource, and at scale 1 its shape too, so the shape must outlive
    // every one of them.
    const RsRef<PhysicsRigidBody> crate = Resource(0.5f, 50.0f);
    std::vector<CoPhysicsRigidBody*> bodies;
    for (int i = 0; i < 8; ++i)
        bodies.push_back(Spawn(new CoPhysicsRigidBody(CollisionWord::Make(kLAYER_Dressing), crate),
                               vec3(float(i % 4) * 1.5f - 2.25f, 2.0f + float(i / 4) * 1.5f, 0.0f)));
    Step(bodies, 150);
    for (CoPhysicsRigidBody* body : bodies)
    {
        // A crate with a half extent of 0.5 lying on the ground at y = 0 has its centre at 0.5;
        // the tolerance leaves room for contact penetration.
        EXPECT_NEAR(body->GetWorldPosition().y, 0.5f, 0.05f) << "resting on the ground";
        EXPECT_LT(body->GetVelocity().Length(), 0.01f);
    }
}
} // namespace
