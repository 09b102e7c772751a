#pragma once

#include "core/Types.h"

#include <string>
#include <vector>

// Builds a clump list: a table of type names, a table of resource names, the resources as
// (name, type) records and the clumps as runs of resource indexes. Counts and indexes are
// big-endian; the list begins with the marker 00 7E 6B 00. Used by the tests' fixtures and the
// demo data.
class ClumpListWriter final
{
public:
    // The resource's index, adding the name and type to their tables on first use.
    u32 AddResource(const std::string& name, const std::string& typeName);
    // A resource record of raw table indexes, checked by nobody (for lists that must be damaged).
    u32 AddRawResource(u32 nameIndex, u8 typeIndex);
    // A clump of the given resource indexes, packed into runs of consecutive indexes of at most
    // 255 in the order given.
    void AddClump(const std::string& name, const std::vector<u32>& resources);
    // A clump of raw runs, each (first << 8) | count.
    void AddClumpRuns(const std::string& name, const std::vector<u32>& runs);

    std::vector<u8> Build() const;
    bool Write(const std::string& path, std::string& error) const;

    // Packs ascending or unordered indexes into runs of consecutive indexes, 255 at most each.
    static std::vector<u32> PackRuns(const std::vector<u32>& indexes);

private:
    u32 NameIndex(const std::string& name);

    struct Resource
    {
        u32 name;
        u8 type;
    };
    struct Clump
    {
        u32 name;
        std::vector<u32> runs;
    };
    std::vector<std::string> m_types;
    std::vector<std::string> m_names;
    std::vector<Resource> m_resources;
    std::vector<Clump> m_clumps;
};
