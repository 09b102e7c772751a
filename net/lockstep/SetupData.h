#pragma once

#include "core/Array.h"
#include "core/String.h"
#include "core/WString.h"

class NetSessionInfo;
class NetStatPage;
class Stream;

// The game-wide settings of a match. The derived game record adds its own fields through the extra hooks.
class GameSetupData
{
public:
    virtual ~GameSetupData() = default;
    // Copies map id, mission id and map flag (nothing for null or itself).
    virtual void CopyMapSettings(const GameSetupData* other);
    virtual void Reset() {}
    virtual void CopyExtra(const GameSetupData* /*other*/) {}
    virtual void WriteExtra(Stream& /*stream*/) {}
    virtual void ReadExtra(Stream& /*stream*/) {}

    void CopyFrom(const GameSetupData* other);
    // 19 bytes with an empty save name and no extra fields.
    void Write(Stream& stream);
    void Read(Stream& stream);

    s32 maxPlayers = 0;
    s32 maxTeams = 0;
    s32 requiredPlayers = 0;
    u32 randomSeed = 0;
    u8 partyFlag = 0;
    s32 aiDifficulty = 0;
    String saveName;
    u32 mapId = 0;
    s32 missionId = 0;
    u8 mapFlag = 0;

private:
    void Transfer(Stream& stream);
};

// What occupies a player slot. Kinds below kFree2 + 1 are free.
enum PlayerSlotKind : s32
{
    kSlotFree = 0,
    kSlotFree2 = 1,
    kSlotReserved = 3,
    kSlotJoining = 4,
    kSlotHuman = 5,
    kSlotComputerFlagged = 6,
    kSlotComputer = 7,
};

// The game's preferences record as a player slot may hold it; the engine only deletes it.
class PlayerOptions
{
public:
    virtual ~PlayerOptions() = default;
};

// One player slot of the setup.
class PlayerSetupData
{
public:
    PlayerSetupData() : mapList(MemoryTag::Network) {}
    virtual ~PlayerSetupData();
    PlayerSetupData(const PlayerSetupData&) = delete;
    PlayerSetupData& operator=(const PlayerSetupData&) = delete;

    virtual void ResetExtra() {}
    virtual void CopyExtra(const PlayerSetupData* /*other*/) {}
    virtual void SwapExtra(PlayerSetupData* /*other*/) {}

    // Everything but the slot value and the map list back to a new record's values.
    void Reset();
    // The statistics page is copied; the options record is not (this one's is deleted).
    void CopyFrom(const PlayerSetupData* other);
    // Every field changes places, the statistics pages too; both options records are deleted.
    void Swap(PlayerSetupData* other);
    void ReleaseOptions();
    // Takes ownership of a copy of the page (null: none).
    void SetStatPage(const NetStatPage* page);
    // 13 bytes: slot value, kind, party identifier, requested team, team, ready.
    void Write(Stream& stream);
    void Read(Stream& stream);

    s32 slotValue = -1;
    s32 kind = kSlotFree;
    WString name;
    u64 platformId = 0;
    u64 partyId = 0;
    s32 requestedTeam = -1;
    s32 team = -1;
    u8 ready = 0;
    u8 spare = 0;
    u8 mutedMe = 0;
    PlayerOptions* options = nullptr;
    NetStatPage* statPage = nullptr; // the player's leaderboard page as its player information carried it
    Array<u32> mapList;
};

// One team of the setup.
class TeamSetupData
{
public:
    virtual ~TeamSetupData() = default;
    virtual void Assign(const TeamSetupData* /*other*/) {}
    virtual void Reset() {}
    virtual void CopyExtra(const TeamSetupData* /*other*/) {}
    virtual void WriteExtra(Stream& /*stream*/) {}
    virtual void ReadExtra(Stream& /*stream*/) {}

    s32 value = -1;
};

// The whole setup of a match: the game record, one record per player slot and one per team. Records are made
// on first need, through the creators a derived setup replaces; the arrays keep their size once filled.
class SetupData
{
public:
    SetupData(u32 playerCount, u32 teamCount);
    virtual ~SetupData();
    SetupData(const SetupData&) = delete;
    SetupData& operator=(const SetupData&) = delete;

    virtual void Reset();
    virtual void CopyFrom(const SetupData* other);
    virtual void OnSessionInfo(const NetSessionInfo* /*info*/) {}
    virtual GameSetupData* CreateGameData() { return new GameSetupData; }
    virtual PlayerSetupData* CreatePlayerData() { return new PlayerSetupData; }
    virtual TeamSetupData* CreateTeamData() { return new TeamSetupData; }
    virtual void WriteExtra(Stream& /*stream*/) {}
    virtual void ReadExtra(Stream& /*stream*/) {}

    void EnsureRecords();
    void InitFromSessionInfo(const NetSessionInfo* info);
    void CopyPlayersAndTeams(const SetupData* other);
    // As CopyPlayersAndTeams; every human of the copy becomes a reserved slot.
    void AdoptPlayers(const SetupData* other);

    s32 CountHumanPlayers() const { return CountKind(kSlotHuman); }
    s32 CountJoiningPlayers() const { return CountKind(kSlotJoining); }
    s32 CountTeamMembers(s32 team) const;
    s32 GetPlayersPerTeam() const;
    s32 GetAIDifficulty() const { return m_game != nullptr ? m_game->aiDifficulty : 0; }
    s32 GetPlayerKind(s32 index) const;
    s32 GetPlayerTeam(s32 index) const;
    PlayerSetupData* GetPlayer(s32 index) const;
    TeamSetupData* GetTeam(s32 index) const;
    s32 GetIndexInTeam(s32 index) const;
    s32 FindTeamRequester(s32 team) const;
    s32 FindSwapPartner(s32 fromTeam, s32 toTeam) const;
    bool AllPlayersReady() const;

    void SetRequestedTeam(s32 index, s32 team);
    void SetPlayerTeam(s32 index, s32 team);
    void SetSaveName(const char* text);
    // An empty name becomes the player's number (index + 1).
    void SetPlayerName(s32 index, const WString& name);
    void ReleasePlayerOptions(s32 index);

    void Write(Stream& stream);
    // Resets first; reads as many player and team records as were sent, up to the local counts.
    void Read(Stream& stream);

    GameSetupData* GetGame() const { return m_game; }
    u32 GetPlayerCount() const { return m_playerCount; }
    u32 GetTeamCount() const { return m_teamCount; }
    const WString& GetDefaultName() const { return m_defaultName; }
    void SetDefaultName(const WString& name) { m_defaultName = name; }

private:
    s32 CountKind(s32 kind) const;
    bool IsTeamSettable(s32 index, s32 team) const;

    WString m_defaultName;
    GameSetupData* m_game = nullptr;
    Array<PlayerSetupData*> m_players;
    Array<TeamSetupData*> m_teams;
    u32 m_playerCount;
    u32 m_teamCount;
};
