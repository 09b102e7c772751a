/*
 * Connects cutscenes to the running program by fetching the manager or current object concerned at
 * each call. Where such an object may not exist, a setter does nothing or just records the value,
 * and a getter gives a default or the value recorded here. Little state is kept: the cutscene
 * count, fallback copies of the clock pause and ambient music, and whether cutscenes were running
 * at the last tick. AfterCutsceneTick must follow each cutscene update, because it finds starts
 * and ends by comparing with that last flag.
 */
#include "programs/ProgramCutsceneServices.h"

#include "audio/CoVoice.h"
#include "core/Log.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/CutsceneManager.h"
#include "game/hud/QuillHUD.h"
#include "game/hud/TutorialCardManager.h"
#include "game/rules/EnvironmentManager.h"
#include "game/profile/ProfileSaves.h"
#include "game/rules/CoTeam.h"
#include "game/rules/GameRules.h"
#include "input/DXKeyboard.h"
#include "input/Gamepad.h"
#include "input/Input.h"
#include "input/InputDeviceList.h"
#include "input/InputIds.h"
#include "input/camera/CameraManager.h"
#include "input/control/CoController.h"
#include "net/game/GameSession.h"
#include "programs/ProgramHud.h"
#include "render/PostProcess.h"
#include "render/SceneGraph.h"
#include "sim/CoInteraction.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "world/environment/ClimateRuntime.h"

namespace
{
// The pad's Start button as the pad reports it (the controller's seventh button).
constexpr s32 kPadSkipInput = kINPUT_GamepadButton1 + 7;

// Both kinds are read through the device list's GetGamepad, so the skip test treats them alike.
bool IsPadKind(s32 kind) { return kind == kDEVICE_Gamepad || kind == kDEVICE_XInputGamepad; }
} // namespace

// Cutscenes run in the simulation's ticks: they read the fade on the same clock.
float ProgramCutsceneServices::GetFadeValue()
{
    const PostProcess* post = PostProcess::Get();
    return post != nullptr ? post->TickFadeLevel() : 0.0f;
}

float ProgramCutsceneServices::GetFadeValueAfter(float dt)
{
    const PostProcess* post = PostProcess::Get();
    return post != nullptr ? post->PredictTickFade(dt) : 0.0f;
}

void ProgramCutsceneServices::SetFadeout(bool on)
{
    if (PostProcess* post = PostProcess::Get())
        post->SetFadeout(on);
}

void ProgramCutsceneServices::AddCutsceneCount(s32 delta)
{
    // A plain running sum with no floor at zero, so each increment needs its matching decrement.
    m_cutsceneCount += delta;
}

void ProgramCutsceneServices::GetPlayerEntities(Array<Entity*>& out)
{
    GameRules* rules = GameRules::GetCurrent();
    // The null test sits in the loop condition, so without rules nothing is added. Slots without
    // an entity are skipped, which means a position in the array is not a slot number. The array
    // is appended to, not cleared first.
    for (u32 slot = 0; rules != nullptr && slot < rules->GetPlayerSlotCount(); ++slot)
        if (Entity* player = rules->GetPlayerEntity(s32(slot)))
            out.Add(player);
}

void ProgramCutsceneServices::SetHudCutsceneMode(Entity* player, bool active, bool skippable)
{
    if (QuillHUD* hud = GetPlayerHud(player))
        hud->SetCutsceneMode(active, skippable);
}

void ProgramCutsceneServices::SetLocalLetterbox(bool on)
{
    if (QuillHUD* hud = QuillHUD::GetLocalPlayerHud())
        hud->SetLetterbox(on);
}

void ProgramCutsceneServices::SilencePlayer(Entity* player)
{
    if (CoVoiceBase* voice = player != nullptr ? player->GetComponent<CoVoiceBase>() : nullptr)
        voice->StopSpeaking(true);
}

void ProgramCutsceneServices::ShowTutorialCard(const char* name)
{
    // The card's name is interned for the lookup, and the result of Show is dropped, so a caller
    // that needs to know asks IsTutorialCardShowing.
    if (TutorialCardManager* cards = TutorialCardManager::GetCurrent())
        (void)cards->Show(Name::Intern(name));
}

bool ProgramCutsceneServices::IsTutorialCardShowing()
{
    const TutorialCardManager* cards = TutorialCardManager::GetCurrent();
    return cards != nullptr && cards->IsShowing();
}

void ProgramCutsceneServices::SetCameraCut()
{
    // The flag is only raised here; calling this twice before a frame is built still asks for one
    // cut.
    if (SceneGraph* graph = SceneGraph::Get())
        graph->Options().cameraCut = 1;
}

// The kind of object shadow is the renderer's render mode (1 shadow maps, 2 drop shadows).
s32 ProgramCutsceneServices::GetObjectShadowType()
{
    SceneGraph* graph = SceneGraph::Get();
    // Without a scene graph the base class answers. The setter then drops its value, so it does
    // not alter that answer.
    return graph != nullptr ? graph->Options().renderMode : CutsceneServices::GetObjectShadowType();
}

void ProgramCutsceneServices::SetObjectShadowType(s32 type)
{
    if (SceneGraph* graph = SceneGraph::Get())
        graph->Options().renderMode = type;
}

// High-detail objects are the renderer's maximum detail mode, which the mesh sets read.
bool ProgramCutsceneServices::GetHighDetailObjects()
{
    SceneGraph* graph = SceneGraph::Get();
    // The mode is a number, not a switch: 1 and above count as high detail.
    return graph != nullptr ? graph->Options().maximumDetailMode >= 1 : CutsceneServices::GetHighDetailObjects();
}

void ProgramCutsceneServices::SetHighDetailObjects(bool on)
{
    SceneGraph* graph = SceneGraph::Get();
    if (graph == nullptr)
        return;
    // Turning on raises the mode to at least 1 and leaves a higher one alone, so 2 stays 2.
    // Turning off gives 0 whatever the mode was, so off and then on takes 2 to 0 and then to 1. A
    // caller that must restore the exact mode cannot do it through this pair.
    s32& mode = graph->Options().maximumDetailMode;
    if (!on)
        mode = 0;
    else if (mode < 1)
        mode = 1;
}

Entity* ProgramCutsceneServices::GetLocalPlayer()
{
    GameRules* rules = GameRules::GetCurrent();
    return rules != nullptr ? rules->GetLocalPlayer() : nullptr;
}

void ProgramCutsceneServices::EndPromptInteraction(Entity* entity)
{
    // Only a player's controller has the interactor read below, so the type test has to come
    // before the static_cast. Other controllers, or none, leave the call without effect.
    CoController* controller = CoController::Find(entity);
    if (!controller || !RTTIType::IsKindOf(controller->GetType(), CoControllerPlayer::StaticType()))
        return;
    // An interaction that asks to stay through cutscenes (its own ones) is left running.
    Entity* interactor = static_cast<CoControllerPlayer*>(controller)->GetInteractor();
    CoInteraction* interaction = interactor ? interactor->GetComponent<CoInteraction>() : nullptr;
    if (interaction && interaction->ShouldKickOutDuringCutscene())
        interaction->EndInteraction();
}

// The caller must go on with the returned entity, since a respawn can put a new one in place of
// the one passed in. The same entity comes back when there are no rules, when no respawn is
// pending, or when RespawnNow gives null.
Entity* ProgramCutsceneServices::CompletePendingRespawn(Entity* entity)
{
    GameRules* rules = GameRules::GetCurrent();
    if (!rules || !rules->IsAwaitingRespawn(entity))
        return entity;
    Entity* respawned = rules->RespawnNow(entity);
    return respawned ? respawned : entity;
}

void ProgramCutsceneServices::SetTeam(Entity* entity, s32 team)
{
    // The number is cast to the team type without a range check, so the caller must pass a valid
    // team.
    if (CoTeam* member = entity ? entity->GetComponent<CoTeam>() : nullptr)
        member->SetTeam(TeamType(team));
}

bool ProgramCutsceneServices::IsGoreEnabled()
{
    // With no active profile the answer is false, so gore stays off until a profile is there to
    // allow it. IsProfanityEnabled follows the same rule.
    const ProfileSaves* profile = ProfileSaves::GetActive();
    return profile && profile->GetAppliedOptions().Gore;
}

bool ProgramCutsceneServices::IsProfanityEnabled()
{
    const ProfileSaves* profile = ProfileSaves::GetActive();
    return profile && profile->GetAppliedOptions().Profanity;
}

bool ProgramCutsceneServices::DisableAllHudElements(bool on)
{
    QuillHUD* hud = QuillHUD::GetLocalPlayerHud();
    if (hud != nullptr)
        hud->DisableAllElements(on);
    // Tells the caller whether there was a HUD to act on, not whether its elements are now hidden.
    return hud != nullptr;
}

void ProgramCutsceneServices::ClearLocalSubtitle()
{
    QuillHUD* hud = QuillHUD::GetLocalPlayerHud();
    if (hud == nullptr)
        return;
    // The line and both times are reset before UpdateSubtitles runs, so that the update works from
    // the emptied subtitle and not from the old one.
    hud->subtitle = LineCode();
    hud->subtitleDuration = 0.0f;
    hud->subtitleElapsed = 0.0f;
    hud->UpdateSubtitles();
}

void ProgramCutsceneServices::StopAllRumble()
{
    (void)Input::Get().StopAllRumble();
}

bool ProgramCutsceneServices::IsSkipButtonDown()
{
    Input& input = Input::Get();
    // The active slot's device decides alone. If it is a pad, only that pad is read: Escape does
    // not count, and a pad that cannot be found gives false. The keyboard is asked when the slot
    // is missing or holds another kind of device.
    const InputSlot* slot = input.GetSlot(input.GetActiveSlot());
    InputDeviceList& devices = InputDeviceList::Get();
    if (slot != nullptr && IsPadKind(slot->DeviceKind))
    {
        const Gamepad* pad = devices.GetGamepad(slot->DeviceIndex);
        return pad != nullptr && pad->GetInputValue(kPadSkipInput) != 0;
    }
    const DXKeyboard* keyboard = devices.GetFirstKeyboard();
    return keyboard != nullptr && keyboard->IsKeyDown(kINPUT_KeyEscape);
}

bool ProgramCutsceneServices::ReadDebugControlInput(DebugControlInput& out)
{
    // Reads slot 0 and pad 0, whichever slot is active. Without the slot the result is false and
    // the output is untouched. Without the pad the result is true but only the sticks are written,
    // so the caller should fill the other fields with defaults beforehand.
    Input& input = Input::Get();
    const InputSlot* slot = input.GetSlot(0);
    if (slot == nullptr)
        return false;
    out.leftStick = slot->Player.State.Sticks[kSI_Move];
    out.rightStick = slot->Player.State.Sticks[kSI_Look];
    const Gamepad* pad = InputDeviceList::Get().GetGamepad(0);
    if (pad == nullptr)
        return true;
    // Scales the slider so that a reading of 255 becomes 1.0 and 51 becomes 0.2.
    out.faster = float(pad->GetInputValue(kINPUT_GamepadSlider)) / 255.0f;
    out.slower = float(pad->GetInputValue(kINPUT_GamepadSlider1)) / 255.0f;
    out.groundButton = pad->GetInputValue(kINPUT_GamepadButton1 + 0) != 0;
    out.cameraButton = pad->GetInputValue(kINPUT_GamepadButton1 + 1) != 0;
    out.downButton = pad->GetInputValue(kINPUT_GamepadButton1 + 2) != 0;
    out.upButton = pad->GetInputValue(kINPUT_GamepadButton1 + 3) != 0;
    return true;
}

void ProgramCutsceneServices::AddLocalInputHold(s32 delta)
{
    Input& input = Input::Get();
    // A negative active slot means none is active, and slot 0 takes the hold instead. Holds add
    // up: two calls with 1 need two with -1 before the count is back where it was.
    if (InputSlot* slot = input.GetSlot(input.GetActiveSlot() < 0 ? 0 : input.GetActiveSlot()))
        slot->BlockCount += delta;
}

void ProgramCutsceneServices::NotifyCutscenePreview(const char* name)
{
    // The name goes straight to the current rules; without rules the call does nothing.
    if (GameRules* rules = GameRules::GetCurrent())
        rules->OnCutscenePreview(name);
}

bool ProgramCutsceneServices::IsWorldDisplayed(s32 index)
{
    const Entity* camera = CameraManager::Get().GetRenderCamera();
    const SimWorld* world = camera != nullptr ? camera->GetWorld() : nullptr;
    // With no render camera, or one that is in no world, world 0 counts as the one displayed.
    return world != nullptr ? world->GetIndex() == index : index == 0;
}

u32 ProgramCutsceneServices::GetInputSequence()
{
    return u32(Input::Get().GetCombined().UpdateCount);
}

bool ProgramCutsceneServices::IsSessionRunning()
{
    return GameSession::GetCurrent() != nullptr;
}

bool ProgramCutsceneServices::IsSessionPaused()
{
    const GameSession* session = GameSession::GetCurrent();
    // The pause is a depth, so nested pauses read as paused until the last is released. No session
    // reads as not paused.
    return session != nullptr && session->GetPauseDepth() > 0;
}

bool ProgramCutsceneServices::IsNoWait()
{
    const GameRules* rules = GameRules::GetCurrent();
    return rules != nullptr && rules->IsNoWait();
}

// Logs only when the state flips between no entries and some. Entry counts of 0, 1, 2, 1, 0 over
// five ticks give one start line at the second tick and one end line at the fifth. A cutscene that
// ends in the same update as another begins gives no line, since the count is above zero both
// times. A missing manager counts as no entries.
void ProgramCutsceneServices::AfterCutsceneTick()
{
    const CutsceneManager* manager = CutsceneManager::Get();
    const bool running = manager != nullptr && manager->GetEntryCount() > 0;
    if (running == m_cutscenesRunning)
        return;
    m_cutscenesRunning = running;
    if (running)
    {
        Log::Get().Printf(kLogAlways, kLogTrace, "cutscene started");
        return;
    }
    // Either pointer may be null by now; its switches are then logged as 0.
    const QuillHUD* hud = QuillHUD::GetLocalPlayerHud();
    const PostProcess* post = PostProcess::Get();
    // The clock pause and ambient music come from this class's own getters, so the line shows the
    // recorded values when the climate runtime or environment manager does not exist.
    Log::Get().Printf(kLogAlways, kLogTrace,
                      "cutscene ended: cutscene mode %d, scene cutscene count %d, HUD cutscene mode %d, letterbox %d, "
                      "cutscene camera %d, time of day paused %d, ambient music %d",
                      CutsceneHelpers::IsCutscenePlaying() ? 1 : 0, m_cutsceneCount,
                      hud != nullptr && hud->IsInCutsceneMode() ? 1 : 0, post != nullptr && post->GetLetterbox() ? 1 : 0,
                      CameraManager::Get().CutsceneCameraActive ? 1 : 0, GetTimeOfDayPaused() ? 1 : 0,
                      GetAmbientMusic() ? 1 : 0);
}

bool ProgramCutsceneServices::GetTimeOfDayPaused()
{
    const ClimateRuntime* runtime = ClimateRuntime::Get();
    // A live runtime is the authority, because its pause may differ from the value last set here.
    // The recorded value answers only when there is no runtime.
    return runtime != nullptr ? runtime->IsPaused() : m_timeOfDayPaused;
}

void ProgramCutsceneServices::SetTimeOfDayPaused(bool paused)
{
    // Recorded even when a runtime exists, so the getter still gives the last request once the
    // runtime has gone.
    m_timeOfDayPaused = paused;
    if (ClimateRuntime* runtime = ClimateRuntime::Get())
        runtime->SetPaused(paused);
}

bool ProgramCutsceneServices::GetAmbientMusic()
{
    const EnvironmentManager* environment = EnvironmentManager::Get();
    return environment != nullptr ? environment->GetAudioEnvironmentStack()->IsAmbientMusicEnabled() : m_ambientMusic;
}

void ProgramCutsceneServices::SetAmbientMusic(bool on)
{
    // Recorded first for the same reason as the clock pause. Until the first call the recorded
    // value is true, so music reads as enabled when there is no environment.
    m_ambientMusic = on;
    if (EnvironmentManager* environment = EnvironmentManager::Get())
        environment->GetAudioEnvironmentStack()->SetAmbientMusicEnabled(on);
}

void ProgramCutsceneServices::SetRandomEffectOverride(bool on)
{
    // Changes this one field and leaves the other weather overrides as they are.
    if (ClimateRuntime* runtime = ClimateRuntime::Get())
        runtime->GetWeatherEffectOverrides().randomSet = on;
}

void ProgramCutsceneServices::ClearWeatherEffectOverrides()
{
    // Assigns a freshly made set over the whole of the old one, so the flag set by
    // SetRandomEffectOverride is reset along with the rest.
    if (ClimateRuntime* runtime = ClimateRuntime::Get())
        runtime->GetWeatherEffectOverrides() = ClimateRuntime::WeatherEffectOverrides();
}

void ProgramCutsceneServices::ResetCutsceneCamera(bool letterboxFraming)
{
    CameraManager::Get().ResetCutsceneCamera(letterboxFraming);
}

// Lowers the same flag that AfterCutsceneTick reports as the cutscene camera.
void ProgramCutsceneServices::ClearCutsceneCameraFlag()
{
    // Rendering goes back to the players' cameras.
    CameraManager::Get().CutsceneCameraActive = false;
}

// Does more than its name says: the cutscene path is stopped as well, so call it only when the
// path is no longer needed.
void ProgramCutsceneServices::SnapPlayerCameras()
{
    CameraManager& cameras = CameraManager::Get();
    cameras.SnapPlayerCameras();
    cameras.StopCutscenePath();
}

void ProgramCutsceneServices::SetShadowRangeScale(float scale)
{
    // The shadow range is the third value of the options' second scale set.
    if (SceneGraph* graph = SceneGraph::Get())
        graph->Options().scaleSet2[2] = scale;
}
