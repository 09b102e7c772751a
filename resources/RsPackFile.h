#pragma once

#include "core/Array.h"
#include "core/CriticalSection.h"
#include "resources/RsFile.h"
#include "resources/RsManager.h"

#include <atomic>

// The 88-byte header of a pack's header file, in native order once read.
struct RsPack
{
    u8 version = 0;
    u8 packFlags = 0;
    u64 typeTableOffset = 0;
    u64 nameTableOffset = 0;
    u32 typeCount = 0;
    u32 nameTableSize = 0;
    u32 entryCount = 0;
    u64 keptA = 0; // kept with the header, copied on reload, not otherwise read
    u64 keptB = 0;
    u64 entryTableOffset = 0;
    u64 headerIndexOffset = 0;
    u64 entryHeaderOffset = 0;
    u32 entryHeaderCount = 0;

    // Reads the header from its 88 bytes; false for a wrong magic, version or reserved word.
    bool Parse(const u8* bytes);
};

// A pack: the "~p" data file holding the bytes of many resources, and the header file beside it
// (the same path with its last character replaced by 'h') holding the table of contents.
//
// Opening reads and checks the whole table: a pack whose tables do not fit its header file,
// or name a type, entry header or name outside their tables stays without a reader (IsValid
// answers false), with one log line naming the file. An entry placed past the end of the data
// file is refused alone: its row gets no type (so mounting disables it), its reads fail, one line
// tells of it, and the other entries stay usable.
class RsPackFile final : public RsFile, public RsPack
{
public:
    // A type of the pack's type table.
    struct Type
    {
        char name[64];
        u32 words[3]; // kept uninterpreted
        RsTypeDescriptor* descriptor;
    };

    // Opens the pack named relative to the data root.
    explicit RsPackFile(const char* name);
    ~RsPackFile() override;

    const char* GetEntryName(u32 entry) override;
    void DiscardNames() override;
    void LearnEntryName(u32 entry, const char* name) override;
    RsTypeDescriptor* GetEntryDescriptor(u32 entry) override;
    bool IsValid() override { return m_path != nullptr && m_readers[kHardDisk] != nullptr; }
    u32 GetEntryCount() override { return entryCount; }
    bool IsOnHardDisk() override { return m_readers[kHardDisk] != nullptr; }
    File* LockReader(bool asynchronous, u32 device, String* error) override;
    void UnlockReader(File* reader, u32 device) override;
    RsEntryLocation GetEntryLocation(u32 entry) override;
    bool ReadEntry(const u8* firstBytes, const RsTypeDescriptor* descriptor, u32 entry, RsEntryInfo& info,
                   u32 storedSize, u32 headerSize, u32 flags, String* error) override;
    bool Refresh() override;

    // Takes over the entry tables and the data file of a freshly opened pack of the same layout
    // (the same entries with the same types: another language of a localised pack), keeping
    // this pack's names, types, rows and registered names; deletes fresh. False, with a log
    // line, when the layouts differ; fresh is deleted then too and this pack is unchanged.
    bool SwapContents(RsPackFile* fresh);

    // The part of the path after the last '/'.
    const char* GetFileName() const { return m_fileName; }
    const Type& GetType(u32 index) const { return m_types[index]; }
    u32 GetTypeCount() const { return m_types.Count(); }

private:
    static constexpr u32 kHardDisk = 1;

    struct Entry
    {
        u64 w0;
        u64 w1;
    };

    // Reads and checks the tables; false, with a log line, when the pack cannot be used.
    bool Open(const char* name);
    bool ReadTables(File* header, const char* path);
    bool IsOutside(u32 entry) const;

    Array<Entry> m_entries;
    char* m_names = nullptr; // nameTableSize bytes and a forced terminating zero; null once discarded
    // Once the names are discarded: per entry, the name it was first found by, or null.
    std::atomic<char*>* m_learnedNames = nullptr;
    Array<Type> m_types;
    Array<u16> m_headerIndexes;
    Array<RsEntryHeader> m_entryHeaders;
    Array<u32> m_outside; // ascending indexes of the entries that lie past the data file's end
    const char* m_fileName = "";
    File* m_readers[2] = {};
    CriticalSection m_readerLocks[2];
};
