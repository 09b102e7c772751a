/*
 * Encodes identities, packets, hub messages and peer records as bytes or text, and decodes them
 * again. Each builder is matched by a reader that checks lengths and ranges before it uses a field
 * and explains a refusal in `why`. Binary numbers are put together byte by byte, low byte first,
 * so the result does not depend on the host's byte order. No state is kept between calls:
 * ParseFrame tells a stream reader through `consumed` how far to move on, and the bodies and
 * payloads handed back point into the caller's own buffer.
 */
#include "platform/service/PlatformWire.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform_wire
{
namespace
{
// Bounds the strings SplitFields allocates: without it a body of tabs alone would make one string
// for each byte, about a million for the largest frame.
constexpr size_t kMaxFields = 4096;
constexpr size_t kMaxRecord = 4096;

// Low byte first: 0x01020304 goes out as 04 03 02 01.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void PutU64(std::vector<uint8_t>& out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Walks from the highest byte down, so p[0] ends up lowest: the bytes 04 03 give 0x0304. The
// caller has checked that the bytes exist, and `bytes` is at most 8.
uint64_t GetLE(const uint8_t* p, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Decimal text to a number no larger than `limit`; `out` is written on success alone. strtoull
// accepts a minus sign and wraps the value, so a leading sign is refused first.
bool ParseUnsigned(const char* text, uint64_t limit, uint64_t& out)
{
    if (!*text || *text == '-' || *text == '+')
        return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old error would look
    // like a new one.
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    // The end test refuses trailing text such as "12x".
    if (errno != 0 || *end != 0 || v > limit)
        return false;
    out = v;
    return true;
}
} // namespace

// The stored length counts the kind byte, the body and the tail, but not its own four bytes: a
// one-byte channel with a 100-byte packet as tail stores 102. The tail spares the caller from
// joining the two first.
void AppendFrame(std::vector<uint8_t>& out, uint8_t kind, const void* body, uint32_t size, const void* tail,
                 uint32_t tailSize)
{
    PutU32(out, 1 + size + tailSize);
    out.push_back(kind);
    const uint8_t* b = static_cast<const uint8_t*>(body);
    out.insert(out.end(), b, b + size);
    if (tailSize > 0)
    {
        const uint8_t* t = static_cast<const uint8_t*>(tail);
        out.insert(out.end(), t, t + tailSize);
    }
}

// Use `frame` and `consumed` after Ok alone: NeedMore leaves them untouched, while a bad kind or
// body is found after they were filled.
ParseResult ParseFrame(const uint8_t* data, size_t size, Frame& frame, size_t& consumed, std::string& why)
{
    if (size < 4)
        return ParseResult::NeedMore;
    const uint32_t length = uint32_t(GetLE(data, 4));
    // Judged before the rest has arrived, so an absurd length is refused at once instead of being
    // waited for. The 2 extra bytes are the kind and the channel around a packet of kMaxPacket.
    if (length == 0 || length > kMaxPacket + 2)
    {
        why = "frame length " + std::to_string(length) + " outside 1.." + std::to_string(kMaxPacket + 2);
        return ParseResult::Bad;
    }
    if (size - 4 < length)
        return ParseResult::NeedMore;
    frame.kind = data[4];
    // Points into `data`: the frame is good for as long as the caller neither moves nor erases
    // those bytes.
    frame.body = data + 5;
    frame.bodySize = length - 1;
    consumed = 4 + size_t(length);
    switch (frame.kind)
    {
    case kFrameHello:
        if (frame.bodySize != 8)
        {
            why = "hello frame of " + std::to_string(frame.bodySize) + " bytes";
            return ParseResult::Bad;
        }
        return ParseResult::Ok;
    case kFrameData:
        // The size test comes first, so body[0] is read when it exists. Channels run from 0 to 15,
        // one for each queue in State.
        if (frame.bodySize < 1 || frame.body[0] > 15)
        {
            why = "data frame without a valid channel";
            return ParseResult::Bad;
        }
        return ParseResult::Ok;
    case kFrameHub:
        return ParseResult::Ok;
    default:
        why = "unknown frame kind " + std::to_string(frame.kind);
        return ParseResult::Bad;
    }
}

// Replaces what `out` held, so one buffer can serve many sends. The header takes 4 + 8 + 1 = 13
// bytes, the number ParseDatagram counts with.
void BuildDatagram(std::vector<uint8_t>& out, uint64_t sender, uint8_t channel, const void* data, uint32_t size)
{
    out.clear();
    PutU32(out, kDatagramMagic);
    PutU64(out, sender);
    out.push_back(channel);
    const uint8_t* b = static_cast<const uint8_t*>(data);
    out.insert(out.end(), b, b + size);
}

// A datagram of exactly 13 bytes is valid and has an empty payload. `sender` is what the datagram
// states; the source address is not seen here. `payload` points into `data`.
bool ParseDatagram(const uint8_t* data, size_t size, uint64_t& sender, uint8_t& channel, const uint8_t*& payload,
                   uint32_t& payloadSize, std::string& why)
{
    if (size < 13)
    {
        why = "datagram of " + std::to_string(size) + " bytes";
        return false;
    }
    if (uint32_t(GetLE(data, 4)) != kDatagramMagic)
    {
        why = "datagram without the magic word";
        return false;
    }
    sender = GetLE(data + 4, 8);
    channel = data[12];
    // A proof carries a 16-bit port and nothing else, so its size must be exact before anyone
    // reads the two bytes.
    if (channel == kLinkProofChannel && size != 13 + 2)
    {
        why = "link proof of " + std::to_string(size - 13) + " bytes";
        return false;
    }
    if (channel > 15 && channel != kLinkProofChannel)
    {
        why = "datagram channel " + std::to_string(channel);
        return false;
    }
    payload = data + 13;
    payloadSize = uint32_t(size - 13);
    return true;
}

std::string FormatPeerRecord(const PeerRecord& record)
{
    // The four numeric lines and the header need at most 82 characters, so nothing is cut; the
    // persona, whose length varies, is added outside the buffer.
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), "quill-peer 1\nid %llu\npid %lld\nudp %u\ntcp %u\n",
                  static_cast<unsigned long long>(record.id), static_cast<long long>(record.pid),
                  unsigned(record.udpPort), unsigned(record.tcpPort));
    std::string text = buffer;
    std::string persona;
    // A line end inside the name would start a new record line, so both kinds are dropped; the
    // name stops at 64 bytes.
    for (char c : record.persona)
        if (c != '\n' && c != '\r' && persona.size() < 64)
            persona += c;
    text += "persona " + persona + "\n";
    return text;
}

// Lines may come in any order, and a repeated key keeps its last value. The pid and persona may be
// absent. The record is reset first, so after a refusal it can hold part of the values.
bool ParsePeerRecord(const char* text, size_t size, PeerRecord& record, std::string& why)
{
    if (size > kMaxRecord)
    {
        why = "record of " + std::to_string(size) + " bytes";
        return false;
    }
    std::string all(text, size);
    record = PeerRecord();
    bool header = false, haveId = false, haveUdp = false, haveTcp = false;
    size_t start = 0;
    while (start < all.size())
    {
        // The last line may lack its line end; `start` then passes the end of the text and the
        // loop stops.
        size_t end = all.find('\n', start);
        if (end == std::string::npos)
            end = all.size();
        std::string line = all.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        // A known key with an unfit value matches no branch and reaches the final else: "udp 0" or
        // "udp 70000" refuses the whole record, as an unknown key does.
        uint64_t v = 0;
        if (key == "quill-peer")
            header = value == "1";
        else if (key == "id" && ParseUnsigned(value.c_str(), ~uint64_t(0), v) && v != 0)
            record.id = v, haveId = true;
        else if (key == "pid" && ParseUnsigned(value.c_str(), 0x7FFFFFFF, v))
            record.pid = int64_t(v);
        else if (key == "udp" && ParseUnsigned(value.c_str(), 65535, v) && v != 0)
            record.udpPort = uint16_t(v), haveUdp = true;
        else if (key == "tcp" && ParseUnsigned(value.c_str(), 65535, v) && v != 0)
            record.tcpPort = uint16_t(v), haveTcp = true;
        else if (key == "persona")
            record.persona = value.substr(0, 64);
        else
        {
            why = "bad record line \"" + line.substr(0, 40) + "\"";
            return false;
        }
    }
    if (!header || !haveId || !haveUdp || !haveTcp)
    {
        why = "record without its header, id or ports";
        return false;
    }
    return true;
}

// The percent sign is escaped too, or a field holding the text "%09" would come back as a tab. The
// fields "50%" and "a" become "50%25", a tab and "a".
std::string JoinFields(const std::vector<std::string>& fields)
{
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i)
    {
        if (i > 0)
            out += '\t';
        for (char c : fields[i])
        {
            if (c == '%')
                out += "%25";
            else if (c == '\t')
                out += "%09";
            else if (c == '\n')
                out += "%0A";
            else
                out += c;
        }
    }
    return out;
}

// Accepts just the three escapes JoinFields writes, in the same spelling. After a refusal `fields`
// holds what was read so far.
bool SplitFields(const uint8_t* data, size_t size, std::vector<std::string>& fields, std::string& why)
{
    fields.clear();
    // The first field exists before any byte is read, so back() is valid and an empty message
    // gives one empty field.
    fields.emplace_back();
    for (size_t i = 0; i < size; ++i)
    {
        const char c = char(data[i]);
        if (c == '\t')
        {
            if (fields.size() >= kMaxFields)
            {
                why = "hub message of more than " + std::to_string(kMaxFields) + " fields";
                return false;
            }
            fields.emplace_back();
        }
        else if (c == '%')
        {
            // An escape needs the percent sign and two more bytes.
            if (size - i < 3)
            {
                why = "hub message with a cut escape";
                return false;
            }
            const std::string hex(reinterpret_cast<const char*>(data + i + 1), 2);
            if (hex == "25")
                fields.back() += '%';
            else if (hex == "09")
                fields.back() += '\t';
            else if (hex == "0A")
                fields.back() += '\n';
            else
            {
                why = "hub message with an unknown escape";
                return false;
            }
            // Skips the two digits; the loop's own step passes the percent sign.
            i += 2;
        }
        else if (c == '\n' || c == 0)
        {
            why = "hub message with a control byte";
            return false;
        }
        else
            fields.back() += c;
    }
    return true;
}
} // namespace platform_wire
