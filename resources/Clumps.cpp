/*
 * Reads clump lists, which name groups of resources, and lets holders load and reference such a
 * group as one. LoadListData parses a list, merges its resources into one global list and stores
 * each clump as runs of indexes into that list, found again by name or by owning handle. Handles
 * are looked up while the list is read or, without primeClumps, when a clump is first found. A
 * ClumpRef keeps the index of a clump plus extra handles of its own, and passes requests and
 * reference changes on to the instance manager. The tables share one lock, which nested calls
 * enter again on the same thread.
 */
#include "resources/Clumps.h"

#include "core/HashTable.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "core/String.h"
#include "resources/Blob.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsManager.h"
#include "resources/RsTypeDescriptor.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_Mount.h"
#include "resources/Rs_NameIndex.h"

#include <cstring>
#include <new>

namespace
{
// Request priorities by load level; RequestAll treats a level above 3 as 3.
constexpr u32 kLevelPriorities[4] = {10, 100, 500, 1000};
// A run is one word, the first index in the upper 24 bits and the length in the low 8, so 255 is
// the longest length it can hold.
constexpr u32 kMaxRun = 255;

u32 Lower(char c)
{
    // The cast through u8 keeps characters above 127 from turning into huge values where char is
    // signed.
    return c >= 'A' && c <= 'Z' ? u32(c - 'A' + 'a') : (c == '\\' ? u32('/') : u32(u8(c)));
}

// Clump names hash as hash * 31 + c with 'A'..'Z' lowered and '\' taken as '/'.
struct ClumpNameHash
{
    u32 operator()(const char* name) const
    {
        // "Ab" and "ab" both give 97 * 31 + 98 = 3105. Names that ClumpNameEqual calls equal must
        // hash alike, so both go through Lower.
        u32 hash = 0;
        for (; *name; ++name)
            hash = hash * 31 + Lower(*name);
        return hash;
    }
};

struct ClumpNameEqual
{
    bool operator()(const char* a, const char* b) const
    {
        for (; *a && *b; ++a, ++b)
            if (Lower(*a) != Lower(*b))
                return false;
        // The loop stops at the end of the shorter name; this is true only if both ended, so a
        // prefix does not match the longer name.
        return *a == *b;
    }
};

// A resource of the global list as a clump list names it; the name is interned (one pointer per
// normalised name and type), so pointers compare as names do.
struct NamePair
{
    const char* name;
    const RsTypeDescriptor* descriptor;
};

// Interned pairs are equal exactly when both pointers are.
struct NamePairHash
{
    u32 operator()(const NamePair& pair) const
    {
        // The multiplication spreads the name pointer over all 64 bits, and folding the halves
        // together lets the upper bits count in the 32-bit result.
        const u64 bits = u64(reinterpret_cast<uptr>(pair.name)) * 0x9E3779B97F4A7C15ull ^
                         u64(reinterpret_cast<uptr>(pair.descriptor));
        return u32(bits >> 32) ^ u32(bits);
    }
};

struct NamePairEqual
{
    bool operator()(const NamePair& a, const NamePair& b) const
    {
        return a.name == b.name && a.descriptor == b.descriptor;
    }
};

struct ClumpState
{
    // Guards the lists and tables below, up to activeLock, which guards only the active list.
    CriticalSection lock;
    // handles and pairs run in parallel: the same index gives a resource's handle and its name
    // with type, so anything added to one must be added to the other.
    Array<u32> handles{MemoryTag::RsrcClump};
    Array<NamePair> pairs{MemoryTag::RsrcClump};
    Array<Clump> records{MemoryTag::RsrcClump};
    // Both tables hold indexes into records. The keys here are the records' own name strings, so a
    // name must live as long as its entry.
    HashTable<const char*, u32, ClumpNameHash, ClumpNameEqual> byName{MemoryTag::RsrcClump};
    HashTable<u32, u32> byHandle{MemoryTag::RsrcClump};
    // Names of the lists asked for through Rs_LoadClumpList, which uses them to read each list
    // once.
    Array<char*> listNames{MemoryTag::RsrcClump};
    bool deferred = false; // names of some list wait to be resolved

    CriticalSection activeLock;
    // The references whose count is above zero; AddRef enters and removes them.
    Array<ClumpRef*> active{MemoryTag::RsrcClump};
};

ClumpState& State()
{
    static ClumpState* state = new ClumpState(); // outlives every static that may hold a reference
    return *state;
}

// Reads the big-endian fields of a clump list, refusing to read past its end.
class ListReader
{
public:
    ListReader(const u8* data, u32 size) : m_data(data), m_size(size) {}

    bool U8(u32& out)
    {
        // m_pos stays at or below m_size, so this difference cannot wrap. A failed read leaves the
        // position alone.
        if (m_size - m_pos < 1)
            return false;
        out = m_data[m_pos++];
        return true;
    }
    bool U32(u32& out)
    {
        if (m_size - m_pos < 4)
            return false;
        // The bytes 00 00 01 02 give 258.
        out = u32(m_data[m_pos]) << 24 | u32(m_data[m_pos + 1]) << 16 | u32(m_data[m_pos + 2]) << 8 |
              u32(m_data[m_pos + 3]);
        m_pos += 4;
        return true;
    }
    // A zero-terminated text inside the data.
    bool Text(const char*& out)
    {
        // The search is bounded by the data left. The text is not copied: it points into the list
        // and is good only while the list's bytes are.
        const void* end = std::memchr(m_data + m_pos, 0, m_size - m_pos);
        if (!end)
            return false;
        out = reinterpret_cast<const char*>(m_data + m_pos);
        m_pos = u32(static_cast<const u8*>(end) - m_data) + 1;
        return true;
    }
    // A skip past the end stops at the end, so the next read fails cleanly.
    void Skip(u32 count) { m_pos = count <= m_size - m_pos ? m_pos + count : m_size; }
    u32 Remaining() const { return m_size - m_pos; }

private:
    const u8* m_data;
    u32 m_size;
    u32 m_pos = 0;
};

// The extension of a clump name: the text after its last '.', when that dot follows every
// separator; null otherwise.
const char* ExtensionOf(const char* name)
{
    // "maps/town.txt" gives "txt", while "maps.v2/town" gives null because its last dot belongs to
    // a folder.
    const char* dot = std::strrchr(name, '.');
    if (!dot || std::strchr(dot, '/') || std::strchr(dot, '\\'))
        return nullptr;
    return dot + 1;
}

// The registered type whose extension list names ext (ignoring case); null when none. A built-in
// type that a later layer registered again under its name yields to that registration, the one
// its resources are named under.
const RsTypeDescriptor* TypeOfExtension(const char* ext)
{
    const size_t length = std::strlen(ext);
    for (u32 i = 0; i < Rs_DescriptorRegistry::GetCount(); ++i)
    {
        const RsTypeDescriptor* type = Rs_DescriptorRegistry::GetByIndex(i);
        if (!type || !type->extension || Rs_DescriptorRegistry::FindByName(type->typeName) != type)
            continue;
        // Items are separated by commas and may start with a dot: ".abc,def" offers "abc" and
        // "def". The first type in registry order that matches wins.
        for (const char* item = type->extension; *item;)
        {
            const char* end = std::strchr(item, ',');
            const char* stop = end ? end : item + std::strlen(item);
            const char* start = *item == '.' ? item + 1 : item;
            // The lengths must agree before characters are compared, which keeps the loop inside
            // the item. Empty extensions and items that start with '*' match nothing.
            bool same = size_t(stop - start) == length && length != 0 && *start != '*';
            for (size_t k = 0; same && k < length; ++k)
                same = Lower(start[k]) == Lower(ext[k]);
            if (same)
                return type;
            item = end ? end + 1 : stop;
        }
    }
    return nullptr;
}

u32 LookupHandle(const NamePair& pair)
{
    // A pair without a name or type stays null; these stand for list records that could not be
    // used but still hold their place.
    u32 handle = RsHandleWord::kNull;
    if (pair.name && pair.descriptor)
    {
        ScopedLock nameLock(Rs_NameIndex::GetLock());
        RsManager::LookupRef(pair.descriptor, handle, pair.name);
    }
    return handle;
}

// Looks up the handles of the clump's resources that are still unresolved (first find).
void Resolve(ClumpState& state, Clump& clump)
{
    // One attempt per clump: the mark is set even if some handles stay null, so later finds of
    // this clump do not search again.
    if (clump.resolved)
        return;
    // A run of 0x502 means first index 5 and length 2, so entries 5 and 6 are looked up. An entry
    // shared with another clump may have its handle already and is left alone.
    for (u32 run : clump.runs)
        for (u32 i = run >> 8, end = (run >> 8) + (run & 0xFF); i < end; ++i)
            if (!RsHandleWord::IsValid(state.handles[i]))
                state.handles[i] = LookupHandle(state.pairs[i]);
    clump.resolved = 1;
}

// Row bits read under the row lock; 0 for a row that does not exist.
u32 RowInfo(Rs_InstanceMgr* rows, u32 row, bool* hasInstance)
{
    // The row may change as soon as the lock is gone, so callers use the result as a hint for what
    // to request.
    ScopedLock lock(rows->GetLock());
    const Rs_Row* r = rows->GetRow(row);
    *hasInstance = r && r->HasRealInstance();
    return r ? r->info : 0;
}
} // namespace

u32 Clump::GetResource(u32 index) const
{
    if (index >= count)
        return RsHandleWord::kNull;
    // Walks the runs and takes off the length of each one passed: with runs of 3 and 4 entries,
    // index 5 is entry 2 of the second run.
    for (u32 run : runs)
    {
        const u32 length = run & 0xFF;
        if (index < length)
            return Clumps::GetGlobalHandle((run >> 8) + index);
        index -= length;
    }
    return RsHandleWord::kNull;
}

bool Clump::Contains(u32 resource) const
{
    if (!RsHandleWord::IsValid(resource))
        return false;
    for (u32 i = 0; i < count; ++i)
    {
        const u32 mine = GetResource(i);
        // Rows are compared rather than handle words, and null entries match nothing.
        if (RsHandleWord::IsValid(mine) && RsHandleWord::ToRow(mine) == RsHandleWord::ToRow(resource))
            return true;
    }
    return false;
}

CriticalSection& Clumps::GetLock()
{
    return State().lock;
}

u32 Clumps::GetResourceCount()
{
    ClumpState& state = State();
    ScopedLock lock(state.lock);
    return state.handles.Count();
}

u32 Clumps::GetGlobalHandle(u32 index)
{
    ClumpState& state = State();
    ScopedLock lock(state.lock);
    return index < state.handles.Count() ? state.handles[index] : RsHandleWord::kNull;
}

s32 Clumps::LoadList(u32 blobHandle)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!rows || !RsHandleWord::IsValid(blobHandle))
        return -1;
    // Held through the wait for the blob and the parsing, so other users of the clump tables wait
    // as well.
    ScopedLock lock(State().lock);
    const u32 blobRow = RsHandleWord::ToRow(blobHandle);
    const RsTypeDescriptor* blobType = &Rs_BuiltinType(RsBuiltinType::Blob);
    const Blob* blob = static_cast<const Blob*>(rows->AcquireBlocking(blobRow, blobType));
    const char* listName = rows->GetResourceName(blobRow);
    listName = listName ? listName : "(clump list)";
    s32 result = -1;
    if (!blob)
        Log::Get().Printf(kLogRsrc, kLogError, "Clump list %s could not be loaded", listName);
    else
        result = LoadListData(blob->data, blob->size, listName);
    // Releasing here is possible because LoadListData interns or copies the names it keeps. The
    // release is due after a failed load too.
    rows->Release(blobRow, blobType);
    return result;
}

s32 Clumps::LoadListData(const u8* data, u32 size, const char* listName)
{
    ClumpState& state = State();
    // Works in stages: parse into local arrays, intern the names, merge into the global list, then
    // register the clumps. The result is -1 for a list cut short, else the number of records, runs
    // and clumps skipped.
    ScopedLock lock(state.lock);
    // FindByName and FindByHandle return pointers into this array, which growth can move; ClumpRef
    // therefore works with an index.
    if (state.records.Capacity() < 2560)
        state.records.Reserve(2560);
    state.records.SetKeepStorage(true);

    // Read every table first: a list cut short changes nothing.
    ListReader reader(data, size);
    // An optional four-byte mark comes before the tables; only its first three bytes are tested.
    if (size >= 3 && data[0] == 0 && data[1] == '~' && data[2] == 'k')
        reader.Skip(4);
    u32 typeCount = 0;
    bool ok = reader.U8(typeCount);
    const RsTypeDescriptor* typesInline[32];
    Array<const RsTypeDescriptor*> types(typesInline, 32, MemoryTag::RsrcClump);
    for (u32 i = 0; ok && i < typeCount; ++i)
    {
        const char* typeName = nullptr;
        ok = reader.Text(typeName);
        // A type that is not registered is added as null, which keeps the type indexes in the
        // records lined up.
        if (ok)
            types.Add(Rs_DescriptorRegistry::FindByName(typeName));
    }
    u32 nameCount = 0;
    // Each name takes at least its terminating zero, so a count above the bytes left cannot be
    // met. Testing it here also keeps Reserve from asking for an absurd amount.
    ok = ok && reader.U32(nameCount) && nameCount <= reader.Remaining();
    Array<const char*> names(MemoryTag::RsrcClump);
    if (ok)
        names.Reserve(nameCount);
    for (u32 i = 0; ok && i < nameCount; ++i)
    {
        const char* name = nullptr;
        ok = reader.Text(name);
        names.Add(name);
    }
    u32 resourceCount = 0;
    // A record is a four-byte name index and a one-byte type index, five bytes in all: 12 bytes
    // left allow at most 2 records.
    ok = ok && reader.U32(resourceCount) && resourceCount <= reader.Remaining() / 5;
    Array<NamePair> pairs(MemoryTag::RsrcClump);
    u32 skipped = 0;
    u32 unknownTypes = 0;
    if (ok)
        pairs.Reserve(resourceCount);
    for (u32 i = 0; ok && i < resourceCount; ++i)
    {
        u32 nameIndex = 0;
        u32 typeIndex = 0;
        ok = reader.U32(nameIndex) && reader.U8(typeIndex);
        // A record outside the tables keeps its place and names nothing.
        NamePair pair = {nullptr, nullptr};
        if (nameIndex < nameCount && typeIndex < typeCount)
            pair = NamePair{names[nameIndex], types[typeIndex]};
        else
            ++skipped;
        if (pair.name && !pair.descriptor)
        {
            // The name lies in the list's bytes, which are gone once the list is read: a record
            // of an unregistered type keeps nothing of them.
            ++unknownTypes;
            pair.name = nullptr;
        }
        pairs.Add(pair);
    }
    u32 clumpCount = 0;
    // A clump needs at least eight bytes, four for its name index and four for its run count.
    ok = ok && reader.U32(clumpCount) && clumpCount <= reader.Remaining() / 8;
    // The runs of all clumps lie in one array, of which each clump has the stretch from firstRun
    // on.
    struct ListClump
    {
        u32 name;
        u32 firstRun;
        u32 runCount;
    };
    Array<ListClump> clumps(MemoryTag::RsrcClump);
    Array<u32> runs(MemoryTag::RsrcClump);
    for (u32 i = 0; ok && i < clumpCount; ++i)
    {
        ListClump clump = {0, runs.Count(), 0};
        u32 runCount = 0;
        ok = reader.U32(clump.name) && reader.U32(runCount) && runCount <= reader.Remaining() / 4;
        for (u32 r = 0; ok && r < runCount; ++r)
        {
            u32 run = 0;
            ok = reader.U32(run);
            const u32 first = run >> 8;
            const u32 length = run & 0xFF;
            // Empty runs are dropped without being counted as skipped.
            if (!ok || length == 0)
                continue;
            // The length is compared with the room after first, which avoids a sum. With 10
            // resources, a run from 8 with length 3 is refused because only 2 are left.
            if (first >= resourceCount || length > resourceCount - first)
            {
                ++skipped; // a run past the resource table
                continue;
            }
            runs.Add(run);
            ++clump.runCount;
        }
        if (ok && clump.name >= nameCount)
        {
            ++skipped; // a clump without a name in the table
            // Takes back the runs just added, so that the array holds only those of registered
            // clumps.
            runs.Resize(clump.firstRun);
            continue;
        }
        clumps.Add(clump);
    }
    // Up to here only local arrays were filled, so returning leaves the global list, the records
    // and their tables as they were.
    if (!ok)
    {
        Log::Get().Printf(kLogRsrc, kLogError, "Clump list %s is cut short; nothing of it was loaded", listName);
        return -1;
    }
    if (skipped != 0)
        Log::Get().Printf(kLogRsrc, kLogWarning, "Clump list %s: %u records or runs point outside its tables", listName,
                          skipped);
    if (unknownTypes != 0)
        Log::Get().Printf(kLogRsrc, kLogWarning, "Clump list %s: %u resources of unregistered types are skipped",
                          listName, unknownTypes);

    // Names become interned pairs; with primeClumps they are resolved at once.
    const bool immediate = Rs_GetSettings().primeClumps;
    Array<u32> handles(MemoryTag::RsrcClump);
    handles.Resize(pairs.Count());
    {
        // The name lock is taken inside the clump lock, the same order as when FindByName resolves
        // a clump.
        ScopedLock nameLock(Rs_NameIndex::GetLock());
        for (u32 i = 0; i < pairs.Count(); ++i)
        {
            handles[i] = RsHandleWord::kNull;
            if (!pairs[i].descriptor)
                continue;
            // Looked up by the list's own spelling: a pack learns an entry's name from its first
            // lookup, and the interned name is the normalised one.
            if (immediate)
                RsManager::LookupRef(pairs[i].descriptor, handles[i], pairs[i].name);
            const Rs_PathTable::Entry interned = Rs_PathTable::Intern(pairs[i].name, pairs[i].descriptor);
            // From here the pair no longer points into the list's bytes and may outlive them.
            pairs[i] = NamePair{interned.name, interned.descriptor};
        }
    }
    state.deferred = state.deferred || !immediate;

    // Merge into the global list: each distinct resource once.
    Array<u32> globalIndex(MemoryTag::RsrcClump);
    // The first list is taken over whole, so its run indexes are valid in the global list as they
    // stand. Only later lists need the translation in globalIndex.
    const bool merged = !state.handles.IsEmpty();
    if (!merged)
    {
        state.handles.AppendRange(handles.Data(), handles.Count());
        state.pairs.AppendRange(pairs.Data(), pairs.Count());
    }
    else
    {
        // One resource is one row once resolved, and one interned pair (name and type) before:
        // two types may share a name, so the name text alone keys nothing.
        HashTable<u32, u32> byRow(MemoryTag::RsrcClump);
        HashTable<NamePair, u32, NamePairHash, NamePairEqual> byPair(MemoryTag::RsrcClump);
        const u32 finalCount = state.handles.Count() + handles.Count();
        if (immediate)
            byRow.Reserve(finalCount);
        else
            byPair.Reserve(finalCount);
        // Without a resolved handle in immediate mode, or without a name otherwise, there is
        // nothing to compare by; such an entry is not noted and gets a slot of its own.
        auto note = [&](u32 handle, const NamePair& pair, u32 index)
        {
            if (immediate && RsHandleWord::IsValid(handle))
                byRow.Set(RsHandleWord::ToRow(handle), index);
            else if (!immediate && pair.name)
                byPair.Set(pair, index);
        };
        for (u32 i = 0; i < state.handles.Count(); ++i)
            note(state.handles[i], state.pairs[i], i);
        globalIndex.Resize(pairs.Count());
        // globalIndex[i] is where resource i of this list ended up. If the global list has 100
        // entries and resource 0 is already at 7, it maps to 7, and a new resource 1 is added and
        // maps to 100.
        for (u32 i = 0; i < pairs.Count(); ++i)
        {
            const u32* at = nullptr;
            if (immediate && RsHandleWord::IsValid(handles[i]))
                at = byRow.Find(RsHandleWord::ToRow(handles[i]));
            else if (!immediate && pairs[i].name)
                at = byPair.Find(pairs[i]);
            if (at)
            {
                globalIndex[i] = *at;
                continue;
            }
            globalIndex[i] = state.handles.Add(handles[i]);
            state.pairs.Add(pairs[i]);
            // Noted at once, so that a repeat later in the same list finds this slot.
            note(handles[i], pairs[i], globalIndex[i]);
        }
    }

    // Register each clump by the resource it belongs to, or by its name.
    for (const ListClump& listClump : clumps)
    {
        // With primeClumps the handles were looked up above, so the clump starts out as resolved
        // and Resolve will pass it by.
        Clump clump = {nullptr, RsHandleWord::kNull, Array<u32>(MemoryTag::RsrcClump), 0, u8(immediate)};
        if (!merged)
            clump.runs.AppendRange(runs.Data() + listClump.firstRun, listClump.runCount);
        else
        {
            // After translation neighbours may lie apart, so the runs are opened into single
            // indexes, sorted and packed again. Indexes 100, 7, 101, 7 become the runs 7 with
            // length 1 and 100 with length 2. The clump's order is then that of the global list.
            Array<u32> indexes(MemoryTag::RsrcClump);
            for (u32 r = listClump.firstRun; r < listClump.firstRun + listClump.runCount; ++r)
                for (u32 k = 0; k < (runs[r] & 0xFF); ++k)
                    indexes.Add(globalIndex[(runs[r] >> 8) + k]);
            indexes.StableSort([](u32 a, u32 b) { return a < b; });
            u32 first = 0;
            u32 length = 0;
            for (u32 index : indexes)
            {
                if (length != 0 && index < first + length)
                    continue; // listed twice
                // A full run ends even if the next index follows on: 300 indexes in a row become
                // runs of 255 and 45.
                if (length != 0 && index == first + length && length < kMaxRun)
                {
                    ++length;
                    continue;
                }
                if (length != 0)
                    clump.runs.Add(first << 8 | length);
                first = index;
                length = 1;
            }
            // The loop stores a run only when the next one begins, so the last is still open here.
            if (length != 0)
                clump.runs.Add(first << 8 | length);
        }
        // The count is taken from the final runs, so repeats removed by the packing are not in it.
        for (u32 run : clump.runs)
            clump.count += run & 0xFF;
        clump.count &= 0xFFFFFF;

        const char* name = names[listClump.name];
        const char* ext = ExtensionOf(name);
        // A name with a registered extension belongs to a resource and is filed under that handle;
        // other names are filed as text.
        const RsTypeDescriptor* owner = ext ? TypeOfExtension(ext) : nullptr;
        if (owner)
        {
            u32 handle = RsHandleWord::kNull;
            {
                ScopedLock nameLock(Rs_NameIndex::GetLock());
                RsManager::LookupRef(owner, handle, name);
            }
            if (!RsHandleWord::IsValid(handle))
                continue; // belongs to no resource of this data: dropped
            clump.handle = handle;
            // The index is read before the record is added, when the count still equals the
            // position it will get.
            const u32 index = state.records.Count();
            state.records.Add(static_cast<Clump&&>(clump));
            state.byHandle.Set(handle, index);
            continue;
        }
        // Copied because the name still points into the list's bytes; Clear frees the copy.
        clump.name = Memory::StrDup(name, MemoryTag::RsrcClump);
        const u32 index = state.records.Count();
        state.records.Add(static_cast<Clump&&>(clump));
        // The key is the record's string and not the local name. It stays valid if records grows,
        // since the text lies in a block of its own.
        state.byName.Set(state.records[index].name, index);
    }

    return s32(skipped);
}

const Clump* Clumps::FindByName(const char* name)
{
    ClumpState& state = State();
    ScopedLock lock(state.lock);
    const u32* index = name ? state.byName.Find(name) : nullptr;
    if (!index)
        return nullptr;
    // Resolving on the first find lets lists be read before the resources they name can be looked
    // up.
    Resolve(state, state.records[*index]);
    return &state.records[*index];
}

const Clump* Clumps::FindByHandle(u32 handle)
{
    ClumpState& state = State();
    ScopedLock lock(state.lock);
    // byHandle is keyed by the whole handle value, unlike Contains, which compares rows.
    const u32* index = RsHandleWord::IsValid(handle) ? state.byHandle.Find(handle) : nullptr;
    if (!index)
        return nullptr;
    Resolve(state, state.records[*index]);
    return &state.records[*index];
}

void Clumps::Clear()
{
    ClumpState& state = State();
    ScopedLock lock(state.lock);
    // References made from a clump hold indexes into these records, so they must not be used once
    // this has run.
    for (Clump& clump : state.records)
        Memory::SafeFree(clump.name);
    state.records.Free();
    state.byName.Clear();
    state.byHandle.Clear();
    state.handles.Free();
    state.pairs.Free();
    for (char* name : state.listNames)
        Memory::Free(name);
    state.listNames.Free();
    state.deferred = false;
}

s32 Rs_LoadClumpList(const char* name)
{
    ClumpState& state = State();
    {
        ScopedLock lock(state.lock);
        // The comparison ignores case and the kind of slash, and a list asked for before gives 0
        // without being read.
        for (const char* seen : state.listNames)
            if (ClumpNameEqual()(seen, name))
                return 0;
        // Entered before the load, so a list that fails is not tried again until Clear empties the
        // names.
        state.listNames.Add(Memory::StrDup(name, MemoryTag::RsrcClump));
    }
    // Must come before the list is read, because LoadListData looks at primeClumps to choose
    // between lookup now and later. The setting stays on afterwards.
    Rs_Settings& settings = Rs_GetSettings();
    if (!settings.primeClumps && settings.usePackfiles)
        settings.primeClumps = true;
    const u32 handle = RsHandleWord::FromName(name, &Rs_BuiltinType(RsBuiltinType::Blob));
    if (!RsHandleWord::IsValid(handle))
        return -1;
    // The warning is off just while the list loads; the caller's setting is put back whatever the
    // result.
    const bool warn = settings.warnOnForbiddenPackfiles;
    settings.warnOnForbiddenPackfiles = false;
    const s32 result = Clumps::LoadList(handle);
    settings.warnOnForbiddenPackfiles = warn;
    return result;
}

namespace
{
// The record index for the name or handle (its handles resolved), -1 when unknown.
s32 FindIndexByName(const char* name)
{
    ClumpState& state = State();
    // Held across the find and the subtraction, so the pointer and the start of the array belong
    // to the same storage.
    ScopedLock lock(state.lock);
    const Clump* clump = Clumps::FindByName(name);
    return clump ? s32(clump - state.records.Data()) : -1;
}

s32 FindIndexByHandle(u32 handle)
{
    ClumpState& state = State();
    ScopedLock lock(state.lock);
    const Clump* clump = Clumps::FindByHandle(handle);
    return clump ? s32(clump - state.records.Data()) : -1;
}

bool SameRow(u32 a, u32 b)
{
    // Two null handles do not count as the same row.
    return RsHandleWord::IsValid(a) && RsHandleWord::IsValid(b) && RsHandleWord::ToRow(a) == RsHandleWord::ToRow(b);
}
} // namespace

void* ClumpRef::operator new(size_t size)
{
    return Memory::Alloc(size, MemoryTag::RsrcClump);
}

void ClumpRef::operator delete(void* block)
{
    Memory::Free(block);
}

ClumpRef::~ClumpRef()
{
    Memory::SafeFree(m_name);
}

ClumpRef* ClumpRef::Create(u32 handle)
{
    const s32 index = FindIndexByHandle(handle);
    if (index < 0)
        return nullptr;
    ClumpRef* ref = new ClumpRef();
    ref->m_extras.Init(MemoryTag::RsrcClump);
    ref->m_handle = handle;
    ref->m_clump = index;
    // The count is copied under the lock, so it can later be changed for extras without touching
    // the shared record.
    ScopedLock lock(State().lock);
    ref->m_count = State().records[u32(index)].count;
    return ref;
}

ClumpRef* ClumpRef::CreateByName(const char* name)
{
    const s32 index = FindIndexByName(name);
    if (index < 0)
        return nullptr;
    ClumpRef* ref = InitNamed(name);
    ref->m_clump = index;
    ScopedLock lock(State().lock);
    ref->m_count = State().records[u32(index)].count;
    return ref;
}

ClumpRef* ClumpRef::InitNamed(const char* name)
{
    ClumpRef* ref = new ClumpRef();
    ref->m_extras.Init(MemoryTag::RsrcClump);
    ref->m_name = name ? Memory::StrDup(name, MemoryTag::RsrcClump) : nullptr;
    ref->m_handle = RsHandleWord::kNull;
    return ref;
}

ClumpRef* ClumpRef::LoadCutsceneClump(const char* text)
{
    Array<String> kept(MemoryTag::RsrcClump);
    Array<const RsTypeDescriptor*> types(MemoryTag::RsrcClump);
    Clumps::ReadTypedNames(text, kept, types);
    // The pointers are taken once kept is complete, since adding strings could move the earlier
    // ones.
    Array<const char*> names(MemoryTag::RsrcClump);
    for (const String& name : kept)
        names.Add(name.CStr());
    Array<u32> handles(MemoryTag::RsrcClump);
    handles.Resize(names.Count());
    for (u32& handle : handles)
        handle = RsHandleWord::kNull;
    RsManager::LookupRefs(names.Data(), types.Data(), handles.Data(), names.Count());

    ClumpRef* ref = InitNamed("cutscene");
    // Each name has a slot here, so names whose lookup found nothing are part of the count as
    // well.
    ref->m_extras.AppendRange(handles.Data(), handles.Count()); // the order of the text
    ref->m_count = handles.Count();
    return ref;
}

void ClumpRef::CollectHandles(Array<u32>& handles) const
{
    // Replaces the caller's content. The clump's handles come first and the extras last, nulls
    // included; RequestAll and LoadNow find the border between them by subtracting the number of
    // extras.
    handles.Resize(0);
    if (m_clump >= 0)
    {
        ScopedLock lock(State().lock);
        const Clump& clump = State().records[u32(m_clump)];
        for (u32 i = 0; i < clump.count; ++i)
            handles.Add(clump.GetResource(i));
    }
    handles.AppendRange(m_extras.Data(), m_extras.Count());
}

bool ClumpRef::Contains(u32 handle) const
{
    if (!RsHandleWord::IsValid(handle))
        return false;
    if (m_clump >= 0)
    {
        ScopedLock lock(State().lock);
        if (State().records[u32(m_clump)].Contains(handle))
            return true;
    }
    for (u32 extra : m_extras)
        if (SameRow(extra, handle))
            return true;
    return false;
}

bool ClumpRef::AddResource(u32 handle)
{
    // False stands both for a refused null handle and for a resource newly added; true means it
    // was there already.
    if (!RsHandleWord::IsValid(handle))
        return false;
    if (Contains(handle))
        return true;
    // Finds the place that keeps rows ascending, stepping over null extras: with rows 3 and 8
    // held, row 5 goes in at index 1.
    u32 at = 0;
    while (at < m_extras.Count() &&
           (!RsHandleWord::IsValid(m_extras[at]) || RsHandleWord::ToRow(m_extras[at]) < RsHandleWord::ToRow(handle)))
        ++at;
    m_extras.InsertAt(at, handle);
    ++m_count;
    // While the group is referenced its rows each carry one reference from it. The newcomer needs
    // its own now, because the last AddRef will take one from every extra.
    if (m_references.load(std::memory_order_acquire) > 0)
        Rs_InstanceMgr::Get()->AddRefRows(&handle, 1, 1);
    return false;
}

void ClumpRef::AddAllTo(ClumpRef& other) const
{
    // Gathers into a local list first, so the clump lock taken for it is free again before other
    // is changed.
    Array<u32> handles(MemoryTag::RsrcClump);
    CollectHandles(handles);
    for (u32 handle : handles)
        other.AddResource(handle);
}

u32 ClumpRef::AddRef(s32 delta)
{
    // Only the steps from 0 up and down to 0 reach the rows. From 0, a delta of 2 references them,
    // going from 2 to 1 changes the count alone, and from 1 to 0 releases them.
    const s32 old = m_references.fetch_add(delta, std::memory_order_acq_rel);
    const s32 now = old + delta;
    const bool first = old == 0 && now > 0;
    const bool last = old > 0 && now == 0;
    if (!first && !last)
        return 0;

    // The rows get a single reference however large delta is.
    const s32 change = first ? 1 : -1;
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    u32 unloads = 0;
    // A holder let go after the resource system shut down (an effect the shut-down clears last)
    // finds no rows: they went with the system, and only the count changes.
    if (rows != nullptr && m_clump >= 0)
    {
        ClumpState& state = State();
        ScopedLock lock(state.lock);
        const Clump& clump = state.records[u32(m_clump)];
        // The runs index the global handle list, so both are read under the lock.
        unloads += rows->AddRefRowRuns(clump.runs.Data(), clump.runs.Count(), state.handles.Data(), change);
    }
    if (rows != nullptr)
        unloads += rows->AddRefRows(m_extras.Data(), m_extras.Count(), change);

    ClumpState& state = State();
    // The clump lock was released with the block above, so the two locks are not held together
    // here.
    ScopedLock lock(state.activeLock);
    if (first)
        state.active.Add(this);
    else
        state.active.Remove(this);
    return last ? unloads : 0;
}

void ClumpRef::RequestAll(u32 level, bool preload)
{
    const u32 priority = kLevelPriorities[level < 3 ? level : 3];
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    Array<u32> handles(MemoryTag::RsrcClump);
    CollectHandles(handles);
    // The clump's resources in run order, then the extras from the last to the first.
    const u32 clumpCount = handles.Count() - m_extras.Count();
    for (u32 k = 0; k < handles.Count(); ++k)
    {
        // With 3 clump handles and 2 extras, k counts 0 to 4 while i goes 0, 1, 2, 4, 3.
        const u32 i = k < clumpCount ? k : handles.Count() - 1 - (k - clumpCount);
        if (!RsHandleWord::IsValid(handles[i]))
            continue;
        const u32 row = RsHandleWord::ToRow(handles[i]);
        // A preload leaves out types that carry both the render and the unloadable flag; having
        // just one of them does not exclude a type.
        const RsTypeDescriptor* type = rows->GetDescriptor(row);
        if (!type || (preload && type->HasFlag(RsTypeFlag::kRender) && type->HasFlag(RsTypeFlag::kUnloadable)))
            continue;
        bool hasInstance = false;
        const u32 info = RowInfo(rows, row, &hasInstance);
        // Ask again only when the row is not wanted yet, or was asked at a lower level.
        const bool inUse = (info & Rs_Row::kInUse) != 0;
        const bool background = (info & Rs_Row::kBackground) != 0;
        // Level 0 asks only for rows not in use, level 1 also for those marked as background, and
        // levels 2 and 3 for all that got this far.
        if (!inUse || (background && level > 0) || level >= 2)
            rows->Request(row, type, priority, false, false, false);
    }
}

void ClumpRef::Load(u32 level)
{
    RequestAll(level, false);
}

void ClumpRef::Preload(u32 level)
{
    RequestAll(level, true);
}

void ClumpRef::LoadNow()
{
    Load(3);
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    Array<u32> handles(MemoryTag::RsrcClump);
    CollectHandles(handles);
    const u32 clumpCount = handles.Count() - m_extras.Count();
    // Everything is queued at blocking priority before the first wait, so the threads read on.
    for (u32 i = 0; i < clumpCount; ++i)
    {
        if (!RsHandleWord::IsValid(handles[i]))
            continue;
        const u32 row = RsHandleWord::ToRow(handles[i]);
        bool hasInstance = false;
        RowInfo(rows, row, &hasInstance);
        // Rows that already have an instance need no second request.
        if (!hasInstance)
            rows->Request(row, rows->GetDescriptor(row), 1000, false, false, false);
    }
    for (u32 k = 0; k < handles.Count(); ++k)
    {
        const u32 i = k < clumpCount ? k : handles.Count() - 1 - (k - clumpCount);
        if (!RsHandleWord::IsValid(handles[i]))
            continue;
        const u32 row = RsHandleWord::ToRow(handles[i]);
        bool hasInstance = false;
        RowInfo(rows, row, &hasInstance);
        // The state is read anew, as loads may have finished since the earlier passes. Only this
        // pass sets the fifth argument of Request, and it takes in the extras, from last to first.
        if (!hasInstance)
            rows->Request(row, rows->GetDescriptor(row), 1000, false, true, false);
    }
}

bool ClumpRef::IsLoaded() const
{
    Array<u32> handles(MemoryTag::RsrcClump);
    CollectHandles(handles);
    // Null handles are passed over, so a group without any valid resource counts as loaded.
    for (u32 handle : handles)
        if (RsHandleWord::IsValid(handle) && !RsHandleWord::IsLoaded(handle))
            return false;
    return true;
}

bool ClumpRef::AllLoaded() const
{
    Array<u32> handles(MemoryTag::RsrcClump);
    CollectHandles(handles);
    for (u32 handle : handles)
    {
        // Like IsLoaded, except that a missing resource is accepted if its type has the render
        // flag. One without a descriptor makes the answer false.
        if (!RsHandleWord::IsValid(handle) || RsHandleWord::IsLoaded(handle))
            continue;
        const RsTypeDescriptor* type = RsHandleWord::GetDescriptor(handle);
        if (!type || !type->HasFlag(RsTypeFlag::kRender))
            return false;
    }
    return true;
}

void ClumpRef::Destroy()
{
    const s32 left = m_references.load(std::memory_order_acquire);
    // Gives back whatever references are left in one step, which releases the rows and takes this
    // object off the active list before its memory goes.
    if (left > 0)
        AddRef(-left);
    delete this;
}
