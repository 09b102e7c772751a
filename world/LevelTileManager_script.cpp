/*
 * Lets scripts drive the tile cache of the current level. Each script call looks the level's tile
 * manager up afresh, so a level change needs no new registration, and it quietly does nothing
 * while there is none. The calls return no values to the script.
 */
#include "world/LevelTileManager.h"

#include "app/script/ScriptFunctionTable.h"
#include "world/Level.h"

#include <lua.hpp>

namespace
{
// The main world's tile streaming of the current level, or null.
LevelTileManager* ScriptTileManager()
{
    Level* level = Level::GetCurrent();
    return level != nullptr ? level->GetTileManager() : nullptr;
}

// The action is a template argument, so each instantiation is a plain function that Lua can call
// without any bound state. Arguments from the script are ignored.
template <void (*Act)(LevelTileManager&)>
int ScriptTileCall(lua_State* state)
{
    (void)state;
    if (LevelTileManager* tiles = ScriptTileManager())
        Act(*tiles);
    return 0;
}

void EmptyCache(LevelTileManager& tiles)
{
    tiles.GetTiles().EmptyTileCache();
}

void RefillCache(LevelTileManager& tiles)
{
    tiles.GetTiles().RefillTileCache();
}

void RemoveDangling(LevelTileManager& tiles)
{
    tiles.SweepStaleTileResources(false);
}

void FlagForReload(LevelTileManager& tiles)
{
    tiles.FlagTilesForReload();
}

void ReloadFlagged(LevelTileManager& tiles)
{
    tiles.ReloadFlaggedTiles();
}

// LoadTile(x, y, z): exactly three numbers, else nothing happens.
int ScriptLoadTile(lua_State* state)
{
    if (lua_gettop(state) != 3)
        return 0;
    // The type itself is compared, so a string such as "12" is refused, where lua_isnumber would
    // accept it as convertible.
    for (int i = 1; i <= 3; ++i)
        if (lua_type(state, i) != LUA_TNUMBER)
            return 0;
    const vec3 position(float(lua_tonumber(state, 1)), float(lua_tonumber(state, 2)), float(lua_tonumber(state, 3)));
    if (LevelTileManager* tiles = ScriptTileManager())
        (void)tiles->GetTiles().LoadTile(position);
    return 0;
}
} // namespace

void LevelTileManager::RegisterScriptFunctions()
{
    // Later calls return at once, so the entries are appended only once per process.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    static const ScriptFunctionEntry kEntries[] = {
        {"EmptyTileCache", &ScriptTileCall<&EmptyCache>},
        {"RefillTileCache", &ScriptTileCall<&RefillCache>},
        {"RemoveDanglingTileResources", &ScriptTileCall<&RemoveDangling>},
        {"LoadTile", &ScriptLoadTile},
        {"FlagTilesForReload", &ScriptTileCall<&FlagForReload>},
        {"ReloadFlaggedTiles", &ScriptTileCall<&ReloadFlagged>},
    };
    AppendScriptFunctions(ScriptLibrary::Debug, kEntries);
}
