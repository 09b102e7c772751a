#include "programs/ProgramGame.h"

#include "app/AppSettings.h"
#include "app/SessionManagerCallbacks.h"
#include "app/script/ScriptLibraries.h"
#include "core/Log.h"
#include "game/rules/GameRules.h"
#include "game/rules/MapRegistry.h"
#include "net/game/QuillSession.h"
#include "net/game/SessionManager.h"
#include "net/lockstep/SetupData.h"
#include "net/transport/NetStartup.h"
#include "resources/File.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// The session manager's notifications: the rules object does the game's work, so the program
// only reports them.
class ProgramSessionCallbacks final : public SessionManagerCallbacks
{
public:
    void LaunchGame(SetupData& setup) override
    {
        Log::Get().Printf(kLogGame, kLogTrace, "game launched with %d human player(s)", setup.CountHumanPlayers());
    }
    void OnGameBegun() override { Log::Get().Printf(kLogGame, kLogTrace, "game begun"); }
    void EndGame() override { Log::Get().Printf(kLogGame, kLogTrace, "game ended"); }
    void OnGamePaused() override {}
    void OnGameResumed() override {}
};

ProgramSessionCallbacks s_sessionCallbacks;
bool s_netStarted = false;

const char* const kLevelListPath = "Data/Config/Levels.txt";

bool ReadLevelList()
{
    File* file = File::Open(kLevelListPath, File::kDataRoot, File::kRead);
    if (file == nullptr)
    {
        Log::Get().Printf(kLogGame, kLogWarning, "level list \"%s\": absent", kLevelListPath);
        return false;
    }
    Array<u8> bytes(MemoryTag::Gameplay);
    const bool read = File::ReadAll(bytes, file);
    delete file;
    if (!read)
    {
        Log::Get().Printf(kLogGame, kLogError, "level list \"%s\": not read", kLevelListPath);
        return false;
    }
    const std::string text(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
    return ProgramGame::AddLevels(text.c_str());
}

// Updates the manager with no time passing until it has a current game session.
GameSession* WaitForSession(SessionManager& manager)
{
    for (int i = 0; i < 100 && manager.GetCurrentGameSession() == nullptr; ++i)
        manager.Update(0.0f);
    return manager.GetCurrentGameSession();
}

bool StartLocalGame(SessionManager& manager, const AppSettings& settings)
{
    const s32 hosted = manager.HostGame(0, false);
    if (hosted != 0)
    {
        Log::Get().Printf(kLogGame, kLogError, "local game: hosting failed (%d)", hosted);
        return false;
    }
    GameSession* session = WaitForSession(manager);
    if (session == nullptr)
    {
        Log::Get().Printf(kLogGame, kLogError, "local game: no session");
        return false;
    }
    session->SetMap(u32(settings.DefaultLevel));
    session->SetMission(settings.DefaultMission);
    session->AssignTeam(0, 0);
    session->SetSlot(1, settings.test.enemyFaction == 0 ? kSlotComputer : kSlotComputerFlagged);
    session->AssignTeam(1, 1);
    for (s32 k = 0; k < settings.test.extraAIAvatarsPerTeam; ++k)
    {
        session->SetSlot(2 + k, kSlotComputerFlagged);
        session->AssignTeam(1, 2 + k);
    }
    Log::Get().Printf(kLogGame, kLogAlways, "local game: map %d, mission %d", settings.DefaultLevel,
                      settings.DefaultMission);
    if (!session->StartLaunch(manager.GetParams().inputDelay, manager.GetParams().flags))
    {
        Log::Get().Printf(kLogGame, kLogError, "local game: the match did not start");
        return false;
    }
    return true;
}
} // namespace

bool ProgramGame::AddLevels(const char* text)
{
    MapRegistry* registry = MapRegistry::Get();
    if (registry == nullptr)
        return false;
    u32 lineNumber = 0;
    for (const char* line = text; *line != 0;)
    {
        const char* end = std::strchr(line, '\n');
        const std::string row(line, end != nullptr ? size_t(end - line) : std::strlen(line));
        line = end != nullptr ? end + 1 : line + row.size();
        ++lineNumber;
        const size_t first = row.find_first_not_of(" \t\r");
        if (first == std::string::npos || row[first] == '#')
            continue;
        char* afterId = nullptr;
        const unsigned long id = std::strtoul(row.c_str() + first, &afterId, 10);
        const size_t pathStart = row.find_first_not_of(" \t", size_t(afterId - row.c_str()));
        const size_t pathEnd = row.find_last_not_of(" \t\r");
        if (afterId == row.c_str() + first || id > 0xFFFFFFFFul || pathStart == std::string::npos ||
            pathStart == size_t(afterId - row.c_str()) || row.find_first_of(" \t", pathStart) <= pathEnd)
        {
            Log::Get().Printf(kLogGame, kLogError, "level list: line %u is not \"<id> <path>\"", lineNumber);
            return false;
        }
        LevelInfo level;
        level.LevelID = u32(id);
        level.ResourcePath.Assign(row.substr(pathStart, pathEnd + 1 - pathStart).c_str());
        registry->AddMap(level);
    }
    return true;
}

bool ProgramGame::StartConfiguredGame(const AppSettings& settings)
{
    // The missions' script objects live in the game's script state.
    GameRules::SetScriptState(Lua::GetGameState());
    if (SessionManager::Get() == nullptr)
    {
        if (!s_netStarted)
        {
            s_netStarted = NetStartup() == 0;
            if (!s_netStarted)
                return false;
        }
        if (MapRegistry::Get() == nullptr)
        {
            MapRegistry::Create();
            (void)ReadLevelList();
        }
        QuillSessionManager::Register();
        SessionSetupParams params;
        params.classPrefix.Assign("Quill");
        params.maxPlayers = settings.net.maxPlayers;
        params.maxTeams = settings.net.maxTeams;
        params.gameTimeout = settings.net.gameTimeout;
        params.loadTimeout = settings.net.loadTimeout;
        params.gameName = settings.net.gameName;
        (void)SessionManager::Create(params, &s_sessionCallbacks);
    }
    SessionManager* manager = SessionManager::Get();
    if (manager == nullptr)
        return false;
    switch (settings.test.netMode)
    {
    case 0:
        return StartLocalGame(*manager, settings);
    default:
        Log::Get().Printf(kLogGame, kLogWarning, "netMode %d: only local games start yet", settings.test.netMode);
        return true;
    }
}

void ProgramGame::Update(float dt)
{
    if (SessionManager* manager = SessionManager::Get())
        manager->Update(dt);
}

void ProgramGame::End()
{
    // The running game's rules end first, so the level and its players go before the sessions.
    if (SessionManager* manager = SessionManager::Get())
        if (GameSession* session = manager->GetCurrentGameSession())
        {
            session->EndRules();
            session->DestroyRules();
        }
    SessionManager::Destroy();
    MapRegistry::Destroy();
    GameRules::SetScriptState(nullptr);
    if (s_netStarted)
    {
        NetShutdown();
        s_netStarted = false;
    }
}
