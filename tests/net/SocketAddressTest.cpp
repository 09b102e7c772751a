/*
 * Checks a socket address after it has been cleared and after it has been filled as IPv4,
 * comparing the filled form byte for byte with the system's sockaddr_in. Each test works on its
 * own local objects.
 */
#include "net/transport/SocketAddress.h"

#include "net/transport/NetValueTypes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <cstring>

namespace
{
TEST(SocketAddressTest, ClearedStorageHasNoPortLengthOrFamily)
{
    SocketAddress address;
    address.SetIPv4(htonl(INADDR_LOOPBACK), 30502);
    address.Clear();
    EXPECT_EQ(address.GetFamily(), 0);
    EXPECT_EQ(address.GetPort(), 0);
    EXPECT_EQ(address.GetPortRaw(), 0);
    EXPECT_EQ(address.GetLength(), 0u);
    EXPECT_FALSE(address.IsSet());
    NetAddress net;
    // Given a value first, so that kind 0 below shows GetNetAddress overwrote it.
    net.SetIPv4(1);
    address.GetNetAddress(net);
    EXPECT_EQ(net.GetKind(), 0u);
}

TEST(SocketAddressTest, IPv4FormKeepsTheSystemLayout)
{
    SocketAddress address;
    address.SetFromText("127.1.2.3", 0x1234);
    EXPECT_TRUE(address.IsSet());
    EXPECT_EQ(address.GetLength(), 16u);
    EXPECT_EQ(address.GetPort(), 0x1234);
    // The two bytes of 0x1234 differ, so on a little-endian machine a missing swap would show: the
    // raw port there is 0x3412.
    EXPECT_EQ(address.GetPortRaw(), htons(0x1234));
    sockaddr_in in = {};
    std::memcpy(&in, address.GetSockAddr(), sizeof(in));
    EXPECT_EQ(in.sin_family, AF_INET);
    EXPECT_EQ(in.sin_port, htons(0x1234));
    EXPECT_EQ(in.sin_addr.s_addr, inet_addr("127.1.2.3"));
    const u8* bytes = reinterpret_cast<const u8*>(address.GetSockAddr());
    // Family (2 bytes), port (2) and address (4) fill bytes 0 to 7; the rest must be zero up to
    // the end of the storage.
    for (u32 i = 8; i < SocketAddress::kStorageSize; ++i)
        EXPECT_EQ(bytes[i], 0) << i;

    NetAddress net;
    address.GetNetAddress(net);
    EXPECT_EQ(net.GetKind(), 2u);
    EXPECT_EQ(net.GetIPv4(), inet_addr("127.1.2.3"));

    address.SetIPv4(0xFFFFFFFFu, 7); // the broadcast word is stored as given
    EXPECT_EQ(address.GetIPv4(), 0xFFFFFFFFu);
    const int fd = address.OpenSocket(SOCK_DGRAM);
    EXPECT_GE(fd, 0);
    close(fd);
}
} // namespace
