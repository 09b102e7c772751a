// Opens a pack whose header file is the input, beside a fixed data file, and walks every entry
// the way a load does. Damaged tables must be refused without a fault.

#include "core/Log.h"
#include "resources/File.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsPackFile.h"
#include "resources/Rs_Decompressor.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
constexpr u32 kDataSize = 1 << 16;

struct Folder
{
    std::string path;
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quill-packfuzz-XXXXXX").string();
        path = mkdtemp(pattern.data());
        std::vector<u8> data(kDataSize);
        for (u32 i = 0; i < kDataSize; ++i)
            data[i] = u8(i * 7);
        Write("F.~p", data.data(), data.size());
        File::SetRoot(File::kDataRoot, path.c_str());
        Rs_RegisterBuiltinTypes();
        Log::Init();
        Log::Get().SetThreshold(kLogAllChannels, -1); // refusals are expected here
    }
    ~Folder()
    {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
    void Write(const char* name, const void* bytes, size_t size) const
    {
        FILE* file = std::fopen((path + "/" + name).c_str(), "wb");
        if (!file)
            std::abort();
        if (size != 0)
            std::fwrite(bytes, 1, size, file);
        std::fclose(file);
    }
};

void WalkEntries(RsPackFile& pack)
{
    std::vector<u8> stored;
    std::vector<u8> unpacked;
    for (u32 i = 0; i < pack.GetEntryCount(); ++i)
    {
        (void)pack.GetEntryName(i);
        (void)pack.GetEntryDescriptor(i);
        const RsEntryLocation location = pack.GetEntryLocation(i);
        RsEntryInfo info;
        if (!pack.ReadEntry(nullptr, nullptr, i, info, 0, 0, 0, nullptr))
            continue;
        File* reader = pack.LockReader(false, 1, nullptr);
        if (!reader)
            continue;
        stored.resize(size_t(location.storedSize));
        bool ok = reader->Seek(s64(location.offset), File::kFromStart) == s64(location.offset);
        if (ok && !stored.empty())
        {
            s32 count = reader->Read(stored.data(), u32(stored.size()));
            if (count >= 0)
                count += reader->WaitForCompletion();
            ok = count == s32(stored.size());
        }
        pack.UnlockReader(reader, 1);
        if (!ok)
            std::abort(); // an entry that opened must lie inside its data file
        unpacked.resize(size_t(info.tailSize) + info.loadedSize);
        Rs_Decompressor decompressor;
        decompressor.Begin(info.compression, info.storedSize, u32(unpacked.size()));
        decompressor.AddOutput(unpacked.data(), info.tailSize);
        decompressor.AddOutput(unpacked.data() + info.tailSize, info.loadedSize);
        if (stored.empty() || decompressor.Feed(stored.data(), u32(stored.size())) == 0)
            (void)decompressor.Finish();
    }
    pack.DiscardNames();
    if (pack.GetEntryCount() != 0)
        (void)pack.GetEntryName(0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Folder folder;
    folder.Write("F.~h", data, size);
    RsPackFile* pack = new RsPackFile("F.~p");
    if (pack->IsValid())
        WalkEntries(*pack);
    delete pack;
    return 0;
}
