#pragma once

#include "core/Array.h"
#include "core/HashTable.h"
#include "core/String.h"

// The table of contents of one large archive file that holds many files: where each file lies
// inside it, which files and sub-folders each folder holds. The file layer consults the
// installed index before the local file system; nothing installs one unless a caller does.
// Paths are normalised (ASCII lower case, '/' separators, at most 259 characters) and found by
// a pair of hashes of that form.
class ArchiveIndex final
{
public:
    struct Entry
    {
        u64 offset;
        u64 size;
        String name; // the normalised path
    };

    ArchiveIndex();
    ~ArchiveIndex();
    ArchiveIndex(const ArchiveIndex&) = delete;
    ArchiveIndex& operator=(const ArchiveIndex&) = delete;

    // Lists a file of the archive and enters it into its folder and the folders above; false
    // for a path too long or already listed.
    bool AddFile(const char* path, u64 offset, u64 size);

    // The entry of a file, or null.
    const Entry* FindFile(const char* path) const;
    // A file of the index, or (with one trailing separator removed) a folder of it.
    bool HasPath(const char* path) const;
    // Appends the names of the folder's members (files and sub-folders, in the order they were
    // added) that match the pattern (all when null); false when the folder is not in the index.
    bool ListFolder(Array<String>& names, const char* folder, const char* pattern) const;

    // The process-wide index and the archive's path; null and empty unless installed. The
    // archive replaces paths under prefix (a path that begins with it, ignoring case).
    static void Install(ArchiveIndex* index, const char* archivePath, const char* prefix);
    static ArchiveIndex* GetInstalled();
    static const char* GetArchivePath();
    // The path relative to the archive when it lies under the installed prefix, else null.
    static const char* StripPrefix(const char* path);
    // Where a path lies in the installed archive: a data-root path (normal, relative) as it is,
    // an absolute one (full, resolved) under the prefix without it; null when it lies outside
    // or no index is installed.
    static const char* PathInArchive(const char* normal, const char* full, u32 location);

private:
    struct Key
    {
        u32 fnv;
        u32 murmur;
        bool operator==(const Key& other) const { return fnv == other.fnv && murmur == other.murmur; }
    };
    struct KeyHash
    {
        u32 operator()(const Key& key) const { return key.fnv ^ (key.murmur * 0x5BD1E995u); }
    };

    // False when the path does not fit.
    static bool Normalize(const char* path, char* out);
    static Key MakeKey(const char* normalised);
    // The member list of a folder, created when asked.
    Array<s32>* FolderMembers(const char* normalisedFolder, bool create);

    Array<Entry> m_entries;
    HashTable<Key, u32, KeyHash> m_files;
    HashTable<Key, u32, KeyHash> m_folderIndex; // folder key -> index into m_folders
    Array<Array<s32>*> m_folders;               // members: >= 0 a file entry, < 0 sub-folder -m - 1
    Array<String> m_folderNames;                // normalised folder paths, by folder index
};
