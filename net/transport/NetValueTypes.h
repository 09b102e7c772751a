#pragma once

#include "core/Types.h"
#include "reflection/RTTIObject.h"

class Stream;

// A 64-bit platform identity of a user or a lobby, kept as two 32-bit halves (low first); 0 is empty.
// Its text form is its one attribute, "GUID".
class NetPlayerGUID : public Object
{
    QUILL_RECORD(NetPlayerGUID)
public:
    NetPlayerGUID() = default;
    explicit NetPlayerGUID(u64 value) { Set(value); }

    u64 Get() const { return (u64(m_high) << 32) | m_low; }
    void Set(u64 value)
    {
        m_low = u32(value);
        m_high = u32(value >> 32);
    }
    void Clear() { m_low = m_high = 0; }
    bool IsEmpty() const { return (m_low | m_high) == 0; }
    bool operator==(const NetPlayerGUID& other) const { return m_low == other.m_low && m_high == other.m_high; }
    bool operator!=(const NetPlayerGUID& other) const { return !(*this == other); }

    // The 64-bit value, 8 bytes in host order.
    void Serialize(Stream& stream);

    static void DeclareAttributes(AttributeArray& list);

private:
    u64 GetGUID() const { return Get(); }
    void SetGUIDValue(const u64& value) { Set(value); }

    u32 m_low = 0;
    u32 m_high = 0;
};

// The platform lobby a session is registered under: the session's identifier for joining. Its text form is
// the lobby's "GUID".
class NetRegistrationInfo : public Object
{
    QUILL_RECORD(NetRegistrationInfo)
public:
    u64 GetGUID() const { return m_lobby.Get(); }
    void SetGUID(u64 value) { m_lobby.Set(value); }
    bool operator==(const NetRegistrationInfo& other) const { return m_lobby == other.m_lobby; }

    void Serialize(Stream& stream) { m_lobby.Serialize(stream); }

    static void DeclareAttributes(AttributeArray& list);

private:
    void SetGUIDValue(const u64& value) { SetGUID(value); }

    NetPlayerGUID m_lobby;
};

enum NetAddressKind : u32
{
    kNetAddressNone = 0,
    kNetAddressIPv4 = 2,
};

// A peer's network address with the identity of the peer at it, and two words carried along unchanged. Its
// text form holds only the identity ("GUID"): an address read from text has kind 0.
class NetAddress : public Object
{
    QUILL_RECORD(NetAddress)
public:
    u64 GetGUID() const { return m_guid.Get(); }
    void SetGUID(u64 value) { m_guid.Set(value); }
    // Kind 2; the address word in network order, as a socket address stores it.
    void SetIPv4(u32 addressWord);
    u32 GetIPv4() const;
    u32 GetKind() const { return m_kind; }
    // Kind 0 (no address); the bytes and the identity stay.
    void SetNone() { m_kind = kNetAddressNone; }
    // The first 20 bytes of the record: 16 address bytes, then the kind (host order).
    void GetRaw(u8 out[20]) const;
    // The identity becomes the lobby's owner; nothing without matchmaking.
    void SetGUIDFromLobbyOwner(u64 lobby);
    // The first private, non-loopback IPv4 address of this machine (10/8 or 192.168/16), and the platform
    // user's identity when the service is present.
    void SetLocal();
    void Clear();
    u32 GetWord(u32 index) const { return m_words[index & 1]; }
    void SetWord(u32 index, u32 value) { m_words[index & 1] = value; }
    bool operator==(const NetAddress& other) const;

    // 20 raw bytes, the identity (8), the two carried words (4 each).
    void Serialize(Stream& stream);

    static void DeclareAttributes(AttributeArray& list);

private:
    void SetGUIDValue(const u64& value) { SetGUID(value); }

    u8 m_address[16] = {};
    u32 m_kind = kNetAddressNone;
    NetPlayerGUID m_guid;
    u32 m_words[2] = {};
};
