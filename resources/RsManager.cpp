/*
 * Resolves resource names to handles through the name index, mounting a file when the index has no
 * answer, and passes reloads on to the instance manager. LookupRefs takes the index lock once for
 * the whole batch; LookupRef takes none and counts on its caller to hold it.
 */
#include "resources/RsManager.h"

#include "resources/RsFile.h"
#include "resources/RsHandleWord.h"
#include "resources/RsTypeDescriptor.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_Mount.h"
#include "resources/Rs_NameIndex.h"

bool RsManager::Reload(const RsTypeDescriptor* descriptor, u32 row, u32)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    return rows != nullptr && rows->Reload(row, descriptor);
}

void RsManager::LookupRef(const RsTypeDescriptor* descriptor, u32& handle, const char* name)
{
    // Set first, so each early return and failed lookup leaves the null handle.
    handle = RsHandleWord::kNull;
    if (!name || name[0] == 0 || !descriptor)
        return;

    const uptr location = Rs_NameIndex::Find(name, descriptor);
    RsFile* file = nullptr;
    u32 entry = 0;
    if (location == 0)
    {
        // Types that keep extensions come straight from a file of that name; others from a
        // munged file or a source, when the settings allow them.
        const Rs_Settings& settings = Rs_GetSettings();
        if (descriptor->HasFlag(RsTypeFlag::kKeepExtension))
            file = Rs_MountLooseFile(name, descriptor);
        else if (settings.useMungedData || settings.useIntermediateData)
            file = Rs_MountAssetFile(name, descriptor, &entry);
    }
    else if (Rs_NameIndex::IsPackLocation(location))
    {
        file = Rs_GetMountedPack(Rs_NameIndex::MountedIndexOf(location));
        entry = Rs_NameIndex::EntryOf(location);
    }
    else
    {
        // A location that is neither 0 nor a pack location is the address of an RsFile; entry
        // stays 0.
        file = reinterpret_cast<RsFile*>(location);
    }
    if (file && entry < file->GetEntryCount())
    {
        // With first row 100 and entry 3 the handle is made from row 103.
        handle = RsHandleWord::FromRow(file->GetFirstRow() + entry);
        file->LearnEntryName(entry, name);
    }
}

void RsManager::LookupRefs(const char* const* names, const RsTypeDescriptor* const* descriptors, u32* handles,
                           u32 count)
{
    ScopedLock lock(Rs_NameIndex::GetLock());
    for (u32 i = 0; i < count; ++i)
        LookupRef(descriptors[i], handles[i], names[i]);
}
