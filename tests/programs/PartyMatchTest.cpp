// Party matchmaking between two Quill processes and the lobby hub: the host's lobby becomes a party, the party
// looks for a party match, its host hosts one when there is none and the member follows it there; the match
// launches through its arbitration, both play 300 ticks in step, the match ends and both are back in the party's
// lobby. A member whose join of the match is refused makes its host leave that match and search again.

#include "LoopbackMatch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include <sys/wait.h>

namespace
{
const std::string kPartySettings = "demoSession = \"Data/Config/DemoParty.lua\"\nnet.maxPlayers = 4\n"
                                   "net.bEnableBackgroundChecksum = true\n";

// The lobby hub of one run, serving the run's rendezvous folder for at most 170 s (longer in a slower build).
struct PartyRun
{
    explicit PartyRun(const std::string& name) : match(name)
    {
        hubStarted = hub.Start(match.base + "_hub.txt", {}, {match.folder, std::to_string(170 * kProgramTimeScale)},
                               QUILL_LOBBY_HUB) > 0;
    }
    LoopbackMatch match;
    ProgramChild hub;
    bool hubStarted = false;
};

bool Has(const std::string& output, const std::string& text) { return output.find(text) != std::string::npos; }

TEST(PartyMatchTest, ThePartyPlaysAMatchItsHostHostedAndComesBack)
{
    PartyRun run("party_match");
    ASSERT_TRUE(run.hubStarted);
    ASSERT_TRUE(run.match.Play(kPartySettings, kPartySettings));
    const std::string& host = run.match.outputs[0];
    const std::string& member = run.match.outputs[1];
    for (const std::string* output : {&host, &member})
    {
        EXPECT_TRUE(Has(*output, "demo party: match state 3")) << *output;
        EXPECT_TRUE(Has(*output, "demo party: match lobby")) << *output;
        EXPECT_TRUE(Has(*output, "demo party: match started")) << *output;
        EXPECT_TRUE(Has(*output, "the session waits in its lobby (host type 5)")) << *output;
        EXPECT_TRUE(Has(*output, "demo party: quitting")) << *output;
        EXPECT_FALSE(Has(*output, "desync")) << *output;
    }
    EXPECT_TRUE(Has(host, "party matchmaking: no party match to join, hosting one")) << host;
    EXPECT_TRUE(Has(member, "the party follows its host into the party match")) << member;
    EXPECT_GE(ExpectSameChecksums(ReadChecksums(host), ReadChecksums(member)), 9u) << host << member;
}

TEST(PartyMatchTest, AMemberThatCannotFollowMakesItsHostSearchAgain)
{
    PartyRun run("party_refused");
    ASSERT_TRUE(run.hubStarted);
    // The member joins the party on the local network; its join of the party match's platform lobby is refused.
    ASSERT_TRUE(run.match.Play(kPartySettings, kPartySettings + "net.serviceRefuseJoinsAfter = 0\n"));
    const std::string& host = run.match.outputs[0];
    const std::string& member = run.match.outputs[1];
    EXPECT_TRUE(Has(member, "failed (8), back to the party")) << member;
    EXPECT_TRUE(Has(host, "a member could not join the party match")) << host;
    EXPECT_TRUE(Has(host, "party matchmaking: searching again")) << host;
    EXPECT_TRUE(Has(host, "demo party: quitting")) << host;
    EXPECT_TRUE(Has(member, "demo party: quitting")) << member;
}
// The member is killed while the party match plays: the host's match hears through its party-match report that
// player 1 is lost, plays on alone to its end and takes the host back to the party's lobby, where it quits.
TEST(PartyMatchTest, AMemberLostDuringThePartyMatchIsReportedAndTheHostPlaysOn)
{
    PartyRun run("party_lost");
    ASSERT_TRUE(run.hubStarted);
    LoopbackMatch& match = run.match;
    // A product tag of this test alone: the runs before it in this process advertised under the match's tag.
    const std::string settings =
        kPartySettings + "net.productTag = " + std::to_string(0x54000000u | (unsigned(getpid()) & 0xFFFFFFu)) + "\n";
    ASSERT_TRUE(match.Start(settings, settings));
    ASSERT_TRUE(match.client.WaitForLog(match.logs[1], "demo party: match started", 120)) << ReadWholeFile(match.logs[1]);
    ASSERT_TRUE(match.WaitForChecksumTick(1, 120, 60)) << ReadWholeFile(match.logs[1]);
    match.KillClient();

    const bool hostQuit = match.host.WaitForExit(90);
    const std::string host = ReadWholeFile(match.logs[0]);
    ASSERT_TRUE(hostQuit) << host;
    const std::string report = "Net: player 1 left the party match (lost)";
    const size_t left = host.find(report);
    ASSERT_NE(left, std::string::npos) << host;
    EXPECT_EQ(host.find("left the party match", left + report.size()), std::string::npos) << host;
    EXPECT_NE(host.find("demo party: ending", left), std::string::npos) << host;
    EXPECT_NE(host.find("demo party: quitting", left), std::string::npos) << host;
    EXPECT_FALSE(Has(host, "desync")) << host;
}
} // namespace

// With the default net.maxPlayers a party holds one player: the host refuses to make its lobby of two a party and
// names the setting when it refuses, once.
TEST(PartyMatchTest, AHostWhosePartyHasNoRoomNamesTheSettingWhenItRefuses)
{
    PartyRun run("party_no_room");
    ASSERT_TRUE(run.hubStarted);
    const std::string settings = "demoSession = \"Data/Config/DemoParty.lua\"\n";
    ASSERT_TRUE(run.match.Start(settings, settings));
    const char* refused = "does not become host type 5: it would hold net.maxPlayers / net.maxTeams = 2 / 2 = 1 "
                          "player(s) (net.maxPlayers = 4 makes room for them)";
    EXPECT_TRUE(run.match.host.WaitForLog(run.match.logs[0], refused, 60)) << ReadWholeFile(run.match.logs[0]);
    // A few more seconds of the demo asking again every frame: the line stays one.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::string host = ReadWholeFile(run.match.logs[0]);
    EXPECT_EQ(Occurrences(host, refused), 1u) << host;
    EXPECT_EQ(Occurrences(host, "the party follows its host"), 0u) << host;
}

// The hub makes a missing rendezvous folder, says where it listens, and on either stop signal closes in order: it
// exits with 0, says it stopped and takes its record out of the folder.
TEST(PartyMatchTest, TheHubSaysWhereItListensAndStopsInOrderOnEitherSignal)
{
    for (const int signal : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE(signal);
        const std::string base = std::string(::testing::TempDir()) + "hub_signal_" + std::to_string(getpid());
        const std::string folder = base + "_missing/rendezvous";
        const std::string log = base + ".txt";
        std::error_code ignored;
        std::filesystem::remove_all(base + "_missing", ignored);

        ProgramChild hub;
        ASSERT_GT(hub.Start(log, {}, {folder}, QUILL_LOBBY_HUB), 0);
        ASSERT_TRUE(hub.WaitForLog(log, "quill_lobby_hub: listening on 127.0.0.1:", 10)) << ReadWholeFile(log);
        EXPECT_TRUE(std::filesystem::exists(folder + "/hub.rec"));

        const pid_t pid = hub.pid;
        hub.pid = -1;
        int status = -1;
        ASSERT_EQ(kill(pid, signal), 0);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(Has(ReadWholeFile(log), "quill_lobby_hub: stopped (interrupted)")) << ReadWholeFile(log);
        EXPECT_FALSE(std::filesystem::exists(folder + "/hub.rec"));
        std::filesystem::remove_all(base + "_missing", ignored);
        std::remove(log.c_str());
    }
}
