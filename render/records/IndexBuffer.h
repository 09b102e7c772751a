#pragma once

#include "core/Types.h"

namespace D3D9
{
class IDirect3DIndexBuffer9;
}
class DeviceBufferInternal;

// A device index buffer of 16- or 32-bit indices, or a plain block holding a system copy.
class IndexBuffer final
{
public:
    // Null when the device refuses the buffer. A dynamic buffer (write-only, in the default pool)
    // takes the discard and no-overwrite locks.
    static IndexBuffer* Create(u32 count, bool defaultPool, bool is32, const void* data, bool dynamic = false);
    // Releases what the buffer holds and frees it.
    static void Destroy(IndexBuffer* buffer);

    // Null when the range is not inside the buffer or the lock is refused (same flag bits as
    // VertexBuffer::LockRange).
    void* LockRange(u32 flags, u32 first, u32 count);
    void Unlock();
    // Releases the device buffer (or frees the system copy) and the second device buffer.
    void ReleaseStorage();

    D3D9::IDirect3DIndexBuffer9* storage = nullptr;
    void* systemCopy = nullptr; // when isDevice is 0
    D3D9::IDirect3DIndexBuffer9* second = nullptr;
    u32 isDevice = 0;
    u32 format = 0; // 101 16-bit, 102 32-bit
    u32 count = 0;

private:
    IndexBuffer() = default;
    ~IndexBuffer();
};

// What a new index buffer holds; data may be null (an empty buffer).
struct IndexBufferDescription
{
    u32 defaultPool = 0;
    u32 is32 = 1;
    u32 count = 0;
    u32 primitiveType = 2;
    u32 dynamic = 0;
    const void* data = nullptr;
};

struct IndexBufferDesc
{
    u32 defaultPool = 0;
    u32 is32 = 1;
    u32 count = 0;
    u32 primitiveType = 2;
    u32 first = 0;
    u32 dynamic = 0;
    IndexBuffer* bufferObject = nullptr;
    // The device buffer when another device layer made the record (see VertexBufferDesc).
    DeviceBufferInternal* internal = nullptr;
    // Counts the buffers made again after device resets: a new buffer may land at the old one's address, so
    // whoever filled the buffer compares this to tell that it is empty now.
    u32 resetCount = 0;

    bool HasDeviceBuffer() const { return bufferObject || internal; }

    // Clears the device's index stream, frees the buffer, Count 0, no buffer.
    void Release();
    // After a device reset: a default-pool descriptor's buffer is made again, empty.
    void RecreateDefaultPool();
};
