/*
 * Moves the spherical pose by one sub-step and converts it to and from offsets in space. Each axis
 * update picks a difference d, either the current value minus an ideal or the scaled look input,
 * and a speed, then hands both to MoveAxis, which applies them directly or through a spring.
 * Immediate ideals come before natural ones, and look input acts when neither applies. Obstacle
 * avoidance and the ground's slope feed in from the side: one limits the natural altitude and can
 * adjust the radius through it, the other tilts the offset without entering the stored altitude.
 */
#include "input/camera/CoGameCameraController.h"

#include "core/MathUtil.h"
#include "core/Quat.h"
#include "input/camera/CameraCollision.h"
#include "input/camera/CoCamera.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kAvoidanceSpeed = 0.6f;
constexpr float kSlopeCell = 3.0f;
constexpr s32 kSlopeReach = 5;
// The square of kSlopeReach times kSlopeCell, 15 units; the three constants and the factor 1/15 in
// the weight of SampleGroundSlope have to change together.
constexpr float kSlopeReachSquared = 225.0f;

// Rounds half away from zero.
s32 RoundCell(float v)
{
    return s32(v >= 0.0f ? std::floor(v + 0.5f) : std::ceil(v - 0.5f));
}

float SlopeOf(float component, float up)
{
    if (component == 0.0f)
        return 0.0f;
    // A vertical face has no finite slope; the huge value keeps the sign and is cut to 2 by the
    // caller. A normal of (0.6, 0.8, 0) gives -0.75 along x: the ground falls towards +x.
    if (std::fabs(up) < 1.1920929e-7f)
        return component >= 0.0f ? -1e9f : 1e9f;
    return -component / up;
}
} // namespace

float CoGameCameraController::WrapAngle180(float a)
{
    if (std::fabs(a) > 360.0f)
        a = std::fmod(a, 360.0f);
    // The result lies in (-180, 180]: 190 becomes -170, and -180 becomes 180, so the seam has one
    // spelling.
    if (a > 180.0f)
        return a - 360.0f;
    if (a <= -180.0f)
        return a + 360.0f;
    return a;
}

float CoGameCameraController::MaxAbsComponent(const vec3& v)
{
    return std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z)));
}

vec3 CoGameCameraController::SphericalToCartesian(float r, float azimuth, float altitude)
{
    // Azimuth 0 points along +z and 90 along +x; a negative altitude is above the target. Radius
    // 2, azimuth 90 and altitude -30 give p = 60 degrees and the offset (1.73, 1, 0).
    const float p = (altitude + 90.0f) * kCameraRadiansPerDegree;
    const float a = azimuth * kCameraRadiansPerDegree;
    return vec3(std::sin(a) * r * std::sin(p), r * std::cos(p), std::sin(p) * std::cos(a) * r);
}

CoGameCameraController::Pose CoGameCameraController::CartesianToSpherical(const vec3& v)
{
    Pose pose;
    pose.radius = v.Length();
    pose.azimuth = std::atan2(v.x, v.z) * kCameraDegreesPerRadian;
    // A zero offset has no direction; it comes out as altitude -90, straight above, instead of a
    // division by zero. The clamp also keeps rounding from pushing acos outside its domain, which
    // would give NaN.
    float c = pose.radius < 1.1920929e-7f ? (v.y >= 0.0f ? 1e9f : -1e9f) : v.y / pose.radius;
    c = std::clamp(c, -1.0f, 1.0f);
    pose.altitude = WrapAngle180(std::acos(c) * kCameraDegreesPerRadian - 90.0f);
    return pose;
}

vec3 CoGameCameraController::ToCameraOffset(const Pose& pose) const
{
    float altitude = pose.altitude;
    const CameraSettings& settings = GetCurrentSettings();
    // The pitch acts only on the way into space: altitude -20 with a pitch of 8 is placed at -28,
    // and FromCameraOffset adds the 8 back. Both must use the same condition, or the stored
    // altitude would drift with each placement. Where the clamp cuts in, the round trip is not
    // exact.
    if (!FromHintActive() && std::fabs(m_terrainPitch.value) >= 0.001f)
        altitude = Clamp(altitude - m_terrainPitch.value, settings.MinAltitude, settings.MaxAltitude);
    return SphericalToCartesian(pose.radius, pose.azimuth, altitude);
}

CoGameCameraController::Pose CoGameCameraController::FromCameraOffset(const vec3& offset) const
{
    Pose pose = CartesianToSpherical(offset);
    const CameraSettings& settings = GetCurrentSettings();
    if (!FromHintActive() && std::fabs(m_terrainPitch.value) >= 0.001f)
        pose.altitude = Clamp(pose.altitude + m_terrainPitch.value, settings.MinAltitude, settings.MaxAltitude);
    return pose;
}

bool CoGameCameraController::TargetMoves()
{
    CameraTarget& target = GetCurrentTarget();
    // Distance between two successive target positions, not a speed; a target without an entity
    // counts as standing still.
    return target.GetTargetEntity() && vec3::Distance(target.GetPosition(), target.GetPreviousPosition()) > 0.1f;
}

bool CoGameCameraController::IsLooking(float axisInput) const
{
    return std::fabs(axisInput) > 0.01f || CurrentTime() - m_lastLookTime <= InputHoldTime;
}

float CoGameCameraController::LookInputSpeed(s32 axis) const
{
    if (m_mouseInput)
        return 1.0f;
    const CameraSettings& settings = GetCurrentSettings();
    // With a spring the stick's azimuth factor is 0.5 * 7.5 = 3.75.
    float speed = axis == kCAMAXIS_Azimuth ? 0.5f : 0.25f;
    if (settings.SphericalSprings[axis].Enabled)
        speed *= 7.5f;
    if (axis == kCAMAXIS_Azimuth && settings.EnableTargetChase && settings.StrafingFactor < 1.0f &&
        std::fabs(m_yawInput) < 0.01f)
        speed *= 20.0f;
    return speed;
}

float CoGameCameraController::ImmediateIdealStep(s32 axis, float dt)
{
    if (m_currentSlot < 0)
        return 0.0f;
    const CameraSettings& settings = m_slots[m_currentSlot];
    TransientIdealSpherical& ideal = m_slots[m_currentSlot].ImmediateIdealSettings[axis];
    const float current[kCAMAXIS_Num] = {m_pose.radius, m_pose.azimuth, m_pose.altitude};
    const float d = current[axis] - ideal.Ideal;
    // Inside the tolerance the axis counts as arrived and the hold time runs; once it is used up
    // the ideal switches itself off and leaves Reached set, which lets look input take over from
    // ideals. A sprung angle gets 3 degrees, the radius 0.1 units in both cases.
    const float tolerance = axis != kCAMAXIS_Radius && settings.SphericalSprings[axis].Enabled ? 3.0f : 0.1f;
    if (std::fabs(d) >= tolerance)
        return d;
    if (ideal.Elapsed >= ideal.HoldTime)
    {
        ideal.Enabled = false;
        ideal.Reached = true;
    }
    else
        ideal.Elapsed += dt;
    return 0.0f;
}

float CoGameCameraController::NaturalIdealDelta(s32 axis)
{
    const CameraSettings& settings = GetCurrentSettings();
    const float current[kCAMAXIS_Num] = {m_pose.radius, m_pose.azimuth, m_pose.altitude};
    const bool moves = TargetMoves();
    // Starting from the current value makes the difference 0, so the angles rest while the target
    // stands still. The radius follows its ideal regardless, the altitude also during avoidance
    // and the first 2 s in a slot.
    float ideal = current[axis];
    if (axis == kCAMAXIS_Radius || moves || (axis == kCAMAXIS_Altitude && (m_avoidActive || m_timeInSlot < 2.0f)))
        ideal = settings.NaturalIdealSettings[axis].Ideal;
    if (axis == kCAMAXIS_Radius && settings.HeavyMetalDiscAffectsRadius)
    {
        const float p = m_terrainPitch.value;
        const Range<float>& inner = settings.HMDInnerRadiusPitchRange;
        // The offset grows linearly outside the inner range. With inner.min -5, HMDPitchRange.min
        // -25 and an offset of 2, a pitch of -15 is halfway and adds 1 unit.
        if (p < inner.min)
            ideal += settings.HMDRadiusOffsets.min *
                     Clamp((p - inner.min) / (settings.HMDPitchRange.min - inner.min), 0.0f, 1.0f);
        else if (p > inner.max)
            ideal += settings.HMDRadiusOffsets.max *
                     Clamp((p - inner.max) / (settings.HMDPitchRange.max - inner.max), 0.0f, 1.0f);
    }
    // More negative is higher, so the minimum picks whichever lifts the camera more.
    if (axis == kCAMAXIS_Altitude && m_avoidActive)
        ideal = std::min(ideal, m_avoidLimit);
    return current[axis] - ideal;
}

float CoGameCameraController::MoveAxis(s32 axis, float d, float speed, float dt, bool inputMode, float lookInput,
                                       float& value, float base)
{
    const CameraSettings& settings = GetCurrentSettings();
    float s = speed * m_speedScale[axis];
    // A speed below 1 shortens the distance instead of weakening the spring: d = 10 at speed 0.5
    // becomes 5 at full strength. Above 1 it stiffens the spring and has no effect on an axis
    // without one.
    if (s < 1.0f)
    {
        d *= s;
        s = 1.0f;
    }
    if (std::fabs(d) < 0.005f)
        d = 0.0f;
    const bool fromHint = FromHintActive();
    const bool radiusMoves =
        settings.NaturalIdealSettings[kCAMAXIS_Radius].Enabled || settings.ImmediateIdealSettings[kCAMAXIS_Radius].Enabled;
    if (axis == kCAMAXIS_Radius && !radiusMoves)
        return d;
    const CameraSpring& spring = settings.SphericalSprings[axis];
    if (!spring.Enabled)
    {
        // Without a spring the whole of d is applied in one sub-step, whatever its length.
        if (axis == kCAMAXIS_Radius)
            value -= d;
        else if (axis == kCAMAXIS_Azimuth)
            value = WrapAngle180(base - d);
        else
            value = fromHint ? value - d : Clamp(value - d, settings.MinAltitude, settings.MaxAltitude);
    }
    else
    {
        float& velocity = m_velocity[axis];
        float change = DampedSpringStep(velocity, d, dt, s * spring.Strength, 1.0f);
        const float maxAccel = settings.MaxSphericalAccel[axis];
        const float maxVelocity = settings.MaxSphericalVelocity[axis];
        if (!m_mouseInput)
            change = Clamp(change, -maxAccel, maxAccel);
        velocity += change;
        // The pose moves against the sign of d, and d has the sign of the input, so a velocity
        // with the input's sign runs against the requested turn. That velocity, and the one left
        // after the stick is released, is braked by m_stopping.
        if (inputMode && (std::fabs(lookInput) < 0.001f || Sign(lookInput) == Sign(velocity)))
            velocity *= 1.0f - m_stopping;
        if (axis == kCAMAXIS_Radius && std::fabs(velocity) < 0.005f)
            velocity = 0.0f;
        if (!m_mouseInput)
            velocity = Clamp(velocity, -maxVelocity, maxVelocity);
        if (axis != kCAMAXIS_Radius && std::fabs(velocity) < 0.005f)
            velocity = 0.0f;
        if (m_hint.active)
        {
            if (axis != kCAMAXIS_Azimuth)
            {
                // A velocity with the sign of d would lead away from the ideal; during a hint it
                // is dropped so that radius and altitude do not swing past.
                if (Sign(d) == Sign(velocity))
                    velocity = change = 0.0f;
            }
            else if (dt > 0.0f)
            {
                if (std::fabs(d) < 0.005f)
                    velocity = change = 0.0f;
                else if (Sign(velocity * dt) == Sign(d) && std::fabs(velocity * dt) > std::fabs(d))
                {
                    velocity = d / dt;
                    change = 0.0f;
                }
            }
        }
        m_change[axis] = change;
        if (axis == kCAMAXIS_Azimuth)
            value = WrapAngle180(base + velocity * dt);
        else if (axis == kCAMAXIS_Altitude)
        {
            // Staying within 80 degrees keeps the pose off the poles at 90, where the azimuth no
            // longer changes the position. A hint seen from a point may go beyond the settings'
            // own limits.
            const float low = fromHint ? -80.0f : std::max(-80.0f, settings.MinAltitude);
            const float high = fromHint ? 80.0f : std::min(80.0f, settings.MaxAltitude);
            value = Clamp(value + velocity * dt, low, high);
        }
        else
            value += velocity * dt;
    }
    if (std::fabs(d) < 0.00001f && !fromHint)
        m_speedScale[axis] = 1.0f;
    return d;
}

void CoGameCameraController::UpdateRadius(float dt)
{
    const CameraSettings& settings = GetCurrentSettings();
    // The radius has no input of its own, so only recent look activity counts, and only after the
    // immediate ideal has been reached.
    const bool ideals = m_hint.active || !IsLooking(0.0f) ||
                        !(settings.ImmediateIdealSettings[kCAMAXIS_Radius].Reached);
    float d = 0.0f;
    float speed = 1.0f;
    if (settings.ImmediateIdealSettings[kCAMAXIS_Radius].Enabled && ideals)
    {
        d = ImmediateIdealStep(kCAMAXIS_Radius, dt);
        speed = settings.ImmediateIdealSettings[kCAMAXIS_Radius].Speed;
    }
    else if (settings.NaturalIdealSettings[kCAMAXIS_Radius].Enabled && ideals)
    {
        d = NaturalIdealDelta(kCAMAXIS_Radius);
        speed = settings.NaturalIdealSettings[kCAMAXIS_Radius].Speed;
    }
    if (settings.EnableAltitudeRadiusAdjustment && m_pose.altitude > 10.0f && !FromHintActive())
    {
        const float natural = settings.NaturalIdealSettings[kCAMAXIS_Radius].Ideal;
        // Replaces the difference chosen above while the camera is more than 10 degrees below the
        // target. With a natural radius of 5 and MaxAltitude 60, altitude 30 asks for 3 * 30 / 60
        // + 2 = 3.5 units, and the limit itself for 2.
        d = m_pose.radius - ((natural - 2.0f) * (settings.MaxAltitude - m_pose.altitude) / settings.MaxAltitude + 2.0f);
        speed = 2.0f;
    }
    MoveAxis(kCAMAXIS_Radius, d, speed, dt, false, 0.0f, m_pose.radius, m_pose.radius);
}

void CoGameCameraController::UpdateAzimuth(float dt, const vec3& cameraPosition, const vec3& targetPosition)
{
    const CameraSettings& settings = GetCurrentSettings();
    const TransientIdealSpherical& immediate = settings.ImmediateIdealSettings[kCAMAXIS_Azimuth];
    const bool ideals = m_hint.active || !(immediate.Reached && IsLooking(m_yawInput));
    float d = 0.0f;
    float speed = 1.0f;
    float base = m_pose.azimuth;
    bool inputMode = false;
    if (immediate.Enabled && ideals)
    {
        d = WrapAngle180(ImmediateIdealStep(kCAMAXIS_Azimuth, dt));
        speed = m_hint.active ? CameraHintAzimuthSpeed : immediate.Speed;
    }
    else if (settings.NaturalIdealSettings[kCAMAXIS_Azimuth].Enabled && ideals)
    {
        d = WrapAngle180(NaturalIdealDelta(kCAMAXIS_Azimuth));
        speed = settings.NaturalIdealSettings[kCAMAXIS_Azimuth].Speed;
    }
    else
    {
        inputMode = true;
        float f = settings.StrafingFactor;
        // Trailing: the yaw is the bearing at which the moved target sees the unmoved camera. A
        // factor of 0 takes that bearing, so the camera only turns after the target; nearer to 1
        // it keeps its azimuth and travels along.
        if (settings.EnableTargetChase && f < 1.0f && !IsLooking(m_yawInput))
        {
            const float yaw = std::atan2(cameraPosition.x - targetPosition.x, cameraPosition.z - targetPosition.z) *
                              kCameraDegreesPerRadian;
            base = std::fabs(yaw - m_pose.azimuth) > 0.005f ? yaw : m_pose.azimuth;
            // Brings both angles to the same side of the seam before they are mixed. Base 170 and
            // azimuth -170 become -190 and -170, whose middle is -180; unshifted it would be 0, on
            // the opposite side of the target.
            if ((base >= 0.0f) != (m_pose.azimuth >= 0.0f) && std::fabs(base) > 90.0f &&
                std::fabs(m_pose.azimuth) > 90.0f)
                base += base >= 0.0f ? -360.0f : 360.0f;
            const Range<float>& facing = settings.StrafingLerpFacingRange;
            Entity* entity = GetCurrentTarget().GetTargetEntity();
            CoTransform* transform = entity ? entity->GetTransform() : nullptr;
            CoCamera* camera = GetCamera();
            if (facing.max - facing.min > 0.0f && transform && camera)
            {
                const vec3 forward = quat::Rotate(transform->GetWorldRotation(), vec3(0.0f, 0.0f, 1.0f));
                vec3 view = quat::Rotate(camera->GetWorldRotation(), vec3(0.0f, 0.0f, -1.0f));
                view.y = 0.0f;
                vec3::Normalize(view);
                const float dot = Dot(forward, view);
                // The dot nears 1 when the target faces the way the camera looks. With a range of
                // 0 to 1, a factor of 0.8 and a minimum of 0.2, a dot of 0.5 gives 0.5.
                if (dot > facing.min)
                {
                    const float t = std::min((dot - facing.min) / (facing.max - facing.min), 1.0f);
                    f = (1.0f - t) * f + t * settings.MinStrafingFactor;
                }
            }
            base = (1.0f - f) * base + f * m_pose.azimuth;
        }
        d = LookInputSpeed(kCAMAXIS_Azimuth) * m_yawInput;
    }
    MoveAxis(kCAMAXIS_Azimuth, d, speed, dt, inputMode, m_yawInput, m_pose.azimuth, base);
    // Applied after MoveAxis so that it holds for sprung and direct motion alike; -1 switches it
    // off.
    if (settings.YawClamp != -1.0f)
        m_pose.azimuth = ClampAngleToArc(m_pose.azimuth, -settings.YawClamp, settings.YawClamp);
}

void CoGameCameraController::UpdateAltitude(float dt)
{
    const CameraSettings& settings = GetCurrentSettings();
    const TransientIdealSpherical& immediate = settings.ImmediateIdealSettings[kCAMAXIS_Altitude];
    const bool ideals = m_hint.active || !(immediate.Reached && IsLooking(m_pitchInput));
    float d = 0.0f;
    float speed = 1.0f;
    bool inputMode = false;
    if (immediate.Enabled && ideals)
    {
        d = ImmediateIdealStep(kCAMAXIS_Altitude, dt);
        speed = m_hint.active ? CameraHintAltitudeSpeed : immediate.Speed;
    }
    else if (settings.NaturalIdealSettings[kCAMAXIS_Altitude].Enabled && ideals)
    {
        d = NaturalIdealDelta(kCAMAXIS_Altitude);
        speed = m_avoidActive ? kAvoidanceSpeed : settings.NaturalIdealSettings[kCAMAXIS_Altitude].Speed;
    }
    else
    {
        inputMode = true;
        // 1.875 is 0.25 * 7.5, the same stick factors as in LookInputSpeed.
        d = (m_mouseInput ? 1.0f : settings.SphericalSprings[kCAMAXIS_Altitude].Enabled ? 1.875f : 0.25f) *
            m_pitchInput;
    }
    MoveAxis(kCAMAXIS_Altitude, d, speed, dt, inputMode, m_pitchInput, m_pose.altitude, m_pose.altitude);
}

void CoGameCameraController::UpdateManualControl()
{
    const bool pitching = std::fabs(m_pitchInput) > 0.01f;
    // A pitch set by hand is kept while the target stands still and given up when it moves without
    // pitch input. Until then AltitudeObstacleAvoidance stays off.
    if (pitching || TargetMoves())
        m_manualAltitude = pitching;
}

void CoGameCameraController::AltitudeObstacleAvoidance()
{
    const CameraSettings& settings = GetCurrentSettings();
    m_avoidActive = false;
    if (!settings.UseAltitudeObstacleAvoidance || m_manualAltitude)
        return;
    const IdealSpherical& radius = settings.NaturalIdealSettings[kCAMAXIS_Radius];
    const float reach = radius.Enabled ? std::min(4.0f, radius.Ideal) : 4.0f;
    // The radius is the one last placed, so a wall that pulled the camera in is what triggers
    // this. The test for more than 1 keeps the division below from reaching zero.
    if (m_pose.radius < reach && reach > 1.0f)
    {
        m_avoidActive = true;
        const float g = (Clamp(m_pose.radius, 1.0f, reach) - 1.0f) / (reach - 1.0f);
        const float natural = settings.NaturalIdealSettings[kCAMAXIS_Altitude].Ideal;
        // Runs from the natural altitude at full reach to -60 at radius 1. With reach 4, radius
        // 2.5 and natural -10, g is 0.5 and the limit -10 + 0.75 * -50 = -47.5.
        m_avoidLimit = natural + (1.0f - g * g) * (-60.0f - natural);
    }
}

void CoGameCameraController::UpdateTerrainPitch(float dt)
{
    const CameraSettings& settings = GetCurrentSettings();
    float pitch = 0.0f;
    if (settings.EnableHeavyMetalDisc && !FromHintActive())
    {
        const vec2 slope = SampleGroundSlope(m_targets[kTARGET_Primary].GetPosition());
        const vec3 h = SphericalToCartesian(1.0f, m_pose.azimuth, 0.0f);
        // h points level from the target to the camera, and slope.y holds the slope along z, so
        // the sum is the ground's rise towards the camera; positive means the view goes downhill.
        // A rise of 0.5 gives 26.6 degrees, times 0.66 about 17.5, which ToCameraOffset subtracts
        // to lift the camera.
        pitch = std::atan(slope.x * h.x + slope.y * h.z) * kCameraDegreesPerRadian * 0.66f;
        pitch *= pitch > 0.0f ? settings.DownHillHMDPitchScale : settings.UpHillHMDPitchScale;
        pitch = Clamp(pitch, settings.HMDPitchRange.min, settings.HMDPitchRange.max);
    }
    m_terrainPitch.target = pitch;
    Spring::Step(m_terrainPitch, dt);
    // Ends the spring's long tail, so that a pitch returning to 0 really becomes 0.
    if (std::fabs(m_terrainPitch.value - pitch) <= 0.001f)
    {
        m_terrainPitch.value = pitch;
        m_terrainPitch.velocity = 0.0f;
    }
}

vec2 CoGameCameraController::SampleGroundSlope(const vec3& point)
{
    ICameraCollision* collision = Collision();
    const s32 ci = RoundCell(point.x / kSlopeCell);
    const s32 cj = RoundCell(point.z / kSlopeCell);
    float sumX = 0.0f, sumZ = 0.0f, sumW = 0.0f;
    for (s32 i = ci - kSlopeReach; i <= ci + kSlopeReach; ++i)
        for (s32 j = cj - kSlopeReach; j <= cj + kSlopeReach; ++j)
        {
            const float cx = kSlopeCell * float(i), cz = kSlopeCell * float(j);
            const float distSquared = (point.x - cx) * (point.x - cx) + (point.z - cz) * (point.z - cz);
            if (distSquared >= kSlopeReachSquared)
                continue; // the weight below is 0 from 15 units on
            // Falls with the square root of the distance: 1 at the point, 0.5 at 3.75 units, 0 at
            // 15.
            const float w1 = 1.0f - Clamp(std::sqrt(std::sqrt(distSquared) * 0.06666667f), 0.0f, 1.0f);
            if (w1 == 0.0f)
                continue;
            ++m_slopeLookups;
            // The low four bits are the index modulo 16 in [0, 16), negative indices included.
            SlopeCell& cell = m_slopeCache[(u32(i) & 15u) * 16u + (u32(j) & 15u)];
            // Cells 16 apart share an entry, and the stored indices tell whose it is. The window
            // spans 11 cells per axis, so the cells of one sample do not evict each other. An
            // entry stays until another cell claims it.
            if (cell.i != i || cell.j != j)
            {
                ++m_slopeQueries;
                cell.i = i;
                cell.j = j;
                vec3 normal;
                float height = 0.0f;
                if (collision && collision->GroundPoint(vec3(cx, point.y + 12.0f, cz), normal, height))
                {
                    cell.slopeX = Clamp(SlopeOf(normal.x, normal.y), -2.0f, 2.0f);
                    cell.slopeZ = Clamp(SlopeOf(normal.z, normal.y), -2.0f, 2.0f);
                    cell.height = height;
                }
                else
                {
                    cell.slopeX = cell.slopeZ = 0.0f;
                    // A height this far off makes the second weight 0, so a cell without ground
                    // does not count as flat ground.
                    cell.height = 1e9f;
                }
            }
            // Full weight up to 6 units of height difference, 0.5 at 9 and none from 12 on, which
            // leaves out roofs and pits near the target.
            const float w2 = Clamp((std::fabs(cell.height - point.y) - 12.0f) / -6.0f, 0.0f, 1.0f);
            const float w = w1 * w2;
            sumX += w * cell.slopeX;
            sumZ += w * cell.slopeZ;
            sumW += w;
        }
    // Besides preventing a division by zero, the floor of 12 fades the slope where little ground
    // was found: a total weight of 3 on a slope of 1 yields 0.25.
    const float divisor = std::max(sumW, 12.0f);
    return vec2(sumX / divisor, sumZ / divisor);
}

void CoGameCameraController::StepAzimuthToIdeal(float ideal, float speed)
{
    // Wrapping picks the shorter way round. From 170 to an ideal of -170, d is 340, wrapped to
    // -20; speed 0.5 halves it and the azimuth lands on 180. A speed of 1 or more arrives in a
    // single call.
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
