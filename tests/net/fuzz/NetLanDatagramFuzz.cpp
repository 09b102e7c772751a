// Reads one datagram as the LAN lobby does (as a query and as an answer for a fixed searcher), and the same bytes
// as the "session_info" text that a platform lobby's data carries.
#include "net/lobby/NetLANLobby.h"
#include "net/session/NetSessionInfo.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > NetLANLobby::kReceiveSize)
        return 0;
    u64 searcher = 0;
    NetLANLobby::ParseQuery(data, u32(size), searcher);
    u64 host = 0;
    NetSessionInfo info;
    NetLANLobby::ParseAnswer(data, u32(size), 0x1122334455667788ull, host, info);
    const std::string text(reinterpret_cast<const char*>(data), size);
    NetSessionInfo fromText;
    fromText.ReadText(text.c_str());
    return 0;
}
