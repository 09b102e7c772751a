#pragma once

#include "core/HashTable.h"
#include "core/Name.h"
#include "input/camera/CameraSettings.h"
#include "input/camera/CameraTarget.h"
#include "input/camera/CoCameraController.h"
#include "sim/State.h"

class ICameraCollision;
class SimWorld;

// The camera that follows the player: a spherical pose (radius, azimuth, altitude) around the
// point it frames, driven by the settings of the highest active of 19 priority slots, kept out of
// walls by a swept sphere, pitched with the ground's slope around the target. Hints steer the pose
// and the framed point for a while. Simulation thread only.
class CoGameCameraController final : public CoCameraController
{
    QUILL_RTTI(CoGameCameraController)
public:
    static constexpr float kMaxSubStep = 0.1f;
    static constexpr float kProbeRadius = 0.25f;
    static constexpr float kMinTargetDistance = 0.25f;
    static constexpr float kMinProbeDistance = 0.3f;
    static constexpr u32 kCollisionWord = 22;
    static constexpr u32 kSlopeCacheSize = 256;

    struct Pose
    {
        float radius = 5.0f;
        float azimuth = 0.0f;
        float altitude = 0.0f;
    };

    // The states the camera runs in: following the target, or hovering above a flying one.
    class BaseState : public ComponentState
    {
        QUILL_RTTI(BaseState)
    };
    class State_Chase : public BaseState
    {
        QUILL_RTTI(State_Chase)
    public:
        void OnExit() override;
        void Tick(float dt) override;
    };
    class State_Hover final : public State_Chase
    {
        QUILL_RTTI(State_Hover)
    public:
        void Tick(float dt) override;
    };

    CoGameCameraController();
    ~CoGameCameraController() override;
    static void DeclareAttributes(AttributeArray& list);

    void OnAttached() override;
    void OnDetached() override;
    void Tick(float dt) override;
    void SetPositionAndTarget(const vec3&, const vec3&, bool, const vec3&) override {}
    void SnapToIdeal() override;
    void ApplyPlayerInput(const PlayerInput& input) override;
    bool IsCameraShakeEnabled() const override { return GetCurrentSettings().AllowCameraShake; }

    // Settings slots. The slot's copy becomes the pinned record when the slot is pinned, else the
    // given one; the target entity is the framed entity. A slot above the current one becomes
    // current; a lower one waits. Answers the slot, or -1 (nothing changes) without settings or
    // for a slot outside 0-18.
    s32 AddSettingsOverride(const CameraSettings* settings, s32 slot, Entity* target, bool snap);
    // Deactivates the slot; when it was current the highest active one takes over. The handle
    // becomes -1; a handle outside the slots changes nothing.
    void RemoveSettingsOverride(s32& handle);
    void SetOverrideTarget(s32 slot, Entity* entity, bool snap);
    // From now on a request for the slot gets this record.
    void PinSettingsOverride(s32 slot, const CameraSettings& settings);
    // The highest active slot, -1 for none.
    s32 GetCurrentSlot() const { return m_currentSlot; }
    // The current slot's settings, or the defaults while no slot is active.
    const CameraSettings& GetCurrentSettings() const;
    CameraSettings* GetSlotSettings(s32 slot);
    float GetTimeInSlot() const { return m_timeInSlot; }

    // Named settings that scripts activate or pin by name.
    HashTable<Name, CameraSettings>& GetNamedSettings() { return m_named; }
    const CameraSettings* FindNamedSettings(const Name& name) const { return m_named.Find(name); }

    // Hints: look toward an entity or a point, optionally from a point, optionally framing the
    // hint point in place of the target. Ignored while the settings allow no hints.
    void SetCameraHint(Entity* entity, const vec3& lookAt, const vec3& from, bool replaceTarget, bool useFrom,
                       float fieldOfView, bool allowInput) override;
    // Takes the view of another camera entity.
    void SetCameraHintFromSourceCamera(Entity* source, bool allowInput, float scale) override;
    void ClearCameraHint() override;
    bool IsHintActive() const { return m_hint.active; }
    bool IsHintReached() const { return m_hint.reached; }
    // A hint seen from a point, once the camera has snapped to its ideal since the hint was set.
    bool IsHintViewActive() const { return m_hint.active && m_hint.usesFrom && m_hint.snapped; }
    // The active hint's view-from point; zero without an active hint seen from a point.
    const vec3& GetHintViewFromPosition() const;

    // Blends the camera's field of view there through the focal value 1 / tan(fov / 2).
    void SetFieldOfView(float degrees);
    float GetFieldOfView() const;
    bool IsBlendingFieldOfView() const { return m_fovBlending; }
    // Where the last blend goes, in degrees.
    float GetFieldOfViewTarget() const { return m_fovTargetDegrees; }

    // The look stick as the camera reads it: without a mouse, the circle maps to the square.
    static vec2 MapStickToSquare(vec2 stick);
    // How a frame is cut: sub-steps of at most 0.1 s of a frame capped at 1 s. Answers the count.
    static u32 SplitFrame(float dt, float* steps, u32 capacity);
    void ApplyLookInput(bool activity, float x, float y);

    // One chase step of dt (cut into sub-steps).
    void ChaseStep(float dt);
    // Keeps the camera out of the world between target T and desired position D; N is where the
    // camera goes. Answers whether it collided.
    bool Collide(const vec3& target, const vec3& desired, vec3& placed);
    // The physics queries of the camera; by default those of the entity's world.
    void SetCollision(ICameraCollision* collision) { m_collision = collision; }
    // How a world's camera queries are found (the physics layer registers it).
    using CollisionOfWorld = ICameraCollision* (*)(SimWorld* world);
    static void SetCollisionLookup(CollisionOfWorld lookup);
    // The height below which no camera goes is this plus 0.75; asked with the camera's world,
    // none outside one (the program registers the scene's).
    using ReferenceHeightOfWorld = bool (*)(SimWorld* world, float& height);
    static void SetReferenceHeightLookup(ReferenceHeightOfWorld lookup);
    // A placed position closer than 0.25 to the target moves back to 0.25 along the desired
    // direction (unit length assumed when that direction has none).
    static vec3 KeepAwayFromTarget(const vec3& placed, const vec3& target, const vec3& desired);
    void PlaceCamera(const vec3& position, const vec3& target);

    const Pose& GetPose() const { return m_pose; }
    void SetPose(const Pose& pose) { m_pose = pose; }
    const Pose& GetPlacedPose() const { return m_placed; }
    float GetAxisVelocity(s32 axis) const { return m_velocity[axis]; }
    CameraTarget& GetTarget(s32 index) { return m_targets[index]; }
    // The hint target during a target-replacing hint, else the primary.
    CameraTarget& GetCurrentTarget();

    // One sub-step of each axis.
    void UpdateRadius(float dt);
    void UpdateAzimuth(float dt, const vec3& cameraPosition, const vec3& targetPosition);
    void UpdateAltitude(float dt);
    void UpdateManualControl();
    void AltitudeObstacleAvoidance();
    void UpdateTerrainPitch(float dt);
    float GetTerrainPitch() const { return m_terrainPitch.value; }
    bool IsAvoidingObstacle() const { return m_avoidActive; }
    float GetAvoidanceLimit() const { return m_avoidLimit; }
    // The ground's slope (x, z) around the point, weighted by distance and height; cells of 3
    // units, remembered in a 256-entry cache.
    vec2 SampleGroundSlope(const vec3& point);
    u32 GetSlopeQueries() const { return m_slopeQueries; }
    u32 GetSlopeLookups() const { return m_slopeLookups; }

    // One sub-step of the azimuth towards an ideal, without a spring.
    void StepAzimuthToIdeal(float ideal, float speed);
    vec3 ToCameraOffset(const Pose& pose) const;
    Pose FromCameraOffset(const vec3& offset) const;
    static float WrapAngle180(float degrees);
    static vec3 SphericalToCartesian(float radius, float azimuth, float altitude);
    static Pose CartesianToSpherical(const vec3& offset);
    static float MaxAbsComponent(const vec3& v);

    float InputHoldTime = 2.0f;
    float StoppingFactor = 0.5f;
    float SoftLockFactor = 0.5f;
    float CameraHintAzimuthSpeed = 0.5f;
    float CameraHintAltitudeSpeed = 0.5f;
    float CameraHintAzimuthTolerance = 10.0f;
    float CameraHintAltitudeTolerance = 10.0f;
    float CameraHintTargetSpringK = 50.0f;

private:
    struct Hint
    {
        bool active = false;
        EntityRef entity;
        vec3 lookAt;
        bool hasEntity = false;
        vec3 from;
        bool replacesTarget = false;
        bool usesFrom = false;
        bool snapped = false;
        bool allowsInput = false;
        bool reached = false;
        CameraTarget target;
    };
    struct SlopeCell
    {
        s32 i = 0x7fffffff;
        s32 j = 0x7fffffff;
        float slopeX = 0.0f;
        float slopeZ = 0.0f;
        float height = 0.0f;
    };

    void ActivateSlot(s32 slot, bool snap);
    void ResetImmediateIdeals();
    void UpdateTargets(float dt, bool snap);
    // While the camera holds still at a snapped hint view without an entity, the hint's framed
    // point stays on the camera's view axis at the depth of the primary target.
    void KeepHintTargetOnViewAxis();
    void UpdateHintIdeals();
    bool ImmediateIdealsReached() const;
    void PlaceAtIdeal();
    void BeginHint(Entity* entity, const vec3& lookAt, const vec3& from, bool replaceTarget, bool useFrom,
                   bool allowInput);
    bool FromHintActive() const { return m_hint.active && m_hint.usesFrom; }
    bool TargetMoves();
    bool IsLooking(float axisInput) const;
    float ImmediateIdealStep(s32 axis, float dt);
    float NaturalIdealDelta(s32 axis);
    float LookInputSpeed(s32 axis) const;
    // The shared tail of the three axis updates: scales, springs, limits; answers the applied d.
    float MoveAxis(s32 axis, float d, float speed, float dt, bool inputMode, float lookInput, float& value,
                   float base);
    void StepFieldOfView(float dt);
    float CurrentTime() const;
    ICameraCollision* Collision();

    CameraTarget m_targets[kTARGET_Num];
    Hint m_hint;
    Pose m_pose;
    Pose m_placed{0.0f, 0.0f, 0.0f};
    float m_velocity[kCAMAXIS_Num] = {};
    float m_change[kCAMAXIS_Num] = {};
    float m_speedScale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_yawInput = 0.0f;
    float m_pitchInput = 0.0f;
    double m_lastLookTime = -3.4028235e38;
    bool m_manualAltitude = false;
    float m_stopping = 0.5f;
    bool m_avoidActive = false;
    float m_avoidLimit = 0.0f;
    Spring m_terrainPitch{0.0f, 0.0f, 0.0f, 50.0f, 1.0f};
    SlopeCell m_slopeCache[kSlopeCacheSize];
    u32 m_slopeQueries = 0;
    u32 m_slopeLookups = 0;
    Spring m_fov{0.0f, 0.0f, 0.0f, 10.0f, 1.0f};
    float m_fovTargetDegrees = 45.0f;
    bool m_fovBlending = false;
    CameraSettings m_slots[kCP_Num];
    CameraSettings m_pinned[kCP_Num];
    s32 m_currentSlot = -1;
    float m_timeInSlot = 0.0f;
    HashTable<Name, CameraSettings> m_named;
    bool m_collidedLast = false;
    bool m_mouseInput = false;
    ICameraCollision* m_collision = nullptr;
    ICameraCollision* m_worldCollision = nullptr;
};
