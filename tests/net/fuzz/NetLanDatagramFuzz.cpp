// Reads one datagram as the LAN lobby does: as a query and as an answer for a fixed searcher.
#include "net/lobby/NetLANLobby.h"
#include "net/session/NetSessionInfo.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > NetLANLobby::kReceiveSize)
        return 0;
    u64 searcher = 0;
    NetLANLobby::ParseQuery(data, u32(size), searcher);
    u64 host = 0;
    NetSessionInfo info;
    NetLANLobby::ParseAnswer(data, u32(size), 0x1122334455667788ull, host, info);
    return 0;
}
