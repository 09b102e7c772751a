/*
 * Lets scripts read, change and store the active profile's options and ask about its saves,
 * chapters, sign-in and party. Register puts the functions into the script libraries once; after
 * that each function fetches the saves or the platform's profile when it is called and keeps no
 * pointer for the next call. Option setters store their value in GameOptions, and those for
 * brightness and volume also pass it on to the options target. Writing the options and the display
 * settings to disk is a separate step, SaveOptions.
 */
#include "game/rules/ProfileScriptFunctions.h"
#include "game/rules/QuillRules.h"

#include "app/script/LuaGlue.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/Enum.h"
#include "game/profile/GameLeaderboard.h"
#include "game/profile/GameOptionsTarget.h"
#include "game/profile/ModalDialog.h"
#include "game/profile/ProfileSaves.h"
#include "game/rules/ScreenSettings.h"
#include "net/game/GameProfile.h"
#include "net/game/SessionManager.h"
#include "net/platform/NetProfile.h"
#include "render/RenderDevice.h"
#include "ui/localization/SystemLineCodes.h"

#include <lua.hpp>

#include <typeinfo>

// Argument conventions: a function listed without arguments does nothing and returns nothing when
// any are given; one with a count does nothing unless exactly that many are given; the rest do
// not count. Without an active profile setters and actions do nothing and getters answer what
// the options screens expect of an empty profile (nothing, false or 0).

namespace
{
// Null when no profile is active, so callers test the result before using it.
ProfileSaves* Saves()
{
    return ProfileSaves::GetActive();
}

// Comes from the rules and not from the active saves, so each of the two has to be tested for null
// on its own.
NetProfile* PlatformProfile()
{
    return QuillRules::GetPlatformProfile();
}

bool Count(lua_State* state, int count)
{
    return lua_gettop(state) == count;
}

// Returns 1 because Lua takes a C function's return value as the number of results it pushed. A
// plain return 0 therefore gives the script no value at all, which is not the same as false or 0.
int PushProfileBool(lua_State* state, bool value)
{
    lua_pushboolean(state, value ? 1 : 0);
    return 1;
}

int PushProfileNumber(lua_State* state, double value)
{
    lua_pushnumber(state, value);
    return 1;
}

// A getter's answer without a profile: nothing, or a fixed value.
enum class Without
{
    // The call has no result, which a script that assigns it reads as nil.
    Nothing,
    False,
};

// The option is a template argument, so each instantiation is a function of the plain signature
// Lua needs and the table in Register can name it directly. The value is only stored here, not
// applied.
template <bool GameOptions::*Member>
int SetFlag(lua_State* state)
{
    // A wrong argument count skips the lookup, so a bad call and a missing profile end the same
    // way, with the options untouched.
    if (ProfileSaves* saves = Count(state, 1) ? Saves() : nullptr)
        saves->GetOptions().*Member = Lua::GetBool(state, 1);
    return 0;
}

// The argument count is tested before the profile, so a call with arguments gets nothing even
// where kWithout is False. Called correctly but without a profile, IsGoreEnabled answers false and
// IsBloomEnabled returns nothing.
template <bool GameOptions::*Member, Without kWithout>
int GetFlag(lua_State* state)
{
    if (!Count(state, 0))
        return 0;
    if (ProfileSaves* saves = Saves())
        return PushProfileBool(state, saves->GetOptions().*Member);
    return kWithout == Without::False ? PushProfileBool(state, false) : 0;
}

template <float GameOptions::*Member>
int SetNumber(lua_State* state)
{
    if (ProfileSaves* saves = Count(state, 1) ? Saves() : nullptr)
        saves->GetOptions().*Member = Lua::GetFloat(state, 1);
    return 0;
}

// There is no choice of fallback as in GetFlag: without a profile it returns no value, whereas
// GetGamma answers 0.
template <float GameOptions::*Member>
int GetNumber(lua_State* state)
{
    ProfileSaves* saves = Count(state, 0) ? Saves() : nullptr;
    return saves != nullptr ? PushProfileNumber(state, saves->GetOptions().*Member) : 0;
}

int ProfileSetAAQuality(lua_State* state)
{
    ProfileSaves* saves = Count(state, 1) ? Saves() : nullptr;
    if (saves == nullptr)
        return 0;
    const AAQuality quality = AAQuality(Lua::GetInt(state, 1));
    // Only a real change is marked, so choosing the current quality again has no effect. The
    // comparison has to come before the assignment, or the two would always be equal.
    if (saves->GetOptions().m_eAAQuality != quality)
    {
        saves->GetOptions().m_eAAQuality = quality;
        saves->MarkAntiAliasingChanged();
    }
    return 0;
}

int ProfileGetAAQuality(lua_State* state)
{
    ProfileSaves* saves = Count(state, 0) ? Saves() : nullptr;
    return saves != nullptr ? PushProfileNumber(state, saves->GetOptions().m_eAAQuality) : 0;
}

int ProfileSetGamma(lua_State* state)
{
    ProfileSaves* saves = Count(state, 1) ? Saves() : nullptr;
    if (saves == nullptr)
        return 0;
    saves->GetOptions().Brightness = Lua::GetFloat(state, 1);
    // Passes on the stored option, so the applied brightness and the one that gets saved are the
    // same number.
    saves->GetOptionsTarget().SetBrightness(saves->GetOptions().Brightness);
    return 0;
}

int ProfileGetGamma(lua_State* state)
{
    if (!Count(state, 0))
        return 0;
    ProfileSaves* saves = Saves();
    return PushProfileNumber(state, saves != nullptr ? saves->GetOptions().Brightness : 0.0f);
}

int ProfileSetMusicVolume(lua_State* state)
{
    ProfileSaves* saves = Count(state, 1) ? Saves() : nullptr;
    if (saves == nullptr)
        return 0;
    saves->GetOptions().MusicVolume = Lua::GetFloat(state, 1);
    saves->GetOptionsTarget().SetCategoryVolume(Name::Intern("music"), saves->GetOptions().MusicVolume);
    return 0;
}

// The new level is heard at once, with a sample sound.
int ProfileSetFXVolume(lua_State* state)
{
    ProfileSaves* saves = Count(state, 1) ? Saves() : nullptr;
    if (saves == nullptr)
        return 0;
    const float volume = Lua::GetFloat(state, 1);
    saves->GetOptions().FXVolume = volume;
    GameOptionsTarget& target = saves->GetOptionsTarget();
    // One option drives four categories; music has an option of its own. All four are set before
    // the cue is played, so that the sample uses the new volume.
    for (const char* category : {"FX", "UI", "Ambience", "Voice"})
        target.SetCategoryVolume(Name::Intern(category), volume);
    target.PlayCue("UI/TextBubble/GUI_TextBubble");
    return 0;
}

// Only records the choice; ApplyLanguage is the separate call that acts on it.
int ProfileSetLanguage(lua_State* state)
{
    if (ProfileSaves* saves = Count(state, 1) ? Saves() : nullptr)
        saves->GetOptions().SelectedLanguage = Languages::Language(Lua::GetInt(state, 1));
    return 0;
}

int ProfileSetDifficultyLevel(lua_State* state)
{
    if (ProfileSaves* saves = Count(state, 1) ? Saves() : nullptr)
        saves->GetOptions().Difficulty = Name::Intern(Lua::GetString(state, 1));
    return 0;
}

int ProfileGetDifficultyLevel(lua_State* state)
{
    ProfileSaves* saves = Count(state, 0) ? Saves() : nullptr;
    if (saves == nullptr)
        return 0;
    const char* text = saves->GetOptions().Difficulty.Text();
    // lua_pushstring turns a null pointer into nil, so null text is replaced and the script gets a
    // string whenever there is a profile.
    lua_pushstring(state, text != nullptr ? text : "");
    return 1;
}

// The display mode the device runs joins the options in the display settings file.
void WriteDisplaySettings()
{
    const RenderDevice& device = RenderDevice::Get();
    // Without a device there is nothing to read, so the file is left as it was.
    if (!device.HasDevice())
        return;
    ScreenSettings settings;
    settings.fullscreen = device.IsFullScreen();
    settings.vsync = device.IsVerticalSync();
    const s32 current = device.GetCurrentDisplayMode();
    s32 width = 0;
    s32 height = 0;
    // A negative index has to be ruled out before the cast, which would turn it into a huge one.
    // If the size is not available, width, height and refresh rate keep the defaults of
    // ScreenSettings, while the full-screen and vsync flags are still written.
    if (current >= 0 && device.GetDisplayModeSize(u32(current), width, height))
    {
        settings.width = width;
        settings.height = height;
        settings.refreshRate = s32(device.GetDisplayModeRefreshRate(u32(current)));
    }
    settings.Write();
}

int ProfileSaveOptions(lua_State* state)
{
    ProfileSaves* saves = Count(state, 0) ? Saves() : nullptr;
    if (saves == nullptr)
        return 0;
    // Options that cannot be stored (demo mode, a guest) are applied only: neither file is written.
    const bool saved = saves->SaveOptions();
    // The display settings follow only a successful save of the options, and the script is told
    // the outcome of the options alone.
    if (saved)
        WriteDisplaySettings();
    lua_pushboolean(state, saved ? 1 : 0);
    return 1;
}

int ProfileResetOptions(lua_State* state)
{
    if (ProfileSaves* saves = Count(state, 0) ? Saves() : nullptr)
        saves->ResetOptions();
    return 0;
}

// Gives four separate results, not a table, so a script has to take them as a list of values in
// this order.
int ProfileGetAAQualityOptions(lua_State* state)
{
    if (!Count(state, 0))
        return 0;
    for (const char* key : {"*UTXT092TEXT", "*UTXT089TEXT", "*UTXT090TEXT", "*UTXT091TEXT"})
        lua_pushstring(state, key);
    return 4;
}

int ProfileApplyLanguage(lua_State* state)
{
    if (ProfileSaves* saves = Count(state, 0) ? Saves() : nullptr)
        saves->ApplyLanguage();
    return 0;
}

// Decided once: a language chosen later in the options does not change the answer.
int ProfileGetCurrentLanguage(lua_State* state)
{
    if (!Count(state, 0))
        return 0;
    // Set on the first call without arguments; a call with arguments returns earlier and decides
    // nothing. Only the number is kept: its name is looked up on each call, and kLANG_enUS is the
    // answer when no name is found.
    static const s32 s_language = GameOptions::DefaultLanguage(GameOptions::GetConfiguredLanguage());
    Languages::Register();
    const char* name = Enum::GetName(typeid(Languages::Language), s_language);
    lua_pushstring(state, name != nullptr ? name : "kLANG_enUS");
    return 1;
}

int ProfileIsSaveDeviceSelected(lua_State* state)
{
    ProfileSaves* saves = Saves();
    return PushProfileBool(state, saves != nullptr && saves->IsSaveDeviceReady());
}

int ProfileHasSave(lua_State* state)
{
    if (!Count(state, 0))
        return 0;
    ProfileSaves* saves = Saves();
    // Without a profile the answer is true, and the short circuit keeps the null pointer from
    // being used.
    return PushProfileBool(state, saves == nullptr || saves->HasSave(false));
}

int ProfileIsSaveCorrupted(lua_State* state)
{
    if (!Count(state, 0))
        return 0;
    ProfileSaves* saves = Saves();
    return PushProfileBool(state, saves != nullptr && saves->IsSaveCorrupted());
}

int ProfileDeleteCorruptedSave(lua_State* state)
{
    if (!Count(state, 0))
        return 0;
    if (ProfileSaves* saves = Saves())
        saves->DeleteCorruptSave();
    return 0;
}

// Turns the script's chapter index, counted from 0, into a pointer into the profile's own array,
// to be read at once and not kept. With three chapters 0 to 2 are found, while -1 and 3 give null,
// as do a wrong argument count and a missing profile.
const CheckpointData* Chapter(lua_State* state)
{
    ProfileSaves* saves = Count(state, 1) ? Saves() : nullptr;
    if (saves == nullptr)
        return nullptr;
    const s32 index = Lua::GetInt(state, 1);
    const Array<CheckpointData>& chapters = saves->GetChapters();
    return index >= 0 && u32(index) < chapters.Count() ? &chapters[u32(index)] : nullptr;
}

int ProfileGetNumChapters(lua_State* state)
{
    ProfileSaves* saves = Saves();
    // Until the save device is ready the answer is 0, whatever the chapter array holds.
    const bool ready = saves != nullptr && saves->IsSaveDeviceReady();
    return PushProfileNumber(state, ready ? saves->GetChapters().Count() : 0);
}

int ProfileGetChapterFileName(lua_State* state)
{
    // Tested here although Chapter tests it too: a null from Chapter does not tell a wrong count,
    // which returns nothing, from a missing chapter, which returns an empty text.
    if (!Count(state, 1))
        return 0;
    const CheckpointData* chapter = Chapter(state);
    lua_pushstring(state, chapter != nullptr ? chapter->FileName.CStr() : "");
    return 1;
}

int ProfileGetChapterTitle(lua_State* state)
{
    if (!Count(state, 1))
        return 0;
    const CheckpointData* chapter = Chapter(state);
    lua_pushstring(state, chapter != nullptr ? chapter->Title.CStr() : "");
    return 1;
}

int ProfileGetChapterTimePlayed(lua_State* state)
{
    if (!Count(state, 1))
        return 0;
    const CheckpointData* chapter = Chapter(state);
    return PushProfileNumber(state, chapter != nullptr ? chapter->TimePlayed : 0.0f);
}

int ProfileGetHistoryDepth(lua_State* state)
{
    ProfileSaves* saves = Saves();
    return PushProfileNumber(state, saves != nullptr ? saves->GetHistory().Count() : 0);
}

// Level 2 asks for online sign-in; any lower level for the local user, who is always signed in here.
int ProfileIsSignedIn(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count != 1 && count != 2)
        return 0;
    // The platform's answer for the active profile; none without one.
    const NetProfile* net = Saves() != nullptr ? PlatformProfile() : nullptr;
    if (net == nullptr)
        return PushProfileBool(state, false);
    const s32 level = Lua::GetInt(state, 1);
    // Every level from 2 up asks the same question, so 3 is treated like 2. Levels 1, 0 and below
    // pass without asking, but only past the test above, so without a profile they are false as
    // well.
    const bool signedIn = level >= 2 ? net->IsHostTypeAvailable(2) : true;
    // The message needs both a failed check and true as the second argument, which makes the form
    // with one argument a silent query.
    if (!signedIn && count == 2 && Lua::GetBool(state, 2))
        ShowSignInMessage();
    return PushProfileBool(state, signedIn);
}

int ProfileIsPlayPermitted(lua_State* state)
{
    if (!Count(state, 1))
        return 0;
    // The active saves play no part here: the platform's profile decides alone, and without it
    // play is not permitted.
    const NetProfile* net = PlatformProfile();
    return PushProfileBool(state, net != nullptr && net->IsPlayPermitted(Lua::GetInt(state, 1)));
}

// The profile's own answers: the platform's guest query, and whether its first load still runs
// on "Profile Init" (until the update that joins it); false without a profile.
template <bool (GameProfile::*Query)() const>
int PushProfileQuery(lua_State* state)
{
    // Either the saves or the profile inside them can be missing, and both cases give false.
    // Arguments are not counted.
    ProfileSaves* saves = Saves();
    const GameProfile* profile = saves != nullptr ? saves->GetProfile() : nullptr;
    return PushProfileBool(state, profile != nullptr && (profile->*Query)());
}

int ProfileShowParty(lua_State*)
{
    if (NetProfile* net = PlatformProfile())
        (void)net->ShowParty();
    return 0;
}

int ProfileGetPartySize(lua_State* state)
{
    const NetProfile* net = PlatformProfile();
    return PushProfileNumber(state, net != nullptr ? net->GetPartySize() : 0);
}

int ProfileInviteParty(lua_State*)
{
    if (NetProfile* net = PlatformProfile())
        (void)net->InviteParty();
    return 0;
}

int ProfileGetPlayerName(lua_State* state)
{
    lua_pushstring(state, "");
    return 1;
}

int ProfileSelectDevice(lua_State*)
{
    ProfileSaves* saves = Saves();
    if (saves == nullptr)
        return 0;
    saves->SelectSaveDevice();
    // Asked after the selection, so that both answers reflect it. The save state is read again
    // only when the save device is ready and IsDeviceReady does not hold.
    if (saves->IsSaveDeviceReady() && !saves->IsDeviceReady())
        saves->RefreshSaveState();
    return 0;
}

int ProfileLoadBoard(lua_State* state)
{
    if (!Count(state, 3))
        return 0;
    ProfileSaves* saves = Saves();
    if (saves == nullptr)
        return PushProfileBool(state, false);
    GameLeaderboard& board = saves->GetOrCreateLeaderboard(PlatformProfile());
    const s32 pageSize = Lua::GetInt(state, 1);
    // The script passes the page size first, LoadBoard takes it last. A result of 0 becomes true
    // and any other value false.
    return PushProfileBool(state, board.LoadBoard(Lua::GetBool(state, 2), Lua::GetBool(state, 3), pageSize) == 0);
}
} // namespace

// The flag makes a second call do nothing; without it the same names would be appended to the
// libraries again.
void ProfileScriptFunctions::Register()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    using O = GameOptions;
    // Static, so the entries outlive this call even if the library keeps pointers to them. The
    // setter and getter of an option must name the same member, and a flag getter's second
    // template argument fixes its answer without a profile.
    static const ScriptFunctionEntry kEntries[] = {
        {"loadBoard", &ProfileLoadBoard},
        {"SaveOptions", &ProfileSaveOptions},
        {"ResetOptions", &ProfileResetOptions},
        {"SetCameraRotationSensitivity", &SetNumber<&O::CameraRotationSensitivity>},
        {"GetCameraRotationSensitivity", &GetNumber<&O::CameraRotationSensitivity>},
        {"SetCameraMoveSensitivity", &SetNumber<&O::CameraMoveSensitivity>},
        {"GetCameraMoveSensitivity", &GetNumber<&O::CameraMoveSensitivity>},
        {"IsBloomEnabled", &GetFlag<&O::Bloom, Without::Nothing>},
        {"EnableBloom", &SetFlag<&O::Bloom>},
        {"IsSSAOEnabled", &GetFlag<&O::SSAO, Without::Nothing>},
        {"EnableSSAO", &SetFlag<&O::SSAO>},
        {"GetScreenSpaceReflectionsEnabled", &GetFlag<&O::ScreenSpaceReflections, Without::Nothing>},
        {"SetScreenSpaceReflectionsEnabled", &SetFlag<&O::ScreenSpaceReflections>},
        {"IsDoFEnabled", &GetFlag<&O::DoF, Without::Nothing>},
        {"EnableDoF", &SetFlag<&O::DoF>},
        {"IsShadowsEnabled", &GetFlag<&O::Shadows, Without::Nothing>},
        {"EnableShadows", &SetFlag<&O::Shadows>},
        {"GetAAQualityOptions", &ProfileGetAAQualityOptions},
        {"GetAAQuality", &ProfileGetAAQuality},
        {"SetAAQuality", &ProfileSetAAQuality},
        {"IsGoreEnabled", &GetFlag<&O::Gore, Without::False>},
        {"EnableGore", &SetFlag<&O::Gore>},
        {"SetGamma", &ProfileSetGamma},
        {"GetGamma", &ProfileGetGamma},
        {"SetMusicVolume", &ProfileSetMusicVolume},
        {"SetFXVolume", &ProfileSetFXVolume},
        {"GetMusicVolume", &GetNumber<&O::MusicVolume>},
        {"GetFXVolume", &GetNumber<&O::FXVolume>},
        {"InvertCameraX", &SetFlag<&O::InvertCameraX>},
        {"InvertCameraY", &SetFlag<&O::InvertCameraY>},
        {"GetCameraInvertX", &GetFlag<&O::InvertCameraX, Without::Nothing>},
        {"GetCameraInvertY", &GetFlag<&O::InvertCameraY, Without::Nothing>},
        {"IsSaveDeviceSelected", &ProfileIsSaveDeviceSelected},
        {"HasSave", &ProfileHasSave},
        {"IsSaveCorrupted", &ProfileIsSaveCorrupted},
        {"DeleteCorruptedSave", &ProfileDeleteCorruptedSave},
        {"GetNumChapters", &ProfileGetNumChapters},
        {"GetChapterFileName", &ProfileGetChapterFileName},
        {"GetChapterTitle", &ProfileGetChapterTitle},
        {"GetChapterTimePlayed", &ProfileGetChapterTimePlayed},
        {"EnableProfanity", &SetFlag<&O::Profanity>},
        {"IsProfanityEnabled", &GetFlag<&O::Profanity, Without::Nothing>},
        {"EnableSubtitles", &SetFlag<&O::Subtitles>},
        {"IsSubtitlesEnabled", &GetFlag<&O::Subtitles, Without::False>},
        {"EnableGameHints", &SetFlag<&O::GameHints>},
        {"IsGameHintsEnabled", &GetFlag<&O::GameHints, Without::False>},
        {"SetLanguage", &ProfileSetLanguage},
        {"SetForceEnglishVoice", &SetFlag<&O::ForceEnglishVoice>},
        {"ApplyLanguage", &ProfileApplyLanguage},
        {"GetCurrentLanguage", &ProfileGetCurrentLanguage},
        {"GetForceEnglishVoice", &GetFlag<&O::ForceEnglishVoice, Without::False>},
        {"SetDifficultyLevel", &ProfileSetDifficultyLevel},
        {"GetDifficultyLevel", &ProfileGetDifficultyLevel},
        {"GetHistoryDepth", &ProfileGetHistoryDepth},
        {"IsSignedIn", &ProfileIsSignedIn},
        {"IsPlayPermitted", &ProfileIsPlayPermitted},
        {"IsGuest", &PushProfileQuery<&GameProfile::IsGuest>},
        {"ShowParty", &ProfileShowParty},
        {"GetPartySize", &ProfileGetPartySize},
        {"InviteParty", &ProfileInviteParty},
        {"GetAsyncInit", &PushProfileQuery<&GameProfile::GetAsyncInit>},
        {"GetPlayerName", &ProfileGetPlayerName},
        {"SelectDevice", &ProfileSelectDevice},
    };
    AppendScriptFunctions(ScriptLibrary::Profile, kEntries);
    // The profile's device selection is also the "game" library's SelectSaveDevice.
    AppendScriptFunction(ScriptLibrary::Game, "SelectSaveDevice", &ProfileSelectDevice);
}
