/*
 * Turns a (name, type) pair into a two-hash key and keeps two tables under such keys, one of
 * locations and one of interned texts, beside a plain array of mounted packs. Lookups, stores and
 * removals all go through MakeKey, which normalises the name first, so spellings that differ only
 * in case or slash direction share a slot. Nothing here takes the lock itself; callers hold
 * GetLock() across their whole find-then-set sequence.
 */
#include "resources/Rs_NameIndex.h"

#include "core/Hash.h"
#include "core/HashTable.h"
#include "core/Memory.h"
#include "resources/RsTypeDescriptor.h"

#include <cstring>

namespace
{
CriticalSection s_lock;
RsFile* s_mounted[kRsMaxMountedPacks] = {};
u32 s_mountedCount = 0;

HashTable<Rs_NameKey, uptr, Rs_NameKeyHash>& Index()
{
    // Built on the first call, so use during static initialisation elsewhere finds a constructed
    // table.
    static HashTable<Rs_NameKey, uptr, Rs_NameKeyHash> s_index(MemoryTag::RsrcSystem);
    return s_index;
}

// The interned paths own their texts: a process that ends without shutting the resource system
// down frees them with the table.
struct PathStore
{
    HashTable<Rs_NameKey, Rs_PathTable::Entry, Rs_NameKeyHash> table{MemoryTag::RsrcPaths};
    PathStore() = default;
    PathStore(const PathStore&) = delete;
    PathStore& operator=(const PathStore&) = delete;
    ~PathStore()
    {
        for (auto& entry : table)
            Memory::Free(const_cast<char*>(entry.value.name));
    }
};

HashTable<Rs_NameKey, Rs_PathTable::Entry, Rs_NameKeyHash>& Paths()
{
    static PathStore s_paths;
    return s_paths.table;
}

// A per-type seed: the text hash of the descriptor's address bytes.
u32 DescriptorSeed(const RsTypeDescriptor* descriptor)
{
    // Hashes the pointer value, not what it points to, so keys hold only within this process and
    // for that descriptor object.
    char bytes[sizeof(descriptor)];
    std::memcpy(bytes, &descriptor, sizeof(descriptor));
    return HashString(kHashBasis, bytes, u32(sizeof(bytes)));
}
} // namespace

u32 Rs_NameKeyHash::operator()(const Rs_NameKey& key) const
{
    return HashCombine(key.k0, key.k1);
}

u32 Rs_NormalizeName(char* out, const char* name)
{
    u32 length = 0;
    // Stopping at 259 leaves the last of the 260 bytes for the terminator.
    for (; name[length] != 0 && length < 259; ++length)
    {
        char c = name[length];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        else if (c == '\\')
            c = '/';
        out[length] = c;
    }
    out[length] = 0;
    return length;
}

u32 Rs_GetMountedPackCount()
{
    return s_mountedCount;
}

RsFile* Rs_GetMountedPack(u32 mountedIndex)
{
    // The count check also hides pointers left in the array after Rs_ClearMountedPacks, which
    // resets only the count.
    return mountedIndex < s_mountedCount ? s_mounted[mountedIndex] : nullptr;
}

u32 Rs_AddMountedPack(RsFile* pack)
{
    if (s_mountedCount >= kRsMaxMountedPacks)
        return kRsMaxMountedPacks;
    s_mounted[s_mountedCount] = pack;
    return s_mountedCount++;
}

void Rs_ClearMountedPacks()
{
    s_mountedCount = 0;
}

CriticalSection& Rs_NameIndex::GetLock()
{
    return s_lock;
}

u32 Rs_NameIndex::NormalizeForType(char* out, const char* name, const RsTypeDescriptor* descriptor)
{
    u32 length = Rs_NormalizeName(out, name);
    if (descriptor && descriptor->HasFlag(RsTypeFlag::kKeepExtension))
        return length;
    // The separators are all '/' by now.
    char* dot = std::strrchr(out, '.');
    char* slash = std::strrchr(out, '/');
    // A dot counts only after the last slash: "a/rock.tga" becomes "a/rock" with length 6, while
    // "fx.d/rock" stays whole.
    if (dot && (!slash || dot > slash))
    {
        *dot = 0;
        length = u32(dot - out);
    }
    return length;
}

Rs_NameKey Rs_NameIndex::MakeKey(const char* name, const RsTypeDescriptor* descriptor)
{
    char normalized[260];
    const u32 length = NormalizeForType(normalized, name, descriptor);
    const u32 seed = DescriptorSeed(descriptor);
    // No text is stored with the key, so agreement of both hashes is what counts as the same name.
    return Rs_NameKey{HashString(seed, normalized, length), HashBytes(normalized, length, seed)};
}

uptr Rs_NameIndex::Find(const char* name, const RsTypeDescriptor* descriptor)
{
    const uptr* location = Index().Find(MakeKey(name, descriptor));
    return location ? *location : 0;
}

void Rs_NameIndex::Set(const char* name, const RsTypeDescriptor* descriptor, uptr location)
{
    Index().Set(MakeKey(name, descriptor), location);
}

bool Rs_NameIndex::Remove(const char* name, const RsTypeDescriptor* descriptor)
{
    return Index().Remove(MakeKey(name, descriptor));
}

u32 Rs_NameIndex::Count()
{
    return Index().Count();
}

void Rs_NameIndex::Clear()
{
    Index().Clear();
}

Rs_PathTable::Entry Rs_PathTable::Intern(const char* name, const RsTypeDescriptor* descriptor)
{
    const Rs_NameKey key = Rs_NameIndex::MakeKey(name, descriptor);
    if (const Entry* found = Paths().Find(key))
        return *found;
    char normalized[260];
    Rs_NameIndex::NormalizeForType(normalized, name, descriptor);
    // The text is duplicated because normalized lives on the stack, while the entry is handed to
    // callers that keep the pointer.
    const Entry entry = {Memory::StrDup(normalized, MemoryTag::RsrcPaths), descriptor};
    Paths().Set(key, entry);
    return entry;
}

void Rs_PathTable::Clear()
{
    // The texts are freed before the table forgets them; entries returned earlier by Intern must
    // not be used afterwards.
    for (auto& entry : Paths())
        Memory::Free(const_cast<char*>(entry.value.name));
    Paths().Clear();
}
