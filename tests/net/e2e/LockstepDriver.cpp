// A headless player of network matches for the end-to-end check: the real session manager, a simulation of three
// empty worlds and a Lua script that plays the menus through the "setup" functions. With --pair it runs two of
// them (a host and a joiner script) in processes of their own over a fresh rendezvous folder and product tag,
// waits for both, and compares their checksum logs; --pair-joiner-killed runs a pair whose joiner ends its own
// process mid-match.
#include "app/SessionManagerCallbacks.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptLibraries.h"
#include "app/script/ScriptRegistration.h"
#include "core/EntityHandleTable.h"
#include "net/game/MapRegistry.h"
#include "net/game/SessionDialogs.h"
#include "net/game/SessionManager.h"
#include "net/lobby/NetLANLobby.h"
#include "net/lockstep/SetupData.h"
#include "net/session/NetSession.h"
#include "net/transport/NetSocket.h"
#include "net/transport/NetStartup.h"
#include "platform/service/PlatformService.h"
#include "sim/Component.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "tests/LanPorts.h"
#include "tests/platform/service/ChildProcess.h"
#include "tests/platform/service/TempFolder.h"

#include <lua.hpp>

#include <csignal>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::FILE* s_log = nullptr;
SimulationManager* s_sim = nullptr;

void LogLine(const std::string& line)
{
    if (s_log == nullptr)
        return;
    std::fprintf(s_log, "%s\n", line.c_str());
    std::fflush(s_log);
}

// The application: a line per notification; the end of the game returns the manager to its lobby.
class DriverApp final : public SessionManagerCallbacks
{
public:
    void LaunchGame(SetupData&) override { LogLine("launch"); }
    void OnGameBegun() override { LogLine("begun"); }
    void EndGame() override
    {
        LogLine("end");
        if (SessionManager* manager = SessionManager::Get())
            manager->Reset();
    }
    void OnGamePaused() override { LogLine("paused"); }
    void OnGameResumed() override { LogLine("resumed"); }
};

int ScriptTick(lua_State* state)
{
    SimWorld* main = s_sim != nullptr ? s_sim->GetWorld(0) : nullptr;
    lua_pushnumber(state, main != nullptr ? main->GetTickCounter() : 0);
    return 1;
}

int ScriptLog(lua_State* state)
{
    if (lua_gettop(state) == 1 && lua_isstring(state, 1))
        LogLine(lua_tostring(state, 1));
    return 0;
}

// Ends this process at once, as a kill from outside would: its connections close without a word.
int ScriptDie(lua_State*)
{
    std::fflush(nullptr);
    raise(SIGKILL);
    return 0;
}

// The error dialogs the manager has shown.
int s_errorDialogs = 0;
int ScriptErrorDialogs(lua_State* state)
{
    lua_pushnumber(state, s_errorDialogs);
    return 1;
}

// The players whose columns the current match's gateway has removed so far (0 without a match).
int ScriptRemovedPlayers(lua_State* state)
{
    SessionManager* manager = SessionManager::Get();
    GameSession* current = manager != nullptr ? manager->GetCurrentGameSession() : nullptr;
    const DeterministicGateway* gateway = current != nullptr ? current->GetGateway() : nullptr;
    int removed = 0;
    for (s32 player = 0; gateway != nullptr && player < 4; ++player)
        removed += gateway->IsRemoved(player) ? 1 : 0;
    lua_pushnumber(state, removed);
    return 1;
}

int RunPeer(const std::string& script, const std::string& folder, u32 tag, u64 identity, const std::string& logPath)
{
    s_log = std::fopen(logPath.c_str(), "w");
    PlatformServiceSettings settings;
    settings.rendezvousFolder = folder;
    settings.userId = identity;
    NetSetPlatformServiceSettings(settings);
    NetSetPlatformServiceEnabled(true);
    NetLANLobby::SetProductTag(tag);
    if (NetStartup() != 0)
        return 10;
    EntityHandleTable::Create();
    s_sim = new SimulationManager;
    s_sim->Initialize();
    for (s32 i = 0; i < 3; ++i)
    {
        s_sim->AddWorld(new SimWorld(i, nullptr));
        s_sim->GetWorld(u32(i))->Initialize();
    }
    LockstepServices services;
    services.stopAllSounds = [] { LogLine("sounds stopped"); };
    services.stopAllRumble = [] { LogLine("rumble stopped"); };
    DeterministicGateway::SetServices(services);
    // The driver has no dialog queue: each dialog is a log line, counted.
    SessionDialogs::Hooks dialogs;
    dialogs.queue = [](const char* title, const char* body, s32, SessionDialogs::Callback, void*, float)
    {
        ++s_errorDialogs;
        LogLine(std::string("dialog ") + title + ": " + body);
    };
    SessionDialogs::SetHooks(dialogs);
    DriverApp app;
    SessionSetupParams params;
    params.maxPlayers = 2;
    params.maxTeams = 2;
    params.flags &= ~u32(SessionSetupParams::kPolice);
    // A peer that the machine's load holds back for a second is not a lost one here; a killed one closes its
    // connections and is noticed at once.
    params.gameTimeout = 10;
    SessionManager* manager = SessionManager::Create(params, &app);
    if (manager == nullptr)
        return 11;
    // The maps both machines have, listed again before every host and join: the scripts pick map 7.
    MapRegistry::Create();
    MapRegistry::SetMapSource(
        [](MapRegistry& registry)
        {
            for (u32 id : {3u, 7u})
            {
                LevelInfo level;
                level.LevelID = id;
                registry.AddMap(level);
            }
        });

    Script_RegisterFunctions();
    SessionManager::RegisterScriptFunctions();
    lua_State* state = Lua::NewState();
    Lua::RunOpeners(state, Lua::GetGameOpeners());
    lua_register(state, "tick", &ScriptTick);
    lua_register(state, "log", &ScriptLog);
    lua_register(state, "die", &ScriptDie);
    lua_register(state, "errorDialogs", &ScriptErrorDialogs);
    lua_register(state, "removedPlayers", &ScriptRemovedPlayers);
    // The scripts load what they share from their own folder.
    const size_t slash = script.rfind('/');
    lua_pushstring(state, slash == std::string::npos ? "." : script.substr(0, slash).c_str());
    lua_setglobal(state, "scriptFolder");
    lua_State* thread = lua_newthread(state);
    if (luaL_loadfile(thread, script.c_str()) != 0)
    {
        std::fprintf(stderr, "%s\n", lua_tostring(thread, -1));
        return 12;
    }

    int result = 13;
    const DeterministicGateway* gateway = nullptr;
    u32 logged = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    // The sessions' clocks follow the wall clock (at most a tenth of a second a frame), so their deadlines never
    // run ahead of the other process; the worlds step a tick's period a frame, as fast as the input lets them.
    auto last = std::chrono::steady_clock::now();
    for (int frame = 0; frame < 100000 && std::chrono::steady_clock::now() < end; ++frame)
    {
        const auto frameStart = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double>(frameStart - last).count();
        last = frameStart;
        manager->Update(float(elapsed < 0.1 ? elapsed : 0.1));
        s_sim->Update(SimWorld::GetDefaultPeriod());
        GameSession* current = manager->GetCurrentGameSession();
        const DeterministicGateway* now = current != nullptr ? current->GetGateway() : nullptr;
        if (now != gateway)
        {
            gateway = now;
            logged = 0;
        }
        for (; gateway != nullptr && logged < gateway->GetSentChecksums().Count(); ++logged)
        {
            const auto& record = gateway->GetSentChecksums()[logged];
            char line[64];
            std::snprintf(line, sizeof(line), "checksum %d %08x", record.tick, record.checksum);
            LogLine(line);
        }
        const int status = lua_resume(thread, 0);
        if (status == 0)
        {
            result = 0;
            break;
        }
        if (status != LUA_YIELD)
        {
            LogLine(std::string("script error: ") + lua_tostring(thread, -1));
            result = 14;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (GameSession* current = manager->GetCurrentGameSession())
        if (current->GetNetSession() != nullptr)
            current->GetNetSession()->Leave();
    lua_close(state);
    SessionManager::Destroy();
    NetSocket::Destroy();
    delete s_sim;
    Component::FlushPendingDestroys();
    EntityHandleTable::Destroy();
    NetShutdown();
    std::fclose(s_log);
    return result;
}

std::vector<std::string> Lines(const std::string& path, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, prefix.size(), prefix) == 0)
            lines.push_back(line);
    return lines;
}

// Runs the host and the joiner script in processes of their own and compares their checksum logs. With
// `joinerKilled` the joiner's script ends its process mid-match: the host's must still end its match by itself.
int RunPair(const std::string& hostScript, const std::string& joinScript, bool joinerKilled)
{
    TempFolder folder;
    const std::string path = folder.Path();
    const u32 tag = 0x51000000u | (u32(getpid()) & 0xFFFFFFu);
    // Both processes inherit lobby ports of this run's own.
    NetLANLobby::SetFirstPort(FreeLanFirstPort());
    ChildProcess host;
    ChildProcess joiner;
    if (!host.Start([&] { return RunPeer(hostScript, path, tag, 76561000000004001ull, path + "/host.log"); }, 170) ||
        !joiner.Start([&] { return RunPeer(joinScript, path, tag, 76561000000004002ull, path + "/join.log"); }, 170))
        return 2;
    const int hostResult = host.Wait();
    const int joinResult = joiner.Wait();
    const auto hostChecks = Lines(path + "/host.log", "checksum");
    const auto joinChecks = Lines(path + "/join.log", "checksum");
    for (const char* name : {"/host.log", "/join.log"})
        for (const std::string& line : Lines(path + name, ""))
            if (line.compare(0, 8, "checksum") != 0)
                std::printf("%s %s\n", name + 1, line.c_str());
    std::printf("host %d, joiner %d, checksums %zu and %zu\n", hostResult, joinResult, hostChecks.size(),
                joinChecks.size());
    // A killed joiner has no exit code; it was killed only when it logged so.
    const bool joinerEnded = joinerKilled ? joinResult == -1 && !Lines(path + "/join.log", "killed at").empty()
                                          : joinResult == 0;
    if (hostResult != 0 || !joinerEnded)
        return 3;
    // Both ran the match to tick 600 (the killed joiner to tick 300): a checkpoint every 30 ticks, equal where
    // both have them.
    const size_t common = hostChecks.size() < joinChecks.size() ? hostChecks.size() : joinChecks.size();
    if (hostChecks.size() < 20 || common < (joinerKilled ? 8u : 20u))
        return 4;
    for (size_t i = 0; i < common; ++i)
        if (hostChecks[i] != joinChecks[i])
        {
            std::printf("differ: %s / %s\n", hostChecks[i].c_str(), joinChecks[i].c_str());
            return 5;
        }
    if (Lines(path + "/host.log", "in lobby").empty() || (!joinerKilled && Lines(path + "/join.log", "in lobby").empty()))
        return 6;
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && (std::string(argv[1]) == "--pair" || std::string(argv[1]) == "--pair-joiner-killed"))
        return RunPair(argv[2], argv[3], std::string(argv[1]) == "--pair-joiner-killed");
    if (argc == 6)
        return RunPeer(argv[1], argv[2], u32(std::stoul(argv[3])), std::stoull(argv[4]), argv[5]);
    std::fprintf(stderr, "usage: lockstep_driver --pair[-joiner-killed] HOST.lua JOIN.lua | SCRIPT FOLDER TAG "
                         "IDENTITY LOG\n");
    return 2;
}
