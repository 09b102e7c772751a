#pragma once

#include "resources/File.h"
#include "resources/RsFile.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_Decompressor.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_Mount.h"
#include "tests/resources/TempFolder.h"
#include "tools/PackWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Writes a pack built by writer as relative ("X.~p") and its header file under the folder.
inline void PutPack(const TempFolder& folder, const std::string& relative, const PackWriter& writer)
{
    std::vector<u8> data;
    std::vector<u8> header;
    std::string error;
    ASSERT_TRUE(writer.Build(data, header, error)) << error;
    folder.Put(relative, std::string(data.begin(), data.end()));
    folder.Put(PackWriter::HeaderPathOf(relative), std::string(header.begin(), header.end()));
}

inline PackWriter::Entry MakeEntry(const std::string& name, const std::string& type, const std::string& data,
                                   u8 compression = 2)
{
    PackWriter::Entry entry;
    entry.name = name;
    entry.typeName = type;
    entry.data.assign(data.begin(), data.end());
    entry.compression = compression;
    return entry;
}

// Reads one entry through the file's reader the way a load does (locate, read the stored
// bytes, unpack the tail into the preamble buffer and the rest into the data buffer).
inline bool ReadEntryBack(RsFile& file, u32 entry, std::string& tail, std::string& data, RsEntryInfo& info)
{
    const RsEntryLocation location = file.GetEntryLocation(entry);
    File* reader = file.LockReader(false, 1, nullptr);
    if (!reader)
        return false;
    std::vector<u8> stored(size_t(location.storedSize < 0 ? 0 : location.storedSize));
    bool ok = reader->Seek(s64(location.offset), File::kFromStart) == s64(location.offset);
    if (ok && !stored.empty())
    {
        s32 count = reader->Read(stored.data(), u32(stored.size()));
        if (count >= 0)
            count += reader->WaitForCompletion();
        ok = count == s32(stored.size());
    }
    file.UnlockReader(reader, 1);
    if (!ok || !file.ReadEntry(stored.data(), nullptr, entry, info, u32(stored.size()), 0, 0, nullptr))
        return false;

    tail.assign(info.tailSize, '\0');
    data.assign(info.loadedSize, '\0');
    Rs_Decompressor decompressor;
    decompressor.Begin(info.compression, info.storedSize, info.tailSize + info.loadedSize);
    decompressor.AddOutput(tail.data(), info.tailSize);
    decompressor.AddOutput(data.data(), info.loadedSize);
    return (stored.empty() || decompressor.Feed(stored.data(), u32(stored.size())) == 0) && decompressor.Finish() == 0;
}

// Writes the pack as the data folder's "Win/Packs/Base.~p" and starts the resource system over
// that folder with pack files on; the caller shuts it down (Rs_Shutdown) and clears the root.
inline void StartResourcesOverPack(const TempFolder& root, const PackWriter& writer)
{
    PutPack(root, "Win/Packs/Base.~p", writer);
    File::SetRoot(File::kDataRoot, root.Path().c_str());
    Rs_RegisterBuiltinTypes();
    Rs_GetSettings() = Rs_Settings{};
    Rs_GetSettings().usePackfiles = true;
    Rs_Init();
}
