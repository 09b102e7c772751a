/*
 * Brings the game application up on top of GameApp, applies its settings and takes it down again.
 * The command line supplies configuration chunks and a lobby number; RegisterTypes loads the
 * configuration into m_settings, and Init then reads those settings while it starts the
 * installation, text, loading screen, session manager and configured game in a fixed order. The
 * layers from AppLayers and the game hooks are optional, so they are tested for null before use.
 * Shutdown ends the running game first and calls the base class last.
 */
#include "app/QuillApp.h"

#include "app/AppGameLayer.h"
#include "app/AppLayers.h"
#include "app/DebugConsole.h"
#include "app/FrontEnd.h"
#include "app/SavingIndicator.h"
#include "app/CommandLine.h"
#include "app/Configuration.h"
#include "app/CrashHandling.h"
#include "app/script/ScriptFunctionTable.h"
#include "app/script/ScriptLibraries.h"
#include "core/Enum.h"
#include "core/LineCode.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/Thread.h"
#include "platform/PlatformWindow.h"
#include "resources/Clumps.h"
#include "resources/File.h"
#include "resources/HdInstall.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_Mount.h"

#include <lua.hpp>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <typeinfo>

namespace
{
// The lobby of "+connect_lobby": its word read as an unsigned decimal number (blanks before it
// skipped, reading stops at the first character that is no digit; no digits: 0). A number past 64
// bits would wrap round to some other lobby: it names none (0), with a log line.
u64 ReadLobbyId(const char* text)
{
    const char* digits = text;
    while ((*digits >= 9 && *digits <= 13) || *digits == ' ')
        ++digits;
    // Leading zeros are dropped so that the digit count alone tells the size: "007" counts as one
    // digit.
    while (*digits == '0')
        ++digits;
    size_t count = 0;
    while (digits[count] >= '0' && digits[count] <= '9')
        ++count;
    static const char kLargest[] = "18446744073709551615";
    // Numbers of equal length compare as text just as they do by value, so 20 digits can be
    // checked without overflow: 18446744073709551616 differs from the limit in its last digit, 6
    // against 5, and is refused.
    if (count > sizeof(kLargest) - 1 || (count == sizeof(kLargest) - 1 && std::memcmp(digits, kLargest, count) > 0))
    {
        Log::Get().Printf(kLogAlways, kLogWarning, "+connect_lobby \"%s\" is past 64 bits: no lobby is joined", text);
        return 0;
    }
    return ParseUInt64(text);
}
} // namespace

namespace
{
// Shared by the whole program and set through SetGameHooks; a hook left null is skipped by the
// methods that use it.
QuillGameHooks s_gameHooks;
const char* const kItemIconsMovie = "UI/Flash/ItemIcons/ItemIcons";
} // namespace

QuillApp::QuillApp() = default;

QuillApp::~QuillApp()
{
    DestroyPendingPopup();
}

// Null when no application is published or when the published one is of another class.
QuillApp* QuillApp::GetQuill()
{
    return dynamic_cast<QuillApp*>(LWApp::Get());
}

void QuillApp::SetGameHooks(const QuillGameHooks& hooks) { s_gameHooks = hooks; }

// Turns the stored display settings into the window size, the display flags and the refresh rate.
// When they cannot be read, the record as it stands is written out and applied.
void QuillApp::ApplyDisplaySettings()
{
    DisplaySettingsRecord record;
    const bool read = s_gameHooks.readDisplaySettings != nullptr && s_gameHooks.readDisplaySettings(record);
    // Demo mode writes nothing to the user folder, the display settings file included.
    if (!read && !m_settings.demoMode && s_gameHooks.writeDisplaySettings != nullptr)
        s_gameHooks.writeDisplaySettings(record);
    // forceWindowed overrides the choice for this run; the record itself is left as it was.
    const bool fullScreen = record.fullscreen && forceWindowed == 0;
    s32 refresh = record.refreshRate;
    // One missing value is enough to give up the whole stored mode: 1920 by 1080 with a refresh
    // rate of 0 takes the desktop's size, not 1920 by 1080. If the desktop rectangle is empty, the
    // present width and height stay.
    if (fullScreen && (record.width == 0 || record.height == 0 || record.refreshRate == 0))
    {
        const Platform::Rect desktop = Platform::GetDesktopRect();
        if (desktop.right > desktop.left && desktop.bottom > desktop.top)
        {
            width = desktop.right - desktop.left;
            height = desktop.bottom - desktop.top;
        }
        refresh = 240;
    }
    else
    {
        // In this branch each dimension falls back by itself: 1600 by 0 with a default height of
        // 720 gives 1600 by 720.
        width = record.width != 0 ? record.width : m_settings.defaultWindowWidth;
        height = record.height != 0 ? record.height : m_settings.defaultWindowHeight;
    }
    // Both bits are cleared first so that a setting turned off takes effect, while the other bits
    // survive: 0x11 with full screen on and vertical sync off becomes 0x14.
    displayFlags = (displayFlags & ~(kDisplayFullScreen | kDisplayVSync)) | (fullScreen ? kDisplayFullScreen : 0u) |
                   (record.vsync ? kDisplayVSync : 0u);
    if (window != nullptr)
        window->refreshRate = u32(refresh);
}

// False means that no hook is set; the hook itself reports nothing back.
bool QuillApp::CreateEnvironment()
{
    if (s_gameHooks.createEnvironment == nullptr)
        return false;
    s_gameHooks.createEnvironment();
    return true;
}

// Runs the start-up steps in order. A false answer makes Run end the process without calling
// Shutdown, so the failing paths here do not undo the earlier steps. A missing movie, clump list
// or session manager is only logged, and the start-up goes on.
bool QuillApp::Init()
{
    // 1
    if (!GameApp::Init())
        return false;
    // 2
    if (!m_settings.bConsoleOutput && m_console)
        m_console->SetSpamLevel(0);
    AppLayers& layers = AppLayers::Get();
    AppGameLayer* game = layers.game;

    // 3-4: the display is kept alive while the installation runs.
    AppRenderLayer* render = layers.render;
    if (render)
        render->StartPresentingThread();
    HdInstall& install = HdInstall::Get();
    // Prepare depends on the settings, but Begin runs in every case and its answer decides whether
    // the start-up continues.
    if (m_settings.UseInstall && !m_settings.demoMode)
        install.Prepare();
    const bool installed = install.Begin();
    // Stopped before the result is looked at, so the presenting thread ends on failure too and is
    // gone before the loading screen's thread starts.
    if (render)
        render->StopPresentingThread();
    if (!installed)
    {
        Log::Get().Printf(kLogAlways, kLogError, "Start-up: the installation failed");
        return false;
    }

    // 5
    SavingIndicator::Get().Create(layers.savingMovie);
    FrontEnd::Create(m_luaState);
    if (layers.gameEventsLoader)
        layers.gameEventsLoader();
    Log::Get().Printf(kLogAlways, kLogTrace, "Start-up: saving indicator and front end created");
    QuitCheck();

    // 6: the string tables register their line codes while the language is chosen.
    LineCode::Reserve();
    StartText();
    LineCode::Compact();
    QuitCheck();

    // 7
    if (layers.flash && layers.flash->KeepMovie(kItemIconsMovie))
        Log::Get().Printf(kLogAlways, kLogTrace, "Start-up: movie \"%s\" kept", kItemIconsMovie);
    else
        Log::Get().Printf(kLogAlways, kLogWarning, "Start-up: movie \"%s\" not available", kItemIconsMovie);

    // 8
    m_loadingScreen.Start(layers.loadingScreenDrawer, true);
    // Must follow Start, which resets the screen to kNothing and would wipe out the request.
    // Without the logo the screen stays idle until something activates it.
    if (m_settings.playOpeningLogo)
        m_loadingScreen.PlayOpeningLogo();
    Log::Get().Printf(kLogAlways, kLogTrace, "Start-up: \"Loading Screen Thread\" started");

    // 9
    WaitForDebugger();

    // 10
    LoadClumpLists();

    // 11
    if (game == nullptr)
        Log::Get().Printf(kLogAlways, kLogWarning, "Start-up: game layer: absent");
    else if (game->CreateSessionManager(m_settings, m_lobbyToJoin, this))
    {
        // Remembered so that Shutdown destroys the session manager only if it was made here.
        m_sessionManagerMade = true;
        Log::Get().Printf(kLogAlways, kLogTrace, "Start-up: session manager created");
    }
    else
        Log::Get().Printf(kLogAlways, kLogError, "Start-up: the session manager could not be made");
    QuitCheck();

    // 12
    if (layers.rendererScales)
    {
        layers.rendererScales(m_settings.detailCullingScale, m_settings.shaderLODScale, m_settings.shadowRangeScale,
                              m_settings.ambmeshDensityScale);
        Log::Get().Printf(kLogAlways, kLogTrace, "Start-up: renderer scales %g %g %g %g",
                          double(m_settings.detailCullingScale), double(m_settings.shaderLODScale),
                          double(m_settings.shadowRangeScale), double(m_settings.ambmeshDensityScale));
    }
    QuitCheck();

    // 13: the sounds' projects and volumes were applied when the audio layer started.
    Log::Get().SetFatalErrorHook(&CrashHandling::CloseSessionRecording);
    SavingIndicator::Get().LoadMovie();

    // 15
    hudMemory = m_settings.bEnableHUDMemory ? 1 : 0;
    // WaitForDebugger sets the waiting state and leaves it set, even once a debugger has
    // connected; it is cleared here.
    if (game && game->HasDebugService())
        game->SetDebugServiceWaiting(false);

    // 16
    m_phase = kPhaseFrontEnd;
    if (!StartConfiguredGame())
    {
        Log::Get().Printf(kLogAlways, kLogError, "Start-up: the configured game did not start");
        return false;
    }

    StartDemoSession();

    // 17
    if (!install.StartCopies())
        return false;
    QuitCheck();

    // 18
    if (layers.flash)
        layers.flash->SetDefaultControllerIcons(m_settings.sDefaultControllerIcons.CStr());
    Log::Get().Printf(kLogAlways, kLogTrace, "Start-up: default controller icons \"%s\"",
                      m_settings.sDefaultControllerIcons.CStr());
    Log::Get().Printf(kLogAlways, kLogTrace, "Start-up: game application ready");
    return true;
}

// Starts the debug service whenever there is a game layer, but holds up the start-up only when
// bWaitForDebugConnection is set and the service exists.
void QuillApp::WaitForDebugger()
{
    AppGameLayer* game = AppLayers::Get().game;
    if (game != nullptr)
        game->StartDebugService(m_settings);
    if (game == nullptr || !game->HasDebugService())
    {
        Log::Get().Printf(kLogAlways, kLogTrace, "Start-up: debug service: absent");
        return;
    }
    if (!m_settings.bWaitForDebugConnection)
        return;
    game->SetDebugServiceWaiting(true);
    Log::Get().Printf(kLogAlways, kLogTrace, "Start-up: waiting for a debugger to connect");
    // There is no time limit: the connection is polled about ten times a second, with QuitCheck
    // called in every round.
    while (!game->PollDebugConnection())
    {
        Thread::Sleep(100);
        QuitCheck();
    }
    Log::Get().Printf(kLogAlways, kLogTrace, "Start-up: debugger connected");
}

namespace
{
void LoadClumpList(const char* name)
{
    const s32 skipped = Rs_LoadClumpList(name);
    // A negative answer means that the list was not read; zero or more counts as read. Neither
    // outcome stops the start-up.
    if (skipped < 0)
        Log::Get().Printf(kLogAlways, kLogWarning, "Start-up: clump list \"%s\" not read", name);
    else
        Log::Get().Printf(kLogAlways, kLogTrace, "Start-up: clump list \"%s\" read", name);
}
// Requests at priority 10 every row that nobody asked for yet, of the types that may be primed
// (neither unloadable nor never munged).
void PrimeUnrequestedRows()
{
    constexpr u32 kUnprimedTypes = RsTypeFlag::kUnloadable | RsTypeFlag::kNeverMunged;
    constexpr u32 kPrimePriority = 10;
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (rows == nullptr)
        return;
    u32 requested = 0;
    Array<u32> handles(MemoryTag::RsrcSystem);
    for (u32 i = 0; i < Rs_DescriptorRegistry::GetCount(); ++i)
    {
        const RsTypeDescriptor* type = Rs_DescriptorRegistry::GetByIndex(i);
        // One of the two flags is enough to leave the type out.
        if (type == nullptr || (type->flags & kUnprimedTypes) != 0)
            continue;
        (void)rows->CollectHandles(handles, type);
        for (u32 handle : handles)
        {
            const u32 row = RsHandleWord::ToRow(handle);
            const Rs_Row* record = rows->GetRow(row);
            // Passes over rows without a record, rows that already have an instance and rows
            // waiting in the queue, so nothing loaded or pending is asked for again.
            if (record == nullptr || record->instance != 0 || record->Has(Rs_Row::kQueued))
                continue;
            (void)rows->Request(row, type, kPrimePriority, false, false, false);
            ++requested;
        }
    }
    Log::Get().Printf(kLogAlways, kLogTrace, "Start-up: clumps primed (%u resources requested)", requested);
}
} // namespace

// The main list is read in every configuration, the others only when packfiles are off. Priming
// comes last, so that it looks at the rows as they stand after the lists are loaded.
void QuillApp::LoadClumpLists()
{
    LoadClumpList("Data/Main.Clumps");
    if (!m_settings.UsePackfiles)
        LoadOtherClumpLists();
    if (m_settings.primeClumps)
        PrimeUnrequestedRows();
}

void QuillApp::LoadOtherClumpLists()
{
    Array<String> names;
    if (!File::ListInRoot("Data", File::kDataRoot, names, "*.Clumps", false))
        return;
    for (const String& name : names)
    {
        const char* text = name.CStr();
        // The main list was already loaded by LoadClumpLists, and the other two are left out on
        // purpose. Case is ignored, so "main.clumps" is skipped as well.
        if (strcasecmp(text, "Main.Clumps") == 0 || strcasecmp(text, "Test.Clumps") == 0 ||
            strcasecmp(text, "Tessera.Clumps") == 0)
            continue;
        char path[File::kMaxPath];
        // snprintf answers the length the full path needs, without the terminator, so a result
        // equal to the buffer size already means a cut-off path. Such a list is skipped rather
        // than opened under a shortened name.
        if (std::snprintf(path, sizeof(path), "Data/%s", text) < int(sizeof(path)))
            LoadClumpList(path);
    }
}

void QuillApp::StartText()
{
    AppTextLayer* text = AppLayers::Get().text;
    s32 language = -1;
    if (text == nullptr)
        Log::Get().Printf(kLogAlways, kLogWarning, "Start-up: line table: absent");
    else
        language = text->Start(m_settings);
    // Valid languages run from 0 up to but not including kNoLanguage. The -1 set above stands for
    // a missing text layer, so that case and an answer outside the range share one fallback.
    if (language < 0 || language >= AppSettings::kNoLanguage)
    {
        // Without a line table the configured language's pack is still the one mounted.
        const bool shipped = m_settings.languageIndex >= 0 && m_settings.languageIndex < AppSettings::kNoLanguage;
        // A configured index outside the range becomes language 0.
        Localization::SetLanguage(shipped ? u32(m_settings.languageIndex) : 0);
        return;
    }
    Languages::Register();
    const char* name = Enum::GetName(typeid(Languages::Language), language);
    Log::Get().Printf(kLogAlways, kLogTrace, "Start-up: line table created, language %s", name ? name : "?");
}

// Takes the program down, starting with the parts that depend on a running game. Parts that may
// never have been made are tested first, so it also works with layers absent.
void QuillApp::Shutdown()
{
    AppGameLayer* game = AppLayers::Get().game;
    if (game && game->IsGameRunning())
    {
        // The suspend state is saved while the rules are still running; EndRules must not come
        // first.
        game->SaveSuspendState();
        game->EndRules();
        Log::Get().Printf(kLogAlways, kLogTrace, "Shutdown: the game's rules ended");
    }
    if (game && m_sessionManagerMade)
    {
        game->DestroySessionManager();
        m_sessionManagerMade = false;
        Log::Get().Printf(kLogAlways, kLogTrace, "Shutdown: session manager destroyed");
    }
    if (AppTextLayer* text = AppLayers::Get().text)
    {
        text->Shutdown();
        Log::Get().Printf(kLogAlways, kLogTrace, "Shutdown: line table destroyed");
    }
    LineCode::Clear();
    SavingIndicator::Get().Destroy();
    FrontEnd::Destroy();
    Log::Get().Printf(kLogAlways, kLogTrace, "Shutdown: saving indicator and front end freed");
    if (AppLayers::Get().gameEventsUnloader)
    {
        AppLayers::Get().gameEventsUnloader();
        Log::Get().Printf(kLogAlways, kLogTrace, "Shutdown: animation event table emptied");
    }
    // Waits for the loading screen's thread, which draws through a borrowed drawer, before the
    // base class shuts down.
    m_loadingScreen.Stop();
    Log::Get().Printf(kLogAlways, kLogTrace, "Shutdown: \"Loading Screen Thread\" stopped");
    if (game != nullptr && game->HasDebugService())
    {
        game->StopDebugService();
        Log::Get().Printf(kLogAlways, kLogTrace, "Shutdown: debug service stopped");
    }
    GameApp::Shutdown();
}

// Must run before LoadConfiguration, which uses the chunks gathered here, and before Init, which
// passes the lobby on to the session manager.
void QuillApp::ParseCommandLine(int argc, char** argv)
{
    GameApp::ParseCommandLine(argc, argv);
    Array<String> words;
    CommandLine::SplitQuoted(CommandLine::Get(), words);
    // Written as i + 1 < Count() because Count() - 1 would wrap round on an empty list. It also
    // leaves out an option in last place, which has no value to read.
    for (u32 i = 0; i + 1 < words.Count(); ++i)
    {
        const char* word = words[i].CStr();
        // The next word is taken as the value whatever it says, and chunks add up in order: "-cfg
        // -cfg x" yields the single chunk "-cfg", and x is ignored.
        if (std::strcmp(word, "-cfg") == 0)
            m_configChunks.Add(words[++i]);
    }
    // The lobby's option is read from the line's plain words.
    Array<String> plain;
    SplitCommandLine(plain, CommandLine::Get());
    // A repeated option overwrites the earlier one, so the last lobby counts, even when it reads
    // as 0.
    for (u32 i = 0; i + 1 < plain.Count(); ++i)
        if (std::strcmp(plain[i].CStr(), "+connect_lobby") == 0)
            m_lobbyToJoin = ReadLobbyId(plain[++i].CStr());
}

void QuillApp::LoadConfiguration()
{
    const Platform::Rect desktop = Platform::GetDesktopRect();
    // The present size and windowed flag go in as starting values and are copied back after Load,
    // so whatever the configuration leaves alone comes out unchanged.
    m_settings.defaultWindowWidth = width;
    m_settings.defaultWindowHeight = height;
    m_settings.forceWindowedMode = forceWindowed != 0;
    Configuration::Load(m_settings, m_configChunks, desktop.right - desktop.left, desktop.bottom - desktop.top);
    width = m_settings.defaultWindowWidth;
    height = m_settings.defaultWindowHeight;
    forceWindowed = m_settings.forceWindowedMode ? 1 : 0;
}

void QuillApp::GetAudioSettings(AudioSettings& out)
{
    // The whole record is assigned first; done after the test below, it would overwrite the forced
    // silence. The default subsystems value 0xB3 does not contain bit 0x40.
    out = m_settings.audio;
    // The start-up's silent-output bit still forces the kit's no-sound output.
    if (subsystems & 0x40)
        out.silentOutput = 1;
}

void QuillApp::RegisterScriptLibraries()
{
    GameApp::RegisterScriptLibraries();
    for (ScriptLibrary library : {ScriptLibrary::Quill, ScriptLibrary::Battle})
    {
        GetScriptTable(library).Register(m_luaState);
        // Takes off the one value that Register leaves, so the Lua stack is level again for the
        // next library.
        lua_pop(m_luaState, 1);
    }
    Lua::PublishInputConstants(m_luaState);
    // Pushed as a boolean because Lua treats the number 0 as true; a script testing a plain 0
    // would see the menus as enabled.
    lua_pushboolean(m_luaState, m_settings.demoBattleMenus ? 1 : 0);
    lua_setglobal(m_luaState, "demoBattleMenus");
}

// Turning popups on takes effect at once. Turning them off is ignored while the game layer has a
// dialog open: with one dialog showing, popupsEnabled keeps its value.
void QuillApp::ApplyPopupsSetting(bool enabled)
{
    const AppGameLayer* game = AppLayers::Get().game;
    if (enabled)
        popupsEnabled = 1;
    else if (game == nullptr || game->GetDialogCount() == 0)
        popupsEnabled = 0;
}

void QuillApp::ApplyResourceSwitches()
{
    Rs_Settings& resources = Rs_GetSettings();
    resources.useIntermediateData = m_settings.UseIntermediateData;
    resources.useMungedData = m_settings.UseMungedData;
    resources.usePackfiles = m_settings.UsePackfiles;
    resources.discardAssetNames = m_settings.DiscardAssetNames;
    resources.warnOnForbiddenPackfiles = m_settings.WarnOnForbiddenPackfiles;
    resources.useHdCache = m_settings.UseHdCache;
    resources.primeClumps = m_settings.primeClumps;
    if (m_settings.replaceIncludeInIntermediateData)
    {
        // Emptied first so that the configured paths replace the old ones instead of joining them.
        // With the switch off, the existing list stays as it is.
        resources.includedIntermediatePaths.Free();
        for (const String& path : m_settings.includeInIntermediateData)
            resources.includedIntermediatePaths.Add(path);
    }
}

// Needs both the demo setting and an install manifest. It only turns the resource system's demo
// flag on and never clears it.
void QuillApp::ApplyDemoSwitch()
{
    if (m_settings.demoMode && InstallManifest::Exists())
        Rs_GetSettings().demo = true;
}

// The configuration and the resource switches come before the base class registers its types, so
// that the registration runs with the final settings in place.
void QuillApp::RegisterTypes()
{
    LoadConfiguration();
    // With all three data sources switched off there would be nothing to load from, so munged data
    // is turned on.
    if (!m_settings.UseIntermediateData && !m_settings.UseMungedData && !m_settings.UsePackfiles)
        m_settings.UseMungedData = true;
    ApplyResourceSwitches();
    Log::Get().Printf(kLogAlways, kLogTrace, "Start-up: configuration read (UsePackfiles %s)",
                      m_settings.UsePackfiles ? "on" : "off");

    GameApp::RegisterTypes();

    ApplyDemoSwitch();

    // An empty suffix in the configuration leaves the present one standing.
    if (!m_settings.net.nameSuffix.IsEmpty())
        nameSuffix = m_settings.net.nameSuffix;
    debugTextMode = m_settings.DebugText;
    ApplyPopupsSetting(m_settings.test.enablePopups);
    artPerfStatsShown = m_settings.ShowArtPerfStats ? 1 : 0;
    prerendersEnabled = m_settings.enablePrerenders ? 1 : 0;
    if (m_settings.optimizedShaders)
        displayFlags |= kDisplayOptimisedShaders;
    // Set whatever the configuration says. ApplyDisplaySettings changes just the full-screen and
    // vertical-sync bits, so this bit survives it.
    displayFlags |= kDisplayGameStarted;
}
