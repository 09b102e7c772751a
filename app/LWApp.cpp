/*
 * Brings a windowed application up on the platform layer, runs its main loop and takes it down
 * again. Run drives everything: platform set-up, the virtual Init, RunMainLoop, Shutdown, then
 * release of the window record, SDL and COM. Window messages reach the static WindowProc, which
 * finds its object through s_app, updates the client size, focus and quit state, and calls the
 * virtual handlers. Closing the window leads to a posted quit message, and fetching that message
 * is what ends the loop. Input and graphics are reached through AppLayers, so the code tests for a
 * layer that is not registered.
 */
#include "app/LWApp.h"

#include "app/AppLayers.h"
#include "app/CommandLine.h"
#include "core/BuildStamp.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "platform/CrashDump.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformThread.h"
#include "platform/PlatformTime.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

LWApp* LWApp::s_app = nullptr;

namespace
{
// Process-wide, as the window has only one size-move loop at a time.
bool s_inSizeMove = false;
// Set by WM_SIZE during a size-move loop, so that a long drag causes one resize at its end instead
// of one per step.
bool s_resizedInSizeMove = false;

// One row that maps a virtual key straight to its code. ScanCodeForKey searches these rows first,
// so 38 gives 200 without asking the platform.
struct KeyScan
{
    s32 virtualKey;
    s32 scanCode;
};

// Keys whose keyboard-device codes are the extended scan codes rather than the plain ones.
const KeyScan kExtendedKeys[] = {
    {38, 200}, {40, 208}, {37, 203}, {39, 205},  {45, 210}, {36, 199},  {33, 201},  {46, 211},
    {35, 207}, {34, 209}, {164, 56}, {165, 184}, {162, 29}, {163, 157}, {111, 181},
};

bool IsKeyMessage(u32 message)
{
    return message == Platform::WM_KEYDOWN || message == Platform::WM_KEYUP || message == Platform::WM_SYSKEYDOWN ||
           message == Platform::WM_SYSKEYUP;
}

bool IsSystemKeyMessage(u32 message)
{
    // Windows sends the system variants for keys pressed while Alt is held; WindowProc treats them
    // differently from plain keys.
    return message == Platform::WM_SYSKEYDOWN || message == Platform::WM_SYSKEYUP;
}
} // namespace

LWApp::LWApp()
{
    s_app = this;
}

LWApp::~LWApp()
{
    if (window)
        Memory::Free(window);
    // Cleared only while it still points here, so destroying an older object does not detach a
    // newer one from WindowProc.
    if (s_app == this)
        s_app = nullptr;
}

void LWApp::RequestQuit()
{
    // WM_CLOSE takes the same path as a user closing the window. Without a window nothing is sent
    // and the loop goes on.
    if (window && window->window)
        Platform::SendMessage(window->window, Platform::WM_CLOSE, 0, 0);
}

void LWApp::RequestQuitWithExitCode(int exitCode)
{
    // Stored before the close is requested; Run returns it once the loop and the shut-down are
    // over.
    m_exitCode = exitCode;
    RequestQuit();
}

void LWApp::ParseCommandLine(int, char**)
{
    // The arguments passed in are ignored; the words come from CommandLine. Matching ignores case
    // and unknown words are skipped. For "-width 1280 -fullscreen" the first word consumes 1280
    // through ++i, so the loop goes on at -fullscreen. A -width or -height that ends the line
    // changes nothing.
    Array<String> words;
    CommandLine::SplitAtBlanks(CommandLine::Get(), words);
    for (u32 i = 0; i < words.Count(); ++i)
    {
        const char* word = words[i].CStr();
        const bool hasNext = i + 1 < words.Count();
        if (strcasecmp(word, "-width") == 0)
        {
            if (hasNext)
                width = s32(std::atoi(words[++i].CStr()));
        }
        else if (strcasecmp(word, "-height") == 0)
        {
            if (hasNext)
                height = s32(std::atoi(words[++i].CStr()));
        }
        else if (strcasecmp(word, "-fullscreen") == 0)
            displayFlags |= kDisplayFullScreen;
        else if (strcasecmp(word, "-forcewindowed") == 0)
            forceWindowed = 1;
        else if (strcasecmp(word, "-syncframerate") == 0)
            displayFlags |= kDisplayVSync;
        else if (strcasecmp(word, "-ssaa2x") == 0)
            displayFlags |= kDisplaySsaa2x;
        else if (strcasecmp(word, "-ssaa4x") == 0)
            displayFlags |= kDisplaySsaa4x;
        else if (strcasecmp(word, "-sim60") == 0)
            SetSimulationRate(60.0f);
    }
}

void LWApp::SetSimulationRate(float stepsPerSecond)
{
    // Rate and period are kept as a pair and must change together: 60 steps per second gives a
    // period of about 0.0167 s. The rate is a divisor, so it must not be zero.
    s_simulationRate = stepsPerSecond;
    s_stepPeriod = 1.0f / stepsPerSecond;
}

int LWApp::Run()
{
    if (!InitPlatform())
        return kExitPlatformFailed;
    if (!Init())
    {
        // What a failed start-up made is not taken apart: its threads (the render thread among
        // them) may still run, and returning from main would destroy the statics under them.
        // The process ends here, with the log written out.
        Log::Get().Printf(kLogAlways, kLogError, "App: the start-up failed; the program exits");
        // _Exit runs no destructors or exit handlers and need not flush C streams, so buffered
        // output is written out first.
        std::fflush(nullptr);
        std::_Exit(kExitStartFailed);
    }
    Log::Get().Printf(kLogAlways, kLogTrace, "Main loop: start");
    RunMainLoop();
    Log::Get().Printf(kLogAlways, kLogTrace, "Main loop: end after %llu frames (%.3f s)",
                      static_cast<unsigned long long>(frameCount), totalTime);
    running = 0;
    Shutdown();
    if (window)
    {
        // Cleared before the record is released, because the record does not own what it points
        // to.
        window->icon = nullptr; // the system cursor set stands in for the icon and owns it
        Memory::Free(window);
        window = nullptr;
    }
    // SDL and COM end in the reverse order of their start in InitPlatform, after Shutdown has had
    // its chance to use them.
    Platform::ShutdownSdl();
    Platform::CoUninitialize();
    return m_exitCode;
}

bool LWApp::InitPlatform()
{
    s_app = this;
    Platform::InstallCrashDumpFilter(BuildStamp::GetBuildNumber(), BuildStamp::GetChangeNumber());
    // Floats are computed in SSE registers at their own precision with round-to-nearest, which
    // is what the 24-bit control word asked for; there is no x87 mode to set.
    if (!Platform::CoInitialize())
    {
        Log::Get().Printf(kLogAlways, kLogError, "App: the platform set-up failed: COM could not start");
        return false;
    }
    // Windows expects DPI awareness to be declared before the process makes its first window, so
    // this precedes SDL and CreateMainWindow.
    Platform::SetProcessDPIAware();
    void* block = Memory::AllocAligned(sizeof(WindowRecord), 16, MemoryTag::App);
    // A failed allocation does not stop the start-up here: window stays null, which is why later
    // code tests it before use.
    if (block)
        window = new (block) WindowRecord();
    else if (Memory::GetOutOfMemoryCallback())
        Memory::GetOutOfMemoryCallback()();
    if (!Platform::InitSdl())
    {
        // Without a window system there is no window, no messages and no close request: a
        // program that ran on would be stoppable only by killing it, without its shut-down.
        Log::Get().Printf(kLogAlways, kLogError,
                          "App: the platform set-up failed: the window system (SDL) could not start; exiting");
        if (window)
        {
            Memory::Free(window);
            window = nullptr;
        }
        Platform::CoUninitialize();
        return false;
    }
    Platform::SetCursor(Platform::LoadSystemCursor(Platform::SystemCursor::Hand));
    return true;
}

void LWApp::CreateMainWindow()
{
    // Needs the display flags, size and title settled beforehand, since they are read once here.
    // If the class cannot be registered, the method returns with no window handle stored.
    Platform::WindowClass windowClass;
    windowClass.name = kClassName;
    windowClass.style = Platform::CS_DBLCLKS;
    windowClass.procedure = &LWApp::WindowProc;
    windowClass.arrowCursor = UseSystemCursor();
    if (Platform::RegisterWindowClass(windowClass) == Platform::ClassRegistration::Failed)
        return;

    const bool fullScreen = (displayFlags & kDisplayFullScreen) != 0;
    // With a swap chain that goes full screen by itself the window never changes its style.
    const bool swapChainFullScreen = SwapChainMakesFullScreen();
    // The hidden flag wins over full screen. The borderless popup is used only when the window
    // itself must cover the screen, not when the swap chain does that.
    u32 style = Platform::WS_OVERLAPPEDWINDOW | Platform::WS_VISIBLE;
    if (displayFlags & kDisplayHidden)
        style = Platform::WS_OVERLAPPEDWINDOW;
    else if (fullScreen && !swapChainFullScreen)
        style = Platform::WS_POPUP | Platform::WS_VISIBLE;
    Platform::Rect rect{0, 0, width, height};
    Platform::AdjustWindowRect(rect, style);

    s32 x = 0;
    s32 y = 0;
    if (!fullScreen || swapChainFullScreen)
    {
        const Platform::Rect desktop = Platform::GetDesktopRect();
        x = desktop.left + (desktop.right - desktop.left - rect.right) / 2;
        y = desktop.top + (desktop.bottom - desktop.top - rect.bottom) / 2;
    }
    char caption[256];
    std::snprintf(caption, sizeof(caption), "%s (%s)", title, GetRendererName());
    Platform::WindowHandle handle =
        Platform::CreateWindow(kClassName, caption, style, x, y, rect.right - rect.left, rect.bottom - rect.top);
    if (window)
        window->window = handle;
    if (fullScreen)
    {
        Platform::ClipCursor(handle);
        if (!swapChainFullScreen)
            Platform::DwmEnableComposition(false);
    }
    if (AppInputLayer* input = AppLayers::Get().input; input && !ClipCursorInWindow())
        input->SetMouseCaptured(false);
}

bool LWApp::DeviceIsFullScreen()
{
    // True only with a registered graphics layer; WindowProc relies on this when it calls that
    // layer without testing it again.
    AppGraphicsLayer* graphics = AppLayers::Get().graphics;
    return graphics && graphics->IsFullScreen();
}

bool LWApp::SwapChainMakesFullScreen()
{
    AppGraphicsLayer* graphics = AppLayers::Get().graphics;
    return graphics && graphics->SwapChainFullScreen();
}

void LWApp::PumpWindowMessages()
{
    // Empties the queue without running a frame. The quit message is remembered and posted again
    // only after the loop, since posting it inside would make the loop fetch it over and over.
    Platform::Message message;
    bool quit = false;
    while (Platform::PeekMessage(message, true))
    {
        if (message.message == Platform::WM_QUIT)
        {
            quit = true;
            continue;
        }
        Platform::TranslateMessage(message);
        Platform::DispatchMessage(message);
    }
    // Taken here, the main loop would never see it and would not end.
    if (quit)
        Platform::PostQuitMessage(0);
}

void LWApp::UpdateClientRect()
{
    if (!window || !window->window)
        return;
    // The stored client size is refreshed before OnResize is called, so handlers read the new
    // values. The cursor clip is renewed as well, because the window's area may have changed.
    const Platform::Rect rect = Platform::GetClientRect(window->window);
    clientWidth = rect.right - rect.left;
    clientHeight = rect.bottom - rect.top;
    if (DeviceIsFullScreen() || ClipCursorInWindow())
        Platform::ClipCursor(window->window);
}

void LWApp::SetClientSize(s32 clientW, s32 clientH)
{
    if (!window || !window->window)
        return;
    // The wanted client area is grown by the frame of the current style. If the frame adds 8
    // pixels left, right and below and 31 above, 800 by 600 becomes an outer size of 816 by 639.
    // The top left corner stays where it is.
    Platform::Rect rect{0, 0, clientW, clientH};
    Platform::AdjustWindowRect(rect, Platform::GetWindowStyle(window->window));
    const Platform::Rect at = Platform::GetWindowRect(window->window);
    Platform::SetWindowPos(window->window, at.left, at.top, rect.right - rect.left, rect.bottom - rect.top);
}

s32 LWApp::ScanCodeForKey(s32 virtualKey)
{
    for (const KeyScan& key : kExtendedKeys)
        if (key.virtualKey == virtualKey)
            return key.scanCode;
    return s32(Platform::MapVirtualKey(u32(virtualKey), Platform::MAPVK_VK_TO_VSC));
}

void LWApp::QueueKeyEvent(s32 virtualKey, u32 message)
{
    AppKeyEvent event;
    // The modifiers are read when the message is handled; bit 0x8000 of the key state means held
    // down. Without an input layer the event is dropped.
    event.scanCode = ScanCodeForKey(virtualKey);
    event.pressed = (message == Platform::WM_KEYDOWN || message == Platform::WM_SYSKEYDOWN) ? 1 : 0;
    event.system = IsSystemKeyMessage(message) ? 1 : 0;
    event.shift = (Platform::GetKeyState(Platform::VK_SHIFT) & 0x8000) ? 1 : 0;
    event.control = (Platform::GetKeyState(Platform::VK_CONTROL) & 0x8000) ? 1 : 0;
    if (AppInputLayer* input = AppLayers::Get().input)
        input->QueueKeyEvent(event);
}

std::int64_t LWApp::WindowProc(Platform::WindowHandle handle, u32 message, u64 wParam, s64 lParam)
{
    // Messages can arrive while no application object exists; they get the default handling. Cases
    // that break go on to OnWindowMessage and then the default procedure, while those that return
    // 0 reach neither.
    LWApp* app = s_app;
    if (!app)
        return Platform::DefWindowProc(handle, message, wParam, lParam);

    switch (message)
    {
    case Platform::WM_DESTROY:
        Platform::ClipCursor(nullptr);
        Platform::PostQuitMessage(0);
        break;
    case Platform::WM_SIZE:
        if (s_inSizeMove)
            s_resizedInSizeMove = true;
        else
        {
            app->UpdateClientRect();
            app->OnResize();
        }
        break;
    case Platform::WM_CLOSE:
        // Returning 0 keeps the default procedure from handling the close a second time, after the
        // window has been destroyed here.
        app->quitRequested = 1;
        if (AppInputLayer* input = AppLayers::Get().input)
            input->StopAllRumble();
        Platform::ClipCursor(nullptr);
        Platform::DestroyWindow(handle);
        Platform::UnregisterWindowClass(kClassName);
        return 0;
    case Platform::WM_ACTIVATEAPP:
        // A nonzero wParam means the application is gaining focus. Both branches test active
        // first, so a repeated message does not call OnActivate or OnDeactivate twice.
        if (wParam != 0)
        {
            if (!app->active)
            {
                app->active = 1;
                if (DeviceIsFullScreen() && !SwapChainMakesFullScreen())
                    Platform::DwmEnableComposition(false);
                app->OnActivate();
                if (DeviceIsFullScreen() || app->ClipCursorInWindow())
                    Platform::ClipCursor(handle);
            }
        }
        else if (app->active)
        {
            // A swap chain in full screen is taken out of it by the render thread.
            if (DeviceIsFullScreen() && SwapChainMakesFullScreen())
                AppLayers::Get().graphics->RequestLeaveFullScreen();
            app->active = 0;
            if (DeviceIsFullScreen() && !SwapChainMakesFullScreen())
                Platform::DwmEnableComposition(true);
            app->OnDeactivate();
            Platform::ClipCursor(nullptr);
            if (AppInputLayer* input = AppLayers::Get().input)
                input->StopAllRumble();
        }
        break;
    case Platform::WM_SETCURSOR:
        if (!app->UseSystemCursor())
            Platform::SetCursor(nullptr);
        break;
    case Platform::WM_DISPLAYCHANGE:
        // Only the client size and the clip are refreshed; OnResize is not called for this
        // message.
        app->UpdateClientRect();
        break;
    case Platform::WM_ENTERSIZEMOVE:
        s_inSizeMove = true;
        s_resizedInSizeMove = false;
        break;
    case Platform::WM_EXITSIZEMOVE:
        s_inSizeMove = false;
        if (s_resizedInSizeMove)
        {
            app->UpdateClientRect();
            app->OnResize();
        }
        break;
    default:
        if (IsKeyMessage(message))
        {
            QueueKeyEvent(s32(wParam), message);
            // Enter and F4 with Alt go on to OnWindowMessage and the default handling. Other
            // system keys end here, after being queued as input, so they cannot open the window
            // menu.
            if (IsSystemKeyMessage(message) && wParam != u64(Platform::VK_RETURN) && wParam != u64(Platform::VK_F4))
                return 0;
        }
        break;
    }
    app->OnWindowMessage(message, wParam, lParam);
    return Platform::DefWindowProc(handle, message, wParam, lParam);
}

u32 LWApp::InactiveSleepMs(bool isActive, u32 processorCount, float target, float frame)
{
    // Sleeps only for an inactive application on a single processor, to leave time to other
    // programs. With a target of 0.05 s and a frame of 0.02 s the result is 30 ms. A frame at or
    // over its target gives zero or less, which becomes 0 before the unsigned conversion.
    if (isActive || processorCount != 1)
        return 0;
    const double ms = std::round((double(target) - double(frame)) * 1000.0);
    return ms >= 1.0 ? u32(ms) : 0;
}

void LWApp::RunMainLoop()
{
    const double secondsPerTick = 1.0 / double(Platform::QueryPerformanceFrequency());
    u64 last = Platform::QueryPerformanceCounter();
    totalTime = 0.0;
    frameTime = 0.0f;
    Platform::Message message;
    // Looks without removing, to give the loop condition a first message to test.
    Platform::PeekMessage(message, false);
    while (message.message != Platform::WM_QUIT)
    {
        // One message is handled per pass, and a frame runs only when none is waiting.
        if (Platform::PeekMessage(message, true))
        {
            Platform::TranslateMessage(message);
            Platform::DispatchMessage(message);
        }
        else
        {
            u64 now = Platform::QueryPerformanceCounter();
            // Measured from one frame's start to the next, so it includes the previous Update and
            // Render.
            frameTime = float(double(now - last) * secondsPerTick);
            const u32 sleepMs = InactiveSleepMs(active != 0, Platform::GetProcessorCount(), targetFrameTime, frameTime);
            if (sleepMs >= 1)
            {
                Platform::SleepMs(sleepMs);
                // The clock is read again so that the sleep counts towards this frame's time.
                now = Platform::QueryPerformanceCounter();
                frameTime = float(double(now - last) * secondsPerTick);
            }
            Update(frameTime);
            // Counts updates, including those not rendered, and is already raised when
            // ShouldRender and Render run.
            ++frameCount;
            if (ShouldRender(frameTime))
                Render();
            else
                Platform::SleepMs(1);
            totalTime += double(now - last) * secondsPerTick;
            // Takes the time read before Update, so the work just done falls into the next frame's
            // time.
            last = now;
        }
        // SDL's own queue feeds the input layer after every iteration, whatever it did.
        SDL_Event event;
        AppInputLayer* input = AppLayers::Get().input;
        // The queue is drained even without an input layer, so old events do not pile up for one
        // registered later.
        while (SDL_PollEvent(&event))
            if (input)
                input->ReadSdlEvent(event);
    }
}
