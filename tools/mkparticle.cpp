// Writes the binary form of a particle system from its text form (a "ParticleSystemData { ... }"
// block), the way the game loads it: derived values computed, little-endian (target platform 0).
// Texture references keep their names. Usage: mkparticle IN.txt OUT

#include "core/Log.h"
#include "effects/particles/ParticleSystemData.h"
#include "reflection/TextInputDataStream.h"
#include "resources/MemFile.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Resource names stand for themselves: a handle's row indexes this table.
std::vector<std::string> g_names;

u32 ToolLookup(const char* name, const std::type_info&)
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
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: mkparticle IN.txt OUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "mkparticle: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    RsHandle::Hooks hooks = RsHandle::GetHooks();
    hooks.getName = &ToolNameOf;
    hooks.lookup = &ToolLookup;
    RsHandle::SetHooks(hooks);
    ParticleSystemData::RegisterTypes();

    TextInputDataStream stream(text.c_str(), int(text.size()));
    RTTIObject* read = nullptr;
    if (!RTTIObject::CreateFromStream(stream, read, ParticleSystemData::StaticType()) || stream.HasErrors() ||
        DynamicCast<ParticleSystemData>(read) == nullptr)
    {
        std::fprintf(stderr, "mkparticle: %s is not a particle system\n", argv[1]);
        delete read;
        return 1;
    }
    std::unique_ptr<ParticleSystemData> data(DynamicCast<ParticleSystemData>(read));
    std::unique_ptr<MemFile> bytes(MemFile::CreateGrowable(argv[2]));
    data->WriteBinary(*bytes, false);

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes->GetData()), std::streamsize(bytes->GetSize()));
    if (!out)
    {
        std::fprintf(stderr, "mkparticle: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
