/*
 * Lets Lua scripts query the navigation graphs and queue ground regions for updating. Each
 * function reads its arguments from the Lua stack, asks Navigation or the graph of the patch it
 * finds, pushes its answers and returns how many it pushed. The update functions push nothing.
 * RegisterScriptFunctions adds the table of script names to the Game library.
 */
#include "nav/Navigation.h"

#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/EntityRef.h"
#include "nav/CoNavigation.h"
#include "nav/NavScriptArgs.h"
#include "nav/NavigationGraph.h"
#include "nav/NavigationStates.h"
#include "nav/Patch.h"
#include "sim/Entity.h"
#include "sim/StateMachine.h"

#include <lua.hpp>

#include <algorithm>

// The "game" library's queries of the navigation graphs and its region updates. Each checks its
// argument count first and answers nothing when it differs; numbers pass through single precision
// as the scripts hold them.

Entity* NavScriptEntityArg(lua_State* state, int index)
{
    // The type is compared because lua_isstring would accept numbers too. Anything but a string or
    // a table wrapping an object gives null.
    if (lua_type(state, index) == LUA_TSTRING)
        return DynamicCast<Entity>(Lua::FindEntityByName(lua_tostring(state, index)));
    RTTIObject* object = nullptr;
    if (lua_type(state, index) == LUA_TTABLE && Lua::GetWrappedPointer(index, state, object))
        return DynamicCast<Entity>(object);
    return nullptr;
}

namespace
{
float ScriptFloat(lua_State* state, int index)
{
    // lua_tonumber yields 0 for a value that is not a number, so a mistyped coordinate reads as 0.
    return float(lua_tonumber(state, index));
}

vec3 ScriptPoint(lua_State* state, int first)
{
    return vec3(ScriptFloat(state, first), ScriptFloat(state, first + 1), ScriptFloat(state, first + 2));
}

int ScriptIsOnPath(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count != 3 && count != 4)
        return 0;
    const vec3 point = ScriptPoint(state, 1);
    // A nil fourth argument counts as no radius, so scripts can pass an unset variable.
    const float radius = count == 4 && !lua_isnil(state, 4) ? ScriptFloat(state, 4) : 0.0f;
    const Patch* patch = Navigation::FindPatchAt(point);
    if (!patch)
    {
        // Scripts have long read this answer as true; it stays a number.
        lua_pushnumber(state, 0);
        return 1;
    }
    lua_pushboolean(state, patch->GetGraph()->FitsAt(point, radius) ? 1 : 0);
    return 1;
}

int ScriptGetPathHeightAt(lua_State* state)
{
    if (lua_gettop(state) != 3)
        return 0;
    Patch* patch = nullptr;
    u32 node = 0;
    if (!Navigation::FindNodeAt(patch, node, ScriptPoint(state, 1)))
        return 0;
    vec3 position;
    // The height is that of the node's own position, so different points within one node get the
    // same answer.
    patch->GetGraph()->NodePosition(position, node);
    lua_pushnumber(state, position.y);
    return 1;
}

int ScriptIsNavigationMoving(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    Entity* entity = NavScriptEntityArg(state, 1);
    CoNavigation* navigation = CoNavigation::Find(entity);
    StateMachine* machine = navigation ? navigation->GetStateMachine() : nullptr;
    // No component, no state machine or a current state of another type all answer false.
    auto* current = machine ? DynamicCast<CoNavigation::BaseState>(machine->GetCurrentState()) : nullptr;
    lua_pushboolean(state, current && current->IsMoving() ? 1 : 0);
    return 1;
}

int ScriptGetNearestInvalid(lua_State* state)
{
    if (lua_gettop(state) != 3)
        return 0;
    const vec3 point = ScriptPoint(state, 1);
    Patch* patch = nullptr;
    u32 node = 0;
    // Off the graph the answer is -1; otherwise it is the clearance at the point.
    if (!Navigation::FindNodeAt(patch, node, point))
    {
        lua_pushnumber(state, -1);
        return 1;
    }
    lua_pushnumber(state, patch->GetGraph()->Clearance(node, point));
    return 1;
}

int ScriptCheckDirectPath(lua_State* state)
{
    if (lua_gettop(state) != 7)
        return 0;
    const Entity* entity = NavScriptEntityArg(state, 1);
    if (!entity)
        return 0;
    // With path finding disabled, the line counts as walkable at cost 0 for any entity found.
    if (Navigation::IsPathFindingDisabled())
    {
        lua_pushboolean(state, 1);
        lua_pushnumber(state, 0);
        return 2;
    }
    s32 cost = 0;
    vec3 reached;
    // The point in arguments 5 to 7 goes in first and the one in 2 to 4 second, the reverse of
    // their order in the script call.
    const bool walked = Navigation::WalkStraight(ScriptPoint(state, 5), ScriptPoint(state, 2), entity, cost, reached);
    lua_pushboolean(state, walked ? 1 : 0);
    lua_pushnumber(state, cost);
    return 2;
}

int ScriptUpdatePathRegion(lua_State* state)
{
    int count = lua_gettop(state);
    if (count < 3 || count > 6)
        return 0;
    // A nil fourth argument means a single point, whatever follows it. Five arguments also use
    // only the first point, since the second needs all of 4 to 6.
    if (count >= 4 && lua_isnil(state, 4))
        count = 3;
    const vec3 a = ScriptPoint(state, 1);
    const vec3 b = count >= 6 ? ScriptPoint(state, 4) : a;
    // The corners may come in any order, and their heights are ignored: x 10, z 4 and x 2, z 9
    // give the rectangle (2, 4, 10, 9). A single point gives one without extent.
    Navigation::AddPendingRegion(
        GroundRect{std::min(a.x, b.x), std::min(a.z, b.z), std::max(a.x, b.x), std::max(a.z, b.z)});
    return 0;
}

int ScriptUpdatePathRegionsUnder(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    EntityRef reference;
    EntityRef::FromObject(NavScriptEntityArg(state, 1), reference);
    Array<GroundRect> regions{MemoryTag::Navigation};
    // CollectBodyRegions takes references by pointer and count, so the single one is passed by
    // address with a count of 1.
    Navigation::CollectBodyRegions(&reference, 1, regions);
    for (const GroundRect& region : regions)
        Navigation::AddPendingRegion(region);
    return 0;
}

const ScriptFunctionEntry kNavigationFunctions[] = {
    {"IsOnPath", &ScriptIsOnPath},
    {"GetPathHeightAt", &ScriptGetPathHeightAt},
    {"IsNavigationMoving", &ScriptIsNavigationMoving},
    {"GetNearestInvalid", &ScriptGetNearestInvalid},
    {"CheckDirectPath", &ScriptCheckDirectPath},
    {"UpdatePathRegion", &ScriptUpdatePathRegion},
    {"UpdatePathRegionsUnder", &ScriptUpdatePathRegionsUnder},
};
} // namespace

void Navigation::RegisterScriptFunctions()
{
    AppendScriptFunctions(ScriptLibrary::Game, kNavigationFunctions);
}
