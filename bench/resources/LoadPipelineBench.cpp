// Loading a pack through the whole pipeline (requests, the input/output threads, unpacking,
// construction, completion, unloading) beside a raw loop of pread and unpacking over the same
// file. Warm page cache: the pack is read once before timing.
#include "bench/PairedRun.h"
#include "bench/resources/CompressibleBytes.h"
#include "resources/Blob.h"
#include "resources/File.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsFile.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"
#include "resources/Rs_Mount.h"
#include "tools/PackWriter.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <lzf.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr u32 kEntries = 192;        // per compression kind
constexpr u32 kEntrySize = 96 << 10; // across two read chunks
constexpr u8 kKinds[] = {1, 2, 4};   // stored, zlib, LZF

std::vector<u8> EntryBytes(u32 seed)
{
    return CompressibleBytes(kEntrySize, seed);
}

u64 Checksum(const u8* data, u32 size)
{
    u64 sum = 1469598103934665603ull;
    for (u32 i = 0; i < size; i += 61)
        sum = (sum ^ data[i]) * 1099511628211ull;
    return sum ^ size;
}

// One pack with kEntries entries of each kind, mounted with the input/output threads running.
struct World
{
    std::string root;
    std::string packPath;
    std::vector<u32> rows[3];
    std::vector<RsEntryLocation> locations[3];

    World()
    {
        char folder[] = "/tmp/quill_loadbench_XXXXXX";
        root = mkdtemp(folder);
        PackWriter writer;
        for (u32 k = 0; k < 3; ++k)
            for (u32 i = 0; i < kEntries; ++i)
            {
                PackWriter::Entry entry;
                entry.name = "Data/K" + std::to_string(k) + "/E" + std::to_string(i) + ".bin";
                entry.typeName = "Blob";
                entry.data = EntryBytes(k * kEntries + i);
                entry.compression = kKinds[k];
                writer.Add(entry);
            }
        std::string error;
        std::string command = "mkdir -p " + root + "/Win/Packs";
        if (std::system(command.c_str()) != 0)
            std::abort();
        packPath = root + "/Win/Packs/Base.~p";
        if (!writer.Write(packPath, error))
            std::abort();

        File::SetRoot(File::kDataRoot, root.c_str());
        Rs_RegisterBuiltinTypes();
        Rs_GetSettings() = Rs_Settings{};
        Rs_GetSettings().usePackfiles = true;
        Rs_Init();
        const RsTypeDescriptor* blob = &Rs_BuiltinType(RsBuiltinType::Blob);
        for (u32 k = 0; k < 3; ++k)
            for (u32 i = 0; i < kEntries; ++i)
            {
                const std::string name = "Data/K" + std::to_string(k) + "/E" + std::to_string(i) + ".bin";
                const u32 handle = RsHandleWord::FromName(name.c_str(), blob);
                RsFile* file = RsHandleWord::GetFile(handle);
                rows[k].push_back(RsHandleWord::ToRow(handle));
                locations[k].push_back(file->GetEntryLocation(RsHandleWord::ToRow(handle) - file->GetFirstRow()));
            }
        Rs_InstanceMgr::Get()->GetIoMgr()->Start();
        Rs_InstanceMgr::Get()->StartThread();
    }

    ~World()
    {
        Rs_Shutdown();
        std::string command = "rm -rf " + root;
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", root.c_str());
    }
};

World& GetWorld()
{
    static World world;
    return world;
}

// Every entry of a kind through the instance manager: requested, read, unpacked and
// constructed, then unloaded again. With kAsTheyCome false the caller waits for the whole batch
// and then reads every entry; with it true it completes the loads one at a time and reads each
// entry as soon as it is there, as the raw loop reads each entry straight after its read.
template <bool kAsTheyCome>
struct Pipeline
{
    static u64 LoadAll(u32 kind)
    {
        World& world = GetWorld();
        Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
        const RsTypeDescriptor* blob = &Rs_BuiltinType(RsBuiltinType::Blob);
        const std::vector<u32>& wanted = world.rows[kind];
        std::vector<u32> handles;
        for (u32 row : wanted)
            handles.push_back(RsHandleWord::FromRow(row));
        rows->AddRefRows(handles.data(), u32(handles.size()), 1);
        for (u32 row : wanted)
            rows->Request(row, blob, 100, false, false, false);
        u64 sum = 0;
        auto read = [&](u32 row)
        {
            const Blob* instance = static_cast<const Blob*>(rows->GetInstance(row, blob, false));
            sum += instance ? Checksum(instance->data, instance->size) : 0;
        };
        if (kAsTheyCome)
        {
            // Loads may complete out of order: an entry is read once it and all before it are in.
            for (size_t next = 0; next < wanted.size();)
            {
                while (next < wanted.size() && !rows->IsQueued(wanted[next]))
                    read(wanted[next++]);
                if (next < wanted.size())
                    rows->ProcessCompletions(true, 1, Rs_InstanceMgr::kNoRow);
            }
        }
        else
        {
            rows->ProcessCompletions(true, s32(handles.size()), Rs_InstanceMgr::kNoRow);
            for (u32 row : wanted)
                read(row);
        }
        rows->AddRefRows(handles.data(), u32(handles.size()), -1);
        return sum;
    }
};

// The same bytes with pread and the unpacking library. With kKeepAll false every entry lands in
// one reused buffer (the bytes are gone once checked); with it true each entry lands in a buffer
// of its own that the caller still holds at the end, as the pipeline's instances hold theirs. The
// kept buffers are made once, outside the timing.
template <bool kKeepAll>
struct RawLoop
{
    static u64 LoadAll(u32 kind)
    {
        World& world = GetWorld();
        static std::vector<u8> stored(2 * kEntrySize);
        static std::vector<std::vector<u8>> outputs(kKeepAll ? kEntries : 1, std::vector<u8>(kEntrySize));
        const int fd = open(world.packPath.c_str(), O_RDONLY);
        u64 sum = 0;
        u32 index = 0;
        for (const RsEntryLocation& location : world.locations[kind])
        {
            std::vector<u8>& unpacked = outputs[kKeepAll ? index++ : 0];
            const u32 size = u32(location.storedSize);
            // Stored bytes are read straight into the caller's buffer.
            u8* target = kKinds[kind] == 1 ? unpacked.data() : stored.data();
            if (pread(fd, target, size, off_t(location.offset)) != ssize_t(size))
                std::abort();
            u32 length = u32(location.loadedSize);
            if (kKinds[kind] == 2)
            {
                uLongf out = uLongf(unpacked.size());
                if (uncompress(unpacked.data(), &out, stored.data(), size) != Z_OK)
                    std::abort();
                length = u32(out);
            }
            else if (kKinds[kind] == 4)
                length = lzf_decompress(stored.data(), size, unpacked.data(), u32(unpacked.size()));
            sum += Checksum(unpacked.data(), length);
        }
        close(fd);
        return sum;
    }
};

// The checksum of every entry of a kind, from a first raw load that also warms the page cache.
u64 Expected(u32 kind)
{
    static u64 s_sums[3] = {};
    static bool s_known[3] = {};
    if (!s_known[kind])
    {
        s_sums[kind] = RawLoop<false>::LoadAll(kind);
        s_known[kind] = true;
    }
    return s_sums[kind];
}

// The pipeline over a raw loop, per entry; a pass loads every entry of one kind. Both loaders
// must see the same bytes in every pass (checked after the timed passes).
template <class OursLoader, class RawLoader>
void BM_LoadPack(benchmark::State& state)
{
    const u32 kind = u32(state.range(0));
    const u64 expected = Expected(kind);
    bool same = true;
    RunPaired(
        state, [&] { same &= OursLoader::LoadAll(kind) == expected; },
        [&] { same &= RawLoader::LoadAll(kind) == expected; }, kEntries, PairedClock::Wall);
    if (!same)
        state.SkipWithError("the loaders disagree");
    state.SetLabel(kKinds[kind] == 1 ? "stored" : kKinds[kind] == 2 ? "zlib" : "lzf");
}
} // namespace

// Against the raw loop that keeps every entry, as the pipeline's instances do: the whole batch
// waited for, and each entry read as it completes.
BENCHMARK_TEMPLATE(BM_LoadPack, Pipeline<false>, RawLoop<true>)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_LoadPack, Pipeline<true>, RawLoop<true>)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
// Against the floor: the raw loop reusing one buffer.
BENCHMARK_TEMPLATE(BM_LoadPack, Pipeline<true>, RawLoop<false>)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
