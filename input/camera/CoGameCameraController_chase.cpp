/*
 * Advances the camera through a frame and puts it into the world. The state ticks hand the frame
 * time to ChaseStep, which cuts it into sub-steps; each refreshes the targets, moves the pose on
 * its three axes, turns the pose into a desired position, lets Collide pull that in and ends in
 * PlaceCamera. PlaceCamera reads the pose back from the position reached, so the next sub-step
 * starts from where obstacles left the camera. Whether a sub-step collided is carried in
 * m_collidedLast to the next target update.
 */
#include "input/camera/CoGameCameraController.h"

#include "core/MathUtil.h"
#include "core/Quat.h"
#include "input/camera/CameraCollision.h"
#include "input/camera/CoCamera.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/StateMachine.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kPanProbeRadius = 0.8f;
constexpr float kMinHeightAboveReference = 0.75f;

// Shared by the controllers of all worlds, which is why the world is passed to it; while null, no
// floor is applied.
CoGameCameraController::ReferenceHeightOfWorld s_referenceHeight = nullptr;

CoGameCameraController* ChaseOwner(const LW::State* state)
{
    return static_cast<CoGameCameraController*>(state->GetOwnerComponent());
}
} // namespace

void CoGameCameraController::SetReferenceHeightLookup(ReferenceHeightOfWorld lookup)
{
    s_referenceHeight = lookup;
}

// Leaving State_Hover runs this too, since it inherits the exit: a manually held altitude does not
// outlast either state.
void CoGameCameraController::State_Chase::OnExit()
{
    ChaseOwner(this)->m_manualAltitude = false;
}

void CoGameCameraController::State_Chase::Tick(float dt)
{
    ChaseOwner(this)->ChaseStep(dt);
}

void CoGameCameraController::State_Hover::Tick(float dt)
{
    CoGameCameraController* owner = ChaseOwner(this);
    dt = std::min(dt, 1.0f);
    while (dt > 0.0f)
    {
        // Cut here as well as in ChaseStep because the offset below follows the altitude of each
        // step; a step of at most 0.1 s passes through SplitFrame in one piece.
        const float h = std::min(dt, kMaxSubStep);
        dt = dt - h < 1e-6f ? 0.0f : dt - h;
        owner->ChaseStep(h);
        if (!owner->GetCurrentTarget().GetTargetEntity())
            continue;
        // Altitude is negative above the target. At 0 the offset is (0, 3, 0), at -30 e is 1 and
        // the offset (0, 2, 1), at -60 it is (0, 1, 2).
        const float e = -owner->m_placed.altitude / 30.0f;
        const vec3 offset(0.0f, 3.0f - e, e);
        if (owner->m_currentSlot >= 0)
            owner->m_slots[owner->m_currentSlot].TargetOffsets[kTARGET_Primary] = offset;
        owner->m_targets[kTARGET_Primary].SetOffset(offset);
        owner->m_targets[kTARGET_Primary].SetScreenSpace(false);
    }
}

u32 CoGameCameraController::SplitFrame(float dt, float* steps, u32 capacity)
{
    // 0.25 s becomes 0.1, 0.1 and 0.05; zero or negative time gives no step. Time beyond the
    // capacity is dropped, so a caller needs room for ten steps to cover a full second.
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

void CoGameCameraController::UpdateTargets(float dt, bool snap)
{
    const CameraSettings& settings = GetCurrentSettings();
    const bool looking = CurrentTime() - m_lastLookTime <= InputHoldTime;
    for (s32 index = 0; index < kTARGET_Num; ++index)
    {
        CameraTarget& target = m_targets[index];
        CameraTargetPanning mode = settings.TargetPanningOverride;
        if (mode == kCTP_Default && index == kTARGET_Primary)
        {
            // Room to the sides decides whether the primary target may pan at all.
            ICameraCollision* collision = Collision();
            const vec3 probe = target.GetSmoothedPosition() + vec3(0.0f, target.GetCurrentOffset().y, 0.0f);
            if (collision && collision->OverlapSphere(probe, kPanProbeRadius))
                mode = kCTP_None;
        }
        target.SetPanningMode(mode);
        // A velocity left from panning the other way would carry the target to the side the mode
        // forbids.
        if ((mode == kCTP_Right && target.GetPanVelocity() < 0.0f) ||
            (mode == kCTP_Left && target.GetPanVelocity() > 0.0f))
            target.SetPanVelocity(0.0f);
        target.Update(dt, looking, m_collidedLast, snap);
    }
    if (m_hint.active)
    {
        KeepHintTargetOnViewAxis();
        m_hint.target.Update(dt, looking, m_collidedLast, snap);
    }
}

void CoGameCameraController::KeepHintTargetOnViewAxis()
{
    CoCamera* camera = GetCamera();
    if (!camera || !m_hint.usesFrom || !m_hint.snapped || m_hint.hasEntity)
        return;
    const vec3 eye = camera->GetWorldPosition();
    const vec3 forward = quat::Rotate(camera->GetWorldRotation(), vec3(0.0f, 0.0f, -1.0f));
    // With the eye at the origin looking down -z and the primary at (2, 0, -8), the depth is 8 and
    // the point goes to (0, 0, -8): only the distance follows the primary, not the direction.
    const float depth = Dot(forward, m_targets[kTARGET_Primary].GetFinalPosition() - eye);
    if (std::fabs(Dot(forward, m_hint.target.GetFinalPosition() - eye) - depth) > 0.001f)
        m_hint.target.SetTargetPosition(eye + forward * depth, true);
}

void CoGameCameraController::ChaseStep(float dt)
{
    dt = std::min(dt, 1.0f);
    if (m_hint.active && m_hint.hasEntity && !m_hint.entity.Get())
        ClearCameraHint();
    m_timeInSlot += dt;
    CoCamera* camera = GetCamera();
    if (!camera)
        return;
    float steps[16];
    const u32 count = SplitFrame(dt, steps, 16);
    for (u32 step = 0; step < count; ++step)
    {
        const float h = steps[step];
        const vec3 start = camera->GetWorldPosition();
        UpdateTargets(h, false);
        UpdateManualControl();
        const vec3 framed = GetCurrentTarget().GetFinalPosition();
        if (m_hint.active)
            UpdateHintIdeals();
        // The order matters: avoidance sets the limit UpdateAltitude reads, and the terrain pitch
        // is measured along the azimuth just moved, before ToCameraOffset applies it.
        AltitudeObstacleAvoidance();
        UpdateRadius(h);
        UpdateAzimuth(h, start, framed);
        UpdateAltitude(h);
        UpdateTerrainPitch(h);

        vec3 desired = framed + ToCameraOffset(m_pose);
        if (MaxAbsComponent(desired - start) < 0.005f)
            desired = start;
        vec3 placed = desired;
        bool collided = GetCurrentSettings().EnableCollision && Collide(framed, desired, placed);
        float reference = 0.0f;
        if (s_referenceHeight && s_referenceHeight(GetOwner()->GetWorld(), reference) &&
            placed.y < reference + kMinHeightAboveReference)
        {
            placed.y = reference + kMinHeightAboveReference;
            collided = true;
        }
        m_collidedLast = collided;
        // Overrides collision and floor, so the view stays on the hint's point; only the minimum
        // distance to the target still applies after it.
        if (m_hint.active && m_hint.usesFrom && m_hint.snapped)
            placed = m_hint.from;
        placed = KeepAwayFromTarget(placed, framed, desired);
        PlaceCamera(placed, framed);
        // The first sub-step uses up the look input; left standing, it would be applied three
        // times in a 0.3 s frame.
        m_yawInput = 0.0f;
        m_pitchInput = 0.0f;
    }
    m_yawInput = 0.0f;
    m_pitchInput = 0.0f;
}

bool CoGameCameraController::Collide(const vec3& target, const vec3& desired, vec3& placed)
{
    const CoCamera* camera = GetCamera();
    const CameraSettings& settings = GetCurrentSettings();
    ICameraCollision* collision = Collision();
    placed = desired;
    if (!camera || !collision || !settings.EnableCollision)
        return false;
    const float n = camera->GetNearPlane();
    // The camera is turned to look at the target where it is placed.
    const vec3 forward = vec3::GetNormalized(target - desired);
    vec3 probe = desired + forward * n;
    // Without this setting an object between target and camera is ignored as long as the probe
    // sphere at the near plane touches nothing.
    if (!settings.CollideWithObscuringObjects && !collision->OverlapSphere(probe, kProbeRadius))
        return false;
    float fraction = 1.0f;
    if (!collision->SweepSphere(target, probe, kProbeRadius, fraction))
        return false;
    const vec3 along = probe - target;
    const float length = along.Length();
    // With the probe 4 units out and a hit at fraction 0.5, it moves to 2 units; a near plane of
    // 0.1 then puts the camera at 2.1. A hit right at the target still leaves the probe 0.3 units
    // away.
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

void CoGameCameraController::PlaceCamera(const vec3& position, const vec3& target)
{
    const Pose placed = FromCameraOffset(position - target);
    // Changes below 0.005 on all three axes keep the old pose, so rounding in the conversion does
    // not make a resting camera creep.
    if (std::fabs(placed.radius - m_placed.radius) >= 0.005f || std::fabs(placed.azimuth - m_placed.azimuth) >= 0.005f ||
        std::fabs(placed.altitude - m_placed.altitude) >= 0.005f)
        m_placed = placed;
    m_pose = m_placed;
    CoCamera* camera = GetCamera();
    if (!camera)
        return;
    quat rotation = camera->GetWorldRotation();
    const vec3 direction = target - position;
    if (direction.LengthSquared() > 0.00001999989945f)
    {
        const vec3 back = -vec3::GetNormalized(direction);
        rotation = quat::FromMatrix(mat4::FromDirectionAndUp(vec3(0.0f, 1.0f, 0.0f), back));
        quat::Normalize(rotation);
    }
    ApplyShakeOffset();
    const CameraSettings& settings = GetCurrentSettings();
    // The pose above is tracked even so; only the transform written to the camera is replaced.
    if (settings.UseFixedCamPos)
    {
        vec3 fixed = settings.FixedCamPos;
        if (settings.UnlockFixedCamYAxis)
            fixed.y = position.y;
        const vec3& r = settings.FixedCamRot;
        const Euler angles(r.x, WrapAngle180(r.y), r.z);
        camera->SetWorldTransform(fixed, Euler::ToQuat(angles));
        return;
    }
    camera->SetWorldTransform(position, rotation);
}
