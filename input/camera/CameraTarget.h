#pragma once

#include "core/EntityRef.h"
#include "core/Vector.h"
#include "input/camera/CameraSettings.h"

class CoGameCameraController;
class Entity;

// The point the game camera frames: the tracked entity's position (or a fixed point) smoothed by a
// position spring, plus an offset fixed in the target's frame or sliding across the screen to one
// side of the target. Lives inside its controller; simulation thread only.
class CameraTarget
{
public:
    // The camera whose view the screen-space offsets follow, and the controller whose settings
    // give the framing reach.
    void SetCamera(Entity* camera, const CoGameCameraController* controller);
    // Takes the framing values of the primary (0) or secondary (1) entries of the settings.
    void ApplySettings(const CameraSettings& settings, s32 index);
    // Tracks a fixed point. Without snap the final position stays where it was this step and
    // glides to the point as the offset spring relaxes.
    void SetTargetPosition(const vec3& point, bool snap);
    // Tracks the entity; null tracks the current final position.
    void SetTargetEntity(Entity* entity, bool snap);
    // One camera sub-step. looking: the player turned the camera lately; frozen: the camera
    // collided in its previous step, so the offsets hold.
    void Update(float dt, bool looking, bool frozen, bool snap);

    Entity* GetTargetEntity() { return m_entity.Get(); }
    const vec3& GetFinalPosition() const { return m_final; }
    const vec3& GetPosition() const { return m_position; }
    const vec3& GetPreviousPosition() const { return m_previousPosition; }
    const vec3& GetSmoothedPosition() const { return m_spring.position; }
    const vec3& GetOffset() const { return m_offset; }
    void SetOffset(const vec3& offset) { m_offset = offset; }
    const vec3& GetCurrentOffset() const { return m_currentOffset; }
    void SetScreenSpace(bool screenSpace) { m_screenSpace = screenSpace; }
    float GetPan() const { return m_pan.value; }
    float GetPanVelocity() const { return m_pan.velocity; }
    void SetPanVelocity(float velocity) { m_pan.velocity = velocity; }
    void SetPanningMode(CameraTargetPanning mode) { m_panning = mode; }
    // The reach of the sideways pan: the offset's x seen at the ideal radius, at most the maximum.
    float MaxScreenOffset() const;

private:
    void UpdateOffset(float dt, bool looking, bool frozen, bool snap);
    void ClearPan();
    // The glide or snap that ends both setters.
    void Settle(const vec3& oldFinal, bool snap);

    EntityRef m_camera;
    const CoGameCameraController* m_controller = nullptr;
    EntityRef m_entity;
    vec3 m_position;
    vec3 m_facing;
    vec3 m_previousPosition;
    vec3 m_previousFacing;
    vec3 m_offset;
    float m_maxScreenOffset = 2.5f;
    vec3 m_previousCameraForward;
    bool m_worldOriented = false;
    float m_offsetStiffness = 10.0f;
    float m_facingThreshold = 0.5f;
    Spring3 m_spring;
    bool m_springEnabled = false;
    bool m_verticalOnly = false;
    Spring m_pan{0.0f, 0.0f, 0.0f, 3.0f, 1.0f};
    CameraTargetPanning m_panning = kCTP_Default;
    bool m_screenSpace = false;
    float m_panSide = 1.0f;
    vec3 m_desiredOffset;
    vec3 m_currentOffset;
    vec3 m_offsetVelocity;
    vec3 m_final;
};
