/*
 * Loads and writes a header stream made of a start tag, a count, the entries, a vertex chunk and
 * an end tag, with the vertex bytes in a separate data file. Load must read these parts in exactly
 * that order, as each read starts where the last one ended. An instance comes from Create and goes
 * through Destroy, also after a failed Load, which can leave it partly filled. The rest sets up
 * the conversion parameters and declares the attribute lists.
 */
#include "terrain/InstanceVertexData.h"

#include "core/Memory.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TupleAttributeValue.h"
#include "reflection/TypedAttribute.h"
#include "render/RenderDevice.h"
#include "render/records/VertexBuffer.h"
#include "resources/File.h"
#include "terrain/TerrainStream.h"
#include "terrain/TerrainVertexChunk.h"

#include <cstring>
#include <new>

InstanceVertexData* InstanceVertexData::Create()
{
    // Aligned memory with the object constructed in place: it has to be undone by Destroy, not by
    // delete.
    void* memory = Memory::AllocAligned(sizeof(InstanceVertexData), 16, MemoryTag::Graphics);
    return memory ? new (memory) InstanceVertexData() : nullptr;
}

void InstanceVertexData::Destroy(InstanceVertexData* data)
{
    if (data == nullptr)
        return;
    // The buffer goes first, while the instance that holds its pointer still exists; the
    // destructor then runs before the memory is freed.
    RenderDevice::Get().DestroyVertexBuffer(data->VertexBuffer);
    data->~InstanceVertexData();
    Memory::Free(data);
}

bool InstanceVertexData::Load(File* header, File* data, const char*& why)
{
    TerrainReader in(header);
    u32 tag = 0;
    // The comma expression sets the reason and returns false in one statement.
    if (!in.U32(tag))
        return why = "short header", false;
    if (tag != kTagStart)
        return why = "missing start tag", false;
    u32 count = 0;
    if (!in.U32(count))
        return why = "short header", false;
    // Checked before Reserve, so a damaged count cannot ask for a huge table. The product is taken
    // in 64 bits: a count of 357913942 makes 4294967304 bytes, which 32 bits would cut to 8.
    if (u64(count) * kEntryBytes > in.Left())
        return why = "entries past the end", false;
    Entries.Reserve(count); // a table the heap refuses stops the process, as every such block does
    // The key's eight bytes as they stand and the value in the stream's order: a header in memory
    // is read in place in one step, any other entry by entry.
    if (const u8* table = TerrainReader::TakeInPlace(header, u64(count) * kEntryBytes))
    {
        for (u32 i = 0; i < count; ++i, table += kEntryBytes)
        {
            Pair<s32> key;
            u32 value = 0;
            // Copied bytewise, since the table may start at an address that is not aligned for an
            // integer.
            std::memcpy(&key.first, table, 4);
            std::memcpy(&key.second, table + 4, 4);
            std::memcpy(&value, table + 8, 4);
            Entries.Set(key, value);
        }
    }
    else
    {
        for (u32 i = 0; i < count; ++i)
        {
            Pair<s32> key;
            u32 value = 0;
            if (!in.Bytes(&key.first, 4) || !in.Bytes(&key.second, 4) || !in.U32(value))
                return why = "short entry", false;
            Entries.Set(key, value);
        }
    }
    TerrainVertexChunk chunk;
    if (!chunk.Read(in, data, why))
        return false;
    // A borrowed address within the data block; Destroy does not free it.
    DataStart = chunk.vertices;
    // The buffer is made before the end tag is checked, so a failure below still leaves one for
    // Destroy to give back.
    VertexBuffer = chunk.CreateBuffer(MemoryTag::Mesh);
    if (VertexBuffer == nullptr)
        return why = "the device refused the buffer", false;
    if (!in.U32(tag))
        return why = "short header", false;
    if (tag != kTagEnd)
        return why = "missing end tag", false;
    return true;
}

bool InstanceVertexData::Write(File* header, File* data, u32 platform) const
{
    TerrainWriter out(header, platform);
    TerrainWriter bulk(data, platform);
    out.U32(kTagStart);
    out.U32(Entries.Count());
    for (const auto& entry : Entries)
    {
        out.U32(u32(entry.key.first));
        out.U32(u32(entry.key.second));
        out.U32(entry.value);
    }
    // Without a buffer the chunk is skipped but the end tag is still written; the result is then
    // false. Stream errors are not tested after each write but once, at the end.
    const bool written = VertexBuffer != nullptr && TerrainVertexChunk::Write(*VertexBuffer, out, bulk);
    out.U32(kTagEnd);
    return written && out.Ok() && bulk.Ok();
}

u32 InstanceVertexData::GetMemorySize() const
{
    // Counts the buffer alone; the Entries table is not included.
    return TerrainVertexChunk::Footprint(VertexBuffer);
}

InstanceVertexDataRsMgr::MungeParams::MungeParams()
{
    // One row for each sample tolerance, first and second: row 0 gives 0.00015 and 1/35, about
    // 0.0286.
    static constexpr float kTolerances[kToleranceCount][2] = {
        {0.00015f, 1.0f / 35.0f}, {0.00035f, 1.0f / 35.0f}, {0.00045f, 1.0f / 35.0f},
        {0.00055f, 1.0f / 30.0f}, {0.00055f, 1.0f / 30.0f}};
    for (u32 i = 0; i < kToleranceCount; ++i)
    {
        SampleTolerances[i].first = kTolerances[i][0];
        SampleTolerances[i].second = kTolerances[i][1];
    }
    // A member of the base class, so it can only be set in the body.
    Compression = true;
}

void InstanceVertexDataRsMgr::MungeParams::DeclareAttributes(AttributeArray& list)
{
    // The whole array is one attribute, whose element count has to match the member's.
    list.Add(new ArrayAttribute<Tuple<float, float>>(
        "SampleTolerances", false, QUILL_MEMBER_POSITION(InstanceVertexDataRsMgr::MungeParams, SampleTolerances),
        kToleranceCount));
}

QUILL_RTTI_DEFINE(InstanceVertexDataRsMgr::MungeParams, RsMungeParams, MemoryTag::Object,
                  RTTICreate<InstanceVertexDataRsMgr::MungeParams>,
                  &InstanceVertexDataRsMgr::MungeParams::DeclareAttributes, nullptr)

void BakedLightingConfig::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<RsRef<Blob>>("MueObjects", false, QUILL_MEMBER_POSITION(BakedLightingConfig, MueObjects)));
    list.Add(new ReferenceAttribute<float>("IntensityScale", false,
                                           QUILL_MEMBER_POSITION(BakedLightingConfig, IntensityScale)));
    list.Add(new ReferenceAttribute<float>("IntensityPower", false,
                                           QUILL_MEMBER_POSITION(BakedLightingConfig, IntensityPower)));
}
QUILL_RECORD_DEFINE(BakedLightingConfig, &BakedLightingConfig::DeclareAttributes)
