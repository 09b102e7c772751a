// Feeds arbitrary bytes to the batched mesh reader: whatever the bytes, the read ends, stays inside
// them, answers a file or a refusal, and leaks nothing. A file that reads has every index within its
// batch's vertices and every leaf naming an instance.

#include "render/BatchedMeshFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    BatchedMeshFile file;
    if (!file.Read(data, size, "Fuzz.BatchedMesh"))
        return 0;
    for (u32 i = 0; i < file.InstanceCount(); ++i)
    {
        const BatchedMeshFile::Instance& instance = file.GetInstance(i);
        for (u32 k = 0; k < instance.indexCount; ++k)
            if (file.Indices()[instance.firstIndex + k] >= file.GetBatch(instance.batch).vertexCount)
                std::abort();
    }
    for (u32 i = 0; i < file.LeafCount(); ++i)
        if (file.LeafMap()[i] >= file.InstanceCount())
            std::abort();
    return 0;
}
