/*
 * Presents SDL windows through a message-driven interface: fixed tables hold the classes and
 * windows, and one ring buffer holds the messages for all of them. PeekMessage drives the input
 * side: it pumps SDL, whose event watch queues translated messages, adds close signals and ended
 * size moves, then hands out the head of the queue. DispatchMessage and SendMessage go the other
 * way and call the class's procedure directly. InitSdl and RegisterWindowClass must come before
 * CreateWindow. The full-screen calls near the end also log their arguments.
 */
#include "platform/PlatformWindow.h"

#include "platform/PlatformTime.h"

#include <SDL.h>

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace Platform
{
// One slot of s_windows; a WindowHandle is the address of such a slot. The slot is free only when
// alive is false and sdl is null, since DestroyWindow clears the two at different moments.
struct NativeWindow
{
    bool alive = false;
    SDL_Window* sdl = nullptr;
    // SDL events name their window by this id, and FindBySdlId turns it back into a slot.
    std::uint32_t sdlId = 0;
    // Index into s_classes, from which ProcedureOf gets the window procedure.
    int classIndex = -1;
    std::uint32_t style = 0;
    std::uint64_t serial = 0; // creation order: the oldest window alive is the main one
    int reportedWidth = 0;    // the client size last sent in WM_SIZE
    int reportedHeight = 0;
    // True between WM_ENTERSIZEMOVE and WM_EXITSIZEMOVE; lastResize is the time of the newest
    // resize in that run.
    bool inSizeMove = false;
    std::uint64_t lastResize = 0;
};

struct NativeCursor
{
    SystemCursor kind;
    SDL_Cursor* sdl; // null where the driver has no cursors
};
} // namespace Platform

namespace
{
using namespace Platform;

// Fixed tables keep handles and class records at constant addresses. When one is full, creation,
// registration or queueing fails instead of growing it.
constexpr int kMaxWindows = 8;
constexpr int kMaxClasses = 8;
constexpr int kQueueCapacity = 4096;
// SDL reports a drag of the window border as a run of resizes with no start or end; a run ends
// when no resize came for this long.
constexpr std::uint64_t kSizeMoveSettleNs = 150'000'000;

// desc.name points into name of the same record, so a record must stay where it is while in use.
struct ClassRecord
{
    bool used = false;
    char name[64] = {};
    WindowClass desc;
};

// Ties SDL's physical key to the virtual key sent in wParam and to the hardware scan code sent in
// lParam. Scan codes repeat between rows, and extended tells them apart: 0x1C is Return without it
// and keypad Enter with it.
struct KeyInfo
{
    SDL_Scancode scancode;
    std::uint8_t virtualKey;
    std::uint8_t scanCode;
    bool extended;
};

// The US layout's set-1 scan codes, with the extended prefix where the keyboard sends one.
constexpr KeyInfo kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x1B, 0x01, false},   {SDL_SCANCODE_1, '1', 0x02, false},
    {SDL_SCANCODE_2, '2', 0x03, false},         {SDL_SCANCODE_3, '3', 0x04, false},
    {SDL_SCANCODE_4, '4', 0x05, false},         {SDL_SCANCODE_5, '5', 0x06, false},
    {SDL_SCANCODE_6, '6', 0x07, false},         {SDL_SCANCODE_7, '7', 0x08, false},
    {SDL_SCANCODE_8, '8', 0x09, false},         {SDL_SCANCODE_9, '9', 0x0A, false},
    {SDL_SCANCODE_0, '0', 0x0B, false},         {SDL_SCANCODE_MINUS, 0xBD, 0x0C, false},
    {SDL_SCANCODE_EQUALS, 0xBB, 0x0D, false},   {SDL_SCANCODE_BACKSPACE, 0x08, 0x0E, false},
    {SDL_SCANCODE_TAB, 0x09, 0x0F, false},      {SDL_SCANCODE_Q, 'Q', 0x10, false},
    {SDL_SCANCODE_W, 'W', 0x11, false},         {SDL_SCANCODE_E, 'E', 0x12, false},
    {SDL_SCANCODE_R, 'R', 0x13, false},         {SDL_SCANCODE_T, 'T', 0x14, false},
    {SDL_SCANCODE_Y, 'Y', 0x15, false},         {SDL_SCANCODE_U, 'U', 0x16, false},
    {SDL_SCANCODE_I, 'I', 0x17, false},         {SDL_SCANCODE_O, 'O', 0x18, false},
    {SDL_SCANCODE_P, 'P', 0x19, false},         {SDL_SCANCODE_LEFTBRACKET, 0xDB, 0x1A, false},
    {SDL_SCANCODE_RIGHTBRACKET, 0xDD, 0x1B, false}, {SDL_SCANCODE_RETURN, 0x0D, 0x1C, false},
    {SDL_SCANCODE_LCTRL, 0xA2, 0x1D, false},    {SDL_SCANCODE_A, 'A', 0x1E, false},
    {SDL_SCANCODE_S, 'S', 0x1F, false},         {SDL_SCANCODE_D, 'D', 0x20, false},
    {SDL_SCANCODE_F, 'F', 0x21, false},         {SDL_SCANCODE_G, 'G', 0x22, false},
    {SDL_SCANCODE_H, 'H', 0x23, false},         {SDL_SCANCODE_J, 'J', 0x24, false},
    {SDL_SCANCODE_K, 'K', 0x25, false},         {SDL_SCANCODE_L, 'L', 0x26, false},
    {SDL_SCANCODE_SEMICOLON, 0xBA, 0x27, false}, {SDL_SCANCODE_APOSTROPHE, 0xDE, 0x28, false},
    {SDL_SCANCODE_GRAVE, 0xC0, 0x29, false},    {SDL_SCANCODE_LSHIFT, 0xA0, 0x2A, false},
    {SDL_SCANCODE_BACKSLASH, 0xDC, 0x2B, false}, {SDL_SCANCODE_Z, 'Z', 0x2C, false},
    {SDL_SCANCODE_X, 'X', 0x2D, false},         {SDL_SCANCODE_C, 'C', 0x2E, false},
    {SDL_SCANCODE_V, 'V', 0x2F, false},         {SDL_SCANCODE_B, 'B', 0x30, false},
    {SDL_SCANCODE_N, 'N', 0x31, false},         {SDL_SCANCODE_M, 'M', 0x32, false},
    {SDL_SCANCODE_COMMA, 0xBC, 0x33, false},    {SDL_SCANCODE_PERIOD, 0xBE, 0x34, false},
    {SDL_SCANCODE_SLASH, 0xBF, 0x35, false},    {SDL_SCANCODE_RSHIFT, 0xA1, 0x36, false},
    {SDL_SCANCODE_KP_MULTIPLY, 0x6A, 0x37, false}, {SDL_SCANCODE_LALT, 0xA4, 0x38, false},
    {SDL_SCANCODE_SPACE, 0x20, 0x39, false},    {SDL_SCANCODE_CAPSLOCK, 0x14, 0x3A, false},
    {SDL_SCANCODE_F1, 0x70, 0x3B, false},       {SDL_SCANCODE_F2, 0x71, 0x3C, false},
    {SDL_SCANCODE_F3, 0x72, 0x3D, false},       {SDL_SCANCODE_F4, 0x73, 0x3E, false},
    {SDL_SCANCODE_F5, 0x74, 0x3F, false},       {SDL_SCANCODE_F6, 0x75, 0x40, false},
    {SDL_SCANCODE_F7, 0x76, 0x41, false},       {SDL_SCANCODE_F8, 0x77, 0x42, false},
    {SDL_SCANCODE_F9, 0x78, 0x43, false},       {SDL_SCANCODE_F10, 0x79, 0x44, false},
    {SDL_SCANCODE_PAUSE, 0x13, 0x45, false},    {SDL_SCANCODE_SCROLLLOCK, 0x91, 0x46, false},
    {SDL_SCANCODE_KP_7, 0x67, 0x47, false},     {SDL_SCANCODE_KP_8, 0x68, 0x48, false},
    {SDL_SCANCODE_KP_9, 0x69, 0x49, false},     {SDL_SCANCODE_KP_MINUS, 0x6D, 0x4A, false},
    {SDL_SCANCODE_KP_4, 0x64, 0x4B, false},     {SDL_SCANCODE_KP_5, 0x65, 0x4C, false},
    {SDL_SCANCODE_KP_6, 0x66, 0x4D, false},     {SDL_SCANCODE_KP_PLUS, 0x6B, 0x4E, false},
    {SDL_SCANCODE_KP_1, 0x61, 0x4F, false},     {SDL_SCANCODE_KP_2, 0x62, 0x50, false},
    {SDL_SCANCODE_KP_3, 0x63, 0x51, false},     {SDL_SCANCODE_KP_0, 0x60, 0x52, false},
    {SDL_SCANCODE_KP_PERIOD, 0x6E, 0x53, false}, {SDL_SCANCODE_NONUSBACKSLASH, 0xE2, 0x56, false},
    {SDL_SCANCODE_F11, 0x7A, 0x57, false},      {SDL_SCANCODE_F12, 0x7B, 0x58, false},
    {SDL_SCANCODE_KP_ENTER, 0x0D, 0x1C, true},  {SDL_SCANCODE_RCTRL, 0xA3, 0x1D, true},
    {SDL_SCANCODE_KP_DIVIDE, 0x6F, 0x35, true}, {SDL_SCANCODE_PRINTSCREEN, 0x2C, 0x37, true},
    {SDL_SCANCODE_RALT, 0xA5, 0x38, true},      {SDL_SCANCODE_NUMLOCKCLEAR, 0x90, 0x45, true},
    {SDL_SCANCODE_HOME, 0x24, 0x47, true},      {SDL_SCANCODE_UP, 0x26, 0x48, true},
    {SDL_SCANCODE_PAGEUP, 0x21, 0x49, true},    {SDL_SCANCODE_LEFT, 0x25, 0x4B, true},
    {SDL_SCANCODE_RIGHT, 0x27, 0x4D, true},     {SDL_SCANCODE_END, 0x23, 0x4F, true},
    {SDL_SCANCODE_DOWN, 0x28, 0x50, true},      {SDL_SCANCODE_PAGEDOWN, 0x22, 0x51, true},
    {SDL_SCANCODE_INSERT, 0x2D, 0x52, true},    {SDL_SCANCODE_DELETE, 0x2E, 0x53, true},
    {SDL_SCANCODE_LGUI, 0x5B, 0x5B, true},      {SDL_SCANCODE_RGUI, 0x5C, 0x5C, true},
    {SDL_SCANCODE_APPLICATION, 0x5D, 0x5D, true},
};

// Recursive because helpers that lock are called by functions already holding it: PostKeyMessage,
// for one, calls MainWindow and Enqueue under the lock.
std::recursive_mutex s_lock; // the queue, the windows and the classes
NativeWindow s_windows[kMaxWindows];
ClassRecord s_classes[kMaxClasses];
// A ring: the oldest message is at s_queueHead and the next s_queueCount - 1 follow it, wrapping
// at the end of the array.
Message s_queue[kQueueCapacity];
int s_queueHead = 0;
int s_queueCount = 0;
// Only grows, even across ShutdownSdl, so a lower serial means an older window.
std::uint64_t s_nextSerial = 1;
// Indexed by virtual key, and changed as key messages are removed from the queue, not as the keys
// move. Shift, Ctrl and Alt are held under their left and right codes.
bool s_keyDown[256] = {};
bool s_sdlStarted = false;

// Slot 0 is the arrow and slot 1 the hand; LoadSystemCursor relies on this order.
NativeCursor s_cursors[2] = {{SystemCursor::Arrow, nullptr}, {SystemCursor::Hand, nullptr}};
bool s_cursorsLoaded[2] = {};
CursorHandle s_currentCursor = nullptr;
WindowHandle s_clipWindow = nullptr;

// Written by the signal handler and read by PeekMessage; volatile sig_atomic_t is the plain type C
// allows for that.
volatile sig_atomic_t s_closeSignal = 0;
struct sigaction s_previousInt;
struct sigaction s_previousTerm;

std::atomic<CloseSignalHook> s_closeSignalHook{nullptr};
// An atomic that fell back on a lock could deadlock if the signal interrupted the thread holding
// it.
static_assert(std::atomic<CloseSignalHook>::is_always_lock_free, "read from a signal handler");

// Runs in signal context, so it only sets the flag and calls the hook. The hook is bound by the
// same limits: no locks, no allocation, only async-signal-safe calls. The message itself is queued
// later by PeekMessage.
void OnCloseSignal(int)
{
    s_closeSignal = 1;
    if (CloseSignalHook hook = s_closeSignalHook.load(std::memory_order_acquire))
        hook();
}

const KeyInfo* FindKey(SDL_Scancode scancode)
{
    for (const KeyInfo& key : kKeys)
        if (key.scancode == scancode)
            return &key;
    return nullptr;
}

// Appends at the tail; with the head at 4090 and 10 messages queued, the new one goes to (4090 +
// 10) % 4096 = 4. When the queue is full the new message is dropped and the ones already waiting
// stay.
bool Enqueue(const Message& message)
{
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    if (s_queueCount == kQueueCapacity)
        return false;
    s_queue[(s_queueHead + s_queueCount) % kQueueCapacity] = message;
    ++s_queueCount;
    return true;
}

// Picks the living window with the lowest serial. With serials 3 and 5 alive it answers 3, and
// once that window is destroyed, 5. Null when there is none.
WindowHandle MainWindow()
{
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    WindowHandle found = nullptr;
    for (NativeWindow& window : s_windows)
        if (window.alive && (!found || window.serial < found->serial))
            found = &window;
    return found;
}

// Null for a window that is not yet alive or already dead, which is how events raised while it is
// created or destroyed get dropped.
WindowHandle FindBySdlId(std::uint32_t id)
{
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    for (NativeWindow& window : s_windows)
        if (window.alive && window.sdlId == id)
            return &window;
    return nullptr;
}

// Packs the width into the low 16 bits and the height into the next 16: 1280 by 720 gives
// 0x02D00500. Going through unsigned keeps a large height from turning the result negative.
std::int64_t SizeParam(int width, int height)
{
    return std::int64_t(std::uint32_t(width & 0xFFFF) | std::uint32_t(height & 0xFFFF) << 16);
}

void TranslateWindowEvent(const SDL_WindowEvent& event)
{
    WindowHandle window = FindBySdlId(event.windowID);
    if (!window)
        return;
    switch (event.event)
    {
    case SDL_WINDOWEVENT_CLOSE:
        Enqueue({window, WM_CLOSE, 0, 0});
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        // wParam carries the new state: 1 when the application becomes active, 0 when it loses the
        // focus.
        Enqueue({window, WM_ACTIVATEAPP, 1, 0});
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        Enqueue({window, WM_ACTIVATEAPP, 0, 0});
        break;
    case SDL_WINDOWEVENT_RESIZED:
        // A resize from outside (the user or the window manager); the size itself arrives in
        // the SIZE_CHANGED event that SDL sends with it.
        if (!window->inSizeMove)
        {
            window->inSizeMove = true;
            Enqueue({window, WM_ENTERSIZEMOVE, 0, 0});
        }
        // Each further resize pushes the end of the run back; EndSettledSizeMoves measures from
        // here.
        window->lastResize = QueryPerformanceCounter();
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        // Drops announcements of a size already reported, among them those that SetWindowPos
        // causes and answers for itself.
        if (event.data1 != window->reportedWidth || event.data2 != window->reportedHeight)
        {
            window->reportedWidth = event.data1;
            window->reportedHeight = event.data2;
            bool maximized = window->sdl && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MAXIMIZED);
            Enqueue({window, WM_SIZE, maximized ? SIZE_MAXIMIZED : SIZE_RESTORED, SizeParam(event.data1, event.data2)});
        }
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        // Forgetting the size makes the next SIZE_CHANGED count as new, even if the window comes
        // back exactly as large as before.
        window->reportedWidth = 0;
        window->reportedHeight = 0;
        Enqueue({window, WM_SIZE, SIZE_MINIMIZED, 0});
        break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        Enqueue({window, WM_DISPLAYCHANGE, 0, 0});
        break;
    default:
        break;
    }
}

// The message of a key going down or up in the window, with the modifiers held.
Message KeyMessage(WindowHandle window, const KeyInfo& key, bool down, bool altHeld, bool ctrlHeld, bool repeat)
{
    const bool altKey = key.virtualKey == VK_LMENU || key.virtualKey == VK_RMENU;
    // As on the system: Alt itself, F10, and any key while Alt (without Ctrl) is held are
    // system keys.
    const bool system = altKey || key.virtualKey == VK_F10 || (altHeld && !ctrlHeld);

    // Builds lParam in the system's layout: repeat count 1 in the low bits, scan code from bit 16,
    // then bit 24 extended, 29 Alt held, 30 key was down before, 31 key going up. F4 pressed with
    // Alt held (scan code 0x3E) becomes WM_SYSKEYDOWN with 0x203E0001; its release without Alt is
    // WM_KEYUP with 0xC03E0001.
    std::uint32_t message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    std::uint64_t lParam = 1 | std::uint64_t(key.scanCode) << 16;
    if (key.extended)
        lParam |= 1ull << 24;
    // Alt's own press sets the bit even if the modifier state doesn't show it yet; on its release
    // only altHeld decides.
    if (altHeld || (altKey && down))
        lParam |= 1ull << 29;
    if (!down || repeat)
        lParam |= 1ull << 30;
    if (!down)
        lParam |= 1ull << 31;
    return {window, message, key.virtualKey, std::int64_t(lParam)};
}

void TranslateKeyEvent(const SDL_KeyboardEvent& event)
{
    const KeyInfo* key = FindKey(event.keysym.scancode);
    // SDL gives window id 0 when no window has the keyboard focus; the key then goes to the main
    // window. Keys outside the table are dropped.
    WindowHandle window = event.windowID ? FindBySdlId(event.windowID) : MainWindow();
    if (!key || !window)
        return;
    Enqueue(KeyMessage(window, *key, event.type == SDL_KEYDOWN, (event.keysym.mod & KMOD_ALT) != 0,
                       (event.keysym.mod & KMOD_CTRL) != 0, event.repeat != 0));
}

// Called by SDL for every event as it enters SDL's queue; only copies into our queue.
int WatchSdlEvent(void*, SDL_Event* event)
{
    switch (event->type)
    {
    case SDL_WINDOWEVENT:
        TranslateWindowEvent(event->window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        TranslateKeyEvent(event->key);
        break;
    case SDL_MOUSEMOTION:
        // Motion queues only the question of which cursor to show, with the hit-test code in the
        // low word of lParam and the mouse message that caused it in the high word. The position
        // isn't passed on.
        if (WindowHandle window = FindBySdlId(event->motion.windowID))
            Enqueue({window, WM_SETCURSOR, std::uint64_t(reinterpret_cast<std::uintptr_t>(window)),
                     HTCLIENT | std::int64_t(WM_MOUSEMOVE) << 16});
        break;
    case SDL_QUIT:
        // A quit request names no window, so it becomes a close of the main one; with no window it
        // is dropped.
        if (WindowHandle window = MainWindow())
            Enqueue({window, WM_CLOSE, 0, 0});
        break;
    default:
        break;
    }
    // SDL ignores what an event watch returns; only an event filter can drop events by its answer.
    return 1;
}

// Called from PeekMessage only, so a run ends at the first poll after the quiet time. With the
// last resize at 1,000,000,000 ns, a poll at 1,149,999,999 leaves it open and one at 1,150,000,000
// queues WM_EXITSIZEMOVE.
void EndSettledSizeMoves()
{
    std::uint64_t now = QueryPerformanceCounter();
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    for (NativeWindow& window : s_windows)
        if (window.alive && window.inSizeMove && now - window.lastResize >= kSizeMoveSettleNs)
        {
            window.inSizeMove = false;
            Enqueue({&window, WM_EXITSIZEMOVE, 0, 0});
        }
}

void TrackKeyState(const Message& message)
{
    // Lets through only the keyboard message range, and keeps wParam within the 256 entries of the
    // table.
    if (message.message < WM_KEYDOWN || message.message > WM_SYSKEYUP || message.wParam > 255)
        return;
    s_keyDown[message.wParam] = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
}

bool IsAlive(WindowHandle window)
{
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    // The bounds are checked before the slot is read, so null or a pointer from elsewhere is never
    // followed. Handles of destroyed windows still point into the table and are told by the alive
    // flag.
    return window && window >= s_windows && window < s_windows + kMaxWindows && window->alive;
}

// Null for a dead window, which SendMessage turns into the answer 0.
WindowProc ProcedureOf(WindowHandle window)
{
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    if (!IsAlive(window) || window->classIndex < 0)
        return nullptr;
    return s_classes[window->classIndex].desc.procedure;
}

// The caller must hold s_lock, as the index is good only while the table can't change. Names are
// compared with case.
int FindClass(const char* name)
{
    for (int i = 0; i < kMaxClasses; ++i)
        if (s_classes[i].used && std::strcmp(s_classes[i].name, name) == 0)
            return i;
    return -1;
}
} // namespace

namespace Platform
{
bool InitSdl()
{
    // Repeated calls succeed and change nothing, so the signal handlers saved below are not
    // overwritten by our own.
    if (s_sdlStarted)
        return true;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // With no X11 or Wayland display named and no driver chosen by the user, SDL's dummy driver
    // lets the program run without a screen. The choice must be in the environment before SDL_Init
    // reads it.
    if ((!display || !*display) && (!wayland || !*wayland) && !std::getenv("SDL_VIDEODRIVER"))
        setenv("SDL_VIDEODRIVER", "dummy", 0);
    // The close signals are ours (below), so that they arrive as WM_CLOSE like a closed window.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    {
        std::fprintf(stderr, "SDL could not start: %s\n", SDL_GetError());
        return false;
    }
    SDL_AddEventWatch(WatchSdlEvent, nullptr);
    s_sdlStarted = true;

    s_closeSignal = 0;
    struct sigaction action{};
    action.sa_handler = OnCloseSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes many interrupted system calls resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    // The earlier handlers are kept so that ShutdownSdl can put them back.
    sigaction(SIGINT, &action, &s_previousInt);
    sigaction(SIGTERM, &action, &s_previousTerm);
    return true;
}

void ShutdownSdl()
{
    if (!s_sdlStarted)
        return;
    // Windows go first, while their classes are still registered and SDL still runs: each
    // procedure gets its WM_DESTROY, and the SDL windows can be freed.
    for (NativeWindow& window : s_windows)
        if (window.alive)
            DestroyWindow(&window);
    for (int i = 0; i < 2; ++i)
    {
        if (s_cursors[i].sdl)
            SDL_FreeCursor(s_cursors[i].sdl);
        s_cursors[i].sdl = nullptr;
        s_cursorsLoaded[i] = false;
    }
    s_currentCursor = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        for (ClassRecord& record : s_classes)
            record = ClassRecord{};
        // Emptied after the windows are gone, so messages their procedures post from WM_DESTROY, a
        // WM_QUIT included, don't survive into a later InitSdl.
        s_queueHead = 0;
        s_queueCount = 0;
        std::memset(s_keyDown, 0, sizeof(s_keyDown));
    }
    sigaction(SIGINT, &s_previousInt, nullptr);
    sigaction(SIGTERM, &s_previousTerm, nullptr);
    s_closeSignal = 0;
    // Removed before SDL_Quit, so events raised while SDL closes down don't reach the translation.
    SDL_DelEventWatch(WatchSdlEvent, nullptr);
    SDL_Quit();
    s_sdlStarted = false;
}

ClassRegistration RegisterWindowClass(const WindowClass& windowClass)
{
    // A name may have at most 63 characters, which leaves room for the null and makes the strcpy
    // below fit.
    if (!windowClass.name || !windowClass.procedure || std::strlen(windowClass.name) >= sizeof(ClassRecord::name))
        return ClassRegistration::Failed;
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    if (FindClass(windowClass.name) >= 0)
        return ClassRegistration::AlreadyRegistered;
    for (ClassRecord& record : s_classes)
        if (!record.used)
        {
            record.used = true;
            std::strcpy(record.name, windowClass.name);
            record.desc = windowClass;
            // Redirected to the record's own copy, so the caller's string need not outlive the
            // call.
            record.desc.name = record.name;
            return ClassRegistration::Registered;
        }
    return ClassRegistration::Failed;
}

bool UnregisterWindowClass(const char* name)
{
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    // A null name counts as not found, because strcmp can't take one.
    int index = name ? FindClass(name) : -1;
    if (index < 0)
        return false;
    for (const NativeWindow& window : s_windows)
        if (window.alive && window.classIndex == index)
            return false; // the system refuses while windows of the class exist
    s_classes[index] = ClassRecord{};
    return true;
}

// Leaves the rectangle as it is: sizes in this layer are SDL window sizes, which exclude the
// border, so a client size needs nothing added.
void AdjustWindowRect(Rect&, std::uint32_t)
{
}

Rect GetDesktopRect()
{
    // Uses the first display. Right and bottom lie one past the last pixel: a 1920 by 1080 display
    // at the origin gives 0, 0, 1920, 1080. Before InitSdl or on failure the answer is a default
    // Rect.
    SDL_Rect bounds{};
    if (!s_sdlStarted || SDL_GetDisplayBounds(0, &bounds) != 0)
        return Rect{};
    return Rect{bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
}

WindowHandle CreateWindow(const char* className, const char* caption, std::uint32_t style, int x, int y, int width,
                          int height)
{
    if (!s_sdlStarted || !className || width <= 0 || height <= 0)
        return nullptr;
    NativeWindow* slot = nullptr;
    int classIndex = -1;
    {
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        classIndex = FindClass(className);
        // Testing sdl as well as alive skips a slot whose window is still being taken down in
        // DestroyWindow.
        for (NativeWindow& window : s_windows)
            if (!window.alive && !window.sdl)
            {
                slot = &window;
                break;
            }
    }
    if (classIndex < 0 || !slot)
        return nullptr;

    // Created hidden whatever the style, because SDL may raise events before the record is filled
    // in.
    Uint32 flags = SDL_WINDOW_HIDDEN;
    // A popup has no border. Only a style with every bit of WS_OVERLAPPEDWINDOW can be resized by
    // the user; others get a fixed border.
    if (style & WS_POPUP)
        flags |= SDL_WINDOW_BORDERLESS;
    else if ((style & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW)
        flags |= SDL_WINDOW_RESIZABLE;
    SDL_Window* sdl = SDL_CreateWindow(caption ? caption : "", x, y, width, height, flags);
    if (!sdl)
        return nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        *slot = NativeWindow{};
        slot->sdl = sdl;
        slot->sdlId = SDL_GetWindowID(sdl);
        slot->classIndex = classIndex;
        slot->style = style;
        slot->serial = s_nextSerial++;
        // Recorded as already reported, so showing the window at the size asked for queues no
        // WM_SIZE.
        slot->reportedWidth = width;
        slot->reportedHeight = height;
        // Set last, once the other fields hold what IsAlive and FindBySdlId let callers use.
        slot->alive = true;
    }
    // Shown after the record is alive, so the events of showing it are translated.
    if (style & WS_VISIBLE)
        SDL_ShowWindow(sdl);
    return slot;
}

// Works in stages: the procedure hears WM_DESTROY while the handle still works, then the record is
// marked dead and its messages purged, and only then is the SDL window freed. The slot becomes
// free for CreateWindow at the very end.
bool DestroyWindow(WindowHandle window)
{
    if (!IsAlive(window))
        return false;
    // Sent without the lock, since the procedure is foreign code that may call back into this
    // layer or wait for another thread.
    SendMessage(window, WM_DESTROY, 0, 0);
    SDL_Window* sdl = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        if (!window->alive)
            return true; // the procedure destroyed it again from WM_DESTROY
        window->alive = false;
        sdl = window->sdl;
        // Drop what is queued for the window; the messages left keep their order.
        int kept = 0;
        // Compacts the ring in place. The write position kept never passes the read position i, so
        // no unread message is overwritten. Messages without a window, such as WM_QUIT, are kept.
        for (int i = 0; i < s_queueCount; ++i)
        {
            const Message& message = s_queue[(s_queueHead + i) % kQueueCapacity];
            if (message.window != window)
                s_queue[(s_queueHead + kept++) % kQueueCapacity] = message;
        }
        s_queueCount = kept;
        if (s_clipWindow == window)
            s_clipWindow = nullptr;
    }
    SDL_DestroyWindow(sdl); // events it raises find the record dead and are dropped
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    window->sdl = nullptr;
    return true;
}

bool IsWindow(WindowHandle window)
{
    return IsAlive(window);
}

Rect GetClientRect(WindowHandle window)
{
    if (!IsAlive(window))
        return Rect{};
    int width = 0;
    int height = 0;
    // The client area has its origin at its own corner, so only the size is asked of SDL.
    SDL_GetWindowSize(window->sdl, &width, &height);
    return Rect{0, 0, width, height};
}

Rect GetWindowRect(WindowHandle window)
{
    if (!IsAlive(window))
        return Rect{};
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // Position and size are SDL's, in screen coordinates and without the border, so this rectangle
    // is as large as the client's.
    SDL_GetWindowPosition(window->sdl, &x, &y);
    SDL_GetWindowSize(window->sdl, &width, &height);
    return Rect{x, y, x + width, y + height};
}

std::uint32_t GetWindowStyle(WindowHandle window)
{
    return IsAlive(window) ? window->style : 0;
}

// Moves and resizes, then sends WM_SIZE directly, so the procedure has handled the new size before
// this returns. Going from 800 by 600 to 1024 by 768 sends lParam 0x03000400; a move that keeps
// the size sends nothing.
bool SetWindowPos(WindowHandle window, int x, int y, int width, int height)
{
    if (!IsAlive(window) || width <= 0 || height <= 0)
        return false;
    int oldWidth = 0;
    int oldHeight = 0;
    {
        // SDL announces the new size while it resizes; recorded first, that announcement is
        // not queued as a second WM_SIZE.
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        oldWidth = window->reportedWidth;
        oldHeight = window->reportedHeight;
        window->reportedWidth = width;
        window->reportedHeight = height;
    }
    SDL_SetWindowPosition(window->sdl, x, y);
    SDL_SetWindowSize(window->sdl, width, height);
    int newWidth = 0;
    int newHeight = 0;
    // Asked back from SDL, because the window may not have got the size requested.
    SDL_GetWindowSize(window->sdl, &newWidth, &newHeight);
    {
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        window->reportedWidth = newWidth;
        window->reportedHeight = newHeight;
        if (newWidth == oldWidth && newHeight == oldHeight)
            return true;
    }
    // Sent after the lock is released, as the procedure may call any function here.
    SendMessage(window, WM_SIZE, SIZE_RESTORED, SizeParam(newWidth, newHeight));
    return true;
}

// Queues a key for the main window as if it came from the keyboard. Bit 7 of scanCode marks an
// extended key: 0x48 is keypad 8, and 0xC8 is the Up arrow. The modifiers come from s_keyDown, so
// an Alt press counts only once its message has been removed from the queue. False without a
// window, for an unknown code or with a full queue.
bool PostKeyMessage(std::uint32_t scanCode, bool down)
{
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    WindowHandle window = MainWindow();
    if (!window)
        return false;
    const bool extended = (scanCode & 0x80) != 0;
    for (const KeyInfo& key : kKeys)
        if (key.scanCode == (scanCode & 0x7F) && key.extended == extended)
            return Enqueue(KeyMessage(window, key, down, s_keyDown[VK_LMENU] || s_keyDown[VK_RMENU],
                                      s_keyDown[VK_LCONTROL] || s_keyDown[VK_RCONTROL], false));
    return false;
}

bool PostMessage(WindowHandle window, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam)
{
    // Held across both steps, so the window can't die between the check and the queueing.
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    return IsAlive(window) && Enqueue({window, message, wParam, lParam});
}

std::int64_t SendMessage(WindowHandle window, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam)
{
    // The lookup locks and unlocks before the call, so the procedure runs on the caller's thread
    // without s_lock taken here.
    WindowProc procedure = ProcedureOf(window);
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}

void PostQuitMessage(int exitCode)
{
    // Takes its turn behind messages already queued. Widening through a signed type keeps the
    // sign: -1 fills all 64 bits of wParam.
    Enqueue({nullptr, WM_QUIT, std::uint64_t(std::int64_t(exitCode)), 0});
}

bool IsCloseSignalPending()
{
    return s_closeSignal != 0;
}

void SetCloseSignalHook(CloseSignalHook hook)
{
    // Release order pairs with the acquire load in the handler, so what was written before the
    // hook was set is visible to it. Null removes the hook.
    s_closeSignalHook.store(hook, std::memory_order_release);
}

bool PeekMessage(Message& out, bool remove)
{
    // Pumping runs WatchSdlEvent for the events SDL collects, which fills our queue before it is
    // looked at below.
    if (s_sdlStarted)
        SDL_PumpEvents();
    // A signal that arrives before any window exists stays pending until one does.
    if (s_closeSignal)
    {
        if (WindowHandle window = MainWindow())
        {
            // Cleared before the message is queued, so a signal that comes in between sets the
            // flag again and isn't lost.
            s_closeSignal = 0;
            Enqueue({window, WM_CLOSE, 0, 0});
        }
    }
    EndSettledSizeMoves();

    std::lock_guard<std::recursive_mutex> guard(s_lock);
    if (s_queueCount == 0)
        return false;
    out = s_queue[s_queueHead];
    // Without remove the message stays at the head and the key state is untouched, so a peek
    // followed by a removal counts a key only once.
    if (remove)
    {
        s_queueHead = (s_queueHead + 1) % kQueueCapacity;
        --s_queueCount;
        TrackKeyState(out);
    }
    return true;
}

void TranslateMessage(const Message&)
{
}

std::int64_t DispatchMessage(const Message& message)
{
    // WM_QUIT belongs to no window; the message loop is meant to see it itself.
    if (message.message == WM_QUIT)
        return 0;
    return SendMessage(message.window, message.message, message.wParam, message.lParam);
}

std::int64_t DefWindowProc(WindowHandle window, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam)
{
    switch (message)
    {
    case WM_CLOSE:
        // The default answer to a close request; a procedure that wants to keep its window must
        // handle WM_CLOSE itself.
        DestroyWindow(window);
        return 0;
    case WM_SYSKEYDOWN:
        // Bit 29 is the Alt flag set by KeyMessage: F4 counts as a close only while Alt is held.
        // The close is posted, so the procedure still gets to see WM_CLOSE.
        if (wParam == std::uint64_t(VK_F4) && (lParam & (1ll << 29)))
            PostMessage(window, WM_CLOSE, 0, 0);
        return 0;
    case WM_SETCURSOR:
    {
        int classIndex = IsAlive(window) ? window->classIndex : -1;
        // Answers 1 when the class asks for the arrow, and 0 to say that the cursor was left
        // alone.
        if (classIndex >= 0 && s_classes[classIndex].desc.arrowCursor)
        {
            SetCursor(LoadSystemCursor(SystemCursor::Arrow));
            return 1;
        }
        return 0;
    }
    default:
        return 0;
    }
}

std::int16_t GetKeyState(int virtualKey)
{
    bool down = false;
    switch (virtualKey)
    {
    // The table has only left and right codes, so the general code is down when either side is.
    case VK_SHIFT: down = s_keyDown[VK_LSHIFT] || s_keyDown[VK_RSHIFT]; break;
    case VK_CONTROL: down = s_keyDown[VK_LCONTROL] || s_keyDown[VK_RCONTROL]; break;
    case VK_MENU: down = s_keyDown[VK_LMENU] || s_keyDown[VK_RMENU]; break;
    default: down = virtualKey >= 0 && virtualKey < 256 && s_keyDown[virtualKey]; break;
    }
    // The system puts "down" in the top bit, so callers may test for a negative value. The low
    // toggle bit is not reported.
    return down ? std::int16_t(-32768) : std::int16_t(0);
}

std::uint32_t MapVirtualKey(std::uint32_t code, std::uint32_t mapType)
{
    if (mapType != MAPVK_VK_TO_VSC)
        return 0;
    switch (code)
    {
    // The general codes have no row of their own and stand for the left key: VK_CONTROL gives
    // 0x1D.
    case VK_SHIFT: code = VK_LSHIFT; break;
    case VK_CONTROL: code = VK_LCONTROL; break;
    case VK_MENU: code = VK_LMENU; break;
    default: break;
    }
    // The first row wins, so Return is found before keypad Enter. The extended mark isn't
    // returned: the Up arrow gives plain 0x48.
    for (const KeyInfo& key : kKeys)
        if (key.virtualKey == code)
            return key.scanCode;
    return 0;
}

// The handle is the same address on every call. Before InitSdl it has no SDL cursor behind it, and
// a later call fills it in.
CursorHandle LoadSystemCursor(SystemCursor cursor)
{
    int index = cursor == SystemCursor::Hand ? 1 : 0;
    if (!s_cursorsLoaded[index] && s_sdlStarted)
    {
        s_cursors[index].sdl =
            SDL_CreateSystemCursor(cursor == SystemCursor::Hand ? SDL_SYSTEM_CURSOR_HAND : SDL_SYSTEM_CURSOR_ARROW);
        // Marks the attempt, not its success, so a driver without cursors is asked just once until
        // ShutdownSdl clears the mark.
        s_cursorsLoaded[index] = true;
    }
    return &s_cursors[index];
}

void SetCursor(CursorHandle cursor)
{
    // Remembered even before SDL runs, so GetCursor gives back what was last set.
    s_currentCursor = cursor;
    if (!s_sdlStarted)
        return;
    // A handle without an SDL cursor leaves SDL's present shape and only makes it visible; a null
    // handle hides the cursor.
    if (cursor && cursor->sdl)
        SDL_SetCursor(cursor->sdl);
    SDL_ShowCursor(cursor ? SDL_ENABLE : SDL_DISABLE);
}

CursorHandle GetCursor()
{
    return s_currentCursor;
}

void ClipCursor(WindowHandle window)
{
    // The old window is let go first, so at most one window holds the mouse through this function.
    // A null or dead window only releases.
    if (s_clipWindow && IsAlive(s_clipWindow))
        SDL_SetWindowMouseGrab(s_clipWindow->sdl, SDL_FALSE);
    s_clipWindow = IsAlive(window) ? window : nullptr;
    if (s_clipWindow)
        SDL_SetWindowMouseGrab(s_clipWindow->sdl, SDL_TRUE);
}

WindowHandle GetClipCursorWindow()
{
    return s_clipWindow;
}

namespace
{
// Grows with each recorded call until ClearWindowCalls empties it; it has a lock of its own, held
// just for the copy or change.
std::vector<WindowCall> s_windowCalls;
std::mutex s_windowCallLock;

void RecordWindowCall(const WindowCall& call)
{
    std::lock_guard<std::mutex> guard(s_windowCallLock);
    s_windowCalls.push_back(call);
}
} // namespace

bool ShowWindow(WindowHandle window, int command)
{
    // Recorded before the check, so calls on dead windows appear in the log too.
    RecordWindowCall(WindowCall{WindowCall::Show, window, {command}});
    if (!IsAlive(window))
        return false;
    // Only SW_HIDE hides; any other command just shows the window.
    if (command == SW_HIDE)
        SDL_HideWindow(window->sdl);
    else
        SDL_ShowWindow(window->sdl);
    return true;
}

std::int32_t SetWindowLongA(WindowHandle window, int index, std::int32_t value)
{
    RecordWindowCall(WindowCall{WindowCall::SetLong, window, {index, value}});
    // GWL_STYLE is the only index kept; others, and dead windows, answer 0.
    if (!IsAlive(window) || index != GWL_STYLE)
        return 0;
    std::uint32_t old = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        old = window->style;
        window->style = std::uint32_t(value);
    }
    // Only the border follows the new style at once: it is removed with WS_POPUP and restored
    // without it.
    SDL_SetWindowBordered(window->sdl, (std::uint32_t(value) & WS_POPUP) ? SDL_FALSE : SDL_TRUE);
    return std::int32_t(old);
}

// The flags go into the record but don't alter what follows: the z-order, position and size are
// all applied.
bool SetWindowPos(WindowHandle window, ZOrder insertAfter, int x, int y, int width, int height, std::uint32_t flags)
{
    RecordWindowCall(WindowCall{WindowCall::SetPos, window, {std::int64_t(insertAfter), x, y, width, height, flags}});
    if (!IsAlive(window))
        return false;
    SDL_SetWindowAlwaysOnTop(window->sdl, insertAfter == ZOrder::TopMost ? SDL_TRUE : SDL_FALSE);
    return SetWindowPos(window, x, y, width, height);
}

void ClipCursorToRect(const Rect* rect)
{
    // The first value tells a rectangle (1) from a release (0); the four edges are filled in only
    // for a rectangle.
    WindowCall call{WindowCall::ClipRect, nullptr, {rect ? 1 : 0}};
    if (rect)
    {
        call.values[1] = rect->left;
        call.values[2] = rect->top;
        call.values[3] = rect->right;
        call.values[4] = rect->bottom;
    }
    RecordWindowCall(call);
    // The cursor is kept within the main window, which covers the rectangle in full screen.
    ClipCursor(rect ? MainWindow() : nullptr);
}

WindowHandle GetForegroundWindow()
{
    WindowHandle window = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        window = MainWindow();
    }
    // Logged after the search, so the entry holds the window that was answered: the main one,
    // whether or not it has the focus.
    RecordWindowCall(WindowCall{WindowCall::Foreground, window, {}});
    return window;
}

std::vector<WindowCall> GetWindowCalls()
{
    std::lock_guard<std::mutex> guard(s_windowCallLock);
    // Returns a copy made under the lock, which later calls don't change.
    return s_windowCalls;
}

void ClearWindowCalls()
{
    std::lock_guard<std::mutex> guard(s_windowCallLock);
    s_windowCalls.clear();
}
} // namespace Platform
