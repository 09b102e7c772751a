/*
 * Turns the text description into a filled TileRenderData in stages: the lines are parsed, the
 * names and required keywords checked, then the height field is read and the nodes and border
 * samples are built from it. Keywords may come in any order, but the order of the layer lines
 * decides which four the nodes draw. The first failure ends the work with its reason in the error
 * string and leaves the output partly filled.
 */
#include "tools/TileRenderText.h"

#include "terrain/RndTileData.h"
#include "terrain/TerrainStream.h"
#include "terrain/TileBorderSamples.h"
#include "tools/HeightfieldText.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace
{
// The result tells whether the file opened. An empty file gives true and empty text, since the
// copy marks its failure on the string stream, not on the file.
bool ReadWhole(const std::string& path, std::string& text)
{
    std::ifstream in(path);
    std::stringstream whole;
    whole << in.rdbuf();
    text = whole.str();
    return bool(in);
}

bool ReadLayer(std::istringstream& fields, TerrainDataWriter::BlendLayer& layer)
{
    if (!(fields >> layer.material >> layer.diffuseExtent))
        return false;
    // The optional words may come in either order, and a repeated one overwrites the earlier
    // value.
    for (std::string word; fields >> word;)
    {
        if (word == "auto")
            layer.autoProject = 1;
        else if (word != "rotate" || !(fields >> layer.rotation[0] >> layer.rotation[1] >> layer.rotation[2]))
            return false;
    }
    return true;
}
} // namespace

bool TileRenderText::Read(const std::string& text, const std::string& folder, TerrainDataWriter::TileRenderData& out,
                          std::string& error)
{
    out = TerrainDataWriter::TileRenderData();
    // The struct's own default is 0, while the text form promises 1 when no texelratio line is
    // given.
    out.blendTexelRatio = 1.0f;
    std::string field;
    bool haveLevels = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream fields(line.substr(0, line.find('#')));
        std::string key;
        if (!(fields >> key))
            continue;
        bool ok = true;
        if (key == "heightfield")
            ok = bool(fields >> field);
        else if (key == "levels")
            ok = haveLevels = bool(fields >> out.levelCount) && out.levelCount <= 8;
        else if (key == "texelratio")
            ok = bool(fields >> out.blendTexelRatio);
        else if (key == "blend")
            ok = bool(fields >> out.combinedBlend);
        else if (key == "occlusion")
            ok = bool(fields >> out.occlusion);
        else if (key == "macro")
            ok = bool(fields >> out.macro);
        else if (key == "layer")
        {
            TerrainDataWriter::BlendLayer layer;
            ok = ReadLayer(fields, layer);
            out.blends.push_back(layer);
        }
        else
            ok = false;
        // Leftover words make the line bad: "levels 4 5" reads 4, then stops at the 5 short of the
        // end.
        ok = ok && (fields >> std::ws).eof();
        if (!ok)
        {
            error = "bad line: " + line;
            return false;
        }
    }
    // The tile's reader keeps 259 characters of a name: a longer one would name nothing.
    std::vector<const std::string*> names = {&out.combinedBlend, &out.occlusion, &out.macro};
    for (const TerrainDataWriter::BlendLayer& layer : out.blends)
        names.push_back(&layer.material);
    for (const std::string* name : names)
        if (name->size() >= TerrainReader::kMaxRefName)
        {
            error = "a name longer than " + std::to_string(TerrainReader::kMaxRefName - 1) + " characters: " + *name;
            return false;
        }
    if (field.empty() || !haveLevels)
    {
        error = "the render data needs its height field and level count";
        return false;
    }
    std::string fieldText;
    const std::string path = folder.empty() ? field : folder + "/" + field;
    if (!ReadWhole(path, fieldText))
    {
        error = "cannot read " + path;
        return false;
    }
    u32 side = 0;
    std::vector<u16> samples;
    if (!HeightfieldText::Read(fieldText, side, samples, error))
    {
        error = path + ": " + error;
        return false;
    }

    // Only the layers the nodes draw are counted: with five layers, the first and fifth
    // auto-projected, used is 4 and autoProjected is 1.
    u32 used = 0;
    u32 autoProjected = 0;
    for (const TerrainDataWriter::BlendLayer& layer : out.blends)
        if (used < 4)
        {
            ++used;
            autoProjected += layer.autoProject != 0 ? 1 : 0;
        }
    for (u64 n = 0; n < QuadtreeNodeCount(out.levelCount); ++n)
    {
        // The words 0 to 3 are written even when fewer layers are used; the first word carries the
        // count.
        const u32 words[6] = {used, 0, 1, 2, 3, autoProjected};
        out.nodeWords.insert(out.nodeWords.end(), words, words + 6);
    }
    out.side = side;
    out.border.resize(size_t(TileBorderSamples::BlockCount(side)));
    const s32 n = s32(side);
    // Positions outside the tile wrap to the opposite edge: with n = 4, row -1 reads row 3 and row
    // 4 reads row 0. Adding n first keeps the remainder from going negative for positions down to
    // -n.
    TileBorderSamples::Fill(out.border.data(), side,
                            [&](s32 row, s32 column)
                            { return samples[size_t((row + n) % n) * side + size_t((column + n) % n)]; });
    return true;
}
