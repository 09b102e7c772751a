#include "net/game/SessionStack.h"

#include "net/game/GameSession.h"
#include "net/session/NetSession.h"
#include "net/session/NetRegistration.h"
#include "net/session/NetSessionInfo.h"
#include "tests/net/NetSessionPeer.h"
#include "tests/platform/service/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
constexpr u64 kStackHostId = 76561000000006001ull;

// A game session that reports its deletion.
class CountedSession final : public GameSession
{
public:
    explicit CountedSession(int* deleted) : m_deleted(deleted) {}
    ~CountedSession() override { ++*m_deleted; }

private:
    int* m_deleted;
};

class SessionStackTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(StartNetPeer(m_folder.Path(), kStackHostId)); }
    void TearDown() override
    {
        m_stack.DeleteAll();
        StopNetPeer();
    }

    // A session whose network session hosts a LAN session (one per process: its channel is the machine's own),
    // pumped until it is connected (state 5).
    GameSession* Hosted()
    {
        GameSession* session = Idle();
        NetSession* net = session->GetNetSession();
        if (net->Host(LanSession(kStackHostId)) == 0)
            (void)PumpNetUntil(
                [&] {
                    net->Update(0.01f);
                    return net->GetState() == NetSession::kConnected;
                },
                5.0);
        return session;
    }
    // A session whose network session has not started (state 0).
    GameSession* Idle()
    {
        auto* session = new CountedSession(&m_deleted);
        session->SetNetSession(new NetSession(session));
        return session;
    }

    TempFolder m_folder;
    SessionStack m_stack;
    int m_deleted = 0;
};

TEST_F(SessionStackTest, PushLocksTheOldTopAndSearchesRunFromTheTop)
{
    GameSession* party = Hosted();
    ASSERT_EQ(party->GetNetSession()->GetState(), u32(NetSession::kConnected));
    GameSession* match = Idle();
    const u64 partyId = party->GetNetSession()->GetSessionId();
    m_stack.Push(party);
    m_stack.Register(party);
    PlatformService::ClearCallLog();
    m_stack.Push(match);

    // The party's lobby is closed to joiners; the new top is left alone.
    const std::vector<std::string> calls = PlatformService::GetCallLog();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("SetLobbyJoinable", 0) == 0; }),
              1);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetLobbyJoinable " + std::to_string(partyId) + " 0"),
              calls.end());

    EXPECT_EQ(m_stack.Count(), 2u);
    EXPECT_EQ(m_stack.GetTop(), match);
    EXPECT_EQ(m_stack.FindSessionByHostType(1), party);
    EXPECT_EQ(m_stack.FindSessionById(partyId), party);
    EXPECT_EQ(m_stack.FindSessionById(12345), nullptr);
    EXPECT_EQ(m_stack.FindByNetSession(party->GetNetSession()), party);
    EXPECT_EQ(m_stack.FindByNetSession(match->GetNetSession()), nullptr); // never registered

    // From the top down: a local game (no network session) above a second one.
    auto* lower = new CountedSession(&m_deleted);
    auto* upper = new CountedSession(&m_deleted);
    m_stack.Push(lower);
    m_stack.Push(upper);
    EXPECT_EQ(m_stack.FindSessionByHostType(0), upper);
    EXPECT_EQ(m_stack.FindSessionById(0), match); // the idle session has no identifier yet
}

TEST_F(SessionStackTest, TheActiveSessionIsTheTopmostPastItsConnectingStates)
{
    GameSession* connected = Hosted();
    ASSERT_EQ(connected->GetNetSession()->GetState(), u32(NetSession::kConnected));
    GameSession* idle = Idle();
    GameSession* failed = Idle();
    failed->GetNetSession()->Fail(3);
    ASSERT_EQ(failed->GetNetSession()->GetState(), u32(NetSession::kFailed));
    m_stack.Push(connected);
    m_stack.Push(idle);
    m_stack.Push(failed);
    EXPECT_EQ(m_stack.GetActiveSession(), connected);

    // A session lost after connecting (state 6) is still the active one: the connection check resets it.
    connected->GetNetSession()->Fail(3);
    EXPECT_EQ(m_stack.GetActiveSession(), connected);

    // A local game without a network session is always active.
    auto* local = new CountedSession(&m_deleted);
    m_stack.Push(local);
    EXPECT_EQ(m_stack.GetActiveSession(), local);
}

TEST_F(SessionStackTest, APoppedSessionIsUpdatedUntilItsNetworkSessionHasClosed)
{
    GameSession* bottom = Idle();
    GameSession* top = Hosted();
    m_stack.Push(bottom);
    m_stack.Push(top);
    m_stack.Register(top);
    const NetSession* topNet = top->GetNetSession();
    ASSERT_FALSE(topNet->IsClosed());

    m_stack.Pop();
    EXPECT_EQ(m_stack.GetTop(), bottom);
    EXPECT_EQ(m_stack.GetRetiredCount(), 1u);
    EXPECT_EQ(m_stack.FindByNetSession(topNet), nullptr); // its entry left the map at once
    EXPECT_TRUE(topNet->IsClosed());                       // the leave closed its channel and lobby
    EXPECT_EQ(m_deleted, 0);

    m_stack.Update(0.01f); // updated once more, then deleted
    EXPECT_EQ(m_stack.GetRetiredCount(), 0u);
    EXPECT_EQ(m_deleted, 1);

    m_stack.RetireAll();
    EXPECT_TRUE(m_stack.IsEmpty());
    EXPECT_EQ(m_stack.GetTop(), nullptr);
    EXPECT_EQ(m_stack.GetRetiredCount(), 1u);
    m_stack.Update(0.01f);
    EXPECT_EQ(m_deleted, 2);
}
// A platform lobby locked while no game runs stays closed when a game starts and ends; one unlocked during a game
// opens at its end.
TEST_F(SessionStackTest, ALobbyLockedBeforeAGameStaysClosedAfterIt)
{
    struct Callbacks final : NetRegistrationCallbacks
    {
        s32 QueryRegistration(s32) override { return 0; }
        void OnRegistered(bool) override {}
        void OnLobbyCreated(u64) override {}
        void OnTakeHost(s32) override {}
        void OnMigrated(bool, s32) override {}
    } callbacks;
    NetSessionInfo info = LanSession(kStackHostId);
    info.SetHostType(2);
    NetRegistration registration(&callbacks);
    (void)registration.Register(info, true);
    const std::string open = "SetLobbyJoinable " + std::to_string(kStackHostId) + " 1";
    auto opened = [&] {
        const std::vector<std::string> calls = PlatformService::GetCallLog();
        return std::find(calls.begin(), calls.end(), open) != calls.end();
    };
    (void)registration.SetLocked(true);
    (void)registration.OnGameStarted();
    PlatformService::ClearCallLog();
    (void)registration.OnGameEnded();
    EXPECT_FALSE(opened());

    PlatformService::ClearCallLog();
    (void)registration.OnGameStarted();
    (void)registration.SetLocked(false); // only recorded while the game runs
    EXPECT_FALSE(opened());
    (void)registration.OnGameEnded();
    EXPECT_TRUE(opened());
    registration.Unregister();
}
} // namespace
