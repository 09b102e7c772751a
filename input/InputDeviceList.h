#pragma once

#include "core/Array.h"
#include "input/PhysicalInputDevice.h"
#include "platform/PlatformWindow.h"

union SDL_Event;
class DXKeyboard;
class InputDeviceList;
class Gamepad;
namespace Platform::DirectInput
{
class Interface;
}

// A build's own game pads (the XInput pads of the Direct3D 11 build): they are looked for before
// the SDL joysticks, whose first indices they stand for, and answer the connected test of their
// device kind.
class PadSource
{
public:
    virtual ~PadSource() = default;
    virtual void FindNewPads(InputDeviceList& list) = 0;
    virtual s32 DeviceKind() const = 0;
    virtual bool IsConnected(const PhysicalInputDevice& device) const = 0;
};

// Every keyboard, mouse and game pad of the process, in creation order (a device's list
// position is also its input slot). Devices are only ever added: an unplugged pad stays, not
// connected, and is reopened in place when it returns. Main thread only.
class InputDeviceList final
{
public:
    using EventCallback = void (*)(const InputEvent& event);
    using Clock = double (*)(); // seconds

    static InputDeviceList& Get();

    void SetCallback(EventCallback callback) { m_callback = callback; }
    // Replaces the clock of the poll stamps, double clicks and wheel (null: the performance counter).
    void SetClock(Clock clock) { m_clock = clock; }
    double GetTime() const;

    // Creates the device interface, the keyboards and (when mice are enabled) the mice, then
    // starts SDL's pad subsystems. The window receives capture and gives the client area.
    // `createUserFiles` off: the game-pad mappings' user file is read, never made (Input::LoadGamepadMappings).
    void Init(Platform::WindowHandle window, bool mouseSupport, bool createUserFiles = true);
    void Shutdown();
    // Picks up new SDL pads, polls every device, then updates every device when asked.
    void Poll(float dt, bool update);

    PhysicalInputDevice* Find(s32 kindClass, s32 n) const;
    PhysicalInputDevice* FindById(s32 kindClass, u64 deviceId, s32* position, s32* indexInKind) const;
    s32 IndexInKind(s32 position) const;
    s32 Count(s32 kindClass) const;
    u32 GetDeviceCount() const { return m_devices.Count(); }
    PhysicalInputDevice* GetDevice(u32 position) const
    {
        return position < m_devices.Count() ? m_devices[position] : nullptr;
    }
    DXKeyboard* GetFirstKeyboard() const;
    Gamepad* GetGamepad(s32 n) const;

    bool IsConnected(s32 kindClass, s32 index) const;
    bool IsDeviceConnected(const PhysicalInputDevice* device) const;

    void HandleSDLEvent(const SDL_Event& event);
    void UseWindowMouse();
    bool IsWindowMouse() const { return m_windowMouse; }
    void HandleWindowMouseMessage(u32 message, u64 wParam, s64 lParam);

    // Null for none; the source outlives the list's use of it.
    void SetPadSource(PadSource* source) { m_padSource = source; }

    // Appends a device (tests add their own); the list owns it.
    void AddDevice(PhysicalInputDevice* device);
    void Dispatch(const InputEvent& event) const;

    Platform::Rect GetClientRect() const;
    void ScreenToClient(s32& x, s32& y) const;
    void CaptureMouse(bool capture) { m_captured = capture; }
    bool IsMouseCaptured() const { return m_captured; }

private:
    void FindNewPads();

    Array<PhysicalInputDevice*> m_devices;
    EventCallback m_callback = nullptr;
    Clock m_clock = nullptr;
    Platform::DirectInput::Interface* m_directInput = nullptr;
    PadSource* m_padSource = nullptr;
    Platform::WindowHandle m_window = nullptr;
    s32 m_counts[3] = {};
    bool m_windowMouse = false;
    bool m_captured = false;
    bool m_sdlStarted = false;
};
