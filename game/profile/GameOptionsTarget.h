#pragma once

#include "core/Name.h"
#include "core/Types.h"

struct ControllerConfig;

// Where applied options go: the engine's sound categories, control sets and languages. The engine target is the
// default; tests install their own to see what an apply touched. The renderer's switches and brightness have no
// settings in this program yet and go nowhere.
class GameOptionsTarget
{
public:
    virtual ~GameOptionsTarget() = default;

    virtual void SetCategoryVolume(const Name& category, float volume);
    virtual void SetBrightness(float brightness);
    // Re-creates the full-screen targets for the quality (any value, known or not).
    virtual void SetAntiAliasing(s32 quality);
    // Plays a 2D sound cue once (a sample of a new volume).
    virtual void PlayCue(const char* cue);
    // Installs the set for its kind of device; when rebind is set the active device's bindings are rebuilt.
    virtual void SetKeyboardControls(const ControllerConfig& config, bool rebind);
    virtual void SetGamepadControls(const ControllerConfig& config, bool rebind);
    // Whether the local player's device is a game pad (else a keyboard or none).
    virtual bool IsGamepadActive();
    // False when the string tables do not offer the language (nothing changes there).
    virtual bool SetTextLanguage(s32 language);
    virtual bool SetVoiceLanguage(s32 language);
    // Selects the language's localised pack files.
    virtual void SelectLanguagePacks(s32 language);

    // The engine's target.
    static GameOptionsTarget& Engine();
};
