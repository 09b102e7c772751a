/*
 * Lets Lua scripts query and change the languages, add stories, fetch texts and play lines, as
 * thin C functions over LineCodeManager and SystemLineCodes. Functions return the number of values
 * they leave on the Lua stack, so a refused call gives the script no value instead of raising an
 * error. Cues are played through the stored hooks, which have to be set before playback can work.
 * RegisterFunctions adds the two entry tables at the end to the game and debug libraries.
 */
#include "ui/localization/LocalizationScriptFunctions.h"

#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/Enum.h"
#include "ui/UiResources.h"
#include "ui/localization/LineCodeManager.h"
#include "ui/localization/LocalizationResources.h"
#include "ui/localization/SystemLineCodes.h"

#include <lua.hpp>

#include <typeinfo>

namespace
{
// Both pointers are null until SetCueHooks runs; ScriptPlayLinecode tests both before it uses
// either.
LocalizationScript::CueHooks s_cueHooks;

// Pushes exactly one value, nil for a number without a registered name, so ScriptGetLanguages can
// count one result per call.
int PushLanguageName(lua_State* state, s32 language)
{
    Languages::Register();
    const char* name = Enum::GetName(typeid(Languages::Language), language);
    if (name != nullptr)
        lua_pushstring(state, name);
    else
        lua_pushnil(state);
    return 1;
}

// A number, or a language's name ("kLANG_frFR"); 6 (none) for anything else.
s32 LanguageArg(lua_State* state, int index)
{
    // The exact type is tested because lua_isstring also accepts numbers. The number 2 goes on to
    // IntegerArg, while the string "2" is looked up as a language name.
    if (lua_type(state, index) == LUA_TSTRING)
    {
        Languages::Register();
        s32 value = LineCodeManager::kNoLanguage;
        return Enum::TryGetValue(typeid(Languages::Language), lua_tostring(state, index), value)
                   ? value
                   : LineCodeManager::kNoLanguage;
    }
    return Lua::IntegerArg(state, index);
}

int ScriptSetLanguage(lua_State* state)
{
    LineCodeManager* tables = LineCodeManager::Get();
    if (lua_gettop(state) != 1 || tables == nullptr)
        return 0;
    // One argument sets both voice and text. Both results are dropped, so the script gets no sign
    // of whether a change took effect.
    const s32 language = LanguageArg(state, 1);
    (void)tables->SetVoiceLanguage(language);
    (void)tables->SetTextLanguage(language);
    return 0;
}

int ScriptGetCurrentLanguage(lua_State* state)
{
    const LineCodeManager* tables = LineCodeManager::Get();
    // A missing manager is treated like a manager without a voice language: the script gets nil
    // for both.
    const s32 voice = tables != nullptr ? tables->GetVoiceLanguage() : LineCodeManager::kNoLanguage;
    if (voice == LineCodeManager::kNoLanguage)
    {
        lua_pushnil(state);
        return 1;
    }
    return PushLanguageName(state, voice);
}

int ScriptGetLanguages(lua_State* state)
{
    const LineCodeManager* tables = LineCodeManager::Get();
    // Without a manager the count is 0, so the loop below never uses the null pointer.
    const u32 count = tables != nullptr ? tables->GetAvailableCount() : 0;
    // The arguments are dropped so that the stack holds only results. Lua guarantees a C function
    // limited stack room, hence the check before pushing a variable number of names.
    lua_settop(state, 0);
    if (!lua_checkstack(state, int(count)))
        return 0;
    for (u32 i = 0; i < count; ++i)
        (void)PushLanguageName(state, tables->GetAvailable(i));
    return int(count);
}

int ScriptGetSystemLineCode(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    lua_pushstring(state, LineCode::GetName(SystemLineCodes::GetLineCode(Lua::IntegerArg(state, 1))));
    return 1;
}

int ScriptGetSystemLineString(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    lua_pushstring(state, SystemLineCodes::GetText(Lua::IntegerArg(state, 1)));
    return 1;
}

int ScriptAddStory(lua_State* state)
{
    LineCodeManager* tables = LineCodeManager::Get();
    if (lua_gettop(state) != 1 || tables == nullptr)
        return 0;
    // An argument that is not a string becomes the empty name, which skips the lookup and passes
    // the handle kNone to AddStory.
    const char* name = lua_type(state, 1) == LUA_TSTRING ? lua_tostring(state, 1) : "";
    u32 handle = RsHandle::kNone;
    if (name[0] != 0)
    {
        // The story type has to be registered before a lookup by its class name.
        LocalizationResources::RegisterTypes();
        handle = UiResources::Lookup(name, Story::ClassName());
    }
    tables->AddStory(RsRef<Story>(RsHandle(handle)));
    return 0;
}

int ScriptResetToBaseStory(lua_State* state)
{
    LineCodeManager* tables = LineCodeManager::Get();
    if (lua_gettop(state) > 1 || tables == nullptr)
        return 0;
    // The argument is optional: lua_toboolean gives 0 for an absent one, so the flag is then
    // false.
    tables->ResetToBaseStory(lua_toboolean(state, 1) != 0);
    return 0;
}

int ScriptIsLeetEnabled(lua_State* state)
{
    lua_pushboolean(state, 0);
    return 1;
}

// Plays the line's cue at the given place, or at the origin without one; nothing for a line without a record or
// a cue the audio layer does not know.
int ScriptPlayLinecode(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count < 1 || count > 4 || lua_type(state, 1) != LUA_TSTRING)
        return 0;
    vec3 position(0.0f, 0.0f, 0.0f);
    // lua_tonumber gives 0 for a missing or non-numeric coordinate, so a call with a line and 5
    // yields the position (5, 0, 0).
    if (count >= 2 && !lua_isnil(state, 2))
        position = vec3(float(lua_tonumber(state, 2)), float(lua_tonumber(state, 3)), float(lua_tonumber(state, 4)));
    const LineCode line = LineCode::FromName(lua_tostring(state, 1));
    const LineCodeManager* tables = LineCodeManager::Get();
    const LineCodeData* record = tables != nullptr ? tables->GetLine(line) : nullptr;
    if (record == nullptr || s_cueHooks.findCue == nullptr || s_cueHooks.playCue == nullptr)
        return 0;
    const SoundCue cue = record->GetSoundCue();
    bool positional = false;
    if (!s_cueHooks.findCue(cue, positional))
        return 0;
    s_cueHooks.playCue(cue, line, positional, position);
    // True tells the script that the cue was handed to the hook; the earlier exits return no
    // value.
    lua_pushboolean(state, 1);
    return 1;
}

// The text of the named line: "" for a loaded line without text; "ERR UNK: " and the name for a
// name past the loaded lines (a name first seen here registers a new code past them).
int ScriptLocalize(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const char* name = lua_tostring(state, 1);
    const LineCode line = LineCode::FromName(name);
    const LineCodeManager* tables = LineCodeManager::Get();
    const LineCodeData* record = tables != nullptr ? tables->GetLine(line) : nullptr;
    if (record != nullptr)
        lua_pushstring(state, record->GetTextOrEmpty());
    else
        lua_pushfstring(state, "ERR UNK: %s", name != nullptr ? name : "");
    return 1;
}

// The strings are the names scripts call, so renaming one breaks the scripts that use it.
const ScriptFunctionEntry kLocalizationGameEntries[] = {
    {"SetLanguage", &ScriptSetLanguage},
    {"GetCurrentLanguage", &ScriptGetCurrentLanguage},
    {"GetLanguages", &ScriptGetLanguages},
    {"GetSystemLineCode", &ScriptGetSystemLineCode},
    {"GetSystemLineString", &ScriptGetSystemLineString},
    {"Localize", &ScriptLocalize},
};

const ScriptFunctionEntry kLocalizationDebugEntries[] = {
    {"AddStory", &ScriptAddStory},
    {"ResetToBaseStory", &ScriptResetToBaseStory},
    {"IsLeetEnabled", &ScriptIsLeetEnabled},
    {"PlayLinecode", &ScriptPlayLinecode},
};
} // namespace

void LocalizationScript::SetCueHooks(const CueHooks& hooks)
{
    // The struct is copied, so the caller's own may be a temporary. Passing a default CueHooks
    // turns playback off again.
    s_cueHooks = hooks;
}

void LocalizationScript::RegisterFunctions()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunctions(ScriptLibrary::Game, kLocalizationGameEntries);
    AppendScriptFunctions(ScriptLibrary::Debug, kLocalizationDebugEntries);
}
