/*
 * Keeps a stack of modal dialogs behind one mutex and lets scripts ask about it and close the top
 * one. Queue pushes at the end of the array, and Close pops from there and then calls the dialog's
 * callback. Each reader takes the lock for its own call only, so two calls in a row may see
 * different states.
 */
#include "game/profile/ModalDialog.h"

#include "app/script/LuaNumber.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/Array.h"
#include "core/Memory.h"

#include <lua.hpp>

#include <mutex>

namespace
{
struct DialogQueue
{
    std::mutex lock;
    Array<ModalDialog> dialogs{MemoryTag::Flash};
    u32 changes = 0;
};

DialogQueue& Dialogs()
{
    // Built on first use, which C++ makes thread-safe, so no start-up order matters.
    static DialogQueue s_queue;
    return s_queue;
}

WString DialogText(const char* text)
{
    WString wide(MemoryTag::String);
    if (text == nullptr || !wide.AssignUtf8(text))
        wide.Free();
    return wide;
}

int ScriptIsModalDialogActive(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    lua_pushboolean(state, ModalDialogs::IsActive() ? 1 : 0);
    return 1;
}

int ScriptCloseModalDialog(lua_State* state)
{
    // lua_isnumber also accepts a string that converts to a number.
    if (lua_gettop(state) != 1 || !lua_isnumber(state, 1))
        return 0;
    ModalDialogs::Close(Lua::TruncateToS32(lua_tonumber(state, 1)));
    return 0;
}
} // namespace

void ModalDialogs::Queue(const char* title, const char* body, s32 buttonSet, ModalDialog::Callback callback,
                         void* userData, float timeout)
{
    ModalDialog dialog;
    dialog.title = DialogText(title);
    dialog.body = DialogText(body);
    dialog.buttonSet = buttonSet;
    dialog.timeout = timeout;
    dialog.callback = callback;
    dialog.userData = userData;
    DialogQueue& queue = Dialogs();
    std::lock_guard<std::mutex> guard(queue.lock);
    // The texts were converted before locking; only the move into the array happens under the
    // lock.
    queue.dialogs.Add(static_cast<ModalDialog&&>(dialog));
    ++queue.changes;
}

void ModalDialogs::Close(s32 result)
{
    DialogQueue& queue = Dialogs();
    ModalDialog closed;
    {
        // The lock ends with this block. The mutex is not recursive, so a callback that queues
        // another dialog would deadlock if it ran inside.
        std::lock_guard<std::mutex> guard(queue.lock);
        if (queue.dialogs.IsEmpty())
            return;
        closed = queue.dialogs.Last();
        queue.dialogs.RemoveAt(queue.dialogs.Count() - 1);
        // Closing the last dialog leaves the counter alone, so readers notice an empty stack
        // through IsActive or GetCount.
        if (!queue.dialogs.IsEmpty())
            ++queue.changes;
    }
    if (closed.callback != nullptr)
        closed.callback(result, closed.userData);
}

bool ModalDialogs::IsActive()
{
    return GetCount() > 0;
}

void ModalDialogs::Clear(bool resetCounter)
{
    DialogQueue& queue = Dialogs();
    std::lock_guard<std::mutex> guard(queue.lock);
    queue.dialogs.Free();
    if (resetCounter)
        queue.changes = 0;
}

u32 ModalDialogs::GetCount()
{
    DialogQueue& queue = Dialogs();
    std::lock_guard<std::mutex> guard(queue.lock);
    return queue.dialogs.Count();
}

u32 ModalDialogs::GetChangeCounter()
{
    DialogQueue& queue = Dialogs();
    std::lock_guard<std::mutex> guard(queue.lock);
    return queue.changes;
}

ModalDialog ModalDialogs::GetNewest()
{
    DialogQueue& queue = Dialogs();
    std::lock_guard<std::mutex> guard(queue.lock);
    // Returned by value, since a reference could dangle once the lock is released.
    return queue.dialogs.IsEmpty() ? ModalDialog() : queue.dialogs.Last();
}

void ModalDialogs::RegisterScriptFunctions()
{
    static const ScriptFunctionEntry kEntries[] = {
        {"IsModalDialogActive", &ScriptIsModalDialogActive},
        {"CloseModalDialog", &ScriptCloseModalDialog},
    };
    AppendScriptFunctions(ScriptLibrary::Game, kEntries);
}
