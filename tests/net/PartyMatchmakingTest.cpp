// Party matchmaking on one machine: the hub runs inside the test, the manager hosts the party and its matches over
// it, and the seats, joins, expiries and type changes are asked of the manager as its peers would.
#include "app/SessionManagerCallbacks.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/Stream.h"
#include "net/game/MapRegistry.h"
#include "net/game/SessionManager.h"
#include "net/lockstep/LobbyMessages.h"
#include "net/lockstep/SetupData.h"
#include "net/session/NetSession.h"
#include "net/session/NetSessionInfo.h"
#include "net/transport/NetSocket.h"
#include "net/transport/NetStartup.h"
#include "tests/net/NetScriptState.h"
#include "tests/net/NetTestPeers.h"
#include "tests/net/RecordedDialogs.h"
#include "tests/platform/service/HubThread.h"
#include "tests/platform/service/TempFolder.h"
#include "ui/localization/SystemLineCodes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
constexpr u64 kPartyHostId = 76561000000006101ull;
constexpr u64 kForeignParty = 0x0186A000000000F1ull;
constexpr u64 kOtherParty = 0x0186A000000000F2ull;

class SilentApp final : public SessionManagerCallbacks
{
public:
    void LaunchGame(SetupData&) override {}
    void OnGameBegun() override {}
    void EndGame() override {}
    void OnGamePaused() override {}
    void OnGameResumed() override {}
};

class PartyMatchmakingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_hub.Started());
        ASSERT_TRUE(StartNetPeer(m_folder.Path(), kPartyHostId));
    }
    void TearDown() override
    {
        SessionManager::Destroy();
        StopNetPeer();
    }

    SessionManager* Create(s32 maxPlayers, s32 maxTeams)
    {
        SessionSetupParams params;
        params.maxPlayers = maxPlayers;
        params.maxTeams = maxTeams;
        return SessionManager::Create(params, &m_app);
    }

    // Frames of the manager until done says so, at most `seconds` of real time.
    template <class Done>
    bool FramesUntil(SessionManager& manager, Done done, double seconds = 10.0)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < end)
        {
            manager.Update(0.02f);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }

    // A hosted party of this machine, waiting in its lobby.
    GameSession* HostParty(SessionManager& manager)
    {
        if (manager.HostGame(kHT_Party, true) != 0 ||
            !FramesUntil(manager, [&] { return manager.GetCurrentGameSession() != nullptr; }))
            return nullptr;
        GameSession* party = manager.GetCurrentGameSession();
        // The host is seated by its own setup and player information once they have come back.
        if (!FramesUntil(manager, [&] { return party->GetSetup()->CountHumanPlayers() == 1; }))
            return nullptr;
        // A member beside the host: the party's match waits for both.
        if (PlayerSetupData* member = party->GetSetup()->GetPlayer(1))
            member->kind = kSlotHuman;
        manager.SetMatchState(SessionManager::kPartyLobby);
        return party;
    }

    TempFolder m_folder;
    HubThread m_hub{m_folder.Path()};
    SilentApp m_app;
    RecordedDialogs m_dialogs;
};

s32 Verdict(SessionManager& manager, GameSession& session, u8 matchmaking)
{
    Array<u8> bytes(MemoryTag::Network);
    bytes.Add(matchmaking);
    MemReader reader(bytes);
    return manager.ValidateJoin(session, reader);
}

// The party's host finds no match and hosts one at once for its players; the match seats the party's own members
// where they ask (inside its records), one foreign party beside them, and pushes its expiry on for each new party
// and each joiner; a member's failed join takes the party back to its lobby, where its host searches again.
TEST_F(PartyMatchmakingTest, AHostWithoutResultsHostsAMatchThatSeatsOneForeignParty)
{
    SessionManager* manager = Create(4, 2);
    ASSERT_NE(manager, nullptr);
    GameSession* party = HostParty(*manager);
    ASSERT_NE(party, nullptr);
    EXPECT_FALSE(manager->FindGames(kHT_Public)); // a session is current
    ASSERT_TRUE(manager->FindGames(kHT_PartyMatch));
    EXPECT_EQ(manager->GetMatchState(), SessionManager::kMatchmaking);
    EXPECT_EQ(manager->GetMatchmakingCounter(), 0);
    EXPECT_EQ(manager->GetCurrentGameSession(), party); // the party stays current while it matchmakes

    ASSERT_TRUE(FramesUntil(*manager, [&] {
        const GameSession* top = manager->GetTopSession();
        return top != party && top != nullptr && top->GetSetup()->CountHumanPlayers() == 1;
    }));
    GameSession* match = manager->GetTopSession();
    EXPECT_EQ(match->GetHostType(), u32(kHT_PartyMatch));
    EXPECT_EQ(match->GetPlayerCount(), 2 * party->GetPlayerCount());
    // The party's channel went to its platform lobby: its members give the match the entry it has here.
    EXPECT_FALSE(match->GetNetSession()->GetInfo()->GetMultiplex());
    // The party's players hold their records until each arrives as a human (the host has).
    EXPECT_EQ(match->GetSetup()->GetPlayerKind(0), kSlotHuman);
    EXPECT_EQ(match->GetSetup()->GetPlayerKind(1), kSlotReserved);
    EXPECT_EQ(match->GetSetup()->GetGame()->requiredPlayers, 2);
    EXPECT_FALSE(manager->FindGames(kHT_PartyMatch)); // its match is stacked already

    const u64 partyId = party->GetNetSession()->GetSessionId();
    struct SeatCase
    {
        u64 party;
        s32 requested;
        bool accepted;
        s32 slot;
        float expiryAfter; // seconds past the match's elapsed time, 0: unchanged
    };
    const SeatCase seats[] = {
        {partyId, 1, true, 1, 0.0f},
        {partyId, 4, false, -1, 0.0f},  // past the match's records
        {partyId, -1, false, -1, 0.0f},
        {kForeignParty, 0, true, 2, 30.0f}, // the first free record
        {kForeignParty, 0, true, 3, 0.0f},  // already present: no further wait
        {kOtherParty, 0, false, -1, 0.0f},  // one foreign party at a time
    };
    for (const SeatCase& c : seats)
    {
        SCOPED_TRACE(c.requested);
        const float before = match->GetExpiry();
        s32 slot = 99;
        EXPECT_EQ(manager->AssignPartySlot(*match, c.party, c.requested, slot), c.accepted);
        EXPECT_EQ(slot, c.slot);
        if (c.expiryAfter > 0.0f)
            EXPECT_FLOAT_EQ(match->GetExpiry(), match->GetElapsed() + c.expiryAfter);
        else
            EXPECT_EQ(match->GetExpiry(), before);
    }
    EXPECT_EQ(match->GetSetup()->GetPlayer(2)->partyId, kForeignParty);

    // A joiner that is not matchmaking is refused while the party matchmakes; one that is pushes the expiry.
    EXPECT_EQ(Verdict(*manager, *match, 0), 15);
    EXPECT_EQ(Verdict(*manager, *match, 1), 0);

    const u64 firstMatch = match->GetNetSession()->GetSessionId();
    manager->OnPartyJoinFailed(firstMatch + 1); // another match: nothing
    EXPECT_LT(match->GetNetSession()->GetState(), u32(NetSession::kLost));
    manager->OnPartyJoinFailed(firstMatch);
    EXPECT_EQ(match->GetNetSession()->GetError(), 24);
    ASSERT_TRUE(FramesUntil(*manager, [&] {
        const GameSession* top = manager->GetTopSession();
        return top != nullptr && top != party && top->GetNetSession()->GetSessionId() != 0 &&
               top->GetNetSession()->GetSessionId() != firstMatch;
    }));
    EXPECT_EQ(manager->GetMatchState(), SessionManager::kMatchmaking);
    EXPECT_EQ(manager->GetStack().Count(), 2u);
}

// A host changes its lobby's kind: refused outside a lobby, and a smaller type than the setup's slots limits the
// joins until every member has taken it; the party is then in its lobby.
TEST_F(PartyMatchmakingTest, MutateTypeLimitsJoinsAndTakesThePartyToItsLobby)
{
    SessionManager* manager = Create(2, 2);
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->HostGame(kHT_LAN, false), 0);
    ASSERT_TRUE(FramesUntil(*manager, [&] { return manager->GetCurrentGameSession() != nullptr; }));
    GameSession* session = manager->GetCurrentGameSession();
    manager->SetMatchState(SessionManager::kInSession);
    EXPECT_FALSE(manager->MutateType(kHT_Party, true)); // not in a lobby
    manager->SetMatchState(SessionManager::kMatchLobby);
    ASSERT_TRUE(manager->MutateType(kHT_Party, true));
    EXPECT_EQ(manager->GetPlayerLimit(), 1); // a party of two teams' slots has one
    EXPECT_EQ(Verdict(*manager, *session, 0), 16);

    ASSERT_TRUE(FramesUntil(*manager, [&] { return session->GetHostType() == kHT_Party; }));
    EXPECT_EQ(manager->GetMatchState(), SessionManager::kPartyLobby);
    EXPECT_EQ(session->GetSetup()->CountHumanPlayers(), 1); // only the game record travels
    EXPECT_EQ(manager->GetPlayerLimit(), 0);
    EXPECT_EQ(Verdict(*manager, *session, 0), 0);
    EXPECT_TRUE(session->IsOneTeam());
}

// An invitation to a lobby that is stacked already changes nothing; a join request without a valid lobby warns.
TEST_F(PartyMatchmakingTest, InvitationsToTheStackedLobbyOrToNoneJoinNothing)
{
    SessionManager* manager = Create(4, 2);
    ASSERT_NE(manager, nullptr);
    GameSession* party = HostParty(*manager);
    ASSERT_NE(party, nullptr);
    const u64 lobby = party->GetNetSession()->GetSessionId();
    ASSERT_TRUE(PlatformService::Matchmaking()->InviteUserToLobby(lobby, kPartyHostId));
    ASSERT_TRUE(FramesUntil(*manager, [&] { return manager->GetNotifier()->GetPendingLobby() == lobby; }));
    FramesUntil(*manager, [] { return false; }, 0.2);
    EXPECT_EQ(manager->GetCurrentGameSession(), party);
    EXPECT_EQ(manager->GetLobbyState(), 0);
    EXPECT_EQ(m_dialogs.Count(), 0u);

    manager->GetNotifier()->SetPendingLobby(0);
    manager->OnJoinRequested(0);
    ASSERT_EQ(m_dialogs.Count(), 1u);
    EXPECT_EQ(m_dialogs.Newest().title, SystemLineCodes::GetText(kLC_TitleWarning));
    EXPECT_EQ(manager->GetCurrentGameSession(), party);
    EXPECT_FALSE(manager->JoinSessionById(0)); // a peer's empty identifier names nothing
}
} // namespace

namespace
{
// The "setup" library's names in their order, the map list, the modes and the sync-tracing flag of the launch.
TEST_F(PartyMatchmakingTest, TheSetupLibraryListsMapsAndChangesModes)
{
    SessionManager::RegisterScriptFunctions();
    const ScriptFunctionTable& table = GetScriptTable(ScriptLibrary::Setup);
    ASSERT_EQ(table.GetCatalogueCount(), 63u);
    for (u32 i = 0; i < table.GetCatalogueCount(); ++i)
        EXPECT_NE(table.GetCatalogueFunction(i), nullptr) << table.GetCatalogueName(i);

    SessionManager* manager = Create(2, 2);
    ASSERT_NE(manager, nullptr);
    ScriptState script;
    MapRegistry::Create();
    LevelInfo meadow;
    meadow.LevelID = 7;
    meadow.DisplayName.Assign("Meadow");
    MapRegistry::Get()->AddMap(meadow);
    struct Case
    {
        const char* code;
        const char* expected;
    };
    const Case maps[] = {
        {"setup.getNumberOfMaps()", "1"},   {"setup.getMapIDAtIndex(0)", "7"}, {"setup.getMapIDAtIndex(1)", "0"},
        {"setup.getMapIDAtIndex(-1)", "0"}, {"setup.getMapName(7)", "Meadow"}, {"setup.getMapDescription(7)", ""},
        {"setup.getMapName(8)", ""},        {"setup.findGames(6)", "false"},   {"setup.setMode(2)", "false"},
        {"select('#', setup.setMode())", "0"}, {"select('#', setup.getMapName(7, 8))", "0"},
    };
    for (const Case& c : maps)
        EXPECT_EQ(script.Eval(c.code), c.expected) << c.code;

    ASSERT_EQ(manager->HostGame(kHT_LAN, false), 0);
    ASSERT_TRUE(FramesUntil(*manager, [&] { return manager->GetCurrentGameSession() != nullptr; }));
    GameSession* session = manager->GetCurrentGameSession();
    manager->SetMatchState(SessionManager::kMatchLobby);
    // Modes 0 and 1 keep a local network type, 2 makes a party, and a party's mode 1 makes it private.
    const struct
    {
        const char* mode;
        u32 type;
    } modes[] = {{"0", kHT_LAN}, {"2", kHT_Party}, {"1", kHT_Private}};
    for (const auto& m : modes)
    {
        SCOPED_TRACE(m.mode);
        EXPECT_EQ(script.Eval(std::string("setup.setMode(") + m.mode + ")"), "true");
        EXPECT_TRUE(FramesUntil(*manager, [&] { return session->GetHostType() == m.type; }, 5.0));
    }
    EXPECT_EQ(script.Eval("setup.setMode(3)"), "false");

    // The toggled flag reaches the session with its launch, and a second toggle restores it.
    session->SeatLocalPlayer(); // ready
    EXPECT_EQ(script.Eval("setup.GetSyncTracing()"), "false");
    script.Run("setup.ToggleSyncTracing()");
    EXPECT_EQ(script.Eval("setup.GetSyncTracing()"), "true");
    ASSERT_EQ(script.Eval("setup.startGame()"), "true");
    EXPECT_TRUE(FramesUntil(*manager, [&] { return session->GetSyncTracing(); }, 5.0));
    script.Run("setup.ToggleSyncTracing()");
    EXPECT_EQ(script.Eval("setup.GetSyncTracing()"), "false");
}
} // namespace

namespace
{
// The party's messages: the local player's own announcements change nothing, a failed join counts only through
// the party, and a hosted match that expires is announced, fails (18) and sends the whole party searching again.
TEST_F(PartyMatchmakingTest, PartyMessagesAndAnExpiredMatch)
{
    SessionManager* manager = Create(4, 2);
    ASSERT_NE(manager, nullptr);
    GameSession* party = HostParty(*manager);
    ASSERT_NE(party, nullptr);
    ASSERT_TRUE(manager->FindGames(kHT_PartyMatch));
    ASSERT_TRUE(FramesUntil(*manager, [&] {
        const GameSession* top = manager->GetTopSession();
        return top != party && top != nullptr && top->GetSetup()->CountHumanPlayers() == 1;
    }));
    GameSession* match = manager->GetTopSession();
    NetSession* partyNet = party->GetNetSession();
    NetSession* matchNet = match->GetNetSession();
    const u64 matchId = matchNet->GetSessionId();

    NetMsgNewSession announced(matchId + 1);
    announced.HandleLocal(partyNet);
    EXPECT_FALSE(manager->IsInviteJoinUnderway());
    struct FailedCase
    {
        NetSession* via;
        bool local;
    };
    for (const FailedCase& c : {FailedCase{partyNet, true}, FailedCase{matchNet, false}})
    {
        NetMsgJoinFailed failed(matchId);
        failed.SetSession(c.via);
        failed.SetSender(c.local ? partyNet->GetLocalPlayerIndex() : 1);
        failed.Handle();
        EXPECT_EQ(matchNet->GetError(), 0);
    }

    match->ExtendExpiry(0.05f);
    ASSERT_TRUE(FramesUntil(*manager, [&] { return manager->GetMatchmakingCounter() == 1; }));
    EXPECT_EQ(manager->GetMatchState(), SessionManager::kMatchmaking);
    ASSERT_TRUE(FramesUntil(*manager, [&] {
        const GameSession* top = manager->GetTopSession();
        return top != party && top != nullptr && top->GetNetSession()->GetSessionId() != 0 &&
               top->GetNetSession()->GetSessionId() != matchId;
    }));
}
} // namespace

namespace
{
// A lobby of the local network that became a party hosts its party match over the platform's lobbies.
TEST_F(PartyMatchmakingTest, ALocalNetworkLobbyMadeAPartyHostsItsMatch)
{
    SessionManager* manager = Create(4, 2);
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->HostGame(kHT_LAN, false), 0);
    ASSERT_TRUE(FramesUntil(*manager, [&] { return manager->GetCurrentGameSession() != nullptr; }));
    GameSession* party = manager->GetCurrentGameSession();
    manager->SetMatchState(SessionManager::kMatchLobby);
    ASSERT_TRUE(manager->MutateType(kHT_Party, true));
    ASSERT_TRUE(FramesUntil(*manager, [&] { return manager->GetMatchState() == SessionManager::kPartyLobby; }));
    ASSERT_TRUE(manager->FindGames(kHT_PartyMatch));
    ASSERT_TRUE(FramesUntil(*manager, [&] {
        const GameSession* top = manager->GetTopSession();
        return top != party && top != nullptr && top->GetSetup()->CountHumanPlayers() == 1; // its host seated
    }));
    EXPECT_GE(manager->GetTopSession()->GetNetSession()->GetState(), u32(NetSession::kConnected));
    EXPECT_EQ(party->GetNetSession()->GetState(), u32(NetSession::kConnected)); // on a channel of its own
    // Beside the party the match takes a later multiplex entry than its joiners give it: its packets carry its
    // identifier, and its description tells the joiners to do the same.
    EXPECT_TRUE(manager->GetTopSession()->GetNetSession()->GetInfo()->GetMultiplex());
    EXPECT_FALSE(party->GetNetSession()->GetInfo()->GetMultiplex());
}
} // namespace
