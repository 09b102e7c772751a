/*
 * Places and aims the camera component on its own entity, and plays camera shakes on it. Started
 * shakes collect in a list; Tick ages them, drops the finished ones and selects the one with the
 * strongest envelope, which alone produces the offset. Tick does not write that offset:
 * ApplyShakeOffset is a separate step that copies it into the camera's shake fields, leaving the
 * camera's transform untouched.
 */
#include "input/camera/CoCameraController.h"

#include "core/Random.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CoCamera.h"
#include "reflection/TypedAttribute.h"
#include "sim/Entity.h"

#include <algorithm>
#include <cmath>

QUILL_RTTI_DEFINE(CoCameraController, Component, MemoryTag::Object, RTTICreate<CoCameraController>,
                  &CoCameraController::DeclareAttributes, nullptr)

void CoCameraController::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<float>("RotationSensitivity", false,
                                           QUILL_MEMBER_POSITION(CoCameraController, RotationSensitivity)));
    list.Add(new ReferenceAttribute<float>("MovementSensitivity", false,
                                           QUILL_MEMBER_POSITION(CoCameraController, MovementSensitivity)));
    list.Add(new ReferenceAttribute<float>("MoveScaler", false, QUILL_MEMBER_POSITION(CoCameraController, MoveScaler)));
    list.Add(new ReferenceAttribute<float>("RotationScaler", false,
                                           QUILL_MEMBER_POSITION(CoCameraController, RotationScaler)));
}

CoCameraController::CoCameraController() : m_shakes(MemoryTag::Entity), m_noise(MemoryTag::Entity)
{
    // A fixed seed fills the noise tables until OnAttached replaces it with a random one.
    m_noise.InitTables(12345);
}

CoCameraController::~CoCameraController()
{
    m_shakes.Free();
}

void CoCameraController::OnAttached()
{
    m_noise.InitTables(Component::GetRandomGenerator(this).NextUInt32());
}

CoCamera* CoCameraController::GetCamera() const
{
    const Entity* owner = GetOwner();
    // Looked up on each call instead of being cached; callers must handle null, which also covers
    // a controller without an owner.
    return owner ? owner->GetComponent<CoCamera>() : nullptr;
}

void CoCameraController::Tick(float dt)
{
    if (CoCamera* camera = GetCamera())
    {
        // Shakes age only while the entity has a camera.
        UpdateCameraShakes(dt);
        // The scale returns to 1 on each tick, so a value set elsewhere has to be written again
        // after it to last.
        camera->AuxScale = 1.0f;
    }
}

void CoCameraController::SetPositionAndTarget(const vec3& position, const vec3& target, bool, const vec3&)
{
    CoCamera* camera = GetCamera();
    // Coinciding points define no viewing direction, so the whole call is dropped and the camera
    // keeps its old position too.
    if (!camera || vec3::Distance(position, target) <= 0.00001f)
        return;
    camera->SetWorldPosition(position);
    camera->SetLookDirection(vec3::GetNormalized(target - position));
}

// Aims at the box and moves along the line of sight until its projected size lies within 0.05 of
// 0.75. If 30 steps do not get there, the camera stays where the last one left it.
void CoCameraController::FrameBox(const Box3& box)
{
    CoCamera* camera = GetCamera();
    if (!camera)
        return;
    const vec3 centre = box.Centre();
    vec3 eye = camera->GetWorldPosition();
    // An eye below the box's centre is raised to its height, so the box is never framed from
    // underneath.
    if (eye.y < centre.y)
    {
        eye.y = centre.y;
        camera->SetWorldPosition(eye);
    }
    camera->SetLookDirection(vec3::GetNormalized(centre - eye));
    constexpr float kWanted = 0.75f;
    // A positive step moves towards the box. From 100 units away it starts at 25; if that
    // overshoots, the next steps are -12.5, then 6.25 once the box is too small again.
    float step = std::max(0.25f * vec3::Distance(eye, centre), 8.0f);
    // A bisection along the fixed line of sight: each overshoot turns the step back at half its length.
    for (u32 iteration = 0; iteration < 30; ++iteration)
    {
        // The previous pass moved the camera, and the getter below returns only the last built
        // matrix. A step that puts a corner at or behind the eye measures as 1, so the search
        // backs out again.
        camera->UpdateMatrices();
        const float size = CoCamera::GetProjectedSize(box, camera->GetScreenViewProjection());
        if (std::fabs(size - kWanted) <= 0.05f)
            return;
        if (size < kWanted && step < 0.0f)
            step = -step / 2.0f;
        else if (size > kWanted && step > 0.0f)
            step = -step / 2.0f;
        if (size != kWanted)
            camera->SetWorldPosition(camera->GetWorldPosition() - camera->GetWorldZAxis() * step);
    }
}

void CoCameraController::SelectStrongestShake()
{
    // The index points into the shake list, so this must run again after each change to the list.
    // It stays at -1 when no envelope is above zero, and on a tie the earlier shake wins.
    m_strongest = -1;
    float best = 0.0f;
    for (u32 i = 0; i < m_shakes.Count(); ++i)
    {
        const float value = m_shakes[i].data.GetEnvelope(m_shakes[i].elapsed);
        if (value > best)
        {
            best = value;
            m_strongest = s32(i);
        }
    }
}

void CoCameraController::StartShake(const CameraShakeData& data)
{
    // New noise is drawn only when nothing is playing; changing the tables under a running shake
    // would make its offset jump.
    if (m_shakes.IsEmpty())
        m_noise.InitTables(Component::GetRandomGenerator(this).NextUInt32());
    CameraShakeInstance instance;
    instance.data = data;
    m_shakes.Add(instance);
    // Selecting at once lets the new shake take effect before the next tick.
    SelectStrongestShake();
    // The rumble goes to the player whose camera this is; a camera of no player's set (the
    // cutscene camera) rumbles nobody.
    if (data.ControllerRumble.Duration > 0.0f && GetOwner())
        RumbleData::Play(CameraManager::Get().GetPlayerOfCamera(GetOwner()), data.ControllerRumble);
}

void CoCameraController::StartCameraShake(const CameraShakeData& data)
{
    if (data.Strength > 0.0f && IsCameraShakeEnabled())
        StartShake(data);
}

void CoCameraController::StartCameraShakeAt(const CameraShakeData& data, const vec3& source)
{
    if (!(data.Strength > 0.0f) || !IsCameraShakeEnabled())
        return;
    // Without a positive maximum range there is no falloff, and the shake starts at full strength
    // from any distance.
    if (!(data.RangeMax > 0.0f))
    {
        StartShake(data);
        return;
    }
    CoCamera* camera = GetCamera();
    const float distance = camera ? vec3::Distance(source, camera->GetWorldPosition()) : 0.0f;
    if (distance >= data.RangeMax)
        return;
    const float k = data.GetRangeFactor(distance);
    // The falloff is applied to a copy because the caller's data is read-only. The rumble
    // strengths need their own scaling, since StartShake passes the rumble on without looking at
    // Strength.
    CameraShakeData scaled = data;
    scaled.Strength *= k;
    scaled.ControllerRumble.LowFrequencyStrength *= k;
    scaled.ControllerRumble.HighFrequencyStrength *= k;
    StartShake(scaled);
}

void CoCameraController::UpdateCameraShakes(float dt)
{
    // Running backwards keeps a removal from making the loop skip an entry.
    for (u32 i = m_shakes.Count(); i-- > 0;)
    {
        m_shakes[i].elapsed += dt;
        if (m_shakes[i].elapsed >= m_shakes[i].data.Duration)
            m_shakes.RemoveAt(i);
    }
    SelectStrongestShake();
    // One clock drives the noise for all shakes, so a change of the strongest does not restart the
    // motion. It returns to zero once the list is empty.
    m_shakeTime = m_shakes.IsEmpty() ? 0.0f : m_shakeTime + dt;
}

void CoCameraController::StopCameraShakes()
{
    m_shakes.Resize(0);
    m_strongest = -1;
    m_shakeTime = 0.0f;
}

void CoCameraController::GetShakeOffset(vec3& position, quat& rotation) const
{
    // The outputs are cleared before the early return, so applying the offset with no active shake
    // also removes the previous one from the camera.
    position = vec3();
    rotation = quat();
    if (m_strongest < 0)
        return;
    const CameraShakeInstance& shake = m_shakes[u32(m_strongest)];
    // At an envelope of 1 this gives 3, so the noise is scaled by 0.3 times Movement for the
    // position and by 3 times Rotation for the angles.
    const float a = 3.0f * shake.data.GetEnvelope(shake.elapsed);
    const float t = 2.0f * shake.data.Frequency * m_shakeTime;
    // Different rates and starting points keep the axes from moving in step: at t = 10 they sample
    // the noise at 10, 9.2 and 8.7.
    const float in[3] = {1.0f * t + 0.0f, 0.9f * t + 0.2f, 0.8f * t + 0.7f};
    const vec3& m = shake.data.Movement;
    const vec3& r = shake.data.Rotation;
    position = vec3(m.x * m_noise.Noise1D(in[0]), m.y * m_noise.Noise1D(in[1]), m.z * m_noise.Noise1D(in[2])) *
               (0.1f * a);
    // The shift by half a unit makes the angles read other noise samples than the position does.
    const Euler angles(a * r.x * m_noise.Noise1D(in[0] + 0.5f), a * r.y * m_noise.Noise1D(in[1] + 0.5f),
                       a * r.z * m_noise.Noise1D(in[2] + 0.5f));
    rotation = Euler::ToQuat(angles);
}

void CoCameraController::ApplyShakeOffset()
{
    if (CoCamera* camera = GetCamera())
        GetShakeOffset(camera->ShakeOffsetPosition, camera->ShakeOffsetRotation);
}
