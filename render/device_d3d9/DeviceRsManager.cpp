#include "render/device_d3d9/DeviceRsManager.h"

#include "core/Array.h"
#include "render/device_d3d9/GraphicsManager.h"

bool DeviceRsManager::IsReady()
{
    return GraphicsManager::Get() != nullptr;
}

void DeviceRsManager::AllocateBuffers(u32 handle, const RsEntryHeader& header, u32 dataSize,
                                      Array<RsBufferBlock>& blocks)
{
    (void)handle, (void)header;
    if (dataSize == u32(-1))
        return;
    // A zero-sized entry still gets a block, so that the load sees an empty body rather than none.
    void* block = Memory::Alloc(dataSize == 0 ? 16 : dataSize, m_tag);
    if (block)
        blocks.Add(RsBufferBlock{block, dataSize});
}

void DeviceRsManager::FreeBuffers(Array<RsBufferBlock>& blocks)
{
    for (RsBufferBlock& block : blocks)
    {
        Memory::Free(block.data);
        block.data = nullptr;
    }
    blocks.Free();
}
