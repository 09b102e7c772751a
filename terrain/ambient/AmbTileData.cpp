/*
 * Loads, writes and releases the ambient data of one terrain tile. Load reads plant kinds, scale
 * and tile handle, distinct meshes, grid cells and batches in that order, with tags between the
 * sections, and Write puts them out the same way. The distinct list has to come before the
 * batches, because a batch names its meshes by position in it. A failed Load leaves a partly
 * filled tile that ReleaseContents can still take apart. After loading, RequestMeshDependencies
 * can be polled until the meshes are ready.
 */
#include "terrain/ambient/AmbTileData.h"

#include "core/CriticalSection.h"
#include "core/Memory.h"
#include "reflection/CoreAttributeValues.h"
#include "resources/File.h"
#include "resources/MemFile.h"
#include "resources/Rs_InstanceMgr.h"
#include "terrain/TerrainAttributes.h"
#include "terrain/TerrainStream.h"
#include "terrain/ambient/AmbMeshBatch.h"

#include <atomic>
#include <new>

namespace
{
// Shared by all tiles. Stored with release and loaded with acquire order, so a thread that sees
// the function also sees what was written before it was installed.
std::atomic<AmbTileData::MeshDependencyRequest> s_meshDependencyRequest{nullptr};

// Fewest header bytes a record can take: a count larger than the bytes left allow is refused
// before any list is sized for it.
constexpr u64 kMeshDataMinimumBytes = 4 + 4 + 12 + 4;
constexpr u64 kReferenceMinimumBytes = 4;
constexpr u64 kBatchMinimumBytes = 4;

bool MeshLoaded(RsRef<Mesh> mesh)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (rows == nullptr || !mesh.IsValid())
        return false;
    // Lookup and test share one lock, and the row pointer does not outlive it. The answer
    // describes that moment and does not promise that the mesh stays loaded.
    ScopedLock hold(rows->GetLock());
    const Rs_Row* row = rows->GetRow(mesh.GetRow());
    return row != nullptr && row->HasRealInstance();
}

// Expects a valid handle: unlike MeshLoaded it does not test for one, and RequestMeshDependencies
// skips the others before calling.
void RequestDistinctMesh(RsRef<Mesh> mesh)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (rows == nullptr)
        return;
    if (const RsTypeDescriptor* descriptor = rows->GetDescriptor(mesh.GetRow()))
        (void)rows->Request(mesh.GetRow(), descriptor, 100, false, false, false);
}
} // namespace

#define QUILL_AMB_TILE_POSITION(member) QUILL_MEMBER_POSITION(AmbTileData, member)

// The grid, cells, batches and distinct meshes are not declared, so reflection does not see them.
void AmbTileData::DeclareAttributes(AttributeArray& list)
{
    AddWorldAttribute<Array<AmbMeshData>>(list, "MeshData", QUILL_AMB_TILE_POSITION(MeshData));
    AddWorldAttribute<vec3>(list, "TerrainScale", QUILL_AMB_TILE_POSITION(TerrainScale));
    AddWorldAttribute<RsRef<TileData>>(list, "TileData", QUILL_AMB_TILE_POSITION(TileData_));
}
#undef QUILL_AMB_TILE_POSITION
QUILL_RECORD_DEFINE(AmbTileData, &AmbTileData::DeclareAttributes)

AmbTileData* AmbTileData::Create()
{
    // The object is built in place in aligned memory and must end in Destroy, which runs the
    // destructor and returns the block to Memory. A plain delete would hand it to the wrong
    // allocator.
    void* memory = Memory::AllocAligned(sizeof(AmbTileData), 16, MemoryTag::AmbMesh);
    return memory ? new (memory) AmbTileData() : nullptr;
}

void AmbTileData::Destroy(AmbTileData* tile)
{
    if (tile == nullptr)
        return;
    tile->~AmbTileData();
    Memory::Free(tile);
}

AmbTileData::~AmbTileData()
{
    ReleaseContents();
}

void AmbTileData::ReleaseContents()
{
    for (AmbMeshBatch*& batch : batches)
    {
        if (batch == nullptr)
            continue;
        // The buffer goes back before the destructor runs, since destroying an AmbMeshBatch does
        // not return it.
        batch->Release();
        batch->~AmbMeshBatch();
        Memory::Free(batch);
        batch = nullptr;
    }
    batches.Free();
    cells.Free();
    gridWidth = gridHeight = 0;
    MeshData.Free();
    distinctMeshes.Free();
    loadCursor = nullptr;
}

bool AmbTileData::Load(File* header, File* data, TerrainRefNames& names, const char*& why)
{
    MemFile* block = dynamic_cast<MemFile*>(data);
    loadCursor = block ? block->GetData() : nullptr;
    TerrainReader in(header);

    u32 count = 0;
    if (!in.U32(count))
        return why = "short header", false;
    // A plant kind takes at least 24 bytes, so a count of 1000 is refused unless 24000 remain. The
    // constant's type makes the product 64-bit.
    if (count * kMeshDataMinimumBytes > in.Left())
        return why = "plant kinds past the end", false;
    MeshData.Resize(count, true);
    for (AmbMeshData& element : MeshData)
        if (!element.ReadBinary(in, names, why))
            return false;

    u32 tag = 0;
    if (!in.U32(tag) || tag != kTagMeshData)
        return why = "missing plant kind list tag", false;
    u32 tile = RsHandle::kNone;
    if (!in.F32(TerrainScale.x) || !in.F32(TerrainScale.y) || !in.F32(TerrainScale.z) ||
        !in.Ref(RsBuiltinType::TileData, names, tile))
        return why = "short header", false;
    TileData_ = RsRef<TileData>(RsHandle(tile));

    if (!in.U32(tag) || tag != kTagTile)
        return why = "missing tile tag", false;
    if (!in.U32(count))
        return why = "short header", false;
    if (count * kReferenceMinimumBytes > in.Left())
        return why = "distinct meshes past the end", false;
    distinctMeshes.Resize(count, true);
    for (RsRef<Mesh>& mesh : distinctMeshes)
    {
        u32 handle = RsHandle::kNone;
        if (!in.Ref(RsBuiltinType::Mesh, names, handle))
            return why = "bad mesh reference", false;
        mesh = RsRef<Mesh>(RsHandle(handle));
    }

    u32 batchCount = 0;
    if (!in.U32(gridWidth) || !in.U32(gridHeight) || !in.U32(batchCount))
        return why = "short header", false;
    const u64 cellCount = u64(gridWidth) * gridHeight;
    if (cellCount * 4 > in.Left())
        return why = "cells past the end", false;
    cells.Resize(u32(cellCount), true);
    // Values are kept as stored and not compared with the batch count, so code that looks up a
    // batch must check the index first.
    if (!in.Bytes(cells.Data(), cellCount * 4))
        return why = "short header", false;
    // Every batch record, even one that fails, takes at least its tag, and the closing tag follows.
    if ((u64(batchCount) + 1) * kBatchMinimumBytes > in.Left())
        return why = "batches past the end", false;
    batches.Resize(batchCount, true);
    // Nulled before the first batch is made: when Load stops half way, ReleaseContents skips the
    // slots it did not reach.
    for (AmbMeshBatch*& slot : batches)
        slot = nullptr;
    for (AmbMeshBatch*& slot : batches)
    {
        void* memory = Memory::AllocAligned(sizeof(AmbMeshBatch), 16, MemoryTag::AmbMesh);
        if (memory == nullptr)
            return why = "out of memory", false;
        slot = new (memory) AmbMeshBatch();
        const char* batchWhy = nullptr;
        // A Failed batch stays in its slot, so the batch numbers in the cells still match; its
        // reason is dropped.
        if (slot->Read(distinctMeshes, in, data, batchWhy) == AmbMeshBatch::ReadResult::Truncated)
            return why = batchWhy, false;
    }
    loadCursor = nullptr;
    if (!in.U32(tag) || tag != kTagEnd)
        return why = "missing end tag", false;
    return true;
}

bool AmbTileData::Write(File* header, File* data, u32 platform, TerrainRefNames& names) const
{
    TerrainWriter out(header, platform);
    TerrainWriter bulk(data, platform);
    out.U32(MeshData.Count());
    for (const AmbMeshData& element : MeshData)
        element.WriteBinary(out, names);
    out.U32(kTagMeshData);
    out.F32(TerrainScale.x);
    out.F32(TerrainScale.y);
    out.F32(TerrainScale.z);
    out.Ref(TileData_.GetWord(), names);

    // The stored list is not trusted: the batches name what they draw.
    Array<RsRef<Mesh>> distinct(MemoryTag::AmbMesh);
    // Position 0 stands for no mesh, so an entry's empty slot is found there. If the batches draw
    // B, A, B, the list becomes none, B, A and their records hold 1, 2, 1.
    distinct.Add(RsRef<Mesh>());
    for (const AmbMeshBatch* batch : batches)
        if (batch != nullptr)
            for (const AmbMeshBatchEntry& entry : batch->entries)
                for (u32 j = 0; j < entry.meshCount && j < 3; ++j)
                    if (distinct.Find(entry.meshes[j]) < 0)
                        distinct.Add(entry.meshes[j]);
    out.U32(kTagTile);
    out.U32(distinct.Count());
    for (RsRef<Mesh> mesh : distinct)
        out.Ref(mesh.GetWord(), names);

    out.U32(gridWidth);
    out.U32(gridHeight);
    out.U32(batches.Count());
    if (u64(gridWidth) * gridHeight != cells.Count())
        return false;
    for (s32 cell : cells)
        out.U32(u32(cell));
    // With no batches the loop below gives the data stream nothing; this puts four bytes in it.
    if (batches.Count() == 0)
        bulk.U32(kTagEnd);
    bool written = true;
    for (const AmbMeshBatch* batch : batches)
    {
        AmbMeshBatch empty;
        // The call stands before `&& written`, so later batches are still written after one fails.
        // A null slot goes out as an empty batch, which keeps the count and the cells' indices in
        // step; on loading, that record reads as Failed.
        written = (batch ? batch : &empty)->Write(distinct, out, bulk) && written;
    }
    out.U32(kTagEnd);
    return written && out.Ok() && bulk.Ok();
}

u32 AmbTileData::GetMemorySize(u32 platform) const
{
    // One batch of 100 instances gives 80 + 220 + 2400 = 2700 bytes on platform 0 and 1900 on the
    // others.
    const u32 perInstance = platform == 0 ? 24 : 16;
    u32 size = 80;
    for (const AmbMeshBatch* batch : batches)
        if (batch != nullptr)
            size += 220 + batch->instanceCount * perInstance;
    return size;
}

bool AmbTileData::RequestMeshDependencies() const
{
    const MeshDependencyRequest request = s_meshDependencyRequest.load(std::memory_order_acquire);
    // The loop has no early exit, so one call asks for whatever is still lacking, even after a
    // mesh that is late. A tile without valid meshes answers true at once.
    bool loaded = true;
    for (RsRef<Mesh> mesh : distinctMeshes)
    {
        if (!mesh.IsValid())
            continue;
        if (!MeshLoaded(mesh))
        {
            // What this mesh depends on is asked for by a later call, once the mesh itself is
            // loaded.
            RequestDistinctMesh(mesh);
            loaded = false;
        }
        else if (request != nullptr && !request(mesh.GetWord()))
            loaded = false;
    }
    return loaded;
}

void AmbTileData::SetMeshDependencyRequest(MeshDependencyRequest request)
{
    s_meshDependencyRequest.store(request, std::memory_order_release);
}
