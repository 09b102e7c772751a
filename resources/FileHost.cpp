/*
 * Asks another local process for files over one shared Unix socket. A query takes s_hostLock,
 * builds the full path, sends a framed request and reads the whole reply before the lock is
 * released, so replies cannot be mixed up between threads. s_socket holds both the connection and
 * the state: a descriptor, no host, or given up. After a transport or format error the position in
 * the byte stream is unknown, so the socket is closed instead of being resynchronised.
 */
#include "resources/FileHost.h"

#include "core/Array.h"
#include "core/CriticalSection.h"
#include "core/Log.h"
#include "resources/File.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// Both values are negative so that s_socket >= 0 means a live connection. They lead to different
// answers: kNone gives kNotServed, kGivenUp gives kFailed.
constexpr int kNone = -2;    // no host installed
constexpr int kGivenUp = -1; // a failure ended the host's use
constexpr int kReplyTimeoutSeconds = 10;

CriticalSection s_hostLock;
int s_socket = kNone;

// Call with s_hostLock held. The given-up state stays until Connect or Disconnect overwrites it.
void GiveUp(const char* why)
{
    if (s_socket >= 0)
    {
        ::close(s_socket);
        Log::Get().Printf(kLogRsrc, kLogWarning, "File host given up: %s", why);
    }
    s_socket = kGivenUp;
}

bool SendAll(const u8* bytes, size_t size)
{
    while (size > 0)
    {
        // One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
        // peer into an error result; without it SIGPIPE would end the process by default.
        const ssize_t sent = ::send(s_socket, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= size_t(sent);
    }
    return true;
}

bool ReceiveAll(u8* bytes, size_t size)
{
    while (size > 0)
    {
        const ssize_t got = ::recv(s_socket, bytes, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // 0 means the host closed the connection; a negative result here includes the receive
        // timeout set in Connect.
        if (got <= 0)
            return false;
        bytes += got;
        size -= size_t(got);
    }
    return true;
}

u32 ReadLe32(const u8* p)
{
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

void WriteLe32(u8* p, u32 value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = u8(value >> (8 * i));
}

// The full path the host is asked for: the path under its location's root, without the
// existence test that the data root makes for local files (the host may serve files that are
// not on this disk).
bool FullPath(const char* path, u32 location, char* out)
{
    char normal[File::kMaxPath];
    if (!path || !File::NormalizePath(path, normal))
        return false;
    if (File::IsAbsolutePath(normal))
        return std::snprintf(out, File::kMaxPath, "%s", normal) < int(File::kMaxPath);
    const char* root = File::GetRoot(location == File::kLocationDefault ? u32(File::kWriteRoot) : location);
    // An empty root joins without a separator, so the path stays relative instead of starting with
    // a slash.
    const int written = std::snprintf(out, File::kMaxPath, root[0] ? "%s/%s" : "%s%s", root, normal);
    return written >= 0 && written < int(File::kMaxPath);
}

// Under s_hostLock with a live socket. extraRoom: bytes the caller wants after the data.
FileHost::Result TransactLocked(u8 command, const char* fullPath, Array<u8>* data, u32 extraRoom)
{
    const size_t pathLength = std::strlen(fullPath);
    u8 request[4 + 1 + File::kMaxPath];
    // The count leaves out its own four bytes. A path of 10 characters gives 1 + 10 + 1 = 12, and
    // 16 bytes are sent. The buffer suffices because fullPath holds at most 259 characters.
    WriteLe32(request, u32(1 + pathLength + 1));
    request[4] = command;
    std::memcpy(request + 5, fullPath, pathLength + 1);
    if (!SendAll(request, 4 + 1 + pathLength + 1))
    {
        GiveUp("the request could not be sent");
        return FileHost::kFailed;
    }

    u8 head[8];
    if (!ReceiveAll(head, sizeof(head)))
    {
        GiveUp("no reply");
        return FileHost::kFailed;
    }
    const u32 length = ReadLe32(head);
    const u32 status = ReadLe32(head + 4);
    // The length covers the 4-byte status, so a smaller one is malformed; testing that first keeps
    // length - 4 from wrapping. The second test keeps dataSize + extraRoom within what the array
    // can hold. A file time reply has length 12 and so 8 bytes of data.
    if (length < 4 || length - 4 > Array<u8>::kMaxCount - extraRoom)
    {
        GiveUp("malformed reply");
        return FileHost::kFailed;
    }
    const u32 dataSize = length - 4;
    if (status != 0)
    {
        // Unread data would be taken for the head of the next reply, so the connection cannot go
        // on.
        if (dataSize != 0)
        {
            GiveUp("a refusal came with data");
            return FileHost::kFailed;
        }
        return status == 1 ? FileHost::kNotServed : FileHost::kMissing;
    }

    Array<u8> scratch(MemoryTag::File);
    // Data the caller does not want must still be drained from the socket, or the next reply would
    // start in the middle of it.
    Array<u8>& target = data ? *data : scratch;
    target.Resize(dataSize + extraRoom, true);
    if (dataSize != 0 && !ReceiveAll(target.Data(), dataSize))
    {
        target.Free();
        GiveUp("the reply's data was cut short");
        return FileHost::kFailed;
    }
    return FileHost::kServed;
}
} // namespace

bool FileHost::Connect(const char* socketPath)
{
    ScopedLock lock(s_hostLock);
    // The old connection goes first, so a failed Connect leaves no host rather than the previous
    // one.
    if (s_socket >= 0)
        ::close(s_socket);
    s_socket = kNone;

    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The path and its terminating zero must fit in sun_path; a longer one is refused, not cut.
    if (!socketPath || std::strlen(socketPath) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, socketPath, std::strlen(socketPath) + 1);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
    {
        ::close(fd);
        return false;
    }
    // Only a host of this user may answer: another user's process could otherwise feed the
    // engine any bytes under any path.
    ucred peer = {};
    socklen_t peerSize = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.uid != ::geteuid())
    {
        Log::Get().Printf(kLogRsrc, kLogError, "File host at %s refused: it runs as another user", socketPath);
        ::close(fd);
        return false;
    }
    // A host that stops answering counts as a failure rather than hanging the reader.
    timeval timeout = {kReplyTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    // Installed only after the peer check has passed, so no request reaches a host that was
    // refused.
    s_socket = fd;
    return true;
}

void FileHost::Disconnect()
{
    ScopedLock lock(s_hostLock);
    if (s_socket >= 0)
        ::close(s_socket);
    s_socket = kNone;
}

bool FileHost::IsConnected()
{
    ScopedLock lock(s_hostLock);
    return s_socket >= 0;
}

FileHost::Result FileHost::Transact(u8 command, const char* path, u32 location, Array<u8>* data)
{
    ScopedLock lock(s_hostLock);
    if (s_socket == kGivenUp)
        return kFailed;
    if (s_socket < 0)
        return kNotServed;
    char full[File::kMaxPath];
    if (!FullPath(path, location, full))
        return kNotServed; // a path the file layer cannot name either
    return TransactLocked(command, full, data, 0);
}

FileHost::Result FileHost::GetFileTime(const char* path, u32 location, u64& time)
{
    Array<u8> data(MemoryTag::File);
    ScopedLock lock(s_hostLock);
    // Transact takes s_hostLock again while it is held here, so the lock must allow re-entry by
    // its owner. Holding it across both steps lets GiveUp below act on the same connection that
    // gave the reply.
    const Result result = Transact(kGetFileTime, path, location, &data);
    if (result != kServed)
        return result;
    if (data.Count() != 8)
    {
        GiveUp("a file time of the wrong size");
        return kFailed;
    }
    time = 0;
    // The lowest byte comes first: bytes 2, 1 and six zeros give 0x102.
    for (u32 i = 0; i < 8; ++i)
        time |= u64(data[i]) << (8 * i);
    return kServed;
}

FileHost::Result FileHost::ReadFile(const char* path, Array<u8>& bytes, bool addTerminator)
{
    ScopedLock lock(s_hostLock);
    if (s_socket == kGivenUp)
        return kFailed;
    if (s_socket < 0)
        return kNotServed;
    char full[File::kMaxPath];
    if (!FullPath(path, File::kDataRoot, full))
        return kNotServed;
    const Result result = TransactLocked(kReadFile, full, &bytes, addTerminator ? 1 : 0);
    // The extra byte requested above is the last element, so an empty file yields an array of one
    // zero byte.
    if (result == kServed && addTerminator)
        bytes.Last() = 0;
    return result;
}

bool FileHost::ReadText(const char* path, u32 location, Array<u8>& bytes)
{
    // Missing is final, while a failed host is treated like an absent one and the local file is
    // tried.
    switch (ReadFile(path, bytes, true))
    {
    case kServed:
        return true;
    case kMissing:
        return false;
    default:
        break;
    }
    File* file = File::Open(path, location, File::kShareRead);
    if (!file)
        return false;
    const bool read = File::ReadAll(bytes, file);
    delete file;
    if (read)
        bytes.Add(0);
    return read;
}
