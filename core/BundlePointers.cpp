/*
 * Replaces object pointers by table indices while a bundle is packed and turns the indices back
 * into addresses while it is unpacked. BeginWrite or BeginRead opens a table for the calling
 * thread, the calls in between rely on it, and the matching end call drops it. Indices follow the
 * order of first appearance, with 0 for null. On reading, ToPointer reserves a placeholder for a
 * new index and Register fills it with the object's address.
 */
#include "core/BundlePointers.h"

#include "core/Array.h"
#include "core/Memory.h"

#include <cstring>
#include <new>

namespace
{
struct PointerEntry
{
    const void* address;
    u32 value; // the object's length while packing, the caller's value while unpacking
};

constexpr u32 kInlineEntries = 64;

// The record of one pass: both tables keep their first 64 entries inside it.
struct TableRecord
{
    PointerEntry pointerStorage[kInlineEntries];
    BundleRelease releaseStorage[kInlineEntries];
    Array<PointerEntry> pointers{pointerStorage, kInlineEntries, MemoryTag::Container};
    Array<BundleRelease> releases{releaseStorage, kInlineEntries, MemoryTag::Container};
};

// Its zero length means no object counts as lying inside the block during a write pass.
BundleBlockHeader s_packingHeader = {0, nullptr};
thread_local TableRecord* t_table = nullptr;
thread_local BundleBlockHeader* t_header = nullptr;

void FreeTable()
{
    if (!t_table)
        return;
    t_table->pointers.Free();
    t_table->releases.Free();
    t_table->~TableRecord();
    Memory::Free(t_table);
    t_table = nullptr;
}

void BeginPass(BundleBlockHeader* header)
{
    FreeTable(); // a second begin on the same thread replaces the record
    t_header = header;
    void* block = Memory::Alloc(sizeof(TableRecord), MemoryTag::TitleMisc);
    t_table = new (block) TableRecord;
    // Entry 0 stands for null, so real objects start at index 1.
    t_table->pointers.Add(PointerEntry{nullptr, 0});
}
} // namespace

void BundlePointers::BeginWrite() { BeginPass(&s_packingHeader); }

bool BundlePointers::ToIndex(u32& out, const void* address, u32 length, bool swap)
{
    if (!address)
    {
        out = 0;
        return false;
    }
    Array<PointerEntry>& table = t_table->pointers;
    u32 index = 0;
    bool isNew = true;
    for (u32 i = 1; i < table.Count(); ++i)
    {
        const uptr start = uptr(table[i].address);
        // The unsigned difference tests both ends at once. For an object at 0x1000 of length 0x20,
        // address 0x1010 gives 0x10 and matches, while 0xff0 wraps to a huge value and does not.
        if (uptr(address) - start < table[i].value)
        {
            index = i;
            isNew = false;
            break;
        }
    }
    if (isNew)
    {
        index = table.Count();
        table.Add(PointerEntry{address, length});
    }
    // Only the written index is byte-swapped; the table keeps native order.
    out = swap ? __builtin_bswap32(index) : index;
    return isNew;
}

void BundlePointers::EndWrite()
{
    FreeTable();
    t_header = nullptr;
}

void BundlePointers::BeginRead(BundleBlockHeader* header) { BeginPass(header); }

BundlePointers::Lookup BundlePointers::ToPointer(void** slot)
{
    Array<PointerEntry>& table = t_table->pointers;
    const uptr index = uptr(*slot);
    if (index < table.Count())
    {
        // A placeholder (an object being read that points back at itself) has no address yet and gives null.
        *slot = const_cast<void*>(table[u32(index)].address);
        return Lookup::Resolved;
    }
    // Objects come in the order they were written: the only new index possible is the next one.
    if (index != table.Count())
        return Lookup::Invalid;
    // The null address with value 0xffffffff marks an index that is reserved but not yet
    // registered.
    table.Add(PointerEntry{nullptr, 0xffffffffu});
    return Lookup::ReadNext;
}

bool BundlePointers::Register(void* object, void** slot, u32 value, BundleReleaseFn release)
{
    Array<PointerEntry>& table = t_table->pointers;
    const uptr index = uptr(*slot);
    // Only a pending placeholder is accepted, so null, an index never reserved by ToPointer and an
    // object already registered are all refused.
    if (index == 0 || index >= table.Count() || table[u32(index)].value != 0xffffffffu ||
        table[u32(index)].address != nullptr)
        return false;
    // Release callbacks are kept only for objects inside the block that starts at the header;
    // others register without one.
    if (release && uptr(object) - uptr(t_header) < t_header->length)
        t_table->releases.Add(BundleRelease{release, object});
    table[u32(index)] = PointerEntry{object, value};
    *slot = object;
    return true;
}

void BundlePointers::EndRead()
{
    Array<BundleRelease>& releases = t_table->releases;
    if (releases.Count() > 0 && t_header)
    {
        const u32 n = releases.Count();
        auto* list = static_cast<BundleRelease*>(Memory::Alloc(sizeof(BundleRelease) * (n + 1), MemoryTag::TitleMisc));
        std::memcpy(list, releases.Data(), sizeof(BundleRelease) * n);
        // The null entry ends the list, which carries no count. The list is a separate allocation
        // because the table's storage goes away with FreeTable, while the header keeps pointing at
        // the list.
        list[n] = BundleRelease{nullptr, nullptr};
        t_header->releases = list;
    }
    FreeTable();
    t_header = nullptr;
}
