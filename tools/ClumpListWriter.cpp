/*
 * Collects types, names, resources and clumps in tables and serialises them in one pass. Clumps
 * refer to resources by the indexes the Add calls return, so resources are added first. Resource
 * and clump names share one table through NameIndex. Build only reads the tables, so more can be
 * added after it and the list built again.
 */
#include "tools/ClumpListWriter.h"

#include <fstream>

namespace
{
void PutListU32(std::vector<u8>& out, u32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(u8(value >> shift));
}

void PutText(std::vector<u8>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}
} // namespace

u32 ClumpListWriter::NameIndex(const std::string& name)
{
    for (u32 i = 0; i < m_names.size(); ++i)
        if (m_names[i] == name)
            return i;
    m_names.push_back(name);
    return u32(m_names.size() - 1);
}

// Adding the same name and type twice gives the same index; the same name under another type makes
// a second resource that shares the name entry.
u32 ClumpListWriter::AddResource(const std::string& name, const std::string& typeName)
{
    u32 type = 0;
    while (type < m_types.size() && m_types[type] != typeName)
        ++type;
    if (type == m_types.size())
        m_types.push_back(typeName);
    const u32 nameIndex = NameIndex(name);
    for (u32 i = 0; i < m_resources.size(); ++i)
        if (m_resources[i].name == nameIndex && m_resources[i].type == type)
            return i;
    m_resources.push_back(Resource{nameIndex, u8(type)});
    return u32(m_resources.size() - 1);
}

u32 ClumpListWriter::AddRawResource(u32 nameIndex, u8 typeIndex)
{
    m_resources.push_back(Resource{nameIndex, typeIndex});
    return u32(m_resources.size() - 1);
}

std::vector<u32> ClumpListWriter::PackRuns(const std::vector<u32>& indexes)
{
    std::vector<u32> runs;
    u32 first = 0;
    u32 count = 0;
    for (u32 index : indexes)
    {
        // The count has only the low byte of a run, hence the limit of 255. Indexes 4 5 6 9 pack
        // to 0x403 and 0x901; 300 indexes from 0 split into 255 from 0 and 45 from 255. A repeated
        // index does not continue a run, so it starts a new one.
        if (count != 0 && index == first + count && count < 255)
        {
            ++count;
            continue;
        }
        if (count != 0)
            runs.push_back(first << 8 | count);
        first = index;
        count = 1;
    }
    // The loop stores a run only when the next one begins, so the last is stored here; empty input
    // gives no runs.
    if (count != 0)
        runs.push_back(first << 8 | count);
    return runs;
}

void ClumpListWriter::AddClump(const std::string& name, const std::vector<u32>& resources)
{
    AddClumpRuns(name, PackRuns(resources));
}

void ClumpListWriter::AddClumpRuns(const std::string& name, const std::vector<u32>& runs)
{
    m_clumps.push_back(Clump{NameIndex(name), runs});
}

std::vector<u8> ClumpListWriter::Build() const
{
    std::vector<u8> out = {0x00, 0x7E, 0x6B, 0x00};
    // The number of types is a single byte, as is the type in a resource record; the other counts
    // take four bytes.
    out.push_back(u8(m_types.size()));
    for (const std::string& type : m_types)
        PutText(out, type);
    PutListU32(out, u32(m_names.size()));
    for (const std::string& name : m_names)
        PutText(out, name);
    PutListU32(out, u32(m_resources.size()));
    for (const Resource& resource : m_resources)
    {
        PutListU32(out, resource.name);
        out.push_back(resource.type);
    }
    PutListU32(out, u32(m_clumps.size()));
    for (const Clump& clump : m_clumps)
    {
        PutListU32(out, clump.name);
        PutListU32(out, u32(clump.runs.size()));
        for (u32 run : clump.runs)
            PutListU32(out, run);
    }
    return out;
}

bool ClumpListWriter::Write(const std::string& path, std::string& error) const
{
    const std::vector<u8> bytes = Build();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this one test covers both the
    // open and the write.
    if (!file)
    {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
