#pragma once

#include "core/Memory.h"
#include "core/Types.h"
#include "render/records/VertexBuffer.h"

class Dx11GraphicsManager;
class Mesh;
struct Dx11IndexBuffer;
struct Dx11VertexBuffer;
struct IndexBufferDesc;
struct IndexBufferDescription;
struct VertexBufferDescription;

// The device buffer behind a vertex or index record of the rendering core in this build: one of
// the graphics manager's buffers (Dx11Buffers), which the record's layer gives back when the
// record is destroyed.
class Dx11RecordBuffer final : public DeviceBufferInternal
{
public:
    Dx11VertexBuffer* vertices = nullptr;
    Dx11IndexBuffer* indices = nullptr;

    void NameDeviceBuffer(const char* name) override;
};

// The rendering core's vertex and index records on the Direct3D 11 device layer: made with a
// device buffer of the manager (a dynamic ring when the record is dynamic or comes without
// contents, else immutable), locked by range and destroyed through the manager's two-flush
// release. Used by the thread that owns the device.
namespace Dx11BufferRecords
{
// Null when the device refuses the buffer (nothing is kept).
VertexBufferDesc* CreateVertexBuffer(Dx11GraphicsManager& manager, MemoryTag tag,
                                     const VertexBufferDescription& description);
IndexBufferDesc* CreateIndexBuffer(Dx11GraphicsManager& manager, MemoryTag tag,
                                   const IndexBufferDescription& description);
// The slot is cleared; a record that no manager lists any more (it went with its manager) is
// only forgotten.
void DestroyVertexBuffer(Dx11GraphicsManager* manager, VertexBufferDesc*& slot);
void DestroyIndexBuffer(Dx11GraphicsManager* manager, IndexBufferDesc*& slot);
// Frees every record still live (the manager is going, its buffers with it).
void FreeRecords(Dx11GraphicsManager& manager);
// Destroys the vertex and index records of every subset of a mesh made in code with records of
// this layer; the subsets stay, without buffers.
void DestroySubsetBuffers(Dx11GraphicsManager* manager, Mesh& mesh);

// A record that lends one of the manager's buffers to the core (the streams of a mesh subset):
// not listed by the manager, freed by its owner with FreeView, which gives the buffer back itself.
VertexBufferDesc* VertexView(Dx11VertexBuffer& buffer);
IndexBufferDesc* IndexView(Dx11IndexBuffer& buffer);
void FreeView(VertexBufferDesc*& view);
void FreeView(IndexBufferDesc*& view);

// The manager's buffer behind a record of this layer; null for any other record.
Dx11VertexBuffer* VerticesOf(const VertexBufferDesc* record);
Dx11IndexBuffer* IndicesOf(const IndexBufferDesc* record);

// `count` elements from `first` mapped by VertexBuffer's lock flags (read only, no overwrite,
// else discard); null when the range is not inside the buffer or the map fails.
void* LockVertices(Dx11GraphicsManager& manager, const VertexBufferDesc& record, u32 flags, u32 first, u32 count);
void* LockIndices(Dx11GraphicsManager& manager, const IndexBufferDesc& record, u32 flags, u32 first, u32 count);
void UnlockVertices(Dx11GraphicsManager& manager, const VertexBufferDesc& record);
void UnlockIndices(Dx11GraphicsManager& manager, const IndexBufferDesc& record);
} // namespace Dx11BufferRecords
