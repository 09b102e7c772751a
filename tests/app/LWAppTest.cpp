/*
 * Drives LWApp through its window procedure, main loop and platform set-up, and checks which app
 * hooks and layer calls result. Tests on the LWAppTest fixture get a window and an app that
 * records its hooks, and send messages straight to the window procedure. Tests that need other
 * conditions, such as a graphics layer, a chosen processor count or a set-up that fails, build
 * their own app. Recording layers are installed in the shared AppLayers, so a test that installs
 * them takes them out again before they are destroyed. Runs that must end the process happen in a
 * child process.
 */
#include "app/LWApp.h"
#include "app/AppLayers.h"
#include "platform/CrashDump.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformWindow.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

using namespace Platform;

// LeakSanitizer's runtime looks this hook up by its plain C name, so it needs C linkage and must
// stay outside the unnamed namespace, which would hide it from the linker. Without the sanitizer
// nothing here calls it.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

namespace
{
// Keeps key events in arrival order and counts rumble stops; the other operations do nothing.
class RecordingInput final : public AppInputLayer
{
public:
    std::vector<AppKeyEvent> keys;
    int rumbleStops = 0;

    void QueueKeyEvent(const AppKeyEvent& event) override { keys.push_back(event); }
    void ReadWindowMessage(u32, u64, s64) override {}
    void ReadSdlEvent(const SDL_Event&) override {}
    void InitKeyTables() override {}
    void InitDevices(bool) override {}
    void Update(float) override {}
    void StopAllRumble() override { ++rumbleStops; }
    void SetMouseCaptured(bool) override {}
    void ReleaseDevices() override {}
};

class TestApp final : public LWApp
{
public:
    // Holds only the messages that got as far as OnWindowMessage, so a message the window
    // procedure stops earlier is missing here.
    std::vector<u32> windowMessages;
    int resizes = 0;
    int activations = 0;
    int deactivations = 0;

    bool Init() override { return true; }
    void Shutdown() override {}
    void Update(float) override {}
    void OnResize() override { ++resizes; }
    void OnActivate() override { ++activations; }
    void OnDeactivate() override { ++deactivations; }
    bool OnWindowMessage(u32 message, u64, s64) override
    {
        windowMessages.push_back(message);
        return false;
    }
};

// The input layer is installed before the platform starts and removed before the fixture's members
// die. When an ASSERT in SetUp fails, GoogleTest skips the test body but still runs TearDown.
class LWAppTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppLayers::Get().input = &m_input;
        ASSERT_TRUE(m_app.InitPlatform());
        m_app.CreateMainWindow();
        ASSERT_NE(m_app.window, nullptr);
        m_handle = m_app.window->window;
        ASSERT_NE(m_handle, nullptr);
        // Creating the window may queue messages of its own. They are handled here and the records
        // cleared, so a test counts only what it sends. The activation counts are not cleared: a
        // test expecting zero also covers the window's creation.
        Drain();
        m_app.windowMessages.clear();
        m_app.resizes = 0;
    }
    void TearDown() override
    {
        AppLayers::Get().input = nullptr;
        ShutdownSdl();
        CoUninitialize();
    }
    void Drain()
    {
        Message message;
        // Passing true takes each message off the queue; if it stayed there, the loop would not
        // end.
        while (PeekMessage(message, true))
            DispatchMessage(message);
    }
    // Calls the window procedure directly, not through the queue, so the effects can be checked as
    // soon as it returns.
    s64 Send(u32 message, u64 wParam, s64 lParam = 0) { return LWApp::WindowProc(m_handle, message, wParam, lParam); }

    RecordingInput m_input;
    TestApp m_app;
    WindowHandle m_handle = nullptr;
};

TEST_F(LWAppTest, KeyMessagesReachTheInputLayerWithTheDeviceScanCodes)
{
    struct Case
    {
        s32 virtualKey;
        u32 message;
        s32 scanCode;
        u8 pressed;
        u8 system;
    };
    // The neighbouring keys 164 and 165 must stay distinct: they give 56 and 184, which are 128
    // apart. The message alone decides the two flags: WM_SYSKEYUP gives pressed 0 and system 1.
    const Case kCases[] = {
        {38, WM_KEYDOWN, 200, 1, 0},  {40, WM_KEYUP, 208, 0, 0},         {165, WM_SYSKEYDOWN, 184, 1, 1},
        {164, WM_SYSKEYUP, 56, 0, 1}, {163, WM_KEYDOWN, 157, 1, 0},      {111, WM_KEYDOWN, 181, 1, 0},
        {'A', WM_KEYDOWN, 30, 1, 0},  {VK_RETURN, WM_KEYDOWN, 28, 1, 0},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.virtualKey);
        m_input.keys.clear();
        // lParam stays 0, though Windows carries a scan code there, so the expected code has to
        // come from the virtual key alone.
        Send(c.message, u64(c.virtualKey));
        // Fatal on purpose: the checks below index the first event, which must exist.
        ASSERT_EQ(m_input.keys.size(), 1u);
        EXPECT_EQ(m_input.keys[0].scanCode, c.scanCode);
        EXPECT_EQ(m_input.keys[0].pressed, c.pressed);
        EXPECT_EQ(m_input.keys[0].system, c.system);
    }
}

// Each system key must be queued for the input layer, but only Enter and F4 may go on to
// OnWindowMessage.
TEST_F(LWAppTest, SystemKeysOtherThanEnterAndF4StopBeforeTheDefaultHandling)
{
    const struct
    {
        s32 key;
        bool reachesApp;
    } kCases[] = {{'A', false}, {VK_F10, false}, {VK_RETURN, true}, {VK_F4, true}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.key);
        m_app.windowMessages.clear();
        m_input.keys.clear();
        Send(WM_SYSKEYDOWN, u64(c.key));
        EXPECT_EQ(m_input.keys.size(), 1u); // queued either way
        EXPECT_EQ(!m_app.windowMessages.empty(), c.reachesApp);
    }
    // The same 'A' as an ordinary key does get through, so it is the system message that stops it,
    // not the key.
    m_app.windowMessages.clear();
    Send(WM_KEYDOWN, 'A');
    EXPECT_EQ(m_app.windowMessages.size(), 1u);
}

// Hooks follow changes of state, not messages: the sequence 1, 0, 0, 1, 1 on an active app gives
// one deactivation and one activation. Rumble likewise stops once for the two zeros.
TEST_F(LWAppTest, RepeatedActivationWithTheSameStateCallsNeitherHook)
{
    Send(WM_ACTIVATEAPP, 1); // already active
    EXPECT_EQ(m_app.activations, 0);
    Send(WM_ACTIVATEAPP, 0);
    Send(WM_ACTIVATEAPP, 0);
    EXPECT_EQ(m_app.deactivations, 1);
    EXPECT_EQ(m_app.active, 0);
    EXPECT_EQ(m_input.rumbleStops, 1);
    Send(WM_ACTIVATEAPP, 1);
    Send(WM_ACTIVATEAPP, 1);
    EXPECT_EQ(m_app.activations, 1);
    EXPECT_EQ(m_app.active, 1);
}

// A device whose swap chain goes full screen by itself, as the Direct3D 11 build's.
class SwapChainGraphics final : public AppGraphicsLayer
{
public:
    // Changed only by the test; creating the device or asking to leave full screen does not touch
    // it.
    bool fullScreen = false;
    int leaveRequests = 0;

    void CreateHmdAdapter() override {}
    void DestroyHmdAdapter() override {}
    bool CreateDevice(s32&, s32&, u32, WindowRecord*) override { return true; }
    void DestroyDevice() override {}
    bool IsFullScreen() const override { return fullScreen; }
    bool TestAndReset() override { return true; }
    void FreeFonts() override {}
    bool SwapChainFullScreen() const override { return true; }
    void RequestLeaveFullScreen() override { ++leaveRequests; }
};

// Does not use the fixture, because the graphics layer has to be installed before the window is
// created.
TEST(LWAppSwapChainTest, TheWindowStaysOverlappedAndCentredAndLosingFocusLeavesFullScreenOnce)
{
    RecordingInput input;
    SwapChainGraphics graphics;
    AppLayers::Get().input = &input;
    AppLayers::Get().graphics = &graphics;
    {
        TestApp app;
        ASSERT_TRUE(app.InitPlatform());
        // Full screen is asked for, yet the window must get the overlapped style and no popup
        // style, as the swap chain does the switching.
        app.displayFlags |= LWApp::kDisplayFullScreen;
        app.width = 320;
        app.height = 200;
        DwmEnableComposition(true);
        app.CreateMainWindow();
        ASSERT_NE(app.window, nullptr);
        WindowHandle handle = app.window->window;
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(GetWindowStyle(handle) & WS_POPUP, 0u);
        EXPECT_NE(GetWindowStyle(handle) & WS_OVERLAPPEDWINDOW, 0u);
        // Grows the client size by the window's frame, since the centring uses the outer size.
        // With outer.right at 330 on a desktop from 0 to 1920, the left edge would be (1920 - 330)
        // / 2 = 795.
        Rect outer{0, 0, 320, 200};
        AdjustWindowRect(outer, GetWindowStyle(handle));
        const Rect desktop = GetDesktopRect();
        const Rect at = GetWindowRect(handle);
        EXPECT_EQ(at.left, desktop.left + (desktop.right - outer.right - desktop.left) / 2);
        EXPECT_EQ(at.top, desktop.top + (desktop.bottom - outer.bottom - desktop.top) / 2);
        EXPECT_TRUE(IsDesktopCompositionEnabled());

        auto send = [&](u64 wParam) { return LWApp::WindowProc(handle, WM_ACTIVATEAPP, wParam, 0); };
        graphics.fullScreen = true;
        send(0);
        EXPECT_EQ(graphics.leaveRequests, 1);
        // The fullScreen flag is still true here, so only the remembered inactive state can
        // prevent a second request.
        send(0); // already inactive
        EXPECT_EQ(graphics.leaveRequests, 1);
        send(1);
        graphics.fullScreen = false;
        send(0); // in a window nothing is asked
        EXPECT_EQ(graphics.leaveRequests, 1);
        EXPECT_TRUE(IsDesktopCompositionEnabled());

        // Pumping during a wait dispatches the window's messages and leaves a quit for the loop.
        PostQuitMessage(0);
        LWApp::PumpWindowMessages();
        Message message;
        // Looks without removing.
        ASSERT_TRUE(PeekMessage(message, false));
        EXPECT_EQ(message.message, WM_QUIT);
    }
    AppLayers::Get().graphics = nullptr;
    AppLayers::Get().input = nullptr;
    ShutdownSdl();
    CoUninitialize();
}

TEST_F(LWAppTest, DragResizeCallsOnResizeOnceAtItsEnd)
{
    Send(WM_ENTERSIZEMOVE, 0);
    // WM_SIZE packs the width in the low 16 bits and the height in the high ones: 700 by 400 is
    // 0x019002BC. Three sizes within the drag must still add up to one OnResize.
    for (int width : {700, 800, 900})
        Send(WM_SIZE, SIZE_RESTORED, width | (400 << 16));
    EXPECT_EQ(m_app.resizes, 0);
    Send(WM_EXITSIZEMOVE, 0);
    EXPECT_EQ(m_app.resizes, 1);

    // Also shows that the first drag's pending resize was used up and is not reported again.
    Send(WM_ENTERSIZEMOVE, 0); // a move without a size change
    Send(WM_EXITSIZEMOVE, 0);
    EXPECT_EQ(m_app.resizes, 1);
    Send(WM_SIZE, SIZE_RESTORED, 640 | (360 << 16)); // outside a drag: at once
    EXPECT_EQ(m_app.resizes, 2);
}

TEST_F(LWAppTest, CloseSetsQuitDestroysTheWindowAndEndsTheLoop)
{
    Send(WM_CLOSE, 0);
    EXPECT_EQ(m_app.quitRequested, 1);
    EXPECT_FALSE(IsWindow(m_handle));
    // The close is handled before the app's hook, which must not see it.
    for (u32 message : m_app.windowMessages)
        EXPECT_NE(message, WM_CLOSE);
    EXPECT_EQ(m_input.rumbleStops, 1);
    m_app.RunMainLoop(); // sees the quit message the destruction posted
    EXPECT_EQ(m_app.frameCount, 0u);
}

TEST_F(LWAppTest, CloseSignalEndsTheMainLoopAfterFramesRan)
{
    // Raises the signal during its third update. std::raise returns only after the handler has
    // run, so the loop must stop without a fourth update.
    struct FrameApp final : public LWApp
    {
        bool Init() override { return true; }
        void Shutdown() override {}
        void Update(float) override
        {
            if (++updates == 3)
                std::raise(SIGINT);
        }
        int updates = 0;
    };
    FrameApp app;
    app.window = m_app.window;
    // The close request must land on this app, as the quitRequested check below shows.
    LWApp::Publish(&app);
    app.RunMainLoop();
    app.window = nullptr; // m_app owns the record
    // Put back before the local app goes out of scope, so that it does not stay published after
    // its destruction.
    LWApp::Publish(&m_app);
    EXPECT_EQ(app.updates, 3);
    EXPECT_EQ(app.quitRequested, 1);
}

TEST(LWAppSleepTest, OnlyAnInactiveSingleProcessorMachineSleepsUpToTheTarget)
{
    const struct
    {
        bool active;
        u32 processors;
        float frame;
        // The time left to the 0.05 s target, rounded to the nearest millisecond: 0.010 leaves 40,
        // 0.0494 leaves 0.6 and gives 1, 0.0496 leaves 0.4 and gives 0. A frame over the target
        // gives 0 and must not wrap round in the unsigned result.
        u32 sleepMs;
    } kCases[] = {
        {false, 1, 0.010f, 40}, {false, 2, 0.010f, 0},  {true, 1, 0.010f, 0},
        {false, 1, 0.060f, 0},  {false, 1, 0.0494f, 1}, {false, 1, 0.0496f, 0},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(LWApp::InactiveSleepMs(c.active, c.processors, 0.05f, c.frame), c.sleepMs);
    }
}

TEST(LWAppSleepTest, TheLoopSleepsOnOneProcessorOnly)
{
    struct TimedApp final : public LWApp
    {
        bool Init() override { return true; }
        void Shutdown() override {}
        void Update(float dt) override
        {
            frames.push_back(dt);
            if (frames.size() == 4)
                PostQuitMessage(0);
        }
        bool ShouldRender(float) override { return true; } // no Sleep(1) between frames
        std::vector<float> frames;
    };
    // An inactive app on one processor is held near 0.05 s a frame; 0.045 leaves some slack for
    // timing. With two processors the frames must come faster than that.
    for (u32 processors : {1u, 2u})
    {
        SCOPED_TRACE(processors);
        SetProcessorCountOverride(processors);
        TimedApp app;
        app.active = 0;
        app.RunMainLoop();
        ASSERT_EQ(app.frames.size(), 4u);
        for (size_t i = 1; i < app.frames.size(); ++i) // the first frame measures from the loop's start
        {
            if (processors == 1)
                EXPECT_GE(app.frames[i], 0.045f);
            else
                EXPECT_LT(app.frames[i], 0.045f);
        }
    }
    // The override outlives the test, so it is reset for those that follow.
    SetProcessorCountOverride(0);
}
// A platform set-up that fails runs nothing after it and ends the program with a failure code:
// COM refusing to start, or a window system that cannot start (no display for the driver asked
// for). A fresh process each, as the window system starts once per process.
TEST(LWAppDeathTest, AFailedPlatformSetUpRunsNothingAndExitsWithAFailure)
{
    // This style starts the test program anew for each child instead of only forking, so no window
    // system state from earlier tests is carried over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct CountingApp final : public LWApp
    {
        bool Init() override
        {
            std::fprintf(stderr, "Init ran\n");
            return false;
        }
        void Shutdown() override {}
        void Update(float) override {}
    };
    // Exit code 7 stands for the expected result and 3 for any other return value of Run.
    EXPECT_EXIT(
        {
            SetCoInitializeFails(true);
            CountingApp app;
            std::exit(app.Run() == LWApp::kExitPlatformFailed ? 7 : 3);
        },
        ::testing::ExitedWithCode(7), "");
    // The environment changes stay in the child. The text must appear in the child's error output.
    EXPECT_EXIT(
        {
            setenv("SDL_VIDEODRIVER", "x11", 1);
            unsetenv("DISPLAY");
            CountingApp app;
            const int code = app.Run();
            std::exit(code == LWApp::kExitPlatformFailed && app.window == nullptr ? 7 : 3);
        },
        ::testing::ExitedWithCode(7), "SDL could not start");
}

// The dump's folder, named after the test process: the death test's child runs the test body
// again in a new process, whose parent is that process.
std::string CrashFolder(pid_t testProcess)
{
    return (std::filesystem::temp_directory_path() / ("quill-crash-" + std::to_string(testProcess))).string();
}

// The parent creates the folder before the child starts, because the child moves into it and the
// dump is looked for there. Exit codes 2, 3 and 4 tell a failed folder change, a failed set-up and
// a write that went through apart from the expected death by signal. Writing to a page mapped
// without access faults for certain, and volatile keeps the compiler from dropping the write.
TEST(LWAppDeathTest, AFaultAfterThePlatformSetUpLeavesTheDumpAndDiesByTheSignal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string folder = CrashFolder(getpid());
    std::filesystem::create_directories(folder);
    EXPECT_EXIT(
        {
            // The child ran the lines above too: its own folder is not the one the dump goes to.
            std::error_code unused;
            std::filesystem::remove(CrashFolder(getpid()), unused);
            if (chdir(CrashFolder(getppid()).c_str()) != 0)
                std::exit(2);
            TestApp app;
            if (!app.InitPlatform())
                std::exit(3);
            void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            *static_cast<volatile int*>(page) = 1;
            std::exit(4);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    // Together with the death by SIGSEGV this shows that writing the dump does not swallow the
    // signal.
    EXPECT_TRUE(std::filesystem::exists(folder + "/LWDumpR1-743844.dmp"));
    std::error_code error;
    // The overload with an error code does not throw on a file system error, so a failed clean-up
    // does not fail the test.
    std::filesystem::remove_all(folder, error);
}
} // namespace
