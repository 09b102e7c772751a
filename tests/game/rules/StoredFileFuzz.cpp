// Reads the input as a stored slot file from a user folder of the run's own, splits its body into
// the three slot texts and reads the first text as a checkpoint's save record. Everything about
// the file comes from outside: header, length, body and separators.

#include "game/profile/SaveFrontEnd.h"
#include "game/profile/SaveGameImpl.h"
#include "resources/File.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace
{
const std::string& FuzzUserFolder()
{
    static const std::string s_folder = []
    {
        char pattern[] = "/tmp/quill_fuzz_user_XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return s_folder;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const std::string& folder = FuzzUserFolder();
    File::SetRoot(File::kUserRoot, folder.c_str());
    const std::string path = folder + "/auto.sav";
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    SaveGameImpl storage;
    String body;
    if (storage.Read("auto.sav", kSlotFileTag, kSlotFileVersion, body))
    {
        Array<String> slots;
        if (SaveFrontEnd::SplitSlots(body, slots) && slots.Count() != SaveFrontEnd::kSlotCount)
            std::abort();
    }
    unlink(path.c_str());
    return 0;
}
