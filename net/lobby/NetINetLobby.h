#pragma once

#include "net/lobby/NetLobby.h"

class NetINetLobbyInternal;

// The lobby over the platform service's matchmaking lobbies: lists lobbies by the search template's parameters,
// reads each one's "session_info", watches one lobby by id, and advertises the hosted session as lobby data.
class NetINetLobby final : public NetLobby
{
public:
    NetINetLobby(u32 hostType, NetLobbyCallbacks* callbacks);
    ~NetINetLobby() override;

    void Update(float dt) override;
    bool Host(const NetSessionInfo& info) override;
    bool IsHosting(const NetSessionInfo* info) override;
    bool Find(const NetSessionInfo* tmpl, u32 searchFlags) override;
    bool FindLobby(u64 lobby) override;
    bool FindLobbyAt(const u64* lobby) override { return lobby && FindLobby(*lobby); }
    bool IsSearching() override;
    void StopFind() override;
    void RemoveResult(s32 handle) override;
    s32 GetResultMembers(s32 handle) override;
    void Reset() override;

    // The lobbies that listing skips: every lobby this process advertises and every result removed.
    static bool IsIgnored(u64 lobby);
    // Empties that list when the platform service stops: the ids of its lobbies may name other
    // lobbies once a service starts again.
    static void ForgetIgnoredLobbies();

private:
    friend class NetINetLobbyInternal;
    void ResetResults();

    NetINetLobbyInternal* m_internal;
};
