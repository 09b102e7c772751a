/*
 * Carries single option values into the running engine: audio, scene graph, post-processing,
 * input, string tables and session. Nothing is kept here; subsystems are looked up at the time of
 * the call, and where that lookup can give null the work is skipped or the answer is false.
 * Options can thus be applied before a renderer or session exists, but such a value is dropped,
 * not queued, and arrives only when applied again.
 */
#include "game/profile/GameOptionsTarget.h"

#include "audio/Audio.h"
#include "audio/AudioState.h"
#include "game/profile/GameOptions.h"
#include "input/Input.h"
#include "input/config/ControllerConfig.h"
#include "net/game/GameSession.h"
#include "net/game/SessionManager.h"
#include "render/PostProcess.h"
#include "render/RenderSettings.h"
#include "render/SceneGraph.h"
#include "resources/Rs_Mount.h"
#include "ui/FlashManager.h"
#include "ui/localization/LineCodeManager.h"

void GameOptionsTarget::SetCategoryVolume(const Name& category, float volume)
{
    Audio::SetCategoryVolume(category, volume);
}

void GameOptionsTarget::SetBrightness(float brightness)
{
    if (SceneGraph* graph = SceneGraph::Get())
        graph->Options().gamma = brightness;
}

void GameOptionsTarget::SetRenderSwitch(RenderSwitch which, bool on)
{
    SceneGraph* graph = SceneGraph::Get();
    if (graph == nullptr)
        return;
    const u8 value = on ? 1 : 0;
    // Ambient occlusion and shadows live in the shadow settings, the other three in the frame
    // switch bytes, with depth of field under the camera lens byte. A value outside the
    // enumeration matches no case and changes nothing.
    switch (which)
    {
    case kBloom:
        graph->Switches().bytes[FrameSwitches::kBloom] = value;
        break;
    case kAmbientOcclusion:
        graph->Shadows().ambientOcclusion = value;
        break;
    case kReflections:
        graph->Switches().bytes[FrameSwitches::kScreenSpaceReflections] = value;
        break;
    case kDepthOfField:
        graph->Switches().bytes[FrameSwitches::kCameraLens] = value;
        break;
    case kShadows:
        graph->Shadows().shadows = value;
        break;
    }
}

void GameOptionsTarget::SetAntiAliasing(s32 quality)
{
    // Both pointers are fetched once, so the graph that lends the device is the one that gets it
    // back after the rebuild.
    SceneGraph* graph = SceneGraph::Get();
    PostProcess* post = PostProcess::Get();
    if (graph != nullptr)
        graph->AcquireDevice();
    // FXAA and supersampling exclude each other: kAA_FXAA gives switch 1 and factor 1, kAA_SSAA4x
    // gives switch 0 and factor 4, kAA_None gives 0 and 1.
    if (quality >= kAA_None && quality <= kAA_SSAA4x)
    {
        if (graph != nullptr)
            graph->Switches().bytes[FrameSwitches::kFXAA] = quality == kAA_FXAA ? 1 : 0;
        if (post != nullptr)
            post->SetSupersampleFactor(quality == kAA_SSAA2x ? 2u : (quality == kAA_SSAA4x ? 4u : 1u));
    }
    // Runs for an unknown quality too, with the factor left as it was.
    if (post != nullptr)
        post->RebuildTargets();
    if (graph != nullptr)
        graph->ReleaseDevice();
}

void GameOptionsTarget::SetProfanityFilter(bool on)
{
    // Set even when there is no Flash manager to mask texts.
    Audio::State().bleepEnabled = on;
    if (FlashManager* flash = FlashManager::Get())
        flash->SetProfanityMask(on);
}

void GameOptionsTarget::PlayCue(const char* cue)
{
    (void)Audio::PlaySound(SoundCue(Name::Intern(cue)), -1, false, nullptr);
}

void GameOptionsTarget::SetKeyboardControls(const ControllerConfig& config, bool rebind)
{
    // Installed before the remap, so that the new set is in place when the bindings are rebuilt.
    Input::Get().SetDefaultKeyboardConfig(config);
    if (rebind)
        Input::Get().RemapActiveDevice();
}

void GameOptionsTarget::SetGamepadControls(const ControllerConfig& config, bool rebind)
{
    Input::Get().SetDefaultGamepadConfig(config);
    if (rebind)
        Input::Get().RemapActiveDevice();
}

bool GameOptionsTarget::IsGamepadActive()
{
    const InputSlot* slot = Input::Get().GetSlot(Input::Get().GetActiveSlot());
    return slot != nullptr && slot->DeviceKind == kDEVICE_Gamepad;
}

bool GameOptionsTarget::SetTextLanguage(s32 language)
{
    LineCodeManager* tables = LineCodeManager::Get();
    return tables != nullptr && tables->SetTextLanguage(language);
}

bool GameOptionsTarget::SetVoiceLanguage(s32 language)
{
    LineCodeManager* tables = LineCodeManager::Get();
    return tables != nullptr && tables->SetVoiceLanguage(language);
}

void GameOptionsTarget::SelectLanguagePacks(s32 language)
{
    Localization::SetLanguage(u32(language));
}

bool GameOptionsTarget::IsGameRunning()
{
    const SessionManager* manager = SessionManager::Get();
    const GameSession* session = manager != nullptr ? manager->GetCurrentGameSession() : nullptr;
    return session != nullptr && session->GetRules() != nullptr;
}

void GameOptionsTarget::SendCameraOptions()
{
    if (SessionManager* manager = SessionManager::Get())
        manager->SendPlayerInfo(2);
}

GameOptionsTarget& GameOptionsTarget::Engine()
{
    // Built on the first call and shared from then on; the class has no data members, so callers
    // cannot disturb each other through it.
    static GameOptionsTarget s_engine;
    return s_engine;
}
