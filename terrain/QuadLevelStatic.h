#pragma once

#include "core/Array.h"
#include "core/Matrix.h"
#include "core/Shapes.h"
#include "terrain/QuadHeldTextures.h"
#include "terrain/QuadLevel.h"
#include "terrain/QuadPendingClumps.h"
#include "terrain/QuadWindowRing.h"

struct QuadCellClump;

// One cell of a static quad level: the prepared macro tile that stands for it, the clump that
// loads it, and where its mesh goes.
struct QuadTileStatic
{
    u32 data = 0xFFFFFFF0u; // the cell's QuadTileData; none when the cell has no prepared tile
    QuadCellClump* clump = nullptr;
    Box3 bounds;
    mat4 transform;         // block space to world: scale (2^b, H, 2^b), then the cell's corner
    float textureScale[2] = {};
    s32 cellX = 0, cellY = 0;
    bool active = false;
};

// A coarser quad level: each cell draws a mesh prepared in advance for its size. The window, the
// ring of tile slots and the pending clumps work as in the dynamic level; a tile is ready as soon
// as its clump is loaded.
class QuadLevelStatic final : public QuadLevel
{
public:
    static constexpr s32 kSlots = 16;

    QuadLevelStatic() = default;
    ~QuadLevelStatic() override;
    QuadLevelStatic(const QuadLevelStatic&) = delete;
    QuadLevelStatic& operator=(const QuadLevelStatic&) = delete;

    void Initialize(QuadLevelSet* terrain, s32 levelIndex, s32 b, s32 c) override;
    void ReleaseAll() override;
    bool NeedsUpdate(const s32 pos[2]) override;
    bool Update(const s32 pos[2], bool commit) override;
    void AddSnapshots(SceneFrame* frame, const vec3& viewerPos, const s32 excludeRect[4], const Frustum& frustum,
                      VirtualArena* allocator) override;
    const s32* GetValidRect() const override { return m_window; }
    s32 GetCellSize() const override { return 1 << (m_b + m_c); }
    void Invalidate() override {}

    // The active tile that stands for a cell, or null.
    const QuadTileStatic* FindTile(s32 x, s32 y) const;
    // Files the tile's snapshot in the frame's static terrain lists: nothing while its prepared
    // tile is not loaded (it is asked for again) or the frame's arena is full.
    void AddTileSnapshot(const QuadTileStatic& tile, SceneFrame& frame, const vec3& viewerPos);

    const QuadWindowRing& Window() const { return m_ring; }
    const QuadTileStatic& Tile(u32 slot) const { return m_tiles[slot]; }
    u32 PendingCount() const { return m_pending.Count(); }
    u32 HeldTextureCells() const { return m_heldTextures.Count(); }

private:
    s32 Shift() const { return m_b + m_c; }
    void SetWindow(const QuadWindowRing& ring);
    // Builds the tile at a cell with a clump (null: the tile makes its own); a cell without a
    // prepared tile leaves it inactive.
    void BuildTile(QuadTileStatic& tile, s32 x, s32 y, QuadCellClump* clump);
    // The slot's clump to the release list; the tile becomes inactive.
    static void ClearTile(QuadTileStatic& tile, QuadCellClump** released, u32& releasedCount);

    QuadLevelSet* m_terrain = nullptr;
    s32 m_levelIndex = 0, m_b = 0, m_c = 0;
    s32 m_viewerCell[2] = {0, 0};
    s32 m_window[4] = {-2147483647 - 1, -2147483647 - 1, -2147483645, -2147483645};
    QuadWindowRing m_ring;
    QuadTileStatic m_tiles[kSlots];
    Array<QuadPendingClump> m_pending{MemoryTag::Terrain};
    Array<QuadPendingClump> m_setAside{MemoryTag::Terrain};
    QuadHeldTextures m_heldTextures; // kept until the destructor, across ReleaseAll
};
