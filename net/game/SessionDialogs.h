#pragma once

#include "core/Types.h"

// The session layer's way to the game's modal dialogs (the game's dialog queue, later in the build, registers
// itself at start-up). Texts are system line codes. Without hooks nothing is shown, and a dialog's answer never
// comes.
namespace SessionDialogs
{
using Callback = void (*)(s32 result, void* userData);
struct Hooks
{
    void (*queue)(const char* title, const char* body, s32 buttonSet, Callback callback, void* userData,
                  float timeout) = nullptr;
    void (*clear)() = nullptr;
};
void SetHooks(const Hooks& hooks);
// A one-button dialog; a time-out of -1 is none.
void Show(s32 titleLine, s32 textLine, Callback callback = nullptr, void* userData = nullptr, float timeout = -1.0f);
void ShowText(s32 titleLine, const char* text, Callback callback = nullptr, void* userData = nullptr,
              float timeout = -1.0f);
void ClearAll();
} // namespace SessionDialogs
