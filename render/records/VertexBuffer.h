#pragma once

#include "core/Memory.h"
#include "core/Types.h"

namespace D3D9
{
class IDirect3DVertexBuffer9;
}

// A device vertex buffer: created by kind (dynamic: write-only and dynamic in the default pool;
// system memory: mapped once for good; anything else: managed), with its size and stride.
class VertexBuffer final
{
public:
    static constexpr u8 kStatic = 0;
    static constexpr u8 kDynamic = 1;
    static constexpr u8 kSystemMemory = 3;
    // LockRange flag bits.
    static constexpr u32 kLockDiscard = 1;
    static constexpr u32 kLockNoOverwrite = 2;
    static constexpr u32 kLockReadOnly = 4;

    // Null when the vertex type is unknown or the device refuses the buffer.
    static VertexBuffer* Create(u8 kind, u32 count, u32 vertexType, MemoryTag tag);
    static VertexBuffer* CreateFrom(u8 kind, const void* data, u32 count, u32 vertexType, MemoryTag tag);
    static void Destroy(VertexBuffer* buffer);

    // Null when the range is not inside the buffer or the device refuses the lock.
    void* LockRange(u32 flags, u32 first, u32 count);
    void Unlock();

    D3D9::IDirect3DVertexBuffer9* buffer = nullptr;
    void* mapped = nullptr;
    void* extraBlock = nullptr;
    MemoryTag memoryTag = MemoryTag::Mesh;
    u32 sizeBytes = 0;
    u32 stride = 0;
    u32 count = 0;

private:
    VertexBuffer() = default;
    ~VertexBuffer();
};

// What a new vertex buffer holds; data may be null (an empty buffer).
struct VertexBufferDescription
{
    u32 vertexType = 0;
    u32 count = 0;
    u8 kind = 0;
    const void* data = nullptr;
};

// The device buffer of a record that a device layer other than this one made (this layer's is
// the record's bufferObject). The layer that made the record frees it.
class DeviceBufferInternal
{
public:
    DeviceBufferInternal() = default;
    DeviceBufferInternal(const DeviceBufferInternal&) = delete;
    DeviceBufferInternal& operator=(const DeviceBufferInternal&) = delete;
    virtual ~DeviceBufferInternal() = default;
    // Names the device buffer, as the device's own tools show it.
    virtual void NameDeviceBuffer(const char* name) = 0;
};

// The vertices a piece of geometry uses; for a ring buffer, First is the write cursor and Count
// the capacity.
struct VertexBufferDesc
{
    u32 first = 0;
    u32 count = 0;
    u8 kind = VertexBuffer::kStatic;
    MemoryTag memoryTag = MemoryTag::Mesh;
    u8 vertexType = 0xFF;
    VertexBuffer* bufferObject = nullptr;
    DeviceBufferInternal* internal = nullptr;

    // Whether a device buffer of either layer backs the record.
    bool HasDeviceBuffer() const { return bufferObject || internal; }
    // The device buffer takes a name (the mesh resource the record belongs to, say).
    void NameDeviceBuffer(const char* name);

    // Mode 0 locks read-only at the cursor; other modes rewind when the count does not fit
    // after the cursor and lock with discard at 0, else without overwrite; mode 1 then advances
    // the cursor. `vertexCount` 0 means Count. Null, with nothing changed, when the count
    // exceeds the whole buffer.
    void* Lock(u32 mode, u32 vertexCount, u32* firstUsed);
    // After a device reset a dynamic descriptor gets a new buffer of its kind, type and count.
    // A loaded buffer keeps its file's kind but lives in the managed pool: it survives the
    // reset and keeps its vertices.
    void RecreateDynamic();
    // Whether the device buffer is one a reset loses (dynamic, in the default pool).
    bool LostOnReset() const;
    // Copies `source`'s vertices into this ring at its cursor; false (nothing copied) when the
    // source has more vertices than the ring holds or a lock is refused.
    [[nodiscard]] bool CopyToRing(const VertexBufferDesc& source);
};
