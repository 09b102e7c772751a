#pragma once

#include "core/LineCode.h"
#include "core/Name.h"
#include "core/String.h"
#include "effects/Effect.h"
#include "input/config/ControllerConfig.h"
#include "reflection/RTTIObject.h"

class Stream;

enum AAQuality : s32
{
    kAA_None = 0,
    kAA_FXAA = 1,
    kAA_SSAA2x = 2,
    kAA_SSAA4x = 3,
};

// Everything the player sets in the options screens. A value: copied whole, both control sets included. Its text
// form, the body of "prefs.sav", is a block of its attributes; the screen-space reflections switch has none and is
// not kept. The setters store what they are given; a read brings numbers into the screens' ranges.
struct GameOptions : Object
{
    QUILL_RECORD(GameOptions)
public:
    static constexpr const char* kKeyboardControls = "Gameplay/Controls/DefaultKeyboard.Ctrls";
    static constexpr const char* kGamepadControls = "Gameplay/Controls/DefaultGamepad.Ctrls";

    float Brightness = 0.0f;
    float VoiceVolume = 1.0f;
    float MusicVolume = 1.0f;
    float FXVolume = 1.0f;
    float CameraRotationSensitivity = 8.5f;
    float CameraMoveSensitivity = 4.0f;
    bool NewGameScreen = true;
    bool Gore = true;
    bool Bloom = true;
    bool SSAO = true;
    bool ScreenSpaceReflections = true;
    bool DoF = true;
    bool Shadows = true;
    AAQuality m_eAAQuality = kAA_FXAA;
    bool InvertCameraX = false;
    bool InvertCameraY = false;
    bool Profanity = true;
    bool Subtitles = false;
    bool GameHints = true;
    EffectLevel MaxEffectLevel = kEL_High;
    Name Difficulty;
    Languages::Language SelectedLanguage = Languages::kLANG_enUS;
    bool ForceEnglishVoice = false;
    ControllerConfig CustomKeyboardControls;
    ControllerConfig CustomGamepadControls;

    // Both control sets reset, then SetDefaults for the configured language.
    GameOptions();

    // The defaults. The language is the configured one when the string tables offer it (any of the six when
    // there are no string tables), else English; Italian turns subtitles on. A control set whose resource is
    // missing keeps what it held.
    static void SetDefaults(GameOptions& options, s32 configuredLanguage);
    // The configured language when the string tables offer it (any of the six without string tables), else
    // English.
    static Languages::Language DefaultLanguage(s32 configuredLanguage);
    // The configured language of the running program (none without one).
    static s32 GetConfiguredLanguage();

    // The body of "prefs.sav".
    String ToText() const;
    // Reads a body written by ToText over these options; false (a log line naming the file) when the text is not
    // such a block, in which case the options may be partly read.
    [[nodiscard]] bool FromText(const String& text, const char* fileName);

    // The camera part that travels with the player's information: two 4-byte floats and two bytes.
    void SerializeCamera(Stream& stream);

    // The enumerations' text names and the attribute list; once.
    static void RegisterTypes();
    static void DeclareAttributes(AttributeArray& list);

private:
    // The members' own initial values, without SetDefaults.
    struct Bare
    {
    };
    explicit GameOptions(Bare) {}
};
