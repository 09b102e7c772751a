/*
 * Builds and sends the events devices raise. MakeEvent adds the device's identity and the
 * modifiers held now, which stay 0 without a keyboard. SendEvent zeroes the idle time before
 * dispatch, so the callback already sees the device as active.
 */
#include "input/PhysicalInputDevice.h"

#include "input/DXKeyboard.h"
#include "input/InputDeviceList.h"

InputEvent PhysicalInputDevice::MakeEvent() const
{
    InputEvent event;
    event.DeviceId = GetDeviceId();
    event.DeviceKind = m_kindClass;
    if (const DXKeyboard* keyboard = InputDeviceList::Get().GetFirstKeyboard())
    {
        event.Shift = keyboard->IsKeyDown(kINPUT_KeyLShift) || keyboard->IsKeyDown(kINPUT_KeyRShift);
        event.Control = keyboard->IsKeyDown(kINPUT_KeyLControl) || keyboard->IsKeyDown(kINPUT_KeyRControl);
        event.Alt = keyboard->IsKeyDown(kINPUT_KeyLMenu) || keyboard->IsKeyDown(kINPUT_KeyRMenu);
    }
    return event;
}

void PhysicalInputDevice::SendEvent(const InputEvent& event)
{
    m_idleTime = 0.0f;
    InputDeviceList::Get().Dispatch(event);
}
