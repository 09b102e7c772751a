/*
 * Starts and stops the network layer and supplies plain socket helpers around it. The enable flag
 * and the settings are stored first and read by NetStartup, which starts the platform service if
 * enabled and then registers message types and enumeration names; NetShutdown undoes the service
 * and the messages. The helpers work without that start-up: they open listeners and multicast
 * receivers on the shared bind address, move whole buffers, and turn errno into socket error codes
 * and names through one table.
 */
#include "net/transport/NetStartup.h"

#include "core/BuildStamp.h"
#include "core/Enum.h"
#include "core/String.h"
#include "core/WString.h"
#include "net/lobby/NetINetLobby.h"
#include "net/lockstep/LobbyMessages.h"
#include "net/lockstep/LockstepMessages.h"
#include "net/platform/RichPresence.h"
#include "net/session/NetControlMessages.h"
#include "net/transport/NetMessage.h"
#include "net/transport/SocketAddress.h"
#include "platform/service/PlatformService.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace
{
bool s_started = false;
bool s_serviceEnabled = false;
PlatformServiceSettings s_settings;
u32 s_bindAddress = 0x0100007F; // 127.0.0.1 in network order

// One row serves two lookups: errno to code in NetGetLastError, and code to name in
// NetGetErrorNameOf. Rows whose errnoValue is 0 can be reached by code only.
struct ErrorName
{
    int code;
    int errnoValue;
    const char* name;
};

// The socket error codes and the errno each stands for here (0: none on this system).
const ErrorName kErrors[] = {
    {10004, EINTR, "WSAEINTR"},
    {10013, EACCES, "WSAEACCES"},
    {10014, EFAULT, "WSAEFAULT"},
    {10022, EINVAL, "WSAEINVAL"},
    {10024, EMFILE, "WSAEMFILE"},
    {10035, EWOULDBLOCK, "WSAEWOULDBLOCK"},
    {10036, EINPROGRESS, "WSAEINPROGRESS"},
    {10037, EALREADY, "WSAEALREADY"},
    {10038, ENOTSOCK, "WSAENOTSOCK"},
    {10039, EDESTADDRREQ, "WSAEDESTADDRREQ"},
    {10040, EMSGSIZE, "WSAEMSGSIZE"},
    {10041, EPROTOTYPE, "WSAEPROTOTYPE"},
    {10042, ENOPROTOOPT, "WSAENOPROTOOPT"},
    {10043, EPROTONOSUPPORT, "WSAEPROTONOSUPPORT"},
    {10044, ESOCKTNOSUPPORT, "WSAESOCKTNOSUPPORT"},
    {10045, EOPNOTSUPP, "WSAEOPNOTSUPP"},
    {10047, EAFNOSUPPORT, "WSAEAFNOSUPPORT"},
    {10048, EADDRINUSE, "WSAEADDRINUSE"},
    {10049, EADDRNOTAVAIL, "WSAEADDRNOTAVAIL"},
    {10050, ENETDOWN, "WSAENETDOWN"},
    {10051, ENETUNREACH, "WSAENETUNREACH"},
    {10052, ENETRESET, "WSAENETRESET"},
    {10053, ECONNABORTED, "WSAECONNABORTED"},
    {10054, ECONNRESET, "WSAECONNRESET"},
    {10055, ENOBUFS, "WSAENOBUFS"},
    {10056, EISCONN, "WSAEISCONN"},
    {10057, ENOTCONN, "WSAENOTCONN"},
    {10058, ESHUTDOWN, "WSAESHUTDOWN"},
    {10060, ETIMEDOUT, "WSAETIMEDOUT"},
    {10061, ECONNREFUSED, "WSAECONNREFUSED"},
    {10064, EHOSTDOWN, "WSAEHOSTDOWN"},
    {10065, EHOSTUNREACH, "WSAEHOSTUNREACH"},
    {10067, EUSERS, "WSAEPROCLIM"},
    {10091, 0, "WSASYSNOTREADY"},
    {10092, 0, "WSAVERNOTSUPPORTED"},
    {10093, 0, "WSANOTINITIALISED"},
    {10101, EPIPE, "WSAEDISCON"},
    {10107, 0, "WSASYSCALLFAILURE"},
    {10109, 0, "WSATYPE_NOT_FOUND"},
    {11001, 0, "WSAHOST_NOT_FOUND"},
    {11002, 0, "WSATRY_AGAIN"},
    {11004, 0, "WSANO_DATA"},
};

// Waits until the socket is ready for the direction; false on a time-out of 4 seconds.
bool WaitReady(int socket, bool reading)
{
    // poll also counts a hang-up or socket error as ready, so the caller's next recv or send runs
    // and reports it.
    pollfd p = {socket, short(reading ? POLLIN : POLLOUT), 0};
    return poll(&p, 1, 4000) > 0;
}

// Shared loop of NetRecvAll and NetSendAll. It tries the transfer first and waits only when the
// call could not proceed, so it works on blocking and non-blocking sockets. The 4 seconds apply to
// each wait, not to the whole transfer. A result below length is the only sign of an early stop:
// if 600 of 1000 bytes arrive and the peer closes, it returns 600.
template <bool Reading>
int TransferAll(int socket, u8* buffer, int length)
{
    int transferred = 0;
    while (transferred < length)
    {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE,
        // which would end the process by default.
        const ssize_t n = Reading ? recv(socket, buffer + transferred, size_t(length - transferred), 0)
                                  : send(socket, buffer + transferred, size_t(length - transferred), MSG_NOSIGNAL);
        if (n > 0)
        {
            transferred += int(n);
            continue;
        }
        if (n == 0)
            break;
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            break;
        if (!WaitReady(socket, Reading))
            break;
    }
    return transferred;
}
} // namespace

// An enumerator added to HostType has no registered name until it gets a line here.
void NetRegisterHostTypeNames()
{
    const std::type_info& type = typeid(HostType);
    Enum::AddValue(type, "kHT_None", kHT_None);
    Enum::AddValue(type, "kHT_LAN", kHT_LAN);
    Enum::AddValue(type, "kHT_Private", kHT_Private);
    Enum::AddValue(type, "kHT_Public", kHT_Public);
    Enum::AddValue(type, "kHT_Party", kHT_Party);
    Enum::AddValue(type, "kHT_PartyMatch", kHT_PartyMatch);
    Enum::AddValue(type, "kHT_NUM", kHT_NUM);
}

void NetSetPlatformServiceEnabled(bool enabled) { s_serviceEnabled = enabled; }

void NetSetPlatformServiceSettings(const PlatformServiceSettings& settings) { s_settings = settings; }

int NetStartup()
{
    if (s_started)
        return 0;
    // Sockets need no start-up here; the platform service's failure leaves its accessors null, which every
    // caller checks.
    if (s_serviceEnabled)
    {
        // The flag is set on a copy, so the stored settings stay as the caller gave them.
        PlatformServiceSettings settings = s_settings;
        settings.enabled = true;
        PlatformService::Init(settings);
    }
    NetRegisterControlMessages();
    NetRegisterLobbyMessages();
    NetRegisterLockstepMessages();
    NetRegisterHostTypeNames();
    s_started = true;
    return 0;
}

int NetShutdown()
{
    if (s_started)
    {
        // Clearing the flag lets a later NetStartup run in full and register the messages again,
        // which the registry's destruction below makes necessary.
        s_started = false;
        PlatformService::Shutdown();
        RichPresence::ForgetInitialisation();
    }
    // These two run even when the layer was not started, so a repeated shutdown still clears them.
    NetINetLobby::ForgetIgnoredLobbies();
    NetMessageRegistry::Destroy();
    return 0;
}

bool NetIsStarted() { return s_started; }

void NetWriteMiniDump(u32 exceptionCode, void* exceptionPointers)
{
    const u32 version = BuildStamp::GetChangeNumber(); // the code build version
    if (version != 1)
        PlatformService::WriteMiniDump(exceptionCode, exceptionPointers, version);
}

// Maps errno to the first matching row: ECONNRESET gives 10054. An errno without a row is returned
// unchanged, so the result can also be a plain errno value.
int NetGetLastError()
{
    // Read before anything else, since a later library call could overwrite errno.
    const int value = errno;
    for (const ErrorName& e : kErrors)
        if (e.errnoValue != 0 && e.errnoValue == value)
            return e.code;
    return value;
}

const char* NetGetErrorNameOf(int code)
{
    for (const ErrorName& e : kErrors)
        if (e.code == code)
            return e.name;
    // One buffer per thread: the socket utilities run on the main thread and the debug server's thread.
    thread_local char buffer[40];
    std::snprintf(buffer, sizeof(buffer), "Unknown socket err 0x%8x", unsigned(code));
    buffer[sizeof(buffer) - 1] = 0;
    return buffer;
}

const char* NetGetErrorName(int* code)
{
    // Read once, so the code stored and the name returned describe the same error.
    const int value = NetGetLastError();
    if (code)
        *code = value;
    return NetGetErrorNameOf(value);
}

int NetRecvAll(int socket, void* buffer, int length) { return TransferAll<true>(socket, static_cast<u8*>(buffer), length); }

int NetSendAll(int socket, const void* buffer, int length)
{
    return TransferAll<false>(socket, static_cast<u8*>(const_cast<void*>(buffer)), length);
}

// If the wanted port is taken, the opener runs again with port 0, which lets the system pick a
// free one; getsockname then tells which port it became. The caller owns the returned descriptor.
int NetOpenOnPort(u16 port, u16* boundPort, NetSocketOpener opener)
{
    int fd = opener(port);
    if (fd < 0)
        fd = opener(0);
    if (fd >= 0)
    {
        SocketAddress address;
        socklen_t length = SocketAddress::GetCapacity();
        if (getsockname(fd, address.GetSockAddr(), &length) == 0)
        {
            if (boundPort)
                *boundPort = address.GetPort();
            return fd;
        }
        close(fd);
    }
    if (boundPort)
        *boundPort = 0;
    return -1;
}

// Matches NetSocketOpener, so it can be handed to NetOpenOnPort, where its -1 triggers the second
// try.
int NetOpenListener(u16 port)
{
    SocketAddress address;
    address.SetIPv4(s_bindAddress, port);
    const int fd = address.OpenSocket(SOCK_STREAM);
    if (fd < 0)
        return -1;
    if (bind(fd, address.GetSockAddr(), address.GetLength()) != 0 || listen(fd, 10) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

int NetOpenMulticastReceiver(const char* group, u16 port)
{
    SocketAddress address;
    address.SetFromText(group, port);
    const int fd = address.OpenSocket(SOCK_DGRAM);
    if (fd < 0)
        return -1;
    int one = 1;
    // Must come before bind to have effect; it lets several receivers on one machine share the
    // port.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (bind(fd, address.GetSockAddr(), address.GetLength()) != 0)
    {
        // Binding to the group address itself was refused, so bind to any local address on the
        // same port. The group is still joined below.
        address.SetIPv4(0, port);
        if (bind(fd, address.GetSockAddr(), address.GetLength()) != 0)
        {
            close(fd);
            return -1;
        }
    }
    // Joined on the configured interface (loopback by default), never on every interface.
    ip_mreq membership = {};
    membership.imr_multiaddr.s_addr = inet_addr(group);
    membership.imr_interface.s_addr = s_bindAddress;
    if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

void NetGetSocketName(int socket, String& out, bool local)
{
    SocketAddress address;
    socklen_t length = SocketAddress::GetCapacity();
    const int result =
        local ? getsockname(socket, address.GetSockAddr(), &length) : getpeername(socket, address.GetSockAddr(), &length);
    if (result != 0 || length == 0 || address.GetFamily() != AF_INET)
    {
        out.Assign("(unnamed)");
        return;
    }
    const u32 word = address.GetIPv4();
    const u8* b = reinterpret_cast<const u8*>(&word);
    char text[32];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u:%u", b[0], b[1], b[2], b[3], unsigned(address.GetPort()));
    out.Assign(text);
}

bool NetGetLoginUserName(WString& out)
{
    const passwd* pw = getpwuid(getuid());
    if (!pw || !pw->pw_name || !*pw->pw_name)
        return false;
    // Converted into a local first, so a failed conversion leaves out untouched.
    WString name;
    if (!name.AssignUtf8(pw->pw_name))
        return false;
    out = name;
    return true;
}

// Takes the word in network order. Sockets already open keep their address; only later listeners
// and multicast joins use the new one.
void NetSetBindAddress(u32 addressWord) { s_bindAddress = addressWord; }

u32 NetGetBindAddress() { return s_bindAddress; }
