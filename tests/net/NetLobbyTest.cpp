#include "net/lobby/NetLANLobby.h"

#include "core/Random.h"
#include "core/WString.h"
#include "net/lobby/NetINetLobby.h"
#include "net/session/NetSessionInfo.h"
#include "platform/service/LobbyHub.h"
#include "tests/net/NetSessionPeer.h"
#include "tests/platform/service/ChildProcess.h"
#include "tests/platform/service/HubThread.h"
#include "tests/platform/service/TempFolder.h"
#include "tests/WaitUntil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <iterator>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

namespace
{
constexpr u64 kLobbyHostId = 76561000000003001ull;
constexpr u64 kSearcherId = 76561000000003002ull;

struct LobbyLog final : NetLobbyCallbacks
{
    std::vector<std::string> events;
    void OnLobbyEvent(s32 event, s32 handle) override
    {
        events.push_back(std::to_string(event) + " " + std::to_string(handle));
    }
};

// Runs a lobby's updates with a fixed step until done, at most `seconds` of real time.
template <class Done>
void Step(NetLobby& lobby, float dt, Done done, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < end)
    {
        PumpNet(dt);
        lobby.Update(dt);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Two LAN lobbies in another process advertise one session; a searcher with a foreign tag hears nothing, one
// with the right tag lists the session once, and each search ends with one "search done" after three seconds.
TEST(NetLobbyTest, LanHostAndSearcherInTwoProcesses)
{
    TempFolder folder;
    const std::string path = folder.Path();
    NetLANLobby::SetProductTag(0x51554954 ^ u32(getpid()));
    ChildProcess hostProcess;
    ASSERT_TRUE(hostProcess.Start(
        [path] {
            NetLANLobby first(1, nullptr);
            NetLANLobby second(1, nullptr);
            NetSessionInfo info = LanSession(kLobbyHostId);
            WString name;
            name.Assign(u"LAN game");
            info.SetGameName(name);
            if (!first.Host(info) || !second.Host(info))
                return 10;
            RaiseFlag(path, "hosting");
            for (int i = 0; i < 20000 && !FlagRaised(path, "done"); ++i)
            {
                first.Update(0.01f);
                second.Update(0.01f);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return 0;
        },
        40));
    WaitUntil([&] { return FlagRaised(path, "hosting"); }, std::chrono::milliseconds(2));

    LobbyLog log;
    NetLANLobby searcher(1, &log);
    const u32 tag = NetLANLobby::GetProductTag();
    NetLANLobby::SetProductTag(tag + 1);
    ASSERT_TRUE(searcher.Find(nullptr, 0));
    // The search's own clock runs as fast as real time: the host in the other process has the three seconds to
    // answer that it would have in a program, however busy the machine.
    float elapsed = 0.0f;
    while (searcher.IsSearching() && elapsed < 10.0f)
    {
        searcher.Update(0.05f);
        elapsed += 0.05f;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(log.events, std::vector<std::string>{"5 0"});
    EXPECT_NEAR(elapsed, 3.05f, 0.06f);

    NetLANLobby::SetProductTag(tag);
    log.events.clear();
    ASSERT_TRUE(searcher.Find(nullptr, 0));
    EXPECT_TRUE(searcher.Find(nullptr, 0)); // already searching: nothing resent, the timer runs on
    elapsed = 0.0f;
    while (searcher.IsSearching() && elapsed < 10.0f)
    {
        searcher.Update(0.05f);
        elapsed += 0.05f;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(log.events, (std::vector<std::string>{"2 0", "5 0"}));
    ASSERT_EQ(searcher.GetResultCount(), 1u);
    const NetSessionInfo* found = searcher.GetResult(0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetSessionId(), kLobbyHostId);
    EXPECT_EQ(found->GetAddress().GetGUID(), kLobbyHostId);
    EXPECT_EQ(found->GetAddress().GetKind(), u32(kNetAddressIPv4));
    RaiseFlag(path, "done");
    EXPECT_EQ(hostProcess.Wait(), 0);
}

// A run that moves the lobby's five ports meets only the lobbies on the same five: a host there is found by a
// search there, and a search on the default ports lists nothing.
TEST(NetLobbyTest, TheLobbysPortsFollowTheFirstPortSetting)
{
    NetLANLobby::SetProductTag(0x51554b00 ^ u32(getpid()));
    const u16 own = NetLANLobby::GetFirstPort(); // the run's (NetLanPortsEnvironment.cpp), restored at the end
    const u16 first = u16(24000 + (getpid() % 1000) * 5);
    NetLANLobby::SetFirstPort(first);
    NetLANLobby host(1, nullptr);
    ASSERT_TRUE(host.Host(LanSession(kLobbyHostId)));
    EXPECT_GE(host.GetPort(), first);
    EXPECT_LT(host.GetPort(), first + NetLANLobby::kPortCount);
    // The sessions one search lists (-1: it could not start).
    const auto search = [&host]
    {
        LobbyLog log;
        NetLANLobby searcher(1, &log);
        if (!searcher.Find(nullptr, 0))
            return -1;
        for (int i = 0; i < 400 && searcher.IsSearching(); ++i)
        {
            host.Update(0.01f);
            searcher.Update(0.01f);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return int(searcher.GetResultCount());
    };
    EXPECT_EQ(search(), 1);
    NetLANLobby::SetFirstPort(0);
    EXPECT_EQ(NetLANLobby::GetFirstPort(), NetLANLobby::kFirstPort);
    EXPECT_LE(search(), 0);
    NetLANLobby::SetFirstPort(own);
}

// The lobbies' datagrams pass a lossy stand-in that drops those its pattern picks.
struct LossyLink
{
    static inline int sent = 0;
    static inline bool (*drops)(int index) = nullptr;
    static void Send(int socket, const void* data, u32 size, const sockaddr_in& to)
    {
        if (!drops(sent++))
            sendto(socket, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    }
};

// A searcher repeats its query every half second until its time-out: with a lost first query, and with one
// datagram in five lost both ways, each of ten searches lists the host once, and the search still ends at 3 s.
TEST(NetLobbyTest, LanSearchSurvivesLostDatagrams)
{
    NetLANLobby::SetProductTag(0x51554a00 ^ u32(getpid()));
    NetLANLobby host(1, nullptr);
    ASSERT_TRUE(host.Host(LanSession(kLobbyHostId)));
    // One datagram in five at random (a generator of a fixed start, so every run loses the same ones), or every
    // query that opens the first search.
    static RandomGenerator loss(20);
    bool (*const patterns[])(int) = {[](int index) { return index < 5; },
                                     [](int) { return loss.NextUInt32() % 5 == 0; }};
    for (auto* drops = std::begin(patterns); drops != std::end(patterns); ++drops)
    {
        SCOPED_TRACE(drops - std::begin(patterns));
        LossyLink::sent = 0;
        LossyLink::drops = *drops;
        NetLANLobby::SetSendDatagram(&LossyLink::Send);
        for (int join = 0; join < 10; ++join)
        {
            SCOPED_TRACE(join);
            LobbyLog log;
            NetLANLobby searcher(1, &log);
            // The lobby's five ports are shared by every process of the machine: a search waits for a free one.
            bool searching = searcher.Find(nullptr, 0);
            for (int tries = 0; !searching && tries < 500; ++tries)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                searching = searcher.Find(nullptr, 0);
            }
            ASSERT_TRUE(searching);
            float elapsed = 0.0f;
            while (searcher.IsSearching() && elapsed < 10.0f)
            {
                // The scripted clock: both sides see each step; the sleep lets loopback deliver.
                host.Update(0.05f);
                searcher.Update(0.05f);
                elapsed += 0.05f;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                host.Update(0.0f);
            }
            EXPECT_EQ(log.events, (std::vector<std::string>{"2 0", "5 0"}));
            EXPECT_NEAR(elapsed, 3.05f, 0.06f);
        }
    }
    NetLANLobby::SetSendDatagram(nullptr);
}

TEST(NetLobbyTest, LanDatagramReadersRefuseWhatIsNotForThem)
{
    u8 packet[64] = {};
    u64 host = 0;
    NetSessionInfo info;
    EXPECT_FALSE(NetLANLobby::ParseAnswer(packet, 10, 0, host, info));
    const u32 head[2] = {NetLANLobby::GetProductTag(), 2};
    std::memcpy(packet, head, 8);
    const u64 searcher = 5;
    std::memcpy(packet + 8, &searcher, 8);
    EXPECT_FALSE(NetLANLobby::ParseAnswer(packet, 24, 6, host, info)); // another searcher's answer
    EXPECT_FALSE(NetLANLobby::ParseAnswer(packet, 24, 5, host, info)); // no description
    u64 queried = 0;
    EXPECT_FALSE(NetLANLobby::ParseQuery(packet, 16, queried)); // an answer is no query
}

struct Created
{
    u64 lobby = 0;
    bool done = false;
    void On(const LobbyCreated& r, bool io)
    {
        lobby = io ? 0 : r.lobby;
        done = true;
    }
};

u64 CreateLobby()
{
    Created created;
    PlatformCallResult<Created, LobbyCreated> result;
    result.Set(PlatformService::Matchmaking()->CreateLobby(kLobbyPublic, 4), &created, &Created::On);
    for (int i = 0; i < 5000 && !created.done; ++i)
    {
        PlatformService::RunCallbacks();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return created.lobby;
}

TEST(NetLobbyTest, AdvertisedSessionIsListedByAFilterFromAnotherProcess)
{
    TempFolder folder;
    const std::string path = folder.Path();
    HubThread hub(path);
    ASSERT_TRUE(hub.Started());
    ASSERT_TRUE(StartNetPeer(path, kLobbyHostId));
    const u64 lobby = CreateLobby();
    ASSERT_NE(lobby, 0u);
    NetSessionInfo info;
    info.SetHostType(4);
    info.SetMaxPlayers(4);
    WString name;
    name.Assign(u"Hub game");
    info.SetGameName(name);
    info.GetRegInfo().SetGUID(lobby);
    info.SetParam(7, 3);
    NetINetLobby host(4, nullptr);

    // Forked before advertising: the advertiser's list of lobbies to skip is its own.
    ChildProcess searcherProcess;
    ASSERT_TRUE(searcherProcess.Start(
        [path, lobby] {
            StopNetPeer(); // the parent's network layer, copied by fork
            if (!StartNetPeer(path, kSearcherId))
                return 10;
            WaitUntil([&] { return FlagRaised(path, "advertised"); }, std::chrono::milliseconds(2));
            LobbyLog log;
            NetINetLobby searcher(4, &log);
            NetSessionInfo wanted;
            wanted.SetParam(7, 4);
            if (!searcher.Find(&wanted, 0))
                return 11;
            Step(searcher, 0.05f, [&] { return !searcher.IsSearching(); }, 10.0);
            if (log.events != std::vector<std::string>{"1 0", "5 0"})
                return 12;
            log.events.clear();
            wanted.SetParam(7, 3);
            searcher.Find(&wanted, 0);
            Step(searcher, 0.05f, [&] { return !searcher.IsSearching(); }, 10.0);
            if (log.events != std::vector<std::string>{"1 0", "2 0", "5 0"})
                return 13;
            const NetSessionInfo* found = searcher.GetResult(0);
            WString expected;
            expected.Assign(u"Hub game");
            if (!found || found->GetSessionId() != lobby || !(found->GetGameName() == expected) ||
                searcher.GetResultMembers(0) != 1)
                return 14;
            StopNetPeer();
            return 0;
        },
        30));
    ASSERT_TRUE(host.Host(info));
    RaiseFlag(path, "advertised");
    EXPECT_EQ(searcherProcess.Wait(), 0);
    StopNetPeer();
}

// The hub numbers its lobbies afresh each time it starts: a lobby this process advertised under a
// service that has stopped must not hide the lobby of that number under the next one.
TEST(NetLobbyTest, AStoppedNetworkLayerForgetsTheLobbiesItsListingsSkipped)
{
    TempFolder folder;
    HubThread hub(folder.Path());
    ASSERT_TRUE(hub.Started());
    ASSERT_TRUE(StartNetPeer(folder.Path(), kLobbyHostId));
    const u64 lobby = CreateLobby();
    ASSERT_NE(lobby, 0u);
    NetSessionInfo info;
    info.GetRegInfo().SetGUID(lobby);
    NetINetLobby host(4, nullptr);
    ASSERT_TRUE(host.Host(info));
    EXPECT_TRUE(NetINetLobby::IsIgnored(lobby));
    StopNetPeer();
    EXPECT_FALSE(NetINetLobby::IsIgnored(lobby));
}

// A lobby found by id without "session_info" is asked again every 0.25 s while its 2.5 s window lasts.
TEST(NetLobbyTest, FindByIdRetriesInsideItsWindow)
{
    TempFolder folder;
    HubThread hub(folder.Path());
    ASSERT_TRUE(StartNetPeer(folder.Path(), kLobbyHostId));
    const u64 lobby = CreateLobby();
    ASSERT_NE(lobby, 0u);
    LobbyLog log;
    NetINetLobby searcher(4, &log);
    ASSERT_TRUE(searcher.FindLobby(lobby));
    EXPECT_FALSE(searcher.FindLobby(lobby)); // a search runs
    PlatformService::ClearCallLog();
    // The hub's answers to the requests, counted as they are delivered.
    struct AnswerCount
    {
        int answers = 0;
        void OnData(const LobbyDataUpdate&) { ++answers; }
    } counter;
    PlatformCallback<AnswerCount, LobbyDataUpdate> watch(&counter, &AnswerCount::OnData);
    auto countRequests = [] {
        int requests = 0;
        for (const std::string& call : PlatformService::GetCallLog())
            requests += call.rfind("RequestLobbyData", 0) == 0 ? 1 : 0;
        return requests;
    };
    // 1 s of updates in steps of 1/16 s, each request answered before the next update (the next request is armed
    // by the answer, so a slow hub thread must not be taken for a missed retry).
    for (int i = 0; i < 16; ++i)
    {
        searcher.Update(0.0625f);
        const int requests = countRequests();
        EXPECT_TRUE(WaitUntil([&] {
            PlatformService::RunCallbacks();
            return counter.answers >= requests;
        }));
    }
    EXPECT_EQ(countRequests(), 4);
    EXPECT_TRUE(searcher.IsSearching());

    NetSessionInfo info;
    info.SetHostType(4);
    info.SetMaxPlayers(2);
    info.GetRegInfo().SetGUID(lobby);
    String text;
    info.WriteText(text);
    ASSERT_TRUE(PlatformService::Matchmaking()->SetLobbyData(lobby, "session_info", text.CStr()));
    Step(searcher, 0.05f, [&] { return !searcher.IsSearching(); }, 5.0);
    EXPECT_EQ(log.events, (std::vector<std::string>{"1 0", "2 0", "3 0", "5 0"}));
    ASSERT_NE(searcher.GetResult(0), nullptr);
    EXPECT_EQ(searcher.GetResult(0)->GetMaxPlayers(), 2u);
    StopNetPeer();
}
} // namespace
