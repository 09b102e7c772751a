/*
 * Loads, saves and releases the render data of one terrain tile and finds nodes in its quadtree.
 * The stream holds a header, three map references, the blend records, the nodes level by level
 * from the root and the border samples; Read and Write must keep the same field order. Read checks
 * each count against the bytes left before it allocates, and stores each block in the object at
 * once, so that Destroy can release a half-read tile.
 */
#include "terrain/RndTileData.h"

#include "core/Memory.h"
#include "core/Quat.h"
#include "reflection/CoreAttributeValues.h"
#include "terrain/TerrainAttributes.h"
#include "terrain/TerrainMaterial.h"
#include "terrain/TerrainStream.h"

#include <new>

namespace
{
// A blend record with the shortest name: length word and its zero, extent, flag and rotation.
constexpr u64 kMinBlendRecordSize = 5 + 4 + 1 + 12;
// Six 32-bit words. The array is allocated by this size but indexed as RndTileNode, so the two
// must agree.
constexpr u32 kNodeSize = 24;

void* AllocTerrainBlock(u64 size)
{
    if (size > u64(0xFFFFFFFFu))
        return nullptr;
    // An empty array still gets one byte, so a null result means failure and not zero size.
    return Memory::AllocAligned(size_t(size ? size : 1), 16, MemoryTag::Terrain);
}
} // namespace

u64 QuadtreeNodeCount(u32 levelCount)
{
    u64 count = 0;
    u64 level = 1;
    // Levels hold 1, 4, 16 and so on, so three levels make 21 nodes. Stopping at 32 levels keeps
    // the sum within 64 bits.
    for (u32 i = 0; i < levelCount && i < 32; ++i)
    {
        count += level;
        level *= 4;
    }
    return count;
}

const RndTileNode* RndTileData::FindNode(u32 depth, u32 index) const
{
    if (Nodes == nullptr || Nodes->nodes == nullptr || depth >= LevelCount)
        return nullptr;
    // Depth 2 accepts the indices 0 to 15.
    if (u64(index) >= (u64(1) << (2 * depth)))
        return nullptr;
    // The levels lie one after another, so the nodes above come first: depth 2, index 3 is entry 5
    // + 3 = 8.
    return &Nodes->nodes[QuadtreeNodeCount(depth) + index];
}

RndTileData* RndTileData::Create()
{
    void* memory = Memory::AllocAligned(sizeof(RndTileData), 16, MemoryTag::Terrain);
    return memory ? new (memory) RndTileData() : nullptr;
}

void RndTileData::Destroy(RndTileData* data)
{
    if (data == nullptr)
        return;
    // Nodes is still null when Read fails early. The array goes before the table that points to
    // it.
    if (data->Nodes)
    {
        Memory::SafeFree(data->Nodes->nodes);
        Memory::Free(data->Nodes);
    }
    Memory::SafeFree(data->Blends);
    Memory::SafeFree(data->BorderSamples.block);
    data->~RndTileData();
    Memory::Free(data);
}

RndTileData* RndTileData::Read(File* file, TerrainRefNames& names, const char*& why)
{
    // Set in advance because the fail helper does not exist until the object does.
    why = "out of memory";
    RndTileData* data = Create();
    if (data == nullptr)
        return nullptr;
    auto fail = [&](const char* reason) -> RndTileData* {
        why = reason;
        Destroy(data);
        return nullptr;
    };

    TerrainReader in(file);
    u32 byteOrder = 0;
    if (!in.U32(byteOrder) || !in.U32(data->LevelCount) || !in.F32(data->BlendTexelRatio))
        return fail("short header");
    if (data->LevelCount > kMaxLevelCount)
        return fail("too many quadtree levels");
    if (!in.Ref(RsBuiltinType::Texture, names, data->CombinedBlend) ||
        !in.Ref(RsBuiltinType::Texture, names, data->Occlusion) || !in.Ref(RsBuiltinType::Texture, names, data->Macro))
        return fail("bad map reference");

    u32 blendCount = 0;
    if (!in.U32(blendCount))
        return fail("short header");
    // The smallest record takes 22 bytes, so 1000 blends need at least 22000 left. A corrupt count
    // is thus refused before any memory is taken for it.
    if (u64(blendCount) * kMinBlendRecordSize > in.Left())
        return fail("blend count past the data");
    if (blendCount != 0)
    {
        void* blends = AllocTerrainBlock(u64(blendCount) * sizeof(TerrainBlendData));
        if (blends == nullptr)
            return fail("out of memory");
        data->Blends = static_cast<TerrainBlendData*>(blends);
        for (u32 i = 0; i < blendCount; ++i)
            new (&data->Blends[i]) TerrainBlendData();
        // Set only after the records are constructed.
        data->BlendCount = blendCount;
    }
    for (u32 i = 0; i < blendCount; ++i)
    {
        TerrainBlendData& blend = data->Blends[i];
        u8 autoProject = 0;
        u32 material = RsHandle::kNone;
        if (!in.Ref(RsBuiltinType::TerrainMaterial, names, material) || !in.F32(blend.DiffuseExtent) ||
            !in.U8(autoProject) || !in.F32(blend.Rotation.x) || !in.F32(blend.Rotation.y) ||
            !in.F32(blend.Rotation.z))
            return fail("short blend record");
        blend.Material2 = RsRef<TerrainMaterial>(RsHandle(material));
        blend.AutoProject = autoProject != 0;
        // The stream carries only the angles; the matrix is rebuilt here.
        blend.rotationMatrix = Euler::ToMatrix(Euler(blend.Rotation.x, blend.Rotation.y, blend.Rotation.z));
    }

    const u64 nodeCount = QuadtreeNodeCount(data->LevelCount);
    // Three levels, for example, need 21 * 24 = 504 bytes.
    if (nodeCount * kNodeSize > in.Left())
        return fail("node count past the data");
    void* table = Memory::AllocAligned(sizeof(RndTileNodeTable), 16, MemoryTag::Terrain);
    if (table == nullptr)
        return fail("out of memory");
    data->Nodes = new (table) RndTileNodeTable();
    data->Nodes->levelCount = data->LevelCount;
    data->Nodes->nodes = static_cast<RndTileNode*>(AllocTerrainBlock(nodeCount * kNodeSize));
    if (data->Nodes->nodes == nullptr)
        return fail("out of memory");
    for (u64 i = 0; i < nodeCount; ++i)
        for (u32& word : data->Nodes->nodes[i].words)
            if (!in.U32(word))
                return fail("short node array");

    // The tag sits between the nodes and the border samples, so a read that is out of step is
    // stopped here.
    u32 tag = 0;
    if (!in.U32(tag) || tag != kBorderTag)
        return fail("missing border tag");
    u32 side = 0;
    if (!in.U32(side))
        return fail("short border header");
    const u64 sampleCount = TileBorderSamples::BlockCount(side);
    if (sampleCount * 2 > in.Left())
        return fail("border samples past the data");
    u16* block = static_cast<u16*>(AllocTerrainBlock(sampleCount * 2));
    if (block == nullptr)
        return fail("out of memory");
    // Attached before it is filled, so after a short read the block is still freed through
    // Destroy.
    data->BorderSamples.Attach(block, side);
    if (!in.Bytes(block, sampleCount * 2))
        return fail("short border samples");
    why = nullptr;
    return data;
}

bool RndTileData::Write(File* file, u32 platform, TerrainRefNames& names) const
{
    if (Nodes == nullptr)
        return false;
    TerrainWriter out(file, platform);
    out.U32(kByteOrderWord);
    out.U32(LevelCount);
    out.F32(BlendTexelRatio);
    out.Ref(CombinedBlend, names);
    out.Ref(Occlusion, names);
    out.Ref(Macro, names);
    out.U32(BlendCount);
    for (u32 i = 0; i < BlendCount; ++i)
    {
        const TerrainBlendData& blend = Blends[i];
        out.Ref(blend.Material2.GetWord(), names);
        out.F32(blend.DiffuseExtent);
        out.U8(blend.AutoProject ? 1 : 0);
        out.F32(blend.Rotation.x);
        out.F32(blend.Rotation.y);
        out.F32(blend.Rotation.z);
    }
    const u64 nodeCount = QuadtreeNodeCount(LevelCount);
    for (u64 i = 0; i < nodeCount && Nodes->nodes; ++i)
        for (u32 word : Nodes->nodes[i].words)
            out.U32(word);
    out.U32(kBorderTag);
    out.U32(BorderSamples.side);
    const u64 sampleCount = BorderSamples.block ? TileBorderSamples::BlockCount(BorderSamples.side) : 0;
    for (u64 i = 0; i < sampleCount; ++i)
        out.U16(BorderSamples.block[i]);
    // The single writes above are not checked; this answers for the whole stream.
    return out.Ok();
}

u32 RndTileData::MemoryFootprint() const
{
    const u64 nodes = QuadtreeNodeCount(LevelCount);
    // Computed, not measured: 3 levels, 4 blends and a side of 33 give (21 * 10 + 99) * 4 + 94 =
    // 1330. The sum is formed in 64 bits and cut to 32 at the end.
    return u32((nodes * (u64(BlendCount) + 6) + 3 * u64(BorderSamples.side)) * 4 + 94);
}

#define QUILL_BLEND_POSITION(member) QUILL_MEMBER_POSITION(TerrainBlendData, member)
// rotationMatrix is left out, as it derives from Rotation. Read leaves BlendTexture and MaterialId
// as constructed.
void TerrainBlendData::DeclareAttributes(AttributeArray& list)
{
    AddWorldAttribute<RsRef<TerrainMaterial>>(list, "Material2", QUILL_BLEND_POSITION(Material2));
    AddWorldAttribute<RsRef<Texture>>(list, "BlendTexture", QUILL_BLEND_POSITION(BlendTexture));
    AddWorldAttribute<float>(list, "DiffuseExtent", QUILL_BLEND_POSITION(DiffuseExtent));
    AddWorldAttribute<bool>(list, "AutoProject", QUILL_BLEND_POSITION(AutoProject));
    AddWorldAttribute<u32>(list, "MaterialId", QUILL_BLEND_POSITION(MaterialId));
    AddWorldAttribute<vec3>(list, "Rotation", QUILL_BLEND_POSITION(Rotation));
}
#undef QUILL_BLEND_POSITION
QUILL_RECORD_DEFINE(TerrainBlendData, &TerrainBlendData::DeclareAttributes)
