/*
 * Pushes made-up SDL events at the Platform window layer and checks which Win32-style messages
 * come out. The fixture starts SDL, registers a class and creates one window, whose procedure
 * stores what it receives in s_received and then calls the default handling. Events carry that
 * window's SDL id; Drain runs the peek, translate and dispatch loop and returns the record.
 * Messages sent directly, as by SetWindowPos, reach the record without Drain. One test needs no
 * window and covers the processor count, COM, DPI and composition switches.
 */
#include "platform/PlatformWindow.h"

#include "platform/PlatformSystem.h"
#include "platform/PlatformThread.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <vector>

using namespace Platform;

// Where a display exists SDL brings in the session bus, whose library keeps one buffer to the
// end of the process; that is not ours to free.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this function by its exact C name, so it has to stay outside the
    // anonymous namespace. The pattern after the colon is matched against the frames of a leak's
    // stack, module names included.
    return "leak:libdbus-1.so\n";
}

namespace
{
struct Received
{
    WindowHandle window;
    std::uint32_t message;
    std::uint64_t wParam;
    std::int64_t lParam;
};

// Global because a window procedure is a plain function with no pointer to the fixture. SetUp and
// Drain clear it, so a test that reads it directly sees everything since the last clearing.
std::vector<Received> s_received;
// What the procedure does besides recording: hand the message to the default handling, and
// answer WM_DESTROY with the quit message as the application does.
std::int64_t RecordingProc(WindowHandle window, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam)
{
    // Recorded before the default handling, which may send further messages back into this
    // procedure. So an outer message stands before the ones it causes: WM_CLOSE, then WM_DESTROY.
    s_received.push_back({window, message, wParam, lParam});
    if (message == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProc(window, message, wParam, lParam);
}

class PlatformWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_received.clear();
        ASSERT_TRUE(InitSdl());
        WindowClass windowClass;
        windowClass.name = "TestClass";
        windowClass.style = CS_DBLCLKS;
        windowClass.procedure = RecordingProc;
        ASSERT_EQ(RegisterWindowClass(windowClass), ClassRegistration::Registered);
        m_window = CreateWindow("TestClass", "Test (DX9)", WS_OVERLAPPEDWINDOW, 10, 20, 640, 360);
        ASSERT_NE(m_window, nullptr);
        // The layer hands out its own handle, while SDL events name a window by number. The title
        // links the two, so it must equal the one given to CreateWindow.
        m_sdlId = FindSdlId("Test (DX9)");
        Drain(); // whatever creating the window produced
    }
    // SetUp insists on Registered, not AlreadyRegistered, so when tests share a process the
    // shutdown has to leave no TestClass behind.
    void TearDown() override { ShutdownSdl(); }

    static std::uint32_t FindSdlId(const char* title)
    {
        for (std::uint32_t id = 1; id < 1000; ++id)
            if (SDL_Window* window = SDL_GetWindowFromID(id); window && std::strcmp(SDL_GetWindowTitle(window), title) == 0)
                return id;
        return 0;
    }

    // Runs the main loop's message half until the queue is empty; SDL's own queue is emptied
    // as the loop's input drain would.
    std::vector<Received> Drain()
    {
        s_received.clear();
        Message message;
        while (PeekMessage(message, true))
        {
            // Quit belongs to no window, so dispatching it would not reach RecordingProc; it is
            // noted by hand with its exit code. The loop does not stop here but goes on until the
            // queue is empty.
            if (message.message == WM_QUIT)
                s_received.push_back({nullptr, WM_QUIT, message.wParam, 0});
            TranslateMessage(message);
            DispatchMessage(message);
        }
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        return s_received;
    }

    // Only the scan code, state and modifiers are filled in; the key symbol stays 0, so the
    // virtual key has to be derived from the scan code. SDL_PushEvent copies the event.
    void PushKey(SDL_Scancode scancode, bool down, Uint16 mod = KMOD_NONE)
    {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = m_sdlId;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = scancode;
        event.key.keysym.mod = mod;
        SDL_PushEvent(&event);
    }

    void PushWindowEvent(Uint8 kind, int data1 = 0, int data2 = 0)
    {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = m_sdlId;
        event.window.event = kind;
        event.window.data1 = data1;
        event.window.data2 = data2;
        SDL_PushEvent(&event);
    }

    static std::vector<std::uint32_t> Ids(const std::vector<Received>& received)
    {
        std::vector<std::uint32_t> ids;
        for (const Received& r : received)
            ids.push_back(r.message);
        return ids;
    }

    WindowHandle m_window = nullptr;
    std::uint32_t m_sdlId = 0;
};

struct KeyCase
{
    SDL_Scancode scancode;
    int virtualKey;
    // The keyboard device's code: the scan code, with 0x80 added for an extended key.
    std::uint32_t deviceCode;
};

TEST_F(PlatformWindowTest, KeysArriveWithVirtualKeyScanCodeAndExtendedFlag)
{
    const KeyCase kCases[] = {
        {SDL_SCANCODE_UP, 38, 200},        {SDL_SCANCODE_DOWN, 40, 208},      {SDL_SCANCODE_LEFT, 37, 203},
        {SDL_SCANCODE_RIGHT, 39, 205},     {SDL_SCANCODE_INSERT, 45, 210},    {SDL_SCANCODE_HOME, 36, 199},
        {SDL_SCANCODE_PAGEUP, 33, 201},    {SDL_SCANCODE_DELETE, 46, 211},    {SDL_SCANCODE_END, 35, 207},
        {SDL_SCANCODE_PAGEDOWN, 34, 209},  {SDL_SCANCODE_LALT, 164, 56},      {SDL_SCANCODE_RALT, 165, 184},
        {SDL_SCANCODE_LCTRL, 162, 29},     {SDL_SCANCODE_RCTRL, 163, 157},    {SDL_SCANCODE_KP_DIVIDE, 111, 181},
        {SDL_SCANCODE_A, 'A', 30},         {SDL_SCANCODE_ESCAPE, 27, 1},      {SDL_SCANCODE_RETURN, VK_RETURN, 28},
        {SDL_SCANCODE_KP_ENTER, VK_RETURN, 156}, {SDL_SCANCODE_F12, 0x7B, 88}, {SDL_SCANCODE_LSHIFT, VK_LSHIFT, 42},
    };
    for (const KeyCase& key : kCases)
    {
        SCOPED_TRACE(key.virtualKey);
        PushKey(key.scancode, true);
        PushKey(key.scancode, false);
        std::vector<Received> got = Drain();
        ASSERT_EQ(got.size(), 2u);
        // Alt is a system key by itself: its press and release are system messages though the
        // event carries no modifier.
        const bool alt = key.virtualKey == VK_LMENU || key.virtualKey == VK_RMENU;
        EXPECT_EQ(got[0].message, alt ? WM_SYSKEYDOWN : WM_KEYDOWN);
        EXPECT_EQ(got[1].message, alt ? WM_SYSKEYUP : WM_KEYUP);
        EXPECT_EQ(got[0].window, m_window);
        EXPECT_EQ(got[0].wParam, std::uint64_t(key.virtualKey));
        const std::int64_t lParam = got[0].lParam;
        // Rebuilds the device code from lParam. Up has scan code 72 and is extended, so 72 | 0x80
        // gives 200; A has 30 and is not, so it stays 30.
        EXPECT_EQ(KeyScanCode(lParam) | (KeyIsExtended(lParam) ? 0x80u : 0u), key.deviceCode);
        // The plain mapping gives the scan code without the extended flag.
        if (key.virtualKey != VK_RETURN || !KeyIsExtended(lParam))
        {
            EXPECT_EQ(MapVirtualKey(std::uint32_t(key.virtualKey), MAPVK_VK_TO_VSC), key.deviceCode & 0x7F);
        }
        EXPECT_EQ(lParam & 0xFFFF, 1);
        // Bit 31 is clear on a press and set on a release. Bit 30 says whether the key was down
        // before, so a release has both set and the two bits read 3.
        EXPECT_EQ((got[0].lParam >> 31) & 1, 0);
        EXPECT_EQ((got[1].lParam >> 30) & 3, 3); // was down, is released

        // A key typed by the input script makes the same messages from the device's code.
        ASSERT_TRUE(PostKeyMessage(key.deviceCode, true));
        ASSERT_TRUE(PostKeyMessage(key.deviceCode, false));
        const std::vector<Received> posted = Drain();
        ASSERT_EQ(posted.size(), 2u);
        EXPECT_EQ(posted[0].message, got[0].message);
        EXPECT_EQ(posted[0].wParam, got[0].wParam);
        EXPECT_EQ(posted[0].lParam, got[0].lParam);
        EXPECT_EQ(posted[1].message, got[1].message);
        EXPECT_EQ(posted[1].wParam, got[1].wParam);
    }
    EXPECT_FALSE(PostKeyMessage(0x7F, true)) << "no key has that code";
}

TEST_F(PlatformWindowTest, SystemKeysAndAltF4)
{
    struct Case
    {
        const char* name;
        SDL_Scancode scancode;
        Uint16 mod;
        std::uint32_t expected;
    };
    const Case kCases[] = {
        {"Alt+Enter", SDL_SCANCODE_RETURN, KMOD_LALT, WM_SYSKEYDOWN},
        {"F10 alone", SDL_SCANCODE_F10, KMOD_NONE, WM_SYSKEYDOWN},
        {"Ctrl+Alt+X is not a system key", SDL_SCANCODE_X, KMOD_LALT | KMOD_LCTRL, WM_KEYDOWN},
        {"plain X", SDL_SCANCODE_X, KMOD_NONE, WM_KEYDOWN},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        PushKey(c.scancode, true, c.mod);
        std::vector<Received> got = Drain();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].message, c.expected);
        // Bit 29 is the context code and follows Alt alone: Ctrl+Alt+X sets it even though it
        // arrives as a plain WM_KEYDOWN.
        EXPECT_EQ((got[0].lParam >> 29) & 1, (c.mod & KMOD_ALT) ? 1 : 0);
    }

    // The default handling closes the window on Alt+F4: close, destroy, quit.
    PushKey(SDL_SCANCODE_F4, true, KMOD_LALT);
    std::vector<std::uint32_t> ids = Ids(Drain());
    // The default handling of the key leads to WM_CLOSE, whose own default handling destroys the
    // window. RecordingProc answers WM_DESTROY with PostQuitMessage, so the quit comes last.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{WM_SYSKEYDOWN, WM_CLOSE, WM_DESTROY, WM_QUIT}));
    EXPECT_FALSE(IsWindow(m_window));
}

TEST_F(PlatformWindowTest, KeyStateFollowsRemovedMessages)
{
    PushKey(SDL_SCANCODE_RSHIFT, true);
    Message message;
    // Peeking with false leaves the message queued, so the next call returns the same key press
    // and only then takes it out.
    ASSERT_TRUE(PeekMessage(message, false));
    EXPECT_EQ(GetKeyState(VK_SHIFT), 0) << "a peeked message is not yet seen";
    ASSERT_TRUE(PeekMessage(message, true));
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    EXPECT_LT(GetKeyState(VK_RSHIFT), 0);
    EXPECT_EQ(GetKeyState(VK_CONTROL), 0);

    PushKey(SDL_SCANCODE_RSHIFT, false);
    Drain();
    EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
}

TEST_F(PlatformWindowTest, ActivationAndDisplayChange)
{
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    PushWindowEvent(SDL_WINDOWEVENT_DISPLAY_CHANGED, 1);
    std::vector<Received> got = Drain();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].message, WM_ACTIVATEAPP);
    EXPECT_EQ(got[0].wParam, 0u);
    EXPECT_EQ(got[1].message, WM_ACTIVATEAPP);
    EXPECT_EQ(got[1].wParam, 1u);
    EXPECT_EQ(got[2].message, WM_DISPLAYCHANGE);
}

TEST_F(PlatformWindowTest, DragResizeIsOneSizeMoveWithSizesInside)
{
    // A drag: SDL reports each step as RESIZED followed by SIZE_CHANGED.
    const int kSteps[][2] = {{700, 400}, {720, 410}, {720, 410}, {800, 450}};
    for (const auto& step : kSteps)
    {
        PushWindowEvent(SDL_WINDOWEVENT_RESIZED, step[0], step[1]);
        PushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, step[0], step[1]);
    }
    std::vector<Received> got = Drain();
    // Eight events become three sizes: the RESIZED and SIZE_CHANGED of a step count once, and the
    // repeated 720 by 410 adds nothing. One WM_ENTERSIZEMOVE opens the drag before the first size.
    ASSERT_EQ(Ids(got), (std::vector<std::uint32_t>{WM_ENTERSIZEMOVE, WM_SIZE, WM_SIZE, WM_SIZE}));
    // Width sits in the low word and height in the high word: 450 << 16 is 29491200, and 800 more
    // gives 29492000.
    EXPECT_EQ(got[3].lParam, 800 | 450 << 16);

    SleepMs(200); // the drag has settled
    // No pushed event marks the end of a drag; the exit message comes from a later drain, once the
    // sizes have stopped, and is not repeated.
    EXPECT_EQ(Ids(Drain()), (std::vector<std::uint32_t>{WM_EXITSIZEMOVE}));
    EXPECT_TRUE(Drain().empty());

    PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wParam, SIZE_MINIMIZED);
}

TEST_F(PlatformWindowTest, SetWindowPosSendsTheSizeAtOnce)
{
    ASSERT_TRUE(SetWindowPos(m_window, 0, 0, 1024, 576));
    // Read without Drain because the message is sent inside SetWindowPos, not queued for the loop
    // to dispatch.
    ASSERT_EQ(s_received.size(), 1u);
    EXPECT_EQ(s_received[0].message, WM_SIZE);
    EXPECT_EQ(s_received[0].lParam, 1024 | 576 << 16);
    Rect client = GetClientRect(m_window);
    EXPECT_EQ(client.right, 1024);
    EXPECT_EQ(client.bottom, 576);
    EXPECT_TRUE(Drain().empty()) << "SDL's own notice of the same size is not repeated";
}

TEST_F(PlatformWindowTest, CloseDestroysDropsQueuedMessagesAndQuits)
{
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    PushKey(SDL_SCANCODE_A, true); // queued behind the close, lost with the window
    EXPECT_EQ(Ids(Drain()), (std::vector<std::uint32_t>{WM_CLOSE, WM_DESTROY, WM_QUIT}));
    EXPECT_FALSE(IsWindow(m_window));
    EXPECT_FALSE(PostMessage(m_window, WM_CLOSE, 0, 0));
    EXPECT_EQ(SendMessage(m_window, WM_CLOSE, 0, 0), 0);
    // Works now that the last window of the class is gone; while one is alive the same call
    // returns false.
    EXPECT_TRUE(UnregisterWindowClass("TestClass"));
}

TEST_F(PlatformWindowTest, TerminationSignalsCloseTheMainWindow)
{
    for (int signal : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE(signal);
        s_received.clear();
        ASSERT_EQ(std::raise(signal), 0); // the process lives on
        Message message;
        // The close is taken out but not dispatched, so the window survives for the second signal.
        ASSERT_TRUE(PeekMessage(message, true));
        EXPECT_EQ(message.message, WM_CLOSE);
        EXPECT_EQ(message.window, m_window);
        EXPECT_FALSE(PeekMessage(message, true)) << "one signal, one close";
    }
}

TEST_F(PlatformWindowTest, ClassesAndWindowsRefuseWhatTheSystemRefuses)
{
    WindowClass again;
    again.name = "TestClass";
    again.procedure = RecordingProc;
    EXPECT_EQ(RegisterWindowClass(again), ClassRegistration::AlreadyRegistered);
    EXPECT_FALSE(UnregisterWindowClass("TestClass")) << "a window of the class is alive";
    EXPECT_EQ(CreateWindow("NoSuchClass", "x", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64), nullptr);
    EXPECT_EQ(GetWindowStyle(m_window), WS_OVERLAPPEDWINDOW);

    Rect rect{0, 0, 1280, 720};
    AdjustWindowRect(rect, WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(rect.right - rect.left, 1280);
    Rect desktop = GetDesktopRect();
    EXPECT_GT(desktop.right - desktop.left, 0);
}

TEST_F(PlatformWindowTest, CursorsClipAndDefaultArrow)
{
    CursorHandle hand = LoadSystemCursor(SystemCursor::Hand);
    ASSERT_NE(hand, nullptr);
    SetCursor(hand);
    EXPECT_EQ(GetCursor(), hand);
    SetCursor(nullptr);
    EXPECT_EQ(GetCursor(), nullptr);
    // Over the client area the class's arrow comes back through the default handling.
    SendMessage(m_window, WM_SETCURSOR, 0, HTCLIENT);
    // SetUp names no cursor for the class, so the arrow is the default. The comparison needs
    // repeated loading of one system cursor to give the same handle.
    EXPECT_EQ(GetCursor(), LoadSystemCursor(SystemCursor::Arrow));

    ClipCursor(m_window);
    EXPECT_EQ(GetClipCursorWindow(), m_window);
    ClipCursor(nullptr);
    EXPECT_EQ(GetClipCursorWindow(), nullptr);
    ClipCursor(m_window);
    ASSERT_TRUE(DestroyWindow(m_window));
    EXPECT_EQ(GetClipCursorWindow(), nullptr) << "a destroyed window keeps no clip";
}

TEST(PlatformSystemTest, SwitchesRecordAndInjectedFailures)
{
    EXPECT_GE(GetProcessorCount(), 1u);
    SetProcessorCountOverride(1);
    EXPECT_EQ(GetProcessorCount(), 1u);
    SetProcessorCountOverride(0);

    ASSERT_TRUE(CoInitialize());
    EXPECT_EQ(GetComInitCount(), 1);
    CoUninitialize();
    EXPECT_EQ(GetComInitCount(), 0);
    SetCoInitializeFails(true);
    EXPECT_FALSE(CoInitialize());
    // A failed initialisation is not counted, so it needs no CoUninitialize to balance it.
    EXPECT_EQ(GetComInitCount(), 0);
    SetCoInitializeFails(false);

    EXPECT_TRUE(SetProcessDPIAware());
    EXPECT_TRUE(IsProcessDPIAware());
    DwmEnableComposition(false);
    EXPECT_FALSE(IsDesktopCompositionEnabled());
    DwmEnableComposition(true);
    EXPECT_TRUE(IsDesktopCompositionEnabled());
}
} // namespace
