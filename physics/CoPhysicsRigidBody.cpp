#include "physics/CoPhysicsRigidBody.h"

#include "sim/PrototypeScaling.h"

QUILL_RTTI_DEFINE(CoPhysics, CoTransform, MemoryTag::Entity, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoPhysicsRigidBody, CoPhysics, MemoryTag::Entity, RTTICreate<CoPhysicsRigidBody>, nullptr, nullptr)

void CoPhysicsRigidBody::CreateBody()
{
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
