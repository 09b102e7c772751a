/*
 * Brings the game up, runs its frames and takes it down, working through the layers found in
 * AppLayers. Init goes in a fixed order, from paths and types over resources, window and device to
 * scripts and simulation, with the render thread last; a missing layer is mostly logged and
 * skipped. Each frame Update advances the layers, ShouldRender decides whether a new picture is
 * due and builds it, and Render submits it. The three share the smoothed timings from which the
 * wait for a frame slot is budgeted. Shutdown stops the render thread first and the resource
 * system last, as the layers between them still use resources.
 */
#include "app/GameApp.h"

#include "app/AppGameLayer.h"
#include "app/AppLayers.h"
#include "app/CommandLine.h"
#include "app/ConfigRoot.h"
#include "app/DebugConsole.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptGlue.h"
#include "app/script/ScriptInterrupt.h"
#include "app/script/ScriptLibraries.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "core/Name.h"
#include "core/ProfileTrack.h"
#include "core/Thread.h"
#include "core/Timer.h"
#include "platform/PlatformTime.h"
#include "platform/PlatformWindow.h"
#include "reflection/AttributeModifier.h"
#include "reflection/DManipTypes.h"
#include "reflection/RTTIObject.h"
#include "reflection/RTTIPrototype.h"
#include "reflection/ResourceBuildStamp.h"
#include "resources/Clumps.h"
#include "resources/File.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsLog.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_Init.h"
#include "resources/IOR_Base.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"

extern "C"
{
#include <lua.h>
}

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{
// Start-up, frame and shut-down lines share one channel that always prints.
void Note(const char* phase, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The text is cut at 255 characters, which long paths can reach. It is then passed on as an
// argument and not as a format, so a percent sign in a path does no harm.
void Note(const char* phase, const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Log::Get().Printf(kLogAlways, kLogTrace, "%s: %s", phase, text);
}

// The common line for a layer that is not installed; start-up goes on without it.
void Absent(const char* phase, const char* what)
{
    Note(phase, "%s: absent", what);
}

void IgnoreOutOfMemory()
{
}

// Stands in for a real box in console runs: nothing waits for a click, and 0 is the answer
// whichever buttons were asked for.
int ConsoleMessageBox(int, const char* text, const char* caption, int)
{
    std::fprintf(stderr, "CONSOLE APP MSG BOX: %s: %s\n", caption ? caption : "", text ? text : "");
    return 0;
}

int WindowMessageBox(int, const char* text, const char* caption, int buttons)
{
    // The render thread gives the device back around the modal box once it exists.
    return ShowSystemMessageBox(text, caption, buttons);
}

// Only swaps the arguments, since the reflection glue's loader takes the path first.
int LoadGlueChunk(const char* path, lua_State* state)
{
    return Lua::LoadChunkFromResource(state, path);
}

// The reflection glue, then the simulation layer's entity glue; without a simulation layer the
// script layer starts both.
void StartGlues(lua_State* state, AppSimulationLayer* simulation)
{
    if (simulation == nullptr)
    {
        Lua::StartGlueScripts(state);
        return;
    }
    // The loader is set before InitLuaGlue so that the glue can load its chunks through the
    // resource system.
    RTTIObject::SetChunkLoader(&LoadGlueChunk);
    RTTIObject::InitLuaGlue(state);
    simulation->StartScriptGlue(state);
}

u32 RunPrototypeLoader(Thread*, void*)
{
    if (void (*loader)() = AppLayers::Get().prototypeLoader)
        loader();
    return 0;
}

String s_lanLobbyText;

// The input layer's events reach the published application.
bool DispatchInputEvent(const AppInputEvent& event)
{
    // Null before Init publishes the application and after its destructor withdraws it; events are
    // then left unhandled.
    GameApp* app = static_cast<GameApp*>(LWApp::Get());
    return app != nullptr && app->OnInputEvent(event);
}

// The data build stamp: the "Stamp" resource of the build-stamp type, loaded and waited for.
// Answers its change number; 0, with a line saying why, when there is none.
s32 ReadDataBuildStamp()
{
    const RsTypeDescriptor* type = Rs_DescriptorRegistry::FindByName("ResourceBuildStamp");
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    // A missing type or instance manager gives the null handle, so one test covers those cases and
    // a name that does not resolve.
    const u32 handle = type && rows ? RsHandleWord::FromName("Stamp", type) : RsHandleWord::kNull;
    if (!RsHandleWord::IsValid(handle))
    {
        Note("Start-up", "data build stamp: the data has no \"Stamp\"");
        return 0;
    }
    const u32 row = RsHandleWord::ToRow(handle);
    const auto* stamp = static_cast<const ResourceBuildStamp*>(rows->AcquireBlocking(row, type));
    const s32 change = stamp ? s32(stamp->PerforceChange) : 0;
    if (stamp)
        Note("Start-up", "data build stamp: change %u, \"%s\"", stamp->PerforceChange, stamp->Info.CStr());
    else
        Note("Start-up", "data build stamp: \"Stamp\" did not load");
    // Comes after the last use of the stamp, which points into the row held by AcquireBlocking.
    // The change number was copied out before.
    rows->Release(row, type);
    return change;
}

// Adds every script that a boot script's text names: in a copy with backslashes made '/', single quotes
// made double and letters lower-cased, each double-quoted literal that starts with "data/" and
// ends with ".lua". Answers how many literals named a script.
u32 AddNamedScripts(ClumpRef& clump, const String& bootText)
{
    String text(bootText);
    text.Replace("\\", "/");
    text.Replace("'", "\"");
    // Lower case lets the plain comparisons below match any spelling: 'Data/Scripts/A.lua' becomes
    // "data/scripts/a.lua", 18 characters, and is added.
    text.ToLower();
    u32 named = 0;
    const char* at = text.CStr();
    while (const char* open = std::strchr(at, '"'))
    {
        const char* close = std::strchr(open + 1, '"');
        // An opening quote without a partner ends the search; what was found so far stays in the
        // clump.
        if (close == nullptr)
            break;
        const size_t length = size_t(close - open - 1);
        // Nine is the length of "data/" and ".lua" together. The test comes first so that the two
        // comparisons cannot overlap or reach back before the opening quote.
        if (length >= 9 && std::strncmp(open + 1, "data/", 5) == 0 && std::strncmp(close - 4, ".lua", 4) == 0)
        {
            String path;
            path.Assign(open + 1, s32(length));
            clump.AddResource(Lua::ResolveScript(path.CStr()));
            ++named;
        }
        // Goes on behind the closing quote, or that quote would be taken as the start of the next
        // literal.
        at = close + 1;
    }
    return named;
}

// The "LuaScripts" clump: boot.lua, input.lua and the scripts boot.lua names, all loaded before
// boot.lua runs, so that the scripts it loads are in memory already.
ClumpRef* LoadBootClump()
{
    ClumpRef* clump = ClumpRef::InitNamed("LuaScripts");
    clump->AddRef(1);
    clump->AddResource(Lua::ResolveScript("Data/Config/boot.lua"));
    clump->AddResource(Lua::ResolveScript("Data/Config/input.lua"));
    String bootText;
    const u32 named = Lua::CopyScriptText("Data/Config/boot.lua", bootText) ? AddNamedScripts(*clump, bootText) : 0;
    // Waits until everything added is in memory, so all additions must come before it. The caller
    // destroys the clump once boot.lua has run.
    clump->LoadNow();
    Note("Start-up", "boot clump \"LuaScripts\" loaded (%u resources, %u named by boot.lua)", clump->GetCount(), named);
    return clump;
}

// Lua calls this for an error outside any protected call and ends the process when it returns, so
// the log line is the last word. The type is tested because lua_tostring answers null for a table
// or nil, which must not reach "%s".
int LuaPanic(lua_State* state)
{
    if (lua_type(state, -1) == LUA_TSTRING || lua_type(state, -1) == LUA_TNUMBER)
        Log::Get().Printf(kLogLua, kLogError, "Unhandled error inside lua: %s", lua_tostring(state, -1));
    else
        Log::Get().Printf(kLogLua, kLogError, "Unhandled error inside lua: %s", "(Unknown lua panic)");
    return 0;
}
} // namespace

GameApp::GameApp() = default;

GameApp::~GameApp()
{
    // Does nothing after a full Shutdown; it covers an application destroyed without one.
    DestroyConsole();
    if (Get() == this)
        Publish(nullptr);
}

// Called between the start-up steps. It leaves through _Exit, without destructors or Shutdown,
// because the layers are only partly up and worker threads may still run; _Exit does not flush the
// streams, so that is done by hand.
void GameApp::QuitCheck()
{
    if (Platform::IsCloseSignalPending())
        quitRequested = 1;
    if (!quitRequested)
        return;
    Note("Start-up", "window closed during start-up: exit");
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

void GameApp::ParseCommandLine(int argc, char** argv)
{
    LWApp::ParseCommandLine(argc, argv);
    Array<String> words;
    CommandLine::SplitQuoted(CommandLine::Get(), words);
    // Stops one word early, so a "--debug" at the very end has no value to take and is ignored.
    // The value is skipped once taken, and of several the last counts: "--debug a --debug b"
    // leaves b.
    for (u32 i = 0; i + 1 < words.Count(); ++i)
        if (std::strcmp(words[i].CStr(), "--debug") == 0)
            m_debugArgument = words[++i];
}

void GameApp::InitPaths()
{
    // Set before anything else here, so that an alert raised while the paths are looked up already
    // has the right kind of box.
    Log::Get().SetAlertHandler((subsystems & kSubsystemConsole) ? &ConsoleMessageBox : &WindowMessageBox);
    File::InitPlatformRoots();

    char workingFolder[PATH_MAX] = ".";
    // A failed getcwd leaves the buffer's content undefined, so "." is written again.
    if (!getcwd(workingFolder, sizeof(workingFolder)))
        std::strcpy(workingFolder, ".");
    char programPath[ConfigRoot::kMaxPath] = {};
    // readlink does not end the text with a zero: one byte is held back for it, and the zero is
    // placed at the returned length. A failure returns -1 and gives an empty path.
    const ssize_t length = readlink("/proc/self/exe", programPath, sizeof(programPath) - 1);
    programPath[length > 0 ? length : 0] = '\0';

    char configFile[ConfigRoot::kMaxPath];
    const bool found = ConfigRoot::FindFile(workingFolder, programPath, std::getenv("LWP_PROJECT"), configFile);
    const String configRoot = ConfigRoot::FolderOf(configFile);
    String readPath;
    String writePath;
    ConfigRoot::ReadPaths(configFile, readPath, writePath);
    const String readRoot = ConfigRoot::MakeRoot(readPath.CStr(), configRoot.CStr());
    const String writeRoot = ConfigRoot::MakeRoot(writePath.CStr(), configRoot.CStr());
    File::SetRoot(File::kDataRoot, readRoot.CStr());
    File::SetRoot(File::kWriteRoot, writeRoot.CStr());

    // The user folder: the application data folder's "Lanternworks/Hallowrun2".
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // Falls back to the write folder when neither XDG_DATA_HOME nor HOME has a value; an empty
    // variable counts as unset.
    String userRoot = writeRoot;
    if (dataHome && *dataHome)
        userRoot = String::FromFormat("%s/Lanternworks/Hallowrun2", dataHome);
    else if (home && *home)
        userRoot = String::FromFormat("%s/.local/share/Lanternworks/Hallowrun2", home);
    File::SetRoot(File::kUserRoot, userRoot.CStr());
    if (found)
        Note("Start-up", "paths: LWCONFIG \"%s\", data \"%s\", write \"%s\", user \"%s\"", configFile, readRoot.CStr(),
             writeRoot.CStr(), userRoot.CStr());
    else
        Note("Start-up",
             "paths: no LWCONFIG in or above the working folder or the program's folder, so the working folder is the "
             "data folder: data \"%s\", write \"%s\", user \"%s\"",
             readRoot.CStr(), writeRoot.CStr(), userRoot.CStr());
}

void GameApp::RegisterEngineTypes()
{
    // The reflection base comes first and the subsystems' own registrations last, so a subsystem
    // can build on each type registered above it.
    RTTIObject::StaticType();
    // The reflection layer's classes: the object editor's, the prototypes' abstract base and the
    // attribute modifiers (with their enumerations), which data names.
    RegisterDManipTypes();
    (void)AbstractPrototypeBase::StaticType();
    Message::StaticType();
    (void)AttributeModifier::StaticType();
    AttributeModifier::RegisterEnums();
    Rs_RegisterBuiltinTypes();
    AppLayers& layers = AppLayers::Get();
    for (u32 i = 0; i < layers.typeRegistrationCount; ++i)
        layers.typeRegistrations[i]();
}

// The main thread is made known before the types are registered. Init calls this before Rs_Init,
// so the resource system starts with its types in place.
void GameApp::RegisterTypes()
{
    Thread::InitMainThread();
    RegisterEngineTypes();
    Note("Start-up", "types registered (%u later subsystems)", AppLayers::Get().typeRegistrationCount);
}

// Creates the game's Lua state and runs boot.lua in it. Without memory for a state m_luaState
// stays null, and the later steps test for that or pass the null on.
void GameApp::BootScripts()
{
    lua_State* state = Lua::NewState();
    if (!state)
    {
        Note("Start-up", "no Lua state (out of memory)");
        return;
    }
    lua_atpanic(state, &LuaPanic);
    // A pause of 0 makes the collector begin its next cycle without waiting for memory to grow,
    // which spreads the work thinly over time instead of letting garbage pile up.
    lua_gc(state, LUA_GCSETPAUSE, 0);
    lua_gc(state, LUA_GCSETSTEPMUL, 180);
    // Must be stored before RegisterScriptLibraries, which works on the member and not on an
    // argument.
    m_luaState = state;
    Lua::SetGameState(state);
    // A close request stops a script that does not end (boot.lua or any later one).
    Lua::WatchForCloseRequest(state);
    RegisterScriptLibraries();

    // No remote script debugger: the boot chunk runs without an error handler.
    lua_pushnil(state);
    const int handler = lua_gettop(state);
    // A nil handler would turn every error into "error in error handling": none is passed then.
    const int errorFunction = lua_isnil(state, handler) ? 0 : handler;
    const char* failure = nullptr;
    if (Lua::LoadChunkFromResource(state, "Data/Config/boot.lua") != 0)
        failure = "not loaded";
    else if (lua_pcall(state, 0, 0, errorFunction) != 0)
        failure = "failed";
    // A failing boot.lua is dropped; the engine goes on without what it sets up. The message
    // says why, for whoever reads the log.
    if (failure)
    {
        const char* message = lua_tostring(state, -1);
        Note("Start-up", "Lua state created, boot.lua %s: %s", failure, message ? message : "(no message)");
    }
    else
        Note("Start-up", "Lua state created, boot.lua run");
    // Drops the handler slot and any error message above it. On a new state the slot is 1, so the
    // stack ends empty.
    lua_settop(state, handler - 1);
}

void GameApp::RegisterScriptLibraries()
{
    Lua::RunOpeners(m_luaState, Lua::GetGameOpeners());
    Lua::PublishDebugTextConstants(m_luaState);
}

void GameApp::GetAudioSettings(AudioSettings& out)
{
    // Overwrites the whole record, so a caller fills in its own fields, as Init does with the
    // window, only afterwards.
    out = AudioSettings();
    out.silentOutput = (subsystems & 0x40) ? 1 : 0;
}

void GameApp::PauseGame()
{
    if (AppGameLayer* game = AppLayers::Get().game)
        game->PushPause();
}

void GameApp::ResumeGame()
{
    if (AppGameLayer* game = AppLayers::Get().game)
        game->PopPause();
}

// Steps depend on those above them, so keep the order when adding one. Missing layers do not fail
// it: it answers true whenever it returns, and a close request ends the process inside QuitCheck
// instead.
bool GameApp::Init()
{
    // 1-2
    smoothingFactor = float(std::pow(0.1, double(GetStepPeriod())));
    // Published this early because the input layer's events find the application through
    // LWApp::Get.
    Publish(this);
    averageBuildTime = averageRenderTime = averageUpdateTime = 0.0f;
    Memory::SetOutOfMemoryCallback(&IgnoreOutOfMemory);
    AppLayers& layers = AppLayers::Get();
    const bool graphics = (subsystems & kSubsystemGraphics) != 0;
    const bool console = (subsystems & kSubsystemConsole) != 0;

    // 3-6
    InitPaths();
    RegisterTypes();
    Rs_Init();
    // Tells Shutdown that there is a resource system to stop; if Init never came this far, that
    // part is skipped.
    m_resourcesStarted = true;
    if (Rs_InstanceMgr* rows = Rs_InstanceMgr::Get())
    {
        // Chosen before Start, so the input/output thread serves its first request in the
        // configured way.
        rows->GetIoMgr()->SetUseElevator(m_settings.UseElevatorIo);
        rows->GetIoMgr()->Start();
        rows->StartThread();
    }
    Note("Start-up", "resource system started with \"IO (DVD)\", \"IO (HD)\" and \"Resource Thread\"");
    if (m_settings.enableResourceLog)
        (void)RsLog::Start(m_settings.resourceLogFile.CStr(), true); // an unset name fails with a log line
    QuitCheck();

    // 7
    if (!m_settings.UseIntermediateData)
        dataBuildVersion = ReadDataBuildStamp();

    // 8-9
    if (layers.prototypeLoader)
    {
        // Built in a raw block from Memory::Alloc, so it is ended below by an explicit destructor
        // call and Memory::Free. The loader runs beside the window and device steps until it is
        // joined.
        void* block = Memory::Alloc(sizeof(Thread), MemoryTag::Thread);
        m_prototypeThread = new (block) Thread(Thread::MakeClosure(&RunPrototypeLoader, nullptr), "Prototype Init");
        m_prototypeThread->Start(true);
        Note("Start-up", "\"Prototype Init\" started");
        Thread::Sleep(8);
    }
    else
        Absent("Start-up", "prototype loader (\"Prototype Init\")");
    QuitCheck();

    // 10-13
    if (graphics && layers.graphics)
        layers.graphics->CreateHmdAdapter();
    ApplyDisplaySettings();
    CreateMainWindow();
    Note("Start-up", "main window created (%dx%d)", width, height);
    if (graphics && layers.graphics)
    {
        // The budgets go in before CreateDevice, so the device's first allocations already fall
        // under them.
        layers.graphics->SetGpuBudgets(m_settings.gpuBudgets.Data(), m_settings.gpuBudgets.Count());
        layers.graphics->SetDeviceMemoryBudget(m_settings.requiredResourceMemoryBytes);
    }
    if (graphics)
    {
        if (!layers.graphics)
            Absent("Start-up", "graphics device");
        else if (layers.graphics->CreateDevice(width, height, displayFlags, window))
            Note("Start-up", "graphics device created (%dx%d)", width, height);
        else
            Note("Start-up", "graphics device could not be created");
    }
    // The client size starts out equal to the requested size; UpdateClientRect reads it anew on a
    // later display change.
    clientWidth = width;
    clientHeight = height;
    QuitCheck();

    // 14: the start-up's loads queued so far finish before the fonts: a pause reaches the input/output
    // thread only after every earlier request of its queue.
    if (graphics && !console)
    {
        Name::Intern("DebugFont", Name::KeepText);
        Name::Intern("MonoFont", Name::KeepText);
        Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
        Rs_IoMgr* io = rows != nullptr ? rows->GetIoMgr() : nullptr;
        if (io != nullptr && io->IsRunning())
        {
            IOR_WaitablePause* pause = new IOR_WaitablePause();
            io->SubmitPause(pause);
            (void)pause->WaitUntilPaused(-1);
            pause->Release();
        }
    }

    // 15
    if (subsystems & kSubsystemAudio)
    {
        AudioSettings audio;
        GetAudioSettings(audio);
        // Set after GetAudioSettings, which replaces the whole record and would wipe an earlier
        // value.
        audio.window = window;
        if (!layers.audio)
            Absent("Start-up", "audio manager");
        else
        {
            layers.audio->SetSettings(audio);
            // With sound disabled the manager still gets its settings but is not initialised.
            if (audio.enabled)
                layers.audio->Init();
            layers.audio->ApplySettings(m_settings);
            Note("Start-up", "audio manager %s", audio.enabled ? "initialised" : "configured, sound system off");
        }
    }

    // 16-18
    ClumpRef* bootClump = LoadBootClump();
    if (m_prototypeThread)
    {
        // Raised just before the join, since from here the main thread can only wait for the
        // loader. The prototypes have to be complete before boot.lua runs.
        m_prototypeThread->SetPriority(Thread::kPriorityTimeCritical);
        m_prototypeThread->Join(-1);
        m_prototypeThread->~Thread();
        Memory::Free(m_prototypeThread);
        m_prototypeThread = nullptr;
        Note("Start-up", "\"Prototype Init\" joined");
    }
    QuitCheck();

    // 19-21
    BootScripts();
    if (!console)
    {
        if (!layers.input)
            Absent("Start-up", "input layer");
        else
        {
            // Set before the devices are started, so their first events already have a receiver.
            layers.input->SetEventHandler(&DispatchInputEvent);
            layers.input->InitKeyTables();
            layers.input->InitDevices(m_settings.MouseSupportEnabled);
            layers.input->SetRumbleAllowed(m_settings.enableRumble);
            Note("Start-up", "input devices initialised (mice %s)", m_settings.MouseSupportEnabled ? "on" : "off");
        }
    }
    // The clump only had to keep the scripts loaded while boot.lua ran.
    bootClump->Destroy();
    QuitCheck();

    // 22
    if (graphics && !console)
    {
        if (!layers.render)
            Absent("Start-up", "renderer");
        else
        {
            layers.render->Init(displayFlags);
            Note("Start-up", "renderer, scene graph and post-processing created");
        }
        if (layers.input && layers.input->CreateCameraManager())
            Note("Start-up", "camera manager created");
        else
            Absent("Start-up", "camera manager");
        if (CreateEnvironment())
            Note("Start-up", "climate and environment created");
        else
            Absent("Start-up", "effects, climate and environment");
        if (!layers.flash)
            Absent("Start-up", "Flash layer");
        else
        {
            layers.flash->Create(m_luaState);
            Note("Start-up", "Flash manager created");
        }
    }

    // 23-24
    m_taskProcessors.Add(ProfileTrack::Create("cpu0"));
    char name[16];
    // Gives "cpu1-3". The two entries are profiling tracks; no thread is started for them here.
    std::snprintf(name, sizeof(name), "cpu1-%i", 3);
    m_taskProcessors.Add(ProfileTrack::Create(name));
    Note("Start-up", "task processors \"cpu0\" and \"%s\"", name);
    QuitCheck();

    // 25-28
    void* block = Memory::Alloc(sizeof(DebugConsole), MemoryTag::Debug);
    // The console is handed the Lua state, so Shutdown destroys it before closing that state. The
    // state may be null if BootScripts could not create one.
    m_console = new (block) DebugConsole(m_luaState);
    m_console->SetColour(1.0f, 1.0f, 1.0f, 1.0f);
    DebugConsole::Publish(m_console);
    Note("Start-up", "debug console created");
    if (layers.allocSharedHeightSamples == nullptr)
        Absent("Start-up", "terrain grid");
    else if (layers.allocSharedHeightSamples(kSharedSampleSide))
        Note("Start-up", "terrain grid of %u x %u height samples", kSharedSampleSide, kSharedSampleSide);
    else
        Note("Start-up", "terrain grid could not be made");
    if (m_luaState)
    {
        // The glue starts before the simulation's Init, so the script side is in place when the
        // simulation manager comes up.
        StartGlues(m_luaState, layers.simulation);
        Note("Start-up", "script glue started");
    }
    if (layers.simulation)
    {
        layers.simulation->Init(256.0f);
        layers.simulation->SetOneTickPerFrame(m_settings.test.drawEveryTick);
        Note("Start-up", "simulation manager initialised");
    }
    else
        Absent("Start-up", "simulation manager");
    s_lanLobbyText = String();

    // 29-30
    if (graphics && !console && layers.render)
    {
        // Last of all: from here a second thread is at work, so what it draws with has to be
        // finished.
        layers.render->StartRenderThread();
        Note("Start-up", "\"Render Thread\" started");
    }
    QuitCheck();
    Note("Start-up", "done");
    return true;
}

// Handed to the wait for all loads, so closing the window ends a long load. It answers false every
// time; on a close request it does not return at all.
bool GameApp::QuitCheckBetweenLoads(void* app)
{
    static_cast<GameApp*>(app)->QuitCheck();
    return false;
}

// Mixes one measured time, in seconds, into a running average. With a factor of 0.926, an average
// of 10 ms and a new sample of 20 ms give 0.074 x 20 + 0.926 x 10, about 10.7 ms, so a single slow
// frame hardly shifts the budget.
float GameApp::Smooth(float average, u64 startTicks) const
{
    const float sample = float(double(Platform::ReadTimeStampCounter() - startTicks) * Timer::SecondsPerTick);
    return (1.0f - smoothingFactor) * sample + smoothingFactor * average;
}

// One frame's work apart from drawing. The order matters: finished loads and input come before the
// simulation, and movies, fade and sound follow it, so they show the state of this frame.
void GameApp::Update(float dt)
{
    const u64 start = Platform::ReadTimeStampCounter();
    AppLayers& layers = AppLayers::Get();
    if (displayChangePending)
    {
        // Cleared first, so that a change asked for while this one is applied is kept for the next
        // frame.
        displayChangePending = 0;
        ApplyDisplayChange();
    }
    if (Rs_InstanceMgr* rows = Rs_InstanceMgr::Get())
    {
        // One finished load a frame: loading never stalls a frame for long.
        rows->BeginFrame();
        rows->ProcessCompletions(false, 1, Rs_InstanceMgr::kNoRow);
        const float fade = layers.render ? layers.render->GetFadeAmount() : 0.0f;
        // Only a screen that is fully faded out hides the stall of waiting for every load. Without
        // a render layer the fade counts as 0, and the work stays spread over frames.
        if (fade == 1.0f && loadAllWhileFadedOut)
            (void)rows->WaitForAllPending(false, &QuitCheckBetweenLoads, this);
        else
            (void)rows->RunAssetConstruction(nullptr, 1, 2, false, Rs_InstanceMgr::kNoRow);
    }
    if (active && layers.input && !(subsystems & kSubsystemConsole))
        layers.input->Update(dt);
    // A running game keeps the fade its scripts chose (app.EnableMusicFade).
    if (layers.game == nullptr || !layers.game->IsGameRunning())
    {
        musicFadeEnabled = 1;
        musicFadeCompanion = 0;
    }
    // The options' factors hold every frame, whatever changed the categories since.
    if ((subsystems & kSubsystemAudio) && layers.audio)
    {
        float music = 1.0f;
        float effects = 1.0f;
        if (layers.game)
            layers.game->GetVolumeFactors(music, effects);
        // Interned on the first pass and kept, so later frames do no name look-ups.
        static const Name s_effectsCategories[] = {Name::Intern("Voice", Name::KeepText),
                                                   Name::Intern("FX", Name::KeepText),
                                                   Name::Intern("UI", Name::KeepText),
                                                   Name::Intern("Ambience", Name::KeepText)};
        static const Name s_music = Name::Intern("music", Name::KeepText);
        for (const Name& category : s_effectsCategories)
            layers.audio->SetCategoryVolume(category, effects);
        layers.audio->SetCategoryVolume(s_music, music);
    }
    if (m_console)
        m_console->Update(dt);

    // Compared with the count after the simulation's Update to learn whether the world really
    // ticked. A frame can pass without a tick, and without a simulation both stay -1, which reads
    // as no tick.
    const s32 ticksBefore = layers.simulation ? layers.simulation->GetMainWorldTickCount() : -1;
    if (layers.simulation)
        layers.simulation->Update(dt);
    const s32 ticksAfter = layers.simulation ? layers.simulation->GetMainWorldTickCount() : -1;
    if (!(subsystems & kSubsystemConsole) && layers.flash)
    {
        // On a frame with a tick the movies are advanced by one fixed thirtieth of a second, apart
        // from the call with the real frame time that follows in either case.
        if (ticksAfter != ticksBefore)
            layers.flash->AdvanceMovies(0.033333335f, true);
        layers.flash->AdvanceMovies(dt, ticksAfter != ticksBefore);
    }
    if (!(subsystems & kSubsystemConsole) && layers.render)
        layers.render->UpdateFade(dt);
    if ((subsystems & kSubsystemAudio) && layers.audio)
        layers.audio->Update(dt);
    // Counts frames, not seconds, and rests at 0.
    if (overlayCooldown != 0)
        --overlayCooldown;
    averageUpdateTime = Smooth(averageUpdateTime, start);
}

// Decides whether this frame gets a new picture and, if so, builds it; Render then submits it. A
// false answer means nothing was built.
bool GameApp::ShouldRender(float)
{
    AppLayers& layers = AppLayers::Get();
    AppSimulationLayer* simulation = layers.simulation;
    // A one-time request to skip: it is cleared here, so it costs exactly one frame.
    if (killFrame)
    {
        killFrame = 0;
        return false;
    }
    // A lock-step match with joined players renders every frame: its simulation may wait for a
    // peer's input while the screen must keep showing.
    const bool lockstep = layers.game != nullptr && layers.game->IsLockstepWithJoinedPlayers();
    // Keeps the old picture while the running world is still at the tick named in killTick. Once
    // the count moves on, the mark is dropped just below.
    if (!lockstep && simulation && simulation->IsRunning() && simulation->GetMainWorldTickCount() == killTick)
        return false;
    killTick = -1;
    s32 counters[2] = {-1, -1};
    if (simulation)
    {
        // If a simulation that is not idle shows the same two counters as at the last picture,
        // nothing moved and drawing would repeat it. While it is idle the frame is drawn anyway,
        // as menus still change.
        simulation->GetFrameCounters(counters[0], counters[1]);
        if (!lockstep && !simulation->IsIdle() && counters[0] == lastRenderedCounters[0] &&
            counters[1] == lastRenderedCounters[1])
            return false;
    }
    lastRenderedCounters[0] = counters[0];
    lastRenderedCounters[1] = counters[1];

    if (!layers.render)
        return false;
    if (layers.graphics && !layers.render->CheckDevice())
        return false;
    const auto ms = [](float seconds) { return s32(seconds * 1000.0f); };
    // What the step leaves after the other work, less 1 ms because the values are cut to whole
    // milliseconds. With a step of 33, and 4 for render, 6 for build and 8 for update, 33 - 4 - 6
    // - 8 - 1 leaves 14.
    s32 budget = ms(GetStepPeriod()) - ms(averageRenderTime) - ms(averageBuildTime) - ms(averageUpdateTime) - 1;
    // Held between 1 and 30. The lower bound also matters for the cast to u32 below, where a
    // negative rest would become an enormous wait.
    budget = budget < 1 ? 1 : (budget > 30 ? 30 : budget);
    // Drawing every tick, the frame waits for the slot; two seconds bound it should the render thread hang.
    if (m_settings.test.drawEveryTick)
        budget = 2000;
    if (!layers.render->ReleaseDoneFrames(u32(budget)))
        return false;
    // Read after the wait for a slot. Counting the wait as build time would shrink the next
    // budgets.
    const u64 start = Platform::ReadTimeStampCounter();
    layers.render->BuildFrame();
    averageBuildTime = Smooth(averageBuildTime, start);
    return true;
}

// Times only the submission, which runs on the calling thread; ShouldRender takes the average off
// its budget.
void GameApp::Render()
{
    const u64 start = Platform::ReadTimeStampCounter();
    if (AppRenderLayer* render = AppLayers::Get().render)
        render->SubmitFrame();
    averageRenderTime = Smooth(averageRenderTime, start);
}

// Mode first, then the client area, then the resize, because OnResize works with the client size
// that UpdateClientRect has just read.
void GameApp::ApplyDisplayChange()
{
    if (AppRenderLayer* render = AppLayers::Get().render)
        render->SwitchWindowMode();
    UpdateClientRect();
    OnResize();
}

void GameApp::OnResize()
{
    // A width or height of 0 changes nothing: targets and cameras keep their last usable size.
    if (clientWidth != 0 && clientHeight != 0)
    {
        // In a window the back buffer and the screen targets take the new size; a swap chain
        // takes it on the render thread.
        AppLayers& layers = AppLayers::Get();
        if (layers.render && !DeviceIsFullScreen())
        {
            if (layers.graphics && layers.graphics->SwapChainFullScreen())
                layers.graphics->RequestResize(clientWidth, clientHeight);
            else
                layers.render->ResizeScreenTargets(clientWidth, clientHeight);
        }
        // Every camera's viewport follows the window, in a game or not.
        if (AppInputLayer* input = AppLayers::Get().input)
            input->SetScreenSize(u32(clientWidth), u32(clientHeight));
        OnViewportChanged();
    }
}

// Runs on a resize and when the free camera is made, so a new camera starts with the present
// window size.
void GameApp::OnViewportChanged()
{
    AppLayers& layers = AppLayers::Get();
    if (layers.input == nullptr)
        return;
    if (layers.game != nullptr && layers.game->IsGameRunningWithPlayers())
        layers.input->SetScreenSize(u32(clientWidth), u32(clientHeight));
    layers.input->SetFreeCameraViewport(u32(clientWidth), u32(clientHeight));
}

void GameApp::CreateFreeCamera()
{
    AppInputLayer* input = AppLayers::Get().input;
    if (input == nullptr || !input->CreateFreeCamera(vec3(0.0f, 10.0f, 40.0f), vec3(0.0f, 10.0f, 0.0f)))
    {
        Absent("Game", "free camera");
        return;
    }
    // Set only on success. It is what lets DestroyFreeCamera act and OnInputEvent offer events to
    // the camera.
    m_freeCameraMade = true;
    OnViewportChanged();
}

// Harmless to repeat, or to call when no camera was made: the flag is cleared with the first real
// call.
void GameApp::DestroyFreeCamera()
{
    if (!m_freeCameraMade)
        return;
    m_freeCameraMade = false;
    if (AppInputLayer* input = AppLayers::Get().input)
        input->DestroyFreeCamera();
}

void GameApp::DestroyConsole()
{
    if (!m_console)
        return;
    // Withdrawn before it is destroyed, so nobody can fetch a console that is half gone.
    DebugConsole::Publish(nullptr);
    m_console->~DebugConsole();
    Memory::Free(m_console);
    m_console = nullptr;
    Note("Shutdown", "debug console destroyed");
}

// Offers an event to each taker in turn: key remapping, the display switch, the console, the free
// camera, then the game. The first to accept ends the chain, so an open console can keep keys from
// the game, and a key being remapped triggers nothing else.
bool GameApp::OnInputEvent(const AppInputEvent& event)
{
    AppLayers& layers = AppLayers::Get();
    if (layers.input && m_remapping.OnInputEvent(event, *layers.input, layers.flash))
        return true;
    // Enter with alt, control or shift switches the display mode. The press is swallowed; it is
    // ignored while a loading screen shows and then travels on like any other key.
    if (event.deviceKind == kKeyboardDevice && event.input == kEnterKey && event.action == kKeyPressed &&
        (event.alt || event.control || event.shift) && !IsLoadingScreenShowing())
    {
        ApplyDisplayChange();
        return true;
    }
    // The device last used is the current player's: a press (or a motion) on an input of the
    // sending device's own range makes it so, and its bindings are published. The event goes on.
    if (layers.input && m_remapping.switchingAllowed && IsAssigningInput(event))
        (void)layers.input->AssignEventDevice();
    if (m_console && event.deviceKind == kKeyboardDevice && OnConsoleKey(event))
        return true;
    AppGameLayer* game = layers.game;
    // The free camera flies while no game camera is in charge.
    const bool gameCamera = game != nullptr && game->IsGameRunningWithPlayers();
    if (m_freeCameraMade && !gameCamera && layers.input && layers.input->OfferToFreeCamera(event))
        return true;
    return game != nullptr && game->OfferInputEvent(event);
}

// Tells whether an event may make its device the current one. Releases do not count, motion does.
// The bounds are inclusive: a keyboard press of input 237 assigns, one of 238 does not, and an
// input from another device's range never does.
bool GameApp::IsAssigningInput(const AppInputEvent& event)
{
    if (event.action != kKeyPressed && event.category != kMotionCategory)
        return false;
    switch (event.deviceKind)
    {
    case kKeyboardDevice:
        return event.input >= 1 && event.input <= 237;
    case kMouseDevice:
        return event.input >= 241 && event.input <= 245;
    case kGamepadDevice:
        return event.input >= 259 && event.input <= 309;
    default:
        return false;
    }
}

// The caller has made sure that m_console exists. While closed, only the console key's press is
// taken, and not with control or alt; shift is allowed. While open, presses and releases alike go
// to the console, which decides whether the event travels on.
bool GameApp::OnConsoleKey(const AppInputEvent& event)
{
    if (!m_console->IsOpen())
    {
        if (event.input != kConsoleKey || event.action != ConsoleKeyEvent::kPressed || event.control || event.alt)
            return false;
        m_console->Open();
        return true;
    }
    ConsoleKeyEvent key;
    key.key = event.input;
    key.state = u8(event.action);
    key.shift = event.shift;
    key.control = event.control;
    key.alt = event.alt;
    key.character = event.character;
    return m_console->OnKey(key);
}

// Answers false even for a message the input layer has read. An inactive window passes nothing on,
// so input meant for other programs is not collected.
bool GameApp::OnWindowMessage(u32 message, u64 wParam, s64 lParam)
{
    AppInputLayer* input = AppLayers::Get().input;
    if (active && !(subsystems & kSubsystemConsole) && input)
        input->ReadWindowMessage(message, wParam, lParam);
    return false;
}

// Takes down what Init built, testing each layer again because any of them may be absent. The Lua
// state outlives the glue, the console and the Flash layer, all of which were handed it.
void GameApp::Shutdown()
{
    AppLayers& layers = AppLayers::Get();
    const bool graphics = (subsystems & kSubsystemGraphics) != 0;
    const bool console = (subsystems & kSubsystemConsole) != 0;
    Note("Shutdown", "begin");
    if (layers.render)
    {
        // First of all, so that no other thread draws with what is freed below.
        layers.render->StopRenderThread();
        Note("Shutdown", "\"Render Thread\" stopped");
    }
    s_lanLobbyText.Free();
    if (layers.simulation)
    {
        layers.simulation->Shutdown();
        Note("Shutdown", "simulation manager shut down");
    }
    if (layers.freeSharedHeightSamples)
        layers.freeSharedHeightSamples();
    if (layers.simulation)
    {
        // Init starts the script glue only when there is a Lua state, so it is stopped under the
        // same condition.
        if (m_luaState)
            layers.simulation->StopScriptGlue();
    }
    DestroyConsole();
    if (graphics && !console)
    {
        if (layers.graphics)
            layers.graphics->FreeFonts();
        if (layers.flash)
        {
            layers.flash->Shutdown();
            Note("Shutdown", "Flash layer shut down");
        }
    }
    if ((subsystems & kSubsystemAudio) && layers.audio)
    {
        layers.audio->Shutdown();
        Note("Shutdown", "audio manager shut down");
    }
    if (!console && layers.input)
    {
        layers.input->ReleaseDevices();
        Note("Shutdown", "input devices released");
    }
    if (graphics && !console && layers.render)
    {
        layers.render->StopRenderThread();
        layers.render->Shutdown();
        Note("Shutdown", "renderer shut down");
    }
    if (graphics && layers.graphics)
    {
        layers.graphics->DestroyDevice();
        layers.graphics->DestroyHmdAdapter();
        Note("Shutdown", "graphics device destroyed");
    }
    for (u32 i = 0; i < m_taskProcessors.Count(); ++i)
        ProfileTrack::Destroy(m_taskProcessors[i]);
    m_taskProcessors.Free();
    if (m_luaState)
    {
        // Everything tied to the state lets go before lua_close: the glue, the close-request watch
        // and the global pointer. Code that asks for the game state afterwards gets null and not a
        // closed state.
        Lua::StopGlueScripts();
        Lua::StopWatchingForCloseRequest(m_luaState);
        Lua::SetGameState(nullptr);
        lua_close(m_luaState);
        m_luaState = nullptr;
        Note("Shutdown", "Lua state closed");
    }
    if (m_resourcesStarted)
    {
        RsLog::Stop(); // its blocks name rows, so it closes while they exist
        if (Rs_InstanceMgr* rows = Rs_InstanceMgr::Get())
        {
            // The thread that works on the rows stops before the input/output it relies on, and
            // only then does Rs_Shutdown take down the system itself.
            rows->StopThread();
            rows->GetIoMgr()->Stop();
        }
        Rs_Shutdown();
        m_resourcesStarted = false;
        Note("Shutdown", "resource system stopped");
    }
    Note("Shutdown", "done");
}
