#pragma once

#include "core/Array.h"
#include "core/Types.h"

// The shape records of the physics code move through these routines: a record is copied as one block, and only
// the fields that need work (byte swapping, pointers, attached data) are visited by their callbacks. The field
// tables and callbacks belong to the physics code; the records are shared here because the core walks them.

struct ShapeWriter
{
    Array<u8> output;
    bool swap = false;

    // Appends a 32-bit word, byte-reversed when swap is set.
    void AppendU32(u32 value);
};

struct ShapeReader
{
    const u8* position = nullptr;
    const u8* end = nullptr; // one past the last byte that may be read
};

// One field of a record type: offsets ascend; an entry with offset kShapeFieldEnd ends the table.
struct ShapeFieldTable
{
    static constexpr u32 kEnd = 0x7fffffff;

    using WriteFn = void (*)(const void* source, void* copy, ShapeWriter& writer);
    using ReadFn = bool (*)(void* field, ShapeReader& reader);

    u32 offset;
    const char* name;
    const void* type; // null for plain fields
    WriteFn write;
    ReadFn read;

    // Orders a table's entries by offset (the end entry stays last); run once before the table is first used.
    static void Sort(ShapeFieldTable* entries);
};

namespace ShapeStream
{
// Appends the layout hash, then the record from the first field's offset to its end, after the callbacks have
// written their fields into the working copy (which is cleared again). Nothing for an empty table.
void WriteFields(const ShapeFieldTable* table, u32 size, const void* source, void* copy, ShapeWriter& writer);
// Skips the layout hash, copies the record's bytes from the first field's offset and runs the read callbacks.
// False when the bytes run out or a callback fails; the reader then stands where it stopped.
[[nodiscard]] bool ReadFields(u32 size, const ShapeFieldTable* table, ShapeReader& reader, void* record);
} // namespace ShapeStream
