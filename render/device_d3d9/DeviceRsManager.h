#pragma once

#include "core/Memory.h"
#include "resources/RsManager.h"

// The common part of the managers of device resources (textures, meshes): they read each entry
// into load buffers of their own memory tag, and a built resource keeps none of them (its data
// went to the device).
class DeviceRsManager : public RsManager
{
public:
    explicit DeviceRsManager(MemoryTag tag) : m_tag(tag) {}

    bool IsReady() override;
    void* Create(const RsTypeDescriptor* descriptor) override
    {
        (void)descriptor;
        return nullptr;
    }
    // One block of the entry's size; a size of -1 adds nothing.
    void AllocateBuffers(u32 handle, const RsEntryHeader& header, u32 dataSize, Array<RsBufferBlock>& blocks) override;
    void FreeBuffers(Array<RsBufferBlock>& blocks) override;

private:
    MemoryTag m_tag;
};
