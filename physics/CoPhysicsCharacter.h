#pragma once

#include "core/Array.h"
#include "core/Name.h"
#include "core/Shapes.h"
#include "physics/CoPhysics.h"
#include "physics/KinematicCharacter.h"
#include "sim/State.h"

#include <memory>

class btCapsuleShape;

// How carefully a character's controller moves it: the high-quality style widens the sweep box.
enum CharacterMovementStyle : u32
{
    kCMS_Standard = 0,
    kCMS_HighQuality,
    kCMS_SnapToGround,
};

// Where extra phantoms find their joints: the skeleton side answers joint indices by name and a
// joint's current model-space pose. The animation layer registers one per character.
class IJointPoseSource
{
public:
    virtual ~IJointPoseSource() = default;
    // 255 when the rig has no joint of that name.
    virtual u16 FindJoint(const Name& joint) const = 0;
    virtual bool GetJointModelPose(u16 joint, vec3& position, quat& rotation) const = 0;
};

// A walking character: a kinematic sphere ghost moved by sweeps once per step after Bullet's
// step, from the animation's root motion plus a velocity chosen by its physics state; it pushes
// the dynamic bodies and characters it touched. Optional phantom capsules follow joints.
class CoPhysicsCharacter final : public CoPhysics
{
    QUILL_RTTI(CoPhysicsCharacter)
public:
    // A capsule that follows a joint; its attributes are read and written element by element.
    struct ExtraPhantom : Object
    {
        QUILL_RECORD(ExtraPhantom)
    public:
        Name attachJoint;
        vec3 attachOffset;
        quat attachRotation;
        Capsule capsule;
        CollisionLayer collisionLayer = kLAYER_Character;
        LWGhostObject* ghost = nullptr;
        u16 jointIndex = 255;

        static void DeclareAttributes(AttributeArray& list);
    };

    class BaseState;
    class PhysOnGround;
    class PhysSliding;
    class PhysKnockedDown;
    class PhysInAir;
    class PhysFalling;
    class PhysStatic;
    class PhysUnmoving;
    class PhysRootOnly;

    CoPhysicsCharacter();
    ~CoPhysicsCharacter() override;

    void OnAttached() override;
    void OnDetached() override;
    // A skeleton joining the entity gives the phantoms their joints and builds them.
    void OnComponentAdded(Component* other) override;
    void MoveBy(const vec3& translation, const quat& rotation, u32 flags) override;
    void ResetMotion() override;
    void OnParentChanged(CoTransform* parent, const Transform* local) override;
    void SetMass(float mass) override { m_mass = mass < 0.5f ? 0.5f : mass; }
    float GetMass() const override { return m_mass; }
    vec3 GetVelocity() const override;
    bool IsOnGround() const override { return m_groundState == 0; }
    const vec3& GetGroundNormal() const override { return m_groundNormal; }
    // Where the last movement step touched the ground (world space); kept while there is none.
    const vec3& GetGroundPoint() const { return m_groundPoint; }
    void SetVelocity(const vec3& velocity) override { m_requestedVelocity = velocity; }
    float GetAccelerationLimit(float) const override { return m_accelerationLimit; }
    float GetDecelerationLimit(float) const override { return -m_accelerationLimit; }
    void SetCollisionTeam(u32 team) override;
    void SetTeamCollisionMode(u32 mode) override;
    void AddToWorld(PhysicsWorld* world, Array<btCollisionObject*>* bodies, Array<btCollisionObject*>* ghosts) override;
    void RemoveFromWorld(Array<btCollisionObject*>* list) override;
    void ReadBack() override;
    void SetBodyTransform(u32 which, const vec3& position, const quat& rotation) override;
    void SetBodyVelocity(const vec3& velocity) override { m_characterVelocity = velocity; }
    void SetBodyAngularVelocity(const vec3&) override {}
    void ApplyBodyImpulse(const vec3& impulse) override;
    void ApplyBodyAngularImpulse(const vec3&) override {}
    void RefreshCollisionFilter() override;
    Box3 GetLocalBounds() const override;
    float GetHalfHeight() const override { return m_capsuleHeight * 0.5f; }
    u32 CollectCollisionObjects(Array<btCollisionObject*>& objects) const override;

    // The movement step, once per fixed step after Bullet's; false when nothing moved.
    bool MoveCharacter(float dt);
    vec3 GetGravity(float scale) const;
    vec3 GetRootMotionVelocity();
    bool IsInAir() const;
    void SetTeammateCollisionDisabled(bool disabled);
    // Applied in the next movement step.
    void SetDesiredRotation(const quat& rotation);
    vec3 GetFootPosition() const;

    // The borrowed source the phantoms read their joints from.
    void SetJointSource(IJointPoseSource* source);
    // What answers a character's joint poses once a component joins its entity: a new source for
    // the added component when it is the entity's skeleton, else null. Filled by the layer that
    // knows the skeletons; the character owns each source it is handed.
    using JointSourceFactory = IJointPoseSource* (*)(Component& added);
    static void SetJointSourceFactory(JointSourceFactory factory);
    void BuildExtraPhantoms();
    // The achieved velocity less the animation's share of the requested one (the root motion in
    // world space): all of it when the step made the whole level move, else at most the root
    // motion's part along the level direction the step went; the step's fall is kept.
    static vec3 RemoveRootMotion(const vec3& achieved, const vec3& worldRootMotion, const vec3& walkVelocity);
    void UpdateExtraPhantoms(const quat& rotation, const vec3& position);
    Array<ExtraPhantom>& GetExtraPhantoms() { return m_extraPhantoms; }

    // Forces a physics state by class; answers whether the state exists.
    bool ForceState(const RTTIType* state);
    // Force the machine into PhysStatic or PhysOnGround with no switch pending and the timed
    // re-selection's count started afresh; nothing when the state is current or the machine locked.
    void EnterPhysStatic();
    void EnterPhysOnGround();
    // Pushes what the controller touched (characters and dynamic bodies).
    void PushTouchedObjects(const vec3& velocity, float dt);

    lwKinematicCharacter* GetController() const { return m_body.controller; }
    const CharacterBody& GetBody() const { return m_body; }
    u32 GetGroundState() const { return m_groundState; }
    u32 GetGroundMaterial() const { return m_groundMaterial; }
    const vec3& GetCharacterVelocity() const { return m_characterVelocity; }
    void SetCharacterVelocity(const vec3& velocity) { m_characterVelocity = velocity; }
    vec3& RequestedVelocity() { return m_requestedVelocity; }
    const vec3& GetRootMotion() const { return m_rootMotion; }
    float& TimeInState() { return m_timeInState; }
    float GetMaxGroundSpeed() const { return m_maxGroundSpeed; }
    float GetMaxAirSpeed() const { return m_maxAirSpeed; }
    void SetCapsule(float radius, float height) { m_capsuleRadius = radius, m_capsuleHeight = height; }
    void SetInitialState(const Name& state) { m_initialState = state; }
    void SetImmovable(bool immovable) { m_immovable = immovable; }
    bool IsImmovable() const { return m_immovable; }
    void SetStrength(float strength) { m_strength = strength < 0.0f ? 0.0f : strength; }
    float GetPushStrength() const { return m_pushStrength; }
    void SetPushStrength(float strength) { m_pushStrength = strength; }

    static void DeclareAttributes(AttributeArray& list);
    // The class, its movement-style names and its game script functions (start-up).
    static void RegisterTypes();

private:
    float GetMaxGroundSpeedAttr() const { return m_maxGroundSpeed; }
    void SetMaxGroundSpeedAttr(const float& speed) { m_maxGroundSpeed = speed; }
    float GetMaxAirSpeedAttr() const { return m_maxAirSpeed; }
    void SetMaxAirSpeedAttr(const float& speed) { m_maxAirSpeed = speed; }
    float GetMassAttr() const { return GetMass(); }
    void SetMassAttr(const float& mass) { SetMass(mass); }
    float GetStrengthAttr() const { return m_strength; }
    void SetStrengthAttr(const float& strength) { SetStrength(strength); }
    float GetResistStrengthAttr() const { return m_resistStrength < 0.0f ? m_strength : m_resistStrength; }
    void SetResistStrengthAttr(const float& strength) { m_resistStrength = strength < -1.0f ? -1.0f : strength; }
    bool GetTeammateCollisionDisabledAttr() const { return m_teammateCollisionDisabled; }
    void SetTeammateCollisionDisabledAttr(const bool& disabled) { SetTeammateCollisionDisabled(disabled); }
    CharacterMovementStyle GetMovementStyleAttr() const;
    void SetMovementStyleAttr(const CharacterMovementStyle& style);

    void FeedController(float dt);
    void AfterMove(float dt);
    void PushRigidBody(btRigidBody* body, const btPersistentManifold& manifold, bool ghostFirst, const vec3& velocity,
                       float dt);
    void PushCharacter(CoPhysicsCharacter* other, const btPersistentManifold& manifold, bool ghostFirst,
                       const vec3& velocity);
    void ReapplyTeammateSetting();
    bool StateMovesCharacter();

    CharacterBody m_body;
    vec3 m_characterVelocity;
    vec3 m_rootMotion;
    quat m_rootRotation;
    vec3 m_totalVelocity;
    vec3 m_impulseVelocity;
    vec3 m_requestedVelocity;
    vec3 m_walkVelocity;
    vec3 m_worldRootMotion;
    quat m_desiredRotation;
    bool m_desiredRotationPending = false;
    bool m_movingStep = true;
    u32 m_groundState = 2;
    vec3 m_groundNormal;
    vec3 m_groundPoint;
    u32 m_groundMaterial = 0;
    float m_maxGroundSpeed = 5.0f;
    float m_accelerationLimit = 100.0f;
    float m_maxAirSpeed = 100.0f;
    float m_timeInState = 0.0f;
    float m_capsuleRadius = 0.35f;
    float m_capsuleHeight = 1.5f;
    float m_keepDistance = 0.05f;
    float m_maxSlope = 0.7853982f;
    float m_maxDescent = 0.25f;
    bool m_teammateCollisionDisabled = false;
    bool m_immovable = false;
    float m_mass = 100.0f;
    float m_strength = 1000.0f;
    float m_resistStrength = -1.0f;
    float m_pushStrength = 0.0f;
    float m_minPushStrength = 0.0f;
    float m_maxSafeFallingDistance = 10.0f;
    float m_fallDamageRate = 50.0f;
    float m_immovableThreshold = 12000.0f;
    vec3 m_extraGravity;
    vec3 m_extraFallingGravity{0.0f, -5.0f, 0.0f};
    Array<ExtraPhantom> m_extraPhantoms{MemoryTag::PhysicsRuntime};
    Name m_initialState;
    // The style asked for before the controller exists; the controller built on attach takes it.
    CharacterMovementStyle m_movementStyle = kCMS_Standard;
    IJointPoseSource* m_joints = nullptr;
    std::unique_ptr<IJointPoseSource> m_ownedJoints;
};

// The physics states of a character; switches are forced, and every entry tells the entity.
class CoPhysicsCharacter::BaseState : public ComponentState
{
    QUILL_RTTI(BaseState)
public:
    void OnEnter() override;
    void Tick(float dt) override;
    virtual float GetMaxSpeed(float scale) const { return (void)scale, 0.0f; }
    virtual void ComputePhysicsVelocity(vec3& out, float period) { (void)period, out = vec3(); }
    virtual bool FollowsParent() const { return false; }
    virtual bool MovesCharacter() const { return true; }
    // The state's own transition rule, after the moving flag.
    virtual void Transition(float dt) { (void)dt; }

    CoPhysicsCharacter* Character() const { return GetOwner<CoPhysicsCharacter>(); }

protected:
    float m_maxFallSpeed = 0.0f;
};

#define QUILL_PHYSICS_STATE(Name_)                                                                                     \
    class CoPhysicsCharacter::Name_ final : public CoPhysicsCharacter::BaseState                                       \
    {                                                                                                                  \
        QUILL_RTTI(Name_)                                                                                              \
    public:                                                                                                            \
        void OnEnter() override;                                                                                       \
        float GetMaxSpeed(float scale) const override;                                                                 \
        void ComputePhysicsVelocity(vec3& out, float period) override;                                                 \
        bool FollowsParent() const override;                                                                           \
        bool MovesCharacter() const override;                                                                          \
        void Transition(float dt) override;                                                                            \
        u32 counter = 0;                                                                                               \
        float timer = 0.0f;                                                                                            \
    };

QUILL_PHYSICS_STATE(PhysOnGround)
QUILL_PHYSICS_STATE(PhysSliding)
QUILL_PHYSICS_STATE(PhysKnockedDown)
QUILL_PHYSICS_STATE(PhysInAir)
QUILL_PHYSICS_STATE(PhysFalling)
QUILL_PHYSICS_STATE(PhysStatic)
QUILL_PHYSICS_STATE(PhysUnmoving)
QUILL_PHYSICS_STATE(PhysRootOnly)
#undef QUILL_PHYSICS_STATE
