#pragma once

#include "core/Array.h"
#include "core/Types.h"

class Texture;
struct QuadTileData;
struct TerrainMaterial;
struct TerrainTileInstances;

// A loadable group of a terrain cell's resources, owned by the source that made it.
struct QuadCellClump;

// What the quad levels ask of the running level: the clumps of its terrain tiles, their loaded
// instances and the tile manager's lock. The level layer fills it from the scene graph's tile
// entries and the resource system; a set without one draws nothing. Render thread, except where
// said.
class QuadTerrainSource
{
public:
    virtual ~QuadTerrainSource() = default;

    // A new clump holding one reference on the render data of the cell's terrain tile (and its
    // height field when withHeightfield), or null when the world has no tile there.
    virtual QuadCellClump* CreateCellClump(s32 cx, s32 cy, bool withHeightfield) = 0;
    virtual bool IsClumpLoaded(const QuadCellClump* clump) = 0;
    // Starts loading without waiting.
    virtual void LoadClump(QuadCellClump* clump) = 0;
    // Drops the clump's reference; resources no other clump holds unload.
    virtual void DestroyClump(QuadCellClump* clump) = 0;

    // The cell's render data and height samples when both are loaded, held until
    // ReleaseInstances; false otherwise.
    virtual bool AcquireInstances(s32 cx, s32 cy, TerrainTileInstances& out) = 0;
    virtual void ReleaseInstances(s32 cx, s32 cy) = 0;

    // The level data lists prepared tiles for its finest static cells ("QuadTileLevel0" is not
    // empty): a dynamic level then keeps a static level of its own cell size as a fallback.
    virtual bool HasStaticTiles() { return false; }
    // Static levels: the prepared tile of a cell of a level of `shift`, or none (0xFFFFFFF0);
    // a new clump holding one reference on it and on its texture (null when none can be made);
    // the prepared tile when loaded, else null with the tile asked for.
    virtual u32 StaticTileHandle(s32 cx, s32 cy, s32 shift)
    {
        (void)cx, (void)cy, (void)shift;
        return 0xFFFFFFF0u;
    }
    virtual QuadCellClump* CreateStaticClump(u32 tileHandle)
    {
        (void)tileHandle;
        return nullptr;
    }
    virtual const QuadTileData* LoadedQuadTile(u32 tileHandle)
    {
        (void)tileHandle;
        return nullptr;
    }
    // The Texture resources of a clump, in the clump's order.
    virtual void CollectTextures(const QuadCellClump* clump, Array<u32>& out)
    {
        (void)clump, (void)out;
    }
    // Adds a resource to a clump (and asks for it) unless the clump holds it already.
    virtual void AddToClump(QuadCellClump* clump, u32 handle) { (void)clump, (void)handle; }

    // Asks for the handle's resource at the priority of a prefetch level (10, 100, 500, 1000 for
    // levels 0 to 3), unless it was asked for already at that level; any resource type.
    virtual void Prefetch(u32 handle, u32 level) { (void)handle, (void)level; }

    // The loaded instance of a resource handle, or null (not loaded, or none).
    virtual const TerrainMaterial* LoadedMaterial(u32 handle)
    {
        (void)handle;
        return nullptr;
    }
    virtual Texture* LoadedTexture(u32 handle)
    {
        (void)handle;
        return nullptr;
    }

    // The tile manager's critical section: no terrain tile is unloaded while it is held.
    virtual void LockTiles() = 0;
    virtual void UnlockTiles() = 0;
};
