#include "programs/ProgramGame.h"

#include "app/AppGameLayer.h"
#include "app/AppLayers.h"
#include "app/AppSettings.h"
#include "app/ControlRemapping.h"
#include "app/CrashHandling.h"
#include "app/SavingIndicator.h"
#include "app/script/ScriptLibraries.h"
#include "audio/Audio.h"
#include "core/BuildStamp.h"
#include "core/Log.h"
#include "core/Thread.h"
#include "cutscene/CutsceneManager.h"
#include "game/battle/Battle.h"
#include "game/hud/QuillHUD.h"
#include "game/profile/ModalDialog.h"
#include "game/profile/ProfileSaves.h"
#include "game/rules/GameEnums.h"
#include "game/rules/GameRules.h"
#include "net/game/MapRegistry.h"
#include "game/rules/QuillRules.h"
#include "input/Input.h"
#include "input/camera/CameraManager.h"
#include "input/config/ControllerConfig.h"
#include "input/config/PlayerInputTable.h"
#include "net/game/QuillSession.h"
#include "net/game/SessionDialogs.h"
#include "net/game/SessionManager.h"
#include "net/lobby/NetLANLobby.h"
#include "net/lockstep/DeterministicGateway.h"
#include "net/lockstep/SetupData.h"
#include "net/platform/DebugSessionManager.h"
#include "net/platform/RichPresence.h"
#include "net/session/NetQualitySettings.h"
#include "net/session/NetSession.h"
#include "net/transport/NetSocket.h"
#include "net/transport/NetStartup.h"
#include "platform/service/PlatformService.h"
#include "reflection/WorldType.h"
#include "resources/File.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "ui/FlashManager.h"
#include "ui/localization/SystemLineCodes.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
const char* const kLevelListPath = "Data/Config/Levels.txt";
// A client's search for a session to join waits this long at most.
constexpr u32 kJoinWaitSteps = 500;
constexpr u32 kJoinStepMs = 10;
// What a join waits past the link's own deadline for the host's welcome.
constexpr double kJoinWelcomeSeconds = 2.0;

bool ReadLevelList()
{
    // Optional beside the level list resources.
    if (!File::ExistsAt(File::kDataRoot, kLevelListPath))
        return true;
    File* file = File::Open(kLevelListPath, File::kDataRoot, File::kRead);
    if (file == nullptr)
    {
        Log::Get().Printf(kLogGame, kLogError, "level list \"%s\": not opened", kLevelListPath);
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

// Every level list resource of the data folder, in row order, into the registry.
void ReadLevelListResources(MapRegistry& registry)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (rows == nullptr)
        return;
    RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::LevelList);
    Array<u32> handles(MemoryTag::Gameplay);
    (void)rows->CollectHandles(handles, type);
    for (const u32 handle : handles)
    {
        const u32 row = RsHandleWord::ToRow(handle);
        if (const auto* list = static_cast<const LevelList*>(rows->AcquireBlocking(row, type)))
            registry.AddMaps(*list);
        else
            Log::Get().Printf(kLogGame, kLogError, "level list \"%s\": not read", rows->GetResourceName(row));
        rows->Release(row, type);
    }
}

// The level list resources, then "Data/Config/Levels.txt" when present.
void ListLevels(MapRegistry& registry)
{
    ReadLevelListResources(registry);
    (void)ReadLevelList();
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
String ToUtf8(const WString& text)
{
    std::string out;
    for (const char16_t* p = text.CStr(); *p != 0; ++p)
    {
        u32 c = *p;
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF)
        {
            c = 0x10000 + ((c - 0xD800) << 10) + (u32(p[1]) - 0xDC00);
            ++p;
        }
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        if (c < 0x80)
            out += char(c);
        else if (c < 0x800)
        {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
        else
        {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return String(out.c_str());
}

// The default controls of the game's options: the keyboard's and the game pads' configurations
// become the input manager's defaults for their kind of device.
void ApplyDefaultControls()
{
    static const char* const s_keyboard = "Gameplay/Controls/DefaultKeyboard.Ctrls";
    static const char* const s_gamepad = "Gameplay/Controls/DefaultGamepad.Ctrls";
    if (const ControllerConfig* keyboard = ControllerConfig::Load(s_keyboard))
        Input::Get().SetDefaultKeyboardConfig(*keyboard);
    else
        Log::Get().Printf(kLogGame, kLogWarning, "no controls \"%s\"", s_keyboard);
    if (const ControllerConfig* gamepad = ControllerConfig::Load(s_gamepad))
        Input::Get().SetDefaultGamepadConfig(*gamepad);
    else
        Log::Get().Printf(kLogGame, kLogWarning, "no controls \"%s\"", s_gamepad);
    Input::Get().RemapActiveDevice();
}

class ProgramGameLayer final : public AppGameLayer
{
public:
    bool CreateSessionManager(const AppSettings& settings, u64 lobbyToJoin, SessionManagerCallbacks* callbacks) override
    {
        CutsceneManager::SetSkipDelayEnabled(settings.EnableCutsceneSkipDelay);
        m_perturbTick = settings.test.perturbTick;
        m_logLocalChecksums = settings.test.logSimChecksums;
        // The missions' script objects live in the game's script state.
        GameRules::SetScriptState(Lua::GetGameState());
        if (SessionManager::Get() != nullptr)
            return true;
        if (!m_netStarted)
        {
            StartPlatformService(settings.net);
            m_netStarted = NetStartup() == 0;
            if (!m_netStarted)
                return false;
        }
        if (MapRegistry::Get() == nullptr)
        {
            MapRegistry::Create();
            ListLevels(*MapRegistry::Get());
        }
        // Every session starts from the level lists again.
        MapRegistry::SetMapSource(&ListLevels);
        // The session's profile keeps the game's saves and options, loaded on "Profile Init".
        ProfileSaves::Register();
        QuillSessionManager::Register();
        RegisterSessionHooks();
        SessionSetupParams params;
        params.classPrefix.Assign("Quill");
        params.maxPlayers = settings.net.maxPlayers;
        params.maxTeams = settings.net.maxTeams;
        params.gameTimeout = settings.net.gameTimeout;
        params.loadTimeout = settings.net.loadTimeout;
        params.buildNumberA = BuildStamp::GetBuildNumber();
        params.buildNumberB = BuildStamp::GetChangeNumber();
        params.gameName = settings.net.gameName;
        params.connectLobby = lobbyToJoin;
        u32 flags = 0;
        flags |= settings.net.NatFilter ? SessionSetupParams::kNatFilter : 0u;
        flags |= settings.net.Police ? SessionSetupParams::kPolice : 0u;
        flags |= settings.net.HostRelay ? SessionSetupParams::kHostRelay : 0u;
        flags |= settings.net.ClientServer ? SessionSetupParams::kClientServer : 0u;
        flags |= settings.net.bEnableBackgroundChecksum ? SessionSetupParams::kSyncTracing : 0u;
        flags |= settings.net.SkillFilter ? SessionSetupParams::kSkillFilter : 0u;
        flags |= settings.autoHD ? SessionSetupParams::kAutoHD : 0u;
        flags |= settings.demoMode ? SessionSetupParams::kDemoMode : 0u;
        flags |= settings.net.bWriteStats ? SessionSetupParams::kWriteStats : 0u;
        flags |= settings.net.bTelemetry ? SessionSetupParams::kTelemetry : 0u;
        flags |= settings.net.SyncdInputDelay ? SessionSetupParams::kSyncedInputDelay : 0u;
        params.flags = flags;
        params.recordMode = settings.record.mode;
        params.recordDirectory = settings.record.directory;
        params.playbackFile = settings.record.playbackFilename;
        NetQualitySettings::Get().Load(settings.net);
        if (SessionManager::Create(params, callbacks) == nullptr)
            return false;
        ApplyDefaultControls();
        return true;
    }

    void DestroySessionManager() override { ProgramGame::End(); }

    // The session layer's dialogs go to the game's modal dialog queue; a fault of the main thread writes the
    // platform's dump and closes the current session's recording.
    static void RegisterSessionHooks()
    {
        SessionDialogs::Hooks dialogs;
        dialogs.queue = &ModalDialogs::Queue;
        dialogs.clear = [] { ModalDialogs::Clear(); };
        SessionDialogs::SetHooks(dialogs);
        CrashHandling::GuardHooks guard;
        guard.writeServiceDump = [](int signal, const void*, u32) { NetWriteMiniDump(u32(signal), nullptr); };
        guard.closeSessionRecording = []
        {
            const SessionManager* manager = SessionManager::Get();
            if (GameSession* session = manager != nullptr ? manager->GetCurrentGameSession() : nullptr)
                session->CloseRecording();
        };
        CrashHandling::SetGuardHooks(guard);
    }
    bool HasSessionManager() const override { return SessionManager::Get() != nullptr; }

    // The remote debug interface, when the settings turn it on: its server listens and announces on the loopback
    // (DebugInterfaceSettings' defaults); what clients send is queued and nothing runs it.
    void StartDebugService(const AppSettings& settings) override
    {
        if (!settings.net.debugInterface || m_debug != nullptr)
            return;
        // The listener and the discovery group's interface, and where the start-up is announced.
        NetSetBindAddress(AddressSetting("net.bindAddress", settings.net.bindAddress, "127.0.0.1"));
        DebugInterfaceSettings debug;
        debug.announceAddress = AddressSetting("net.debugAnnounce", settings.net.debugAnnounce, "127.255.255.255");
        m_debug = DebugSessionManagerImpl::Create(debug);
        if (m_debug->HasFailed())
            Log::Get().Printf(kLogNet, kLogWarning, "debug service: its sockets could not be opened");
        else
            Log::Get().Printf(kLogAlways, kLogTrace, "Start-up: debug service on port %u", u32(m_debug->GetTcpPort()));
    }
    void StopDebugService() override
    {
        delete m_debug;
        m_debug = nullptr;
    }
    bool HasDebugService() const override { return m_debug != nullptr; }
    bool PollDebugConnection() override { return m_debug == nullptr || m_debug->HasClients(); }
    // While the start-up waits, the default channel's traces reach the debugger too; once the start-up is done,
    // the debugger hears the value notice 0.
    void SetDebugServiceWaiting(bool waiting) override
    {
        if (m_debug == nullptr)
            return;
        if (waiting)
            Log::Get().SetThreshold(kLogDefault, 3);
        else
            m_debug->SendValue(0);
    }

    void UpdateSessionManager(float dt) override
    {
        if (SessionManager* manager = SessionManager::Get())
            manager->Update(dt);
        LogSentChecksums();
        ApplyPerturbation();
    }

    // The sessions (with them the profile's saves) and the current session's presence advance once a
    // frame; the saving indicator shows while the saves write.
    void UpdateRichPresence(float dt) override
    {
        UpdateSessionManager(dt);
        if (auto* session = dynamic_cast<QuillSession*>(Session()))
            session->UpdateRichPresence(dt);
        const ProfileSaves* saves = ProfileSaves::GetActive();
        const bool saving = saves != nullptr && saves->IsSaving();
        if (saving != m_indicatorSaving)
        {
            m_indicatorSaving = saving;
            SavingIndicator::OnSaving(saving);
            Log::Get().Printf(kLogAlways, kLogTrace, "Game: saving indicator %s", saving ? "shown" : "hidden");
        }
    }

    bool HasCurrentSession() const override { return Session() != nullptr; }

    bool IsJoiningInvitedLobby() const override
    {
        const SessionManager* manager = SessionManager::Get();
        return manager != nullptr && manager->GetLobbyState() == 1;
    }

    const char* DescribeSessionError(s32 code) const override { return NetSession::DescribeError(code); }

    bool WasMatchLost() const override
    {
        const SessionManager* manager = SessionManager::Get();
        return manager != nullptr && manager->WasMatchLost();
    }

    s32 Host(bool network) override
    {
        SessionManager* manager = SessionManager::Get();
        return manager != nullptr ? manager->HostGame(network ? 1u : 0u, false) : 2;
    }

    bool Join() override
    {
        SessionManager* manager = SessionManager::Get();
        if (manager == nullptr)
            return false;
        // The LAN lobby's few ports are shared by every process of the machine: a search that finds them all
        // taken starts again once one is free, within the search's wait.
        u32 searchStep = 0;
        for (; !manager->FindGames(1); ++searchStep)
        {
            if (searchStep == kJoinWaitSteps)
            {
                Log::Get().Printf(kLogGame, kLogWarning,
                                  "client game: the search did not start (no LAN lobby port came free in %.0f s)",
                                  kJoinWaitSteps * kJoinStepMs / 1000.0);
                return false;
            }
            Thread::Sleep(kJoinStepMs);
        }
        for (; searchStep < kJoinWaitSteps && manager->IsSearching() && manager->GetNumGames() == 0; ++searchStep)
        {
            manager->Update(float(kJoinStepMs) / 1000.0f);
            Thread::Sleep(kJoinStepMs);
        }
        if (manager->GetNumGames() == 0)
        {
            Log::Get().Printf(kLogGame, kLogWarning, "client game: the search found no session");
            return false;
        }
        if (const s32 error = manager->JoinGame(0); error != 0)
        {
            Log::Get().Printf(kLogGame, kLogWarning, "client game: the join was refused (error %d: %s)", error,
                              NetSession::DescribeError(error));
            return false;
        }
        // The join waits as long as the link may take to connect, and a moment more for the host's welcome; the
        // updates run on the real time that passes, so the link's deadline is the one that ends a join that stalls.
        const double limit = NetSocket::kConnectTimeout + kJoinWelcomeSeconds;
        double waited = 0.0;
        auto last = std::chrono::steady_clock::now();
        while (manager->GetCurrentGameSession() == nullptr && waited < limit)
        {
            const GameSession* top = manager->GetTopSession();
            const NetSession* net = top != nullptr ? top->GetNetSession() : nullptr;
            if (net == nullptr || net->GetState() == NetSession::kFailed || net->GetState() == NetSession::kIdle)
            {
                if (net != nullptr && net->GetState() == NetSession::kFailed)
                    Log::Get().Printf(kLogGame, kLogWarning, "client game: the join failed after %.1f s (error %d: %s)",
                                      waited, net->GetError(), NetSession::DescribeError(net->GetError()));
                else
                    Log::Get().Printf(kLogGame, kLogWarning, "client game: the join failed after %.1f s (%s)", waited,
                                      net == nullptr ? "the session was closed" : NetSession::DescribeWait(net->GetState()));
                return false;
            }
            Thread::Sleep(kJoinStepMs);
            const auto now = std::chrono::steady_clock::now();
            const double step = std::min(std::chrono::duration<double>(now - last).count(), 0.1);
            last = now;
            waited += step;
            manager->Update(float(step));
        }
        if (manager->GetCurrentGameSession() == nullptr)
        {
            const GameSession* top = manager->GetTopSession();
            const NetSession* net = top != nullptr ? top->GetNetSession() : nullptr;
            Log::Get().Printf(kLogGame, kLogWarning, "client game: the join did not complete within %.0f s (%s)", limit,
                              net != nullptr ? NetSession::DescribeWait(net->GetState()) : "the session was closed");
        }
        return manager->GetCurrentGameSession() != nullptr;
    }

    s32 GetPlayerCount() const override
    {
        GameSession* session = Session();
        return session != nullptr && session->GetSetup() != nullptr ? s32(session->GetSetup()->GetPlayerCount()) : 0;
    }

    // The session ignores a map the level list does not hold: the log names it once, with the ids the list has.
    void SetMap(s32 mapId) override
    {
        const MapRegistry* registry = MapRegistry::Get();
        if (mapId != 0 && (registry == nullptr || registry->FindVisibleMap(u32(mapId)) == nullptr))
        {
            const GameSession* session = Session();
            const GameSetupData* game = session != nullptr && session->GetSetup() != nullptr
                                            ? session->GetSetup()->GetGame()
                                            : nullptr;
            const u32 kept = game != nullptr ? game->mapId : 0u;
            Log::Get().Printf(kLogGame, kLogError, "no level has the id %d in the level list (%s): %s", mapId,
                              MapRegistry::DescribeIds().CStr(),
                              kept != 0 ? "the game keeps its level" : "the game has no level");
        }
        if (GameSession* session = Session())
            session->SetMap(u32(mapId));
    }

    void SetMission(s32 missionId) override
    {
        if (GameSession* session = Session())
            session->SetMission(missionId);
    }

    // A file the lists do not hold is listed under a fresh id, so the loaders still reach it by its path.
    void SetLevelFile(const char* file) override
    {
        GameSession* session = Session();
        if (session != nullptr && file != nullptr && *file != 0)
            session->SetMapFile(file);
    }

    void SetMissionFile(const char* file) override
    {
        GameSession* session = Session();
        if (session == nullptr || file == nullptr || *file == 0)
            return;
        if (!KnowsMissionFile(file))
            Log::Get().Printf(kLogGame, kLogWarning, "mission \"%s\" is in no mission list: it is listed under a new id",
                              file);
        session->SetMissionFile(file);
    }

    bool KnowsLevelFile(const char* file) const override
    {
        const MapRegistry* registry = MapRegistry::Get();
        return registry != nullptr && file != nullptr && *file != 0 && registry->HasMap(file);
    }

    bool KnowsMissionFile(const char* file) const override
    {
        const MapRegistry* registry = MapRegistry::Get();
        return registry != nullptr && file != nullptr && registry->HasMission(file);
    }

    void SetSlot(s32 player, s32 kind) override
    {
        if (GameSession* session = Session())
            session->SetSlot(player, kind);
    }

    void AssignTeam(s32 team, s32 player) override
    {
        if (GameSession* session = Session())
            session->AssignTeam(team, player);
    }

    void SetSaveName(const char* name) override
    {
        if (GameSession* session = Session())
            if (SetupData* setup = session->GetSetup())
                setup->SetSaveName(name);
    }

    bool StartMatch() override
    {
        SessionManager* manager = SessionManager::Get();
        GameSession* session = Session();
        return manager != nullptr && session != nullptr &&
               session->StartLaunch(manager->GetParams().inputDelay, manager->GetParams().flags);
    }

    bool IsGameRunning() const override
    {
        GameSession* session = Session();
        return session != nullptr && session->GetRules() != nullptr;
    }

    // Pause or Start on the active device, unless the game's scripts switched pausing off; the
    // player input keeps a single pause press, so the counters never differ.
    bool TakePausePress(bool& countersDiffer) override
    {
        countersDiffer = false;
        const QuillRules* rules = QuillRules::GetCurrentQuill();
        if (rules != nullptr && !rules->IsPauseEnabled())
            return false;
        const PlayerInput& input = Input::Get().GetActivePlayerInput();
        return input.WasPressed(kBI_Pause) || input.WasPressed(kBI_UI_Start);
    }

    bool TakePauseRequest() override
    {
        QuillRules* rules = QuillRules::GetCurrentQuill();
        return rules != nullptr && rules->TakePauseRequest();
    }

    s32 GetInterfaceState() const override
    {
        const QuillRules* rules = QuillRules::GetCurrentQuill();
        return rules != nullptr ? rules->GetInGameGuiState() : s32(kInGameModalGUIState_Hidden);
    }

    // Every screen name opens the pause state, which holds a pause of the session until left.
    void OpenScreen(const char* name) override
    {
        (void)name;
        QuillRules* rules = QuillRules::GetCurrentQuill();
        GameSession* session = Session();
        if (rules == nullptr || rules->GetInGameGuiState() != kInGameModalGUIState_Hidden)
            return;
        rules->SetInGameGuiState(kInGameModalGUIState_Pause);
        if (session != nullptr && !m_screenPaused)
        {
            session->PushPause(-1.0f);
            m_screenPaused = true;
        }
        Log::Get().Printf(kLogGame, kLogTrace, "the pause screen opened");
    }

    void LeaveInterface() override
    {
        if (QuillRules* rules = QuillRules::GetCurrentQuill())
            rules->SetInGameGuiState(kInGameModalGUIState_Hidden);
        if (m_screenPaused)
        {
            if (GameSession* session = Session())
                session->PopPause(false);
            m_screenPaused = false;
        }
    }

    void ResetHud() override
    {
        if (QuillHUD* hud = QuillHUD::GetLocalPlayerHud())
            hud->Reset();
    }

    void DisplayHud() override
    {
        if (QuillHUD* hud = QuillHUD::GetLocalPlayerHud())
            hud->Display();
    }

    // Listed only once a HUD movie exists: the HUD opens its movies on its first display, a few
    // frames into the game. The list refuses a movie twice, so a HUD whose movies were opened
    // again (a level change resets it) is listed anew.
    void ListHudForUpdate(bool listed) override
    {
        GameRules* rules = GameRules::GetCurrent();
        FlashManager* flash = FlashManager::Get();
        if (rules == nullptr || flash == nullptr || (!listed && !rules->IsHudListed()))
            return;
        const QuillHUD* hud = QuillHUD::GetLocalPlayerHud();
        DUIMovieInstance* movie = hud != nullptr ? hud->GetHudMovie() : nullptr;
        if (movie == nullptr && hud != nullptr)
            movie = hud->GetBattleHudMovie();
        if (listed && movie == nullptr)
            return;
        if (movie != nullptr)
            (void)(listed ? flash->AddToUpdateList(movie) : flash->RemoveFromUpdateList(movie));
        rules->SetHudListed(listed);
    }

    bool IsGameRunningWithPlayers() const override
    {
        GameRules* rules = GameRules::GetCurrent();
        return IsGameRunning() && rules != nullptr && rules->GetPlayerSlotCount() > 0;
    }

    void EndRules() override
    {
        if (GameSession* session = Session())
            if (session->GetRules() != nullptr)
            {
                WriteQueuedSaves();
                session->EndRules();
                session->DestroyRules();
            }
    }

    bool OfferInputEvent(const AppInputEvent& event) override
    {
        GameSession* session = Session();
        GameRules* rules = GameRules::GetCurrent();
        return session != nullptr && session->GetGateway() != nullptr && rules != nullptr &&
               rules->HandleInputEvent(event);
    }

    void SaveSuspendState() override
    {
        if (GameRules* rules = GameRules::GetCurrent())
            rules->SaveSuspendState();
    }

    bool IsLockstepWithJoinedPlayers() const override
    {
        GameSession* session = Session();
        const DeterministicGateway* gateway = session != nullptr ? session->GetGateway() : nullptr;
        return gateway != nullptr && session->IsNetworked() && gateway->GetHumanCount() > 1;
    }

    // The active device's slot (the first while none is active) reads as idle while frozen.
    void FreezeLocalPlayerInput(bool frozen) override
    {
        if (frozen == m_inputFrozen)
            return;
        Input& input = Input::Get();
        const s32 active = input.GetActiveSlot();
        InputSlot* slot = input.GetSlot(active >= 0 ? active : 0);
        if (frozen && slot == nullptr)
            return;
        if (slot != nullptr)
            slot->BlockCount += frozen ? 1 : (slot->BlockCount > 0 ? -1 : 0);
        m_inputFrozen = frozen;
    }

    void StopGatewayForLevelLoad() override
    {
        GameSession* session = Session();
        DeterministicGateway* gateway = session != nullptr ? session->GetGateway() : nullptr;
        if (gateway == nullptr)
            return;
        session->PopPause(true);
        // Marks the match stopped and silences it; nothing when the match is not under way.
        gateway->EndMatch(false);
    }

    void QuitThroughGateway(bool save) override
    {
        GameSession* session = Session();
        DeterministicGateway* gateway = session != nullptr ? session->GetGateway() : nullptr;
        // Nothing to quit while no match is under way or pending and no human plays in it.
        if (gateway == nullptr || (!gateway->IsActive() && !gateway->IsStartPending()) || gateway->GetHumanCount() <= 0)
            return;
        if (save && IsGameRunning())
        {
            AutoSave("auto.sav");
            WriteQueuedSaves();
        }
        Log::Get().Printf(kLogAlways, kLogTrace, "Game: quit to the menu through the gateway (save %d)", save ? 1 : 0);
        // Empties the pause stack, releases every pause and ends the match, silencing it.
        session->QuitMatch(false);
    }

    void StepSimulation() override
    {
        if (GameSession* session = Session())
            session->StepSimulation();
    }

    bool TakeLevelLoadingFlag() override
    {
        const bool set = m_levelLoading;
        m_levelLoading = false;
        return set;
    }

    void SetLevelLoadingFlag() override { m_levelLoading = true; }

    void ResetSessionManager() override
    {
        if (SessionManager* manager = SessionManager::Get())
            manager->Reset();
    }

    void PushPause() override
    {
        if (GameSession* session = Session())
            session->PushPause(0.0f);
    }

    void PopPause() override
    {
        if (GameSession* session = Session())
            session->PopPause(false);
    }

    void ReleaseSessionPause() override { PopPause(); }

    bool IsSimulationIdle() const override
    {
        const SimulationManager* manager = SimulationManager::Get();
        return manager == nullptr || !manager->IsRunning();
    }

    bool GetViewFocus(AppViewFocus& focus) override
    {
        if (!IsGameRunningWithPlayers())
            return false;
        CoTransform* camera = CoTransform::Find(CameraManager::Get().GetRenderCamera());
        if (camera == nullptr)
            return false;
        focus.camera = camera->GetWorldPosition();
        // The entities carry no velocity or radius of their own: the scene graph gets zeros for them.
        GameRules* rules = GameRules::GetCurrent();
        if (CoTransform* player = rules != nullptr ? CoTransform::Find(rules->GetLocalPlayer()) : nullptr)
            focus.playerPosition = player->GetWorldPosition();
        return true;
    }

    bool IsConfirmDown() const override { return Input::Get().GetActivePlayerInput().Down[kBI_Accept] != 0; }

    s32 TakeResetReason() override
    {
        SessionManager* manager = SessionManager::Get();
        return manager != nullptr ? manager->TakeResetReason() : 0;
    }

    void SelectProfile(s32 index) override
    {
        if (SessionManager* manager = SessionManager::Get(); manager != nullptr && index >= 0)
            manager->SelectProfile(u32(index), false);
    }

    // This platform has one local player, player 0: the device whose start or confirm button is
    // down becomes its device, in place of the one it had.
    s32 AssignPlayerWithStartOrConfirm() override
    {
        Input& input = Input::Get();
        for (u32 slot = 0; slot < input.GetSlotCount(); ++slot)
        {
            const PlayerInput& player = input.GetSlot(s32(slot))->Player;
            if (player.Down[kBI_UI_Start] != 0 || player.Down[kBI_Accept] != 0)
            {
                input.SetActiveDevice(s32(slot));
                return 0;
            }
        }
        return -1;
    }

    void GetVolumeFactors(float& music, float& effects) const override
    {
        ProfileSaves* saves = ProfileSaves::GetActive();
        music = saves != nullptr ? saves->GetOptions().MusicVolume : 1.0f;
        effects = saves != nullptr ? saves->GetOptions().FXVolume : 1.0f;
    }

    void PauseSoundCategory(const char* category, bool paused) override
    {
        Audio::PauseCategory(Name::Intern(category), paused);
    }

    void StopAllSounds() override { Audio::StopAllSounds(); }
    void SetNoMusic() override { Music::SetCurrent(0, false, true); }
    void StopMusicFade() override { Music::StopFade(); }
    // The music of a name is the music set "Music/<name>"; a name without one stops the music.
    void PlayMusic(const char* name) override
    {
        const String path = String::FromFormat("Music/%s", name != nullptr ? name : "");
        const u32 set = RsHandleWord::FromName(path.CStr(), &Rs_BuiltinType(RsBuiltinType::MusicSet));
        Log::Get().Printf(kLogAlways, RsHandleWord::IsValid(set) ? kLogTrace : kLogWarning, "Game: music \"%s\"%s",
                          path.CStr(), RsHandleWord::IsValid(set) ? "" : " is not in the data");
        Music::SetCurrent(RsHandleWord::IsValid(set) ? set : 0u, false, false);
    }

    void BeginLoadSaveDetails() override
    {
        if (ProfileSaves* saves = ProfileSaves::GetActive())
        {
            std::lock_guard<std::recursive_mutex> hold(saves->GetLock());
            (void)saves->LoadAutoSave(); // a missing "auto.sav" leaves every slot empty
        }
    }

    // The slot's save text, read under the profile's lock, through the rules' reader of saves.
    bool ReadSaveSlotDetails(s32 slot, SaveSlotDetails& out) override
    {
        ProfileSaves* saves = ProfileSaves::GetActive();
        if (saves == nullptr)
            return false;
        std::lock_guard<std::recursive_mutex> hold(saves->GetLock());
        String text;
        return saves->GetSaveSlotText(text, slot) && !text.IsEmpty() && QuillRules::ReadSlotDetails(text, out);
    }

    // The selected slot's text goes empty and the slots are written again.
    void DeleteSelectedSave() override
    {
        ProfileSaves* saves = ProfileSaves::GetActive();
        if (saves == nullptr)
            return;
        std::lock_guard<std::recursive_mutex> hold(saves->GetLock());
        const s32 slot = saves->GetSaveSlot();
        if (slot >= 0 && slot <= 2 && !saves->WriteSaveGame("auto.sav", String()))
            Log::Get().Printf(kLogGame, kLogWarning, "the save of slot %d could not be deleted", slot);
    }

    bool ReadSlotText(String& text) override
    {
        ProfileSaves* saves = ProfileSaves::GetActive();
        if (saves == nullptr)
            return false;
        std::lock_guard<std::recursive_mutex> hold(saves->GetLock());
        if (saves->IsSaving())
            return false;
        return saves->LoadSaveGame("auto.sav", text) && !text.IsEmpty();
    }

    void ShowStorageDialog() override
    {
        ModalDialogs::Queue(SystemLineCodes::GetText(kLC_TitleError),
                            SystemLineCodes::GetText(kLC_ErrorSaveDataCorrupt), 1, nullptr, nullptr, -1.0f);
    }

    bool HasAutoSave() override
    {
        ProfileSaves* saves = ProfileSaves::GetActive();
        if (saves == nullptr)
            return false;
        std::lock_guard<std::recursive_mutex> hold(saves->GetLock());
        return !saves->IsSaving() && saves->CanUseStorage() && saves->GetFrontEnd()->AutoSaveExists();
    }

    bool StoreProfileBindings(bool keyboard, const BindingWords& bindings) override
    {
        ProfileSaves* saves = ProfileSaves::GetActive();
        if (saves == nullptr)
            return false;
        std::lock_guard<std::recursive_mutex> hold(saves->GetLock());
        GameOptions& options = saves->GetOptions();
        (keyboard ? options.CustomKeyboardControls : options.CustomGamepadControls).FromWords(bindings);
        return true;
    }

    void SetSaveSlot(s32 slot) override
    {
        if (ProfileSaves* saves = ProfileSaves::GetActive())
            saves->SetSaveSlot(slot);
    }

    void AutoSave(const char* fileName) override
    {
        (void)fileName; // the rules write their checkpoint to "auto.sav"
        if (QuillRules::AutosaveHook != nullptr)
            QuillRules::AutosaveHook();
    }

    void QueueDialog(const char* title, const char* body, s32 buttonSet, DialogCallback callback, void* user,
                     float timeout) override
    {
        ModalDialogs::Queue(title, body, buttonSet, callback, user, timeout);
    }

    u32 GetDialogCount() const override { return ModalDialogs::GetCount(); }
    u32 GetDialogChangeCount() const override { return ModalDialogs::GetChangeCounter(); }

    void GetNewestDialog(String& title, String& body, s32& type) const override
    {
        const ModalDialog dialog = ModalDialogs::GetNewest();
        title = ToUtf8(dialog.title);
        body = ToUtf8(dialog.body);
        type = dialog.buttonSet;
    }

    void Release()
    {
        if (m_netStarted)
        {
            NetShutdown();
            m_netStarted = false;
        }
        m_levelLoading = false;
        m_indicatorSaving = false;
    }

private:
    // Slot files are written only while a game is ready: before a game ends, what it queued goes
    // to disk, or it would wait for a next game that may never come (a quit in the frame of the
    // save lost it).
    static void WriteQueuedSaves()
    {
        if (ProfileSaves* saves = ProfileSaves::GetActive())
            saves->Drain();
    }

    static GameSession* Session()
    {
        SessionManager* manager = SessionManager::Get();
        return manager != nullptr ? manager->GetCurrentGameSession() : nullptr;
    }

    // An address setting's IPv4 address word (network order); an empty one is the fallback, and text that is no
    // IPv4 address is logged and the fallback's word answered.
    static u32 AddressSetting(const char* key, const String& text, const char* fallback)
    {
        in_addr address = {};
        if (text.IsEmpty())
        {
            (void)inet_pton(AF_INET, fallback, &address);
            return address.s_addr;
        }
        if (inet_pton(AF_INET, text.CStr(), &address) == 1)
            return address.s_addr;
        Log::Get().Printf(kLogNet, kLogError, "Config: %s = \"%s\" is no IPv4 address; %s is used instead", key,
                          text.CStr(), fallback);
        (void)inet_pton(AF_INET, fallback, &address);
        return address.s_addr;
    }

    // The service runs only when the settings name a rendezvous folder; the processes of one match share it
    // and the LAN lobby's product tag, each under a user id of its own.
    static void StartPlatformService(const AppSettings::Net& net)
    {
        if (net.productTag != 0)
            NetLANLobby::SetProductTag(u32(net.productTag));
        NetLANLobby::SetFirstPort(u16(net.lanFirstPort));
        NetLANLobby::SetBroadcastAddress(AddressSetting("net.lanBroadcast", net.lanBroadcast, "127.255.255.255"));
        if (net.serviceFolder.IsEmpty())
            return;
        PlatformServiceSettings service;
        service.rendezvousFolder = net.serviceFolder.CStr();
        service.userId = u64(u32(net.serviceUserId));
        service.richPresence = net.servicePresence;
        service.refuseLobbyJoinsAfter = net.serviceRefuseJoinsAfter;
        service.linkLossPercent = net.serviceLinkLoss;
        NetSetPlatformServiceSettings(service);
        NetSetPlatformServiceEnabled(true);
    }

    // Each checksum the match's gateway sends goes to the log once ("sim checksum at tick <tick>: <value>"), so
    // runs of the same input can be compared tick by tick, across processes and executables: in a network match
    // always, in a local game only with test.logSimChecksums.
    void LogSentChecksums()
    {
        GameSession* session = Session();
        const DeterministicGateway* gateway = session != nullptr ? session->GetGateway() : nullptr;
        if (gateway != m_checksumGateway)
        {
            m_checksumGateway = gateway;
            m_checksumsLogged = 0;
        }
        if (gateway == nullptr || !(m_logLocalChecksums || session->IsNetworked()))
            return;
        const auto& sent = gateway->GetSentChecksums();
        if (sent.Count() < m_checksumsLogged) // a new gateway made where the last one was
            m_checksumsLogged = 0;
        for (; m_checksumsLogged < sent.Count(); ++m_checksumsLogged)
            Log::Get().Printf(kLogAlways, kLogTrace, "Net: sim checksum at tick %d: %08x", sent[m_checksumsLogged].tick,
                              sent[m_checksumsLogged].checksum);
    }

    // test.perturbTick: between the main world's ticks, once the match's tick has reached it, the local player
    // moves by one unit along x outside the lock-step's input (once).
    void ApplyPerturbation()
    {
        GameSession* session = Session();
        const DeterministicGateway* gateway = session != nullptr ? session->GetGateway() : nullptr;
        SimulationManager* manager = SimulationManager::Get();
        SimWorld* main = manager != nullptr ? manager->GetWorld(u32(WorldType::WORLD_Game)) : nullptr;
        if (m_perturbTick < 0 || main == nullptr || gateway == nullptr || !gateway->IsActive() ||
            main->GetTickCounter() < m_perturbTick)
            return;
        m_perturbTick = -1;
        const PlayerInputTable* table = PlayerInputTable::GetCurrent();
        Entity* player = table != nullptr ? table->GetControlledEntity(u32(WorldType::WORLD_Game),
                                                                       u32(session->GetLocalPlayerIndex()))
                                          : nullptr;
        CoTransform* transform = player != nullptr ? CoTransform::Find(player) : nullptr;
        if (transform == nullptr)
        {
            Log::Get().Printf(kLogDefault, kLogWarning, "test.perturbTick: no local player to move at tick %d",
                              main->GetTickCounter());
            return;
        }
        vec3 position = transform->GetCleanWorldTransform().position;
        position.x += 1.0f;
        transform->SetWorldPosition(position);
        Log::Get().Printf(kLogAlways, kLogTrace, "test.perturbTick: local player moved by one unit at tick %d",
                          main->GetTickCounter());
    }

    s32 m_perturbTick = -1;
    bool m_logLocalChecksums = false;
    DebugSessionManagerImpl* m_debug = nullptr;
    const DeterministicGateway* m_checksumGateway = nullptr;
    bool m_inputFrozen = false;
    u32 m_checksumsLogged = 0;
    bool m_netStarted = false;
    bool m_screenPaused = false; // the pause state holds a pause of the session
    bool m_levelLoading = false;
    bool m_indicatorSaving = false;
};

ProgramGameLayer s_gameLayer;

// The saving indicator shows for a game whose rules are ready for saving.
bool GameAllowsSaving()
{
    GameRules* rules = GameRules::GetCurrent();
    return s_gameLayer.IsGameRunning() && rules != nullptr && rules->IsReady();
}
} // namespace

void ProgramGame::Register()
{
    AppLayers::Get().game = &s_gameLayer;
    SavingIndicator::SetSavingAllowedQuery(&GameAllowsSaving);
    AppLayers::Get().AddTypeRegistration(&RichPresenceData::RegisterTypes);
    RichPresence::GameHooks presence;
    presence.levelName = []() -> const char*
    {
        const GameRules* rules = GameRules::GetCurrent();
        return rules != nullptr ? rules->GetLevelName().Text() : nullptr;
    };
    presence.battleRunning = [] { return Battle::IsActive(); };
    RichPresence::SetGameHooks(presence);
}

void ProgramGame::End()
{
    // The running game's rules end first, so the level and its players go before the sessions.
    s_gameLayer.EndRules();
    SessionManager::Destroy();
    MapRegistry::Destroy();
    GameRules::SetScriptState(nullptr);
    s_gameLayer.Release();
}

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
