/*
 * Builds and reads a socket address by copying fields to and from fixed offsets in raw storage.
 * SetFromText goes through SetIPv4, which writes all three fields, and the readers of port and
 * address test the family first, so an unset or foreign address yields 0.
 */
#include "net/transport/SocketAddress.h"

#include "net/transport/NetValueTypes.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace
{
// Byte offsets of the IPv4 form: family, port, address.
constexpr u32 kPortOffset = 2;
constexpr u32 kAddressOffset = 4;
} // namespace

void SocketAddress::Clear() { std::memset(m_storage, 0, sizeof(m_storage)); }

u16 SocketAddress::GetFamily() const
{
    sa_family_t family = 0;
    std::memcpy(&family, m_storage, sizeof(family));
    return u16(family);
}

u16 SocketAddress::GetPortRaw() const
{
    if (GetFamily() != AF_INET)
        return 0;
    u16 port = 0;
    std::memcpy(&port, m_storage + kPortOffset, sizeof(port));
    return port;
}

// Port 80 is stored as the bytes 0 and 80; ntohs gives 80 back on any host.
u16 SocketAddress::GetPort() const { return ntohs(GetPortRaw()); }

void SocketAddress::SetIPv4(u32 addressWord, u16 port)
{
    // Wipes what a longer address may have left, so the bytes after the first 8 are zero.
    Clear();
    const sa_family_t family = AF_INET;
    const u16 rawPort = htons(port);
    std::memcpy(m_storage, &family, sizeof(family));
    std::memcpy(m_storage + kPortOffset, &rawPort, sizeof(rawPort));
    std::memcpy(m_storage + kAddressOffset, &addressWord, sizeof(addressWord));
}

void SocketAddress::SetFromText(const char* dotted, u16 port) { SetIPv4(u32(inet_addr(dotted)), port); }

// The caller owns the descriptor; SOCK_CLOEXEC keeps it from programs started with exec.
int SocketAddress::OpenSocket(int type) const { return socket(GetFamily(), type | SOCK_CLOEXEC, 0); }

u32 SocketAddress::GetIPv4() const
{
    if (GetFamily() != AF_INET)
        return 0;
    u32 word = 0;
    std::memcpy(&word, m_storage + kAddressOffset, sizeof(word));
    return word;
}

void SocketAddress::GetNetAddress(NetAddress& out) const
{
    if (GetFamily() == AF_INET)
        out.SetIPv4(GetIPv4());
    else
        out.SetNone();
}
