#pragma once

#include "resources/RsManager.h"

// Raw bytes that no other type interprets: clump lists, movie files, any file read whole.
// The blob owns its bytes (memory tag "Rsrc System").
struct Blob
{
    u32 size;
    u8* data;
};

// The manager of the Blob type: a blob is made only from data, and takes over the read buffer
// it was loaded into instead of copying it.
class BlobRsManager final : public RsManager
{
public:
    static BlobRsManager& Get();

    void* Create(const RsTypeDescriptor* descriptor) override;
    void Destroy(const RsTypeDescriptor* descriptor, void* instance) override;
    // data must be a memory file over a buffer that AllocateBuffers made.
    void* Load(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsEntryHeader& header, File* preamble,
               File* data, RsFile* file) override;
    void Write(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsMungeParams* params,
               const void* object, RsEntryHeader& header, File* tail, File* main) override;
    void AllocateBuffers(u32 handle, const RsEntryHeader& header, u32 dataSize, Array<RsBufferBlock>& blocks) override;
    // The block now belongs to the blob.
    void KeepBuffers(Array<RsBufferBlock>& blocks) override;
    void FreeBuffers(Array<RsBufferBlock>& blocks) override;
    u32 GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance) override;
};
