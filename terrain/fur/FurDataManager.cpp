/*
 * Connects FurData to the resource system and decides who owns the data block at each stage.
 * AllocateBuffers supplies the pages, and Load builds an instance whose lists point into them.
 * After a successful load the instance frees the block in its own Release; after a refused one the
 * block is still the buffer list's, for FreeBuffers to return.
 */
#include "terrain/fur/FurDataManager.h"

#include "core/Array.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "terrain/TerrainRsManagers.h"
#include "terrain/TerrainStream.h"
#include "terrain/fur/FurData.h"

FurDataManager& FurDataManager::Get()
{
    static FurDataManager s_manager;
    return s_manager;
}

void* FurDataManager::Create(const RsTypeDescriptor* descriptor)
{
    (void)descriptor;
    return FurData::Create();
}

void FurDataManager::Destroy(const RsTypeDescriptor* descriptor, void* instance)
{
    (void)descriptor;
    FurData::Destroy(static_cast<FurData*>(instance));
}

void* FurDataManager::Load(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsEntryHeader& header,
                           File* preamble, File* data, RsFile* file)
{
    (void)descriptor, (void)header, (void)file;
    // This text is logged when there is no preamble or no instance could be made; otherwise Load
    // replaces it with its own reason.
    const char* why = "no data";
    FurData* fur = preamble ? FurData::Create() : nullptr;
    if (fur && !fur->Load(preamble, data, TerrainRefNames::ResourceSystem(), why))
    {
        // Frees only the instance and its tables, because a failed Load leaves dataBlock null and
        // the list pointers cleared.
        FurData::Destroy(fur);
        fur = nullptr;
    }
    if (fur == nullptr)
        LogRefusedTerrainFile("Fur data", context, why);
    return fur;
}

void FurDataManager::Write(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsMungeParams* params,
                           const void* object, RsEntryHeader& header, File* tail, File* main)
{
    (void)context, (void)descriptor, (void)params, (void)header;
    // Platform 0 is not one of the byte-swapped targets; the header values go to `tail` and the
    // lists to `main`.
    if (object && tail && main)
        (void)static_cast<const FurData*>(object)->Write(tail, main, 0, TerrainRefNames::ResourceSystem());
}

void FurDataManager::AllocateBuffers(u32 handle, const RsEntryHeader& header, u32 dataSize,
                                     Array<RsBufferBlock>& blocks)
{
    (void)handle, (void)header;
    if (dataSize == u32(-1))
        return;
    u32 rounded = 0;
    // A size of 0 still adds one 64 KiB block, and a failed allocation adds none.
    if (u8* block = FurData::AllocateBlock(dataSize, rounded))
        blocks.Add(RsBufferBlock{block, rounded});
}

// Nothing is done with the block here because the instance's lists point into it.
void FurDataManager::KeepBuffers(Array<RsBufferBlock>& blocks)
{
    (void)blocks;
}

void FurDataManager::FreeBuffers(Array<RsBufferBlock>& blocks)
{
    // AllocateBuffers adds at most one block, so the first is the only one to return.
    if (!blocks.IsEmpty())
        FurData::FreeBlock(blocks[0].data, blocks[0].size);
}

u32 FurDataManager::GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance)
{
    (void)descriptor;
    return instance ? static_cast<const FurData*>(instance)->GetMemorySize() : 0;
}

void FurDataManager::RegisterResourceType()
{
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::FurData);
    // The descriptor keeps this address, which stays valid because the manager is a function-local
    // static.
    descriptor.manager = &Get();
    descriptor.instanceSize = u32(sizeof(FurData));
    RsHandleWord::BindHandleTypes<FurData>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, nullptr, nullptr, nullptr);
}
