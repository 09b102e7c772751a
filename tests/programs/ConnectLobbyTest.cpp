// A player joins a party by the lobby named on its command line: the party's host hosts a party over the lobby hub
// and its log names the lobby; a second Quill started with "+connect_lobby <lobby>" gives its local game up on its
// first frame, joins that lobby and is the party's second player on both sides. "+connect_lobby 0" names no lobby,
// and the local game plays.

#include "LoopbackMatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace
{
bool Has(const std::string& output, const std::string& text)
{
    return output.find(text) != std::string::npos;
}

// The lobby of the party the host's log names; 0 while it names none.
unsigned long long HostedPartyLobby(const std::string& output)
{
    const std::string marker = "hosting the session ";
    for (size_t at = output.find(marker); at != std::string::npos; at = output.find(marker, at + 1))
    {
        unsigned long long lobby = 0;
        unsigned hostType = 0;
        if (std::sscanf(output.c_str() + at, "hosting the session %llu of host type %u", &lobby, &hostType) == 2 &&
            hostType == 5)
            return lobby;
    }
    return 0;
}

TEST(ConnectLobbyTest, APlayerStartedWithThePartysLobbyJoinsIt)
{
    LoopbackMatch run("connect_lobby");
    ProgramChild hub;
    // The hub serves the run's rendezvous folder for at most 170 s (longer in a slower build).
    const std::string hubSeconds = std::to_string(170 * kProgramTimeScale);
    ASSERT_GT(hub.Start(run.base + "_hub.txt", {}, {run.folder, hubSeconds}, QUILL_LOBBY_HUB), 0);
    // The same folders and tag as a match's peers; the demo sessions and net modes are these runs' own.
    const std::string hostSettings =
        run.PeerSettings(0, "demoSession = \"Data/Config/DemoPartyLobby.lua\"\nnet.maxPlayers = 4\n");
    const std::string joinerSettings =
        run.PeerSettings(1, "demoSession = \"Data/Config/DemoInvited.lua\"\ntest.netMode = 0\nnet.maxPlayers = 4\n");
    const std::string aloneHome = run.base + "_home2";
    const std::string aloneLog = run.base + "_alone.txt";

    ASSERT_GT(run.host.Start(run.logs[0], {{"XDG_DATA_HOME", run.base + "_home0"}}, {"-cfg", hostSettings}), 0);
    // A player with no lobby to join plays its local game meanwhile, under an identity of its own.
    ProgramChild alone;
    ASSERT_GT(alone.Start(aloneLog, {{"XDG_DATA_HOME", aloneHome}},
                          {"-cfg", joinerSettings + "net.serviceUserId = 4003\n", "+connect_lobby", "0"}),
              0);
    ASSERT_TRUE(run.host.WaitForLog(run.logs[0], "of host type 5", 60)) << ReadWholeFile(run.logs[0]);
    const unsigned long long lobby = HostedPartyLobby(ReadWholeFile(run.logs[0]));
    ASSERT_NE(lobby, 0u) << ReadWholeFile(run.logs[0]);

    ASSERT_GT(run.client.Start(run.logs[1], {{"XDG_DATA_HOME", run.base + "_home1"}},
                               {"-cfg", joinerSettings, "+connect_lobby", std::to_string(lobby)}),
              0);
    const bool joinerQuit = run.client.WaitForExit(120);
    const bool hostQuit = run.host.WaitForExit(30);
    const bool aloneQuit = alone.WaitForExit(30);
    const std::string host = ReadWholeFile(run.logs[0]);
    const std::string joiner = ReadWholeFile(run.logs[1]);
    const std::string other = ReadWholeFile(aloneLog);
    EXPECT_TRUE(hostQuit) << host;
    EXPECT_TRUE(joinerQuit) << joiner;
    EXPECT_TRUE(aloneQuit) << other;

    const std::string requested = "a join of the lobby " + std::to_string(lobby) + " was requested";
    EXPECT_TRUE(Has(joiner, requested)) << joiner;
    EXPECT_TRUE(Has(joiner, "the configured game gives way to an invited lobby")) << joiner;
    EXPECT_FALSE(Has(joiner, "Game: local game: map")) << joiner;
    // Both see the party of two, the host as its first player and the joiner as its second.
    EXPECT_TRUE(Has(host, "demo party lobby: match state 2, host type 5, 2 player(s), I am player 0")) << host;
    EXPECT_TRUE(Has(joiner, "demo invited: match state 2, host type 5, 2 player(s), I am player 1")) << joiner;
    EXPECT_TRUE(Has(joiner, "demo invited: in the party, quitting")) << joiner;

    EXPECT_FALSE(Has(other, "a join of the lobby")) << other;
    EXPECT_FALSE(Has(other, "invited lobby")) << other;
    EXPECT_TRUE(Has(other, "Game: local game: map")) << other;
    EXPECT_TRUE(Has(other, "demo invited: local game at tick")) << other;

    std::error_code ignored;
    std::filesystem::remove_all(aloneHome, ignored);
    if (!::testing::Test::HasFailure())
        for (const std::string& log : {aloneLog, run.base + "_hub.txt"})
            std::remove(log.c_str());
}
} // namespace
