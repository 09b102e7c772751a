#pragma once

#include "core/Types.h"

#include <netinet/in.h>
#include <sys/socket.h>

class NetAddress;

// One socket address in the system's layout, in a zero-filled 32-byte storage. The IPv4 form holds the family
// (AF_INET), the port and the address word, both in network order. Calls that fill an address are offered all
// 32 bytes (GetCapacity); calls that take one get GetLength.
class SocketAddress final
{
public:
    static constexpr u32 kStorageSize = 32;

    SocketAddress() { Clear(); }

    void Clear();
    u16 GetFamily() const;
    // The port as stored (network order) for an IPv4 address, else 0.
    u16 GetPortRaw() const;
    u16 GetPort() const;
    // 16 for an IPv4 address, else 0.
    u32 GetLength() const { return GetFamily() == AF_INET ? 16u : 0u; }
    static constexpr u32 GetCapacity() { return kStorageSize; }

    // The address word is stored unchanged (0: any address, all ones: the broadcast address); the port is given
    // in host order.
    void SetIPv4(u32 addressWord, u16 port);
    // The address parsed from dotted text ("a.b.c.d"); an unreadable text gives the all-ones word.
    void SetFromText(const char* dotted, u16 port);
    bool IsSet() const { return GetFamily() != 0; }
    // A new socket of the address's family and the type, protocol 0; -1 on failure.
    int OpenSocket(int type) const;
    // The IPv4 address word (network order); 0 for another family.
    u32 GetIPv4() const;
    // An IPv4 address as a NetAddress of kind 2; any other leaves the NetAddress with kind 0.
    void GetNetAddress(NetAddress& out) const;

    sockaddr* GetSockAddr() { return reinterpret_cast<sockaddr*>(m_storage); }
    const sockaddr* GetSockAddr() const { return reinterpret_cast<const sockaddr*>(m_storage); }

private:
    alignas(8) u8 m_storage[kStorageSize];
};
static_assert(sizeof(sockaddr_in) <= SocketAddress::kStorageSize);
