/*
 * Moves a 4 x 4 window of terrain tiles with the viewer and adds their patches to the frame.
 * Update compares the committed window in m_ring with the wanted one, reuses tiles that stay
 * inside and parks clumps in m_pending; on a small move m_ring follows only when nothing is left
 * waiting. m_valid, the overlap of both windows, limits what AddSnapshots draws. An optional
 * static child fills in for tiles without data and for cells further from the viewer. Initialize
 * must run first, since Update uses m_terrain unchecked.
 */
#include "terrain/QuadLevelDynamic.h"

#include "core/Memory.h"
#include "render/SceneFrame.h"
#include "terrain/QuadLevelSet.h"
#include "terrain/QuadLevelStatic.h"
#include "terrain/QuadTerrainSource.h"
#include "terrain/QuadTileDynamic.h"
#include "terrain/QuadTileSnapshots.h"

#include <new>

QuadLevelDynamic::~QuadLevelDynamic()
{
    ReleaseAll();
    m_pending.Free();
    m_setAside.Free();
    m_drawn.Free();
}

void QuadLevelDynamic::Initialize(QuadLevelSet* terrain, s32 levelIndex, s32 b, s32 c)
{
    m_terrain = terrain;
    m_levelIndex = levelIndex;
    m_b = b;
    m_c = c;
    m_ring = QuadWindowRing();
    m_viewerCell[0] = m_viewerCell[1] = 2147483647;
    // No window matches this start value: it is 3 cells wide, from -2147483648 to -2147483645,
    // while NeedsUpdate asks for a width of 4, so the first Update does its work.
    m_valid[0] = m_valid[1] = -2147483647 - 1;
    m_valid[2] = m_valid[3] = -2147483645;
    for (u32 slot = 0; slot < kSlots; ++slot)
        if (m_tiles[slot] == nullptr)
        {
            // A failed allocation leaves the slot null, which the other methods check for. Tiles
            // left from an earlier Initialize are kept.
            void* block = Memory::AllocAligned(sizeof(QuadTileDynamic), 16, MemoryTag::Terrain);
            if (block)
                m_tiles[slot] = new (block) QuadTileDynamic(terrain, b, c, levelIndex);
        }
    QuadTerrainSource* source = terrain ? terrain->Source() : nullptr;
    if (m_staticChild == nullptr && source && source->HasStaticTiles())
    {
        // Cells of the same size: one step coarser, one resolution step less.
        void* block = Memory::AllocAligned(sizeof(QuadLevelStatic), 16, MemoryTag::Terrain);
        if (block)
            m_staticChild = new (block) QuadLevelStatic();
    }
    if (m_staticChild)
        m_staticChild->Initialize(terrain, levelIndex, b + 1, c - 1);
}

void QuadLevelDynamic::ReleaseAll()
{
    QuadTerrainSource* source = m_terrain ? m_terrain->Source() : nullptr;
    for (u32 slot = 0; slot < kSlots; ++slot)
    {
        if (m_tiles[slot])
        {
            m_tiles[slot]->Unload();
            // The tile was built with placement new in raw memory, so its destructor is called by
            // hand before the block is freed.
            m_tiles[slot]->~QuadTileDynamic();
            Memory::Free(m_tiles[slot]);
            m_tiles[slot] = nullptr;
        }
        if (m_clumps[slot] && source)
            source->DestroyClump(m_clumps[slot]);
        m_clumps[slot] = nullptr;
    }
    QuadPendingClump::DestroyAll(source, m_pending);
    if (m_staticChild)
    {
        m_staticChild->ReleaseAll();
        m_staticChild->~QuadLevelStatic();
        Memory::Free(m_staticChild);
        m_staticChild = nullptr;
    }
}

bool QuadLevelDynamic::NeedsUpdate(const s32 pos[2])
{
    // The right shift rounds towards minus infinity, so cells keep one size across zero: with a
    // shift of 6, position 130 is in cell 2 and -1 in cell -1. A waiting clump or an m_valid
    // smaller than the window also asks for another update.
    const s32 s = Shift();
    if ((pos[0] >> s) != m_viewerCell[0] || (pos[1] >> s) != m_viewerCell[1] || !m_pending.IsEmpty() ||
        m_valid[0] != m_ring.x0 || m_valid[2] != s32(u32(m_ring.x0) + 4u) || m_valid[1] != m_ring.y0 ||
        m_valid[3] != s32(u32(m_ring.y0) + 4u))
        return true;
    return m_staticChild != nullptr && m_staticChild->NeedsUpdate(pos);
}

// Takes over the clump, which ends up in m_clumps or is destroyed here. For a null clump one is
// created and its load requested, and the tile is set up without checking that the load has
// finished.
void QuadLevelDynamic::SetUpSlot(u32 slot, s32 x, s32 y, QuadCellClump* clump)
{
    QuadTileDynamic* tile = m_tiles[slot];
    QuadTerrainSource* source = m_terrain->Source();
    if (clump == nullptr && source)
    {
        // Without a static child the clump also holds the height field the patches build from.
        clump = source->CreateCellClump(x, y, m_staticChild == nullptr);
        if (clump)
            source->LoadClump(clump);
    }
    if (tile == nullptr || clump == nullptr)
    {
        if (clump && source)
            source->DestroyClump(clump);
        return; // no terrain tile there: the slot stays inactive
    }
    m_clumps[slot] = clump;
    tile->SetUpAt(x, y);
}

// Hands the clump to the caller's list instead of destroying it; Update disposes of that list at
// its end, after the new cells have been dealt with.
void QuadLevelDynamic::UnloadSlot(u32 slot, QuadCellClump** released, u32& releasedCount)
{
    if (m_clumps[slot])
        released[releasedCount++] = m_clumps[slot];
    m_clumps[slot] = nullptr;
    if (m_tiles[slot])
        m_tiles[slot]->Unload();
}

bool QuadLevelDynamic::Update(const s32 pos[2], bool commit)
{
    if (!NeedsUpdate(pos))
        return true;
    // The fallback first, so that it is ready wherever this level is not.
    const bool childComplete = m_staticChild == nullptr || m_staticChild->Update(pos, commit);
    QuadTerrainSource* source = m_terrain->Source();
    const s32 s = Shift();
    const s32 cx = pos[0] >> s, cy = pos[1] >> s;
    QuadWindowRing next;
    const bool big = m_ring.PlanMove(cx, cy, next);
    const s32 nx1 = next.x0 + 4, ny1 = next.y0 + 4;
    const bool changed = m_valid[0] != next.x0 || m_valid[1] != next.y0 || m_valid[2] != nx1 || m_valid[3] != ny1 ||
                         !m_pending.IsEmpty() || cx != m_viewerCell[0] || cy != m_viewerCell[1];

    // The cells that still want their pending clumps take them back from the set-aside table.
    QuadPendingClump::SetAside(m_pending, m_setAside);
    // Large enough because a slot is unloaded at most once per update.
    QuadCellClump* released[kSlots];
    u32 releasedCount = 0;
    bool complete = true;

    auto isActive = [&](u32 slot) { return m_tiles[slot] && m_tiles[slot]->IsActive(); };
    // A big move replaces all 16 cells and commits the window at once. It does not clear complete
    // for clumps still loading, since AddSnapshots copes with cells that have no instances yet.
    // Without commit, a big move takes the branch below.
    if (big && commit)
    {
        m_ring = next;
        m_viewerCell[0] = cx;
        m_viewerCell[1] = cy;
        for (u32 i = 0; i < 4; ++i)
            for (u32 j = 0; j < 4; ++j)
            {
                const u32 slot = i * 4 + j;
                if (isActive(slot))
                    UnloadSlot(slot, released, releasedCount);
                SetUpSlot(slot, next.x0 + s32(j), next.y0 + s32(i), nullptr);
            }
    }
    else if (changed)
    {
        for (u32 i = 0; i < 4; ++i)
            for (u32 j = 0; j < 4; ++j)
            {
                const u32 slot = i * 4 + j;
                if (isActive(slot))
                {
                    if (next.Contains(m_tiles[slot]->CellX(), m_tiles[slot]->CellY()))
                        continue;
                    UnloadSlot(slot, released, releasedCount);
                }
                s32 x, y;
                next.SlotCell(i, j, x, y);
                QuadCellClump* clump = nullptr;
                if (!QuadPendingClump::Take(m_setAside, x, y, clump) && source)
                    clump = source->CreateCellClump(x, y, m_staticChild == nullptr);
                if (clump && source)
                    m_heldTextures.Hold(*source, x, y, clump);
                // A cell still loading parks its clump and holds the window back, while loaded
                // cells are set up at once when committing. With commit false loaded clumps are
                // parked too, for a later update to take.
                if (clump && !source->IsClumpLoaded(clump))
                {
                    complete = false;
                    source->LoadClump(clump);
                    m_pending.Add(QuadPendingClump{x, y, clump});
                }
                else if (!commit)
                    m_pending.Add(QuadPendingClump{x, y, clump});
                else
                    SetUpSlot(slot, x, y, clump);
            }
        // Also reached when only the viewer's cell changed and the tiles all stayed in place; then
        // this just records the new cell.
        if (commit && m_pending.IsEmpty())
        {
            m_ring = next;
            m_viewerCell[0] = cx;
            m_viewerCell[1] = cy;
        }
    }

    // What the tiles show now: the overlap of the committed and the wanted window.
    const s32 vx0 = m_ring.x0 > next.x0 ? m_ring.x0 : next.x0;
    const s32 vy0 = m_ring.y0 > next.y0 ? m_ring.y0 : next.y0;
    // With the window at x 10 and the wanted one at 11, the overlap is 11 to 14, three columns.
    // Column 14 may be set up already but is not drawn until the window moves. The unsigned sum
    // wraps where a signed one could overflow.
    const s32 wx1 = s32(u32(m_ring.x0) + 4u), wy1 = s32(u32(m_ring.y0) + 4u);
    const s32 vx1 = wx1 < nx1 ? wx1 : nx1;
    const s32 vy1 = wy1 < ny1 ? wy1 : ny1;
    if (m_ring.x0 == QuadWindowRing::kEmpty || vx1 <= vx0 || vy1 <= vy0)
    {
        for (u32 k = 0; k < 4; ++k)
            m_valid[k] = kEmptyRect[k];
    }
    else
    {
        m_valid[0] = vx0;
        m_valid[1] = vy0;
        m_valid[2] = vx1;
        m_valid[3] = vy1;
    }

    // Cells that left both the window and the one wanted give their textures back.
    const s32 window[4] = {m_ring.x0, m_ring.y0, s32(u32(m_ring.x0) + 4u), s32(u32(m_ring.y0) + 4u)};
    const s32 wanted[4] = {next.x0, next.y0, nx1, ny1};
    m_heldTextures.KeepWithin(window, wanted);
    QuadPendingClump::DestroyAfterUpdate(source, m_setAside, released, releasedCount);
    return complete && childComplete;
}

void QuadLevelDynamic::AddSnapshots(SceneFrame* frame, const vec3& viewerPos, const s32 excludeRect[4],
                                    const Frustum& frustum, VirtualArena* allocator)
{
    (void)excludeRect;
    QuadTerrainSource* source = m_terrain->Source();
    if (source == nullptr || frame == nullptr)
        return;
    // The gather that raises the depth from 0 locks and the one that brings it back to 0 unlocks,
    // so the child's call below runs under the same lock. A return between the two would leave the
    // tiles locked.
    if (m_terrain->GatherDepth()++ == 0)
        source->LockTiles();
    // What this level draws; with a static child at most the 3 x 3 cells around the viewer, and
    // the child draws the rest of its window.
    s32 r[4] = {m_valid[0], m_valid[1], m_valid[2], m_valid[3]};
    if (m_staticChild)
    {
        const s32 cx = m_viewerCell[0], cy = m_viewerCell[1];
        // With the viewer in cell 12 and m_valid from 10 to 14, this gives 11 to 14. The child
        // receives r as its exclude rectangle, leaving those cells to this level.
        r[0] = r[0] > cx - 1 ? r[0] : cx - 1;
        r[1] = r[1] > cy - 1 ? r[1] : cy - 1;
        r[2] = r[2] < cx + 2 ? r[2] : cx + 2;
        r[3] = r[3] < cy + 2 ? r[3] : cy + 2;
        m_staticChild->AddSnapshots(frame, viewerPos, r, frustum, allocator);
    }
    for (u32 slot = 0; slot < kSlots; ++slot)
    {
        QuadTileDynamic* tile = m_tiles[slot];
        if (tile == nullptr || !tile->IsActive() || tile->CellX() < r[0] || tile->CellX() >= r[2] ||
            tile->CellY() < r[1] || tile->CellY() >= r[3])
            continue;
        TerrainTileInstances instances;
        // A successful acquire is paired with the ReleaseInstances at the end of the loop body;
        // the failing path skips both drawing and release.
        if (!source->AcquireInstances(tile->CellX(), tile->CellY(), instances))
        {
            // Not loaded yet: the fallback's tile of the cell stands in; without a fallback level
            // the clump is asked for.
            if (m_staticChild)
            {
                if (const QuadTileStatic* fallback = m_staticChild->FindTile(tile->CellX(), tile->CellY()))
                    m_staticChild->AddTileSnapshot(*fallback, *frame, viewerPos);
            }
            else if (m_clumps[slot])
                source->LoadClump(m_clumps[slot]);
            continue;
        }
        // Emptied for each tile, or the previous tile's patches would be added again with this
        // tile's instances.
        m_drawn.Resize(0);
        tile->Gather(instances, &frustum, m_drawn, frame);
        for (QuadPatch* patch : m_drawn)
            QuadTileDynamicSnapshot::AddToFrame(*frame, viewerPos, *patch, *instances.render, *m_terrain);
        source->ReleaseInstances(tile->CellX(), tile->CellY());
    }
    if (--m_terrain->GatherDepth() == 0)
        source->UnlockTiles();
}

void QuadLevelDynamic::Invalidate()
{
    // Inactive tiles are marked as well, and nothing is rebuilt here.
    for (QuadTileDynamic* tile : m_tiles)
        if (tile)
            tile->MarkDirty();
}
