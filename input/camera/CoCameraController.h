#pragma once

#include "core/Array.h"
#include "core/GradientNoise.h"
#include "core/Quat.h"
#include "input/camera/CameraShake.h"
#include "sim/Component.h"

class CoCamera;
struct Box3;
struct PlayerInput;

// The component that moves a camera entity; the base of every camera behaviour. It owns the
// player's sensitivity settings, the invert flags and the running shakes with their noise, and
// the operations through which other subsystems steer any camera. Simulation thread only.
class CoCameraController : public Component
{
    QUILL_RTTI(CoCameraController)
public:
    CoCameraController();
    static void DeclareAttributes(AttributeArray& list);
    // Frees the shakes.
    ~CoCameraController() override;

    // Rebuilds the noise from the next number of the world's random generator.
    void OnAttached() override;
    // Ages the shakes and resets the aux scale, when the entity has a camera.
    void Tick(float dt) override;

    // Moves the camera along its line of sight until the box fills about three quarters of the
    // view (within 0.05; at most 30 steps), after lifting it to the box's centre height when it
    // stands below and turning it to look at the centre.
    virtual void FrameBox(const Box3& box);
    // The distance an orbiting camera keeps from its target; others have none.
    virtual void SetOrbitDistance(float distance) { (void)distance; }
    virtual void SnapToIdeal() {}
    virtual void ApplyPlayerInput(const PlayerInput& input) { (void)input; }
    virtual bool IsCameraShakeEnabled() const { return false; }
    // Hints steer a camera's view for a while; controllers without them ignore these.
    virtual void SetCameraHintFromSourceCamera(Entity* source, bool allowInput, float scale)
    {
        (void)source;
        (void)allowInput;
        (void)scale;
    }
    virtual void SetCameraHint(Entity* entity, const vec3& lookAt, const vec3& from, bool replaceTarget, bool useFrom,
                               float fieldOfView, bool allowInput)
    {
        (void)entity;
        (void)lookAt;
        (void)from;
        (void)replaceTarget;
        (void)useFrom;
        (void)fieldOfView;
        (void)allowInput;
    }
    virtual void ClearCameraHint() {}
    // Places the camera at the position looking at the target; nothing when they coincide.
    virtual void SetPositionAndTarget(const vec3& position, const vec3& target, bool flag, const vec3& up);

    // The camera of the controller's entity, or null.
    CoCamera* GetCamera() const;

    void StartCameraShake(const CameraShakeData& data);
    // With distance falloff from the source: nothing at or beyond the range maximum.
    void StartCameraShakeAt(const CameraShakeData& data, const vec3& source);
    void UpdateCameraShakes(float dt);
    void StopCameraShakes();
    // From the strongest shake only; identity without one.
    void GetShakeOffset(vec3& position, quat& rotation) const;
    // Writes the shake offset into the camera.
    void ApplyShakeOffset();
    s32 GetStrongestShake() const { return m_strongest; }
    u32 GetShakeCount() const { return m_shakes.Count(); }
    float GetShakeTime() const { return m_shakeTime; }
    u32 GetNoiseStart() const { return m_noise.GetStartValue(); }

    float RotationSensitivity = 1.0f;
    float MovementSensitivity = 2.0f;
    float RotationScaler = 1.0f;
    float MoveScaler = 1.0f;
    bool InvertX = false;
    bool InvertY = false;

private:
    void SelectStrongestShake();
    void StartShake(const CameraShakeData& data);

    float m_shakeTime = 0.0f;
    s32 m_strongest = -1;
    Array<CameraShakeInstance> m_shakes;
    GradientNoise m_noise;
};
