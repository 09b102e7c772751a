/*
 * Turns raw keyboard and mouse events into held state, and that state into camera motion once per
 * tick. HandleInputEvent records keys, buttons, the latest mouse delta and the wheel; the Tick
 * methods of the derived controllers consume them. The first-person controller makes movement and
 * turn rates from them, while the model viewer feeds pointer positions to two arc balls and
 * rebuilds the camera and the model from their rotations. A full tick ends by clearing the mouse
 * delta, so one motion does not turn the camera twice.
 */
#include "input/camera/CoDebugCameraController.h"

#include "input/InputIds.h"
#include "input/PhysicalInputDevice.h"
#include "input/camera/CoCamera.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

#include <algorithm>
#include <cmath>

QUILL_RTTI_DEFINE(CoDebugCameraController, CoCameraController, MemoryTag::Object, RTTICreate<CoDebugCameraController>,
                  nullptr, nullptr)
QUILL_RTTI_DEFINE(CoFirstPersonController, CoDebugCameraController, MemoryTag::Object,
                  RTTICreate<CoFirstPersonController>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoModelViewController, CoDebugCameraController, MemoryTag::Object, RTTICreate<CoModelViewController>,
                  nullptr, nullptr)

namespace
{
struct DebugKey
{
    s32 input;
    CoDebugCameraController::Key key;
};

// Several inputs share one action, and the held state is kept per action, not per input: with A
// and numpad 4 both down, letting go of either one clears kLeft.
const DebugKey kDebugKeys[] = {
    {kINPUT_KeyA, CoDebugCameraController::kLeft},       {kINPUT_KeyNumpad4, CoDebugCameraController::kLeft},
    {kINPUT_KeyD, CoDebugCameraController::kRight},      {kINPUT_KeyNumpad6, CoDebugCameraController::kRight},
    {kINPUT_KeyW, CoDebugCameraController::kForward},    {kINPUT_KeyNumpad8, CoDebugCameraController::kForward},
    {kINPUT_KeyS, CoDebugCameraController::kBack},       {kINPUT_KeyNumpad2, CoDebugCameraController::kBack},
    {kINPUT_KeyQ, CoDebugCameraController::kUp},        {kINPUT_KeyNumpad9, CoDebugCameraController::kUp},
    {kINPUT_KeyPrior, CoDebugCameraController::kUp},     {kINPUT_KeyZ, CoDebugCameraController::kDown},
    {kINPUT_KeyNumpad3, CoDebugCameraController::kDown}, {kINPUT_KeyNext, CoDebugCameraController::kDown},
    {kINPUT_KeyLControl, CoDebugCameraController::kBoost}, {kINPUT_KeyRControl, CoDebugCameraController::kBoost},
};

const DebugKey* FindDebugKey(s32 input)
{
    for (const DebugKey& key : kDebugKeys)
        if (key.input == input)
            return &key;
    return nullptr;
}

// The held slot of mouse buttons 0, 2 and 1, whose mask bits are 1, 2 and 4; -1 for others.
s32 MouseButtonSlot(s32 input)
{
    switch (input)
    {
    case kINPUT_MouseButton0:
        return 0;
    case kINPUT_MouseButton2:
        return 1;
    case kINPUT_MouseButton1:
        return 2;
    default:
        return -1;
    }
}

void ScreenSizeOf(const CoCamera* camera, float& width, float& height)
{
    width = camera ? float(camera->GetViewportWidth()) : 0.0f;
    height = camera ? float(camera->GetViewportHeight()) : 0.0f;
}
} // namespace

bool CoDebugCameraController::HandleInputEvent(const InputEvent& event)
{
    if (event.DeviceKind == kDEVICE_Keyboard)
    {
        const DebugKey* key = FindDebugKey(event.Input);
        if (!key)
            return false;
        // Control is not tested, so the boost keys combine with the movement keys.
        if (event.Action == InputEvent::kPressed && !event.Shift && !event.Alt)
        {
            if (m_keys[key->key])
                return false;
            m_keys[key->key] = true;
            return true;
        }
        m_keys[key->key] = false;
        return true;
    }
    if (event.DeviceKind != kDEVICE_Mouse)
        return false;
    switch (event.Category)
    {
    case InputEvent::kButton:
        if (const s32 slot = MouseButtonSlot(event.Input); slot >= 0)
        {
            const bool pressed = event.Action == InputEvent::kPressed;
            m_mouseHeld[slot] = pressed;
            m_mouseMask = pressed ? m_mouseMask | (1u << slot) : m_mouseMask & ~(1u << slot);
        }
        return true;
    case InputEvent::kMotion:
        // The delta replaces the previous one instead of adding to it, so of several motion events
        // between two ticks the last one counts.
        m_mouseDelta[0] = event.Delta.x;
        m_mouseDelta[1] = event.Delta.y;
        return true;
    case InputEvent::kWheel:
        if (event.Input == kINPUT_MouseWheelUp)
            m_wheel = 1;
        else if (event.Input == kINPUT_MouseWheelDown)
            m_wheel = -1;
        else
            return false;
        return true;
    default:
        return false;
    }
}

void CoDebugCameraController::AccumulateKeyboardMotion()
{
    auto held = [this](Key key) { return m_keys[key] ? 1.0f : 0.0f; };
    vec3 v(held(kRight) - held(kLeft), held(kUp) - held(kDown), held(kBack) - held(kForward));
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length > 0.0f)
        v = v * (1.0f / length);
    const float boost = m_keys[kBoost] ? 20.0f : 1.0f;
    // With the default values this is 2 * 1 * 12 * 0.5 = 12 units per second, or 240 with boost.
    m_move = m_move + v * (MovementSensitivity * MoveScaler * m_keyboardSpeed * boost * 0.5f);
}

void CoDebugCameraController::AccumulateMouseLook(float dt)
{
    // The delta is a distance, so it is divided by dt here and Tick multiplies by dt again: a
    // delta of 10 at scale 0.3 and sensitivity 1 turns 3 degrees at any step from 0.001 seconds
    // up. The floor keeps a zero dt from dividing by zero.
    const float rate = m_mouseLookScale / std::max(dt, 0.001f) * RotationSensitivity * RotationScaler;
    m_look[0] += m_mouseDelta[0] * rate;
    m_look[1] += m_mouseDelta[1] * rate;
}

// Also consumes the mouse delta, even without a camera, so a tick must call this after it has read
// the delta.
void CoDebugCameraController::ClearShakeOffset()
{
    if (CoCamera* camera = GetCamera())
    {
        camera->ShakeOffsetPosition = vec3();
        camera->ShakeOffsetRotation = quat();
    }
    m_mouseDelta[0] = m_mouseDelta[1] = 0.0f;
}

void CoFirstPersonController::Tick(float dt)
{
    CoCameraController::Tick(dt);
    m_move = vec3();
    m_look[0] = m_look[1] = 0.0f;
    if (m_mouseMask & m_mouseLookMask)
        AccumulateMouseLook(dt);
    AccumulateKeyboardMotion();
    const vec3 move = m_move * dt;
    const float yawChange = -m_look[0] * dt;
    const float pitchChange = -m_look[1] * dt;
    if (CoCamera* camera = GetCamera())
    {
        // Skipping tiny turns leaves the rotation untouched, including any roll; the first real
        // turn rebuilds it from pitch and yaw with roll 0.
        if (std::fabs(yawChange) > 0.00001f || std::fabs(pitchChange) > 0.00001f)
        {
            const Euler angles = quat::ToEuler(camera->GetWorldTransform().rotation);
            // At 85 degrees a change of 10 stops at 89, which keeps the view short of vertical,
            // where yaw loses its meaning.
            const float pitch = std::clamp(angles.x + pitchChange, -89.0f, 89.0f);
            camera->SetWorldRotation(Euler::ToQuat(Euler(pitch, angles.y + yawChange, 0.0f)));
        }
        if (std::fabs(move.x) + std::fabs(move.y) + std::fabs(move.z) != 0.0f)
        {
            // Read again after the turn above, so movement follows the new heading in the same
            // step.
            const Transform world = camera->GetWorldTransform();
            camera->SetWorldPosition(world.position + quat::Rotate(world.rotation, move));
        }
    }
    ClearShakeOffset();
}

// Maps a screen point to a unit vector on the ball, with x mirrored. On a screen 800 wide with
// radius 0.9 and no offset the half span is 360, so x = 760 gives -1, and the screen centre gives
// (0, 0, -1). Width, height and radius must not be zero.
vec3 CameraArcBall::PointOnSphere(const vec2& point, float width, float height) const
{
    const float x = (point.x - offset.x - width / 2.0f) / -(width * radius * 0.5f);
    const float y = (point.y - offset.y - height / 2.0f) / (height * radius * 0.5f);
    const float squared = x * x + y * y;
    if (squared > 1.0f)
        return vec3::GetNormalized(vec3(x, y, 0.0f));
    return vec3(x, y, -std::sqrt(1.0f - squared));
}

void CameraArcBall::StartDrag(const vec2& point, float width, float height)
{
    // A screen without area has no sphere to drag on.
    if (!(width > 0.0f) || !(height > 0.0f))
        return;
    if (point.x < offset.x || point.x >= offset.x + width || point.y < offset.y || point.y >= offset.y + height)
        return;
    dragging = true;
    dragStart = current;
    dragStartVector = PointOnSphere(point, width, height);
}

void CameraArcBall::Drag(const vec2& point, float width, float height)
{
    if (!dragging || !(width > 0.0f) || !(height > 0.0f))
        return;
    currentVector = PointOnSphere(point, width, height);
    const vec3 axis = vec3::Cross(dragStartVector, currentVector);
    // For unit vectors the cross and dot products hold the sine and cosine of the angle between
    // them, which a quaternion reads as half angles: points 45 degrees apart turn by 90. Equal
    // points give the identity.
    const quat turn(axis.x, axis.y, axis.z, Dot(dragStartVector, currentVector));
    // Starting from dragStart rather than current makes the result depend on where the pointer is,
    // not on its path; returning to the first point restores the starting rotation.
    current = quat::Multiply(dragStart, turn);
}

void CoModelViewController::SetTarget(Entity* target)
{
    m_target = EntityRef();
    if (target)
        EntityRef::FromObject(target, m_target);
    m_dirty = true;
}

bool CoModelViewController::HandleInputEvent(const InputEvent& event)
{
    const bool used = CoDebugCameraController::HandleInputEvent(event);
    if (event.DeviceKind == kDEVICE_Mouse)
    {
        float width = 0.0f, height = 0.0f;
        ScreenSizeOf(GetCamera(), width, height);
        const vec2 point(event.Position.x, event.Position.y);
        const s32 slot = MouseButtonSlot(event.Input);
        const u32 bit = slot >= 0 ? 1u << slot : 0u;
        if (event.Category == InputEvent::kButton && event.Action == InputEvent::kPressed)
        {
            if (bit & m_modelMask)
                m_model.StartDrag(point, width, height);
            if (bit & m_orbitMask)
                m_orbit.StartDrag(point, width, height);
        }
        else if (event.Category == InputEvent::kButton && event.Action == InputEvent::kReleased)
        {
            if (bit & m_modelMask)
                m_model.EndDrag();
            if (bit & m_orbitMask)
                m_orbit.EndDrag();
        }
        else if (event.Category == InputEvent::kMotion)
        {
            m_model.Drag(point, width, height);
            m_orbit.Drag(point, width, height);
        }
    }
    m_dirty = true;
    return used;
}

void CoModelViewController::SetPositionAndTarget(const vec3& position, const vec3& target, bool flag, const vec3& up)
{
    CoDebugCameraController::SetPositionAndTarget(position, target, flag, up);
    // The orbit ball holds the view rotation, from world to camera, which is why Tick inverts it;
    // seeding it here makes the next update keep this direction instead of the old orbit.
    m_orbit.current = quat::FromMatrix(mat4::LookAt(position, target, up));
    quat::Normalize(m_orbit.current);
    SetOrbitDistance(vec3::Distance(position, target));
    m_dirty = true;
}

void CoModelViewController::SetOrbitDistance(float distance)
{
    m_distance = distance;
    m_dirty = true;
}

void CoModelViewController::Tick(float dt)
{
    CoCameraController::Tick(dt);
    Entity* target = m_target.Get();
    CoCamera* camera = GetCamera();
    if (!target || !m_dirty || !camera)
        return;
    m_dirty = false;
    if (m_wheel != 0)
    {
        // A step is a tenth of the current distance: from 10, the wheel value 1 gives 9 and -1
        // gives 11.
        m_distance -= float(m_wheel) * m_distance * 0.1f;
        m_wheel = 0;
    }
    m_distance = std::clamp(m_distance, m_minDistance, m_maxDistance);

    // Orbit: the view turned by the orbit ball about the target.
    const mat4 orbit = mat4::InverseRigid(quat::ToMatrix(m_orbit.current));
    const vec3 up = mat4::TransformVector(vec3(0.0f, 1.0f, 0.0f), orbit);
    const vec3 forward = mat4::TransformVector(vec3(0.0f, 0.0f, -1.0f), orbit);
    CoTransform* targetTransform = target->GetTransform();
    const vec3 centre = targetTransform ? targetTransform->GetWorldPosition() : m_targetPoint;
    const vec3 eye = centre - forward * m_distance;
    const mat4 view = mat4::LookAt(eye, centre, up);
    camera->SetWorldMatrix(mat4::InverseRigid(view));

    // Model: the change of the model drag since the last update, applied in view space.
    const mat4 cameraRotation = mat4::RotationPart(mat4::InverseRigid(view));
    const mat4 drag = quat::ToMatrix(m_model.current);
    // Holds just the turn since the last update, because m_modelOrientation already contains the
    // earlier ones; an orbit without a model drag gives the identity here.
    const mat4 change = mat4::InverseRigid(m_previousModelDrag) * drag;
    m_previousModelDrag = drag;
    // Takes the model into view space, turns it there and brings it back, so the drag follows the
    // screen axes from whatever side the camera looks.
    mat4 m = m_modelOrientation * view * change * cameraRotation;
    // Repeated products drift away from a pure rotation, so the rows are made unit length and
    // perpendicular again: row 0 keeps its direction and the others are rebuilt around it.
    const vec3 row0 = vec3::GetNormalized(m.Row(0));
    const vec3 row1 = vec3::GetNormalized(vec3::Cross(m.Row(2), row0));
    const vec3 row2 = vec3::Cross(row0, row1);
    m.SetRow(0, row0, 0.0f);
    m.SetRow(1, row1, 0.0f);
    m.SetRow(2, row2, 0.0f);
    m.SetRow(3, centre, 1.0f);
    m_modelOrientation = m;
    if (targetTransform)
    {
        quat rotation = quat::FromMatrix(m);
        quat::Normalize(rotation);
        targetTransform->SetWorldRotation(rotation);
    }
    ClearShakeOffset();
}
