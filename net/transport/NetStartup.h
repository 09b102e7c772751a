#pragma once

#include "core/Types.h"

class WString;
class String;
struct PlatformServiceSettings;

// The kinds of network session. 0 and 1 use the LAN lobby, 2 to 6 the platform service's lobbies.
enum HostType : u32
{
    kHT_None = 0,
    kHT_LAN = 1,
    kHT_Private = 3,
    kHT_Public = 4,
    kHT_Party = 5,
    kHT_PartyMatch = 6,
    kHT_NUM = 7,
};

// Registers the HostType names ("kHT_None" ...) with the enumeration registry; value 2 has no name.
void NetRegisterHostTypeNames();

// Sets whether NetStartup starts the platform service, and with which settings (the rendezvous folder, the
// identity). Set once, before start-up.
void NetSetPlatformServiceEnabled(bool enabled);
void NetSetPlatformServiceSettings(const PlatformServiceSettings& settings);

// Starts the network layer once: the platform service when enabled, and the message types of the session
// protocol. 0 on success or when already started, -1 on failure (the layer stays absent).
int NetStartup();
// Stops the platform service and forgets every registered message type and the lobbies the
// service's listings skipped. Always 0.
int NetShutdown();
bool NetIsStarted();

// The crash filter's hook: hands the dump to the platform service when the build has a version number.
void NetWriteMiniDump(u32 exceptionCode, void* exceptionPointers);

// The last socket error of this thread, as the socket error codes number it (errno mapped).
int NetGetLastError();
// The name of the last socket error ("WSAECONNRESET"), or "Unknown socket err 0x%8x" in a buffer of the calling
// thread, valid until its next call. The code goes to *code when given.
const char* NetGetErrorName(int* code = nullptr);
// The name of a given code, as above.
const char* NetGetErrorNameOf(int code);

// Transfer exactly length bytes, or stop early when the peer closes, an error other than an interruption
// occurs, or the socket stays unready for 4 seconds. The bytes transferred.
int NetRecvAll(int socket, void* buffer, int length);
int NetSendAll(int socket, const void* buffer, int length);

using NetSocketOpener = int (*)(u16 port);
// The opener on the port, else on any port; the bound port goes to *boundPort (0 on failure).
int NetOpenOnPort(u16 port, u16* boundPort, NetSocketOpener opener);
// A TCP listener on the port (backlog 10) bound to the bind address (loopback unless set); -1 on failure.
int NetOpenListener(u16 port);
// A UDP socket joined to the group on the port through the bind address's interface; -1 on failure.
int NetOpenMulticastReceiver(const char* group, u16 port);
// "a.b.c.d:port" of the socket's local or peer address, "(unnamed)" when it has none. No name lookup.
void NetGetSocketName(int socket, String& out, bool local);
// The login name; false (out untouched) when there is none.
bool NetGetLoginUserName(WString& out);

// The address the network layer treats as the listening and multicast interface (127.0.0.1 by default).
void NetSetBindAddress(u32 addressWord);
u32 NetGetBindAddress();
