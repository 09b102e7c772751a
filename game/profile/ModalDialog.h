#pragma once

#include "core/Types.h"
#include "core/WString.h"

struct lua_State;

// One message that stops the player until answered. Texts are UTF-16; a text that was not valid
// UTF-8 when queued is empty.
struct ModalDialog
{
    using Callback = void (*)(s32 result, void* userData);

    WString title;
    WString body;
    s32 buttonSet = 0;     // 1: one button, 3: two buttons
    float timeout = -1.0f; // seconds, -1 for none; stored for the readers, never counted down here
    Callback callback = nullptr;
    void* userData = nullptr;
};

// The process-wide stack of dialogs: the newest is the one shown, and closing it reveals the one
// below. A change counter grows whenever the dialog to be shown changes, so readers know when to
// refresh. The queue is used from the main thread and from the profile's start-up thread, so a
// small lock guards it; callbacks run outside the lock and may queue further dialogs.
namespace ModalDialogs
{
void Queue(const char* title, const char* body, s32 buttonSet, ModalDialog::Callback callback, void* userData,
           float timeout);
// Removes the newest dialog and runs its callback with the result; nothing on an empty queue.
void Close(s32 result);
bool IsActive();
// Drops every dialog without running callbacks; with resetCounter the change counter returns to 0.
void Clear(bool resetCounter = false);
u32 GetCount();
u32 GetChangeCounter();
// A copy of the newest dialog, or of the empty one (no texts, button set 0) when none is queued.
ModalDialog GetNewest();

// "IsModalDialogActive" and "CloseModalDialog" of the "game" library.
void RegisterScriptFunctions();
} // namespace ModalDialogs
