#include "resources/RsCacheHelper.h"

#include "core/CriticalSection.h"
#include "resources/EndianFile.h"
#include "resources/File.h"
#include "resources/RsHandleWord.h"
#include "resources/RsManager.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_NameIndex.h"

void RsCacheHelper::WriteRef(u32 handle, EndianFile& stream)
{
    const char* name = nullptr;
    if (RsHandleWord::IsValid(handle) && Rs_InstanceMgr::Get())
        name = Rs_InstanceMgr::Get()->GetResourceName(RsHandleWord::ToRow(handle));
    stream.WriteString(name && name[0] ? name : nullptr);
}

u32 RsCacheHelper::ReadRef(const RsTypeDescriptor* descriptor, EndianFile& stream)
{
    char name[File::kMaxPath];
    if (stream.ReadStringBuf(name, sizeof(name)) <= 0 || name[0] == 0)
        return RsHandleWord::kNull;
    u32 handle = RsHandleWord::kNull;
    ScopedLock lock(Rs_NameIndex::GetLock());
    RsManager::LookupRef(descriptor, handle, name);
    return handle;
}
