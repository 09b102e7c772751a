#pragma once

#include <cstdint>
#include <vector>

// Stands for the system's windows, window classes, message queue, keyboard state and cursor,
// over SDL2. SDL's window and keyboard events are translated into the window messages below, in
// the shape the system gives them (ids, wParam, lParam), and delivered through PeekMessage and
// DispatchMessage to the procedure of the window's class. SDL's own event queue is left intact,
// so the main loop can still drain it for the input layer.
//
// With no display (no DISPLAY or WAYLAND_DISPLAY, and no SDL_VIDEODRIVER chosen) SDL's dummy
// video driver is used: windows, messages and the queue work the same, nothing is shown.
// SIGINT and SIGTERM post WM_CLOSE to the main window (the oldest one alive) from the next peek.
//
// Everything here runs on the main thread, except PostMessage, which any thread may call.
namespace Platform
{
struct NativeWindow;
struct NativeCursor;
using WindowHandle = NativeWindow*;
using CursorHandle = NativeCursor*;
using WindowProc = std::int64_t (*)(WindowHandle window, std::uint32_t message, std::uint64_t wParam,
                                    std::int64_t lParam);

constexpr std::uint32_t WM_DESTROY = 0x0002;
constexpr std::uint32_t WM_SIZE = 0x0005;
constexpr std::uint32_t WM_CLOSE = 0x0010;
constexpr std::uint32_t WM_QUIT = 0x0012;
constexpr std::uint32_t WM_ACTIVATEAPP = 0x001C;
constexpr std::uint32_t WM_SETCURSOR = 0x0020;
constexpr std::uint32_t WM_DISPLAYCHANGE = 0x007E;
constexpr std::uint32_t WM_KEYDOWN = 0x0100;
constexpr std::uint32_t WM_KEYUP = 0x0101;
constexpr std::uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr std::uint32_t WM_SYSKEYUP = 0x0105;
constexpr std::uint32_t WM_MOUSEMOVE = 0x0200;
constexpr std::uint32_t WM_ENTERSIZEMOVE = 0x0231;
constexpr std::uint32_t WM_EXITSIZEMOVE = 0x0232;

// wParam of WM_SIZE; its lParam is width | height << 16 of the client area.
constexpr std::uint64_t SIZE_RESTORED = 0;
constexpr std::uint64_t SIZE_MINIMIZED = 1;
constexpr std::uint64_t SIZE_MAXIMIZED = 2;
// Low word of WM_SETCURSOR's lParam: the cursor is over the client area.
constexpr std::int64_t HTCLIENT = 1;

constexpr std::uint32_t CS_DBLCLKS = 0x0008;
constexpr std::uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr std::uint32_t WS_POPUP = 0x80000000;
constexpr std::uint32_t WS_VISIBLE = 0x10000000;

// Virtual keys the frame names. Key messages carry the left and right modifier keys as
// VK_LSHIFT..VK_RMENU so that the receiver can tell the sides apart; GetKeyState also answers
// for the side-less VK_SHIFT, VK_CONTROL and VK_MENU.
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_F4 = 0x73;
constexpr int VK_F10 = 0x79;
constexpr int VK_LSHIFT = 0xA0;
constexpr int VK_RSHIFT = 0xA1;
constexpr int VK_LCONTROL = 0xA2;
constexpr int VK_RCONTROL = 0xA3;
constexpr int VK_LMENU = 0xA4;
constexpr int VK_RMENU = 0xA5;

constexpr std::uint32_t MAPVK_VK_TO_VSC = 0;

// Key messages' lParam: repeat count in bits 0-15, the keyboard's scan code in bits 16-23,
// bit 24 set for the extended keys (arrows, the block above them, right Ctrl and Alt, the
// numeric pad's divide and Enter), bit 29 while Alt is held, bit 30 when the key was already
// down, bit 31 on release.
constexpr std::uint32_t KeyScanCode(std::int64_t lParam) { return std::uint32_t(lParam >> 16) & 0xFF; }
constexpr bool KeyIsExtended(std::int64_t lParam) { return (lParam >> 24) & 1; }

struct Rect
{
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

struct Message
{
    WindowHandle window = nullptr; // null for WM_QUIT
    std::uint32_t message = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
};

struct WindowClass
{
    const char* name = nullptr; // copied, at most 63 characters
    std::uint32_t style = 0;
    WindowProc procedure = nullptr;
    // The arrow is shown over the client area on WM_SETCURSOR unless the procedure hides it.
    bool arrowCursor = true;
};

enum class ClassRegistration
{
    Registered,
    AlreadyRegistered,
    Failed,
};

enum class SystemCursor
{
    Arrow,
    Hand,
};

// Starts SDL's video and events (choosing the dummy driver when there is no display), hooks the
// event translation in and routes SIGINT and SIGTERM to WM_CLOSE. False, with one log line on
// stderr, when SDL cannot start.
[[nodiscard]] bool InitSdl();
// Destroys the windows left, forgets the classes, puts the signal actions back and stops SDL.
void ShutdownSdl();

[[nodiscard]] ClassRegistration RegisterWindowClass(const WindowClass& windowClass);
bool UnregisterWindowClass(const char* name);

// The window rectangle for a client rectangle. SDL sizes windows by their client area and the
// window manager draws the frame outside it, so both rectangles are the same here.
void AdjustWindowRect(Rect& rect, std::uint32_t style);
// The first display's bounds; empty when SDL cannot tell.
Rect GetDesktopRect();

// Null when the class is not registered or SDL cannot make the window. WS_VISIBLE shows it,
// WS_POPUP makes it borderless, WS_OVERLAPPEDWINDOW resizable.
WindowHandle CreateWindow(const char* className, const char* caption, std::uint32_t style, int x, int y, int width,
                          int height);
// Sends WM_DESTROY to the procedure, then removes the window and the messages queued for it.
bool DestroyWindow(WindowHandle window);
bool IsWindow(WindowHandle window);
Rect GetClientRect(WindowHandle window);
Rect GetWindowRect(WindowHandle window);
std::uint32_t GetWindowStyle(WindowHandle window);
// Moves and sizes the window; a new client size reaches the procedure as WM_SIZE before the
// call returns.
bool SetWindowPos(WindowHandle window, int x, int y, int width, int height);

// The message a typed key makes in the main window: the key of a set-1 scan code (0x80 and up for
// the extended keys) going down or up, with the Alt and Ctrl keys the window has seen held. False
// for a code of no key, without a window or with the queue full.
bool PostKeyMessage(std::uint32_t scanCode, bool down);
// False when the window is gone or the queue is full.
bool PostMessage(WindowHandle window, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);
// Calls the window's procedure at once; 0 when the window is gone.
std::int64_t SendMessage(WindowHandle window, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);
// Queues WM_QUIT (no window, wParam the exit code).
void PostQuitMessage(int exitCode);

// True while a SIGINT or SIGTERM has not yet become a WM_CLOSE (the next peek with a window
// alive turns it into one). Code that runs before the message loop polls this instead.
bool IsCloseSignalPending();
// Called from the signal handler, on whatever thread took the signal, after the signal is
// pending: it may only do what a signal handler may (code that never polls, such as a running
// script, is stopped from here). Null for none.
using CloseSignalHook = void (*)();
void SetCloseSignalHook(CloseSignalHook hook);

// Brings in SDL's pending events, then answers the oldest message, removing it when asked.
// Never waits.
bool PeekMessage(Message& out, bool remove);
// Character messages are not produced here; kept so the loop reads as it always has.
void TranslateMessage(const Message& message);
// Hands the message to its window's procedure; 0 for WM_QUIT and for a window that is gone.
std::int64_t DispatchMessage(const Message& message);
// The default handling: WM_CLOSE destroys the window, Alt+F4 posts WM_CLOSE, WM_SETCURSOR
// shows the class's arrow; everything else answers 0.
std::int64_t DefWindowProc(WindowHandle window, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);

// Bit 15 set (a negative answer) while the key is down, as of the key messages removed so far.
std::int16_t GetKeyState(int virtualKey);
// The scan code of a virtual key (MAPVK_VK_TO_VSC), without the extended flag; 0 for unknown.
std::uint32_t MapVirtualKey(std::uint32_t code, std::uint32_t mapType);

// A cursor of the system's set; the handle is valid even where the video driver draws none.
CursorHandle LoadSystemCursor(SystemCursor cursor);
// Makes the cursor current; null hides the cursor.
void SetCursor(CursorHandle cursor);
CursorHandle GetCursor();

// Keeps the cursor within the window; null releases it.
void ClipCursor(WindowHandle window);
WindowHandle GetClipCursorWindow();

// The calls the graphics device makes on its window. Each is recorded (GetWindowCalls) so that
// tests can read what the device asked for; SDL carries out what it can.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;
constexpr int GWL_STYLE = -16;
constexpr std::uint32_t SWP_FRAMECHANGED = 0x0020;
enum class ZOrder
{
    Top,
    TopMost,   // HWND_TOPMOST
    NoTopMost, // HWND_NOTOPMOST
};

bool ShowWindow(WindowHandle window, int command);
// Sets the style word (GWL_STYLE; other indices are ignored) and answers the previous one.
std::int32_t SetWindowLongA(WindowHandle window, int index, std::int32_t value);
// The z-order form: WS_POPUP styles become borderless, and TopMost keeps the window above.
bool SetWindowPos(WindowHandle window, ZOrder insertAfter, int x, int y, int width, int height, std::uint32_t flags);
// Confines the cursor to a screen rectangle; null releases it.
void ClipCursorToRect(const Rect* rect);
// The window that has the user's attention: the main window here (the oldest alive).
WindowHandle GetForegroundWindow();

struct WindowCall
{
    enum Kind
    {
        Show,
        SetLong,
        SetPos,
        ClipRect,
        Foreground,
    };
    Kind kind = Show;
    WindowHandle window = nullptr;
    // Show: command. SetLong: index, value. SetPos: z-order, x, y, width, height, flags.
    // ClipRect: set (0/1), left, top, right, bottom.
    std::int64_t values[6] = {};
};
std::vector<WindowCall> GetWindowCalls();
void ClearWindowCalls();
} // namespace Platform
