/*
 * Keeps the stacked sessions in m_slots, where m_top is the index of the top one and -1 means an
 * empty stack, and the leaving ones in m_retired. Pop moves a session from the first array to the
 * second through Retire, and Update deletes it from there. m_map is a side index by network
 * session address, which Register fills and Retire trims.
 */
#include "net/game/SessionStack.h"

#include "net/game/GameProfile.h"
#include "net/game/GameSession.h"
#include "net/session/NetSession.h"
#include "net/session/NetSessionInfo.h"

namespace
{
bool HasHostType(const GameSession& session, u32 hostType)
{
    const NetSession* net = session.GetNetSession();
    if (net == nullptr)
        return hostType == 0;
    // A network session without info matches no type, not even 0.
    const NetSessionInfo* info = net->GetInfo();
    return info != nullptr && info->GetHostType() == hostType;
}

void LockLobby(GameSession& session)
{
    if (NetSession* net = session.GetNetSession())
        (void)net->SetLocked(true);
}
} // namespace

SessionStack::SessionStack() : m_map(MemoryTag::Network), m_slots(MemoryTag::Network), m_retired(MemoryTag::Network)
{
    m_map.Reserve(1);
    // Two slots exist from the start, so a stack of two needs no growth; slots above m_top hold
    // null.
    m_slots.Add(nullptr);
    m_slots.Add(nullptr);
}

SessionStack::~SessionStack() { DeleteAll(); }

void SessionStack::DeleteAll()
{
    for (; m_top >= 0; --m_top)
    {
        delete m_slots[u32(m_top)];
        m_slots[u32(m_top)] = nullptr;
    }
    for (GameSession* session : m_retired)
        delete session;
    m_retired.Resize(0);
    // The map does not own its sessions, and its entries would otherwise still point to the
    // deleted ones.
    m_map.Clear();
}

void SessionStack::Push(GameSession* session)
{
    if (session == nullptr)
        return;
    // This must come before m_top moves, because GetTop reads through it.
    if (GameSession* top = GetTop())
        LockLobby(*top);
    // Slots are kept after a pop, so the array grows only at a new depth: with two slots, the
    // third push makes m_top 2 and adds one.
    ++m_top;
    if (u32(m_top) >= m_slots.Count())
        m_slots.Add(nullptr);
    m_slots[u32(m_top)] = session;
}

void SessionStack::Retire(GameSession* session)
{
    // The entry goes before the session is retired; otherwise FindByNetSession could return a
    // session that Update has since deleted.
    if (NetSession* net = session->GetNetSession())
    {
        (void)m_map.Remove(KeyOf(net));
        net->Leave();
    }
    m_retired.Add(session);
}

void SessionStack::Pop()
{
    if (m_top < 0)
        return;
    GameSession* session = m_slots[u32(m_top)];
    // The session is off the stack before Retire calls Leave, so GetTop and the searches no longer
    // return it during that call.
    m_slots[u32(m_top)] = nullptr;
    --m_top;
    Retire(session);
}

void SessionStack::RetireAll()
{
    while (m_top >= 0)
        Pop();
}

GameSession* SessionStack::GetActiveSession() const
{
    for (s32 i = m_top; i >= 0; --i)
    {
        const NetSession* net = m_slots[u32(i)]->GetNetSession();
        if (net == nullptr || net->GetState() > NetSession::kFailed)
            return m_slots[u32(i)];
    }
    return nullptr;
}

GameSession* SessionStack::FindSessionByHostType(u32 hostType) const
{
    for (s32 i = m_top; i >= 0; --i)
        if (HasHostType(*m_slots[u32(i)], hostType))
            return m_slots[u32(i)];
    return nullptr;
}

GameSession* SessionStack::FindSessionById(u64 sessionId) const
{
    for (s32 i = m_top; i >= 0; --i)
    {
        const NetSession* net = m_slots[u32(i)]->GetNetSession();
        if (net != nullptr && net->GetSessionId() == sessionId)
            return m_slots[u32(i)];
    }
    return nullptr;
}

void SessionStack::Register(GameSession* session)
{
    if (session != nullptr && session->GetNetSession() != nullptr)
        (void)m_map.Set(KeyOf(session->GetNetSession()), session);
}

GameSession* SessionStack::FindByNetSession(const NetSession* net) const
{
    GameSession* const* found = net != nullptr ? m_map.Find(KeyOf(net)) : nullptr;
    return found != nullptr ? *found : nullptr;
}

void SessionStack::LockAll()
{
    for (s32 i = m_top; i >= 0; --i)
        LockLobby(*m_slots[u32(i)]);
}

void SessionStack::SetProfile(GameProfile* profile)
{
    for (s32 i = m_top; i >= 0; --i)
        m_slots[u32(i)]->SetProfile(profile);
}

void SessionStack::StopPolicing()
{
    for (s32 i = m_top; i >= 0; --i)
        if (NetSession* net = m_slots[u32(i)]->GetNetSession())
            net->SetPolicing(false);
}

void SessionStack::Update(float dt)
{
    // Counting down keeps the indices still to visit valid after RemoveAt. The network session is
    // read after the update, so one that closes during it is deleted in the same pass; a session
    // without one gets a single update here.
    for (u32 i = m_retired.Count(); i-- > 0;)
    {
        GameSession* session = m_retired[i];
        session->Update(dt);
        const NetSession* net = session->GetNetSession();
        if (net == nullptr || net->IsClosed())
        {
            delete session;
            m_retired.RemoveAt(i);
        }
    }
    // A session's update may reach the manager, which may push or pop: the top is read again each time.
    for (s32 i = 0; i <= m_top; ++i)
        m_slots[u32(i)]->Update(dt);
}
