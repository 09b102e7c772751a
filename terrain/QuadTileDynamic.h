#pragma once

#include "core/Array.h"
#include "core/Matrix.h"
#include "core/Shapes.h"

class QuadLevelSet;
struct SceneFrame;
class QuadTileDynamic;
struct Frustum;
struct QuadPatchBuffer;
struct RndTileData;

// One 64-unit square of a dynamic tile: its buffer at its current LOD, its place in the tile and
// in the tile's quadtree, and the edges it stitches to coarser neighbours.
struct QuadPatch
{
    QuadTileDynamic* tile = nullptr;
    QuadPatchBuffer* buffer = nullptr;
    s32 keyX = 0, keyY = 0; // the centre in the set's integer frame
    Box3 bounds;
    float minHeight = 0.0f, maxHeight = 0.0f;
    s32 edgeFlags = 0;
    s16 rowOffset = 0, columnOffset = 0; // the first sample in the tile
    s32 depth = 0, index = 0;
    bool dirty = false;
};

// What a tile builds from, found by its level: the tile's render data and its height samples
// (side x side, row pitch side).
struct TerrainTileInstances
{
    const RndTileData* render = nullptr;
    const u16* samples = nullptr;
    u32 side = 0;
};

// The finest level's tile: one world tile of 2^(b + c) units cut into 64-unit patches in quadtree
// order (the index of a patch interleaves its column, bits 0, 2, 4 ..., and row, bits 1, 3, 5 ...).
// Each gathered patch picks its LOD from its distance to the viewer and is rebuilt when the LOD
// changed (at most four changes a frame over the whole set) or after a device reset.
class QuadTileDynamic final
{
public:
    static constexpr s32 kMaxLodChangesPerFrame = 4;

    QuadTileDynamic(QuadLevelSet* terrain, s32 b, s32 c, s32 levelIndex);
    // Destroys every patch's buffer.
    ~QuadTileDynamic();
    QuadTileDynamic(const QuadTileDynamic&) = delete;
    QuadTileDynamic& operator=(const QuadTileDynamic&) = delete;

    // Lays the patches out over cell (cx, cy) and makes the tile active.
    void SetUpAt(s32 cx, s32 cy);
    // Gives the patch buffers back to the set's pools, lets the material textures go and makes the
    // tile inactive.
    void Unload();
    void MarkDirty();

    // Asks for the render data's blend, occlusion and macro maps, and until every layer material
    // of the tile has loaded asks for those not loaded and holds the textures of those that are;
    // then updates the tile's patches that lie in the frustum (null: every patch) and appends those
    // to draw; a patch whose update fails, or whose quadtree node the render data lacks, is left
    // out this frame. With a frame, the tile and its patches must also overlap one of its region
    // boxes (when it has any), and a patch that one of its occluder volumes hides is skipped.
    void Gather(const TerrainTileInstances& instances, const Frustum* frustum, Array<QuadPatch*>& drawn,
                const SceneFrame* frame = nullptr);

    // Rebuilds the patch when its LOD changed or it is dirty. A new LOD stays within one step of
    // every built neighbour's: with LOD changes held back by the per-frame limit, a neighbour may
    // lag, and an edge can only be stitched to half its resolution. False when the instances cannot
    // build it: missing, a height field of another side than the border samples, or smaller
    // than the tile.
    bool UpdatePatch(QuadPatch& patch, const TerrainTileInstances& instances);
    // One bit per edge whose neighbour is coarser or has never been built.
    void SetEdgeFlags(QuadPatch& patch) const;

    // LOD from the distance between a patch centre and the viewer, both in the integer frame.
    static s32 PatchLod(s32 keyX, s32 keyY, s32 viewerX, s32 viewerY);

    bool IsActive() const { return m_active; }
    // Every layer material of the tile was loaded and its textures hold a render reference each.
    bool MaterialsHeld() const { return m_materialsHeld; }
    const Array<u32>& MaterialTextures() const { return m_materialTextures; }
    s32 CellX() const { return m_cellX; }
    s32 CellY() const { return m_cellY; }
    const Box3& Bounds() const { return m_bounds; }
    const mat4& Transform() const { return m_transform; }
    u32 PatchCount() const { return m_patchCount; }
    QuadPatch* Patches() { return m_patches; }

private:
    void LayOut(float x0, float z0, float size, s32 depth, s32 index, float cornerX, float cornerZ, u32& next);
    s32 ClampToNeighbours(const QuadPatch& patch, s32 lod) const;
    void BuildPatch(QuadPatch& patch, QuadPatchBuffer* buffer, const TerrainTileInstances& instances);
    void PrepareResources(const RndTileData& render);
    void ReleaseMaterialTextures();

    QuadLevelSet* m_terrain;
    Box3 m_bounds;
    s32 m_levelIndex, m_b, m_c;
    s32 m_cellX = 0, m_cellY = 0;
    QuadPatch* m_patches = nullptr;
    u32 m_patchCount = 0;
    mat4 m_transform;
    // The diffuse and normal textures of the tile's loaded layer materials, each holding one
    // render-cache reference.
    Array<u32> m_materialTextures{MemoryTag::Terrain};
    bool m_materialsHeld = false;
    bool m_active = false;
};
