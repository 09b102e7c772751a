// Writes an object data file from its text description, one record a line:
//   anchor X Y Z
//   prototype ID FLAGS X Y Z NAME PROTOTYPE      (PROTOTYPE ";" for none)
//   mesh GROUP ID FLAGS X Y Z SCALE MESHSET
//   tree GROUP ID X Y Z MESHSET
//   occluder ID FLAGS X Y Z HALFX HALFY HALFZ
//   effect ID X Y Z EFFECT VISUALTYPE
//   light ID X Y Z TEXTURE [KEY=VALUE...]        (TEXTURE "-" for a point light; keys below)
//   sound ID X Y Z CUE
//   navmesh ID X Y Z NAVMESH
//   collision BUNDLE
//   batched BATCHEDMESHES                        (a batched set written by mkbatched)
// A light's keys: brightness, beams, flickerRate, flickerScale, innerRadius, outerRadius, diameter,
// fieldOfView, nearDistance, farDistance, and color and projection as R,G,B and X,Y,Z.
// Blank lines and lines starting with '#' are skipped. Usage: mkobjdata IN.txt OUT [--big-endian]

#include "world/ObjectData.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Resource names stand for themselves: a handle's row indexes this table.
std::vector<std::string> g_names;

u32 ToolResolve(ObjectDataRef, const char* name)
{
    for (u32 i = 0; i < g_names.size(); ++i)
        if (g_names[i] == name)
            return RsHandle::FromRow(i).GetWord();
    g_names.push_back(name);
    return RsHandle::FromRow(u32(g_names.size() - 1)).GetWord();
}

const char* ToolNameOf(u32 word)
{
    const u32 row = word >> 4;
    return row < g_names.size() ? g_names[row].c_str() : nullptr;
}

RsHandle ToolRef(ObjectDataRef kind, const std::string& name)
{
    return name == "-" ? RsHandle(RsHandle::kNone) : RsHandle(ToolResolve(kind, name.c_str()));
}

bool ReadHeader(std::istringstream& in, PlacementHeader& h, bool withFlags)
{
    in >> h.placementId;
    if (withFlags)
        in >> h.flags;
    in >> h.position[0] >> h.position[1] >> h.position[2];
    return bool(in);
}

// Reads "X,Y,Z" into three floats.
bool ReadTriple(const std::string& text, float (&out)[3])
{
    char first = 0, second = 0;
    std::istringstream in(text);
    return bool(in >> out[0] >> first >> out[1] >> second >> out[2]) && first == ',' && second == ',';
}

// The optional KEY=VALUE fields after a light record's texture; false on an unknown key or a bad value.
bool ReadLightKeys(std::istringstream& in, LightPlacement& l)
{
    struct Scalar
    {
        const char* key;
        float LightPlacement::*field;
    };
    static const Scalar kScalars[] = {
        {"brightness", &LightPlacement::brightness},   {"beams", &LightPlacement::beamBrightness},
        {"flickerRate", &LightPlacement::flickerRate}, {"flickerScale", &LightPlacement::flickerScale},
        {"innerRadius", &LightPlacement::innerRadius}, {"outerRadius", &LightPlacement::outerRadius},
        {"diameter", &LightPlacement::diameter},       {"fieldOfView", &LightPlacement::fieldOfView},
        {"nearDistance", &LightPlacement::nearDistance}, {"farDistance", &LightPlacement::farDistance},
    };
    for (std::string token; in >> token;)
    {
        const size_t equals = token.find('=');
        if (equals == std::string::npos)
            return false;
        const std::string key = token.substr(0, equals);
        const std::string value = token.substr(equals + 1);
        bool known = false;
        for (const Scalar& scalar : kScalars)
            if (key == scalar.key)
            {
                std::istringstream number(value);
                if (!(number >> l.*scalar.field))
                    return false;
                known = true;
            }
        if (key == "color")
            known = ReadTriple(value, l.color);
        else if (key == "projection")
            known = ReadTriple(value, l.projectionVector);
        if (!known)
            return false;
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: mkobjdata IN.txt OUT [--big-endian]\n");
        return 2;
    }
    RsHandle::Hooks hooks = RsHandle::GetHooks();
    hooks.getName = &ToolNameOf;
    RsHandle::SetHooks(hooks);
    ObjectData::SetResolver(&ToolResolve);

    std::ifstream text(argv[1]);
    if (!text)
    {
        std::fprintf(stderr, "mkobjdata: cannot read %s\n", argv[1]);
        return 1;
    }
    ObjectData object;
    std::string line;
    int lineNumber = 0;
    while (std::getline(text, line))
    {
        ++lineNumber;
        std::istringstream in(line);
        std::string kind;
        if (!(in >> kind) || kind[0] == '#')
            continue;
        bool ok = true;
        std::string name;
        if (kind == "anchor")
            ok = bool(in >> object.anchor[0] >> object.anchor[1] >> object.anchor[2]);
        else if (kind == "prototype")
        {
            auto* p = new PrototypePlacement;
            object.prototypes.Add(p);
            std::string prototype;
            ok = ReadHeader(in, p->header, true) && bool(in >> name >> prototype);
            p->entityName = Name::Intern(name.c_str());
            p->prototype = String(prototype.c_str());
        }
        else if (kind == "mesh" || kind == "tree")
        {
            u32 group = 0;
            in >> group;
            ok = group < ObjectData::kVisualTypeCount;
            if (ok && kind == "mesh")
            {
                MeshPlacement m;
                ok = ReadHeader(in, m.header, true) && bool(in >> m.header.scale >> name);
                m.mesh = ToolRef(ObjectDataRef::MeshSet, name);
                object.meshes[group].Add(m);
            }
            else if (ok)
            {
                FoliagePlacement f;
                ok = ReadHeader(in, f.header, false) && bool(in >> name);
                f.mesh = ToolRef(ObjectDataRef::MeshSet, name);
                object.foliage[group].Add(f);
            }
        }
        else if (kind == "occluder")
        {
            OccluderPlacement o;
            ok = ReadHeader(in, o.header, true) && bool(in >> o.halfExtents[0] >> o.halfExtents[1] >> o.halfExtents[2]);
            object.occluders.Add(o);
        }
        else if (kind == "effect")
        {
            EffectPlacement e;
            ok = ReadHeader(in, e.header, false) && bool(in >> name >> e.visualType);
            e.effect = ToolRef(ObjectDataRef::Effect, name);
            object.effects.Add(e);
        }
        else if (kind == "light")
        {
            LightPlacement l;
            ok = ReadHeader(in, l.header, false) && bool(in >> name) && ReadLightKeys(in, l);
            l.texture = ToolRef(ObjectDataRef::Texture, name);
            object.lights.Add(l);
        }
        else if (kind == "sound")
        {
            SoundPlacement s;
            ok = ReadHeader(in, s.header, false) && bool(in >> name);
            s.cue = Name::Intern(name.c_str());
            object.sounds.Add(s);
        }
        else if (kind == "navmesh")
        {
            NavMeshPlacement n;
            ok = ReadHeader(in, n.header, false) && bool(in >> name);
            n.navMesh = ToolRef(ObjectDataRef::NavMeshData, name);
            object.navMeshes.Add(n);
        }
        else if (kind == "collision")
        {
            ok = bool(in >> name);
            object.collision = ToolRef(ObjectDataRef::CollisionShape, name);
        }
        else if (kind == "batched")
        {
            ok = bool(in >> name);
            object.batchedMeshes = ToolRef(ObjectDataRef::BatchedMeshes, name);
        }
        else
            ok = false;
        if (!ok)
        {
            std::fprintf(stderr, "%s:%d: cannot read '%s'\n", argv[1], lineNumber, line.c_str());
            return 1;
        }
    }

    const bool bigEndian = argc > 3 && std::strcmp(argv[3], "--big-endian") == 0;
    Array<u8> bytes;
    object.Write(bytes, bigEndian);
    FILE* out = std::fopen(argv[2], "wb");
    if (!out || std::fwrite(bytes.Data(), 1, bytes.Count(), out) != bytes.Count())
    {
        std::fprintf(stderr, "mkobjdata: cannot write %s\n", argv[2]);
        if (out)
            std::fclose(out);
        return 1;
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
