#pragma once

#include "app/AppSettings.h"
#include "app/ControlRemapping.h"
#include "app/LWApp.h"
#include "core/Array.h"
#include "core/String.h"

class DebugConsole;
class ProfileTrack;
struct AppInputEvent;
class Thread;
struct lua_State;

// The engine's application: the order in which the engine's services start, what each frame
// advances and in which order, when a frame is rendered, and the order of shut-down. Services
// of later subsystems are reached through AppLayers; an unregistered one is logged as absent.
class GameApp : public LWApp
{
public:
    GameApp();
    ~GameApp() override;

    // A pause pushed on the current game session; resuming pops it and releases the lock-step
    // pause. Nothing without a game layer or a session.
    void PauseGame() override;
    void ResumeGame() override;
    bool Init() override;
    void Shutdown() override;
    void Update(float dt) override;
    bool ShouldRender(float dt) override;
    void Render() override;
    void OnResize() override;
    bool OnWindowMessage(u32 message, u64 wParam, s64 lParam) override;
    void ParseCommandLine(int argc, char** argv) override;

    // Every logical input event of the input layer; true when a handler used it.
    virtual bool OnInputEvent(const AppInputEvent& event);
    DebugConsole* GetConsole() const { return m_console; }
    ControlRemapping& GetRemapping() { return m_remapping; }

    // The camera manager (while a game with players runs) and the free camera take the client size.
    virtual void OnViewportChanged();
    // The free camera stands at (0, 10, 40) looking at (0, 10, 0); destroying it queues its entity's
    // destruction once.
    virtual void CreateFreeCamera();
    void DestroyFreeCamera();
    // While it shows, a modified Enter does not switch the display.
    virtual bool IsLoadingScreenShowing() const { return false; }
    virtual void SetLoadingScreenVisible(bool /*visible*/) {}
    virtual void InitPaths();
    virtual void RegisterTypes();
    // The reflected classes and resource types of every subsystem: the engine's own, then each
    // registration that a later subsystem added to AppLayers.
    static void RegisterEngineTypes();
    // Appends the "app" script functions that read or change the application; once.
    static void RegisterScriptFunctions();
    // Appends the "game" functions of the controls screens; once.
    static void RegisterRemapScriptFunctions();
    virtual void BootScripts();
    virtual void RegisterScriptLibraries();
    virtual void GetAudioSettings(AudioSettings& out);
    virtual void ApplyDisplaySettings() {}
    // The climate and environment step of the start-up; false when absent.
    virtual bool CreateEnvironment() { return false; }

    // Switches the device between window and full screen and takes on the client area that
    // results.
    void ApplyDisplayChange();

    // The start-up's test between steps: a window closed (or a close signal received) since
    // the platform set-up ends the process at once with exit code 0, without Shutdown.
    void QuitCheck();

    const AppSettings& GetSettings() const { return m_settings; }
    // The next frame is not rendered, nor any while the main world's tick count stays the same.
    void KillCurrentFrame();
    // The running application's KillCurrentFrame; nothing without one.
    static void KillCurrentFrameOfApp();
    const String& GetDebugArgument() const { return m_debugArgument; }

    float smoothingFactor = 0.0f;
    float averageBuildTime = 0.0f;
    float averageRenderTime = 0.0f;
    float averageUpdateTime = 0.0f;
    u8 killFrame = 0;
    s32 killTick = -1;
    s32 lastRenderedCounters[2] = {-1, -1};
    s32 overlayCount = 0;
    s32 overlayCooldown = 0;
    u8 displayChangePending = 0; // a switch between window and full screen is wanted
    u8 musicFadeEnabled = 0;
    u8 musicFadeCompanion = 0;
    s32 debugTextMode = 0;
    // From "ShowArtPerfStats" and "enablePrerenders"; scripts toggle and set them.
    u8 artPerfStatsShown = 1;
    u8 prerendersEnabled = 1;
    u8 saveDisabled = 0;
    // While the screen is faded out completely, the frame waits for every pending load instead of
    // constructing within its budget.
    u8 loadAllWhileFadedOut = 0;
    s32 dataBuildVersion = 0; // the first integer of the data build stamp, 0 when none was read
    String levelShortName;
    String nameSuffix;

protected:
    AppSettings m_settings;
    String m_debugArgument;
    Array<ProfileTrack*> m_taskProcessors;
    lua_State* m_luaState = nullptr;
    Thread* m_prototypeThread = nullptr;
    DebugConsole* m_console = nullptr;
    bool m_resourcesStarted = false;
    ControlRemapping m_remapping;
    bool m_freeCameraMade = false;

private:
    // The key that opens the console (the one left of 1), and the device kinds of the events.
    static constexpr u32 kSharedSampleSide = 512;
    static constexpr s32 kConsoleKey = 41;
    static constexpr s32 kEnterKey = 28;
    static constexpr s32 kKeyPressed = 1;
    static constexpr s32 kKeyboardDevice = 0;
    static constexpr s32 kMouseDevice = 1;
    static constexpr s32 kGamepadDevice = 2;
    static constexpr s32 kMotionCategory = 0;

    // A press, or a motion, on an input of the sending device's own range: the keys, the mouse
    // buttons or the pad's sticks, buttons and pad directions.
    static bool IsAssigningInput(const AppInputEvent& event);
    bool OnConsoleKey(const AppInputEvent& event);
    void DestroyConsole();
    float Smooth(float average, u64 startTicks) const;
    static bool QuitCheckBetweenLoads(void* app);
};
