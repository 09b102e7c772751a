/*
 * Gathers pointer data from window messages, DirectInput or SDL into one current state and reports
 * its differences from the previous state as events. Outside window mode, Poll saves the previous
 * state and reads the new one, and Update then compares the two, so Poll has to run first. In
 * window mode HandleWindowMessage writes the current state as messages arrive, and Update itself
 * saves the previous state once its events are sent.
 */
#include "input/Mouse.h"

#include "input/InputDeviceList.h"
#include "platform/PlatformWindow.h"
#include "platform/input/DirectInput.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kDoubleClickTime = 0.4;
constexpr double kWheelHoldTime = 0.033;
constexpr u32 kWmMouseFirst = 0x0200;
constexpr u32 kWmMouseLast = 0x020D;
constexpr u32 kWmMouseWheel = 0x020A;
// Button-down and double-click messages of the left, right, middle and X buttons.
constexpr u32 kCaptureMessages[] = {0x0201, 0x0203, 0x0204, 0x0206, 0x0207, 0x0209, 0x020B, 0x020D};
constexpr u32 kReleaseMessages[] = {0x0202, 0x0205, 0x0208, 0x020C};
// MK_LBUTTON, MK_RBUTTON, MK_MBUTTON, MK_XBUTTON1, MK_XBUTTON2: buttons 0-4.
constexpr u64 kButtonMasks[5] = {0x0001, 0x0002, 0x0010, 0x0020, 0x0040};

template <std::size_t N>
bool IsOneOf(u32 message, const u32 (&list)[N])
{
    return std::find(std::begin(list), std::end(list), message) != std::end(list);
}
} // namespace

double Mouse::Now()
{
    return InputDeviceList::Get().GetTime();
}

// A wheel notch has no matching release, so its value is held for 0.033 seconds, long enough for
// value queries to see it, and then dropped to 0.
void Mouse::ExpireWheel(double now)
{
    if (now - m_wheelTime > kWheelHoldTime)
        m_now.wheel = 0;
}

void Mouse::DetectDoubleClick()
{
    int down = 0, changes = 0, pressed = -1;
    for (int i = 0; i < 5; ++i)
    {
        down += m_now.buttons[i] != 0;
        if (m_now.buttons[i] != m_previous.buttons[i])
        {
            ++changes;
            if (m_now.buttons[i])
                pressed = i;
        }
    }
    if (down < 2 && changes < 2 && (changes == 1 || m_candidate >= 0))
    {
        if (down == 1 && changes == 1 && pressed >= 0)
        {
            const double now = Now();
            if (m_candidate >= 0 && now - m_candidateTime > kDoubleClickTime)
                m_candidate = -1;
            if (pressed != m_candidate)
            {
                m_candidate = pressed;
                m_candidateTime = now;
            }
            else
            {
                m_now.doubleClicks[pressed] = 1;
                // With the candidate gone, a third quick press starts a new pair instead of
                // counting as another double click.
                m_candidate = -1;
            }
        }
        return;
    }
    m_candidate = -1;
}

void Mouse::Reset()
{
    const vec2 position = m_now.position;
    m_now = MouseState{};
    m_now.position = position;
    // Both states become equal, so the next comparison sends no release events for the buttons let
    // go here.
    m_previous = m_now;
    m_candidate = -1;
    m_idleTime = 0.0f;
}

void Mouse::Update(float dt)
{
    m_idleTime += dt;
    // This has to precede the button events, which copy the double-click flags it sets.
    DetectDoubleClick();
    InputEvent event = MakeEvent();
    event.Position = vec3(m_now.position.x, m_now.position.y, 0.0f);
    event.Delta = vec3(m_now.movement[0].x, m_now.movement[0].y, 0.0f);
    for (int i = 0; i < 5; ++i)
        if (m_now.buttons[i] != m_previous.buttons[i])
        {
            InputEvent button = event;
            button.Category = InputEvent::kButton;
            button.Input = kINPUT_MouseButton0 + i;
            button.Action = m_now.buttons[i] ? InputEvent::kPressed : InputEvent::kReleased;
            button.DoubleClick = m_now.buttons[i] ? m_now.doubleClicks[i] : 0;
            SendEvent(button);
        }
    // Only a change to a non-zero value sends an event; the fall back to 0 is silent.
    if (m_now.wheel != m_previous.wheel && m_now.wheel != 0)
    {
        InputEvent wheel = event;
        wheel.Category = InputEvent::kWheel;
        wheel.Input = m_now.wheel == 1 ? kINPUT_MouseWheelUp : kINPUT_MouseWheelDown;
        wheel.Action = InputEvent::kPressed;
        SendEvent(wheel);
    }
    const vec2 moved = m_now.movement[0];
    if (moved.x * moved.x + moved.y * moved.y > 0.0f)
    {
        InputEvent motion = event;
        motion.Category = InputEvent::kMotion;
        motion.Input = kINPUT_MouseMove;
        motion.Action = InputEvent::kNone;
        SendEvent(motion);
    }
    // Messages change the current state between frames, so the previous one is saved here, after
    // the comparison. Saving it any earlier would hide their button and wheel changes.
    if (m_windowMode)
    {
        m_previous = m_now;
        ExpireWheel(Now());
    }
    // A double-click flag lasts for one update.
    std::fill(std::begin(m_now.doubleClicks), std::end(m_now.doubleClicks), u8(0));
}

u8 Mouse::GetInputValue(s32 id) const
{
    if (id >= kINPUT_MouseButton0 && id < kINPUT_MouseButton0 + 5)
        return m_now.buttons[id - kINPUT_MouseButton0] ? 255 : 0;
    if (id == kINPUT_MouseWheelUp)
        return m_now.wheel == 1 ? 255 : 0;
    if (id == kINPUT_MouseWheelDown)
        return m_now.wheel == 2 ? 255 : 0;
    return 0;
}

void Mouse::HandleWindowMessage(u32 message, u64 wParam, s64 lParam)
{
    if (message < kWmMouseFirst || message > kWmMouseLast)
        return;
    // The words are signed, since a captured mouse can be left of or above the client area: 0xFFFB
    // is -5.
    s32 x = s16(u16(u64(lParam) & 0xffff));
    s32 y = s16(u16((u64(lParam) >> 16) & 0xffff));
    if (message == kWmMouseWheel)
    {
        // The wheel message carries screen coordinates.
        InputDeviceList::Get().ScreenToClient(x, y);
        // The wheel distance is the signed high word of wParam.
        const s16 distance = s16(u16((wParam >> 16) & 0xffff));
        m_now.wheel = distance > 0 ? 1 : distance < 0 ? 2 : 0;
        m_wheelTime = Now();
    }
    // Position and all five buttons are rewritten by every message in the range, the wheel's
    // included, as wParam's low word carries the held buttons.
    m_now.position = vec2(float(x), float(y));
    for (int i = 0; i < 5; ++i)
        m_now.buttons[i] = (wParam & kButtonMasks[i]) ? 1 : 0;
    if (IsOneOf(message, kCaptureMessages))
        InputDeviceList::Get().CaptureMouse(true);
    else if (IsOneOf(message, kReleaseMessages))
        InputDeviceList::Get().CaptureMouse(false);
}

DXMouse::~DXMouse()
{
    Release();
}

// The null pointer makes a second call harmless, such as the destructor's after an explicit
// release.
void DXMouse::Release()
{
    if (m_device)
    {
        m_device->Unacquire();
        m_device->Release();
        m_device = nullptr;
    }
}

void DXMouse::Unacquire()
{
    if (m_device)
        m_device->Unacquire();
}

void DXMouse::Poll()
{
    using namespace Platform::DirectInput;
    if (m_windowMode)
    {
        // The movement is the distance between the position from the latest message and the one
        // Update saved last frame.
        const vec2 moved = m_now.position - m_previous.position;
        m_now.movement[0] = m_now.movement[1] = moved;
        return;
    }
    if (!m_device)
        return;
    static DIDEVICEOBJECTDATA s_entries[32];
    // Goes in as the buffer's capacity and comes back as the number of entries read.
    u32 count = 32;
    m_device->Acquire();
    if (m_device->GetDeviceData(s_entries, count) < 0)
    {
        // Nothing was read: the previous frame's changes must not be reported a second time.
        m_previous = m_now;
        return;
    }
    const Platform::Rect client = InputDeviceList::Get().GetClientRect();
    m_previous = m_now;
    const double now = Now();
    ExpireWheel(now);
    const float factor = GetSensitivityFactor();
    for (u32 i = 0; i < count; ++i)
    {
        const DIDEVICEOBJECTDATA& entry = s_entries[i];
        const s32 value = s32(entry.dwData);
        if (entry.dwOfs == DIMOFS_X || entry.dwOfs == DIMOFS_Y)
        {
            // Truncation is toward zero, so both directions scale alike: at sensitivity 0.5 the
            // factor is 2.125, and 3 counts give 6, -3 give -6.
            const float d = std::trunc(float(value) * factor);
            const bool horizontal = entry.dwOfs == DIMOFS_X;
            const float limit = float(horizontal ? client.right - client.left : client.bottom - client.top);
            float& position = horizontal ? m_now.position.x : m_now.position.y;
            // Movement adds up across polls until its reader clears it, and it keeps growing when
            // the position is stopped at the client edge.
            for (vec2& movement : m_now.movement)
                (horizontal ? movement.x : movement.y) += d;
            // The inner max keeps the upper bound from falling below 0, for which std::clamp is
            // undefined.
            position = std::clamp(position + d, 0.0f, std::max(limit, 0.0f));
        }
        else if (entry.dwOfs == DIMOFS_Z)
        {
            m_wheelTime = now;
            m_now.wheel = value > 0 ? 1 : 2;
        }
        else if (entry.dwOfs >= DIMOFS_BUTTON0 && entry.dwOfs < DIMOFS_BUTTON0 + 5)
            m_now.buttons[entry.dwOfs - DIMOFS_BUTTON0] = (entry.dwData & 0x80) ? 1 : 0;
    }
}

void SDLMouse::Poll()
{
    if (m_windowMode)
        return;
    m_previous = m_now;
    int dx = 0, dy = 0, x = 0, y = 0;
    // SDL returns the movement since the last call to this function, so another caller would take
    // away part of it. Here the result replaces the accumulators instead of adding to them.
    SDL_GetRelativeMouseState(&dx, &dy);
    const u32 buttons = SDL_GetMouseState(&x, &y);
    const float factor = GetSensitivityFactor();
    m_now.movement[0] = m_now.movement[1] = vec2(float(dx) * factor, float(dy) * factor);
    m_now.position = vec2(float(x), float(y));
    static const int kOrder[5] = {0, 2, 1, 3, 4}; // SDL: left, middle, right, X1, X2
    // SDL's bit 2, the right button, lands in button 1, matching the order of the window-message
    // masks.
    for (int bit = 0; bit < 5; ++bit)
        m_now.buttons[kOrder[bit]] = (buttons & (1u << bit)) ? 1 : 0;
}
