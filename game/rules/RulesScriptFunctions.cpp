#include "game/rules/RulesScriptFunctions.h"

#include "app/AppGameLayer.h"
#include "app/AppLayers.h"
#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "game/missions/Mission.h"
#include "game/profile/ProfileSaves.h"
#include "game/rules/GameRules.h"
#include "net/game/GameSession.h"
#include "net/game/SessionManager.h"
#include "net/lockstep/DeterministicGateway.h"
#include "net/session/NetSession.h"
#include "sim/Entity.h"
#include "world/Level.h"
#include "world/LevelTileManager.h"
#include "world/TileManager.h"

#include <lua.hpp>

// The "game" functions over the players of the current game, its saves and the level's state.
// Save names reach the storage, which refuses any that is not a plain file name.

namespace
{
GameSession* CurrentSession()
{
    SessionManager* manager = SessionManager::Get();
    return manager != nullptr ? manager->GetCurrentGameSession() : nullptr;
}

bool IsGameRunning()
{
    const AppGameLayer* game = AppLayers::Get().game;
    return game != nullptr && game->IsGameRunning();
}

// The text of a string argument; null for anything else.
const char* SaveNameArg(lua_State* state, int index)
{
    return lua_type(state, index) == LUA_TSTRING ? lua_tostring(state, index) : nullptr;
}

TileManager* LevelTiles()
{
    Level* level = Level::GetCurrent();
    LevelTileManager* tiles = level != nullptr ? level->GetTileManager() : nullptr;
    return tiles != nullptr ? &tiles->GetTiles() : nullptr;
}

int ScriptGetLocalPlayerIndex(lua_State* state)
{
    GameSession* session = CurrentSession();
    NetSession* net = session != nullptr ? session->GetNetSession() : nullptr;
    lua_pushnumber(state, net != nullptr ? double(net->GetLocalPlayerIndex()) : -1.0);
    return 1;
}

int ScriptGetPlayer(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const s32 index = Lua::IntegerArg(state, 1);
    GameRules* rules = GameRules::GetCurrent();
    if (!IsGameRunning() || rules == nullptr || index < 0 || u32(index) >= rules->GetPlayerSlotCount())
        return 0;
    Lua::PushRTTIObject(state, rules->GetPlayerEntity(index));
    return 1;
}

int ScriptGetLocalPlayer(lua_State* state)
{
    GameRules* rules = GameRules::GetCurrent();
    Lua::PushRTTIObject(state, rules != nullptr ? rules->GetLocalPlayer() : nullptr);
    return 1;
}

int ScriptGetNumPlayers(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    GameRules* rules = GameRules::GetCurrent();
    lua_pushnumber(state, rules != nullptr ? double(rules->GetPlayerSlotCount()) : 0.0);
    return 1;
}

int ScriptCyclePlayer(lua_State*)
{
    GameSession* session = CurrentSession();
    if (DeterministicGateway* gateway = session != nullptr ? session->GetGateway() : nullptr)
        gateway->CyclePlayer();
    return 0;
}

// Reads the save into the rules' checkpoint text and restarts play from it.
void RestoreSave(const char* name)
{
    GameRules* rules = GameRules::GetCurrent();
    if (name == nullptr || rules == nullptr || ProfileSaves::GetActive() == nullptr)
        return;
    String text;
    if (!rules->ReadSaveGame(name, text))
        return;
    rules->SetCheckpointText(text);
    rules->ReloadCheckpoint(rules->GetCheckpointText());
}

int ScriptLoadSaveGame(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    RestoreSave(SaveNameArg(state, 1));
    return 0;
}

int ScriptLoadAutoSave(lua_State*)
{
    RestoreSave("auto.sav");
    return 0;
}

int ScriptWriteSaveGame(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const char* name = SaveNameArg(state, 1);
    GameRules* rules = GameRules::GetCurrent();
    ProfileSaves* saves = ProfileSaves::GetActive();
    if (name != nullptr && rules != nullptr && saves != nullptr)
        (void)saves->WriteSaveGame(name, rules->GetCheckpointText()); // a refusal is logged by the storage
    return 0;
}

int ScriptDeleteSaveGame(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const char* name = SaveNameArg(state, 1);
    ProfileSaves* saves = ProfileSaves::GetActive();
    if (name != nullptr && saves != nullptr)
        (void)saves->DeleteSaveGame(name);
    return 0;
}

int ScriptClearSaveGames(lua_State*)
{
    if (ProfileSaves* saves = ProfileSaves::GetActive())
        saves->ClearSaveGames();
    return 0;
}

int ScriptGetGameState(lua_State* state)
{
    Level* level = Level::GetCurrent();
    lua_pushstring(state, level != nullptr ? level->GetGameState().Text() : "");
    return 1;
}

// A new state becomes the level's and switches the streamed world, and the missions rebuild the
// navigation round their objects in it; the same state changes nothing.
int ScriptSetGameState(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    Name name;
    Lua::GetNameArg(state, 1, name);
    Level* level = Level::GetCurrent();
    if (level == nullptr || name == level->GetGameState())
        return 0;
    level->SetGameState(name);
    if (GameRules* rules = GameRules::GetCurrent())
        if (Mission* root = rules->GetRootMission())
            root->RefreshNavigationRegions();
    return 0;
}

// Locking the bubble (mode 0) keeps the tile window where it is; unlocking lets it follow the
// player again.
int ScriptLockSimBubble(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const bool lock = lua_toboolean(state, 1) != 0;
    if (TileManager* tiles = LevelTiles())
        tiles->SetStreamingMode(lock ? 0u : 1u);
    return 0;
}

// The locked bubble's centre; the origin without a tile manager or while the bubble follows.
int ScriptGetMissionCenter(lua_State* state)
{
    TileManager* tiles = LevelTiles();
    vec3 centre;
    if (tiles != nullptr && tiles->GetEffectiveMode() == 0)
        centre = tiles->GetBubbleCentre();
    return Lua::PushVec3(state, centre);
}

const ScriptFunctionEntry kRulesGameEntries[] = {
    {"GetLocalPlayerIndex", &ScriptGetLocalPlayerIndex},
    {"GetPlayer", &ScriptGetPlayer},
    {"GetLocalPlayer", &ScriptGetLocalPlayer},
    {"GetNumPlayers", &ScriptGetNumPlayers},
    {"CyclePlayer", &ScriptCyclePlayer},
    {"LockSimBubble", &ScriptLockSimBubble},
    {"GetMissionCenter", &ScriptGetMissionCenter},
    {"GetGameState", &ScriptGetGameState},
    {"SetGameState", &ScriptSetGameState},
    {"LoadSaveGame", &ScriptLoadSaveGame},
    {"WriteSaveGame", &ScriptWriteSaveGame},
    {"DeleteSaveGame", &ScriptDeleteSaveGame},
    {"LoadAutoSave", &ScriptLoadAutoSave},
    {"ClearSaveGames", &ScriptClearSaveGames},
};
} // namespace

void RulesScriptFunctions::Register()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunctions(ScriptLibrary::Game, kRulesGameEntries);
}
