#pragma once

#include "core/Types.h"
#include "nav/TerrainGraph.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

// A 32 x 32 terrain graph drawn in text, row z = 0 first. '#' is blocked in the stored data
// (31), '+' blocked by a rebuild (30), '~' a link cell, 'B', 'C', 'D' open ground of class 1, 2,
// 3 and anything else open ground of class 0. Open cells get the clearance a rebuild would give
// them: the number of free cells to the nearest blocked one (Chebyshev), at most 29; the grid's
// edge blocks nothing.
struct AsciiTerrain
{
    u8 cells[TerrainGraph::kNodeCount] = {};
    TerrainGraph graph;

    explicit AsciiTerrain(const std::vector<std::string>& rows, const vec3& origin = vec3())
        : graph(origin, vec3(), cells)
    {
        auto at = [&](s32 x, s32 z) {
            return z < s32(rows.size()) && x < s32(rows[size_t(z)].size()) ? rows[size_t(z)][size_t(x)] : '.';
        };
        for (s32 z = 0; z < 32; ++z)
        {
            for (s32 x = 0; x < 32; ++x)
            {
                const char c = at(x, z);
                u8& cell = cells[z * 32 + x];
                if (c == '#' || c == '+')
                {
                    cell = c == '#' ? 31 : 30;
                    continue;
                }
                if (c == '~')
                {
                    cell = u8(TerrainGraph::kLinkBit | TerrainGraph::kLinkClearance);
                    continue;
                }
                s32 clearance = 29;
                for (s32 bz = 0; bz < 32; ++bz)
                {
                    for (s32 bx = 0; bx < 32; ++bx)
                    {
                        const char b = at(bx, bz);
                        if (b != '#' && b != '+')
                            continue;
                        const s32 d = std::max(std::abs(bx - x), std::abs(bz - z)) - 1;
                        clearance = std::min(clearance, d);
                    }
                }
                const u8 groundClass = c == 'B' ? 1 : (c == 'C' ? 2 : (c == 'D' ? 3 : 0));
                cell = u8((groundClass << 5) | clearance);
            }
        }
    }
};

// A map with walls, a maze-like middle, a costly marsh and narrow gaps: enough for detours,
// ties and refused cells.
inline const std::vector<std::string>& TestMapRows()
{
    static const std::vector<std::string> rows = {
        "................................",
        "................................",
        "....######......................",
        "....#...........CCCC............",
        "....#...........CCCC.....#......",
        "....#....BBBB...CCCC.....#......",
        "....#....BBBB............#......",
        "..........BB.............#......",
        ".........................#......",
        "..############.###########......",
        "..............#.................",
        "..............#.....DDDDD.......",
        ".....#........#.....DDDDD.......",
        ".....#........#.....DDDDD.......",
        ".....#..............DDDDD.......",
        ".....#######........DDDDD...#...",
        "............#...............#...",
        "............#.......#########...",
        "..#.........#...................",
        "..#.........#...........BBB.....",
        "..#.....................BBB.....",
        "..#######..###########..BBB.....",
        "..........#.....................",
        "..........#.........#...........",
        "...CCC....#.........#....####...",
        "...CCC....#.........#.......#...",
        "...CCC..............#.......#...",
        ".............########.......#...",
        "...................#........#...",
        "....#..............#............",
        "....#...........................",
        "....#...........................",
    };
    return rows;
}
