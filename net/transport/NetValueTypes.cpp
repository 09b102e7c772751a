/*
 * Converts a peer's identity and address to and from their byte and text forms, and finds this
 * machine's own address. NetAddress::Serialize calls NetPlayerGUID::Serialize in the middle of its
 * record, so a change to the identity's 8 bytes changes the address record too. The text forms go
 * through attributes that expose just the 64-bit identity. SetLocal and SetGUIDFromLobbyOwner take
 * the identity from the platform service and leave it as it was when the service object is
 * missing.
 */
#include "net/transport/NetValueTypes.h"

#include "core/Stream.h"
#include "platform/service/PlatformService.h"
#include "reflection/TypedAttribute.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstring>

void NetPlayerGUID::Serialize(Stream& stream)
{
    u64 value = Get();
    stream.Transfer(&value, 8);
    if (!stream.IsWriting())
        Set(value);
}

void NetPlayerGUID::DeclareAttributes(AttributeArray& list)
{
    list.Add(new AccessorAttribute<u64, NetPlayerGUID>("GUID", false, &NetPlayerGUID::GetGUID,
                                                       &NetPlayerGUID::SetGUIDValue));
}
QUILL_RECORD_DEFINE(NetPlayerGUID, &NetPlayerGUID::DeclareAttributes)

void NetRegistrationInfo::DeclareAttributes(AttributeArray& list)
{
    list.Add(new AccessorAttribute<u64, NetRegistrationInfo>("GUID", false, &NetRegistrationInfo::GetGUID,
                                                             &NetRegistrationInfo::SetGUIDValue));
}
QUILL_RECORD_DEFINE(NetRegistrationInfo, &NetRegistrationInfo::DeclareAttributes)

void NetAddress::DeclareAttributes(AttributeArray& list)
{
    list.Add(new AccessorAttribute<u64, NetAddress>("GUID", false, &NetAddress::GetGUID, &NetAddress::SetGUIDValue));
}
QUILL_RECORD_DEFINE(NetAddress, &NetAddress::DeclareAttributes)

void NetAddress::SetIPv4(u32 addressWord)
{
    // Clears all 16 bytes first because operator== compares them all: leftovers would make two
    // equal IPv4 addresses differ.
    std::memset(m_address, 0, sizeof(m_address));
    std::memcpy(m_address, &addressWord, 4);
    m_kind = kNetAddressIPv4;
}

u32 NetAddress::GetIPv4() const
{
    u32 word = 0;
    std::memcpy(&word, m_address, 4);
    // SetNone keeps the bytes, so the kind decides whether they count as an address.
    return m_kind == kNetAddressIPv4 ? word : 0;
}

void NetAddress::GetRaw(u8 out[20]) const
{
    std::memcpy(out, m_address, 16);
    std::memcpy(out + 16, &m_kind, 4);
}

void NetAddress::SetGUIDFromLobbyOwner(u64 lobby)
{
    if (PlatformMatchmaking* matchmaking = PlatformService::Matchmaking())
        m_guid.Set(matchmaking->GetLobbyOwner(lobby));
}

void NetAddress::SetLocal()
{
    // The interface list stands for the host-name lookup: it never asks a name server off the machine.
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0)
    {
        for (ifaddrs* entry = list; entry; entry = entry->ifa_next)
        {
            // An interface may have no address, so the pointer is tested before the family, and
            // the family before the cast to sockaddr_in.
            if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
                continue;
            const u32 word = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
            // The word is in network order, so b[0] is the first number of the dotted form on any
            // host.
            const u8* b = reinterpret_cast<const u8*>(&word);
            const bool loopback = b[0] == 127 && b[1] == 0 && b[2] == 0 && b[3] == 1;
            const bool isPrivate = b[0] == 10 || (b[0] == 192 && b[1] == 168);
            if (!loopback && isPrivate)
            {
                SetIPv4(word);
                break;
            }
        }
        freeifaddrs(list);
    }
    if (PlatformUser* user = PlatformService::User())
        m_guid.Set(user->GetUserID());
}

void NetAddress::Clear()
{
    std::memset(m_address, 0, sizeof(m_address));
    m_kind = kNetAddressNone;
    m_guid.Clear();
}

bool NetAddress::operator==(const NetAddress& other) const
{
    return std::memcmp(m_address, other.m_address, 16) == 0 && m_kind == other.m_kind && m_guid == other.m_guid &&
           m_words[0] == other.m_words[0] && m_words[1] == other.m_words[1];
}

void NetAddress::Serialize(Stream& stream)
{
    // Reading and writing share these calls, so their order is the format: 16 + 4 + 8 + 8 = 36
    // bytes.
    stream.Transfer(m_address, 16);
    stream.Transfer(&m_kind, 4);
    m_guid.Serialize(stream);
    stream.Transfer(m_words, 8);
}
