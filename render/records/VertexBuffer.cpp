/*
 * Creates device vertex buffers and hands out locked ranges of them. VertexBuffer owns the device
 * object and checks ranges in vertices before turning them into bytes; VertexBufferDesc sits on
 * top and, for a ring, keeps the write cursor that decides between discarding and appending. Lock
 * and CopyToRing share that cursor, and a pointer from Lock stays usable until Unlock is called on
 * the bufferObject. After a device reset, RecreateDynamic replaces what LostOnReset reports as
 * gone, but not its vertices.
 */
#include "render/records/VertexBuffer.h"

#include "core/Memory.h"
#include "platform/gfx/D3D9Device.h"
#include "render/records/Texture.h"
#include "render/records/VertexFormats.h"

#include <cstring>
#include <new>

using namespace D3D9;

VertexBuffer* VertexBuffer::Create(u8 kind, u32 vertexCount, u32 vertexType, MemoryTag tag)
{
    const VertexLayout* layout = VertexFormats::Get(vertexType);
    IDirect3DDevice9* device = TextureDeviceLayer::CurrentDirect3D9Device();
    if (!layout || !device || vertexCount == 0)
        return nullptr;
    // Multiplied in 64 bits because the device takes a 32-bit size: 0x10000000 vertices of 16
    // bytes make 0x100000000, which would wrap to 0 in 32 bits but is refused here.
    const u64 bytes = u64(vertexCount) * layout->Size();
    if (bytes == 0 || bytes > 0xFFFFFFFFu)
        return nullptr;
    u32 usage = 0;
    u32 pool = D3DPOOL_MANAGED;
    if (kind == kDynamic)
    {
        usage = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC;
        pool = D3DPOOL_DEFAULT;
    }
    else if (kind == kSystemMemory)
        pool = D3DPOOL_SYSTEMMEM;
    IDirect3DVertexBuffer9* deviceBuffer = nullptr;
    if (Failed(device->CreateVertexBuffer(u32(bytes), usage, 0, pool, &deviceBuffer, nullptr)))
        return nullptr;
    void* block = Memory::Alloc(sizeof(VertexBuffer), tag);
    if (!block)
    {
        // Nothing owns the device buffer yet, so it must be released by hand.
        deviceBuffer->Release();
        return nullptr;
    }
    VertexBuffer* created = new (block) VertexBuffer();
    created->buffer = deviceBuffer;
    created->memoryTag = tag;
    created->sizeBytes = u32(bytes);
    created->stride = layout->Size();
    created->count = vertexCount;
    if (kind == kSystemMemory)
    {
        void* bits = nullptr;
        if (!Failed(deviceBuffer->Lock(0, 0, &bits, 0)))
        {
            created->mapped = bits;
            deviceBuffer->Unlock();
        }
    }
    return created;
}

// The copy takes vertexCount times the layout's stride in bytes, so data must hold that many. If
// the lock is refused, the buffer is still returned, without the copy.
VertexBuffer* VertexBuffer::CreateFrom(u8 kind, const void* data, u32 vertexCount, u32 vertexType, MemoryTag tag)
{
    VertexBuffer* created = Create(kind, vertexCount, vertexType, tag);
    if (created && data)
        if (void* bits = created->LockRange(0, 0, vertexCount))
        {
            std::memcpy(bits, data, std::size_t(vertexCount) * created->stride);
            created->Unlock();
        }
    return created;
}

void VertexBuffer::Destroy(VertexBuffer* vertexBuffer)
{
    if (!vertexBuffer)
        return;
    // The object was placed in a Memory::Alloc block, so it is destroyed explicitly and the block
    // freed separately; plain delete would not match.
    vertexBuffer->~VertexBuffer();
    Memory::Free(vertexBuffer);
}

VertexBuffer::~VertexBuffer()
{
    if (buffer)
        buffer->Release();
    if (extraBlock)
        Memory::Free(extraBlock);
}

void* VertexBuffer::LockRange(u32 flags, u32 first, u32 lockCount)
{
    // Compared by subtraction so that a huge lockCount cannot wrap: with count 12 and first 10, a
    // lockCount of 0xFFFFFFF8 would sum to 2, yet it exceeds the 2 vertices left. Testing first >
    // count beforehand keeps the subtraction from going below zero.
    if (!buffer || first > count || lockCount > count - first)
        return nullptr;
    u32 deviceFlags = 0;
    if (flags & kLockDiscard)
        deviceFlags |= D3DLOCK_DISCARD;
    if (flags & kLockNoOverwrite)
        deviceFlags |= D3DLOCK_NOOVERWRITE;
    if (flags & kLockReadOnly)
        deviceFlags |= D3DLOCK_READONLY;
    void* bits = nullptr;
    if (Failed(buffer->Lock(first * stride, lockCount * stride, &bits, deviceFlags)))
        return nullptr;
    return bits;
}

void VertexBuffer::Unlock()
{
    if (buffer)
        buffer->Unlock();
}

void VertexBufferDesc::NameDeviceBuffer(const char* name)
{
    if (bufferObject && bufferObject->buffer)
        bufferObject->buffer->SetDebugName(name);
    else if (internal)
        internal->NameDeviceBuffer(name);
}

void* VertexBufferDesc::Lock(u32 mode, u32 vertexCount, u32* firstUsed)
{
    if (!bufferObject)
        return nullptr;
    const u32 n = vertexCount ? vertexCount : count;
    if (n > count)
        return nullptr; // more than the whole buffer: rewinding would not make it fit
    // Reading neither moves nor rewinds the cursor, so LockRange refuses it when fewer than n
    // vertices follow first.
    if (mode == 0)
    {
        if (firstUsed)
            *firstUsed = first;
        return bufferObject->LockRange(VertexBuffer::kLockReadOnly, first, n);
    }
    // With count 100 and first 80, a request for 30 would end at 110, so it starts again at 0.
    if (first + n > count)
        first = 0;
    // Discard lets the driver supply fresh memory while the GPU still reads the old contents;
    // no-overwrite promises that vertices already in use stay untouched, which holds because the
    // cursor lies past them.
    void* bits = bufferObject->LockRange(first == 0 ? VertexBuffer::kLockDiscard : VertexBuffer::kLockNoOverwrite,
                                         first, n);
    // Reported before the advance, so the caller gets the start of its own range.
    if (firstUsed)
        *firstUsed = first;
    if (bits && mode == 1)
        first += n;
    return bits;
}

// A missing buffer counts as lost too, so a failed RecreateDynamic is tried again on the next
// call.
bool VertexBufferDesc::LostOnReset() const
{
    return kind == VertexBuffer::kDynamic &&
           (!bufferObject || !bufferObject->buffer || bufferObject->buffer->Pool() == D3D9::D3DPOOL_DEFAULT);
}

void VertexBufferDesc::RecreateDynamic()
{
    if (!LostOnReset())
        return;
    VertexBuffer::Destroy(bufferObject);
    bufferObject = VertexBuffer::Create(kind, count, vertexType, MemoryTag::Mesh);
}

bool VertexBufferDesc::CopyToRing(const VertexBufferDesc& source)
{
    if (!source.bufferObject || !bufferObject)
        return false;
    // Both sides are checked before any lock. The strides may differ, so bytes are compared as
    // well: 10 source vertices of 32 bytes need 320, and 10 ring vertices of 16 bytes offer 160,
    // which is refused.
    const u32 n = source.count ? source.count : count;
    if (n > count || source.first > source.bufferObject->count ||
        source.count > source.bufferObject->count - source.first ||
        u64(source.count) * source.bufferObject->stride > u64(n) * bufferObject->stride)
        return false;
    const void* from = source.bufferObject->LockRange(VertexBuffer::kLockReadOnly, source.first, source.count);
    if (!from)
        return false;
    if (first + n > count)
        first = 0;
    void* to = bufferObject->LockRange(first == 0 ? VertexBuffer::kLockDiscard : VertexBuffer::kLockNoOverwrite, first,
                                       n);
    if (!to)
    {
        source.bufferObject->Unlock();
        return false;
    }
    // Moved once both locks have succeeded, so a refused lock never uses up ring space.
    first += n;
    std::memcpy(to, from, std::size_t(source.count) * source.bufferObject->stride);
    bufferObject->Unlock();
    source.bufferObject->Unlock();
    return true;
}
