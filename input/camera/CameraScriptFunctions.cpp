/*
 * Gives Lua scripts their camera functions and supplies the player and mesh-sphere lookups those
 * functions rely on. A binding checks its argument count, turns the Lua values into entities and
 * numbers, and passes them to CameraManager or to a controller component on a camera. On a wrong
 * count it returns no value at all, while several functions answer nil or -1 for a valid call that
 * found nothing. Some functions take the player and act on his chase camera, others take the
 * camera entity itself. RegisterScriptFunctions adds the whole table to the Game library once.
 */
#include "input/camera/CameraManager.h"

#include "app/script/LuaArgs.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/Enum.h"
#include "input/camera/CoCamera.h"
#include "input/camera/CoCameraController.h"
#include "input/camera/CameraShake.h"
#include "input/camera/CoGameCameraController.h"
#include "reflection/RTTIObject.h"
#include "sim/Entity.h"

#include <lua.hpp>
#include <typeinfo>

namespace
{
// Both lookups are optional: without the first GetScriptPlayer uses the manager's sets, without
// the second GetEntitySphere is always false.
CameraManager::PlayerLookup s_playerLookup = nullptr;
CameraManager::EntitySphereLookup s_entitySphereLookup = nullptr;

Entity* CameraEntityArg(lua_State* state, int index)
{
    return static_cast<Entity*>(Lua::GetRTTIObjectArg(state, index, Entity::StaticType(), false));
}

// The optional index argument: missing, nil or negative names the current player.
s32 OptionalIndex(lua_State* state, int index)
{
    if (lua_gettop(state) < index || lua_isnil(state, index))
        return -1;
    float value = -1.0f;
    Lua::ToNumberArg(index, state, value);
    // The sign is tested before the cast, which truncates toward zero: -0.5 becomes -1, the
    // current player, where a bare cast would give 0, the first one. 2.7 becomes 2.
    return value < 0.0f ? -1 : s32(value);
}

// One result is pushed in either case, so the script receives an explicit nil, unlike the bindings
// that return 0 and give it no value.
int PushCameraOrNil(lua_State* state, Entity* camera)
{
    if (camera)
        Lua::PushRTTIObject(state, camera);
    else
        lua_pushnil(state);
    return 1;
}

CoCameraController* ChaseControllerOf(Entity* player)
{
    // Takes the chase slot whether or not it is enabled or on top, so hints and snaps reach the
    // chase camera even while a custom or cutscene camera is in view.
    Entity* chase = player ? CameraManager::Get().GetCameraOfType(player, kCAMERA_Chase) : nullptr;
    return chase ? chase->GetComponent<CoCameraController>() : nullptr;
}

// The argument is a camera entity, not a player. Null when that camera is driven by another kind
// of controller, such as a scripted one.
CoGameCameraController* GameControllerArg(lua_State* state, int index)
{
    Entity* camera = CameraEntityArg(state, index);
    return camera ? camera->GetComponent<CoGameCameraController>() : nullptr;
}

int ScriptGetCamera(lua_State* state)
{
    if (!Lua::ArgCountIn(state, 0, 1))
        return 0;
    CameraManager& manager = CameraManager::Get();
    Entity* player = manager.GetScriptPlayer(OptionalIndex(state, 1));
    // During a cutscene the player index no longer matters: the cutscene camera is returned, or
    // nil if it is gone, even when no such player exists.
    if (manager.CutsceneCameraActive)
        return PushCameraOrNil(state, manager.GetCutsceneCamera());
    PlayerCameraSet* set = player ? manager.FindPlayerCameras(player) : nullptr;
    return PushCameraOrNil(state, set ? set->GetTopCamera() : nullptr);
}

int ScriptGetDebugCamera(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    // This is the debug override if one lives, else the camera the local player sees, so a result
    // does not prove that a debug camera is in use.
    Entity* camera = CameraManager::Get().GetMainCamera();
    if (!camera)
        return 0;
    Lua::PushRTTIObject(state, camera);
    return 1;
}

// A PlayerCameras argument: its number (the kCAMERA_* globals), an enumeration token, or an
// enumerator's name; -1 for anything else.
s32 CameraTypeArg(lua_State* state, int index)
{
    s32 value = -1;
    switch (lua_type(state, index))
    {
    case LUA_TNUMBER:
        return s32(lua_tonumber(state, index));
    case LUA_TLIGHTUSERDATA:
        // The token carries the enumerator's number in the pointer bits themselves; nothing is
        // dereferenced. Going through u32 keeps the low 32 bits, whatever the pointer size.
        return s32(u32(uptr(lua_touserdata(state, index))));
    case LUA_TSTRING:
        return Enum::TryGetValue(typeid(PlayerCameras), lua_tostring(state, index), value) ? value : -1;
    default:
        return -1;
    }
}

int ScriptGetCameraOfType(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    float index = -1.0f;
    Lua::ToNumberArg(1, state, index);
    const s32 type = CameraTypeArg(state, 2);
    // Here a negative index names nobody, not the current player as in GetCamera. So (-1, 0)
    // returns no value, while player 0 with type 7 passes the player test and returns nil.
    Entity* player = index < 0.0f ? nullptr : CameraManager::Get().GetScriptPlayer(s32(index));
    if (!player)
        return 0;
    // A type outside the four kinds answers nil.
    return PushCameraOrNil(state, CameraManager::Get().GetCameraOfType(player, type));
}

// Shared by GetChaseCamera and GetScriptCamera. The slot is read even when disabled, and an empty
// one gives the script no value instead of nil.
int PushSlotCamera(lua_State* state, s32 slot)
{
    if (!Lua::ArgCountIn(state, 0, 1))
        return 0;
    Entity* player = CameraManager::Get().GetScriptPlayer(OptionalIndex(state, 1));
    Entity* camera = player ? CameraManager::Get().GetCameraOfType(player, slot) : nullptr;
    if (!camera)
        return 0;
    Lua::PushRTTIObject(state, camera);
    return 1;
}

int ScriptGetChaseCamera(lua_State* state)
{
    return PushSlotCamera(state, kCAMERA_Chase);
}

int ScriptGetScriptCamera(lua_State* state)
{
    return PushSlotCamera(state, kCAMERA_Scripted);
}

int ScriptCameraHintToPosition(lua_State* state)
{
    if (!Lua::ArgCountIn(state, 4, 6))
        return 0;
    vec3 point;
    // The point takes up arguments 1 to 3, so the player is number 4, and 5 and 6 are optional.
    // The last two are passed on in the opposite order: the number first, then the flag.
    Lua::GetVec3Arg(1, state, point);
    if (CoCameraController* chase = ChaseControllerOf(CameraEntityArg(state, 4)))
        chase->SetCameraHint(nullptr, point, vec3(), false, false, Lua::OptionalNumberArg(state, 6, 0.0f),
                             Lua::OptionalBoolArg(state, 5, false));
    return 0;
}

int ScriptCameraHintFromPosition(lua_State* state)
{
    if (!Lua::ArgCountIn(state, 4, 6))
        return 0;
    vec3 from;
    Lua::GetVec3Arg(1, state, from);
    Entity* player = CameraEntityArg(state, 4);
    if (CoCameraController* chase = ChaseControllerOf(player))
        chase->SetCameraHint(player, vec3(), from, false, true, Lua::OptionalNumberArg(state, 6, 0.0f),
                             Lua::OptionalBoolArg(state, 5, false));
    return 0;
}

int ScriptCameraHintFromPositionToPosition(lua_State* state)
{
    if (!Lua::ArgCountIn(state, 7, 9))
        return 0;
    // Two points fill arguments 1 to 6, which moves the player to 7 and the options to 8 and 9.
    // Scripts give "from" before "to"; SetCameraHint takes them the other way round.
    vec3 from, to;
    Lua::GetVec3Arg(1, state, from);
    Lua::GetVec3Arg(4, state, to);
    if (CoCameraController* chase = ChaseControllerOf(CameraEntityArg(state, 7)))
        chase->SetCameraHint(nullptr, to, from, true, true, Lua::OptionalNumberArg(state, 9, 0.0f),
                             Lua::OptionalBoolArg(state, 8, false));
    return 0;
}

int ScriptCameraHintFromSourceCamera(lua_State* state)
{
    if (!Lua::ArgCountIn(state, 2, 4))
        return 0;
    Entity* source = CameraEntityArg(state, 1);
    // The optional number defaults to 1 here, not to 0 as in the position hints, and follows
    // directly after the flag.
    if (CoCameraController* chase = ChaseControllerOf(CameraEntityArg(state, 2)))
        chase->SetCameraHintFromSourceCamera(source, Lua::OptionalBoolArg(state, 3, false), Lua::OptionalNumberArg(state, 4, 1.0f));
    return 0;
}

int ScriptCameraHintSecondary(lua_State* state)
{
    if (!Lua::ArgCountIn(state, 2, 3))
        return 0;
    Entity* entity = CameraEntityArg(state, 1);
    // Only the entity describes this hint: both points are left at their defaults and the number
    // is fixed at 0, so a script can choose no more than the flag.
    if (CoCameraController* chase = ChaseControllerOf(CameraEntityArg(state, 2)))
        chase->SetCameraHint(entity, vec3(), vec3(), false, false, 0.0f, Lua::OptionalBoolArg(state, 3, false));
    return 0;
}

// The one-argument calls on a player's chase controller.
template <void (CoCameraController::*Call)()>
int ScriptOnChaseController(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    // The method is a template argument, which gives each one a plain lua_CFunction of its own;
    // the table below uses this for ClearCameraHint and SnapToIdeal.
    if (CoCameraController* chase = ChaseControllerOf(CameraEntityArg(state, 1)))
        (chase->*Call)();
    return 0;
}

int ScriptActivateNamedCameraSettings(lua_State* state)
{
    if (!Lua::ArgCountIn(state, 3, 5))
        return 0;
    CoGameCameraController* controller = GameControllerArg(state, 1);
    Name name;
    Lua::GetNameArg(state, 2, name);
    float slot = -1.0f;
    Lua::ToNumberArg(3, state, slot);
    // An explicit nil is accepted as no target, so a script can leave the target out and still
    // pass the fifth argument.
    Entity* target = lua_gettop(state) >= 4 && !lua_isnil(state, 4) ? CameraEntityArg(state, 4) : nullptr;
    const CameraSettings* settings = controller ? controller->FindNamedSettings(name) : nullptr;
    const s32 handle = controller ? controller->AddSettingsOverride(settings, s32(slot), target,
                                                                    Lua::OptionalBoolArg(state, 5, true))
                                  : -1;
    // The script always receives a number: the handle to give back to RemoveCameraSettings, or -1
    // when the first argument is not a camera with a game controller.
    lua_pushnumber(state, double(handle));
    return 1;
}

int ScriptRemoveCameraSettings(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    CoGameCameraController* controller = GameControllerArg(state, 1);
    float handle = -1.0f;
    Lua::ToNumberArg(2, state, handle);
    s32 slot = s32(handle);
    if (controller)
        controller->RemoveSettingsOverride(slot);
    return 0;
}

int ScriptActivateNamedCameraSettingOverride(lua_State* state)
{
    if (lua_gettop(state) != 3)
        return 0;
    CoGameCameraController* controller = GameControllerArg(state, 1);
    Name name;
    Lua::GetNameArg(state, 2, name);
    float slot = -1.0f;
    Lua::ToNumberArg(3, state, slot);
    const CameraSettings* settings = controller ? controller->FindNamedSettings(name) : nullptr;
    // Compared as a float before any cast, so a huge or negative number is never converted. 2.9
    // passes and pins slot 2; -0.5 fails, though a cast would have turned it into slot 0.
    const bool inRange = slot >= 0.0f && slot < float(kCP_Num);
    // Settings can be non-null only if the controller was found, so the controller needs no test
    // of its own here.
    if (settings && inRange)
        controller->PinSettingsOverride(s32(slot), *settings);
    // Returns the slot that was really pinned, after truncation, which serves as the handle for
    // RemoveCameraSettingOverride; -1 says that nothing was pinned.
    lua_pushnumber(state, settings && inRange ? double(s32(slot)) : -1.0);
    return 1;
}

// entity, player, [frustum only]: whether the player's camera sees the entity's render mesh; false
// for an entity without one or a player without a camera.
int ScriptIsEntityVisible(lua_State* state)
{
    if (!Lua::ArgCountIn(state, 2, 3))
        return 0;
    Entity* entity = CameraEntityArg(state, 1);
    // Goes through GetCameraEntity, so during a cutscene the test is made against the cutscene
    // camera, whichever player was passed.
    CoCamera* camera = CameraManager::Get().GetCameraComponent(CameraEntityArg(state, 2));
    Sphere sphere;
    bool visible = false;
    // The sphere holds usable values only once GetEntitySphere has returned true, so that call has
    // to come before either view test.
    if (entity && camera && CameraManager::GetEntitySphere(entity, sphere))
        visible = Lua::OptionalBoolArg(state, 3, false) ? camera->IsSphereInView(sphere) : camera->IsSphereVisible(sphere);
    lua_pushboolean(state, visible ? 1 : 0);
    return 1;
}

// -1 is the handle of no override; a slot outside the controller's slots changes nothing.
int ScriptRemoveCameraSettingOverride(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    CoGameCameraController* controller = GameControllerArg(state, 1);
    // Kept in a variable because it is also compared with -1, the value
    // ActivateNamedCameraSettingOverride returns when it pinned nothing; such a handle can be
    // passed back without effect.
    s32 slot = Lua::IntegerArg(state, 2);
    if (controller != nullptr && slot != -1)
        controller->RemoveSettingsOverride(slot);
    return 0;
}

// DoGlobalCameraShake(strength, duration [, fadeIn, fadeOut, frequency, rumbleDuration, rumbleLow,
// rumbleHigh]): a shake of every active camera at full strength, with the default movement and
// rotation. A shake without strength or duration starts nothing.
int ScriptDoGlobalCameraShake(lua_State* state)
{
    if (!Lua::ArgCountIn(state, 2, 8))
        return 0;
    // The defaults, in argument order. DoGlobalCameraShake(2, 0.5) leaves {2, 0.5, 0, 1, 15, 0, 0,
    // 0}: no fade-in, a fade-out of 1, a frequency of 15 and no rumble.
    float a[8] = {0.0f, 0.0f, 0.0f, 1.0f, 15.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 8; ++i)
        a[i] = Lua::OptionalNumberArg(state, i + 1, a[i]);
    if (a[0] <= 0.0f || a[1] <= 0.0f)
        return 0;
    CameraShakeData shake;
    // The order differs from the script's: the three rumble values, a[5] to a[7], go in ahead of
    // the fades and the frequency, a[2] to a[4].
    shake.Set(a[0], 0.0f, 0.0f, a[1], a[5], a[6], a[7], 0.5f, a[2], a[3], a[4], vec3(0.5f, 1.0f, 0.5f),
              vec3(5.0f, 3.0f, 2.0f));
    CameraManager::Get().StartCameraShake(vec3(), shake);
    return 0;
}

// Accepts any camera controller, where GameControllerArg insists on the game camera's, so the
// sensitivities can be set on other cameras too.
CoCameraController* ControllerArg(lua_State* state, int index)
{
    Entity* camera = CameraEntityArg(state, index);
    return camera ? camera->GetComponent<CoCameraController>() : nullptr;
}

int ScriptSetCamRotationSensitivity(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    if (CoCameraController* controller = ControllerArg(state, 1))
        controller->RotationSensitivity = Lua::OptionalNumberArg(state, 2, controller->RotationSensitivity);
    return 0;
}

int ScriptSetCamMoveSensitivity(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    if (CoCameraController* controller = ControllerArg(state, 1))
        controller->MovementSensitivity = Lua::OptionalNumberArg(state, 2, controller->MovementSensitivity);
    return 0;
}

// The strings are the names scripts call, so renaming one breaks the scripts that use it. A new
// binding becomes callable only once it has an entry here.
const ScriptFunctionEntry kCameraGameEntries[] = {
    {"IsEntityVisible", &ScriptIsEntityVisible},
    {"GetCamera", &ScriptGetCamera},
    {"GetDebugCamera", &ScriptGetDebugCamera},
    {"GetCameraOfType", &ScriptGetCameraOfType},
    {"GetChaseCamera", &ScriptGetChaseCamera},
    {"GetScriptCamera", &ScriptGetScriptCamera},
    {"CameraHintToPosition", &ScriptCameraHintToPosition},
    {"CameraHintFromPosition", &ScriptCameraHintFromPosition},
    {"CameraHintFromPositionToPosition", &ScriptCameraHintFromPositionToPosition},
    {"CameraHintFromSourceCamera", &ScriptCameraHintFromSourceCamera},
    {"CameraHintSecondary", &ScriptCameraHintSecondary},
    {"CameraHintClear", &ScriptOnChaseController<&CoCameraController::ClearCameraHint>},
    {"CameraSnapToIdeal", &ScriptOnChaseController<&CoCameraController::SnapToIdeal>},
    {"ActivateNamedCameraSettings", &ScriptActivateNamedCameraSettings},
    {"RemoveCameraSettings", &ScriptRemoveCameraSettings},
    {"ActivateNamedCameraSettingOverride", &ScriptActivateNamedCameraSettingOverride},
    {"RemoveCameraSettingOverride", &ScriptRemoveCameraSettingOverride},
    {"DoGlobalCameraShake", &ScriptDoGlobalCameraShake},
    {"SetCamRotationSensitivity", &ScriptSetCamRotationSensitivity},
    {"SetCamMoveSensitivity", &ScriptSetCamMoveSensitivity},
};
} // namespace

void CameraManager::SetPlayerLookup(PlayerLookup lookup)
{
    // Null is a valid argument and brings back the fall-back to the manager's own sets.
    s_playerLookup = lookup;
}

void CameraManager::SetEntitySphereLookup(EntitySphereLookup lookup)
{
    s_entitySphereLookup = lookup;
}

bool CameraManager::GetEntitySphere(const Entity* entity, Sphere& sphere)
{
    // Without an entity or a registered lookup the sphere is left untouched, so callers may read
    // it only after true.
    return entity != nullptr && s_entitySphereLookup != nullptr && s_entitySphereLookup(entity, sphere);
}

Entity* CameraManager::GetScriptPlayer(s32 index)
{
    if (s_playerLookup)
        return s_playerLookup(index);
    if (index < 0)
        index = 0;
    // Sets count in the order they were added. With two sets, -1 and 0 both give the first player,
    // 1 the second, and 2 gives null, as does a set whose player is gone.
    return u32(index) < m_sets.Count() ? m_sets[u32(index)]->player.Get() : nullptr;
}

void CameraManager::RegisterScriptFunctions()
{
    // Static, so that further calls do not append the same entries to the library again. It is
    // never reset, not even by the manager's Shutdown.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunctions(ScriptLibrary::Game, kCameraGameEntries);
}
