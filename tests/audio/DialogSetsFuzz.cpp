// Feeds arbitrary bytes to the binary loaders of dialogue sets ("Dialg") and reaction sets
// ("SayUh"): whatever the bytes, a load ends, stays inside them, answers an object or null, and
// leaks nothing. What loads is written again and must load again, to as many bytes (the tables
// may come back in another order).

#include "audio/DialogSets.h"
#include "resources/EndianFile.h"
#include "resources/MemFile.h"
#include "resources/RsManager.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
template <class T>
std::vector<u8> Written(const T& object)
{
    std::unique_ptr<MemFile> file(MemFile::CreateGrowable("written"));
    EndianFile out(file.get(), false);
    object.WriteBinary(out);
    return std::vector<u8>(file->GetData(), file->GetData() + file->GetSize());
}

template <class Manager, class T>
void LoadWriteLoad(const uint8_t* data, size_t size)
{
    static Manager manager;
    RsEntryHeader header{};
    std::unique_ptr<MemFile> file(MemFile::CreateView(data, u32(size), "fuzz"));
    T* loaded = static_cast<T*>(manager.Load(nullptr, nullptr, header, nullptr, file.get(), nullptr));
    if (!loaded)
        return;
    const std::vector<u8> again = Written(*loaded);
    std::unique_ptr<MemFile> view(MemFile::CreateView(again.data(), u32(again.size()), "again"));
    T* reloaded = static_cast<T*>(manager.Load(nullptr, nullptr, header, nullptr, view.get(), nullptr));
    if (!reloaded || Written(*reloaded).size() != again.size())
        std::abort();
    manager.Destroy(nullptr, reloaded);
    manager.Destroy(nullptr, loaded);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_registered = []
    {
        DialogSets::RegisterResourceTypes();
        return true;
    }();
    (void)s_registered;
    if (size > (1u << 20))
        return 0;
    LoadWriteLoad<DialogSetsRsMgr, DialogSets>(data, size);
    LoadWriteLoad<DialogReactionSetsRsMgr, DialogReactionSets>(data, size);
    // The line codes the input named are forgotten again: over millions of inputs the table would
    // otherwise fill up.
    LineCode::Clear();
    FuzzCollectNames();
    return 0;
}
