#pragma once

#include "physics/CoPhysics.h"

class btRigidBody;

// A physics component with one rigid body built from its rigid-body resource. This holds the least
// the prototype system needs: the uniform scale the body is built with (1 at construction) and
// the body (null until built). The physics layer completes it.
class CoPhysicsRigidBody : public CoPhysics
{
    QUILL_RTTI(CoPhysicsRigidBody)
public:
    float GetScale() const { return m_scale; }
    void SetScale(float scale) { m_scale = scale; }
    btRigidBody* GetBody() const { return m_body; }

    // Builds the body again from the rigid-body resource with the current scale. Without a
    // resource there is no body to build.
    virtual void CreateBody();

    // Lets prototypes scale rigid bodies (start-up).
    static void RegisterPrototypeScaling();

private:
    float m_scale = 1.0f;
    btRigidBody* m_body = nullptr;
};
