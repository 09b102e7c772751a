#pragma once

// The stand-in's process-wide state, shared by its source files only.

#include "platform/service/PlatformService.h"
#include "platform/service/PlatformWire.h"

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform_service
{
struct Connection
{
    int fd = -1;
    // The peer we called (outgoing), or the one an incoming link proved itself to be.
    uint64_t identity = 0;
    // The identity an incoming link's hello announced, waiting for its proof; the link reads nothing more meanwhile.
    uint64_t claimed = 0;
    uint16_t peerPort = 0;  // incoming: the link's port at the far end, which the proof names
    uint16_t localPort = 0; // outgoing: the port this end's proofs name
    double nextProof = 0.0; // outgoing: when the proof goes again while no answer has come
    double heldUntil = 0.0; // the stream sends nothing before then (a retransmission of the lossy-link switch)
    bool outgoing = false;
    bool connecting = false;
    // Outgoing: the peer's hello arrived. Incoming: the announced identity was proved. Until then the connect
    // deadline runs.
    bool greeted = false;
    bool closed = false;
    double deadline = 0.0;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
};

struct Peer
{
    platform_wire::PeerRecord record;
    bool haveRecord = false;
    // The datagram port the peer's live link was proved with: while the link lives, the peer's datagrams come from
    // it alone, whatever its record says later.
    uint16_t linkUdpPort = 0;
    bool accepted = false;
    bool requestRaised = false;
    // A failure found while packets of the peer still wait to be read: raised once they are read.
    int pendingFail = -1;
    std::deque<std::pair<int, std::vector<uint8_t>>> held; // (channel, packet)
    size_t heldBytes = 0;
};

// A link's proof that arrived before the link's hello was read.
struct LinkProof
{
    uint64_t id = 0;
    uint16_t port = 0;
    double expires = 0.0;
};

struct QueuedCallback
{
    int id = 0;
    std::vector<uint8_t> data;
    uint64_t handle = 0; // 0 for callbacks
    bool ioFailure = false;
};

struct HubClient
{
    int fd = -1;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
    // Replies to the requests of the synchronous calls, by request id.
    std::map<uint64_t, std::vector<std::string>> replies;
    std::vector<std::pair<std::string, std::string>> listFilters;
    std::vector<uint64_t> lastList;
    std::string lastData;
};

struct State
{
    std::mutex mutex;
    PlatformServiceSettings settings;
    bool running = false;
    int udp = -1;
    int listener = -1;
    uint16_t udpPort = 0;
    uint16_t tcpPort = 0;
    std::string recordPath;
    std::string personaName;
    std::vector<std::unique_ptr<Connection>> connections;
    std::map<uint64_t, Peer> peers;
    std::deque<LinkProof> proofs;
    std::deque<std::pair<uint64_t, std::vector<uint8_t>>> queues[16];
    // The channel a reader last asked about: a reader walks the channels upwards, so asking one not above it
    // begins a new walk.
    int lastAskedChannel = 15;

    // Whether the overlay is open: its key opens it and, pressed again, closes it.
    bool overlayShown = false;

    std::vector<PlatformCallbackBase*> callbacks;
    std::vector<std::pair<uint64_t, PlatformCallbackBase*>> callResults;
    std::deque<QueuedCallback> queued;
    uint64_t nextHandle = 1;

    bool nullAccessor[6] = {};
    bool loggedOn = true;
    bool failNextCreate = false;
    bool failNextJoin = false;
    int lobbyJoins = 0;
    bool failNextCallResult = false;
    uint32_t dropUnreliable = 0;
    uint32_t lossDraws = 0; // the lossy-link switch's generator
    bool allowRelay = false;
    std::vector<std::string> callLog;
    std::vector<std::string> dropLog;
    // The log lines of what a peer sent that was refused: one a second per peer, the rest counted.
    struct DropLineLimit
    {
        double nextLine = 0.0;
        uint32_t suppressed = 0;
    };
    std::map<uint64_t, DropLineLimit> dropLines;

    // The user's achievements and statistics: read from the rendezvous folder's record of the user at Init and
    // written back by StoreStats, so that they outlive the process as the platform's do.
    std::map<std::string, bool> achievements;
    std::map<std::string, int> stats;
    struct BoardRow
    {
        uint64_t user = 0;
        int rank = 0;
        int score = 0;
        std::vector<int> details;
    };
    std::vector<std::pair<std::string, std::vector<BoardRow>>> boards;
    std::map<uint64_t, std::vector<BoardRow>> downloads;

    HubClient hub;
};

State& GetState();
double NowSeconds();
void LogCall(State& s, const std::string& line);
// A call the whole program's report shows: the call log, and a "service: <line>" line of the file
// QUILL_STANDIN_REPORT names.
void ReportCall(State& s, const std::string& line);
// The "service: <text>" line alone, in one write(2) of a stack buffer (long texts are cut); async-signal-safe once
// the report is open (PrepareReport).
void WriteReportLine(const char* text);
void PrepareReport();
// Keeps the line in the drop log and writes it to the standard error, at most one line a second for each
// peer (0: a connection or datagram that named none); the lines held back are counted on the next one.
void LogDrop(State& s, const std::string& line, uint64_t peer = 0);

template <class T>
void QueueCallback(State& s, const T& data, uint64_t handle = 0)
{
    QueuedCallback q;
    q.id = T::kId;
    q.data.resize(sizeof(T));
    std::memcpy(q.data.data(), &data, sizeof(T));
    q.handle = handle;
    if (handle != 0 && s.failNextCallResult)
    {
        s.failNextCallResult = false;
        q.ioFailure = true;
    }
    s.queued.push_back(std::move(q));
}

// Whether the lossy-link switch loses this send.
bool LoseSend(State& s);

// Socket servicing for the peer-to-peer layer and the hub client; the caller holds the mutex.
bool OpenSockets(State& s);
void CloseSockets(State& s);
void PumpNetworking(State& s);
// Raises the failures that waited for their peer's packets to be read.
void ReleasePendingFails(State& s);
// Connects to the hub that the rendezvous folder's record names, unless connected; false without a hub.
bool EnsureHub(State& s);
void PumpHub(State& s);
void CloseHub(State& s);
// Loads (or reloads) a peer's record from the rendezvous folder.
bool LoadPeerRecord(State& s, uint64_t id, Peer& peer);
// Non-blocking loopback TCP socket connected (or connecting) to port; -1 on failure.
int ConnectLoopback(uint16_t port, bool& inProgress);
// Small frames leave at once: a link never holds a frame back waiting for the peer's acknowledgement. Its window
// is Reno's, which grows for as long as nothing is lost (on loopback, for good): the system's default may count
// its window in segments sized for the loopback's 64 KiB, and a burst of 1 KiB frames then waited for the peer's
// acknowledgements every 20 frames, or for the loss-probe timer when the peer was not running to acknowledge.
void SetLinkOptions(int fd);
// Writes as much of out as the socket takes; false when the socket failed.
bool FlushOut(int fd, std::vector<uint8_t>& out);
// Ends a link in order: what is buffered goes out, then the end of stream, waiting at most a moment until the
// peer's end has acknowledged all of it; unread input is taken so that closing does not reset the link and
// discard frames the peer has not read yet.
void EndStream(int fd, std::vector<uint8_t>& out);
// Reads what is available; false on end of stream or error.
bool ReadAvailable(int fd, std::vector<uint8_t>& in);
bool WriteFileAtomically(const std::string& folder, const std::string& name, const std::string& text);
bool ReadSmallFile(const std::string& path, std::string& text);
} // namespace platform_service
