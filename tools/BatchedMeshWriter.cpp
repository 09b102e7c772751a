/*
 * Turns the line-based text of a batched set into a description, and a description into the tagged
 * binary form. ParseText takes each instance's batch number and each batch's instance range from
 * the order of the lines. Write then lays out batches, instances, indices and leaf map in turn,
 * each section led by its tag and a count, and closes with the end tag. The two share no state, so
 * a description filled in by hand can go straight to Write.
 */
#include "tools/BatchedMeshWriter.h"

#include <cstring>
#include <sstream>

namespace
{
// The tags of the stored form, as they stand in the file.
constexpr u32 kBatchedMagic = 0x44534D42; // "BMSD"
constexpr u32 kBatchedVersion = 1;
constexpr u32 kBatchTag = 0x48435442;    // "BTCH"
constexpr u32 kInstanceTag = 0x54534E49; // "INST"
constexpr u32 kIndexTag = 0x58444E49;    // "INDX"
constexpr u32 kLeafTag = 0x4641454C;     // "LEAF"
constexpr u32 kEndTag = 0x20444E45;      // "END "

// Shifts the bytes out lowest first, so the file is little-endian on any machine: 0x44534D42 is
// stored as 42 4D 53 44, which reads BMSD.
void PutBatchedU32(std::vector<u8>& out, u32 value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(u8(value >> (8 * i)));
}

void PutBatchedU16(std::vector<u8>& out, u16 value)
{
    out.push_back(u8(value));
    out.push_back(u8(value >> 8));
}

// A name is its byte count followed by its characters, with no terminating zero.
void PutBatchedName(std::vector<u8>& out, const std::string& name)
{
    PutBatchedU32(out, u32(name.size()));
    out.insert(out.end(), name.begin(), name.end());
}
} // namespace

// Adds to `out` without clearing it, and after a failure leaves there what the earlier lines gave,
// so start from an empty description.
bool BatchedMeshWriter::ParseText(const std::string& text, BatchedMeshDescription& out, std::string& error)
{
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    bool leafGiven = false;
    while (std::getline(lines, line))
    {
        ++number;
        std::istringstream in(line);
        std::string kind;
        if (!(in >> kind) || kind[0] == '#')
            continue;
        bool ok = true;
        if (kind == "batch")
        {
            BatchedMeshDescription::Batch batch;
            ok = bool(in >> batch.mesh >> batch.vertexCount >> batch.flags);
            for (std::string material; ok && in >> material;)
                batch.materials.push_back(material);
            batch.firstInstance = u32(out.instances.size());
            // The range is inclusive and each instance line moves its end: a batch begun after
            // three instances and then given two holds 3 and 4.
            batch.lastInstance = batch.firstInstance;
            out.batches.push_back(batch);
        }
        else if (kind == "instance" && !out.batches.empty())
        {
            BatchedMeshDescription::Instance instance;
            for (float& f : instance.bounds)
                ok = ok && bool(in >> f);
            for (unsigned index; ok && in >> index;)
                instance.indices.push_back(u16(index));
            instance.batch = u16(out.batches.size() - 1);
            // Taken before the push, while the size is still this instance's own index.
            out.batches.back().lastInstance = u32(out.instances.size());
            out.instances.push_back(instance);
        }
        else if (kind == "leaf")
        {
            leafGiven = true;
            for (unsigned slot; in >> slot;)
                out.leafMap.push_back(u16(slot));
        }
        else
            ok = false;
        if (!ok)
        {
            error = "line " + std::to_string(number) + ": cannot read '" + line + "'";
            return false;
        }
    }
    // The flag decides, not the size of the map: a bare leaf line keeps the map empty, while no
    // leaf line at all gives 0, 1, 2 and so on.
    if (!leafGiven)
        for (size_t i = 0; i < out.instances.size(); ++i)
            out.leafMap.push_back(u16(i));
    return true;
}

std::vector<u8> BatchedMeshWriter::Write(const BatchedMeshDescription& description)
{
    std::vector<u8> out;
    PutBatchedU32(out, kBatchedMagic);
    PutBatchedU32(out, kBatchedVersion);
    PutBatchedU32(out, kBatchTag);
    PutBatchedU32(out, u32(description.batches.size()));
    for (const BatchedMeshDescription::Batch& batch : description.batches)
    {
        PutBatchedU32(out, batch.firstInstance);
        PutBatchedU32(out, batch.lastInstance);
        PutBatchedU32(out, batch.vertexCount);
        PutBatchedU32(out, batch.flags);
        PutBatchedName(out, batch.mesh);
        PutBatchedU32(out, u32(batch.materials.size()));
        for (const std::string& material : batch.materials)
            PutBatchedName(out, material);
    }
    PutBatchedU32(out, kInstanceTag);
    PutBatchedU32(out, u32(description.instances.size()));
    u32 indexTotal = 0;
    // An instance record holds only the number of its indices. The indices follow in one shared
    // pool in the same instance order, so an instance's start is the sum of the counts before it:
    // after counts 3 and 6 the third instance starts at 9.
    for (const BatchedMeshDescription::Instance& instance : description.instances)
    {
        for (float f : instance.bounds)
        {
            u32 bits = 0;
            std::memcpy(&bits, &f, 4);
            PutBatchedU32(out, bits);
        }
        PutBatchedU16(out, instance.batch);
        PutBatchedU16(out, u16(instance.indices.size()));
        indexTotal += u32(instance.indices.size());
    }
    PutBatchedU32(out, kIndexTag);
    PutBatchedU32(out, indexTotal);
    for (const BatchedMeshDescription::Instance& instance : description.instances)
        for (u16 index : instance.indices)
            PutBatchedU16(out, index);
    PutBatchedU32(out, kLeafTag);
    PutBatchedU32(out, u32(description.leafMap.size()));
    for (u16 slot : description.leafMap)
        PutBatchedU16(out, slot);
    PutBatchedU32(out, kEndTag);
    return out;
}
