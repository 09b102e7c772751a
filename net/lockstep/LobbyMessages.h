#pragma once

#include "core/Array.h"
#include "core/WString.h"
#include "net/session/NetControlMessages.h"

// The messages with which the players' programs agree on a match before and around its start: the host's setup,
// map and mission, players, teams, readiness, the launch and the input delay. All travel on the immediate channel.
enum LobbyMessageType : u8
{
    kNetMsgSetupData = 21,
    kNetMsgSetMap = 22,
    kNetMsgSetMission = 23,
    kNetMsgPlayerInfo = 24,
    kNetMsgTeamInfo = 25,
    kNetMsgSetSlot = 26,
    kNetMsgAIDifficulty = 27,
    kNetMsgRequestTeam = 28,
    kNetMsgAssignTeam = 29,
    kNetMsgSwapTeams = 30,
    kNetMsgSetMute = 31,
    kNetMsgFindSessions = 32,
    kNetMsgStopFind = 33,
    kNetMsgNewSession = 34,
    kNetMsgMatchExpired = 35,
    kNetMsgJoinFailed = 36,
    kNetMsgExitMatch = 37,
    kNetMsgMutateType = 38,
    kNetMsgReady = 39,
    kNetMsgPreLaunch = 40,
    kNetMsgLaunch = 41,
    kNetMsgInputDelay = 42,
    kNetMsgSeed = 43,
};

// Bits of the session flags word that travel with the launch.
enum LobbyLaunchFlags : u32
{
    kLaunchSyncTracing = 0x100,
    kLaunchSyncedInputDelay = 0x4000,
};

// Registers types 21 to 43.
void NetRegisterLobbyMessages();

// A lobby message whose payload moves through one function for both directions.
class NetLobbyMessage : public NetControlMessage
{
public:
    explicit NetLobbyMessage(u8 type, u8 flags = 0) : NetControlMessage(type, kNetChannelImmediate, flags) {}
};

class NetMsgSetupData final : public NetLobbyMessage
{
public:
    NetMsgSetupData() : NetLobbyMessage(kNetMsgSetupData), setup(MemoryTag::Network) {}
    void Handle() override;
    Array<u8> setup;
    u32 hostType = 0;
    u32 joinType = 0;

protected:
    void Transfer(Stream& stream) override;
};

class NetMsgSetMap final : public NetLobbyMessage
{
public:
    NetMsgSetMap() : NetLobbyMessage(kNetMsgSetMap) {}
    explicit NetMsgSetMap(u32 map, u8 flag = 0) : NetMsgSetMap()
    {
        mapId = map;
        mapFlag = flag;
    }
    void Handle() override;
    u32 mapId = 0;
    u8 mapFlag = 0;

protected:
    void Transfer(Stream& stream) override;
};

// Messages with one 32-bit value.
class NetMsgValue : public NetLobbyMessage
{
public:
    NetMsgValue(u8 type, s32 initial, u8 flags = 0) : NetLobbyMessage(type, flags), value(initial) {}
    s32 value;

protected:
    void Transfer(Stream& stream) override;
};

// Messages with two 32-bit values (a player and a team, a player and a kind, a delay and the flags).
class NetMsgPair : public NetLobbyMessage
{
public:
    NetMsgPair(u8 type, s32 a, s32 b, u8 flags = 0) : NetLobbyMessage(type, flags), first(a), second(b) {}
    s32 first;
    s32 second;

protected:
    void Transfer(Stream& stream) override;
};

// Messages with one 64-bit session identifier.
class NetMsgSessionId : public NetLobbyMessage
{
public:
    NetMsgSessionId(u8 type, u64 id) : NetLobbyMessage(type), sessionId(id) {}
    u64 sessionId;

protected:
    void Transfer(Stream& stream) override;
};

class NetMsgSetMission final : public NetMsgValue
{
public:
    explicit NetMsgSetMission(s32 mission = 0) : NetMsgValue(kNetMsgSetMission, mission) {}
    void Handle() override;
};

class NetMsgPlayerInfo final : public NetLobbyMessage
{
public:
    NetMsgPlayerInfo()
        : NetLobbyMessage(kNetMsgPlayerInfo, kNetMsgLoopback), statistics(MemoryTag::Network),
          options(MemoryTag::Network), maps(MemoryTag::Network)
    {
    }
    void Handle() override;
    WString name;
    u64 platformId = 0;
    Array<u8> statistics;
    Array<u8> options;
    Array<u32> maps;

protected:
    void Transfer(Stream& stream) override;
};

class NetMsgTeamInfo final : public NetLobbyMessage
{
public:
    NetMsgTeamInfo() : NetLobbyMessage(kNetMsgTeamInfo), team(MemoryTag::Network) {}
    void Handle() override;
    s32 teamIndex = -1;
    Array<u8> team;

protected:
    void Transfer(Stream& stream) override;
};

class NetMsgSetSlot final : public NetMsgPair
{
public:
    NetMsgSetSlot(s32 player = -1, s32 kind = 0) : NetMsgPair(kNetMsgSetSlot, player, kind) {}
    void Handle() override;
};

class NetMsgAIDifficulty final : public NetMsgValue
{
public:
    explicit NetMsgAIDifficulty(s32 difficulty = -1) : NetMsgValue(kNetMsgAIDifficulty, difficulty) {}
    void Handle() override;
};

class NetMsgRequestTeam final : public NetMsgPair
{
public:
    NetMsgRequestTeam(s32 player = -1, s32 team = -1) : NetMsgPair(kNetMsgRequestTeam, player, team) {}
    void Handle() override;
};

class NetMsgAssignTeam final : public NetMsgPair
{
public:
    NetMsgAssignTeam(s32 player = -1, s32 team = -1) : NetMsgPair(kNetMsgAssignTeam, player, team, kNetMsgLoopback)
    {
    }
    void Handle() override;
};

class NetMsgSwapTeams final : public NetLobbyMessage
{
public:
    NetMsgSwapTeams() : NetLobbyMessage(kNetMsgSwapTeams, kNetMsgLoopback) {}
    NetMsgSwapTeams(s32 a, s32 aTeam, s32 b, s32 bTeam) : NetMsgSwapTeams()
    {
        first = a;
        firstTeam = aTeam;
        second = b;
        secondTeam = bTeam;
    }
    void Handle() override;
    s32 first = -1;
    s32 firstTeam = -1;
    s32 second = -1;
    s32 secondTeam = -1;

protected:
    void Transfer(Stream& stream) override;
};

class NetMsgSetMute final : public NetLobbyMessage
{
public:
    NetMsgSetMute() : NetLobbyMessage(kNetMsgSetMute) {}
    void Handle() override;
    s32 player = -1;
    u8 muted = 0;

protected:
    void Transfer(Stream& stream) override;
};

// Asks the receiving manager to search for sessions of the host type.
class NetMsgFindSessions final : public NetMsgValue
{
public:
    explicit NetMsgFindSessions(u32 hostType = 0) : NetMsgValue(kNetMsgFindSessions, s32(hostType)) {}
    void Handle() override;
};

// Ends a party's search for a match: from the party's host it takes every member back to the party's lobby; the
// party's host forwards a member's request to the party.
class NetMsgStopFind final : public NetLobbyMessage
{
public:
    NetMsgStopFind() : NetLobbyMessage(kNetMsgStopFind) {}
    void Handle() override;
};

// The party's host is in a party match: every member joins the same session by its identifier.
class NetMsgNewSession final : public NetMsgSessionId
{
public:
    explicit NetMsgNewSession(u64 id = 0) : NetMsgSessionId(kNetMsgNewSession, id) {}
    void Handle() override;
};

class NetMsgMatchExpired final : public NetLobbyMessage
{
public:
    NetMsgMatchExpired() : NetLobbyMessage(kNetMsgMatchExpired) {}
    void Handle() override;
};

// A party member could not join the party match of the identifier: the party's host leaves it.
class NetMsgJoinFailed final : public NetMsgSessionId
{
public:
    explicit NetMsgJoinFailed(u64 id = 0) : NetMsgSessionId(kNetMsgJoinFailed, id) {}
    void Handle() override;
};

class NetMsgExitMatch final : public NetLobbyMessage
{
public:
    NetMsgExitMatch() : NetLobbyMessage(kNetMsgExitMatch) {}
    void Handle() override;
};

// The host changed the kind of its lobby: every member takes the type and the host's game setup.
class NetMsgMutateType final : public NetLobbyMessage
{
public:
    NetMsgMutateType() : NetLobbyMessage(kNetMsgMutateType), game(MemoryTag::Network) {}
    void Handle() override;
    u32 hostType = 0;
    u8 partyFlag = 0;
    Array<u8> game;

protected:
    void Transfer(Stream& stream) override;
};

class NetMsgReady final : public NetLobbyMessage
{
public:
    explicit NetMsgReady(u8 isReady = 0) : NetLobbyMessage(kNetMsgReady), ready(isReady) {}
    void Handle() override;
    u8 ready;

protected:
    void Transfer(Stream& stream) override;
};

// A party match passed its launch arbitration: its players enter the game, taking the host's flags.
class NetMsgPreLaunch final : public NetMsgValue
{
public:
    explicit NetMsgPreLaunch(u32 flags = 0) : NetMsgValue(kNetMsgPreLaunch, s32(flags)) {}
    void Handle() override;
};

class NetMsgLaunch final : public NetMsgPair
{
public:
    NetMsgLaunch(s32 delay = 0, u32 flags = 0) : NetMsgPair(kNetMsgLaunch, delay, s32(flags)) {}
    void Handle() override;
};

class NetMsgInputDelay final : public NetMsgValue
{
public:
    explicit NetMsgInputDelay(s32 ticks = 0) : NetMsgValue(kNetMsgInputDelay, ticks) {}
    void Handle() override;
};

class NetMsgSeed final : public NetMsgValue
{
public:
    explicit NetMsgSeed(u32 seed = 0) : NetMsgValue(kNetMsgSeed, s32(seed)) {}
    void Handle() override;
};
