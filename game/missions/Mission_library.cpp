#include "game/missions/Mission.h"

#include "app/GameApp.h"
#include "app/LWApp.h"
#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/Log.h"
#include "game/missions/MissionResources.h"
#include "game/missions/MissionRules.h"
#include "reflection/RTTIObject.h"
#include "resources/Clumps.h"
#include "sim/Entity.h"
#include "world/Domain.h"

#include <lua.hpp>

#include <cstring>

// The "game" functions through which mission scripts query and steer the tree. Each checks its
// argument count first and then reads its mission, whose lookup raises the argument error for a
// value that names no mission: no object with a destructor lives in these frames. Missions go back
// to scripts as their script instance tables; a mission without one counts as not found.

namespace
{
// -1 until first used: then the configuration's "enableCancelTriggers" (true without one).
int s_cancelTriggers = -1;

bool CancelTriggersEnabled()
{
    if (s_cancelTriggers < 0)
    {
        const GameApp* app = dynamic_cast<const GameApp*>(LWApp::Get());
        s_cancelTriggers = app == nullptr || app->GetSettings().enableCancelTriggers ? 1 : 0;
    }
    return s_cancelTriggers != 0;
}

Mission* TreeRoot()
{
    MissionRules* rules = MissionRules::GetCurrent();
    return rules != nullptr ? rules->GetRootMission() : nullptr;
}

// One result, nil for none.
int ReturnMissionOrNil(lua_State* state, const Mission* mission)
{
    if (!Mission::PushScriptObject(state, mission))
        lua_pushnil(state);
    return 1;
}

// No result at all for none.
int ReturnMissionOrNothing(lua_State* state, const Mission* mission)
{
    return Mission::PushScriptObject(state, mission) ? 1 : 0;
}

bool GivenAndTrue(lua_State* state, int index)
{
    return lua_gettop(state) >= index && lua_toboolean(state, index) != 0;
}

int ScriptPrintMissionTree(lua_State*)
{
    if (Mission* root = TreeRoot())
        root->PrintTree(0);
    return 0;
}

int ScriptFailMission(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    if (Mission* mission = Mission::FromScriptArg(state, 1))
        mission->Fail();
    return 0;
}

int ScriptCancelMission(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    if (Mission* mission = Mission::FromScriptArg(state, 1))
        mission->Cancel();
    return 0;
}

// ([mission]): without one (or with nil), the mission the player is on.
int ScriptCompleteMission(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count > 1)
        return 0;
    Mission* mission = nullptr;
    if (count == 1 && !lua_isnil(state, 1))
        mission = Mission::FromScriptArg(state, 1);
    else if (Mission* root = TreeRoot())
        mission = root->GetActiveMission();
    if (mission != nullptr)
        mission->Complete();
    return 0;
}

// (mission [, remove now]): removed and deleted at once only when the second is given and true.
int ScriptEndMission(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count != 1 && count != 2)
        return 0;
    Mission* mission = Mission::FromScriptArg(state, 1);
    const bool removeNow = GivenAndTrue(state, 2);
    if (mission != nullptr)
        mission->End(removeNow);
    return 0;
}

int ScriptGetMissionName(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    Mission* mission = Mission::FromScriptArg(state, 1);
    if (mission == nullptr)
        return 0;
    lua_pushstring(state, mission->GetMissionName().Text());
    return 1;
}

int ScriptIsMissionStarted(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    Mission* mission = Mission::FromScriptArg(state, 1);
    lua_pushboolean(state, mission != nullptr && mission->GetStatus() == kMS_Active);
    return 1;
}

int ScriptGetGameMission(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    return ReturnMissionOrNothing(state, TreeRoot());
}

int ScriptGetGoMission(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    Mission* root = TreeRoot();
    return ReturnMissionOrNothing(state, root != nullptr ? root->GetGoChild() : nullptr);
}

int ScriptGetExclusiveMission(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    Mission* root = TreeRoot();
    return ReturnMissionOrNil(state, root != nullptr ? root->GetExclusiveChild() : nullptr);
}

// (name): searched over the whole tree by mission name; a non-string reads as "".
int ScriptGetMission(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const char* text = lua_type(state, 1) == LUA_TSTRING ? lua_tostring(state, 1) : "";
    Mission* root = TreeRoot();
    return ReturnMissionOrNil(state, root != nullptr ? root->FindByName(Name::Intern(text)) : nullptr);
}

int ScriptSetMissionTitleAndDescription(lua_State* state)
{
    if (lua_gettop(state) != 3)
        return 0;
    Mission* mission = Mission::FromScriptArg(state, 1);
    const char* title = lua_type(state, 2) == LUA_TSTRING ? lua_tostring(state, 2) : "";
    const char* description = lua_type(state, 3) == LUA_TSTRING ? lua_tostring(state, 3) : "";
    if (mission != nullptr)
        mission->SetTitleAndDescription(Name::Intern(title), Name::Intern(description));
    return 0;
}

int ScriptGetMissionParent(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    Mission* mission = Mission::FromScriptArg(state, 1);
    return ReturnMissionOrNothing(state, mission != nullptr ? mission->GetParent() : nullptr);
}

int ScriptGetActiveMission(lua_State* state)
{
    Mission* root = TreeRoot();
    return ReturnMissionOrNothing(state, root != nullptr ? root->GetActiveMission() : nullptr);
}

// From the mission the player is on up the parents: the first primary one.
int ScriptGetPrimaryMission(lua_State* state)
{
    Mission* root = TreeRoot();
    Mission* mission = root != nullptr ? root->GetActiveMission() : nullptr;
    while (mission != nullptr && !mission->IsPrimary())
        mission = mission->GetParent();
    return ReturnMissionOrNothing(state, mission);
}

// (mission [, own only]): the mission's domain, else (unless own only) its nearest ancestor's.
int ScriptGetDomainForMission(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count != 1 && count != 2)
        return 0;
    Mission* mission = Mission::FromScriptArg(state, 1);
    const bool ownOnly = GivenAndTrue(state, 2);
    Domain* domain = nullptr;
    for (Mission* m = mission; m != nullptr && domain == nullptr; m = ownOnly ? nullptr : m->GetParent())
        domain = m->GetDomain();
    if (domain == nullptr)
    {
        lua_pushnil(state);
        return 1;
    }
    Lua::PushRTTIObject(state, domain);
    return 1;
}

// (domain): its live entities marked for destruction; nil or anything else does nothing.
int ScriptClearDomain(lua_State* state)
{
    if (lua_gettop(state) != 1 || lua_isnil(state, 1))
        return 0;
    RTTIObject* object = Lua::GetRTTIObjectArg(state, 1, Domain::StaticType(), false);
    if (Domain* domain = DynamicCast<Domain>(object))
        domain->KillAllEntities();
    return 0;
}

// (mission, phase [, x, y, z]): the phase's object sets at the offset (zero without x).
int ScriptLoadMissionDataState(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count < 2 || count > 5)
        return 0;
    Mission* mission = Mission::FromScriptArg(state, 1);
    const char* phase = lua_type(state, 2) == LUA_TSTRING ? lua_tostring(state, 2) : "";
    vec3 offset(0.0f, 0.0f, 0.0f);
    if (count >= 3)
        offset = vec3(float(lua_tonumber(state, 3)), count >= 4 ? float(lua_tonumber(state, 4)) : 0.0f,
                      count >= 5 ? float(lua_tonumber(state, 5)) : 0.0f);
    if (mission != nullptr)
        mission->SetPhase(phase[0] != 0 ? Name::Intern(phase) : Name(), offset);
    return 0;
}

// Cutscene paths are held in buffers of this size; a longer one is refused, never cut.
constexpr size_t kCutscenePathSize = 128;

// (mission, path): the first token of the path names a cutscene whose clump the mission preloads.
int ScriptPreloadMissionCutscene(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Mission* mission = Mission::FromScriptArg(state, 1);
    char token[2 * kCutscenePathSize];
    const char* path = Lua::GetStringToken(2, state, token, sizeof(token));
    if (mission == nullptr || path == nullptr || path[0] == 0)
        return 0;
    if (std::strlen(path) >= kCutscenePathSize)
    {
        Log::Get().Printf(kLogGame, kLogWarning,
                          "PreloadMissionCutscene: a cutscene path of %u characters or more "
                          "is refused",
                          unsigned(kCutscenePathSize));
        return 0;
    }
    const u32 handle = MissionResources::Lookup(path, "Cutscene");
    if ((handle & 1u) != 0)
        mission->AddPreloadClump(ClumpRef::Create(handle));
    return 0;
}

int ScriptEnableCancelTriggers(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    s_cancelTriggers = lua_toboolean(state, 1) != 0 ? 1 : 0;
    return 0;
}

int ScriptAreCancelTriggersEnabled(lua_State* state)
{
    lua_pushboolean(state, CancelTriggersEnabled());
    return 1;
}

int ScriptGetMissionContact(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    Mission* mission = Mission::FromScriptArg(state, 1);
    Entity* contact = mission != nullptr ? mission->GetContact() : nullptr;
    if (contact == nullptr)
        return 0;
    Lua::PushRTTIObject(state, contact);
    return 1;
}
} // namespace

bool Mission::PushScriptObject(lua_State* state, const Mission* mission)
{
    if (mission == nullptr || !mission->HasScript() || mission->GetScriptRef() < 0)
        return false;
    lua_rawgeti(state, LUA_REGISTRYINDEX, mission->GetScriptRef());
    if (lua_istable(state, -1))
        return true;
    lua_pop(state, 1);
    return false;
}

void Mission::RegisterLibraryFunctions()
{
    static const ScriptFunctionEntry kEntries[] = {
        {"PrintMissionTree", &ScriptPrintMissionTree},
        {"FailMission", &ScriptFailMission},
        {"CancelMission", &ScriptCancelMission},
        {"CompleteMission", &ScriptCompleteMission},
        {"EndMission", &ScriptEndMission},
        {"GetMissionName", &ScriptGetMissionName},
        {"IsMissionStarted", &ScriptIsMissionStarted},
        {"GetGameMission", &ScriptGetGameMission},
        {"GetGoMission", &ScriptGetGoMission},
        {"GetExclusiveMission", &ScriptGetExclusiveMission},
        {"GetMission", &ScriptGetMission},
        {"SetMissionTitleAndDescription", &ScriptSetMissionTitleAndDescription},
        {"GetMissionParent", &ScriptGetMissionParent},
        {"GetActiveMission", &ScriptGetActiveMission},
        {"GetPrimaryMission", &ScriptGetPrimaryMission},
        {"GetDomainForMission", &ScriptGetDomainForMission},
        {"ClearDomain", &ScriptClearDomain},
        {"LoadMissionDataState", &ScriptLoadMissionDataState},
        {"PreloadMissionCutscene", &ScriptPreloadMissionCutscene},
        {"EnableCancelTriggers", &ScriptEnableCancelTriggers},
        {"AreCancelTriggersEnabled", &ScriptAreCancelTriggersEnabled},
        {"GetMissionContact", &ScriptGetMissionContact},
    };
    AppendScriptFunctions(ScriptLibrary::Game, kEntries);
}
