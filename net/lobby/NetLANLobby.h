#pragma once

#include "core/Array.h"
#include "net/lobby/NetLobby.h"

struct sockaddr_in;

// The lobby of the local network: a host answers broadcast queries with its session's description, a searcher
// collects the answers for three seconds, repeating its query every half second meanwhile so that one lost
// datagram does not lose the search (a host answers every query alike; a searcher lists each host once). One UDP socket
// on the first free port of 2100 to 2104. The broadcast address (127.255.255.255 unless set), the product tag and the
// first port (a run of processes that must not meet others of the machine moves all five) are settings; datagrams
// from outside the loopback network are ignored while the broadcast address is a loopback one.
class NetLANLobby final : public NetLobby
{
public:
    static constexpr u16 kFirstPort = 2100;
    static constexpr u32 kPortCount = 5;
    static constexpr u32 kReceiveSize = 1024;
    static constexpr float kSearchTime = 3.0f;
    static constexpr float kQueryInterval = 0.5f;

    // How the lobbies send a datagram; sendto unless a test puts a lossy stand-in in. Null restores sendto.
    using SendDatagram = void (*)(int socket, const void* data, u32 size, const sockaddr_in& to);
    static void SetSendDatagram(SendDatagram send);

    NetLANLobby(u32 hostType, NetLobbyCallbacks* callbacks);
    ~NetLANLobby() override;

    static void SetBroadcastAddress(u32 addressWord);
    static void SetProductTag(u32 tag);
    static u32 GetProductTag();
    // The first of the five ports; 0 restores kFirstPort.
    static void SetFirstPort(u16 port);
    static u16 GetFirstPort();

    void Update(float dt) override;
    bool Host(const NetSessionInfo& info) override;
    bool IsHosting(const NetSessionInfo* info) override;
    void StopHosting() override;
    bool Find(const NetSessionInfo* tmpl, u32 searchFlags) override;
    bool IsSearching() override { return m_state == kSearching; }
    void StopFind() override;
    void Reset() override;

    u64 GetLobbyId() const { return m_lobbyId; }
    u16 GetPort() const { return m_port; }

    // An answer datagram for this searcher: the host's identifier and its description. False for anything else
    // (another tag or type, another searcher, a description that does not read).
    static bool ParseAnswer(const u8* data, u32 size, u64 searcher, u64& host, NetSessionInfo& info);
    // The searcher's identifier of a query datagram; false for anything else.
    static bool ParseQuery(const u8* data, u32 size, u64& searcher);

private:
    enum State : u32
    {
        kIdle = 0,
        kHosting = 1,
        kSearching = 2,
    };

    bool OpenSocket();
    void CloseSocket();
    bool Readable() const;
    void AnswerQueries();
    void SearchStep(float dt);
    void SendQuery();

    int m_socket = -1;
    u16 m_port = 0;
    u32 m_state = kIdle;
    Array<u8> m_receiveBuffer;
    u64 m_lobbyId = 0;
    Array<u8> m_advert;
    Array<u64> m_seenHosts;
    float m_searchTimer = 0.0f;
    float m_queryTimer = 0.0f;
};
