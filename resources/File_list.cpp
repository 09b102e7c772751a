/*
 * Lists folder contents, either straight from the operating system or for a path under a root.
 * ListInRoot builds the full path, prefers the archive index when it knows the folder, and
 * otherwise falls back to ListFolder. Names are added to the caller's array.
 */
#include "resources/File.h"

#include "core/Array.h"
#include "core/String.h"
#include "platform/NativeFile.h"
#include "resources/ArchiveIndex.h"

#include <cstdio>

namespace
{
// Callback for the native listing; user is the Array<String> passed to ListFolder.
void AppendName(void* user, const char* name, bool)
{
    static_cast<Array<String>*>(user)->Add(String(name));
}
} // namespace

bool File::ListFolder(const char* folder, const char* pattern, Array<String>& names, bool includeFolders)
{
    return NativeFile::ListFolder(folder, pattern ? pattern : "*", includeFolders, AppendName, &names);
}

bool File::ListInRoot(const char* path, u32 location, Array<String>& names, const char* pattern, bool folders)
{
    const char* dataRoot = GetRoot(kDataRoot);
    // With no data root set, paths are taken as they stand, whatever location was asked for.
    if (dataRoot[0] == 0 || IsAbsolutePath(path))
        location = kAbsolute;
    char normal[kMaxPath];
    if (!NormalizePath(path, normal))
        return false;
    char full[kMaxPath];
    if (location == kDataRoot)
    {
        // The data root joins without the existence test of ResolvePath.
        const int n = std::snprintf(full, kMaxPath, normal[0] ? "%s/%s" : "%s%s", dataRoot, normal);
        // snprintf answers the length it wanted, so 260 or more means the path was cut.
        if (n < 0 || n >= int(kMaxPath))
            return false;
    }
    else if (!ResolvePath(path, full, location))
        return false;
    // A folder inside the archive is listed from its index.
    if (const char* inside = ArchiveIndex::PathInArchive(normal, full, location))
        if (ArchiveIndex::GetInstalled()->HasPath(inside))
            return ArchiveIndex::GetInstalled()->ListFolder(names, inside, pattern);
    return ListFolder(full, pattern, names, folders);
}
