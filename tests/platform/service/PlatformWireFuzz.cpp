// Reads one input as every reader of the platform service stand-in takes peer input: a stream of TCP frames,
// a datagram, a rendezvous record and a hub message handled by a hub.
#include "platform/service/LobbyHub.h"
#include "platform/service/PlatformWire.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    size_t offset = 0;
    for (int frames = 0; frames < 1024; ++frames)
    {
        platform_wire::Frame frame;
        size_t consumed = 0;
        std::string why;
        if (platform_wire::ParseFrame(data + offset, size - offset, frame, consumed, why) !=
            platform_wire::ParseResult::Ok)
            break;
        offset += consumed;
    }
    uint64_t sender = 0;
    uint8_t channel = 0;
    const uint8_t* payload = nullptr;
    uint32_t payloadSize = 0;
    std::string why;
    platform_wire::ParseDatagram(data, size, sender, channel, payload, payloadSize, why);
    platform_wire::PeerRecord record;
    platform_wire::ParsePeerRecord(reinterpret_cast<const char*>(data), size, record, why);
    LobbyHub hub;
    const size_t client = hub.AddClientForTest();
    const std::string hello = "hello\t42";
    hub.HandleMessage(client, reinterpret_cast<const uint8_t*>(hello.data()), hello.size());
    hub.HandleMessage(client, data, size);
    return 0;
}
