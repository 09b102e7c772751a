#pragma once

#include "core/CriticalSection.h"
#include "terrain/QuadTerrainSource.h"

class LevelData;
struct TileData;

// The running level's terrain for the quad levels: a cell (cx, cy) of the finest level is the world
// tile with the key (cx, cy) in the level data's gathered tiles (the terrain's origin lies half a
// tile before the tile origin); its clump is the resource clump registered for the tile's render
// data (or one of its own) holding the render data and, when asked, the height samples. Prepared
// tiles come from the level data's lists. The level data outlives the source.
class LevelTerrainSource final : public QuadTerrainSource
{
public:
    explicit LevelTerrainSource(const LevelData& level) : m_level(level) {}

    QuadCellClump* CreateCellClump(s32 cx, s32 cy, bool withHeightfield) override;
    bool IsClumpLoaded(const QuadCellClump* clump) override;
    void LoadClump(QuadCellClump* clump) override;
    void DestroyClump(QuadCellClump* clump) override;

    bool AcquireInstances(s32 cx, s32 cy, TerrainTileInstances& out) override;
    void ReleaseInstances(s32 cx, s32 cy) override;

    bool HasStaticTiles() override;
    u32 StaticTileHandle(s32 cx, s32 cy, s32 shift) override;
    QuadCellClump* CreateStaticClump(u32 tileHandle) override;
    const QuadTileData* LoadedQuadTile(u32 tileHandle) override;
    void AddToClump(QuadCellClump* clump, u32 handle) override;
    void CollectTextures(const QuadCellClump* clump, Array<u32>& out) override;

    void Prefetch(u32 handle, u32 level) override;
    const TerrainMaterial* LoadedMaterial(u32 handle) override;
    Texture* LoadedTexture(u32 handle) override;

    void LockTiles() override { m_tileLock.Enter(); }
    void UnlockTiles() override { m_tileLock.Leave(); }

    // The level's description of the tile of a cell, or null.
    const TileData* FindTile(s32 cx, s32 cy) const;

private:
    const LevelData& m_level;
    // Held while the levels read tiles' instances; the acquisitions keep them loaded meanwhile.
    CriticalSection m_tileLock;
};
