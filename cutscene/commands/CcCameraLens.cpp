/*
 * Two cutscene commands that change camera lens values: one swaps the render camera's clip planes
 * and puts them back when it is destroyed, the other blends five depth-of-field values over time.
 * The blend lives in m_start, m_rate and m_elapsed: Start fills them and runs a first Update,
 * Update advances the time and writes the camera, and GetWeight turns the time into the factor
 * that Update and ApplyToClimate share. Start therefore has to run before either of them.
 * kSettings and ReadDepthOfField use one order for the five values, so an index means the same
 * setting in both.
 */
#include "cutscene/commands/CcCameraLens.h"

#include "cutscene/commands/CcCameraCommands.h"
#include "cutscene/commands/CommandMeta.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CoCamera.h"
#include "render/RenderSettings.h"
#include "sim/Entity.h"

#include <algorithm>
#include <cmath>

namespace
{
// The camera's five depth-of-field values in the attributes' order.
void ReadDepthOfField(const CoCamera& camera, float (&out)[5])
{
    out[0] = camera.DOFNearPlane;
    out[1] = camera.DOFFarPlane;
    out[2] = camera.DOFFocusPlane;
    // The camera's DOFFocusedRange is the counterpart of the command's DOFFocusRange, fourth in
    // kSettings.
    out[3] = camera.DOFFocusedRange;
    out[4] = camera.DOFBlurScale;
}

// Keeps a depth-of-field distance from falling in front of the near clip plane: with the clip at
// 0.5, a value of 0.2 becomes 0.5 and 8 stays 8.
float AtLeastNearClip(float value, float nearClip) { return value > nearClip ? value : nearClip; }
} // namespace

// Goes through the reference taken in Start instead of asking for the render camera again, so the
// saved planes return to the camera they were read from even if another one renders by now. If
// that camera is gone, there is nothing to restore.
CcCameraSetNearPlane::~CcCameraSetNearPlane()
{
    Entity* entity = m_camera.Get();
    CoCamera* camera = IsStarted() && entity != nullptr ? entity->GetComponent<CoCamera>() : nullptr;
    if (camera != nullptr)
    {
        camera->SetNearPlane(m_savedNear);
        camera->SetFarPlane(m_savedFar);
        camera->Invalidate();
    }
}

void CcCameraSetNearPlane::Start()
{
    Entity* entity = CameraManager::Get().GetRenderCamera();
    CoCamera* camera = entity != nullptr ? entity->GetComponent<CoCamera>() : nullptr;
    if (camera == nullptr)
        return;
    EntityRef::FromObject(entity, m_camera);
    // Both planes are read before either is set; otherwise the destructor would restore this
    // command's own values.
    m_savedNear = camera->GetNearPlane();
    m_savedFar = camera->GetFarPlane();
    // A near plane of 0 or less would make the projection degenerate: it stays as it is.
    if (NearPlane > 0.0f && std::isfinite(NearPlane))
        camera->SetNearPlane(NearPlane);
    // The far plane moves even when NearPlane was rejected above.
    camera->SetFarPlane(4096.0f);
    camera->Invalidate();
}

void CcCameraSetNearPlane::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Set Camera Near Plane", "Sets the near clip plane of the camera.", "Camera");
    DeclareCommandAttribute<float>(list, "NearPlane", QUILL_MEMBER_POSITION(CcCameraSetNearPlane, NearPlane),
                                   "The value of the near plane.", "Numeric:float");
}

void CcCameraDOF::Start()
{
    CutsceneClimateCheat::Start();
    CoCamera* camera = CutsceneCamera::GetLens();
    // The cutscene camera is the fallback source: the player's camera replaces it only if both the
    // entity and its CoCamera exist. With no source at all, m_start keeps its defaults.
    const CoCamera* source = camera;
    if (UsePlayerCamera)
        if (Entity* player = CameraManager::Get().GetPlayerCameraEntity())
            if (const CoCamera* playerCamera = player->GetComponent<CoCamera>())
                source = playerCamera;
    if (source != nullptr)
        ReadDepthOfField(*source, m_start);
    if (!FadeIn)
    {
        // Blend back from the given settings to the source's.
        float current[5] = {2.5f, 800.0f, 8.5f, 0.75f, 0.4f};
        if (camera != nullptr)
            ReadDepthOfField(*camera, current);
        // Swaps the two ends of the blend, so Update can run the same way in both directions. With
        // DOFFarPlane 100 and a source at 800, m_start becomes 100 and the attribute 800. The
        // attributes are overwritten, so after this loop they no longer hold the authored values.
        for (int i = 0; i < 5; ++i)
        {
            float& target = this->*kSettings[i];
            const float given = target >= 0.0f ? target : current[i];
            target = m_start[i];
            m_start[i] = given;
        }
    }
    // A negative duration would never complete: it applies at once.
    if (Duration > 0)
    {
        // Duration counts frames at 30 per second while m_elapsed counts seconds: 60 frames give a
        // rate of 0.5, and the weight reaches 1 after 2 seconds.
        m_rate = 30.0f / float(Duration);
        m_elapsed = 0.0f;
    }
    else
    {
        m_rate = 30.0f;
        m_elapsed = kCutsceneFrameSeconds;
    }
    // Writes the blend's first values at once, without advancing the time.
    Update(0.0f);
}

float CcCameraDOF::GetWeight() const { return std::clamp(m_elapsed * m_rate, 0.0f, 1.0f); }

void CcCameraDOF::Update(float dt)
{
    // Time advances before the camera check, so the command still completes when there is no
    // camera.
    m_elapsed += dt;
    CoCamera* camera = CutsceneCamera::GetLens();
    if (camera == nullptr)
        return;
    const float t = GetWeight();
    float value[5];
    for (int i = 0; i < 5; ++i)
    {
        const float target = this->*kSettings[i];
        // A far plane going from 800 to 100 stands at 0.25 * 100 + 0.75 * 800 = 625 when the
        // weight is 0.25. A negative target holds the start value.
        value[i] = target >= 0.0f ? t * target + (1.0f - t) * m_start[i] : m_start[i];
    }
    const float nearClip = camera->GetNearPlane();
    camera->DOFNearPlane = AtLeastNearClip(value[0], nearClip);
    camera->DOFFarPlane = AtLeastNearClip(value[1], nearClip);
    camera->SetDOFFocusPlane(value[2]);
    camera->DOFFocusedRange = value[3];
    camera->SetDOFBlurScale(value[4]);
}

// Scales the climate's offsets towards 0 and its blur multiplier towards 1, the values at which
// they change nothing. At w = 0.25 a multiplier of 2 becomes 0.25 + 0.75 * 2 = 1.75. When fading
// out, w falls from 1 to 0 and the climate's settings return.
void CcCameraDOF::ApplyToClimate(float, WeatherLighting&, FogSettings&, PostSettings& post, PerfSettings&)
{
    if (!DiscardClimateDOF)
        return;
    const float b = GetWeight();
    const float w = FadeIn ? b : 1.0f - b;
    post.DOFFocusRangeOffset *= 1.0f - w;
    post.DOFPlaneOffsets = post.DOFPlaneOffsets * (1.0f - w);
    post.DOFBlurMultiplier = w + (1.0f - w) * post.DOFBlurMultiplier;
}

void CcCameraDOF::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Camera DOF", "Chages the DOF settings on the camera.", "Camera");
#define QUILL_DOF(m) #m, QUILL_MEMBER_POSITION(CcCameraDOF, m)
    DeclareCommandAttribute<float>(list, QUILL_DOF(DOFNearPlane), "The the near plane for DOF.", "Numeric:float:-1.f");
    DeclareCommandAttribute<float>(list, QUILL_DOF(DOFFarPlane), "The the far plane for DOF.", "Numeric:float:-1.f");
    DeclareCommandAttribute<float>(list, QUILL_DOF(DOFFocusPlane), "The the distance at which the DOF is focused.",
                                   "Numeric:float:-1.f");
    DeclareCommandAttribute<float>(list, QUILL_DOF(DOFFocusRange),
                                   "The range from the focal plane that's kept in perfect focus.",
                                   "Numeric:float:-1.f");
    DeclareCommandAttribute<float>(list, QUILL_DOF(DOFBlurScale), "How much to blur the scene from DOF.",
                                   "Numeric:float:-1.f");
    DeclareCommandAttribute<s32>(list, QUILL_DOF(Duration), "How long (in frames) to interpolate DOF settings",
                                 "Numeric:int:30");
    DeclareCommandAttribute<bool>(list, QUILL_DOF(FadeIn), "Fade in (true) or out (false) from these properites",
                                  "Boolean:bool:true");
    DeclareCommandAttribute<bool>(list, QUILL_DOF(UsePlayerCamera), "Interpolate starting with the player camera.",
                                  "Boolean:bool:true");
    DeclareCommandAttribute<bool>(list, QUILL_DOF(DiscardClimateDOF),
                                  "Ignore (fade out) the current climate's DOF settings", "Boolean:bool:true");
#undef QUILL_DOF
}

QUILL_RTTI_DEFINE(CcCameraSetNearPlane, CutsceneCommand, MemoryTag::Object, RTTICreate<CcCameraSetNearPlane>,
                  &CcCameraSetNearPlane::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CcCameraDOF, CutsceneCommand, MemoryTag::Object, RTTICreate<CcCameraDOF>,
                  &CcCameraDOF::DeclareAttributes, nullptr)
