#pragma once

#include "core/EntityRef.h"
#include "core/Matrix.h"
#include "core/Quat.h"
#include "input/camera/CoCameraController.h"

struct InputEvent;

// The keyboard and mouse state of the cameras that look around without the game's rules, fed
// from raw input events; the first-person and model-view controllers read it in their ticks.
// None of them shakes. Simulation thread (events arrive before the step of their frame).
class CoDebugCameraController : public CoCameraController
{
    QUILL_RTTI(CoDebugCameraController)
public:
    enum Key : u32
    {
        kLeft,
        kRight,
        kForward,
        kBack,
        kUp,
        kDown,
        kBoost,
        kKeyCount,
    };

    // Whether the event was used (an event that is goes no further). A key press counts only
    // with Shift and Alt up and only when the key was not held already; any other key action
    // releases it. Mouse buttons, motion and the wheel are always used.
    virtual bool HandleInputEvent(const InputEvent& event);

    bool IsKeyHeld(Key key) const { return m_keys[key]; }
    u32 GetMouseButtonMask() const { return m_mouseMask; }
    s32 GetWheel() const { return m_wheel; }
    // The camera-space movement rate (units per second) of the current step.
    const vec3& GetMoveRate() const { return m_move; }

protected:
    // The rate from the held movement keys: normalised, times the sensitivity, the scaler, the
    // keyboard speed, 20 while boosting, and one half.
    void AccumulateKeyboardMotion();
    // The turn rate from the latest mouse delta for a step of dt.
    void AccumulateMouseLook(float dt);
    // Identity: these cameras never shake.
    void ClearShakeOffset();

    bool m_keys[kKeyCount] = {};
    float m_mouseDelta[2] = {0.0f, 0.0f};
    bool m_mouseHeld[3] = {}; // buttons 0, 2 and 1, the mask's bits in order
    u32 m_mouseMask = 0;
    s32 m_wheel = 0;
    vec3 m_move;
    float m_look[2] = {0.0f, 0.0f}; // yaw and pitch rates
    float m_mouseLookScale = 0.3f;
    float m_keyboardSpeed = 12.0f;
};

// Flies the camera with the keyboard and turns it with the mouse while a mouse button is held;
// the pitch stays within 89 degrees of level.
class CoFirstPersonController final : public CoDebugCameraController
{
    QUILL_RTTI(CoFirstPersonController)
public:
    void Tick(float dt) override;

private:
    u32 m_mouseLookMask = 7;
};

// A virtual trackball over the screen: dragging across it turns a rotation.
struct CameraArcBall
{
    vec2 offset;
    float radius = 0.9f;
    quat dragStart;
    quat current;
    bool dragging = false;
    vec3 dragStartVector;
    vec3 currentVector;

    // Nothing outside the screen rectangle or on a screen without area.
    void StartDrag(const vec2& point, float width, float height);
    void Drag(const vec2& point, float width, float height);
    void EndDrag() { dragging = false; }
    vec3 PointOnSphere(const vec2& point, float width, float height) const;
};

// Shows one entity like a model viewer: one mouse button turns the model, another orbits the
// camera around it, the wheel zooms. It works only while its target lives.
class CoModelViewController final : public CoDebugCameraController
{
    QUILL_RTTI(CoModelViewController)
public:
    void Tick(float dt) override;
    bool HandleInputEvent(const InputEvent& event) override;
    void SetPositionAndTarget(const vec3& position, const vec3& target, bool flag, const vec3& up) override;
    void SetOrbitDistance(float distance) override;

    void SetTarget(Entity* target);
    float GetOrbitDistance() const { return m_distance; }

private:
    EntityRef m_target;
    vec3 m_targetPoint;
    CameraArcBall m_model;
    CameraArcBall m_orbit;
    mat4 m_previousModelDrag;
    mat4 m_modelOrientation;
    u32 m_modelMask = 1;
    u32 m_orbitMask = 4;
    float m_distance = 10.0f;
    float m_minDistance = 0.1f;
    float m_maxDistance = 3.402823466e+38f;
    bool m_dirty = true;
};
