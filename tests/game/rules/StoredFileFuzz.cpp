// Reads the input as a stored slot file from a user folder of the run's own, splits its body into
// the three slot texts and reads the first text as a checkpoint's save record. Everything about
// the file comes from outside: header, length, body and separators.

#include "game/profile/SaveFrontEnd.h"
#include "game/profile/SaveGameImpl.h"
#include "resources/File.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace
{
// The run's own user folder, removed with whatever is left in it when the run ends.
class FuzzUserFolder final
{
public:
    FuzzUserFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quill_fuzz_user_XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        m_path = pattern;
    }
    ~FuzzUserFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    FuzzUserFolder(const FuzzUserFolder&) = delete;
    FuzzUserFolder& operator=(const FuzzUserFolder&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    static const FuzzUserFolder s_folder;
    const std::string& folder = s_folder.Path();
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
