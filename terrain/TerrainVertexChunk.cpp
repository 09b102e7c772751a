/*
 * Converts between a stored vertex chunk and a device vertex buffer. Loading is Read, then
 * CreateBuffer while the data block still exists, since the chunk only points into it. Write does
 * the reverse from a live buffer, splitting header and vertices over two writers.
 */
#include "terrain/TerrainVertexChunk.h"

#include "render/RenderDevice.h"
#include "render/records/VertexBuffer.h"
#include "render/records/VertexFormats.h"
#include "render/records/VertexLayout.h"
#include "terrain/TerrainStream.h"

bool TerrainVertexChunk::Read(TerrainReader& in, File* data, const char*& why)
{
    u32 tag = 0;
    if (!in.U32(tag))
        return why = "short header", false;
    if (tag != kTag)
        return why = "missing vertex chunk", false;
    if (!in.U32(count) || !in.U8(kind) || !in.U8(vertexType))
        return why = "short vertex chunk", false;
    const VertexLayout* layout = VertexFormats::Get(vertexType);
    const u32 stride = layout ? layout->Size() : 0;
    // The byte count is not stored but comes from the layout's size, so a type without a layout,
    // or with one of size zero, cannot be read.
    if (stride == 0)
        return why = "unknown vertex type", false;
    // Multiplied in 64 bits, so a large count cannot wrap to a small size and pass the bounds
    // check.
    vertices = TerrainReader::TakeInPlace(data, u64(count) * stride);
    if (vertices == nullptr)
        return why = "vertices past the data block", false;
    return true;
}

VertexBufferDesc* TerrainVertexChunk::CreateBuffer(MemoryTag tag) const
{
    RenderDevice& device = RenderDevice::Get();
    if (!device.HasManager())
        return nullptr;
    VertexBufferDescription description;
    description.vertexType = vertexType;
    description.count = count;
    description.kind = kind;
    description.data = vertices;
    VertexBufferDesc* buffer = device.CreateVertexBuffer(tag, description);
    if (buffer && !buffer->HasDeviceBuffer())
        device.DestroyVertexBuffer(buffer);
    return buffer;
}

bool TerrainVertexChunk::Write(const VertexBufferDesc& buffer, TerrainWriter& out, TerrainWriter& bulk)
{
    ::VertexBuffer* vb = buffer.bufferObject;
    if (vb == nullptr)
        return false;
    out.U32(kTag);
    out.U32(buffer.count);
    out.U8(buffer.kind);
    out.U8(buffer.vertexType);
    // An empty buffer has a complete header and no bulk bytes, so it is not locked.
    if (buffer.count == 0)
        return true;
    const void* bytes = vb->LockRange(::VertexBuffer::kLockReadOnly, 0, buffer.count);
    if (bytes == nullptr)
        return false;
    // Copied unswapped whatever the target. Read steps by the layout's size, so the buffer's
    // stride must equal it. File errors show in the writers' Ok(), not in this result.
    bulk.Bytes(bytes, u64(buffer.count) * vb->stride);
    vb->Unlock();
    return true;
}

u32 TerrainVertexChunk::Footprint(const VertexBufferDesc* buffer)
{
    if (buffer == nullptr || buffer->bufferObject == nullptr)
        return 0;
    const VertexLayout* layout = VertexFormats::Get(buffer->vertexType);
    const u32 elements = layout ? layout->Elements().Count() : 0;
    // With sizeBytes 2400 and 3 elements this is 2400 + 16 * 4 = 2464.
    return buffer->bufferObject->sizeBytes + 16 * (elements + 1);
}
