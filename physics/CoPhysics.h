#pragma once

#include "core/Shapes.h"
#include "physics/CollisionFilter.h"
#include "physics/PhysicalMaterial.h"
#include "reflection/RsRef.h"
#include "sim/CoTransform.h"

class btCollisionObject;
class SpatialGrid;
class PhysicsWorld;
struct PhysicsHitResult;
class WaterEffectTable;
enum TeamType : s32;

// The base of the components that give an entity a body in the physics world; it is also the
// entity's transform. Game code only sets fields and pending bits between two steps; the pre-step
// (ApplyPendingChanges) pushes them into Bullet and the tick after the step reads Bullet back,
// keeping whatever was requested in between. Where the Bullet objects live is the subclasses'.
// Simulation thread only.
class CoPhysics : public CoTransform
{
    QUILL_RTTI(CoPhysics)
public:
    enum PendingFlags : u32
    {
        kPendingWord = 0x1,
        kPendingPosition = 0x2,
        kPendingRotation = 0x4,
        kPendingVelocity = 0x8,
        kPendingAngularVelocity = 0x10,
        kPendingImpulse = 0x20,
        kPendingAngularImpulse = 0x40,
        kPendingReadmit = 0x80,
        kPendingSuspend = 0x100,
    };

    explicit CoPhysics(u32 word = kLAYER_Dressing);
    ~CoPhysics() override;

    // The component that owns the object (its user pointer), when that is a physics component.
    static CoPhysics* FromObject(const btCollisionObject* object);
    static CoPhysics* FindOnEntity(const Entity* entity);

    void OnAttached() override;
    void OnDetached() override;
    void Tick(float dt) override;
    void OnTransformChanged(bool moved, bool rotated) override;

    virtual void SetMass(float mass) = 0;
    virtual float GetMass() const = 0;
    virtual bool IsFixed() const { return false; }
    virtual vec3 GetVelocity() const { return m_velocity; }
    virtual bool IsOnGround() const { return false; }
    virtual const vec3& GetGroundNormal() const;
    virtual void SetVelocity(const vec3& velocity);
    virtual float GetAccelerationLimit(float scale) const { return (void)scale, 0.0f; }
    virtual float GetDecelerationLimit(float scale) const { return (void)scale, 0.0f; }
    // Rigid bodies become kinematic (or dynamic again); other physics components ignore it.
    virtual void SetKinematic(bool kinematic) { (void)kinematic; }
    virtual void SetCollisionTeam(u32 team);
    virtual void SetTeamCollisionMode(u32 mode);
    // With a list, the objects are appended to it instead of entering the Bullet world.
    virtual void AddToWorld(PhysicsWorld* world, Array<btCollisionObject*>* bodies,
                            Array<btCollisionObject*>* ghosts) = 0;
    virtual void RemoveFromWorld(Array<btCollisionObject*>* list) = 0;
    // Copies the Bullet state into the component after a step.
    virtual void ReadBack() = 0;
    virtual void BeforeApplyPending() {}
    virtual void SetBodyTransform(u32 which, const vec3& position, const quat& rotation) = 0;
    virtual void SetBodyVelocity(const vec3& velocity) = 0;
    virtual void SetBodyAngularVelocity(const vec3& velocity) = 0;
    virtual void ApplyBodyImpulse(const vec3& impulse) = 0;
    virtual void ApplyBodyAngularImpulse(const vec3& impulse) = 0;
    virtual void RefreshCollisionFilter() = 0;
    virtual void FollowParent() {}
    virtual Box3 GetLocalBounds() const = 0;
    virtual float GetHalfHeight() const { return 0.0f; }
    // Appends the collision object (also when null) and answers the new count.
    virtual u32 CollectCollisionObjects(Array<btCollisionObject*>& objects) const;

    static float GetHorizontalRadius(const Box3& box);
    static float GetBoundingRadius(const Box3& box);

    // The pre-step: pending changes go into Bullet.
    void ApplyPendingChanges();

    void ApplyImpulse(const vec3& impulse);
    void ApplyAngularImpulse(const vec3& impulse);
    void ApplyPointImpulse(const vec3& impulse, const vec3& point);
    bool IsMovingHorizontally() const;
    bool UpdateMovingFlag();
    void SetIgnorePartner(CoPhysics* other);
    CoPhysics* GetIgnorePartner() const { return m_ignorePartner; }

    // Does object X touch one of this component's objects (a contact point, not a bare manifold).
    bool ContactTest(btCollisionObject* other);
    // Whether this body, placed at the world frame (rows: the axes, then the position its
    // transform would take; the collision object keeps its offset from the transform), would
    // touch one of the other body's objects. False without a body or a world.
    bool OverlapsAt(const mat4& frame, const CoPhysics& other) const;
    // Whether the body's layer collides with any layer at all (the mask table's row is not empty).
    bool CollidesAtAll() const;
    bool RayTestSelf(const vec3& from, const vec3& to, PhysicsHitResult& result);
    void SnapToGround();

    // The local bounds through the current world transform.
    Box3 ComputeWorldBounds();

    u32 GetCollisionWord() const { return m_word; }
    // Replaces the whole word; pending bit 0x1 when it changed.
    void SetCollisionWord(u32 word);
    u32 GetCollisionLayer() const { return CollisionWord::Layer(m_word); }
    void SetCollisionLayer(u32 layer);
    u32 GetPendingFlags() const { return m_pending; }
    void RaisePending(u32 bits) { m_pending |= bits; }
    PhysicsWorld* GetPhysicsWorld() const { return m_physicsWorld; }
    btCollisionObject* GetCollisionObject() const { return m_object; }
    u32 GetMaterial() const { return m_material; }
    void SetMaterial(u32 material) { m_material = PhysicalMaterialType(material); }
    u32 GetFallbackMaterial() const { return m_fallbackMaterial; }
    const vec3& GetAngularVelocity() const { return m_angularVelocity; }
    void SetAngularVelocity(const vec3& velocity);
    const vec3& GetPendingImpulse() const { return m_pendingImpulse; }
    const vec3& GetPendingAngularImpulse() const { return m_pendingAngularImpulse; }
    bool GetAllowOutsideBroadphase() const { return m_allowOutsideBroadphase; }
    void SetAllowOutsideBroadphase(bool allow) { m_allowOutsideBroadphase = allow; }
    bool GetIncludePhantomsInCasts() const { return m_includePhantomsInCasts; }
    void SetIncludePhantomsInCasts(bool include) { m_includePhantomsInCasts = include; }
    float GetBoundingRadiusValue() const { return m_boundingRadius; }
    float GetHorizontalRadiusValue() const { return m_horizontalRadius; }
    float GetHalfHeightValue() const { return m_halfHeight; }
    // Where the HUD draws an icon over the body, as fractions of its bounding box's height and width.
    float GetDestructableIconVerticalOffset() const { return m_destructableIconVerticalOffset; }
    float GetDestructableIconHorizontalOffset() const { return m_destructableIconHorizontalOffset; }
    // How the main world's spatial grid reads physics components: horizontal radius, bounding
    // radius and half height, the collision word, and the word filter.
    static void InstallGridAccess();

    // Registers the class with the reflection (start-up) and its script function "PhysicsIgnore".
    static void RegisterTypes();
    static void DeclareAttributes(AttributeArray& list);

protected:
    void CheckPhysicsBounds();
    void RefreshBounds();
    // Writes what Bullet says into the transform without raising the position and rotation bits.
    void StoreBodyTransform(const vec3& position, const quat& rotation);
    PhysicsWorld* FindPhysicsWorld() const;
    // The main world's grid; none elsewhere.
    SpatialGrid* FindGrid() const;
    // The collision objects a cast or contact test of this component looks at.
    u32 GatherTestObjects(Array<btCollisionObject*>& objects) const;

    u32 m_pending = 0;
    vec3 m_velocity;
    vec3 m_angularVelocity;
    vec3 m_pendingImpulse;
    vec3 m_pendingAngularImpulse;
    PhysicsWorld* m_physicsWorld = nullptr;
    btCollisionObject* m_object = nullptr;
    CoPhysics* m_ignorePartner = nullptr;
    u32 m_word;
    PhysicalMaterialType m_material = kPMT_None;
    u32 m_fallbackMaterial = 0;
    vec3 m_centreOfMassOffset;
    u32 m_query = kQUERY_AI;
    RsRef<WaterEffectTable> m_waterEffects;
    Box3 m_localBounds{vec3(-0.0f, -0.0f, -0.0f), vec3()};
    float m_horizontalRadius = 0.0f;
    float m_boundingRadius = 0.0f;
    float m_halfHeight = 0.0f;
    bool m_allowOutsideBroadphase = false;
    bool m_isDOAObstacle = true;
    bool m_moving = false;
    bool m_includePhantomsInCasts = false;
    float m_lookAtHeightExtentMultiplier = 0.3f;
    float m_destructableIconVerticalOffset = 0.85f;
    float m_destructableIconHorizontalOffset = 0.0f;

private:
    // The attributes' accessors: velocity through this class's own GetVelocity and SetVelocity
    // whatever a subclass makes of them; the word's bits through the team and mode setters.
    vec3 GetVelocityAttr() const { return CoPhysics::GetVelocity(); }
    void SetVelocityAttr(const vec3& velocity) { CoPhysics::SetVelocity(velocity); }
    vec3 GetAngularVelocityAttr() const { return m_angularVelocity; }
    CollisionLayer GetLayerAttr() const { return CollisionLayer(CollisionWord::Layer(m_word)); }
    void SetLayerAttr(const CollisionLayer& layer) { SetCollisionLayer(layer); }
    TeamType GetTeamAttr() const;
    void SetTeamAttr(const TeamType& team);
    TeamCollisionMode GetModeAttr() const { return TeamCollisionMode(CollisionWord::Mode(m_word)); }
    void SetModeAttr(const TeamCollisionMode& mode) { SetTeamCollisionMode(mode); }
};
