/*
 * Keeps an in-memory directory of an archive's files, with offset, size and folder tree, and
 * answers path lookups without touching the disk. AddFile fills it and creates missing parent
 * folders; FindFile, HasPath and ListFolder normalise their argument in the same way, so case and
 * slash direction do not matter. One index can be installed process-wide together with a path
 * prefix, and PathInArchive uses that prefix to turn a full path into a name to look up.
 */
#include "resources/ArchiveIndex.h"

#include "core/Hash.h"
#include "core/Memory.h"
#include "resources/File.h"
#include "resources/WildcardMatch.h"

#include <cstring>
#include <new>

namespace
{
ArchiveIndex* s_installed = nullptr;
char s_archivePath[File::kMaxPath] = "";
char s_prefix[File::kMaxPath] = "";

// The member's name: after the last '/' (or, when there is none, after the last '\').
const char* MemberName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    if (!slash)
        slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : path;
}
} // namespace

ArchiveIndex::ArchiveIndex()
    : m_entries(MemoryTag::RsrcSystem), m_files(MemoryTag::RsrcSystem), m_folderIndex(MemoryTag::RsrcSystem),
      m_folders(MemoryTag::RsrcSystem), m_folderNames(MemoryTag::RsrcSystem)
{
}

ArchiveIndex::~ArchiveIndex()
{
    // Uninstalled first, so GetInstalled cannot return a destroyed index.
    if (s_installed == this)
        Install(nullptr, nullptr, nullptr);
    for (Array<s32>* members : m_folders)
    {
        members->~Array<s32>();
        Memory::Free(members);
    }
}

// "Data\Mesh" becomes "data/mesh"; only A to Z are lowered. The out buffer must hold
// File::kMaxPath characters, and a path that does not fit with its terminator is refused, leaving
// out unterminated.
bool ArchiveIndex::Normalize(const char* path, char* out)
{
    u32 n = 0;
    for (const char* p = path; *p; ++p)
    {
        if (n >= File::kMaxPath - 1)
            return false;
        const char c = *p == '\\' ? '/' : *p;
        out[n++] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    out[n] = 0;
    return true;
}

// Lookups compare these two hashes and not the text, so a path must be normalised before it gets
// here.
ArchiveIndex::Key ArchiveIndex::MakeKey(const char* normalised)
{
    const u32 length = u32(std::strlen(normalised));
    return Key{HashString(kHashBasis, normalised, length), HashBytes(normalised, length, kHashBasis)};
}

Array<s32>* ArchiveIndex::FolderMembers(const char* normalisedFolder, bool create)
{
    const Key key = MakeKey(normalisedFolder);
    if (const u32* index = m_folderIndex.Find(key))
        return m_folders[*index];
    if (!create)
        return nullptr;
    // The folder is registered before its parent is looked up. Creating "a/b" in an empty index
    // gives it number 0, then "a" number 1 and the root "" number 2, where the recursion stops.
    const u32 index = m_folders.Count();
    auto* members = new (Memory::Alloc(sizeof(Array<s32>), MemoryTag::RsrcSystem)) Array<s32>(MemoryTag::RsrcSystem);
    m_folders.Add(members);
    m_folderNames.Add(String(normalisedFolder));
    m_folderIndex.Set(key, index);

    // A new folder is a member of the folder above it.
    char parent[File::kMaxPath];
    std::strcpy(parent, normalisedFolder);
    if (char* slash = std::strrchr(parent, '/'))
    {
        *slash = 0;
        // Folders are stored as -index - 1 and files as their entry number, so folder 0 becomes -1
        // and cannot be confused with file 0.
        FolderMembers(parent, true)->Add(-s32(index) - 1);
    }
    else if (normalisedFolder[0] != 0)
        FolderMembers("", true)->Add(-s32(index) - 1);
    return m_folders[index];
}

bool ArchiveIndex::AddFile(const char* path, u64 offset, u64 size)
{
    char normal[File::kMaxPath];
    if (!Normalize(path, normal) || normal[0] == 0)
        return false;
    const Key key = MakeKey(normal);
    // The first entry for a path wins; a repeat is refused before anything changes.
    if (m_files.Find(key))
        return false;
    const u32 entry = m_entries.Count();
    m_entries.Add(Entry{offset, size, String(normal)});
    m_files.Set(key, entry);
    char folder[File::kMaxPath];
    std::strcpy(folder, normal);
    char* slash = std::strrchr(folder, '/');
    if (slash)
        *slash = 0;
    else
        folder[0] = 0;
    FolderMembers(folder, true)->Add(s32(entry));
    return true;
}

const ArchiveIndex::Entry* ArchiveIndex::FindFile(const char* path) const
{
    char normal[File::kMaxPath];
    if (!Normalize(path, normal))
        return nullptr;
    const u32* entry = m_files.Find(MakeKey(normal));
    // Points into m_entries itself, not at a copy.
    return entry ? &m_entries[*entry] : nullptr;
}

bool ArchiveIndex::HasPath(const char* path) const
{
    char normal[File::kMaxPath];
    if (!Normalize(path, normal))
        return false;
    if (m_files.Find(MakeKey(normal)))
        return true;
    // One trailing slash is dropped for the folder lookup, since folders are stored without it.
    const size_t length = std::strlen(normal);
    if (length > 0 && normal[length - 1] == '/')
        normal[length - 1] = 0;
    return m_folderIndex.Find(MakeKey(normal)) != nullptr;
}

bool ArchiveIndex::ListFolder(Array<String>& names, const char* folder, const char* pattern) const
{
    char normal[File::kMaxPath];
    if (!Normalize(folder, normal))
        return false;
    const size_t length = std::strlen(normal);
    if (length > 0 && normal[length - 1] == '/')
        normal[length - 1] = 0;
    const u32* index = m_folderIndex.Find(MakeKey(normal));
    if (!index)
        return false;
    // Lists direct members only, files and subfolders alike, and appends to whatever names already
    // holds. A negative member is decoded back to its folder number: -3 gives 2. Names come out in
    // lower case, and the pattern is matched against that form.
    for (s32 member : *m_folders[*index])
    {
        const char* path = member >= 0 ? m_entries[u32(member)].name.CStr() : m_folderNames[u32(-member - 1)].CStr();
        const char* name = MemberName(path);
        if (!pattern || WildcardMatch(name, pattern))
            names.Add(String(name));
    }
    return true;
}

void ArchiveIndex::Install(ArchiveIndex* index, const char* archivePath, const char* prefix)
{
    s_installed = index;
    // At most kMaxPath - 1 characters are written, so the last byte of the static buffer stays
    // zero and the text is terminated even when cut. A null index clears both strings.
    std::strncpy(s_archivePath, index && archivePath ? archivePath : "", File::kMaxPath - 1);
    std::strncpy(s_prefix, index && prefix ? prefix : "", File::kMaxPath - 1);
}

ArchiveIndex* ArchiveIndex::GetInstalled()
{
    return s_installed;
}

const char* ArchiveIndex::GetArchivePath()
{
    return s_archivePath;
}

const char* ArchiveIndex::StripPrefix(const char* path)
{
    if (!s_installed)
        return nullptr;
    const u32 length = u32(std::strlen(s_prefix));
    if (!File::ComparePath(path, s_prefix, length) || std::strlen(path) < length)
        return nullptr;
    // The result points into the caller's path and lives no longer than it does.
    const char* rest = path + length;
    while (*rest == '/' || *rest == '\\')
        ++rest;
    return rest;
}

// A relative path under the data root is already an archive name and is returned unchanged.
// Otherwise the full path must be absolute and begin with the installed prefix; null means the
// archive cannot serve it.
const char* ArchiveIndex::PathInArchive(const char* normal, const char* full, u32 location)
{
    if (!normal || !s_installed)
        return nullptr;
    if (location == File::kDataRoot && !File::IsAbsolutePath(normal))
        return normal;
    return File::IsAbsolutePath(full) ? StripPrefix(full) : nullptr;
}
