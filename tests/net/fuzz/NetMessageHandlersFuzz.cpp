// Handles one input as a received network message of whatever registered type its first byte names, from every
// sender slot (-1 to 8), on the host's side of two connected sessions: the fuzz process hosts a LAN session that a
// second process of its own joins, and each input is handled in their lobby and in a running match of both (in
// that order, leaving the match running, or the other way round when the input before left it running).
// No crash and no index past a table; afterwards the setup keeps its slots and the match's input queue its columns
// (the handlers' own checks are what is tested). The two sessions are kept from input to input and made again
// only when a handler has broken them (a kick, a refused setup, the session ended), so that an input costs frames,
// not a join.
#include "app/SessionManagerCallbacks.h"
#include "core/EntityHandleTable.h"
#include "net/game/GameSession.h"
#include "net/game/SessionManager.h"
#include "net/game/StatList.h"
#include "net/lobby/NetLANLobby.h"
#include "net/lockstep/DeterministicGateway.h"
#include "net/lockstep/SetupData.h"
#include "net/session/NetSession.h"
#include "net/transport/NetMessage.h"
#include "net/transport/NetSocket.h"
#include "net/transport/NetStartup.h"
#include "platform/service/PlatformService.h"
#include "sim/Component.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
constexpr u64 kHostId = 76561000000009101ull;
constexpr u64 kJoinerId = 76561000000009102ull;
// The fixture's waits stretch with the build's speed (ThreadSanitizer runs both processes several times slower).
constexpr double kTimeScale = QUILL_TEST_TIME_SCALE;
// How long the fixture waits for what takes a few frames when all is well (a match's start, both back in their
// lobby): one that runs out makes the fixture again, which costs a join. A handler that broke the fixture leaves
// it waiting to the end, so a fuzzing run, where that is most inputs, waits briefly; the corpus replay, a few
// inputs on a machine busy with the rest of the suite, waits longer.
constexpr double kFewFrames = (QUILL_FUZZING_RUN ? 0.02 : 0.25) * kTimeScale;
// Back from a match, the joiner's ready message comes within a frame or two (well under half a millisecond when
// all is well); one that has not come in a few milliseconds is not coming, as in most of the inputs whose match
// kept it from its lobby.
constexpr double kBackInLobby = (QUILL_FUZZING_RUN ? 0.005 : 0.25) * kTimeScale;
// How long a new fixture's host waits for the joiner before it asks the joiner to start afresh and hosts again
// (a few milliseconds when all is well; the replay's first join, of a process just started under a slow
// sanitizer, takes longer).
constexpr double kJoinerSeated = (QUILL_FUZZING_RUN ? 0.5 : 10.0) * kTimeScale;

// The end of a match takes the manager back to its lobby, on both sides, as the application's end of game does.
class FixtureApp final : public SessionManagerCallbacks
{
public:
    void LaunchGame(SetupData&) override {}
    void OnGameBegun() override {}
    void OnGamePaused() override {}
    void OnGameResumed() override {}
    void EndGame() override
    {
        if (SessionManager* manager = SessionManager::Get())
            manager->Reset();
    }
};

FixtureApp s_app;

// The network over the shared rendezvous folder under one identity, and the simulation a match runs in.
bool StartPeer(const std::string& folder, u64 identity, u32 productTag)
{
    PlatformServiceSettings settings;
    settings.rendezvousFolder = folder;
    settings.userId = identity;
    NetSetPlatformServiceSettings(settings);
    NetSetPlatformServiceEnabled(true);
    // A tag of this run only: no other run's lobby on the machine is found, nor this one by another run. The
    // lobby's five ports are the run's own too (below the ephemeral ones, by the host's process id in the tag), so a
    // long fuzzing run holds none of the default ones that the machine's other programs host and search on.
    NetLANLobby::SetProductTag(productTag);
    NetLANLobby::SetFirstPort(u16(20000 + ((productTag & 0xFFFFFFu) % 2400) * 5));
    if (NetStartup() != 0)
        return false;
    EntityHandleTable::Create();
    SimulationManager* simulation = new SimulationManager;
    simulation->Initialize();
    for (s32 i = 0; i < 3; ++i)
    {
        simulation->AddWorld(new SimWorld(i, nullptr));
        simulation->GetWorld(u32(i))->Initialize();
    }
    return true;
}

SessionManager* CreateManager()
{
    SessionSetupParams params;
    params.maxPlayers = 2;
    params.maxTeams = 2;
    params.flags &= ~u32(SessionSetupParams::kPolice);
    // The other process may be held back by the machine's load: only a closed connection counts as lost.
    params.gameTimeout = 10;
    return SessionManager::Create(params, &s_app);
}

// One frame of both the manager and the simulation, then the processor for the other process. A fuzzing run
// only yields it: every change of the fixture is a few exchanges with the joiner, each a frame on both sides, and
// a sleep per frame made those waits most of an input's time. The corpus replay in the test presets shares the
// machine's cores with the rest of the suite and naps instead.
void Frame(SessionManager& manager)
{
    manager.Update(SimWorld::GetDefaultPeriod());
    SimulationManager::Get()->Update(SimWorld::GetDefaultPeriod());
#if QUILL_FUZZING_RUN
    std::this_thread::yield();
#else
    std::this_thread::sleep_for(std::chrono::microseconds(100));
#endif
}

// Frames until done() answers true or `seconds` of real time have passed.
template <class Done>
bool FramesUntil(SessionManager& manager, Done done, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        Frame(manager);
    }
    return true;
}

void DestroyFixture()
{
    SessionManager::Destroy();
    NetSocket::Destroy();
    Component::FlushPendingDestroys();
}

// The flag file by which the host asks the joiner to end the running match.
std::string EndFlag(const std::string& folder) { return folder + "/end"; }
// The flag file by which the host asks the joiner to leave whatever it is in and search again.
std::string RejoinFlag(const std::string& folder) { return folder + "/rejoin"; }

// The joining process: joins the LAN session of this run whenever it has none, follows its matches and ends with
// the fuzz process.
[[noreturn]] void RunJoiner(const std::string& folder, u32 productTag, pid_t parent)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    if (getppid() != parent || !StartPeer(folder, kJoinerId, productTag))
        _exit(0);
    SessionManager* manager = CreateManager();
    if (manager == nullptr)
        _exit(0);
    const std::string endFlag = EndFlag(folder);
    const std::string rejoinFlag = RejoinFlag(folder);
    bool tried = false;
    while (getppid() == parent)
    {
        // A joiner whose host went away chose itself as the new host: it leaves that session for the next one, as
        // it does when the host, waiting for it in vain, asks it to.
        const GameSession* current = manager->GetCurrentGameSession();
        const bool rejoin = unlink(rejoinFlag.c_str()) == 0;
        if (rejoin ||
            (current != nullptr && current->GetNetSession() != nullptr && current->GetNetSession()->IsHost()))
        {
            tried = false;
            DestroyFixture();
            manager = CreateManager();
            if (manager == nullptr)
                _exit(0);
        }
        // The host's end of a match is each machine's own, as a game's end is: the host raises a flag for it.
        if (GameSession* playing = manager->GetCurrentGameSession();
            playing != nullptr && playing->GetGateway() != nullptr && access(endFlag.c_str(), F_OK) == 0)
        {
            manager->EndMatch(0);
            playing->GetGateway()->EndMatch(true);
        }
        if (manager->GetCurrentGameSession() == nullptr)
        {
            // The session a search finds is joined once; a failed join waits for the search's end and searches
            // again.
            if (manager->GetNumGames() > 0 && !tried)
            {
                tried = true;
                (void)manager->JoinGame(0);
            }
            else if (!manager->IsSearching())
            {
                tried = false;
                (void)manager->FindGames(kHT_LAN);
            }
        }
        Frame(*manager);
    }
    _exit(0);
}

struct Process
{
    bool started = false;
    std::string folder;
    pid_t joiner = -1;
};

Process s_process;

// The end of the fuzz process: the fixture and its matches' statistics go, then the joiner and the folder.
void EndProcess()
{
    DestroyFixture();
    if (s_process.joiner > 0)
    {
        kill(s_process.joiner, SIGKILL);
        waitpid(s_process.joiner, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(s_process.folder, ignored);
}

bool StartProcess()
{
    Process& process = s_process;
    process.folder = "/tmp/net_message_handlers_" + std::to_string(getpid());
    mkdir(process.folder.c_str(), 0700);
    const u32 tag = 0x48000000u | (u32(getpid()) & 0xFFFFFFu);
    // The joiner is forked before this process starts any thread of its own.
    const pid_t parent = getpid();
    process.joiner = fork();
    if (process.joiner == 0)
        RunJoiner(process.folder, tag, parent);
    process.started = process.joiner > 0 && StartPeer(process.folder, kHostId, tag);
    // The fixture lives until the process ends (the statistics store, which its matches fill, exists first, so
    // that it is destroyed after the fixture).
    (void)StatisticsStore::Get();
    std::atexit(&EndProcess);
    return process.started;
}

// Ends the running match through the lock-step, as the game's end does; the next Lobby finds whether both came
// back to their lobby.
void EndMatch(const std::string& folder)
{
    std::fclose(std::fopen(EndFlag(folder).c_str(), "w"));
    SessionManager& manager = *SessionManager::Get();
    (void)FramesUntil(
        manager,
        [&]
        {
            GameSession* current = manager.GetCurrentGameSession();
            if (current == nullptr || current->GetGateway() == nullptr)
                return true;
            manager.EndMatch(0);
            current->GetGateway()->EndMatch(true);
            return false;
        },
        kFewFrames);
}

// Both sessions in their lobby: the host's session with the joiner seated and no match. A fixture that a handler
// broke is made again; null when the joiner does not come in time.
GameSession* Lobby()
{
    SessionManager* manager = SessionManager::Get();
    // The host's session with both players seated, in its lobby or on the way in or out of a match: what no later
    // frame gives back once it is gone.
    auto seated = [&]
    {
        GameSession* session = manager->GetCurrentGameSession();
        const NetSession* net = session != nullptr ? session->GetNetSession() : nullptr;
        const u32 state = net != nullptr ? net->GetState() : u32(NetSession::kIdle);
        return net != nullptr && net->IsHost() && state >= NetSession::kConnected && state != NetSession::kLost &&
               session->GetSetup() != nullptr && session->GetSetup()->CountHumanPlayers() == 2;
    };
    auto inLobby = [&]
    {
        if (!seated())
            return false;
        GameSession* session = manager->GetCurrentGameSession();
        return session->GetNetSession()->GetState() == NetSession::kConnected && session->GetGateway() == nullptr &&
               session->GetSetup()->AllPlayersReady();
    };
    // A match still on (the last input's, or one a handler began) is ended as the game's end does; back from it
    // the joiner's ready message is a few frames away. A fixture whose session or seats are gone, or whose
    // lobby a handler left not ready, is made again at once.
    if (manager != nullptr && seated())
    {
        GameSession* session = manager->GetCurrentGameSession();
        if (session->GetGateway() == nullptr && session->GetNetSession()->GetState() == NetSession::kConnected)
        {
            if (inLobby())
                return session;
        }
        else
        {
            EndMatch(s_process.folder);
            if (FramesUntil(*manager, [&] { return !seated() || inLobby(); }, kBackInLobby) && inLobby())
                return manager->GetCurrentGameSession();
        }
    }
    // The LAN lobby's few ports are shared by every process of the machine (the joiner's search takes one too):
    // a host that finds them taken tries again until one is free. A joiner takes a few milliseconds to be seated;
    // one that a handler's messages left stuck on the way (a join of the session just retired that never ends,
    // a search that only lists that one) is not waited for: after a while (half a second when fuzzing, so that
    // such an input stays under libFuzzer's slow-input second) the joiner is asked to start afresh and the session
    // is hosted again.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(60.0 * kTimeScale);
    bool hosted = false;
    while (std::chrono::steady_clock::now() < end)
    {
        DestroyFixture();
        manager = CreateManager();
        if (manager != nullptr && manager->HostGame(kHT_LAN, false) == 0)
        {
            hosted = true;
            const double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
            if (FramesUntil(*manager, inLobby, std::min(kJoinerSeated, left)))
                return manager->GetCurrentGameSession();
            std::fclose(std::fopen(RejoinFlag(s_process.folder).c_str(), "w"));
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::fprintf(stderr, hosted ? "net_message_handlers: the joiner was not seated in the hosted session in time\n"
                                : "net_message_handlers: no LAN lobby port came free to host on\n");
    return nullptr;
}

// The lobby's session launched into a match both play; null when it does not start, the fixture then gone so that
// the next input makes it again. A match starts within a few frames; the wait ends at once when it no longer can
// (the session gone, no longer the host's, or lost: a handler's reply may take it away a frame or two after the
// lobby looked whole), so that such an input costs a rebuild, not the whole wait.
GameSession* RunningMatch(GameSession& session)
{
    SessionManager& manager = *SessionManager::Get();
    bool hopeless = false;
    auto running = [&]
    {
        const NetSession* net = manager.GetCurrentGameSession() == &session ? session.GetNetSession() : nullptr;
        if (net == nullptr || !net->IsHost() || net->GetState() < NetSession::kConnected ||
            net->GetState() == NetSession::kLost || net->GetState() == NetSession::kGameOver)
        {
            hopeless = true;
            return true;
        }
        if (session.GetGateway() == nullptr)
            (void)session.StartLaunch(0, 0);
        // Rows are consumed once both players' input of a tick is in: the joiner plays the match too.
        const DeterministicGateway* gateway = session.GetGateway();
        return gateway != nullptr && gateway->IsActive() && gateway->GetHumanQueue()->GetConsumed() > 2;
    };
    if (FramesUntil(manager, running, kFewFrames) && !hopeless)
        return &session;
    DestroyFixture();
    return nullptr;
}

// Each sender's copy of the message handled on the session; false when a handler ended the session (what
// follows would test nothing new). Aborts when a handler left the setup or the queue inconsistent.
bool HandleFromEverySender(GameSession& session, const uint8_t* data, size_t size)
{
    const u32 slots = session.GetSetup()->GetPlayerCount();
    const DeterministicGateway* gateway = session.GetGateway();
    const u32 columns = gateway != nullptr ? gateway->GetHumanQueue()->GetColumnCount() : 0;
    for (s32 sender = -1; sender <= 8; ++sender)
    {
        if (SessionManager::Get()->GetCurrentGameSession() != &session)
            return false;
        NetMessage* message = NetMessage::Deserialize(data, u32(size), 0, session.GetNetSession());
        if (message == nullptr)
            return true;
        message->SetSender(sender);
        message->Handle();
        delete message;
        if (session.GetSetup() == nullptr || session.GetSetup()->GetPlayerCount() != slots)
        {
            std::fprintf(stderr, "net_message_handlers: sender %d's message left the setup without its %u slots\n",
                         sender, slots);
            std::abort();
        }
        if (gateway != nullptr && session.GetGateway() == gateway &&
            gateway->GetHumanQueue()->GetColumnCount() != columns)
        {
            std::fprintf(stderr, "net_message_handlers: sender %d's message changed the input queue's %u columns\n",
                         sender, columns);
            std::abort();
        }
    }
    return true;
}

// Whether the last input left its match running, which then starts the next input's handling.
bool s_leftRunning = false;

// The match the last input left running, null when it left none or a handler has ended it since.
GameSession* LeftRunning()
{
    const bool left = std::exchange(s_leftRunning, false);
    SessionManager* manager = SessionManager::Get();
    GameSession* session = manager != nullptr ? manager->GetCurrentGameSession() : nullptr;
    const NetSession* net = session != nullptr ? session->GetNetSession() : nullptr;
    const DeterministicGateway* gateway = session != nullptr ? session->GetGateway() : nullptr;
    return left && net != nullptr && net->IsHost() && net->GetState() == NetSession::kInGame &&
                   session->GetSetup() != nullptr && gateway != nullptr && gateway->IsActive()
               ? session
               : nullptr;
}

// Made once, before the first input.
bool Started()
{
    static const bool s_started = StartProcess();
    return s_started;
}
} // namespace

// libFuzzer calls this before it starts a thread of its own, so the joiner is forked from a process of one thread;
// a replay of the corpus has none and starts at the first input. It also reads its flags after this call: the
// fixture starts and stops threads between inputs (each socket's service thread), and the leak check libFuzzer
// makes after an input, when it runs as one of them starts, takes that thread's exit record for lost memory (a
// report no rerun of the input repeats). Its per-input check is off; a leak still fails the run at the process's
// end, and the corpus replay under the test presets. Each input runs the frames of both sessions, whose code
// gives it tens of thousands of coverage features: the entropic schedule's bookkeeping over them cost libFuzzer
// more than the input itself, so this target fuzzes with the plain schedule unless its command line asks for the
// entropic one (a flag given there comes later and wins).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static std::vector<char*> s_arguments;
    s_arguments.assign(*argv, *argv + *argc);
    s_arguments.insert(s_arguments.begin() + (*argc > 0 ? 1 : 0), const_cast<char*>("-entropic=0"));
    s_arguments.push_back(const_cast<char*>("-detect_leaks=0"));
    s_arguments.push_back(nullptr);
    *argc = int(s_arguments.size() - 1);
    *argv = s_arguments.data();
    (void)Started();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A type without a message handles nothing in either state.
    if (!Started() || size > (1u << 16) || !NetMessageRegistry::IsRegistered(size > 0 ? data[0] : 0))
        return 0;
    // The last input's match still running: this input is handled in it first, then in the lobby, where the
    // fixture stays for the next input.
    if (GameSession* match = LeftRunning())
    {
        (void)HandleFromEverySender(*match, data, size);
        GameSession* lobby = Lobby(); // ends the match, or makes the fixture again when the handling broke it
        if (lobby == nullptr)
            std::abort();
        (void)HandleFromEverySender(*lobby, data, size);
        return 0;
    }
    GameSession* lobby = Lobby();
    if (lobby == nullptr)
        std::abort(); // the fixture itself failed: nothing would be tested
    if (!HandleFromEverySender(*lobby, data, size))
        return 0;
    GameSession* again = Lobby(); // made again when the lobby's handling broke it
    std::remove(EndFlag(s_process.folder).c_str()); // both are in their lobby: the next match is not ended
    GameSession* match = again != nullptr ? RunningMatch(*again) : nullptr;
    if (match == nullptr)
        return 0; // the lobby's handling left no match to start; the next input makes the fixture again
    // The match is left running for the next input.
    s_leftRunning = HandleFromEverySender(*match, data, size);
    return 0;
}
