#pragma once

#include "core/Types.h"

// What the platform notifier reports to the session manager (numbered operations; the bodies do nothing).
class NetNotifierCallbacks
{
public:
    virtual ~NetNotifierCallbacks() = default;
    virtual void OnOverlayOpened() {}
    virtual void OnMuteListChanged() {}
    virtual void OnOverlayClosed() {}
    virtual void OnStorageChanged() {}
    virtual void OnLinkChanged(bool /*up*/) {}
    virtual void OnConnectionChanged(bool /*up*/) {}
    virtual void OnStorageRefreshed() {}
    virtual void OnJoinRequested(u32 /*user*/) {}
};

// Lobby invitations and join requests of the platform: a pending join (the "+connect_lobby" option or an accepted
// invitation) is reported once, then the platform's callbacks run. Main thread only.
class NetNotifier
{
public:
    explicit NetNotifier(NetNotifierCallbacks* callbacks) : m_callbacks(callbacks) {}

    void SetPendingLobby(u64 lobby) { m_pendingLobby = lobby; }
    u64 GetPendingLobby() const { return m_pendingLobby; }
    bool HasPendingLobby() const { return m_pendingLobby != 0; }
    // Reports a pending join request as user 0's, then runs the platform's callbacks once.
    void Update();

private:
    NetNotifierCallbacks* m_callbacks;
    u64 m_pendingLobby = 0;
    bool m_reported = false;
};
