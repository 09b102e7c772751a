/*
 * Builds one mesh of three different subsets, writes it in both byte orders and reads it back,
 * copying the vertex and index bytes or borrowing them from the file. A second test spoils or cuts
 * the little-endian file and expects each read to fail. VertexFormats::Init must run before the
 * mesh is built, because the subsets take their vertex sizes from it. The corruption offsets are
 * worked out from the built mesh's material names and first subset, so changing those means
 * changing the offsets.
 */
#include "render/records/MeshFile.h"

#include "render/records/GraphicsEnums.h"
#include "render/records/VertexFormats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// The same count and seed always give the same bytes, and other seeds give other ones. Seed 1
// starts with 17 >> 1 = 8, then (131 + 17) >> 1 = 74, then (262 + 17) >> 1 = 139.
void FillPattern(Array<u8>& bytes, u32 count, u32 seed)
{
    bytes.Resize(count);
    for (u32 i = 0; i < count; ++i)
        bytes[i] = u8((i * 131 + seed * 17) >> 1);
}

// Makes a subset with a single stream whose bytes are pattern, not real positions or vertex
// numbers; the tests compare them only as bytes. `seed` must differ between subsets, or mixed-up
// subsets would go unnoticed.
MeshFileSubset Subset(u8 vertexType, u32 vertices, u32 indices, bool is32, u32 seed)
{
    MeshFileSubset s;
    MeshFileStream* stream = &s.streams[s.streams.AddDefault()];
    stream->count = vertices;
    stream->vertexType = vertexType;
    FillPattern(stream->data, vertices * VertexFormats::Get(vertexType)->Size(), seed);
    s.is32 = is32 ? 1 : 0;
    s.indexCount = indices;
    // 36 short indices take 72 bytes and 6 long ones take 24. The seed is one higher so that index
    // bytes differ from vertex bytes.
    FillPattern(s.indices, indices * (is32 ? 4 : 2), seed + 1);
    for (u32 i = 0; i < 4; ++i)
        s.sphere[i] = float(seed + i);
    for (u32 i = 0; i < 6; ++i)
        s.box[i] = float(i) - 3.0f;
    return s;
}

// A Position3D cube, a Mesh_Compact quad with 32-bit indices, and a skinned subset with joints
// (3, 17, 5), two blend-shape targets and a 300-character name.
MeshFileData BuiltMesh()
{
    MeshFileData mesh;
    mesh.materials.Add(String("Materials/Stone"));
    mesh.materials.Add(String("Materials/Skin"));
    mesh.mipConstantUV0 = 0.5f;
    mesh.positionRange[3] = 4.0f;
    mesh.subsets.Add(Subset(kVERTTYPE_Position3D, 24, 36, false, 1));
    mesh.subsets.Add(Subset(kVERTTYPE_Mesh_Compact, 4, 6, true, 2));
    MeshFileSubset skinned = Subset(kVERTTYPE_Skin_Compact, 3, 3, false, 3);
    skinned.materialIndex = 1;
    for (u8 joint : {3, 17, 5})
        skinned.joints.Add(joint);
    for (u32 t = 0; t < 2; ++t)
    {
        // The pointer is used only until the next AddDefault, which may move the array's elements.
        Array<u8>* target = &skinned.blendShapeTargets[skinned.blendShapeTargets.AddDefault()];
        // Target 0 gets one record with key 7 and target 1 gets two with key 8, so swapped targets
        // show up in both size and key.
        FillPattern(*target, MeshFileData::kBlendShapeRecordSize * (t + 1), 9 + t);
        skinned.blendShapeTargetKeys.Add(u16(7 + t));
    }
    skinned.blendShapeKey = 42;
    skinned.name = String(std::string(300, 'n').c_str());
    skinned.depthBias = -2;
    skinned.rigidSkinning = 1;
    skinned.reserved16[2] = 0xBEEF;
    mesh.subsets.Add(skinned);
    // Matches the highest of the joints 3, 17 and 5.
    mesh.maxJoint = 17;
    mesh.maxBlendShape = 1;
    return mesh;
}

std::vector<u8> Bytes(const MeshFileData& mesh, bool bigEndian)
{
    Array<u8> out;
    MeshFile::Write(mesh, bigEndian, out);
    return std::vector<u8>(out.begin(), out.end());
}

// Empty arrays count as equal without calling memcmp, which must not be given a null pointer even
// for zero bytes.
bool SameBytes(const Array<u8>& a, const Array<u8>& b)
{
    return a.Count() == b.Count() && (a.Count() == 0 || std::memcmp(a.Data(), b.Data(), a.Count()) == 0);
}

// Compares field by field, except the name, which reading shortens. An ASSERT in here leaves only
// this helper, so the caller carries on with the next subset.
void ExpectSameSubset(const MeshFileSubset& read, const MeshFileSubset& written, bool recordsAsWritten)
{
    EXPECT_EQ(read.materialIndex, written.materialIndex);
    // The counts must agree before the loop indexes both arrays; the same holds for the targets
    // below.
    ASSERT_EQ(read.streams.Count(), written.streams.Count());
    for (u32 i = 0; i < read.streams.Count(); ++i)
    {
        EXPECT_EQ(read.streams[i].count, written.streams[i].count);
        EXPECT_EQ(read.streams[i].vertexType, written.streams[i].vertexType);
        EXPECT_TRUE(SameBytes(read.streams[i].data, written.streams[i].data));
    }
    ASSERT_EQ(read.blendShapeTargets.Count(), written.blendShapeTargets.Count());
    for (u32 t = 0; t < read.blendShapeTargets.Count(); ++t)
    {
        EXPECT_EQ(read.blendShapeTargets[t].Count(), written.blendShapeTargets[t].Count());
        // For the big-endian file the caller passes false, and the targets are then compared by
        // size and key but not by content.
        if (recordsAsWritten)
        {
            EXPECT_TRUE(SameBytes(read.blendShapeTargets[t], written.blendShapeTargets[t]));
        }
        EXPECT_EQ(read.blendShapeTargetKeys[t], written.blendShapeTargetKeys[t]);
    }
    EXPECT_EQ(read.blendShapeKey, written.blendShapeKey);
    EXPECT_EQ(read.is32, written.is32);
    EXPECT_EQ(read.indexCount, written.indexCount);
    EXPECT_TRUE(SameBytes(read.indices, written.indices));
    EXPECT_TRUE(SameBytes(read.joints, written.joints));
    EXPECT_EQ(std::memcmp(read.sphere, written.sphere, sizeof(read.sphere)), 0);
    EXPECT_EQ(std::memcmp(read.box, written.box, sizeof(read.box)), 0);
    EXPECT_EQ(read.depthBias, written.depthBias);
    EXPECT_EQ(read.rigidSkinning, written.rigidSkinning);
    EXPECT_EQ(std::memcmp(read.reserved16, written.reserved16, sizeof(read.reserved16)), 0);
}

TEST(MeshFileTest, BothByteOrdersReadBackTheWrittenMesh)
{
    VertexFormats::Init();
    const MeshFileData mesh = BuiltMesh();
    for (bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian ? "platform 2" : "platform 0");
        const std::vector<u8> file = Bytes(mesh, bigEndian);
        MeshFileData read;
        ASSERT_TRUE(MeshFile::Read(file.data(), file.size(), read));
        EXPECT_EQ(std::memcmp(read.positionRange, mesh.positionRange, sizeof(read.positionRange)), 0);
        EXPECT_EQ(read.mipConstantUV0, 0.5f);
        ASSERT_EQ(read.materials.Count(), 2u);
        EXPECT_STREQ(read.materials[1].CStr(), "Materials/Skin");
        ASSERT_EQ(read.subsets.Count(), 3u);
        for (u32 i = 0; i < 3; ++i)
            ExpectSameSubset(read.subsets[i], mesh.subsets[i], !bigEndian);
        // BuiltMesh sets no joint maximum on its subsets. After the round trip a subset without
        // joints has -1 and the skinned one has the highest of its joints.
        EXPECT_EQ(read.subsets[0].maxJoint, -1);
        EXPECT_EQ(read.subsets[2].maxJoint, 17);
        // The 300-character name comes back cut to 255.
        EXPECT_EQ(read.subsets[2].name.Length(), 255u);
        EXPECT_EQ(read.maxJoint, 17);
        EXPECT_EQ(read.maxBlendShape, 1);

        // Borrowing leaves the vertex and index bytes in the file; written again, the record gives
        // what the copied one gives.
        MeshFileData borrowed;
        // A borrowed record points into `file`, which must stay alive and unchanged for as long as
        // the record is used.
        ASSERT_TRUE(MeshFile::Read(file.data(), file.size(), borrowed, MeshBytes::Borrow));
        for (u32 i = 0; i < 3; ++i)
        {
            const MeshFileSubset& subset = borrowed.subsets[i];
            const MeshFileSubset& copied = read.subsets[i];
            EXPECT_EQ(subset.indices.Count(), 0u);
            // Both ends are checked, so the whole index range lies inside the file before memcmp
            // reads it.
            ASSERT_GE(subset.IndexBytes(), file.data());
            ASSERT_LE(subset.IndexBytes() + subset.IndexByteCount(), file.data() + file.size());
            EXPECT_EQ(std::memcmp(subset.IndexBytes(), copied.indices.Data(), copied.indices.Count()), 0);
            for (u32 j = 0; j < subset.streams.Count(); ++j)
            {
                EXPECT_EQ(subset.streams[j].data.Count(), 0u);
                // This holds for the big-endian file too, so vertex bytes are kept there
                // unswapped, as are the index bytes above.
                EXPECT_EQ(std::memcmp(subset.streams[j].Bytes(), copied.streams[j].data.Data(),
                                      copied.streams[j].data.Count()),
                          0);
            }
        }
        EXPECT_EQ(Bytes(borrowed, bigEndian), Bytes(read, bigEndian));
    }
    // The two files have the same size and the same raw vertex data at the same place.
    const std::vector<u8> little = Bytes(mesh, false);
    const std::vector<u8> big = Bytes(mesh, true);
    ASSERT_EQ(little.size(), big.size());
    const Array<u8>& cube = mesh.subsets[0].streams[0].data;
    // Finds the cube's vertex bytes in the little-endian file; the big-endian file must hold the
    // same bytes at that offset.
    const auto at = std::search(little.begin(), little.end(), cube.begin(), cube.end()) - little.begin();
    EXPECT_EQ(std::memcmp(big.data() + at, cube.Data(), cube.Count()), 0);
    EXPECT_NE(little, big);
}

TEST(MeshFileTest, EveryCorruptVariantFailsCleanly)
{
    VertexFormats::Init();
    const MeshFileData mesh = BuiltMesh();
    const std::vector<u8> good = Bytes(mesh, false);
    // Offsets in the little-endian file of the built mesh.
    constexpr std::size_t kVersion = 4, kMaterialsTag = 4 + 4 + 16 + 24 + 24 + 8, kMaterialCount = kMaterialsTag + 4;
    // The materials tag is at 80 and its count at 84. Each name takes a 4-byte length, its
    // characters and one more byte, so the subset count is at 84 + 4 + 20 + 19 = 127, the first
    // stream count at 139 and the first stream at 143.
    const std::size_t subsetCount = kMaterialCount + 4 + (4 + 16) + (4 + 15);
    const std::size_t firstStreamCount = subsetCount + 4 + 8;
    const std::size_t firstStream = firstStreamCount + 4;
    // Overwrites four bytes with a little-endian word, so it fits only the little-endian file.
    const auto put = [](std::vector<u8>& b, std::size_t at, u32 v) {
        for (int i = 0; i < 4; ++i)
            b[at + std::size_t(i)] = u8(v >> (8 * i));
    };
    struct Case
    {
        const char* name;
        std::function<void(std::vector<u8>&)> spoil;
    };
    // The huge counts promise far more data than the file has. Some would also wrap in 32-bit
    // arithmetic: 0x40000000 elements of four bytes come to 2^32, which is 0. The vertex count is
    // at 147 and the type byte at 152, where 0xFF is -1 as a signed byte.
    const Case cases[] = {
        {"version 1", [&](std::vector<u8>& b) { put(b, kVersion, 1); }},
        {"no mtrl", [&](std::vector<u8>& b) { put(b, kMaterialsTag, 0x6D74726D); }},
        {"huge material count", [&](std::vector<u8>& b) { put(b, kMaterialCount, 0xFFFFFFFF); }},
        {"huge subset count", [&](std::vector<u8>& b) { put(b, subsetCount, 0x7FFFFFFF); }},
        {"huge stream count", [&](std::vector<u8>& b) { put(b, firstStreamCount, 0x40000000); }},
        {"huge vertex count", [&](std::vector<u8>& b) { put(b, firstStream + 4, 0x10000000); }},
        {"vertex type 200", [&](std::vector<u8>& b) { b[firstStream + 9] = 200; }},
        {"vertex type -1", [&](std::vector<u8>& b) { b[firstStream + 9] = 0xFF; }},
        {"truncated DXVB", [&](std::vector<u8>& b) { b.resize(firstStream + 10 + 100); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case spoils a fresh copy, so one fault is tested at a time.
        std::vector<u8> bad = good;
        c.spoil(bad);
        for (MeshBytes mode : {MeshBytes::Copy, MeshBytes::Borrow})
        {
            MeshFileData read;
            EXPECT_FALSE(MeshFile::Read(bad.data(), bad.size(), read, mode));
        }
    }
    // Every proper prefix of a good file fails; the whole file reads.
    for (std::size_t length = 0; length < good.size(); ++length)
    {
        MeshFileData read;
        ASSERT_FALSE(MeshFile::Read(good.data(), length, read)) << length;
    }
    MeshFileData read;
    EXPECT_TRUE(MeshFile::Read(good.data(), good.size(), read));
    // Depth bias -2 is stored sign-extended.
    const std::size_t tail = good.size() - 4 - (8 + 6 + 4);
    // The skinned subset is the last one, so its depth bias lies a fixed 22 bytes before the end
    // of the file. It is copied out because that offset need not be aligned.
    u32 stored;
    std::memcpy(&stored, good.data() + tail, 4);
    EXPECT_EQ(stored, 0xFFFFFFFEu);
}
} // namespace
