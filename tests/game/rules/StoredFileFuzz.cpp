// Reads the input as a stored slot file from a user folder of the run's own, splits its body into
// the three slot texts and reads each as a saved game: its header line, then the checkpoint's save
// record, the game's record and its mission tree (the missions' names checked before they become
// paths), and as the front end shows a slot. Everything about the file comes from outside: header,
// length, body, separators and the texts.

#include "app/AppGameLayer.h"
#include "app/SaveHeader.h"
#include "game/missions/Mission.h"
#include "game/profile/SaveFrontEnd.h"
#include "game/profile/SaveGameImpl.h"
#include "game/rules/QuillRules.h"
#include "reflection/TextInputDataStream.h"
#include "resources/File.h"
#include "world/DomainManager.h"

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

// A slot text as the front end shows it and as the rules read a checkpoint: the leading block,
// the save record and the game's record, then the mission tree that follows them.
void ReadCheckpoint(const String& slot)
{
    SaveSlotDetails details;
    (void)QuillRules::ReadSlotDetails(slot, details);
    String title;
    String level;
    const String text = SaveHeader::Read(slot, title, level) ? SaveHeader::Body(slot) : slot;
    TextInputDataStream stream(text.CStr(), s32(text.Length()));
    SaveGameData record;
    GameRules::ParseCheckpointHead(stream, record);
    QuillSaveGameData game;
    RTTIObject* gameSlot = &game;
    if (!stream.AtEnd())
        (void)RTTIObject::CreateFromStream(stream, gameSlot, QuillSaveGameData::StaticType());
    RTTIObject* tree = nullptr;
    if (!stream.AtEnd())
        (void)RTTIObject::CreateFromStream(stream, tree, Mission::StaticType());
    delete tree;
    (void)DomainManager::FlushDeletedDomains();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    static const FuzzUserFolder s_folder;
    static const bool s_types = (QuillRules::RegisterTypes(), true);
    (void)s_types;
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
        for (const String& slot : slots)
            ReadCheckpoint(slot);
    }
    unlink(path.c_str());
    return 0;
}
