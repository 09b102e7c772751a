/*
 * Turns the window's key messages into a table of held keys. A message is copied into the ring of
 * each keyboard, and Update later drains the rings into m_keyDown, which IsKeyDown reads, so key
 * state changes only during Update. The InputLayer class at the end passes the application frame's
 * calls on to the single manager.
 */
#include "input/InputManager.h"

#include "app/AppLayers.h"
#include "core/Memory.h"

#include <SDL.h>

#include <cstring>
#include <new>

InputManager& InputManager::Get()
{
    static InputManager s_manager;
    return s_manager;
}

KeyboardDevice* InputManager::AddKeyboard()
{
    // Built in memory from Memory::Alloc, so it must be destroyed by hand and given back to
    // Memory::Free, as ReleaseDevices does; a plain delete would not match.
    KeyboardDevice* keyboard = new (Memory::Alloc(sizeof(KeyboardDevice), MemoryTag::Misc)) KeyboardDevice();
    m_keyboards.Add(keyboard);
    return keyboard;
}

void InputManager::InitDevices(bool mice)
{
    // A repeated call changes nothing, not even the mice setting, until ReleaseDevices clears the
    // flag.
    if (m_initialised)
        return;
    AddKeyboard();
    m_mice = mice;
    m_initialised = true;
}

void InputManager::ReleaseDevices()
{
    for (u32 i = 0; i < m_keyboards.Count(); ++i)
    {
        m_keyboards[i]->~KeyboardDevice();
        Memory::Free(m_keyboards[i]);
    }
    m_keyboards.Free();
    m_mice = false;
    m_initialised = false;
    // Forgets held keys, so none still reads as down after a later InitDevices.
    std::memset(m_keyDown, 0, sizeof(m_keyDown));
}

void InputManager::QueueKeyMessage(const KeyMessage& message)
{
    for (u32 i = 0; i < m_keyboards.Count(); ++i)
        m_keyboards[i]->QueueMessage(message);
}

void InputManager::ReadSdlEvent(const SDL_Event&)
{
    ++m_sdlEvents;
}

void InputManager::Update(float)
{
    for (u32 i = 0; i < m_keyboards.Count(); ++i)
    {
        KeyMessage message;
        // Messages apply in order and the last one wins: a press and release of scan code 30
        // between two updates leaves it up. Codes outside 0 to 255 are taken from the ring but
        // dropped, since they would index past the table.
        while (m_keyboards[i]->TakeMessage(message))
            if (message.scanCode >= 0 && message.scanCode < 256)
                m_keyDown[message.scanCode] = message.pressed;
    }
}

bool InputManager::IsKeyDown(s32 scanCode) const
{
    return scanCode >= 0 && scanCode < 256 && m_keyDown[scanCode] != 0;
}

namespace
{
class InputLayer final : public AppInputLayer
{
public:
    void QueueKeyEvent(const AppKeyEvent& event) override
    {
        KeyMessage message;
        message.scanCode = event.scanCode;
        message.pressed = event.pressed;
        message.system = event.system;
        message.shift = event.shift;
        message.control = event.control;
        InputManager::Get().QueueKeyMessage(message);
    }
    void ReadWindowMessage(u32, u64, s64) override {}
    void ReadSdlEvent(const SDL_Event& event) override { InputManager::Get().ReadSdlEvent(event); }
    void InitKeyTables() override {}
    void InitDevices(bool mice) override { InputManager::Get().InitDevices(mice); }
    void Update(float dt) override { InputManager::Get().Update(dt); }
    void StopAllRumble() override {}
    void SetMouseCaptured(bool captured) override { InputManager::Get().SetMouseCaptured(captured); }
    void ReleaseDevices() override { InputManager::Get().ReleaseDevices(); }
};
} // namespace

void RegisterInputLayer()
{
    static InputLayer s_layer;
    AppLayers::Get().input = &s_layer;
}
