#include "resources/RsHandleWord.h"

#include "resources/RsManager.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_NameIndex.h"

bool RsHandleWord::IsLoaded(u32 handle)
{
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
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
