// Reads the input as a clump list twice (the second read merges into the first), with names
// resolved at once or on the first find as the input's size decides, then finds every clump
// the list names and walks its resources. Whatever the bytes, the reader must stay inside them
// and keep nothing that points into them.

#include "resources/Clumps.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_Mount.h"
#include "tests/fuzz/FuzzDataRoot.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tools/PackWriter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// A mounted pack whose names the seed lists use, so that lookups find resources.
struct ClumpRoot
{
    FuzzDataRoot root;
    ClumpRoot()
    {
        PackWriter writer;
        const char* blobs[] = {"Data/A.bin", "Data/B.bin", "Data/X/Thing.bin"};
        for (const char* name : blobs)
        {
            PackWriter::Entry entry;
            entry.name = name;
            entry.typeName = "Blob";
            entry.data.assign(name, name + 4);
            entry.compression = 1;
            writer.Add(entry);
        }
        PackWriter::Entry level;
        level.name = "Data/X/Thing.Level";
        level.typeName = "LevelData";
        level.data.assign(4, u8('L'));
        level.compression = 1;
        writer.Add(level);
        std::vector<u8> data;
        std::vector<u8> header;
        std::string error;
        if (!writer.Build(data, header, error))
            std::abort();
        root.Write("Win/Packs/Base.~p", data.data(), data.size());
        root.Write(PackWriter::HeaderPathOf("Win/Packs/Base.~p"), header.data(), header.size());
        Rs_RegisterBuiltinTypes();
        Rs_GetSettings() = Rs_Settings{};
        Rs_GetSettings().usePackfiles = true;
        Rs_Init();
    }
    // The program shuts the resource system down before it exits; so does the target, so that the
    // files its inputs mounted are gone when the leak check runs.
    ~ClumpRoot() { Rs_Shutdown(); }
    ClumpRoot(const ClumpRoot&) = delete;
    ClumpRoot& operator=(const ClumpRoot&) = delete;
};

void WalkClumps(const u8* data, size_t size)
{
    // The clump names are the list's own texts: each zero-terminated run is tried as one.
    ScopedLock lock(Clumps::GetLock());
    const char* text = reinterpret_cast<const char*>(data);
    for (size_t at = 0, tried = 0; at < size && tried < 64; ++tried)
    {
        const void* end = std::memchr(text + at, 0, size - at);
        if (!end)
            break;
        const Clump* clump = Clumps::FindByName(text + at);
        for (u32 i = 0; clump && i <= clump->count && i < 4096; ++i)
            (void)clump->GetResource(i);
        at = size_t(static_cast<const char*>(end) - text) + 1;
    }
    for (u32 i = 0; i < Clumps::GetResourceCount(); ++i)
        (void)Clumps::FindByHandle(Clumps::GetGlobalHandle(i));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ClumpRoot s_root;
    (void)s_root;
    if (size > (1u << 20))
        return 0;
    // A copy of the exact size, freed before the walk: a pointer kept into it is caught.
    {
        std::vector<u8> bytes(data, data + size);
        Rs_GetSettings().primeClumps = (size & 1) != 0;
        (void)Clumps::LoadListData(bytes.data(), u32(bytes.size()), "fuzz.Clumps");
        (void)Clumps::LoadListData(bytes.data(), u32(bytes.size()), "fuzz.Clumps");
    }
    WalkClumps(data, size);
    // The program keeps its lists until shut-down, and loads a handful; millions of inputs
    // would fill the tables, so each input leaves them empty. The files its names mounted keep
    // those names: the resource system goes down and up again, as at the program's end.
    Clumps::Clear();
    Rs_Shutdown();
    Rs_Init();
    FuzzCollectNames();
    return 0;
}
