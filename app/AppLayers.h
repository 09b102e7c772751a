#pragma once

#include "core/Array.h"
#include "core/Name.h"
#include "core/Vector.h"
#include "core/Types.h"

class AppGameLayer;
class LoadingScreenDrawer;
// A movie instance of the Flash layer that the frame holds; opaque to it.
struct AppMovie;
struct BindingWords;
class SavingIndicatorMovie;
struct AppSettings;
struct AudioSettings;
struct NamedValue;
struct WindowRecord;
struct lua_State;
union SDL_Event;

// The engine's later subsystems as the application frame sees them. The frame is built before
// the graphics device, audio, input, renderer and Flash layers, so it reaches each of them
// through one of these interfaces, which the subsystem fills in with its registration function
// before the application starts. A layer left unregistered is absent: the start-up step that
// needs it logs so and goes on.

// A key message in the form the keyboard devices queue it.
struct AppKeyEvent
{
    s32 scanCode = 0;
    u8 pressed = 0; // 1 for the two key-down messages
    u8 system = 0;  // 1 for the two system-key messages
    u8 shift = 0;
    u8 control = 0;
};

class AppGraphicsLayer
{
public:
    virtual ~AppGraphicsLayer() = default;
    virtual void CreateHmdAdapter() = 0;
    virtual void DestroyHmdAdapter() = 0;
    // The process-wide GPU budget table, from the configuration's "gpuBudgets".
    virtual void SetGpuBudgets(const NamedValue* values, u32 count) { (void)values, (void)count; }
    // The device-memory budget in bytes ("requiredResourceMem"), before the device is made.
    virtual void SetDeviceMemoryBudget(u32 bytes) { (void)bytes; }
    // Creates the graphics manager and its device; writes back the size the device uses.
    [[nodiscard]] virtual bool CreateDevice(s32& width, s32& height, u32 displayFlags, WindowRecord* window) = 0;
    virtual void DestroyDevice() = 0;
    virtual bool IsFullScreen() const = 0;
    // True when the device is usable, resetting a lost device when it can.
    virtual bool TestAndReset() = 0;
    virtual void FreeFonts() = 0;
    // A device whose swap chain makes the display full screen (the Direct3D 11 build): the window
    // stays an overlapped one, desktop composition is never switched, and the main thread's
    // waits keep answering window messages.
    virtual bool SwapChainFullScreen() const { return false; }
    // Such a device's requests to the render thread: leave full screen (the application lost the
    // focus), and take a new client size for the windowed swap chain.
    virtual void RequestLeaveFullScreen() {}
    virtual void RequestResize(s32 width, s32 height) { (void)width, (void)height; }
    // Switches such a device between full screen and window; the caller holds the device.
    virtual void ToggleFullScreen() {}
};

class AppAudioLayer
{
public:
    virtual ~AppAudioLayer() = default;
    virtual void SetSettings(const AudioSettings& settings) = 0;
    virtual void Init() = 0;
    // The start-up steps after Init that take the configuration: projects and volumes.
    virtual void ApplySettings(const AppSettings& settings) { (void)settings; }
    virtual void Update(float dt) = 0;
    virtual void Shutdown() = 0;
    // A sound category's volume (0 to 1).
    virtual void SetCategoryVolume(const Name& category, float volume) { (void)category, (void)volume; }
};

// A logical input event as the application's handlers see it: the physical input (a key's scan
// code for keyboards), its action (1 pressed, 2 released, 0 none), the modifiers held and, for a
// key, the character it types (-1 for none).
struct AppInputEvent
{
    s32 deviceKind = 0;
    s32 category = 0;
    s32 input = 0;
    s32 action = 0;
    u8 shift = 0;
    u8 control = 0;
    u8 alt = 0;
    s32 character = -1;
};

class AppInputLayer
{
public:
    // Receives every logical input event from now on (null: none); the answer says whether a
    // handler used it.
    using EventHandler = bool (*)(const AppInputEvent& event);
    virtual void SetEventHandler(EventHandler handler) { (void)handler; }
    // The text-capture count: while above 0 a text field owns the keyboard and the keys make no
    // game input.
    virtual void RaiseTextCapture() {}
    virtual void LowerTextCapture() {}

    virtual ~AppInputLayer() = default;
    // Appends the event to the window-message ring of every keyboard device.
    virtual void QueueKeyEvent(const AppKeyEvent& event) = 0;
    virtual void ReadWindowMessage(u32 message, u64 wParam, s64 lParam) = 0;
    virtual void ReadSdlEvent(const SDL_Event& event) = 0;
    virtual void InitKeyTables() = 0;
    // Keyboards always, mice when asked.
    virtual void InitDevices(bool mice) = 0;
    virtual void Update(float dt) = 0;
    virtual void StopAllRumble() = 0;
    // The configuration's rumble switch.
    virtual void SetRumbleAllowed(bool allowed) { (void)allowed; }
    // The camera manager lives from this start-up step until the devices are released.
    virtual bool CreateCameraManager() { return false; }
    // The client area's new size, for every camera's viewport.
    virtual void SetScreenSize(u32 width, u32 height) { (void)width, (void)height; }
    virtual void SetMouseCaptured(bool captured) = 0;
    // Every player's input reads as idle for the rest of this frame (during a screen fade).
    virtual void BlockInputThisFrame() {}
    // The application's free camera: an entity of the prototype "FPCamera" in the main world whose
    // controller stands at position looking at target (one made before is destroyed); false when
    // it cannot be made. Destroying queues the entity's destruction and forgets it.
    virtual bool CreateFreeCamera(const vec3& position, const vec3& target)
    {
        (void)position, (void)target;
        return false;
    }
    virtual void DestroyFreeCamera() {}
    // Whether the free camera's entity exists (made and not destroyed).
    virtual bool HasFreeCamera() const { return false; }
    virtual void SetFreeCameraInversion(bool horizontal, bool vertical) { (void)horizontal, (void)vertical; }
    // The free camera's lens takes the client size, its cached viewport forgotten.
    virtual void SetFreeCameraViewport(u32 width, u32 height) { (void)width, (void)height; }
    // The event being handled goes to the free camera's controller; true when it used it.
    virtual bool OfferToFreeCamera(const AppInputEvent& event)
    {
        (void)event;
        return false;
    }
    // The device of the event being handled becomes the current player's when it is not among
    // the active slot's devices: its first slot becomes the active one and the bindings are
    // published from that slot's configuration. True when the active slot changed.
    virtual bool AssignEventDevice() { return false; }
    // Control remapping: whether the physical input may drive a logical button (direction -1) or
    // a stick direction (0 to 3, 4 for the whole stick); and the bindings published under their
    // names and the data's aliases, as the screens and the markup read them.
    virtual bool IsBindingAllowed(s32 physical, s32 direction) const
    {
        (void)physical, (void)direction;
        return false;
    }
    virtual void PublishBindings(const BindingWords& bindings) { (void)bindings; }
    // The active device (-1 for none), a device's type (a kDEVICE_* value; -1 for an index that
    // names no device) and its bindings (the empty record for an index past the list).
    virtual s32 GetActiveDevice() const { return -1; }
    virtual s32 GetDeviceType(s32 device) const
    {
        (void)device;
        return -1;
    }
    virtual void ReadBindings(s32 device, BindingWords& out) const { (void)device, (void)out; }
    // The data's remappable inputs (the alias lists): for the buttons, the analog input and the
    // sticks, each entry's input, line code and sort key, in the data's order.
    struct RemappableInput
    {
        s32 input = 0;
        s32 lineCode = -1;
        s32 order = 0;
    };
    enum RemappableKind : u32
    {
        kRemappableButton,
        kRemappableAnalog,
        kRemappableStick,
        kRemappableKinds
    };
    virtual void GetRemappableInputs(RemappableKind kind, Array<RemappableInput>& out) const { (void)kind, (void)out; }
    virtual void ReleaseDevices() = 0;
};

// The viewer of a frame: the camera's world position and the local player's entity (its
// transform's position, its velocity and its radius), which the scene graph centres its work on.
// Without a local player the origin and zeros.
struct AppViewFocus
{
    vec3 camera{0.0f, 0.0f, 0.0f};
    vec3 playerPosition{0.0f, 0.0f, 0.0f};
    vec3 playerVelocity{0.0f, 0.0f, 0.0f};
    float playerRadius = 0.0f;
};

class AppRenderLayer
{
public:
    virtual ~AppRenderLayer() = default;
    // The scene graph and the post-processing object.
    virtual void Init(u32 displayFlags) = 0;
    virtual void Shutdown() = 0;
    virtual void StartRenderThread() = 0;
    // No effect when the thread is stopped.
    virtual void StopRenderThread() = 0;
    // Releases finished frames, waiting at most waitMs; true when a frame slot is free.
    virtual bool ReleaseDoneFrames(u32 waitMs) = 0;
    virtual void BuildFrame() = 0;
    virtual void SubmitFrame() = 0;
    // The device test and reset of the render step; a lost device is reset while the calling
    // thread holds it. False while the device is unusable. By default the device layer's test.
    virtual bool CheckDevice();
    // The screen fade's step, once per application frame on the main thread.
    virtual void UpdateFade(float dt) { (void)dt; }
    // The thread that borrows and returns the device while the start-up installs the data files
    // (no drawing); stopping joins it, and does nothing when it is not running.
    virtual void StartPresentingThread() {}
    virtual void StopPresentingThread() {}
    // The post-processing fade as the screen shows it: its amount now (0: none, 1: black), and a
    // fade from amount towards target at rate per second, the amount held for at least
    // minSeconds first. The simulation keeps its own copy of the fade on its ticks.
    virtual float GetFadeAmount() const { return 0.0f; }
    virtual void StartFade(float amount, float target, float rate, float minSeconds)
    {
        (void)amount, (void)target, (void)rate, (void)minSeconds;
    }
    // Where the next frames are seen from and what they centre on.
    virtual void SetViewFocus(const AppViewFocus& focus) { (void)focus; }
    // Switches the device between window and full screen while holding it, then makes the
    // screen targets again at the size that results.
    virtual void SwitchWindowMode() {}
    // The window's client area took a new size: the back buffer and the screen targets follow it,
    // holding the device. A device whose swap chain makes the display full screen takes the size
    // through its own request instead (AppGraphicsLayer::RequestResize).
    virtual void ResizeScreenTargets(s32 width, s32 height) { (void)width, (void)height; }
    // Borrows the device from the render thread for the calling thread, and gives it back; a pair
    // nests. Nothing without a scene graph.
    virtual void AcquireDevice() {}
    virtual void ReleaseDevice() {}
    // The residency cache lets go of what it keeps resident (mesh parts and textures counted as
    // unreferenced), so that the unload of unreferenced rows that follows can free them; the
    // caller holds the device.
    virtual void ReleaseResidentResources() {}
};

class AppFlashLayer
{
public:
    virtual ~AppFlashLayer() = default;
    virtual void Create(lua_State* state) = 0;
    // Advances the simulation-rate movies when ticked is set by dt, else the frame-rate movies.
    virtual void AdvanceMovies(float dt, bool ticked) = 0;
    virtual void Shutdown() = 0;
    // Creates an instance of the named movie and keeps it loaded for the process; false when the
    // movie cannot be made.
    virtual bool KeepMovie(const char* name)
    {
        (void)name;
        return false;
    }
    // The suffix that the markup appends to game-pad icon names ("sDefaultControllerIcons").
    virtual void SetDefaultControllerIcons(const char* suffix) { (void)suffix; }
    // The name of the movie whose call into the program runs now (null outside such a call), and
    // a boolean variable set on every listed instance of a movie of that name.
    virtual const char* GetCurrentMovieName() const { return nullptr; }
    virtual void SetMovieFlag(const char* movie, const char* variable, bool value)
    {
        (void)movie, (void)variable, (void)value;
    }
    // The front end's screens: an instance of the named movie opened at the priority (taking the
    // input focus with captureInput), running and visible; null when it cannot be made. It stays
    // until released. Listed for update, it is fed the players' input.
    virtual AppMovie* OpenMovie(const char* name, s32 priority, bool captureInput)
    {
        (void)name, (void)priority, (void)captureInput;
        return nullptr;
    }
    virtual void ReleaseMovie(AppMovie* movie) { (void)movie; }
    virtual void ListForUpdate(AppMovie* movie, bool listed) { (void)movie, (void)listed; }
    virtual void AdvanceMovie(AppMovie* movie, float dt) { (void)movie, (void)dt; }
    virtual bool GotoMovieLabel(AppMovie* movie, const char* label)
    {
        (void)movie, (void)label;
        return false;
    }
    virtual void SetMovieBool(AppMovie* movie, const char* variable, bool value)
    {
        (void)movie, (void)variable, (void)value;
    }
    virtual void SetMovieNumber(AppMovie* movie, const char* variable, float value)
    {
        (void)movie, (void)variable, (void)value;
    }
    virtual void SetMovieText(AppMovie* movie, const char* variable, const char* value)
    {
        (void)movie, (void)variable, (void)value;
    }
};

// The line table of the current language. Start creates it, sets the base story, chooses the
// configured language (English when the story does not offer it), mounts that language's
// localised pack and selects the language; it answers the language chosen, or -1 when the table
// could not be made.
class AppTextLayer
{
public:
    virtual ~AppTextLayer() = default;
    virtual s32 Start(const AppSettings& settings) = 0;
    // Destroys the line table; nothing when it was never made.
    virtual void Shutdown() = 0;
};

class AppSimulationLayer
{
public:
    virtual ~AppSimulationLayer() = default;
    // Sets the world bounds (a cube of the given half size about the origin) and starts.
    virtual void Init(float halfExtent) = 0;
    virtual void Update(float dt) = 0;
    virtual void Shutdown() = 0;
    virtual bool IsRunning() const = 0;
    virtual bool IsIdle() const = 0;
    // -1 when not running.
    virtual s32 GetMainWorldTickCount() const = 0;
    virtual void GetFrameCounters(s32& first, s32& second) const = 0;
    // At most one tick of each world a frame, whatever time the frame took (test.drawEveryTick).
    virtual void SetOneTickPerFrame(bool on) { (void)on; }
    // The entity side of the script glue: started after the reflection glue, stopped once the
    // simulation has shut down and before the state closes. Without a simulation layer the
    // script layer starts both glues itself.
    virtual void StartScriptGlue(lua_State* state) { (void)state; }
    virtual void StopScriptGlue() {}
};

// The registered layers; null members are absent. Filled by the subsystems' registration
// functions on the main thread before the application starts.
struct AppLayers
{
    AppGraphicsLayer* graphics = nullptr;
    AppAudioLayer* audio = nullptr;
    AppInputLayer* input = nullptr;
    AppRenderLayer* render = nullptr;
    AppFlashLayer* flash = nullptr;
    AppTextLayer* text = nullptr;
    AppSimulationLayer* simulation = nullptr;
    AppGameLayer* game = nullptr;
    LoadingScreenDrawer* loadingScreenDrawer = nullptr;
    SavingIndicatorMovie* savingMovie = nullptr;
    // Runs on the "Prototype Init" thread during start-up; null when prototypes are absent.
    void (*prototypeLoader)() = nullptr;
    // Resolves and registers the game's table of animation events with the resource system
    // running; null when the program has none.
    void (*gameEventsLoader)() = nullptr;
    // Empties the process-wide table of animation events at shut-down; null when the program has none.
    void (*gameEventsUnloader)() = nullptr;
    // The renderer's detail-culling, shader level-of-detail, shadow-range and ambient-mesh density
    // scales, with its visual types loaded and held; null without a renderer.
    void (*rendererScales)(float detailCulling, float shaderLod, float shadowRange, float ambientMeshDensity) = nullptr;

    // The world layer's shared grid of side x side 16-bit height samples (zeros), made at start-up
    // and freed at shut-down; null without a terrain layer. Making it answers false when it cannot.
    bool (*allocSharedHeightSamples)(u32 side) = nullptr;
    void (*freeSharedHeightSamples)() = nullptr;

    // Registration functions of the later subsystems' reflected classes and resource types, run
    // in the order they were added by the engine's type registration.
    static constexpr u32 kMaxTypeRegistrations = 64;
    void (*typeRegistrations[kMaxTypeRegistrations])() = {};
    u32 typeRegistrationCount = 0;
    // Adds a function once: one added again (a program started again in the process) is kept where it was.
    void AddTypeRegistration(void (*function)());

    static AppLayers& Get();
};
