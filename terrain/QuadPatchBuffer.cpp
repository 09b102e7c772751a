/*
 * Makes and destroys the dynamic vertex buffer of one terrain patch, sized by its LOD, with Create
 * returning either a complete object or null.
 */
#include "terrain/QuadPatchBuffer.h"

#include "core/Memory.h"
#include "render/RenderDevice.h"
#include "render/records/VertexBuffer.h"
#include "terrain/PatchVertices.h"

#include <new>

namespace
{
// Used for both the buffer and its declaration, which have to agree on the vertex layout.
constexpr u32 kQuadTerrainVertexType = 12;
} // namespace

QuadPatchBuffer* QuadPatchBuffer::Create(s32 lod)
{
    RenderDevice& device = RenderDevice::Get();
    if (!device.HasManager() || lod < 0 || lod > 5)
        return nullptr;
    void* memory = Memory::AllocAligned(sizeof(QuadPatchBuffer), 16, MemoryTag::Terrain);
    if (memory == nullptr)
        return nullptr;
    QuadPatchBuffer* buffer = new (memory) QuadPatchBuffer();
    buffer->lod = lod;
    const u32 side = PatchVerticesPerSide(u32(lod));
    VertexBufferDescription description;
    description.vertexType = kQuadTerrainVertexType;
    description.count = side * side;
    description.kind = VertexBuffer::kDynamic;
    buffer->vertexBuffer = device.CreateVertexBuffer(MemoryTag::TerrainVB, description);
    // A record without a device buffer behind it counts as a failure too, and the half-built
    // object is destroyed.
    if (buffer->vertexBuffer == nullptr || !buffer->vertexBuffer->HasDeviceBuffer())
    {
        Destroy(buffer);
        return nullptr;
    }
    buffer->declaration = device.GetStandardVertexDeclaration(kQuadTerrainVertexType);
    return buffer;
}

void QuadPatchBuffer::Destroy(QuadPatchBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    RenderDevice::Get().DestroyVertexBuffer(buffer->vertexBuffer);
    // Create used placement new on aligned memory, so the destructor is called by hand before the
    // memory is freed.
    buffer->~QuadPatchBuffer();
    Memory::Free(buffer);
}
