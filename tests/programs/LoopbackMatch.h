#pragma once

// Two Quill processes of one network match on loopback: the host (netMode 2) and the client
// (netMode 4) share a fresh rendezvous folder and a LAN product tag of this run only, play the
// network demo session and quit by themselves.

#include "ProgramChild.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

struct LoopbackMatch
{
    explicit LoopbackMatch(const std::string& name)
        : base(std::string(::testing::TempDir()) + name + "_" + std::to_string(getpid())), folder(base + "_rendezvous"),
          tag(0x51000000u | (unsigned(getpid()) & 0xFFFFFFu))
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        std::filesystem::create_directories(folder);
        logs[0] = base + "_host.txt";
        logs[1] = base + "_client.txt";
    }

    ~LoopbackMatch()
    {
        std::error_code ignored;
        for (const char* home : {"_home0", "_home1"})
            std::filesystem::remove_all(base + home, ignored);
        std::filesystem::remove_all(folder, ignored);
        if (!::testing::Test::HasFailure())
            for (const std::string& log : logs)
                std::remove(log.c_str());
    }

    std::string PeerSettings(int peer, const std::string& extra) const
    {
        return "demoSession = \"Data/Config/DemoNetwork.lua\"\ntest.netMode = " + std::to_string(peer == 0 ? 2 : 4) +
               "\nnet.serviceFolder = \"" + folder + "\"\nnet.serviceUserId = " + std::to_string(4001 + peer) +
               "\nnet.productTag = " + std::to_string(tag) + "\n" + NetTimeoutSetting() + LanPortSetting() + extra;
    }

    // Starts the host, then the client once the host's session is up (the client searches for a while
    // only), each with its own extra settings; `hosted` runs in between, with the host's session up and no client
    // yet. False (with the test failed) when either did not start.
    template <typename Hosted>
    bool Start(const std::string& hostExtra, const std::string& clientExtra, Hosted hosted)
    {
        if (host.Start(logs[0], {{"XDG_DATA_HOME", base + "_home0"}}, {"-cfg", PeerSettings(0, hostExtra)}) <= 0)
        {
            ADD_FAILURE() << "the host did not start";
            return false;
        }
        if (!host.WaitForLog(logs[0], "network game hosted", 60))
        {
            ADD_FAILURE() << ReadWholeFile(logs[0]);
            return false;
        }
        hosted();
        if (client.Start(logs[1], {{"XDG_DATA_HOME", base + "_home1"}}, {"-cfg", PeerSettings(1, clientExtra)}) <= 0)
        {
            ADD_FAILURE() << "the client did not start";
            return false;
        }
        return true;
    }

    bool Start(const std::string& hostExtra, const std::string& clientExtra)
    {
        return Start(hostExtra, clientExtra, [] {});
    }

    // Starts both as Start does, waits for both to exit and reads their logs. False (with the test failed)
    // when either did not start or did not exit in time.
    bool Play(const std::string& hostExtra, const std::string& clientExtra)
    {
        if (!Start(hostExtra, clientExtra))
            return false;
        const bool clientQuit = client.WaitForExit(150);
        const bool hostQuit = host.WaitForExit(20);
        outputs[0] = ReadWholeFile(logs[0]);
        outputs[1] = ReadWholeFile(logs[1]);
        EXPECT_TRUE(hostQuit) << outputs[0];
        EXPECT_TRUE(clientQuit) << outputs[1];
        return hostQuit && clientQuit;
    }

    // Waits until the peer (0 the host, 1 the client) has logged a checksum at `tick` or later; false when the
    // time runs out or the peer stopped first.
    bool WaitForChecksumTick(int peer, int tick, int seconds)
    {
        ProgramChild& child = peer == 0 ? host : client;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds * kProgramTimeScale);
        while (LastChecksumTick(ReadWholeFile(logs[peer])) < tick)
        {
            if (waitpid(child.pid, nullptr, WNOHANG) == child.pid)
            {
                child.pid = -1;
                return false;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Kills the peer (0 the host, 1 the client) without a word to the other (SIGKILL) and reaps it.
    void Kill(int peer)
    {
        ProgramChild& child = peer == 0 ? host : client;
        kill(child.pid, SIGKILL);
        waitpid(child.pid, nullptr, 0);
        child.pid = -1;
    }
    void KillClient() { Kill(1); }

    const std::string base;
    const std::string folder;
    const unsigned tag;
    std::string logs[2];
    std::string outputs[2];
    ProgramChild host;
    ProgramChild client;
};
