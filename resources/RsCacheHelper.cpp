#include "resources/RsCacheHelper.h"

#include "core/CriticalSection.h"
#include "resources/EndianFile.h"
#include "resources/File.h"
#include "resources/RsHandle.h"
#include "resources/RsManager.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_NameIndex.h"

void RsCacheHelper::WriteRef(u32 handle, EndianFile& stream)
{
    const char* name = nullptr;
    if (RsHandle::IsValid(handle) && Rs_InstanceMgr::Get())
        name = Rs_InstanceMgr::Get()->GetResourceName(RsHandle::ToRow(handle));
    stream.WriteString(name && name[0] ? name : nullptr);
}

u32 RsCacheHelper::ReadRef(const RsTypeDescriptor* descriptor, EndianFile& stream)
{
    char name[File::kMaxPath];
    if (stream.ReadStringBuf(name, sizeof(name)) <= 0 || name[0] == 0)
        return RsHandle::kNull;
    u32 handle = RsHandle::kNull;
    ScopedLock lock(Rs_NameIndex::GetLock());
    RsManager::LookupRef(descriptor, handle, name);
    return handle;
}
