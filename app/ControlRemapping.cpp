/*
 * Stores control bindings as an array of words and rebinds a control from the next suitable input.
 * StartCapture records which control waits and for which device; OnInputEvent then writes the
 * input into the working bindings, publishes them and ends the capture.
 */
#include "app/ControlRemapping.h"

#include "app/AppLayers.h"

namespace
{
constexpr s32 kPressed = 1;
constexpr s32 kNoPressState = 0;
constexpr s32 kButtonDirection = -1;
} // namespace

bool BindingWords::SetButton(s32 button, s32 physical)
{
    if (button < 0 || u32(button) >= kButtonCount)
        return false;
    words[kButtonWord + u32(button)] = physical;
    return true;
}

bool BindingWords::SetAnalog(s32 analog, s32 physical)
{
    if (analog != 0) // the one analog input
        return false;
    words[kAnalogWord] = physical;
    return true;
}

// Each stick owns four consecutive words, one per direction: stick 1, direction 2 lands at
// kStickWord + 6. kAllDirections writes the same input to all four.
bool BindingWords::SetStick(s32 stick, s32 direction, s32 physical)
{
    if (stick < 0 || u32(stick) >= kStickCount || direction < 0 || direction > kAllDirections)
        return false;
    const u32 first = kStickWord + 4 * u32(stick);
    if (direction == kAllDirections)
        for (u32 i = 0; i < 4; ++i)
            words[first + i] = physical;
    else
        words[first + u32(direction)] = physical;
    return true;
}

// Replaces a capture still pending. A negative button, analog or stick index means that kind is
// not being rebound.
void ControlRemapping::StartCapture(s32 deviceType, s32 button, s32 analog, s32 stick, s32 direction,
                                    const char* notifyMovie)
{
    m_capture.active = true;
    m_capture.deviceType = deviceType;
    m_capture.button = button;
    m_capture.analog = analog;
    m_capture.stick = stick;
    m_capture.direction = direction;
    m_notifyMovie.Assign(notifyMovie != nullptr ? notifyMovie : "");
}

bool ControlRemapping::OnInputEvent(const AppInputEvent& event, AppInputLayer& input, AppFlashLayer* flash)
{
    // Events from another device or with another action leave the capture waiting.
    if (!m_capture.active || event.deviceKind != m_capture.deviceType ||
        (event.action != kPressed && event.action != kNoPressState))
        return false;
    const s32 physical = event.input;
    // A disallowed input is not stored, yet the capture still ends below and the event counts as
    // handled.
    if (m_capture.button >= 0 && input.IsBindingAllowed(physical, kButtonDirection))
        (void)working.SetButton(m_capture.button, physical);
    if (m_capture.analog >= 0 && input.IsBindingAllowed(physical, kButtonDirection))
        (void)working.SetAnalog(m_capture.analog, physical);
    if (m_capture.stick >= 0 && input.IsBindingAllowed(physical, m_capture.direction))
        (void)working.SetStick(m_capture.stick, m_capture.direction, physical);
    input.PublishBindings(working);
    if (flash != nullptr && !m_notifyMovie.IsEmpty())
        flash->SetMovieFlag(m_notifyMovie.CStr(), "g_bRemappedControl", true);
    // Resetting the capture makes later events pass through until StartCapture is called again.
    m_capture = Capture();
    return true;
}
