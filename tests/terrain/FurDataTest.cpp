#include "terrain/fur/FurData.h"
#include "terrain/TerrainStream.h"
#include "terrain/fur/FurDataManager.h"

#include "core/Array.h"
#include "core/Memory.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsManager.h"
#include "resources/RsTypeDescriptor.h"
#include "tests/terrain/StoredFormFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
u8* FurList(u32 bytes, u8 seed)
{
    u8* list = static_cast<u8*>(Memory::AllocAligned(bytes ? bytes : 1, 16, MemoryTag::PhysicsRuntime));
    for (u32 i = 0; i < bytes; ++i)
        list[i] = u8(seed + i * 13);
    return list;
}

// An instance made in code: each subset owns its lists. The element values at positions 3, 7
// and 11 are not zero here, and the write must store them as 0.
FurData* MakeFur(const std::vector<u32>& counts, u32 layerCount)
{
    FurData* fur = FurData::Create();
    fur->firstSetting = 17;
    fur->settings3[1] = 2.5f;
    fur->settings4[3] = 0xA1B2C3D4u;
    fur->flag = 1;
    fur->subsetCount = u32(counts.size() / 3);
    fur->subsets = static_cast<FurSubset*>(
        Memory::AllocAligned(sizeof(FurSubset) * (fur->subsetCount + 1), 16, MemoryTag::PhysicsRuntime));
    for (u32 i = 0; i < fur->subsetCount; ++i)
    {
        FurSubset& subset = *new (&fur->subsets[i]) FurSubset();
        subset.leading[0] = u16(i + 1);
        subset.pointCount = counts[3 * i];
        subset.points = FurList(subset.pointCount * FurSubset::kPointSize, 1);
        subset.elementCount = counts[3 * i + 1];
        subset.values[2] = 99;
        subset.elements = FurList(subset.elementCount * FurSubset::kElementSize, 2);
        subset.trailing[1] = u16(counts[3 * i + 2]);
        subset.bytes = FurList(subset.ByteCount(), 3);
    }
    fur->layerCount = layerCount;
    fur->layers = static_cast<FurLayerData*>(
        Memory::AllocAligned(sizeof(FurLayerData) * (layerCount + 1), 16, MemoryTag::PhysicsRuntime));
    for (u32 i = 0; i < layerCount; ++i)
    {
        FurLayerData& layer = *new (&fur->layers[i]) FurLayerData();
        layer.leading[1] = 7;
        layer.values[22] = 0x3F800000u + i;
        layer.flag = true;
    }
    return fur;
}

class FurDataTest : public ::testing::Test
{
protected:
    const RsTypeDescriptor* Type() { return &Rs_BuiltinType(RsBuiltinType::FurData); }

    void Save(const FurData& fur, u32 platform, std::vector<u8>& header, std::vector<u8>& data)
    {
        StoredFile h(MemFile::CreateGrowable("h"));
        StoredFile d(MemFile::CreateGrowable("d"));
        EXPECT_TRUE(fur.Write(h.get(), d.get(), platform, names));
        header = StoredBytes(h.get());
        data = StoredBytes(d.get());
    }
    // As the resource system does it: the manager's block, the bytes read into it, the load, then
    // the block kept or freed.
    FurData* Load(const std::vector<u8>& header, const std::vector<u8>& data)
    {
        FurDataManager& manager = FurDataManager::Get();
        Array<RsBufferBlock> blocks(MemoryTag::RsrcSystem);
        RsEntryHeader entry{};
        manager.AllocateBuffers(0, entry, u32(data.size()), blocks);
        EXPECT_EQ(blocks.Count(), 1u);
        EXPECT_EQ(blocks[0].size % FurData::kBlockGranularity, 0u);
        if (!data.empty())
            std::memcpy(blocks[0].data, data.data(), data.size());
        StoredFile h(MemFile::CreateView(header.data(), u32(header.size()), "h"));
        StoredFile d(MemFile::CreateView(blocks[0].data, blocks[0].size, "d"));
        const char* why = nullptr;
        FurData* fur = FurData::Create();
        if (fur->Load(h.get(), d.get(), names, why))
        {
            manager.KeepBuffers(blocks);
            return fur;
        }
        FurData::Destroy(fur);
        manager.FreeBuffers(blocks);
        return nullptr;
    }
    static u64 PageBytes() { return Memory::GetTagStats(MemoryTag::PhysicsRuntime).bytes; }

    TableRefNames names;
};

TEST_F(FurDataTest, EmptyInstanceWritesItsSettingsAndNoData)
{
    FurData* fur = MakeFur({}, 0);
    std::vector<u8> header, data;
    Save(*fur, 0, header, data);
    EXPECT_TRUE(data.empty());
    ASSERT_EQ(header.size(), 4u + 4 + 12 + 4 + 4 + 1 + 16);
    u32 words[7];
    std::memcpy(words, header.data(), sizeof(words));
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 17u);
    EXPECT_EQ(words[5], 0u);  // subsets
    EXPECT_EQ(words[6], 0u);  // layers
    EXPECT_EQ(header[28], 1); // the flag
    EXPECT_EQ(header.back(), 0xA1);

    FurData* again = Load(header, data);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->settings3[1], 2.5f);
    EXPECT_EQ(again->settings4[3], 0xA1B2C3D4u);
    EXPECT_EQ(again->GetMemorySize(), 60u);
    FurData::Destroy(again);
    FurData::Destroy(fur);
}

// The lists are used in place, at 128-byte boundaries of the kept block, and write back
// identically; the element values at positions 3, 7 and 11 come back as 0.
TEST_F(FurDataTest, RoundTripKeepsTheListsInTheBlock)
{
    const u64 pagesBefore = PageBytes();
    FurData* fur = MakeFur({10, 4, 100, 3, 1, 5}, 2);
    std::vector<u8> header, data;
    Save(*fur, 0, header, data);
    FurData* loaded = Load(header, data);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->subsetCount, 2u);
    ASSERT_NE(loaded->dataBlock, nullptr);
    for (u32 i = 0; i < 2; ++i)
    {
        const FurSubset& a = fur->subsets[i];
        const FurSubset& b = loaded->subsets[i];
        for (const u8* list : {b.points, b.elements, b.bytes})
        {
            EXPECT_EQ(uptr(list) % FurData::kListAlignment, 0u);
            EXPECT_GE(list, loaded->dataBlock);
            EXPECT_LE(list, loaded->dataBlock + loaded->dataBlockSize);
        }
        EXPECT_EQ(b.leading[0], a.leading[0]);
        EXPECT_EQ(b.values[2], 99u);
        EXPECT_EQ(0, std::memcmp(a.points, b.points, a.pointCount * FurSubset::kPointSize));
        EXPECT_EQ(0, std::memcmp(a.bytes, b.bytes, a.ByteCount()));
        for (u32 e = 0; e < a.elementCount; ++e)
            for (u32 k = 0; k < 18; ++k)
            {
                u16 want = 0, got = 0;
                if (k != 3 && k != 7 && k != 11)
                    std::memcpy(&want, a.elements + e * FurSubset::kElementSize + 2 * k, 2);
                std::memcpy(&got, b.elements + e * FurSubset::kElementSize + 2 * k, 2);
                EXPECT_EQ(got, want) << e << " " << k;
            }
    }
    EXPECT_EQ(loaded->layers[1].values[22], 0x3F800001u);
    EXPECT_TRUE(loaded->layers[1].flag);
    EXPECT_FALSE(loaded->layers[1].material.IsValid());
    EXPECT_EQ(loaded->GetMemorySize(), 60u + 2 * 112 + (48 + 240 + 144 + 100) + (48 + 72 + 36 + 5));

    std::vector<u8> header2, data2;
    Save(*loaded, 0, header2, data2);
    EXPECT_EQ(header2, header);
    EXPECT_EQ(data2, data);

    // The big-endian targets swap every value of both streams.
    Save(*loaded, 3, header2, data2);
    ASSERT_EQ(header2.size(), header.size());
    ASSERT_EQ(data2.size(), data.size());
    EXPECT_EQ(header2[7], 17);
    EXPECT_EQ(data2[0], data[1]); // first point value, a 16-bit value
    EXPECT_EQ(data2[6], data[6]); // its bytes stay as they are
    FurData::Destroy(loaded);
    FurData::Destroy(fur);
    EXPECT_EQ(PageBytes(), pagesBefore);
}

TEST_F(FurDataTest, EmptySubsetStillWritesItsThreeMarkers)
{
    FurData* fur = MakeFur({1, 0, 0, 0, 0, 0}, 0);
    std::vector<u8> header, data;
    Save(*fur, 0, header, data);
    EXPECT_EQ(data.size(), 128u); // one point, then padding up to the next list
    // Subset 0 at byte 24: its point list ends at 24, its empty lists at the padded 128; subset
    // 1 (V = R = B = 0) writes all three markers at 128.
    struct Marker
    {
        size_t at;
        u32 value;
    };
    const Marker markers[] = {{32, 24}, {56, 128}, {64, 128}, {76, 128}, {100, 128}, {108, 128}};
    for (const Marker& m : markers)
    {
        u32 value = 0;
        std::memcpy(&value, header.data() + m.at, 4);
        EXPECT_EQ(value, m.value) << m.at;
    }
    FurData* loaded = Load(header, data);
    ASSERT_NE(loaded, nullptr);
    FurData::Destroy(loaded);
    FurData::Destroy(fur);
}

// A marker off by one, a cut header and a list past the block each fail the load and leave no
// instance and no pages behind.
TEST_F(FurDataTest, DamagedFormsFailWithoutLeavingPages)
{
    FurData* fur = MakeFur({10, 4, 100}, 1);
    std::vector<u8> header, data;
    Save(*fur, 0, header, data);
    FurData::Destroy(fur);
    const u64 pagesBefore = PageBytes();

    std::vector<u8> badMarker = header;
    badMarker[24 + 8] += 1;
    EXPECT_EQ(Load(badMarker, data), nullptr);
    for (size_t cut = 0; cut < header.size(); ++cut)
        ASSERT_EQ(Load(std::vector<u8>(header.begin(), header.begin() + std::ptrdiff_t(cut)), data), nullptr) << cut;
    std::vector<u8> hugeCount = header;
    const u32 points = 0x10000000u;
    std::memcpy(hugeCount.data() + 28, &points, 4);
    EXPECT_EQ(Load(hugeCount, data), nullptr);
    EXPECT_EQ(PageBytes(), pagesBefore);
}
} // namespace
