#pragma once

#include "input/Keyboard.h"

// The keyboard of the Direct3D 11 build's own device kind: no device to poll, its key bytes follow
// the window's key messages, and a key's name is its input id's name without the "kINPUT_Key"
// prefix ("Escape" for kINPUT_KeyEscape).
class XInputKeyboard final : public Keyboard
{
public:
    XInputKeyboard() : Keyboard(kDEVICE_XInputKeyboard, true) {}

    // Saves the key bytes as the previous ones; the messages of the update change them.
    void Poll() override;
    const char* GetKeyName(s32 scanCode) const override;
};
