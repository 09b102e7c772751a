/*
 * Checks the stored form of AmbTileData by building a source tile, turning it into header and data
 * bytes with TerrainDataWriter, loading those, and comparing what the loaded tile writes with the
 * bytes expected. MakeBatch and MakeTile supply sources, while the fixture's Load and Save cross
 * between bytes and a live tile. Both use one name table, so a mesh handle made while loading
 * leads back to the same name when saving. Several tests compare counts of live vertex buffers or
 * tagged memory before and after, so they must destroy what they loaded before taking the last
 * count.
 */
#include "terrain/TerrainRsManagers.h"
#include "terrain/TerrainStream.h"
#include "terrain/ambient/AmbMeshBatch.h"
#include "terrain/ambient/AmbTileData.h"
#include "tools/TerrainDataWriter.h"

#include "core/Memory.h"
#include "render/records/VertexBuffer.h"
#include "resources/MemFile.h"
#include "tests/render/device_d3d9/ManagerTest.h"
#include "tests/terrain/StoredFormFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using TerrainDataWriter::AmbBatch;
using TerrainDataWriter::AmbBatchEntry;
using TerrainDataWriter::AmbKind;
using TerrainDataWriter::AmbMesh;
using TerrainDataWriter::AmbTile;

// Gives the tag's bytes lowest first, as they stand in a file written without byte swapping:
// 0x6D736864 becomes 64 68 73 6D.
std::vector<u8> TagBytes(u32 tag)
{
    return {u8(tag), u8(tag >> 8), u8(tag >> 16), u8(tag >> 24)};
}

// Each inner list becomes one entry, and each number in it a mesh given as an index into the
// tile's distinct list. The instances are shared out by integer division, so 4 instances over two
// meshes give 2 each. An empty list makes an entry without meshes and never reaches the division.
AmbBatch MakeBatch(u16 instances, bool vertices, std::vector<std::vector<s32>> entryMeshes)
{
    AmbBatch batch;
    batch.verticalExtent = 2.0f;
    batch.min[0] = -1.0f, batch.max[0] = 1.0f, batch.max[1] = 2.0f;
    batch.instanceCount = instances;
    for (const std::vector<s32>& meshes : entryMeshes)
    {
        AmbBatchEntry entry;
        entry.drawDistance = 40.0f, entry.fadeRange = 10.0f, entry.rangePair[0] = 0.25f, entry.rangePair[1] = 0.5f;
        for (s32 index : meshes)
            entry.meshes.push_back({u16(instances / meshes.size()), {0.5f, 1.5f}, index});
        batch.entries.push_back(entry);
    }
    batch.hasVertices = vertices;
    if (vertices)
    {
        batch.vertexCount = instances;
        // The buffer must hold exactly one vertex of the type's size per instance. The fill
        // pattern wraps at 256, which is enough to show bytes that are moved or swapped by
        // mistake.
        batch.vertices.resize(size_t(instances) * VertexFormats::Get(batch.vertexType)->Size());
        for (size_t i = 0; i < batch.vertices.size(); ++i)
            batch.vertices[i] = u8(i * 7);
    }
    return batch;
}

// Two plant kinds (the second with no mesh), three batches of which the middle one has no
// vertex buffer; the distinct list is in the order a write rebuilds it: none first, then each
// mesh at its first use.
AmbTile MakeTile()
{
    AmbTile tile;
    AmbKind grass;
    grass.definition = "grass.AmbDf";
    grass.hasDensityTexture = true;
    grass.densityTexture = "density.Txtr"; // read and dropped, so the write names none
    grass.densityChannel = 2;
    grass.densityScale = 0.75f;
    for (const char* mesh : {"grass_a", "grass_b"})
    {
        AmbMesh m;
        m.mesh = mesh;
        m.wind = 1;
        // The 24 words load as two instances of 12 words, so the last word of the second instance
        // is 0x01020304 times 24.
        for (u32 w = 0; w < 24; ++w)
            m.instanceWords.push_back(0x01020304u * (w + 1));
        // 65535 is the largest 16-bit index and would come back as -1 if it were read as a signed
        // value.
        m.indices = {0, 1, 2, 65535};
        grass.meshes.push_back(m);
    }
    tile.kinds.push_back(grass);
    AmbKind rocks;
    rocks.definition = "";
    rocks.densityScale = 2.0f;
    tile.kinds.push_back(rocks);
    tile.terrainScale[0] = 1.0f, tile.terrainScale[1] = 300.0f, tile.terrainScale[2] = 1.0f;
    tile.tile = "tile_3_4";
    tile.distinctMeshes = {"", "grass_a", "grass_b", "rock"};
    tile.gridWidth = 2, tile.gridHeight = 2;
    tile.cells = {0, -1, 1, 2};
    // Read in order, the batches first use index 1, then 2, then 3, which matches the distinct
    // list above. That is why a write, which rebuilds the list, can reproduce it exactly; the
    // later 2 and 1 are repeats and add nothing.
    tile.batches.push_back(MakeBatch(4, true, {{1, 2}, {}}));
    tile.batches.push_back(MakeBatch(2, false, {{2}}));
    tile.batches.push_back(MakeBatch(6, true, {{3}, {1}}));
    return tile;
}

// The device manager has to exist before any tile with vertices is loaded, since loading creates
// vertex buffers that the tests count through m_manager.
class AmbTileDataTest : public ManagerTest
{
protected:
    void SetUp() override { CreateManager(64, 64); }

    // Returns a tile the caller must destroy, or null after destroying the one that failed to
    // load. The reason is handed over in both cases and stays null if the load sets none.
    AmbTileData* Load(const std::vector<u8>& header, const std::vector<u8>& data, const char** why = nullptr)
    {
        StoredFile h(MemFile::CreateView(header.data(), u32(header.size()), "h"));
        StoredFile d(MemFile::CreateView(data.data(), u32(data.size()), "d"));
        const char* reason = nullptr;
        AmbTileData* tile = AmbTileData::Create();
        if (!tile->Load(h.get(), d.get(), names, reason))
        {
            AmbTileData::Destroy(tile);
            tile = nullptr;
        }
        if (why)
            *why = reason;
        return tile;
    }
    // Both vectors are replaced even when the write fails, so a test can measure how far a failing
    // write got.
    bool Save(const AmbTileData& tile, u32 platform, std::vector<u8>& header, std::vector<u8>& data)
    {
        StoredFile h(MemFile::CreateGrowable("h"));
        StoredFile d(MemFile::CreateGrowable("d"));
        const bool ok = tile.Write(h.get(), d.get(), platform, names);
        header = StoredBytes(h.get());
        data = StoredBytes(d.get());
        return ok;
    }
    u32 Handle(const char* name) { return names.Resolve(RsBuiltinType::Mesh, name); }

    TableRefNames names;
};

TEST_F(AmbTileDataTest, EmptyTileReadsAndWritesItsMinimalForm)
{
    AmbTile empty;
    empty.tile = "tile_0_0";
    empty.distinctMeshes = {""};
    std::vector<u8> header, data;
    TerrainDataWriter::Write(empty, false, header, data);
    // Without batches the data stream is nothing but the end tag.
    EXPECT_EQ(data, TagBytes(AmbMeshBatch::kTagEnd));

    AmbTileData* tile = Load(header, data);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->MeshData.Count(), 0u);
    ASSERT_EQ(tile->distinctMeshes.Count(), 1u);
    EXPECT_FALSE(tile->distinctMeshes[0].IsValid());
    EXPECT_EQ(tile->gridWidth, 0u);
    EXPECT_EQ(tile->GetMemorySize(0), 80u);
    std::vector<u8> header2, data2;
    EXPECT_TRUE(Save(*tile, 0, header2, data2));
    EXPECT_EQ(header2, header);
    EXPECT_EQ(data2, data);
    AmbTileData::Destroy(tile);
}

// The written form equals the source byte for byte in both byte orders: instance words, index
// lists, the null density texture, the kind without meshes, the batch without a buffer.
TEST_F(AmbTileDataTest, RoundTripsByteForByteInBothByteOrders)
{
    const AmbTile source = MakeTile();
    std::vector<u8> header, data;
    TerrainDataWriter::Write(source, false, header, data);
    const u32 before = m_manager->LiveVertexBuffers().Count();
    AmbTileData* tile = Load(header, data);
    ASSERT_NE(tile, nullptr);
    // Only the first and third batches carry vertices, so three batches add two buffers. The count
    // is relative because the manager may already hold some.
    EXPECT_EQ(m_manager->LiveVertexBuffers().Count(), before + 2);

    ASSERT_EQ(tile->MeshData.Count(), 2u);
    const AmbMeshData& grass = tile->MeshData[0];
    EXPECT_FALSE(grass.DensityTexture.IsValid());
    EXPECT_EQ(grass.DensityChannel, 2u);
    EXPECT_EQ(grass.NumMesh, 2u);
    EXPECT_TRUE(grass.HasWindResponse[1]);
    ASSERT_EQ(grass.instances[1].Count(), 2u);
    EXPECT_EQ(grass.instances[1][1].words[11], 0x01020304u * 24);
    EXPECT_EQ(grass.indices[0][3], 65535);
    EXPECT_FALSE(tile->MeshData[1].Definition.IsValid());

    ASSERT_EQ(tile->batches.Count(), 3u);
    EXPECT_NE(tile->batches[0]->vertexBuffer, nullptr);
    EXPECT_EQ(tile->batches[1]->vertexBuffer, nullptr); // its end tag was taken for the chunk's
    ASSERT_NE(tile->batches[2]->vertexBuffer, nullptr); // and the next batch still reads
    EXPECT_EQ(tile->batches[2]->vertexBuffer->count, 6u);
    EXPECT_EQ(tile->batches[2]->entries[0].meshes[0].GetWord(), Handle("rock"));
    EXPECT_EQ(tile->batches[0]->entries[0].meshes[1].GetWord(), Handle("grass_b"));
    EXPECT_EQ(tile->cells[3], 2);

    // The density texture is the one thing a load drops, so clearing its flag turns the source
    // into what the write should give.
    AmbTile expected = source;
    expected.kinds[0].hasDensityTexture = false;
    std::vector<u8> wantHeader, wantData;
    TerrainDataWriter::Write(expected, false, wantHeader, wantData);
    std::vector<u8> gotHeader, gotData;
    EXPECT_TRUE(Save(*tile, 0, gotHeader, gotData));
    EXPECT_EQ(gotHeader, wantHeader);
    EXPECT_EQ(gotData, wantData);
    // The writer's swapped form is compared with platform 2, and the form without swapping with
    // platform 0. Both saves come from the same loaded tile, which shows that a write leaves the
    // tile fit for another.
    TerrainDataWriter::Write(expected, true, wantHeader, wantData);
    EXPECT_TRUE(Save(*tile, 2, gotHeader, gotData));
    EXPECT_EQ(gotHeader, wantHeader);
    EXPECT_EQ(gotData, wantData);

    AmbTileData::Destroy(tile);
    EXPECT_EQ(m_manager->LiveVertexBuffers().Count(), before);
}

// The stored list is ignored: a mesh no batch draws is dropped, and a mesh used by several
// entries and batches is entered once, at its first use, after the leading none.
TEST_F(AmbTileDataTest, WriteRebuildsTheDistinctMeshList)
{
    AmbTile source;
    source.distinctMeshes = {"unused", "rock", "grass"};
    source.gridWidth = 2, source.gridHeight = 1;
    source.cells = {0, 1};
    source.batches.push_back(MakeBatch(2, true, {{2}, {1, 2}}));
    source.batches.push_back(MakeBatch(2, true, {{1}}));
    std::vector<u8> header, data;
    TerrainDataWriter::Write(source, false, header, data);
    AmbTileData* tile = Load(header, data);
    ASSERT_NE(tile, nullptr);

    AmbTile expected = source;
    // In the source, index 1 is rock and 2 is grass. Grass is drawn first, so it takes 1 after the
    // leading none, and rock takes 2; the entry {1, 2} therefore becomes {2, 1}, and "unused"
    // disappears.
    expected.distinctMeshes = {"", "grass", "rock"};
    expected.batches[0].entries[0].meshes[0].distinctIndex = 1;
    expected.batches[0].entries[1].meshes[0].distinctIndex = 2;
    expected.batches[0].entries[1].meshes[1].distinctIndex = 1;
    expected.batches[1].entries[0].meshes[0].distinctIndex = 2;
    std::vector<u8> wantHeader, wantData, gotHeader, gotData;
    TerrainDataWriter::Write(expected, false, wantHeader, wantData);
    EXPECT_TRUE(Save(*tile, 0, gotHeader, gotData));
    EXPECT_EQ(gotHeader, wantHeader);
    AmbTileData::Destroy(tile);
}

// A copy holds its own lists; assigning a kind to itself leaves it unchanged.
TEST_F(AmbTileDataTest, PlantKindCopiesHoldTheirOwnLists)
{
    const AmbTile source = MakeTile();
    std::vector<u8> header, data;
    TerrainDataWriter::Write(source, false, header, data);
    AmbTileData* tile = Load(header, data);
    ASSERT_NE(tile, nullptr);
    AmbMeshData copy(tile->MeshData[0]);
    // Going through a reference makes source and target the same object. An assignment that
    // released its old lists before copying would lose them here, so the counts and contents are
    // checked afterwards.
    AmbMeshData& self = copy;
    copy = self;
    ASSERT_EQ(copy.instances[1].Count(), 2u);
    // Different addresses show that the list itself was copied and not just the pointer to it.
    EXPECT_NE(copy.instances[1].Data(), tile->MeshData[0].instances[1].Data());
    EXPECT_EQ(copy.instances[1][1].words[11], 0x01020304u * 24);
    EXPECT_EQ(copy.indices[0].Count(), 4u);
    EXPECT_EQ(copy.Meshes[1].GetWord(), Handle("grass_b"));
    EXPECT_TRUE(copy.HasWindResponse[0]);
    AmbMeshData other;
    other = copy;
    EXPECT_EQ(other.indices[0][3], 65535);
    EXPECT_EQ(other.DensityScale, 0.75f);
    AmbTileData::Destroy(tile);
}

TEST_F(AmbTileDataTest, GridThatDisagreesWithItsCellsFailsToWrite)
{
    AmbTileData* tile = AmbTileData::Create();
    // A grid of 3 by 2 needs 6 cells, but the list holds 5.
    tile->gridWidth = 3, tile->gridHeight = 2;
    tile->cells.Resize(5);
    std::vector<u8> header, data;
    EXPECT_FALSE(Save(*tile, 0, header, data));
    // count, 'amdt', scale, tile reference, 'ambt', one distinct mesh (none), then the three counts
    EXPECT_EQ(header.size(), 4u + 4 + 12 + 5 + 4 + 4 + 5 + 12);
    AmbTileData::Destroy(tile);
}

// Bad indices name no mesh: -1 and one past the distinct list.
TEST_F(AmbTileDataTest, MeshIndexOutsideTheDistinctListIsNoMesh)
{
    AmbTile source;
    source.distinctMeshes = {"", "rock"};
    source.gridWidth = 1, source.gridHeight = 1;
    source.cells = {0};
    // The list has two names, so 0 and 1 are the valid indices: -1 lies below them, 2 is the first
    // past the end, and 1 still finds its mesh beside the two bad ones.
    source.batches.push_back(MakeBatch(3, true, {{-1, 2, 1}}));
    std::vector<u8> header, data;
    TerrainDataWriter::Write(source, false, header, data);
    AmbTileData* tile = Load(header, data);
    ASSERT_NE(tile, nullptr);
    const AmbMeshBatchEntry& entry = tile->batches[0]->entries[0];
    EXPECT_FALSE(entry.meshes[0].IsValid());
    EXPECT_FALSE(entry.meshes[1].IsValid());
    EXPECT_EQ(entry.meshes[2].GetWord(), Handle("rock"));
    AmbTileData::Destroy(tile);
}

// Every cut of a good file and every damaged tag fails, leaving no buffer and no memory behind.
TEST_F(AmbTileDataTest, DamagedFilesFailWithoutLeaks)
{
    const AmbTile source = MakeTile();
    std::vector<u8> header, data;
    TerrainDataWriter::Write(source, false, header, data);
    const u32 buffers = m_manager->LiveVertexBuffers().Count();
    // Buffers released by earlier work may still be waiting to be freed. Purging them first keeps
    // them out of the baseline; otherwise the purge at the end would free them too and the byte
    // counts would differ.
    m_manager->PurgeUnusedTextures();
    const u64 bytes = Memory::GetTagStats(MemoryTag::AmbMesh).bytes;
    // The data stream stays whole here, so each failure comes from the header alone. Lengths run
    // from 0 to one byte short of the full size.
    for (size_t cut = 0; cut < header.size(); ++cut)
    {
        const std::vector<u8> shorter(header.begin(), header.begin() + std::ptrdiff_t(cut));
        ASSERT_EQ(Load(shorter, data), nullptr) << cut;
    }
    const std::vector<u8> shortData(data.begin(), data.end() - 1);
    EXPECT_EQ(Load(header, shortData), nullptr);

    struct Damage
    {
        const char* what;
        void (*apply)(AmbTile& tile);
    };
    // Damage of this sort makes the whole tile fail, in contrast to the undrawable cases further
    // down, which spoil a single entry.
    const Damage damages[] = {
        {"four meshes in a kind", [](AmbTile& t) { t.kinds[0].meshes.resize(4, t.kinds[0].meshes[0]); }},
    };
    for (const Damage& damage : damages)
    {
        SCOPED_TRACE(damage.what);
        AmbTile bad = source;
        damage.apply(bad);
        std::vector<u8> h, d;
        TerrainDataWriter::Write(bad, false, h, d);
        EXPECT_EQ(Load(h, d), nullptr);
    }
    // A batch entry naming more meshes than its three slots, or a mesh past the distinct list,
    // is read over and kept undrawable; the tile and its other entries load.
    const struct
    {
        const char* what;
        void (*apply)(AmbTile& tile);
    } undrawable[] = {
        {"four meshes in an entry", [](AmbTile& t) { t.batches[0].entries[0].meshes.resize(4, t.batches[0].entries[0].meshes[0]); }},
        {"a mesh past the list", [](AmbTile& t) { t.batches[0].entries[0].meshes[0].distinctIndex = 7; }},
    };
    for (const auto& damage : undrawable)
    {
        SCOPED_TRACE(damage.what);
        AmbTile bad = source;
        damage.apply(bad);
        std::vector<u8> h, d;
        TerrainDataWriter::Write(bad, false, h, d);
        AmbTileData* tile = Load(h, d);
        ASSERT_NE(tile, nullptr);
        ASSERT_FALSE(tile->batches.IsEmpty());
        EXPECT_FALSE(tile->batches[0]->entries[0].drawable);
        // The second entry of this batch has no meshes at all and still counts as drawable, so the
        // flag marks a damaged entry, not an empty one.
        EXPECT_TRUE(tile->batches[0]->entries[1].drawable);
        AmbTileData::Destroy(tile);
    }
    const u32 tags[] = {0x6D736864, 0x616D6D64, 0x616D6474, 0x616D6274};
    for (u32 tag : tags)
    {
        std::vector<u8> bad = header;
        const std::vector<u8> pattern = TagBytes(tag);
        auto at = std::search(bad.begin(), bad.end(), pattern.begin(), pattern.end());
        // The search must have found the tag before the iterator is dereferenced. Flipping one bit
        // of the tag's first byte then spoils its value while the file keeps its length, so the
        // failure cannot come from a short read.
        ASSERT_NE(at, bad.end());
        *at ^= 0x20;
        EXPECT_EQ(Load(bad, data), nullptr) << std::hex << tag;
    }
    std::vector<u8> badEnd = header;
    // Changing the header's last byte also keeps the length, so here too it is the value that gets
    // refused.
    badEnd.back() ^= 1;
    EXPECT_EQ(Load(badEnd, data), nullptr);
    EXPECT_EQ(m_manager->LiveVertexBuffers().Count(), buffers);
    m_manager->PurgeUnusedTextures(); // released buffers are freed a frame later
    EXPECT_EQ(Memory::GetTagStats(MemoryTag::AmbMesh).bytes, bytes);
}

TEST_F(AmbTileDataTest, MemorySizeCountsBatchesByTarget)
{
    AmbTile source;
    source.distinctMeshes = {""};
    source.gridWidth = 1, source.gridHeight = 1;
    source.cells = {0};
    source.batches.push_back(MakeBatch(100, false, {}));
    std::vector<u8> header, data;
    TerrainDataWriter::Write(source, false, header, data);
    // The batch fails (no buffer) but the tile loads: only the closing tag decides.
    const u32 buffers = m_manager->LiveVertexBuffers().Count();
    AmbTileData* tile = Load(header, data);
    ASSERT_NE(tile, nullptr);
    // The two targets differ by 800 bytes, which is 8 for each of the 100 instances.
    EXPECT_EQ(tile->GetMemorySize(0), 2700u);
    EXPECT_EQ(tile->GetMemorySize(1), 1900u);
    const u64 bytes = Memory::GetTagStats(MemoryTag::AmbMesh).bytes;
    EXPECT_GT(bytes, 0u);
    AmbTileData::Destroy(tile);
    EXPECT_EQ(m_manager->LiveVertexBuffers().Count(), buffers);
}

// The manager refuses a damaged file with a null instance and loads a good one.
TEST_F(AmbTileDataTest, ManagerLoadsThroughTheTileReader)
{
    // Registration has to come first, as the descriptor's manager is read right after it.
    Terrain_RegisterTypes();
    const RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::AmbTileData);
    ASSERT_EQ(type->manager, &AmbMeshRsManager::Get());
    AmbTile source;
    source.distinctMeshes = {""};
    std::vector<u8> header, data;
    TerrainDataWriter::Write(source, false, header, data);
    StoredFile h(MemFile::CreateView(header.data(), u32(header.size()), "h"));
    StoredFile d(MemFile::CreateView(data.data(), u32(data.size()), "d"));
    RsEntryHeader entry{};
    void* tile = type->manager->Load(nullptr, type, entry, h.get(), d.get(), nullptr);
    ASSERT_NE(tile, nullptr);
    // The size equals that of the empty tile in the first test: a tile without kinds, cells or
    // batches takes 80 bytes by either route.
    EXPECT_EQ(type->manager->GetInstanceSize(type, tile), 80u);
    type->manager->Destroy(type, tile);
    // One missing header byte is enough for the manager to return null, so there is no instance to
    // destroy afterwards.
    StoredFile cut(MemFile::CreateView(header.data(), u32(header.size() - 1), "h"));
    EXPECT_EQ(type->manager->Load(nullptr, type, entry, cut.get(), d.get(), nullptr), nullptr);
}
} // namespace
