/*
 * Turns terrain cells and resource handles into clumps and loaded instances, using the level's
 * tile table and the resource instance manager. A cell goes through FindTile to its tile's
 * handles; the two create methods put such handles into a clump and return it with one reference
 * added. Tile instances are read between AcquireInstances and ReleaseInstances, which hold them,
 * whereas the Loaded methods return plain pointers that hold nothing. Missing tiles, invalid
 * handles and an absent manager give null, false or no action.
 */
#include "terrain/LevelTerrainSource.h"

#include "resources/Clumps.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_InstanceMgr.h"
#include "physics/Heightfield.h"
#include "render/records/DeviceRsManager.h"
#include "terrain/QuadStaticCells.h"
#include "terrain/QuadTileDynamic.h"
#include "world/LevelData.h"

namespace
{
// The clumps the levels hold are resource clump references.
ClumpRef* AsClumpRef(QuadCellClump* clump) { return reinterpret_cast<ClumpRef*>(clump); }
const ClumpRef* AsClumpRef(const QuadCellClump* clump) { return reinterpret_cast<const ClumpRef*>(clump); }
// Both create methods hand out clumps through this cast, so the casts above get back the pointer
// that went in. Null stays null, which CreateStaticClump relies on.
QuadCellClump* AsCellClump(ClumpRef* clump) { return reinterpret_cast<QuadCellClump*>(clump); }

// A clump holding the resource: the one registered for it, or a new one of the levels' own.
ClumpRef* MakeClumpFor(u32 handle)
{
    ClumpRef* clump = ClumpRef::Create(handle);
    if (clump == nullptr)
        clump = ClumpRef::InitNamed("_QuadLevel");
    // Runs for a registered clump as well as for a new one. The result is null only when both ways
    // of getting a clump failed.
    if (clump != nullptr)
        clump->AddResource(handle);
    return clump;
}

// The loaded instance of a handle without asking for it, or null.
void* LoadedInstanceOf(u32 handle)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (rows == nullptr || !RsHandle(handle).IsValid())
        return nullptr;
    // The lock covers only the look at the row. No reference is taken, so the returned pointer
    // does not keep the instance loaded.
    ScopedLock hold(rows->GetLock());
    const Rs_Row* row = rows->GetRow(RsHandle(handle).GetRow());
    return row != nullptr && row->HasRealInstance() ? reinterpret_cast<void*>(row->instance) : nullptr;
}

void ReleaseAcquired(Rs_InstanceMgr* rows, RsHandle handle)
{
    rows->Release(handle.GetRow(), rows->GetDescriptor(handle.GetRow()));
}
} // namespace

const TileData* LevelTerrainSource::FindTile(s32 cx, s32 cy) const
{
    const LevelData::TileKey key{cx, cy};
    return m_level.AggregateTiles.Find(key);
}

QuadCellClump* LevelTerrainSource::CreateCellClump(s32 cx, s32 cy, bool withHeightfield)
{
    const TileData* tile = FindTile(cx, cy);
    if (tile == nullptr || !tile->RndTileData_.IsValid() || Rs_InstanceMgr::Get() == nullptr)
        return nullptr;
    ClumpRef* clump = MakeClumpFor(tile->RndTileData_.GetWord());
    if (clump == nullptr)
        return nullptr;
    // Height samples are optional here: a tile without them still gets a clump with its render
    // data. AcquireInstances, in contrast, needs both.
    if (withHeightfield && tile->Heightfield_.IsValid())
        clump->AddResource(tile->Heightfield_.GetWord());
    clump->AddRef(1);
    return AsCellClump(clump);
}

bool LevelTerrainSource::IsClumpLoaded(const QuadCellClump* clump)
{
    return clump != nullptr && AsClumpRef(clump)->IsLoaded();
}

void LevelTerrainSource::LoadClump(QuadCellClump* clump)
{
    if (clump != nullptr)
        AsClumpRef(clump)->Load(1);
}

void LevelTerrainSource::DestroyClump(QuadCellClump* clump)
{
    if (clump != nullptr)
        AsClumpRef(clump)->Destroy();
}

// All or nothing: true means both instances are held and `out` is filled, false means neither is
// held and `out` is untouched.
bool LevelTerrainSource::AcquireInstances(s32 cx, s32 cy, TerrainTileInstances& out)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    const TileData* tile = FindTile(cx, cy);
    if (rows == nullptr || tile == nullptr || !tile->RndTileData_.IsValid() || !tile->Heightfield_.IsValid())
        return false;
    auto* render = static_cast<const RndTileData*>(rows->TryAcquire(tile->RndTileData_.GetRow()));
    if (render == nullptr)
        return false;
    auto* heights = static_cast<const Heightfield*>(rows->TryAcquire(tile->Heightfield_.GetRow()));
    if (heights == nullptr)
    {
        // The render data was already acquired, and the caller makes no release after a false
        // result.
        ReleaseAcquired(rows, tile->RndTileData_);
        return false;
    }
    out.render = render;
    // Points into the height instance, so it is good only until ReleaseInstances.
    out.samples = heights->samples;
    out.side = heights->side;
    return true;
}

// Call once for each AcquireInstances that returned true, with the same cell: both instances are
// released with no check that they were held.
void LevelTerrainSource::ReleaseInstances(s32 cx, s32 cy)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    const TileData* tile = FindTile(cx, cy);
    if (rows == nullptr || tile == nullptr)
        return;
    ReleaseAcquired(rows, tile->Heightfield_);
    ReleaseAcquired(rows, tile->RndTileData_);
}

bool LevelTerrainSource::HasStaticTiles() { return !m_level.QuadTileLevel0.IsEmpty(); }

u32 LevelTerrainSource::StaticTileHandle(s32 cx, s32 cy, s32 shift)
{
    return QuadStaticCells::DataHandle(m_level, cx, cy, shift);
}

QuadCellClump* LevelTerrainSource::CreateStaticClump(u32 tileHandle)
{
    if (!RsHandle(tileHandle).IsValid() || Rs_InstanceMgr::Get() == nullptr)
        return nullptr;
    ClumpRef* clump = MakeClumpFor(tileHandle);
    if (clump != nullptr)
        clump->AddRef(1);
    return AsCellClump(clump);
}

// Meant to be polled: a call that finds the tile not loaded requests it and returns null, and a
// later call returns the instance once it is there.
const QuadTileData* LevelTerrainSource::LoadedQuadTile(u32 tileHandle)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (rows == nullptr || !RsHandle(tileHandle).IsValid())
        return nullptr;
    const u32 row = RsHandle(tileHandle).GetRow();
    if (const void* loaded = LoadedInstanceOf(tileHandle))
        return static_cast<const QuadTileData*>(loaded);
    (void)rows->Request(row, rows->GetDescriptor(row), 100, false, false, false);
    return nullptr;
}

// Keeps the handles whose row has the built-in texture descriptor, compared by address. They are
// appended: `out` is not cleared and repeats are not dropped.
void LevelTerrainSource::CollectTextures(const QuadCellClump* clump, Array<u32>& out)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (clump == nullptr || rows == nullptr)
        return;
    Array<u32> handles(MemoryTag::Terrain);
    AsClumpRef(clump)->CollectHandles(handles);
    const RsTypeDescriptor* texture = &Rs_BuiltinType(RsBuiltinType::Texture);
    for (u32 handle : handles)
        if (RsHandle(handle).IsValid() && rows->GetDescriptor(RsHandle(handle).GetRow()) == texture)
            out.Add(handle);
}

void LevelTerrainSource::AddToClump(QuadCellClump* clump, u32 handle)
{
    if (clump == nullptr || !RsHandle(handle).IsValid())
        return;
    ClumpRef* ref = AsClumpRef(clump);
    if (!ref->AddResource(handle))
        ref->Load(1);
}

void LevelTerrainSource::Prefetch(u32 handle, u32 level) { RenderResource::Prefetch(handle, level); }

// Unlike LoadedQuadTile this requests nothing when the material is not loaded. The cast is
// unchecked, so the handle must be a material's.
const TerrainMaterial* LevelTerrainSource::LoadedMaterial(u32 handle)
{
    return static_cast<const TerrainMaterial*>(LoadedInstanceOf(handle));
}

Texture* LevelTerrainSource::LoadedTexture(u32 handle) { return static_cast<Texture*>(LoadedInstanceOf(handle)); }
