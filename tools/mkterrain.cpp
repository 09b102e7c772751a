// mkterrain: writes the terrain's stored forms.
//
//   mkterrain tile <description.rndtile.txt> <out.RndTileData>
//       the render data of world tiles from its text (TileRenderText)
//   mkterrain ambient <description.ambient.txt> <out.amb>
//       the baked plants of tiles from their text (AmbientText), as the pack takes a header
//       stream and data block: the header's length, the header, the data block
//   mkterrain seeds <folder>
//       the terrain fuzz target's seeds, one file per stored form: a selector byte (0 tile render
//       data, 1 Wang tile set, 2 macro tile, 3 ambient meshes of a tile, 4 fur simulation data, 5
//       instance vertex data), then the form (a macro tile, ambient meshes, fur or instance vertex
//       data: the header length, header and data block)

#include "core/Memory.h"
#include "render/records/VertexFormats.h"
#include "resources/MemFile.h"
#include "terrain/TerrainStream.h"
#include "terrain/fur/FurData.h"
#include "tools/AmbientText.h"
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

// A form of two streams: the header's length, the header, the data block.
template <class Form>
std::vector<u8> FramedSeed(const Form& tile)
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

// Two plant kinds (one without meshes) over a 2 x 1 grid; with buffers the first batch has an
// instance buffer (only a reader with a device takes it), the second never has one.
TerrainDataWriter::AmbTile AmbientSeed(bool buffers)
{
    using namespace TerrainDataWriter;
    AmbTile tile;
    AmbKind kind;
    kind.definition = "grass";
    kind.hasDensityTexture = true;
    kind.densityTexture = "density";
    AmbMesh mesh;
    mesh.mesh = "grass_a";
    mesh.wind = 1;
    mesh.instanceWords.assign(24, 0x3F800000u);
    mesh.indices = {0, 1, 2};
    kind.meshes.push_back(mesh);
    tile.kinds.push_back(kind);
    tile.kinds.push_back(AmbKind{});
    tile.terrainScale[1] = 100.0f;
    tile.tile = "tile_0_0";
    tile.distinctMeshes = {"", "grass_a"};
    tile.gridWidth = 2;
    tile.gridHeight = 1;
    tile.cells = {0, 1};
    for (u32 b = 0; b < 2; ++b)
    {
        AmbBatch batch;
        batch.instanceCount = 2;
        batch.max[1] = batch.verticalExtent = 3.0f;
        AmbBatchEntry entry;
        entry.drawDistance = 30.0f;
        entry.meshes.push_back({2, {1.0f, 0.5f}, 1});
        batch.entries = {entry, AmbBatchEntry{}};
        batch.hasVertices = buffers && b == 0;
        batch.vertexCount = batch.hasVertices ? 2 : 0;
        batch.vertices.assign(batch.hasVertices ? 2 * VertexFormats::Get(batch.vertexType)->Size() : 0, 0x11);
        tile.batches.push_back(batch);
    }
    return tile;
}

// Instance vertex data of `entries` keys (the last one repeated) over `vertices` lighting vertices.
TerrainDataWriter::InstanceVertexFile InstanceVertexSeed(u32 entries, u32 vertices)
{
    TerrainDataWriter::InstanceVertexFile file;
    for (u32 i = 0; i < entries; ++i)
        file.entries.push_back({{s32(i), s32(i * 3)}, i + 1});
    if (entries != 0)
        file.entries.push_back(file.entries.back());
    file.vertexType = 7; // lighting
    file.vertexCount = vertices;
    file.vertices.assign(vertices * VertexFormats::Get(file.vertexType)->Size(), 0x5A);
    return file;
}

class NoNames final : public TerrainRefNames
{
public:
    u32 Resolve(RsBuiltinType, const char*) override { return 0xFFFFFFF0u; }
    const char* NameOf(u32) override { return nullptr; }
};

// Fur data of `subsets` subsets (each owning lists of 3 points, 2 elements and 5 bytes) and one
// layer, written by the engine's own writer.
std::vector<u8> FurSeed(u32 subsets)
{
    FurData* fur = FurData::Create();
    fur->firstSetting = 8;
    fur->settings3[0] = 0.5f;
    fur->subsetCount = subsets;
    fur->subsets =
        static_cast<FurSubset*>(Memory::AllocAligned(sizeof(FurSubset) * (subsets + 1), 16, MemoryTag::PhysicsRuntime));
    for (u32 i = 0; i < subsets; ++i)
    {
        FurSubset& subset = *new (&fur->subsets[i]) FurSubset();
        subset.pointCount = 3;
        subset.elementCount = 2;
        subset.trailing[1] = 5;
        const u32 sizes[3] = {3 * FurSubset::kPointSize, 2 * FurSubset::kElementSize, 5};
        u8** lists[3] = {&subset.points, &subset.elements, &subset.bytes};
        for (u32 k = 0; k < 3; ++k)
        {
            *lists[k] = static_cast<u8*>(Memory::AllocAligned(sizes[k], 16, MemoryTag::PhysicsRuntime));
            for (u32 b = 0; b < sizes[k]; ++b)
                (*lists[k])[b] = u8(b * 3 + k);
        }
    }
    fur->layerCount = 1;
    fur->layers = new (Memory::AllocAligned(sizeof(FurLayerData), 16, MemoryTag::PhysicsRuntime)) FurLayerData();
    fur->layers[0].values[0] = 42;
    MemFile* header = MemFile::CreateGrowable("fur-header");
    MemFile* data = MemFile::CreateGrowable("fur-data");
    NoNames names;
    (void)fur->Write(header, data, 0, names);
    FurData::Destroy(fur);
    std::vector<u8> out(4);
    const u32 length = u32(header->GetSize());
    std::memcpy(out.data(), &length, 4);
    out.insert(out.end(), header->GetData(), header->GetData() + header->GetSize());
    out.insert(out.end(), data->GetData(), data->GetData() + data->GetSize());
    delete header;
    delete data;
    return out;
}

u16 SeedHeight(s64 x, s64 z) { return u16(20000 + 7 * x - 3 * z); }

bool WriteFile(const std::string& output, const std::vector<u8>& bytes)
{
    FILE* file = std::fopen(output.c_str(), "wb");
    const bool written = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if ((file != nullptr && std::fclose(file) != 0) || !written)
    {
        std::fprintf(stderr, "mkterrain: cannot write %s\n", output.c_str());
        return false;
    }
    return true;
}

int WriteAmbient(const std::string& input, const std::string& output)
{
    std::ifstream in(input);
    std::stringstream text;
    text << in.rdbuf();
    VertexFormats::Init();
    TerrainDataWriter::AmbTile tile;
    std::string error;
    if (!in || !AmbientText::Read(text.str(), tile, error))
    {
        std::fprintf(stderr, "mkterrain: %s: %s\n", input.c_str(), in ? error.c_str() : "cannot read");
        return 1;
    }
    return WriteFile(output, FramedSeed(tile)) ? 0 : 1;
}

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
    return WriteFile(output, TerrainDataWriter::Write(data, false)) ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "tile") == 0)
        return WriteTile(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "ambient") == 0)
        return WriteAmbient(argv[2], argv[3]);
    if (argc != 3 || std::strcmp(argv[1], "seeds") != 0)
    {
        std::fprintf(stderr, "usage: mkterrain tile <description.rndtile.txt> <out.RndTileData>\n"
                             "       mkterrain ambient <description.ambient.txt> <out.amb>\n"
                             "       mkterrain seeds <folder>\n");
        return 2;
    }
    const std::string folder = argv[2];
    VertexFormats::Init();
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
    AmbTile emptyAmbient;
    emptyAmbient.distinctMeshes = {""};

    const bool ok = WriteSeed(folder + "/rtd", 0, Write(MakeTileRenderData(3, 2, 16, 1, 2, SeedHeight), false)) &&
                    WriteSeed(folder + "/rtd-empty", 0, Write(MakeTileRenderData(0, 0, 0, 0, 0, SeedHeight), false)) &&
                    WriteSeed(folder + "/wang", 1, Write(wang, false)) &&
                    WriteSeed(folder + "/wang-empty", 1, Write(WangTileset{}, false)) &&
                    WriteSeed(folder + "/quad", 2, FramedSeed(MakeQuadTile(3, "macro"))) &&
                    WriteSeed(folder + "/quad-no-buffers", 2, FramedSeed(noBuffers)) &&
                    WriteSeed(folder + "/amb", 3, FramedSeed(AmbientSeed(true))) &&
                    WriteSeed(folder + "/amb-no-buffers", 3, FramedSeed(AmbientSeed(false))) &&
                    WriteSeed(folder + "/amb-empty", 3, FramedSeed(emptyAmbient)) &&
                    WriteSeed(folder + "/fur", 4, FurSeed(2)) && WriteSeed(folder + "/fur-empty", 4, FurSeed(0)) &&
                    WriteSeed(folder + "/ivd", 5, FramedSeed(InstanceVertexSeed(3, 4))) &&
                    WriteSeed(folder + "/ivd-empty", 5, FramedSeed(InstanceVertexSeed(0, 0)));
    if (!ok)
    {
        std::fprintf(stderr, "mkterrain: cannot write the seeds in %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
