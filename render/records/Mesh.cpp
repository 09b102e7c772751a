/*
 * Turns a read mesh file into a drawable mesh and back again. Build and Describe share ReadFile,
 * which copies the mesh-wide values and then fills each subset through DescribeSubset; Build alone
 * goes on to BuildSubset, which asks the buffer layer for device buffers and then picks a
 * declaration. AddSubset makes a subset from buffers the caller already has, and ToFile reads the
 * buffers back into the file's form. The destructor relies on subsets and buffer records being
 * listed as soon as they exist, so a build that stops halfway is still released.
 */
#include "render/records/Mesh.h"

#include "core/MathUtil.h"
#include "core/Memory.h"
#include "render/records/DeviceRsManager.h"
#include "render/records/IndexBuffer.h"
#include "render/records/MeshBufferLayer.h"
#include "render/records/MeshFile.h"
#include "render/records/VertexBuffer.h"
#include "render/records/VertexFormats.h"

#include <cstring>
#include <new>

namespace
{
vec3 MeshVec3(const float* v)
{
    return vec3(v[0], v[1], v[2]);
}

void StoreSphere(const Sphere& sphere, float* out)
{
    out[0] = sphere.centre.x;
    out[1] = sphere.centre.y;
    out[2] = sphere.centre.z;
    out[3] = sphere.radius;
}

void StoreBox(const Box3& box, float* out)
{
    const float values[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
    for (u32 i = 0; i < 6; ++i)
        out[i] = values[i];
}

// Component c of a vertex element as a float: 32-bit floats, halves, 16-bit integers and
// 16-bit normalised integers; 0 for any other kind.
float DecodeComponent(const u8* at, u32 componentType, u32 c)
{
    // The bytes are copied out because a vertex element need not lie at an address aligned for its
    // type. Component 2 of a half element sits 4 bytes in, and of a float element 8 bytes in.
    switch (componentType)
    {
    case 0:
    {
        float value;
        std::memcpy(&value, at + 4 * c, 4);
        return value;
    }
    case 1:
    {
        u16 half;
        std::memcpy(&half, at + 2 * c, 2);
        return HalfToFloat(half);
    }
    case 3:
    case 11:
    {
        s16 value;
        std::memcpy(&value, at + 2 * c, 2);
        // Kind 11 is scaled to about -1 to 1, so 32767 gives 1.0 and -16384 about -0.5; kind 3
        // keeps the integer's own value, 5 giving 5.0.
        return componentType == 11 ? float(value) / 32767.0f : float(value);
    }
    default:
        return 0.0f;
    }
}

// The position, normal and tangent of every vertex of a stream, three floats each (missing
// elements and components read 0).
void DecodeMorphBase(const MeshFileStream& stream, Array<float>& out)
{
    // An unknown vertex type, a layout of size zero or a stream without bytes leaves `out` as it
    // was, so a new subset's morphBase stays empty.
    const VertexLayout* layout = VertexFormats::Get(stream.vertexType);
    const u8* bytes = stream.Bytes();
    if (!layout || layout->Size() == 0 || !bytes)
        return;
    const u32 semantics[3] = {VertexFormats::kPosition, VertexFormats::kNormal, VertexFormats::kTangent};
    s32 element[3] = {-1, -1, -1};
    u32 offset[3] = {};
    const Array<VertexElement>& elements = layout->Elements();
    // The elements are looked up once for the whole stream, not for each vertex. The first element
    // with a wanted semantic and a word1 of 0 wins; element[k] stays -1 when the layout has none.
    for (u32 i = 0; i < elements.Count(); ++i)
        for (u32 k = 0; k < 3; ++k)
            if (element[k] < 0 && elements[i].word0 == semantics[k] && elements[i].word1 == 0)
            {
                element[k] = s32(i);
                offset[k] = VertexFormats::ElementOffset(*layout, i);
            }
    out.Resize(stream.count * MeshSubset::kMorphFloats);
    for (u32 v = 0; v < stream.count; ++v)
    {
        // Multiplied in 64 bits so that the byte offset cannot wrap in a large stream.
        const u8* vertex = bytes + u64(v) * layout->Size();
        // Vertex 2 fills floats 18 to 26: its position starts at 18, its normal at 21 and its
        // tangent at 24.
        float* to = &out[v * MeshSubset::kMorphFloats];
        for (u32 k = 0; k < 3; ++k)
            for (u32 c = 0; c < 3; ++c)
            {
                const VertexElement* e = element[k] >= 0 ? &elements[u32(element[k])] : nullptr;
                // An element of two components gives its first two values and a 0 for the third; a
                // fourth component is not read.
                to[3 * k + c] = e && c < e->componentCount ? DecodeComponent(vertex + offset[k], e->componentType, c)
                                                           : 0.0f;
            }
    }
}

// A device buffer's first `bytes` bytes (all its `count` elements), read under a read-only lock.
template <class Buffer>
bool ReadBack(Buffer* buffer, u32 bytes, Array<u8>& out)
{
    if (!buffer)
        return false;
    out.Resize(bytes);
    // An empty buffer succeeds without a lock.
    if (bytes == 0)
        return true;
    // The lock is given in elements and the copy below in bytes, so `bytes` must not exceed the
    // buffer's count times its element size.
    const void* bits = buffer->LockRange(VertexBuffer::kLockReadOnly, 0, buffer->count);
    if (!bits)
        return false;
    std::memcpy(out.Data(), bits, bytes);
    buffer->Unlock();
    return true;
}
} // namespace

void Mesh::Prefetch(u32 handle, u32 level)
{
    RenderResource::Prefetch(handle, level);
}

Mesh::~Mesh()
{
    Memory::Delete(internal);
    for (MeshSubset* subset : m_subsets)
    {
        // Without a manager there is nobody here to return buffers to, and only the subset records
        // are freed.
        if (m_manager)
        {
            // The loop variable refers to the array's own pointer, because destroying a buffer
            // clears the slot it is given.
            for (VertexBufferDesc*& stream : subset->vertexStreams)
                m_manager->DestroyVertexBuffer(stream);
            m_manager->DestroyIndexBuffer(subset->indexBuffer);
        }
        // The subset was made by placement new in a block from Memory::Alloc, so its destructor is
        // run by hand, which releases its arrays and name, before the block is freed.
        subset->~MeshSubset();
        Memory::Free(subset);
    }
}

bool Mesh::Build(const MeshFileData& file)
{
    return ReadFile(file, true);
}

void Mesh::Describe(const MeshFileData& file)
{
    (void)ReadFile(file, false);
}

// Materials and subsets are appended, so a second run on the same mesh would add them all again.
// With `buffers` false it fails only when the memory for a subset is refused.
bool Mesh::ReadFile(const MeshFileData& file, bool buffers)
{
    boundingSphere = Sphere(MeshVec3(file.sphere), file.sphere[3]);
    // The six floats are the minimum corner and then the maximum, so the second corner starts at
    // index 3. StoreBox writes the same order.
    boundingBox = Box3(MeshVec3(file.box), MeshVec3(file.box + 3));
    positionRange = Box3(MeshVec3(file.positionRange), MeshVec3(file.positionRange + 3));
    mipConstantUV0 = file.mipConstantUV0;
    mipConstantUV1 = file.mipConstantUV1;
    maxJoint = file.maxJoint;
    maxBlendShape = file.maxBlendShape;
    for (const String& name : file.materials)
    {
        // The two lists grow together, one null pointer for each name, so that a subset's material
        // index fits both.
        materialNames.Add(name);
        materials.Add(nullptr);
    }
    for (const MeshFileSubset& stored : file.subsets)
    {
        void* block = Memory::Alloc(sizeof(MeshSubset), MemoryTag::Mesh);
        if (!block)
            return false;
        MeshSubset* subset = new (block) MeshSubset();
        // Listed before it is filled, so that the destructor finds the subset and its buffers when
        // a later step fails.
        m_subsets.Add(subset);
        DescribeSubset(stored, *subset);
        if (buffers && !BuildSubset(stored, *subset))
            return false;
    }
    return true;
}

void Mesh::DescribeSubset(const MeshFileSubset& file, MeshSubset& subset)
{
    subset.materialIndex = u8(file.materialIndex);
    // Stream 0 sets the subset's vertex count; a subset without streams has 0.
    subset.vertexCount = file.streams.Count() ? file.streams[0].count : 0;
    subset.joints = file.joints;
    subset.maxJoint = file.maxJoint;
    subset.blendShapeTargets = file.blendShapeTargets;
    subset.blendShapeTargetKeys = file.blendShapeTargetKeys;
    subset.blendShapeKey = file.blendShapeKey;
    // Only a subset with targets pays for the decoded copy: nine floats make 36 bytes a vertex, so
    // 1000 vertices take 36000.
    if (!file.blendShapeTargets.IsEmpty() && file.streams.Count())
        DecodeMorphBase(file.streams[0], subset.morphBase);
    subset.name = file.name;
    subset.boundingSphere = Sphere(MeshVec3(file.sphere), file.sphere[3]);
    subset.boundingBox = Box3(MeshVec3(file.box), MeshVec3(file.box + 3));
    subset.depthBias = file.depthBias;
    subset.foliage = file.foliage;
    subset.reserved8 = file.reserved8;
    subset.hiddenFromDepth = file.hiddenFromDepth;
    subset.shadowOnly = file.shadowOnly;
    subset.noShadow = file.noShadow;
    subset.rigidSkinning = file.rigidSkinning;
    for (u32 i = 0; i < 4; ++i)
        subset.reserved16[i] = file.reserved16[i];
}

// Needs a manager; a mesh without one is filled through Describe. It stops at the first buffer or
// declaration it cannot get, and what was made by then stays in the subset for the destructor.
bool Mesh::BuildSubset(const MeshFileSubset& file, MeshSubset& subset)
{
    for (const MeshFileStream& stream : file.streams)
    {
        // Loaded buffers are static whatever the file's kind says; the descriptor keeps the kind.
        VertexBufferDescription description;
        description.vertexType = stream.vertexType;
        description.count = stream.count;
        description.data = stream.Bytes();
        VertexBufferDesc* desc = m_manager->CreateVertexBuffer(MemoryTag::Mesh, description);
        if (!desc)
            return false;
        desc->kind = stream.kind;
        // The record joins the subset before its device buffer is checked, because a record can
        // come without one and must still go back to the manager.
        subset.vertexStreams.Add(desc);
        if (!desc->bufferObject)
            return false;
    }
    IndexBufferDescription indices;
    indices.is32 = file.is32 != 0;
    indices.count = file.indexCount;
    indices.primitiveType = file.primitiveType;
    indices.data = file.IndexBytes();
    subset.indexBuffer = m_manager->CreateIndexBuffer(MemoryTag::Mesh, indices);
    if (!subset.indexBuffer || !subset.indexBuffer->bufferObject)
        return false;
    // All streams must be in place by now, since the declaration is chosen from their number and
    // types.
    ChooseDeclaration(subset);
    return subset.vertexDeclaration != nullptr;
}

void Mesh::ChooseDeclaration(MeshSubset& subset)
{
    // A record of another device layer, which gives its subsets their declarations itself.
    if (!m_manager)
        return;
    const u32 streams = subset.vertexStreams.Count();
    if (streams == 1)
    {
        subset.vertexDeclaration = m_manager->GetStandardVertexDeclaration(subset.vertexStreams[0]->vertexType);
        return;
    }
    const VertexLayout* layouts[16] = {};
    // With no stream, or more than the array has room for, the declaration stays null, which makes
    // BuildSubset fail.
    if (streams == 0 || streams > 16)
        return;
    for (u32 i = 0; i < streams; ++i)
        layouts[i] = VertexFormats::Get(subset.vertexStreams[i]->vertexType);
    subset.vertexDeclaration = m_manager->GetVertexDeclaration(layouts, streams, nullptr);
}

MeshSubset* Mesh::AddSubset(const Box3& box, const Sphere& sphere, Material* material, VertexBufferDesc* vertices,
                            IndexBufferDesc* indices)
{
    s32 index = materials.Find(material);
    if (index < 0)
    {
        index = s32(materials.Count());
        materials.Add(material);
        // The empty name keeps materialNames in step with materials, so that later entries of both
        // still share an index.
        materialNames.Add(String());
    }
    void* block = Memory::Alloc(sizeof(MeshSubset), MemoryTag::Mesh);
    if (!block)
        return nullptr;
    MeshSubset* subset = new (block) MeshSubset();
    subset->materialIndex = u8(index);
    subset->boundingBox = box;
    subset->boundingSphere = sphere;
    subset->indexBuffer = indices;
    // Null vertices are allowed: the subset then has no stream, a vertex count of 0 and no
    // declaration.
    if (vertices)
    {
        subset->vertexStreams.Add(vertices);
        subset->vertexCount = vertices->count;
    }
    ChooseDeclaration(*subset);
    m_subsets.Add(subset);
    // Taking in two opposite corners takes in the whole box. The sphere is made from the grown
    // box, so it must come after both calls, and it replaces the one the mesh had.
    Box3::Extend(boundingBox, box.min);
    Box3::Extend(boundingBox, box.max);
    boundingSphere = Box3::GetBoundingSphere(boundingBox);
    return subset;
}

Material* Mesh::SubsetMaterial(const MeshSubset& subset) const
{
    return subset.materialIndex < materials.Count() ? materials[subset.materialIndex] : nullptr;
}

// Materials and subsets are appended to `file`, so it should arrive empty. After a false return it
// holds what was stored up to the failure.
bool Mesh::ToFile(MeshFileData& file) const
{
    StoreSphere(boundingSphere, file.sphere);
    StoreBox(boundingBox, file.box);
    StoreBox(positionRange, file.positionRange);
    file.mipConstantUV0 = mipConstantUV0;
    file.mipConstantUV1 = mipConstantUV1;
    file.maxJoint = maxJoint;
    file.maxBlendShape = maxBlendShape;
    for (const String& name : materialNames)
        file.materials.Add(name);
    for (const MeshSubset* subset : m_subsets)
    {
        MeshFileSubset& stored = file.subsets[file.subsets.AddDefault()];
        stored.materialIndex = subset->materialIndex;
        for (VertexBufferDesc* stream : subset->vertexStreams)
        {
            MeshFileStream& out = stored.streams[stored.streams.AddDefault()];
            out.count = stream->count;
            out.kind = stream->kind;
            out.vertexType = stream->vertexType;
            const VertexBuffer* buffer = stream->bufferObject;
            // The size of a missing device buffer is given as 0 only to avoid reading through a
            // null pointer; ReadBack then refuses the buffer.
            if (!ReadBack(stream->bufferObject, buffer ? buffer->count * buffer->stride : 0, out.data))
                return false;
        }
        if (!subset->indexBuffer)
            return false;
        stored.is32 = subset->indexBuffer->is32;
        stored.indexCount = subset->indexBuffer->count;
        stored.primitiveType = subset->indexBuffer->primitiveType;
        // The byte count is asked of the stored record, so its index width and count are set
        // first.
        if (!ReadBack(subset->indexBuffer->bufferObject, u32(stored.IndexByteCount()), stored.indices))
            return false;
        stored.blendShapeTargets = subset->blendShapeTargets;
        stored.blendShapeTargetKeys = subset->blendShapeTargetKeys;
        stored.blendShapeKey = subset->blendShapeKey;
        stored.name = subset->name;
        stored.joints = subset->joints;
        stored.maxJoint = subset->maxJoint;
        StoreSphere(subset->boundingSphere, stored.sphere);
        StoreBox(subset->boundingBox, stored.box);
        stored.depthBias = subset->depthBias;
        stored.foliage = subset->foliage;
        stored.reserved8 = subset->reserved8;
        stored.hiddenFromDepth = subset->hiddenFromDepth;
        stored.shadowOnly = subset->shadowOnly;
        stored.noShadow = subset->noShadow;
        stored.rigidSkinning = subset->rigidSkinning;
        for (u32 i = 0; i < 4; ++i)
            stored.reserved16[i] = subset->reserved16[i];
    }
    return true;
}

u32 Mesh::GetMemorySize() const
{
    u64 bytes = 132 + 448 * u64(materials.Count());
    for (const MeshSubset* subset : m_subsets)
    {
        bytes += 136;
        for (const VertexBufferDesc* stream : subset->vertexStreams)
        {
            const VertexLayout* layout = VertexFormats::Get(stream->vertexType);
            bytes += 16 * u64(layout ? layout->Elements().Count() : 0) + 16;
            if (stream->bufferObject)
                bytes += stream->bufferObject->sizeBytes;
        }
        if (const IndexBuffer* indices = subset->indexBuffer ? subset->indexBuffer->bufferObject : nullptr)
        {
            const u64 indexBytes = u64(indices->count) * (subset->indexBuffer->is32 ? 4 : 2);
            // 300 indices of 16 bits count as 600 bytes, or 1200 when the buffer has a `second`.
            bytes += indexBytes * (indices->second ? 2 : 1);
        }
        bytes += subset->joints.Count() + 6 * u64(subset->blendShapeTargets.Count());
        for (const Array<u8>& target : subset->blendShapeTargets)
            bytes += target.Count(); // 24 bytes a record
    }
    // The sum is kept in 64 bits and capped here, so a huge mesh reports the largest u32 and not a
    // small wrapped number.
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(bytes);
}
