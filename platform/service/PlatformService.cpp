/*
 * Holds the service's process-wide part: start-up and shutdown, callback delivery, the logs, the
 * user, friends and statistics objects, and the socket and file helpers that the networking code
 * calls. Everything works on the one State from GetState; the public methods generally lock its
 * mutex, while helpers that take a State& expect the caller to hold it already. Init must succeed
 * before the accessors hand out objects. Queries answer through queued callbacks: RunCallbacks
 * services the sockets, takes the queue and runs the handlers with the lock released. Shutdown
 * closes the links and empties the session's data, after which Init may be called again.
 */
#include "platform/service/PlatformService.h"

#include "platform/input/DirectInput.h"
#include "platform/service/PlatformServiceState.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace platform_service
{
namespace
{
// Counts from an arbitrary start and does not jump when the wall clock is set, so deadlines built
// from it keep their length.
double MonotonicSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// NowSeconds and Now read time through this pointer, so SetClock moves link deadlines and log
// limits together. EndStream measures with steady_clock instead.
double (*s_clock)() = MonotonicSeconds;

// An unset and an empty XDG_RUNTIME_DIR both lead to the fallback, whose name carries the user's
// number so that logins on one machine get folders of their own: number 1000 gives
// /tmp/quill-platform-1000.
std::string DefaultFolder()
{
    if (const char* runtime = getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::string(runtime) + "/quill-platform";
    return "/tmp/quill-platform-" + std::to_string(getuid());
}

// getpwuid gives null for a user without an entry in the password database, hence the fixed name
// at the end.
std::string LoginName()
{
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_name)
        return pw->pw_name;
    return "player";
}

// More than any reader's buffer, so that readers show they take only what fits.
constexpr size_t kMaxFixtureDetails = 255;

// Reads lines of the form board|user|rank|score with an optional fifth field of comma-separated
// details: "Laps|42|1|900|3,5" adds to board Laps a row for user 42 with rank 1, score 900 and
// details 3 and 5. Boards stand in the order in which the file first names them, and
// FindLeaderboard derives a board's number from that position. An absent file leaves no boards.
void LoadLeaderboards(State& s)
{
    s.boards.clear();
    std::string text;
    if (s.settings.leaderboardFile.empty() || !ReadSmallFile(s.settings.leaderboardFile, text))
        return;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> parts;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '|'))
            parts.push_back(field);
        // getline yields no field after a trailing separator, so "Laps|42|1|" counts three fields
        // and is dropped, while "Laps|42||900" counts four and its empty rank reads as 0.
        if (parts.size() < 4)
        {
            LogDrop(s, "leaderboard line \"" + line.substr(0, 40) + "\" has fewer than 4 fields");
            continue;
        }
        State::BoardRow row;
        char* end = nullptr;
        row.user = std::strtoull(parts[1].c_str(), &end, 10);
        row.rank = int(std::strtol(parts[2].c_str(), &end, 10));
        row.score = int(std::strtol(parts[3].c_str(), &end, 10));
        if (parts.size() > 4)
        {
            std::istringstream details(parts[4]);
            while (std::getline(details, field, ',') && row.details.size() < kMaxFixtureDetails)
                row.details.push_back(int(std::strtol(field.c_str(), &end, 10)));
        }
        // Rows of one board need not stand together in the file; they are gathered by name and
        // keep their order within the board.
        auto board = std::find_if(s.boards.begin(), s.boards.end(), [&](auto& b) { return b.first == parts[0]; });
        if (board == s.boards.end())
        {
            s.boards.emplace_back(parts[0], std::vector<State::BoardRow>());
            // Adding a board may move the vector's storage, so the iterator is taken anew instead
            // of reusing the one from the search.
            board = s.boards.end() - 1;
        }
        board->second.push_back(row);
    }
}

// The accessors hand out the addresses of these objects; what their methods read and change lives
// in State.
PlatformUser s_user;
PlatformFriends s_friends;
PlatformUtils s_utils;
PlatformMatchmaking s_matchmaking;
PlatformNetworking s_networking;
PlatformUserStats s_userStats;

// Gives null before Init, after Shutdown and while SetAccessorNull holds this accessor back. A
// pointer obtained earlier still points at its object after Shutdown, so methods such as
// StoreStats look at s.running themselves.
template <class T>
T* Available(T* object, PlatformService::Accessor which)
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.running && !s.nullAccessor[int(which)] ? object : nullptr;
}

// The user's stored achievements and statistics: "achievement <name>" and "stat <name> <value>" lines.
std::string UserStatsFileName(const State& s) { return "stats-" + std::to_string(s.settings.userId) + ".txt"; }

// The folder and the user's identity must be settled first, since both go into the path. A user
// without a record starts with both maps empty.
void LoadUserStats(State& s)
{
    s.achievements.clear();
    s.stats.clear();
    std::string text;
    if (!ReadSmallFile(s.settings.rendezvousFolder + "/" + UserStatsFileName(s), text))
        return;
    std::istringstream lines(text);
    std::string kind;
    std::string name;
    // Reading word by word works because IsStatName lets no blank into a name: "stat kills 12"
    // sets kills to 12. An unknown kind, or a stat without a number, ends the reading and keeps
    // what came before it.
    while (lines >> kind >> name)
    {
        int value = 0;
        if (kind == "achievement")
            s.achievements[name] = true;
        else if (kind == "stat" && lines >> value)
            s.stats[name] = value;
        else
            break;
    }
}

// Writes the whole record anew from the two maps rather than adding to it, so the file mirrors
// memory after each successful save.
bool SaveUserStats(const State& s)
{
    std::string text;
    for (const auto& [name, achieved] : s.achievements)
        if (achieved)
            text += "achievement " + name + "\n";
    for (const auto& [name, value] : s.stats)
        text += "stat " + name + " " + std::to_string(value) + "\n";
    return WriteFileAtomically(s.settings.rendezvousFolder, UserStatsFileName(s), text);
}

// A name the stored record can keep: one word of printable characters.
bool IsStatName(const char* name)
{
    // An empty name would shift the words of its line when read back: in "stat  5" the 5 would be
    // taken for the name.
    if (name == nullptr || *name == '\0')
        return false;
    // Accepts '!' to '~'. Bytes above 127 are refused whether char is signed or not: as negative
    // values they fall below the blank, as positive ones they lie above '~'.
    for (; *name != '\0'; ++name)
        if (*name <= ' ' || *name > '~')
            return false;
    return true;
}
} // namespace

// Created on first use and never destroyed, so calls made late in the process's exit still find
// it. The language makes the creation itself thread-safe; the contents need the mutex.
State& GetState()
{
    static State* s_state = new State;
    return *s_state;
}

double NowSeconds() { return s_clock(); }

// Once 100000 lines are held, new ones are dropped and the oldest kept, until ClearCallLog makes
// room.
void LogCall(State& s, const std::string& line)
{
    if (s.callLog.size() < 100000)
        s.callLog.push_back(line);
}

namespace
{
// The report's descriptor: -2 before the first look, -1 without a report. Appended, never truncated: the device
// and sound stand-ins write to the same file.
std::atomic<int> s_reportFd{-2};

// Looks at the environment once and remembers the answer, a missing report included. It takes no
// lock, so it can be called with or without the State's mutex held.
int ReportFd()
{
    int fd = s_reportFd.load(std::memory_order_acquire);
    if (fd != -2)
        return fd;
    const char* path = getenv("QUILL_STANDIN_REPORT");
    const int opened = path != nullptr && *path != '\0' ? open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644) : -1;
    int expected = -2;
    // Two threads may both open the file on the first look, and the exchange lets one win. If one
    // stores 7 while the other has opened 8, the second's exchange fails and leaves 7 in
    // `expected`; it closes 8 and goes on with 7.
    if (s_reportFd.compare_exchange_strong(expected, opened, std::memory_order_acq_rel))
        return opened;
    if (opened >= 0)
        close(opened);
    return expected;
}

// Appends `text` at `at` within `buffer`, cut to the capacity; answers the new end.
size_t AppendText(char* buffer, size_t capacity, size_t at, const char* text)
{
    // The terminating zero is not copied. Callers pass one byte less than the buffer holds,
    // keeping room for the character that ends their text.
    while (*text != '\0' && at < capacity)
        buffer[at++] = *text++;
    return at;
}

// Digits come out lowest first and are copied back in reverse: 305 is stored as 5, 0, 3 and
// appended as "305". Ten places hold the largest 32-bit value, 4294967295, and the do loop makes 0
// print as one digit. Like AppendText it allocates nothing, which WriteMiniDump relies on.
size_t AppendDecimal(char* buffer, size_t capacity, size_t at, uint32_t value)
{
    char digits[10];
    size_t count = 0;
    do
    {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0 && at < capacity)
        buffer[at++] = digits[--count];
    return at;
}
} // namespace

// Opening the report ahead of time means that a later WriteMiniDump finds the descriptor ready and
// need not read the environment or open a file in the middle of a fault.
void PrepareReport() { (void)ReportFd(); }

// Builds the line in a fixed buffer, without lock or allocation. The prefix takes 9 of the 511
// usable bytes, so text is cut after 502 characters and the line break still fits.
void WriteReportLine(const char* text)
{
    const int fd = ReportFd();
    if (fd < 0)
        return;
    char line[512];
    size_t length = AppendText(line, sizeof(line) - 1, 0, "service: ");
    length = AppendText(line, sizeof(line) - 1, length, text);
    line[length++] = '\n';
    // One write of the whole line: O_APPEND keeps it whole beside the other stand-ins' lines.
    if (write(fd, line, length) < 0)
        return;
}

void ReportCall(State& s, const std::string& line)
{
    LogCall(s, line);
    WriteReportLine(line.c_str());
}

// The limit is kept per peer, so one noisy peer does not silence the lines of another. A line
// printed at 5.0 sets nextLine to 6.0; lines at 5.2 and 5.9 are only counted, and one at 6.1 is
// printed with "2 more". Only stderr is limited this way: dropLog takes every line until it holds
// 10000.
void LogDrop(State& s, const std::string& line, uint64_t peer)
{
    State::DropLineLimit& limit = s.dropLines[peer];
    const double now = NowSeconds();
    // Held back only within the second after the last line (a clock that went back starts afresh).
    if (now < limit.nextLine && now >= limit.nextLine - 1.0)
        ++limit.suppressed;
    else
    {
        if (limit.suppressed == 0)
            std::fprintf(stderr, "platform service: dropped %s\n", line.c_str());
        else
            std::fprintf(stderr, "platform service: dropped %s (%u more from this peer not logged)\n", line.c_str(),
                         limit.suppressed);
        limit.nextLine = now + 1.0;
        limit.suppressed = 0;
    }
    if (s.dropLog.size() < 10000)
        s.dropLog.push_back(line);
}

// The caller owns the returned descriptor; -1 means there is none. With inProgress set the
// connection is not made yet: the caller waits until the socket is writable and then reads
// SO_ERROR for the outcome, as ServiceConnection does.
int ConnectLoopback(uint16_t port, bool& inProgress)
{
    inProgress = false;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    SetLinkOptions(fd);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
        return fd;
    if (errno == EINPROGRESS)
    {
        inProgress = true;
        return fd;
    }
    close(fd);
    return -1;
}

// TCP_NODELAY lets a small frame leave at once instead of waiting for earlier data to be
// acknowledged. The results are not checked, as a link works without either option.
void SetLinkOptions(int fd)
{
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    static const char kReno[] = "reno";
    setsockopt(fd, IPPROTO_TCP, TCP_CONGESTION, kReno, sizeof(kReno) - 1);
}

// Sends what is left, ends the sending side and waits for the acknowledgement, but leaves closing
// the descriptor to the caller. One deadline covers both waits: if sending takes 300 ms, 200 ms
// remain for the acknowledgement. It blocks its caller, who may hold the State's mutex, and uses
// real time so that a clock set through SetClock cannot stretch the wait.
void EndStream(int fd, std::vector<uint8_t>& out)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    // A failed send ends the loop at once. The second look at `out` skips the wait when the last
    // bytes have just gone.
    while (!out.empty() && FlushOut(fd, out) && !out.empty() && std::chrono::steady_clock::now() < deadline)
    {
        pollfd p = {fd, POLLOUT, 0};
        poll(&p, 1, 10);
    }
    // This has to follow the sending: nothing can be sent after it, and the peer sees the end of
    // the stream behind the last frame.
    shutdown(fd, SHUT_WR);
    // Closing waits until the peer's end has acknowledged everything, the end of stream included: a frame still
    // unacknowledged when the socket closes is discarded by the reset that answers anything the peer sends
    // after the close. Input that arrives meanwhile is taken, so the close does not reset the link itself.
    for (;;)
    {
        uint8_t buffer[4096];
        // One pass takes at most 1024 reads of 4096 bytes, 4 MiB, so a peer that keeps sending
        // cannot hold the loop away from its deadline check.
        for (int rounds = 0; rounds < 1024; ++rounds)
        {
            const ssize_t n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (n <= 0 && !(n < 0 && errno == EINTR))
                break;
        }
        // A link the peer has reset acknowledges nothing more.
        int unacknowledged = 0;
        tcp_info info = {};
        socklen_t length = sizeof(info);
        // SIOCOUTQ tells how many sent bytes the peer has not acknowledged; zero is the normal way
        // out. The other conditions give up: a query that fails, a link already closed, or the
        // deadline.
        if (ioctl(fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0 ||
            getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 || info.tcpi_state == TCP_CLOSE ||
            std::chrono::steady_clock::now() >= deadline)
            break;
        pollfd p = {fd, POLLIN, 0};
        poll(&p, 1, 2);
    }
}

// Sends as much as the socket takes now. True does not mean that `out` is empty: if 600 of 1000
// bytes are taken, the other 400 stay at the front for the next call. False means the socket
// failed; `out` is then left as it was, so the link should be ended, not resumed.
bool FlushOut(int fd, std::vector<uint8_t>& out)
{
    size_t sent = 0;
    while (sent < out.size())
    {
        // Without MSG_NOSIGNAL, a send to a peer that has closed would raise SIGPIPE, which by
        // default ends the process.
        const ssize_t n = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            sent += size_t(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        else
            return false;
    }
    out.erase(out.begin(), out.begin() + std::ptrdiff_t(sent));
    return true;
}

// Appends to `in`, so a frame that arrived in part is completed by later calls. False means that
// the peer closed or the socket failed, yet bytes read before that are already in `in`;
// ServiceConnection therefore parses them before it closes the link.
bool ReadAvailable(int fd, std::vector<uint8_t>& in)
{
    uint8_t buffer[65536];
    // The bound keeps one busy link from holding up the others: after 64 full reads, 4 MiB, it
    // answers true and the rest waits for the next pass.
    for (int rounds = 0; rounds < 64; ++rounds)
    {
        const ssize_t n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n > 0)
            in.insert(in.end(), buffer, buffer + n);
        else if (n == 0)
            return false;
        else if (errno == EINTR)
            continue;
        else
            return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    return true;
}

// Readers find either the old text or the new one whole, because rename replaces the name in one
// step. The temporary file lies in the same folder, as rename does not work across file systems,
// and carries the process number so that two processes writing the same name do not share it.
bool WriteFileAtomically(const std::string& folder, const std::string& name, const std::string& text)
{
    const std::string temp = folder + "/." + name + "." + std::to_string(getpid()) + ".tmp";
    const std::string path = folder + "/" + name;
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    // A short write counts as a failure too. The temporary file is then removed and the file under
    // the real name stays as it was.
    if (!written || rename(temp.c_str(), path.c_str()) != 0)
    {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

// An empty file is a success with empty text. A file that cannot be opened leaves `text`
// untouched, and one longer than about 1 MiB is cut there and still counts as read.
bool ReadSmallFile(const std::string& path, std::string& text)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    text.clear();
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0 && text.size() < (1u << 20))
        text.append(buffer, size_t(n));
    close(fd);
    return n >= 0;
}
} // namespace platform_service

using namespace platform_service;

namespace
{
// F12 (device key code 0x58) opens the overlay and, pressed again, closes it, as the person at the
// machine would with the platform's own key.
constexpr uint32_t kOverlayKey = 0x58;

void WatchOverlayKey(uint32_t keyCode, bool down)
{
    // The release of the key is ignored; otherwise one press would open the overlay and close it
    // again.
    if (keyCode != kOverlayKey || !down)
        return;
    bool shown = false;
    {
        State& s = GetState();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.running)
            return;
        shown = !s.overlayShown;
        LogCall(s, shown ? "OverlayKey open" : "OverlayKey close");
    }
    // ShowOverlay locks the same mutex, which is not recursive, so the block above has to end
    // before this call.
    PlatformService::ShowOverlay(shown);
}
} // namespace

// A second call while running answers true and ignores the new settings. The folder and identity
// are settled before OpenSockets, which writes this user's record under both, and before
// LoadUserStats, which reads from them. When OpenSockets fails, it has closed what it opened and
// the service stays stopped, so Init can be tried again.
bool PlatformService::Init(const PlatformServiceSettings& settings)
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.running)
        return true;
    if (!settings.enabled)
        return false;
    s.settings = settings;
    s.lobbyJoins = 0;
    s.dropLines.clear();
    if (s.settings.rendezvousFolder.empty())
        s.settings.rendezvousFolder = DefaultFolder();
    // Processes of one login under identities of their own are told apart by name too: each player's name in a
    // session is its own.
    const bool ownIdentity = s.settings.userId != 0;
    // Without an identity in the settings, the login's number fills the low bits: number 1000,
    // 0x3E8, gives 0x01100001000003E8. Processes of one login that give none would therefore share
    // an identity.
    if (!ownIdentity)
        s.settings.userId = 0x0110000100000000ull | uint64_t(getuid());
    s.personaName = s.settings.personaName;
    // With login name "player" and a given identity of 7 the name becomes "player 7"; with the
    // derived identity it is just "player".
    if (s.personaName.empty())
        s.personaName = ownIdentity ? LoginName() + " " + std::to_string(s.settings.userId) : LoginName();
    // The result is ignored because the folder usually exists by now; a folder that cannot be used
    // makes OpenSockets fail when it writes the record.
    mkdir(s.settings.rendezvousFolder.c_str(), 0700);
    if (!OpenSockets(s))
        return false;
    s.running = true;
    s.loggedOn = true;
    // A running hub hears of the user at once: its invitations reach a user that has not asked for lobbies yet.
    (void)EnsureHub(s);
    LoadLeaderboards(s);
    LoadUserStats(s);
    PrepareReport();
    s.overlayShown = false;
    Platform::DirectInputStandIn::SetKeyWatcher(&WatchOverlayKey);
    LogCall(s, "Init");
    return true;
}

// CloseSockets may wait up to half a second for each open link so that the last packets arrive,
// all with the lock held. Registered callbacks and the call log outlive the shutdown. Statistics
// set since the last StoreStats are not written here and are lost.
void PlatformService::Shutdown()
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    LogCall(s, "Shutdown");
    if (!s.running)
        return;
    Platform::DirectInputStandIn::SetKeyWatcher(nullptr);
    CloseHub(s);
    CloseSockets(s);
    s.running = false;
    s.peers.clear();
    for (auto& queue : s.queues)
        queue.clear();
    s.queued.clear();
    s.downloads.clear();
    // The user's achievements and statistics stay in the folder's record only: a later Init reads them back.
    s.achievements.clear();
    s.stats.clear();
}

bool PlatformService::IsRunning()
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.running;
}

// Meant to work inside a fault: it does not lock the mutex, which the faulting thread may already
// hold, and it builds its text on the stack. Code 5 with build 120 gives "WriteMiniDump 5 120".
void PlatformService::WriteMiniDump(uint32_t code, void*, uint32_t buildVersion)
{
    char line[64];
    size_t length = AppendText(line, sizeof(line) - 1, 0, "WriteMiniDump ");
    length = AppendDecimal(line, sizeof(line) - 1, length, code);
    length = AppendText(line, sizeof(line) - 1, length, " ");
    length = AppendDecimal(line, sizeof(line) - 1, length, buildVersion);
    line[length] = '\0';
    // The call log is left alone: growing it allocates, which a fault's handler must not do.
    WriteReportLine(line);
}

PlatformUser* PlatformService::User() { return Available(&s_user, Accessor::User); }
PlatformFriends* PlatformService::Friends() { return Available(&s_friends, Accessor::Friends); }
PlatformUtils* PlatformService::Utils() { return Available(&s_utils, Accessor::Utils); }
PlatformMatchmaking* PlatformService::Matchmaking() { return Available(&s_matchmaking, Accessor::Matchmaking); }
PlatformNetworking* PlatformService::Networking() { return Available(&s_networking, Accessor::Networking); }
PlatformUserStats* PlatformService::UserStats() { return Available(&s_userStats, Accessor::UserStats); }

void PlatformService::RunCallbacks()
{
    State& s = GetState();
    std::deque<QueuedCallback> ready;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.running)
            return;
        // The pumps come first, as they may queue callbacks. ReleasePendingFails follows, so a
        // peer whose last packets have been read by now has its failure announced in this same
        // round.
        PumpNetworking(s);
        PumpHub(s);
        ReleasePendingFails(s);
        // Taking the whole queue lets handlers run without the lock. What they queue in turn waits
        // for the next RunCallbacks, so handlers that answer one another cannot keep this loop
        // going.
        ready.swap(s.queued);
    }
    for (const QueuedCallback& q : ready)
    {
        // Handlers may register and unregister: each target is looked up again under the lock.
        std::vector<PlatformCallbackBase*> targets;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            // Handle 0 marks an event for every callback registered under its id. Any other handle
            // is the answer to one call and goes to a single receiver; with no receiver
            // registered, the answer is dropped.
            if (q.handle == 0)
            {
                for (PlatformCallbackBase* c : s.callbacks)
                    if (c->GetId() == q.id)
                        targets.push_back(c);
            }
            else
            {
                for (auto it = s.callResults.begin(); it != s.callResults.end(); ++it)
                    if (it->first == q.handle && it->second->GetId() == q.id)
                    {
                        targets.push_back(it->second);
                        // The registration goes before the handler runs, so a call result is
                        // delivered once and the handler may register the same object for a new
                        // call.
                        s.callResults.erase(it);
                        break;
                    }
            }
        }
        for (PlatformCallbackBase* target : targets)
        {
            {
                std::lock_guard<std::mutex> lock(s.mutex);
                // A handler run earlier in this loop may have unregistered, or even destroyed, a
                // later target; that one is skipped. A call result has already left its list
                // above, so there is nothing to look up for it.
                const bool live =
                    q.handle != 0 || std::find(s.callbacks.begin(), s.callbacks.end(), target) != s.callbacks.end();
                if (!live)
                    continue;
            }
            target->Run(q.data.data(), q.ioFailure, q.handle);
        }
    }
}

// The pointer is kept, not owned: the object must stay alive until it is unregistered. Registering
// it twice makes it hear each event twice, and one UnregisterCallback removes both entries.
void PlatformService::RegisterCallback(PlatformCallbackBase* callback, int id)
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    callback->m_id = id;
    callback->m_flags |= 1;
    s.callbacks.push_back(callback);
}

void PlatformService::UnregisterCallback(PlatformCallbackBase* callback)
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    callback->m_flags &= ~1;
    s.callbacks.erase(std::remove(s.callbacks.begin(), s.callbacks.end(), callback), s.callbacks.end());
}

// Unlike RegisterCallback this sets no id, so the object's GetId must already match the answer's.
// Register before the RunCallbacks that delivers the handle, since an answer without a receiver is
// not kept.
void PlatformService::RegisterCallResult(PlatformCallbackBase* callback, uint64_t handle)
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    callback->m_flags |= 1;
    s.callResults.emplace_back(handle, callback);
}

void PlatformService::UnregisterCallResult(PlatformCallbackBase* callback, uint64_t handle)
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    callback->m_flags &= ~1;
    // Only this exact pair goes; the same object waiting on another handle keeps that
    // registration.
    s.callResults.erase(std::remove(s.callResults.begin(), s.callResults.end(), std::make_pair(handle, callback)),
                        s.callResults.end());
}

void PlatformService::SetAccessorNull(Accessor accessor, bool null)
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.nullAccessor[int(accessor)] = null;
}

void PlatformService::SetLoggedOn(bool loggedOn)
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.loggedOn = loggedOn;
}

// Null brings the monotonic clock back. Deadlines already stored are compared with the new clock
// from then on, so a jump ahead makes them expire.
void PlatformService::SetClock(double (*clock)()) { s_clock = clock ? clock : MonotonicSeconds; }

double PlatformService::Now() { return s_clock(); }

void PlatformService::FailNextLobbyCreate()
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.failNextCreate = true;
}

void PlatformService::ShowOverlay(bool shown)
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.overlayShown = shown;
    GameOverlayActivated data;
    data.active = shown ? 1 : 0;
    QueueCallback(s, data);
}

void PlatformService::FailNextLobbyJoin()
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.failNextJoin = true;
}

void PlatformService::FailNextCallResult()
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.failNextCallResult = true;
}

// Sets the count rather than adding to it. With 3, the next three unreliable packets that reach
// the send are lost while SendP2PPacket still answers true.
void PlatformService::DropNextUnreliable(uint32_t count)
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.dropUnreliable = count;
}

// Returns a copy, so the caller can walk it while other threads go on logging.
std::vector<std::string> PlatformService::GetCallLog()
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.callLog;
}

void PlatformService::ClearCallLog()
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.callLog.clear();
}

// Lists the ids in the order in which RunCallbacks will take them, and leaves the queue as it is.
std::vector<int> PlatformService::GetQueuedCallbacks()
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<int> ids;
    for (const QueuedCallback& q : s.queued)
        ids.push_back(q.id);
    return ids;
}

std::vector<std::string> PlatformService::GetDropLog()
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.dropLog;
}

bool PlatformUser::BLoggedOn()
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    LogCall(s, "BLoggedOn");
    return s.running && s.loggedOn;
}

uint64_t PlatformUser::GetUserID()
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.settings.userId;
}

const char* PlatformFriends::GetPersonaName()
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.personaName.c_str();
}

// Reads the peer's record from the folder on each call, so a name from a restarted peer is picked
// up. The pointer leads into the stored record and holds until that record is loaded again or the
// peer is removed; copy the text to keep it.
const char* PlatformFriends::GetFriendPersonaName(uint64_t user)
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    LogCall(s, "GetFriendPersonaName " + std::to_string(user));
    if (user == s.settings.userId)
        return s.personaName.c_str();
    Peer& peer = s.peers[user];
    if (!LoadPeerRecord(s, user, peer))
        return "";
    return peer.record.persona.c_str();
}

bool PlatformFriends::HasRichPresence()
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.settings.richPresence;
}

// Presence is not stored: the line in the call log and the report is the whole effect. A null key
// or value is written as empty text. The two methods below work alike.
bool PlatformFriends::SetRichPresence(const char* key, const char* value)
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.settings.richPresence)
        return false;
    ReportCall(s, std::string("SetRichPresence ") + (key != nullptr ? key : "") + " \"" + (value != nullptr ? value : "") + "\"");
    return true;
}

bool PlatformFriends::SetRichPresenceContext(int kind, int value)
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.settings.richPresence)
        return false;
    ReportCall(s, "SetRichPresenceContext " + std::to_string(kind) + " " + std::to_string(value));
    return true;
}

bool PlatformFriends::SetRichPresenceText(const char* text)
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.settings.richPresence)
        return false;
    ReportCall(s, std::string("SetRichPresenceText \"") + (text != nullptr ? text : "") + "\"");
    return true;
}

uint32_t PlatformUtils::GetAppID()
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.settings.appId;
}

// Init has already loaded the record, so this only queues the answer and does not read the file
// again.
bool PlatformUserStats::RequestCurrentStats()
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    LogCall(s, "RequestCurrentStats");
    UserStatsReceived data;
    data.gameId = s.settings.appId;
    data.result = 1;
    QueueCallback(s, data);
    return true;
}

// The return value says only whether both pointers were given. A name never set also answers true,
// with *achieved false; GetStat does the same with a value of 0.
bool PlatformUserStats::GetAchievement(const char* name, bool* achieved)
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!name || !achieved)
        return false;
    const auto it = s.achievements.find(name);
    *achieved = it != s.achievements.end() && it->second;
    return true;
}

// Changes memory only; StoreStats has to follow for the achievement to outlast Shutdown. A name
// that the record could not be read back with is refused.
bool PlatformUserStats::SetAchievement(const char* name)
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!IsStatName(name))
        return false;
    ReportCall(s, std::string("SetAchievement ") + name);
    s.achievements[name] = true;
    return true;
}

bool PlatformUserStats::GetStat(const char* name, int* value)
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!name || !value)
        return false;
    const auto it = s.stats.find(name);
    *value = it != s.stats.end() ? it->second : 0;
    return true;
}

bool PlatformUserStats::SetStat(const char* name, int value)
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!IsStatName(name))
        return false;
    ReportCall(s, std::string("SetStat ") + name + " " + std::to_string(value));
    s.stats[name] = value;
    return true;
}

// While the service is stopped nothing is written and the call still succeeds: Shutdown has
// emptied the maps, and saving them then would wipe the record.
bool PlatformUserStats::StoreStats()
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    LogCall(s, "StoreStats");
    return !s.running || SaveUserStats(s);
}

// The returned number identifies the call, not the board. The board's number comes in the queued
// answer as its position plus one, so the second board of the file is 2. An unknown name still
// gets an answer.
uint64_t PlatformUserStats::FindLeaderboard(const char* name)
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    LogCall(s, std::string("FindLeaderboard ") + (name ? name : ""));
    const uint64_t handle = s.nextHandle++;
    LeaderboardFindResult data;
    for (size_t i = 0; name && i < s.boards.size(); ++i)
        if (s.boards[i].first == name)
        {
            data.leaderboard = i + 1;
            data.found = 1;
        }
    QueueCallback(s, data, handle);
    return handle;
}

namespace
{
// Queues the download's call result with the rows of the board that keep() accepts.
template <class Keep>
uint64_t Download(const char* call, uint64_t board, Keep keep)
{
    State& s = GetState();
    // The lock is held while keep() runs, so keep() must read State directly and not call a method
    // that locks it again.
    std::lock_guard<std::mutex> lock(s.mutex);
    LogCall(s, std::string(call) + " " + std::to_string(board));
    const uint64_t handle = s.nextHandle++;
    LeaderboardScoresDownloaded data;
    data.leaderboard = board;
    data.entries = handle;
    // The call's handle also names the result set for GetDownloadedLeaderboardEntry. The entry is
    // made even for an unknown board, which then yields zero rows, and it stays until Shutdown.
    std::vector<State::BoardRow>& rows = s.downloads[handle];
    if (board >= 1 && board <= s.boards.size())
        for (const State::BoardRow& row : s.boards[board - 1].second)
            if (keep(row))
                rows.push_back(row);
    data.entryCount = int(rows.size());
    QueueCallback(s, data, handle);
    return handle;
}
} // namespace

uint64_t PlatformUserStats::DownloadLeaderboardEntries(uint64_t board, int request, int start, int end)
{
    // Request 1 counts the range from the signed-in user's rank; a board without the user gives no
    // rows. Other requests take the range as ranks.
    if (request == 1)
    {
        const uint64_t user = GetState().settings.userId;
        return Download("DownloadLeaderboardEntries", board, [&, centre = -1](const State::BoardRow& row) mutable {
            // The first row tested looks up the user's rank and the lambda keeps it for the
            // others. The index needs no check, as Download calls this only for a board number
            // that exists.
            if (centre < 0)
                for (const State::BoardRow& other : GetState().boards[board - 1].second)
                    if (other.user == user)
                        centre = other.rank;
            // Both ends are included: for a user at rank 10, start -2 and end 3 give ranks 8 to
            // 13.
            return centre >= 0 && row.rank >= centre + start && row.rank <= centre + end;
        });
    }
    return Download("DownloadLeaderboardEntries", board,
                    [&](const State::BoardRow& row) { return row.rank >= start && row.rank <= end; });
}

// Rows come in the board's order, not in that of `users`, and a user without a row is simply left
// out.
uint64_t PlatformUserStats::DownloadLeaderboardEntriesForUsers(uint64_t board, const uint64_t* users, int count)
{
    return Download("DownloadLeaderboardEntriesForUsers", board, [&](const State::BoardRow& row) {
        for (int i = 0; users && i < count; ++i)
            if (users[i] == row.user)
                return true;
        return false;
    });
}

// Indexes start at 0, and each output may be null. detailCount gives the number stored, not the
// number copied: with 5 details and a capacity of 3, three are copied and the count is 5.
bool PlatformUserStats::GetDownloadedLeaderboardEntry(uint64_t entries, int index, uint64_t* user, int* rank,
                                                      int* score, int* details, int detailCapacity, int* detailCount)
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.downloads.find(entries);
    if (it == s.downloads.end() || index < 0 || size_t(index) >= it->second.size())
        return false;
    const State::BoardRow& row = it->second[size_t(index)];
    if (user)
        *user = row.user;
    if (rank)
        *rank = row.rank;
    if (score)
        *score = row.score;
    for (int i = 0; details && i < detailCapacity && size_t(i) < row.details.size(); ++i)
        details[i] = row.details[size_t(i)];
    if (detailCount)
        *detailCount = int(row.details.size());
    return true;
}
