#pragma once

#include "core/Memory.h"
#include "core/Types.h"
#include "render/records/VertexDeclaration.h"

class VertexLayout;
struct IndexBufferDesc;
struct IndexBufferDescription;
struct VertexBufferDesc;
struct VertexBufferDescription;

// What a mesh built from a file asks of the graphics manager that made it: the vertex and index
// buffer records of its subsets, with their device buffers, and the shared declarations of their
// streams. The Direct3D 9 manager is one, and so is every device layer the rendering core draws
// through (RenderDevice). The Direct3D 11 layer gives its meshes none: it makes and frees their
// buffers itself (Mesh::internal for a loaded mesh, its DestroyMesh for one made in code).
class MeshBufferLayer
{
public:
    // Null when refused or without a device. Destroying clears the slot.
    virtual VertexBufferDesc* CreateVertexBuffer(MemoryTag tag, const VertexBufferDescription& description) = 0;
    virtual IndexBufferDesc* CreateIndexBuffer(MemoryTag tag, const IndexBufferDescription& description) = 0;
    virtual void DestroyVertexBuffer(VertexBufferDesc*& slot) = 0;
    virtual void DestroyIndexBuffer(IndexBufferDesc*& slot) = 0;
    // Shared declarations, kept while the manager stands: the one-stream one of a vertex type, and
    // one of stream layouts with an optional instance stream; null for an unknown type.
    virtual VertexDeclaration* GetStandardVertexDeclaration(u32 vertexType) = 0;
    virtual VertexDeclaration* GetVertexDeclaration(const VertexLayout* const* layouts, u32 count,
                                                    const VertexDeclaration::InstanceStream* instance) = 0;

protected:
    MeshBufferLayer() = default;
    MeshBufferLayer(const MeshBufferLayer&) = default;
    MeshBufferLayer& operator=(const MeshBufferLayer&) = default;
    ~MeshBufferLayer() = default;
};
