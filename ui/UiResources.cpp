/*
 * Routes the user interface's resource calls through a table of functions: the installed one, or a
 * built-in table over the resource manager when none is installed. A caller looks a name up to get
 * a handle, then acquires and releases with that handle and type name, or holds and drops a
 * reference. The outer functions test the handle's low bit first, so a handle without it never
 * reaches the table.
 */
#include "ui/UiResources.h"

#include "resources/BlobFile.h"
#include "resources/RsManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"

#include <atomic>

namespace
{
// Keeps the caller's pointer, not a copy, so an installed table must outlive its use.
std::atomic<const UiResources::Hooks*> s_hooks{nullptr};

u32 SystemLookup(const char* name, const char* typeName)
{
    const RsTypeDescriptor* type = Rs_DescriptorRegistry::FindByName(typeName);
    u32 handle = RsHandle::kNone;
    if (type == nullptr || name == nullptr || name[0] == 0)
        return handle;
    const char* names[1] = {name};
    const RsTypeDescriptor* types[1] = {type};
    RsManager::LookupRefs(names, types, &handle, 1);
    return handle;
}

void* SystemAcquire(u32 handle, const char* typeName)
{
    const RsTypeDescriptor* type = Rs_DescriptorRegistry::FindByName(typeName);
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    // Bit 0 marks a usable handle and the row number sits above the low four bits: 0x51 passes the
    // test and gives row 5.
    if ((handle & 1u) == 0 || type == nullptr || rows == nullptr)
        return nullptr;
    void* instance = rows->AcquireBlocking(handle >> 4, type);
    // A failed acquisition is released here, so a caller that receives null has nothing to give
    // back.
    if (instance == nullptr)
        rows->Release(handle >> 4, type);
    return instance;
}

void SystemRelease(u32 handle, const char* typeName)
{
    const RsTypeDescriptor* type = Rs_DescriptorRegistry::FindByName(typeName);
    if ((handle & 1u) != 0 && type != nullptr && Rs_InstanceMgr::Get() != nullptr)
        Rs_InstanceMgr::Get()->Release(handle >> 4, type);
}

File* SystemOpenBlobFile(const char* name)
{
    const u32 handle = SystemLookup(name, "Blob");
    return (handle & 1u) != 0 ? BlobFile::Create(handle) : nullptr;
}

void SystemChangeReference(u32 handle, const char* typeName, s32 delta, u32 priority)
{
    const RsTypeDescriptor* type = Rs_DescriptorRegistry::FindByName(typeName);
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if ((handle & 1u) == 0 || type == nullptr || rows == nullptr)
        return;
    {
        // The lock covers the count change alone; its scope closes before the request below.
        ScopedLock hold(rows->GetLock());
        (void)rows->AddRefRows(&handle, 1, delta);
    }
    if (delta > 0)
        (void)rows->Request(handle >> 4, type, priority, false, false, false);
}

const UiResources::Hooks& CurrentHooks()
{
    static const UiResources::Hooks s_system = {&SystemLookup, &SystemAcquire, &SystemRelease, &SystemOpenBlobFile,
                                                &SystemChangeReference};
    // Pairs with the release store in SetHooks: a thread that sees the new pointer also sees the
    // fields written to the table before it was set.
    const UiResources::Hooks* hooks = s_hooks.load(std::memory_order_acquire);
    return hooks != nullptr ? *hooks : s_system;
}
} // namespace

namespace UiResources
{
void SetHooks(const Hooks* hooks)
{
    s_hooks.store(hooks, std::memory_order_release);
}

u32 Lookup(const char* name, const char* typeName)
{
    // An installed table must fill lookup, acquire and release, which are called without a null
    // test; the other two may stay null.
    return CurrentHooks().lookup(name, typeName);
}

void* Acquire(u32 handle, const char* typeName)
{
    return (handle & 1u) != 0 ? CurrentHooks().acquire(handle, typeName) : nullptr;
}

void Release(u32 handle, const char* typeName)
{
    if ((handle & 1u) != 0)
        CurrentHooks().release(handle, typeName);
}

File* OpenBlobFile(const char* name)
{
    return name != nullptr && name[0] != 0 && CurrentHooks().openBlobFile != nullptr ? CurrentHooks().openBlobFile(name)
                                                                                     : nullptr;
}
void Hold(u32 handle, const char* typeName, u32 priority)
{
    if ((handle & 1u) != 0 && CurrentHooks().changeReference != nullptr)
        CurrentHooks().changeReference(handle, typeName, 1, priority);
}

void Drop(u32 handle, const char* typeName)
{
    if ((handle & 1u) != 0 && CurrentHooks().changeReference != nullptr)
        CurrentHooks().changeReference(handle, typeName, -1, 0);
}
} // namespace UiResources
