#include "physics/CoPhysicsRigidBody.h"

#include "physics/PhysicsWorld.h"
#include "sim/PrototypeScaling.h"

QUILL_RTTI_DEFINE(CoPhysicsRigidBody, CoPhysics, MemoryTag::Entity, RTTICreate<CoPhysicsRigidBody>, nullptr, nullptr)

void CoPhysicsRigidBody::CreateBody()
{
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
