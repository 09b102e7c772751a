#pragma once

#include <cstdint>

// Stand-in for the operating system's file and folder calls (CreateFile, ReadFile, WriteFile, overlapped
// transfers, FindFirstFile, GetFileAttributes, CreateDirectory, DeleteFile), over POSIX descriptors.
//
// The data folder of the original system is case-insensitive: when an exact open or existence test fails with
// "not found", the path is walked again component by component, matching each name ignoring ASCII case against
// the folder's listing (kept per folder, read again once when a name is missing from it).
//
// Every transfer that reaches the disk is counted, so tests can see how many reads a file class issued.
namespace NativeFile
{
using Handle = int;
constexpr Handle kInvalid = -1;

enum class Creation : std::uint8_t
{
    OpenExisting,     // fails when the file is missing
    OpenAlways,       // opens or creates
    TruncateExisting, // fails when the file is missing, else empties it
    CreateAlways,     // creates, emptying any existing file
};

enum class Error : std::uint8_t
{
    None,
    NotFound,     // the file or a folder on the way does not exist
    FolderExists, // CreateFolder on a folder that is there already
    Io,           // the medium reported an error
    Other,
};

// Opens a file; kInvalid on failure, with the reason in LastError() of the calling thread.
Handle Open(const char* path, Creation creation, bool read, bool write);
void Close(Handle handle);
Error LastError();

// Positional transfers: bytes moved, 0 at the end of the file, -1 on error (LastError tells which).
std::int64_t ReadAt(Handle handle, void* buffer, std::uint64_t length, std::uint64_t offset);
std::int64_t WriteAt(Handle handle, const void* buffer, std::uint64_t length, std::uint64_t offset);

std::int64_t GetSize(Handle handle); // -1 on error
bool SetSize(Handle handle, std::uint64_t size);
bool Sync(Handle handle);
// Last write time as 100 ns steps since 1601 (the engine's file time); 0 when unknown.
std::uint64_t GetModifiedTime(Handle handle);

bool Exists(const char* path);
bool IsFolder(const char* path);
bool GetPathModifiedTime(const char* path, std::uint64_t& time);

// Creates one folder; Error::FolderExists when it is there already.
bool CreateFolder(const char* path);
bool DeleteFile(const char* path);
bool RemoveFolder(const char* path);
// Renames a file over another one, replacing it in one step: a reader sees the old file or the
// new one, never a mix. False when the rename fails.
bool ReplaceFile(const char* from, const char* to);

// Lists the entries of a folder that match a wildcard pattern ('*', '?', ignoring case), in name order
// (ignoring case), skipping hidden entries, "." and "..", and folders unless includeFolders. The visitor is
// called once per entry with its name. False when the folder cannot be listed.
using ListVisitor = void (*)(void* user, const char* name, bool isFolder);
bool ListFolder(const char* folder, const char* pattern, bool includeFolders, ListVisitor visitor, void* user);

// The per-user folder for settings and saved games ("Lanternworks/Hallowrun2" under $XDG_DATA_HOME, else under
// ~/.local/share). False when neither variable is set or the path does not fit in size bytes.
bool GetUserFolder(char* out, std::uint32_t size);

// Bytes per sector of the system drive, as the disk layer reports it.
std::uint32_t GetSectorSize();

// Counters of transfers issued since the process started, for tests.
std::uint64_t GetReadCount();
std::uint64_t GetWriteCount();
} // namespace NativeFile
