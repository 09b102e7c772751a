/*
 * Lays out added entries as two byte buffers, the data and its table of contents, and writes each
 * to its own file. Build walks the entries once: it gives each distinct type name, entry name and
 * entry header one place, encodes the entry's bytes through Encode, and packs its table fields
 * into two 64-bit words. Only then does it assemble the header, noting each table's offset just
 * before appending that table. Numbers in the header buffer go out high byte first. Write opens no
 * file until Build has succeeded.
 */
#include "tools/PackWriter.h"

#include "resources/RsPackFormat.h"

#include <lzf.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <map>

namespace
{
constexpr u32 kDataAlignment = 16;

void PutU16(std::vector<u8>& out, u16 v)
{
    out.push_back(u8(v >> 8));
    out.push_back(u8(v));
}

void PutU32(std::vector<u8>& out, u32 v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(u8(v >> shift));
}

void PutU64(std::vector<u8>& out, u64 v)
{
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(u8(v >> shift));
}

// Overwrites bytes that already exist and never grows the buffer, so at + 8 must lie within it.
// The header is therefore resized to its fixed part before any field is patched.
void PatchU64(std::vector<u8>& out, size_t at, u64 v)
{
    for (int i = 0; i < 8; ++i)
        out[at + i] = u8(v >> (56 - 8 * i));
}

void PatchU32(std::vector<u8>& out, size_t at, u32 v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = u8(v >> (24 - 8 * i));
}

// Compresses tail + main into stored bytes. LZF is kept only where the loader can take it:
// one block that shrinks and fills a single output buffer, so never for an entry with a tail;
// otherwise the entry is stored as it is.
bool Encode(const PackWriter::Entry& entry, u8& kind, std::vector<u8>& stored, std::string& error)
{
    // The tail goes first, so one stream unpacks to the tail and then the main part.
    std::vector<u8> plain(entry.tail);
    plain.insert(plain.end(), entry.data.begin(), entry.data.end());
    kind = entry.compression;
    // An entry without bytes is stored whatever kind it asks for, so neither compressor is ever
    // given empty input.
    if (plain.empty())
        kind = RsPackFormat::kStored;

    if (kind == RsPackFormat::kZlib)
    {
        // size goes in as the buffer's capacity and comes back as the length used, hence the
        // second resize. compressBound covers the worst case, and the zlib result is kept even if
        // it is longer than the input.
        uLongf size = compressBound(uLong(plain.size()));
        stored.resize(size);
        if (compress2(stored.data(), &size, plain.data(), uLong(plain.size()), 9) != Z_OK)
        {
            error = "zlib failed on \"" + entry.name + "\"";
            return false;
        }
        stored.resize(size);
        return true;
    }
    if (kind == RsPackFormat::kLzf && entry.tail.empty() && plain.size() > 1)
    {
        // The output buffer is one byte shorter than the input, so success itself proves that the
        // entry shrank: 100 bytes must fit in 99, otherwise lzf_compress returns 0 and the entry
        // is stored. A single byte is excluded above because its buffer would be empty.
        stored.resize(plain.size() - 1);
        unsigned size = lzf_compress(plain.data(), unsigned(plain.size()), stored.data(), unsigned(stored.size()));
        if (size != 0)
        {
            stored.resize(size);
            return true;
        }
    }
    else if (kind != RsPackFormat::kLzf && kind != RsPackFormat::kStored)
    {
        error = "unknown compression kind " + std::to_string(kind) + " for \"" + entry.name + "\"";
        return false;
    }
    // Reached by entries that asked to be stored and by LZF entries with a tail, a single byte or
    // no gain. The kind is rewritten so that the table describes the bytes actually stored, not
    // the request.
    kind = RsPackFormat::kStored;
    stored = std::move(plain);
    return true;
}

bool Check(const RsPackFormat::Field& field, u64 value, const char* what, const std::string& name, std::string& error)
{
    if (field.Fits(value))
        return true;
    error = std::string(what) + " " + std::to_string(value) + " of \"" + name + "\" does not fit the pack table";
    return false;
}
} // namespace

// On failure data may hold the entries encoded so far while header is still empty; the pair is
// only meaningful when the result is true.
bool PackWriter::Build(std::vector<u8>& data, std::vector<u8>& header, std::string& error) const
{
    using namespace RsPackFormat;
    data.clear();
    header.clear();

    std::vector<std::string> types;
    std::map<std::string, u32> typeIndex;
    std::vector<u8> names;
    std::map<std::string, u32> nameOffset;
    std::vector<std::array<u32, 4>> entryHeaders;
    std::map<std::array<u32, 4>, u16> entryHeaderIndex;
    std::vector<u64> words;
    std::vector<u16> headerIndexes;

    for (const Entry& entry : m_entries)
    {
        // A type's index is the number of types seen before it, so the type table follows first
        // appearance, not the map's sorted order.
        auto type = typeIndex.find(entry.typeName);
        if (type == typeIndex.end())
        {
            type = typeIndex.emplace(entry.typeName, u32(types.size())).first;
            types.push_back(entry.typeName);
        }
        // Entries with equal names share one string. The offset counts bytes from the start of the
        // name table, zeros included: "a" is at 0, "bcd" at 2 and the next new name at 6.
        auto name = nameOffset.find(entry.name);
        if (name == nameOffset.end())
        {
            name = nameOffset.emplace(entry.name, u32(names.size())).first;
            names.insert(names.end(), entry.name.begin(), entry.name.end());
            names.push_back(0);
        }
        auto shared = entryHeaderIndex.find(entry.header);
        if (shared == entryHeaderIndex.end())
        {
            // Indexes are 16 bits wide. With 65536 records present the last index, 65535, is
            // taken, so one more distinct header is refused while repeated ones still pass.
            if (entryHeaders.size() > 0xFFFF)
            {
                error = "more than 65536 distinct entry headers";
                return false;
            }
            shared = entryHeaderIndex.emplace(entry.header, u16(entryHeaders.size())).first;
            entryHeaders.push_back(entry.header);
        }

        u8 kind = 0;
        std::vector<u8> stored;
        if (!Encode(entry, kind, stored, error))
            return false;
        // Padding comes before the offset is taken, so the table points at the entry's first byte:
        // after 21 bytes of data, 11 zeros are added and the entry starts at 32. No padding
        // follows the last entry.
        while (data.size() % kDataAlignment != 0)
            data.push_back(0);
        const u64 offset = data.size();
        data.insert(data.end(), stored.begin(), stored.end());

        // The fields are joined with OR below, so each size, offset and index must be known to fit
        // before it is put into a word.
        if (!Check(kTailSize, entry.tail.size(), "tail size", entry.name, error) ||
            !Check(kNameOffset, name->second, "name offset", entry.name, error) ||
            !Check(kLoadedSize, entry.data.size(), "loaded size", entry.name, error) ||
            !Check(kTypeIndex, type->second, "type index", entry.name, error) ||
            !Check(kStoredSize, stored.size(), "stored size", entry.name, error) ||
            !Check(kDataOffset, offset, "data offset", entry.name, error))
            return false;
        words.push_back(kTailSize.Put(entry.tail.size()) | kNameOffset.Put(name->second) |
                        kLoadedSize.Put(entry.data.size()));
        words.push_back(kCompression.Put(kind) | kTypeIndex.Put(type->second) | kStoredSize.Put(stored.size()) |
                        kDataOffset.Put(offset));
        headerIndexes.push_back(shared->second);
    }

    // Header, then the tables in the order the reader visits them.
    header.resize(kHeaderSize, 0);
    std::memcpy(header.data() + kOffMagic, kMagic, 4);
    header[kOffVersion] = kVersion;
    header[kOffFlags] = m_randomAccess ? kFlagRandomAccess : 0;
    PatchU32(header, kOffTypeCount, u32(types.size()));
    PatchU32(header, kOffNameTableSize, u32(names.size()));
    PatchU32(header, kOffEntryCount, u32(m_entries.size()));
    PatchU64(header, kOffKeptA, m_keptA);
    PatchU64(header, kOffKeptB, m_keptB);
    PatchU32(header, kOffEntryHeaderCount, u32(entryHeaders.size()));

    // The current header size is the offset at which the next table begins, so every such patch
    // must come before that table's bytes are appended.
    PatchU64(header, kOffTypeTable, header.size());
    for (const std::string& type : types)
    {
        // The length counts the terminating zero: "Blob" is written as 5, its four letters and a
        // zero, then the zeroed type words.
        PutU32(header, u32(type.size() + 1));
        header.insert(header.end(), type.begin(), type.end());
        header.push_back(0);
        for (u32 i = 0; i < kTypeWordCount; ++i)
            PutU32(header, 0);
    }
    PatchU64(header, kOffNameTable, header.size());
    header.insert(header.end(), names.begin(), names.end());
    // Each entry has two words here and one 16-bit index in the next table, both in the order of
    // m_entries; an entry's position is what ties them together.
    PatchU64(header, kOffEntryTable, header.size());
    for (u64 word : words)
        PutU64(header, word);
    PatchU64(header, kOffHeaderIndexTable, header.size());
    for (u16 index : headerIndexes)
        PutU16(header, index);
    PatchU64(header, kOffEntryHeaderTable, header.size());
    for (const auto& record : entryHeaders)
        for (u32 word : record)
            PutU32(header, word);
    return true;
}

std::string PackWriter::HeaderPathOf(const std::string& dataPath)
{
    std::string path = dataPath;
    if (!path.empty())
        path.back() = 'h';
    return path;
}

bool PackWriter::Write(const std::string& dataPath, std::string& error) const
{
    std::vector<u8> data;
    std::vector<u8> header;
    if (!Build(data, header, error))
        return false;
    const std::string headerPath = HeaderPathOf(dataPath);
    // The paths are equal when the name ends in 'h' or is empty. Writing on would replace the data
    // file with its own header.
    if (headerPath == dataPath)
    {
        error = "a pack's data file name must not end in 'h': \"" + dataPath + "\"";
        return false;
    }
    const std::pair<const std::string*, const std::vector<u8>*> files[] = {{&dataPath, &data}, {&headerPath, &header}};
    for (const auto& [path, bytes] : files)
    {
        std::ofstream out(*path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
        if (!out.good())
        {
            error = "cannot write \"" + *path + "\"";
            return false;
        }
    }
    return true;
}
