#include "net/game/GameSession.h"

#include "net/game/GameProfile.h"
#include "net/game/MapRegistry.h"
#include "net/platform/NetStatPage.h"
#include "net/lockstep/LobbyMessages.h"
#include "net/lockstep/SetupData.h"
#include "net/session/NetSession.h"
#include "tests/net/NetSessionPeer.h"
#include "tests/net/RecordingSaves.h"
#include "tests/platform/service/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
constexpr u64 kSetupHostId = 76561000000006101ull;

// A local session of three players over a working list of maps 10, 20, 30 and 40. Player 0 has every map; player
// 1 only 10 and 40; player 2 is a computer player with none, which never counts.
class GameSessionSetupTest : public testing::Test
{
protected:
    void SetUp() override
    {
        MapRegistry::Create();
        for (u32 id : {10u, 20u, 30u, 40u})
        {
            LevelInfo level;
            level.LevelID = id;
            level.ResourcePath.Assign(("Worlds/Map" + std::to_string(id) + ".LevelData").c_str());
            MapRegistry::Get()->AddMap(level);
        }
        MissionRecord mission;
        mission.id = 3;
        mission.file.Assign("Missions/Three.lua");
        MapRegistry::Get()->AddMission(mission);

        m_setup = new SetupData(3, 2);
        m_setup->Reset();
        m_setup->EnsureRecords();
        m_session.SetSetup(m_setup);
        m_setup->GetPlayer(0)->kind = kSlotHuman;
        for (u32 id : {10u, 20u, 30u, 40u})
            m_setup->GetPlayer(0)->mapList.Add(id);
        m_setup->GetPlayer(1)->kind = kSlotHuman;
        m_setup->GetPlayer(1)->mapList.Add(10);
        m_setup->GetPlayer(1)->mapList.Add(40);
        m_setup->GetPlayer(2)->kind = kSlotComputer;
        m_setup->GetGame()->mapId = 10;
    }
    void TearDown() override { MapRegistry::Destroy(); }

    u32 Map() const { return m_setup->GetGame()->mapId; }

    GameSession m_session;
    SetupData* m_setup = nullptr;
};

struct SetMapCase
{
    u32 asked;
    bool backwards;
    u32 expected;
};

TEST_F(GameSessionSetupTest, SetMapPicksTheNextMapEveryHumanHas)
{
    const SetMapCase cases[] = {
        {40, false, 40}, // everyone has it
        {20, false, 40}, // player 1 lacks 20 and 30
        {30, true, 10},  // backwards
        {0, false, 0},   // no map is always playable
        {99, false, 10}, // not in the working list: ignored
    };
    for (const SetMapCase& c : cases)
    {
        SCOPED_TRACE(c.asked);
        m_setup->GetGame()->mapId = 10;
        m_session.SetMap(c.asked, c.backwards);
        EXPECT_EQ(Map(), c.expected);
    }

    // Nothing playable past the map (backwards from 20 reaches 10 first, forwards from 40 stays): none keeps it.
    m_setup->GetPlayer(1)->mapList.Resize(0);
    m_setup->GetPlayer(1)->mapList.Add(10);
    m_setup->GetGame()->mapId = 30;
    m_session.SetMap(20, false);
    EXPECT_EQ(Map(), 30u);
    m_session.SetMap(20, true);
    EXPECT_EQ(Map(), 10u);
}

TEST_F(GameSessionSetupTest, FilesGetTheirListedIdOrANewOneAndMissionsMustBeListed)
{
    m_session.SetMapFile("worlds/map30.leveldata"); // listed, whatever the case
    EXPECT_EQ(Map(), 30u);
    m_session.SetMapFile("Worlds/Unknown.LevelData"); // 4096 + the four maps listed
    EXPECT_EQ(Map(), 4100u);
    EXPECT_EQ(MapRegistry::Get()->FindOrAddMap("Worlds/Unknown.LevelData"), 4100u);

    m_session.SetMission(3);
    EXPECT_EQ(m_setup->GetGame()->missionId, 3);
    m_session.SetMission(8); // not in the mission list
    EXPECT_EQ(m_setup->GetGame()->missionId, 3);
    m_session.SetMissionFile("Missions/Other.lua"); // 4096 + the one mission listed
    EXPECT_EQ(m_setup->GetGame()->missionId, 4097);
    m_session.SetMissionFile("missions/three.lua");
    EXPECT_EQ(m_setup->GetGame()->missionId, 3);
}

TEST_F(GameSessionSetupTest, AddAINeverTakesTheFirstRecord)
{
    m_setup->GetPlayer(0)->kind = kSlotFree;
    m_setup->GetPlayer(1)->kind = kSlotFree;
    m_setup->GetPlayer(2)->kind = kSlotFree2;
    EXPECT_EQ(m_session.AddAI(1, true), 1);
    EXPECT_EQ(m_setup->GetPlayerKind(1), kSlotComputerFlagged);
    EXPECT_EQ(m_setup->GetPlayerTeam(1), 1);
    EXPECT_EQ(m_session.AddAI(0, false), 2);
    EXPECT_EQ(m_setup->GetPlayerKind(2), kSlotComputer);
    EXPECT_EQ(m_session.AddAI(0, false), -1); // record 0 is free, but never an AI's
    EXPECT_EQ(m_setup->GetPlayerKind(0), kSlotFree);

    GameSession alone;
    auto* single = new SetupData(1, 1);
    single->Reset();
    single->EnsureRecords();
    alone.SetSetup(single);
    EXPECT_EQ(alone.AddAI(0, false), -1);
}

// Gives the session a setup of two players and a network session hosting a LAN session, pumped until it is
// connected, then given the host type (as a LAN lobby becomes a party's); null when it is not connected.
NetSession* HostConnected(GameSession& session, u64 identity, u32 hostType = 1)
{
    auto* setup = new SetupData(2, 2);
    setup->Reset();
    setup->EnsureRecords();
    session.SetSetup(setup);
    auto* net = new NetSession(&session);
    session.SetNetSession(net);
    NetSessionInfo info = LanSession(identity);
    if (net->Host(info) != 0)
        return nullptr;
    const bool connected = PumpNetUntil(
        [&] {
            net->Update(0.01f);
            return net->GetState() == NetSession::kConnected;
        },
        5.0);
    if (!connected)
        return nullptr;
    info = *net->GetInfo();
    info.SetHostType(hostType);
    return net->UpdateSessionInfo(info) ? net : nullptr;
}

// A networked session's map travels to the host and changes the setup only when it comes back.
TEST(GameSessionNetworkedSetupTest, TheMapChangesWhenTheHostsMessageReturns)
{
    TempFolder folder;
    ASSERT_TRUE(StartNetPeer(folder.Path(), kSetupHostId));
    NetRegisterLobbyMessages();
    MapRegistry::Create();
    LevelInfo level;
    level.LevelID = 7;
    MapRegistry::Get()->AddMap(level);
    {
        GameSession session;
        NetSession* net = HostConnected(session, kSetupHostId);
        ASSERT_NE(net, nullptr);
        SetupData* setup = session.GetSetup();
        setup->GetPlayer(0)->kind = kSlotFree; // nobody's map list limits the choice
        session.SetMap(7);
        EXPECT_EQ(setup->GetGame()->mapId, 0u);
        EXPECT_TRUE(PumpNetUntil([&] { return setup->GetGame()->mapId == 7u; }, 5.0));
    }
    MapRegistry::Destroy();
    StopNetPeer();
}

// One team for everyone by the game setup's one-team flag or a party's host type, not by the number of teams.
TEST(GameSessionTeamsTest, OneTeamFollowsTheFlagAndThePartyHostType)
{
    struct Case
    {
        u32 teams;
        u8 flag;
        bool oneTeam;
    };
    for (const Case& c : {Case{2, 0, false}, Case{2, 1, true}, Case{1, 0, false}})
    {
        GameSession session;
        auto* setup = new SetupData(2, c.teams);
        setup->Reset();
        setup->GetGame()->partyFlag = c.flag;
        session.SetSetup(setup);
        EXPECT_EQ(session.IsOneTeam(), c.oneTeam) << c.teams << " team(s), flag " << int(c.flag);
    }
}

// Handles a team request of player 1 for `team` on the hosting session, as the host hears it from player 1; the
// team player 1 asked for afterwards.
s32 RequestTeam(NetSession* net, SetupData* setup, s32 team)
{
    NetMsgRequestTeam request(1, team);
    request.SetSession(net);
    request.SetSender(1);
    request.Handle();
    return setup->GetPlayer(1)->requestedTeam;
}

// A team request reaches the host, which records it and moves the player; a party refuses it, by the game setup's
// one-team flag or by the party host type.
TEST(GameSessionNetworkedSetupTest, TeamRequestsAreRefusedByAParty)
{
    struct Case
    {
        const char* what;
        u8 flag;
        u32 hostType;
        bool moved;
    };
    const Case cases[] = {
        {"a LAN session", 0, 1, true},
        {"the one-team flag", 1, 1, false},
        {"a party session", 0, 5, false},
    };
    TempFolder folder;
    ASSERT_TRUE(StartNetPeer(folder.Path(), kSetupHostId + 2));
    NetRegisterLobbyMessages();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GameSession session;
        NetSession* net = HostConnected(session, kSetupHostId + 2, c.hostType);
        ASSERT_NE(net, nullptr);
        SetupData* setup = session.GetSetup();
        setup->GetPlayer(1)->kind = kSlotHuman;
        setup->SetPlayerTeam(1, 0);
        setup->GetGame()->partyFlag = c.flag;
        EXPECT_EQ(session.IsOneTeam(), !c.moved);
        // A refused request is not even recorded; the host moves the player it records.
        EXPECT_EQ(RequestTeam(net, setup, 1), c.moved ? 1 : -1);
        if (c.moved)
        {
            EXPECT_TRUE(PumpNetUntil([&] { return setup->GetPlayerTeam(1) == 1; }, 5.0));
        }
    }
    StopNetPeer();
}

// A player who leaves the lobby frees its place on its team for the first player who asked for that team; one who
// leaves a team nobody asked for moves nobody.
TEST(GameSessionNetworkedSetupTest, ALeaverInTheLobbyHandsItsTeamToTheFirstWhoAskedForIt)
{
    TempFolder folder;
    ASSERT_TRUE(StartNetPeer(folder.Path(), kSetupHostId + 3));
    NetRegisterLobbyMessages();
    for (const bool asked : {false, true})
    {
        SCOPED_TRACE(asked);
        GameSession session;
        NetSession* net = HostConnected(session, kSetupHostId + 3);
        ASSERT_NE(net, nullptr);
        SetupData* setup = session.GetSetup();
        // The host's own arrival has been heard: its setup and team came back.
        ASSERT_TRUE(PumpNetUntil([&] { return setup->GetPlayerTeam(0) >= 0; }, 5.0));
        // One player a team: the host on team 0, player 1 on team 1, and the host's wish for team 1 waits.
        setup->GetGame()->maxPlayers = 2;
        setup->GetGame()->maxTeams = 2;
        setup->SetPlayerTeam(0, 0);
        setup->GetPlayer(1)->kind = kSlotHuman;
        setup->SetPlayerTeam(1, 1);
        if (asked)
            setup->SetRequestedTeam(0, 1);
        session.OnPlayerLeft(1, 23, false);
        EXPECT_EQ(setup->GetPlayer(1)->team, -1); // the record is empty
        if (asked)
            EXPECT_TRUE(PumpNetUntil([&] { return setup->GetPlayerTeam(0) == 1; }, 5.0));
        else
            EXPECT_FALSE(PumpNetUntil([&] { return setup->GetPlayerTeam(0) != 0; }, 0.3)) << setup->GetPlayerTeam(0);
    }
    StopNetPeer();
}

// A leaderboard page of one row, for the player information.
void FillPage(NetStatPage& page, u32 rank)
{
    NetStatRow row;
    row.player.Set(76561000000006111ull);
    row.rank = rank;
    page.Merge(row);
}

// The page a record holds goes with it when the record is copied or swapped.
TEST(PlayerSetupDataTest, TheStatisticsPageIsCopiedAndSwapped)
{
    NetStatPage page;
    FillPage(page, 4);
    PlayerSetupData a, b;
    a.SetStatPage(&page);
    b.CopyFrom(&a);
    ASSERT_NE(b.statPage, nullptr);
    EXPECT_NE(b.statPage, a.statPage); // a copy of its own
    EXPECT_EQ(b.statPage->GetRow(0)->rank, 4u);
    PlayerSetupData empty;
    empty.Swap(&a);
    ASSERT_NE(empty.statPage, nullptr);
    EXPECT_EQ(a.statPage, nullptr);
    empty.Reset();
    EXPECT_EQ(empty.statPage, nullptr);
}

// The local player's information carries the profile's page with part 1 only; received, the page is kept with the
// sender's record, and a page whose counts run past its bytes is dropped while the rest of the message is taken.
TEST(GameSessionNetworkedSetupTest, ThePlayerInformationCarriesTheStatisticsPage)
{
    TempFolder folder;
    ASSERT_TRUE(StartNetPeer(folder.Path(), kSetupHostId + 1));
    NetRegisterLobbyMessages();
    {
        GameProfile profile(0);
        FillPage(*profile.GetStatPage(), 7);
        GameSession session;
        session.SetProfile(&profile);
        NetSession* net = HostConnected(session, kSetupHostId + 1);
        ASSERT_NE(net, nullptr);
        SetupData* setup = session.GetSetup();
        NetMsgPlayerInfo without;
        session.FillLocalPlayerInfo(without, 2);
        EXPECT_TRUE(without.statistics.IsEmpty());
        NetMsgPlayerInfo info;
        session.FillLocalPlayerInfo(info, 1);
        ASSERT_FALSE(info.statistics.IsEmpty());

        PlayerSetupData* self = setup->GetPlayer(0);
        (void)net->Broadcast(info); // heard by this machine too
        ASSERT_TRUE(PumpNetUntil([&] { return self->statPage != nullptr; }, 5.0));
        EXPECT_EQ(self->statPage->GetRow(0)->rank, 7u);

        NetMsgPlayerInfo cut;
        cut.name.Assign(u"Cut");
        cut.statistics = info.statistics;
        cut.statistics[2] = 2; // two rows announced, one there
        (void)net->Broadcast(cut);
        ASSERT_TRUE(PumpNetUntil([&] { return std::u16string(self->name.CStr()) == u"Cut"; }, 5.0));
        ASSERT_NE(self->statPage, nullptr);
        EXPECT_EQ(self->statPage->GetNumRows(), 1u); // the earlier page stays
    }
    StopNetPeer();
}

// Part 2 of the mask adds the profile's options block, byte for byte as its saves write it; without saves, or with
// part 1 alone, the block stays empty.
TEST(GameSessionNetworkedSetupTest, ThePlayerInformationCarriesTheOptionsBlockWithPartTwo)
{
    TempFolder folder;
    ASSERT_TRUE(StartNetPeer(folder.Path(), kSetupHostId + 2));
    NetRegisterLobbyMessages();
    {
        GameSession bare;
        GameProfile noSaves(0);
        bare.SetProfile(&noSaves);
        NetMsgPlayerInfo none;
        bare.FillLocalPlayerInfo(none, ~0u);
        EXPECT_TRUE(none.options.IsEmpty());

        RecordingSavesScope saves;
        GameProfile profile(0);
        profile.Initialize(0, false);
        GameSession session;
        session.SetProfile(&profile);
        ASSERT_NE(HostConnected(session, kSetupHostId + 2), nullptr);
        NetMsgPlayerInfo statisticsOnly;
        session.FillLocalPlayerInfo(statisticsOnly, 1);
        EXPECT_TRUE(statisticsOnly.options.IsEmpty());

        NetMsgPlayerInfo info;
        session.FillLocalPlayerInfo(info, 2);
        EXPECT_TRUE(info.statistics.IsEmpty());
        info.name = WString();
        info.platformId = 0x0102030405060708ull;
        info.maps.Resize(0);
        Array<u8> bytes;
        info.Serialize(bytes);
        const std::vector<u8> expected = {
            0x18, 0xFF,                                     // type 24, no relay
            0, 0, 0, 0,                                     // empty name
            0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, // identity
            0, 0, 0, 0,                                     // no statistics
            10, 0, 0, 0, 0x00, 0x00, 0x08, 0x41, 0x00, 0x00, 0x80, 0x40, 0x01, 0x00, // the options block
            0, 0, 0, 0,                                     // no maps
        };
        EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.end()), expected);
    }
    StopNetPeer();
}
} // namespace
