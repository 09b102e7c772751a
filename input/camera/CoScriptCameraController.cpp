/*
 * Turns a playback clock into a camera pose and lens settings, once per tick. Starting a path
 * resolves it, resets the clock and both blends, places the camera once and leaves the controller
 * idle, so blends have to be set after the start and idle cleared last. While not idle, each tick
 * advances the clock, mixes the two nearest recorded frames, fades against a blend record if one
 * is in range and writes the result to the camera.
 */
#include "input/camera/CoScriptCameraController.h"

#include "core/Log.h"
#include "core/Quat.h"
#include "input/camera/CoCamera.h"
#include "sim/Entity.h"

#include <algorithm>
#include <cmath>

QUILL_RTTI_DEFINE(CoScriptCameraController, CoCameraController, MemoryTag::Object,
                  RTTICreate<CoScriptCameraController>, nullptr, nullptr)

namespace
{
constexpr float kPathFramesPerSecond = 30.0f;

// The two early returns also keep the division from seeing a zero width: when e0 equals e1, one of
// them is taken. With edges 0 and 2 and x 0.5, v is 0.25 and the result 0.15625.
float SmoothStep(float e0, float e1, float x)
{
    if (x <= e0)
        return 0.0f;
    if (x >= e1)
        return 1.0f;
    const float v = (x - e0) / (e1 - e0);
    return 3.0f * v * v - 2.0f * v * v * v;
}

CameraPathSample Interpolate(const CameraPathSample& a, const CameraPathSample& b, float u)
{
    CameraPathSample out;
    out.position = a.position * (1.0f - u) + b.position * u;
    // A quaternion and its negation are the same rotation. Flipping one when the dot product is
    // negative makes the mix take the short way round and keeps near-opposite values from
    // cancelling to almost zero length before the normalize.
    const quat from = quat::Dot(a.rotation, b.rotation) < 0.0f
                          ? quat(-a.rotation.x, -a.rotation.y, -a.rotation.z, -a.rotation.w)
                          : a.rotation;
    out.rotation = quat(from.x * (1.0f - u) + b.rotation.x * u, from.y * (1.0f - u) + b.rotation.y * u,
                        from.z * (1.0f - u) + b.rotation.z * u, from.w * (1.0f - u) + b.rotation.w * u);
    quat::Normalize(out.rotation);
    for (u32 c = 0; c < 4; ++c)
        out.channels[c] = a.channels[c] * (1.0f - u) + b.channels[c] * u;
    return out;
}
} // namespace

const CameraPath* CoScriptCameraController::ResolvePlayable(CameraPathSource*& source)
{
    source = CameraPathSource::Get();
    const CameraPath* path = source && m_path.IsValid() ? source->Resolve(m_path, true) : nullptr;
    // The order matters: the frame count may only be asked once both the source and the path are
    // known to be there.
    const char* why = !source ? "no path source" : !m_path.IsValid() ? "no path" : !path ? "it did not load"
                      : source->GetFrameCount(*path) == 0 ? "it has no frames"
                                                          : nullptr;
    if (!why)
        return path;
    // A path that cannot play would otherwise be asked for again on every tick.
    m_idle = true;
    if (!m_failureLogged)
    {
        const Entity* owner = GetOwner();
        Log::Get().Printf(kLogCamera, kLogWarning, "%s: camera path not played: %s",
                          owner ? owner->GetName().Text() : "script camera", why);
        m_failureLogged = true;
    }
    return nullptr;
}

void CoScriptCameraController::PlayPath(RsRef<CameraPath> path, const mat4& origin, float duration)
{
    // Set before the path is resolved, since ResolvePlayable reads m_path. On failure the new path
    // and origin stay, while clock, duration and blends keep their earlier values.
    m_path = path;
    m_origin = origin;
    m_failureLogged = false;
    CameraPathSource* source = nullptr;
    const CameraPath* loaded = ResolvePlayable(source);
    if (!loaded)
        return;
    m_duration = duration > 0.0f ? duration : source->GetDuration(*loaded);
    m_skipNextStep = true;
    m_time = 0.0f;
    m_blends[kBlendIn] = BlendRecord();
    m_blends[kBlendOut] = BlendRecord();
    EvaluateNow();
    m_idle = true;
}

void CoScriptCameraController::Stop()
{
    m_idle = true;
    m_path = RsRef<CameraPath>();
}

void CoScriptCameraController::SetBlend(Blend which, const quat& rotation, const vec3& position, float fieldOfView,
                                        float duration)
{
    // Any value other than kBlendOut selects the blend-in record, so the index stays inside the
    // array.
    BlendRecord& record = m_blends[which == kBlendOut ? kBlendOut : kBlendIn];
    record.duration = duration;
    record.position = position;
    record.rotation = rotation;
    record.fieldOfView = fieldOfView;
    EvaluateNow();
}

void CoScriptCameraController::EvaluateNow()
{
    const bool idle = m_idle;
    m_idle = false;
    Evaluate(0.0f);
    // A path that failed while evaluating stays idle.
    m_idle = m_idle || idle;
}

void CoScriptCameraController::Tick(float dt)
{
    CoCameraController::Tick(dt);
    if (m_idle)
    {
        ApplyShakeOffset();
        return;
    }
    Evaluate(dt);
}

void CoScriptCameraController::Evaluate(float dt)
{
    CoCamera* camera = GetCamera();
    CameraPathSource* source = nullptr;
    const CameraPath* path = ResolvePlayable(source);
    if (!camera || !path)
    {
        ApplyShakeOffset();
        return;
    }
    // The first tick after a start counts as zero time, so the opening frame is shown for a whole
    // tick. Evaluations with dt 0, as from SetBlend, do not use this up.
    if (m_skipNextStep && dt > 0.0f)
    {
        dt = 0.0f;
        m_skipNextStep = false;
    }
    m_time = std::min(m_time + dt, m_duration);

    // At least 1, because ResolvePlayable rejects an empty path; the unsigned frames - 1 below
    // therefore cannot wrap.
    const u32 frames = source->GetFrameCount(*path);
    // The clock can be negative, as m_duration starts at -1 and caps it; the max keeps the
    // conversion to unsigned valid. At 0.05 s f is 1.5, so frames 1 and 2 are mixed half and half.
    const float f = std::max(m_time, 0.0f) * kPathFramesPerSecond;
    const u32 i = u32(std::floor(f));
    const u32 j = std::min(i + 1, frames - 1);
    const CameraPathSample a = source->Sample(*path, float(i) / kPathFramesPerSecond);
    const CameraPathSample b = source->Sample(*path, float(j) / kPathFramesPerSecond);
    m_sample = Interpolate(a, b, f - float(i));
    if (i >= frames - 1)
        m_idle = true; // the last frame: this tick's pose still applies

    vec3 position = m_sample.position.xyz();
    quat rotation = m_sample.rotation;
    float fieldOfView = m_sample.channels[0];
    const float remaining = m_duration - m_time;
    const BlendRecord* record = nullptr;
    float w = 1.0f;
    // Blend-in wins where the two ranges overlap. A duration of 0 never passes this test, as the
    // clock is not below 0 in normal play.
    if (m_time < m_blends[kBlendIn].duration)
    {
        record = &m_blends[kBlendIn];
        w = SmoothStep(0.0f, record->duration, m_time);
    }
    else if (m_blends[kBlendOut].duration > 0.0f && remaining < m_blends[kBlendOut].duration)
    {
        // The upper half of the curve: the path is left at full speed and the record reached at the end.
        record = &m_blends[kBlendOut];
        // With a duration of 1 and 0.5 s remaining, the curve gives 0.84375 and w is 0.6875; with
        // nothing remaining it gives 0.5 and w is 0, the record alone.
        w = 2.0f * (SmoothStep(0.0f, 2.0f * record->duration, record->duration + remaining) - 0.5f);
    }
    if (record)
    {
        position = record->position * (1.0f - w) + position * w;
        rotation = quat::Slerp(record->rotation, rotation, w);
        fieldOfView = record->fieldOfView * (1.0f - w) + fieldOfView * w;
    }

    // Under a parent the pose is local to it and m_origin plays no part; otherwise the origin
    // carries the pose from path space into the world.
    if (camera->GetParent())
        camera->SetLocalTransform(position, rotation);
    else
    {
        mat4 pose = quat::ToMatrix(rotation);
        pose.SetRow(3, position, 1.0f);
        camera->SetWorldMatrix(pose * m_origin);
    }
    ApplyShakeOffset();
    camera->SetFieldOfView(fieldOfView);
    // Only the field of view is blended; the clip planes and AuxScale come straight from the path
    // even during a blend.
    camera->SetNearPlane(m_sample.channels[2]);
    camera->SetFarPlane(m_sample.channels[3]);
    camera->AuxScale = m_sample.channels[1];
}
