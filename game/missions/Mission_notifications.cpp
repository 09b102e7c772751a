#include "game/missions/Mission.h"

#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "game/missions/PlaybackNotifications.h"
#include "sim/GameNotification.h"

#include <lua.hpp>

// The "game" functions that bind notifications to a mission. Each checks its argument count
// first and then reads the mission, whose lookup raises the argument error for a value that names
// no mission; AddMissionNotification raises it too for a second argument that is neither nil nor
// a live notification. No object with a destructor lives in these frames.

namespace
{
GameNotificationManager* ManagerOf(lua_State* state)
{
    Mission* mission = Mission::FromScriptArg(state, 1);
    return mission != nullptr ? mission->GetNotificationManager() : nullptr;
}

// (mission, notification, persistent [, callback]): with the fourth argument present, whatever
// its value, the callback becomes a new reference to it; without it the notification has no
// callback. The reference it held before is released either way.
int ScriptAddMissionNotification(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count != 3 && count != 4)
        return 0;
    GameNotificationManager* manager = ManagerOf(state);
    if (lua_isnil(state, 2))
        return 0;
    // Anything else must be a live notification: an address that names no object, or one whose
    // object has gone, is refused as a value of the wrong kind is.
    auto* notification =
        DynamicCast<GameNotification>(Lua::GetRTTIObjectArg(state, 2, GameNotification::StaticType(), false));
    if (notification == nullptr)
        Lua::RaiseObjectArgError(state, 2, GameNotification::StaticType());
    if (manager == nullptr)
        return 0;
    if (count == 4)
        notification->SetCallbackFromScript(state, 4);
    else
        notification->ClearCallback();
    notification->SetPersistent(lua_toboolean(state, 3) != 0);
    manager->AddNotification(notification);
    return 0;
}

// (mission, type): deactivates the mission's notifications of that type.
int ScriptRemoveMissionNotificationOfType(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    GameNotificationManager* manager = ManagerOf(state);
    if (manager != nullptr && lua_type(state, 2) == LUA_TSTRING)
        manager->RemoveOfType(lua_tostring(state, 2));
    return 0;
}

// (mission): deactivates every notification of the mission.
int ScriptRemoveAllMissionNotifications(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    if (GameNotificationManager* manager = ManagerOf(state))
        manager->DeactivateAll();
    return 0;
}
} // namespace

void Mission::RegisterScriptFunctions()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    static const ScriptFunctionEntry kEntries[] = {
        {"AddMissionNotification", &ScriptAddMissionNotification},
        {"RemoveMissionNotificationOfType", &ScriptRemoveMissionNotificationOfType},
        {"RemoveAllMissionNotifications", &ScriptRemoveAllMissionNotifications},
    };
    AppendScriptFunctions(ScriptLibrary::Game, kEntries);
    RegisterLibraryFunctions();
    PlaybackNotifications::Register();
}
