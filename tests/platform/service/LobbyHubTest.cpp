/*
 * Runs the lobby hub against service clients: one test hands a lobby from one process to another,
 * one forces creations and joins to fail, and one gives messages straight to a hub that was never
 * started. In the first two, a HubThread and its clients meet through the same temporary folder.
 * Their calls answer later into a LobbyEvents, so each is Set, awaited with WaitDone and then
 * checked.
 */
#include "platform/service/LobbyHub.h"

#include "platform/service/PlatformService.h"
#include "platform/service/PlatformWire.h"
#include "tests/platform/service/ChildProcess.h"
#include "tests/platform/service/HubThread.h"
#include "tests/platform/service/TempFolder.h"
#include "tests/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace
{
constexpr uint64_t kOwner = 76561000000000301ull;
constexpr uint64_t kMember = 76561000000000402ull;


PlatformServiceSettings HubSettings(const std::string& folder, uint64_t id)
{
    PlatformServiceSettings settings;
    settings.rendezvousFolder = folder;
    settings.userId = id;
    return settings;
}

// An answer with io set writes zeros over the earlier values, so a stale lobby or response can't
// pass for a new one. done counts failures too, so a wait ends whatever the outcome.
struct LobbyEvents
{
    uint64_t created = 0;
    uint32_t matches = 0;
    uint32_t enterResponse = 0;
    uint64_t entered = 0;
    bool failed = false;
    int done = 0;
    void OnCreated(const LobbyCreated& r, bool io)
    {
        created = r.result == 1 && !io ? r.lobby : 0;
        failed = io || r.result != 1;
        ++done;
    }
    void OnList(const LobbyMatchList& r, bool io)
    {
        matches = io ? 0 : r.lobbiesMatching;
        ++done;
    }
    void OnEnter(const LobbyEnter& r, bool io)
    {
        enterResponse = io ? 0 : r.response;
        entered = io ? 0 : r.lobby;
        ++done;
    }
};

// count is the total since events was made, not the number still to come: the third call on one
// object waits for 3.
bool WaitDone(LobbyEvents& events, int count)
{
    return WaitUntil(
        [&]
        {
            PlatformService::RunCallbacks();
            return events.done >= count;
        });
}

TEST(LobbyHubTest, LobbyIsListedByFilterJoinedAndHandedOnFromAnotherProcess)
{
    TempFolder folder;
    // Declared after folder and so destroyed first: the hub's thread is joined before the folder
    // object goes.
    HubThread hub(folder.Path());
    ASSERT_TRUE(hub.Started());
    ASSERT_TRUE(PlatformService::Init(HubSettings(folder.Path(), kOwner)));
    PlatformMatchmaking* mm = PlatformService::Matchmaking();
    LobbyEvents events;
    PlatformCallResult<LobbyEvents, LobbyCreated> created;
    created.Set(mm->CreateLobby(kLobbyPublic, 4), &events, &LobbyEvents::OnCreated);
    ASSERT_TRUE(WaitDone(events, 1));
    const uint64_t lobby = events.created;
    ASSERT_NE(lobby, 0u);
    // Hub messages part their fields with tabs, so this value shows that a tab inside one survives
    // the trip.
    EXPECT_TRUE(mm->SetLobbyData(lobby, "session_info", "text\twith a tab"));
    EXPECT_TRUE(mm->SetLobbyData(lobby, "7", "3"));
    EXPECT_EQ(mm->GetLobbyOwner(lobby), kOwner);

    const std::string path = folder.Path();
    ChildProcess child;
    // fork copies only the calling thread, so the hub serves in the parent alone. Exit codes 10 to
    // 16 tell which step failed in the child.
    ASSERT_TRUE(child.Start(
        [path, lobby]() {
            PlatformService::Shutdown(); // the parent's service, copied by fork
            if (!PlatformService::Init(HubSettings(path, kMember)))
                return 10;
            PlatformMatchmaking* m = PlatformService::Matchmaking();
            LobbyEvents e;
            PlatformCallResult<LobbyEvents, LobbyMatchList> list;
            m->AddRequestLobbyListStringFilter("7", "4", kLobbyCompareEqual);
            list.Set(m->RequestLobbyList(), &e, &LobbyEvents::OnList);
            if (!WaitDone(e, 1) || e.matches != 0)
                return 11;
            // Both filters must hold for the stored 3: it equals 3 and is greater than 2. The
            // earlier filter for 4 must no longer apply, or this request would find nothing.
            m->AddRequestLobbyListStringFilter("7", "3", kLobbyCompareEqual);
            m->AddRequestLobbyListStringFilter("7", "2", kLobbyCompareGreaterThan);
            list.Set(m->RequestLobbyList(), &e, &LobbyEvents::OnList);
            if (!WaitDone(e, 2) || e.matches != 1 || m->GetLobbyByIndex(0) != lobby)
                return 12;
            if (std::string(m->GetLobbyData(lobby, "session_info")) != "text\twith a tab")
                return 13;
            if (m->SetLobbyData(lobby, "7", "9")) // only the owner writes
                return 14;
            PlatformCallResult<LobbyEvents, LobbyEnter> enter;
            enter.Set(m->JoinLobby(lobby), &e, &LobbyEvents::OnEnter);
            if (!WaitDone(e, 3) || e.enterResponse != 1 || e.entered != lobby)
                return 15;
            // Waits until the owner has left, then owns the lobby.
            WaitUntil([&] { return m->GetLobbyOwner(lobby) == kMember; }, std::chrono::milliseconds(2));
            const bool handedOn = m->GetLobbyOwner(lobby) == kMember && m->GetNumLobbyMembers(lobby) == 1;
            PlatformService::Shutdown();
            return handedOn ? 0 : 16;
        },
        20));
    // The owner leaves only once the member is in; otherwise nobody would be there to take the
    // lobby over.
    WaitUntil([&] { return mm->GetNumLobbyMembers(lobby) >= 2; }, std::chrono::milliseconds(2));
    EXPECT_EQ(mm->GetLobbyMemberByIndex(lobby, 1), kMember);
    mm->LeaveLobby(lobby);
    EXPECT_EQ(child.Wait(), 0);
    PlatformService::Shutdown();
}

TEST(LobbyHubTest, SwitchesFailCreationAndJoin)
{
    TempFolder folder;
    HubThread hub(folder.Path());
    ASSERT_TRUE(PlatformService::Init(HubSettings(folder.Path(), kOwner)));
    PlatformMatchmaking* mm = PlatformService::Matchmaking();
    LobbyEvents events;
    PlatformCallResult<LobbyEvents, LobbyCreated> created;
    PlatformService::FailNextLobbyCreate();
    created.Set(mm->CreateLobby(kLobbyPublic, 4), &events, &LobbyEvents::OnCreated);
    ASSERT_TRUE(WaitDone(events, 1));
    EXPECT_TRUE(events.failed);
    PlatformService::FailNextCallResult();
    created.Set(mm->CreateLobby(kLobbyPublic, 4), &events, &LobbyEvents::OnCreated);
    ASSERT_TRUE(WaitDone(events, 2));
    // Each answer assigns failed anew, so the first failure can't satisfy this check.
    EXPECT_TRUE(events.failed);
    PlatformCallResult<LobbyEvents, LobbyEnter> enter;
    enter.Set(mm->JoinLobby(12345), &events, &LobbyEvents::OnEnter);
    ASSERT_TRUE(WaitDone(events, 3));
    EXPECT_EQ(events.enterResponse, 2u); // no such lobby
    // The same unknown id now answers 5 instead of 2: the switch wins over the lookup.
    PlatformService::FailNextLobbyJoin();
    enter.Set(mm->JoinLobby(12345), &events, &LobbyEvents::OnEnter);
    ASSERT_TRUE(WaitDone(events, 4));
    EXPECT_EQ(events.enterResponse, 5u);
    PlatformService::Shutdown();

    // The setting lets the first join through and refuses every later one.
    PlatformServiceSettings settings = HubSettings(folder.Path(), kOwner);
    settings.refuseLobbyJoinsAfter = 1;
    ASSERT_TRUE(PlatformService::Init(settings));
    mm = PlatformService::Matchmaking();
    // The first join gets past the setting and answers 2 for the unknown lobby. done already
    // stands at 4, so the rounds wait for 5, 6 and 7.
    for (const uint32_t response : {2u, 5u, 5u})
    {
        const int before = events.done;
        enter.Set(mm->JoinLobby(12345), &events, &LobbyEvents::OnEnter);
        ASSERT_TRUE(WaitDone(events, before + 1));
        EXPECT_EQ(events.enterResponse, response);
    }
    PlatformService::Shutdown();
}

TEST(LobbyHubTest, BadHubMessagesAreDroppedWithALine)
{
    LobbyHub hub;
    const size_t client = hub.AddClientForTest();
    // The create comes before any hello from this client. Each message must add exactly one line
    // to the drop log, and none may leave a lobby.
    const char* cases[] = {"create\t1\t0\t4", "hello\t0", "hello\tx1", "bogus%zz", "nul\n"};
    for (const char* c : cases)
        hub.HandleMessage(client, reinterpret_cast<const uint8_t*>(c), std::strlen(c));
    EXPECT_EQ(hub.GetDropLog().size(), 5u);
    EXPECT_EQ(hub.GetLobbyCount(), 0u);
}
} // namespace
