#pragma once

#include "resources/RsManager.h"

// The manager of "FurData": an entry's data block is whole 64 KiB units of pages from the system
// (counted under "Physics Runtime"), and a loaded instance keeps it, its lists in place.
class FurDataManager final : public RsManager
{
public:
    static FurDataManager& Get();

    void* Create(const RsTypeDescriptor* descriptor) override;
    void Destroy(const RsTypeDescriptor* descriptor, void* instance) override;
    // Null, with a log line naming the file, when the form is refused; the block is then freed by
    // FreeBuffers.
    void* Load(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsEntryHeader& header, File* preamble,
               File* data, RsFile* file) override;
    void Write(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsMungeParams* params,
               const void* object, RsEntryHeader& header, File* tail, File* main) override;
    // One block of the size rounded up to 64 KiB; nothing for the size -1.
    void AllocateBuffers(u32 handle, const RsEntryHeader& header, u32 dataSize, Array<RsBufferBlock>& blocks) override;
    // A built instance owns its block.
    void KeepBuffers(Array<RsBufferBlock>& blocks) override;
    // Returns the first block to the system.
    void FreeBuffers(Array<RsBufferBlock>& blocks) override;
    u32 GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance) override;

    // Gives "FurData" this manager; run with the other type registrations at start-up.
    static void RegisterResourceType();

private:
    FurDataManager() = default;
};
