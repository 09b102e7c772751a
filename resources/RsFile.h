#pragma once

#include "core/Types.h"

class File;
class String;
struct RsEntryHeader;
struct RsTypeDescriptor;

// Where an entry's bytes lie in its file's reader.
struct RsEntryLocation
{
    u64 offset = 0;
    s64 storedSize = -1; // -1: the reader's size less the header size
    u32 headerSize = 0;  // bytes before the data that the loader skips
    s64 loadedSize = -1; // -1: unknown
};

// How an entry decodes: filled by RsFile::ReadEntry.
struct RsEntryInfo
{
    u8 compression = 0; // 1 stored, 2 zlib, 4 LZF
    u32 loadedSize = 0; // the main part after decompression
    u32 storedSize = 0; // bytes in the file: tail and main part, compressed as one stream
    u32 tailSize = 0;   // the separate tail part, unpacked ahead of the main part
    u32 header[4] = {}; // interpreted by the type's manager
};

// A source of resources: a pack file with many entries, one loose file, or one munged asset.
// A registered file owns a run of consecutive rows of the instance manager, one per entry
// (the row of entry i is GetFirstRow() + i), and its entry names are in the name index.
class RsFile
{
public:
    // Bits of the flags word above the first row.
    static constexpr u32 kFirstRowMask = 0x1FFFFFFF; // all set: no rows yet
    static constexpr u32 kRegistered = 1u << 29;
    static constexpr u32 kUnusable = 1u << 30; // a failed munge: requests for its rows are refused
    static constexpr u32 kCacheable = 1u << 31;

    virtual ~RsFile();

    // Files live in tagged memory ("Rsrc System").
    static void* operator new(size_t size);
    static void operator delete(void* block);

    virtual const char* GetEntryName(u32 entry) = 0;
    // Frees what the file keeps only for names; after it, GetEntryName may answer another text.
    virtual void DiscardNames() {}
    // The name an entry was just found by. A file that discarded its names answers it from then
    // on for that entry, so what names the resource (a reference written back, a log line) still
    // does; other files ignore it. Any thread; the first name taught stays.
    virtual void LearnEntryName(u32 entry, const char* name) { (void)entry, (void)name; }
    virtual RsTypeDescriptor* GetEntryDescriptor(u32 entry) = 0;
    virtual bool IsValid() { return m_path != nullptr; }
    virtual u32 GetEntryCount() = 0;
    virtual bool IsOnHardDisk() = 0;
    // A file positioned for reading entries, or null with the reason in error (when given).
    virtual File* LockReader(bool asynchronous, u32 device, String* error) = 0;
    virtual void UnlockReader(File* reader, u32 device) = 0;
    virtual RsEntryLocation GetEntryLocation(u32 entry) = 0;
    // Whether the entry can be decoded; fills info. firstBytes are the first bytes read at the
    // entry's location (used by formats with a header of their own).
    virtual bool ReadEntry(const u8* firstBytes, const RsTypeDescriptor* descriptor, u32 entry, RsEntryInfo& info,
                           u32 storedSize, u32 headerSize, u32 flags, String* error) = 0;
    // Builds the entry's instance from its read data through the type's manager and stores it in
    // the row (also when the manager built nothing); whether an instance was built.
    virtual bool ConstructEntry(u32 entry, const RsTypeDescriptor* descriptor, const RsEntryHeader& header,
                                File* preamble, File* const* buffers, u32 bufferCount);
    // Builds the entry from its source when it could not be read; only asset files can.
    virtual bool BuildEntry(u32 entry, const RsTypeDescriptor* descriptor)
    {
        (void)entry, (void)descriptor;
        return false;
    }
    // Reserves the rows and records each row's type; false when no rows could be had.
    virtual bool Refresh() = 0;
    // Munged output, for the files that have one (asset files): whether its form is current for
    // the platform (the reason in error, when given), its deletion, its path when it exists, and
    // the path it would have.
    virtual bool IsUpToDate(u16 platform, String* error);
    virtual void DeleteMunged(bool alsoCrossPlatform) { (void)alsoCrossPlatform; }
    virtual bool GetMungedPath(String& out);
    virtual void GetMungedCachePath(String& out, const RsTypeDescriptor* descriptor);
    // Looks the munge parameters up when the file munges from a source; always answers false.
    virtual bool LoadMungeParams() { return false; }

    const char* GetPath() const { return m_path; }
    u32 GetFlags() const { return m_flags; }
    void SetFlags(u32 flags) { m_flags = flags; }
    u32 GetFirstRow() const { return m_flags & kFirstRowMask; }
    bool IsRegistered() const { return (m_flags & kRegistered) != 0; }
    s32 GetScheduleKey() const { return m_scheduleKey; }

    // Registers the file once: clears the unusable bit, runs Refresh and keeps its answer in
    // the registered bit.
    static bool EnsureRegistered(RsFile* file);

protected:
    // Sets the first row (and the schedule key, which follows it) after rows were reserved.
    void SetFirstRow(u32 row);
    // A heap copy (memory tag "Rsrc Paths"); null clears.
    void SetPath(const char* path);
    // The registration of a file with one entry: one row of the type.
    bool ReserveSingleRow(const RsTypeDescriptor* descriptor);

    char* m_path = nullptr;
    s32 m_scheduleKey = -1;
    u32 m_flags = kCacheable | kFirstRowMask;
};
