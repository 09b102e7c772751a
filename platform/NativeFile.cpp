/*
 * Implements file and folder access over POSIX descriptors, with a fallback for paths whose case
 * differs from the stored names. Opening, the path queries and folder listing try the path as
 * given, and on ENOENT walk it through cached folder listings to find the stored spelling. The
 * cache is shared by the threads under one mutex, while the last error is kept per thread.
 * Transfers carry their own offset and are counted in process-wide atomics. Creating, deleting,
 * renaming and removing take the path exactly as spelled.
 */
#include "platform/NativeFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Not every call writes this: the path queries and Sync leave it alone, so it is meaningful only
// right after a call that sets it has failed.
thread_local NativeFile::Error t_lastError = NativeFile::Error::None;
std::atomic<std::uint64_t> s_reads{0};
std::atomic<std::uint64_t> s_writes{0};

// Seconds between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kEpochDelta = 11644473600ull;

// ENOTDIR counts as not found because a plain file standing where a folder is expected means the
// path cannot exist.
NativeFile::Error FromErrno(int code)
{
    switch (code)
    {
    case 0:
        return NativeFile::Error::None;
    case ENOENT:
    case ENOTDIR:
        return NativeFile::Error::NotFound;
    case EEXIST:
        return NativeFile::Error::FolderExists;
    case EIO:
        return NativeFile::Error::Io;
    default:
        return NativeFile::Error::Other;
    }
}

void SetError(int code) { t_lastError = FromErrno(code); }

std::uint64_t ToFileTime(const struct timespec& t)
{
    // Shifts the epoch first, then scales seconds to 100 ns steps; 250 ns after the start of 1970
    // gives 116444736000000000 + 2, the remaining 50 ns being dropped.
    return (std::uint64_t(t.tv_sec) + kEpochDelta) * 10000000ull + std::uint64_t(t.tv_nsec) / 100;
}

// Folder listings for the case-insensitive walk: lower-cased name -> stored name.
struct FolderNames
{
    std::unordered_map<std::string, std::string> byLowerName;
};

std::mutex s_caseMutex;
// Keyed by the folder path as the walk has built it, with an empty key for the working folder.
// Hold s_caseMutex for every access, including while a found entry is still in use.
std::unordered_map<std::string, FolderNames> s_caseCache;

// Folds ASCII letters only, independent of locale; other bytes stay as they are, so accented
// letters in UTF-8 names must match exactly.
std::string Lower(const char* text, size_t length)
{
    std::string s(text, length);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// A folder that cannot be opened yields an empty listing, which the caller sees as a plain miss.
FolderNames ReadFolderNames(const std::string& folder)
{
    FolderNames names;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir))
    {
        const size_t length = std::strlen(entry->d_name);
        std::string lower = Lower(entry->d_name, length);
        // Two stored names that differ only in case: the smaller one wins, so the walk is reproducible.
        auto found = names.byLowerName.find(lower);
        // With "Data" and "data" in one folder, "Data" is kept whichever readdir returns first,
        // because 'D' sorts before 'd'.
        if (found == names.byLowerName.end() || found->second > entry->d_name)
            names.byLowerName[lower] = entry->d_name;
    }
    closedir(dir);
    return names;
}

// The stored name in `folder` that matches `name` ignoring case, or false.
bool MatchInFolder(const std::string& folder, const std::string& name, std::string& stored)
{
    const std::string lower = Lower(name.data(), name.size());
    std::lock_guard<std::mutex> lock(s_caseMutex);
    auto cached = s_caseCache.find(folder);
    // Marks a listing read during this call, so a miss in it is final and the folder is not read
    // twice in a row.
    bool fresh = false;
    if (cached == s_caseCache.end())
    {
        cached = s_caseCache.emplace(folder, ReadFolderNames(folder)).first;
        fresh = true;
    }
    auto found = cached->second.byLowerName.find(lower);
    if (found == cached->second.byLowerName.end() && !fresh)
    {
        // The folder may have changed since it was listed: read it once more.
        cached->second = ReadFolderNames(folder);
        // Replacing the listing invalidates the earlier iterator, so the lookup has to be
        // repeated.
        found = cached->second.byLowerName.find(lower);
    }
    if (found == cached->second.byLowerName.end())
        return false;
    stored = found->second;
    return true;
}

// Rewrites `path` with the stored spelling of each component found ignoring case. The last component may be
// missing when allowMissingLeaf is set (a file about to be created); any other miss answers false.
bool ResolveCase(const char* path, bool allowMissingLeaf, std::string& out)
{
    // Builds the result one component at a time, and the part resolved so far names the folder
    // searched for the next. For "DATA/Maps/a.bin" with stored names "data" and "maps", it
    // searches the working folder, then "data", then "data/maps". An empty path answers false.
    out.clear();
    const char* p = path;
    std::string folder;
    if (*p == '/')
    {
        out = "/";
        folder = "/";
        while (*p == '/')
            ++p;
    }
    while (*p)
    {
        const char* end = p;
        while (*end && *end != '/')
            ++end;
        std::string component(p, size_t(end - p));
        // One trailing slash still leaves the component last, so "saves/new/" treats "new" as the
        // leaf.
        const bool leaf = (*end == 0) || (end[1] == 0 && *end == '/');
        std::string stored;
        // These two are copied through, since a listing lookup has nothing to correct in them.
        if (component == "." || component == "..")
            stored = component;
        else if (!MatchInFolder(folder, component, stored))
        {
            if (!(leaf && allowMissingLeaf))
                return false;
            stored = component;
        }
        // The root "/" already ends in a slash, so no second one is added after it.
        if (!out.empty() && out.back() != '/')
            out += '/';
        out += stored;
        folder = out;
        p = end;
        while (*p == '/')
            ++p;
    }
    return !out.empty();
}

int OpenFlags(NativeFile::Creation creation, bool read, bool write)
{
    int flags = O_CLOEXEC;
    // O_RDONLY is what remains when write is not asked for; Open has already refused a request for
    // neither.
    flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    switch (creation)
    {
    case NativeFile::Creation::OpenExisting:
        break;
    case NativeFile::Creation::OpenAlways:
        flags |= O_CREAT;
        break;
    case NativeFile::Creation::TruncateExisting:
        flags |= O_TRUNC;
        break;
    case NativeFile::Creation::CreateAlways:
        flags |= O_CREAT | O_TRUNC;
        break;
    }
    return flags;
}

// Windows wildcard match: '*' and '?' ignoring case; "*.*" matches names without a dot too.
bool MatchPattern(const char* pattern, const char* name)
{
    // Handled apart because fnmatch would demand a real dot for "*.*" and so miss a name like
    // "readme".
    if (std::strcmp(pattern, "*") == 0 || std::strcmp(pattern, "*.*") == 0)
        return true;
    // FNM_NOESCAPE makes a backslash in the pattern an ordinary character instead of an escape.
    return fnmatch(pattern, name, FNM_CASEFOLD | FNM_NOESCAPE) == 0;
}
} // namespace

NativeFile::Handle NativeFile::Open(const char* path, Creation creation, bool read, bool write)
{
    if (!read && !write)
    {
        t_lastError = Error::Other;
        return kInvalid;
    }
    const int flags = OpenFlags(creation, read, write);
    int fd = ::open(path, flags, 0644);
    // Only ENOENT starts the walk; a refusal such as missing permission is reported as it is. A
    // creating mode makes a missing file on the first attempt, so for it the walk serves mainly to
    // correct the folders on the way.
    if (fd < 0 && errno == ENOENT)
    {
        std::string actual;
        const bool creates = creation == Creation::OpenAlways || creation == Creation::CreateAlways;
        // If the walk ends in the same spelling, a second open would gain nothing. The folder
        // reads of the walk may have changed errno, so ENOENT is put back for SetError below.
        if (ResolveCase(path, creates, actual) && actual != path)
            fd = ::open(actual.c_str(), flags, 0644);
        else
            errno = ENOENT;
    }
    if (fd < 0)
    {
        SetError(errno);
        return kInvalid;
    }
    struct stat info;
    // POSIX lets a folder be opened for reading, so it is detected here and its descriptor closed
    // before the failure is returned.
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
    {
        ::close(fd);
        t_lastError = Error::Other;
        return kInvalid;
    }
    t_lastError = Error::None;
    return fd;
}

void NativeFile::Close(Handle handle)
{
    // Negative handles are ignored, so the result of a failed Open may be passed in.
    if (handle >= 0)
        ::close(handle);
}

NativeFile::Error NativeFile::LastError() { return t_lastError; }

// Repeats pread until the request is filled or the file ends, so a short count means the end was
// reached. Reading 32 bytes at offset 90 of a 100-byte file gets 10, then 0, and returns 10. The
// descriptor's own position is neither used nor moved.
std::int64_t NativeFile::ReadAt(Handle handle, void* buffer, std::uint64_t length, std::uint64_t offset)
{
    // Counts calls, not system calls: a read finished in several pieces, or one of zero length,
    // adds one.
    s_reads.fetch_add(1, std::memory_order_relaxed);
    std::uint64_t done = 0;
    while (done < length)
    {
        const ssize_t n = ::pread(handle, static_cast<std::uint8_t*>(buffer) + done, length - done, off_t(offset + done));
        if (n < 0)
        {
            // A signal arrived before any byte was moved; the same piece is simply asked for
            // again.
            if (errno == EINTR)
                continue;
            SetError(errno);
            // Bytes from earlier rounds are already in the buffer, but their number is not
            // reported.
            return -1;
        }
        if (n == 0)
            break;
        done += std::uint64_t(n);
    }
    t_lastError = Error::None;
    return std::int64_t(done);
}

// Continues after partial writes from the first byte not yet written. On -1, earlier pieces may
// already be in the file, so a failed call does not mean the file is unchanged.
std::int64_t NativeFile::WriteAt(Handle handle, const void* buffer, std::uint64_t length, std::uint64_t offset)
{
    s_writes.fetch_add(1, std::memory_order_relaxed);
    std::uint64_t done = 0;
    while (done < length)
    {
        const ssize_t n =
            ::pwrite(handle, static_cast<const std::uint8_t*>(buffer) + done, length - done, off_t(offset + done));
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            SetError(errno);
            return -1;
        }
        done += std::uint64_t(n);
    }
    t_lastError = Error::None;
    return std::int64_t(done);
}

std::int64_t NativeFile::GetSize(Handle handle)
{
    struct stat info;
    if (fstat(handle, &info) != 0)
    {
        SetError(errno);
        return -1;
    }
    return std::int64_t(info.st_size);
}

bool NativeFile::SetSize(Handle handle, std::uint64_t size)
{
    // Growing the file fills the new range with zero bytes; shrinking discards what lies past the
    // new size.
    if (ftruncate(handle, off_t(size)) != 0)
    {
        SetError(errno);
        return false;
    }
    return true;
}

bool NativeFile::Sync(Handle handle) { return fsync(handle) == 0; }

std::uint64_t NativeFile::GetModifiedTime(Handle handle)
{
    struct stat info;
    if (fstat(handle, &info) != 0)
        return 0;
    return ToFileTime(info.st_mtim);
}

namespace
{
// Shared by the three path queries below. It follows symbolic links and leaves LastError
// untouched, so a false answer does not say whether the path is missing or could not be examined.
bool StatPath(const char* path, struct stat& info)
{
    if (::stat(path, &info) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    std::string actual;
    // A missing leaf is not allowed here, because a query must find something that exists.
    return ResolveCase(path, false, actual) && actual != path && ::stat(actual.c_str(), &info) == 0;
}
} // namespace

bool NativeFile::Exists(const char* path)
{
    struct stat info;
    return StatPath(path, info);
}

bool NativeFile::IsFolder(const char* path)
{
    struct stat info;
    return StatPath(path, info) && S_ISDIR(info.st_mode);
}

bool NativeFile::GetPathModifiedTime(const char* path, std::uint64_t& time)
{
    struct stat info;
    if (!StatPath(path, info))
        return false;
    time = ToFileTime(info.st_mtim);
    return true;
}

bool NativeFile::CreateFolder(const char* path)
{
    // Parent folders are not created; a missing one gives Error::NotFound.
    if (::mkdir(path, 0755) == 0)
        return true;
    SetError(errno);
    return false;
}

bool NativeFile::DeleteFile(const char* path)
{
    if (::unlink(path) == 0)
        return true;
    SetError(errno);
    return false;
}

bool NativeFile::ReplaceFile(const char* from, const char* to)
{
    // Both paths must lie on the same file system, as rename does not copy data across.
    if (::rename(from, to) == 0)
        return true;
    SetError(errno);
    return false;
}

bool NativeFile::RemoveFolder(const char* path)
{
    // Succeeds only on an empty folder, so its contents have to be deleted first.
    if (::rmdir(path) == 0)
        return true;
    SetError(errno);
    return false;
}

bool NativeFile::ListFolder(const char* folder, const char* pattern, bool includeFolders, ListVisitor visitor,
                            void* user)
{
    // Holds whichever spelling opened the folder, since the link check below builds full paths
    // from it.
    std::string actual = folder;
    DIR* dir = opendir(folder);
    if (!dir && errno == ENOENT && ResolveCase(folder, false, actual))
        dir = opendir(actual.c_str());
    if (!dir)
    {
        SetError(errno);
        return false;
    }
    struct Entry
    {
        std::string name;
        bool isFolder;
    };
    // Entries are gathered and the folder closed before the visitor runs, so the order does not
    // depend on readdir and the visitor may change the folder without disturbing the listing.
    std::vector<Entry> entries;
    while (const dirent* entry = readdir(dir))
    {
        const char* name = entry->d_name;
        if (name[0] == '.') // ".", ".." and hidden entries
            continue;
        if (!MatchPattern(pattern ? pattern : "*", name))
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems do not report a type, and a link reports only that it is one; stat
        // settles both by the target. A link whose target is missing is listed as a file.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK)
        {
            struct stat info;
            const std::string full = actual + "/" + name;
            isFolder = ::stat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        if (isFolder && !includeFolders)
            continue;
        entries.push_back({name, isFolder});
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const int folded = strcasecmp(a.name.c_str(), b.name.c_str());
        // Names equal apart from case fall back to byte order, giving "Data" before "data" on
        // every run.
        return folded != 0 ? folded < 0 : a.name < b.name;
    });
    for (const Entry& entry : entries)
        visitor(user, entry.name.c_str(), entry.isFolder);
    return true;
}

// Only builds the path; it does not create the folder.
bool NativeFile::GetUserFolder(char* out, std::uint32_t size)
{
    const char* base = std::getenv("XDG_DATA_HOME");
    int n = -1;
    // A relative or empty XDG_DATA_HOME is passed over in favour of HOME.
    if (base && base[0] == '/')
        n = std::snprintf(out, size, "%s/Lanternworks/Hallowrun2", base);
    else if (const char* home = std::getenv("HOME"); home && home[0])
        n = std::snprintf(out, size, "%s/.local/share/Lanternworks/Hallowrun2", home);
    // snprintf returns the full length without the terminator, so equality already means
    // truncation. With HOME as "/home/u" the path has 44 characters and needs a size of 45. n
    // stays -1 when neither variable is usable.
    return n >= 0 && std::uint32_t(n) < size;
}

// The original reads the drive's logical sector size; 512 bytes is what the system drive reports on the
// machines the data was made for, and keeps the sequential writer's sector arithmetic machine-independent.
std::uint32_t NativeFile::GetSectorSize() { return 512; }

// Relaxed order suffices for a plain tally, but the value says nothing about whether other
// threads' transfers have finished.
std::uint64_t NativeFile::GetReadCount() { return s_reads.load(std::memory_order_relaxed); }
std::uint64_t NativeFile::GetWriteCount() { return s_writes.load(std::memory_order_relaxed); }
