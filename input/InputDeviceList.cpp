#include "input/InputDeviceList.h"

#include "core/Memory.h"
#include "input/DXKeyboard.h"
#include "input/Gamepad.h"
#include "input/Input.h"
#include "input/Mouse.h"
#include "platform/PlatformTime.h"
#include "platform/input/DirectInput.h"

#include <SDL.h>

#include <cstring>
#include <new>

namespace
{
using namespace Platform::DirectInput;

struct CreationContext
{
    InputDeviceList* list;
    Interface* directInput;
    Platform::WindowHandle window;
    bool windowMouse;
};

template <class T, class... Args>
T* NewDevice(Args&&... args)
{
    return new (Memory::Alloc(sizeof(T), MemoryTag::Container)) T(static_cast<Args&&>(args)...);
}

bool AddKeyboardDevice(const InstanceGuid& guid, void* contextPointer)
{
    CreationContext& context = *static_cast<CreationContext*>(contextPointer);
    Device* device = nullptr;
    if (context.directInput->CreateDevice(guid, &device) != DI_OK)
        return true;
    if (device->SetDataFormat(DataFormat::Keyboard) != DI_OK ||
        device->SetCooperativeLevel(context.window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND) != DI_OK)
    {
        device->Release();
        return true;
    }
    context.list->AddDevice(NewDevice<DXKeyboard>(device));
    return true;
}

bool AddMouseDevice(const InstanceGuid& guid, void* contextPointer)
{
    CreationContext& context = *static_cast<CreationContext*>(contextPointer);
    Device* device = nullptr;
    if (context.directInput->CreateDevice(guid, &device) != DI_OK)
        return true;
    if (device->SetDataFormat(DataFormat::Mouse2) != DI_OK ||
        device->SetCooperativeLevel(context.window, DISCL_EXCLUSIVE | DISCL_FOREGROUND) != DI_OK ||
        device->SetBufferSize(16) != DI_OK)
    {
        device->Release();
        return true;
    }
    if (!context.windowMouse)
        device->Acquire();
    DXMouse* mouse = NewDevice<DXMouse>(device);
    mouse->SetWindowMode(context.windowMouse);
    context.list->AddDevice(mouse);
    return true;
}

double PerformanceSeconds()
{
    return double(Platform::QueryPerformanceCounter()) / double(Platform::QueryPerformanceFrequency());
}

// Whether an SDL device index is already held by one of the open pads.
bool IsHeld(const Array<PhysicalInputDevice*>& devices, s32 sdlIndex)
{
    const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(sdlIndex);
    for (PhysicalInputDevice* device : devices)
        if (device->GetDeviceType() == kDEVICE_SDLGamepad)
        {
            const SDLGamepad* pad = static_cast<const SDLGamepad*>(device);
            if (pad->IsOpen() && pad->GetInstanceId() == instance)
                return true;
        }
    return false;
}
} // namespace

InputDeviceList& InputDeviceList::Get()
{
    static InputDeviceList s_list;
    return s_list;
}

double InputDeviceList::GetTime() const
{
    return m_clock ? m_clock() : PerformanceSeconds();
}

void InputDeviceList::Init(Platform::WindowHandle window, bool mouseSupport, bool createUserFiles)
{
    m_window = window;
    if (DirectInput8Create(0x0800, &m_directInput) != DI_OK)
    {
        m_directInput = nullptr;
        return;
    }
    CreationContext context{this, m_directInput, window, m_windowMouse};
    m_directInput->EnumDevices(DI8DEVCLASS_KEYBOARD, AddKeyboardDevice, &context);
    if (mouseSupport)
        m_directInput->EnumDevices(DI8DEVCLASS_POINTER, AddMouseDevice, &context);
    // Pads keep reporting while the window is in the background (and in headless runs).
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    m_sdlStarted = SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0;
    if (m_sdlStarted)
        Input::LoadGamepadMappings(createUserFiles);
}

void InputDeviceList::Shutdown()
{
    for (PhysicalInputDevice* device : m_devices)
        device->Release();
    if (m_directInput)
        m_directInput->Release();
    m_directInput = nullptr;
    if (m_sdlStarted)
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    m_sdlStarted = false;
    for (PhysicalInputDevice* device : m_devices)
    {
        device->~PhysicalInputDevice();
        Memory::Free(device);
    }
    m_devices.Free();
    std::memset(m_counts, 0, sizeof(m_counts));
    m_windowMouse = false;
    m_captured = false;
    m_window = nullptr;
}

void InputDeviceList::AddDevice(PhysicalInputDevice* device)
{
    const s32 kind = device->GetKindClass();
    device->SetIndex(m_counts[kind]++);
    device->Initialize();
    m_devices.Add(device);
}

void InputDeviceList::FindNewPads()
{
    if (m_padSource)
        m_padSource->FindNewPads(*this);
    if (m_sdlStarted)
    {
        const s32 joysticks = SDL_NumJoysticks();
        for (s32 index = m_counts[kDEVICE_Gamepad]; index < joysticks; ++index)
            if (!IsHeld(m_devices, index))
                AddDevice(NewDevice<SDLGamepad>(index));
    }
    if (m_counts[kDEVICE_Mouse] == 0)
    {
        SDLMouse* mouse = NewDevice<SDLMouse>();
        mouse->SetWindowMode(m_windowMouse);
        AddDevice(mouse);
    }
}

void InputDeviceList::Poll(float dt, bool update)
{
    FindNewPads();
    for (PhysicalInputDevice* device : m_devices)
    {
        device->SetPollTime(Platform::QueryPerformanceCounter());
        device->Poll();
    }
    if (update)
        for (PhysicalInputDevice* device : m_devices)
            device->Update(dt);
}

PhysicalInputDevice* InputDeviceList::Find(s32 kindClass, s32 n) const
{
    s32 seen = 0;
    for (PhysicalInputDevice* device : m_devices)
        if (device->GetKindClass() == kindClass && seen++ == n)
            return device;
    return nullptr;
}

PhysicalInputDevice* InputDeviceList::FindById(s32 kindClass, u64 deviceId, s32* position, s32* indexInKind) const
{
    s32 inKind = 0;
    for (u32 i = 0; i < m_devices.Count(); ++i)
    {
        PhysicalInputDevice* device = m_devices[i];
        if (device->GetKindClass() != kindClass)
            continue;
        if (device->GetDeviceId() == deviceId)
        {
            if (position)
                *position = s32(i);
            if (indexInKind)
                *indexInKind = inKind;
            return device;
        }
        ++inKind;
    }
    return nullptr;
}

s32 InputDeviceList::IndexInKind(s32 position) const
{
    if (position < 0 || u32(position) >= m_devices.Count())
        return 0;
    s32 before = 0;
    for (s32 i = 0; i < position; ++i)
        before += m_devices[u32(i)]->GetKindClass() == m_devices[u32(position)]->GetKindClass();
    return before;
}

s32 InputDeviceList::Count(s32 kindClass) const
{
    return kindClass >= 0 && kindClass < 3 ? m_counts[kindClass] : 0;
}

DXKeyboard* InputDeviceList::GetFirstKeyboard() const
{
    PhysicalInputDevice* device = Find(kDEVICE_Keyboard, 0);
    return device && device->GetDeviceType() == kDEVICE_DXKeyboard ? static_cast<DXKeyboard*>(device) : nullptr;
}

Gamepad* InputDeviceList::GetGamepad(s32 n) const
{
    return static_cast<Gamepad*>(Find(kDEVICE_Gamepad, n));
}

bool InputDeviceList::IsConnected(s32 kindClass, s32 index) const
{
    PhysicalInputDevice* device = Find(kindClass, index);
    if (!device)
        return false;
    if (device->GetDeviceType() == kDEVICE_SDLGamepad)
        return static_cast<SDLGamepad*>(device)->TestAttached();
    if (m_padSource && device->GetDeviceType() == m_padSource->DeviceKind())
        return m_padSource->IsConnected(*device);
    Device* platformDevice = nullptr;
    if (device->GetDeviceType() == kDEVICE_DXKeyboard)
        platformDevice = static_cast<DXKeyboard*>(device)->GetPlatformDevice();
    else if (device->GetDeviceType() == kDEVICE_DXMouse)
        platformDevice = static_cast<DXMouse*>(device)->GetPlatformDevice();
    else if (device->GetDeviceType() == kDEVICE_DXGamepad)
        platformDevice = static_cast<DXGamepad*>(device)->GetPlatformDevice();
    InstanceGuid guid;
    return platformDevice && m_directInput && platformDevice->GetDeviceInfo(guid) == DI_OK &&
           m_directInput->GetDeviceStatus(guid) == DI_OK;
}

bool InputDeviceList::IsDeviceConnected(const PhysicalInputDevice* device) const
{
    for (u32 i = 0; i < m_devices.Count(); ++i)
        if (m_devices[i] == device)
            return IsConnected(device->GetKindClass(), IndexInKind(s32(i)));
    return false;
}

void InputDeviceList::HandleSDLEvent(const SDL_Event& event)
{
    if (event.type == SDL_CONTROLLERDEVICEADDED)
    {
        const s32 sdlIndex = event.cdevice.which;
        // SDL also announces pads that are open already, and renumbers devices when one goes:
        // only a closed pad with the same GUID is reopened, and never one that is attached.
        if (IsHeld(m_devices, sdlIndex))
            return;
        const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(sdlIndex);
        for (PhysicalInputDevice* device : m_devices)
        {
            if (device->GetDeviceType() != kDEVICE_SDLGamepad)
                continue;
            SDLGamepad* pad = static_cast<SDLGamepad*>(device);
            if (pad->GetMode() == SDLGamepad::kController && !pad->IsOpen() &&
                std::memcmp(pad->GetGuid(), guid.data, sizeof(guid.data)) == 0)
            {
                pad->Reopen(sdlIndex);
                return;
            }
        }
    }
    else if (event.type == SDL_CONTROLLERDEVICEREMOVED)
    {
        for (PhysicalInputDevice* device : m_devices)
        {
            if (device->GetDeviceType() != kDEVICE_SDLGamepad)
                continue;
            SDLGamepad* pad = static_cast<SDLGamepad*>(device);
            if (pad->GetMode() == SDLGamepad::kController && pad->IsOpen() &&
                pad->GetInstanceId() == event.cdevice.which)
                pad->Close();
        }
    }
}

void InputDeviceList::UseWindowMouse()
{
    if (m_windowMouse)
        return;
    for (PhysicalInputDevice* device : m_devices)
        if (device->GetKindClass() == kDEVICE_Mouse)
        {
            if (device->GetDeviceType() == kDEVICE_DXMouse)
                static_cast<DXMouse*>(device)->Unacquire();
            static_cast<Mouse*>(device)->SetWindowMode(true);
        }
    m_windowMouse = true;
}

void InputDeviceList::HandleWindowMouseMessage(u32 message, u64 wParam, s64 lParam)
{
    if (!m_windowMouse)
        return;
    for (PhysicalInputDevice* device : m_devices)
        if (device->GetKindClass() == kDEVICE_Mouse)
            static_cast<Mouse*>(device)->HandleWindowMessage(message, wParam, lParam);
}

void InputDeviceList::Dispatch(const InputEvent& event) const
{
    if (m_callback)
        m_callback(event);
}

Platform::Rect InputDeviceList::GetClientRect() const
{
    return m_window ? Platform::GetClientRect(m_window) : Platform::Rect();
}

void InputDeviceList::ScreenToClient(s32& x, s32& y) const
{
    if (!m_window)
        return;
    const Platform::Rect window = Platform::GetWindowRect(m_window);
    x -= window.left;
    y -= window.top;
}
