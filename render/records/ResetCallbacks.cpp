/*
 * Removes and runs reset callbacks on a list the caller owns, identifying an entry by its two
 * functions and user pointer together.
 */
#include "render/records/ResetCallbacks.h"

void RemoveResetCallbackEntry(Array<ResetCallback>& callbacks, void* user, void (*before)(void*),
                              void (*after)(void*))
{
    for (u32 i = 0; i < callbacks.Count(); ++i)
    {
        const ResetCallback& entry = callbacks[i];
        if (entry.user == user && entry.beforeReset == before && entry.afterReset == after)
        {
            // Removal ends the search at once: `entry` refers into the array and must not be used
            // after this, and later duplicates stay registered.
            callbacks.RemoveAt(i);
            return;
        }
    }
}

void RunBeforeResetCallbacks(const Array<ResetCallback>& callbacks)
{
    for (const ResetCallback& callback : callbacks)
        if (callback.beforeReset)
            callback.beforeReset(callback.user);
}

void RunAfterResetCallbacks(const Array<ResetCallback>& callbacks)
{
    for (const ResetCallback& callback : callbacks)
        if (callback.afterReset)
            callback.afterReset(callback.user);
}
