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
    // A thread about to wait for a load of the type services the device-memory heap when it
    // owns the device (TextureRsMgr::ServiceDevice).
    void OnWait(u32 handle, const RsTypeDescriptor* descriptor) override;
    // One block of the entry's size; a size of -1 adds nothing.
    void AllocateBuffers(u32 handle, const RsEntryHeader& header, u32 dataSize, Array<RsBufferBlock>& blocks) override;
    void FreeBuffers(Array<RsBufferBlock>& blocks) override;

private:
    MemoryTag m_tag;
};

// Objects made at run time that take a resource row of their type, so that handles can name them
// (the unit cube, its material). The maker keeps the object: the row only points at it, held
// in use, until Detach empties the row again.
namespace RuntimeRows
{
// The handle of a new row of the type holding object; none without a resource system.
u32 Register(const RsTypeDescriptor* descriptor, void* object);
// Empties the row and lets it go unreferenced; the object is left to its maker.
void Detach(u32 handle);
} // namespace RuntimeRows

namespace RenderResource
{
// Asks for the load of the handle's row with the priority of `level`: 10, 100, 500 or 1000 for
// levels 0 to 3 (a higher level counts as 3). A row already requested is asked again only above
// level 1, or above level 0 while it loads in the background. Nothing for an unset handle.
void Prefetch(u32 handle, u32 level);
// The priority Prefetch asks for a row with the info word `rowInfo` at `level`; 0 for none.
u32 PrefetchPriority(u32 rowInfo, u32 level);
} // namespace RenderResource
