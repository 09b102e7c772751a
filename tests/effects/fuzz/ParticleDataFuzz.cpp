// Feeds arbitrary bytes to the particle systems' binary reader: whatever the bytes, the load
// ends, stays inside them, answers an object or null, and leaks nothing. A file that loads is
// written again and must load again to the same bytes.

#include "effects/particles/ParticleRsManager.h"
#include "effects/particles/ParticleSystemData.h"
#include "resources/MemFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
ParticleSystemData* LoadBytes(const uint8_t* data, size_t size)
{
    std::unique_ptr<MemFile> file(MemFile::CreateView(data, u32(size), "fuzz"));
    return ParticleRsManager::LoadFrom(*file, "Fuzz.Prtcl");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_registered = []
    {
        ParticleSystemData::RegisterTypes();
        return true;
    }();
    (void)s_registered;
    if (size > (1u << 20))
        return 0;
    ParticleRsManager manager;
    ParticleSystemData* loaded = LoadBytes(data, size);
    if (!loaded)
        return 0;
    std::unique_ptr<MemFile> again(MemFile::CreateGrowable("again"));
    loaded->WriteBinary(*again, false);
    ParticleSystemData* reloaded = LoadBytes(again->GetData(), size_t(again->GetSize()));
    if (!reloaded)
        std::abort();
    std::unique_ptr<MemFile> third(MemFile::CreateGrowable("third"));
    reloaded->WriteBinary(*third, false);
    if (third->GetSize() != again->GetSize() ||
        std::memcmp(third->GetData(), again->GetData(), size_t(again->GetSize())) != 0)
        std::abort();
    manager.Destroy(nullptr, reloaded);
    manager.Destroy(nullptr, loaded);
    return 0;
}
