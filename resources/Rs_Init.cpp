#include "resources/Rs_Init.h"

#include "core/Memory.h"
#include "resources/Blob.h"
#include "resources/RsAssetFile.h"
#include "resources/RsHandleWord.h"
#include "resources/RsMungeParams.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_Mount.h"
#include "resources/Rs_NameIndex.h"

#include <new>

namespace
{
bool s_started = false;
Rs_InstanceMgr* s_manager = nullptr;
} // namespace

void Rs_Init()
{
    if (s_started)
        return;
    s_started = true;
    void* block = Memory::Alloc(sizeof(Rs_InstanceMgr), MemoryTag::RsrcSystem);
    s_manager = new (block) Rs_InstanceMgr();
    Rs_DescriptorRegistry::ComputeSignatures();
    // Without packs every resource may come from an asset file of its own.
    RsAssetFile::CreatePool(Rs_GetSettings().usePackfiles ? 512 : 32768);
    Rs_MountPacks();
    RsHandleWord::InstallNamingHooks();
}

void Rs_Shutdown()
{
    if (!s_started)
        return;
    RsHandleWord::RemoveNamingHooks();
    // The munge parameters read so far may be out of date when the system starts again.
    Rs_MungeFolderCache::Clear();
    s_manager->Shutdown();
    s_manager->~Rs_InstanceMgr();
    Memory::Free(s_manager);
    s_manager = nullptr;
    // The types keep their registration; their lists of source extensions are made again when
    // they are registered for the next start.
    Rs_DescriptorRegistry::FreeSourceExtensions();
    {
        // The files that shared the interned names are gone.
        ScopedLock lock(Rs_NameIndex::GetLock());
        Rs_PathTable::Clear();
    }
    RsAssetFile::DestroyPool();
    BlobRsManager::Get().DropKeptBuffers();
    s_started = false;
}
