/*
 * Runs the configuration scripts in a temporary Lua state and carries the globals they leave
 * behind into AppSettings. Load publishes the constants, runs the default file, the user file and
 * the command-line chunks in that order, then calls Read before closing the state; a later script
 * overrides an earlier one by assigning the same global. Read takes the plain globals first, then
 * the named tables, then the derived values and the lists that depend on them. Single keys pass
 * through Reader and a protected lookup that counts failures in s_failedReads, while list elements
 * are fetched raw. The helpers share one Lua stack and depend on its staying balanced.
 */
#include "app/Configuration.h"

#include "app/LWApp.h"
#include "app/script/LuaGlue.h"
#include "app/script/LuaProtected.h"
#include "app/script/ScriptInterrupt.h"
#include "core/Log.h"
#include "core/MathUtil.h"
#include "resources/File.h"
#include "resources/Rs_DescriptorRegistry.h"

// The Lua headers declare plain C functions and carry no C++ linkage guard of their own, so
// without this wrapper the calls would not link against a Lua library built as C.
extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace
{
// Both paths are relative to the data root, which RunFile passes to File::Open. They also serve as
// chunk names, so they appear in script error messages.
constexpr const char* kDefaultFile = "Data/Config/Default.cfg";
constexpr const char* kUserFile = "Data/Config/User.cfg";

// Runs one chunk; a load or run error is logged and dropped, leaving the stack as it was.
void RunChunk(lua_State* state, const char* text, size_t length, const char* chunkName)
{
    // The height is remembered because a failed load and a failed run both leave an error message
    // on the stack, while a successful run leaves nothing; restoring it at the end covers the
    // three outcomes alike.
    const int top = lua_gettop(state);
    // The run is attempted only when the load succeeded. A chunk that fails halfway keeps the
    // globals it had already assigned, so those settings still count when Read looks at the state.
    if (luaL_loadbuffer(state, text, length, chunkName) != 0 || lua_pcall(state, 0, 0, 0) != 0)
    {
        // An error value need not be text: a script may raise a table, for which lua_tostring
        // gives null, and the log then shows "?". The message belongs to the Lua stack, so it is
        // logged before the stack is cut back.
        const char* message = lua_tostring(state, -1);
        Log::Get().Printf(kLogDefault, kLogError, "Config: %s skipped: %s", chunkName, message ? message : "?");
    }
    lua_settop(state, top);
}

// False when the file cannot be opened or read.
bool RunFile(lua_State* state, const char* path)
{
    File* file = File::Open(path, File::kDataRoot, File::kRead);
    if (!file)
        return false;
    Array<u8> bytes;
    const bool read = File::ReadAll(bytes, file);
    // The file object is owned here and is deleted before the result is tested, so that a failed
    // read releases it too.
    delete file;
    if (!read)
        return false;
    // The leading '@' tells Lua that the chunk name is a file name, so errors read as
    // "Data/Config/User.cfg:12: ..." rather than quoting the name as source text.
    String chunkName = String::FromFormat("@%s", path);
    // The length is passed explicitly, so the bytes need no terminating zero.
    RunChunk(state, reinterpret_cast<const char*>(bytes.Data()), bytes.Count(), chunkName.CStr());
    // True means only that the file was read. A script error inside it was already logged by
    // RunChunk, and reporting it as false would make Load call the default file missing.
    return true;
}

// Key reads run protected: the configuration may give the globals or its tables metamethods
// that raise (a strict-globals guard, say). A read that raises counts as nil, so the key keeps
// its default; the first such error of a load is logged, and how many there were.
u32 s_failedReads = 0;

// Looks up one key and leaves exactly one value on the stack, nil after an error, so callers pop
// once in either case. The table may be a stack position or the pseudo-index of the globals.
void PushKey(lua_State* state, int table, const char* key)
{
    // The counter moves only on a failure, since the && skips it otherwise. The post-increment
    // makes the comparison true for the first failure alone; Read logs the total when there were
    // more.
    if (!Lua::ProtectedGetField(state, table, key) && s_failedReads++ == 0)
        Log::Get().Printf(kLogDefault, kLogError, "Config: reading \"%s\" raised an error: %s", key,
                          Lua::LastProtectedError());
}

// Goes through the same protected lookup as table keys, because a script can put a metatable on
// the globals as well.
void PushGlobal(lua_State* state, const char* key)
{
    PushKey(state, LUA_GLOBALSINDEX, key);
}

// Readers of the value on top of the stack (popped), each keeping `out` when it is nil.
void PopBool(lua_State* state, bool& out)
{
    // Lua's own truth rule applies: whatever is neither nil nor false counts as true, including
    // the number 0 and empty text.
    if (!lua_isnil(state, -1))
        out = lua_toboolean(state, -1) != 0;
    lua_pop(state, 1);
}

// True when the value was not nil.
bool PopNumber(lua_State* state, double& out)
{
    const bool given = !lua_isnil(state, -1);
    // Text that Lua can convert counts as a number, so "8" gives 8, while "many" or a table gives
    // 0. The return value is true for these as well, since it reports presence and not validity.
    if (given)
        out = lua_isnumber(state, -1) ? lua_tonumber(state, -1) : 0.0;
    lua_pop(state, 1);
    return given;
}

// Numbers are accepted and turned into their text. The conversion changes the stack slot, not the
// value held in the script's table. The String is built before the pop, while the stack still
// keeps the text alive.
void PopString(lua_State* state, String& out)
{
    const char* text = lua_isnil(state, -1) ? nullptr : lua_tostring(state, -1);
    out = String(text ? text : "");
    lua_pop(state, 1);
}

// Reads the keys of one table (or of the globals when the table is null).
class Reader
{
public:
    // Keeps the table on the Lua stack for the Reader's lifetime, so Readers must be destroyed in
    // the reverse order of their creation, as nested scopes do, and code between must leave the
    // stack balanced. The table name pointer is kept for log messages and has to outlive the
    // Reader.
    Reader(lua_State* state, const char* table) : m_state(state), m_table(table)
    {
        if (table)
        {
            PushGlobal(state, table);
            m_valid = lua_istable(state, -1);
            // A missing table, or a global of another type, is dropped at once. The Reader then
            // owns no stack slot, and m_valid keeps both Push and the destructor from touching the
            // stack.
            if (!m_valid)
                lua_pop(state, 1);
            // An absolute position is stored rather than -1, so it still names the table after
            // keys or another Reader's table are pushed above it.
            m_index = lua_gettop(state);
        }
        else
            m_index = LUA_GLOBALSINDEX;
    }
    ~Reader()
    {
        // Pops only what the constructor left: the globals are reached by pseudo-index and were
        // not pushed, and an invalid table is already gone.
        if (m_index != LUA_GLOBALSINDEX && m_valid)
            lua_pop(m_state, 1);
    }

    // False (nothing pushed) when the table is missing. The value pushed is checked against the key's type.
    bool Push(const char* key, int type)
    {
        // Callers must pop only after a true result. On false there is nothing of theirs on the
        // stack, and a pop would remove someone else's value.
        if (!m_valid)
            return false;
        PushKey(m_state, m_index, key);
        LogWrongType(key, type);
        return true;
    }
    void Bool(const char* key, bool& out)
    {
        if (Push(key, LUA_TBOOLEAN))
            PopBool(m_state, out);
    }
    void Byte(const char* key, u8& out)
    {
        // The flag travels through a bool, so the byte ends up as exactly 0 or 1, even if it held
        // another nonzero value before.
        bool value = out != 0;
        Bool(key, value);
        out = value ? 1 : 0;
    }
    // True when the key held a value.
    bool Int(const char* key, s32& out)
    {
        // Starting from the current value makes an absent key or table write back what was there.
        // A double holds each s32 exactly, so that round trip changes nothing; a number too large
        // for s32 is handled by the saturating cast instead of an undefined conversion.
        double value = out;
        const bool given = Push(key, LUA_TNUMBER) && PopNumber(m_state, value);
        out = SaturatingCast<s32>(value);
        return given;
    }
    // A value outside [low, high] becomes the fallback; one the configuration gave is logged.
    void IntInRange(const char* key, s32& out, s32 low, s32 high, s32 fallback)
    {
        // The check covers the value already in the field too: when the key is absent and the
        // present value lies outside the range, the fallback replaces it without a message. With
        // the range 0 to 65531 and fallback 0, a configured 70000 is logged and becomes 0.
        const bool given = Int(key, out);
        if (out >= low && out <= high)
            return;
        if (given)
        {
            char range[48];
            // The smallest s32 as lower bound means there is no lower limit, so the message names
            // only the upper one.
            if (low == std::numeric_limits<s32>::min())
                std::snprintf(range, sizeof(range), "at most %d", high);
            else
                std::snprintf(range, sizeof(range), "%d to %d", low, high);
            Log::Get().Printf(kLogDefault, kLogError, "Config: %s%s%s = %d is out of range (%s); %d is used instead",
                              m_table ? m_table : "", m_table ? "." : "", key, out, range, fallback);
        }
        out = fallback;
    }
    void Float(const char* key, float& out)
    {
        // An absent key leaves this copy untouched, and float to double and back gives the same
        // float.
        double value = out;
        if (Push(key, LUA_TNUMBER))
            PopNumber(m_state, value);
        out = float(value);
    }
    void Text(const char* key, String& out)
    {
        if (Push(key, LUA_TSTRING))
            PopString(m_state, out);
    }

private:
    // Logs a value on top of the stack that is neither nil nor of the key's type, naming the key and what the
    // value reads as (a number given as text counts as a number, and a number as text): a setting of the wrong
    // type is read by the usual rules, but never silently.
    void LogWrongType(const char* key, int type)
    {
        // Only looks at the value and leaves it on the stack for the Pop function that follows.
        // The type is taken first because it decides which conversions may be made for the
        // message.
        const int given = lua_type(m_state, -1);
        // The exceptions mirror what PopNumber and PopString accept. maxPlayers = "8" passes
        // without a warning, and so does a number given for a text key, but maxPlayers = "many" is
        // reported as reading 0.
        const bool fits = given == LUA_TNIL || given == type || (type == LUA_TNUMBER && lua_isnumber(m_state, -1)) ||
                          (type == LUA_TSTRING && given == LUA_TNUMBER);
        if (!fits)
        {
            // Text is fetched only when the value already is a string, as lua_tostring would turn
            // a number into a string in place. Other types are shown by their type name, without
            // quotes.
            const char* text = given == LUA_TSTRING ? lua_tostring(m_state, -1) : nullptr;
            // A value of the wrong type for a boolean key is neither nil nor a boolean, so it is
            // true by Lua's rule: demoMode = 0 turns the mode on, and this warning says so.
            const char* readsAs = type == LUA_TBOOLEAN ? "true" : type == LUA_TNUMBER ? "0" : "empty text";
            Log::Get().Printf(kLogDefault, kLogWarning, "Config: %s%s%s = %s%s%s is a %s, not a %s; it reads as %s",
                              m_table ? m_table : "", m_table ? "." : "", key, text ? "\"" : "",
                              text ? text : lua_typename(m_state, given), text ? "\"" : "",
                              lua_typename(m_state, given), lua_typename(m_state, type), readsAs);
        }
    }

    lua_State* m_state;
    const char* m_table;
    int m_index = 0;
    bool m_valid = true;
};

// Calls visit(state) with each element of the global array `key` on top of the stack.
template <class Visit>
void ForEachElement(lua_State* state, const char* key, Visit visit)
{
    // A global that is missing or not a table gives no visits. The value pushed here is popped at
    // the end in both cases.
    PushGlobal(state, key);
    if (lua_istable(state, -1))
    {
        // Length and elements are read raw, without metamethods, so the script cannot raise an
        // error here. Entries supplied only through __index are not seen.
        const int count = int(lua_objlen(state, -1));
        for (int i = 1; i <= count; ++i)
        {
            lua_rawgeti(state, -1, i);
            // The visitor must leave the stack at the height it found, with one value in the
            // element's slot, because the pop below removes that slot and the next step expects
            // the array at -1.
            visit();
            lua_pop(state, 1);
        }
    }
    lua_pop(state, 1);
}

// Element i (1-based) of the table on top of the stack, pushed.
void PushElement(lua_State* state, int i)
{
    // An entry that is not a table acts as one with no elements: nil is pushed, so callers can pop
    // one value without checking the entry first.
    if (lua_istable(state, -1))
        lua_rawgeti(state, -1, i);
    else
        lua_pushnil(state);
}

// The returned pointer belongs to holder, so it is valid only while holder lives unchanged. A
// missing element gives empty text.
const char* ElementText(lua_State* state, int i, String& holder)
{
    PushElement(state, i);
    PopString(state, holder);
    return holder.CStr();
}

// A missing element, or one that is not a number, gives 0; callers choose what 0 means for them.
double ElementNumber(lua_State* state, int i)
{
    double value = 0.0;
    PushElement(state, i);
    PopNumber(state, value);
    return value;
}

void ReadLanguage(AppSettings& settings)
{
    // The position in this list is the language index, so reordering it changes which language a
    // setting selects.
    static const char* const kLanguages[] = {"kLANG_enUS", "kLANG_frFR", "kLANG_itIT",
                                             "kLANG_deDE", "kLANG_esES", "kLANG_jaJP"};
    if (settings.language.IsEmpty() || settings.languageIndex != AppSettings::kNoLanguage)
        return;
    // The setting holds just the suffix, and the comparison is case-sensitive: "frFR" becomes
    // "kLANG_frFR" and selects index 1, whereas "frfr" matches nothing and is logged. "jaJP" is
    // found at index 5 and mapped to 0, so it passes without an error.
    String wanted = String::FromFormat("kLANG_%s", settings.language.CStr());
    for (s32 i = 0; i < 6; ++i)
        if (std::strcmp(wanted.CStr(), kLanguages[i]) == 0)
            settings.languageIndex = (i == 5) ? 0 : i; // the last language is not offered
    if (settings.languageIndex == AppSettings::kNoLanguage)
        Log::Get().Printf(kLogDefault, kLogError, "Config: language = \"%s\" names no language; enUS is used instead",
                          settings.language.CStr());
}

void ReadSoundCategoryVolumes(lua_State* state, AppSettings& settings)
{
    ForEachElement(state, "soundCategoryVolumes",
                   [&]()
                   {
                       String name;
                       ElementText(state, 1, name);
                       // A missing or non-numeric level reads as 0 decibels, which is full volume.
                       const double decibels = ElementNumber(state, 2);
                       // Converts decibels to a linear factor: -20 gives 10^-1 = 0.1, and 0 gives
                       // 1. A level of +6 gives about 1.995, which the next line limits to 1, so a
                       // category can be turned down but not amplified.
                       float volume = float(std::pow(10.0, decibels / 20.0));
                       volume = volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume);
                       Name key = Name::Intern(name.CStr());
                       Array<NamedValue>& volumes = settings.soundCategoryVolumes;
                       u32 at = 0;
                       // Keeps the list sorted by name text. The search stops at the first name
                       // not below the key, which is either the same name or the place to insert.
                       // A repeated category therefore replaces the earlier volume instead of
                       // adding a second entry.
                       while (at < volumes.Count() && std::strcmp(volumes[at].name.Text(), key.Text()) < 0)
                           ++at;
                       if (at < volumes.Count() && volumes[at].name == key)
                           volumes[at].value = volume;
                       else
                           volumes.InsertAt(at, NamedValue{key, volume});
                   });
}

ResourceCategory::Pattern MakePattern(const char* text)
{
    ResourceCategory::Pattern pattern;
    String body(text);
    // The last colon separates the type, so earlier colons stay part of the path. With no colon
    // the type keeps the value a new Pattern has.
    if (const char* colon = std::strrchr(text, ':'))
    {
        pattern.resourceType = Rs_DescriptorRegistry::FindByName(colon + 1);
        body = String::FromText(MemoryTag::App, text, s32(colon - text));
    }
    String lowered(MemoryTag::App);
    for (const char* p = body.CStr(); *p; ++p)
    {
        // The cast to unsigned char is required: tolower has undefined behaviour for negative
        // values, which a plain char can hold for bytes above 127.
        const char c = (*p == '\\') ? '/' : char(std::tolower(static_cast<unsigned char>(*p)));
        lowered.Append(&c, 1);
    }
    if (std::strcmp(lowered.CStr(), "*") == 0)
        lowered = String();
    else if (lowered.Length() == 0 || lowered.CStr()[lowered.Length() - 1] != '*')
    {
        if (lowered.Length() == 0 || lowered.CStr()[lowered.Length() - 1] != '/')
            lowered.Append("/");
        lowered.Append("*");
    }
    pattern.text = lowered;
    return pattern;
}

void ReadResourceCategories(lua_State* state, AppSettings& settings)
{
    ForEachElement(state, "resourceCategories",
                   [&]()
                   {
                       ResourceCategory category;
                       ElementText(state, 1, category.name);
                       const double megabytes = ElementNumber(state, 2);
                       // A size of 64 gives 67108864 bytes. Zero, negative and missing sizes give
                       // 0. The cap of 1.8e19 lies just below 2^64, about 1.845e19, because
                       // converting a larger double to u64 would be undefined.
                       category.bytes = megabytes > 0.0 ? u64(std::fmin(megabytes * 1048576.0, 1.8e19)) : 0;
                       // The third element becomes the top of the stack, so ElementText in the
                       // loop reads from the pattern list and not from the category entry. If it
                       // is not a table the category is still added, with no patterns.
                       PushElement(state, 3);
                       if (lua_istable(state, -1))
                       {
                           const int count = int(lua_objlen(state, -1));
                           for (int i = 1; i <= count; ++i)
                           {
                               String text;
                               ElementText(state, i, text);
                               category.patterns.Add(MakePattern(text.CStr()));
                           }
                       }
                       lua_pop(state, 1);
                       settings.resourceCategories.Add(category);
                   });
}

void ReadLists(lua_State* state, AppSettings& settings)
{
    ForEachElement(state, "soundProjects",
                   [&]()
                   {
                       // The element is itself the text here, so PopString consumes the slot that
                       // ForEachElement is going to pop.
                       String name;
                       PopString(state, name);
                       lua_pushnil(state); // keep the element slot for the caller's pop
                       settings.soundProjects.Add(name);
                   });
    ForEachElement(state, "gpuBudgets",
                   [&]()
                   {
                       String name;
                       ElementText(state, 1, name);
                       const double value = ElementNumber(state, 2);
                       // An entry without a name, or without a positive number, is dropped
                       // silently. Names are not compared, so a repeated name is added again.
                       if (!name.IsEmpty() && value > 0.0)
                           settings.gpuBudgets.Add(NamedValue{Name::Intern(name.CStr()), float(value)});
                   });
    // Depends on ReadGlobals having set the flag already. The key is looked up once to see whether
    // it is a table, then again by ForEachElement.
    if (settings.UseIntermediateData)
    {
        PushGlobal(state, "IncludeInIntermediateData");
        const bool present = lua_istable(state, -1);
        lua_pop(state, 1);
        if (present)
        {
            // A table replaces the existing list instead of extending it, so an empty table is
            // meaningful: it clears the list. Without the table, both the list and the flag stay
            // as they were.
            settings.replaceIncludeInIntermediateData = true;
            settings.includeInIntermediateData.Free();
            ForEachElement(state, "IncludeInIntermediateData",
                           [&]()
                           {
                               String text;
                               PopString(state, text);
                               lua_pushnil(state);
                               settings.includeInIntermediateData.Add(text);
                           });
        }
    }
}

void ReadGlobals(lua_State* state, AppSettings& s)
{
    Reader g(state, nullptr);
    // Keys and fields are paired by position, so an entry must be inserted at the same place in
    // both arrays. The assertion below catches a different count, but not a different order.
    const char* const kFalseKeys[] = {"bSkipToLobby",
                                      "UsePackfiles",
                                      "UseHdCache",
                                      "UseInstall",
                                      "AutoButtonPressCutscenes",
                                      "ClipCursorInWindowedMode",
                                      "ShowSystemCursor",
                                      "PauseOnLostFocus",
                                      "bDisablePathFinding",
                                      "bDisplayDebugUnitHealth",
                                      "bWaitForDebugConnection",
                                      "playOpeningLogo",
                                      "ShowLongestLanguage",
                                      "ShrinkWrapLinecodes",
                                      "ShowLinecodes",
                                      "autoHD",
                                      "demoMode",
                                      "PAXDemoMode",
                                      "unlockAllComboUpgrades",
                                      "primeClumps",
                                      "enableCompiledPrototypes",
                                      "enableResourceLog",
                                      "demoBattleMenus"};
    bool* const kFalseFields[] = {&s.bSkipToLobby,
                                  &s.UsePackfiles,
                                  &s.UseHdCache,
                                  &s.UseInstall,
                                  &s.AutoButtonPressCutscenes,
                                  &s.ClipCursorInWindowedMode,
                                  &s.ShowSystemCursor,
                                  &s.PauseOnLostFocus,
                                  &s.bDisablePathFinding,
                                  &s.bDisplayDebugUnitHealth,
                                  &s.bWaitForDebugConnection,
                                  &s.playOpeningLogo,
                                  &s.ShowLongestLanguage,
                                  &s.ShrinkWrapLinecodes,
                                  &s.ShowLinecodes,
                                  &s.autoHD,
                                  &s.demoMode,
                                  &s.PAXDemoMode,
                                  &s.unlockAllComboUpgrades,
                                  &s.primeClumps,
                                  &s.enableCompiledPrototypes,
                                  &s.enableResourceLog,
                                  &s.demoBattleMenus};
    static_assert(sizeof(kFalseKeys) / sizeof(kFalseKeys[0]) == sizeof(kFalseFields) / sizeof(kFalseFields[0]));
    for (size_t i = 0; i < sizeof(kFalseKeys) / sizeof(kFalseKeys[0]); ++i)
        g.Bool(kFalseKeys[i], *kFalseFields[i]);

    // The array's name sets nothing: as with the group above, an absent key leaves the field with
    // the value it had on entry.
    const char* const kTrueKeys[] = {"UseIntermediateData",      "UseMungedData",       "DiscardAssetNames",
                                     "WarnOnForbiddenPackfiles", "MouseSupportEnabled", "enablePrerenders",
                                     "enableCancelTriggers",     "bEnableHUDMemory",    "playerIsMirrow",
                                     "loadAllOnFadeOut",         "bConsoleOutput",      "EnableCutsceneSkipDelay",
                                     "ShowArtPerfStats",         "enableRumble",        "allowDebugMenu",
                                     "optimizedShaders",         "UseElevatorIo",       "forceWindowedMode"};
    bool* const kTrueFields[] = {&s.UseIntermediateData,      &s.UseMungedData,       &s.DiscardAssetNames,
                                 &s.WarnOnForbiddenPackfiles, &s.MouseSupportEnabled, &s.enablePrerenders,
                                 &s.enableCancelTriggers,     &s.bEnableHUDMemory,    &s.playerIsMirrow,
                                 &s.loadAllOnFadeOut,         &s.bConsoleOutput,      &s.EnableCutsceneSkipDelay,
                                 &s.ShowArtPerfStats,         &s.enableRumble,        &s.allowDebugMenu,
                                 &s.optimizedShaders,         &s.UseElevatorIo,       &s.forceWindowedMode};
    static_assert(sizeof(kTrueKeys) / sizeof(kTrueKeys[0]) == sizeof(kTrueFields) / sizeof(kTrueFields[0]));
    for (size_t i = 0; i < sizeof(kTrueKeys) / sizeof(kTrueKeys[0]); ++i)
        g.Bool(kTrueKeys[i], *kTrueFields[i]);

    AudioSettings& a = s.audio;
    g.Byte("environmentalReverb", a.environmentalReverb);
    g.Byte("soundAuditioning", a.soundAuditioning);
    g.Byte("soundProfiling", a.soundProfiling);
    g.Byte("distantLowpass", a.distantLowpass);
    g.Byte("enableNear2DBlend", a.enableNear2DBlend);
    g.Byte("soundFsCallbacks", a.soundFsCallbacks);
    // The key has the opposite sense of the field. Starting from the inverse of the current state
    // lets an absent key leave sound as it was, and the field ends up as 0 or 1.
    bool disabled = a.enabled == 0;
    g.Bool("disableSoundSystem", disabled);
    a.enabled = disabled ? 0 : 1;

    g.Int("DefaultLevel", s.DefaultLevel);
    g.Int("DefaultMission", s.DefaultMission);
    g.Int("DebugText", s.DebugText);
    // Read into copies because 0 means "keep the present size". A 0 can also come from a value
    // that is not a number, and it must not overwrite the field.
    s32 windowWidth = s.defaultWindowWidth;
    s32 windowHeight = s.defaultWindowHeight;
    g.Int("defaultWindowWidth", windowWidth);
    g.Int("defaultWindowHeight", windowHeight);
    if (windowWidth != 0)
        s.defaultWindowWidth = windowWidth;
    if (windowHeight != 0)
        s.defaultWindowHeight = windowHeight;
    g.Int("soundMemoryMB", a.soundMemoryMB);
    g.Int("rsxMemoryMB", a.rsxMemoryMB);
    g.Int("voiceLRUMaxMB", a.voiceLRUMaxMB);
    g.Int("voiceLRUBufferMB", a.voiceLRUBufferMB);
    g.Int("virtualChannels", a.virtualChannels);
    g.Int("realChannels", a.realChannels);
    g.Int("pcmCodecs", a.pcmCodecs);
    g.Int("adpcmCodecs", a.adpcmCodecs);
    g.Int("compressedCodecs", a.compressedCodecs);
    g.Text("soundBankKey", a.soundBankKey);

    // Paired by position like the flags. The last entry goes to the audio settings, although the
    // others belong to the general ones.
    const char* const kFloatKeys[] = {
        "detailCullingScale", "shaderLODScale",      "shadowRangeScale",  "ambmeshDensityScale",
        "masterVolume",       "distantLowpassStart", "distantLowpassEnd", "distantLowpassMaxOcclussion",
        "near2DBlendStart",   "near2DBlendEnd",      "near2DBlendLevel",  "requiredResourceMem",
        "dopplerScale"};
    float* const kFloatFields[] = {
        &s.detailCullingScale, &s.shaderLODScale,      &s.shadowRangeScale,  &s.ambmeshDensityScale,
        &s.masterVolume,       &s.distantLowpassStart, &s.distantLowpassEnd, &s.distantLowpassMaxOcclussion,
        &s.near2DBlendStart,   &s.near2DBlendEnd,      &s.near2DBlendLevel,  &s.requiredResourceMem,
        &a.dopplerScale};
    static_assert(sizeof(kFloatKeys) / sizeof(kFloatKeys[0]) == sizeof(kFloatFields) / sizeof(kFloatFields[0]));
    for (size_t i = 0; i < sizeof(kFloatKeys) / sizeof(kFloatKeys[0]); ++i)
        g.Float(kFloatKeys[i], *kFloatFields[i]);

    const char* const kTextKeys[] = {
        "language",        "levelOverride", "missionOverride", "ReplaceLanguageWith", "sDefaultControllerIcons",
        "resourceLogFile", "bleepCue",      "processingCue",       "demoSession",
        "tutorialCardSet"};
    String* const kTextFields[] = {
        &s.language,        &s.levelOverride, &s.missionOverride, &s.ReplaceLanguageWith, &s.sDefaultControllerIcons,
        &s.resourceLogFile, &s.bleepCue,      &s.processingCue,       &s.demoSession,
        &s.tutorialCardSet};
    for (size_t i = 0; i < sizeof(kTextKeys) / sizeof(kTextKeys[0]); ++i)
        g.Text(kTextKeys[i], *kTextFields[i]);
    // The audio settings hold the cue as an interned name. Empty text leaves the name they already
    // have.
    if (!s.bleepCue.IsEmpty())
        a.bleepCue = Name::Intern(s.bleepCue.CStr());
    if (!s.processingCue.IsEmpty())
        a.processingCue = Name::Intern(s.processingCue.CStr());
}

void ReadTables(lua_State* state, AppSettings& s)
{
    {
        // The block limits the Reader's life, so the "net" table is off the stack before "record"
        // is pushed. When the table is missing, the range checks still apply to the values already
        // in the fields.
        Reader n(state, "net");
        AppSettings::Net& net = s.net;
        n.Bool("NatFilter", net.NatFilter);
        n.Bool("SkillFilter", net.SkillFilter);
        n.Bool("Police", net.Police);
        n.Bool("HostRelay", net.HostRelay);
        n.Bool("ClientServer", net.ClientServer);
        n.Bool("SyncdInputDelay", net.SyncdInputDelay);
        n.Bool("bEnableBackgroundChecksum", net.bEnableBackgroundChecksum);
        n.Bool("bWriteStats", net.bWriteStats);
        n.Bool("bTelemetry", net.bTelemetry);
        n.Int("maxPlayers", net.maxPlayers);
        n.Int("maxTeams", net.maxTeams);
        n.Int("gameTimeout", net.gameTimeout);
        n.Int("loadTimeout", net.loadTimeout);
        n.Int("MaxNetworkStrikes", net.MaxNetworkStrikes);
        n.Float("MaxPing", net.MaxPing);
        n.Float("MaxAvgPacketLoss", net.MaxAvgPacketLoss);
        n.Float("MaxAvgPacketLossPadding", net.MaxAvgPacketLossPadding);
        n.Float("MaxPeakPacketLoss", net.MaxPeakPacketLoss);
        n.Float("MaxPeakLossTime", net.MaxPeakLossTime);
        n.Float("ScorePercentageDifference", net.ScorePercentageDifference);
        n.Float("PoliceBroadcastInterval", net.PoliceBroadcastInterval);
        n.Float("PoliceAnalyzeInterval", net.PoliceAnalyzeInterval);
        n.Float("InputDelayBaseline", net.InputDelayBaseline);
        n.Float("InputDelayRTTDifference", net.InputDelayRTTDifference);
        n.Float("InputDelayRTTDivisor", net.InputDelayRTTDivisor);
        n.Float("InputDelayStdevDivisor", net.InputDelayStdevDivisor);
        n.Float("InputDelayIterationTime", net.InputDelayIterationTime);
        n.Text("gameName", net.gameName);
        n.Text("serviceFolder", net.serviceFolder);
        n.Int("serviceUserId", net.serviceUserId);
        n.Int("productTag", net.productTag);
        n.IntInRange("lanFirstPort", net.lanFirstPort, 0, 65531, 0);
        n.Text("lanBroadcast", net.lanBroadcast);
        n.Bool("servicePresence", net.servicePresence);
        n.IntInRange("serviceRefuseJoinsAfter", net.serviceRefuseJoinsAfter, -1, 1000, -1);
        n.IntInRange("serviceLinkLoss", net.serviceLinkLoss, 0, 90, 0);
        n.Bool("debugInterface", net.debugInterface);
        n.Text("bindAddress", net.bindAddress);
        n.Text("debugAnnounce", net.debugAnnounce);
        n.Text("nameSuffix", net.nameSuffix);
    }
    {
        Reader r(state, "record");
        // The range matches RM_Disabled, RM_Record and RM_Playback as SetGlobals publishes them,
        // so a new mode needs both places changed.
        r.IntInRange("mode", s.record.mode, 0, 2, 0);
        r.Text("directory", s.record.directory);
        // Ends the directory with a separator so that a file name can be appended directly:
        // "Replays" becomes "Replays/", while "Replays\" is kept. Empty text stays empty, since a
        // lone "/" would name the root.
        const String& directory = s.record.directory;
        if (!directory.IsEmpty())
        {
            const char last = directory.CStr()[directory.Length() - 1];
            if (last != '/' && last != '\\')
                s.record.directory.Append("/");
        }
        r.Text("playbackFilename", s.record.playbackFilename);
    }
    {
        Reader t(state, "test");
        AppSettings::Test& test = s.test;
        t.Bool("enablePopups", test.enablePopups);
        t.Bool("allowTestSegFault", test.allowTestSegFault);
        // The limits are the values of TNM_None (0) and TNM_Client (4), so a file can write
        // netMode = TNM_Server and get 2.
        t.IntInRange("netMode", test.netMode, 0, 4, 0);
        t.IntInRange("enemyFaction", test.enemyFaction, 0, 5, 4);
        // The fallback equals the upper limit, which makes this a cap: 5 becomes 2, while lower
        // and negative values pass unchanged.
        t.IntInRange("extraAIAvatarsPerTeam", test.extraAIAvatarsPerTeam, std::numeric_limits<s32>::min(), 2, 2);
        // A negative count is as meaningless as 0.
        t.IntInRange("netPlayerCount", test.netPlayerCount, 1, 8, 2);
        t.IntInRange("perturbTick", test.perturbTick, -1, std::numeric_limits<s32>::max(), -1);
        t.Bool("logSimChecksums", test.logSimChecksums);
        t.Bool("drawEveryTick", test.drawEveryTick);
    }
    {
        Reader g(state, "gameSetup");
        g.Text("GameType", s.gameType);
        // Both tables are on the stack at once. The second Reader is destroyed first and so pops
        // its own table, then the first pops the other.
        Reader p(state, "playerSetup");
        p.Bool("bInvertCameraHorizontal", s.bInvertCameraHorizontal);
        p.Bool("bInvertCameraVertical", s.bInvertCameraVertical);
    }
}

void SetNumber(lua_State* state, const char* name, double value)
{
    lua_pushnumber(state, value);
    lua_setglobal(state, name);
}
} // namespace

namespace Configuration
{
// Must run before the scripts, which read these names as ordinary globals; a script can also
// assign over them.
void SetGlobals(lua_State* state, s32 nativeWidth, s32 nativeHeight)
{
    lua_pushstring(state, "Win");
    lua_setglobal(state, "PLATFORM");
    lua_pushboolean(state, 0);
    lua_setglobal(state, "DEBUG");
    lua_pushstring(state, LWApp::GetRendererName());
    lua_setglobal(state, "RENDERER");
    lua_pushstring(state, "WIN");
    lua_setglobal(state, "HARDWARE");
    SetNumber(state, "NATIVE_SCREEN_WIDTH", nativeWidth);
    SetNumber(state, "NATIVE_SCREEN_HEIGHT", nativeHeight);

    struct Constant
    {
        const char* name;
        double value;
    };
    // Gives scripts names for the numbers that ReadTables checks. The values have to agree with
    // its ranges, since only the number reaches the settings.
    static const Constant kConstants[] = {
        {"RM_Disabled", 0}, {"RM_Record", 1},  {"RM_Playback", 2},    {"TNM_None", 0},
        {"TNM_AI", 1},      {"TNM_Server", 2}, {"TNM_ServerCoop", 3}, {"TNM_Client", 4},
        {"kFT_Neutral", 0}, {"kFT_A", 1},      {"kFT_B", 2},          {"kFT_C", 3},
        {"kFT_D", 4},       {"kFT_L", 5},      {"kFT_RANDOM", 7},     {"kFT_NumPlayable", 3},
    };
    for (const Constant& constant : kConstants)
        SetNumber(state, constant.name, constant.value);
}

void Read(lua_State* state, AppSettings& settings)
{
    // Starting from zero for each read lets the first error be logged again when settings are read
    // another time.
    s_failedReads = 0;
    // Comes first because later steps use its results: the language text, the level override, the
    // memory size, UseIntermediateData and demoMode.
    ReadGlobals(state, settings);
    ReadTables(state, settings);
    ReadLanguage(settings);
    if (!settings.levelOverride.IsEmpty())
    {
        const char* level = settings.levelOverride.CStr();
        // A value containing '/' is taken as a complete path. A bare name is expanded, so "Arena"
        // gives "Worlds/Arena/Arena.LevelData".
        settings.levelPath = std::strchr(level, '/') ? settings.levelOverride
                                                     : String::FromFormat("Worlds/%s/%s.LevelData", level, level);
    }
    // A negative size leaves the byte count alone. 512 gives 536870912 bytes; 5000 would give
    // 5242880000, beyond u32, and is limited to 4294967295 before the conversion, which would
    // otherwise be undefined.
    if (settings.requiredResourceMem >= 0.0f)
        settings.requiredResourceMemoryBytes =
            u32(std::fmin(double(settings.requiredResourceMem) * 1048576.0, 4294967295.0));
    ReadSoundCategoryVolumes(state, settings);
    ReadResourceCategories(state, settings);
    ReadLists(state, settings);
    // Applied after the keys are read, so demo mode wins even over an explicit primeClumps =
    // false.
    if (settings.demoMode)
        settings.primeClumps = true;
    // A single failure was already logged in full by PushKey, so the total is added only from the
    // second one on.
    if (s_failedReads > 1)
        Log::Get().Printf(kLogDefault, kLogError,
                          "Config: %u key reads raised an error; those keys keep their defaults", s_failedReads);
}

void Load(AppSettings& settings, const Array<String>& chunks, s32 nativeWidth, s32 nativeHeight)
{
    // The short-lived state takes its memory from the engine's allocator, charged to "Lua", as
    // the game's state does.
    lua_State* state = Lua::NewState();
    if (!state)
    {
        Log::Get().Printf(kLogDefault, kLogError, "Config: no Lua state; the defaults stay");
        return;
    }
    luaL_openlibs(state);
    // The constants have to exist before the first script runs, because a script that tests
    // PLATFORM or RENDERER too early would see nil.
    SetGlobals(state, nativeWidth, nativeHeight);
    // A close request stops a configuration script that does not end; start-up then ends at
    // its next check for one.
    Lua::WatchForCloseRequest(state);
    if (!RunFile(state, kDefaultFile))
        Log::Get().Printf(kLogDefault, kLogError, "Config: %s is missing; the defaults stay", kDefaultFile);
    // The user file is optional, so its absence is not logged. It runs after the default file in
    // the same state and can both read and replace what that file set.
    RunFile(state, kUserFile);
    // Command-line chunks run last and so override both files. Each is loaded separately, so an
    // error in one does not stop the next.
    for (u32 i = 0; i < chunks.Count(); ++i)
        RunChunk(state, chunks[i].CStr(), chunks[i].Length(), "command line");
    Lua::StopWatchingForCloseRequest(state);
    // The values exist only inside the state, so they must be read before lua_close frees it. This
    // runs even when no file could be read, as the command line may have set keys.
    Read(state, settings);
    lua_close(state);
}
} // namespace Configuration
