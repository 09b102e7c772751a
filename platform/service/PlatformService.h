#pragma once

#include "platform/service/PlatformCallbacks.h"

#include <cstdint>
#include <string>
#include <vector>

// Stands in for the platform service the game uses for identity, lobbies, peer-to-peer packets, statistics and
// leaderboards. Processes on this machine find each other through a rendezvous folder: each publishes a record
// of its identity and its loopback ports there. Reliable packets travel over one framed TCP connection per peer,
// unreliable ones as UDP datagrams, all on 127.0.0.1. Lobbies live in a hub process (LobbyHub) that publishes
// its port in the same folder.
//
// The service has no threads of its own: sockets are serviced inside its calls, under one mutex, so another
// thread (the socket's keep-alive sender) may send. Callbacks and call results run only inside RunCallbacks, on
// the thread that calls it.

struct PlatformServiceSettings
{
    bool enabled = true;
    // Holds the peers' and the hub's records; every cooperating process must name the same folder.
    std::string rendezvousFolder;
    // 0: derived from the login uid, so it is the same across runs.
    uint64_t userId = 0;
    // Empty: the login name, followed by the user id when one is given.
    std::string personaName;
    uint32_t appId = 480;
    // A text file of leaderboard rows: "board name|user id|rank|score|detail,detail,...".
    std::string leaderboardFile;
    // The platform offers rich presence: PlatformFriends' presence calls are taken (else they answer false).
    bool richPresence = false;
    // A failure switch for end-to-end runs: this user's lobby joins after the first so many are refused (the
    // hub is not asked); -1 refuses none.
    int refuseLobbyJoinsAfter = -1;
    // A failure switch for end-to-end runs: this share (percent) of what the links send is lost as on a lossy
    // network: an unreliable packet or a link's proof is gone, a reliable link's stream stalls for a retransmission
    // (0.2 s, doubled for each further loss in a row).
    int linkLossPercent = 0;
};

enum PlatformSendType : int
{
    kP2PSendUnreliable = 0,
    kP2PSendUnreliableNoDelay = 1,
    kP2PSendReliable = 2,
    kP2PSendReliableWithBuffering = 3,
};

enum PlatformLobbyType : int
{
    kLobbyPrivate = 0,
    kLobbyFriendsOnly = 1,
    kLobbyPublic = 2,
    kLobbyInvisible = 3,
};

enum PlatformLobbyComparison : int
{
    kLobbyCompareEqualToOrLessThan = -2,
    kLobbyCompareLessThan = -1,
    kLobbyCompareEqual = 0,
    kLobbyCompareGreaterThan = 1,
    kLobbyCompareEqualToOrGreaterThan = 2,
    kLobbyCompareNotEqual = 3,
};

class PlatformUser
{
public:
    bool BLoggedOn();
    uint64_t GetUserID();
};

class PlatformFriends
{
public:
    const char* GetPersonaName();
    // The persona name published in the friend's rendezvous record; "" when unknown.
    const char* GetFriendPersonaName(uint64_t user);

    // Rich presence, when the settings offer it (false otherwise, and nothing is recorded): a keyed string, a
    // context of a kind, the whole presence text. Each taken call is a line of the call log and of the stand-in
    // report.
    bool HasRichPresence();
    bool SetRichPresence(const char* key, const char* value);
    bool SetRichPresenceContext(int kind, int value);
    bool SetRichPresenceText(const char* text);
};

class PlatformUtils
{
public:
    uint32_t GetAppID();
};

class PlatformMatchmaking
{
public:
    uint64_t RequestLobbyList();
    void AddRequestLobbyListStringFilter(const char* key, const char* value, int comparison);
    uint64_t GetLobbyByIndex(int index);
    bool RequestLobbyData(uint64_t lobby);
    // "" when the key is missing or the lobby unknown; valid until the next call.
    const char* GetLobbyData(uint64_t lobby, const char* key);
    bool SetLobbyData(uint64_t lobby, const char* key, const char* value);
    uint64_t CreateLobby(int lobbyType, int maxMembers);
    uint64_t JoinLobby(uint64_t lobby);
    void LeaveLobby(uint64_t lobby);
    bool SetLobbyMemberLimit(uint64_t lobby, int maxMembers);
    bool SetLobbyType(uint64_t lobby, int lobbyType);
    bool SetLobbyJoinable(uint64_t lobby, bool joinable);
    uint64_t GetLobbyOwner(uint64_t lobby);
    int GetNumLobbyMembers(uint64_t lobby);
    uint64_t GetLobbyMemberByIndex(uint64_t lobby, int index);
    // Asks the hub to pass an invitation to a user; it arrives there as GameLobbyJoinRequested.
    bool InviteUserToLobby(uint64_t lobby, uint64_t user);
};

class PlatformNetworking
{
public:
    // Packets are capped at 1 MB; an unreliable one must fit one datagram. Sending opens the session with the
    // peer. False when the packet cannot be taken.
    bool SendP2PPacket(uint64_t remote, const void* data, uint32_t size, int sendType, int channel);
    bool IsP2PPacketAvailable(uint32_t* size, int channel);
    bool ReadP2PPacket(void* buffer, uint32_t capacity, uint32_t* size, uint64_t* remote, int channel);
    bool AcceptP2PSessionWithUser(uint64_t remote);
    bool CloseP2PSessionWithUser(uint64_t remote);
    bool AllowP2PPacketRelay(bool allow);
};

class PlatformUserStats
{
public:
    // Achievements and integer statistics are the user's own: kept in the rendezvous folder under the user id,
    // read at Init and written by StoreStats. Each one set is a line of the call log and of the stand-in report.
    bool RequestCurrentStats();
    bool GetAchievement(const char* name, bool* achieved);
    bool SetAchievement(const char* name);
    // 0 for a statistic never set.
    bool GetStat(const char* name, int* value);
    bool SetStat(const char* name, int value);
    bool StoreStats();
    uint64_t FindLeaderboard(const char* name);
    uint64_t DownloadLeaderboardEntries(uint64_t board, int request, int start, int end);
    uint64_t DownloadLeaderboardEntriesForUsers(uint64_t board, const uint64_t* users, int count);
    // One row of a download; details holds up to detailCapacity values; detailCount receives how many the entry
    // has (which may be more).
    bool GetDownloadedLeaderboardEntry(uint64_t entries, int index, uint64_t* user, int* rank, int* score,
                                       int* details, int detailCapacity, int* detailCount = nullptr);
};

class PlatformService
{
public:
    // False (and the service stays absent) when disabled or when the loopback sockets or the record cannot be
    // made. A second Init without Shutdown answers true and changes nothing.
    static bool Init(const PlatformServiceSettings& settings);
    static void Shutdown();
    static bool IsRunning();
    // The platform's crash dump: a "WriteMiniDump <code> <build>" line in the stand-in report
    // (QUILL_STANDIN_REPORT), whether or not the service runs. Safe in a fault's signal handler: the line is one
    // write(2) of a stack buffer, with no allocation and no lock.
    static void WriteMiniDump(uint32_t code, void* exceptionInfo, uint32_t buildVersion);

    // Null while the service is absent (or a test nulled the accessor).
    static PlatformUser* User();
    static PlatformFriends* Friends();
    static PlatformUtils* Utils();
    static PlatformMatchmaking* Matchmaking();
    static PlatformNetworking* Networking();
    static PlatformUserStats* UserStats();

    // Services the sockets, then delivers the queued callbacks and call results on this thread.
    static void RunCallbacks();
    // Blocks until a socket of the service has input or the time-out passes (a peer that only answers uses it
    // instead of spinning). True when something arrived.
    static bool WaitForTraffic(int timeoutMs);

    static void RegisterCallback(PlatformCallbackBase* callback, int id);
    static void UnregisterCallback(PlatformCallbackBase* callback);
    static void RegisterCallResult(PlatformCallbackBase* callback, uint64_t handle);
    static void UnregisterCallResult(PlatformCallbackBase* callback, uint64_t handle);

    // Inspection and switches for tests.
    enum class Accessor
    {
        User,
        Friends,
        Utils,
        Matchmaking,
        Networking,
        UserStats,
    };
    static void SetAccessorNull(Accessor accessor, bool null);
    static void SetLoggedOn(bool loggedOn);
    // Seconds; the default is the monotonic clock. Connect time-outs use it.
    static void SetClock(double (*clock)());
    static double Now();
    // The user opens (or closes) the platform's overlay: GameOverlayActivated on the next RunCallbacks.
    static void ShowOverlay(bool shown);
    static void FailNextLobbyCreate();
    static void FailNextLobbyJoin();
    // The next call result of any kind completes with the I/O-failure flag.
    static void FailNextCallResult();
    static void DropNextUnreliable(uint32_t count);
    // One line per platform call, in order.
    static std::vector<std::string> GetCallLog();
    static void ClearCallLog();
    // Ids of the callbacks and call results waiting for RunCallbacks.
    static std::vector<int> GetQueuedCallbacks();
    // Lines about input the service dropped (bad frames, forged senders, bad records).
    static std::vector<std::string> GetDropLog();
};

template <class Owner, class T>
PlatformCallback<Owner, T>::PlatformCallback(Owner* owner, Handler handler) : m_owner(owner), m_handler(handler)
{
    PlatformService::RegisterCallback(this, T::kId);
}

template <class Owner, class T>
PlatformCallback<Owner, T>::~PlatformCallback()
{
    if (IsRegistered())
        PlatformService::UnregisterCallback(this);
}

template <class Owner, class T>
void PlatformCallResult<Owner, T>::Set(uint64_t handle, Owner* owner, Handler handler)
{
    Cancel();
    m_owner = owner;
    m_handler = handler;
    m_handle = handle;
    if (handle != 0)
        PlatformService::RegisterCallResult(this, handle);
}

template <class Owner, class T>
void PlatformCallResult<Owner, T>::Cancel()
{
    if (m_handle != 0)
        PlatformService::UnregisterCallResult(this, m_handle);
    m_handle = 0;
}
