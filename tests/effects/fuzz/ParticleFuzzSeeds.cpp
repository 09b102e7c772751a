// Writes the seed corpus of the particle reader's fuzz target from the writer itself: the
// default object, one per emitter type, a ribbon, and the same object for target platforms 0
// and 2. Usage: particle_fuzz_seeds FOLDER

#include "effects/particles/ParticleSystemData.h"
#include "reflection/TextInputDataStream.h"
#include "resources/MemFile.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace
{
// The folder must exist already, as ofstream creates none. If the file cannot be opened the stream
// is in a failed state, the write does nothing and the result is false.
bool Put(const std::string& folder, const std::string& name, const ParticleSystemData& data, bool bigEndian)
{
    std::unique_ptr<MemFile> bytes(MemFile::CreateGrowable(name.c_str()));
    data.WriteBinary(*bytes, bigEndian);
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes->GetData()), std::streamsize(bytes->GetSize()));
    return bool(out);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: particle_fuzz_seeds FOLDER\n");
        return 2;
    }
    ParticleSystemData::RegisterTypes();
    const std::string folder = argv[1];
    bool ok = true;
    ParticleSystemData plain;
    // Unlike &&, the &= still calls Put after an earlier failure, so one file that cannot be
    // written does not hold back the rest.
    ok &= Put(folder, "default", plain, false);
    ok &= Put(folder, "default_target2", plain, true);
    // Walks the enumerators by value, both ends included, and the value ends the file name. A type
    // added after kEMITTER_Weather gets no seed until the bound is moved.
    for (int type = kEMITTER_Point; type <= kEMITTER_Weather; ++type)
    {
        ParticleSystemData emitter;
        emitter.EmitterType_ = EmitterType(type);
        emitter.DurationType = kDURATION_Infinite;
        emitter.Duration = 1.0f;
        emitter.ParticleRate = AttributeCurve::MakeLinear({10.0f, 20.0f}, {0.0f, 1.0f});
        emitter.ParticleLifetime = AttributeCurve::MakeLinear({1.0f, 1.0f}, {0.2f, 0.2f});
        emitter.DirectionCone = {0.0f, 30.0f};
        emitter.SetShaderName(String("RenderParticleAdvanced"));
        TextInputDataStream empty("", 0);
        emitter.ReadExtra(empty);
        ok &= Put(folder, "emitter" + std::to_string(type), emitter, false);
    }
    ParticleSystemData ribbon;
    ribbon.Ribbon = true;
    ribbon.RibbonLength = 16;
    ribbon.SetShaderName(String("RenderRibbonAdvanced"));
    ribbon.TechniqueProperties.LightBloomStrength = 1.0f;
    ok &= Put(folder, "ribbon", ribbon, false);
    ok &= Put(folder, "ribbon_target2", ribbon, true);
    // Scripts can tell the outcomes apart: 0 when every seed was written, 1 when at least one
    // failed, 2 for a wrong argument count.
    return ok ? 0 : 1;
}
