/*
 * Lets Lua scripts ask about and change the teams of entities. Each function checks its argument
 * count, reads its arguments, asks CoTeam, GameRules or Team, and returns the number of values it
 * pushed, where 0 means the script gets nothing. The three team queries share ReadTeamQuery for
 * their arguments, and the two that return lists build them in PushTeamMatches. Register adds the
 * functions to the game library's table.
 */
#include "game/rules/TeamScriptFunctions.h"

#include "app/script/LuaArgs.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptFunctionTable.h"
#include "game/rules/CoTeam.h"
#include "game/rules/GameRules.h"
#include "sim/Entity.h"
#include "world/Domain.h"

namespace
{
// Reads raise a script error for an argument of the wrong kind, so every caller reads its
// arguments before it makes anything with a destructor.
Entity* TeamEntityArg(lua_State* state, int index)
{
    return static_cast<Entity*>(Lua::GetRTTIObjectArg(state, index, Entity::StaticType(), true));
}

int ScriptGetAllianceInfo(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Entity* first = TeamEntityArg(state, 1);
    Entity* second = TeamEntityArg(state, 2);
    if (first == nullptr || second == nullptr)
        return 0;
    Lua::PushIntToken(state, GameRules::GetTeamRelationship(first, second));
    return 1;
}

// The entity's team or faction, neutral without a team component.
int PushTeamValue(lua_State* state, s32 (*read)(const CoTeam&))
{
    if (lua_gettop(state) != 1)
        return 0;
    Entity* entity = TeamEntityArg(state, 1);
    if (entity == nullptr)
        return 0;
    const CoTeam* team = CoTeam::Find(entity);
    // The 0 serves both uses, since kTEAM_Neutral and kFT_Neutral are both 0.
    Lua::PushIntToken(state, team != nullptr ? read(*team) : 0);
    return 1;
}

int ScriptGetTeamType(lua_State* state)
{
    // The lambda captures nothing, so it converts to the plain function pointer; the explicit s32
    // result is needed to match that pointer's type.
    return PushTeamValue(state, [](const CoTeam& team) -> s32 { return team.GetTeam(); });
}

int ScriptGetFaction(lua_State* state)
{
    return PushTeamValue(state, [](const CoTeam& team) -> s32 { return team.GetFaction(); });
}

int ScriptSetTeam(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Entity* entity = TeamEntityArg(state, 1);
    if (entity == nullptr)
        return 0;
    // Without a team component the call does nothing, and the second argument is not even read.
    if (CoTeam* team = CoTeam::Find(entity))
        team->SetTeam(TeamType(Lua::GetInt(state, 2)));
    return 0;
}

// The arguments every team query shares: class name, team index, then (after the domain of the
// domain query) the exact flag, true unless given as nil or false.
struct TeamQuery
{
    const Team* team = nullptr;
    // Points into the Lua string at argument 1, so it is valid only while that string stays on the
    // stack.
    const char* className = nullptr;
    size_t classLength = 0;
    bool exact = true;
};

bool ReadTeamQuery(lua_State* state, int exactIndex, TeamQuery& query)
{
    // Tests the exact type because lua_isstring would also accept numbers, which lua_tolstring
    // then converts in place on the stack.
    if (lua_type(state, 1) != LUA_TSTRING)
        return false;
    query.className = lua_tolstring(state, 1, &query.classLength);
    // A missing or nil flag leaves exact at true, and false turns it off. A 0 counts as true, as
    // in Lua itself.
    if (lua_gettop(state) >= exactIndex && !lua_isnil(state, exactIndex))
        query.exact = lua_toboolean(state, exactIndex) != 0;
    GameRules* rules = GameRules::GetCurrent();
    // With no current game the team stays null and the query fails; the team index is not read in
    // that case.
    query.team = rules != nullptr ? rules->GetTeam(Lua::GetInt(state, 2)) : nullptr;
    return query.team != nullptr;
}

// Pushes the matching members as a list; a class name nobody interned matches nothing.
void PushTeamMatches(lua_State* state, const TeamQuery& query, bool inDomain, const Domain* domain)
{
    // The table is pushed before anything can return, so callers can report one result even when
    // it is empty.
    lua_newtable(state);
    const Name name = Name::Intern(query.className, u32(query.classLength), Name::LookUp);
    if (name.IsEmpty())
        return;
    Array<Entity*> matches(MemoryTag::Gameplay);
    (void)query.team->FindMembersOfClass(name, query.exact, &matches);
    // Lua lists start at 1, and the key advances only for members that are kept. If the second of
    // three matches is in another domain, the others get keys 1 and 2, with no hole.
    int key = 1;
    for (Entity* member : matches)
    {
        // The separate flag distinguishes no filter from a null domain: with inDomain set, a null
        // domain keeps just the members whose own domain is null.
        if (inDomain && member->GetDomain() != domain)
            continue;
        Lua::PushRTTIObject(state, member);
        // lua_rawseti pops the pushed member, which leaves the table on top for the next round and
        // for the caller.
        lua_rawseti(state, -2, key++);
    }
}

int ScriptGetEntityOnTeamOfType(lua_State* state)
{
    const int count = lua_gettop(state);
    TeamQuery query;
    if (count < 2 || count > 3 || !ReadTeamQuery(state, 3, query))
        return 0;
    const Name name = Name::Intern(query.className, u32(query.classLength), Name::LookUp);
    // Passing no list makes the search stop at the first live match.
    Entity* first = name.IsEmpty() ? nullptr : query.team->FindMembersOfClass(name, query.exact, nullptr);
    if (first == nullptr)
        return 0;
    Lua::PushRTTIObject(state, first);
    return 1;
}

int ScriptGetEntitiesOnTeamOfType(lua_State* state)
{
    const int count = lua_gettop(state);
    TeamQuery query;
    if (count < 2 || count > 3)
        return 0;
    // An unusable query gives an empty list, so a script can loop over the result directly; a
    // wrong argument count gives no value at all.
    if (!ReadTeamQuery(state, 3, query))
    {
        lua_newtable(state);
        return 1;
    }
    PushTeamMatches(state, query, false, nullptr);
    return 1;
}

int ScriptGetEntitiesOnTeamOfTypeInDomain(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count < 3 || count > 4)
        return 0;
    // The domain takes position 3, which moves the optional exact flag to position 4.
    const Domain* domain = static_cast<Domain*>(Lua::GetRTTIObjectArg(state, 3, Domain::StaticType(), false));
    TeamQuery query;
    if (!ReadTeamQuery(state, 4, query))
    {
        lua_newtable(state);
        return 1;
    }
    PushTeamMatches(state, query, true, domain);
    return 1;
}
} // namespace

void TeamScriptFunctions::Register()
{
    // Guards against appending the same entries to the library twice.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    static const ScriptFunctionEntry kEntries[] = {
        {"GetAllianceInfo", &ScriptGetAllianceInfo},
        {"GetTeamType", &ScriptGetTeamType},
        {"GetFaction", &ScriptGetFaction},
        {"GetEntityOnTeamOfType", &ScriptGetEntityOnTeamOfType},
        {"GetEntitiesOnTeamOfType", &ScriptGetEntitiesOnTeamOfType},
        {"GetEntitiesOnTeamOfTypeInDomain", &ScriptGetEntitiesOnTeamOfTypeInDomain},
        {"SetTeam", &ScriptSetTeam},
    };
    AppendScriptFunctions(ScriptLibrary::Game, kEntries);
}
