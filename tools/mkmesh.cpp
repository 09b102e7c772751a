// mkmesh: writes a mesh file from a small text description.
//
//   mkmesh <input.mesh.txt> <output>
//
// One setting a line; blank lines and lines beginning with '#' are ignored:
//   platform N                      0 little-endian (default), 1-3 big-endian
//   material NAME                   a material reference, in order
//   sphere CX CY CZ R               the mesh's bounding sphere in model space (default all 0)
//   subset TYPE VERTICES INDICES [is32] [material=N] [joints=A,B,...] [targets=N] [name=TEXT] [bias=N]
//   shape WEIGHT                    a blend-shape target of the last subset, driven by morph weight WEIGHT
//   move VERTEX DX DY DZ [NX NY NZ [TX TY TZ]]
//                                   a record of the last target: what it adds to the vertex at weight 1
//                                   (position in compressed units, -1..1; normal; tangent)
// Vertex bytes follow a pattern; indices count 0, 1, 2, ... modulo the vertex count. `targets=N`
// gives the subset N targets of patterned records (for the readers' tests; their vertices are not
// the subset's).

#include "render/records/MeshFile.h"
#include "render/records/VertexFormats.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
// Appends one subset with a single vertex stream, then fills in what the options ask for. A
// failure after the counts leaves a half-built subset in the mesh, which is harmless only because
// main stops at the first bad line and writes nothing.
bool ReadSubsetLine(std::istringstream& words, MeshFileData& mesh, std::string& error)
{
    unsigned type = 0, vertices = 0, indices = 0;
    if (!(words >> type >> vertices >> indices) || type >= VertexFormats::kCount)
    {
        error = "subset needs a vertex type (0-32), a vertex count and an index count";
        return false;
    }
    MeshFileSubset& s = mesh.subsets[mesh.subsets.AddDefault()];
    MeshFileStream& stream = s.streams[s.streams.AddDefault()];
    stream.vertexType = u8(type);
    stream.count = vertices;
    const u32 bytes = vertices * VertexFormats::Get(type)->Size();
    // The pattern wraps at 256 and starts at the type number, so streams of different types
    // differ: type 3 gives 3, 10, 17, and byte 37 is 262, stored as 6.
    for (u32 i = 0; i < bytes; ++i)
        stream.data.Add(u8(i * 7 + type));
    s.indexCount = indices;
    std::string option;
    u32 targets = 0;
    while (words >> option)
    {
        // A bare word such as is32 has no '=': the key is then the whole word and the value is
        // empty. Options are split at white space, so a name cannot hold a space.
        const std::size_t eq = option.find('=');
        const std::string key = option.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : option.substr(eq + 1);
        if (key == "is32")
            s.is32 = 1;
        else if (key == "material")
            s.materialIndex = u32(std::strtoul(value.c_str(), nullptr, 10));
        else if (key == "joints")
        {
            std::istringstream list(value);
            std::string joint;
            while (std::getline(list, joint, ','))
                s.joints.Add(u8(std::strtoul(joint.c_str(), nullptr, 10)));
        }
        else if (key == "targets")
            targets = u32(std::strtoul(value.c_str(), nullptr, 10));
        else if (key == "name")
            s.name = String(value.c_str());
        else if (key == "bias")
            s.depthBias = s8(std::strtol(value.c_str(), nullptr, 10));
        else
        {
            error = "unknown subset option \"" + option + "\"";
            return false;
        }
    }
    // Indices wait until all options are read, because is32 may stand anywhere among them and sets
    // the width. Bytes go in low byte first: index 300 becomes 2C 01, or 2C 01 00 00 with is32.
    // With no vertices every index is 0, which avoids a division by zero.
    for (u32 i = 0; i < indices; ++i)
    {
        const u32 index = vertices ? i % vertices : 0;
        for (u32 b = 0; b < (s.is32 ? 4u : 2u); ++b)
            s.indices.Add(u8(index >> (8 * b)));
    }
    // Target t gets t + 1 records and key t, so no two targets have the same size: targets=3 gives
    // 1, 2 and 3 records under keys 0, 1 and 2, and a maxBlendShape of 2.
    for (u32 t = 0; t < targets; ++t)
    {
        Array<u8>& records = s.blendShapeTargets[s.blendShapeTargets.AddDefault()];
        for (u32 i = 0; i < MeshFileData::kBlendShapeRecordSize * (t + 1); ++i)
            records.Add(u8(i + t));
        s.blendShapeTargetKeys.Add(u16(t));
    }
    // The maximum belongs to the whole mesh, so a subset can raise it but not lower it:
    // joints=4,9,2 after a subset that reached 12 leaves 12.
    for (u8 joint : s.joints)
        mesh.maxJoint = s16(joint) > mesh.maxJoint ? s16(joint) : mesh.maxJoint;
    if (targets > 0)
        mesh.maxBlendShape = s16(targets - 1);
    return true;
}
// Turns -1..1 into a signed 16-bit fraction, clamping before the cast so that larger values do not
// wrap. Halves round away from zero: 0.5 scales to 16383.5 and gives 16384. The range is
// symmetric, so -2 gives -32767, not -32768.
s16 Fraction(float value)
{
    const float scaled = value * 32767.0f;
    return s16(scaled >= 32767.0f ? 32767 : scaled <= -32767.0f ? -32767 : std::lround(scaled));
}

// Opens an empty target on the last subset; the move lines that follow fill it.
bool ReadShapeLine(std::istringstream& words, MeshFileData& mesh, std::string& error)
{
    unsigned weight = 0;
    // The upper limit keeps the weight within the signed 16 bits of maxBlendShape.
    if (mesh.subsets.IsEmpty() || !(words >> weight) || weight > 0x7FFF)
    {
        error = "shape needs a subset before it and a morph weight (0-32767)";
        return false;
    }
    MeshFileSubset& s = mesh.subsets[mesh.subsets.Count() - 1];
    // Targets and keys are parallel arrays: key i belongs to target i, so both must grow together.
    s.blendShapeTargets.AddDefault();
    s.blendShapeTargetKeys.Add(u16(weight));
    mesh.maxBlendShape = s16(weight) > mesh.maxBlendShape ? s16(weight) : mesh.maxBlendShape;
    return true;
}

// Appends one record to the newest target of the last subset, so the order of lines in the text
// decides where a move lands.
bool ReadMoveLine(std::istringstream& words, MeshFileData& mesh, std::string& error)
{
    MeshFileSubset* s = mesh.subsets.IsEmpty() ? nullptr : &mesh.subsets[mesh.subsets.Count() - 1];
    unsigned vertex = 0;
    float values[9] = {};
    if (!s || s->blendShapeTargets.IsEmpty() || !(words >> vertex >> values[0] >> values[1] >> values[2]))
    {
        error = "move needs a shape before it, a vertex and three position offsets";
        return false;
    }
    // Offsets come in whole triples: position, then normal, then tangent. Triples left out stay 0,
    // so a move with 3 offsets changes neither normal nor tangent, while 4 or 5 offsets are
    // refused.
    u32 read = 3;
    while (read < 9 && words >> values[read])
        ++read;
    if (read != 3 && read != 6 && read != 9)
    {
        error = "move takes 3, 6 or 9 offsets";
        return false;
    }
    // Stream 0 is the one ReadSubsetLine creates; with a count of 4, vertices 0 to 3 pass.
    if (s->streams.IsEmpty() || vertex >= s->streams[0].count)
    {
        error = "move names vertex " + std::to_string(vertex) + " past the subset";
        return false;
    }
    BlendShapeRecord record;
    record.vertex = vertex;
    for (u32 c = 0; c < 3; ++c)
    {
        record.position[c] = Fraction(values[c]);
        record.normal[c] = Fraction(values[3 + c]);
        record.tangent[c] = Fraction(values[6 + c]);
    }
    Array<u8>& records = s->blendShapeTargets[s->blendShapeTargets.Count() - 1];
    // The record is stored as its bytes in memory, so its layout and the host's byte order go into
    // the array as they are.
    const u8* bytes = reinterpret_cast<const u8*>(&record);
    for (u32 i = 0; i < sizeof(record); ++i)
        records.Add(bytes[i]);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: mkmesh <input.mesh.txt> <output>\n");
        return 2;
    }
    std::ifstream input(argv[1]);
    if (!input)
    {
        std::fprintf(stderr, "mkmesh: cannot read %s\n", argv[1]);
        return 1;
    }
    // Must come before the loop, since subset lines look up their vertex size in the format table.
    VertexFormats::Init();
    MeshFileData mesh;
    unsigned platform = 0;
    std::string line, error;
    int number = 0;
    while (std::getline(input, line))
    {
        ++number;
        std::istringstream words(line);
        std::string key;
        if (!(words >> key) || key[0] == '#')
            continue;
        bool ok = true;
        if (key == "platform")
            ok = bool(words >> platform) && platform <= 3;
        else if (key == "material")
        {
            std::string name;
            ok = bool(words >> name);
            mesh.materials.Add(String(name.c_str()));
        }
        else if (key == "sphere")
            ok = bool(words >> mesh.sphere[0] >> mesh.sphere[1] >> mesh.sphere[2] >> mesh.sphere[3]) &&
                 mesh.sphere[3] >= 0.0f;
        else if (key == "subset")
            ok = ReadSubsetLine(words, mesh, error);
        else if (key == "shape")
            ok = ReadShapeLine(words, mesh, error);
        else if (key == "move")
            ok = ReadMoveLine(words, mesh, error);
        else
            ok = false;
        // Only the three Read functions fill error; a bad platform, material or sphere line, or an
        // unknown key, falls back to "cannot read".
        if (!ok)
        {
            std::fprintf(stderr, "mkmesh: %s:%d: %s\n", argv[1], number, error.empty() ? "cannot read" : error.c_str());
            return 1;
        }
    }
    Array<u8> bytes;
    // The platform is used only here, so its line may stand anywhere and the last one counts; 1, 2
    // and 3 all select the same big-endian output.
    MeshFile::Write(mesh, platform >= 1, bytes);
    // The output is opened only once the whole text has been accepted, so a bad description leaves
    // an existing file untouched.
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.Data()), std::streamsize(bytes.Count()));
    if (!out)
    {
        std::fprintf(stderr, "mkmesh: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
