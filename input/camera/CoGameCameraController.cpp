#include "input/camera/CoGameCameraController.h"

#include "input/camera/CameraCollision.h"
#include "input/camera/CoCamera.h"

#include <algorithm>
#include <cmath>

QUILL_RTTI_DEFINE(CoGameCameraController, CoCameraController, MemoryTag::Object,
                  RTTICreate<CoGameCameraController>, nullptr, nullptr)

namespace
{
constexpr float kDegreesPerRadianGame = 57.29578f;
constexpr float kRadiansPerDegreeGame = 0.017453292f;

float SignOf(float v)
{
    return v >= 0.0f ? 1.0f : -1.0f;
}

const CameraSettings& DefaultSettings()
{
    static const CameraSettings s_defaults;
    return s_defaults;
}
} // namespace

CoGameCameraController::CoGameCameraController() = default;

s32 CoGameCameraController::AddSettingsOverride(s32 priority, const CameraSettings& settings)
{
    if (priority < 0 || priority >= kCP_Num)
        return -1;
    m_slots[priority] = settings;
    m_slots[priority].OverrideActive = true;
    SelectCurrentSlot();
    return priority;
}

s32 CoGameCameraController::RemoveSettingsOverride(s32 handle)
{
    if (handle < 0 || handle >= kCP_Num)
        return -1;
    m_slots[handle].OverrideActive = false;
    SelectCurrentSlot();
    return handle;
}

void CoGameCameraController::SelectCurrentSlot()
{
    s32 top = -1;
    for (s32 slot = kCP_Num - 1; slot >= 0 && top < 0; --slot)
        if (m_slots[slot].OverrideActive)
            top = slot;
    if (top == m_currentSlot)
        return;
    m_currentSlot = top;
    m_timeInSlot = 0.0f;
    if (top >= 0 && GetCamera())
        SetFieldOfView(m_slots[top].FieldOfView);
}

const CameraSettings& CoGameCameraController::GetCurrentSettings() const
{
    // With no slot active the camera behaves as with default settings.
    return m_currentSlot >= 0 ? m_slots[m_currentSlot] : DefaultSettings();
}

void CoGameCameraController::SetFieldOfView(float degrees)
{
    CoCamera* camera = GetCamera();
    if (!camera)
        return;
    m_fov.value = 1.0f / std::tan(camera->GetFieldOfView() * 0.5f * kRadiansPerDegreeGame);
    m_fov.target = 1.0f / std::tan(degrees * 0.5f * kRadiansPerDegreeGame);
    m_fovTargetDegrees = degrees;
    m_fov.velocity = 0.0f;
    m_fov.stiffness = 50.0f;
    m_fov.damping = 1.0f;
    m_fovBlending = true;
}

float CoGameCameraController::GetFieldOfView() const
{
    if (m_fovBlending)
        return m_fovTargetDegrees;
    const CoCamera* camera = GetCamera();
    return camera ? camera->GetFieldOfView() : GetCurrentSettings().FieldOfView;
}

void CoGameCameraController::StepFieldOfView(float dt)
{
    CoCamera* camera = GetCamera();
    if (!m_fovBlending || !camera)
        return;
    Spring::Step(m_fov, dt);
    if (std::fabs(m_fov.value - m_fov.target) <= 0.001f)
    {
        // The blend ends on the field of view asked for, not on its round trip through the
        // focal value.
        m_fov.value = m_fov.target;
        m_fov.velocity = 0.0f;
        m_fovBlending = false;
        camera->SetFieldOfView(m_fovTargetDegrees);
        return;
    }
    camera->SetFieldOfView(2.0f * std::atan2(1.0f, m_fov.value) * kDegreesPerRadianGame);
}

void CoGameCameraController::Tick(float dt)
{
    CoCameraController::Tick(dt);
    StepFieldOfView(dt);
    m_timeInSlot += dt;
}

void CoGameCameraController::SnapToIdeal()
{
    const CameraSettings& settings = GetCurrentSettings();
    float* axes[kCAMAXIS_Num] = {&m_pose.radius, &m_pose.azimuth, &m_pose.altitude};
    for (s32 axis = 0; axis < kCAMAXIS_Num; ++axis)
        if (settings.NaturalIdealSettings[axis].Enabled)
            *axes[axis] = settings.NaturalIdealSettings[axis].Ideal;
    m_pose.altitude = std::clamp(m_pose.altitude, settings.MinAltitude, settings.MaxAltitude);
}

vec2 CoGameCameraController::MapStickToSquare(vec2 s)
{
    if (std::fabs(s.x) > 0.5f && std::fabs(s.y) > 0.5f)
        return vec2(SignOf(s.x), SignOf(s.y));
    if (std::sqrt(s.x * s.x + s.y * s.y) >= 0.9f)
    {
        const bool xLarger = std::fabs(s.x) >= std::fabs(s.y);
        const float large = xLarger ? s.x : s.y, small = xLarger ? s.y : s.x;
        const float mappedSmall = SignOf(small) * std::fabs(small / large);
        return xLarger ? vec2(SignOf(large), mappedSmall) : vec2(mappedSmall, SignOf(large));
    }
    return s;
}

u32 CoGameCameraController::SplitFrame(float dt, float* steps, u32 capacity)
{
    float remaining = std::min(dt, 1.0f);
    u32 count = 0;
    while (remaining > 0.0f && count < capacity)
    {
        const float h = std::min(remaining, kMaxSubStep);
        steps[count++] = h;
        remaining -= h;
        if (remaining < 1e-6f)
            break; // what float subtraction leaves of a whole frame
    }
    return count;
}

bool CoGameCameraController::Collide(const vec3& target, const vec3& desired, vec3& placed)
{
    const CoCamera* camera = GetCamera();
    const CameraSettings& settings = GetCurrentSettings();
    placed = desired;
    if (!camera || !m_collision || !settings.EnableCollision)
        return false;
    const float n = camera->GetNearPlane();
    const vec3 forward = vec3::GetNormalized(target - desired); // the camera looks at the target
    vec3 probe = desired + forward * n;
    if (!settings.CollideWithObscuringObjects && !m_collision->OverlapSphere(probe, kProbeRadius))
        return false;
    float fraction = 1.0f;
    if (!m_collision->SweepSphere(target, probe, kProbeRadius, fraction))
        return false;
    const vec3 along = probe - target;
    const float length = along.Length();
    probe = target + vec3::GetNormalized(along) * std::max(length * fraction, kMinProbeDistance);
    placed = probe - forward * n;
    return true;
}

vec3 CoGameCameraController::KeepAwayFromTarget(const vec3& placed, const vec3& target, const vec3& desired)
{
    if (vec3::Distance(placed, target) >= kMinTargetDistance)
        return placed;
    const vec3 direction = desired - target;
    const float length = direction.Length();
    return target + direction * (kMinTargetDistance / (length < 0.00001f ? 1.0f : length));
}

void CoGameCameraController::StepAzimuthToIdeal(float ideal, float speed)
{
    float d = WrapAngle180(m_pose.azimuth - ideal);
    float s = speed;
    if (s < 1.0f)
    {
        d *= s;
        s = 1.0f;
    }
    if (std::fabs(d) < 0.005f)
        d = 0.0f;
    m_pose.azimuth = WrapAngle180(m_pose.azimuth - d);
}

float CoGameCameraController::WrapAngle180(float a)
{
    if (std::fabs(a) > 360.0f)
        a = std::fmod(a, 360.0f);
    if (a > 180.0f)
        return a - 360.0f;
    if (a <= -180.0f)
        return a + 360.0f;
    return a;
}

vec3 CoGameCameraController::SphericalToCartesian(float r, float azimuth, float altitude)
{
    const float p = (altitude + 90.0f) * kRadiansPerDegreeGame;
    const float a = azimuth * kRadiansPerDegreeGame;
    return vec3(std::sin(a) * r * std::sin(p), r * std::cos(p), std::sin(p) * std::cos(a) * r);
}

CoGameCameraController::Pose CoGameCameraController::CartesianToSpherical(const vec3& v)
{
    Pose pose;
    pose.radius = v.Length();
    pose.azimuth = std::atan2(v.x, v.z) * kDegreesPerRadianGame;
    float c = pose.radius < 1.1920929e-7f ? (v.y >= 0.0f ? 1e9f : -1e9f) : v.y / pose.radius;
    c = std::clamp(c, -1.0f, 1.0f);
    pose.altitude = WrapAngle180(std::acos(c) * kDegreesPerRadianGame - 90.0f);
    return pose;
}
