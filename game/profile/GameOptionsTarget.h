#pragma once

#include "core/Name.h"
#include "core/Types.h"

struct ControllerConfig;

// Where applied options go: the scene graph's render settings and the post-processing targets, the engine's sound
// categories and censor, the Flash texts' mask, control sets and languages, and the other players of a running
// game. The engine target is the default; tests install their own to see what an apply touched.
class GameOptionsTarget
{
public:
    // The render switches the options screens set.
    enum RenderSwitch : s32
    {
        kBloom,
        kAmbientOcclusion,
        kReflections,
        kDepthOfField,
        kShadows,
    };

    virtual ~GameOptionsTarget() = default;

    virtual void SetCategoryVolume(const Name& category, float volume);
    virtual void SetBrightness(float brightness);
    virtual void SetRenderSwitch(RenderSwitch which, bool on);
    // FXAA and the supersampling factor of the quality (kept for a value that is no quality), then the
    // full-screen and downsample targets made again, with the device borrowed from the render thread.
    virtual void SetAntiAliasing(s32 quality);
    // On: the audio layer bleeps and the Flash texts mask their profanity.
    virtual void SetProfanityFilter(bool on);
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
    // A game runs: the session has rules.
    virtual bool IsGameRunning();
    // The local players' information with the camera options only, to the other players.
    virtual void SendCameraOptions();

    // The engine's target.
    static GameOptionsTarget& Engine();
};
