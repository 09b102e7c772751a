// The demo data's packs loaded through the resource pipeline (requests, the input/output threads,
// unpacking, construction, completion, unloading) beside a raw loop of pread and zlib's inflate
// over the same entries. Every entry is loaded as raw bytes: its own type needs the whole program
// (a device, the simulation), and the bytes read and unpacked are the same either way. Warm page
// cache: the packs are read once before timing.
#include "bench/PairedRun.h"
#include "resources/Blob.h"
#include "resources/File.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsFile.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"
#include "resources/Rs_Mount.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <lzf.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
u64 Checksum(const u8* data, u32 size)
{
    u64 sum = 1469598103934665603ull;
    for (u32 i = 0; i < size; i += 61)
        sum = (sum ^ data[i]) * 1099511628211ull;
    return sum ^ size;
}

bool EndsWith(const std::string& text, const char* end)
{
    const size_t length = std::strlen(end);
    return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

// Every entry of the demo packs, as rows of the pipeline and as places in the pack files.
struct DemoPacks
{
    struct Place
    {
        int fd;
        RsEntryLocation location;
        u8 compression; // 1 stored, 2 zlib, 4 LZF
        u32 tailSize;   // the tail comes first in the (unpacked) stored bytes
    };
    std::vector<u32> rows;
    std::vector<Place> places;
    std::map<std::string, int> files;
    size_t largest = 0;
    u64 bytes = 0;

    DemoPacks()
    {
        File::SetRoot(File::kDataRoot, QUILL_DATA_DIR);
        Rs_RegisterBuiltinTypes();
        Rs_GetSettings() = Rs_Settings{};
        Rs_GetSettings().usePackfiles = true;
        Rs_Init();
        Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
        const RsTypeDescriptor* blob = &Rs_BuiltinType(RsBuiltinType::Blob);
        for (u32 row = 0; row < manager->GetRowCount(); ++row)
        {
            RsFile* file = manager->GetFile(row);
            if (file == nullptr || file->GetPath() == nullptr || !EndsWith(file->GetPath(), ".~p"))
                continue;
            const u32 entry = row - file->GetFirstRow();
            const RsEntryLocation location = file->GetEntryLocation(entry);
            RsEntryInfo info;
            if (location.storedSize <= 0 || location.loadedSize <= 0 ||
                !file->ReadEntry(nullptr, blob, entry, info, 0, 0, 0, nullptr))
                continue;
            std::string path = file->GetPath();
            if (path[0] != '/')
                path = std::string(QUILL_DATA_DIR) + "/" + path;
            auto found = files.find(path);
            if (found == files.end())
                found = files.emplace(path, open(path.c_str(), O_RDONLY)).first;
            if (found->second < 0)
                std::abort();
            manager->SetRowType(row, blob);
            rows.push_back(row);
            places.push_back(Place{found->second, location, info.compression, info.tailSize});
            largest = std::max(largest, size_t(std::max(location.storedSize, location.loadedSize + info.tailSize)));
            bytes += u64(location.loadedSize);
        }
        Rs_InstanceMgr::Get()->GetIoMgr()->Start();
        Rs_InstanceMgr::Get()->StartThread();
    }

    ~DemoPacks()
    {
        Rs_Shutdown();
        for (const auto& [path, fd] : files)
            close(fd);
    }
};

DemoPacks& Packs()
{
    static DemoPacks s_packs;
    return s_packs;
}

// Every entry requested at once and read as it completes, then released.
u64 LoadThroughPipeline()
{
    DemoPacks& packs = Packs();
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    const RsTypeDescriptor* blob = &Rs_BuiltinType(RsBuiltinType::Blob);
    std::vector<u32> handles;
    for (u32 row : packs.rows)
        handles.push_back(RsHandleWord::FromRow(row));
    manager->AddRefRows(handles.data(), u32(handles.size()), 1);
    for (u32 row : packs.rows)
        manager->Request(row, blob, 100, false, false, false);
    u64 sum = 0;
    for (size_t next = 0; next < packs.rows.size();)
    {
        while (next < packs.rows.size() && !manager->IsQueued(packs.rows[next]))
        {
            const Blob* instance = static_cast<const Blob*>(manager->GetInstance(packs.rows[next++], blob, false));
            sum += instance ? Checksum(instance->data, instance->size) : 0;
        }
        // Everything that has arrived is completed at once; only an empty list waits.
        if (next < packs.rows.size() && manager->ProcessCompletions(false, -1, Rs_InstanceMgr::kNoRow) == 0)
            manager->ProcessCompletions(true, 1, Rs_InstanceMgr::kNoRow);
    }
    manager->AddRefRows(handles.data(), u32(handles.size()), -1);
    return sum;
}

// The same entries with pread and the unpacking library into buffers of their own, as the
// pipeline's instances hold theirs (made once, outside the timing). The stored bytes hold the
// entry's tail, then its main part, which is what is kept.
u64 LoadRaw()
{
    DemoPacks& packs = Packs();
    static std::vector<u8> stored(packs.largest);
    static std::vector<std::vector<u8>> outputs(packs.places.size(), std::vector<u8>(packs.largest));
    u64 sum = 0;
    for (size_t i = 0; i < packs.places.size(); ++i)
    {
        const DemoPacks::Place& place = packs.places[i];
        const u32 size = u32(place.location.storedSize);
        const u32 whole = place.tailSize + u32(place.location.loadedSize);
        std::vector<u8>& out = outputs[i];
        u8* target = place.compression == 1 ? out.data() : stored.data();
        if (pread(place.fd, target, size, off_t(place.location.offset)) != ssize_t(size))
            std::abort();
        u32 length = size;
        if (place.compression == 2)
        {
            uLongf unpacked = uLongf(out.size());
            length = uncompress(out.data(), &unpacked, stored.data(), size) == Z_OK ? u32(unpacked) : 0;
        }
        else if (place.compression == 4)
            length = lzf_decompress(stored.data(), size, out.data(), u32(out.size()));
        sum += length == whole ? Checksum(out.data() + place.tailSize, u32(place.location.loadedSize)) : 0;
    }
    return sum;
}

void BM_DemoPacks(benchmark::State& state)
{
    const u64 expected = LoadRaw(); // also warms the page cache
    bool same = true;
    RunPaired(
        state, [&] { same &= LoadThroughPipeline() == expected; }, [&] { same &= LoadRaw() == expected; },
        double(Packs().rows.size()), PairedClock::Wall);
    if (!same)
        state.SkipWithError("the loaders disagree");
    state.counters["entries"] = double(Packs().rows.size());
    state.counters["bytes"] = double(Packs().bytes);
}
} // namespace

BENCHMARK(BM_DemoPacks)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
