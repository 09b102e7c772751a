// Reads one input as the remote debug interface's TCP stream: frame after frame through the decoder that
// DebugMessage::Receive uses, until one is refused; and as a host name for the announce datagram (a discovery
// datagram's content is ignored: only its sender is answered). No read past the input, no frame shorter than its
// header, no allocation past the frame limit, the announce never longer than 108 bytes.
#include "net/platform/DebugSessionManager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    u32 at = 0;
    while (DebugMessage* message = DebugMessage::Decode(data + at, u32(size) - at, 7))
    {
        const u32 length = message->text.Count() + DebugMessage::kHeaderSize;
        if (message->socket != 7 || length > size - at)
            std::abort();
        at += length;
        message->Release();
    }
    const std::string name(reinterpret_cast<const char*>(data), size < 200 ? size : 200);
    Array<u8> announce;
    DebugSessionManagerImpl::BuildAnnounce(name.c_str(), 30502, announce);
    if (announce.Count() > 8 + DebugSessionManagerImpl::kAnnounceHostLimit)
        std::abort();
    return 0;
}
