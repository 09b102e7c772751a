/*
 * Stores a resource reference in munged data as a name and turns it back into a handle on reading,
 * so row numbers stay out of the data.
 */
#include "resources/RsCacheHelper.h"

#include "core/CriticalSection.h"
#include "resources/EndianFile.h"
#include "resources/File.h"
#include "resources/RsHandleWord.h"
#include "resources/RsManager.h"
#include "resources/Rs_NameIndex.h"

void RsCacheHelper::WriteRef(u32 handle, EndianFile& stream)
{
    // By the name handles go by: the resource system's row names, or a munging tool's own.
    const RsHandle::Hooks& hooks = RsHandle::GetHooks();
    const char* name = RsHandleWord::IsValid(handle) && hooks.getName ? hooks.getName(handle) : nullptr;
    stream.WriteString(name ? name : "");
}

u32 RsCacheHelper::ReadRef(const RsTypeDescriptor* descriptor, EndianFile& stream)
{
    char name[File::kMaxPath];
    if (stream.ReadStringBuf(name, sizeof(name)) <= 0 || name[0] == 0)
        return RsHandleWord::kNull;
    u32 handle = RsHandleWord::kNull;
    // Taken only after the stream was read, so other name lookups do not wait on this read.
    ScopedLock lock(Rs_NameIndex::GetLock());
    RsManager::LookupRef(descriptor, handle, name);
    return handle;
}
