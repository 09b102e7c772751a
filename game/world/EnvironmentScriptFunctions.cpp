/*
 * Gives Lua scripts control over the clock, climate, weather, audio environments and environment
 * triggers. Each script function checks its argument count first and returns no values when it
 * does not fit, then reads its arguments and passes them to the EnvironmentManager, its climate
 * runtime or audio stack, or a trigger component. Where one of these does not exist, the call has
 * no effect. Register adds the functions to the game, sound and music script libraries and does
 * its work once.
 */
#include "game/world/EnvironmentScriptFunctions.h"

#include "app/script/LuaArgs.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptFunctionTable.h"
#include "game/rules/EnvironmentManager.h"
#include "game/world/CoEnvironmentTrigger.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "sim/Entity.h"
#include "world/environment/AudioEnvironment.h"
#include "world/environment/AudioEnvironmentStack.h"
#include "world/environment/Climate.h"
#include "world/environment/ClimateRuntime.h"

namespace
{
// The one layer scripts push: pushing another climate replaces it.
EnvironmentSlot s_scriptClimate;

// Truncated toward zero; nil and values that are not numbers read as 0.
s32 IntegerArg(lua_State* state, int index)
{
    // Stays 0 when the argument does not convert, which is why the result of the conversion can be
    // ignored.
    float value = 0.0f;
    (void)Lua::ToNumberArg(index, state, value);
    return s32(value);
}

// The handle word of the named resource; none without a name or for a name nobody holds.
u32 ResourceArg(lua_State* state, int index, RsBuiltinType type)
{
    // The stack height is tested first, so functions with an optional resource can be called with
    // no argument and get the null handle word.
    return lua_gettop(state) >= index ? Lua::GetResourceArg(state, index, &Rs_BuiltinType(type)) : RsHandleWord::kNull;
}

// Looked up anew for each call and not kept; null when there is no manager or it has no runtime.
ClimateRuntime* Runtime()
{
    EnvironmentManager* environment = EnvironmentManager::Get();
    return environment != nullptr ? environment->GetClimateRuntime() : nullptr;
}

int ScriptSetTimeOfDay(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count != 1 && count != 2)
        return 0;
    const s32 hours = IntegerArg(state, 1);
    // Minutes are optional and seconds start at zero: SetTimeOfDay(18) sets 18:00:00 and
    // SetTimeOfDay(18, 30) sets 18:30:00.
    const s32 minutes = count == 2 ? IntegerArg(state, 2) : 0;
    if (EnvironmentManager* environment = EnvironmentManager::Get())
        environment->SetClock(hours, minutes, 0.0f);
    return 0;
}

int ScriptGetTimeOfDay(lua_State* state)
{
    const ClimateRuntime* runtime = Runtime();
    // With no values returned, the script's hours, minutes and seconds are all nil, so a missing
    // runtime can be told from midnight.
    if (lua_gettop(state) != 0 || runtime == nullptr)
        return 0;
    const TimeOfDay time = runtime->GetTimeOfDay();
    lua_pushnumber(state, lua_Number(time.hours));
    lua_pushnumber(state, lua_Number(time.minutes));
    lua_pushnumber(state, lua_Number(time.seconds));
    return 3;
}

int ScriptPauseTimeOfDay(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    // Lua takes only nil and false as false, so PauseTimeOfDay(0) pauses the clock too.
    if (ClimateRuntime* runtime = Runtime())
        runtime->SetPaused(lua_toboolean(state, 1) != 0);
    return 0;
}

int ScriptIsTimeOfDayPaused(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    const ClimateRuntime* runtime = Runtime();
    // A missing runtime reads as not paused, so a correct call gets a boolean in any case. Called
    // with arguments, the function returns nothing instead.
    lua_pushboolean(state, runtime != nullptr && runtime->IsPaused() ? 1 : 0);
    return 1;
}

int ScriptSetTimeOfDayScale(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    // An argument that is not a number leaves the scale at 0, and that 0 is passed on.
    float scale = 0.0f;
    (void)Lua::ToNumberArg(1, state, scale);
    if (ClimateRuntime* runtime = Runtime())
        runtime->SetTimeScale(scale);
    return 0;
}

int ScriptSetDefaultClimate(lua_State* state)
{
    if (lua_gettop(state) > 1)
        return 0;
    // No argument gives the null word, which is handed on as the new default.
    const u32 climate = ResourceArg(state, 1, RsBuiltinType::Climate);
    if (EnvironmentManager* environment = EnvironmentManager::Get())
        environment->SetDefaultClimate(climate);
    return 0;
}

int ScriptPushClimate(lua_State* state)
{
    if (lua_gettop(state) > 1)
        return 0;
    const u32 climate = ResourceArg(state, 1, RsBuiltinType::Climate);
    EnvironmentManager* environment = EnvironmentManager::Get();
    if (environment == nullptr)
        return 0;
    // A valid climate goes into the scripts' one slot. PushClimate(), or a name that does not
    // resolve to a resource, takes the scripts' layer out again, so there is no separate pop
    // function.
    if (RsHandle(climate).IsValid())
        environment->PushClimate(s_scriptClimate, climate, 1.0f);
    else
        environment->RemoveClimate(s_scriptClimate);
    return 0;
}

int ScriptSetOverrideClimate(lua_State* state)
{
    if (lua_gettop(state) > 1)
        return 0;
    // Unlike PushClimate, this goes straight to the runtime and does not use the scripts' slot.
    // Without an argument the override is set to a null reference.
    const u32 climate = ResourceArg(state, 1, RsBuiltinType::Climate);
    if (ClimateRuntime* runtime = Runtime())
        runtime->SetOverrideClimate(RsRef<Climate>(RsHandle(climate)), 1.0f);
    return 0;
}

int ScriptForceWeather(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    // A fraction is cut off, so 2.9 is passed as 2. The number goes to the runtime without a range
    // check here.
    const s32 type = IntegerArg(state, 1);
    if (ClimateRuntime* runtime = Runtime())
        runtime->ForceWeather(type);
    return 0;
}

int ScriptSetDefaultAudioEnvironment(lua_State* state)
{
    if (lua_gettop(state) > 1)
        return 0;
    // Sets the default for the whole environment; ScriptSetTriggerAudioEnvironment sets the one of
    // a single trigger.
    const u32 environmentWord = ResourceArg(state, 1, RsBuiltinType::AudioEnvironment);
    if (EnvironmentManager* environment = EnvironmentManager::Get())
        environment->SetDefaultAudioEnvironment(environmentWord);
    return 0;
}

int ScriptEnableAmbient(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    EnvironmentManager* environment = EnvironmentManager::Get();
    AudioEnvironmentStack* stack = environment != nullptr ? environment->GetAudioEnvironmentStack() : nullptr;
    if (stack == nullptr)
        return 0;
    // The flag is set before the update, so the update already works with the new value and the
    // change does not wait for a later one.
    stack->SetAmbientMusicEnabled(lua_toboolean(state, 1) != 0);
    stack->UpdateAmbientMusic();
    return 0;
}

// The environment trigger of the entity argument; the argument check raises for a name nobody
// has and for a value of another kind.
CoEnvironmentTrigger* TriggerArg(lua_State* state, int index, bool required)
{
    // The argument is checked against Entity's type, which is what the cast rests on. An entity
    // without the trigger component gives null, as does an absent entity when it is not required.
    Entity* entity = static_cast<Entity*>(Lua::GetRTTIObjectArg(state, index, Entity::StaticType(), required));
    return entity != nullptr ? entity->GetComponent<CoEnvironmentTrigger>() : nullptr;
}

int ScriptSetTriggerActive(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    // The entity is required here, while ScriptSetTriggerAudioEnvironment takes it as optional and
    // does nothing without one.
    CoEnvironmentTrigger* trigger = TriggerArg(state, 1, true);
    const bool active = lua_toboolean(state, 2) != 0;
    // A change of the flag clears the contents and releases the overrides; the next contents
    // update finds the player again.
    if (trigger != nullptr && trigger->IsActive() != active)
        trigger->SetActive(active);
    return 0;
}

int ScriptSetTriggerAudioEnvironment(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    CoEnvironmentTrigger* trigger = TriggerArg(state, 1, false);
    const u32 environment = ResourceArg(state, 2, RsBuiltinType::AudioEnvironment);
    // A null resource is still passed on, so a script can take the trigger's own audio environment
    // away.
    if (trigger != nullptr)
        trigger->SetAudioEnvironment(RsRef<AudioEnvironment>(RsHandle(environment)));
    return 0;
}
} // namespace

void EnvironmentScriptFunctions::Register()
{
    static bool s_done = false;
    // A second call returns here, so the functions are not appended to the libraries twice.
    if (s_done)
        return;
    s_done = true;
    // Static, so the table outlives this call. The strings are the names scripts use, and changing
    // one breaks the scripts that call it.
    static const ScriptFunctionEntry kGameEntries[] = {
        {"SetTimeOfDay", &ScriptSetTimeOfDay},
        {"GetTimeOfDay", &ScriptGetTimeOfDay},
        {"PauseTimeOfDay", &ScriptPauseTimeOfDay},
        {"IsTimeOfDayPaused", &ScriptIsTimeOfDayPaused},
        {"SetTimeOfDayScale", &ScriptSetTimeOfDayScale},
        {"SetDefaultClimate", &ScriptSetDefaultClimate},
        {"PushClimate", &ScriptPushClimate},
        {"SetOverrideClimate", &ScriptSetOverrideClimate},
        {"ForceWeather", &ScriptForceWeather},
        {"SetTriggerActive", &ScriptSetTriggerActive},
        {"SetAudioEnvironment", &ScriptSetTriggerAudioEnvironment},
    };
    AppendScriptFunctions(ScriptLibrary::Game, kGameEntries);
    // The same name as in the game library but another function: this one takes just a resource
    // and sets the default, the game one takes a trigger entity and a resource.
    AppendScriptFunction(ScriptLibrary::Sound, "SetAudioEnvironment", &ScriptSetDefaultAudioEnvironment);
    AppendScriptFunction(ScriptLibrary::Music, "EnableAmbient", &ScriptEnableAmbient);
}
