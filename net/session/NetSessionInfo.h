#pragma once

#include "core/String.h"
#include "core/WString.h"
#include "net/lobby/NetSessionParams.h"
#include "net/transport/NetValueTypes.h"

class Stream;

// The description of a session: what the host advertises and a joiner joins, copied by value. Reflected: its
// text form is the block of its attributes, which platform lobbies carry as "session_info".
class NetSessionInfo : public Object
{
    QUILL_RECORD(NetSessionInfo)
public:
    NetSessionInfo() = default;

    u32 GetHostType() const { return m_hostType; }
    void SetHostType(u32 type) { m_hostType = type; }
    const WString& GetGameName() const { return m_gameName; }
    void SetGameName(const WString& name) { m_gameName = name; }
    u32 GetMaxPlayers() const { return m_maxPlayers; }
    void SetMaxPlayers(u32 count) { m_maxPlayers = count; }
    u32 GetMaxTeams() const { return m_maxTeams; }
    void SetMaxTeams(u32 count) { m_maxTeams = count; }
    // A joiner sizes its player table and setup by the host's counts. Slots travel in a message's signed relay
    // byte and team numbers in signed setup bytes, so a description claiming more than 128 of either is not
    // joinable.
    static constexpr u32 kMaxJoinableCount = 128;
    bool HasJoinableCounts() const { return m_maxPlayers <= kMaxJoinableCount && m_maxTeams <= kMaxJoinableCount; }
    u32 GetNumReq() const { return m_numReq; }
    void SetNumReq(u32 count) { m_numReq = count; }
    float GetPing() const { return m_ping; }
    void SetPing(float ping) { m_ping = ping; }
    double GetMinQual() const { return m_minQual; }
    void SetMinQual(double quality) { m_minQual = quality; }
    const NetRegistrationInfo& GetRegInfo() const { return m_regInfo; }
    NetRegistrationInfo& GetRegInfo() { return m_regInfo; }
    // The identifier a joiner joins by: the registration's lobby.
    u64 GetSessionId() const { return m_regInfo.GetGUID(); }
    const NetAddress& GetAddress() const { return m_address; }
    NetAddress& GetAddress() { return m_address; }
    void SetAddress(const NetAddress& address) { m_address = address; }
    u64 GetSyncId() const { return m_syncId; }
    void SetSyncId(u64 id) { m_syncId = id; }
    const NetSessionParams& GetParams() const { return m_params; }
    NetSessionParams& GetParams() { return m_params; }
    u32 GetHostNAT() const { return m_hostNat; }
    void SetHostNAT(u32 nat) { m_hostNat = nat; }
    u32 GetJoinType() const { return m_joinType; }
    void SetJoinType(u32 type) { m_joinType = type; }
    bool GetMultiplex() const { return m_multiplex; }
    void SetMultiplex(bool multiplex) { m_multiplex = multiplex; }
    const NetPlayerGUID& GetHostGUID() const { return m_hostGuid; }
    void SetHostGUID(u64 guid) { m_hostGuid.Set(guid); }
    // Filled only by the platform lobby's listings.
    u32 GetNumPlayers() const { return m_numPlayers; }
    void SetNumPlayers(u32 count) { m_numPlayers = count; }

    // The registration identifier becomes the lobby, the address's identity its owner.
    void SetLobby(u64 lobby);
    // The address becomes the IPv4 address of a datagram's sender (network order).
    void SetAddressFromSender(u32 addressWord);
    void SetParam(u32 key, u32 value) { m_params.SetEnum(key, value); }
    // A fresh random synchronisation identifier, from a generator of its own.
    void NewSyncId();

    // The binary form, field by field in host order; the player count does not travel. Reading answers false
    // when the bytes end early or a count does not fit them.
    void Write(Stream& stream) const;
    bool Read(Stream& stream);

    // The reflected text form with every attribute; the player count does not travel, and an address keeps
    // only its identity. Reading replaces the attributes the text names, except that the parameters and the
    // address are always the text's (none, and kind 0 with its identity). It refuses a text with errors or
    // parameters that do not hold together, and then leaves the description as it was.
    void WriteText(String& out) const;
    bool ReadText(const char* text);

    static void DeclareAttributes(AttributeArray& list);

private:
    void SetHostTypeValue(const u32& type) { m_hostType = type; }
    void SetHostNATValue(const u32& nat) { m_hostNat = nat; }
    void SetJoinTypeValue(const u32& type) { m_joinType = type; }

    u32 m_hostType = 0;
    WString m_gameName;
    u32 m_maxPlayers = 0;
    u32 m_maxTeams = 0;
    u32 m_numReq = 0;
    float m_ping = 0.0f;
    double m_minQual = 0.0;
    NetRegistrationInfo m_regInfo;
    NetAddress m_address;
    u64 m_syncId = 0;
    NetSessionParams m_params;
    u32 m_hostNat = 0;
    u32 m_joinType = 0;
    bool m_multiplex = false;
    NetPlayerGUID m_hostGuid;
    u32 m_numPlayers = 0;
};
