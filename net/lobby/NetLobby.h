#pragma once

#include "core/Types.h"
#include "net/lobby/NetSessionList.h"

class NetProfile;
class NetSessionInfo;

enum NetLobbyEvent : s32
{
    kLobbyEventCleared = 1,
    kLobbyEventAdded = 2,
    kLobbyEventUpdated = 3,
    kLobbyEventRemoved = 4,
    kLobbyEventSearchDone = 5,
};

class NetLobbyCallbacks
{
public:
    virtual ~NetLobbyCallbacks() = default;
    virtual void OnLobbyEvent(s32 event, s32 handle) = 0;
};

// Finds sessions to join and advertises the one this machine hosts; every session found is kept in the lobby's
// found-session list under a handle. The LAN lobby serves host types 0 and 1, the platform lobby 2 to 6.
class NetLobby
{
public:
    NetLobby(u32 hostType, NetLobbyCallbacks* callbacks) : m_callbacks(callbacks), m_hostType(hostType) {}
    virtual ~NetLobby() = default;
    NetLobby(const NetLobby&) = delete;
    NetLobby& operator=(const NetLobby&) = delete;

    // The lobby for a host type; null for a type above 6.
    static NetLobby* Create(u32 hostType, NetLobbyCallbacks* callbacks);

    virtual bool IsAvailable() { return true; }
    virtual void Update(float /*dt*/) {}
    virtual bool Host(const NetSessionInfo& /*info*/) { return true; }
    virtual bool IsHosting(const NetSessionInfo* /*info*/) { return false; }
    virtual void StopHosting() {}
    virtual bool Find(const NetSessionInfo* /*tmpl*/, u32 /*searchFlags*/) { return false; }
    virtual bool FindLobby(u64 /*lobby*/) { return false; }
    virtual bool FindLobbyAt(const u64* /*lobby*/) { return false; }
    virtual bool IsSearching() { return false; }
    virtual void StopFind() {}
    virtual void RemoveResult(s32 handle) { m_sessions.Remove(handle); }
    virtual s32 GetResultMembers(s32 /*handle*/) { return 0; }
    virtual void Reset() {}
    virtual void OnProfileSet(NetProfile* /*profile*/) {}

    void SetProfile(NetProfile* profile)
    {
        m_profile = profile;
        OnProfileSet(profile);
    }
    NetProfile* GetProfile() const { return m_profile; }
    u32 GetHostType() const { return m_hostType; }
    bool ServesHostType(u32 type) const;
    s32 GetResultHandle(u32 position) const { return m_sessions.GetHandleAt(position); }
    u32 GetResultCount() const { return m_sessions.Count(); }
    NetSessionInfo* GetResult(s32 handle) const { return m_sessions.Get(handle); }

protected:
    void Raise(s32 event, s32 handle)
    {
        if (m_callbacks)
            m_callbacks->OnLobbyEvent(event, handle);
    }

    NetLobbyCallbacks* m_callbacks;
    NetSessionList m_sessions;
    NetProfile* m_profile = nullptr;
    u32 m_hostType;
};
