#include "game/rules/RulesScriptFunctions.h"

#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/Log.h"
#include "core/String.h"
#include "cutscene/CutsceneManager.h"
#include "game/hud/QuillHUD.h"
#include "game/missions/Mission.h"
#include "game/rules/GameRules.h"

#include <lua.hpp>

// The "game" functions through which scripts start the chapters and missions of the tree under the
// root mission, ask and set which missions are complete and abort the mission the player is on.
// A mission's script object is its script instance table; a mission without one counts as none
// made. Mission arguments are read first, since a bad one raises the script argument error.

namespace
{
Mission* RulesRoot()
{
    GameRules* rules = GameRules::GetCurrent();
    return rules != nullptr ? rules->GetRootMission() : nullptr;
}

// The text of a string argument; the empty text for any other value.
const char* TextArg(lua_State* state, int index)
{
    return lua_type(state, index) == LUA_TSTRING ? lua_tostring(state, index) : "";
}

// An optional text argument: null when missing or nil.
const char* OptionalTextArg(lua_State* state, int index)
{
    return Lua::IsArgGiven(state, index) ? TextArg(state, index) : nullptr;
}

// The mission the player is on, when it lies at depth 2 or deeper (a mission under a chapter) and
// a saved checkpoint exists to go back to; null otherwise.
Mission* AbortableActiveMission()
{
    GameRules* rules = GameRules::GetCurrent();
    Mission* root = rules != nullptr ? rules->GetRootMission() : nullptr;
    Mission* active = root != nullptr ? root->GetActiveMission() : nullptr;
    if (active == nullptr || active->GetParent() == nullptr || active->GetParent()->GetParent() == nullptr)
        return nullptr;
    return rules->GetSavedCheckpointText().IsEmpty() ? nullptr : active;
}

// (code, number [, title [, description]]): the chapter "code/code" under the root, unless a
// mission of that code runs already. The number is read and not used.
int ScriptStartMainMission(lua_State* state)
{
    if (!Lua::ArgCountIn(state, 2, 4))
        return 0;
    const char* code = TextArg(state, 1);
    (void)lua_tonumber(state, 2);
    const char* title = OptionalTextArg(state, 3);
    const char* description = OptionalTextArg(state, 4);
    Mission* root = RulesRoot();
    if (root == nullptr || root->FindByCode(Name::Intern(code)) != nullptr)
        return 0;
    String name(code);
    name.Append("/");
    name.Append(code);
    Mission* mission = root->StartChild(Name::Intern(name.CStr()), title, description, nullptr);
    return Mission::PushScriptObject(state, mission) ? 1 : 0;
}

// (name [, parent]): the mission under the parent (the root without one), unless the tree holds a
// mission of that name already.
int ScriptStartMission(lua_State* state)
{
    if (!Lua::ArgCountIn(state, 1, 2))
        return 0;
    Mission* parent = Lua::IsArgGiven(state, 2) ? Mission::FromScriptArg(state, 2) : nullptr;
    const Name name = Name::Intern(TextArg(state, 1));
    Mission* root = RulesRoot();
    if (root == nullptr)
    {
        // The tree is searched for the name from its root: without one nothing starts.
        if (parent != nullptr)
            Log::Get().Printf(kLogAlways, kLogWarning, "StartMission \"%s\": no root mission", name.Text());
        return 0;
    }
    if (parent == nullptr)
        parent = root;
    if (root->FindByName(name) != nullptr)
        return 0;
    Mission* mission = parent->StartChild(name, nullptr, nullptr, nullptr);
    return Mission::PushScriptObject(state, mission) ? 1 : 0;
}

int ScriptEndAllMissions(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    if (Mission* root = RulesRoot())
        root->EndChildren();
    if (QuillHUD* hud = QuillHUD::GetLocalPlayerHud())
        hud->ClearAllLineCodes();
    return 0;
}

int ScriptAbortableMission(lua_State* state)
{
    const CutsceneManager* cutscenes = CutsceneManager::Get();
    const bool cutscenePlaying = cutscenes != nullptr && cutscenes->IsCutsceneActive();
    lua_pushboolean(state, !cutscenePlaying && AbortableActiveMission() != nullptr);
    return 1;
}

// The cancelled mission's reaping asks the rules to restore the saved checkpoint.
int ScriptAbortCurrentMission(lua_State*)
{
    if (Mission* mission = AbortableActiveMission())
        mission->Cancel();
    return 0;
}

int ScriptIsMissionComplete(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const GameRules* rules = GameRules::GetCurrent();
    lua_pushboolean(state, rules != nullptr && rules->HasCompletedMission(Name::Intern(TextArg(state, 1))));
    return 1;
}

int ScriptIsMainMissionRunning(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    Mission* root = RulesRoot();
    lua_pushboolean(state, root != nullptr && root->FindByCode(Name::Intern(TextArg(state, 1))) != nullptr);
    return 1;
}

// (code [, secondary]).
int ScriptSetMissionComplete(lua_State* state)
{
    if (!Lua::ArgCountIn(state, 1, 2))
        return 0;
    const bool secondary = Lua::OptionalBoolArg(state, 2, false);
    if (GameRules* rules = GameRules::GetCurrent())
        rules->SetMissionComplete(Name::Intern(TextArg(state, 1)), secondary);
    return 0;
}

int ScriptClearCompletedMissions(lua_State*)
{
    if (GameRules* rules = GameRules::GetCurrent())
        rules->ClearCompletedMissions();
    return 0;
}

int ScriptIsPositionWithinActiveVolume(lua_State* state)
{
    if (lua_gettop(state) != 3)
        return 0;
    const vec3 point(float(lua_tonumber(state, 1)), float(lua_tonumber(state, 2)), float(lua_tonumber(state, 3)));
    GameRules* rules = GameRules::GetCurrent();
    lua_pushboolean(state, rules == nullptr || rules->IsPositionWithinActiveVolume(point));
    return 1;
}

int ScriptDumpMissionsCompleted(lua_State*)
{
    return 0;
}

const ScriptFunctionEntry kMissionGameEntries[] = {
    {"StartMainMission", &ScriptStartMainMission},
    {"StartMission", &ScriptStartMission},
    {"EndAllMissions", &ScriptEndAllMissions},
    {"AbortableMission", &ScriptAbortableMission},
    {"AbortCurrentMission", &ScriptAbortCurrentMission},
    {"IsMissionComplete", &ScriptIsMissionComplete},
    {"IsMainMissionRunning", &ScriptIsMainMissionRunning},
    {"SetMissionComplete", &ScriptSetMissionComplete},
    {"ClearCompletedMissions", &ScriptClearCompletedMissions},
    {"IsPositionWithinActiveVolume", &ScriptIsPositionWithinActiveVolume},
};

const ScriptFunctionEntry kMissionDebugEntries[] = {
    {"DumpMissionsCompleted", &ScriptDumpMissionsCompleted},
};
} // namespace

void RulesScriptFunctions::RegisterMissionFunctions()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunctions(ScriptLibrary::Game, kMissionGameEntries);
    AppendScriptFunctions(ScriptLibrary::Debug, kMissionDebugEntries);
}
