#pragma once

#include "core/Array.h"
#include "core/Memory.h"
#include "core/Types.h"

namespace D3D11
{
class ID3D11Buffer;
class ID3D11Device;
class ID3D11DeviceContext;
} // namespace D3D11

// What a caller passes to make a vertex or an index buffer.
struct Dx11BufferDesc
{
    const void* data = nullptr; // none for an empty dynamic buffer
    u32 count = 0;              // vertices or indices
    u8 usage = 0;               // 1 dynamic (a ring the CPU rewrites), else static
    u32 format = 0;             // vertex buffers: the vertex type; index buffers: not 0 for 32-bit indices
    s32 primitiveKind = 2;      // index buffers only
};

// A vertex buffer of the graphics manager. A dynamic one is a ring whose position counts
// vertices.
struct Dx11VertexBuffer
{
    static constexpr u8 kDynamic = 1;

    struct DeviceBuffer
    {
        D3D11::ID3D11Buffer* buffer = nullptr; // null when the device refused it
        u32 stride = 0;
        u32 count = 0;
    };

    u32 position = 0;
    u32 count = 0;
    u8 usage = 0;
    MemoryTag memoryTag = MemoryTag::Mesh;
    u32 vertexType = 0;
    DeviceBuffer device;
};

// The device side of an index buffer: the buffer and the bytes of one index (2 or 4). Releases
// the buffer when deleted.
class Dx11IndexBufferInternal
{
public:
    Dx11IndexBufferInternal() = default;
    virtual ~Dx11IndexBufferInternal();
    Dx11IndexBufferInternal(const Dx11IndexBufferInternal&) = delete;
    Dx11IndexBufferInternal& operator=(const Dx11IndexBufferInternal&) = delete;

    D3D11::ID3D11Buffer* buffer = nullptr;
    u32 indexSize = 2;
};

struct Dx11IndexBuffer
{
    u8 usage = 0;
    bool indices32 = false;
    u32 count = 0;
    s32 primitiveKind = 2;
    u32 position = 0; // in indices, for a dynamic ring
    Dx11IndexBufferInternal* device = nullptr;
};

// The vertex and index buffers of the graphics manager in the Direct3D 11 build: made as
// immutable buffers when their contents come with them (a mesh file's subset chunks, which the
// shared mesh reader reads in place) and as dynamic rings otherwise, and freed one flush after they
// were destroyed (when the GPU no longer reads them). Used by the thread that owns the device.
class Dx11Buffers final
{
public:
    // Lock flags of LockDeviceBuffer; any other value discards.
    static constexpr u32 kLockRead = 4;
    static constexpr u32 kLockAppend = 2;
    static constexpr u32 kLockDiscard = 0;

    Dx11Buffers(D3D11::ID3D11Device* device, D3D11::ID3D11DeviceContext* context);
    // Frees every buffer still live, pending or released.
    ~Dx11Buffers();
    Dx11Buffers(const Dx11Buffers&) = delete;
    Dx11Buffers& operator=(const Dx11Buffers&) = delete;

    // The record enters the live list; its device buffer is null when the device refused it or
    // the vertex type has no layout.
    Dx11VertexBuffer* CreateVertexBuffer(const Dx11BufferDesc& desc, MemoryTag tag);
    Dx11IndexBuffer* CreateIndexBuffer(const Dx11BufferDesc& desc, MemoryTag tag);
    // The buffer leaves the live list for the pending one; null is ignored.
    void DestroyVertexBuffer(Dx11VertexBuffer* buffer);
    void DestroyIndexBuffer(Dx11IndexBuffer* buffer);
    // Frees the released buffers, then the pending ones become the released ones.
    void Flush();

    // Ring allocation of `count` elements (0: the whole buffer): back to 0 when they do not fit
    // after the position, mapped with discard at 0 and without overwrite elsewhere. Returns the
    // write pointer at the first element, which goes to `first`; null, the position unchanged,
    // for more than the buffer holds or a refused map. Unlock after writing.
    void* LockVertices(Dx11VertexBuffer& buffer, u32 count, u32& first);
    void* LockIndices(Dx11IndexBuffer& buffer, u32 count, u32& first);
    void UnlockVertices(Dx11VertexBuffer& buffer);
    void UnlockIndices(Dx11IndexBuffer& buffer);
    // Maps subresource 0 (read, append without overwrite, or discard by `flags`) and answers the
    // address of element `first`; null when the map fails.
    static void* LockDeviceBuffer(D3D11::ID3D11DeviceContext* context, D3D11::ID3D11Buffer* buffer, u32 flags,
                                  u32 first, u32 elementSize);

    u32 LiveVertexBuffers() const { return m_vertexBuffers.Count(); }
    u32 LiveIndexBuffers() const { return m_indexBuffers.Count(); }
    u32 WaitingBuffers() const
    {
        return m_pendingVertex.Count() + m_releasedVertex.Count() + m_pendingIndex.Count() + m_releasedIndex.Count();
    }

private:
    D3D11::ID3D11Buffer* MakeDeviceBuffer(const void* data, u32 bytes, bool dynamic, bool vertices);
    Dx11VertexBuffer* NewVertexBuffer(u32 count, u8 usage, u32 vertexType, const void* data, bool dynamic,
                                      MemoryTag tag);
    Dx11IndexBuffer* NewIndexBuffer(u32 count, u8 usage, bool indices32, s32 kind, const void* data, bool dynamic,
                                    MemoryTag tag);
    static void FreeVertexBuffer(Dx11VertexBuffer* buffer);
    static void FreeIndexBuffer(Dx11IndexBuffer* buffer);
    void* LockRing(D3D11::ID3D11Buffer* buffer, u32 elements, u32 elementSize, u32& position, u32 count, u32& first);

    D3D11::ID3D11Device* m_device;
    D3D11::ID3D11DeviceContext* m_context;
    Array<Dx11VertexBuffer*> m_vertexBuffers{MemoryTag::Graphics};
    Array<Dx11IndexBuffer*> m_indexBuffers{MemoryTag::Graphics};
    Array<Dx11VertexBuffer*> m_pendingVertex{MemoryTag::Graphics};
    Array<Dx11VertexBuffer*> m_releasedVertex{MemoryTag::Graphics};
    Array<Dx11IndexBuffer*> m_pendingIndex{MemoryTag::Graphics};
    Array<Dx11IndexBuffer*> m_releasedIndex{MemoryTag::Graphics};
};
