#pragma once

#include "core/Array.h"
#include "core/HashTable.h"

class GameProfile;
class GameSession;
class NetSession;

// The session manager's game sessions: normally one, two while a party's match is stacked above the party. A
// session that leaves the stack is retired: it is still updated every frame until its network session reports
// itself closed, and deleted then. Owns every session it holds. Main thread only.
class SessionStack
{
public:
    SessionStack();
    ~SessionStack();
    SessionStack(const SessionStack&) = delete;
    SessionStack& operator=(const SessionStack&) = delete;

    // The old top's platform lobby is locked: nobody joins a party while its match is stacked above it.
    void Push(GameSession* session);
    // The top session starts leaving and is retired.
    void Pop();
    void RetireAll();
    // Deletes every stacked and retired session at once, without leaving (the owner's shut-down).
    void DeleteAll();

    GameSession* GetTop() const { return m_top >= 0 ? m_slots[u32(m_top)] : nullptr; }
    u32 Count() const { return u32(m_top + 1); }
    // From the bottom up; index below Count().
    GameSession* GetAt(u32 index) const { return m_slots[index]; }
    bool IsEmpty() const { return m_top < 0; }
    // The stacked sessions from the bottom up.
    GameSession* const* begin() const { return m_slots.Data(); }
    GameSession* const* end() const { return m_slots.Data() + Count(); }
    u32 GetRetiredCount() const { return m_retired.Count(); }

    // From the top down: the first session whose network session is past its connecting states (a local game
    // without a network session always is).
    GameSession* GetActiveSession() const;
    // From the top down: the first session of that host type (type 0 also matches a session without a network
    // session), or of that platform identifier; null when none.
    GameSession* FindSessionByHostType(u32 hostType) const;
    GameSession* FindSessionById(u64 sessionId) const;
    // The stacked session that owns a network session, once registered (a host or join that succeeded).
    void Register(GameSession* session);
    GameSession* FindByNetSession(const NetSession* net) const;

    void LockAll();
    void SetProfile(GameProfile* profile);
    void StopPolicing();
    // Retired sessions first, newest first, each deleted once closed; then every stacked session.
    void Update(float dt);

private:
    static u64 KeyOf(const NetSession* net) { return u64(reinterpret_cast<uptr>(net)); }
    void Retire(GameSession* session);

    HashTable<u64, GameSession*> m_map;
    Array<GameSession*> m_slots;
    Array<GameSession*> m_retired;
    s32 m_top = -1;
};
