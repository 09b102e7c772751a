/*
 * Creates the Direct3D 11 vertex and index buffers, maps them for the CPU and delays their
 * release. A buffer is in one of three lists at a time: live after creation, pending after it is
 * destroyed, and released after the next flush; the flush after that frees it. Dynamic buffers are
 * filled as rings through LockRing, which chooses between appending and starting over. A record
 * can exist without a device buffer, so the lock and unlock paths check for one.
 */
#include "render/device_d3d11/Dx11Buffers.h"

#include "platform/gfx/D3D11Objects.h"
#include "render/records/VertexFormats.h"

#include <new>
#include <utility>

using namespace D3D11;

namespace
{
// An unknown vertex type gives stride 0, hence 0 bytes, and MakeDeviceBuffer then makes no buffer.
u32 VertexStride(u32 vertexType)
{
    const VertexLayout* layout = VertexFormats::Get(vertexType);
    return layout ? layout->Size() : 0;
}

template <typename T>
void Release(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}
} // namespace

// Deleting the device side is enough to release an index buffer; a vertex buffer has no such
// destructor and is released by FreeVertexBuffer.
Dx11IndexBufferInternal::~Dx11IndexBufferInternal()
{
    Release(buffer);
}

Dx11Buffers::Dx11Buffers(ID3D11Device* device, ID3D11DeviceContext* context) : m_device(device), m_context(context)
{
}

Dx11Buffers::~Dx11Buffers()
{
    // Destroy and Flush move a buffer between the lists without leaving a copy behind, so walking
    // all three frees each buffer once.
    for (Array<Dx11VertexBuffer*>* list : {&m_vertexBuffers, &m_pendingVertex, &m_releasedVertex})
    {
        for (Dx11VertexBuffer* buffer : *list)
            FreeVertexBuffer(buffer);
        list->Free();
    }
    for (Array<Dx11IndexBuffer*>* list : {&m_indexBuffers, &m_pendingIndex, &m_releasedIndex})
    {
        for (Dx11IndexBuffer* buffer : *list)
            FreeIndexBuffer(buffer);
        list->Free();
    }
}

// An immutable buffer can only be filled here, at creation, so its data must be passed in; a
// dynamic one may start empty and gets CPU write access for later maps.
ID3D11Buffer* Dx11Buffers::MakeDeviceBuffer(const void* data, u32 bytes, bool dynamic, bool vertices)
{
    if (!m_device || bytes == 0)
        return nullptr;
    D3D11_BUFFER_DESC desc;
    desc.ByteWidth = bytes;
    desc.Usage = dynamic ? D3D11_USAGE_DYNAMIC : D3D11_USAGE_IMMUTABLE;
    desc.BindFlags = vertices ? D3D11_BIND_VERTEX_BUFFER : D3D11_BIND_INDEX_BUFFER;
    desc.CPUAccessFlags = dynamic ? D3D11_CPU_ACCESS_WRITE : 0;
    ID3D11Buffer* buffer = nullptr;
    if (Failed(m_device->CreateBuffer(&desc, data, &buffer)))
        return nullptr;
    return buffer;
}

Dx11VertexBuffer* Dx11Buffers::NewVertexBuffer(u32 count, u8 usage, u32 vertexType, const void* data, bool dynamic,
                                               MemoryTag tag)
{
    Dx11VertexBuffer* record = Memory::New<Dx11VertexBuffer>(MemoryTag::Graphics);
    record->count = count;
    record->usage = usage;
    record->memoryTag = tag;
    record->vertexType = vertexType;
    record->device.stride = VertexStride(vertexType);
    record->device.count = count;
    // The byte width is computed in 64 bits: a count that overflows it gets no buffer.
    const u64 bytes = u64(count) * record->device.stride;
    // 200,000,000 vertices of 32 bytes need 6,400,000,000 bytes; cut to 32 bits that would become
    // a buffer of 2,105,032,704 bytes, too small for its count.
    if (bytes <= 0xFFFFFFFFu)
        record->device.buffer = MakeDeviceBuffer(data, u32(bytes), dynamic, true);
    m_vertexBuffers.Add(record);
    return record;
}

Dx11IndexBuffer* Dx11Buffers::NewIndexBuffer(u32 count, u8 usage, bool indices32, s32 kind, const void* data,
                                             bool dynamic, MemoryTag)
{
    Dx11IndexBuffer* record = Memory::New<Dx11IndexBuffer>(MemoryTag::Graphics);
    record->usage = usage;
    record->indices32 = indices32;
    record->count = count;
    record->primitiveKind = kind;
    record->device = Memory::New<Dx11IndexBufferInternal>(MemoryTag::Graphics);
    // Without a device side the record is still listed and returned; LockIndices, UnlockIndices
    // and FreeIndexBuffer each test for it.
    if (record->device)
    {
        record->device->indexSize = indices32 ? 4 : 2;
        const u64 bytes = u64(count) * record->device->indexSize;
        if (bytes <= 0xFFFFFFFFu)
            record->device->buffer = MakeDeviceBuffer(data, u32(bytes), dynamic, false);
    }
    m_indexBuffers.Add(record);
    return record;
}

Dx11VertexBuffer* Dx11Buffers::CreateVertexBuffer(const Dx11BufferDesc& desc, MemoryTag tag)
{
    const bool dynamic = desc.usage == Dx11VertexBuffer::kDynamic;
    return NewVertexBuffer(desc.count, desc.usage, desc.format, desc.data, dynamic, tag);
}

Dx11IndexBuffer* Dx11Buffers::CreateIndexBuffer(const Dx11BufferDesc& desc, MemoryTag tag)
{
    const bool dynamic = desc.usage == Dx11VertexBuffer::kDynamic;
    return NewIndexBuffer(desc.count, desc.usage, desc.format != 0, desc.primitiveKind, desc.data, dynamic, tag);
}

void Dx11Buffers::DestroyVertexBuffer(Dx11VertexBuffer* buffer)
{
    // Only a live buffer moves on. Destroying the same one twice would otherwise put it in the
    // pending list twice and free it twice.
    if (buffer && m_vertexBuffers.Remove(buffer))
        m_pendingVertex.Add(buffer);
}

void Dx11Buffers::DestroyIndexBuffer(Dx11IndexBuffer* buffer)
{
    if (buffer && m_indexBuffers.Remove(buffer))
        m_pendingIndex.Add(buffer);
}

void Dx11Buffers::FreeVertexBuffer(Dx11VertexBuffer* buffer)
{
    Release(buffer->device.buffer);
    Memory::Delete(buffer);
}

void Dx11Buffers::FreeIndexBuffer(Dx11IndexBuffer* buffer)
{
    if (buffer->device)
        Memory::Delete(buffer->device);
    Memory::Delete(buffer);
}

// A buffer destroyed before flush 1 becomes released in flush 1 and is freed in flush 2, which
// leaves a full flush interval for work already submitted.
void Dx11Buffers::Flush()
{
    for (Dx11VertexBuffer* buffer : m_releasedVertex)
        FreeVertexBuffer(buffer);
    // Has to be empty before the swap, because this array becomes the new pending list; freed
    // pointers left in it would be freed again.
    m_releasedVertex.Resize(0);
    for (Dx11IndexBuffer* buffer : m_releasedIndex)
        FreeIndexBuffer(buffer);
    m_releasedIndex.Resize(0);
    std::swap(m_releasedVertex, m_pendingVertex);
    std::swap(m_releasedIndex, m_pendingIndex);
}

void* Dx11Buffers::LockDeviceBuffer(ID3D11DeviceContext* context, ID3D11Buffer* buffer, u32 flags, u32 first,
                                    u32 elementSize)
{
    if (!context || !buffer)
        return nullptr;
    const UINT type = flags == kLockRead     ? D3D11_MAP_READ
                      : flags == kLockAppend ? D3D11_MAP_WRITE_NO_OVERWRITE
                                             : D3D11_MAP_WRITE_DISCARD;
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (Failed(context->Map(buffer, 0, type, 0, &mapped)) || !mapped.pData)
        return nullptr;
    // The map returns the start of the buffer, so the offset is added here, in 64 bits to keep
    // large buffers from wrapping.
    return static_cast<u8*>(mapped.pData) + u64(first) * elementSize;
}

// With 100 elements and position 80, a request for 30 would end at 110, so it starts at 0 with a
// discard and leaves the position at 30. A following request for 20 appends at 30 and leaves it at
// 50.
void* Dx11Buffers::LockRing(ID3D11Buffer* buffer, u32 elements, u32 elementSize, u32& position, u32 count, u32& first)
{
    const u32 wanted = count == 0 ? elements : count;
    // A request larger than the whole ring would be written past its end.
    if (wanted > elements)
        return nullptr;
    u32 start = position;
    if (u64(start) + wanted > elements)
        start = 0;
    // Mapping without overwrite promises the GPU that elements already written are left alone,
    // which holds because the position only grows between discards. The discard at 0 gives fresh
    // storage, so draws still reading the old contents are not disturbed.
    void* data = LockDeviceBuffer(m_context, buffer, start == 0 ? kLockDiscard : kLockAppend, start, elementSize);
    if (!data)
        return nullptr;
    // Both outputs are written only after the map succeeded, so a failed lock can be repeated from
    // the same place.
    first = start;
    position = start + wanted;
    return data;
}

void* Dx11Buffers::LockVertices(Dx11VertexBuffer& buffer, u32 count, u32& first)
{
    return LockRing(buffer.device.buffer, buffer.count, buffer.device.stride, buffer.position, count, first);
}

void* Dx11Buffers::LockIndices(Dx11IndexBuffer& buffer, u32 count, u32& first)
{
    if (!buffer.device)
        return nullptr;
    return LockRing(buffer.device->buffer, buffer.count, buffer.device->indexSize, buffer.position, count, first);
}

// Also ends the maps that the record layer makes through LockDeviceBuffer, since those use
// subresource 0 too.
void Dx11Buffers::UnlockVertices(Dx11VertexBuffer& buffer)
{
    if (m_context && buffer.device.buffer)
        m_context->Unmap(buffer.device.buffer, 0);
}

void Dx11Buffers::UnlockIndices(Dx11IndexBuffer& buffer)
{
    if (m_context && buffer.device && buffer.device->buffer)
        m_context->Unmap(buffer.device->buffer, 0);
}
