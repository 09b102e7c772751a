/*
 * Keeps the player's options as a record that starts from defaults, is written as text and is read
 * back from it. The constructor resets the control sets and calls SetDefaults, which picks the
 * language from the app's settings and copies the stock controls from resources. ToText and
 * FromText first call RegisterTypes, since the enum fields are written by registered names, and
 * then move the fields through the list made by DeclareAttributes. FromText also pulls numbers
 * back into the ranges of kNumberRanges. SerializeCamera is a separate path that moves only four
 * camera fields.
 */
#include "game/profile/GameOptions.h"

#include "app/QuillApp.h"
#include "core/Enum.h"
#include "core/Log.h"
#include "core/Stream.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "reflection/TypedAttribute.h"
#include "resources/Rs_InstanceMgr.h"
#include "ui/localization/LineCodeManager.h"

#include <typeinfo>

namespace
{
// The limits of one float option. The key appears in log lines and has to match the attribute name
// to point at the right entry; the member pointer lets one loop handle every option in the table.
struct NumberRange
{
    const char* key;
    float GameOptions::*field;
    float low;
    float high;
};

// What the options screens can set. A value read from outside these is brought into them, so that every
// accepted file writes back a text that reads the same.
const NumberRange kNumberRanges[] = {
    {"Brightness", &GameOptions::Brightness, -1.0f, 1.0f},
    {"VoiceVolume", &GameOptions::VoiceVolume, 0.0f, 1.0f},
    {"MusicVolume", &GameOptions::MusicVolume, 0.0f, 1.0f},
    {"FXVolume", &GameOptions::FXVolume, 0.0f, 1.0f},
    {"CameraRotationSensitivity", &GameOptions::CameraRotationSensitivity, 0.0f, 100.0f},
    {"CameraMoveSensitivity", &GameOptions::CameraMoveSensitivity, 0.0f, 100.0f},
};

// Brings each number back into its range, with a log line naming the key.
void KeepInRange(GameOptions& options, const char* fileName)
{
    for (const NumberRange& range : kNumberRanges)
    {
        float& value = options.*range.field;
        // Written as an in-range test so that NaN, which fails both comparisons, is caught too;
        // not being below low, it becomes high. A Brightness of -3 becomes -1, a MusicVolume of
        // 1.5 becomes 1.
        if (value >= range.low && value <= range.high)
            continue;
        const float read = value;
        value = value < range.low ? range.low : range.high;
        Log::Get().Printf(kLogGame, kLogWarning, "options: \"%s\": %s %g is outside %g to %g; %g is used",
                          fileName != nullptr ? fileName : "?", range.key, double(read), double(range.low),
                          double(range.high), double(value));
    }
}

void CopyControls(ControllerConfig& target, const char* name)
{
    // Without a running resource system there is nothing to look up (a look-up would mount files).
    if (Rs_InstanceMgr::Get() == nullptr)
        return;
    // When nothing is loaded, target keeps the controls it had.
    if (const ControllerConfig* config = ControllerConfig::Load(name))
        target = *config;
}
} // namespace

// An option left out of this list is neither written by ToText nor restored by FromText. Each
// template type has to be that of the field at the given position.
void GameOptions::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<float>("Brightness", false, QUILL_MEMBER_POSITION(GameOptions, Brightness)));
    list.Add(new ReferenceAttribute<float>("VoiceVolume", false, QUILL_MEMBER_POSITION(GameOptions, VoiceVolume)));
    list.Add(new ReferenceAttribute<float>("MusicVolume", false, QUILL_MEMBER_POSITION(GameOptions, MusicVolume)));
    list.Add(new ReferenceAttribute<float>("FXVolume", false, QUILL_MEMBER_POSITION(GameOptions, FXVolume)));
    list.Add(new ReferenceAttribute<float>("CameraRotationSensitivity", false,
                                           QUILL_MEMBER_POSITION(GameOptions, CameraRotationSensitivity)));
    list.Add(new ReferenceAttribute<float>("CameraMoveSensitivity", false,
                                           QUILL_MEMBER_POSITION(GameOptions, CameraMoveSensitivity)));
    list.Add(new ReferenceAttribute<bool>("NewGameScreen", false, QUILL_MEMBER_POSITION(GameOptions, NewGameScreen)));
    list.Add(new ReferenceAttribute<bool>("Gore", false, QUILL_MEMBER_POSITION(GameOptions, Gore)));
    list.Add(new ReferenceAttribute<bool>("Bloom", false, QUILL_MEMBER_POSITION(GameOptions, Bloom)));
    list.Add(new ReferenceAttribute<bool>("SSAO", false, QUILL_MEMBER_POSITION(GameOptions, SSAO)));
    list.Add(new ReferenceAttribute<bool>("DoF", false, QUILL_MEMBER_POSITION(GameOptions, DoF)));
    list.Add(new ReferenceAttribute<bool>("Shadows", false, QUILL_MEMBER_POSITION(GameOptions, Shadows)));
    list.Add(
        new ReferenceAttribute<AAQuality>("m_eAAQuality", false, QUILL_MEMBER_POSITION(GameOptions, m_eAAQuality)));
    list.Add(new ReferenceAttribute<bool>("InvertCameraX", false, QUILL_MEMBER_POSITION(GameOptions, InvertCameraX)));
    list.Add(new ReferenceAttribute<bool>("InvertCameraY", false, QUILL_MEMBER_POSITION(GameOptions, InvertCameraY)));
    list.Add(new ReferenceAttribute<bool>("Profanity", false, QUILL_MEMBER_POSITION(GameOptions, Profanity)));
    list.Add(new ReferenceAttribute<bool>("Subtitles", false, QUILL_MEMBER_POSITION(GameOptions, Subtitles)));
    list.Add(new ReferenceAttribute<bool>("GameHints", false, QUILL_MEMBER_POSITION(GameOptions, GameHints)));
    list.Add(new ReferenceAttribute<EffectLevel>("MaxEffectLevel", false,
                                                 QUILL_MEMBER_POSITION(GameOptions, MaxEffectLevel)));
    list.Add(new ReferenceAttribute<Name>("Difficulty", false, QUILL_MEMBER_POSITION(GameOptions, Difficulty)));
    list.Add(new ReferenceAttribute<Languages::Language>("SelectedLanguage", false,
                                                         QUILL_MEMBER_POSITION(GameOptions, SelectedLanguage)));
    list.Add(new ReferenceAttribute<bool>("ForceEnglishVoice", false,
                                          QUILL_MEMBER_POSITION(GameOptions, ForceEnglishVoice)));
    list.Add(new ReferenceAttribute<ControllerConfig>("CustomKeyboardControls", false,
                                                      QUILL_MEMBER_POSITION(GameOptions, CustomKeyboardControls)));
    list.Add(new ReferenceAttribute<ControllerConfig>("CustomGamepadControls", false,
                                                      QUILL_MEMBER_POSITION(GameOptions, CustomGamepadControls)));
}
QUILL_RECORD_DEFINE(GameOptions, &GameOptions::DeclareAttributes)

void GameOptions::RegisterTypes()
{
    static bool s_registered = false;
    if (s_registered)
        return;
    s_registered = true;
    // These names are the enum's written form, so a renamed one would no longer match text written
    // earlier.
    Enum::AddValue(typeid(AAQuality), "kAA_None", kAA_None);
    Enum::AddValue(typeid(AAQuality), "kAA_FXAA", kAA_FXAA);
    Enum::AddValue(typeid(AAQuality), "kAA_SSAA2x", kAA_SSAA2x);
    Enum::AddValue(typeid(AAQuality), "kAA_SSAA4x", kAA_SSAA4x);
    // The control sets are written by their input names; the effects and input layers register theirs at
    // start-up, but a profile may come first.
    if (!Enum::IsRegistered(typeid(PhysicalInputIds)))
        RegisterInputEnums();
    if (!Enum::IsRegistered(typeid(EffectLevel)))
    {
        Enum::AddValue(typeid(EffectLevel), "kEL_Low", kEL_Low);
        Enum::AddValue(typeid(EffectLevel), "kEL_High", kEL_High);
    }
    Languages::Register();
    (void)GetAttributes();
}

s32 GameOptions::GetConfiguredLanguage()
{
    QuillApp* app = QuillApp::GetQuill();
    return app != nullptr ? app->GetSettings().languageIndex : s32(AppSettings::kNoLanguage);
}

Languages::Language GameOptions::DefaultLanguage(s32 configuredLanguage)
{
    const LineCodeManager* tables = LineCodeManager::Get();
    const bool shipped = configuredLanguage >= 0 && configuredLanguage < s32(LineCodeManager::kLanguageCount);
    // The range check comes first, so IsAvailable is asked only about an index in range. Without a
    // table manager any such index is accepted; a language that is not offered falls back to US
    // English.
    const bool offered = shipped && (tables == nullptr || tables->IsAvailable(configuredLanguage));
    // The cast relies on the Languages enum numbering its languages as LineCodeManager does.
    return offered ? Languages::Language(configuredLanguage) : Languages::kLANG_enUS;
}

GameOptions::GameOptions()
{
    // SetDefaults carries over the control sets it finds, so they need a known state before it
    // runs.
    CustomKeyboardControls.Reset();
    CustomGamepadControls.Reset();
    SetDefaults(*this, GetConfiguredLanguage());
}

void GameOptions::SetDefaults(GameOptions& options, s32 configuredLanguage)
{
    // Saved because the assignment below replaces the whole record. If the stock controls cannot
    // be loaded, the caller's own sets thus remain.
    const ControllerConfig keyboard = options.CustomKeyboardControls;
    const ControllerConfig gamepad = options.CustomGamepadControls;
    // Uses the Bare constructor because the default one calls SetDefaults and would recurse
    // without end.
    options = GameOptions(Bare());
    options.CustomKeyboardControls = keyboard;
    options.CustomGamepadControls = gamepad;
    options.Difficulty = Name::Intern("Normal");

    options.SelectedLanguage = DefaultLanguage(configuredLanguage);
    // Has to follow the language choice. Subtitles start on only for Italian; if Italian is
    // configured but not offered, the language becomes US English and they stay off.
    options.Subtitles = options.SelectedLanguage == Languages::kLANG_itIT;

    CopyControls(options.CustomKeyboardControls, kKeyboardControls);
    CopyControls(options.CustomGamepadControls, kGamepadControls);
}

String GameOptions::ToText() const
{
    RegisterTypes();
    TextOutputDataStream stream;
    Attribute::WriteTyped(stream, ClassName(), this, GetAttributes());
    return stream.Finish();
}

bool GameOptions::FromText(const String& text, const char* fileName)
{
    RegisterTypes();
    TextInputDataStream stream(text.CStr(), s32(text.Length()));
    Name type;
    stream.ReadIdentifier(type);
    // The header is checked on a stream of its own: the type name must be this class's and a block
    // must follow. Any other text leaves the record untouched.
    bool ok = !stream.HasErrors() && type == Name::Intern(ClassName()) && stream.IsBlockBegin();
    if (ok)
    {
        // A second stream starts again at the first character, because ReadTyped has to meet the
        // type name that the first stream has already consumed.
        TextInputDataStream body(text.CStr(), s32(text.Length()));
        Attribute::ReadTyped(body, this, GetAttributes());
        ok = !body.HasErrors();
        // Done even after errors, since some numbers may have been read before the stream failed.
        KeepInRange(*this, fileName);
    }
    if (!ok)
        Log::Get().Printf(kLogGame, kLogWarning, "options: \"%s\" is not an options record; the defaults are used",
                          fileName != nullptr ? fileName : "?");
    return ok;
}

void GameOptions::SerializeCamera(Stream& stream)
{
    // Order and sizes form the stored layout: two 4-byte floats, then two 1-byte flags, 10 bytes
    // in all. Changing either would misread data written earlier, and the sizes hold only while
    // float takes 4 bytes and bool 1.
    stream.Transfer(&CameraRotationSensitivity, 4);
    stream.Transfer(&CameraMoveSensitivity, 4);
    stream.Transfer(&InvertCameraX, 1);
    stream.Transfer(&InvertCameraY, 1);
}
