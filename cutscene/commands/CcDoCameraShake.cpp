/*
 * Carries out two cutscene commands: one sets whether the cutscene camera accepts shakes, the
 * other shakes a camera and rumbles the local player's pad. Both reach the cutscene camera through
 * the same controller lookup, which gives null when there is no usable camera or controller. The
 * state they share is the controller's shakes-enabled flag: the toggle writes it and leaves it so,
 * while the shake command overrides it just for the length of its own call.
 */
#include "cutscene/commands/CcDoCameraShake.h"

#include "cutscene/CutsceneHelpers.h"
#include "cutscene/commands/CommandMeta.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CameraShake.h"
#include "input/camera/CoCameraController.h"
#include "input/camera/CoScriptCameraController.h"
#include "sim/Entity.h"

namespace
{
// Looked up afresh on each call, so no controller pointer is held between commands.
CoScriptCameraController* CutsceneCameraController()
{
    Entity* camera = CameraManager::Get().GetCutsceneCamera();
    // A camera already waiting to be destroyed counts as no camera.
    return camera != nullptr && !camera->IsDestroyPending() ? camera->GetComponent<CoScriptCameraController>()
                                                            : nullptr;
}

// The cutscene camera's path controller takes the shake with its shakes allowed for the call,
// then as they were. A cutscene camera without one (or a gone one) shakes nothing.
void ShakeCutsceneCamera(const CameraShakeData& shake)
{
    CoScriptCameraController* controller = CutsceneCameraController();
    if (controller == nullptr)
        return;
    // The flag is read before it is forced on, so the toggle's choice survives the shake: a stored
    // false goes to true for the call and back to false. Without the write-back, one shake command
    // would leave the camera open to later shakes.
    const bool allowed = controller->AreShakesEnabled();
    controller->SetShakesEnabled(true);
    controller->StartCameraShake(shake);
    controller->SetShakesEnabled(allowed);
}
} // namespace

void CcToggleCameraShake::Start()
{
    // With no controller the choice is dropped; it is not kept for a camera that appears later.
    if (CoScriptCameraController* controller = CutsceneCameraController())
        controller->SetShakesEnabled(AllowShakes);
}

void CcToggleCameraShake::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Toggle Camera Shakes", "Allow or disallow camera shakes on the cutscene camera", "Camera");
    DeclareCommandAttribute<bool>(list, "AllowShakes", QUILL_MEMBER_POSITION(CcToggleCameraShake, AllowShakes),
                                  "If true, camera shakes will affect the cutscene camera", "Boolean:bool");
}

void CcDoCameraShake::Start()
{
    RumbleData rumble;
    // Authored times count frames and are scaled to seconds here and below: the default Duration
    // of 3 frames becomes 0.1 s, and the default FadeOutTime of 1 frame about 0.033 s of it.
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
    // Exactly one branch runs. While the cutscene camera is active the players' cameras are not
    // tried, even if that camera turns out to have no controller.
    if (cameras.CutsceneCameraActive)
        ShakeCutsceneCamera(shake);
    else
        cameras.StartCameraShakeUnranged(shake);
    // Reached from either branch, so the pad is asked to rumble even when no camera took the
    // shake. The default RumbleDuration of 0 gives a length of 0 s.
    RumbleData::Play(CutsceneHelpers::GetLocalPlayer(), rumble);
}

void CcDoCameraShake::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Camera Shake", "Does a camera shake on the current player camera (not cutscene camera)",
                "Global");
// Takes both the attribute's name and its member position from one token, so renaming a member
// also renames its attribute.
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

QUILL_RTTI_DEFINE(CcToggleCameraShake, CutsceneCommand, MemoryTag::Object, RTTICreate<CcToggleCameraShake>,
                  &CcToggleCameraShake::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CcDoCameraShake, CutsceneCommand, MemoryTag::Object, RTTICreate<CcDoCameraShake>,
                  &CcDoCameraShake::DeclareAttributes, nullptr)
