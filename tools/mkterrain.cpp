// mkterrain: writes the terrain's stored forms.
//
//   mkterrain tile <description.rndtile.txt> <out.RndTileData>
//       the render data of world tiles from its text (TileRenderText)
//   mkterrain seeds <folder>
//       the terrain fuzz target's seeds, one file per stored form: a selector byte (0 tile render
//       data, 1 Wang tile set, 2 macro tile), then the form (a macro tile: its header length,
//       header and data block)

#include "tools/TerrainDataWriter.h"
#include "tools/TileRenderText.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
bool WriteSeed(const std::string& path, u8 selector, const std::vector<u8>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool ok = std::fwrite(&selector, 1, 1, file) == 1 &&
                    (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
    return std::fclose(file) == 0 && ok;
}

std::vector<u8> QuadSeed(const TerrainDataWriter::QuadTile& tile)
{
    std::vector<u8> header, data;
    TerrainDataWriter::Write(tile, false, header, data);
    const u32 length = u32(header.size());
    std::vector<u8> out(4);
    std::memcpy(out.data(), &length, 4);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

u16 SeedHeight(s64 x, s64 z) { return u16(20000 + 7 * x - 3 * z); }

int WriteTile(const std::string& input, const std::string& output)
{
    std::ifstream in(input);
    std::stringstream text;
    text << in.rdbuf();
    const size_t slash = input.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : input.substr(0, slash);
    TerrainDataWriter::TileRenderData data;
    std::string error;
    if (!in || !TileRenderText::Read(text.str(), folder, data, error))
    {
        std::fprintf(stderr, "mkterrain: %s: %s\n", input.c_str(), in ? error.c_str() : "cannot read");
        return 1;
    }
    const std::vector<u8> bytes = TerrainDataWriter::Write(data, false);
    FILE* file = std::fopen(output.c_str(), "wb");
    const bool written = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if ((file != nullptr && std::fclose(file) != 0) || !written)
    {
        std::fprintf(stderr, "mkterrain: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "tile") == 0)
        return WriteTile(argv[2], argv[3]);
    if (argc != 3 || std::strcmp(argv[1], "seeds") != 0)
    {
        std::fprintf(stderr, "usage: mkterrain tile <description.rndtile.txt> <out.RndTileData>\n"
                             "       mkterrain seeds <folder>\n");
        return 2;
    }
    const std::string folder = argv[2];
    using namespace TerrainDataWriter;

    WangTileset wang;
    wang.gridSize = 2;
    wang.layerCount = 2;
    for (u32 t = 0; t < 2; ++t)
    {
        WangTile tile;
        tile.edges[0] = t;
        tile.layers = {{1, 2, 3, 4}, {5, 6, 7, 8}};
        tile.points = {0.25f, 0.5f, 1.0f, 0.0f};
        tile.trailingValue = 9 + t;
        wang.tiles.push_back(tile);
    }
    TerrainDataWriter::QuadTile noBuffers = MakeQuadTile(2, "");
    noBuffers.bufferFlag = 1;

    const bool ok = WriteSeed(folder + "/rtd", 0, Write(MakeTileRenderData(3, 2, 16, 1, 2, SeedHeight), false)) &&
                    WriteSeed(folder + "/rtd-empty", 0, Write(MakeTileRenderData(0, 0, 0, 0, 0, SeedHeight), false)) &&
                    WriteSeed(folder + "/wang", 1, Write(wang, false)) &&
                    WriteSeed(folder + "/wang-empty", 1, Write(WangTileset{}, false)) &&
                    WriteSeed(folder + "/quad", 2, QuadSeed(MakeQuadTile(3, "macro"))) &&
                    WriteSeed(folder + "/quad-no-buffers", 2, QuadSeed(noBuffers));
    if (!ok)
    {
        std::fprintf(stderr, "mkterrain: cannot write the seeds in %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
