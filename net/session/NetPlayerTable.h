#pragma once

#include "core/Array.h"
#include "core/Types.h"
#include "net/transport/NetValueTypes.h"

// One occupied slot of a session: the player's connection, identity and address, and what it last reported
// about its links to every slot.
class NetPlayer
{
public:
    enum State : u32
    {
        kAdded = 1,
        kAddressKnown = 2,
        kRegistered = 3,
        kArbitrated = 4,
    };
    enum LinkState : u32
    {
        kLinkNone = 0,
        kLinkUnreachable = 1,
        kLinkDirect = 2,
        kLinkRelayed = 3,
    };

    NetPlayer(s32 slot, s32 connection, u64 guid) : m_slot(slot), m_connection(connection), m_guid(guid) {}

    s32 GetSlot() const { return m_slot; }
    s32 GetConnection() const { return m_connection; }
    u64 GetGUID() const { return m_guid.Get(); }
    const NetAddress* GetAddress() const { return m_hasAddress ? &m_address : nullptr; }
    // Null only clears; a known address lifts the state to 2.
    void SetAddress(const NetAddress* address);
    u32 GetState() const { return m_state; }
    void SetState(u32 state) { m_state = state; }
    bool IsRegistered() const { return m_state > kAddressKnown; }
    bool IsVoiceEnabled() const { return m_voiceEnabled != 0; }
    void SetVoiceEnabled(bool on) { m_voiceEnabled = on ? 1 : 0; }
    u32 GetStrikes() const { return m_strikes; }
    void SetStrikes(u32 strikes) { m_strikes = strikes; }
    float GetHostScore() const { return m_hostScore; }
    void SetHostScore(float score) { m_hostScore = score; }

    // Forgets what this player said about a former occupant of the slot.
    void ResetSlot(s32 slot);
    void SetReport(const Array<u32>& states, const Array<float>& roundTrips, const Array<float>& jitters,
                   const Array<float>& losses, const Array<float>& lossLimits);
    // 0 for a slot beyond the report.
    u32 GetLinkState(s32 slot) const;
    float GetReportedRoundTrip(s32 slot) const;
    float GetReportedJitter(s32 slot) const;
    float GetReportedLoss(s32 slot) const;
    float GetReportedLossLimit(s32 slot) const;
    u32 GetReportSize() const { return m_linkStates.Count(); }

    u8* GetVoiceBuffer() { return m_voice; }
    u32 GetVoiceLength() const { return m_voiceLength; }
    void SetVoiceLength(u32 length) { m_voiceLength = length; }

private:
    friend class NetPlayerTable;
    void Exchange(NetPlayer& other);

    s32 m_slot;
    s32 m_connection;
    NetPlayerGUID m_guid;
    NetAddress m_address;
    bool m_hasAddress = false;
    u8 m_voiceEnabled = 0;
    Array<u32> m_linkStates;
    Array<float> m_roundTrips;
    Array<float> m_jitters;
    Array<float> m_losses;
    Array<float> m_lossLimits;
    u32 m_strikes = 0;
    float m_hostScore = 0.0f;
    u32 m_state = kAdded;
    u8 m_voice[256] = {};
    u32 m_voiceLength = 0;
};

// The players of one session in numbered slots, with the map from socket connection to slot and the slots each
// player reaches only through the host.
class NetPlayerTable
{
public:
    NetPlayerTable() = default;
    ~NetPlayerTable();
    NetPlayerTable(const NetPlayerTable&) = delete;
    NetPlayerTable& operator=(const NetPlayerTable&) = delete;

    // Empties the table and makes max(capacity, 8) slots.
    void Reset(u32 capacity);
    // Never shrinks.
    void Grow(u32 capacity);
    NetPlayer* Get(s32 slot) const;
    NetPlayer* GetLocal() const { return Get(m_localSlot); }
    u32 Capacity() const { return m_slots.Count(); }
    u32 Count() const;
    NetPlayer* FindByConnection(s32 connection) const;
    NetPlayer* FindByGuid(u64 guid) const;
    // A negative slot takes the first free one; -1 when the slot is taken, out of range or none is free.
    s32 Add(s32 connection, u64 guid, s32 slot);
    bool AddRelayed(s32 slot);
    void Remove(s32 slot);
    s32 GetLocalSlot() const { return m_localSlot; }
    void SetLocalSlot(s32 slot) { m_localSlot = slot; }
    s32 GetFirstFree() const { return m_firstFree; }
    bool MarkRegistered(s32 slot);
    bool AllRegistered() const;
    bool HasRoutes(s32 slot) const;
    bool IsRouted(s32 a, s32 b) const;
    void AddRoute(s32 a, s32 b);
    bool AnyRoutes() const;
    void Swap(s32 a, s32 b);

private:
    void UpdateFirstFree();
    s32 Place(NetPlayer* player);

    Array<NetPlayer*> m_slots;
    Array<Array<s32>> m_routes;
    s32 m_firstFree = -1;
    s32 m_localSlot = -1;
};
