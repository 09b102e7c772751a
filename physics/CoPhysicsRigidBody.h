#pragma once

#include "physics/CoPhysics.h"
#include "physics/ImpactEffectsData.h"

#include <LinearMath/btVector3.h>

#include <cfloat>

class btCollisionShape;
class btDefaultMotionState;
class btRigidBody;
struct PhysicsRigidBody;

// A physics component with one Bullet rigid body: dynamic, kinematic ("Keyframed") or static
// ("Fixed", or a static layer), chosen again whenever one of those changes. Shape, mass, inertia,
// centre of mass, friction and restitution come from the rigid-body resource; the attributes
// override mass, friction and restitution and scale the shape uniformly. Without a resource, or
// with one that has no shape, the body is a 1 x 1 x 1 box of mass 100.
class CoPhysicsRigidBody : public CoPhysics
{
    QUILL_RTTI(CoPhysicsRigidBody)
public:
    CoPhysicsRigidBody();
    // For code that spawns bodies directly (debris): the word and the resource, acquired here.
    CoPhysicsRigidBody(u32 word, RsRef<PhysicsRigidBody> rigidBody);
    ~CoPhysicsRigidBody() override;

    void OnAttached() override;
    void OnDetached() override;
    void Tick(float dt) override;

    // Stores and acquires the reference; an existing body is rebuilt before the old one is released.
    void SetRigidBody(const RsRef<PhysicsRigidBody>& rigidBody);
    RsRef<PhysicsRigidBody> GetRigidBody() const { return m_rigidBody; }
    float GetScale() const { return m_uniformScale; }
    // A different scale rebuilds an existing body.
    void SetScale(float scale);
    btRigidBody* GetBody() const { return m_body; }

    // Builds the body once; nothing when it exists.
    void CreateBody();
    // Builds the body again from the resource, keeping pose, velocities and the user pointer.
    void RebuildBody();
    // The static, kinematic or dynamic flag from Fixed, the layer and Keyframed; the body is woken.
    void UpdateBodyType();
    // The mass from the override, the resource or 100, the inertia scaled alike.
    void UpdateMassProps();
    void ApplyCenterOfMassSetting();

    bool GetFixed() const { return m_fixed; }
    void SetFixed(const bool& fixed);
    bool IsKinematic() const { return m_keyframed; }
    bool GetKeyframed() const { return m_keyframed; }
    void SetKeyframed(const bool& keyframed);
    void SetKinematic(bool kinematic) override { SetKeyframed(kinematic); }
    bool GetCenterOfMassAtOrigin() const { return m_centerOfMassAtOrigin; }
    void SetCenterOfMassAtOrigin(const bool& atOrigin);
    float GetFriction() const { return m_frictionOverride; }
    void SetFriction(const float& friction);
    float GetRestitution() const { return m_restitutionOverride; }
    void SetRestitution(const float& restitution);
    float GetMaxLinearVelocity() const { return m_maxLinearVelocity; }
    void SetMaxLinearVelocity(const float& velocity);
    bool GetProscribePathNodes() const { return m_proscribePathNodes; }
    // Counts as static for the navigation: fixed, or on one of the layers of the level's fixed
    // geometry (kLAYER_HRPlayerOnly, kLAYER_Fixed, kLAYER_FixedPhysicalOnly, kLAYER_Building).
    bool IsStatic() const;
    // Whether the body's ground is taken out of the navigation graphs ("ProscribePathNodes").
    bool BlocksNavigation() const { return m_proscribePathNodes; }
    float GetRequiredPathClearance() const { return m_requiredPathClearance; }
    // Kept for whoever plays a body's impacts.
    const ImpactEffectsData& GetImpactEffects() const { return m_impactEffects; }

    void SetMass(float mass) override;
    float GetMass() const override;
    bool IsFixed() const override;
    bool IsOnGround() const override { return IsFixed(); }
    void AddToWorld(PhysicsWorld* world, Array<btCollisionObject*>* bodies, Array<btCollisionObject*>* ghosts) override;
    void RemoveFromWorld(Array<btCollisionObject*>* list) override;
    void ReadBack() override;
    void SetBodyTransform(u32 which, const vec3& position, const quat& rotation) override;
    void SetBodyVelocity(const vec3& velocity) override;
    void SetBodyAngularVelocity(const vec3& velocity) override;
    void ApplyBodyImpulse(const vec3& impulse) override;
    void ApplyBodyAngularImpulse(const vec3& impulse) override;
    void RefreshCollisionFilter() override;
    void FollowParent() override;
    Box3 GetLocalBounds() const override;

    // Lets prototypes scale rigid bodies (start-up).
    static void RegisterPrototypeScaling();
    static void DeclareAttributes(AttributeArray& list);

private:
    // What a body is built from: the resource's shape and params, else the default box.
    struct BodyRecipe
    {
        btCollisionShape* shape = nullptr;
        float mass = 100.0f;
        btVector3 inertia{0.0f, 0.0f, 0.0f};
        float friction = 0.1f;
        float restitution = 0.0f;
        btVector3 centre{0.0f, 0.0f, 0.0f};
        // the centre of mass is offset from the shape's origin
        bool offsetCentre = false;
    };
    BodyRecipe MakeRecipe();
    // A body over the current motion state.
    btRigidBody* BuildBody(const BodyRecipe& recipe);
    // The resource's shape, scaled when the scale is off 1 by more than 0.01; null without one.
    btCollisionShape* MakeShape(const PhysicsRigidBody* resource);
    // Static when fixed or (withConcave) the shape is not convex, else the CCD values from the
    // smallest extent.
    void ApplyMotionKind(bool withConcave);
    void ApplyOverrides();
    void SetBodyPose(const quat& rotation, const vec3& physicsPosition);
    void Wake();
    bool IsStaticBody() const;
    // Velocity and impulse requests reach dynamic and kinematic bodies only.
    bool AcceptsRequests() const;
    void ReleaseOwnedShape();
    void SetMassAttr(const float& mass) { SetMass(mass); }
    void SetScaleAttr(const float& scale) { SetScale(scale); }

    btRigidBody* m_body = nullptr;
    btDefaultMotionState* m_motionState = nullptr;
    // A scaled copy or the default box, owned; null while the body uses the resource's shape.
    btCollisionShape* m_ownedShape = nullptr;
    RsRef<PhysicsRigidBody> m_rigidBody;
    // The acquired resource; null while none is set or it never arrived.
    PhysicsRigidBody* m_resource = nullptr;
    // Whether the row of m_rigidBody holds an acquisition of this component.
    bool m_acquired = false;
    float m_uniformScale = 1.0f;
    bool m_fixed = false;
    bool m_proscribePathNodes = true;
    bool m_hasNavMesh = false;
    bool m_keyframed = false;
    bool m_centerOfMassAtOrigin = false;
    bool m_offsetSaved = false;
    vec3 m_savedCentreOfMassOffset;
    float m_requiredPathClearance = -1.0f;
    float m_massOverride = 0.0f;
    float m_frictionOverride = 0.0f;
    float m_restitutionOverride = 0.0f;
    float m_maxLinearVelocity = FLT_MAX;
    ImpactEffectsData m_impactEffects;
};

// A rigid body that is Fixed from the start.
class CoPhysicsFixedRigidBody final : public CoPhysicsRigidBody
{
    QUILL_RTTI(CoPhysicsFixedRigidBody)
public:
    CoPhysicsFixedRigidBody();
    void RefreshCollisionFilter() override { CoPhysicsRigidBody::RefreshCollisionFilter(); }
};
