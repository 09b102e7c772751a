#pragma once

#include "core/Types.h"

#include <array>
#include <string>
#include <vector>

// Builds a pack: the "~p" data file with the bytes of every entry and the "~h" header file with
// its table of contents. Used by the mkpack tool, the tests' fixture packs and the demo data.
//
// An entry's stored bytes are its tail part followed by its main part, compressed as one
// stream; the loaded size in the table is the main part's alone.
class PackWriter final
{
public:
    struct Entry
    {
        std::string name;
        std::string typeName;
        std::vector<u8> data;        // main part
        std::vector<u8> tail;        // separate tail part handed to the loader before the data; often empty
        std::array<u32, 4> header{}; // the entry header that the type's manager interprets
        u8 compression = 2;          // 1 stored, 2 zlib, 4 LZF
    };

    // Header values at offsets 40 and 48: kept with the pack, not interpreted by the loader.
    void SetKeptValues(u64 a, u64 b)
    {
        m_keptA = a;
        m_keptB = b;
    }
    // Header flag bit 0: the data file is read at any offset and length.
    void SetRandomAccess(bool randomAccess) { m_randomAccess = randomAccess; }

    // Entries keep the order in which they are added.
    void Add(Entry entry) { m_entries.push_back(std::move(entry)); }
    size_t GetEntryCount() const { return m_entries.size(); }

    // Lays the pack out in memory. False, with the reason in error, when an entry does not fit
    // the table's fields (sizes, offsets, 128 types, 65536 entry headers) or compression fails.
    bool Build(std::vector<u8>& data, std::vector<u8>& header, std::string& error) const;

    // Builds and writes dataPath and its header file (dataPath with its last character
    // replaced by 'h').
    bool Write(const std::string& dataPath, std::string& error) const;

    // The header file's path of a data file's path.
    static std::string HeaderPathOf(const std::string& dataPath);

private:
    std::vector<Entry> m_entries;
    u64 m_keptA = 0;
    u64 m_keptB = 0;
    bool m_randomAccess = true;
};
