#pragma once

#include "core/Types.h"

class NetNotifierInternal;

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

// Lobby invitations and join requests of the platform: an accepted invitation is reported at once, a join given at
// start-up (the "+connect_lobby" option) on the first update; then the platform's callbacks run. The pending lobby
// stays readable for the join that follows. Main thread only.
class NetNotifier
{
public:
    explicit NetNotifier(NetNotifierCallbacks* callbacks);
    ~NetNotifier();
    NetNotifier(const NetNotifier&) = delete;
    NetNotifier& operator=(const NetNotifier&) = delete;

    // A join to report on the next update (0: none).
    void SetPendingLobby(u64 lobby);
    u64 GetPendingLobby() const;
    bool HasPendingJoin() const;
    // Reports a pending join request as user 0's, then runs the platform's callbacks once.
    void Update();

private:
    NetNotifierInternal* m_internal;
    NetNotifierCallbacks* m_callbacks;
};
