#pragma once

#include "physics/CoPhysics.h"

class btRigidBody;

// A physics component with one rigid body built from its rigid-body resource. This holds the least
// the prototype system needs: the uniform scale the body is built with (1 at construction) and
// the body (null until built). Without a body every Bullet-side operation does nothing.
class CoPhysicsRigidBody : public CoPhysics
{
    QUILL_RTTI(CoPhysicsRigidBody)
public:
    CoPhysicsRigidBody() : CoPhysics(kLAYER_Dressing) { m_fallbackMaterial = 2; }

    float GetScale() const { return m_scale; }
    void SetScale(float scale) { m_scale = scale; }
    btRigidBody* GetBody() const { return m_body; }

    // Builds the body again from the rigid-body resource with the current scale. Without a
    // resource there is no body to build.
    virtual void CreateBody();

    // Stores the flag; a body that is not static takes the kinematic or the dynamic collision flag,
    // and one made dynamic is woken.
    void SetKinematic(bool kinematic) override;
    bool IsKinematic() const { return m_kinematic; }
    void SetMass(float mass) override { m_mass = mass; }
    float GetMass() const override { return m_mass; }
    void AddToWorld(PhysicsWorld* world, Array<btCollisionObject*>* bodies, Array<btCollisionObject*>* ghosts) override;
    void RemoveFromWorld(Array<btCollisionObject*>* list) override;
    void ReadBack() override {}
    void SetBodyTransform(u32 which, const vec3& position, const quat& rotation) override;
    void SetBodyVelocity(const vec3& velocity) override { (void)velocity; }
    void SetBodyAngularVelocity(const vec3& velocity) override { (void)velocity; }
    void ApplyBodyImpulse(const vec3& impulse) override { (void)impulse; }
    void ApplyBodyAngularImpulse(const vec3& impulse) override { (void)impulse; }
    void RefreshCollisionFilter() override {}
    Box3 GetLocalBounds() const override { return Box3(); }

    // Lets prototypes scale rigid bodies (start-up).
    static void RegisterPrototypeScaling();

private:
    float m_scale = 1.0f;
    float m_mass = 0.0f;
    bool m_kinematic = false;
    btRigidBody* m_body = nullptr;
};
