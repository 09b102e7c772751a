#pragma once

#include "core/Types.h"
#include "platform/PlatformWindow.h"

namespace D3D9
{
class IDirect3DDevice9;
struct D3DPRESENT_PARAMETERS;
} // namespace D3D9

// The window the platform set-up creates the record for; the graphics device and the audio
// layer are handed it. Owned by the application (memory tag "App").
struct WindowRecord
{
    Platform::WindowHandle window = nullptr;
    void* module = nullptr;
    Platform::CursorHandle icon = nullptr;
    u32 reserved[3] = {};
    u32 refreshRate = 0; // asked for in full screen; written before the device is created
    // A device made before the graphics layer starts (it then uses it), else the device the
    // layer creates; with the presentation parameters in use, which the layer keeps current
    // across resets. Read by the Flash renderer.
    D3D9::IDirect3DDevice9* device = nullptr;
    const D3D9::D3DPRESENT_PARAMETERS* presentParameters = nullptr;
};

// The base of the application chain: the platform set-up, the one main window with its window
// procedure, and the main loop that drives every frame through the virtual operations.
// Everything here runs on the main thread; other threads only read the published pointer.
class LWApp
{
public:
    // Bits of `subsystems`.
    static constexpr u32 kSubsystemGraphics = 0x1;
    static constexpr u32 kSubsystemAudio = 0x2;
    static constexpr u32 kSubsystemConsole = 0x8;
    // Bits of `displayFlags`.
    static constexpr u32 kDisplayVSync = 0x1;
    static constexpr u32 kDisplayFullScreen = 0x4;
    static constexpr u32 kDisplayHidden = 0x8;
    static constexpr u32 kDisplayOptimisedShaders = 0x10;
    static constexpr u32 kDisplayGameStarted = 0x40;
    static constexpr u32 kDisplaySsaa2x = 0x80;
    static constexpr u32 kDisplaySsaa4x = 0x100;

    static constexpr const char* kClassName = "LWAppClass";
    // The build's renderer name: "DX9", or "DX11" set by the Direct3D 11 build before the
    // application starts. The window caption and the scripts' RENDERER show it.
    static const char* GetRendererName() { return s_rendererName; }
    static void SetRendererName(const char* name) { s_rendererName = name; }

    // Publishes the new object.
    LWApp();
    virtual ~LWApp();
    LWApp(const LWApp&) = delete;
    LWApp& operator=(const LWApp&) = delete;

    // The published application; null before one is constructed and after GameApp's destruction.
    static LWApp* Get() { return s_app; }
    static void Publish(LWApp* app) { s_app = app; }

    virtual void PauseGame() {}
    virtual void ResumeGame() {}
    virtual bool Init() = 0;
    virtual void Shutdown() = 0;
    virtual void Update(float dt) = 0;
    virtual bool ClipCursorInWindow() { return true; }
    virtual bool UseSystemCursor() { return true; }
    virtual bool ShouldRender(float /*dt*/) { return false; }
    virtual void Render() {}
    virtual void OnResize() {}
    virtual void OnDeactivate() {}
    virtual void OnActivate() {}
    // Sends WM_CLOSE to the window.
    virtual void RequestQuit();
    // RequestQuit, with the exit code that Run answers once the program has shut down.
    void RequestQuitWithExitCode(int exitCode);
    virtual bool OnWindowMessage(u32 /*message*/, u64 /*wParam*/, s64 /*lParam*/) { return false; }
    // The options of the process command line (App::GetCommandLine) that this level knows;
    // argc and argv are not read.
    virtual void ParseCommandLine(int argc, char** argv);

    // Platform set-up, Init, the main loop and Shutdown; returns when the program ends, with the
    // process's exit code: kExitPlatformFailed when the platform set-up failed (nothing else
    // ran), else the code of RequestQuitWithExitCode (0 without one). When Init answers false the process ends at once with kExitStartFailed (no
    // main loop, no Shutdown, no static destructors under threads the start-up left running).
    static constexpr int kExitPlatformFailed = 1;
    static constexpr int kExitStartFailed = 2;
    [[nodiscard]] int Run();
    // False, with a log line saying what failed, when COM or the window system cannot start;
    // what the set-up had made is undone and nothing else runs then.
    [[nodiscard]] bool InitPlatform();
    void CreateMainWindow();
    void RunMainLoop();
    void UpdateClientRect();
    void SetClientSize(s32 width, s32 height);
    // Hands a key message to every keyboard device, with the scan code the device expects.
    static void QueueKeyEvent(s32 virtualKey, u32 message);
    static std::int64_t WindowProc(Platform::WindowHandle window, u32 message, u64 wParam, s64 lParam);

    // The scan code a keyboard device expects for a virtual key.
    static s32 ScanCodeForKey(s32 virtualKey);
    // Milliseconds an inactive frame sleeps: only on a machine with exactly one processor, up to
    // the target frame time, rounded half away from zero; 0 below one millisecond.
    static u32 InactiveSleepMs(bool isActive, u32 processorCount, float targetFrameTime, float frameTime);

    // The fixed simulation rate (steps a second) and its step period in seconds.
    static float GetSimulationRate() { return s_simulationRate; }
    static float GetStepPeriod() { return s_stepPeriod; }
    static void SetSimulationRate(float stepsPerSecond);

    const char* title = "Hallowrun 2";
    WindowRecord* window = nullptr;
    float frameTime = 0.0f;
    double totalTime = 0.0;
    s32 width = 1280;
    s32 height = 720;
    u8 forceWindowed = 0;
    u8 running = 1;
    u8 active = 1;
    float targetFrameTime = 0.05f;
    s32 clientWidth = 1280;
    s32 clientHeight = 720;
    u32 subsystems = 0xB3;
    u32 displayFlags = 0x1;
    volatile u8 quitRequested = 0;
    u64 frameCount = 0; // frames run by the main loop

    // Dispatches every message waiting for the main thread's windows (a WM_QUIT among them is
    // posted again, for the main loop). Main thread only.
    static void PumpWindowMessages();

protected:
    // Whether the graphics device is in full screen; false while there is none.
    static bool DeviceIsFullScreen();
    // Whether the device's swap chain makes the display full screen (the window never does).
    static bool SwapChainMakesFullScreen();

private:
    static LWApp* s_app;
    static inline const char* s_rendererName = "DX9";
    static inline float s_simulationRate = 60.0f;
    static inline float s_stepPeriod = 1.0f / 60.0f;
    int m_exitCode = 0;
};
