/*
 * Loads, saves and frees prepared tile meshes. Loading runs in two stages: QuadTileStored::Read
 * checks the header stream and points into the data block, then QuadTileData::Read allocates the
 * tile and creates device buffers from those pointers. Write emits the same fields in the same
 * order, so a change to one side needs the same change in the other. The buffer flag decides
 * whether any chunks follow the tile tag, and zero means they do.
 */
#include "terrain/QuadTileData.h"

#include "core/Memory.h"
#include "render/RenderDevice.h"
#include "render/records/IndexBuffer.h"
#include "render/records/VertexBuffer.h"
#include "render/records/VertexFormats.h"
#include "resources/MemFile.h"
#include "terrain/TerrainStream.h"
#include "terrain/TerrainVertexChunk.h"

#include <new>

namespace
{
u32 QuadTileVertexStride(u32 vertexType)
{
    // Zero doubles as the sign of a type without a layout, which the stored form's reader rejects.
    const VertexLayout* layout = VertexFormats::Get(vertexType);
    return layout ? layout->Size() : 0;
}
} // namespace

bool QuadTileStored::Read(File* header, File* data, TerrainRefNames& names, const char*& why)
{
    TerrainReader in(header);
    if (!in.U32(leadingValue))
        return why = "short header", false;
    for (float& value : bounds)
        if (!in.F32(value))
            return why = "short header", false;
    if (!in.Ref(RsBuiltinType::Texture, names, texture))
        return why = "bad texture reference", false;
    u32 tag = 0;
    if (!in.U32(tag) || tag != kTag)
        return why = "missing tile tag", false;
    if (!in.U32(bufferFlag))
        return why = "short header", false;
    // A non-zero flag ends the header here, so the counts stay zero and both data pointers stay
    // null.
    if (bufferFlag != 0)
        return true;

    if (!in.U32(tag) || tag != kVertexChunkTag)
        return why = "missing vertex chunk", false;
    if (!in.U32(vertexCount) || !in.U8(vertexKind) || !in.U8(vertexType))
        return why = "short vertex chunk", false;
    vertexStride = QuadTileVertexStride(vertexType);
    if (vertexStride == 0)
        return why = "unknown vertex type", false;
    // The count is widened before the multiplication, so a huge stored count cannot wrap to a
    // small size. The pointer leads into the data block and is good only as long as that block is.
    vertices = TerrainReader::TakeInPlace(data, u64(vertexCount) * vertexStride);
    if (vertices == nullptr)
        return why = "vertices past the data block", false;

    if (!in.U32(tag) || tag != kIndexChunkTag)
        return why = "missing index chunk", false;
    if (!in.U32(indexIs32) || !in.U32(indexCount) || !in.U32(indexPrimitive))
        return why = "short index chunk", false;
    // Taken after the vertices, because the data block holds the two runs in that order.
    indices = TerrainReader::TakeInPlace(data, u64(indexCount) * (indexIs32 ? 4 : 2));
    if (indices == nullptr)
        return why = "indices past the data block", false;
    return true;
}

QuadTileData* QuadTileData::Create()
{
    // Raw aligned memory with placement new, which is why Destroy runs the destructor by hand
    // before freeing.
    void* memory = Memory::AllocAligned(sizeof(QuadTileData), 16, MemoryTag::Terrain);
    return memory ? new (memory) QuadTileData() : nullptr;
}

void QuadTileData::Destroy(QuadTileData* tile)
{
    if (tile == nullptr)
        return;
    RenderDevice::Get().DestroyVertexBuffer(tile->VertexBuffer);
    RenderDevice::Get().DestroyIndexBuffer(tile->IndexBuffer);
    // The record owns two separate allocations, which have to go before the record that points to
    // them.
    if (QuadTileEdgeData* edge = tile->EdgeData)
    {
        Memory::SafeFree(edge->bytes);
        Memory::SafeFree(edge->elements);
        Memory::Free(edge);
    }
    tile->~QuadTileData();
    Memory::Free(tile);
}

QuadTileData* QuadTileData::Read(File* header, File* data, TerrainRefNames& names, const char*& why)
{
    // Everything is parsed and checked before the first allocation, so a malformed tile leaves
    // nothing to undo.
    QuadTileStored stored;
    if (!stored.Read(header, data, names, why))
        return nullptr;
    QuadTileData* tile = Create();
    if (tile == nullptr)
        return why = "out of memory", nullptr;
    tile->LeadingValue = stored.leadingValue;
    tile->Bounds.min = vec3(stored.bounds[0], stored.bounds[1], stored.bounds[2]);
    tile->Bounds.max = vec3(stored.bounds[3], stored.bounds[4], stored.bounds[5]);
    tile->Texture = stored.texture;
    if (stored.bufferFlag != 0)
        return why = nullptr, tile;

    RenderDevice& device = RenderDevice::Get();
    if (!device.HasManager())
    {
        Destroy(tile);
        return why = "no graphics manager", nullptr;
    }
    VertexBufferDescription vertices;
    vertices.vertexType = stored.vertexType;
    vertices.count = stored.vertexCount;
    vertices.kind = stored.vertexKind;
    vertices.data = stored.vertices;
    tile->VertexBuffer = device.CreateVertexBuffer(MemoryTag::TerrainVB, vertices);
    // A description can exist without a device buffer behind it. That counts as a failure, and the
    // null test further down relies on this call clearing the field.
    if (tile->VertexBuffer && !tile->VertexBuffer->HasDeviceBuffer())
        device.DestroyVertexBuffer(tile->VertexBuffer);
    IndexBufferDescription indices;
    indices.is32 = stored.indexIs32 != 0 ? 1 : 0;
    indices.count = stored.indexCount;
    indices.primitiveType = stored.indexPrimitive;
    indices.data = stored.indices;
    // Without a vertex buffer the load fails anyway, so no index buffer is made for it.
    if (tile->VertexBuffer)
    {
        tile->IndexBuffer = device.CreateIndexBuffer(MemoryTag::TerrainVB, indices);
        if (tile->IndexBuffer && !tile->IndexBuffer->HasDeviceBuffer())
            device.DestroyIndexBuffer(tile->IndexBuffer);
    }
    if (tile->VertexBuffer == nullptr || tile->IndexBuffer == nullptr)
    {
        Destroy(tile);
        return why = "the device refused a buffer", nullptr;
    }
    tile->VertexDeclaration_ = device.GetStandardVertexDeclaration(stored.vertexType);
    why = nullptr;
    return tile;
}

bool QuadTileData::Write(File* header, File* data, u32 platform, TerrainRefNames& names) const
{
    TerrainWriter out(header, platform);
    out.U32(LeadingValue);
    for (float value : {Bounds.min.x, Bounds.min.y, Bounds.min.z, Bounds.max.x, Bounds.max.y, Bounds.max.z})
        out.F32(value);
    out.Ref(Texture, names);
    out.U32(QuadTileStored::kTag);
    // Chunks are written only when both device buffers exist and there is no edge record.
    // Otherwise the flag is 1 and the header ends, which is where the reader stops too.
    const bool buffers = EdgeData == nullptr && VertexBuffer && IndexBuffer && VertexBuffer->bufferObject &&
                         IndexBuffer->bufferObject;
    out.U32(buffers ? 0 : 1);
    if (!buffers)
        return out.Ok();

    TerrainWriter bulk(data, platform);
    ::VertexBuffer* vb = VertexBuffer->bufferObject;
    out.U32(QuadTileStored::kVertexChunkTag);
    out.U32(VertexBuffer->count);
    out.U8(VertexBuffer->kind);
    out.U8(VertexBuffer->vertexType);
    // An empty buffer is never locked, so a null result from the lock can only mean failure.
    if (VertexBuffer->count != 0)
    {
        const void* bytes = vb->LockRange(::VertexBuffer::kLockReadOnly, 0, VertexBuffer->count);
        // By now the header already announces the chunk, so after a false result neither stream
        // holds a complete tile.
        if (bytes == nullptr)
            return false;
        bulk.Bytes(bytes, u64(VertexBuffer->count) * vb->stride);
        vb->Unlock();
    }

    ::IndexBuffer* ib = IndexBuffer->bufferObject;
    out.U32(QuadTileStored::kIndexChunkTag);
    out.U32(IndexBuffer->is32);
    out.U32(IndexBuffer->count);
    out.U32(IndexBuffer->primitiveType);
    if (IndexBuffer->count != 0)
    {
        const void* bytes = ib->LockRange(::VertexBuffer::kLockReadOnly, 0, IndexBuffer->count);
        if (bytes == nullptr)
            return false;
        bulk.Bytes(bytes, u64(IndexBuffer->count) * (IndexBuffer->is32 ? 4 : 2));
        ib->Unlock();
    }
    return out.Ok() && bulk.Ok();
}

u32 QuadTileData::MemoryFootprint() const
{
    const u32 buffers = TerrainVertexChunk::Footprint(VertexBuffer);
    // The larger of the two sizes counts, not their sum: 1000 extra bytes against 600 of buffers
    // give 1068.
    return 68 + (ExtraBytes > buffers ? ExtraBytes : buffers);
}
