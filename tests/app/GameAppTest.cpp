/*
 * Tests the application from start-up to shutdown, and its frame loop, against layers that record
 * the calls they get. RecordingLayers puts those into AppLayers, GameApp calls them there, and the
 * tests compare the order kept in s_calls or read the counters in the layers. The tests declare
 * the layers before the application, so that they outlive it, and their destructor empties
 * AppLayers again. Several tests leave out Init, since Update and ShouldRender also work on a
 * freshly made GameApp. Others load a resource pack or run chunks in the game's own Lua state.
 */
#include "app/GameApp.h"
#include "app/AppLayers.h"
#include "app/DebugConsole.h"
#include "app/DebugScriptFunctions.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptLibraries.h"
#include "app/script/ScriptRegistration.h"
#include "core/Log.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformWindow.h"
#include "resources/IOR_Base.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_CacheMgr.h"
#include "resources/Rs_IoMgr.h"
#include "resources/RsManager.h"
#include "tests/WaitUntil.h"
#include "tests/resources/PackFixture.h"
#include "tests/app/IdleGameLayer.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <csignal>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Nothing locks this vector, so it may be written by one thread at a time. It lives as long as the
// process, and a test clears it before the part it measures.
std::vector<std::string> s_calls;
// The prototype loader runs on the "Prototype Init" thread, beside the main thread's steps, so it
// records apart from them.
std::atomic<bool> s_prototypesLoaded{false};

// The text is copied, so a temporary such as the built "samples 512" may be passed.
void Call(const char* what)
{
    s_calls.push_back(what);
}
// Run when the device is made (the step before the fonts) and when the audio settings come (the
// step after them); null unless a test sets them.
void (*s_atDevice)() = nullptr;
// Both hooks are plain function pointers, so a lambda put here cannot capture and has to work
// through statics.
void (*s_atAudioSettings)() = nullptr;

struct Graphics final : AppGraphicsLayer
{
    void CreateHmdAdapter() override { Call("hmd"); }
    void DestroyHmdAdapter() override { Call("~hmd"); }
    // The sizes are passed by reference and overwritten, which is how the application learns its
    // real client size.
    bool CreateDevice(s32& width, s32& height, u32, WindowRecord*) override
    {
        Call("device");
        if (s_atDevice != nullptr)
            s_atDevice();
        width = 1024; // the size the device uses comes back
        height = 576;
        return true;
    }
    void DestroyDevice() override { Call("~device"); }
    bool IsFullScreen() const override { return false; }
    bool TestAndReset() override { return usable; }
    void FreeFonts() override { Call("~fonts"); }
    bool usable = true;
};

struct Audio final : AppAudioLayer
{
    void SetSettings(const AudioSettings&) override
    {
        Call("audio settings");
        if (s_atAudioSettings != nullptr)
            s_atAudioSettings();
    }
    void Init() override { Call("audio"); }
    void Update(float) override {}
    void Shutdown() override { Call("~audio"); }
};

struct Input final : AppInputLayer
{
    void QueueKeyEvent(const AppKeyEvent&) override {}
    void ReadWindowMessage(u32, u64, s64) override {}
    void ReadSdlEvent(const SDL_Event&) override {}
    void InitKeyTables() override { Call("key tables"); }
    void InitDevices(bool) override { Call("input"); }
    void Update(float) override {}
    void StopAllRumble() override {}
    void SetMouseCaptured(bool) override {}
    void ReleaseDevices() override { Call("~input"); }
    // Kept so that a test can send key events to the application itself.
    void SetEventHandler(EventHandler h) override { handler = h; }
    // Counts up and down with LowerTextCapture, so 0 at the end shows that each raise was matched.
    void RaiseTextCapture() override { ++capture; }
    void LowerTextCapture() override { --capture; }
    EventHandler handler = nullptr;
    int capture = 0;
};

struct Render final : AppRenderLayer
{
    void Init(u32) override { Call("renderer"); }
    void Shutdown() override { Call("~renderer"); }
    void StartRenderThread() override { Call("render thread"); }
    void StopRenderThread() override { Call("~render thread"); }
    bool ReleaseDoneFrames(u32) override { return true; }
    void BuildFrame() override {}
    void SubmitFrame() override {}
    void UpdateFade(float dt) override { fadeSteps.push_back(dt); }
    void SwitchWindowMode() override { ++windowModeSwitches; }
    std::vector<float> fadeSteps;
    int windowModeSwitches = 0;
};

struct Flash final : AppFlashLayer
{
    void Create(lua_State*) override { Call("flash"); }
    void AdvanceMovies(float, bool) override {}
    void Shutdown() override { Call("~flash"); }
};

struct Simulation final : AppSimulationLayer
{
    void Init(float) override { Call("simulation"); }
    void Update(float) override {}
    void Shutdown() override { Call("~simulation"); }
    bool IsRunning() const override { return running; }
    bool IsIdle() const override { return idle; }
    // -1 while nothing runs, the same value killTick has when no tick is killed.
    s32 GetMainWorldTickCount() const override { return running ? ticks : -1; }
    // ShouldRender compares this pair with the one it saw before; a change in either number is
    // enough for a new frame.
    void GetFrameCounters(s32& first, s32& second) const override
    {
        first = ticks;
        second = frames;
    }
    bool running = false;
    bool idle = true;
    s32 ticks = 0;
    s32 frames = 0;
};

// Every later subsystem, each recording the calls the application makes.
struct RecordingLayers
{
    RecordingLayers()
    {
        AppLayers& layers = AppLayers::Get();
        layers.graphics = &graphics;
        layers.audio = &audio;
        layers.input = &input;
        layers.render = &render;
        layers.flash = &flash;
        layers.simulation = &simulation;
        layers.prototypeLoader = [] { s_prototypesLoaded = true; };
        layers.allocSharedHeightSamples = [](u32 side)
        {
            Call(("samples " + std::to_string(side)).c_str());
            return true;
        };
        layers.freeSharedHeightSamples = [] { Call("~samples"); };
    }
    // Assigning a fresh AppLayers drops all the pointers, including one that a test set itself,
    // such as game.
    ~RecordingLayers() { AppLayers::Get() = AppLayers(); }

    Graphics graphics;
    Audio audio;
    Input input;
    Render render;
    Flash flash;
    Simulation simulation;
};

// A death test matches its pattern against the child's standard error, so the log has to be copied
// there for the message to be found.
void PrintToStderr(void*, u32, s32, const char* line)
{
    std::fprintf(stderr, "%s\n", line);
}

TEST(GameAppDeathTest, ACloseDuringStartUpEndsTheProcessAtOnceWithoutShutdown)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct ClosingApp final : public GameApp
    {
        void InitPaths() override
        {
            // The base class sets the paths first. raise delivers the signal on this same thread
            // before it returns, so the close is known by the time start-up would take its next
            // step.
            GameApp::InitPaths();
            std::raise(SIGINT); // as a Ctrl-C at the terminal during start-up
        }
        void Shutdown() override
        {
            std::fprintf(stderr, "Shutdown ran\n");
            GameApp::Shutdown();
        }
    };
    // Exit code 0 together with the logged message is the wanted end. If Run came back the child
    // would leave with 3, and the signal's default action would end it by a signal, without an
    // exit code.
    EXPECT_EXIT(
        {
            Log::Get().AddSink(&PrintToStderr, nullptr);
            RecordingLayers layers;
            ClosingApp app;
            (void)app.Run();
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "window closed during start-up: exit");
}

TEST(GameAppTest, InitAndShutdownRunTheSubsystemsInOrder)
{
    RecordingLayers layers;
    s_calls.clear();
    s_prototypesLoaded = false;
    {
        GameApp app;
        ASSERT_TRUE(app.InitPlatform());
        ASSERT_TRUE(app.Init());
        EXPECT_EQ(app.clientWidth, 1024);
        EXPECT_EQ(app.clientHeight, 576);
        // The prototype loader is not in this list, since it runs beside these steps; its flag is
        // checked separately below.
        const std::vector<std::string> kInit = {"hmd",        "device", "audio settings", "audio",
                                                "key tables", "input",  "renderer",       "flash",
                                                "samples 512", "simulation", "render thread"};
        EXPECT_EQ(s_calls, kInit);
        EXPECT_TRUE(s_prototypesLoaded) << "Init returned before the prototype thread was joined";

        // The console exists from here on and takes keys through the input layer's handler.
        DebugConsole* console = DebugConsole::Get();
        ASSERT_NE(console, nullptr);
        ASSERT_NE(layers.input.handler, nullptr);
        AppInputEvent key;
        key.input = 41; // the key left of 1 opens it
        key.action = 1;
        // True means that the console took the event. Opening it also raises the text capture
        // once.
        EXPECT_TRUE(layers.input.handler(key));
        EXPECT_TRUE(console->IsOpen());
        EXPECT_EQ(layers.input.capture, 1);
        // The same event is sent twice, first as a key and then as a game pad's. The line holds a
        // single e afterwards, so the second was refused and not typed.
        key.input = 18;
        key.character = 'e';
        EXPECT_TRUE(layers.input.handler(key));
        key.deviceKind = 2; // a game pad's events are not keys
        EXPECT_FALSE(layers.input.handler(key));
        EXPECT_STREQ(console->GetLine().CStr(), "e");
        // The frame time reaches the console as well: one update moves its clock to 0.01.
        app.Update(0.01f);
        EXPECT_FLOAT_EQ(console->GetClock(), 0.01f);

        s_calls.clear();
        app.Shutdown();
        // Close to the reverse of the start, but audio and input go before the renderer, and the
        // render thread is stopped twice: ahead of the simulation and again just before the
        // renderer. StopRenderThread therefore has to accept being called once more after the
        // thread has stopped.
        const std::vector<std::string> kShutdown = {"~render thread", "~simulation", "~samples", "~fonts", "~flash",
                                                    "~audio",         "~input",      "~render thread", "~renderer",
                                                    "~device",        "~hmd"};
        EXPECT_EQ(s_calls, kShutdown);
        // The console ends with the shutdown, so the pointer taken above must not be used from
        // here on.
        EXPECT_EQ(DebugConsole::Get(), nullptr);
        EXPECT_EQ(layers.input.capture, 0) << "the console's capture outlived it";
        // The test called InitPlatform itself, so it also ends SDL and COM itself, after Shutdown
        // is through with them.
        Platform::ShutdownSdl();
        Platform::CoUninitialize();
    }
}

// A request of the input/output thread's queue taken before the fonts (a pause that another thread
// holds for 200 ms) is finished before the start-up goes on past them.
std::atomic<bool> s_earlierRequestDone{false};
// A snapshot of the flag above, taken at the audio settings. The flag itself would prove nothing
// after Init, as it could have become true later without start-up waiting for it.
std::atomic<bool> s_doneAtAudio{false};
// Static because the hook that starts the thread cannot capture. The test must join it, since
// destroying or replacing a joinable std::thread terminates the process.
std::thread s_holder;

TEST(GameAppTest, TheRequestsQueuedBeforeTheFontsFinishFirst)
{
    RecordingLayers layers;
    s_earlierRequestDone = false;
    s_doneAtAudio = false;
    s_atDevice = []
    {
        // Queued while the device is made, so the pause is in the queue before start-up comes to
        // the fonts.
        IOR_WaitablePause* earlier = new IOR_WaitablePause();
        Rs_InstanceMgr::Get()->GetIoMgr()->SubmitPause(earlier);
        s_holder = std::thread(
            [earlier]
            {
                (void)earlier->WaitUntilPaused(5000);
                // The flag is set after the delay and before Release, so whoever waits for the
                // pause to end sees it true. A start-up that did not wait would come to the audio
                // settings during these 200 ms and record false.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                s_earlierRequestDone = true;
                earlier->Release();
            });
    };
    s_atAudioSettings = [] { s_doneAtAudio = s_earlierRequestDone.load(); };
    {
        GameApp app;
        ASSERT_TRUE(app.InitPlatform());
        ASSERT_TRUE(app.Init());
        s_holder.join();
        EXPECT_TRUE(s_doneAtAudio.load());
        app.Shutdown();
        Platform::ShutdownSdl();
        Platform::CoUninitialize();
    }
    // Later tests may run start-up too, and a hook left behind would run in them.
    s_atDevice = nullptr;
    s_atAudioSettings = nullptr;
}

TEST(GameAppTest, EachFrameStepsTheScreenFadeByItsTime)
{
    RecordingLayers layers;
    GameApp app;
    // Two updates give two steps, each with its own frame time, neither added up nor clamped.
    app.Update(0.02f);
    app.Update(0.05f);
    EXPECT_EQ(layers.render.fadeSteps, (std::vector<float>{0.02f, 0.05f}));
}

TEST(GameAppTest, AWantedDisplayChangeSwitchesTheWindowModeOnce)
{
    RecordingLayers layers;
    GameApp app;
    app.Update(0.02f);
    EXPECT_EQ(layers.render.windowModeSwitches, 0);
    // The first update uses the request up and clears it, so the second finds nothing to do.
    app.displayChangePending = 1;
    app.Update(0.02f);
    app.Update(0.02f);
    EXPECT_EQ(layers.render.windowModeSwitches, 1);
    EXPECT_EQ(app.displayChangePending, 0);
}

// Loads whose data is read wait on the completion list; each frame completes one of them and
// stamps the frame: the instance manager's frame number and the asset cache's sequence move on.
TEST(GameAppTest, EachFrameCompletesOneFinishedLoad)
{
    RecordingLayers layers;
    TempFolder root;
    PackWriter writer;
    constexpr u32 kLoads = 5;
    std::vector<std::string> names;
    for (u32 i = 0; i < kLoads; ++i)
    {
        names.push_back("Data/Frame/Load" + std::to_string(i) + ".bin");
        writer.Add(MakeEntry(names.back(), "Blob", std::string(100 + i, char('a' + i))));
    }
    StartResourcesOverPack(root, writer);
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    const RsTypeDescriptor* blob = &Rs_BuiltinType(RsBuiltinType::Blob);
    std::vector<u32> handles(kLoads);
    for (u32 i = 0; i < kLoads; ++i)
    {
        // LookupRefs works on arrays, so each name goes in as an array of one. The low bit of the
        // handle must be set for the lookup to count as good, and the row number sits above the
        // low four bits, hence handle >> 4 further down.
        const char* name[] = {names[i].c_str()};
        RsManager::LookupRefs(name, &blob, &handles[i], 1);
        ASSERT_EQ(handles[i] & 1, 1u) << names[i];
    }
    rows->AddRefRows(handles.data(), kLoads, 1);
    for (const u32 handle : handles)
        (void)rows->Request(handle >> 4, blob, 100, false, false, false);
    // A row counts as loaded once it is no longer queued; the data itself is not looked at.
    auto loaded = [&]
    {
        u32 count = 0;
        for (const u32 handle : handles)
            count += rows->IsQueued(handle >> 4) ? 0 : 1;
        return count;
    };
    EXPECT_EQ(loaded(), 0u);
    // Read without the Resource Thread, every request waits on the completion list.
    rows->GetIoMgr()->Start();
    // Empty queues show that the last request has been taken, not that its data has been read. The
    // pause that follows gives that last read time to finish.
    ASSERT_TRUE(WaitUntil([&] { return rows->GetIoMgr()->GetQueuedCount(0) + rows->GetIoMgr()->GetQueuedCount(1) == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    GameApp app;
    const u64 frame = rows->GetFrame();
    const u32 sequence = rows->GetCacheMgr()->GetSequence();
    u32 frames = 0;
    // The bound of 10000 frames turns a load that does not complete into a failed test instead of
    // an endless loop.
    while (loaded() < kLoads && frames < 10000)
    {
        // Counted before each frame, so two completions in one update are caught at once, for
        // example 1 going to 3.
        const u32 before = loaded();
        app.Update(0.02f);
        ++frames;
        ASSERT_LE(loaded(), before + 1) << "frame " << frames << " completed more than one load";
        // A frame may complete nothing while a read is still under way, so the loop waits a
        // millisecond before it tries again.
        if (loaded() == before)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(loaded(), kLoads);
    // With at most one completion a frame, five loads need five frames or more.
    EXPECT_GE(frames, kLoads);
    // Both numbers advance by one for each update, including those in which nothing completed.
    EXPECT_EQ(rows->GetFrame(), frame + frames);
    EXPECT_EQ(rows->GetCacheMgr()->GetSequence(), sequence + frames);
    Rs_Shutdown();
    File::SetRoot(File::kDataRoot, "");
}

TEST(GameAppTest, ShouldRenderSkipsKilledAndUnchangedFrames)
{
    RecordingLayers layers;
    GameApp app;

    EXPECT_TRUE(app.ShouldRender(0.016f)); // an idle simulation renders every frame
    EXPECT_TRUE(app.ShouldRender(0.016f));

    // killFrame drops one frame and clears itself, even though an idle simulation would have been
    // drawn.
    app.killFrame = 1;
    EXPECT_FALSE(app.ShouldRender(0.016f));
    EXPECT_EQ(app.killFrame, 0);

    layers.simulation.running = true;
    layers.simulation.idle = false;
    layers.simulation.ticks = 5;
    app.killTick = 5; // killed at tick 5: nothing until the tick moves
    EXPECT_FALSE(app.ShouldRender(0.016f));
    // Tick 6 differs from the killed tick 5, so the frame is drawn and killTick goes back to -1.
    layers.simulation.ticks = 6;
    EXPECT_TRUE(app.ShouldRender(0.016f));
    EXPECT_EQ(app.killTick, -1);
    EXPECT_FALSE(app.ShouldRender(0.016f)); // nothing new was simulated
    // The second counter moves from 0 to 1 while the tick stays at 6, and that alone brings a new
    // frame.
    layers.simulation.frames = 1;
    EXPECT_TRUE(app.ShouldRender(0.016f));

    // The counter moves again, so the unusable device is the one reason left for the refusal.
    layers.simulation.frames = 2;
    layers.graphics.usable = false;
    EXPECT_FALSE(app.ShouldRender(0.016f));
}

// A lock-step match with joined players waits for its peers' input: its frames are drawn though the
// simulation's counters stand still or a frame was killed.
TEST(GameAppTest, ALockStepMatchWithJoinedPlayersRendersUnchangedFrames)
{
    // Declared before the layers, so the object is still there when their destructor clears the
    // pointer to it.
    struct LockstepGame final : IdleGameLayer
    {
        bool IsLockstepWithJoinedPlayers() const override { return true; }
    } game;
    RecordingLayers layers;
    AppLayers::Get().game = &game;
    GameApp app;
    layers.simulation.running = true;
    layers.simulation.idle = false;
    layers.simulation.ticks = 5;
    EXPECT_TRUE(app.ShouldRender(0.016f));
    EXPECT_TRUE(app.ShouldRender(0.016f)); // the counters did not move
    // The tick still stands at 5, where the test above got no frame; the lock-step rule outweighs
    // the killed tick.
    app.killTick = 5;
    EXPECT_TRUE(app.ShouldRender(0.016f));
    app.killFrame = 1; // a killed frame stays killed
    EXPECT_FALSE(app.ShouldRender(0.016f));
}
TEST(GameAppTest, AppScriptFunctionsReadAndChangeTheApplication)
{
    // Both registrations come before RunOpeners, which gives the new state its libraries.
    Script_RegisterFunctions();
    GameApp::RegisterScriptFunctions();
    RecordingLayers layers;
    GameApp app;
    lua_State* state = Lua::NewState();
    ASSERT_NE(state, nullptr);
    Lua::RunOpeners(state, Lua::GetGameOpeners());

    const char* kChunk = "local n = select('#', app.IsFullScreen(1))\n"
                         "app.DisableSave(true)\n"
                         "app.KillCurrentFrame()\n"
                         "return app.HasFocus(), app.GetCodeBuildVersion(), app.IsFullScreen(), n\n";
    ASSERT_EQ(luaL_loadstring(state, kChunk), 0);
    // The four results lie at indexes 1 to 4, in the order of the return statement.
    ASSERT_EQ(lua_pcall(state, 0, 4, 0), 0) << lua_tostring(state, -1);
    EXPECT_TRUE(lua_toboolean(state, 1));
    EXPECT_EQ(lua_tonumber(state, 2), 743844.0);
    EXPECT_FALSE(lua_toboolean(state, 3));
    EXPECT_EQ(lua_tonumber(state, 4), 0.0); // given an argument, IsFullScreen answers nothing
    EXPECT_EQ(app.saveDisabled, 1);
    EXPECT_EQ(app.killFrame, 1);
    EXPECT_EQ(app.killTick, -1); // the simulation is not running
    // KillCurrentFrame left killFrame at 1, so the first frame is dropped and the next one, with
    // an idle simulation, is drawn.
    EXPECT_FALSE(app.ShouldRender(0.016f));
    EXPECT_TRUE(app.ShouldRender(0.016f));
    lua_close(state);
}

// The debug library's application flags, and the state functions reached as the game's Lua state
// opens its libraries: "debug" in the standard table, Trace and its companions as globals.
TEST(GameAppTest, DebugFunctionsReachTheGameStateThroughItsLibraries)
{
    Script_RegisterFunctions();
    GameApp::RegisterScriptFunctions();
    RecordingLayers layers;
    GameApp app;
    lua_State* state = Lua::NewState();
    ASSERT_NE(state, nullptr);
    Lua::RunOpeners(state, Lua::GetGameOpeners());

    // The refused call leaves prerenders on, so kept is true; the nil after it counts as one
    // argument and switches them off. Level 7 lies above the cycle's top of 3, and one step from
    // there still lands on -1.
    const char* kChunk = "debug.ToggleArtPerformanceStats(1, 2)\n"
                         "debug.EnablePrerenders(false, 1)\n" // two arguments: refused
                         "local kept = debug.PrerendersEnabled()\n"
                         "debug.EnablePrerenders(nil)\n"
                         "debug.SetTerrainDebugLevel(7)\n"
                         "debug.CycleTerrainDebugLevel()\n"
                         "return kept, debug.PrerendersEnabled(), select('#', debug.PrerendersEnabled(1)),\n"
                         "       type(Trace), type(SetOutputLevel), type(TestTrace)\n";
    ASSERT_EQ(luaL_loadstring(state, kChunk), 0);
    ASSERT_EQ(lua_pcall(state, 0, 6, 0), 0) << lua_tostring(state, -1);
    EXPECT_TRUE(lua_toboolean(state, 1));
    EXPECT_FALSE(lua_toboolean(state, 2));
    EXPECT_EQ(lua_tonumber(state, 3), 0.0);
    for (int i = 4; i <= 6; ++i)
        EXPECT_STREQ(lua_tostring(state, i), "function") << i;
    EXPECT_EQ(app.artPerfStatsShown, 0);
    EXPECT_EQ(app.prerendersEnabled, 0);
    EXPECT_EQ(DebugScriptState::Get().terrainDebugLevel, -1); // 8 wraps round to -1
    // The debug state is shared by the process and this test has no fixture, so it resets the
    // state itself.
    DebugScriptState::Get().Reset();
    lua_close(state);
}
} // namespace
