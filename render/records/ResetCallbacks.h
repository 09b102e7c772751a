#pragma once

#include "core/Array.h"

// Functions run around a device reset or a back-buffer resize, with their user pointer. Either
// may be null. Every device layer keeps a list of them in the order they were added.
struct ResetCallback
{
    void (*beforeReset)(void* user) = nullptr;
    void (*afterReset)(void* user) = nullptr;
    void* user = nullptr;
};

// Removes the first entry equal in all three words; the others keep their order. No effect when
// none is.
void RemoveResetCallbackEntry(Array<ResetCallback>& callbacks, void* user, void (*before)(void*),
                              void (*after)(void*));
// Runs the list's before (after) functions in order, skipping the null ones.
void RunBeforeResetCallbacks(const Array<ResetCallback>& callbacks);
void RunAfterResetCallbacks(const Array<ResetCallback>& callbacks);
