#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The lobby service of the platform stand-in: one process on 127.0.0.1 (the quill_lobby_hub program, or this
// class inside a test) keeps the lobbies of every process that shares its rendezvous folder. Clients speak
// framed text messages over TCP; the hub answers requests, passes invitations on and hands a lobby's ownership
// to the next member when its owner leaves or disconnects. Single-threaded: Step services every socket.
class LobbyHub
{
public:
    LobbyHub() = default;
    ~LobbyHub();
    LobbyHub(const LobbyHub&) = delete;
    LobbyHub& operator=(const LobbyHub&) = delete;

    // Listens on an ephemeral loopback port and publishes it in the folder; false on failure.
    bool Start(const std::string& rendezvousFolder);
    // Waits up to timeoutMs for traffic, then serves what arrived.
    void Step(int timeoutMs);
    void Stop();

    size_t GetLobbyCount() const { return m_lobbies.size(); }
    // The loopback port it listens on (0 before Start).
    uint16_t GetPort() const { return m_port; }
    // Lines about messages the hub refused.
    const std::vector<std::string>& GetDropLog() const { return m_dropLog; }

    // Serves one hub message from a client known by identity (0 before its hello); the answers are appended to
    // the out queues of the clients they go to. Public for the fuzz target.
    void HandleMessage(size_t client, const uint8_t* data, size_t size);
    size_t AddClientForTest();

private:
    struct Lobby
    {
        int type = 0;
        bool joinable = true;
        int limit = 0;
        uint64_t owner = 0;
        std::vector<uint64_t> members;
        std::vector<std::pair<std::string, std::string>> data;
    };
    struct Client
    {
        int fd = -1;
        uint64_t identity = 0;
        bool closed = false;
        std::vector<uint8_t> in;
        std::vector<uint8_t> out;
    };

    void Send(Client& client, const std::vector<std::string>& fields);
    void Reply(Client& client, const std::string& request, const std::vector<std::string>& values);
    void Leave(uint64_t lobby, uint64_t member);
    void Drop(Client& client, const std::string& why);
    Lobby* Find(const std::string& idText, uint64_t& id);
    bool Matches(const Lobby& lobby, const std::vector<std::string>& fields, size_t first) const;

    int m_listener = -1;
    uint16_t m_port = 0;
    std::string m_recordPath;
    uint64_t m_nextLobby = 0x0186A00000000001ull;
    std::map<uint64_t, Lobby> m_lobbies;
    std::vector<Client> m_clients;
    std::vector<std::string> m_dropLog;
};
