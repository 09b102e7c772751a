/*
 * Takes quad tiles from bytes to device buffers and back. TerrainDataWriter makes the header and
 * data bytes, Load turns them into a tile, and Save writes the tile out again for a byte by byte
 * comparison. The other tests cover tiles without buffers and damaged input, where Load must
 * return null. LiveBuffers, compared before and after, shows whether a tile or a failed load left
 * a buffer on the device.
 */
#include "terrain/QuadTileData.h"
#include "terrain/TerrainStream.h"
#include "tools/TerrainDataWriter.h"

#include "render/records/IndexBuffer.h"
#include "render/records/VertexBuffer.h"
#include "resources/MemFile.h"
#include "tests/render/device_d3d9/ManagerTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
class QuadTileNames final : public TerrainRefNames
{
public:
    u32 Resolve(RsBuiltinType, const char* name) override
    {
        names.emplace_back(name);
        // The index sits above the low four bits and bit 0 marks a valid handle: the first name
        // gets 0x1, the second 0x11. NameOf undoes this and gives null for an even handle such as
        // 0xFFFFFFF0.
        return u32((names.size() - 1) << 4) | 1u;
    }
    const char* NameOf(u32 handle) override { return (handle & 1) ? names[handle >> 4].c_str() : nullptr; }
    std::vector<std::string> names;
};

struct QuadFileDeleter
{
    void operator()(File* f) const { delete f; }
};
using QuadFile = std::unique_ptr<File, QuadFileDeleter>;

std::vector<u8> QuadBytes(File* file)
{
    // The cast is unchecked, so pass only files made by MemFile. The bytes are copied and outlive
    // the file.
    MemFile* memory = static_cast<MemFile*>(file);
    return std::vector<u8>(memory->GetData(), memory->GetData() + memory->GetSize());
}

class QuadTileDataTest : public ManagerTest
{
protected:
    void SetUp() override { CreateManager(64, 64); }

    // Returns null on failure, with the reason in `why` if asked for. A tile that is returned
    // belongs to the caller, who ends it with QuadTileData::Destroy.
    QuadTileData* Load(const std::vector<u8>& header, const std::vector<u8>& data, const char** why = nullptr)
    {
        QuadFile h(MemFile::CreateView(header.data(), u32(header.size()), "h"));
        QuadFile d(MemFile::CreateView(data.data(), u32(data.size()), "d"));
        const char* reason = nullptr;
        QuadTileData* tile = QuadTileData::Read(h.get(), d.get(), names, reason);
        if (why)
            *why = reason;
        return tile;
    }
    void Save(const QuadTileData& tile, u32 platform, std::vector<u8>& header, std::vector<u8>& data)
    {
        QuadFile h(MemFile::CreateGrowable("h"));
        QuadFile d(MemFile::CreateGrowable("d"));
        EXPECT_TRUE(tile.Write(h.get(), d.get(), platform, names));
        header = QuadBytes(h.get());
        data = QuadBytes(d.get());
    }
    u32 LiveBuffers() const
    {
        return m_manager->LiveVertexBuffers().Count() + m_manager->LiveIndexBuffers().Count();
    }

    QuadTileNames names;
};

TEST_F(QuadTileDataTest, RoundTripsThroughTheDeviceBuffers)
{
    const TerrainDataWriter::QuadTile source = TerrainDataWriter::MakeQuadTile(5, "macro_0_0");
    std::vector<u8> header, data;
    TerrainDataWriter::Write(source, false, header, data);
    const u32 before = LiveBuffers();
    QuadTileData* tile = Load(header, data);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(LiveBuffers(), before + 2);
    ASSERT_NE(tile->VertexDeclaration_, nullptr);
    // Five vertices a side make 25 vertices and 4 * 4 cells, at 6 indices each 96.
    EXPECT_EQ(tile->VertexBuffer->count, 25u);
    EXPECT_EQ(tile->IndexBuffer->count, 96u);
    EXPECT_EQ(tile->Bounds.max.x, 4.0f);
    EXPECT_EQ(tile->MemoryFootprint(), 68u + 25 * 16 + 16 * 3);

    std::vector<u8> header2, data2;
    Save(*tile, 0, header2, data2);
    EXPECT_EQ(header2, header);
    EXPECT_EQ(data2, data);

    // Big-endian target: the header's values swapped, the buffers' contents as the device holds them.
    std::vector<u8> bigHeader, bigData, wantHeader, wantData;
    Save(*tile, 2, bigHeader, bigData);
    TerrainDataWriter::Write(source, true, wantHeader, wantData);
    EXPECT_EQ(bigHeader, wantHeader);
    EXPECT_EQ(bigData, data);
    // Fixed byte values pin the byte order itself, which a comparison with the writer's output
    // alone would not.
    EXPECT_EQ(bigHeader[0], 0x51);
    EXPECT_EQ(bigHeader[3], 0x44);

    QuadTileData::Destroy(tile);
    EXPECT_EQ(LiveBuffers(), before);
}

TEST_F(QuadTileDataTest, BufferFlagAndEdgeRecordMeanNoBuffers)
{
    TerrainDataWriter::QuadTile source = TerrainDataWriter::MakeQuadTile(3, "");
    source.bufferFlag = 7;
    std::vector<u8> header, data;
    TerrainDataWriter::Write(source, false, header, data);
    QuadTileData* tile = Load(header, data);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->VertexBuffer, nullptr);
    EXPECT_EQ(tile->IndexBuffer, nullptr);
    EXPECT_EQ(tile->VertexDeclaration_, nullptr);
    EXPECT_EQ(tile->Texture, 0xFFFFFFF0u);
    // Without buffers the footprint is the 68 fixed bytes plus the extra ones: 68 + 12 = 80.
    tile->ExtraBytes = 12;
    EXPECT_EQ(tile->MemoryFootprint(), 80u);
    QuadTileData::Destroy(tile);

    // A tile with an edge record writes the flag and no chunks, and reads back without buffers.
    source.bufferFlag = 0;
    // With the flag at 0 the tile loads its buffers, so the empty data further down is due to the
    // edge record alone.
    TerrainDataWriter::Write(source, false, header, data);
    tile = Load(header, data);
    ASSERT_NE(tile, nullptr);
    tile->EdgeData = static_cast<QuadTileEdgeData*>(Memory::AllocAligned(sizeof(QuadTileEdgeData), 16, MemoryTag::Terrain));
    // AllocAligned returns raw memory, so the record has to be constructed in place.
    new (tile->EdgeData) QuadTileEdgeData();
    std::vector<u8> header2, data2;
    Save(*tile, 0, header2, data2);
    EXPECT_TRUE(data2.empty());
    QuadTileData::Destroy(tile);
    tile = Load(header2, data2);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->VertexBuffer, nullptr);
    QuadTileData::Destroy(tile);
}

TEST_F(QuadTileDataTest, DamagedTilesFailWithNothingLeftBehind)
{
    const TerrainDataWriter::QuadTile source = TerrainDataWriter::MakeQuadTile(4, "macro");
    std::vector<u8> header, data;
    TerrainDataWriter::Write(source, false, header, data);
    const u32 before = LiveBuffers();
    // Every proper prefix of the header must fail and give a reason, so each read has to notice
    // the end of the file.
    for (size_t cut = 0; cut < header.size(); ++cut)
    {
        const char* why = nullptr;
        EXPECT_EQ(Load(std::vector<u8>(header.begin(), header.begin() + long(cut)), data, &why), nullptr) << cut;
        EXPECT_NE(why, nullptr);
    }
    for (size_t cut : {size_t(0), data.size() / 2, data.size() - 1})
        EXPECT_EQ(Load(header, std::vector<u8>(data.begin(), data.begin() + long(cut))), nullptr) << cut;

    // Byte offsets into the header, each built on the one before: 38 for the tag, 55 for the
    // vertex type, 64 for the index count. A change to the header layout has to be followed here.
    const size_t tagAt = 4 + 24 + 4 + 6;
    const size_t typeAt = tagAt + 4 + 4 + 4 + 4 + 1;
    const size_t indexCountAt = typeAt + 1 + 4 + 4;
    // `word` entries replace four bytes, the others one. The vertex count is picked to overflow:
    // at 16 bytes a vertex, 0x10000000 * 16 is 2^32, which wraps to 0 in 32 bits and would pass a
    // plain size check.
    const struct
    {
        const char* name;
        size_t at;
        u32 value;
        bool word;
    } damage[] = {{"tile tag", tagAt, 0x79676465, true},
                  {"vertex type without layout", typeAt, 40, false},
                  {"vertex count past the block", tagAt + 12, 0x10000000, true},
                  {"index count past the block", indexCountAt, 0x7FFFFFFF, true},
                  {"index chunk tag", indexCountAt - 8, 0, true}};
    for (const auto& d : damage)
    {
        // A fresh copy for each case, so that one damage does not hide another.
        std::vector<u8> bad = header;
        // The offsets need not be multiples of four, so the word is copied in bytewise.
        if (d.word)
            std::memcpy(&bad[d.at], &d.value, 4);
        else
            bad[d.at] = u8(d.value);
        const char* why = nullptr;
        EXPECT_EQ(Load(bad, data, &why), nullptr) << d.name;
        EXPECT_NE(why, nullptr) << d.name;
    }
    // The index chunk follows the vertex chunk, so a failure there must also release whatever was
    // already made for the vertices.
    EXPECT_EQ(LiveBuffers(), before);
}
} // namespace
