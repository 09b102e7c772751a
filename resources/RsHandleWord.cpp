/*
 * Answers questions about a handle's word by taking the row out of it and asking the instance
 * manager, and turns names into handles through the name index. A table binds C++ types to
 * resource types. The naming hooks join the two: a type picks its descriptor from the table, and
 * the descriptor and name give the handle. Without an instance manager the row queries answer
 * false or null.
 */
#include "resources/RsHandleWord.h"

#include "core/Log.h"
#include "reflection/Attribute.h"
#include "reflection/RTTIType.h"
#include "resources/Blob.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_NameIndex.h"

bool RsHandleWord::IsLoaded(u32 handle)
{
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    // Bit 0 is tested before the row is used, since the null handle 0xFFFFFFF0 would otherwise ask
    // for row 0x0FFFFFFF.
    if (!IsValid(handle) || !manager)
        return false;
    ScopedLock lock(manager->GetLock());
    const Rs_Row* row = manager->GetRow(ToRow(handle));
    return row && row->HasRealInstance() && row->Has(Rs_Row::kInUse);
}

RsFile* RsHandleWord::GetFile(u32 handle)
{
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    return IsValid(handle) && manager ? manager->GetFile(ToRow(handle)) : nullptr;
}

RsTypeDescriptor* RsHandleWord::GetDescriptor(u32 handle)
{
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    return IsValid(handle) && manager ? manager->GetDescriptor(ToRow(handle)) : nullptr;
}

void RsHandleWord::UnloadIfUnused(u32 handle, const RsTypeDescriptor* descriptor)
{
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    if (!IsValid(handle) || !manager)
        return;
    bool unused = false;
    {
        // The inner scope releases the lock before UnloadRow is called.
        ScopedLock lock(manager->GetLock());
        const Rs_Row* row = manager->GetRow(ToRow(handle));
        unused = row && row->acquisitions == 0;
    }
    if (unused)
        manager->UnloadRow(ToRow(handle), descriptor, false, false, true);
}

void RsHandleWord::UnloadIfUnreferenced(u32 handle)
{
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    if (!manager)
        return;
    {
        ScopedLock lock(manager->GetLock());
        // The two steps cancel out: a count of 3 goes to 4 and back and the row stays, while a
        // count of 0 goes to 1 and falls to 0 again, which unloads it.
        manager->AddRefRows(&handle, 1, 1);
    }
    ScopedLock lock(manager->GetLock());
    manager->AddRefRows(&handle, 1, -1);
}

u32 RsHandleWord::FromName(const char* name, const RsTypeDescriptor* descriptor)
{
    if (!name || name[0] == 0)
        return kNull;
    u32 handle = kNull;
    ScopedLock lock(Rs_NameIndex::GetLock());
    RsManager::LookupRef(descriptor, handle, name);
    return handle;
}

namespace
{
struct TypeBinding
{
    const std::type_info* type;
    const RsTypeDescriptor* descriptor;
    bool strongHandle;
};

// Bound at start-up on the main thread, read afterwards; a bind past the table is refused.
constexpr u32 kMaxBindings = 256;
TypeBinding s_bindings[kMaxBindings];
u32 s_bindingCount = 0;

const char* NameOfRow(u32 word)
{
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    // On a null answer RsCacheHelper::WriteRef stores the empty name.
    return RsHandleWord::IsValid(word) && manager ? manager->GetResourceName(RsHandleWord::ToRow(word)) : nullptr;
}

u32 LookupByType(const char* name, const std::type_info& type)
{
    const RsTypeDescriptor* descriptor = RsHandleWord::FindType(type);
    // A type without a descriptor gives the null handle, and the name is not looked up.
    return descriptor ? RsHandleWord::FromName(name, descriptor) : RsHandleWord::kNull;
}
} // namespace

const RsTypeDescriptor* RsHandleWord::FindType(const std::type_info& type)
{
    // Bindings come first, so a bound type keeps its descriptor even when its reflected class name
    // would find another.
    for (u32 i = 0; i < s_bindingCount; ++i)
        if (*s_bindings[i].type == type)
            return s_bindings[i].descriptor;
    const char* className = nullptr;
    if (const RTTIType* reflected = RTTIType::FindByTypeInfo(&type))
        className = reflected->GetNameText();
    else
        className = AttributeListRegistry::FindClassName(&type);
    return className ? Rs_DescriptorRegistry::FindByName(className) : nullptr;
}

const RsTypeDescriptor* RsHandleWord::FindHandleType(const std::type_info& type)
{
    for (u32 i = 0; i < s_bindingCount; ++i)
        if (*s_bindings[i].type == type)
            return s_bindings[i].strongHandle ? s_bindings[i].descriptor : nullptr;
    return nullptr;
}

void RsHandleWord::BindType(const std::type_info& type, const RsTypeDescriptor* descriptor, bool strongHandle)
{
    // Binding a type again replaces its entry and takes no new place, so this still works when all
    // 256 are taken.
    for (u32 i = 0; i < s_bindingCount; ++i)
        if (*s_bindings[i].type == type)
        {
            s_bindings[i].descriptor = descriptor;
            s_bindings[i].strongHandle = strongHandle;
            return;
        }
    if (s_bindingCount == kMaxBindings)
    {
        Log::Get().Printf(kLogRsrc, kLogError, "Resource type binding refused: all %u places are taken", kMaxBindings);
        return;
    }
    s_bindings[s_bindingCount++] = TypeBinding{&type, descriptor, strongHandle};
}

void RsHandleWord::InstallNamingHooks()
{
    // Blob fills three places: itself, RsRef<Blob> and RsWeakRef<Blob>. FindType knows all three,
    // FindHandleType only RsRef<Blob>.
    BindType(typeid(Blob), &Rs_BuiltinType(RsBuiltinType::Blob));
    BindHandleTypes<Blob>(&Rs_BuiltinType(RsBuiltinType::Blob));
    RsHandle::Hooks hooks;
    hooks.getName = &NameOfRow;
    hooks.lookup = &LookupByType;
    RsHandle::SetHooks(hooks);
}

void RsHandleWord::RemoveNamingHooks()
{
    // Only the hooks are cleared; the bindings stay, and a later install overwrites Blob's in
    // place.
    RsHandle::SetHooks(RsHandle::Hooks{});
}
