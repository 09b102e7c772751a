/*
 * Lua functions for input settings, test automation, screenshots and vibration, gathered in tables
 * that RegisterInputScriptFunctions adds to the script libraries. Each takes its arguments from
 * the Lua stack and returns the number of results it pushed. A wrong argument count or value
 * usually ends the call quietly with no results and no change. The two flags at the top live here
 * alone, while the other settings go to Input, the camera manager or the current PlayerInputTable.
 */
#include "input/InputScriptFunctions.h"

#include "app/script/LuaArgs.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptFunctionTable.h"
#include "app/script/ScriptLibraries.h"
#include "input/Input.h"
#include "input/InputIds.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CoCamera.h"
#include "input/config/InputStream.h"
#include "input/config/PlayerInputTable.h"
#include "reflection/WorldType.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

#include <lua.hpp>

#include <cmath>

namespace
{
// Flags that only these functions read and write; scripts use them to coordinate.
bool s_ruvbotRunning = false;
bool s_screenshotHotkeys = false;

int PushFlag(lua_State* state, bool value)
{
    lua_pushboolean(state, value ? 1 : 0);
    return 1;
}

// A finite number argument (numeric strings included).
bool ReadFiniteNumber(lua_State* state, int index, double& out)
{
    if (!lua_isnumber(state, index))
        return false;
    // Written before the finite test, so out may hold an infinity or NaN when the answer is false;
    // callers must check the result first.
    out = lua_tonumber(state, index);
    return std::isfinite(out);
}

// An integer argument: a whole number, or the light userdata of an enumeration global.
bool ReadInteger(lua_State* state, int index, s32& out)
{
    if (lua_type(state, index) == LUA_TLIGHTUSERDATA)
    {
        out = Lua::GetInt(state, index);
        return true;
    }
    double value = 0.0;
    // The type test comes first because ReadFiniteNumber alone would let the string "2" through.
    // 2.5 fails the floor comparison, and the limit keeps the cast below within s32; -2147483648
    // is refused as well.
    if (lua_type(state, index) != LUA_TNUMBER || !ReadFiniteNumber(state, index, value) || value != std::floor(value) ||
        std::fabs(value) > 2147483647.0)
        return false;
    out = s32(value);
    return true;
}

int ScriptSetDeadzone(lua_State* state)
{
    double value = 0.0;
    // Both ends are allowed: 0 and 1 are set, while 1.5 or a missing argument leaves the dead zone
    // as it was.
    if (lua_gettop(state) == 1 && ReadFiniteNumber(state, 1, value) && value >= 0.0 && value <= 1.0)
        Input::Get().SetDeadZone(float(value));
    return 0;
}

int ScriptClearAnyAssignedVG(lua_State* state)
{
    if (lua_gettop(state) == 0)
        Input::Get().ClearActiveDevice();
    return 0;
}

int ScriptReadKeyButton(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    // A fixed answer, 270, pushed as a plain number and not as the light userdata of the script
    // global; no device is read.
    lua_pushnumber(state, lua_Number(kINPUT_GamepadButton1));
    return 1;
}

int ScriptIsGamepadMode(lua_State* state)
{
    return PushFlag(state, Input::Get().IsGamepadMode());
}

int ScriptIsXboxController(lua_State* state)
{
    return PushFlag(state, Input::Get().IsXboxController());
}

int ScriptSetRuvbotRunning(lua_State* state)
{
    // Lua truth applies: only nil and false clear the flag, so the number 0 sets it.
    if (lua_gettop(state) == 1)
        s_ruvbotRunning = lua_toboolean(state, 1) != 0;
    return 0;
}

int ScriptIsRuvbotRunning(lua_State* state)
{
    return PushFlag(state, s_ruvbotRunning);
}

// The state a Lua stream calls its function in: the main thread, which outlives any coroutine
// that made the request (the function's registry reference is valid in every thread of the state).
lua_State* StreamState(lua_State* state)
{
    // lua_pushthread also pushes the thread, so the pop restores the stack. The caller below
    // relies on that, with its function copy waiting on top.
    const bool isMain = lua_pushthread(state) == 1;
    lua_pop(state, 1);
    lua_State* game = Lua::GetGameState();
    return isMain || game == nullptr ? state : game;
}

int ScriptSetInputStreamType(lua_State* state)
{
    const int count = lua_gettop(state);
    s32 type = -1;
    // The first argument is counted but never read: the type is the second and the Lua function
    // the third.
    if ((count != 2 && count != 3) || !ReadInteger(state, 2, type) || type < InputStream::kRealtime ||
        type > InputStream::kLuaAll)
        return 0;
    // Looked up before a stream is created, so the early returns have nothing to free.
    PlayerInputTable* table = PlayerInputTable::GetCurrent();
    if (table == nullptr)
        return 0;
    InputStream* stream = nullptr;
    switch (type)
    {
    case InputStream::kRealtime:
        stream = new RealtimeInputStream();
        break;
    case InputStream::kDeterministic:
        stream = new GatewayInputStream();
        break;
    default:
        // The remaining types up to kLuaAll need a function. With only two arguments the current
        // stream stays in place.
        if (count != 3 || !lua_isfunction(state, 3))
            return 0;
        // luaL_ref pops the value it stores, so it gets a copy. The two calls in the argument list
        // may run in either order, because StreamState leaves the stack as it found it.
        lua_pushvalue(state, 3);
        stream =
            new LuaInputStream(StreamState(state), luaL_ref(state, LUA_REGISTRYINDEX), type == InputStream::kLuaAll);
        break;
    }
    table->SetStream(u32(WorldType::WORLD_Game), stream);
    return 0;
}

// Clamped to -1 ... 1; a negative zero (the mirrored axis of a point straight ahead) reads as 0.
lua_Number StickValue(float value)
{
    value = std::fmin(std::fmax(value, -1.0f), 1.0f);
    return value == 0.0f ? 0.0 : lua_Number(value);
}

int ScriptGetInputDirection(lua_State* state)
{
    if (lua_gettop(state) != 4)
        return 0;
    // Arguments 2 to 4 are the target's world position; one that is not a finite number ends the
    // call with no results.
    double target[3] = {};
    for (int i = 0; i < 3; ++i)
        if (!ReadFiniteNumber(state, 2 + i, target[i]))
            return 0;
    auto* entity = static_cast<Entity*>(Lua::GetRTTIObjectArg(state, 1, Entity::StaticType(), false));
    CoCamera* camera = entity != nullptr ? CameraManager::Get().GetCameraComponent(entity) : nullptr;
    CoTransform* transform = entity != nullptr ? entity->GetTransform() : nullptr;
    if (camera == nullptr || transform == nullptr)
        return 0;
    // From the entity to the target. When the two practically coincide there is no direction to
    // normalise, and (0, 0, -1) stands in for it.
    vec3 direction = vec3(float(target[0]), float(target[1]), float(target[2])) - transform->GetWorldPosition();
    if (vec3::Normalize(direction) < 0.00001f)
        direction = vec3(0.0f, 0.0f, -1.0f);
    vec2 stick = camera->WorldToStickDirection(direction);
    // Scales the stick so that its larger axis reaches full deflection: (0.3, -0.6) becomes (0.5,
    // -1). A zero stick skips the division and is returned as 0, 0.
    const float larger = std::fmax(std::fabs(stick.x), std::fabs(stick.y));
    if (larger > 0.0f)
        stick = vec2(stick.x / larger, stick.y / larger);
    lua_pushnumber(state, StickValue(stick.x));
    lua_pushnumber(state, StickValue(stick.y));
    return 2;
}

int ScriptSetScreenshotHotkeys(lua_State* state)
{
    if (lua_gettop(state) == 1)
        s_screenshotHotkeys = lua_toboolean(state, 1) != 0;
    return 0;
}

int ScriptGetScreenshotHotkeys(lua_State* state)
{
    // Unlike IsRuvbotRunning, which ignores extra arguments, this answers nothing when given any.
    if (lua_gettop(state) != 0)
        return 0;
    return PushFlag(state, s_screenshotHotkeys);
}

// The pads' vibration level the game reads; a value that is no number keeps the level.
int ScriptSetVibrationLevel(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    Input& input = Input::Get();
    input.SetVibrationLevel(Lua::OptionalNumberArg(state, 1, input.GetVibrationLevel()));
    return 0;
}

const ScriptFunctionEntry kInputFunctions[] = {
    {"SetDeadzone", &ScriptSetDeadzone},           {"ClearAnyAssignedVG", &ScriptClearAnyAssignedVG},
    {"ReadKeyButton", &ScriptReadKeyButton},       {"IsGamepadMode", &ScriptIsGamepadMode},
    {"IsXboxController", &ScriptIsXboxController},
};

const ScriptFunctionEntry kTestFunctions[] = {
    {"SetRuvbotRunning", &ScriptSetRuvbotRunning},
    {"IsRuvbotRunning", &ScriptIsRuvbotRunning},
    {"SetInputStreamType", &ScriptSetInputStreamType},
    {"GetInputDirection", &ScriptGetInputDirection},
};

const ScriptFunctionEntry kGameFunctions[] = {
    {"SetVibrationLevel", &ScriptSetVibrationLevel},
};

const ScriptFunctionEntry kDebugFunctions[] = {
    {"SetScreenshotHotkeys", &ScriptSetScreenshotHotkeys},
    {"GetScreenshotHotkeys", &ScriptGetScreenshotHotkeys},
};
} // namespace

void RegisterInputScriptFunctions()
{
    // The tables are appended, so a second run would add every function twice; the flag makes
    // later calls do nothing.
    static bool s_registered = false;
    if (s_registered)
        return;
    s_registered = true;
    AppendScriptFunctions(ScriptLibrary::Input, kInputFunctions);
    AppendScriptFunctions(ScriptLibrary::Test, kTestFunctions);
    AppendScriptFunctions(ScriptLibrary::Debug, kDebugFunctions);
    AppendScriptFunctions(ScriptLibrary::Game, kGameFunctions);
    // The console keeps no hotkey table to bind into: the function answers nothing.
    AppendScriptFunction(ScriptLibrary::Console, "BindHotkey", [](lua_State*) { return 0; });
}
