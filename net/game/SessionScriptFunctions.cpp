/*
 * Binds Lua menu and in-game scripts to the networking code: small functions read their arguments
 * from the Lua stack, forward to the session manager, the current game session or its network
 * session, and push the answer. They keep no state and look the objects up on each call, so a
 * missing one turns into a neutral answer such as 0, -1, false or an empty string. Whether the
 * current session has a gateway decides if a game is running, which closes many of the lobby
 * functions and opens the in-game ones. Two tables give the functions their script names, and
 * RegisterScriptFunctions appends them once.
 */
#include "net/game/SessionManager.h"

#include "net/game/MapRegistry.h"
#include "net/game/StatList.h"

#include "app/script/ScriptFunctionTable.h"
#include "core/Utf.h"
#include "net/game/GameProfile.h"
#include "net/lockstep/SetupData.h"
#include "net/lockstep/LobbyMessages.h"
#include "net/platform/NetProfile.h"
#include "net/session/NetSession.h"
#include "net/session/NetSessionInfo.h"
#include "net/transport/NetSocket.h"
#include "net/transport/NetStartup.h"
#include "net/transport/NetValueTypes.h"

#include <lua.hpp>

// The "setup" library's functions with which the menu scripts host, find, join, choose the map and teams, start
// and end a match, and the "session" library's in-game control (pause, quit, surrender, kick, neighbours, pings).
// Each answers nothing when its argument count differs from its own, and works on the global session manager and
// its current game session.

namespace
{
// May be null, so the functions check the result before using it.
SessionManager* ScriptManager() { return SessionManager::Get(); }

GameSession* ScriptCurrent()
{
    // Null when either the manager or its current session is absent, so a non-null result also
    // proves that there is a manager.
    SessionManager* manager = ScriptManager();
    return manager != nullptr ? manager->GetCurrentGameSession() : nullptr;
}

NetSession* ScriptNetSession()
{
    GameSession* current = ScriptCurrent();
    return current != nullptr ? current->GetNetSession() : nullptr;
}

bool ScriptGameRuns()
{
    // A session has its gateway while a game runs. A true answer therefore also guarantees that
    // ScriptCurrent and its gateway are not null, which SetupEndGame and SessionSurrender rely on.
    const GameSession* current = ScriptCurrent();
    return current != nullptr && current->GetGateway() != nullptr;
}

// Converts by way of float and cuts the fraction: 2.9 becomes 2 and -0.5 becomes 0. Whole numbers
// are exact up to 16777216; 16777217 comes out as 16777216. A value that Lua cannot convert to a
// number reads as 0.
s32 ScriptInteger(lua_State* state, int index) { return s32(float(lua_tonumber(state, index))); }

// Counts what was passed, so an explicit nil is an argument too.
bool ArgumentsAre(lua_State* state, int count) { return lua_gettop(state) == count; }

int PushNumber(lua_State* state, s32 value)
{
    // The returned 1 tells Lua how many values on top of the stack are results; the other push
    // helpers do the same.
    lua_pushnumber(state, value);
    return 1;
}

int PushBool(lua_State* state, bool value)
{
    lua_pushboolean(state, value ? 1 : 0);
    return 1;
}

int SetupHostGame(lua_State* state)
{
    if (!ArgumentsAre(state, 2))
        return 0;
    SessionManager* manager = ScriptManager();
    // Hosting is closed while a game runs. The script then gets 2, otherwise HostGame's own code,
    // where 0 means success.
    if (manager == nullptr || ScriptGameRuns())
        return PushNumber(state, 2);
    return PushNumber(state, manager->HostGame(u32(ScriptInteger(state, 1)), lua_toboolean(state, 2) != 0));
}

int SetupCreateGame(lua_State* state)
{
    // The argument is optional here, so only a surplus is turned away.
    if (lua_gettop(state) > 1)
        return 0;
    SessionManager* manager = ScriptManager();
    if (manager == nullptr || ScriptGameRuns())
        return PushNumber(state, 2);
    // A missing argument and an explicit nil both select type 0.
    const u32 type = lua_gettop(state) == 1 && !lua_isnil(state, 1) ? u32(ScriptInteger(state, 1)) : 0;
    return PushNumber(state, manager->HostGame(type, false));
}

// A party's search for a match (type 6) is asked of every member through the party session.
int SetupFindGames(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    SessionManager* manager = ScriptManager();
    if (manager == nullptr || ScriptGameRuns())
        return PushBool(state, false);
    const u32 type = u32(ScriptInteger(state, 1));
    // Any other type is searched for by this machine alone, and the script gets FindGames' answer.
    if (type != kHT_PartyMatch)
        return PushBool(state, manager->FindGames(type));
    GameSession* party = manager->FindSessionByHostType(kHT_Party);
    if (party == nullptr || party->GetNetSession() == nullptr)
        return PushBool(state, false);
    NetMsgFindSessions find(kHT_PartyMatch);
    party->GetNetSession()->Broadcast(find);
    // True says that the request was sent to the party, not that a match was found.
    return PushBool(state, true);
}

int SetupSetActiveSession(lua_State* state)
{
    if (lua_gettop(state) > 1)
        return 0;
    SessionManager* manager = ScriptManager();
    // As in SetupCreateGame, no argument or nil means type 0. During a game the stack is left
    // alone, since popping could retire the session that the game runs in.
    if (manager != nullptr && !ScriptGameRuns())
        manager->PopToHostType(lua_gettop(state) == 1 && !lua_isnil(state, 1) ? u32(ScriptInteger(state, 1)) : 0);
    return 0;
}

int SetupStopMatch(lua_State*)
{
    SessionManager* manager = ScriptManager();
    GameSession* party = manager != nullptr ? manager->FindSessionByHostType(kHT_Party) : nullptr;
    // The stop goes through the party session, like the search in SetupFindGames, so that every
    // member gets it. Without a party nothing is sent.
    if (party != nullptr && party->GetNetSession() != nullptr)
    {
        NetMsgStopFind stop;
        party->GetNetSession()->Broadcast(stop);
    }
    return 0;
}

int SetupIsFinding(lua_State* state)
{
    SessionManager* manager = ScriptManager();
    // Without a manager there is no search, so the answer is false and not an error.
    return PushBool(state, manager != nullptr && manager->IsSearching());
}

int SetupGetNumGames(lua_State* state)
{
    SessionManager* manager = ScriptManager();
    return PushNumber(state, manager != nullptr ? s32(manager->GetNumGames()) : 0);
}

int SetupJoinGame(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    SessionManager* manager = ScriptManager();
    if (manager == nullptr || ScriptGameRuns())
        return PushNumber(state, 2);
    return PushNumber(state, manager->JoinGame(ScriptInteger(state, 1)));
}

int SetupGetJoinStatus(lua_State* state)
{
    SessionManager* manager = ScriptManager();
    // Reads the top session and not the current one, because a session being joined is put on top
    // of the stack. The answer is the numeric connection state, or 0 when there is no such
    // session.
    GameSession* top = manager != nullptr ? manager->GetTopSession() : nullptr;
    const NetSession* net = top != nullptr ? top->GetNetSession() : nullptr;
    return PushNumber(state, net != nullptr ? s32(net->GetState()) : 0);
}

int SetupSetMap(lua_State* state)
{
    // The second argument may be left out; lua_toboolean reads a missing one as false.
    if (lua_gettop(state) < 1 || lua_gettop(state) > 2)
        return 0;
    // Choosing null while a game runs turns the call into a no-op. The other setters that change
    // the lobby use the same pattern.
    if (GameSession* current = ScriptGameRuns() ? nullptr : ScriptCurrent())
        current->SetMap(u32(ScriptInteger(state, 1)), lua_toboolean(state, 2) != 0);
    return 0;
}

// The host changes the session's kind; the members take it when the host's message comes back.
int SetupMutateType(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    SessionManager* manager = ScriptManager();
    // True means that the request passed the checks and was broadcast; the type itself changes
    // later, in ApplySessionType.
    return PushBool(state, manager != nullptr && manager->MutateType(u32(ScriptInteger(state, 1)), true));
}

// Modes 0 and 1 keep a local network session's type and make an online one private, with one team for mode 0;
// mode 2 makes the session a party.
int SetupSetMode(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    SessionManager* manager = ScriptManager();
    const GameSession* current = ScriptCurrent();
    const s32 mode = ScriptInteger(state, 1);
    if (manager == nullptr || mode < 0 || mode > 2)
        return PushBool(state, false);
    // The party type is requested with one team.
    if (mode == 2)
        return PushBool(state, manager->MutateType(kHT_Party, true));
    // Without a current session the type reads as 0, and MutateType then answers false because it
    // finds no session to change.
    const u32 type = current != nullptr ? current->GetHostType() : 0;
    return PushBool(state, manager->MutateType(type <= kHT_LAN ? type : u32(kHT_Private), mode == 0));
}

int SetupSetMapFile(lua_State* state)
{
    // lua_isstring also accepts numbers, which lua_tostring turns into text. The text belongs to
    // Lua and is valid while the argument stays on the stack, which covers the call below.
    if (!ArgumentsAre(state, 1) || !lua_isstring(state, 1))
        return 0;
    if (GameSession* current = ScriptGameRuns() ? nullptr : ScriptCurrent())
        current->SetMapFile(lua_tostring(state, 1));
    return 0;
}

int SetupSetMissionFile(lua_State* state)
{
    if (!ArgumentsAre(state, 1) || !lua_isstring(state, 1))
        return 0;
    if (GameSession* current = ScriptGameRuns() ? nullptr : ScriptCurrent())
        current->SetMissionFile(lua_tostring(state, 1));
    return 0;
}

const Array<LevelInfo>* ScriptMaps()
{
    // Points at the registry's own array without copying it, so the result is for use within the
    // current call only.
    const MapRegistry* registry = MapRegistry::Get();
    return registry != nullptr ? &registry->GetVisibleMaps() : nullptr;
}

int SetupGetNumberOfMaps(lua_State* state)
{
    // The count is the exclusive upper bound for the index that getMapIDAtIndex takes.
    const Array<LevelInfo>* maps = ScriptMaps();
    return PushNumber(state, maps != nullptr ? s32(maps->Count()) : 0);
}

int SetupGetMapIDAtIndex(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    const Array<LevelInfo>* maps = ScriptMaps();
    const s32 index = ScriptInteger(state, 1);
    // The negative test comes before the unsigned cast, which would turn -1 into a huge index.
    // With 5 maps, 0 to 4 give identifiers; 5 and -1 give 0.
    return PushNumber(state, maps != nullptr && index >= 0 && u32(index) < maps->Count() ? s32((*maps)[u32(index)].LevelID) : 0);
}

int PushString(lua_State* state, const char* text)
{
    // lua_pushstring would push nil for a null pointer; the empty string keeps the result a string
    // for the script. Lua makes its own copy, so the text need not outlive the call.
    lua_pushstring(state, text != nullptr ? text : "");
    return 1;
}

int SetupGetMapName(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    const MapRegistry* registry = MapRegistry::Get();
    // The argument is a map identifier, not a position in the list; a script walking the list gets
    // it from getMapIDAtIndex first.
    const LevelInfo* map = registry != nullptr ? registry->FindVisibleMap(u32(ScriptInteger(state, 1))) : nullptr;
    if (map == nullptr)
        return PushString(state, "");
    // A map listed by its file has no name line: its own first string names it.
    return PushString(state, map->Name.IsValid() ? LineCode::GetText(map->Name) : map->DisplayName.CStr());
}

int SetupGetMapDescription(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    const MapRegistry* registry = MapRegistry::Get();
    const LevelInfo* map = registry != nullptr ? registry->FindVisibleMap(u32(ScriptInteger(state, 1))) : nullptr;
    // An unknown map and a map without a description line look the same to the script: both give
    // an empty string.
    return PushString(state, map != nullptr && map->Description.IsValid() ? LineCode::GetText(map->Description) : "");
}

int SetupGetCurrentMap(lua_State* state)
{
    const GameSession* current = ScriptCurrent();
    // Each link may be missing, the session, its setup or the game record, and then the answer is
    // 0.
    const GameSetupData* game =
        current != nullptr && current->GetSetup() != nullptr ? current->GetSetup()->GetGame() : nullptr;
    return PushNumber(state, game != nullptr ? s32(game->mapId) : 0);
}

int SetupStartGame(lua_State* state)
{
    SessionManager* manager = ScriptManager();
    GameSession* current = ScriptGameRuns() ? nullptr : ScriptCurrent();
    // Covers a running game too, since current is forced to null in that case; a second launch
    // from there is refused.
    if (manager == nullptr || current == nullptr)
        return PushBool(state, false);
    // The launch takes its input delay and flags from the manager's parameters at this moment, so
    // a flag toggled earlier in the lobby takes effect here.
    return PushBool(state, current->StartLaunch(manager->GetParams().inputDelay, manager->GetParams().flags));
}

int SetupEndGame(lua_State* state)
{
    if (lua_gettop(state) > 1)
        return 0;
    SessionManager* manager = ScriptManager();
    // This test makes the unguarded use of the current session below valid.
    if (manager == nullptr || !ScriptGameRuns())
        return PushBool(state, false);
    // A call without an argument ends the match with outcome 0.
    const s32 outcome = lua_gettop(state) == 1 ? ScriptInteger(state, 1) : 0;
    manager->EndMatch(outcome);
    // The game itself ends as the gateway's end of the match, reported once its pauses are released.
    ScriptCurrent()->GetGateway()->EndMatch(true);
    return PushBool(state, true);
}

int SetupGetMatchState(lua_State* state)
{
    SessionManager* manager = ScriptManager();
    // The number is the manager's own state value; the C++ code compares it with names such as
    // kPartyLobby and kMatchmaking.
    return PushNumber(state, manager != nullptr ? manager->GetMatchState() : 0);
}

int SetupGetMyPlayerID(lua_State* state)
{
    const GameSession* current = ScriptCurrent();
    // The answer is -1 and not 0 here, because 0 is a valid player index.
    if (current == nullptr)
        return PushNumber(state, -1);
    return PushNumber(state, current->GetLocalPlayerIndex());
}

int SetupIsHost(lua_State* state)
{
    const GameSession* current = ScriptCurrent();
    // A session without a network session answers false, even though no other machine could be its
    // host.
    return PushBool(state, current != nullptr && current->GetNetSession() != nullptr && current->GetNetSession()->IsHost());
}

int SetupGetNumPlayers(lua_State* state)
{
    const GameSession* current = ScriptCurrent();
    // Counts the human players, whereas getMaxPlayers counts the slots.
    return PushNumber(state, current != nullptr && current->GetSetup() != nullptr
                                 ? current->GetSetup()->CountHumanPlayers()
                                 : 0);
}

int SetupGetCreationError(lua_State* state)
{
    SessionManager* manager = ScriptManager();
    // Holds the code of the last attempt, which a script can read after the call that failed;
    // MatchmakeNext, for one, stores 5 here when the profile does not allow a party match.
    return PushNumber(state, manager != nullptr ? manager->GetCreationError() : 0);
}

// The current session's setup and one of its players; null when there is none.
SetupData* ScriptSetup()
{
    // A non-null setup implies a current session, which SetupAmIReady depends on.
    GameSession* current = ScriptCurrent();
    return current != nullptr ? current->GetSetup() : nullptr;
}

PlayerSetupData* ScriptPlayer(lua_State* state, int index)
{
    // Reads the player index from the given stack position, so the caller must have checked its
    // argument count first.
    SetupData* setup = ScriptSetup();
    return setup != nullptr ? setup->GetPlayer(ScriptInteger(state, index)) : nullptr;
}

int PushWide(lua_State* state, const WString& text)
{
    Array<char> utf8(MemoryTag::String);
    // Four bytes for each UTF-16 unit are more than UTF-8 can need, and one more leaves room for a
    // terminator: 10 units reserve 41 bytes.
    utf8.Resize(text.Length() * 4 + 1);
    const s32 length = Utf16ToUtf8(text.CStr(), text.Length(), utf8.Data(), utf8.Count());
    // The explicit length pushes just the converted bytes. A result of 0 or less gives an empty
    // string instead of a huge size after the cast.
    lua_pushlstring(state, utf8.Data(), length > 0 ? size_t(length) : 0);
    return 1;
}

int SetupSetJoinType(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    if (NetSession* net = ScriptNetSession())
        net->SendJoinType(u32(ScriptInteger(state, 1)));
    // The answer is false whether or not a request was sent, so a script learns nothing from it;
    // getPermissions reads the join type back.
    return PushBool(state, false);
}

int SetupGetMode(lua_State* state)
{
    const GameSession* current = ScriptCurrent();
    const NetSession* net = ScriptNetSession();
    if (current == nullptr)
        return PushNumber(state, 0);
    const u32 type = net != nullptr && net->GetInfo() != nullptr ? net->GetInfo()->GetHostType() : 0;
    // Reports the same modes that SetupSetMode takes: types 5 and 6 read as mode 2.
    if (type == 5 || type == 6)
        return PushNumber(state, 2);
    // Type 2, type 4 and those above 6 read as mode 0 whatever their teams. What remains, 0, 1 and
    // 3, is decided by the team setting below.
    if (type == 2 || type >= 4)
        return PushNumber(state, 0);
    return PushNumber(state, current->IsOneTeam() ? 0 : 1);
}

int SetupSetPermissions(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    NetSession* net = ScriptNetSession();
    // Sends the same request as setJoinType, but answers whether there is a current session. The
    // answer is true even when that session has no network session and nothing was sent.
    if (net != nullptr)
        net->SendJoinType(u32(ScriptInteger(state, 1)));
    return PushBool(state, ScriptCurrent() != nullptr);
}

int SetupGetPermissions(lua_State* state)
{
    const NetSession* net = ScriptNetSession();
    // The join type as the network session holds it now, with 0 also standing for no session.
    return PushNumber(state, net != nullptr ? s32(net->GetJoinType()) : 0);
}

int SetupGetGameID(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    const SessionManager* manager = ScriptManager();
    const s32 index = ScriptInteger(state, 1);
    // A negative index is stopped before the unsigned cast. The -1 for a missing manager or a bad
    // index cannot be taken for a handle, since negative handles mean no result.
    return PushNumber(state, manager != nullptr && index >= 0 ? manager->GetGameHandle(u32(index)) : -1);
}

// Every result is acceptable here, so no name is marked.
int SetupGetGameName(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    const SessionManager* manager = ScriptManager();
    const NetSessionInfo* game = manager != nullptr ? manager->GetGame(ScriptInteger(state, 1)) : nullptr;
    // No result at this index gives an empty name, so a list can be drawn without checking first.
    if (game == nullptr)
    {
        lua_pushstring(state, "");
        return 1;
    }
    return PushWide(state, game->GetGameName());
}

int SetupSetMission(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    // Ignored while a game runs, like the map setters.
    if (GameSession* current = ScriptGameRuns() ? nullptr : ScriptCurrent())
        current->SetMission(ScriptInteger(state, 1));
    return 0;
}

int SetupIsMapValid(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    const GameSession* current = ScriptCurrent();
    // Without a session there is nothing to rule a map out, so every map counts as valid.
    return PushBool(state, current == nullptr || current->IsMapPlayable(u32(ScriptInteger(state, 1))));
}

// Invitations go through the manager to the player's platform profile.
int SetupInvitePlayer(lua_State* state)
{
    if (!ArgumentsAre(state, 0))
        return 0;
    SessionManager* manager = ScriptManager();
    // The conditions are tested from left to right, so InvitePlayer is not called at all during a
    // game.
    return PushBool(state, manager != nullptr && !ScriptGameRuns() && manager->InvitePlayer());
}

int SetupViewInvites(lua_State* state)
{
    if (!ArgumentsAre(state, 0))
        return 0;
    // Unlike sending an invitation, viewing them is also passed on while a game runs.
    if (SessionManager* manager = ScriptManager())
        manager->ViewInvites();
    return 0;
}

int SetupGetHostType(lua_State* state)
{
    const NetSession* net = ScriptNetSession();
    const NetSessionInfo* info = net != nullptr ? net->GetInfo() : nullptr;
    // Type 0 and the absence of a network session give the same answer, so 0 alone does not prove
    // that a session exists.
    return PushNumber(state, info != nullptr ? s32(info->GetHostType()) : 0);
}

int SetupHasLaunched(lua_State* state)
{
    const NetSession* net = ScriptNetSession();
    // Relies on the order of the state values: those above kLost count as launched. The answer is
    // the number 1 or 0, and Lua treats 0 as true, so a script has to compare it instead of
    // testing it directly.
    return PushNumber(state, net != nullptr && net->GetState() > NetSession::kLost ? 1 : 0);
}

int SetupAmIReady(lua_State* state)
{
    const GameSession* current = ScriptCurrent();
    const SetupData* setup = ScriptSetup();
    // The current session is used only when there is a setup, which ScriptSetup returns only for
    // an existing session.
    const PlayerSetupData* self = setup != nullptr ? setup->GetPlayer(current->GetLocalPlayerIndex()) : nullptr;
    return PushBool(state, self != nullptr && self->ready != 0);
}

int SetupGetHandshakeError(lua_State* state)
{
    SessionManager* manager = ScriptManager();
    // Asks the top session, as getJoinStatus does, so state and error describe the same attempt.
    GameSession* top = manager != nullptr ? manager->GetTopSession() : nullptr;
    const NetSession* net = top != nullptr ? top->GetNetSession() : nullptr;
    return PushNumber(state, net != nullptr ? net->GetError() : 0);
}

int SetupRequestTeam(lua_State* state)
{
    if (!ArgumentsAre(state, 2))
        return 0;
    if (GameSession* current = ScriptGameRuns() ? nullptr : ScriptCurrent())
        current->RequestTeam(ScriptInteger(state, 2), ScriptInteger(state, 1));
    return 0;
}

int SetupSetTeam(lua_State* state)
{
    if (!ArgumentsAre(state, 2))
        return 0;
    GameSession* current = ScriptGameRuns() ? nullptr : ScriptCurrent();
    if (current != nullptr)
        current->RequestTeam(ScriptInteger(state, 2), ScriptInteger(state, 1));
    // Does what requestTeam does, but tells the script whether the request was passed on; it does
    // not say that the team was granted.
    return PushBool(state, current != nullptr);
}

int SetupGetNumHumansOnTeam(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    const SetupData* setup = ScriptSetup();
    const s32 team = ScriptInteger(state, 1);
    s32 count = 0;
    // Slots held by the AI, reserved or free are passed over. With humans on teams 0, 0 and 1,
    // asking for team 0 gives 2. Without a setup the loop does not start and the answer is 0.
    for (u32 i = 0; setup != nullptr && i < setup->GetPlayerCount(); ++i)
        count += setup->GetPlayerKind(s32(i)) == kSlotHuman && setup->GetPlayerTeam(s32(i)) == team ? 1 : 0;
    return PushNumber(state, count);
}

int SetupGetMaxPlayers(lua_State* state)
{
    const SetupData* setup = ScriptSetup();
    // The number of slots in the setup, free ones included, and so the bound for the player
    // indices that scripts loop over.
    return PushNumber(state, setup != nullptr ? s32(setup->GetPlayerCount()) : 0);
}

int SetupGetPlayerName(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    const SetupData* setup = ScriptSetup();
    // Without a setup the name is empty, while a slot without a record still gives the setup's
    // default name.
    if (setup == nullptr)
    {
        lua_pushstring(state, "");
        return 1;
    }
    const PlayerSetupData* player = setup->GetPlayer(ScriptInteger(state, 1));
    return PushWide(state, player != nullptr ? player->name : setup->GetDefaultName());
}

// getTeam and getPlayerTeam.
int SetupGetTeam(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    // The team as recorded in the player's slot. A missing player gives -1, so it is not mistaken
    // for team 0.
    const PlayerSetupData* player = ScriptPlayer(state, 1);
    return PushNumber(state, player != nullptr ? player->team : -1);
}

int SetupAddAI(lua_State* state)
{
    if (!ArgumentsAre(state, 2))
        return 0;
    // No AI is added to a running game; the script then gets -1, the same as without a session.
    GameSession* current = ScriptGameRuns() ? nullptr : ScriptCurrent();
    return PushNumber(state, current != nullptr ? current->AddAI(ScriptInteger(state, 1), lua_toboolean(state, 2) != 0)
                                                : -1);
}

int SetupGetAIDifficulty(lua_State* state)
{
    const SetupData* setup = ScriptSetup();
    // One difficulty for the whole setup, not one for each AI player.
    return PushNumber(state, setup != nullptr ? setup->GetAIDifficulty() : 0);
}

int SetupSetAIDifficulty(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    GameSession* current = ScriptGameRuns() ? nullptr : ScriptCurrent();
    // False tells the script that the setting was not taken, because there is no session or its
    // game is already running.
    if (current == nullptr)
        return PushBool(state, false);
    current->SetAIDifficulty(ScriptInteger(state, 1));
    return PushBool(state, true);
}

int SetupGetHuman(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    const PlayerSetupData* player = ScriptPlayer(state, 1);
    // False covers a missing record as well as a slot of another kind.
    return PushBool(state, player != nullptr && player->kind == kSlotHuman);
}

int SetupGetRequestedTeam(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    const PlayerSetupData* player = ScriptPlayer(state, 1);
    // The team that was asked for is stored apart from the current one, so a menu can show both
    // until they agree.
    return PushNumber(state, player != nullptr ? player->requestedTeam : -1);
}

int SetupGetSkill(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    const GameSession* current = ScriptCurrent();
    // The player index goes to the session unchecked by this function; only a missing session is
    // answered here, with 0.
    return PushNumber(state, current != nullptr ? current->GetSkill(ScriptInteger(state, 1)) : 0);
}

// Teams are fixed by the session's description.
int SetupAddTeam(lua_State* state) { return PushNumber(state, 0); }

int SetupGetMatchError(lua_State* state)
{
    SessionManager* manager = ScriptManager();
    // Finds the party match by type wherever it lies in the stack. Once RecoverFailedPartyMatch
    // has popped a failed match, the answer is 0 again, so a script has to read the error before
    // that.
    GameSession* match = manager != nullptr ? manager->FindSessionByHostType(kHT_PartyMatch) : nullptr;
    const NetSession* net = match != nullptr ? match->GetNetSession() : nullptr;
    return PushNumber(state, net != nullptr ? net->GetError() : 0);
}

int SetupGetNetworkErrorString(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    // The text comes from a static function, so it is available even when there is no manager. Lua
    // copies it.
    lua_pushstring(state, SessionManager::GetNetworkErrorText(ScriptInteger(state, 1)));
    return 1;
}

int SetupSetMute(lua_State* state)
{
    if (!ArgumentsAre(state, 2))
        return 0;
    SessionManager* manager = ScriptManager();
    // Muting also works while a game runs, so there is no check for one here.
    if (GameSession* current = ScriptCurrent(); manager != nullptr && current != nullptr)
        manager->SetMute(*current, ScriptInteger(state, 1), lua_toboolean(state, 2) != 0);
    return 0;
}

int SetupGetMuted(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    const SessionManager* manager = ScriptManager();
    // The manager keeps the mute state, so this needs no current session, though setting it does.
    return PushBool(state, manager != nullptr && manager->IsMuted(ScriptInteger(state, 1)));
}

int SetupGetTalking(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    const SessionManager* manager = ScriptManager();
    // False without a manager, like getMuted, so a player list can call it at any time.
    return PushBool(state, manager != nullptr && manager->IsTalking(ScriptInteger(state, 1)));
}

int SetupIsStrictNAT(lua_State* state)
{
    const SessionManager* manager = ScriptManager();
    const NetSocket* socket = NetSocket::Get();
    // Reported only when the NAT filter flag is set as well; with the filter off, the socket's
    // class makes no difference to the answer.
    return PushBool(state, manager != nullptr && socket != nullptr &&
                               (manager->GetParams().flags & SessionSetupParams::kNatFilter) != 0 &&
                               socket->GetNatClass() == 3);
}

int SetupGetSyncTracing(lua_State* state)
{
    const SessionManager* manager = ScriptManager();
    return PushBool(state, manager != nullptr && (manager->GetParams().flags & SessionSetupParams::kSyncTracing) != 0);
}

int SetupToggleSyncTracing(lua_State*)
{
    if (SessionManager* manager = ScriptManager())
        manager->SetFlags(manager->GetParams().flags ^ SessionSetupParams::kSyncTracing);
    return 0;
}

int SetupReset(lua_State* /*state*/)
{
    SessionManager* manager = ScriptManager();
    // A reset is ignored during a game; SessionQuit is the way out that ends the match first.
    if (manager != nullptr && !ScriptGameRuns())
        manager->Reset();
    return 0;
}

// The "session" library: in-game control of the running session.

bool ScriptIsHuman(const SetupData* setup, s32 index)
{
    // Accepts a null setup and a slot without a record, so ScriptNeighbor can test slots without
    // checks of its own.
    const PlayerSetupData* player = setup != nullptr ? setup->GetPlayer(index) : nullptr;
    return player != nullptr && player->kind == kSlotHuman;
}

// The nearest human player from `player` in the direction `step`, wrapping; the index itself without another.
s32 ScriptNeighbor(s32 player, s32 step)
{
    const GameSession* current = ScriptCurrent();
    const SetupData* setup = current != nullptr ? current->GetSetup() : nullptr;
    const s32 count = setup != nullptr ? s32(setup->GetPlayerCount()) : 0;
    if (count <= 0)
        return player;
    s32 index = player;
    // Takes at most count - 1 steps, enough to visit every other slot once, so the loop ends even
    // when nobody else is human.
    for (s32 i = 1; i < count; ++i)
    {
        // In C++ the remainder keeps the sign of the dividend, so count is added before the second
        // remainder. From slot 0 of 4 with step -1: -1 % 4 is -1, plus 4 is 3, and the walk goes
        // on at slot 3.
        index = ((index + step) % count + count) % count;
        if (index != player && ScriptIsHuman(setup, index))
            return index;
    }
    return player;
}

// The platform's card of the player's identity, shown by the profile's platform layer.
int SessionShowSystemCard(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    SessionManager* manager = ScriptManager();
    GameProfile* profile = manager != nullptr ? manager->GetProfile() : nullptr;
    const PlayerSetupData* player = ScriptPlayer(state, 1);
    // The card needs both the local platform profile and a record for the chosen player; if either
    // is missing, the call does nothing.
    if (profile != nullptr && profile->GetNetProfile() != nullptr && player != nullptr)
        profile->GetNetProfile()->ShowPlayerCard(NetPlayerGUID(player->platformId));
    return 0;
}

int SessionKick(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    // The index goes to the network session as given. CanKick is a separate question, which the
    // menu asks to decide whether to offer this.
    if (NetSession* net = ScriptNetSession())
        net->Kick(ScriptInteger(state, 1));
    return 0;
}

int SessionApplyStall(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    const s32 milliseconds = ScriptInteger(state, 1);
    // Negative values become 0 before the unsigned cast, which would otherwise turn -1 into
    // 4294967295 milliseconds.
    if (SessionManager* manager = ScriptManager())
        manager->SetStall(milliseconds > 0 ? u32(milliseconds) : 0);
    return 0;
}

int SessionPause(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    GameSession* current = ScriptCurrent();
    const NetSession* net = ScriptNetSession();
    // Only the host's script can pause or resume, and only a running game. Passing this test also
    // proves that current is not null.
    if (!ScriptGameRuns() || net == nullptr || !net->IsHost())
        return 0;
    if (lua_toboolean(state, 1) != 0)
        current->PushPause(-1.0f);
    else
        current->PopPause(false);
    return 0;
}

int SessionQuit(lua_State*)
{
    SessionManager* manager = ScriptManager();
    if (manager == nullptr)
        return 0;
    // With no game to end, the manager can reset at once.
    if (!ScriptGameRuns())
    {
        manager->Reset();
        return 0;
    }
    GameSession* current = ScriptCurrent();
    // The match is ended before it is quit, in the same order as when OnJoinRequested leaves a
    // game for an invitation.
    current->EndCurrentMatch();
    current->QuitMatch(true);
    return 0;
}

int SessionSurrender(lua_State*)
{
    // Outside a game there is no match to give up, and the test also makes the unguarded session
    // access valid.
    if (ScriptGameRuns())
        ScriptCurrent()->Surrender();
    return 0;
}

int SessionCanKick(lua_State* state)
{
    const SessionManager* manager = ScriptManager();
    const NetSession* net = ScriptNetSession();
    // Kicking is offered to the host in the lobby only, not once the game runs.
    if (manager == nullptr || net == nullptr || ScriptGameRuns() || !net->IsHost())
        return PushBool(state, false);
    const NetSessionInfo* info = net->GetInfo();
    // In the party lobby the host type does not matter; in any other state it must be below 5. A
    // party match of type 6 during matchmaking therefore answers false.
    return PushBool(state, manager->GetMatchState() == SessionManager::kPartyLobby ||
                               (info != nullptr && info->GetHostType() < 5));
}

// The same test that opens and closes the functions here, so a script sees the state they act on.
int SessionIsGameActive(lua_State* state) { return PushBool(state, ScriptGameRuns()); }

int SessionIsConnected(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    const NetSession* net = ScriptNetSession();
    // Looks in the network session's player list and not in the setup, so a slot filled by an AI
    // player does not count by its setup record alone.
    return PushBool(state, net != nullptr && net->GetPlayers().Get(ScriptInteger(state, 1)) != nullptr);
}

int SessionGetPrevNeighbor(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    // Previous and next differ only in the step. A lone human gets the given index back, which a
    // script can take as having no neighbour.
    return PushNumber(state, ScriptNeighbor(ScriptInteger(state, 1), -1));
}

int SessionGetNextNeighbor(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    return PushNumber(state, ScriptNeighbor(ScriptInteger(state, 1), 1));
}

int SessionGetNetworkLinkActive(lua_State* state)
{
    const NetSocket* socket = NetSocket::Get();
    // Tells whether the socket is online, with or without a session.
    return PushBool(state, socket != nullptr && socket->IsOnline());
}

// No voice layer exists in this system.
int SessionIsVoiceAllowed(lua_State* state)
{
    const SessionManager* manager = ScriptManager();
    // True once CreateVoiceChat has made the manager's voice object.
    return PushBool(state, manager != nullptr && manager->GetVoice() != nullptr);
}

int SessionGetPing(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    const NetSession* net = ScriptNetSession();
    const s32 player = ScriptInteger(state, 1);
    // There is no round trip to oneself, so the local player gives -1, just like an absent player
    // or a missing session.
    if (net == nullptr || player == net->GetLocalPlayerIndex() || net->GetPlayers().Get(player) == nullptr)
        return PushNumber(state, -1);
    // Pushed directly and not through PushNumber, whose parameter is an s32.
    lua_pushnumber(state, net->GetRoundTrip(player));
    return 1;
}

// The names are what scripts call, and Lua tells upper from lower case, so the mixed spelling has
// to stay: "kick" and "Pause" are both right as written.
const ScriptFunctionEntry kSession[] = {
    {"showSystemCard", &SessionShowSystemCard},
    {"kick", &SessionKick},
    {"applyStall", &SessionApplyStall},
    {"Pause", &SessionPause},
    {"Quit", &SessionQuit},
    {"Surrender", &SessionSurrender},
    {"CanKick", &SessionCanKick},
    {"IsGameActive", &SessionIsGameActive},
    {"IsConnected", &SessionIsConnected},
    {"GetPrevNeighbor", &SessionGetPrevNeighbor},
    {"GetNextNeighbor", &SessionGetNextNeighbor},
    {"GetNetworkLinkActive", &SessionGetNetworkLinkActive},
    {"IsVoiceAllowed", &SessionIsVoiceAllowed},
    {"GetPing", &SessionGetPing},
};

// In the library's registration order.
const ScriptFunctionEntry kSetup[] = {
    {"reset", &SetupReset},
    {"setActiveSession", &SetupSetActiveSession},
    {"stopMatch", &SetupStopMatch},
    {"createGame", &SetupCreateGame},
    {"hostGame", &SetupHostGame},
    {"findGames", &SetupFindGames},
    {"mutateType", &SetupMutateType},
    {"setJoinType", &SetupSetJoinType},
    {"setMode", &SetupSetMode},
    {"getMode", &SetupGetMode},
    {"setPermissions", &SetupSetPermissions},
    {"getPermissions", &SetupGetPermissions},
    {"isFinding", &SetupIsFinding},
    {"getNumGames", &SetupGetNumGames},
    {"getGameID", &SetupGetGameID},
    {"getGameName", &SetupGetGameName},
    {"setMapFile", &SetupSetMapFile},
    {"setMissionFile", &SetupSetMissionFile},
    {"setMap", &SetupSetMap},
    {"IsMapValid", &SetupIsMapValid},
    {"setMission", &SetupSetMission},
    {"getCurrentMap", &SetupGetCurrentMap},
    {"getNumberOfMaps", &SetupGetNumberOfMaps},
    {"getMapIDAtIndex", &SetupGetMapIDAtIndex},
    {"getMapName", &SetupGetMapName},
    {"getMapDescription", &SetupGetMapDescription},
    {"joinGame", &SetupJoinGame},
    {"isHost", &SetupIsHost},
    {"invitePlayer", &SetupInvitePlayer},
    {"viewInvites", &SetupViewInvites},
    {"getHostType", &SetupGetHostType},
    {"getJoinStatus", &SetupGetJoinStatus},
    {"hasLaunched", &SetupHasLaunched},
    {"amIReady", &SetupAmIReady},
    {"getHandshakeError", &SetupGetHandshakeError},
    {"getCreationError", &SetupGetCreationError},
    {"getMatchState", &SetupGetMatchState},
    {"getMatchError", &SetupGetMatchError},
    {"getNetworkErrorString", &SetupGetNetworkErrorString},
    {"startGame", &SetupStartGame},
    {"endGame", &SetupEndGame},
    {"requestTeam", &SetupRequestTeam},
    {"setTeam", &SetupSetTeam},
    {"setMute", &SetupSetMute},
    {"getMyPlayerID", &SetupGetMyPlayerID},
    {"getNumPlayers", &SetupGetNumPlayers},
    {"getNumHumansOnTeam", &SetupGetNumHumansOnTeam},
    {"getMaxPlayers", &SetupGetMaxPlayers},
    {"getPlayerName", &SetupGetPlayerName},
    {"getPlayerTeam", &SetupGetTeam},
    {"getMuted", &SetupGetMuted},
    {"getTalking", &SetupGetTalking},
    {"addAI", &SetupAddAI},
    {"GetAIDifficulty", &SetupGetAIDifficulty},
    {"SetAIDifficulty", &SetupSetAIDifficulty},
    {"getHuman", &SetupGetHuman},
    {"getRequestedTeam", &SetupGetRequestedTeam},
    {"getSkill", &SetupGetSkill},
    {"getTeam", &SetupGetTeam},
    {"addTeam", &SetupAddTeam},
    {"IsStrictNAT", &SetupIsStrictNAT},
    {"GetSyncTracing", &SetupGetSyncTracing},
    {"ToggleSyncTracing", &SetupToggleSyncTracing},
};
} // namespace

void SessionManager::RegisterScriptFunctions()
{
    // The guard lasts for the whole process, not for one manager. Without it, a second call would
    // append the same entries to the libraries again.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunctions(ScriptLibrary::Setup, kSetup);
    AppendScriptFunctions(ScriptLibrary::Session, kSession);
    // The statistics functions are registered under the same guard, so they too are added once.
    StatisticsStore::RegisterScriptFunctions();
}
