#pragma once

#include "core/Types.h"

#include <climits>
#include <memory>

class BinaryReadCursor;
class BinaryWriteCursor;
class PathTileNavData;

// The header of a path-tile file and the chunk layout around the navigation data: "pHdr" and
// the header, "pLLG" and the low-level chunk, "pHLG" and the high-level chunk, then "pEnd".
// Tags are 32-bit values whose big-endian bytes spell the letters.
struct PathTileHeader
{
    static constexpr u32 kNameCapacity = 256;

    u32 uniqueId = 0;
    s32 tileX = INT_MIN;
    s32 tileZ = INT_MIN;
    bool interior = false;
    float values[3] = {};
    u32 cellsX = 0;
    u32 cellsZ = 0;
    // Resource names of the terrain collision bundle and of the height samples; empty for none.
    char terrainShape[kNameCapacity] = {};
    char heightField[kNameCapacity] = {};
};

namespace PathTileContainer
{
constexpr u32 kHeaderTag = 0x70486472u; // "pHdr"
constexpr u32 kLowLevelTag = 0x704C4C47u; // "pLLG"
constexpr u32 kHighLevelTag = 0x70484C47u; // "pHLG"
constexpr u32 kEndTag = 0x70456E64u; // "pEnd"

// The whole file: null, with nothing kept, on a missing or wrong tag, a bad header (a tile number
// that does not fit a patch identity, a grid of more squares than identities can name, an
// over-long name) or a bad chunk.
std::unique_ptr<PathTileNavData> Read(BinaryReadCursor& in, PathTileHeader& header);
void Write(BinaryWriteCursor& out, const PathTileHeader& header, const PathTileNavData& data);
} // namespace PathTileContainer
