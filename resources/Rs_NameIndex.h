#pragma once

#include "core/CriticalSection.h"
#include "core/Types.h"

class RsFile;
struct RsTypeDescriptor;

// The key of a resource name of one type: two 32-bit hashes of the normalised name, both
// seeded with a hash of the descriptor's address, so one name is a different key per type.
struct Rs_NameKey
{
    u32 k0; // FNV-1a with the mixing step
    u32 k1; // MurmurHash2

    bool operator==(const Rs_NameKey& other) const { return k0 == other.k0 && k1 == other.k1; }
};

struct Rs_NameKeyHash
{
    u32 operator()(const Rs_NameKey& key) const;
};

// Copies at most 259 characters of name into out (260 bytes), 'A'..'Z' lowered and '\' turned
// into '/', zero-terminated; answers the length.
u32 Rs_NormalizeName(char* out, const char* name);

// The process-wide index from (resource name, type) to the location that supplies it: for an
// entry of a mounted pack (mounted index << 24) | (entry index << 1) | 1, for a file with a
// single entry the file's address (bit 0 clear). 0 means absent.
//
// Names are compared normalised: lower case, '/' separators, and the extension cut off unless
// the type keeps it (flag 0x400). The index, the interned names and the mounted pack table
// change only under GetLock().
namespace Rs_NameIndex
{
CriticalSection& GetLock();

// The normalised form of name for the type into out (260 bytes); answers the length.
u32 NormalizeForType(char* out, const char* name, const RsTypeDescriptor* descriptor);
Rs_NameKey MakeKey(const char* name, const RsTypeDescriptor* descriptor);

uptr Find(const char* name, const RsTypeDescriptor* descriptor);
void Set(const char* name, const RsTypeDescriptor* descriptor, uptr location);
bool Remove(const char* name, const RsTypeDescriptor* descriptor);
u32 Count();
// Empties the index (resource shut-down).
void Clear();

constexpr uptr PackLocation(u32 mountedIndex, u32 entry)
{
    return (uptr(mountedIndex) << 24) | (uptr(entry & 0x7FFFFF) << 1) | 1;
}
constexpr bool IsPackLocation(uptr location)
{
    return (location & 1) != 0;
}
constexpr u32 MountedIndexOf(uptr location)
{
    return u32(location >> 24) & 0xFF;
}
constexpr u32 EntryOf(uptr location)
{
    return u32(location >> 1) & 0x7FFFFF;
}
} // namespace Rs_NameIndex

// The mounted pack table: a pack's position in it is its mounted index. Guarded by the
// name-index lock.
constexpr u32 kRsMaxMountedPacks = 96;
u32 Rs_GetMountedPackCount();
RsFile* Rs_GetMountedPack(u32 mountedIndex);
// Appends the pack and answers its mounted index; kRsMaxMountedPacks when the table is full.
u32 Rs_AddMountedPack(RsFile* pack);
// Forgets the mounted packs (resource shut-down; the files are destroyed by their owner).
void Rs_ClearMountedPacks();

// Interned normalised names: one heap copy (memory tag "Rsrc Paths") per (name, type), shared
// by every loose and asset file of that name.
namespace Rs_PathTable
{
struct Entry
{
    const char* name;
    const RsTypeDescriptor* descriptor;
};

// The stored entry for the name, inserted on first use. Call under the name-index lock.
Entry Intern(const char* name, const RsTypeDescriptor* descriptor);
// Frees every interned text (application shut-down).
void Clear();
} // namespace Rs_PathTable
