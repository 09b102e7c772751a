#include "net/session/NetSessionInfo.h"

#include "core/Random.h"
#include "core/Stream.h"
#include "net/transport/NetStream.h"

#include <x86intrin.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr u32 kMaxTextField = 64 * 1024;

void AppendLine(String& out, const char* key, const char* value)
{
    out.Append(key);
    out.Append("=");
    out.Append(value);
    out.Append("\n");
}

void AppendHex(String& out, const u8* bytes, u32 count)
{
    static const char kDigits[] = "0123456789abcdef";
    char pair[3] = {};
    for (u32 i = 0; i < count; ++i)
    {
        pair[0] = kDigits[bytes[i] >> 4];
        pair[1] = kDigits[bytes[i] & 15];
        out.Append(pair, 2);
    }
}

bool ParseHex(const char* text, u32 length, Array<u8>& out)
{
    if (length % 2 != 0 || length > kMaxTextField)
        return false;
    out.Free();
    for (u32 i = 0; i < length; i += 2)
    {
        u8 byte = 0;
        for (u32 k = 0; k < 2; ++k)
        {
            const char c = text[i + k];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0)
                return false;
            byte = u8(byte * 16 + digit);
        }
        out.Add(byte);
    }
    return true;
}

bool ParseU64(const char* text, u64 limit, u64& out)
{
    if (!*text || *text == '-' || *text == '+' || *text == ' ')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != 0 || v > limit)
        return false;
    out = v;
    return true;
}

bool ParseDouble(const char* text, double& out)
{
    if (!*text)
        return false;
    char* end = nullptr;
    out = std::strtod(text, &end);
    return *end == 0;
}
} // namespace

void NetSessionInfo::SetLobby(u64 lobby)
{
    m_regInfo.SetGUID(lobby);
    m_address.SetGUIDFromLobbyOwner(lobby);
}

void NetSessionInfo::SetAddressFromSender(u32 addressWord) { m_address.SetIPv4(addressWord); }

void NetSessionInfo::NewSyncId()
{
    // A generator of its own: the shared one feeds the simulation and must not move outside the lock-step.
    RandomGenerator generator{u32(__rdtsc())};
    const u64 high = generator.NextUInt32();
    m_syncId = (high << 32) | generator.NextUInt32();
}

void NetSessionInfo::Write(Stream& stream) const
{
    NetSessionInfo& self = const_cast<NetSessionInfo&>(*this);
    stream.Transfer(&self.m_hostType, 4);
    NetSerializeWString(self.m_gameName, stream);
    stream.Transfer(&self.m_maxPlayers, 4);
    stream.Transfer(&self.m_maxTeams, 4);
    stream.Transfer(&self.m_numReq, 4);
    stream.Transfer(&self.m_ping, 4);
    stream.Transfer(&self.m_minQual, 8);
    self.m_regInfo.Serialize(stream);
    self.m_address.Serialize(stream);
    stream.Transfer(&self.m_syncId, 8);
    m_params.Write(stream);
    stream.Transfer(&self.m_hostNat, 4);
    stream.Transfer(&self.m_joinType, 4);
    u8 multiplex = m_multiplex ? 1 : 0;
    stream.Transfer(&multiplex, 1);
    self.m_hostGuid.Serialize(stream);
}

bool NetSessionInfo::Read(Stream& stream)
{
    // Each step checks the flag: a transfer that completes clears it.
    bool ok = true;
    auto step = [&](void* field, u32 size) {
        stream.Transfer(field, size);
        ok = ok && !stream.HasError();
    };
    step(&m_hostType, 4);
    ok = NetSerializeWString(m_gameName, stream) && ok;
    step(&m_maxPlayers, 4);
    step(&m_maxTeams, 4);
    step(&m_numReq, 4);
    step(&m_ping, 4);
    step(&m_minQual, 8);
    m_regInfo.Serialize(stream);
    ok = ok && !stream.HasError();
    m_address.Serialize(stream);
    ok = ok && !stream.HasError();
    step(&m_syncId, 8);
    ok = m_params.Read(stream) && ok;
    step(&m_hostNat, 4);
    step(&m_joinType, 4);
    u8 multiplex = 0;
    step(&multiplex, 1);
    m_multiplex = multiplex != 0;
    m_hostGuid.Serialize(stream);
    ok = ok && !stream.HasError();
    if (!ok)
        stream.SetError();
    return ok;
}

void NetSessionInfo::WriteText(String& out) const
{
    char number[64];
    out.Assign(nullptr);
    std::snprintf(number, sizeof(number), "%u", m_hostType);
    AppendLine(out, "HostType", number);
    // The wide name travels as its UTF-16 units in hex (low byte first), so any character survives.
    out.Append("GameName=");
    for (u32 i = 0; i < m_gameName.Length(); ++i)
    {
        const u8 unit[2] = {u8(m_gameName.CStr()[i]), u8(m_gameName.CStr()[i] >> 8)};
        AppendHex(out, unit, 2);
    }
    out.Append("\n");
    std::snprintf(number, sizeof(number), "%u", m_maxPlayers);
    AppendLine(out, "MaxPlayers", number);
    std::snprintf(number, sizeof(number), "%u", m_maxTeams);
    AppendLine(out, "MaxTeams", number);
    std::snprintf(number, sizeof(number), "%u", m_numReq);
    AppendLine(out, "NumReq", number);
    std::snprintf(number, sizeof(number), "%.9g", double(m_ping));
    AppendLine(out, "Ping", number);
    std::snprintf(number, sizeof(number), "%.17g", m_minQual);
    AppendLine(out, "MinQual", number);
    std::snprintf(number, sizeof(number), "%llu", static_cast<unsigned long long>(m_regInfo.GetGUID()));
    AppendLine(out, "RegInfo", number);
    // An address in text keeps only its identity.
    std::snprintf(number, sizeof(number), "%llu", static_cast<unsigned long long>(m_address.GetGUID()));
    AppendLine(out, "Address", number);
    std::snprintf(number, sizeof(number), "%llu", static_cast<unsigned long long>(m_syncId));
    AppendLine(out, "SyncID", number);
    Array<u8> params;
    ArrayWriter writer(params);
    m_params.Write(writer);
    out.Append("Params=");
    AppendHex(out, params.Data(), params.Count());
    out.Append("\n");
    std::snprintf(number, sizeof(number), "%u", m_hostNat);
    AppendLine(out, "HostNAT", number);
    std::snprintf(number, sizeof(number), "%u", m_joinType);
    AppendLine(out, "JoinType", number);
    AppendLine(out, "Multiplex", m_multiplex ? "1" : "0");
    std::snprintf(number, sizeof(number), "%llu", static_cast<unsigned long long>(m_hostGuid.Get()));
    AppendLine(out, "HostGUID", number);
}

bool NetSessionInfo::ReadText(const char* text)
{
    if (!text)
        return false;
    NetSessionInfo read = *this;
    read.m_address = NetAddress();
    const char* line = text;
    while (*line)
    {
        const char* end = std::strchr(line, '\n');
        const u32 length = end ? u32(end - line) : u32(std::strlen(line));
        if (length > kMaxTextField)
            return false;
        String copy;
        copy.Assign(line, s32(length));
        line += length + (end ? 1 : 0);
        if (length == 0)
            continue;
        char* buffer = const_cast<char*>(copy.CStr());
        char* equals = std::strchr(buffer, '=');
        if (!equals)
            return false;
        *equals = 0;
        const char* key = buffer;
        const char* value = equals + 1;
        u64 n = 0;
        double d = 0.0;
        const u64 k32 = 0xFFFFFFFFull;
        bool ok = true;
        if (!std::strcmp(key, "HostType"))
            ok = ParseU64(value, k32, n), read.m_hostType = u32(n);
        else if (!std::strcmp(key, "GameName"))
        {
            Array<u8> bytes;
            ok = ParseHex(value, u32(std::strlen(value)), bytes) && bytes.Count() % 2 == 0;
            if (ok)
            {
                Array<char16_t> units;
                for (u32 i = 0; i + 1 < bytes.Count(); i += 2)
                    units.Add(char16_t(bytes[i] | (bytes[i + 1] << 8)));
                units.Add(0);
                read.m_gameName.Assign(units.Data());
            }
        }
        else if (!std::strcmp(key, "MaxPlayers"))
            ok = ParseU64(value, k32, n), read.m_maxPlayers = u32(n);
        else if (!std::strcmp(key, "MaxTeams"))
            ok = ParseU64(value, k32, n), read.m_maxTeams = u32(n);
        else if (!std::strcmp(key, "NumReq"))
            ok = ParseU64(value, k32, n), read.m_numReq = u32(n);
        else if (!std::strcmp(key, "Ping"))
            ok = ParseDouble(value, d), read.m_ping = float(d);
        else if (!std::strcmp(key, "MinQual"))
            ok = ParseDouble(value, d), read.m_minQual = d;
        else if (!std::strcmp(key, "RegInfo"))
            ok = ParseU64(value, ~0ull, n), read.m_regInfo.SetGUID(n);
        else if (!std::strcmp(key, "Address"))
            ok = ParseU64(value, ~0ull, n), read.m_address.SetGUID(n);
        else if (!std::strcmp(key, "SyncID"))
            ok = ParseU64(value, ~0ull, n), read.m_syncId = n;
        else if (!std::strcmp(key, "Params"))
        {
            Array<u8> bytes;
            ok = ParseHex(value, u32(std::strlen(value)), bytes);
            MemReader reader(bytes);
            ok = ok && read.m_params.Read(reader);
        }
        else if (!std::strcmp(key, "HostNAT"))
            ok = ParseU64(value, k32, n), read.m_hostNat = u32(n);
        else if (!std::strcmp(key, "JoinType"))
            ok = ParseU64(value, k32, n), read.m_joinType = u32(n);
        else if (!std::strcmp(key, "Multiplex"))
            ok = ParseU64(value, 1, n), read.m_multiplex = n != 0;
        else if (!std::strcmp(key, "HostGUID"))
            ok = ParseU64(value, ~0ull, n), read.m_hostGuid.Set(n);
        if (!ok)
            return false;
    }
    *this = read;
    return true;
}
