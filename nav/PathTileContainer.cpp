/*
 * Reads and writes a path-tile stream: a header, then the navigation data in two chunks, with a
 * tag before each part and one at the end. Read checks the header before it sizes any navigation
 * data from it, then hands the cursor to PathTileNavData for the low-level and the high-level
 * chunk in turn. A failure at any step marks the cursor failed and gives null. Write emits the
 * same fields in the same order, so a change to one side needs the matching change in the other.
 */
#include "nav/PathTileContainer.h"

#include "nav/PathTileNavData.h"
#include "world/BinaryCursor.h"

#include <cstring>

namespace
{
// Patch and node identities keep 12 bits for the tile number and 20 for the index.
constexpr u32 kMaxTileNumber = 0xFFFu;
constexpr u64 kMaxSquares = 1u << 20;
// Cell coordinates are 16-bit: a tile's cells along an axis must be indexable by them.
constexpr u32 kMaxCellsPerAxis = 32768;

bool ExpectTag(BinaryReadCursor& in, u32 tag)
{
    return in.U32() == tag && in.Ok();
}

// False when the name does not fit (it would otherwise name another resource).
bool ReadName(BinaryReadCursor& in, char (&out)[PathTileHeader::kNameCapacity])
{
    // One byte more than the field holds, so that an over-long name shows: 255 characters fit with
    // their terminator, while 256 give a kept count of 256 and are refused rather than cut.
    char name[PathTileHeader::kNameCapacity + 1];
    const u32 kept = in.String(name, sizeof(name));
    if (!in.Ok() || kept >= PathTileHeader::kNameCapacity)
        return false;
    std::memcpy(out, name, kept + 1);
    return true;
}

bool ReadHeader(BinaryReadCursor& in, PathTileHeader& header)
{
    if (!ExpectTag(in, PathTileContainer::kHeaderTag))
        return false;
    (void)in.U32(); // marker
    header.uniqueId = in.U32();
    header.tileX = s32(in.U32());
    header.tileZ = s32(in.U32());
    header.interior = in.U32() != 0;
    for (float& value : header.values)
        value = in.F32();
    header.cellsX = in.U32();
    header.cellsZ = in.U32();
    if (!in.Ok() || header.uniqueId > kMaxTileNumber || header.cellsX > kMaxCellsPerAxis ||
        header.cellsZ > kMaxCellsPerAxis ||
        u64(header.cellsX / PathTileNavData::kSquare) * (header.cellsZ / PathTileNavData::kSquare) > kMaxSquares)
        return false;
    return ReadName(in, header.terrainShape) && ReadName(in, header.heightField);
}
} // namespace

std::unique_ptr<PathTileNavData> PathTileContainer::Read(BinaryReadCursor& in, PathTileHeader& header)
{
    header = PathTileHeader();
    if (!ReadHeader(in, header) || !ExpectTag(in, kLowLevelTag))
    {
        in.Fail();
        return nullptr;
    }
    auto data = std::make_unique<PathTileNavData>(header.uniqueId, header.cellsX, header.cellsZ);
    if (!data->Read(in) || !ExpectTag(in, kHighLevelTag) || !data->ReadHLG(in) || !ExpectTag(in, kEndTag))
    {
        in.Fail();
        return nullptr;
    }
    return data;
}

void PathTileContainer::Write(BinaryWriteCursor& out, const PathTileHeader& header, const PathTileNavData& data)
{
    out.U32(kHeaderTag);
    // ReadHeader skips this word, so its value carries nothing back.
    out.U32(0xFFFFFFFFu);
    out.U32(header.uniqueId);
    out.S32(header.tileX);
    out.S32(header.tileZ);
    out.U32(header.interior ? 1u : 0u);
    for (float value : header.values)
        out.F32(value);
    out.U32(header.cellsX);
    out.U32(header.cellsZ);
    out.String(header.terrainShape);
    out.String(header.heightField);
    out.U32(kLowLevelTag);
    data.Write(out);
    out.U32(kHighLevelTag);
    data.WriteHLG(out);
    out.U32(kEndTag);
}
