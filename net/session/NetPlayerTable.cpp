/*
 * Stores the players of a session in numbered slots and keeps the slot array, the lowest free slot
 * and the relay routes in step. The table owns its NetPlayer objects: Place puts new ones in,
 * Remove, Reset and the destructor delete them, and Swap moves their contents between slots. It
 * has no slots until Reset or Grow makes some, so Add fails before that.
 */
#include "net/session/NetPlayerTable.h"

#include <utility>

namespace
{
template <class T>
T ReportAt(const Array<T>& values, s32 slot)
{
    return slot >= 0 && u32(slot) < values.Count() ? values[u32(slot)] : T(0);
}

template <class T>
void SetAt(Array<T>& values, s32 slot, T value)
{
    if (slot < 0)
        return;
    if (u32(slot) >= values.Count())
    {
        const u32 old = values.Count();
        values.Resize(u32(slot) + 1);
        // The new elements are cleared here rather than left to Resize. For slot 5 in an array of
        // 2, elements 2 to 5 become zero and 5 then takes the value.
        for (u32 i = old; i < values.Count(); ++i)
            values[i] = T(0);
    }
    values[u32(slot)] = value;
}
} // namespace

void NetPlayer::SetAddress(const NetAddress* address)
{
    m_hasAddress = address != nullptr;
    if (!address)
        return;
    m_address = *address;
    // A registered player whose address arrives late or again keeps its higher state.
    if (m_state < kAddressKnown)
        m_state = kAddressKnown;
}

void NetPlayer::ResetSlot(s32 slot)
{
    // A fresh occupant counts as directly linked until the next report, whereas a slot that no
    // report covers reads as kLinkNone.
    SetAt(m_linkStates, slot, u32(kLinkDirect));
    SetAt(m_roundTrips, slot, 0.0f);
    SetAt(m_jitters, slot, 0.0f);
    SetAt(m_losses, slot, 0.0f);
    SetAt(m_lossLimits, slot, 0.0f);
}

void NetPlayer::SetReport(const Array<u32>& states, const Array<float>& roundTrips, const Array<float>& jitters,
                          const Array<float>& losses, const Array<float>& lossLimits)
{
    m_linkStates = states;
    m_roundTrips = roundTrips;
    m_jitters = jitters;
    m_losses = losses;
    m_lossLimits = lossLimits;
}

u32 NetPlayer::GetLinkState(s32 slot) const { return ReportAt(m_linkStates, slot); }
float NetPlayer::GetReportedRoundTrip(s32 slot) const { return ReportAt(m_roundTrips, slot); }
float NetPlayer::GetReportedJitter(s32 slot) const { return ReportAt(m_jitters, slot); }
float NetPlayer::GetReportedLoss(s32 slot) const { return ReportAt(m_losses, slot); }
float NetPlayer::GetReportedLossLimit(s32 slot) const { return ReportAt(m_lossLimits, slot); }

// Trades everything except m_slot: the objects stay where the table put them and the players' data
// moves. A field missing from this list would stay behind in a swap.
void NetPlayer::Exchange(NetPlayer& other)
{
    std::swap(m_connection, other.m_connection);
    std::swap(m_guid, other.m_guid);
    std::swap(m_address, other.m_address);
    std::swap(m_hasAddress, other.m_hasAddress);
    std::swap(m_voiceEnabled, other.m_voiceEnabled);
    std::swap(m_linkStates, other.m_linkStates);
    std::swap(m_roundTrips, other.m_roundTrips);
    std::swap(m_jitters, other.m_jitters);
    std::swap(m_losses, other.m_losses);
    std::swap(m_lossLimits, other.m_lossLimits);
    std::swap(m_strikes, other.m_strikes);
    std::swap(m_hostScore, other.m_hostScore);
    std::swap(m_state, other.m_state);
    std::swap(m_voice, other.m_voice);
    std::swap(m_voiceLength, other.m_voiceLength);
}

NetPlayerTable::~NetPlayerTable()
{
    for (NetPlayer* player : m_slots)
        delete player;
}

void NetPlayerTable::Reset(u32 capacity)
{
    for (NetPlayer* player : m_slots)
        delete player;
    m_slots.Free();
    m_routes.Free();
    m_localSlot = -1;
    m_firstFree = -1;
    // Reset(4) gives 8 slots, Reset(12) gives 12.
    const u32 count = capacity > 8 ? capacity : 8;
    for (u32 i = 0; i < count; ++i)
        m_slots.Add(nullptr);
    m_firstFree = 0;
}

void NetPlayerTable::Grow(u32 capacity)
{
    while (m_slots.Count() < capacity)
        m_slots.Add(nullptr);
    // A full table has -1 as its first free slot, which the added slots replace with a real one.
    UpdateFirstFree();
}

NetPlayer* NetPlayerTable::Get(s32 slot) const
{
    return slot >= 0 && u32(slot) < m_slots.Count() ? m_slots[u32(slot)] : nullptr;
}

u32 NetPlayerTable::Count() const
{
    u32 count = 0;
    for (const NetPlayer* player : m_slots)
        count += player ? 1 : 0;
    return count;
}

NetPlayer* NetPlayerTable::FindByConnection(s32 connection) const
{
    // Relayed players carry connection -1, so a negative search would match one of them.
    if (connection < 0)
        return nullptr;
    for (NetPlayer* player : m_slots)
        if (player && player->m_connection == connection)
            return player;
    return nullptr;
}

NetPlayer* NetPlayerTable::FindByGuid(u64 guid) const
{
    for (NetPlayer* player : m_slots)
        if (player && player->GetGUID() == guid)
            return player;
    return nullptr;
}

s32 NetPlayerTable::Place(NetPlayer* player)
{
    m_slots[u32(player->m_slot)] = player;
    // The new player is in m_slots already, so its own arrays are prepared too: for slot 3 they
    // grow to four elements.
    for (NetPlayer* other : m_slots)
        if (other)
            other->ResetSlot(player->m_slot);
    UpdateFirstFree();
    return player->m_slot;
}

s32 NetPlayerTable::Add(s32 connection, u64 guid, s32 slot)
{
    if (slot < 0)
        slot = m_firstFree;
    // In a full table m_firstFree is -1, so an automatic choice ends here as well.
    if (slot < 0 || u32(slot) >= m_slots.Count() || m_slots[u32(slot)])
        return -1;
    return Place(new NetPlayer(slot, connection, guid));
}

bool NetPlayerTable::AddRelayed(s32 slot)
{
    if (slot < 0 || u32(slot) >= m_slots.Count() || m_slots[u32(slot)])
        return false;
    // Without a connection, NetSession::SendToPlayer goes through the host for this player.
    Place(new NetPlayer(slot, -1, 0));
    return true;
}

void NetPlayerTable::Remove(s32 slot)
{
    if (NetPlayer* player = Get(slot))
    {
        delete player;
        m_slots[u32(slot)] = nullptr;
    }
    for (Array<s32>& routes : m_routes)
        routes.Remove(slot);
    // The next player in this slot must not inherit the list. m_localSlot is left alone; GetLocal
    // returns null while that slot is empty.
    if (slot >= 0 && u32(slot) < m_routes.Count())
        m_routes[u32(slot)].Free();
    UpdateFirstFree();
}

bool NetPlayerTable::MarkRegistered(s32 slot)
{
    NetPlayer* player = Get(slot);
    if (!player)
        return false;
    player->m_state = NetPlayer::kRegistered;
    return true;
}

bool NetPlayerTable::AllRegistered() const
{
    for (const NetPlayer* player : m_slots)
        if (player && player->m_state < NetPlayer::kRegistered)
            return false;
    return true;
}

bool NetPlayerTable::HasRoutes(s32 slot) const
{
    return slot >= 0 && u32(slot) < m_routes.Count() && m_routes[u32(slot)].Count() > 0;
}

bool NetPlayerTable::IsRouted(s32 a, s32 b) const
{
    return a >= 0 && u32(a) < m_routes.Count() && m_routes[u32(a)].Find(b) >= 0;
}

void NetPlayerTable::AddRoute(s32 a, s32 b)
{
    // The slots arrive from a peer: a route only joins slots of this table, so the route lists stay as small.
    if (a < 0 || b < 0 || u32(a) >= m_slots.Count() || u32(b) >= m_slots.Count())
        return;
    // The lists are indexed by slot, so a route between 1 and 4 needs five of them.
    const u32 needed = u32(a > b ? a : b) + 1;
    while (m_routes.Count() < needed)
        m_routes.AddDefault();
    // Both directions are stored, so a route can be looked up from either end; the searches keep a
    // repeated request from adding duplicates.
    if (m_routes[u32(a)].Find(b) < 0)
        m_routes[u32(a)].Add(b);
    if (m_routes[u32(b)].Find(a) < 0)
        m_routes[u32(b)].Add(a);
}

bool NetPlayerTable::AnyRoutes() const
{
    for (const Array<s32>& routes : m_routes)
        if (routes.Count() > 0)
            return true;
    return false;
}

void NetPlayerTable::Swap(s32 a, s32 b)
{
    if (a == b || a < 0 || b < 0 || u32(a) >= m_slots.Count() || u32(b) >= m_slots.Count())
        return;
    const bool tempA = !m_slots[u32(a)];
    const bool tempB = !m_slots[u32(b)];
    // Exchange needs an object on both sides, so an empty slot gets one for the length of the
    // swap.
    if (tempA)
        m_slots[u32(a)] = new NetPlayer(a, -1, 0);
    if (tempB)
        m_slots[u32(b)] = new NetPlayer(b, -1, 0);
    m_slots[u32(a)]->Exchange(*m_slots[u32(b)]);
    // The slot numbers inside the lists are renamed here, and the lists of a and b change places
    // below; both steps are needed. Swapping 1 and 3 turns player 0's list {1} into {3}.
    for (Array<s32>& routes : m_routes)
        for (s32& slot : routes)
            slot = slot == a ? b : slot == b ? a : slot;
    const u32 needed = u32(a > b ? a : b) + 1;
    while (m_routes.Count() < needed)
        m_routes.AddDefault();
    std::swap(m_routes[u32(a)], m_routes[u32(b)]);
    // The empty side was a stand-in: the player now sits in the other slot.
    if (tempA)
        Remove(b);
    if (tempB)
        Remove(a);
    if (m_localSlot == a)
        m_localSlot = b;
    else if (m_localSlot == b)
        m_localSlot = a;
    UpdateFirstFree();
}

void NetPlayerTable::UpdateFirstFree()
{
    m_firstFree = -1;
    for (u32 i = 0; i < m_slots.Count(); ++i)
        if (!m_slots[i])
        {
            m_firstFree = s32(i);
            return;
        }
}
