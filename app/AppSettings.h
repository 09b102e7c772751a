#pragma once

#include "core/Array.h"
#include "core/Name.h"
#include "core/String.h"

struct RsTypeDescriptor;
struct WindowRecord;

// What the audio manager is handed at start-up.
struct AudioSettings
{
    WindowRecord* window = nullptr;
    s32 soundMemoryMB = 48;
    s32 rsxMemoryMB = 22;
    s32 voiceLRUMaxMB = 12;
    s32 voiceLRUBufferMB = 2;
    s32 virtualChannels = 192;
    s32 realChannels = 32;
    s32 pcmCodecs = 16;
    s32 adpcmCodecs = 0;
    s32 compressedCodecs = 32;
    s32 reserved0 = 6;
    u8 enabled = 1;
    u8 distantLowpass = 0;
    u8 environmentalReverb = 1;
    u8 enableNear2DBlend = 1;
    u8 soundAuditioning = 0;
    u8 soundProfiling = 0;
    u8 soundFsCallbacks = 1;
    // Forces the kit's no-sound output in stereo, as when there is no driver; copied from bit 0x40
    // of the application's subsystem mask.
    u8 silentOutput = 0;
    u8 reserved1 = 1;
    float dopplerScale = 0.0f;
    Name processingCue;
    Name bleepCue;
    s32 reserved2 = -1;
    u8 reserved3 = 0;
    // The installation's key, with which its sound projects and banks were encrypted: passed with every project
    // load and never logged. Empty for data that needs none.
    String soundBankKey;
};

// One named memory budget of the resource layer and the resource names it covers.
struct ResourceCategory
{
    struct Pattern
    {
        String text;                                    // lower case, '/' separators, "" matches everything
        const RsTypeDescriptor* resourceType = nullptr; // null: every type
    };
    String name;
    u64 bytes = 0;
    Array<Pattern> patterns;
};

struct NamedValue
{
    Name name;
    float value = 0.0f;
};

// Every value the configuration files give that is not written straight into another
// subsystem. Defaults are the values kept when a key is absent.
struct AppSettings
{
    static constexpr s32 kNoLanguage = 6;

    AudioSettings audio;

    bool bSkipToLobby = false, UsePackfiles = false, UseHdCache = false, UseInstall = false;
    bool AutoButtonPressCutscenes = false, ClipCursorInWindowedMode = false, ShowSystemCursor = false;
    bool PauseOnLostFocus = false, bDisablePathFinding = false, bDisplayDebugUnitHealth = false;
    bool bWaitForDebugConnection = false, playOpeningLogo = false, ShowLongestLanguage = false;
    bool ShrinkWrapLinecodes = false, ShowLinecodes = false, autoHD = false, demoMode = false, PAXDemoMode = false;
    bool unlockAllComboUpgrades = false, primeClumps = false, enableCompiledPrototypes = false;
    bool enableResourceLog = false;

    bool UseIntermediateData = true, UseMungedData = true, DiscardAssetNames = true;
    bool WarnOnForbiddenPackfiles = true, MouseSupportEnabled = true, enablePrerenders = true;
    bool enableCancelTriggers = true, bEnableHUDMemory = true, playerIsMirrow = true, loadAllOnFadeOut = true;
    bool bConsoleOutput = true, EnableCutsceneSkipDelay = true, ShowArtPerfStats = true, enableRumble = true;
    bool allowDebugMenu = true, optimizedShaders = true;

    bool UseElevatorIo = false;
    bool forceWindowedMode = false;

    s32 DefaultLevel = 0, DefaultMission = 0, DebugText = 0;
    s32 defaultWindowWidth = 1280, defaultWindowHeight = 720;

    float detailCullingScale = 1.0f, shaderLODScale = 1.0f, shadowRangeScale = 1.0f, ambmeshDensityScale = 1.0f;
    float masterVolume = 1.0f, distantLowpassStart = 1.0f, distantLowpassEnd = 1.0f;
    float distantLowpassMaxOcclussion = 1.0f, near2DBlendStart = 1.0f, near2DBlendEnd = 1.0f;
    float near2DBlendLevel = 1.0f, requiredResourceMem = -1.0f;

    String language, levelOverride, missionOverride, ReplaceLanguageWith, sDefaultControllerIcons;
    String resourceLogFile, bleepCue, processingCue;
    // A script that drives a demo session: run once the game's first start is made, its global
    // DemoSession.Update(dt, tick) is called every frame, tick being the main world's tick count or -1 (empty: no
    // session).
    String demoSession;
    // The resource name of the tutorial card set the rules show cards from (empty: no cards).
    String tutorialCardSet;
    // The demo battle script lets the player choose the party's actions (the script's global
    // demoBattleMenus); otherwise it plays its scripted fight.
    bool demoBattleMenus = false;

    s32 languageIndex = kNoLanguage;
    String levelPath;
    u32 requiredResourceMemoryBytes = 4194304;
    Array<NamedValue> soundCategoryVolumes; // sorted by name, one entry per name
    Array<String> soundProjects;
    Array<ResourceCategory> resourceCategories;
    Array<NamedValue> gpuBudgets;
    Array<String> includeInIntermediateData;
    bool replaceIncludeInIntermediateData = false;

    struct Net
    {
        bool NatFilter = false, SkillFilter = true, Police = true, HostRelay = false, ClientServer = false;
        bool SyncdInputDelay = true, bEnableBackgroundChecksum = false, bWriteStats = false, bTelemetry = false;
        s32 maxPlayers = 0, maxTeams = 0, gameTimeout = 1, loadTimeout = 30, MaxNetworkStrikes = 3;
        float MaxPing = 700.0f, MaxAvgPacketLoss = 0.02f, MaxAvgPacketLossPadding = 0.0025f;
        float MaxPeakPacketLoss = 0.1f, MaxPeakLossTime = 10.0f, ScorePercentageDifference = 0.1f;
        float PoliceBroadcastInterval = 1.0f, PoliceAnalyzeInterval = 3.0f;
        float InputDelayBaseline = 2.0f, InputDelayRTTDifference = 0.0f, InputDelayRTTDivisor = 66.0f;
        float InputDelayStdevDivisor = 33.0f, InputDelayIterationTime = 0.0f;
        String gameName, nameSuffix;
        // The platform service's rendezvous folder (empty: the service stays off), this process's user id on
        // it (0: derived from the login), the LAN lobby's product tag (0: the game's own) and the first of its
        // five ports (0: 2100); processes that play together share the folder, the tag and the ports.
        String serviceFolder;
        s32 serviceUserId = 0, productTag = 0, lanFirstPort = 0;
        // The address the LAN lobby broadcasts its queries and answers to, as dotted IPv4 text; the machine's
        // loopback broadcast keeps the search on this machine, a network's broadcast address opens it to that
        // network.
        String lanBroadcast{"127.255.255.255"};
        // The platform service offers rich presence (this platform's own does not).
        bool servicePresence = false;
        // The platform service refuses this process's lobby joins after the first so many (-1: none), to provoke
        // a failed join.
        s32 serviceRefuseJoinsAfter = -1;
        // The platform service loses this share (percent) of what its links send, as a lossy network would.
        s32 serviceLinkLoss = 0;
        // The remote debug interface runs (a server thread on the loopback ports), off unless asked for.
        bool debugInterface = false;
        // The address the remote debug interface listens on and joins its discovery group through, and the one
        // it announces itself to (dotted IPv4): the loopback keeps it to this machine.
        String bindAddress{"127.0.0.1"};
        String debugAnnounce{"127.255.255.255"};
    } net;

    struct Record
    {
        s32 mode = -1;
        String directory, playbackFilename;
    } record;

    struct Test
    {
        bool enablePopups = true;
        // Lets debug.TestSegFault fault the main thread, to exercise the crash handling.
        bool allowTestSegFault = false;
        s32 netMode = -1, enemyFaction = 0, extraAIAvatarsPerTeam = 0, netPlayerCount = 2;
        // The main world's tick after which this process alone moves its local player by one unit, with no
        // input behind it (a desync for the lock-step to catch); -1 never.
        s32 perturbTick = -1;
        // A local game logs the simulation checksums its lock-step computes, as a network match always does.
        bool logSimChecksums = false;
        // Every tick of the main world is drawn: the worlds step at most one tick a frame, and a frame waits
        // for the render thread's slot instead of giving up after its budget. On a machine that draws slowly
        // the play runs slower than the real clock, and the frames follow the ticks one for one.
        bool drawEveryTick = false;
    } test;

    String gameType;
    bool bInvertCameraHorizontal = false, bInvertCameraVertical = false;
};
