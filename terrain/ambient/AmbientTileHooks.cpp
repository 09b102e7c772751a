/*
 * Connects the ambient window to the tile data through a set of plain functions. Hold counts the
 * users of a tile and requests it, Resolve turns the handle into data once the tile and its meshes
 * are ready, and FindCell, Kind and Instances read from that pointer. The last Hold(handle, false)
 * gives back what Resolve acquired. s_heldLock guards the table of held tiles; the row manager's
 * lock is taken inside it, so code that needs both must keep that order.
 */
#include "terrain/ambient/AmbientTileHooks.h"

#include "core/Array.h"
#include "core/CriticalSection.h"
#include "render/AmbientMeshResources.h"
#include "render/AmbientWindow.h"
#include "render/SceneChangeQueue.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"
#include "terrain/ambient/AmbMeshBatch.h"
#include "terrain/ambient/AmbTileData.h"
#include "world/TileData.h"

#include <cstring>
#include <new>

namespace
{
constexpr u32 kAmbientDataPriority = 100;

// A tile's data while the window holds it: acquired once loaded, its distinct meshes referenced
// from then on so they stay resident with it.
struct HeldTileData
{
    u32 handle = 0;
    u32 holders = 0;
    // Null until Resolve acquires the tile; once set, it also means that the mesh references are
    // due to be taken back.
    AmbTileData* data = nullptr;
};

CriticalSection s_heldLock;
Array<HeldTileData> s_held{MemoryTag::AmbMesh};

RsTypeDescriptor* AmbientType()
{
    return &Rs_BuiltinType(RsBuiltinType::AmbTileData);
}

// Call with s_heldLock held. The pointer leads into the array, so it must not be used after an Add
// or RemoveAt.
HeldTileData* FindHeld(u32 handle)
{
    for (HeldTileData& held : s_held)
        if (held.handle == handle)
            return &held;
    return nullptr;
}

// Adds or takes back one reference per valid distinct mesh. The +1 and -1 calls balance because
// the list does not change after loading.
void ReferenceMeshes(Rs_InstanceMgr& rows, const AmbTileData& data, s32 delta)
{
    ScopedLock lock(rows.GetLock());
    for (RsRef<Mesh> mesh : data.distinctMeshes)
        if (mesh.IsValid())
        {
            const u32 word = mesh.GetWord();
            (void)rows.AddRefRows(&word, 1, delta);
        }
}

bool Describe(const vec3& position, const u8* description, AmbientTileInfo& out)
{
    // The description is the tile's TileData record, copied as it is into the scene's tile entry.
    alignas(TileData) unsigned char copy[sizeof(TileData)];
    // The local copy has the alignment TileData needs, which the raw bytes need not have.
    // `description` must supply sizeof(TileData) bytes.
    std::memcpy(copy, description, sizeof(TileData));
    const TileData& tile = *std::launder(reinterpret_cast<const TileData*>(copy));
    out.origin = position;
    out.extent = tile.Scale;
    out.dataHandle = tile.AmbTileData_.GetWord();
    return true;
}

void Hold(u32 handle, bool on)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    ScopedLock lock(s_heldLock);
    HeldTileData* held = FindHeld(handle);
    // For on, on, off, off the count runs 1, 2, 1, 0: the first call requests the tile and the
    // last one lets it go.
    if (on)
    {
        if (held)
        {
            ++held->holders;
            return;
        }
        s_held.Add(HeldTileData{handle, 1, nullptr});
        if (rows)
            (void)rows->Request(RsHandleWord::ToRow(handle), AmbientType(), kAmbientDataPriority, false, false, false);
        return;
    }
    if (!held || --held->holders != 0)
        return;
    // A tile dropped before Resolve acquired it has nothing to return. Otherwise the meshes go
    // first, since their list is part of the data that Release gives up.
    if (held->data && rows)
    {
        ReferenceMeshes(*rows, *held->data, -1);
        rows->Release(RsHandleWord::ToRow(handle), AmbientType());
    }
    s_held.RemoveAt(u32(held - s_held.Data()));
    if (s_held.Count() == 0)
        s_held.Free(); // nothing of the window's outlives the level
    if (rows)
        RsHandleWord::UnloadIfUnused(handle, AmbientType());
}

const void* Resolve(u32 handle)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!rows)
        return nullptr;
    AmbTileData* data = nullptr;
    {
        ScopedLock lock(s_heldLock);
        HeldTileData* held = FindHeld(handle);
        // Without a holder there is no entry to record the acquire in, and so no later Hold that
        // would release it.
        if (!held)
            return nullptr;
        if (!held->data)
        {
            held->data = static_cast<AmbTileData*>(rows->TryAcquire(RsHandleWord::ToRow(handle)));
            // Not available yet: the tile is requested again and the caller has to ask once more
            // later.
            if (!held->data)
            {
                (void)rows->Request(RsHandleWord::ToRow(handle), AmbientType(), kAmbientDataPriority, false, false,
                                    false);
                return nullptr;
            }
            ReferenceMeshes(*rows, *held->data, 1);
        }
        data = held->data;
    }
    // Runs after s_heldLock is dropped. The data stays acquired until the last holder leaves, so
    // the caller must hold the tile during this call and for as long as it uses the pointer.
    return data->RequestMeshDependencies() ? data : nullptr;
}

bool FindCell(const void* data, u32 column, u32 row, AmbientCellInfo& out)
{
    const auto& tile = *static_cast<const AmbTileData*>(data);
    if (column >= tile.gridWidth || row >= tile.gridHeight)
        return false;
    // With a width of 4, column 1 of row 2 is cell 9. A cell of -1 and a number past the batch
    // list both end in false below.
    const s32 index = tile.cells[row * tile.gridWidth + column];
    if (index < 0 || u32(index) >= tile.batches.Count() || !tile.batches[u32(index)])
        return false;
    const AmbMeshBatch& batch = *tile.batches[u32(index)];
    // Kind and Instances cast this pointer back to AmbMeshBatch, so it must be the batch itself.
    out.entry = &batch;
    out.kindCount = batch.entries.Count();
    out.minY = batch.min[1];
    out.maxY = batch.max[1];
    return true;
}

AmbientKindInfo Kind(const void* data, const void* entry, u32 k)
{
    const auto& tile = *static_cast<const AmbTileData*>(data);
    const auto& batch = *static_cast<const AmbMeshBatch*>(entry);
    AmbientKindInfo kind;
    // A number past the entries gives a default kind.
    if (k >= batch.entries.Count())
        return kind;
    const AmbMeshBatchEntry& e = batch.entries[k];
    kind.enabled = e.present != 0 && e.drawable;
    kind.drawDistance = e.drawDistance;
    kind.fadeRange = e.fadeRange;
    kind.scaleMin = e.rangePair[0];
    kind.scaleMax = e.rangePair[1];
    kind.subMeshCount = e.meshCount < AmbientKindInfo::kMaxSubMeshes ? e.meshCount : AmbientKindInfo::kMaxSubMeshes;
    for (u32 j = 0; j < kind.subMeshCount; ++j)
    {
        AmbientSubMesh& sub = kind.subMeshes[j];
        sub.mesh = e.meshes[j].GetWord();
        sub.instances = e.instanceCounts[j];
        // Entry k of the batch is matched with plant kind k of the tile. If the batch has more
        // entries than the tile has kinds, the flag is false for the surplus.
        sub.wind = k < tile.MeshData.Count() && tile.MeshData[k].HasWindResponse[j];
        sub.terrainInfluence[0] = e.meshParameters[j][0];
        sub.terrainInfluence[1] = e.meshParameters[j][1];
    }
    return kind;
}

const VertexBufferDesc* Instances(const void* data, const void* entry)
{
    (void)data;
    // Null for a batch that was read without a vertex buffer.
    return static_cast<const AmbMeshBatch*>(entry)->vertexBuffer;
}
} // namespace

namespace AmbientTileHooks
{
void Install()
{
    AmbientDataHooks hooks;
    hooks.describe = &Describe;
    hooks.hold = &Hold;
    hooks.resolve = &Resolve;
    hooks.findCell = &FindCell;
    hooks.kind = &Kind;
    hooks.instances = &Instances;
    AmbientWindow::SetDataHooks(hooks);
    // Until this runs, RequestMeshDependencies answers for the meshes alone and not for what they
    // depend on.
    AmbTileData::SetMeshDependencyRequest(&AmbientMeshResources::Request);
}

u32 HeldCount()
{
    ScopedLock lock(s_heldLock);
    // Counts tiles, not holders: two holders of one tile make 1.
    return s_held.Count();
}
} // namespace AmbientTileHooks
