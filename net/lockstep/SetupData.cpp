/*
 * Keeps the setup of a match as one game record plus arrays of player and team records, and
 * copies, queries and serializes them. SetupData owns the records and creates them on demand
 * through EnsureRecords, which its reset, copy, write and read paths reach before touching them.
 * Writing and reading follow one order: counts, game, players, teams, then extra data. The Extra
 * calls run after the common fields at each level, so both ends must agree on them as well.
 * Lookups by index accept bad indices and answer with null or a default.
 */
#include "net/lockstep/SetupData.h"

#include "core/Stream.h"
#include "net/platform/NetStatPage.h"
#include "net/session/NetSessionInfo.h"
#include "net/transport/NetStream.h"

#include <cstdio>
#include <utility>

namespace
{
// A signed field that travels as one byte: the low byte out, sign-extended back in.
void TransferSignedByte(s32& value, Stream& stream)
{
    // For example, -1 leaves as 0xFF and comes back as -1, but 200 would come back as -56. Fields
    // sent this way must therefore stay within -128 to 127.
    s8 byte = s8(value);
    stream.Transfer(&byte, 1);
    if (!stream.IsWriting())
        value = byte;
}
} // namespace

void GameSetupData::CopyMapSettings(const GameSetupData* other)
{
    if (other == nullptr || other == this)
        return;
    mapId = other->mapId;
    missionId = other->missionId;
    mapFlag = other->mapFlag;
}

void GameSetupData::CopyFrom(const GameSetupData* other)
{
    if (other == nullptr || other == this)
        return;
    maxPlayers = other->maxPlayers;
    maxTeams = other->maxTeams;
    requiredPlayers = other->requiredPlayers;
    randomSeed = other->randomSeed;
    partyFlag = other->partyFlag;
    aiDifficulty = other->aiDifficulty;
    saveName = other->saveName;
    mapId = other->mapId;
    missionId = other->missionId;
    mapFlag = other->mapFlag;
    CopyExtra(other);
}

// Serves both directions, so the order and sizes here are the wire layout. Any change must reach
// both ends together, or every later field is read from the wrong offset.
void GameSetupData::Transfer(Stream& stream)
{
    stream.Transfer(&randomSeed, 4);
    TransferSignedByte(maxPlayers, stream);
    TransferSignedByte(maxTeams, stream);
    TransferSignedByte(requiredPlayers, stream);
    stream.Transfer(&partyFlag, 1);
    TransferSignedByte(aiDifficulty, stream);
    NetSerializeString(saveName, stream);
    stream.Transfer(&mapId, 4);
    TransferSignedByte(missionId, stream);
    stream.Transfer(&mapFlag, 1);
}

void GameSetupData::Write(Stream& stream)
{
    Transfer(stream);
    WriteExtra(stream);
}

void GameSetupData::Read(Stream& stream)
{
    Transfer(stream);
    ReadExtra(stream);
}

PlayerSetupData::~PlayerSetupData()
{
    delete options;
    delete statPage;
}

void PlayerSetupData::SetStatPage(const NetStatPage* page)
{
    // Passing the page already held must change nothing; without this test it would be deleted and
    // then copied from.
    if (page == statPage)
        return;
    delete statPage;
    statPage = nullptr;
    if (page != nullptr)
    {
        // The record keeps its own copy, so the caller remains owner of the page it passed and may
        // free it.
        statPage = new NetStatPage;
        statPage->CopyFrom(*page);
    }
}

void PlayerSetupData::Reset()
{
    kind = kSlotFree;
    name.Assign(nullptr);
    platformId = 0;
    partyId = 0;
    requestedTeam = -1;
    team = -1;
    ready = 0;
    spare = 0;
    mutedMe = 0;
    SetStatPage(nullptr);
    ReleaseOptions();
    ResetExtra();
}

void PlayerSetupData::ReleaseOptions()
{
    delete options;
    options = nullptr;
}

// A null source leaves the record as it is, which CopyPlayersAndTeams relies on. Options are
// dropped, not copied, so this slot has none afterwards; the stat page is duplicated so that each
// record deletes its own.
void PlayerSetupData::CopyFrom(const PlayerSetupData* other)
{
    if (other == nullptr || other == this)
        return;
    slotValue = other->slotValue;
    kind = other->kind;
    name = other->name;
    platformId = other->platformId;
    partyId = other->partyId;
    requestedTeam = other->requestedTeam;
    team = other->team;
    ready = other->ready;
    spare = other->spare;
    mutedMe = other->mutedMe;
    SetStatPage(other->statPage);
    ReleaseOptions();
    mapList = other->mapList;
    CopyExtra(other);
}

void PlayerSetupData::Swap(PlayerSetupData* other)
{
    if (other == nullptr || other == this)
        return;
    std::swap(slotValue, other->slotValue);
    std::swap(kind, other->kind);
    std::swap(name, other->name);
    std::swap(platformId, other->platformId);
    std::swap(partyId, other->partyId);
    std::swap(requestedTeam, other->requestedTeam);
    std::swap(team, other->team);
    std::swap(ready, other->ready);
    std::swap(spare, other->spare);
    std::swap(mutedMe, other->mutedMe);
    // Ownership of the stat pages changes hands with the pointers, so nothing is copied or
    // deleted. The options below are released on both sides instead of following their players.
    std::swap(statPage, other->statPage);
    mapList.Swap(other->mapList);
    ReleaseOptions();
    other->ReleaseOptions();
    SwapExtra(other);
}

// Sends only the slot's state; the name, platform id, stat page, options and map list are not part
// of it. Read can call this function because each transfer works in the direction of the stream.
void PlayerSetupData::Write(Stream& stream)
{
    TransferSignedByte(slotValue, stream);
    TransferSignedByte(kind, stream);
    stream.Transfer(&partyId, 8);
    TransferSignedByte(requestedTeam, stream);
    TransferSignedByte(team, stream);
    stream.Transfer(&ready, 1);
}

void PlayerSetupData::Read(Stream& stream) { Write(stream); }

// Stores only the sizes. The arrays stay empty, and the lookups return null, until EnsureRecords
// runs.
SetupData::SetupData(u32 playerCount, u32 teamCount)
    : m_players(MemoryTag::Network), m_teams(MemoryTag::Network), m_playerCount(playerCount), m_teamCount(teamCount)
{
}

SetupData::~SetupData()
{
    delete m_game;
    m_players.DeleteElements(0, m_players.Count());
    m_teams.DeleteElements(0, m_teams.Count());
}

// Creates only what is absent, so repeated calls keep existing records, their contents and
// pointers to them.
void SetupData::EnsureRecords()
{
    if (m_game == nullptr)
        m_game = CreateGameData();
    if (m_players.IsEmpty())
        for (u32 i = 0; i < m_playerCount; ++i)
            m_players.Add(CreatePlayerData());
    if (m_teams.IsEmpty())
        for (u32 i = 0; i < m_teamCount; ++i)
            m_teams.Add(CreateTeamData());
}

void SetupData::InitFromSessionInfo(const NetSessionInfo* info)
{
    EnsureRecords();
    if (info != nullptr && m_game != nullptr)
    {
        m_game->maxPlayers = s32(info->GetMaxPlayers());
        m_game->maxTeams = s32(info->GetMaxTeams());
        m_game->requiredPlayers = s32(info->GetNumReq());
    }
    // Called even when the info is null, so an implementation must cope with that.
    OnSessionInfo(info);
}

void SetupData::Reset()
{
    EnsureRecords();
    if (m_game != nullptr)
        m_game->Reset();
    for (PlayerSetupData* player : m_players)
        if (player != nullptr)
            player->Reset();
    for (TeamSetupData* team : m_teams)
        if (team != nullptr)
            team->Reset();
}

void SetupData::CopyFrom(const SetupData* other)
{
    if (other == this || other == nullptr)
        return;
    EnsureRecords();
    if (m_game != nullptr)
        m_game->CopyFrom(other->m_game);
    CopyPlayersAndTeams(other);
}

void SetupData::CopyPlayersAndTeams(const SetupData* other)
{
    if (other == this || other == nullptr)
        return;
    EnsureRecords();
    // Own slots beyond the other's count receive null and stay unchanged. With 8 slots here and 6
    // there, slots 6 and 7 keep their old contents; the team loop stops at the shorter array to
    // the same effect.
    for (u32 i = 0; i < m_players.Count(); ++i)
        if (m_players[i] != nullptr)
            m_players[i]->CopyFrom(i < other->m_players.Count() ? other->m_players[i] : nullptr);
    for (u32 i = 0; i < m_teams.Count() && i < other->m_teams.Count(); ++i)
    {
        TeamSetupData* own = m_teams[i];
        const TeamSetupData* theirs = other->m_teams[i];
        if (own == nullptr || theirs == nullptr || own == theirs)
            continue;
        own->value = theirs->value;
        own->CopyExtra(theirs);
    }
}

void SetupData::AdoptPlayers(const SetupData* other)
{
    CopyPlayersAndTeams(other);
    // Slots taken over as human become reserved, so AllPlayersReady no longer asks for their ready
    // flag. With a null source the copy is skipped, but this object's own human slots are still
    // converted.
    for (PlayerSetupData* player : m_players)
        if (player != nullptr && player->kind == kSlotHuman)
            player->kind = kSlotReserved;
}

s32 SetupData::CountKind(s32 kind) const
{
    s32 count = 0;
    for (const PlayerSetupData* player : m_players)
        if (player != nullptr && player->kind == kind)
            ++count;
    return count;
}

s32 SetupData::CountTeamMembers(s32 team) const
{
    s32 count = 0;
    for (const PlayerSetupData* player : m_players)
        if (player != nullptr && player->team == team)
            ++count;
    return count;
}

// Rounds down: 8 players in 2 teams give 4, 7 give 3. Zero teams yield 0 instead of a division by
// zero.
s32 SetupData::GetPlayersPerTeam() const
{
    if (m_game == nullptr || m_game->maxTeams == 0)
        return 0;
    return m_game->maxPlayers / m_game->maxTeams;
}

PlayerSetupData* SetupData::GetPlayer(s32 index) const
{
    return index >= 0 && u32(index) < m_players.Count() ? m_players[u32(index)] : nullptr;
}

TeamSetupData* SetupData::GetTeam(s32 index) const
{
    return index >= 0 && u32(index) < m_teams.Count() ? m_teams[u32(index)] : nullptr;
}

s32 SetupData::GetPlayerKind(s32 index) const
{
    const PlayerSetupData* player = GetPlayer(index);
    return player != nullptr ? player->kind : 0;
}

s32 SetupData::GetPlayerTeam(s32 index) const
{
    const PlayerSetupData* player = GetPlayer(index);
    return player != nullptr ? player->team : -1;
}

// Counts the players before this one on the same team. With teams 0, 1, 0, 1, index 3 gives 1,
// because only index 1 precedes it on team 1.
s32 SetupData::GetIndexInTeam(s32 index) const
{
    const s32 team = GetPlayerTeam(index);
    s32 count = 0;
    for (s32 i = 0; i < index && u32(i) < m_players.Count(); ++i)
        if (GetPlayerTeam(i) == team)
            ++count;
    return count;
}

s32 SetupData::FindTeamRequester(s32 team) const
{
    for (u32 i = 0; i < m_players.Count(); ++i)
    {
        const PlayerSetupData* player = m_players[i];
        // Someone already on the team does not count as a requester. The lowest index wins when
        // several players ask.
        if (player != nullptr && player->requestedTeam == team && player->team != team)
            return s32(i);
    }
    return -1;
}

// Looks for a player who wants the opposite move. For a change from team 0 to team 1, it finds the
// first player on team 1 who requested team 0, or returns -1.
s32 SetupData::FindSwapPartner(s32 fromTeam, s32 toTeam) const
{
    for (u32 i = 0; i < m_players.Count(); ++i)
    {
        const PlayerSetupData* player = m_players[i];
        if (player != nullptr && player->team == toTeam && player->requestedTeam == fromTeam)
            return s32(i);
    }
    return -1;
}

bool SetupData::AllPlayersReady() const
{
    // Players still joining block readiness whatever the flags say. After that only human slots
    // are asked, so a setup without any counts as ready.
    if (CountJoiningPlayers() > 0)
        return false;
    for (const PlayerSetupData* player : m_players)
        if (player != nullptr && player->kind == kSlotHuman && player->ready == 0)
            return false;
    return true;
}

// Only the upper bound of the team is tested, so -1, the value Reset uses for no team, can be set.
// A true result also means GetPlayer is not null, which both setters depend on.
bool SetupData::IsTeamSettable(s32 index, s32 team) const
{
    return GetPlayer(index) != nullptr && team < s32(m_teams.Count());
}

void SetupData::SetRequestedTeam(s32 index, s32 team)
{
    if (IsTeamSettable(index, team))
        GetPlayer(index)->requestedTeam = team;
}

void SetupData::SetPlayerTeam(s32 index, s32 team)
{
    if (IsTeamSettable(index, team))
        GetPlayer(index)->team = team;
}

void SetupData::SetSaveName(const char* text)
{
    // Does not create the game record; a name given before EnsureRecords has run is dropped.
    if (m_game != nullptr)
        m_game->saveName.Assign(text);
}

void SetupData::SetPlayerName(s32 index, const WString& name)
{
    PlayerSetupData* player = GetPlayer(index);
    if (player == nullptr)
        return;
    if (name.Length() > 0)
    {
        player->name = name;
        return;
    }
    // An empty name is replaced by the slot number counted from one, so index 0 becomes "1".
    char number[16];
    std::snprintf(number, sizeof(number), "%d", index + 1);
    (void)player->name.AssignUtf8(number);
}

void SetupData::ReleasePlayerOptions(s32 index)
{
    if (PlayerSetupData* player = GetPlayer(index))
        player->ReleaseOptions();
}

void SetupData::Write(Stream& stream)
{
    EnsureRecords();
    u32 counts[2] = {m_playerCount, m_teamCount};
    stream.Transfer(&counts[0], 4);
    stream.Transfer(&counts[1], 4);
    // Scratch records stand in for null ones, so the number of records in the stream always
    // matches the counts sent before them.
    GameSetupData scratchGame;
    (m_game != nullptr ? m_game : &scratchGame)->Write(stream);
    PlayerSetupData scratchPlayer;
    for (u32 i = 0; i < m_playerCount; ++i)
    {
        PlayerSetupData* player = i < m_players.Count() && m_players[i] != nullptr ? m_players[i] : &scratchPlayer;
        player->Write(stream);
    }
    TeamSetupData scratchTeam;
    for (u32 i = 0; i < m_teamCount; ++i)
    {
        TeamSetupData* team = i < m_teams.Count() && m_teams[i] != nullptr ? m_teams[i] : &scratchTeam;
        s8 value = s8(team->value);
        stream.Transfer(&value, 1);
        team->WriteExtra(stream);
    }
    WriteExtra(stream);
}

void SetupData::Read(Stream& stream)
{
    // Returns every record to its defaults first, so slots that the sender does not cover keep no
    // data from an earlier setup.
    Reset();
    u32 sentPlayers = 0;
    u32 sentTeams = 0;
    stream.Transfer(&sentPlayers, 4);
    stream.Transfer(&sentTeams, 4);
    GameSetupData scratchGame;
    (m_game != nullptr ? m_game : &scratchGame)->Read(stream);
    PlayerSetupData scratchPlayer;
    // Bounded by both counts: a sender with more players than this object cannot make it read past
    // its own array.
    for (u32 i = 0; i < m_players.Count() && i < sentPlayers; ++i)
        (m_players[i] != nullptr ? m_players[i] : &scratchPlayer)->Read(stream);
    TeamSetupData scratchTeam;
    for (u32 i = 0; i < m_teams.Count() && i < sentTeams; ++i)
    {
        TeamSetupData* team = m_teams[i] != nullptr ? m_teams[i] : &scratchTeam;
        s8 value = 0;
        stream.Transfer(&value, 1);
        // After a failed transfer the team keeps what Reset left, instead of taking the
        // placeholder 0 as if it had been sent.
        if (!stream.HasError())
            team->value = value;
        team->ReadExtra(stream);
    }
    ReadExtra(stream);
}
