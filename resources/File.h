#pragma once

#include "core/Types.h"

template <class T>
class Array;
class String;

// The engine's abstract file: every byte the engine reads or writes goes through it. Files are named by a path
// and a location (data root, write root, platform drive, user folder, or absolute) and opened with open flags.
//
// Results: Read and Write answer the bytes moved, 0 at the end, and negative on failure (-1 any error, -2 damaged
// disk, -3 damaged file). Seek answers the new position or -1. A file is used by one thread at a time unless its
// class says otherwise.
class File
{
public:
    // Open flags; File::Open accepts only bits inside kAllowedFlags.
    enum : u32
    {
        kCreate = 0x100,   // open or create; with kTruncate always create a new empty file
        kTruncate = 0x200, // the file must exist and is emptied
        kRead = 0x400,
        kShareRead = 0x800, // without kRead and kWrite it also means read access
        kWrite = 0x1000,
        kAsync = 0x2000,           // Win32AsyncFile
        kUnalignedAsync = 0x4000,  // Win32UnalignedAsyncReadFile; refused together with kWrite
        kSequentialWrite = 0x8000, // Win32SequentialWriteFile
        kScheduled = 0x10000,
        kHdInstall = 0x20000,
        kAllowedFlags = 0x7FF00,
    };

    // Locations of File::ResolvePath; the numbers are stored in callers' data.
    enum : u32
    {
        kLocationDefault = 0,
        kDataRoot = 1,
        kWriteRoot = 2,
        kPlatformRoot = 3,
        kUserRoot = 4,
        kAbsolute = 5,
    };

    // Seek origins.
    enum : u32
    {
        kFromStart = 0,
        kFromCurrent = 1,
        kFromEnd = 2,
    };

    static constexpr u32 kMaxPath = 260; // buffer size; texts hold at most 259 characters

    virtual ~File();

    // Every file object is charged to the memory tag "File".
    static void* operator new(size_t size);
    static void operator delete(void* block);

    virtual s32 Read(void* buffer, u32 length) = 0;
    virtual s32 Write(const void* buffer, u32 length) = 0;
    virtual s64 Seek(s64 offset, u32 origin) = 0;
    virtual s64 Tell() = 0;
    virtual s64 GetSize() = 0;
    virtual void Reserve(s64 size);
    // 100 ns steps since 1601; 0 when unknown.
    virtual u64 GetModifiedTime();
    // Nonzero on success.
    virtual int Flush() = 0;
    virtual u32 GetSectorSize();
    virtual bool IsComplete();
    // Bytes moved by the outstanding transfer; 0 when none; -1 on failure.
    virtual s32 WaitForCompletion();
    virtual s32 GetScheduleKey();

    u32 GetKind() const { return m_kind; }
    const char* GetName() const { return m_name; }
    bool IsQuiet() const { return m_quiet; }
    // A quiet file does not raise the "Disk cannot be read." prompt when a read fails.
    void SetQuiet(bool quiet) { m_quiet = quiet; }

    // --- opening (File.cpp) ---

    // Resolves (path, location) and opens it; null for a bad path or flags, a file missing from the data root,
    // or a failed open. Writes under a root refuse absolute paths and ".." components.
    static File* Open(const char* path, u32 location, u32 flags);
    // Opens a full path with the operating system, choosing the class by the flags; null on failure.
    static File* OpenNative(const char* path, u32 flags);
    // Sets the array to the file's size and reads it with one Read; false when the read came up short.
    static bool ReadAll(Array<u8>& bytes, File* file);
    static bool Exists(const char* path);
    // Appends the names in folder matching pattern ("*" when null) in name order; false when it cannot list.
    static bool ListFolder(const char* folder, const char* pattern, Array<String>& names, bool includeFolders);
    // Sets the default roots and the sector size; runs once, before any path is resolved.
    static void InitPlatformRoots();

    // --- paths and roots (File_paths.cpp) ---

    static char* NormalizePath(const char* path, char* out);
    static char* ResolvePath(const char* path, char* out, u32 location);
    static bool ExistsAt(u32 location, const char* path);
    static bool GetPathModifiedTime(const char* path, u64& time, u32 location);
    static bool ListInRoot(const char* path, u32 location, Array<String>& names, const char* pattern, bool folders);
    // Deletes every file inside folder, then every sub-folder with its contents; the folder itself stays. True
    // only when every deletion succeeded.
    static bool DeleteTree(const char* folder);
    // Creates each folder that the separators of an absolute path delimit (not the last component).
    static bool CreateFolders(const char* path);
    static u32 HashPath(const char* path);
    static bool ComparePath(const char* a, const char* b, u32 maxLength);
    static const char* GetExtension(const char* path);
    static const char* GetFileName(const char* path);
    static const char* StripRoot(const char* path);
    static bool IsAbsolutePath(const char* path);
    // A relative path that stays inside whatever root it is joined to: not absolute, not rooted at
    // a separator, and without a ".." component.
    static bool IsConfinedPath(const char* path);
    // The blocking "Disk cannot be read." message, with the modal-error flag up while it shows.
    static void ReportReadError();
    // The engine's modal-error flag: true while a blocking error message is up on some thread.
    static bool IsModalErrorShown();

    // The text of a root location (1..4); empty for others. SetRoot is for start-up, before other threads run.
    static const char* GetRoot(u32 location);
    static void SetRoot(u32 location, const char* text);

protected:
    // Copies the name (memory tag "File"); a null name stays null.
    explicit File(const char* name);

    u32 m_kind = 0; // 1 for a file being copied to the hard disk
    char* m_name = nullptr;
    bool m_quiet = false;
};

// Sub-folders of the data folder used by the resource system, by index 0..7; null for another index.
const char* Rs_GetDataRoot(u32 index);
