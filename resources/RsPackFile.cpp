/*
 * Opens a pack's header file, checks its tables and then answers questions about entries from
 * memory. Parse decodes the fixed header, ReadTables bounds and loads the tables it points to, and
 * Open adds the data file, which is what makes the pack valid. Refresh then registers a row per
 * entry with the instance manager, and LockReader lends out the data file under a lock. Later
 * lookups index the tables directly, relying on the checks made at load time. SwapContents
 * replaces the data and tables under rows that stay registered.
 */
#include "resources/RsPackFile.h"

#include "core/Log.h"
#include "core/Memory.h"
#include "resources/File.h"
#include "resources/RsPackFormat.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
u16 GetU16(const u8* p)
{
    return u16((p[0] << 8) | p[1]);
}

u32 GetU32(const u8* p)
{
    // Each byte is widened before its shift, so the result is the same on a host of either byte
    // order: 00 00 01 02 gives 258.
    return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]);
}

u64 GetU64(const u8* p)
{
    return (u64(GetU32(p)) << 32) | GetU32(p + 4);
}

// Whether [offset, offset + size) lies inside a file of fileSize bytes.
bool Fits(u64 offset, u64 size, u64 fileSize)
{
    // Subtracting after the first test keeps the sum from wrapping for huge offsets read from a
    // file. With a file of 100 bytes, offset 90 and size 20, the room left is 10 and the answer is
    // false.
    return offset <= fileSize && size <= fileSize - offset;
}

// Positions the file exactly at offset and reads size bytes into bytes.
bool ReadAt(File* file, u64 offset, u64 size, Array<u8>& bytes)
{
    if (file->Seek(s64(offset), File::kFromStart) != s64(offset))
        return false;
    bytes.Resize(u32(size), true);
    // A short read counts as failure, so the caller never decodes bytes that were not read.
    return size == 0 || file->Read(bytes.Data(), u32(size)) == s32(size);
}

bool ReadExactly(File* file, void* buffer, u32 size)
{
    return size == 0 || file->Read(buffer, size) == s32(size);
}
} // namespace

// The fields are filled before the verdict, so they hold the file's values even when the answer is
// false; ReadTables uses that to log the version it found.
bool RsPack::Parse(const u8* bytes)
{
    using namespace RsPackFormat;
    version = bytes[kOffVersion];
    packFlags = bytes[kOffFlags];
    typeTableOffset = GetU64(bytes + kOffTypeTable);
    nameTableOffset = GetU64(bytes + kOffNameTable);
    typeCount = GetU32(bytes + kOffTypeCount);
    nameTableSize = GetU32(bytes + kOffNameTableSize);
    entryCount = GetU32(bytes + kOffEntryCount);
    keptA = GetU64(bytes + kOffKeptA);
    keptB = GetU64(bytes + kOffKeptB);
    entryTableOffset = GetU64(bytes + kOffEntryTable);
    headerIndexOffset = GetU64(bytes + kOffHeaderIndexTable);
    entryHeaderOffset = GetU64(bytes + kOffEntryHeaderTable);
    entryHeaderCount = GetU32(bytes + kOffEntryHeaderCount);
    return std::memcmp(bytes + kOffMagic, kMagic, 4) == 0 && version == kVersion && GetU16(bytes + kOffReserved) == 0;
}

RsPackFile::RsPackFile(const char* name)
    : m_entries(MemoryTag::RsrcSystem), m_types(MemoryTag::RsrcSystem), m_headerIndexes(MemoryTag::RsrcSystem),
      m_entryHeaders(MemoryTag::RsrcSystem), m_outside(MemoryTag::RsrcSystem)
{
    // A constructor has no result to return, so failure shows as an empty pack: a zero entryCount
    // makes the range checks in the lookups reject every index, and the missing reader makes
    // IsValid false.
    if (!Open(name))
    {
        // Whatever was read is dropped: an invalid pack has no entries.
        entryCount = 0;
        m_entries.Free();
        m_types.Free();
        m_headerIndexes.Free();
        m_entryHeaders.Free();
        m_outside.Free();
        Memory::SafeFree(m_names);
        m_names = nullptr;
        for (File*& reader : m_readers)
        {
            delete reader;
            reader = nullptr;
        }
    }
}

RsPackFile::~RsPackFile()
{
    for (File* reader : m_readers)
        delete reader;
    Memory::SafeFree(m_names);
    if (m_learnedNames)
    {
        // The learned-name array has entryCount slots, so the count must not change once
        // DiscardNames has allocated it. Relaxed loads are enough because no other thread may use
        // the pack during its destruction.
        for (u32 i = 0; i < entryCount; ++i)
            Memory::SafeFree(m_learnedNames[i].load(std::memory_order_relaxed));
        Memory::Free(m_learnedNames);
    }
}

bool RsPackFile::Open(const char* name)
{
    char resolved[File::kMaxPath];
    if (!name || !File::ResolvePath(name, resolved, File::kDataRoot))
        return false; // no such pack: the caller decides whether that is worth a line
    const u32 length = u32(std::strlen(resolved));
    char headerPath[File::kMaxPath];
    std::memcpy(headerPath, resolved, length + 1);
    // A resolved path ending in "level.~p" gives "level.~h" here.
    headerPath[length - 1] = 'h';

    File* header = File::Open(headerPath, File::kAbsolute, File::kRead);
    if (!header)
    {
        Log::Get().Printf(kLogRsrc, kLogError, "Pack %s refused: its header file %s cannot be opened", resolved,
                          headerPath);
        return false;
    }
    // The path is kept even if the pack is refused further on, which is why IsValid also asks for
    // a reader. m_fileName points into this path and lives only as long as it does.
    SetPath(resolved);
    const char* slash = std::strrchr(m_path, '/');
    m_fileName = slash ? slash + 1 : m_path;

    const bool read = ReadTables(header, resolved);
    delete header;
    if (!read)
        return false;

    // packFlags comes from the header, so the data file can be opened only after ReadTables has
    // succeeded.
    const u32 dataFlags =
        File::kShareRead | ((packFlags & RsPackFormat::kFlagRandomAccess) ? File::kUnalignedAsync : File::kAsync);
    File* data = File::Open(name, File::kLocationDefault, dataFlags);
    if (!data)
    {
        Log::Get().Printf(kLogRsrc, kLogError, "Pack %s refused: its data file cannot be opened", resolved);
        return false;
    }
    // An entry that runs past the data file (a file cut short) is refused alone: the rest of
    // the pack stays usable.
    const s64 dataSize = data->GetSize();
    // Entries are visited in ascending order, which leaves m_outside sorted as IsOutside needs.
    // With 1000 bytes of data, an entry at 900 storing 200 bytes is added, since only 100 remain.
    // A negative file size puts every entry on the list.
    for (u32 i = 0; i < entryCount; ++i)
    {
        const u64 offset = RsPackFormat::kDataOffset.Get(m_entries[i].w1);
        const u64 stored = RsPackFormat::kStoredSize.Get(m_entries[i].w1);
        if (dataSize < 0 || !Fits(offset, stored, u64(dataSize)))
            m_outside.Add(i);
    }
    if (!m_outside.IsEmpty())
        Log::Get().Printf(kLogRsrc, kLogError,
                          "Pack %s: %u entries lie outside its data file (the first is entry %u, %s); they cannot be "
                          "read",
                          resolved, m_outside.Count(), m_outside[0], m_names + RsPackFormat::kNameOffset.Get(m_entries[m_outside[0]].w0));
    // Stored as the last step, so IsValid turns true only when the tables and the data file are
    // both in place.
    m_readers[kHardDisk] = data;
    return true;
}

bool RsPackFile::IsOutside(u32 entry) const
{
    // Binary search over the ascending list: lower_bound gives the first index not below the
    // entry, which is a hit only if it is equal.
    const u32* end = m_outside.Data() + m_outside.Count();
    const u32* at = std::lower_bound(m_outside.Data(), end, entry);
    return at != end && *at == entry;
}

bool RsPackFile::ReadTables(File* header, const char* path)
{
    using namespace RsPackFormat;
    // Logs the reason with a number, a count, size or index depending on the check, and returns
    // false so that a failing check can return the call itself.
    auto refuse = [path](const char* reason, u32 index)
    {
        Log::Get().Printf(kLogRsrc, kLogError, "Pack %s refused: %s (%u)", path, reason, index);
        return false;
    };

    u8 bytes[kHeaderSize];
    const s64 fileSize = header->GetSize();
    if (fileSize < s64(kHeaderSize) || !ReadExactly(header, bytes, kHeaderSize))
        return refuse("the header is shorter than 88 bytes", u32(fileSize < 0 ? 0 : fileSize));
    if (!Parse(bytes))
        return refuse("wrong magic, version or reserved word", version);
    const u64 size = u64(fileSize);

    // Every table must lie inside the header file before anything is allocated for it.
    const u64 minTypeRecord = 4 + kTypeWordCount * 4;
    // A type record is a length word, a name of that length and the fixed words, so this test
    // takes the smallest record, one with an empty name. It bounds the allocation by the file
    // size; the real name lengths are checked one by one in the loop below.
    if (!Fits(typeTableOffset, u64(typeCount) * minTypeRecord, size))
        return refuse("the type table does not fit the header file", typeCount);
    if (!Fits(nameTableOffset, nameTableSize, size))
        return refuse("the name table does not fit the header file", nameTableSize);
    if (!Fits(entryTableOffset, u64(entryCount) * kEntrySize, size))
        return refuse("the entry table does not fit the header file", entryCount);
    // The count is widened before multiplying: 0x80000000 entries times two would be zero in 32
    // bits and pass the test.
    if (!Fits(headerIndexOffset, u64(entryCount) * 2, size))
        return refuse("the header-index table does not fit the header file", entryCount);
    if (!Fits(entryHeaderOffset, u64(entryHeaderCount) * kEntryHeaderSize, size))
        return refuse("the entry-header table does not fit the header file", entryHeaderCount);

    if (header->Seek(s64(typeTableOffset), File::kFromStart) != s64(typeTableOffset))
        return refuse("cannot reach the type table", 0);
    m_types.Resize(typeCount, true);
    for (u32 i = 0; i < typeCount; ++i)
    {
        Type& type = m_types[i];
        u8 word[4];
        if (!ReadExactly(header, word, 4))
            return refuse("the type table is truncated", i);
        const u32 nameLength = GetU32(word);
        const s64 at = header->Tell();
        // The name and the words after it are checked together, so a corrupt length cannot send
        // the reads or the seek below past the file.
        if (at < 0 || !Fits(u64(at), u64(nameLength) + kTypeWordCount * 4, size))
            return refuse("a type name runs past the header file", i);
        const u32 kept = nameLength < kMaxTypeNameLength ? nameLength : kMaxTypeNameLength;
        if (!ReadExactly(header, type.name, kept))
            return refuse("the type table is truncated", i);
        type.name[kept == 0 ? 0 : kept - 1] = 0; // a longer name keeps its first 63 characters
        // Skips the part of a long name that was not kept, so that the next read starts at the
        // type's words. A length of 70 reads 64 bytes and moves 6 further, ending 70 bytes after
        // the name's start.
        if (nameLength > kept && header->Seek(s64(nameLength - kept), File::kFromCurrent) != at + s64(nameLength))
            return refuse("the type table is truncated", i);
        u8 words[kTypeWordCount * 4];
        if (!ReadExactly(header, words, sizeof(words)))
            return refuse("the type table is truncated", i);
        for (u32 w = 0; w < kTypeWordCount; ++w)
            type.words[w] = GetU32(words + 4 * w);
        // Looked up once by name; entries reach the descriptor through their type index.
        type.descriptor = Rs_DescriptorRegistry::FindByName(type.name);
    }

    // One scratch buffer serves the four tables below in turn, so each must be decoded or copied
    // out before the next ReadAt overwrites it.
    Array<u8> table(MemoryTag::RsrcSystem);
    if (!ReadAt(header, nameTableOffset, nameTableSize, table))
        return refuse("the name table is truncated", nameTableSize);
    m_names = static_cast<char*>(Memory::Alloc(size_t(nameTableSize) + 1, MemoryTag::RsrcPaths));
    if (nameTableSize != 0)
        std::memcpy(m_names, table.Data(), nameTableSize);
    m_names[nameTableSize] = 0; // the last name ends inside the table whatever the file holds

    if (!ReadAt(header, entryTableOffset, u64(entryCount) * kEntrySize, table))
        return refuse("the entry table is truncated", entryCount);
    m_entries.Resize(entryCount, true);
    for (u32 i = 0; i < entryCount; ++i)
        m_entries[i] = Entry{GetU64(table.Data() + i * kEntrySize), GetU64(table.Data() + i * kEntrySize + 8)};

    if (!ReadAt(header, headerIndexOffset, u64(entryCount) * 2, table))
        return refuse("the header-index table is truncated", entryCount);
    m_headerIndexes.Resize(entryCount, true);
    for (u32 i = 0; i < entryCount; ++i)
        m_headerIndexes[i] = GetU16(table.Data() + 2 * i);

    if (!ReadAt(header, entryHeaderOffset, u64(entryHeaderCount) * kEntryHeaderSize, table))
        return refuse("the entry-header table is truncated", entryHeaderCount);
    m_entryHeaders.Resize(entryHeaderCount, true);
    for (u32 i = 0; i < entryHeaderCount; ++i)
        for (u32 w = 0; w < 4; ++w)
            m_entryHeaders[i].words[w] = GetU32(table.Data() + i * kEntryHeaderSize + 4 * w);

    // These three checks are what allows GetEntryDescriptor, ReadEntry and GetEntryName to index
    // the tables without testing again. With an empty name table any entry is refused, since even
    // offset 0 is outside it.
    for (u32 i = 0; i < entryCount; ++i)
    {
        if (kTypeIndex.Get(m_entries[i].w1) >= typeCount)
            return refuse("an entry names a type outside the type table", i);
        if (m_headerIndexes[i] >= entryHeaderCount)
            return refuse("an entry names an entry header outside its table", i);
        if (kNameOffset.Get(m_entries[i].w0) >= nameTableSize)
            return refuse("an entry's name lies outside the name table", i);
    }
    return true;
}

// While the names are loaded an unknown entry gives an empty string. After DiscardNames the answer
// is the learned name, or the pack's file name when none was learned or the entry is out of range.
const char* RsPackFile::GetEntryName(u32 entry)
{
    if (m_names)
        return entry < entryCount ? m_names + RsPackFormat::kNameOffset.Get(m_entries[entry].w0) : "";
    // The acquire load pairs with the exchange in LearnEntryName, so a thread that sees the
    // pointer also sees the characters behind it.
    const char* learned =
        m_learnedNames && entry < entryCount ? m_learnedNames[entry].load(std::memory_order_acquire) : nullptr;
    return learned ? learned : m_fileName;
}

// Frees the name table, so pointers that GetEntryName returned earlier become invalid, and no
// lookup may run at the same time. A second call finds no names and does nothing.
void RsPackFile::DiscardNames()
{
    if (!m_names)
        return;
    Memory::Free(m_names);
    m_names = nullptr;
    if (entryCount == 0)
        return;
    // A pointer per entry costs less than the names it stands for; only names looked up fill it.
    m_learnedNames =
        static_cast<std::atomic<char*>*>(Memory::Alloc(sizeof(std::atomic<char*>) * entryCount, MemoryTag::RsrcPaths));
    // The allocation is raw memory, so each atomic is constructed in place; null means no name
    // learned yet.
    for (u32 i = 0; i < entryCount; ++i)
        new (&m_learnedNames[i]) std::atomic<char*>(nullptr);
}

// Has an effect only after DiscardNames, since the slots do not exist before. The first name given
// to an entry stays until the pack is destroyed, so pointers handed out by GetEntryName are not
// replaced under their users.
void RsPackFile::LearnEntryName(u32 entry, const char* name)
{
    if (!m_learnedNames || entry >= entryCount || !name || name[0] == 0 ||
        m_learnedNames[entry].load(std::memory_order_acquire))
        return;
    char* copy = Memory::StrDup(name, MemoryTag::RsrcPaths);
    char* expected = nullptr;
    // Two threads may both find the slot empty and make a copy. The exchange lets one of them
    // store its pointer, and the other frees its own copy.
    if (!m_learnedNames[entry].compare_exchange_strong(expected, copy, std::memory_order_acq_rel))
        Memory::Free(copy);
}

RsTypeDescriptor* RsPackFile::GetEntryDescriptor(u32 entry)
{
    if (entry >= entryCount)
        return nullptr;
    return m_types[u32(RsPackFormat::kTypeIndex.Get(m_entries[entry].w1))].descriptor;
}

// On success the device's lock stays held on return, and the caller must give the reader back
// through UnlockReader with the same device. Null means no lock was taken. Open fills only the
// hard disk slot, so device 0 answers null.
File* RsPackFile::LockReader(bool asynchronous, u32 device, String* error)
{
    (void)asynchronous, (void)error;
    if (device >= 2 || !m_readers[device])
        return nullptr;
    m_readerLocks[device].Enter();
    // Read again under the lock, so an exchange by SwapContents that finished while this thread
    // waited yields the new file.
    return m_readers[device];
}

void RsPackFile::UnlockReader(File* reader, u32 device)
{
    // The comparison skips the Leave for a null or foreign pointer, so the result of a failed
    // LockReader can be passed in without unbalancing the lock.
    if (device < 2 && reader && reader == m_readers[device])
        m_readerLocks[device].Leave();
}

RsEntryLocation RsPackFile::GetEntryLocation(u32 entry)
{
    RsEntryLocation location;
    if (entry < entryCount)
    {
        location.offset = RsPackFormat::kDataOffset.Get(m_entries[entry].w1);
        location.storedSize = s64(RsPackFormat::kStoredSize.Get(m_entries[entry].w1));
        // An entry's data in the pack has no header of its own in front; its header words come
        // from the table in the header file, through ReadEntry.
        location.headerSize = 0;
        location.loadedSize = s64(RsPackFormat::kLoadedSize.Get(m_entries[entry].w0));
    }
    return location;
}

// Answers from the loaded tables without touching the data file, which is why the first bytes and
// the sizes passed in go unused.
bool RsPackFile::ReadEntry(const u8* firstBytes, const RsTypeDescriptor* descriptor, u32 entry, RsEntryInfo& info,
                           u32 storedSize, u32 headerSize, u32 flags, String* error)
{
    (void)firstBytes, (void)descriptor, (void)storedSize, (void)headerSize, (void)flags, (void)error;
    if (entry >= entryCount || IsOutside(entry))
        return false;
    const Entry& e = m_entries[entry];
    info.compression = u8(RsPackFormat::kCompression.Get(e.w1));
    info.loadedSize = u32(RsPackFormat::kLoadedSize.Get(e.w0));
    info.storedSize = u32(RsPackFormat::kStoredSize.Get(e.w1));
    info.tailSize = u32(RsPackFormat::kTailSize.Get(e.w0));
    // The entry's 16-bit index selects a record in the entry-header table, so entries with equal
    // headers can share one.
    std::memcpy(info.header, m_entryHeaders[m_headerIndexes[entry]].words, sizeof(info.header));
    return true;
}

bool RsPackFile::Refresh()
{
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    if (!manager)
        return false;
    // Reserves a consecutive block of rows, so entry i belongs to row first + i.
    const u32 first = manager->AddFile(entryCount, this);
    if (first == Rs_InstanceMgr::kNoRow)
        return false;
    SetFirstRow(first);
    for (u32 i = 0; i < entryCount; ++i)
        manager->SetRowType(first + i, IsOutside(i) ? nullptr : GetEntryDescriptor(i)); // no type: disabled when mounted
    return true;
}

bool RsPackFile::SwapContents(RsPackFile* fresh)
{
    // The rows keep their types and the index keeps its names, so the fresh pack must hold the
    // same entries with the same types; its entry headers travel with its data.
    bool same = fresh->IsValid() && fresh->entryCount == entryCount;
    // Types are compared by descriptor and not by table index, so the two packs may list their
    // types in a different order. The loop stops at the first difference.
    for (u32 i = 0; same && i < entryCount; ++i)
        same = fresh->GetEntryDescriptor(i) == GetEntryDescriptor(i);
    if (!same)
    {
        Log::Get().Printf(kLogRsrc, kLogError, "Pack %s not exchanged for %s: their entries differ", m_path,
                          fresh->m_path ? fresh->m_path : "(unnamed)");
        delete fresh;
        return false;
    }

    // Set on the fresh pack and copied back near the end, so this pack finishes with its own first
    // row as the key.
    fresh->m_scheduleKey = s32(GetFirstRow());
    for (u32 i = 0; i < entryCount; ++i)
    {
        // Names and types stay this pack's: keep their fields in the fresh words.
        Entry& e = fresh->m_entries[i];
        const Entry& mine = m_entries[i];
        // Put(~0ull) gives the mask of the field: its bits are cleared in the fresh word and
        // replaced by this pack's value. The fresh offsets and type indexes refer to the fresh
        // pack's own tables, which are deleted with it, while m_names and m_types stay here.
        e.w0 = (e.w0 & ~RsPackFormat::kNameOffset.Put(~0ull)) |
               RsPackFormat::kNameOffset.Put(RsPackFormat::kNameOffset.Get(mine.w0));
        e.w1 = (e.w1 & ~RsPackFormat::kTypeIndex.Put(~0ull)) |
               RsPackFormat::kTypeIndex.Put(RsPackFormat::kTypeIndex.Get(mine.w1));
    }
    for (u32 device = 0; device < 2; ++device)
    {
        // Waits until a reader lent out by LockReader has been returned, so the old file is not
        // taken away and closed while in use.
        ScopedLock lock(m_readerLocks[device]);
        File* reader = m_readers[device];
        m_readers[device] = fresh->m_readers[device];
        fresh->m_readers[device] = reader;
    }
    // Swapping hands the old tables to the fresh pack, whose deletion then frees them.
    m_entries.Swap(fresh->m_entries);
    m_headerIndexes.Swap(fresh->m_headerIndexes);
    m_entryHeaders.Swap(fresh->m_entryHeaders);
    m_outside.Swap(fresh->m_outside);
    // entryCount needs no exchange, since it was found equal, but the number of entry headers may
    // differ between the packs.
    const u32 entryHeaders = entryHeaderCount;
    entryHeaderCount = fresh->entryHeaderCount;
    fresh->entryHeaderCount = entryHeaders;
    char* path = m_path;
    m_path = fresh->m_path;
    fresh->m_path = path;
    // Moves together with the path, because each file name points into its own pack's path string.
    const char* fileName = m_fileName;
    m_fileName = fresh->m_fileName;
    fresh->m_fileName = fileName;
    keptA = fresh->keptA;
    keptB = fresh->keptB;
    m_scheduleKey = fresh->m_scheduleKey;
    // Closes the old data file and frees the old path and tables, which fresh owns by now.
    delete fresh;
    return true;
}
