#pragma once

#include "core/Types.h"

#include <string>
#include <vector>

// Writes batched sets in the form render/BatchedMeshFile reads, from a description or its text:
//   batch MESH VERTEXCOUNT FLAGS MATERIAL...        starts a batch; its instances follow
//   instance MINX MINY MINZ MAXX MAXY MAXZ INDEX...  one instance of the last batch
//   leaf SLOT...                                     the leaf map (default: instance order)
// Blank lines and lines starting with '#' are skipped. Counts and ranges are written as given,
// so tests can make the broken files the reader must refuse.
struct BatchedMeshDescription
{
    struct Batch
    {
        std::string mesh;
        u32 firstInstance = 0;
        u32 lastInstance = 0;
        u32 vertexCount = 0;
        u32 flags = 0;
        std::vector<std::string> materials;
    };
    struct Instance
    {
        float bounds[6] = {};
        u16 batch = 0;
        std::vector<u16> indices;
    };
    std::vector<Batch> batches;
    std::vector<Instance> instances;
    std::vector<u16> leafMap;
};

namespace BatchedMeshWriter
{
// False with a message naming the line for a line it cannot read.
bool ParseText(const std::string& text, BatchedMeshDescription& out, std::string& error);
std::vector<u8> Write(const BatchedMeshDescription& description);
} // namespace BatchedMeshWriter
