/*
 * Parses a line-based tile description, turns its map characters into cell bytes and appends the
 * finished tile file to the output. The cells take a detour through the engine's own formats: they
 * are written as a chunk in memory, read into PathTileNavData, given crossings between squares,
 * and only then written by PathTileContainer. The file is read back before it is handed over, so
 * each failure leaves the output array as it was.
 */
#include "tools/PathTileText.h"

#include "nav/Patch.h"
#include "nav/PathTileContainer.h"
#include "nav/PathTileNavData.h"
#include "nav/TerrainGraph.h"
#include "world/BinaryCursor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace
{
bool IsBlockedCell(char c)
{
    return c == '#';
}

// The cell bytes of the whole tile, row after row.
std::vector<u8> TileCells(const std::vector<std::string>& rows, s32 width, s32 height)
{
    // Blocked cells are gathered first because every open cell is measured against all of them;
    // the work grows with open cells times blocked cells.
    std::vector<std::pair<s32, s32>> blocked;
    for (s32 z = 0; z < height; ++z)
        for (s32 x = 0; x < width; ++x)
            if (IsBlockedCell(rows[size_t(z)][size_t(x)]))
                blocked.push_back({x, z});
    std::vector<u8> cells(size_t(width) * size_t(height));
    for (s32 z = 0; z < height; ++z)
    {
        for (s32 x = 0; x < width; ++x)
        {
            const char c = rows[size_t(z)][size_t(x)];
            u8& cell = cells[size_t(z) * size_t(width) + size_t(x)];
            if (IsBlockedCell(c))
            {
                // The low five bits of an open cell never exceed 29, so 31 there cannot be
                // mistaken for a clearance.
                cell = 31;
                continue;
            }
            // Starts at the cap, which stays when no blocked cell is near enough. The larger axis
            // distance less one counts the free cells between: from (2, 3) to a blocked (5, 2)
            // that is max(3, 1) - 1 = 2, and a cell touching a blocked one gets 0.
            s32 clearance = 29;
            for (const auto& [bx, bz] : blocked)
                clearance = std::min(clearance, std::max(std::abs(bx - x), std::abs(bz - z)) - 1);
            // The class sits above the five clearance bits: 'C' with clearance 2 becomes 2 * 32 +
            // 2 = 66.
            const u8 groundClass = c == 'B' ? 1 : (c == 'C' ? 2 : (c == 'D' ? 3 : 0));
            cell = u8((groundClass << 5) | clearance);
        }
    }
    return cells;
}
// The crossings between every two neighbouring squares of the tile, numbered and priced; those
// into the neighbouring tiles come when the program rebuilds the region of a tile's border.
void BuildCrossings(PathTileNavData& data)
{
    // Each square looks only towards higher x and higher z, so a neighbouring pair is built once:
    // (0, 0) and (1, 0) are joined when (0, 0) is visited. Where the map has no square on that
    // side there is nothing to join.
    for (u32 i = 0; i < data.GetTerrainCount(); ++i)
    {
        TerrainPatch& patch = *data.GetTerrainPatch(i);
        for (u32 axis = 0; axis < 2; ++axis)
        {
            TerrainPatch* other = data.TerrainPatchAt(patch.GetGridX() + (axis == 0 ? 1 : 0),
                                                      patch.GetGridZ() + (axis == 1 ? 1 : 0));
            if (other)
                PathTileNavData::BuildTerrainBorder(patch, *other, axis == 0);
        }
    }
    // A square also receives crossings from its neighbours at lower x and z, which may come later
    // in the list. Numbering and costs therefore wait until every pair is built.
    for (u32 i = 0; i < data.GetTerrainCount(); ++i)
    {
        data.RenumberBorderNodes(*data.GetTerrainPatch(i));
        data.GetTerrainPatch(i)->RebuildCosts();
    }
}
} // namespace

// Keys may come in any order and a repeated one replaces the earlier value, but map must be last,
// since every line after it that is not empty is taken as a row.
bool PathTileText::Write(const std::string& text, Array<u8>& out, std::string& error)
{
    std::istringstream in(text);
    PathTileHeader header;
    bool haveTile = false;
    bool haveCells = false;
    std::string line;
    std::vector<std::string> rows;
    bool inMap = false;
    bool haveRegion = false;
    s64 region[4] = {}; // first cell x and z, width, height
    while (std::getline(in, line))
    {
        // Text with CR LF line ends leaves the '\r' in place, where it would count as one more
        // cell of a row.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Tested before the comment rule below, because a row may well begin with '#', a blocked
        // cell.
        if (inMap)
        {
            if (!line.empty())
                rows.push_back(line);
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        // Bad numbers are not reported here: the flag stays or becomes false, and the check after
        // the loop refuses the tile. The same goes for cells.
        if (key == "tile")
            haveTile = bool(fields >> header.tileX >> header.tileZ);
        else if (key == "unique")
        {
            if (!(fields >> header.uniqueId))
            {
                error = "unique needs a number: " + line;
                return false;
            }
        }
        else if (key == "cells")
            haveCells = bool(fields >> header.cellsX >> header.cellsZ);
        else if (key == "terrain" || key == "heightfield")
        {
            std::string name;
            fields >> name;
            char* target = key == "terrain" ? header.terrainShape : header.heightField;
            // The terminating zero is copied too, so the longest accepted name has kNameCapacity -
            // 1 characters.
            if (name.size() >= PathTileHeader::kNameCapacity)
            {
                error = "name too long: " + name;
                return false;
            }
            std::memcpy(target, name.c_str(), name.size() + 1);
        }
        else if (key == "map")
        {
            inMap = true;
            // Nothing after the key maps the whole tile; anything else must be the whole region.
            haveRegion = !(fields >> std::ws).eof();
            // Exactly four numbers are accepted: "map 32 0 64" lacks one and "map 32 0 64 64 5"
            // has text left over, and both are refused.
            if (haveRegion &&
                (!(fields >> region[0] >> region[1] >> region[2] >> region[3]) || !(fields >> std::ws).eof()))
            {
                error = "a map's region is its first cell x and z, width and height: " + line;
                return false;
            }
        }
        else
        {
            error = "unknown line: " + line;
            return false;
        }
    }
    if (!haveTile || !haveCells || header.cellsX == 0 || header.cellsZ == 0 || header.cellsX % 32 != 0 ||
        header.cellsZ % 32 != 0)
    {
        error = "a tile needs its coordinate and cell counts (multiples of 32)";
        return false;
    }
    if (!haveRegion)
    {
        region[0] = region[1] = 0;
        region[2] = header.cellsX;
        region[3] = header.cellsZ;
    }
    // Compared without adding: two huge values would overflow.
    const bool regionFits = region[0] >= 0 && region[1] >= 0 && region[2] >= 0 && region[3] >= 0 &&
                            region[0] <= s64(header.cellsX) && region[2] <= s64(header.cellsX) - region[0] &&
                            region[1] <= s64(header.cellsZ) && region[3] <= s64(header.cellsZ) - region[1];
    // On a tile 64 cells wide, a region from x = 32 may be 32 wide but not 64, since 64 exceeds 64
    // - 32.
    if (!regionFits || region[0] % 32 != 0 || region[1] % 32 != 0 || region[2] % 32 != 0 || region[3] % 32 != 0)
    {
        error = "the map's cells must be squares of 32 x 32 inside the tile";
        return false;
    }
    const s32 width = s32(region[2]);
    const s32 height = s32(region[3]);
    // TileCells indexes the rows without checking bounds, so the map's shape must be settled
    // before it is called.
    if (rows.size() != size_t(height) ||
        std::any_of(rows.begin(), rows.end(), [&](const std::string& r) { return r.size() != size_t(width); }))
    {
        error = "the map must have " + std::to_string(height) + " rows of " + std::to_string(width) + " cells";
        return false;
    }
    const std::vector<u8> cells = TileCells(rows, width, height);

    // The low-level chunk of every square, read into the navigation data that writes the file.
    Array<u8> chunk(MemoryTag::HLG);
    BinaryWriteCursor chunkOut(chunk, false);
    const u32 squaresX = u32(width / 32);
    const u32 squaresZ = u32(height / 32);
    // The chunk is a count of squares, then for each its grid column, grid row and cell bytes, and
    // last a count of meshes.
    chunkOut.U32(squaresX * squaresZ);
    for (u32 gz = 0; gz < squaresZ; ++gz)
    {
        for (u32 gx = 0; gx < squaresX; ++gx)
        {
            // Grid positions belong to the tile, not to the map: with a region from x = 64, the
            // map's second square is column 1 + 2 = 3.
            chunkOut.U32(gx + u32(region[0] / 32));
            chunkOut.U32(gz + u32(region[1] / 32));
            u8 square[TerrainGraph::kNodeCount];
            // Cuts one square out of the row-by-row map: with width 64, cell (3, 2) of the square
            // gx = 1, gz = 0 is at 2 * 64 + 32 + 3 = 163.
            for (u32 z = 0; z < 32; ++z)
                for (u32 x = 0; x < 32; ++x)
                    square[z * 32 + x] = cells[size_t(gz * 32 + z) * size_t(width) + gx * 32 + x];
            chunkOut.Bytes(square, sizeof(square));
        }
    }
    chunkOut.U32(0); // no navigation meshes
    PathTileNavData data(header.uniqueId, header.cellsX, header.cellsZ);
    BinaryReadCursor chunkIn(chunk.Data(), chunk.Count(), false);
    if (!data.Read(chunkIn))
    {
        error = "the navigation data refused the tile (tile number or grid too large?)";
        return false;
    }
    // Needs the patches that Read has just created, and must precede the container's Write for the
    // file to hold the crossings.
    BuildCrossings(data);
    Array<u8> file(MemoryTag::HLG);
    BinaryWriteCursor fileOut(file, false);
    PathTileContainer::Write(fileOut, header, data);
    // What the loader would refuse is not written (a tile number beyond 12 bits, say).
    BinaryReadCursor check(file.Data(), file.Count(), false);
    // Bytes left over after reading count as a failure as well, not only a refused tile.
    PathTileHeader checked;
    if (PathTileContainer::Read(check, checked) == nullptr || !check.AtEnd())
    {
        error = "the path tile would not load (tile number above 4095 or grid too large?)";
        return false;
    }
    out.AppendRange(file.Data(), file.Count());
    return true;
}
