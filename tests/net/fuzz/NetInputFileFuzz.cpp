// Plays one input as a whole "*.input" file through the gateway, as a match of one human and as one of four: the
// header check, the recorded setup, then every row until the file ends or a row is refused. No read past the
// file, no index past a queue's columns, no large allocation for a count the file cannot hold.
#include "net/lockstep/DeterministicGateway.h"
#include "net/lockstep/SetupData.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A folder of this process for the one file each run writes.
const std::string& Folder()
{
    static const std::string s_folder = [] {
        std::string folder = "/tmp/net_input_file_" + std::to_string(getpid()) + "/";
        mkdir(folder.c_str(), 0700);
        return folder;
    }();
    return s_folder;
}

void Play(s32 humans)
{
    SetupData setup(u32(humans), 2);
    setup.Reset();
    for (s32 player = 0; player < humans; ++player)
        setup.GetPlayer(player)->kind = kSlotHuman;
    DeterministicGateway gateway(nullptr, nullptr);
    gateway.Configure(&setup, 0, 1, false);
    if (!gateway.OpenPlayback(Folder().c_str(), "case.input"))
        return;
    gateway.Update();
    for (int tick = 0; tick < 100000 && gateway.IsPlayingBack(); ++tick)
    {
        if (!gateway.IsReady())
        {
            if (gateway.GetPlaybackProgress() >= 1.0f)
                break;
            gateway.Update();
            if (!gateway.IsReady())
                break;
        }
        InputQueue::Row row(MemoryTag::Network);
        gateway.GatherTickInput(row);
        gateway.Update();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    const std::string path = Folder() + "case.input";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written)
        return 0;
    Play(1);
    Play(4);
    return 0;
}
