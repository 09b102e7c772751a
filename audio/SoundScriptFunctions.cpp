/*
 * Lets Lua scripts drive the audio layer through two tables of C functions, one for sounds and one
 * for music. A function takes its arguments from the Lua stack, calls into Audio or Music, and
 * returns how many results it pushed. Settings land in the shared audio state, and the one
 * operation that needs a higher layer goes through a hook struct. Registering appends both tables
 * once; the hooks are looked up when a script calls, so they can be filled in before or after
 * that.
 */
#include "audio/SoundScriptFunctions.h"

#include "app/script/LuaArgs.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptFunctionTable.h"
#include "audio/AudioScriptArgs.h"
#include "audio/AudioState.h"
#include "platform/sound/SoundKit.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

#include <lua.hpp>

#include <cmath>
#include <cstdint>

// The environment functions of both libraries (sound.SetAudioEnvironment, music.EnableAmbient)
// belong to the game layer, which owns the environment manager and registers them itself.
//
// Every function whose count the table fixes checks it first and returns nothing when it
// differs. Arguments that may raise a script error (entities) are read before any object with
// a destructor comes alive.

namespace
{
SoundScriptHooks s_hooks;

using AudioScript::CountIn;
using AudioScript::NameArg;

// Interned on the first call rather than during static initialisation, so it does not depend on
// the order in which source files set up their globals.
const Name& MasterCategory()
{
    static const Name s_name = Name::Intern("Master");
    return s_name;
}

const Name& MusicCategory()
{
    static const Name s_name = Name::Intern("music");
    return s_name;
}

// A nil or missing entity is no error: the functions then do nothing.
Entity* EntityArg(lua_State* state, int index)
{
    // Tested first, so that only a value that is present reaches the object lookup, which may
    // raise a script error.
    if (lua_isnoneornil(state, index))
        return nullptr;
    return DynamicCast<Entity>(Lua::GetRTTIObjectArg(state, index, Entity::StaticType(), false));
}

int IsMuted(lua_State* state)
{
    lua_pushboolean(state, Audio::IsCategoryMuted(MasterCategory()));
    return 1;
}

int Mute(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    Audio::MuteCategory(MasterCategory(), Lua::GetBool(state, 1));
    return 0;
}

int IsCategoryMuted(lua_State* state)
{
    // With a wrong count nothing is pushed, and the script reads the missing result as nil, which
    // a condition treats as false.
    if (!CountIn(state, 1, 1))
        return 0;
    lua_pushboolean(state, Audio::IsCategoryMuted(NameArg(state, 1)));
    return 1;
}

int MuteCategory(lua_State* state)
{
    if (!CountIn(state, 2, 2))
        return 0;
    const bool muted = Lua::GetBool(state, 2);
    Audio::MuteCategory(NameArg(state, 1), muted);
    return 0;
}

// (volume, sustain, category...): a handle that UnDuckCategories takes back.
int DuckCategories(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count < 3)
        return 0;
    const float volume = Lua::GetFloat(state, 1);
    const float sustain = Lua::GetFloat(state, 2);
    s32 id = -1;
    {
        // The arrays run in parallel, one volume per category. With five arguments, count - 2
        // reserves three places and the loop takes indices 3, 4 and 5, giving each the same
        // volume.
        Array<Name> categories(MemoryTag::Sound);
        Array<float> volumes(MemoryTag::Sound);
        categories.Reserve(u32(count - 2));
        volumes.Reserve(u32(count - 2));
        for (int index = 3; index <= count; ++index)
        {
            categories.Add(NameArg(state, index));
            volumes.Add(volume);
        }
        id = Audio::Duck(categories, volumes, sustain, -1.0f);
    }
    // The id travels in the pointer's own bits, so nothing is allocated that would have to be
    // freed. Id 7 becomes the pointer value 7, which UnDuckCategories casts back to 7; -1 is
    // widened with its sign and comes back as -1.
    lua_pushlightuserdata(state, reinterpret_cast<void*>(intptr_t(id)));
    return 1;
}

int UnDuckCategories(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    // Only the handle DuckCategories gave names a duck: any other value releases none, rather
    // than whichever duck happens to have the id its bits would make.
    s32 id = -1;
    if (lua_type(state, 1) == LUA_TLIGHTUSERDATA)
        id = s32(intptr_t(lua_touserdata(state, 1)));
    Audio::ReleaseDuck(id);
    return 0;
}

int LoadGroup(lua_State* state)
{
    if (!CountIn(state, 1, 2))
        return 0;
    (void)Audio::LoadGroup(NameArg(state, 1));
    return 0;
}

int UnloadGroup(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    Audio::UnloadGroup(NameArg(state, 1));
    return 0;
}

int UnloadPendingUnloads(lua_State*)
{
    Audio::UnloadPendingGroups(false);
    return 0;
}

int PlaySound(lua_State* state)
{
    if (!CountIn(state, 1, 2))
        return 0;
    // A missing or nil volume leaves the started sound as it is, and so does a negative one: 0.5
    // is applied, -1 is not.
    const bool hasVolume = lua_gettop(state) >= 2 && !lua_isnil(state, 2);
    const float volume = hasVolume ? Lua::GetFloat(state, 2) : -1.0f;
    const SoundCue cue(NameArg(state, 1));
    const SoundHandle handle = Audio::PlaySound(cue, -1, false, nullptr);
    // The volume is set on the running instance, so the sound has to be started first. The handle
    // may resolve to nothing, hence the test of the pointer.
    if (SoundInstance* instance = handle.Resolve(); instance != nullptr && hasVolume && volume >= 0.0f)
        instance->SetVolume(volume);
    return 0;
}

int PlaySound3D(lua_State* state)
{
    if (!CountIn(state, 2, 2))
        return 0;
    Entity* entity = EntityArg(state, 2);
    CoTransform* transform = entity != nullptr ? entity->GetTransform() : nullptr;
    if (transform == nullptr)
        return 0;
    // Only the position at the time of the call is passed on, not the entity.
    const vec3 position = transform->GetWorldPosition();
    const SoundCue cue(NameArg(state, 1));
    (void)Audio::PlaySound3D(cue, -1, position, false, nullptr);
    return 0;
}

int StopAllSounds(lua_State* state)
{
    if (!CountIn(state, 0, 0))
        return 0;
    Audio::StopAllSounds();
    return 0;
}

int SetDistantOcclussion(lua_State* state)
{
    if (!CountIn(state, 3, 3))
        return 0;
    AudioState& s = Audio::State();
    s.distantLowpassStart = Lua::GetFloat(state, 1);
    s.distantLowpassEnd = Lua::GetFloat(state, 2);
    s.distantLowpassMaxOcclussion = Lua::GetFloat(state, 3);
    return 0;
}

int GetNumStreams(lua_State* state)
{
    if (!CountIn(state, 0, 0))
        return 0;
    lua_pushnumber(state, 0.0);
    return 1;
}

int GetTotalMemory(lua_State* state)
{
    if (!CountIn(state, 0, 0))
        return 0;
    int current = 0;
    // The kit is asked only while audio is up, as the left test short-circuits. A failed query
    // resets the count, so the script gets 0 in both cases.
    if (!Audio::IsUp() || SoundKit::Memory_GetStats(&current, nullptr, true) != SoundKit::kOk)
        current = 0;
    // Passing through float rounds large counts: above 16777216 not every integer fits, so
    // 16777217 arrives as 16777216.
    lua_pushnumber(state, double(float(current)));
    return 1;
}

int EnableBleeping(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    Audio::State().bleepEnabled = Lua::GetBool(state, 1);
    return 0;
}

int IsBleepingEnabled(lua_State* state)
{
    if (!CountIn(state, 0, 0))
        return 0;
    lua_pushboolean(state, Audio::State().bleepEnabled);
    return 1;
}

int StartRecording(lua_State*)
{
    Audio::StartRecordingLoopback();
    return 0;
}

int MuteEmitter(lua_State* state)
{
    if (!CountIn(state, 2, 2))
        return 0;
    Entity* entity = EntityArg(state, 1);
    const bool muted = Lua::GetBool(state, 2);
    // Keeps the hook's promise that its entity is never null; a missing entity or an unset hook
    // makes the call do nothing.
    if (entity != nullptr && s_hooks.muteEmitter != nullptr)
        s_hooks.muteEmitter(entity, muted);
    return 0;
}

int MusicSetCurrent(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    const u32 set = Lua::GetResourceArg(state, 1, &Rs_BuiltinType(RsBuiltinType::MusicSet));
    // A null set is ignored here, so it does not clear the current one; MusicStop is the function
    // that hands over an empty reference.
    if (set != RsHandleWord::kNull)
        Music::SetCurrent(set, false, false);
    return 0;
}

int MusicIsAmbient(lua_State* state)
{
    if (!CountIn(state, 0, 0))
        return 0;
    lua_pushboolean(state, Music::IsAmbient());
    return 1;
}

int MusicIsPlaying(lua_State* state)
{
    if (!CountIn(state, 0, 0))
        return 0;
    lua_pushboolean(state, Music::IsPlaying());
    return 1;
}

int MusicGetTime(lua_State* state)
{
    if (!CountIn(state, 0, 0))
        return 0;
    lua_pushnumber(state, double(Music::GetTime()));
    return 1;
}

int MusicGotoState(lua_State* state)
{
    if (!CountIn(state, 1, 2))
        return 0;
    const bool force = lua_gettop(state) >= 2 && !lua_isnil(state, 2) && Lua::GetBool(state, 2);
    Music::GotoState(NameArg(state, 1), force);
    return 0;
}

int MusicSetLoopPoints(lua_State* state)
{
    if (!CountIn(state, 2, 2))
        return 0;
    // Fractions are cut toward zero, so 12.9 becomes 12 and -1.5 becomes -1.
    Music::SetLoopPoints(std::trunc(Lua::GetFloat(state, 1)), std::trunc(Lua::GetFloat(state, 2)));
    return 0;
}

int MusicMute(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    Audio::MuteCategory(MusicCategory(), Lua::GetBool(state, 1));
    return 0;
}

int MusicIsMuted(lua_State* state)
{
    lua_pushboolean(state, Audio::IsCategoryMuted(MusicCategory()));
    return 1;
}

int MusicStop(lua_State* state)
{
    if (!CountIn(state, 0, 1))
        return 0;
    Music::SetCurrent(RsRef<MusicSet>(), false, Lua::GetBool(state, 1));
    return 0;
}

int MusicSetParameter(lua_State* state)
{
    if (!CountIn(state, 2, 2))
        return 0;
    const float value = Lua::GetFloat(state, 2);
    Music::SetParameter(NameArg(state, 1), value);
    return 0;
}

const ScriptFunctionEntry kSoundFunctions[] = {
    {"IsMuted", &IsMuted},
    {"Mute", &Mute},
    {"IsCategoryMuted", &IsCategoryMuted},
    {"MuteCategory", &MuteCategory},
    {"DuckCategories", &DuckCategories},
    {"UnDuckCategories", &UnDuckCategories},
    {"LoadGroup", &LoadGroup},
    {"UnloadGroup", &UnloadGroup},
    {"UnloadPendingUnloads", &UnloadPendingUnloads},
    {"PlaySound", &PlaySound},
    {"PlaySound3D", &PlaySound3D},
    {"StopAllSounds", &StopAllSounds},
    {"SetDistantOcclussion", &SetDistantOcclussion},
    {"GetNumStreams", &GetNumStreams},
    {"GetTotalMemory", &GetTotalMemory},
    {"EnableBleeping", &EnableBleeping},
    {"IsBleepingEnabled", &IsBleepingEnabled},
    {"StartRecording", &StartRecording},
    {"StopRecording", &StartRecording},
    {"MuteEmitter", &MuteEmitter},
};

// The functions carry a Music prefix that scripts do not see, because both libraries offer a Mute
// and an IsMuted and their functions share one namespace here.
const ScriptFunctionEntry kMusicFunctions[] = {
    {"SetCurrent", &MusicSetCurrent},
    {"IsAmbient", &MusicIsAmbient},
    {"GetTime", &MusicGetTime},
    {"GotoState", &MusicGotoState},
    {"SetLoopPoints", &MusicSetLoopPoints},
    {"Mute", &MusicMute},
    {"IsMuted", &MusicIsMuted},
    {"Stop", &MusicStop},
    {"SetParameter", &MusicSetParameter},
    {"IsPlaying", &MusicIsPlaying},
};
} // namespace

void SetSoundScriptHooks(const SoundScriptHooks& hooks)
{
    // Copied whole: a second call replaces every operation, and one left null in it is switched
    // off again.
    s_hooks = hooks;
}

void RegisterSoundScriptFunctions()
{
    static bool s_done = false;
    // Without this a second call would append every function to the libraries again.
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunctions(ScriptLibrary::Sound, kSoundFunctions);
    AppendScriptFunctions(ScriptLibrary::Music, kMusicFunctions);
}
