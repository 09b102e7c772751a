/*
 * Describes one plant kind of a tile in two ways: as reflected attributes and as a tagged binary
 * record. The record holds the definition, the texture name and the density values, then per used
 * slot a mesh with its instance and index lists. ReadBinary and WriteBinary have to keep the same
 * field order. The two lists are not declared as attributes, so the binary form alone carries
 * them. A failed read leaves the element partly filled.
 */
#include "terrain/ambient/AmbMeshData.h"

#include "reflection/CoreAttributeValues.h"
#include "resources/File.h"
#include "terrain/TerrainAttributes.h"
#include "terrain/TerrainStream.h"

#include <cstring>

#define QUILL_AMB_DATA_POSITION(member) QUILL_MEMBER_POSITION(AmbMeshData, member)

void AmbMeshData::DeclareAttributes(AttributeArray& list)
{
    AddWorldAttribute<RsRef<AmbMeshDefinition>>(list, "Definition", QUILL_AMB_DATA_POSITION(Definition));
    AddWorldAttribute<RsRef<Texture>>(list, "DensityTexture", QUILL_AMB_DATA_POSITION(DensityTexture))
        ->ClearFlags(0x10);
    AddWorldAttribute<u32>(list, "DensityChannel", QUILL_AMB_DATA_POSITION(DensityChannel));
    AddWorldAttribute<float>(list, "DensityScale", QUILL_AMB_DATA_POSITION(DensityScale))
        ->SetDescription("Scale value for the density in the AmbMeshDefinition");
    list.Add(new ReferenceAttribute<u32>("_NumMesh", true, QUILL_AMB_DATA_POSITION(NumMesh)));
    // Reaches the attribute just added as the last in the list, so nothing may be added between
    // these two lines.
    list[list.Count() - 1]->ClearFlags(0x2);
    AddTerrainArray<RsRef<Mesh>>(list, "_Meshes", QUILL_AMB_DATA_POSITION(Meshes), kMaxMeshes, true)->ClearFlags(0x2);
    AddTerrainArray<bool>(list, "_HasWindResponse", QUILL_AMB_DATA_POSITION(HasWindResponse), kMaxMeshes, true)
        ->ClearFlags(0x2);
}
#undef QUILL_AMB_DATA_POSITION
QUILL_RECORD_DEFINE(AmbMeshData, &AmbMeshData::DeclareAttributes)

AmbMeshData::AmbMeshData()
    : instances{Array<AmbMeshInstance>(MemoryTag::AmbMesh), Array<AmbMeshInstance>(MemoryTag::AmbMesh),
                Array<AmbMeshInstance>(MemoryTag::AmbMesh)},
      indices{Array<u16>(MemoryTag::AmbMesh), Array<u16>(MemoryTag::AmbMesh), Array<u16>(MemoryTag::AmbMesh)}
{
}

bool AmbMeshData::ReadBinary(TerrainReader& in, TerrainRefNames& names, const char*& why)
{
    u32 handle = RsHandle::kNone;
    if (!in.Ref(RsBuiltinType::AmbMeshDefinition, names, handle))
        return why = "bad definition reference", false;
    Definition = RsRef<AmbMeshDefinition>(RsHandle(handle));
    char textureName[TerrainReader::kMaxRefName];
    // Read although it is dropped: the name takes up bytes before the density channel, and leaving
    // out the call would shift the fields after it.
    if (!in.RefName(textureName))
        return why = "bad density texture name", false;
    DensityTexture = RsRef<Texture>();
    if (!in.U32(DensityChannel) || !in.F32(DensityScale) || !in.U32(NumMesh))
        return why = "short plant kind", false;
    // Checked before the loop, because the slot number indexes arrays of three.
    if (NumMesh > kMaxMeshes)
        return why = "more than three meshes in a plant kind", false;
    for (u32 slot = 0; slot < NumMesh; ++slot)
    {
        u32 tag = 0;
        if (!in.U32(tag) || tag != kTagMesh)
            return why = "missing mesh tag", false;
        if (!in.Ref(RsBuiltinType::Mesh, names, handle))
            return why = "bad mesh reference", false;
        Meshes[slot] = RsRef<Mesh>(RsHandle(handle));
        u8 wind = 0;
        u32 count = 0;
        if (!in.U8(wind) || !in.U32(count))
            return why = "short mesh record", false;
        HasWindResponse[slot] = wind != 0;
        // Tested before Resize, so a damaged count cannot cause a huge allocation: 1000 instances
        // of 48 bytes need 48000 bytes left. In 32 bits, 100000000 instances would wrap from
        // 4800000000 to 505032704.
        if (u64(count) * sizeof(AmbMeshInstance) > in.Left())
            return why = "instances past the end", false;
        instances[slot].Resize(count, true);
        // `count` is used and then overwritten: the instance bytes are read first, and after that
        // U32 puts the number of indices into it. With the calls swapped, the index count would be
        // read out of instance data.
        if (!in.Bytes(instances[slot].Data(), u64(count) * sizeof(AmbMeshInstance)) || !in.U32(count))
            return why = "short mesh record", false;
        if (u64(count) * 2 > in.Left())
            return why = "indices past the end", false;
        indices[slot].Resize(count, true);
        if (!in.Bytes(indices[slot].Data(), u64(count) * 2))
            return why = "short mesh record", false;
    }
    u32 tag = 0;
    // A kind with no meshes comes straight here from the count.
    if (!in.U32(tag) || tag != kTagElement)
        return why = "missing plant kind end tag", false;
    return true;
}

void AmbMeshData::WriteBinary(TerrainWriter& out, TerrainRefNames& names) const
{
    out.Ref(Definition.GetWord(), names);
    const char* texture = DensityTexture.IsValid() ? names.NameOf(DensityTexture.GetWord()) : nullptr;
    out.Text(texture);
    out.U32(DensityChannel);
    out.F32(DensityScale);
    // NumMesh is a reflected value and may hold more than ReadBinary accepts. Writing 5 as 3 keeps
    // the loop inside the arrays and the stored count within the limit.
    const u32 used = NumMesh < kMaxMeshes ? NumMesh : kMaxMeshes;
    out.U32(used);
    for (u32 slot = 0; slot < used; ++slot)
    {
        out.U32(kTagMesh);
        out.Ref(Meshes[slot].GetWord(), names);
        out.U8(HasWindResponse[slot] ? 1 : 0);
        out.U32(instances[slot].Count());
        // Goes out word by word and not as one block, so the writer can put each word in the
        // target platform's byte order.
        for (const AmbMeshInstance& instance : instances[slot])
            for (u32 word : instance.words)
                out.U32(word);
        out.U32(indices[slot].Count());
        for (u16 index : indices[slot])
            out.U16(index);
    }
    out.U32(kTagElement);
}
