/*
 * Loads, writes and frees fur data held as two streams: a header of counts and settings, and a
 * data block of bulk lists. Loading walks both in step and points the subsets' lists into the
 * block instead of copying them. A position marker in the header after each list shows that the
 * two streams still agree. Write emits the fields in the order ReadFrom takes them, so a change to
 * one needs its match in the other. Ownership hangs on dataBlock: while it is null, Release treats
 * the lists as the subsets' own allocations, otherwise it returns the block as a whole.
 */
#include "terrain/fur/FurData.h"

#include "core/Memory.h"
#include "resources/File.h"
#include "resources/MemFile.h"
#include "terrain/TerrainStream.h"

#include <cstring>
#include <new>

namespace
{
// Fewest header bytes a subset record and a layer record take: a count beyond what the bytes
// left allow is refused before a table is sized for it.
constexpr u64 kSubsetHeaderBytes = 4 + 4 + 4 + 16 + 4 + 4 + 4;
constexpr u64 kLayerHeaderBytes = 4 + 92 + 1 + 4;

u32 RoundUpTo(u32 value, u32 unit)
{
    // Rounds up to a whole number of units: with a unit of 65536, 65536 stays as it is and 65537
    // becomes 131072.
    return u32((u64(value) + unit - 1) / unit * unit);
}

// Places a list of `size` bytes at the block position rounded up to 128 (as an address), moves
// the position past it and checks the marker that follows in the header.
bool PlaceFurList(MemFile& block, TerrainReader& in, u64 size, u8*& list, const char*& why)
{
    const uptr base = uptr(block.GetData());
    // The address is rounded, not the offset, so this agrees with the writer's padding only when
    // the block itself starts on a 128-byte boundary. With such a base, a position of 300 and a
    // size of 48 give a list at offset 384, and the marker must then read 432.
    const uptr at = (base + uptr(block.Tell()) + FurData::kListAlignment - 1) & ~uptr(FurData::kListAlignment - 1);
    const u64 offset = u64(at - base);
    // The offset is tested first because rounding up can pass the end of the block, and the
    // unsigned subtraction would then wrap.
    if (offset > u64(block.GetSize()) || size > u64(block.GetSize()) - offset)
        return why = "list past the data block", false;
    block.Seek(s64(offset + size), 0);
    list = reinterpret_cast<u8*>(at);
    u32 marker = 0;
    if (!in.U32(marker))
        return why = "short header", false;
    if (u64(marker) != offset + size)
        return why = "position marker differs", false;
    return true;
}

void PadFurData(File* data, TerrainWriter& bulk)
{
    static const u8 kZeros[FurData::kListAlignment] = {};
    const s64 position = data->Tell();
    // The outer remainder turns a full 128 into 0: position 300 gets 84 zero bytes and ends at
    // 384, while position 256 gets none. The result stays below 128, so kZeros always holds
    // enough.
    const u32 pad = u32((FurData::kListAlignment - u64(position) % FurData::kListAlignment) % FurData::kListAlignment);
    bulk.Bytes(kZeros, pad);
}

// 16-bit values (and single bytes) from a packed record, each written in the target's order.
void WriteFurValues16(TerrainWriter& bulk, const u8* record, u32 first, u32 count)
{
    for (u32 i = 0; i < count; ++i)
    {
        u16 value = 0;
        std::memcpy(&value, record + first + 2 * i, 2);
        bulk.U16(value);
    }
}
} // namespace

FurData* FurData::Create()
{
    void* memory = Memory::AllocAligned(sizeof(FurData), 16, MemoryTag::TitleMisc);
    return memory ? new (memory) FurData() : nullptr;
}

void FurData::Destroy(FurData* fur)
{
    if (fur == nullptr)
        return;
    fur->Release();
    fur->~FurData();
    Memory::Free(fur);
}

u8* FurData::AllocateBlock(u32 size, u32& roundedSize)
{
    // A size of 0 counts as 1, so even an empty request gets one whole unit.
    roundedSize = RoundUpTo(size == 0 ? 1 : size, kBlockGranularity);
    return static_cast<u8*>(Memory::AllocPages(roundedSize, MemoryTag::PhysicsRuntime));
}

void FurData::FreeBlock(void* block, u32 size)
{
    // Rounds the same way as AllocateBlock, so both the requested size and the rounded one free
    // the same pages: 70000 and 131072 each give 131072.
    Memory::FreePages(block, RoundUpTo(size == 0 ? 1 : size, kBlockGranularity), MemoryTag::PhysicsRuntime);
}

void FurData::Release()
{
    // The lists are freed one by one only when no block is held; pointers into a block are not
    // allocations of their own. This has to come before the subset table is freed, as the list
    // pointers are read from it.
    if (dataBlock != nullptr)
        FreeBlock(dataBlock, dataBlockSize);
    else if (subsets != nullptr)
        for (u32 i = 0; i < subsetCount; ++i)
        {
            Memory::SafeFree(subsets[i].points);
            Memory::SafeFree(subsets[i].elements);
            Memory::SafeFree(subsets[i].bytes);
        }
    dataBlock = nullptr;
    dataBlockSize = 0;
    Memory::SafeFree(subsets);
    Memory::SafeFree(layers);
    subsets = nullptr;
    layers = nullptr;
    // With the pointers null and the counts 0, a second Release finds nothing to free.
    subsetCount = layerCount = 0;
}

bool FurData::Load(File* header, File* data, TerrainRefNames& names, const char*& why)
{
    if (ReadFrom(header, data, names, why))
        return true;
    // The lists point into a block that stays the caller's: releasing the instance frees none.
    for (u32 i = 0; subsets != nullptr && i < subsetCount; ++i)
        subsets[i].points = subsets[i].elements = subsets[i].bytes = nullptr;
    return false;
}

bool FurData::ReadFrom(File* header, File* data, TerrainRefNames& names, const char*& why)
{
    MemFile* block = dynamic_cast<MemFile*>(data);
    // The cast also gives null for a null `data`, so callers need not test for it.
    if (block == nullptr || block->Tell() < 0)
        return why = "no data block", false;
    TerrainReader in(header);
    u32 leading = 0;
    // The first header word is read only to step over it; Write puts 0 there.
    if (!in.U32(leading) || !in.U32(firstSetting) || !in.F32(settings3[0]) || !in.F32(settings3[1]) ||
        !in.F32(settings3[2]) || !in.U32(subsetCount))
        return why = "short header", false;
    // The product is 64-bit, so a huge count cannot wrap past the test. At 40 bytes a subset, a
    // count of 3 needs at least 120 bytes left.
    if (subsetCount * kSubsetHeaderBytes > in.Left())
    {
        // The count goes back to 0 because there is no table yet, and GetMemorySize and Write
        // index the table by count without a null test.
        subsetCount = 0;
        return why = "subsets past the header", false;
    }
    // Room for at least one record is requested, so a count of 0 still gets a table and null means
    // only that memory ran out.
    subsets = static_cast<FurSubset*>(
        Memory::AllocAligned(sizeof(FurSubset) * (subsetCount ? subsetCount : 1), 16, MemoryTag::PhysicsRuntime));
    if (subsets == nullptr)
    {
        subsetCount = 0;
        return why = "out of memory", false;
    }
    // All records are constructed before the first is read. A failure halfway then leaves null
    // lists in the rest, and Load and Release can walk the whole table.
    for (u32 i = 0; i < subsetCount; ++i)
        new (&subsets[i]) FurSubset();
    for (u32 i = 0; i < subsetCount; ++i)
    {
        FurSubset& subset = subsets[i];
        if (!in.Bytes(subset.leading, 4) || !in.U32(subset.pointCount))
            return why = "short header", false;
        if (!PlaceFurList(*block, in, u64(subset.pointCount) * FurSubset::kPointSize, subset.points, why))
            return false;
        if (!in.U32(subset.elementCount) || !in.Bytes(subset.values, 16))
            return why = "short header", false;
        if (!PlaceFurList(*block, in, u64(subset.elementCount) * FurSubset::kElementSize, subset.elements, why))
            return false;
        if (!in.Bytes(subset.trailing, 4))
            return why = "short header", false;
        if (!PlaceFurList(*block, in, subset.ByteCount(), subset.bytes, why))
            return false;
    }

    if (!in.U32(layerCount))
        return why = "short header", false;
    if (layerCount * kLayerHeaderBytes > in.Left())
    {
        layerCount = 0;
        return why = "layers past the header", false;
    }
    layers = static_cast<FurLayerData*>(
        Memory::AllocAligned(sizeof(FurLayerData) * (layerCount ? layerCount : 1), 16, MemoryTag::PhysicsRuntime));
    if (layers == nullptr)
    {
        layerCount = 0;
        return why = "out of memory", false;
    }
    // Constructed up front as well, since the material reference below is assigned to an existing
    // object.
    for (u32 i = 0; i < layerCount; ++i)
        new (&layers[i]) FurLayerData();
    for (u32 i = 0; i < layerCount; ++i)
    {
        FurLayerData& layer = layers[i];
        u8 flagByte = 0;
        u32 material = RsHandle::kNone;
        if (!in.Bytes(layer.leading, 4) || !in.Bytes(layer.values, sizeof(layer.values)) || !in.U8(flagByte) ||
            !in.Ref(RsBuiltinType::Material, names, material))
            return why = "short layer", false;
        // Any nonzero byte counts as true, and Write stores it as 1.
        layer.flag = flagByte != 0;
        layer.material = RsRef<Material>(RsHandle(material));
    }
    if (!in.U8(flag) || !in.Bytes(settings4, sizeof(settings4)))
        return why = "short header", false;
    // Taken over only once everything has been read. Had an earlier step failed with dataBlock
    // set, Release would free pages that are still the caller's.
    dataBlock = const_cast<u8*>(block->GetData());
    dataBlockSize = u32(block->GetSize());
    return true;
}

bool FurData::Write(File* header, File* data, u32 platform, TerrainRefNames& names) const
{
    TerrainWriter out(header, platform);
    TerrainWriter bulk(data, platform);
    out.U32(0);
    out.U32(firstSetting);
    for (float value : settings3)
        out.F32(value);
    out.U32(subsetCount);
    for (u32 i = 0; i < subsetCount; ++i)
    {
        const FurSubset& subset = subsets[i];
        out.U16(subset.leading[0]);
        out.U16(subset.leading[1]);
        out.U32(subset.pointCount);
        PadFurData(data, bulk);
        for (u32 p = 0; p < subset.pointCount; ++p)
        {
            const u8* point = subset.points + u64(p) * FurSubset::kPointSize;
            // The record is written field by field so that each 16-bit value can be swapped while
            // single bytes keep their place: 3 values fill bytes 0 to 5, two bytes follow at 6 and
            // 7, and 8 values fill 8 to 23.
            WriteFurValues16(bulk, point, 0, 3);
            bulk.U8(point[6]);
            bulk.U8(point[7]);
            WriteFurValues16(bulk, point, 8, 8);
        }
        // The marker is the stream position after the list, padding included, which is what
        // PlaceFurList compares with its offset plus size.
        out.U32(u32(data->Tell()));

        out.U32(subset.elementCount);
        for (u32 value : subset.values)
            out.U32(value);
        PadFurData(data, bulk);
        for (u32 e = 0; e < subset.elementCount; ++e)
        {
            const u8* element = subset.elements + u64(e) * FurSubset::kElementSize;
            for (u32 k = 0; k < 16; ++k)
            {
                u16 value = 0;
                // Positions 3, 7 and 11 go out as 0 whatever the record in memory holds there.
                if (k != 3 && k != 7 && k != 11)
                    std::memcpy(&value, element + 2 * k, 2);
                bulk.U16(value);
            }
            bulk.Bytes(element + 32, 4);
        }
        out.U32(u32(data->Tell()));

        out.U16(subset.trailing[0]);
        out.U16(subset.trailing[1]);
        PadFurData(data, bulk);
        bulk.Bytes(subset.bytes, subset.ByteCount());
        out.U32(u32(data->Tell()));
    }
    // Pads the end of the stream too, so the data is a multiple of 128 bytes long.
    PadFurData(data, bulk);

    out.U32(layerCount);
    for (u32 i = 0; i < layerCount; ++i)
    {
        const FurLayerData& layer = layers[i];
        out.U16(layer.leading[0]);
        out.U16(layer.leading[1]);
        for (u32 value : layer.values)
            out.U32(value);
        out.U8(layer.flag ? 1 : 0);
        out.Ref(layer.material.GetWord(), names);
    }
    out.U8(flag);
    for (u32 value : settings4)
        out.U32(value);
    return out.Ok() && bulk.Ok();
}

u32 FurData::GetMemorySize() const
{
    // One layer and one subset with 10 points, 5 elements and 6 bytes give 60 + 112 + 48 + 240 +
    // 180 + 6 = 646. The size is computed from the counts, not from the block's rounded size.
    u32 size = 60 + 112 * layerCount;
    for (u32 i = 0; i < subsetCount; ++i)
        size += 48 + FurSubset::kPointSize * subsets[i].pointCount + FurSubset::kElementSize * subsets[i].elementCount +
                subsets[i].ByteCount();
    return size;
}
