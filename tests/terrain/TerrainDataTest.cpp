/*
 * Checks the two stored terrain forms, a tile's render data and a Wang tileset, by generating
 * bytes with TerrainDataWriter, loading them and writing them out again. A clean trip must give
 * back identical bytes, and big-endian output is also decoded value by value against the
 * description it came from. NameList takes the place of the resource system, turning names into
 * handles and back. The later tests damage counts, cut files short and make allocations fail, and
 * then compare the live bytes of two memory tags with those at the start.
 */
#include "terrain/RndTileData.h"
#include "terrain/TerrainStream.h"
#include "terrain/WangTileset.h"
#include "tools/TerrainDataWriter.h"

#include "core/Memory.h"
#include "resources/MemFile.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Handles are rows of a name list, so references survive a round trip without a resource system.
class NameList final : public TerrainRefNames
{
public:
    u32 Resolve(RsBuiltinType type, const char* name) override
    {
        (void)type;
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return u32(i << 4) | 1u;
        names.push_back(name);
        return u32((names.size() - 1) << 4) | 1u;
    }
    // A set bit 0 means the handle came from Resolve of this list; the row is not range checked.
    // The pointer is good until Resolve adds another name, since growing the vector may move its
    // strings.
    const char* NameOf(u32 handle) override { return (handle & 1) ? names[handle >> 4].c_str() : nullptr; }

    std::vector<std::string> names;
};

struct FileDeleter
{
    void operator()(File* f) const { delete f; }
};
using FilePtr = std::unique_ptr<File, FileDeleter>;

FilePtr View(const std::vector<u8>& bytes) { return FilePtr(MemFile::CreateView(bytes.data(), u32(bytes.size()), "t")); }

// `names` may stay null for a Wang tileset but is dereferenced for RndTileData. The choice has to
// be `if constexpr`, because the two Write methods take different arguments and the unused call
// would not compile.
template <class Writable>
std::vector<u8> WriteOut(const Writable& object, u32 platform, NameList* names = nullptr)
{
    FilePtr file(MemFile::CreateGrowable("out"));
    bool ok = false;
    if constexpr (std::is_same_v<Writable, RndTileData>)
        ok = object.Write(file.get(), platform, *names);
    else
        ok = object.Write(file.get(), platform);
    EXPECT_TRUE(ok);
    MemFile* memory = static_cast<MemFile*>(file.get());
    return std::vector<u8>(memory->GetData(), memory->GetData() + memory->GetSize());
}

u16 RampSample(s64 x, s64 z) { return u16(1000 + 3 * x + 5 * z); }

struct RndDeleter
{
    void operator()(RndTileData* d) const { RndTileData::Destroy(d); }
};
struct WangDeleter
{
    void operator()(WangTileset* s) const { WangTileset::Destroy(s); }
};
using RndPtr = std::unique_ptr<RndTileData, RndDeleter>;
using WangPtr = std::unique_ptr<WangTileset, WangDeleter>;

RndPtr ReadRnd(const std::vector<u8>& bytes, NameList& names, const char** why = nullptr)
{
    // The view ends with this function, and some callers pass bytes that end with their statement,
    // so the loaded object must not point into the file's memory.
    FilePtr file = View(bytes);
    const char* reason = nullptr;
    RndPtr data(RndTileData::Read(file.get(), names, reason));
    if (why)
        *why = reason;
    return data;
}

WangPtr ReadWang(const std::vector<u8>& bytes, const char** why = nullptr)
{
    FilePtr file = View(bytes);
    const char* reason = nullptr;
    WangPtr set(WangTileset::Read(file.get(), reason));
    if (why)
        *why = reason;
    return set;
}

// The numbers carry their position, so a swapped or skipped value shows up: tile 1, layer 1, cell
// 3 holds 1000 + 100 + 3 = 1103. Tile t has t + 1 points, which gives the tiles different lengths
// and makes a miscounted point list put the rest out of step.
TerrainDataWriter::WangTileset MakeWang(u32 tiles, u32 grid, u32 layers)
{
    TerrainDataWriter::WangTileset set;
    set.gridSize = grid;
    set.layerCount = layers;
    for (u32 t = 0; t < tiles; ++t)
    {
        TerrainDataWriter::WangTile tile;
        for (u32 e = 0; e < 4; ++e)
            tile.edges[e] = t * 4 + e;
        for (u32 l = 0; l < layers; ++l)
        {
            tile.layers.emplace_back();
            for (u32 k = 0; k < grid * grid; ++k)
                tile.layers.back().push_back(t * 1000 + l * 100 + k);
        }
        for (u32 p = 0; p < t + 1; ++p)
        {
            tile.points.push_back(0.125f * float(p));
            tile.points.push_back(1.0f - 0.25f * float(p));
        }
        tile.trailingValue = 0xC0DE0000u + t;
        set.tiles.push_back(tile);
    }
    return set;
}

// Reads values of a big-endian file back, for the target-2 writes.
struct BigEndianCursor
{
    const std::vector<u8>& bytes;
    size_t at = 0;
    u32 U32()
    {
        const u32 v = u32(bytes[at]) << 24 | u32(bytes[at + 1]) << 16 | u32(bytes[at + 2]) << 8 | bytes[at + 3];
        at += 4;
        return v;
    }
    u16 U16()
    {
        const u16 v = u16(bytes[at] << 8 | bytes[at + 1]);
        at += 2;
        return v;
    }
    float F32() { return std::bit_cast<float>(U32()); }
    // The stored length includes the terminator, so the text is one byte shorter while the cursor
    // moves by the full length. A length of 0 would wrap in the subtraction, so it must be at
    // least 1.
    std::string Name()
    {
        const u32 length = U32();
        std::string s(reinterpret_cast<const char*>(&bytes[at]), length - 1);
        at += length;
        return s;
    }
};

// Generate, load, write for this platform: the same bytes, and the same again after a second load.
TEST(TerrainDataTest, StoredFormsRoundTripByteForByte)
{
    const struct
    {
        u32 levels, blends, side;
    } tiles[] = {{3, 2, 64}, {0, 0, 0}, {1, 5, 8}, {6, 4, 512}};
    for (const auto& c : tiles)
    {
        SCOPED_TRACE(testing::Message() << "levels " << c.levels << " blends " << c.blends << " N " << c.side);
        const std::vector<u8> generated =
            TerrainDataWriter::Write(TerrainDataWriter::MakeTileRenderData(c.levels, c.blends, c.side, 2, 3, RampSample), false);
        NameList names;
        RndPtr data = ReadRnd(generated, names);
        ASSERT_TRUE(data);
        const std::vector<u8> written = WriteOut(*data, 0, &names);
        EXPECT_EQ(written, generated);
        RndPtr again = ReadRnd(written, names);
        ASSERT_TRUE(again);
        EXPECT_EQ(WriteOut(*again, 0, &names), generated);
        // For 3 levels, 2 blends and side 64 this is (21 * 8 + 192) * 4 + 94 = 1534 bytes; with no
        // levels, blends or side, 94 remain.
        EXPECT_EQ(data->MemoryFootprint(),
                  u32((QuadtreeNodeCount(c.levels) * (c.blends + 6) + 3 * c.side) * 4 + 94));
    }
    const struct
    {
        u32 tiles, grid, layers;
    } sets[] = {{3, 4, 2}, {0, 7, 3}, {2, 0, 0}, {1, 1, 5}};
    for (const auto& c : sets)
    {
        SCOPED_TRACE(testing::Message() << "wang " << c.tiles << " " << c.grid << " " << c.layers);
        const std::vector<u8> generated = TerrainDataWriter::Write(MakeWang(c.tiles, c.grid, c.layers), false);
        WangPtr set = ReadWang(generated);
        ASSERT_TRUE(set);
        EXPECT_EQ(WriteOut(*set, 0), generated);
        EXPECT_EQ(WriteOut(*ReadWang(WriteOut(*set, 0)), 0), generated);
    }
}

TEST(TerrainDataTest, BigEndianTargetsSwapEveryValue)
{
    const TerrainDataWriter::TileRenderData desc = TerrainDataWriter::MakeTileRenderData(2, 3, 16, 1, 1, RampSample);
    NameList names;
    RndPtr data = ReadRnd(TerrainDataWriter::Write(desc, false), names);
    ASSERT_TRUE(data);
    for (u32 platform : {1u, 2u, 3u})
    {
        const std::vector<u8> big = WriteOut(*data, platform, &names);
        // Platforms 1, 2 and 3 must all give these same bytes, so decoding one of them is enough.
        // That decoding compares with the description itself, which also catches an error that
        // writer and loader have in common.
        EXPECT_EQ(big, TerrainDataWriter::Write(desc, true));
        if (platform != 2)
            continue;
        BigEndianCursor in{big};
        EXPECT_EQ(in.U32(), 1u);
        EXPECT_EQ(in.U32(), desc.levelCount);
        EXPECT_EQ(in.F32(), desc.blendTexelRatio);
        EXPECT_EQ(in.Name(), desc.combinedBlend);
        EXPECT_EQ(in.Name(), desc.occlusion);
        EXPECT_EQ(in.Name(), "");
        ASSERT_EQ(in.U32(), desc.blends.size());
        for (const auto& blend : desc.blends)
        {
            EXPECT_EQ(in.Name(), blend.material);
            EXPECT_EQ(in.F32(), blend.diffuseExtent);
            EXPECT_EQ(big[in.at++], blend.autoProject);
            for (float r : blend.rotation)
                EXPECT_EQ(in.F32(), r);
        }
        for (u32 word : desc.nodeWords)
            EXPECT_EQ(in.U32(), word);
        EXPECT_EQ(in.U32(), RndTileData::kBorderTag);
        EXPECT_EQ(in.U32(), desc.side);
        for (u16 sample : desc.border)
            ASSERT_EQ(in.U16(), sample);
        // Ending exactly at the last byte shows that nothing extra was written.
        EXPECT_EQ(in.at, big.size());
    }

    const TerrainDataWriter::WangTileset wang = MakeWang(2, 3, 2);
    WangPtr set = ReadWang(TerrainDataWriter::Write(wang, false));
    ASSERT_TRUE(set);
    const std::vector<u8> big = WriteOut(*set, 2);
    BigEndianCursor in{big};
    EXPECT_EQ(in.U32(), 2u);
    EXPECT_EQ(in.U32(), 3u);
    EXPECT_EQ(in.U32(), 2u);
    for (const auto& tile : wang.tiles)
    {
        for (u32 edge : tile.edges)
            EXPECT_EQ(in.U32(), edge);
        for (const auto& grid : tile.layers)
            for (u32 value : grid)
                EXPECT_EQ(in.U32(), value);
        EXPECT_EQ(in.U32(), tile.points.size() / 2);
        for (float p : tile.points)
            EXPECT_EQ(in.F32(), p);
        EXPECT_EQ(in.U32(), tile.trailingValue);
    }
    EXPECT_EQ(in.at, big.size());
    // The big-endian write before this must have left the loaded set unswapped.
    EXPECT_EQ(WriteOut(*set, 0), TerrainDataWriter::Write(wang, false));
}

TEST(TerrainDataTest, EdgeCasesOfTheStoredForms)
{
    EXPECT_EQ(QuadtreeNodeCount(0), 0u);
    EXPECT_EQ(QuadtreeNodeCount(1), 1u);
    EXPECT_EQ(QuadtreeNodeCount(3), 21u);
    // The count is (4^n - 1) / 3. For 17 levels that is 5726623061, above the 32-bit limit; the
    // division here rounds down to the same number.
    EXPECT_EQ(QuadtreeNodeCount(17), (u64(1) << 34) / 3); // past 32 bits, not wrapped

    NameList names;
    {
        SCOPED_TRACE("LevelCount 3: 21 nodes, depth 2 index 5 is entry 10");
        TerrainDataWriter::TileRenderData desc = TerrainDataWriter::MakeTileRenderData(3, 1, 4, 0, 0, RampSample);
        // A stored node is six words, its slot count first, so word 1 is slot 0. Each node is
        // given its own entry number there, and depth 2 starts after 1 + 4 nodes, so index 5 lands
        // on entry 10.
        for (u32 n = 0; n < 21; ++n)
            desc.nodeWords[n * 6 + 1] = n;
        RndPtr data = ReadRnd(TerrainDataWriter::Write(desc, false), names);
        ASSERT_TRUE(data);
        ASSERT_NE(data->FindNode(2, 5), nullptr);
        EXPECT_EQ(data->FindNode(2, 5)->Slot(0), 10u);
        EXPECT_EQ(data->FindNode(3, 0), nullptr) << "deeper than the tree";
        EXPECT_EQ(data->FindNode(1, 4), nullptr) << "past the depth's four nodes";
    }
    {
        SCOPED_TRACE("N 0 reads nine border samples");
        TerrainDataWriter::TileRenderData desc = TerrainDataWriter::MakeTileRenderData(0, 0, 0, 0, 0, RampSample);
        // The border has 6 * N + 9 samples, so nine remain at side 0, and losing a single byte of
        // them must fail the load.
        ASSERT_EQ(desc.border.size(), 9u);
        std::vector<u8> bytes = TerrainDataWriter::Write(desc, false);
        RndPtr data = ReadRnd(bytes, names);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->BorderSamples.side, 0u);
        EXPECT_EQ(data->BorderSamples.sections[4][0], desc.border[0]);
        bytes.pop_back();
        EXPECT_FALSE(ReadRnd(bytes, names));
    }
    {
        SCOPED_TRACE("names of 259 and 260 characters, and the empty name");
        TerrainDataWriter::TileRenderData desc = TerrainDataWriter::MakeTileRenderData(1, 2, 2, 0, 0, RampSample);
        desc.blends[0].material = std::string(259, 'a');
        desc.blends[1].material = std::string(260, 'b');
        RndPtr data = ReadRnd(TerrainDataWriter::Write(desc, false), names);
        ASSERT_TRUE(data);
        // A loaded name keeps at most 259 characters: the first fits exactly and the second loses
        // its last one.
        EXPECT_EQ(names.NameOf(data->Blends[0].Material2.GetWord()), std::string(259, 'a'));
        EXPECT_EQ(names.NameOf(data->Blends[1].Material2.GetWord()), std::string(259, 'b'));
        // An empty name must not reach Resolve, which would have added it and answered a handle
        // with bit 0 set.
        EXPECT_EQ(data->Macro, 0xFFFFFFF0u);
        EXPECT_EQ(data->Blends[1].DiffuseExtent, 8.0f) << "the stream stays in step after a cut name";
    }
    {
        SCOPED_TRACE("Wang points quantise by truncation");
        TerrainDataWriter::WangTileset wang = MakeWang(1, 1, 1);
        wang.tiles[0].points = {1.0f, 0.5f, 0.0f, 0.75f};
        WangPtr set = ReadWang(TerrainDataWriter::Write(wang, false));
        ASSERT_TRUE(set);
        const u16* q = set->Tiles[0].QuantizedPoints;
        // Coordinates are scaled by 65535 and cut: 0.5 gives 32767.5 and is stored as 32767, where
        // rounding would give 32768; 0.75 gives 49151.25 and is stored as 49151.
        EXPECT_EQ(q[0], 65535);
        EXPECT_EQ(q[1], 32767);
        EXPECT_EQ(q[2], 0);
        EXPECT_EQ(q[3], 49151);
        EXPECT_EQ(set->MemoryFootprint(), 44u + 4 * (1 * 1 + 3 * 2 + 1));
        WangPtr empty = ReadWang(TerrainDataWriter::Write(MakeWang(0, 3, 3), false));
        ASSERT_TRUE(empty);
        EXPECT_EQ(empty->MemoryFootprint(), 0u);
    }
}

// Copies the value in host byte order, so it suits the little-endian files used here; `at` + 4
// must not pass the end.
void PatchU32(std::vector<u8>& bytes, size_t at, u32 value) { std::memcpy(&bytes[at], &value, 4); }

TEST(TerrainDataTest, WangLayersOfEmptyGridsAllocateNothing)
{
    // A few bytes of header claiming a million layers of 0 x 0 grids: they hold no data, so the
    // load must not allocate per layer, and the set still writes back as read.
    std::vector<u8> bytes = TerrainDataWriter::Write(MakeWang(1, 0, 0), false);
    // Offset 8 is the layer count, after the tile count and the grid size. A layer of a 0 x 0 grid
    // takes no bytes, so the file is still complete with the larger count.
    PatchU32(bytes, 8, 1000000);
    // Static, so that the hook, a lambda without captures, can reach it. The hook answers false
    // and so just counts; it is removed before the checks, which keeps the later write out of the
    // count.
    static u32 s_allocations;
    s_allocations = 0;
    Memory::SetFailHook([](size_t, MemoryTag tag) {
        s_allocations += tag == MemoryTag::AmbMesh ? 1 : 0;
        return false;
    });
    WangPtr set = ReadWang(bytes);
    Memory::SetFailHook(nullptr);
    ASSERT_TRUE(set);
    EXPECT_LT(s_allocations, 8u);
    EXPECT_EQ(set->Tiles[0].LayerCount, 1000000u);
    EXPECT_EQ(WriteOut(*set, 0), bytes);
}

// Bytes of tag Terrain and AmbMesh still allocated: a failed load must leave them as they were.
u64 TerrainBytesLive()
{
    return Memory::GetTagStats(MemoryTag::Terrain).bytes + Memory::GetTagStats(MemoryTag::AmbMesh).bytes;
}

TEST(TerrainDataTest, DamagedFilesFailCleanly)
{
    NameList names;
    const TerrainDataWriter::TileRenderData desc = TerrainDataWriter::MakeTileRenderData(2, 2, 8, 0, 0, RampSample);
    const std::vector<u8> good = TerrainDataWriter::Write(desc, false);
    const std::vector<u8> wang = TerrainDataWriter::Write(MakeWang(2, 2, 2), false);
    const u64 before = TerrainBytesLive();

    // Every truncation of both forms.
    for (size_t cut = 0; cut < good.size(); ++cut)
    {
        const char* why = nullptr;
        ASSERT_FALSE(ReadRnd(std::vector<u8>(good.begin(), good.begin() + long(cut)), names, &why)) << cut;
        ASSERT_NE(why, nullptr);
    }
    for (size_t cut = 0; cut < wang.size(); ++cut)
        ASSERT_FALSE(ReadWang(std::vector<u8>(wang.begin(), wang.begin() + long(cut)))) << cut;

    // Header fields: level count, blend count, border tag, N; Wang counts.
    const size_t levelAt = 4;
    // Three words come first, then two names of 14 and 18 bytes with their terminators and an
    // empty one, each behind a four-byte length: 12 + 18 + 22 + 5 = 57. Other names from the
    // generator would move this offset.
    const size_t blendCountAt = 12 + (4 + 14) + (4 + 18) + 5;
    // Counted from the end: 57 samples of two bytes, the side word and the tag itself.
    const size_t tagAt = good.size() - 4 - 4 - 2 * (6 * 8 + 9);
    // Each value asks for more than the file holds or breaks a fixed field. Five levels need 341
    // nodes where five are stored, a node count for 17 levels would wrap in 32 bits to a smaller
    // one, and side 9 needs 63 samples where 57 are left.
    const struct
    {
        const char* name;
        size_t at;
        u32 value;
    } damage[] = {{"LevelCount 40", levelAt, 40},         {"LevelCount 13", levelAt, 13},
                  {"LevelCount 17 wraps", levelAt, 17},   {"LevelCount 5 past the nodes", levelAt, 5},
                  {"blend count", blendCountAt, 0xFFFFFFFFu}, {"wrong tag", tagAt, 0x64353062},
                  {"N past the samples", tagAt + 4, 9},   {"N huge", tagAt + 4, 0x7FFFFFFFu}};
    for (const auto& d : damage)
    {
        SCOPED_TRACE(d.name);
        std::vector<u8> bad = good;
        PatchU32(bad, d.at, d.value);
        const char* why = nullptr;
        EXPECT_FALSE(ReadRnd(bad, names, &why));
        EXPECT_NE(why, nullptr);
    }
    // The first three are the header counts. The last is the point count of tile 0, after 12
    // header bytes, 16 of edges and 32 of layer cells, at offset 60. The value written,
    // 0x40000000, becomes 0 when multiplied by 4 in 32 bits, so a size check done that way would
    // let it pass.
    for (size_t at : {0, 4, 8, 12 + 16 + 2 * 2 * 2 * 4})
    {
        std::vector<u8> bad = wang;
        PatchU32(bad, at, 0x40000000u);
        EXPECT_FALSE(ReadWang(bad)) << "count at " << at;
    }

    // The loaders' k-th allocation fails, for every k until both loads get through.
    static int s_countdown;
    // The tag test comes first, so allocations with other tags do not use up the countdown. It
    // passes zero once, so one allocation fails per load and the later ones go through.
    Memory::SetFailHook([](size_t, MemoryTag tag) {
        return (tag == MemoryTag::Terrain || tag == MemoryTag::AmbMesh) && --s_countdown == 0;
    });
    for (int k = 1; k < 64; ++k)
    {
        s_countdown = k;
        RndPtr data = ReadRnd(good, names);
        s_countdown = k;
        WangPtr set = ReadWang(wang);
        // Once k exceeds the number of allocations a load makes, nothing fails and it succeeds.
        // Both objects are freed at the end of each round, so the final comparison sees what
        // failed loads left behind.
        if (data && set && k > 8)
            break;
    }
    Memory::SetFailHook(nullptr);
    EXPECT_EQ(TerrainBytesLive(), before);
}
} // namespace
