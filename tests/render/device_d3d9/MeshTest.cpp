/*
 * Checks how meshes come into being, from the manager's unit cube, from subsets added by calls and
 * from file data, and that a built mesh gives back the same file bytes. The fixture makes a
 * manager before each test, and the meshes and buffers come from it. File data goes from
 * MeshFileData through Build into device buffers, which are locked read-only to compare their
 * bytes; ToFile and MeshFile::Write make the return trip. Meshes made with CreateMesh are handed
 * back through DestroyMesh, while the unit cube is only borrowed.
 */
#include "render/records/Mesh.h"

#include "render/records/GraphicsEnums.h"
#include "render/records/IndexBuffer.h"
#include "render/records/Material.h"
#include "render/records/MeshFile.h"
#include "render/records/VertexBuffer.h"
#include "render/records/VertexDeclaration.h"
#include "render/records/VertexFormats.h"
#include "tests/render/device_d3d9/ManagerTest.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace D3D9;

namespace
{
class MeshTest : public ManagerTest
{
protected:
    void SetUp() override { CreateManager(64, 64); }

    // Reads back a subset's vertex or index bytes through a read-only lock.
    static bool SameVertices(VertexBufferDesc* desc, const Array<u8>& expected)
    {
        // The range is given in vertices, but the comparison length is the byte count of expected,
        // which must not exceed the buffer.
        const void* p = desc->bufferObject->LockRange(VertexBuffer::kLockReadOnly, 0, desc->count);
        const bool same = p && std::memcmp(p, expected.Data(), expected.Count()) == 0;
        desc->bufferObject->Unlock();
        return same;
    }
    static bool SameIndices(IndexBufferDesc* desc, const Array<u8>& expected)
    {
        const void* p = desc->bufferObject->LockRange(VertexBuffer::kLockReadOnly, 0, desc->count);
        // A null lock gives false, because && stops before memcmp can read through it.
        const bool same = p && std::memcmp(p, expected.Data(), expected.Count()) == 0;
        desc->bufferObject->Unlock();
        return same;
    }
};

TEST_F(MeshTest, TheUnitCubeIsBuiltAsTabled)
{
    Mesh* cube = m_manager->GetUnitCube();
    ASSERT_NE(cube, nullptr);
    // An ASSERT, since the next line dereferences the first subset and must not run on an empty
    // list.
    ASSERT_EQ(cube->Subsets().Count(), 1u);
    const MeshSubset& subset = *cube->Subsets()[0];
    EXPECT_EQ(subset.vertexCount, 24u);
    ASSERT_NE(subset.indexBuffer, nullptr);
    EXPECT_EQ(subset.indexBuffer->count, 36u);
    EXPECT_EQ(subset.indexBuffer->is32, 0u);
    EXPECT_EQ(subset.vertexStreams[0]->vertexType, u32(kVERTTYPE_Position3D));
    EXPECT_EQ(subset.vertexDeclaration->StandardLayout(), s32(kVERTTYPE_Position3D));
    EXPECT_EQ(cube->boundingBox, Box3(vec3(-1, -1, -1), vec3(1, 1, 1)));
    ASSERT_NE(cube->SubsetMaterial(subset), nullptr);
    EXPECT_STREQ(cube->SubsetMaterial(subset)->GetShaderName(), "RenderSkyBox");
    // The x = +1 face's first triangle is 12, 14, 13; vertex 14 is (1, 1, 1).
    const u16* indices = static_cast<const u16*>(
        subset.indexBuffer->bufferObject->LockRange(VertexBuffer::kLockReadOnly, 0, 36));
    ASSERT_NE(indices, nullptr);
    // With 6 indices and 4 vertices to a face, three faces come first: 3 * 6 = 18 indices and 3 *
    // 4 = 12 vertices.
    EXPECT_EQ(indices[18], 12u);
    EXPECT_EQ(indices[19], 14u);
    subset.indexBuffer->bufferObject->Unlock();
    const float* corners = static_cast<const float*>(
        subset.vertexStreams[0]->bufferObject->LockRange(VertexBuffer::kLockReadOnly, 0, 24));
    ASSERT_NE(corners, nullptr);
    // Three floats make a vertex, so vertex 14 starts at float 42. With coordinates of at most 1,
    // a sum of 3 is reached only by (1, 1, 1).
    EXPECT_EQ(corners[14 * 3 + 0] + corners[14 * 3 + 1] + corners[14 * 3 + 2], 3.0f);
    subset.vertexStreams[0]->bufferObject->Unlock();
}

TEST_F(MeshTest, SubsetsMadeInCodeGrowTheBoxFromTheOrigin)
{
    Mesh* mesh = m_manager->CreateMesh();
    const Box3 box(vec3(1, 1, 1), vec3(2, 2, 2));
    VertexBufferDescription vertices;
    vertices.vertexType = kVERTTYPE_Position3D;
    vertices.count = 3;
    mesh->AddSubset(box, Box3::GetBoundingSphere(box), nullptr, m_manager->CreateVertexBuffer(MemoryTag::Mesh, vertices),
                    nullptr);
    // The box added starts at (1, 1, 1), yet the minimum is (0, 0, 0): the mesh's box already
    // holds the origin and is only widened.
    EXPECT_EQ(mesh->boundingBox, Box3(vec3(0, 0, 0), vec3(2, 2, 2)));
    // No material was passed, and that null still takes an entry in the list.
    EXPECT_EQ(mesh->materials.Count(), 1u);
    mesh->AddSubset(box, Box3::GetBoundingSphere(box), nullptr, nullptr, nullptr);
    EXPECT_EQ(mesh->materials.Count(), 1u); // the same material is listed once
    EXPECT_EQ(mesh->Subsets()[1]->materialIndex, 0u);
    m_manager->DestroyMesh(mesh);
    // DestroyMesh also clears the caller's pointer.
    EXPECT_EQ(mesh, nullptr);
}

TEST_F(MeshTest, FileDataBuildsDeviceBuffersWithTheFilesBytes)
{
    MeshFileData file;
    file.materials.Add(String("Materials/Only"));
    MeshFileSubset& s = file.subsets[file.subsets.AddDefault()];
    s.materialIndex = 5; // past the list: the subset draws with no material
    MeshFileStream& stream = s.streams[s.streams.AddDefault()];
    stream.vertexType = kVERTTYPE_Mesh_Compact;
    stream.kind = VertexBuffer::kDynamic;
    stream.count = 4;
    // The step of 3 shares no factor with 256, so the wrapped byte values repeat only after 256
    // bytes and shifted data would not match.
    for (u32 i = 0; i < 4 * VertexFormats::Get(kVERTTYPE_Mesh_Compact)->Size(); ++i)
        stream.data.Add(u8(i * 3));
    s.indexCount = 6;
    for (u16 index : {0, 1, 2, 2, 1, 3})
    {
        // Each 16-bit index goes in low byte first, so 3 becomes 03 00 and the six indices take 12
        // bytes.
        s.indices.Add(u8(index));
        s.indices.Add(0);
    }
    for (u8 joint : {3, 17, 5})
        s.joints.Add(joint);
    s.maxJoint = 17;
    Mesh* mesh = m_manager->CreateMesh();
    ASSERT_TRUE(mesh->Build(file));
    const MeshSubset& subset = *mesh->Subsets()[0];
    EXPECT_EQ(subset.vertexStreams[0]->kind, VertexBuffer::kDynamic); // the kind is kept
    // Direct3D 9 does not allow dynamic usage in the managed pool, and it restores managed buffers
    // itself after a reset.
    EXPECT_EQ(subset.vertexStreams[0]->bufferObject->buffer->Pool(), D3DPOOL_MANAGED); // the buffer is static
    EXPECT_TRUE(SameVertices(subset.vertexStreams[0], stream.data));
    EXPECT_TRUE(SameIndices(subset.indexBuffer, s.indices));
    EXPECT_EQ(subset.maxJoint, 17);
    EXPECT_EQ(mesh->SubsetMaterial(subset), nullptr);
    EXPECT_EQ(subset.vertexDeclaration->StandardLayout(), s32(kVERTTYPE_Mesh_Compact));

    // A device reset leaves the loaded buffer, dynamic kind or not, with its vertices.
    Gfx::Core::Get().LoseDeviceAtNextPresent();
    // The loss requested above happens in this Present, so CheckDevice has to succeed before the
    // buffer is read again. The mesh is not rebuilt in between.
    m_manager->Present();
    ASSERT_TRUE(m_manager->CheckDevice());
    EXPECT_TRUE(SameVertices(subset.vertexStreams[0], stream.data));
    m_manager->DestroyMesh(mesh);
}
TEST_F(MeshTest, ALoadedMeshWritesBackTheFileItCameFromAndCountsItsMemory)
{
    MeshFileData file;
    file.materials.Add(String("Materials/Stone"));
    file.mipConstantUV0 = 0.25f;
    file.positionRange[4] = 3.0f;
    file.maxJoint = 17;
    file.maxBlendShape = 0;
    MeshFileSubset& quad = file.subsets[file.subsets.AddDefault()];
    MeshFileStream& stream = quad.streams[quad.streams.AddDefault()];
    stream.vertexType = kVERTTYPE_Mesh_Compact;
    stream.count = 4;
    for (u32 i = 0; i < 4 * VertexFormats::Get(kVERTTYPE_Mesh_Compact)->Size(); ++i)
        stream.data.Add(u8(i * 5));
    quad.is32 = 1;
    quad.indexCount = 6;
    // Each index is split into four bytes, lowest first: 3 becomes 03 00 00 00, and six indices
    // give 24 bytes.
    for (u32 index : {0u, 1u, 2u, 2u, 1u, 3u})
        for (u32 b = 0; b < 4; ++b)
            quad.indices.Add(u8(index >> (8 * b)));
    quad.sphere[3] = 2.0f;
    quad.box[3] = 1.0f;
    quad.depthBias = -3;
    quad.reserved16[1] = 0xBEEF;
    for (u8 joint : {3, 17, 5})
        quad.joints.Add(joint);
    quad.maxJoint = 17;
    Array<u8>& target = quad.blendShapeTargets[quad.blendShapeTargets.AddDefault()];
    for (u32 i = 0; i < MeshFileData::kBlendShapeRecordSize; ++i)
        target.Add(u8(i));
    quad.blendShapeTargetKeys.Add(9);
    quad.blendShapeKey = 4;
    quad.name = String("Quad");

    // This platform's files only: a big-endian file's blend-shape records are read as they stand
    // and converted again when written.
    {
        const bool bigEndian = false;
        Array<u8> original;
        MeshFile::Write(file, bigEndian, original);
        MeshFileData read;
        // original is left unchanged after this, as it is both the input here and the expected
        // result below.
        ASSERT_TRUE(MeshFile::Read(original.Data(), original.Count(), read, MeshBytes::Borrow));
        Mesh* mesh = m_manager->CreateMesh();
        ASSERT_TRUE(mesh->Build(read));
        MeshFileData back;
        // back starts empty, so whatever reaches the second file has to come from the mesh.
        ASSERT_TRUE(mesh->ToFile(back));
        Array<u8> written;
        MeshFile::Write(back, bigEndian, written);
        // Sizes must agree first, because memcmp reads original.Count() bytes from both arrays.
        ASSERT_EQ(written.Count(), original.Count());
        EXPECT_EQ(std::memcmp(written.Data(), original.Data(), original.Count()), 0);

        // Records, one material, the stream with its elements and device bytes, the 32-bit
        // indices, the joints and one blend-shape target of one record.
        const VertexLayout* layout = VertexFormats::Get(kVERTTYPE_Mesh_Compact);
        // The element count, vertex size and blend-shape record size are looked up, so the sum
        // follows a change of format. The fixed terms, with 6 * 4 = 24 for the indices and 3 for
        // the one-byte joints, add up to 765.
        const u32 expected = 132 + 448 + 136 + 16 * layout->Elements().Count() + 16 + 4 * layout->Size() + 6 * 4 +
                             3 + 6 + MeshFileData::kBlendShapeRecordSize;
        EXPECT_EQ(mesh->GetMemorySize(), expected);
        m_manager->DestroyMesh(mesh);
    }
}
} // namespace
