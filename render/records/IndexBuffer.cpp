/*
 * Makes, fills, locks and frees Direct3D 9 index buffers, and remakes default-pool ones after a
 * device reset. Create asks the current device for the buffer first and only then allocates the
 * object that owns it, so a failure on either side leaves nothing behind. The descriptor functions
 * at the end work through Create and Destroy, and whoever fills a buffer pairs LockRange with
 * Unlock.
 */
#include "render/records/IndexBuffer.h"

#include "core/Memory.h"
#include "platform/gfx/D3D9Device.h"
#include "render/records/Texture.h"
#include "render/records/VertexBuffer.h"

#include <cstring>
#include <new>

using namespace D3D9;

namespace
{
IDirect3DDevice9* BufferDevice()
{
    return TextureDeviceLayer::CurrentDirect3D9Device();
}
} // namespace

IndexBuffer* IndexBuffer::Create(u32 indexCount, bool defaultPool, bool is32, const void* data, bool dynamic)
{
    IDirect3DDevice9* device = BufferDevice();
    // Worked out in 64 bits so that a large count cannot wrap: 0x40000000 indices of 4 bytes make
    // 0x100000000, which is refused instead of becoming 0.
    const u64 bytes = u64(indexCount) * (is32 ? 4 : 2);
    if (!device || bytes == 0 || bytes > 0xFFFFFFFFu)
        return nullptr;
    const u32 format = is32 ? D3DFMT_INDEX32 : D3DFMT_INDEX16;
    IDirect3DIndexBuffer9* deviceBuffer = nullptr;
    const DWORD usage = dynamic ? D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY : 0;
    // Direct3D 9 does not allow dynamic buffers in the managed pool, so dynamic forces the default
    // pool whatever defaultPool says.
    if (Failed(device->CreateIndexBuffer(u32(bytes), usage, format,
                                         defaultPool || dynamic ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED,
                                         &deviceBuffer, nullptr)))
        return nullptr;
    void* block = Memory::Alloc(sizeof(IndexBuffer), MemoryTag::TitleMisc);
    if (!block)
    {
        deviceBuffer->Release();
        return nullptr;
    }
    IndexBuffer* created = new (block) IndexBuffer();
    created->storage = deviceBuffer;
    created->isDevice = 1;
    created->format = format;
    created->count = indexCount;
    if (data)
        if (void* bits = created->LockRange(0, 0, indexCount))
        {
            std::memcpy(bits, data, std::size_t(bytes));
            created->Unlock();
        }
    return created;
}

void IndexBuffer::Destroy(IndexBuffer* buffer)
{
    if (!buffer)
        return;
    buffer->~IndexBuffer();
    Memory::Free(buffer);
}

IndexBuffer::~IndexBuffer()
{
    ReleaseStorage();
}

void IndexBuffer::ReleaseStorage()
{
    if (isDevice && storage)
        storage->Release();
    else if (!isDevice && systemCopy)
        Memory::Free(systemCopy);
    // Cleared so that a second call, such as the destructor's, releases nothing twice.
    storage = nullptr;
    systemCopy = nullptr;
    if (second)
        second->Release();
    second = nullptr;
}

void* IndexBuffer::LockRange(u32 flags, u32 first, u32 lockCount)
{
    // Subtracting keeps first + lockCount from wrapping: with count 100 and first 90, 10 indices
    // pass and 11 do not.
    if (!isDevice || !storage || first > count || lockCount > count - first)
        return nullptr;
    const u32 size = format == D3DFMT_INDEX32 ? 4 : 2;
    u32 deviceFlags = 0;
    if (flags & VertexBuffer::kLockDiscard)
        deviceFlags |= D3DLOCK_DISCARD;
    if (flags & VertexBuffer::kLockNoOverwrite)
        deviceFlags |= D3DLOCK_NOOVERWRITE;
    if (flags & VertexBuffer::kLockReadOnly)
        deviceFlags |= D3DLOCK_READONLY;
    void* bits = nullptr;
    if (Failed(storage->Lock(first * size, lockCount * size, &bits, deviceFlags)))
        return nullptr;
    return bits;
}

void IndexBuffer::Unlock()
{
    if (isDevice && storage)
        storage->Unlock();
}

void IndexBufferDesc::Release()
{
    if (IDirect3DDevice9* device = BufferDevice())
        device->SetIndices(nullptr);
    IndexBuffer::Destroy(bufferObject);
    bufferObject = nullptr;
    // With a count of 0 RecreateDefaultPool makes no buffer, since Create refuses an empty one.
    count = 0;
}

void IndexBufferDesc::RecreateDefaultPool()
{
    if (!defaultPool)
        return;
    IndexBuffer::Destroy(bufferObject);
    bufferObject = IndexBuffer::Create(count, true, is32 != 0, nullptr, dynamic != 0);
    ++resetCount;
}
