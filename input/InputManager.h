#pragma once

#include "core/Array.h"
#include "input/KeyboardDevice.h"

union SDL_Event;

// The input layer's devices: the keyboards fed from the window's key messages and the mice
// fed from SDL's events. Main thread only.
class InputManager final
{
public:
    static InputManager& Get();

    // Keyboards always (one on this machine), mice when asked.
    void InitDevices(bool mice);
    void ReleaseDevices();
    bool AreDevicesInitialised() const { return m_initialised; }

    // Appends the message to every keyboard's ring.
    void QueueKeyMessage(const KeyMessage& message);
    void ReadSdlEvent(const SDL_Event& event);
    // Polls every device: the keyboards' queued messages become key-state changes.
    void Update(float dt);

    u32 GetKeyboardCount() const { return m_keyboards.Count(); }
    KeyboardDevice* GetKeyboard(u32 index) { return index < m_keyboards.Count() ? m_keyboards[index] : nullptr; }
    // Adds a keyboard (a second physical keyboard, or a test's); owned by the manager.
    KeyboardDevice* AddKeyboard();
    bool HasMice() const { return m_mice; }
    void SetMouseCaptured(bool captured) { m_mouseCaptured = captured; }
    bool IsMouseCaptured() const { return m_mouseCaptured; }
    // True while the key of that scan code is held, as of the last Update.
    bool IsKeyDown(s32 scanCode) const;
    u32 GetSdlEventCount() const { return m_sdlEvents; }

private:
    Array<KeyboardDevice*> m_keyboards;
    bool m_initialised = false;
    bool m_mice = false;
    bool m_mouseCaptured = true;
    u8 m_keyDown[256] = {};
    u32 m_sdlEvents = 0;
};

// Registers the input layer with the application frame.
void RegisterInputLayer();
