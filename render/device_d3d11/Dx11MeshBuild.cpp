/*
 * Turns a parsed mesh file into a mesh with device buffers of its own, and lends those buffers to
 * a mesh record. Building goes subset by subset and is all or nothing: what has been created sits
 * in the mesh's lists, so one destructor cleans up a finished mesh and a half-built one alike.
 * Lending hands out views that the built mesh goes on owning, so a record has to forget them
 * before the mesh is destroyed.
 */
#include "render/device_d3d11/Dx11MeshDraw.h"

#include "core/Memory.h"
#include "render/device_d3d11/Dx11BufferRecords.h"
#include "render/device_d3d11/Dx11Buffers.h"
#include "render/device_d3d11/Dx11VertexDeclarations.h"
#include "render/records/IndexBuffer.h"
#include "render/records/MeshFile.h"
#include "render/records/VertexDeclaration.h"

#include <new>

namespace
{
vec3 StoredVec3(const float* v)
{
    return vec3(v[0], v[1], v[2]);
}
} // namespace

Dx11BuiltMesh* Dx11BuiltMesh::Build(Dx11GraphicsManager& manager, const MeshFileData& file)
{
    void* block = Memory::Alloc(sizeof(Dx11BuiltMesh), MemoryTag::Mesh);
    if (!block)
    {
        if (Memory::OutOfMemoryCallback callback = Memory::GetOutOfMemoryCallback())
            callback();
        return nullptr;
    }
    Dx11BuiltMesh* mesh = new (block) Dx11BuiltMesh(manager);
    mesh->m_mesh.bounds = Box3(StoredVec3(file.box), StoredVec3(file.box + 3));
    mesh->m_mesh.skeleton = file.maxJoint;
    for (const MeshFileSubset& stored : file.subsets)
    {
        void* subsetBlock = Memory::Alloc(sizeof(Dx11MeshSubset), MemoryTag::Mesh);
        Dx11MeshSubset* subset = subsetBlock ? new (subsetBlock) Dx11MeshSubset() : nullptr;
        // Added before it is built, so that Destroy also frees a subset whose build fails halfway.
        if (subset)
            mesh->m_mesh.subsets.Add(subset);
        if (!subset || !mesh->BuildSubset(stored, *subset))
        {
            Destroy(mesh);
            return nullptr;
        }
    }
    return mesh;
}

bool Dx11BuiltMesh::BuildSubset(const MeshFileSubset& file, Dx11MeshSubset& subset)
{
    if (file.streams.IsEmpty())
        return false;
    Dx11Buffers& buffers = m_manager.Buffers();
    const Dx11VertexBuffer* streams[16] = {};
    if (file.streams.Count() > 16)
        return false;
    // Start of this subset's run in the shared buffer list. Subsets with 2, 1 and 3 streams give
    // 0, 2 and 3; a run ends where the next begins, the last one at the list's end.
    m_firstStream.Add(m_vertexBuffers.Count());
    for (u32 i = 0; i < file.streams.Count(); ++i)
    {
        const MeshFileStream& stream = file.streams[i];
        Dx11BufferDesc desc;
        desc.data = stream.Bytes();
        desc.count = stream.count;
        desc.format = stream.vertexType;
        // Stored buffers are immutable whatever kind the file gives; the record keeps the kind.
        Dx11VertexBuffer* buffer = buffers.CreateVertexBuffer(desc, MemoryTag::Mesh);
        if (!buffer)
            return false;
        buffer->usage = stream.kind;
        // Listed before the device check: the destructor then destroys the buffer even when its
        // device side is missing.
        m_vertexBuffers.Add(buffer);
        if (!buffer->device.buffer)
            return false;
        streams[i] = buffer;
    }
    Dx11BufferDesc indices;
    indices.data = file.IndexBytes();
    indices.count = file.indexCount;
    indices.format = file.is32;
    indices.primitiveKind = s32(file.primitiveType);
    Dx11IndexBuffer* indexBuffer = buffers.CreateIndexBuffer(indices, MemoryTag::Mesh);
    if (!indexBuffer)
        return false;
    // One index buffer per subset, in subset order; LendBuffers relies on the equal indices.
    m_indexBuffers.Add(indexBuffer);
    if (!indexBuffer->device || !indexBuffer->device->buffer)
        return false;
    Dx11VertexDeclarations& declarations = m_manager.VertexDeclarations();
    // A lone stream can use its vertex type's declaration; several need one put together from
    // their buffers.
    subset.declaration = file.streams.Count() == 1 ? declarations.ForType(file.streams[0].vertexType)
                                                   : declarations.ForBuffers(streams, file.streams.Count(), nullptr);
    subset.vertices = streams[0];
    subset.indices = indexBuffer;
    // Only the low byte counts: 0x0105 selects material 5.
    subset.materialIndex = file.materialIndex & 0xFF;
    subset.vertexCount = file.streams[0].count;
    for (u8 joint : file.joints)
        subset.bones.Add(joint);
    subset.bounds = Box3(StoredVec3(file.box), StoredVec3(file.box + 3));
    subset.sphere = Sphere(StoredVec3(file.sphere), file.sphere[3]);
    // Zero or a negative bias means no layer; above zero the subset counts as a decal in DrawMesh.
    subset.depthLayer = file.depthBias > 0 ? u8(file.depthBias) : 0;
    subset.foliage = file.foliage;
    subset.rigidSkinning = file.rigidSkinning;
    subset.neverDepth = file.hiddenFromDepth;
    subset.notInMesh = file.shadowOnly;
    subset.notInKindPass = file.noShadow;
    return subset.declaration != nullptr;
}

// Pairs subsets by index and stops at the shorter list. Streams lent earlier are dropped from the
// record first; their views stay in this mesh's lists until it is destroyed.
void Dx11BuiltMesh::LendBuffers(::Mesh& record)
{
    const Array<MeshSubset*>& subsets = record.Subsets();
    for (u32 i = 0; i < subsets.Count() && i < m_mesh.subsets.Count(); ++i)
    {
        MeshSubset& lent = *subsets[i];
        const Dx11MeshSubset& own = *m_mesh.subsets[i];
        const u32 first = m_firstStream[i];
        const u32 end = i + 1 < m_firstStream.Count() ? m_firstStream[i + 1] : m_vertexBuffers.Count();
        lent.vertexStreams.Resize(0);
        for (u32 b = first; b < end; ++b)
        {
            VertexBufferDesc* view = Dx11BufferRecords::VertexView(*m_vertexBuffers[b]);
            m_vertexViews.Add(view);
            lent.vertexStreams.Add(view);
        }
        IndexBufferDesc* indices = Dx11BufferRecords::IndexView(*m_indexBuffers[i]);
        m_indexViews.Add(indices);
        lent.indexBuffer = indices;
        lent.vertexDeclaration = own.declaration ? own.declaration->record : nullptr;
    }
}

// Only clears the record's pointers; the views and buffers stay with the mesh.
void Dx11BuiltMesh::ForgetBuffers(::Mesh& record)
{
    for (MeshSubset* subset : record.Subsets())
    {
        subset->vertexStreams.Resize(0);
        subset->indexBuffer = nullptr;
        subset->vertexDeclaration = nullptr;
    }
}

void Dx11BuiltMesh::Destroy(Dx11BuiltMesh* mesh)
{
    if (!mesh)
        return;
    // The memory came from Memory::Alloc with placement new, so the destructor is called by hand
    // and the block freed separately.
    mesh->~Dx11BuiltMesh();
    Memory::Free(mesh);
}

Dx11BuiltMesh::~Dx11BuiltMesh()
{
    for (Dx11MeshSubset* subset : m_mesh.subsets)
    {
        subset->~Dx11MeshSubset();
        Memory::Free(subset);
    }
    m_mesh.subsets.Free();
    // Views go before the buffers they were made from.
    for (VertexBufferDesc*& view : m_vertexViews)
        Dx11BufferRecords::FreeView(view);
    for (IndexBufferDesc*& view : m_indexViews)
        Dx11BufferRecords::FreeView(view);
    Dx11Buffers& buffers = m_manager.Buffers();
    for (Dx11VertexBuffer* buffer : m_vertexBuffers)
        buffers.DestroyVertexBuffer(buffer);
    for (Dx11IndexBuffer* buffer : m_indexBuffers)
        buffers.DestroyIndexBuffer(buffer);
}
