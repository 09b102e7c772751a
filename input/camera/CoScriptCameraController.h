#pragma once

#include "core/Matrix.h"
#include "input/camera/CameraPathSource.h"
#include "input/camera/CoCameraController.h"

// Plays a recorded camera path on its camera: samples it at its own clock, blends in from where
// another camera was and out to where a target stands, places the camera relative to an origin
// and feeds the lens from the path's channels. The controller of the cutscene camera and of the
// players' kill-shot and scripted cameras. While idle it holds the camera where it is and only
// applies shakes. Simulation thread.
class CoScriptCameraController final : public CoCameraController
{
    QUILL_RTTI(CoScriptCameraController)
public:
    enum Blend : u32
    {
        kBlendIn = 0,
        kBlendOut = 1,
    };

    // Ages the shakes; unless idle, advances along the path and places the camera and its lens.
    void Tick(float dt) override;
    bool IsCameraShakeEnabled() const override { return m_shakesEnabled; }

    // Starts the path (waiting while its load is pending) placed by the origin, for the given
    // seconds (its own length when not above 0), and stands the camera on its first frame. The
    // controller stays idle until the caller clears it. A path that fails to load, or has no
    // frames, leaves the controller idle, with one log line.
    void PlayPath(RsRef<CameraPath> path, const mat4& origin, float duration);
    // Fills a blend record and re-evaluates the current time once; a duration of 0 means none.
    void SetBlend(Blend which, const quat& rotation, const vec3& position, float fieldOfView, float duration);

    // The path is finished: idle, and the handle let go.
    void Stop();

    bool IsIdle() const { return m_idle; }
    void SetIdle(bool idle) { m_idle = idle; }
    bool AreShakesEnabled() const { return m_shakesEnabled; }
    void SetShakesEnabled(bool enabled) { m_shakesEnabled = enabled; }
    void SetOrigin(const mat4& origin) { m_origin = origin; }
    RsRef<CameraPath> GetPath() const { return m_path; }
    float GetTime() const { return m_time; }
    float GetDuration() const { return m_duration; }
    const CameraPathSample& GetCurrentSample() const { return m_sample; }

private:
    struct BlendRecord
    {
        float duration = 0.0f;
        vec3 position;
        quat rotation;
        float fieldOfView = 0.0f;
    };

    // The loaded path, or null (idle, logged once per start) when it cannot play.
    const CameraPath* ResolvePlayable(CameraPathSource*& source);
    // Advances by dt and applies the pose; the tick's work after the idle test.
    void Evaluate(float dt);
    // Once with dt 0, idle cleared for the call and restored after.
    void EvaluateNow();

    RsRef<CameraPath> m_path;
    bool m_skipNextStep = false;
    bool m_idle = true;
    bool m_shakesEnabled = false;
    bool m_failureLogged = false;
    float m_time = 0.0f;
    float m_duration = -1.0f;
    CameraPathSample m_sample = {vec4(), quat(), {0.0f, 1.0f, 0.5f, 4096.0f}};
    mat4 m_origin;
    BlendRecord m_blends[2];
};
