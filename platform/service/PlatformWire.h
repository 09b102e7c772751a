#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The byte forms the platform service stand-in speaks between processes on this machine, with readers that
// take whatever a peer sends: each drops what does not fit and says why.

namespace platform_wire
{
constexpr uint32_t kMaxPacket = 1u << 20;
// The largest unreliable packet: one loopback datagram less the datagram header.
constexpr uint32_t kMaxDatagramPayload = 65507 - 13;
constexpr uint32_t kDatagramMagic = 0x31555051; // "QPU1"
// The datagram channel of a link's proof: its payload is the 16-bit local port (little-endian) of a link the sender
// opened to the receiver. Only the sender's own datagram port can send it, so it proves who holds that link.
constexpr uint8_t kLinkProofChannel = 0xFF;

// A TCP frame: a 32-bit length (of what follows), a kind byte and the body.
enum FrameKind : uint8_t
{
    kFrameHello = 1, // body: the sender's 64-bit identity
    kFrameData = 2,  // body: a channel byte, then the packet
    kFrameHub = 3,   // body: a hub message (text fields)
};

struct Frame
{
    uint8_t kind = 0;
    const uint8_t* body = nullptr;
    uint32_t bodySize = 0;
};

enum class ParseResult
{
    NeedMore,
    Ok,
    Bad,
};

void AppendFrame(std::vector<uint8_t>& out, uint8_t kind, const void* body, uint32_t size,
                 const void* tail = nullptr, uint32_t tailSize = 0);
// One frame from the front of the bytes: Ok with consumed set, NeedMore, or Bad (with the reason) for a length
// past the cap, an unknown kind or a body that does not fit its kind.
ParseResult ParseFrame(const uint8_t* data, size_t size, Frame& frame, size_t& consumed, std::string& why);

// A datagram: magic, the sender's identity, a channel byte, the packet.
void BuildDatagram(std::vector<uint8_t>& out, uint64_t sender, uint8_t channel, const void* data, uint32_t size);
bool ParseDatagram(const uint8_t* data, size_t size, uint64_t& sender, uint8_t& channel, const uint8_t*& payload,
                   uint32_t& payloadSize, std::string& why);

// A peer's record in the rendezvous folder (text, one "key value" per line).
struct PeerRecord
{
    uint64_t id = 0;
    int64_t pid = 0;
    uint16_t udpPort = 0;
    uint16_t tcpPort = 0;
    std::string persona;
};
std::string FormatPeerRecord(const PeerRecord& record);
bool ParsePeerRecord(const char* text, size_t size, PeerRecord& record, std::string& why);

// A hub message: tab-separated fields, each escaped so that it holds no tab or line end.
std::string JoinFields(const std::vector<std::string>& fields);
bool SplitFields(const uint8_t* data, size_t size, std::vector<std::string>& fields, std::string& why);
} // namespace platform_wire
