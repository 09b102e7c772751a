/*
 * Sends each mission resource request to the installed hook table or, without one, to UiResources.
 */
#include "game/missions/MissionResources.h"

#include "resources/Rs_InstanceMgr.h"
#include "ui/UiResources.h"

namespace
{
// Only the pointer is kept, so the table must stay alive until SetHooks replaces it.
const MissionResources::Hooks* s_resourceHooks = nullptr;
} // namespace

void MissionResources::SetHooks(const Hooks* hooks)
{
    s_resourceHooks = hooks;
}

u32 MissionResources::Lookup(const char* name, const char* typeName)
{
    // Tested first, so an installed table answers even when no Rs_InstanceMgr exists.
    if (s_resourceHooks != nullptr)
        return s_resourceHooks->lookup(name, typeName);
    // Without a running resource system nothing can be loaded, and a look-up would mount files
    // that no shut-down frees.
    return Rs_InstanceMgr::Get() != nullptr ? UiResources::Lookup(name, typeName) : RsHandle::kNone;
}

void* MissionResources::AcquireWord(u32 handle, const char* typeName)
{
    // Only odd words go on: 6 gives null here, 7 reaches the hook or UiResources.
    if ((handle & 1u) == 0)
        return nullptr;
    return s_resourceHooks != nullptr ? s_resourceHooks->acquire(handle, typeName)
                                      : UiResources::Acquire(handle, typeName);
}

void MissionResources::ReleaseWord(u32 handle, const char* typeName)
{
    // Mirrors AcquireWord, so a word refused there releases nothing here.
    if ((handle & 1u) == 0)
        return;
    if (s_resourceHooks != nullptr)
        s_resourceHooks->release(handle, typeName);
    else
        UiResources::Release(handle, typeName);
}
