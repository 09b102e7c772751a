#include "tools/AmbientText.h"

#include "render/records/GraphicsEnums.h"
#include "render/records/VertexFormats.h"
#include "render/records/VertexLayout.h"

#include <cstring>
#include <sstream>

namespace
{
struct KindLine
{
    std::string definition;
    s32 mesh = -1;
    u32 count = 0;
    float distance = 30.0f;
    float fade = 10.0f;
    float scale[2] = {1.0f, 1.0f};
    float influence[2] = {0.0f, 0.0f};
    u8 wind = 0;
};

bool ReadPair(const std::string& text, float pair[2])
{
    std::istringstream in(text);
    char comma = 0;
    return bool(in >> pair[0] >> comma >> pair[1]) && comma == ',';
}

bool ReadKind(std::istringstream& fields, KindLine& kind, std::string& error)
{
    if (!(fields >> kind.definition))
        return error = "a kind needs its definition", false;
    if (kind.definition == "-")
        kind.definition.clear();
    for (std::string word; fields >> word;)
    {
        const size_t equals = word.find('=');
        const std::string key = word.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : word.substr(equals + 1);
        std::istringstream number(value);
        bool ok = equals != std::string::npos;
        if (key == "mesh")
            ok = ok && bool(number >> kind.mesh);
        else if (key == "count")
            ok = ok && bool(number >> kind.count);
        else if (key == "distance")
            ok = ok && bool(number >> kind.distance);
        else if (key == "fade")
            ok = ok && bool(number >> kind.fade);
        else if (key == "scale")
            ok = ok && ReadPair(value, kind.scale);
        else if (key == "influence")
            ok = ok && ReadPair(value, kind.influence);
        else if (key == "wind")
        {
            u32 wind = 0;
            ok = ok && bool(number >> wind);
            kind.wind = u8(wind != 0);
        }
        else
            ok = false;
        if (!ok)
            return error = "bad kind field \"" + word + "\"", false;
    }
    if (kind.mesh < 1 || kind.count == 0 || kind.count > 0xFFFF)
        return error = "a kind needs mesh=I (1 or more) and count=N (1 to 65535)", false;
    return true;
}

// One instance record of the ambient vertex type: the first words carry the instance's place in
// its cell (0..1 across x and z) and its scale choice (0..1); the rest stay zero.
void AppendInstance(std::vector<u8>& bytes, u32 stride, float x, float z, float pick)
{
    const size_t at = bytes.size();
    bytes.resize(at + stride, 0);
    const float words[3] = {x, z, pick};
    std::memcpy(bytes.data() + at, words, stride < sizeof words ? stride : sizeof words);
}
} // namespace

bool AmbientText::Read(const std::string& text, TerrainDataWriter::AmbTile& out, std::string& error)
{
    using namespace TerrainDataWriter;
    out = AmbTile();
    out.distinctMeshes = {""};
    std::vector<KindLine> kinds;
    std::string pattern;
    float height[2] = {0.0f, 4.0f};
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream fields(line.substr(0, line.find('#')));
        std::string key;
        if (!(fields >> key))
            continue;
        if (key == "tile")
            fields >> out.tile;
        else if (key == "mesh")
        {
            std::string name;
            if (!(fields >> name))
                return error = "a mesh needs its name", false;
            out.distinctMeshes.push_back(name);
        }
        else if (key == "kind")
        {
            KindLine kind;
            if (!ReadKind(fields, kind, error))
                return false;
            kinds.push_back(kind);
        }
        else if (key == "grid")
        {
            if (!(fields >> out.gridWidth >> out.gridHeight) || out.gridWidth == 0 || out.gridHeight == 0 ||
                out.gridWidth > 256 || out.gridHeight > 256)
                return error = "a grid needs its width and height (1 to 256)", false;
        }
        else if (key == "cells")
        {
            if (!(fields >> pattern) || (pattern != "all" && pattern != "checker"))
                return error = "cells are \"all\" or \"checker\"", false;
        }
        else if (key == "height")
        {
            if (!(fields >> height[0] >> height[1]) || height[1] < height[0])
                return error = "a height needs its minimum and maximum", false;
        }
        else
            return error = "unknown keyword \"" + key + "\"", false;
    }
    if (out.gridWidth == 0 || pattern.empty())
        return error = "the description needs a grid and its cells", false;
    for (const KindLine& kind : kinds)
        if (size_t(kind.mesh) >= out.distinctMeshes.size())
            return error = "a kind names a mesh past the list", false;

    const u32 stride = VertexFormats::Get(kVERTTYPE_AmbMesh_Compact)->Size();
    for (const KindLine& line : kinds)
    {
        AmbKind kind;
        kind.definition = line.definition;
        AmbMesh mesh;
        mesh.mesh = out.distinctMeshes[size_t(line.mesh)];
        mesh.wind = line.wind;
        kind.meshes.push_back(mesh);
        out.kinds.push_back(kind);
    }
    for (u32 row = 0; row < out.gridHeight; ++row)
        for (u32 column = 0; column < out.gridWidth; ++column)
        {
            if (pattern == "checker" && (column + row) % 2 != 0)
            {
                out.cells.push_back(-1);
                continue;
            }
            out.cells.push_back(s32(out.batches.size()));
            AmbBatch batch;
            batch.min[0] = 32.0f * float(column);
            batch.min[2] = 32.0f * float(row);
            batch.max[0] = batch.min[0] + 32.0f;
            batch.max[2] = batch.min[2] + 32.0f;
            batch.min[1] = height[0];
            batch.max[1] = height[1];
            batch.verticalExtent = height[1] - height[0];
            batch.hasVertices = true;
            batch.vertexType = kVERTTYPE_AmbMesh_Compact;
            for (const KindLine& line : kinds)
            {
                AmbBatchEntry entry;
                entry.drawDistance = line.distance;
                entry.fadeRange = line.fade;
                entry.rangePair[0] = line.scale[0];
                entry.rangePair[1] = line.scale[1];
                entry.meshes.push_back({u16(line.count), {line.influence[0], line.influence[1]}, line.mesh});
                batch.entries.push_back(entry);
                // A square lattice of instances, offset half a step from the cell's edges.
                u32 side = 1;
                while (side * side < line.count)
                    ++side;
                for (u32 i = 0; i < line.count; ++i)
                    AppendInstance(batch.vertices, stride, (float(i % side) + 0.5f) / float(side),
                                   (float(i / side) + 0.5f) / float(side), float(i % 7) / 7.0f);
                batch.instanceCount = u16(batch.instanceCount + line.count);
            }
            batch.vertexCount = batch.instanceCount;
            out.batches.push_back(batch);
        }
    return true;
}
