// Opens a pack whose header file is the input, beside a fixed data file, and walks every entry
// the way a load does. Damaged tables must be refused without a fault.

#include "resources/File.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsPackFile.h"
#include "resources/Rs_Decompressor.h"
#include "tests/fuzz/FuzzDataRoot.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
constexpr u32 kDataSize = 1 << 16;

// A data root holding a fixed data file beside which each input becomes the header file.
struct PackRoot
{
    FuzzDataRoot root;
    PackRoot()
    {
        std::vector<u8> data(kDataSize);
        for (u32 i = 0; i < kDataSize; ++i)
            data[i] = u8(i * 7);
        root.Write("F.~p", data.data(), data.size());
        Rs_RegisterBuiltinTypes();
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
    static PackRoot s_root;
    s_root.root.Write("F.~h", data, size);
    RsPackFile* pack = new RsPackFile("F.~p");
    if (pack->IsValid())
        WalkEntries(*pack);
    delete pack;
    return 0;
}
