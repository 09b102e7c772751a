#include "tests/net/LockstepPeer.h"
#include "tests/platform/service/ChildProcess.h"
#include "tests/platform/service/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
constexpr u64 kBaseId = 76561000000003000ull;

std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> LinesStarting(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line);
    return found;
}

// One process of a match: player `index` of `players` (0 hosts), playing its script, then waiting until every
// process has finished before it leaves (a leaving host would otherwise look like a dropped player).
int RunPlayer(const std::string& folder, u32 index, u32 players, const LockstepScript& script)
{
    if (!StartSessionPeer(folder, kBaseId + index))
        return 10;
    int result = 0;
    {
        LockstepPeer peer(folder + "/log" + std::to_string(index));
        NetSession& net = *peer.GetNetSession();
        if (index == 0)
        {
            if (net.Host(LanSession(kBaseId)) != 0)
                return 11;
            RaiseFlag(folder, "hosting");
        }
        else
        {
            if (!PumpNetUntil([&] { return FlagRaised(folder, "hosting"); }, 20.0))
                return 12;
            // One joiner at a time keeps the slots in process order.
            if (index > 1 && !PumpNetUntil([&] { return FlagRaised(folder, ("joined" + std::to_string(index - 1)).c_str()); }, 20.0))
                return 13;
            if (net.Join(LanSession(kBaseId)) != 0)
                return 14;
        }
        FrameClock clock;
        auto pump = [&](auto done, double seconds) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            while (std::chrono::steady_clock::now() < end)
            {
                const float dt = clock.Step();
                PumpNet(dt);
                peer.Update(dt);
                if (done())
                    return true;
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            return false;
        };
        if (!pump([&] { return net.GetState() == NetSession::kConnected; }, 30.0))
            return 15;
        if (net.GetLocalPlayerIndex() != s32(index))
            return 16;
        RaiseFlag(folder, ("joined" + std::to_string(index)).c_str());
        if (!pump([&] { return net.GetPlayers().Count() == players; }, 30.0))
            return 19;
        if (!pump([&] { return FlagRaised(folder, ("joined" + std::to_string(players - 1)).c_str()); }, 30.0))
            return 17;
        peer.StartMatch(players, script);
        if (!peer.Play(script, 60.0))
            result = 18;
        if (script.leaveAt >= 0)
        {
            RaiseFlag(folder, ("finished" + std::to_string(index)).c_str());
            StopNetPeer();
            return result;
        }
        RaiseFlag(folder, ("finished" + std::to_string(index)).c_str());
        pump(
            [&] {
                for (u32 i = 0; i < players; ++i)
                    if (!FlagRaised(folder, ("finished" + std::to_string(i)).c_str()))
                        return false;
                return true;
            },
            30.0);
        net.Leave();
        PumpNet(0.01f);
    }
    StopNetPeer();
    return result;
}

struct Match
{
    TempFolder folder;
    std::vector<std::vector<std::string>> logs;

    bool Run(const std::vector<LockstepScript>& scripts)
    {
        const std::string path = folder.Path();
        std::vector<ChildProcess> processes(scripts.size());
        for (u32 i = 0; i < scripts.size(); ++i)
        {
            const LockstepScript script = scripts[i];
            const u32 players = u32(scripts.size());
            if (!processes[i].Start([path, i, players, script] { return RunPlayer(path, i, players, script); }, 90))
                return false;
        }
        bool ok = true;
        for (u32 i = 0; i < scripts.size(); ++i)
        {
            const int code = processes[i].Wait();
            EXPECT_EQ(code, 0) << "player " << i;
            ok = ok && code == 0;
        }
        for (u32 i = 0; i < scripts.size(); ++i)
            logs.push_back(ReadLines(path + "/log" + std::to_string(i)));
        if (!ok)
            for (u32 i = 0; i < logs.size(); ++i)
                for (size_t l = logs[i].size() > 6 ? logs[i].size() - 6 : 0; l < logs[i].size(); ++l)
                    ADD_FAILURE() << "player " << i << ": " << logs[i][l];
        return ok;
    }
};

// Two machines over the session layer run 1,000 ticks with identical rows and checksums; a pause from the host
// stops both at the same tick, a debug command of the joiner runs on both at the same tick when enabled.
TEST(LockstepNetworkTest, TwoMachinesRunTheSameRows)
{
    for (bool debugCommands : {true, false})
    {
        LockstepScript host;
        host.pauseAt = 200;
        host.debugCommands = debugCommands;
        LockstepScript joiner;
        joiner.debugCommandAt = 400;
        joiner.debugCommands = debugCommands;
        Match match;
        ASSERT_TRUE(match.Run({host, joiner}));
        const auto& a = match.logs[0];
        const auto& b = match.logs[1];
        EXPECT_EQ(LinesStarting(a, "tick"), LinesStarting(b, "tick"));
        EXPECT_EQ(LinesStarting(a, "tick").size(), 1000u);
        EXPECT_EQ(LinesStarting(a, "checksum"), LinesStarting(b, "checksum"));
        EXPECT_EQ(LinesStarting(a, "checksum").size(), 34u); // ticks 2, 32, ... 992
        EXPECT_TRUE(LinesStarting(a, "desync").empty());
        // The pause takes effect after the host's queued heartbeats, on both machines alike.
        const auto pausedA = LinesStarting(a, "paused");
        ASSERT_EQ(pausedA.size(), 1u);
        EXPECT_EQ(pausedA, LinesStarting(b, "paused"));
        const s32 pausedAt = std::stoi(pausedA[0].substr(7));
        EXPECT_GE(pausedAt, 201);
        EXPECT_LE(pausedAt, 201 + host.inputDelay);
        const auto debugA = LinesStarting(a, "debug");
        EXPECT_EQ(debugA, LinesStarting(b, "debug"));
        EXPECT_EQ(debugA.size(), debugCommands ? 1u : 0u);
    }
}

// One machine draws an extra random number at tick 300: both report it at the next checkpoint (302).
TEST(LockstepNetworkTest, AnExtraRandomDrawIsReportedOnBothSidesAndEndsTheMatch)
{
    LockstepScript host;
    host.ticks = 400;
    LockstepScript joiner = host;
    joiner.extraRandomAt = 300;
    Match match;
    ASSERT_TRUE(match.Run({host, joiner}));
    const auto desyncA = LinesStarting(match.logs[0], "desync");
    ASSERT_FALSE(desyncA.empty());
    EXPECT_EQ(desyncA[0], "desync 302");
    const auto desyncB = LinesStarting(match.logs[1], "desync");
    ASSERT_FALSE(desyncB.empty());
    EXPECT_EQ(desyncB[0], "desync 302");
    // Both end the match there, as soon as the other's checksum of tick 302 is in.
    for (const auto& log : match.logs)
    {
        const auto ended = LinesStarting(log, "match ended");
        ASSERT_EQ(ended.size(), 1u);
        int tick = 0;
        ASSERT_EQ(std::sscanf(ended[0].c_str(), "match ended %d", &tick), 1);
        EXPECT_GT(tick, 302);
        EXPECT_LE(tick, 302 + 10);
    }
}

// Of three machines, the third leaves after tick 500: the other two rebuild its column from each other's copies
// and remove it at the same tick, then play on with identical rows.
TEST(LockstepNetworkTest, APlayerWhoLeavesIsRemovedAtTheSameTickEverywhere)
{
    LockstepScript stay;
    stay.ticks = 700;
    LockstepScript leave = stay;
    leave.leaveAt = 500;
    Match match;
    ASSERT_TRUE(match.Run({stay, stay, leave}));
    const auto& a = match.logs[0];
    const auto& b = match.logs[1];
    EXPECT_EQ(LinesStarting(a, "tick"), LinesStarting(b, "tick"));
    EXPECT_EQ(LinesStarting(a, "tick").size(), 700u);
    EXPECT_EQ(LinesStarting(a, "checksum"), LinesStarting(b, "checksum"));
    const auto removedA = LinesStarting(a, "removed");
    ASSERT_EQ(removedA.size(), 1u);
    EXPECT_EQ(removedA, LinesStarting(b, "removed"));
    EXPECT_EQ(removedA[0].substr(0, 10), "removed 2 ");
    // The leaver's own rows up to its last tick match the others'.
    const auto leaver = LinesStarting(match.logs[2], "tick");
    ASSERT_GE(leaver.size(), 501u);
    for (u32 t = 0; t < leaver.size(); ++t)
        EXPECT_EQ(leaver[t], LinesStarting(a, "tick")[t]);
}
} // namespace
