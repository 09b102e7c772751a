#pragma once

#include "core/Types.h"

// Per-thread pointer tables of one resource-bundle pass. Packing turns each pointer into the index of the object
// it points into (objects are written the first time they are met); unpacking turns indexes back into the
// addresses of objects already read. Objects are read in the order they were written, so a new object's index
// is always the table's current count. Passes do not nest; each thread has its own.

// A release callback runs on an object of a loaded bundle when the bundle is destroyed.
using BundleReleaseFn = void (*)(void* object);

struct BundleRelease
{
    BundleReleaseFn callback; // null ends a list
    void* object;
};

// The header in front of a loaded bundle's data.
struct BundleBlockHeader
{
    uptr length;             // bytes of the block, counted from the header
    BundleRelease* releases; // heap list (memory tag "Title Misc") ended by a null callback, or null
};

namespace BundlePointers
{
enum class Lookup : u8
{
    Resolved, // the slot now holds the address (null for index 0)
    ReadNext, // a new object: the caller reads it next and registers it
    Invalid,  // an index that is neither known nor the next one: the data is damaged, fail the unpack
};

void BeginWrite();
// Stores the index of the object containing address in out (byte-reversed when swap); 0 for null. True when
// the object is new and the caller must write it now.
bool ToIndex(u32& out, const void* address, u32 length, bool swap);
void EndWrite();

void BeginRead(BundleBlockHeader* header);
// The slot holds an index (read from data) and receives the address.
Lookup ToPointer(void** slot);
// Records a freshly read object under the slot's index and stores its address in the slot. False when the
// slot's index is not the one ToPointer asked to read.
bool Register(void* object, void** slot, u32 value, BundleReleaseFn release);
// Leaves the release list in the block header and ends the pass.
void EndRead();
} // namespace BundlePointers
