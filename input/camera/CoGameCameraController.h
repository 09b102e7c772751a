#pragma once

#include "input/camera/CameraSettings.h"
#include "input/camera/CoCameraController.h"

class ICameraCollision;

// The camera that follows the player: a spherical pose (radius, azimuth, altitude) around the
// point it frames, driven by the settings of the highest active of 19 priority slots, kept out of
// walls by a swept sphere. Simulation thread only.
class CoGameCameraController final : public CoCameraController
{
    QUILL_RTTI(CoGameCameraController)
public:
    static constexpr float kMaxSubStep = 0.1f;
    static constexpr float kProbeRadius = 0.25f;
    static constexpr float kMinTargetDistance = 0.25f;
    static constexpr float kMinProbeDistance = 0.3f;

    struct Pose
    {
        float radius = 5.0f;
        float azimuth = 0.0f;
        float altitude = 0.0f;
    };

    CoGameCameraController();

    void Tick(float dt) override;
    void SnapToIdeal() override;
    bool IsCameraShakeEnabled() const override { return GetCurrentSettings().AllowCameraShake; }

    // Copies the settings into the slot of that priority and activates it; the handle is the
    // priority, or -1 (nothing changes) for a priority outside the slots.
    s32 AddSettingsOverride(s32 priority, const CameraSettings& settings);
    // -1 (nothing changes) for a handle outside the slots; else the handle.
    s32 RemoveSettingsOverride(s32 handle);
    // The highest active slot, -1 for none.
    s32 GetCurrentSlot() const { return m_currentSlot; }
    // The current slot's settings, or the defaults while no slot is active.
    const CameraSettings& GetCurrentSettings() const;

    // Blends the camera's field of view there through the focal value 1 / tan(fov / 2).
    void SetFieldOfView(float degrees);
    float GetFieldOfView() const;
    bool IsBlendingFieldOfView() const { return m_fovBlending; }

    // The look stick as the camera reads it: without a mouse, the circle maps to the square.
    static vec2 MapStickToSquare(vec2 stick);
    // How a frame is cut: sub-steps of at most 0.1 s of a frame capped at 1 s. Answers the count.
    static u32 SplitFrame(float dt, float* steps, u32 capacity);

    // Keeps the camera out of the world between target T and desired position D; N is where the
    // camera goes. Answers whether it collided.
    bool Collide(const vec3& target, const vec3& desired, vec3& placed);
    void SetCollision(ICameraCollision* collision) { m_collision = collision; }
    // A placed position closer than 0.25 to the target moves back to 0.25 along the desired
    // direction (unit length assumed when that direction has none).
    static vec3 KeepAwayFromTarget(const vec3& placed, const vec3& target, const vec3& desired);

    const Pose& GetPose() const { return m_pose; }
    void SetPose(const Pose& pose) { m_pose = pose; }
    // One sub-step of the azimuth towards the natural or immediate ideal, without a spring.
    void StepAzimuthToIdeal(float ideal, float speed);

    // Spherical conversions: offset from the target to the camera.
    static float WrapAngle180(float degrees);
    static vec3 SphericalToCartesian(float radius, float azimuth, float altitude);
    static Pose CartesianToSpherical(const vec3& offset);

private:
    void SelectCurrentSlot();
    void StepFieldOfView(float dt);

    CameraSettings m_slots[kCP_Num];
    s32 m_currentSlot = -1;
    float m_timeInSlot = 0.0f;
    Pose m_pose;
    Spring m_fov;
    float m_fovTargetDegrees = 45.0f;
    bool m_fovBlending = false;
    ICameraCollision* m_collision = nullptr;
};
