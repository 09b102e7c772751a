/*
 * Runs a camera hint from start to end and snaps the camera to its ideal pose. BeginHint copies
 * the primary target and stores the request; UpdateHintIdeals then turns it into immediate ideals
 * of the current slot, which the axis updates follow like any other ideal. A hint that leaves the
 * framed target alone ends itself once reached, while one that replaces it lasts until
 * ClearCameraHint hands the view back. SnapToIdeal skips the motion and places the camera where
 * the ideals lead.
 */
#include "input/camera/CoGameCameraController.h"

#include "core/Quat.h"
#include "input/camera/CoCamera.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

#include <cmath>

void CoGameCameraController::SetCameraHint(Entity* entity, const vec3& lookAt, const vec3& from, bool replaceTarget,
                                           bool useFrom, float fieldOfView, bool allowInput)
{
    if (!GetCurrentSettings().AllowCameraHint)
        return;
    // Zero means the hint leaves the field of view as it is.
    if (fieldOfView != 0.0f)
        SetFieldOfView(fieldOfView);
    BeginHint(entity, lookAt, from, replaceTarget, useFrom, allowInput);
}

void CoGameCameraController::BeginHint(Entity* entity, const vec3& lookAt, const vec3& from, bool replaceTarget,
                                       bool useFrom, bool allowInput)
{
    // A new hint overwrites a running one in place, without the glide back that ClearCameraHint
    // makes.
    m_hint.active = true;
    EntityRef::FromObject(entity, m_hint.entity);
    m_hint.hasEntity = entity != nullptr;
    m_hint.lookAt = lookAt;
    m_hint.from = from;
    m_hint.replacesTarget = replaceTarget;
    m_hint.usesFrom = useFrom;
    m_hint.allowsInput = allowInput;
    m_hint.snapped = false;
    m_hint.reached = false;
    // Starting from a copy of the primary lets a replacing hint glide from the point framed now. A
    // hint that does not replace the target is set at once instead, because its target only gives
    // a direction.
    m_hint.target = m_targets[kTARGET_Primary];
    if (replaceTarget)
    {
        if (entity)
            m_hint.target.SetTargetEntity(entity, false);
        else
            m_hint.target.SetTargetPosition(lookAt, false);
        m_hint.target.SetPanningMode(kCTP_Default);
        m_hint.target.SetScreenSpace(false);
    }
    else if (entity)
        m_hint.target.SetTargetEntity(entity, true);
    else
    {
        m_hint.target.SetOffset(vec3());
        m_hint.target.SetScreenSpace(false);
        m_hint.target.SetTargetPosition(lookAt, true);
    }
    if (useFrom)
        m_terrainPitch.value = m_terrainPitch.target = m_terrainPitch.velocity = 0.0f;
}

void CoGameCameraController::SetCameraHintFromSourceCamera(Entity* source, bool allowInput, float scale)
{
    (void)scale; // the snap below leaves every speed scale at 1
    CoCamera* camera = source ? source->GetComponent<CoCamera>() : nullptr;
    if (!camera)
        return;
    const vec3 position = camera->GetWorldPosition();
    const vec3 forward = quat::Rotate(camera->GetWorldRotation(), vec3(0.0f, 0.0f, -1.0f));
    // Brings the primary target up to date without passing time, before BeginHint copies it.
    m_targets[kTARGET_Primary].Update(0.0f, false, false, true);
    const float reach = GetCurrentSettings().NaturalIdealSettings[kCAMAXIS_Radius].Ideal;
    SetCameraHint(nullptr, position + forward * reach, position, true, true, camera->GetFieldOfView(), allowInput);
    SnapToIdeal();
}

void CoGameCameraController::ClearCameraHint()
{
    if (!m_hint.active)
        return;
    if (m_hint.replacesTarget)
    {
        // Snapped to where the hint framed, then gliding back to what it framed before: its
        // entity, or without one its own point.
        CameraTarget& primary = m_targets[kTARGET_Primary];
        Entity* entity = m_currentSlot >= 0 ? m_slots[m_currentSlot].TargetEntities[kTARGET_Primary].Get() : nullptr;
        if (entity == nullptr)
            entity = primary.GetTargetEntity();
        // Read before the next call overwrites the primary's position with the hint's.
        const vec3 own = primary.GetPosition();
        primary.SetTargetPosition(m_hint.target.GetFinalPosition(), true);
        if (entity != nullptr)
            primary.SetTargetEntity(entity, false);
        else
            primary.SetTargetPosition(own, false);
    }
    m_hint.active = false;
    m_hint.entity.Release();
    SetFieldOfView(GetCurrentSettings().FieldOfView);
    ResetImmediateIdeals();
}

void CoGameCameraController::UpdateHintIdeals()
{
    if (m_currentSlot < 0)
        return;
    const vec3 p0 = GetCurrentTarget().GetFinalPosition();
    vec3 v;
    // Seen from a point, the pose is that point relative to the framed one. Otherwise the camera
    // goes to the far side of the framed point: with that at the origin and the look-at point at
    // (0, 0, -10), v is (0, 0, 10), azimuth and altitude are 0, and the camera looks across the
    // target at the hint.
    if (m_hint.usesFrom)
        v = m_hint.from - p0;
    else
        v = p0 - (m_hint.replacesTarget ? m_targets[kTARGET_Secondary] : m_hint.target).GetFinalPosition();
    const Pose pose = FromCameraOffset(v);
    TransientIdealSpherical* ideals = m_slots[m_currentSlot].ImmediateIdealSettings;
    ideals[kCAMAXIS_Azimuth].Enabled = true;
    ideals[kCAMAXIS_Azimuth].Ideal = pose.azimuth;
    ideals[kCAMAXIS_Altitude].Enabled = true;
    ideals[kCAMAXIS_Altitude].Ideal = pose.altitude;
    if (m_hint.usesFrom)
    {
        ideals[kCAMAXIS_Radius].Enabled = true;
        ideals[kCAMAXIS_Radius].Ideal = pose.radius;
    }
    // The flag lets this happen once per hint; a replacing hint stays active after it.
    if (!m_hint.reached && ImmediateIdealsReached())
    {
        m_hint.reached = true;
        if (!m_hint.replacesTarget)
            ClearCameraHint();
    }
}

bool CoGameCameraController::ImmediateIdealsReached() const
{
    const TransientIdealSpherical* ideals = GetCurrentSettings().ImmediateIdealSettings;
    if (!ideals[kCAMAXIS_Azimuth].Enabled && !ideals[kCAMAXIS_Altitude].Enabled)
        return false;
    const float tolerances[kCAMAXIS_Num] = {2.0f, m_hint.active ? CameraHintAzimuthTolerance : 5.0f,
                                            m_hint.active ? CameraHintAltitudeTolerance : 5.0f};
    const float current[kCAMAXIS_Num] = {m_pose.radius, m_pose.azimuth, m_pose.altitude};
    for (s32 axis = 0; axis < kCAMAXIS_Num; ++axis)
    {
        if (!ideals[axis].Enabled)
            continue;
        float d = current[axis] - ideals[axis].Ideal;
        // 179 against -179 differs by 358, which wraps to -2 and counts as near.
        if (axis == kCAMAXIS_Azimuth)
            d = WrapAngle180(d);
        // Written as a negation so that a NaN difference counts as not reached.
        if (!(std::fabs(d) < tolerances[axis]))
            return false;
    }
    return true;
}

void CoGameCameraController::SnapToIdeal()
{
    for (float& scale : m_speedScale)
        scale = 1.0f;
    if (CoCamera* camera = GetCamera())
    {
        camera->SetFieldOfView(GetFieldOfView());
        camera->Invalidate();
    }
    m_fovBlending = false;
    StopCameraShakes();
    // The first pass moves the camera and pose that the hint's view axis and the terrain pitch are
    // computed from; the second repeats the placement with those values settled.
    for (int pass = 0; pass < 2; ++pass)
    {
        UpdateTargets(0.0f, true);
        PlaceAtIdeal();
    }
}

const vec3& CoGameCameraController::GetHintViewFromPosition() const
{
    // Static because the function returns a reference, which must outlive the call.
    static const vec3 s_none(0.0f, 0.0f, 0.0f);
    return FromHintActive() ? m_hint.from : s_none;
}

void CoGameCameraController::PlaceAtIdeal()
{
    UpdateTerrainPitch(0.0f);
    // The zero-time update above only computes the target pitch; the value jumps there without the
    // spring.
    m_terrainPitch.value = m_terrainPitch.target;
    m_terrainPitch.velocity = 0.0f;
    if (m_hint.active)
    {
        // Set before UpdateHintIdeals, which would otherwise clear a hint that does not replace
        // the target as soon as its ideals are met.
        m_hint.reached = true;
        if (m_hint.usesFrom)
            m_hint.snapped = true;
        UpdateHintIdeals();
    }
    const CameraSettings& settings = GetCurrentSettings();
    auto ideal = [&](s32 axis, float fallback) {
        if (settings.ImmediateIdealSettings[axis].Enabled)
            return settings.ImmediateIdealSettings[axis].Ideal;
        if (settings.NaturalIdealSettings[axis].Enabled)
            return settings.NaturalIdealSettings[axis].Ideal;
        return fallback;
    };
    CameraTarget& current = GetCurrentTarget();
    float behind = 0.0f;
    if (Entity* entity = current.GetTargetEntity())
        if (CoTransform* transform = entity->GetTransform())
        {
            // The target's forward is +z, so this is the direction behind it. A target facing +z
            // gives (0, 0, -1) and an azimuth of 180, which places the camera at its back.
            const vec3 back = quat::Rotate(transform->GetWorldRotation(), vec3(0.0f, 0.0f, -1.0f));
            behind = std::atan2(back.x, back.z) * kCameraDegreesPerRadian;
        }
    Pose pose;
    pose.radius = ideal(kCAMAXIS_Radius, 5.0f);
    pose.azimuth = ideal(kCAMAXIS_Azimuth, behind);
    pose.altitude = ideal(kCAMAXIS_Altitude, -10.0f);
    const vec3 framed = current.GetFinalPosition();
    const vec3 position = FromHintActive() ? m_hint.from : framed + ToCameraOffset(pose);
    PlaceCamera(position, framed);
}
