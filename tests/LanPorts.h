#pragma once

// The LAN lobby's five ports are shared by the whole machine: a test run that hosts or searches on the lobby takes
// five free ports of its own (net.lanFirstPort, NetLANLobby::SetFirstPort), so that the other test runs on the
// machine can neither fill them nor hear its queries.

#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The first of five consecutive UDP ports that are free at the call, from 20000 to 31999 (below the kernel's
// ephemeral ports). The search starts at a place of the process id's, so runs at once try different ports first.
// 0 (the lobby's own ports) when no five are free.
inline uint16_t FreeLanFirstPort()
{
    constexpr unsigned kCount = 5;
    constexpr unsigned kLow = 20000;
    constexpr unsigned kSpan = 12000;
    const unsigned start = unsigned(getpid()) * kCount % kSpan;
    for (unsigned step = 0; step < kSpan; step += kCount)
    {
        const uint16_t first = uint16_t(kLow + (start + step) % kSpan);
        int held[kCount];
        unsigned bound = 0;
        for (; bound < kCount; ++bound)
        {
            held[bound] = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
            sockaddr_in address = {};
            address.sin_family = AF_INET;
            address.sin_port = htons(uint16_t(first + bound));
            address.sin_addr.s_addr = INADDR_ANY;
            if (held[bound] < 0 || bind(held[bound], reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            {
                if (held[bound] >= 0)
                    close(held[bound]);
                break;
            }
        }
        for (unsigned i = 0; i < bound; ++i)
            close(held[i]);
        if (bound == kCount)
            return first;
    }
    return 0;
}
