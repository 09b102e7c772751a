/*
 * Copies flat records to and from byte arrays as single blocks, with callbacks for the fields a
 * plain copy cannot carry. WriteFields and ReadFields share one layout: a 4-byte hash, the record
 * from its first field on, then whatever the callbacks appended. Both take the first table entry
 * as the lowest offset, so Sort has to run before them.
 */
#include "core/ShapeStream.h"

#include "core/Hash.h"

#include <algorithm>
#include <cstring>

void ShapeWriter::AppendU32(u32 value)
{
    if (swap)
        value = __builtin_bswap32(value);
    const u32 at = output.Count();
    output.Resize(at + 4);
    std::memcpy(output.Data() + at, &value, 4);
}

void ShapeFieldTable::Sort(ShapeFieldTable* entries)
{
    ShapeFieldTable* end = entries;
    while (end->offset != kEnd)
        ++end;
    std::stable_sort(entries, end, [](const ShapeFieldTable& a, const ShapeFieldTable& b) { return a.offset < b.offset; });
}

void ShapeStream::WriteFields(const ShapeFieldTable* table, u32 size, const void* source, void* copy,
                              ShapeWriter& writer)
{
    if (table[0].offset == ShapeFieldTable::kEnd)
        return;
    u32 hash = size;
    for (const ShapeFieldTable* entry = table; entry->offset != ShapeFieldTable::kEnd; ++entry)
        hash = HashCombine(hash, entry->offset);
    writer.AppendU32(hash);

    const u32 first = table[0].offset;
    const u32 length = size - first;
    const u32 at = writer.output.Count();
    // Reserves the record's place ahead of anything the callbacks append: size 48 with a first
    // offset of 16 takes 32 bytes.
    writer.output.Resize(at + length);
    std::memset(writer.output.Data() + at, 0, length);

    const u8* from = static_cast<const u8*>(source);
    u8* to = static_cast<u8*>(copy);
    // The output is taken from copy, not from source, so a field without a write callback goes out
    // as copy holds it.
    for (const ShapeFieldTable* entry = table; entry->offset != ShapeFieldTable::kEnd; ++entry)
        if (entry->write)
            entry->write(from + entry->offset, to + entry->offset, writer);

    // Callbacks may have appended data (and moved the array): copy into the reserved place only now.
    std::memcpy(writer.output.Data() + at, to + first, length);
    std::memset(to + first, 0, length);
}

bool ShapeStream::ReadFields(u32 size, const ShapeFieldTable* table, ShapeReader& reader, void* record)
{
    if (table[0].offset == ShapeFieldTable::kEnd)
        return true;
    const u32 first = table[0].offset;
    const u32 length = size - first;
    // Covers the hash and the record together, 36 bytes for a 32-byte record; s64 keeps the sum
    // from wrapping.
    if (reader.end - reader.position < s64(4) + length)
        return false;
    reader.position += 4; // the layout hash is not checked
    u8* to = static_cast<u8*>(record);
    std::memcpy(to + first, reader.position, length);
    reader.position += length;
    for (const ShapeFieldTable* entry = table; entry->offset != ShapeFieldTable::kEnd; ++entry)
        if (entry->read && !entry->read(to + entry->offset, reader))
            return false;
    return true;
}
