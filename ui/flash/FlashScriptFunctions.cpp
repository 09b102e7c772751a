#include "ui/flash/FlashScriptFunctions.h"

#include "app/script/ScriptFunctionTable.h"
#include "reflection/SoundCue.h"
#include "ui/FlashManager.h"
#include "ui/flash/DUIMovie.h"
#include "ui/localization/LineCodeData.h"
#include "ui/localization/LineCodeManager.h"

#include <lua.hpp>

#include <atomic>

// Every function checks its own argument count; outside its range it does nothing and answers
// nothing. The library's constant entries (video and blur) are registered with the program's
// other constant script functions.

namespace
{
std::atomic<void (*)(const SoundCue&, LineCode)> s_playLine{nullptr};
std::atomic<void (*)()> s_stopLastLine{nullptr};

void StopLastSpokenLine()
{
    if (void (*stop)() = s_stopLastLine.load(std::memory_order_acquire))
        stop();
}

// The widescreen flag of the movie being activated or advanced; false when there is none.
int IsNativeResolutionScript(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    const FlashManager* manager = FlashManager::Get();
    const DUIMovieInstance* movie = manager != nullptr ? manager->GetCurrentMovie() : nullptr;
    lua_pushboolean(state, movie != nullptr && movie->widescreen != 0 ? 1 : 0);
    return 1;
}

// SayLine(name [, stopPrevious]): stopPrevious absent, nil or true stops the last spoken line
// first; a name without a line in the loaded table starts nothing.
int SayLineScript(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count < 1 || count > 2)
        return 0;
    const bool stopPrevious = count < 2 || lua_isnil(state, 2) || lua_toboolean(state, 2) != 0;
    if (stopPrevious)
        StopLastSpokenLine();
    const char* name = lua_type(state, 1) == LUA_TSTRING ? lua_tostring(state, 1) : "";
    const LineCode line = LineCode::FromName(name);
    const LineCodeManager* lines = LineCodeManager::Get();
    const LineCodeData* record = lines != nullptr && line.IsValid() ? lines->GetLine(line) : nullptr;
    if (record == nullptr)
        return 0;
    if (void (*play)(const SoundCue&, LineCode) = s_playLine.load(std::memory_order_acquire))
        play(record->GetSoundCue(), line);
    return 0;
}

int StopLastLineScript(lua_State*)
{
    StopLastSpokenLine();
    return 0;
}

const ScriptFunctionEntry kFlashEntries[] = {
    {"isNativeResolution", &IsNativeResolutionScript},
    {"SayLine", &SayLineScript},
    {"StopLastLine", &StopLastLineScript},
};
} // namespace

void FlashScript::SetVoiceHooks(const VoiceHooks& hooks)
{
    s_playLine.store(hooks.playLine, std::memory_order_release);
    s_stopLastLine.store(hooks.stopLastLine, std::memory_order_release);
}

void FlashScript::RegisterFunctions()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunctions(ScriptLibrary::Flash, kFlashEntries);
}
