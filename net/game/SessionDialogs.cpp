/*
 * Passes dialog requests on to the stored hooks, turning line codes into text on the way; a
 * request whose hook is null is dropped, so its callback is not kept anywhere for later.
 */
#include "net/game/SessionDialogs.h"

#include "ui/localization/SystemLineCodes.h"

namespace
{
SessionDialogs::Hooks s_dialogHooks;
} // namespace

void SessionDialogs::SetHooks(const Hooks& hooks) { s_dialogHooks = hooks; }

void SessionDialogs::Show(s32 titleLine, s32 textLine, Callback callback, void* userData, float timeout)
{
    ShowText(titleLine, SystemLineCodes::GetText(textLine), callback, userData, timeout);
}

void SessionDialogs::ShowText(s32 titleLine, const char* text, Callback callback, void* userData, float timeout)
{
    if (s_dialogHooks.queue != nullptr)
        s_dialogHooks.queue(SystemLineCodes::GetText(titleLine), text, 1, callback, userData, timeout);
}

void SessionDialogs::ClearAll()
{
    if (s_dialogHooks.clear != nullptr)
        s_dialogHooks.clear();
}
