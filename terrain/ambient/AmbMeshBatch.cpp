/*
 * Reads and writes the stored draw batch of one grid cell and makes its vertex buffer. Two streams
 * advance side by side: `in` carries tags, bounds, entries and the vertex description, while the
 * vertex bytes come from `data` in batch order. After Ok or Failed the caller goes on to the next
 * record; Truncated ends the tile's load, also when the cause is the device and not the stream.
 * Release has to run before a batch is destroyed, since the struct has no destructor that returns
 * the buffer.
 */
#include "terrain/ambient/AmbMeshBatch.h"

#include "render/RenderDevice.h"
#include "render/records/VertexBuffer.h"
#include "render/records/VertexFormats.h"
#include "resources/Rs_InstanceMgr.h"
#include "terrain/TerrainStream.h"
#include "terrain/TerrainVertexChunk.h"

namespace
{
// Asks for a mesh at priority 100 when a resource system runs and the handle names one of its rows.
void RequestAmbMesh(RsRef<Mesh> mesh)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (rows == nullptr || !mesh.IsValid())
        return;
    if (const RsTypeDescriptor* descriptor = rows->GetDescriptor(mesh.GetRow()))
        (void)rows->Request(mesh.GetRow(), descriptor, 100, false, false, false);
}

s32 DistinctIndexOf(const Array<RsRef<Mesh>>& distinct, RsRef<Mesh> mesh)
{
    for (u32 i = 0; i < distinct.Count(); ++i)
        if (distinct[i] == mesh)
            return s32(i);
    // Stored as 0xFFFFFFFF, which Read finds outside the list, so the slot gets no mesh and the
    // entry becomes undrawable.
    return -1;
}

// Two bytes of presence, one of mesh count and four floats; the 14 bytes per mesh come on top. Ten
// entries thus need at least 190 bytes left before the list is sized.
constexpr u64 kEntryMinimumBytes = 2 + 1 + 16;
} // namespace

AmbMeshBatch::ReadResult AmbMeshBatch::Read(const Array<RsRef<Mesh>>& distinctMeshes, TerrainReader& in, File* data,
                                            const char*& why)
{
    u32 tag = 0;
    if (!in.U32(tag))
        return why = "short batch", ReadResult::Truncated;
    if (tag != kTagBatch)
        return why = "missing batch tag", ReadResult::Failed;
    if (!in.F32(verticalExtent) || !in.F32(min[0]) || !in.F32(min[1]) || !in.F32(min[2]) || !in.F32(max[0]) ||
        !in.F32(max[1]) || !in.F32(max[2]))
        return why = "short batch", ReadResult::Truncated;
    if (!in.Bytes(&instanceCount, 2) || !in.Bytes(&entryCount, 2))
        return why = "short batch", ReadResult::Truncated;
    if (entryCount * kEntryMinimumBytes > in.Left())
        return why = "batch entries past the end", ReadResult::Truncated;
    entries.Resize(entryCount, true);
    for (AmbMeshBatchEntry& entry : entries)
    {
        if (!in.Bytes(&entry.present, 2) || !in.U8(entry.meshCount) || !in.F32(entry.drawDistance) ||
            !in.F32(entry.fadeRange) || !in.F32(entry.rangePair[0]) || !in.F32(entry.rangePair[1]))
            return why = "short batch entry", ReadResult::Truncated;
        entry.drawable = entry.meshCount <= 3;
        for (u32 j = 0; j < entry.meshCount; ++j)
        {
            // Meshes past the three slots are read over: the entry is kept, undrawable.
            u16 instances = 0;
            float parameters[2] = {};
            u32 index = 0;
            if (!in.Bytes(&instances, 2) || !in.F32(parameters[0]) || !in.F32(parameters[1]) || !in.U32(index))
                return why = "short batch entry", ReadResult::Truncated;
            // Once false the flag stays false: a bad index in one mesh record, kept or read over,
            // turns the whole entry off.
            entry.drawable &= index < distinctMeshes.Count();
            if (j >= 3)
                continue;
            entry.instanceCounts[j] = instances;
            entry.meshParameters[j][0] = parameters[0];
            entry.meshParameters[j][1] = parameters[1];
            entry.meshes[j] = index < distinctMeshes.Count() ? distinctMeshes[index] : RsRef<Mesh>();
            RequestAmbMesh(entry.meshes[j]);
        }
    }

    // For a batch stored without a buffer this takes the end tag instead. That finishes the record
    // exactly, so after Failed the caller stands at the next batch.
    if (!in.U32(tag))
        return why = "short batch", ReadResult::Truncated;
    if (tag != kVertexChunkTag)
        return why = "batch without a vertex buffer", ReadResult::Failed;
    u32 vertexCount = 0;
    u8 kind = 0;
    u8 vertexType = 0;
    if (!in.U32(vertexCount) || !in.U8(kind) || !in.U8(vertexType))
        return why = "short vertex chunk", ReadResult::Truncated;
    const VertexLayout* layout = VertexFormats::Get(vertexType);
    const u32 stride = layout ? layout->Size() : 0;
    // Without a stride the byte count is unknown, and with it where the next batch's vertices
    // start in `data`, so this ends the load of the tile and not just of the batch.
    if (stride == 0)
        return why = "unknown vertex type", ReadResult::Truncated;
    // Multiplied in 64 bits so that a large count cannot wrap to a small one. With 1000 vertices
    // of 24 bytes the block must still hold 24000.
    const u8* vertices = TerrainReader::TakeInPlace(data, u64(vertexCount) * stride);
    if (vertices == nullptr)
        return why = "vertices past the data block", ReadResult::Truncated;
    RenderDevice& device = RenderDevice::Get();
    if (!device.HasManager())
        return why = "no graphics manager", ReadResult::Truncated;
    VertexBufferDescription description;
    description.vertexType = vertexType;
    description.count = vertexCount;
    description.kind = kind;
    description.data = vertices;
    vertexBuffer = device.CreateVertexBuffer(MemoryTag::AmbMesh, description);
    if (vertexBuffer && !vertexBuffer->HasDeviceBuffer())
        device.DestroyVertexBuffer(vertexBuffer);
    if (vertexBuffer == nullptr)
        return why = "the device refused a buffer", ReadResult::Truncated;
    if (!in.U32(tag))
        return why = "short batch", ReadResult::Truncated;
    // The buffer exists by now, so a batch that fails on its end tag keeps it until Release.
    if (tag != kTagEnd)
        return why = "missing batch end tag", ReadResult::Failed;
    return ReadResult::Ok;
}

bool AmbMeshBatch::Write(const Array<RsRef<Mesh>>& distinctMeshes, TerrainWriter& out, TerrainWriter& bulk) const
{
    out.U32(kTagBatch);
    for (float value : {verticalExtent, min[0], min[1], min[2], max[0], max[1], max[2]})
        out.F32(value);
    out.U16(instanceCount);
    // Taken from the list and not from entryCount, so the number stored follows the entries
    // written below.
    out.U16(u16(entries.Count()));
    for (const AmbMeshBatchEntry& entry : entries)
    {
        out.U16(entry.present);
        // Bounds the loop below to the three slots: a count of 5 is written as 3, with three mesh
        // records.
        const u8 meshCount = entry.meshCount < 3 ? entry.meshCount : 3;
        out.U8(meshCount);
        for (float value : {entry.drawDistance, entry.fadeRange, entry.rangePair[0], entry.rangePair[1]})
            out.F32(value);
        for (u32 j = 0; j < meshCount; ++j)
        {
            out.U16(entry.instanceCounts[j]);
            out.F32(entry.meshParameters[j][0]);
            out.F32(entry.meshParameters[j][1]);
            out.U32(u32(DistinctIndexOf(distinctMeshes, entry.meshes[j])));
        }
    }
    // A batch without a buffer gets no chunk and goes straight to its end tag. With no entries
    // either, it takes 40 bytes: two tags, seven floats and two 16-bit counts.
    if (vertexBuffer && vertexBuffer->bufferObject && !TerrainVertexChunk::Write(*vertexBuffer, out, bulk))
        return false;
    out.U32(kTagEnd);
    return true;
}

void AmbMeshBatch::Release()
{
    RenderDevice::Get().DestroyVertexBuffer(vertexBuffer);
    entries.Free();
}
