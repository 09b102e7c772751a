/*
 * Shared scaffolding for the physics tests, built around two setups: PhysicsScene for bare Bullet
 * objects, and SimPhysicsTest for entities inside a simulation world. TestTileManager plugs into a
 * physics world and records the calls it gets, while BoxBody is a physics component that passes
 * changes straight to one Bullet body. A test fills a setup, steps or queries the world, and then
 * reads recorded lists, counters or body transforms. In both setups objects leave the physics
 * world before it is deleted, and the collision filter goes last.
 */
#pragma once

#include "app/script/ScriptFunctionTable.h"
#include "core/EntityHandleTable.h"
#include "physics/BulletMath.h"
#include "physics/CoPhysics.h"
#include "physics/CollisionFilter.h"
#include "physics/IPhysicsTileManager.h"
#include "physics/PhysicsObjects.h"
#include "physics/PhysicsWorld.h"
#include "reflection/RTTIType.h"
#include "reflection/TypedAttribute.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

// Small generated scenes for the physics tests: bare bodies with collision words in a physics world
// whose filter is set up for the test's lifetime.
class PhysicsScene
{
public:
    // Passing false leaves both the setup and the shutdown of the collision filter to the caller.
    // When the scene does it, the filter comes before the world.
    explicit PhysicsScene(bool withFilter = true) : m_withFilter(withFilter)
    {
        if (m_withFilter)
            Physics::InitCollision(nullptr);
        world = std::make_unique<PhysicsWorld>(vec3(-64.0f, -64.0f, -64.0f), vec3(64.0f, 64.0f, 64.0f), false);
    }
    // The order matters: objects leave the world before they are deleted, and the shapes go last
    // because the bodies point at them without owning them.
    ~PhysicsScene()
    {
        for (btCollisionObject* object : m_objects)
        {
            world->RemoveCollisionObject(object);
            delete object;
        }
        world.reset();
        m_shapes.clear();
        if (m_withFilter)
            Physics::ShutdownCollision();
    }

    // The scene owns the shape. The pointer stays valid when the vector grows, since growth moves
    // the unique_ptrs and not the shapes.
    btBoxShape* Box(const vec3& half)
    {
        m_shapes.push_back(std::make_unique<btBoxShape>(ToBt(half)));
        return m_shapes.back().get();
    }

    // A rigid body of the box at the position; mass 0 makes it static.
    LWRigidBody* AddBox(const vec3& position, const vec3& half, float mass, u32 word)
    {
        btBoxShape* shape = Box(half);
        btVector3 inertia(0.0f, 0.0f, 0.0f);
        // A static body keeps zero inertia, which goes with mass 0 in Bullet.
        if (mass > 0.0f)
            shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        // There is no motion state, so the body takes its start placement from the construction
        // info.
        info.m_startWorldTransform.setOrigin(ToBt(position));
        LWRigidBody* body = new LWRigidBody(info);
        // Keeps Bullet from putting a body at rest to sleep, so it goes on reacting in long runs.
        body->setActivationState(DISABLE_DEACTIVATION);
        world->AddRigidBody(body, word);
        m_objects.push_back(body);
        return body;
    }

    // Hands ownership to the scene, which removes the object from the world and deletes it at the
    // end. It is not added to the world here; the caller does that with the word it wants.
    void Adopt(btCollisionObject* object) { m_objects.push_back(object); }
    // Gives ownership back: the object is neither removed from the world nor deleted. One that is
    // not in the list is ignored.
    void Forget(btCollisionObject* object)
    {
        for (auto it = m_objects.begin(); it != m_objects.end(); ++it)
            if (*it == object)
            {
                // Erasing invalidates the iterator, so the loop must end here.
                m_objects.erase(it);
                return;
            }
    }

    // The default period equals the fixed step, so a tick is one substep of 1/30 second, and 60
    // ticks simulate two seconds.
    void Step(u32 ticks, float period = 1.0f / 30.0f)
    {
        for (u32 i = 0; i < ticks; ++i)
            world->StepSimulation(period, 1, 0.033333335f);
    }

    std::unique_ptr<PhysicsWorld> world;

private:
    bool m_withFilter;
    std::vector<btCollisionObject*> m_objects;
    std::vector<std::unique_ptr<btBoxShape>> m_shapes;
};

// A tile manager that records what the physics world hands it. Without a terrain it knows no
// ground; its origin is settable.
class TestTileManager final : public IPhysicsTileManager
{
public:
    u32 GetOriginMode() const override { return originMode; }
    vec3 GetOrigin() const override { return origin; }
    // The limit of 60 lies inside the 64 at which the test worlds end, so a box is reported as
    // outside while the broadphase still covers it.
    bool IsInsideWorldBounds(const Box3& box) override
    {
        return box.min.x >= -60.0f && box.min.y >= -60.0f && box.min.z >= -60.0f && box.max.x <= 60.0f &&
               box.max.y <= 60.0f && box.max.z <= 60.0f;
    }
    void DeactivateEntityPhysics(Entity* entity, btCollisionObject* object, const Box3&, PhysicsWorld* world) override
    {
        // Once set, the flag stays set, so a single call from inside a step shows up at the end of
        // the test.
        calledWhileStepping |= world->IsInsideStep();
        suspendedEntities.push_back(entity);
        suspendedObjects.push_back(object);
        // The object really leaves the world, as a suspended one must, but it is not deleted; its
        // owner still has to do that.
        world->RemoveCollisionObject(object);
    }
    void DeactivateCollisionObject(btCollisionObject* object, const Box3&, PhysicsWorld* world) override
    {
        calledWhileStepping |= world->IsInsideStep();
        suspendedObjects.push_back(object);
        world->RemoveCollisionObject(object);
    }
    bool ReactivatePhysicsInBounds(btCollisionObject*) override { return false; }
    void ForgetCollisionObject(btCollisionObject* object) override { forgottenObjects.push_back(object); }
    // Clears the entity's suspended flag and reports success, but puts no object back into the
    // world.
    bool ResumeSuspendedObject(Entity* entity) override
    {
        resumedEntities.push_back(entity);
        entity->SetSimulationSuspended(false);
        return true;
    }
    bool GetTileGroundHeight(const vec3&, float&) override { return false; }
    bool GetTileGroundPoint(const vec3&, float&, vec3&) override { return false; }
    u32 GetSurfaceMaterial(const vec3&) override { return 2; }
    void SetFocus(const vec3& position, bool) override { focus.push_back(position); }
    void SpawnPendingTileObjects() override { ++spawns; }
    void UnloadUnusedTileObjects() override {}

    // Mode 2 makes the physics world use positions as they are; mode 1 makes it subtract the
    // origin.
    u32 originMode = 2;
    vec3 origin;
    bool calledWhileStepping = false;
    std::vector<Entity*> suspendedEntities;
    std::vector<btCollisionObject*> suspendedObjects;
    std::vector<btCollisionObject*> forgottenObjects;
    std::vector<Entity*> resumedEntities;
    std::vector<vec3> focus;
    u32 spawns = 0;
};

// A physics component over one rigid box, counting the transform pushes.
class BoxBody final : public CoPhysics
{
public:
    // A cube of side 1 and mass 1. The base class reaches the body through m_object, while m_body
    // keeps ownership.
    BoxBody() : CoPhysics(kLAYER_Dressing)
    {
        m_shape = std::make_unique<btBoxShape>(btVector3(0.5f, 0.5f, 0.5f));
        btVector3 inertia;
        m_shape->calculateLocalInertia(1.0f, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, m_shape.get(), inertia);
        m_body = std::make_unique<LWRigidBody>(info);
        m_body->setActivationState(DISABLE_DEACTIVATION);
        m_object = m_body.get();
    }
    // Takes the body out before the members are destroyed, so the world is not left with a pointer
    // to a deleted body.
    ~BoxBody() override { RemoveFromWorld(nullptr); }

    // The mass is fixed at 1 and changes are ignored.
    void SetMass(float) override {}
    float GetMass() const override { return 1.0f; }
    void AddToWorld(PhysicsWorld* world, Array<btCollisionObject*>*, Array<btCollisionObject*>*) override
    {
        // Remembered so that the destructor can remove the body without being told the world.
        m_physicsWorld = world;
        world->AddRigidBody(m_body.get(), m_word);
    }
    // Clearing the world pointer makes a second removal do nothing, so an explicit removal
    // followed by the destructor is fine.
    void RemoveFromWorld(Array<btCollisionObject*>*) override
    {
        if (m_physicsWorld != nullptr)
            m_physicsWorld->RemoveCollisionObject(m_body.get());
        m_physicsWorld = nullptr;
    }
    // The way back from Bullet: copies the placement and velocity the body reached into the
    // component.
    void ReadBack() override
    {
        const btTransform& transform = m_body->getWorldTransform();
        StoreBodyTransform(FromBt(transform.getOrigin()), FromBt(transform.getRotation()));
        m_velocity = FromBt(m_body->getLinearVelocity());
    }
    void SetBodyTransform(u32, const vec3& position, const quat& rotation) override
    {
        // Counted so that a test can tell whether a change of placement really reached the body,
        // and how often.
        ++transformPushes;
        m_body->setWorldTransform(btTransform(ToBt(rotation), ToBt(position)));
    }
    void SetBodyVelocity(const vec3& velocity) override { m_body->setLinearVelocity(ToBt(velocity)); }
    void SetBodyAngularVelocity(const vec3& velocity) override { m_body->setAngularVelocity(ToBt(velocity)); }
    // With mass 1 the impulse equals the change in velocity: (2, 0, 0) adds 2 along x. It acts at
    // the centre, so it causes no spin.
    void ApplyBodyImpulse(const vec3& impulse) override { m_body->applyCentralImpulse(ToBt(impulse)); }
    void ApplyBodyAngularImpulse(const vec3& impulse) override { m_body->applyTorqueImpulse(ToBt(impulse)); }
    void RefreshCollisionFilter() override {}
    // Must agree with the half size given to the shape in the constructor.
    Box3 GetLocalBounds() const override { return Box3(vec3(-0.5f, -0.5f, -0.5f), vec3(0.5f, 0.5f, 0.5f)); }

    btRigidBody* Body() const { return m_body.get(); }
    u32 transformPushes = 0;

private:
    // Declared before m_body so that it is destroyed after the body that points at it.
    std::unique_ptr<btBoxShape> m_shape;
    std::unique_ptr<LWRigidBody> m_body;
};

// A reflected class's attribute of a known value type.
template <class T>
const TypedAttribute<T>* FindTypedAttribute(const RTTIType* type, const char* name)
{
    // The cast is unchecked, so T must be exactly the value type the attribute was declared with.
    return static_cast<const TypedAttribute<T>*>(type->FindAttribute(Name::Intern(name)));
}

// The function of the game script library registered under the name, or null.
inline LuaCFunction FindGameScriptFunction(const char* name)
{
    // Searches the catalogue in order for an exact, case-sensitive match.
    const ScriptFunctionTable& table = GetScriptTable(ScriptLibrary::Game);
    for (u32 i = 0; i < table.GetCatalogueCount(); ++i)
        if (std::strcmp(table.GetCatalogueName(i), name) == 0)
            return table.GetCatalogueFunction(i);
    return nullptr;
}

// A game simulation world over a physics world with the filter installed, and the entities the
// test made, destroyed before the worlds go.
class SimPhysicsTest : public testing::Test
{
protected:
    // The world is deleted by this fixture directly, with no simulation manager in between, and it
    // takes the physics world with it.
    void SetUp() override
    {
        EntityHandleTable::Create();
        Entity::ForgetKnownClasses();
        Physics::InitCollision(nullptr);
        m_physics = new PhysicsWorld(vec3(-64.0f, -64.0f, -64.0f), vec3(64.0f, 64.0f, 64.0f), false);
        m_world = new SimWorld(s32(WorldType::WORLD_Game), m_physics);
        m_world->Initialize();
    }
    void TearDown() override
    {
        for (Entity* entity : m_entities)
            entity->Destroy();
        // Entities are flushed before components, and both before the world goes, since components
        // such as BoxBody still reach into the physics world when destroyed.
        m_world->FlushPendingDestroys();
        Component::FlushPendingDestroys();
        BeforeWorldDeleted();
        delete m_world; // deletes the physics world
        // Picks up components that were queued while the world was being deleted, before the
        // handle table goes.
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
        Physics::ShutdownCollision();
    }
    // Bare objects of the test leave the physics world here.
    virtual void BeforeWorldDeleted() {}

    PhysicsWorld* m_physics = nullptr;
    SimWorld* m_world = nullptr;
    // A test adds each entity it creates here; one it destroys itself must be taken out again.
    std::vector<Entity*> m_entities;
};
