/*
 * Makes the core's vertex and index records and ties each to a buffer of the manager's Dx11Buffers
 * through a Dx11RecordBuffer. Created records enter the manager's record lists, and being listed
 * there is the test for ownership: destruction gives the buffer back and frees the record only
 * when its list still holds it. Views wrap a buffer that already exists, are not listed and are
 * freed without touching that buffer. Locks go from the record to its buffer, check the range and
 * map the device buffer directly, so they neither use nor move the ring position kept by
 * Dx11Buffers.
 */
#include "render/device_d3d11/Dx11BufferRecords.h"

#include "core/Array.h"
#include "platform/gfx/D3D11Objects.h"
#include "render/device_d3d11/Dx11Buffers.h"
#include "render/device_d3d11/Dx11Device.h"
#include "render/device_d3d11/Dx11GraphicsManager.h"
#include "render/records/IndexBuffer.h"
#include "render/records/Mesh.h"

namespace
{
// Read only wins when both flags are set. With neither flag the lock discards, so a caller that
// passes 0 gives up the old contents of the whole buffer, not just of its range.
u32 DeviceLockFlags(u32 flags)
{
    if (flags & VertexBuffer::kLockReadOnly)
        return Dx11Buffers::kLockRead;
    return (flags & VertexBuffer::kLockNoOverwrite) ? Dx11Buffers::kLockAppend : Dx11Buffers::kLockDiscard;
}

// The sum is made in 64 bits: first 0xFFFFFFFF with count 2 would wrap to 1 in 32 bits and pass.
// An empty range that starts exactly at the end is accepted.
bool RangeInside(u32 first, u32 count, u32 total)
{
    return u64(first) + count <= total;
}

// Deletes the link object and the record but not the device buffer: Dx11RecordBuffer only points
// at it. The record must not be null; the caller's pointer is cleared.
template <typename Record>
void FreeRecord(Record*& record)
{
    if (record->internal)
        Memory::Delete(record->internal);
    Memory::Delete(record);
    record = nullptr;
}

// A record the manager does not list went with an earlier manager: it is only forgotten.
template <typename Record, typename GiveBack>
void DestroyRecord(Array<Record*>* live, Record*& slot, GiveBack giveBack)
{
    // Remove answers whether the record was listed, so a stale pointer is turned away before
    // anything is read through it.
    if (slot && live && live->Remove(slot))
    {
        // Must come before FreeRecord: the callback finds the buffer through record->internal,
        // which FreeRecord deletes.
        giveBack(slot);
        FreeRecord(slot);
    }
    slot = nullptr;
}

// The cast gives null for a null link as well as for a link of another class, which is how
// VerticesOf and IndicesOf turn away foreign records.
const Dx11RecordBuffer* RecordBufferOf(const DeviceBufferInternal* internal)
{
    return dynamic_cast<const Dx11RecordBuffer*>(internal);
}
} // namespace

// Only a vertex buffer takes the name; for an index record the call does nothing.
void Dx11RecordBuffer::NameDeviceBuffer(const char* name)
{
    if (vertices && vertices->device.buffer)
        vertices->device.buffer->SetDebugName(name);
}

namespace Dx11BufferRecords
{
VertexBufferDesc* CreateVertexBuffer(Dx11GraphicsManager& manager, MemoryTag tag,
                                     const VertexBufferDescription& description)
{
    Dx11BufferDesc desc;
    desc.data = description.data;
    desc.count = description.count;
    // A buffer that comes without contents is one the CPU writes: a ring.
    desc.usage = description.kind == VertexBuffer::kDynamic || !description.data ? Dx11VertexBuffer::kDynamic : 0;
    desc.format = description.vertexType;
    Dx11Buffers& buffers = manager.Buffers();
    Dx11VertexBuffer* buffer = buffers.CreateVertexBuffer(desc, tag);
    // Dx11Buffers returns and lists its record even when the device made no buffer, so that record
    // has to be given back here. Destroying null is ignored, which covers both cases.
    if (!buffer || !buffer->device.buffer)
    {
        buffers.DestroyVertexBuffer(buffer);
        return nullptr;
    }
    Dx11RecordBuffer* internal = Memory::New<Dx11RecordBuffer>(MemoryTag::Graphics);
    internal->vertices = buffer;
    VertexBufferDesc* record = Memory::New<VertexBufferDesc>(MemoryTag::Graphics);
    record->count = description.count;
    // The kind stays as the caller described it, even when missing contents turned the device
    // buffer into a ring.
    record->kind = description.kind;
    record->memoryTag = tag;
    record->vertexType = u8(description.vertexType);
    record->internal = internal;
    manager.VertexRecords().Add(record);
    return record;
}

IndexBufferDesc* CreateIndexBuffer(Dx11GraphicsManager& manager, MemoryTag tag,
                                   const IndexBufferDescription& description)
{
    Dx11BufferDesc desc;
    desc.data = description.data;
    desc.count = description.count;
    desc.usage = description.dynamic || !description.data ? Dx11VertexBuffer::kDynamic : 0;
    // For index buffers the format field carries the index width: any value but 0 means 32-bit
    // indices.
    desc.format = description.is32;
    desc.primitiveKind = s32(description.primitiveType);
    Dx11Buffers& buffers = manager.Buffers();
    Dx11IndexBuffer* buffer = buffers.CreateIndexBuffer(desc, tag);
    // Three things can be missing: the manager's record, its device side, or the Direct3D buffer
    // inside that.
    if (!buffer || !buffer->device || !buffer->device->buffer)
    {
        buffers.DestroyIndexBuffer(buffer);
        return nullptr;
    }
    Dx11RecordBuffer* internal = Memory::New<Dx11RecordBuffer>(MemoryTag::Graphics);
    internal->indices = buffer;
    IndexBufferDesc* record = Memory::New<IndexBufferDesc>(MemoryTag::Graphics);
    record->defaultPool = description.defaultPool;
    record->is32 = description.is32;
    record->count = description.count;
    record->primitiveType = description.primitiveType;
    record->dynamic = description.dynamic;
    record->internal = internal;
    manager.IndexRecords().Add(record);
    return record;
}

// Without a manager there is no list, so the slot is only cleared and the callback, which uses the
// manager, never runs.
void DestroyVertexBuffer(Dx11GraphicsManager* manager, VertexBufferDesc*& slot)
{
    DestroyRecord(manager ? &manager->VertexRecords() : nullptr, slot,
                  [manager](VertexBufferDesc* record) { manager->Buffers().DestroyVertexBuffer(VerticesOf(record)); });
}

void DestroyIndexBuffer(Dx11GraphicsManager* manager, IndexBufferDesc*& slot)
{
    DestroyRecord(manager ? &manager->IndexRecords() : nullptr, slot,
                  [manager](IndexBufferDesc* record) { manager->Buffers().DestroyIndexBuffer(IndicesOf(record)); });
}

// The view is not added to VertexRecords, so DestroyVertexBuffer would clear the pointer without
// freeing the view. The lent buffer must outlive it.
VertexBufferDesc* VertexView(Dx11VertexBuffer& buffer)
{
    Dx11RecordBuffer* internal = Memory::New<Dx11RecordBuffer>(MemoryTag::Graphics);
    internal->vertices = &buffer;
    VertexBufferDesc* record = Memory::New<VertexBufferDesc>(MemoryTag::Graphics);
    record->count = buffer.count;
    record->kind = buffer.usage;
    record->memoryTag = buffer.memoryTag;
    record->vertexType = u8(buffer.vertexType);
    record->internal = internal;
    return record;
}

IndexBufferDesc* IndexView(Dx11IndexBuffer& buffer)
{
    Dx11RecordBuffer* internal = Memory::New<Dx11RecordBuffer>(MemoryTag::Graphics);
    internal->indices = &buffer;
    IndexBufferDesc* record = Memory::New<IndexBufferDesc>(MemoryTag::Graphics);
    record->is32 = buffer.indices32 ? 1u : 0u;
    record->count = buffer.count;
    record->primitiveType = u32(buffer.primitiveKind);
    record->dynamic = buffer.usage == Dx11VertexBuffer::kDynamic ? 1u : 0u;
    record->internal = internal;
    return record;
}

// The buffer behind the view stays in the manager's live list. The pointer is cleared, so a second
// call does nothing.
void FreeView(VertexBufferDesc*& view)
{
    if (view)
        FreeRecord(view);
}

void FreeView(IndexBufferDesc*& view)
{
    if (view)
        FreeRecord(view);
}

// Device buffers are not given back here; they stay with Dx11Buffers, whose destructor frees them.
// Slots held elsewhere keep their old pointers, and a later destroy call just clears them because
// the lists are empty.
void FreeRecords(Dx11GraphicsManager& manager)
{
    for (VertexBufferDesc*& record : manager.VertexRecords())
        FreeRecord(record);
    manager.VertexRecords().Free();
    for (IndexBufferDesc*& record : manager.IndexRecords())
        FreeRecord(record);
    manager.IndexRecords().Free();
}

void DestroySubsetBuffers(Dx11GraphicsManager* manager, Mesh& mesh)
{
    for (MeshSubset* subset : mesh.Subsets())
    {
        // Streams are taken by reference so that each slot in the subset ends up null; slots that
        // are already null pass through unharmed.
        for (VertexBufferDesc*& stream : subset->vertexStreams)
            DestroyVertexBuffer(manager, stream);
        DestroyIndexBuffer(manager, subset->indexBuffer);
    }
}

Dx11VertexBuffer* VerticesOf(const VertexBufferDesc* record)
{
    const Dx11RecordBuffer* internal = record ? RecordBufferOf(record->internal) : nullptr;
    return internal ? internal->vertices : nullptr;
}

Dx11IndexBuffer* IndicesOf(const IndexBufferDesc* record)
{
    const Dx11RecordBuffer* internal = record ? RecordBufferOf(record->internal) : nullptr;
    return internal ? internal->indices : nullptr;
}

// The range is checked but does not limit the map, which covers the whole buffer; the result is
// moved to the first element. With first 100 and a stride of 32 it points 3200 bytes in.
void* LockVertices(Dx11GraphicsManager& manager, const VertexBufferDesc& record, u32 flags, u32 first, u32 count)
{
    const Dx11VertexBuffer* buffer = VerticesOf(&record);
    if (!buffer || !RangeInside(first, count, buffer->count))
        return nullptr;
    return Dx11Buffers::LockDeviceBuffer(manager.Device().context, buffer->device.buffer, DeviceLockFlags(flags),
                                         first, buffer->device.stride);
}

void* LockIndices(Dx11GraphicsManager& manager, const IndexBufferDesc& record, u32 flags, u32 first, u32 count)
{
    const Dx11IndexBuffer* buffer = IndicesOf(&record);
    if (!buffer || !buffer->device || !RangeInside(first, count, buffer->count))
        return nullptr;
    return Dx11Buffers::LockDeviceBuffer(manager.Device().context, buffer->device->buffer, DeviceLockFlags(flags),
                                         first, buffer->device->indexSize);
}

// A record of another layer has no buffer here and is ignored, just as locking it gave null.
void UnlockVertices(Dx11GraphicsManager& manager, const VertexBufferDesc& record)
{
    if (Dx11VertexBuffer* buffer = VerticesOf(&record))
        manager.Buffers().UnlockVertices(*buffer);
}

void UnlockIndices(Dx11GraphicsManager& manager, const IndexBufferDesc& record)
{
    if (Dx11IndexBuffer* buffer = IndicesOf(&record))
        manager.Buffers().UnlockIndices(*buffer);
}
} // namespace Dx11BufferRecords
