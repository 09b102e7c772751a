#include "cutscene/commands/CcDoCameraShake.h"

#include "cutscene/CutsceneHelpers.h"
#include "cutscene/commands/CommandMeta.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CameraShake.h"
#include "input/camera/CoCameraController.h"
#include "sim/Entity.h"

namespace
{
void ShakeCamera(Entity* camera, const CameraShakeData& shake)
{
    if (CoCameraController* controller = camera ? camera->GetComponent<CoCameraController>() : nullptr)
        controller->StartCameraShake(shake);
}
} // namespace

void CcDoCameraShake::Start()
{
    RumbleData rumble;
    rumble.Duration = RumbleDuration * kCutsceneFrameSeconds;
    rumble.LowFrequencyStrength = RumbleLowFreqStrength;
    rumble.HighFrequencyStrength = RumbleHighFreqStrength;
    rumble.Priority = 0.5f;

    CameraShakeData shake;
    shake.Strength = Strength;
    shake.Frequency = 15.0f;
    shake.Duration = Duration * kCutsceneFrameSeconds;
    shake.FadeInTime = FadeInTime * kCutsceneFrameSeconds;
    shake.FadeOutTime = FadeOutTime * kCutsceneFrameSeconds;
    shake.RangeMin = 0.0f;
    shake.RangeMax = 0.0f;
    shake.Movement = vec3(0.5f, 1.0f, 0.5f);
    shake.Rotation = vec3(5.0f, 3.0f, 2.0f);
    shake.ControllerRumble = rumble;

    CameraManager& cameras = CameraManager::Get();
    if (cameras.CutsceneCameraActive)
        // A gone cutscene camera shakes nothing; its controller's own answer decides whether it shakes.
        ShakeCamera(cameras.GetCutsceneCamera(), shake);
    else
        cameras.StartCameraShakeUnranged(shake);
    RumbleData::Play(CutsceneHelpers::GetLocalPlayer(), rumble);
}

void CcDoCameraShake::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Camera Shake", "Does a camera shake on the current player camera (not cutscene camera)",
                "Global");
#define QUILL_SHAKE(m) #m, QUILL_MEMBER_POSITION(CcDoCameraShake, m)
    DeclareCommandAttribute<float>(list, QUILL_SHAKE(Strength), "Strength of camera shake (0.1 - 0.5 is usually good).",
                                   "Numeric:float");
    DeclareCommandAttribute<float>(
        list, QUILL_SHAKE(Duration),
        "Total duration including fade-in and fade-out (specified in frames, whole or fractional)", "Numeric:float");
    DeclareCommandAttribute<float>(list, QUILL_SHAKE(FadeInTime),
                                   "Number of frames (whole or fractional) to fade in over; included in Duration.",
                                   "Numeric:float");
    DeclareCommandAttribute<float>(list, QUILL_SHAKE(FadeOutTime),
                                   "Number of frames (whole or fractional) to fade out over; included in Duration.",
                                   "Numeric:float");
    DeclareCommandAttribute<float>(list, QUILL_SHAKE(RumbleLowFreqStrength),
                                   "Strength of the low frequency controller rumble.", "Numeric:float");
    DeclareCommandAttribute<float>(list, QUILL_SHAKE(RumbleHighFreqStrength),
                                   "Strength of the high frequency controller rumble.", "Numeric:float");
    DeclareCommandAttribute<float>(list, QUILL_SHAKE(RumbleDuration),
                                   "Length of the controller rumble, in frames (default is 0).", "Numeric:float");
#undef QUILL_SHAKE
}

QUILL_RTTI_DEFINE(CcDoCameraShake, CutsceneCommand, MemoryTag::Object, RTTICreate<CcDoCameraShake>,
                  &CcDoCameraShake::DeclareAttributes, nullptr)
