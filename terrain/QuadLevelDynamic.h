#pragma once

#include "core/Array.h"
#include "terrain/QuadHeldTextures.h"
#include "terrain/QuadLevel.h"
#include "terrain/QuadPendingClumps.h"
#include "terrain/QuadWindowRing.h"

class QuadLevelStatic;
class QuadTileDynamic;
struct QuadCellClump;
struct QuadPatch;

// The finest quad level: its cells are the world's terrain tiles, built patch by patch at run time
// from their height samples. The window recentres incrementally (a move of up to three cells
// re-targets only the slots whose cells left it), a cell's clump is loaded before the window that
// shows it is committed, and new cells' clumps are made before the released ones are destroyed,
// so a resource two neighbouring cells share never unloads on the way across. When the level data
// lists prepared tiles, a static level of the same cell size (the static child) stands in for
// cells whose run-time data is not loaded yet and draws its window outside the 3 x 3 cells around
// the viewer; without one, each cell's clump also holds its height field.
class QuadLevelDynamic final : public QuadLevel
{
public:
    static constexpr s32 kSlots = 16;
    static constexpr s32 kEmptyRect[4] = {-2147483647 - 1, -2147483647 - 1, -2147483647, -2147483647};

    QuadLevelDynamic() = default;
    ~QuadLevelDynamic() override;
    QuadLevelDynamic(const QuadLevelDynamic&) = delete;
    QuadLevelDynamic& operator=(const QuadLevelDynamic&) = delete;

    void Initialize(QuadLevelSet* terrain, s32 levelIndex, s32 b, s32 c) override;
    void ReleaseAll() override;
    bool NeedsUpdate(const s32 pos[2]) override;
    bool Update(const s32 pos[2], bool commit) override;
    void AddSnapshots(SceneFrame* frame, const vec3& viewerPos, const s32 excludeRect[4], const Frustum& frustum,
                      VirtualArena* allocator) override;
    const s32* GetValidRect() const override { return m_valid; }
    s32 GetCellSize() const override { return 1 << (m_b + m_c); }
    void Invalidate() override;

    const QuadWindowRing& Window() const { return m_ring; }
    QuadTileDynamic* Tile(u32 slot) const { return m_tiles[slot]; }
    u32 PendingCount() const { return m_pending.Count(); }
    const QuadLevelStatic* StaticChild() const { return m_staticChild; }
    u32 HeldTextureCells() const { return m_heldTextures.Count(); }

private:
    s32 Shift() const { return m_b + m_c; }
    // Sets the slot's tile up at a cell with a clump (null: the tile makes its own); a cell
    // without a terrain tile leaves it inactive.
    void SetUpSlot(u32 slot, s32 x, s32 y, QuadCellClump* clump);
    void UnloadSlot(u32 slot, QuadCellClump** released, u32& releasedCount);

    QuadLevelSet* m_terrain = nullptr;
    s32 m_levelIndex = 0, m_b = 0, m_c = 0;
    QuadWindowRing m_ring;
    s32 m_viewerCell[2] = {2147483647, 2147483647};
    s32 m_valid[4] = {-2147483647 - 1, -2147483647 - 1, -2147483645, -2147483645};
    QuadTileDynamic* m_tiles[kSlots] = {};
    QuadCellClump* m_clumps[kSlots] = {};
    QuadLevelStatic* m_staticChild = nullptr; // owned
    // Kept until the destructor, across ReleaseAll.
    QuadHeldTextures m_heldTextures;
    // Clumps of cells whose tiles are not set up yet; the other array is the set-aside table of
    // an update, kept to reuse its storage.
    Array<QuadPendingClump> m_pending{MemoryTag::Terrain};
    Array<QuadPendingClump> m_setAside{MemoryTag::Terrain};
    Array<QuadPatch*> m_drawn{MemoryTag::Terrain};
};
