#include "physics/CoPhysicsRigidBody.h"

#include "physics/PhysicsWorld.h"
#include "sim/PrototypeScaling.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>

QUILL_RTTI_DEFINE(CoPhysicsRigidBody, CoPhysics, MemoryTag::Entity, RTTICreate<CoPhysicsRigidBody>, nullptr, nullptr)

void CoPhysicsRigidBody::CreateBody()
{
}

void CoPhysicsRigidBody::SetKinematic(bool kinematic)
{
    m_kinematic = kinematic;
    if (m_body == nullptr)
        return;
    const int motion = btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT;
    const int others = m_body->getCollisionFlags() & ~motion;
    // A body without mass is static whatever is asked.
    if (m_mass == 0.0f)
        m_body->setCollisionFlags(others | btCollisionObject::CF_STATIC_OBJECT);
    else if (kinematic)
        m_body->setCollisionFlags(others | btCollisionObject::CF_KINEMATIC_OBJECT);
    else
    {
        m_body->setCollisionFlags(others);
        const int state = m_body->getActivationState();
        if (state != DISABLE_DEACTIVATION && state != DISABLE_SIMULATION)
            m_body->setActivationState(ACTIVE_TAG);
        m_body->setDeactivationTime(0.0f);
    }
}

void CoPhysicsRigidBody::AddToWorld(PhysicsWorld* world, Array<btCollisionObject*>* bodies,
                                    Array<btCollisionObject*>* ghosts)
{
    (void)bodies;
    (void)ghosts;
    m_physicsWorld = world;
}

void CoPhysicsRigidBody::RemoveFromWorld(Array<btCollisionObject*>* list)
{
    (void)list;
    m_physicsWorld = nullptr;
}

void CoPhysicsRigidBody::SetBodyTransform(u32 which, const vec3& position, const quat& rotation)
{
    (void)which;
    (void)position;
    (void)rotation;
}

void CoPhysicsRigidBody::RegisterPrototypeScaling()
{
    PrototypeScaling::Hooks hooks;
    hooks.rigidBodyType = &CoPhysicsRigidBody::StaticType;
    hooks.scaleRigidBody = [](Component* component, float scale)
    {
        CoPhysicsRigidBody* body = static_cast<CoPhysicsRigidBody*>(component);
        if (body->GetScale() == scale)
            return;
        body->SetScale(scale);
        if (body->GetBody() != nullptr)
            body->CreateBody();
    };
    PrototypeScaling::SetHooks(hooks);
}
