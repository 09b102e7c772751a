#include "game/profile/GameOptionsTarget.h"

#include "audio/Audio.h"
#include "input/Input.h"
#include "input/config/ControllerConfig.h"
#include "render/PostProcess.h"
#include "resources/Rs_Mount.h"
#include "ui/localization/LineCodeManager.h"

void GameOptionsTarget::SetCategoryVolume(const Name& category, float volume)
{
    Audio::SetCategoryVolume(category, volume);
}

void GameOptionsTarget::SetBrightness(float)
{
}

// The post-processing object has no FXAA switch or supersampling setting of its own yet: the quality only
// rebuilds the full-screen targets, which hold the device while they run.
void GameOptionsTarget::SetAntiAliasing(s32)
{
    if (PostProcess* post = PostProcess::Get())
    {
        post->ReleaseScreenTargets();
        (void)post->CreateScreenTargets();
    }
}

void GameOptionsTarget::PlayCue(const char* cue)
{
    (void)Audio::PlaySound(SoundCue(Name::Intern(cue)), -1, false, nullptr);
}

void GameOptionsTarget::SetKeyboardControls(const ControllerConfig& config, bool rebind)
{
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

GameOptionsTarget& GameOptionsTarget::Engine()
{
    static GameOptionsTarget s_engine;
    return s_engine;
}
