/*
 * Decides which file a path and location stand for. Paths are normalised to single forward
 * slashes, joined to a root text and, for the data root, tested for existence. File::Open then
 * tries the installed archive, next the hard-disk installation if asked, and last the operating
 * system. The remaining functions compare, hash, split, create and delete paths. Lookups read the
 * shared s_roots table without a lock, so SetRoot belongs before other threads start.
 */
#include "resources/File.h"

#include "core/Log.h"
#include "platform/NativeFile.h"
#include "resources/ArchiveIndex.h"
#include "resources/FileHost.h"
#include "resources/HdInstall.h"
#include "resources/HdInstalledFile.h"
#include "resources/ScheduledFile.h"
#include "resources/SubsetFile.h"

#include <cstdio>
#include <cstring>

namespace
{
// Root texts by location; written at start-up before other threads run, read afterwards.
char s_roots[File::kAbsolute + 1][File::kMaxPath] = {"", "", "360fs/write", "XboxDrive/D", "."};

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool IsDriveLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A path component ".." anywhere in a (normalised or raw) path.
bool HasParentComponent(const char* path)
{
    const char* start = path;
    for (const char* p = path;; ++p)
    {
        if (*p == 0 || IsSeparator(*p))
        {
            // Only a whole component counts: "a/../b" matches, "a..b" and "a/.../b" do not.
            if (p - start == 2 && start[0] == '.' && start[1] == '.')
                return true;
            if (*p == 0)
                return false;
            start = p + 1;
        }
    }
}

// Joins root and path with snprintf's format; false when the result needs more than 259 characters.
bool Join(char* out, const char* format, const char* root, const char* path)
{
    const int n = std::snprintf(out, File::kMaxPath, format, root, path);
    return n >= 0 && n < int(File::kMaxPath);
}

bool ExistsInDataRoot(const char* normal, const char* full)
{
    // Either source is enough: a file known to the archive index exists even with nothing on disk
    // at its full path.
    const char* inside = ArchiveIndex::PathInArchive(normal, full, File::kDataRoot);
    return (inside && ArchiveIndex::GetInstalled()->HasPath(inside)) || File::Exists(full);
}

// A file of the installed archive as a window of the archive file; null when the path is not a
// file of the archive or the archive does not hold the window.
File* OpenInArchive(const char* inside, u32 flags)
{
    const ArchiveIndex::Entry* entry = ArchiveIndex::GetInstalled()->FindFile(inside);
    if (!entry)
        return nullptr;
    File* archive = File::OpenNative(ArchiveIndex::GetArchivePath(), flags);
    if (!archive)
        return nullptr;
    const s64 archiveSize = archive->GetSize();
    // Subtracting instead of adding offset and size avoids wrap-around with large values. With an
    // archive of 120 bytes, offset 100 and size 50, the test is 50 > 20 and the entry is rejected.
    if (archiveSize < 0 || entry->offset > u64(archiveSize) || entry->size > u64(archiveSize) - entry->offset)
    {
        Log::Get().Printf(kLogRsrc, kLogError, "%s: \"%s\" lies outside the archive", ArchiveIndex::GetArchivePath(),
                          inside);
        delete archive;
        return nullptr;
    }
    return new SubsetFile(archive, s64(entry->offset), s64(entry->size));
}

// State that DeleteTree shares with DeleteEntry through the listing's user pointer. ok starts true
// and one failure makes it false for good.
struct DeletePass
{
    const char* folder;
    bool folders; // first pass files, second pass folders
    bool ok;
};

void DeleteEntry(void* user, const char* name, bool isFolder)
{
    auto* pass = static_cast<DeletePass*>(user);
    // Both passes list every entry, so each one skips the kind that belongs to the other.
    if (isFolder != pass->folders)
        return;
    char full[File::kMaxPath];
    if (!Join(full, "%s/%s", pass->folder, name))
    {
        pass->ok = false;
        return;
    }
    // The folder has to be emptied before it can be removed, so RemoveFolder runs only after
    // DeleteTree succeeded. An earlier failure does not stop later entries from being deleted.
    if (isFolder)
        pass->ok &= File::DeleteTree(full) && NativeFile::RemoveFolder(full);
    else
        pass->ok &= NativeFile::DeleteFile(full);
}
} // namespace

const char* File::GetRoot(u32 location)
{
    return location >= kDataRoot && location <= kUserRoot ? s_roots[location] : "";
}

void File::SetRoot(u32 location, const char* text)
{
    if (location < kDataRoot || location > kUserRoot)
        return;
    // Text beyond 259 characters is cut, and null clears the root.
    std::snprintf(s_roots[location], kMaxPath, "%s", text ? text : "");
}

bool File::IsConfinedPath(const char* path)
{
    // IsAbsolutePath does not count a single leading backslash as absolute, so the first character
    // is tested separately.
    return path != nullptr && !IsAbsolutePath(path) && !IsSeparator(path[0]) && !HasParentComponent(path);
}

bool File::IsAbsolutePath(const char* path)
{
    if (!path)
        return false;
    if (path[0] == '/' || (path[0] == '\\' && path[1] == '\\'))
        return true;
    if (IsDriveLetter(path[0]) && path[1] == ':')
        return true;
    // Also accepts a drive path that still has its opening quotation mark.
    return path[0] == '"' && IsDriveLetter(path[1]) && path[2] == ':';
}

// Needs an out buffer of kMaxPath bytes. Backslashes become slashes and runs collapse, so
// "a\\b//c/" becomes "a/b/c". Components "." and ".." are kept as they are. On null, out has no
// terminating zero and must not be read.
char* File::NormalizePath(const char* path, char* out)
{
    u32 n = 0;
    for (const char* p = path; *p; ++p)
    {
        char c = *p;
        if (IsSeparator(c))
        {
            if (n > 0 && out[n - 1] == '/')
                continue;
            c = '/';
        }
        if (n >= kMaxPath - 1)
            return nullptr;
        out[n++] = c;
    }
    // A path that is only "/" keeps its slash; otherwise it would become empty and lose its
    // meaning as the root.
    if (n > 1 && out[n - 1] == '/')
        --n;
    out[n] = 0;
    return out;
}

char* File::ResolvePath(const char* path, char* out, u32 location)
{
    char normal[kMaxPath];
    if (!path || !NormalizePath(path, normal))
        return nullptr;
    // An absolute path overrides the location the caller gave, so no root is put in front of it.
    if (IsAbsolutePath(normal))
        location = kAbsolute;
    else if (location == kLocationDefault)
        location = kWriteRoot;
    if (location < kDataRoot || location > kAbsolute)
        return nullptr;

    // An empty root joins without a separator: the path stays relative to the working folder instead of
    // turning into a path under the file-system root.
    const char* root = location == kAbsolute ? "" : s_roots[location];
    // An empty path also joins without a separator, giving the root itself with no trailing slash.
    const bool bare = location == kAbsolute || normal[0] == 0 || root[0] == 0;
    if (!Join(out, bare ? "%s%s" : "%s/%s", root, normal))
        return nullptr;
    // Only the data root demands that the target exists. Opening a new file for creation under
    // kDataRoot therefore fails here; new files need another location.
    if (location == kDataRoot && !ExistsInDataRoot(normal, out))
        return nullptr;
    return out;
}

File* File::Open(const char* path, u32 location, u32 flags)
{
    if (!path || (flags & ~kAllowedFlags) != 0)
        return nullptr;
    if ((flags & kShareRead) && !(flags & (kRead | kWrite)))
        flags |= kRead;
    // location may turn into kAbsolute below when no data root is set. The write check and the
    // scheduled reopen need what the caller really asked for.
    const u32 requested = location;
    if (location == kLocationDefault)
    {
        if (s_roots[kDataRoot][0] == 0)
            location = kAbsolute;
        else if (flags & (kCreate | kTruncate | kWrite))
            location = kWriteRoot;
        else
            location = kDataRoot;
    }

    // A path from data, scripts or peers must not leave its root when it is written.
    const bool writes = (flags & (kCreate | kTruncate | kWrite)) != 0;
    if (writes && requested != kAbsolute && (IsAbsolutePath(path) || HasParentComponent(path)))
    {
        Log::Get().Printf(kLogRsrc, kLogError, "refused to write \"%s\" outside its root", path);
        return nullptr;
    }
    // The same path is opened again without this flag, so archive and installation lookups apply
    // to the inner file as usual.
    if (flags & kScheduled)
    {
        // Reads go through the input/output thread; with overlapped reads they do not wait.
        File* inner = Open(path, requested, flags & ~kScheduled);
        if (!inner || (flags & kWrite))
        {
            delete inner;
            return nullptr;
        }
        return new ScheduledFile(inner, (flags & (kAsync | kUnalignedAsync)) != 0);
    }

    char full[kMaxPath];
    if (!ResolvePath(path, full, location))
        return nullptr;
    // kHdInstall only steers the lookup in this function, so it is removed before the native open.
    const u32 nativeFlags = flags & ~kHdInstall;

    char normal[kMaxPath];
    // NormalizePath cannot fail here, because ResolvePath has already accepted the same path. An
    // archive entry takes precedence over a file on disk, but when it cannot be opened the search
    // goes on below.
    if (const char* inside = ArchiveIndex::PathInArchive(NormalizePath(path, normal), full, location))
        if (File* file = OpenInArchive(inside, nativeFlags))
            return file;

    if (flags & kHdInstall)
    {
        char copy[kMaxPath];
        // On kInstalled the copy's path is opened in place of the source; a path that is not part
        // of the installation leaves the switch for the plain open.
        switch (HdInstall::Get().Lookup(full, copy))
        {
        case HdInstall::kInstalled:
            return OpenNative(copy, nativeFlags);
        case HdInstall::kNotPart:
            break;
        case HdInstall::kNotFinished:
            // Read from the source until the installation has finished, then from the copy.
            if (File* source = OpenNative(full, nativeFlags))
                return new HdInstalledFile(source, &HdInstall::Get(), flags);
            return nullptr;
        }
    }
    return OpenNative(full, nativeFlags);
}

bool File::ExistsAt(u32 location, const char* path)
{
    char full[kMaxPath];
    if (!ResolvePath(path, full, location))
        return false;
    // For the data root ResolvePath has already looked in both the archive and the file system.
    if (location == kDataRoot)
        return true; // resolving tested it
    char normal[kMaxPath];
    if (const char* inside = ArchiveIndex::PathInArchive(NormalizePath(path, normal), full, location))
        if (ArchiveIndex::GetInstalled()->HasPath(inside))
            return true;
    return Exists(full);
}

bool File::GetPathModifiedTime(const char* path, u64& time, u32 location)
{
    // A file host, when one is connected, answers first; "missing" from it is final.
    switch (FileHost::GetFileTime(path, location, time))
    {
    case FileHost::kServed:
        return true;
    case FileHost::kMissing:
        return false;
    // No host and a failed host both end up here and use the local file system.
    default:
        break;
    }
    char full[kMaxPath];
    if (!ResolvePath(path, full, location))
        return false;
    // Files of the archive have no time of their own.
    char normal[kMaxPath];
    if (const char* inside = ArchiveIndex::PathInArchive(NormalizePath(path, normal), full, location))
        if (ArchiveIndex::GetInstalled()->HasPath(inside))
            return false;
    return NativeFile::GetPathModifiedTime(full, time);
}

bool File::DeleteTree(const char* folder)
{
    // Every file first, then every sub-folder, emptied and removed.
    DeletePass files{folder, false, true};
    if (!NativeFile::ListFolder(folder, "*", true, DeleteEntry, &files))
        return false;
    // The second pass runs even when some files could not be deleted, so as much as possible is
    // removed and the result still reports the failure.
    DeletePass folders{folder, true, true};
    if (!NativeFile::ListFolder(folder, "*", true, DeleteEntry, &folders))
        return false;
    return files.ok && folders.ok;
}

bool File::CreateFolders(const char* path)
{
    if (!IsAbsolutePath(path))
        return false;
    char prefix[kMaxPath];
    const size_t length = std::strlen(path);
    if (length >= kMaxPath)
        return false;
    std::memcpy(prefix, path, length + 1);

    size_t i = 0;
    // The drive and the leading separators are skipped, since "C:" or an empty prefix is not a
    // folder to create. For "/a/b/c.txt" the loop creates "/a" and then "/a/b".
    if (IsDriveLetter(prefix[0]) && prefix[1] == ':')
        i = 2;
    while (i < length && IsSeparator(prefix[i]))
        ++i;
    for (; i < length; ++i)
    {
        if (!IsSeparator(prefix[i]))
            continue;
        const char saved = prefix[i];
        prefix[i] = 0;
        // A folder that already exists counts as made. The separator is cut out only for this call
        // and put back, so the next prefix is whole again.
        const bool made =
            NativeFile::CreateFolder(prefix) || NativeFile::LastError() == NativeFile::Error::FolderExists;
        prefix[i] = saved;
        if (!made)
            return false;
    }
    return true;
}

// Ignores ASCII case and the kind of separator, as ComparePath does, so paths equal there in full
// hash alike. "A\b" and "a/b" both give (97 * 31 + 47) * 31 + 98 = 94772. Repeated separators are
// not merged, so normalise first if they may occur.
u32 File::HashPath(const char* path)
{
    u32 hash = 0;
    for (const char* p = path; *p; ++p)
    {
        const char c = *p == '\\' ? '/' : LowerAscii(*p);
        // The cast to u8 keeps characters above 127 from depending on whether char is signed.
        hash = hash * 31 + u32(u8(c));
    }
    return hash;
}

// Compares at most maxLength characters, so it also serves as a prefix test: "Packs/a" and "packs"
// match with maxLength 5.
bool File::ComparePath(const char* a, const char* b, u32 maxLength)
{
    if (a == b)
        return true;
    for (u32 i = 0; i < maxLength; ++i)
    {
        char ca = a[i] == '\\' ? '/' : LowerAscii(a[i]);
        char cb = b[i] == '\\' ? '/' : LowerAscii(b[i]);
        if (ca != cb)
            return false;
        if (ca == 0)
            return true;
    }
    return true;
}

const char* File::GetExtension(const char* path)
{
    const char* dot = std::strrchr(path, '.');
    // A dot inside a folder name is no extension: "a.b/c" gives null. Otherwise the dot is
    // included, so "x.tar.gz" gives ".gz".
    if (!dot || std::strchr(dot, '/') || std::strchr(dot, '\\'))
        return nullptr;
    return dot;
}

const char* File::GetFileName(const char* path)
{
    // A path without separators is returned whole, and one ending in a separator gives an empty
    // string. The result points into path.
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (IsSeparator(*p))
            name = p + 1;
    return name;
}

const char* File::StripRoot(const char* path)
{
    if (!IsAbsolutePath(path))
        return path;
    const u32 order[] = {kDataRoot, kWriteRoot, kUserRoot};
    for (u32 location : order)
    {
        const char* root = s_roots[location];
        const u32 length = u32(std::strlen(root));
        // The separator test stops root "/data" from matching "/data2/x". Reading path[length]
        // stays in bounds because the comparison has matched that many nonzero characters.
        if (length > 0 && ComparePath(path, root, length) && IsSeparator(path[length]))
            return path + length + 1;
    }
    return path;
}

const char* Rs_GetDataRoot(u32 index)
{
    static const char* const kRoots[] = {"Win/Munged", nullptr,      "Unmunged", "Win/Packs",
                                         "Data",       "SourceData", "XPCache",  ""};
    if (index >= 8)
        return nullptr;
    // The table holds null for this index, so its text has to come from the static buffer.
    if (index == 1)
    {
        // The cache folder of the target platform; the same text is written on every call.
        static char s_cacheRoot[64];
        std::snprintf(s_cacheRoot, sizeof(s_cacheRoot), "%s/Cache", "Win");
        return s_cacheRoot;
    }
    return kRoots[index];
}
