/*
 * Keeps a 4 x 4 window of prepared tiles around the viewer and files snapshots of the visible
 * ones. Without commit, Update creates and loads clumps for the cells about to enter and parks
 * them in m_pending; with commit, it moves them into the tile slots and takes the new window.
 * m_viewerCell and m_pending decide whether another update is needed. AddSnapshots culls the
 * active tiles, and AddTileSnapshot files those whose data is loaded.
 */
#include "terrain/QuadLevelStatic.h"

#include "core/Frustum.h"
#include "render/SceneFrame.h"
#include "terrain/QuadLevelSet.h"
#include "terrain/QuadTerrainSource.h"
#include "terrain/QuadTileData.h"
#include "terrain/QuadTileSnapshotRules.h"
#include "terrain/QuadTileSnapshots.h"

QuadLevelStatic::~QuadLevelStatic()
{
    ReleaseAll();
    m_pending.Free();
    m_setAside.Free();
}

// The viewer cell starts at a value no shifted position can reach, so the first NeedsUpdate is
// true. Tiles are overwritten without destroying their clumps, so a level in use needs ReleaseAll
// first.
void QuadLevelStatic::Initialize(QuadLevelSet* terrain, s32 levelIndex, s32 b, s32 c)
{
    m_terrain = terrain;
    m_levelIndex = levelIndex;
    m_b = b;
    m_c = c;
    m_viewerCell[0] = m_viewerCell[1] = -2147483647 - 1;
    m_ring = QuadWindowRing();
    m_window[0] = m_window[1] = -2147483647 - 1;
    m_window[2] = m_window[3] = -2147483645;
    for (QuadTileStatic& tile : m_tiles)
        tile = QuadTileStatic();
}

void QuadLevelStatic::ReleaseAll()
{
    QuadTerrainSource* source = m_terrain ? m_terrain->Source() : nullptr;
    for (QuadTileStatic& tile : m_tiles)
    {
        if (tile.clump && source)
            source->DestroyClump(tile.clump);
        tile.clump = nullptr;
        tile.active = false;
    }
    QuadPendingClump::DestroyAll(source, m_pending);
}

// The shift rounds down for negative positions too: with 4096-unit cells, 8191 is in cell 1, 8192
// in cell 2 and -1 in cell -1. Pending clumps keep the answer true while the viewer stands still.
bool QuadLevelStatic::NeedsUpdate(const s32 pos[2])
{
    const s32 s = Shift();
    return (pos[0] >> s) != m_viewerCell[0] || (pos[1] >> s) != m_viewerCell[1] || !m_pending.IsEmpty();
}

void QuadLevelStatic::SetWindow(const QuadWindowRing& ring)
{
    m_ring = ring;
    m_window[0] = ring.x0;
    m_window[1] = ring.y0;
    m_window[2] = ring.x0 + 4;
    m_window[3] = ring.y0 + 4;
}

void QuadLevelStatic::ClearTile(QuadTileStatic& tile, QuadCellClump** released, u32& releasedCount)
{
    if (tile.clump)
        released[releasedCount++] = tile.clump;
    tile.clump = nullptr;
    tile.active = false;
}

// Takes over the clump. The cell is recorded before any early return, so a slot without a prepared
// tile still counts as in place and Update does not target it again.
void QuadLevelStatic::BuildTile(QuadTileStatic& tile, s32 x, s32 y, QuadCellClump* clump)
{
    QuadTerrainSource* source = m_terrain->Source();
    tile.active = false;
    tile.cellX = x;
    tile.cellY = y;
    const s32 s = Shift();
    tile.data = source ? source->StaticTileHandle(x, y, s) : 0xFFFFFFF0u;
    // The fallback handle 0xFFFFFFF0 has bit 0 clear, so it counts as no prepared tile.
    if ((tile.data & 1u) == 0 || source == nullptr)
    {
        if (clump && source)
            source->DestroyClump(clump); // no prepared tile: nothing holds the clump
        return;
    }
    if (clump == nullptr)
        clump = source->CreateStaticClump(tile.data);
    if (clump == nullptr)
        return;
    tile.clump = clump;
    source->LoadClump(clump);

    // With b 5 and c 6, step is 32 and the cell is 2048 units wide, so 64 block units span it and
    // the texture scale is 32 / 2048 = 1/64.
    const float size = float(s64(1) << s), step = float(1 << m_b), height = m_terrain->HeightScale();
    const float cornerX = float(x) * size + m_terrain->OriginX();
    const float cornerZ = float(y) * size + m_terrain->OriginZ();
    tile.bounds = Box3(vec3(cornerX, 0.0f, cornerZ), vec3(cornerX + size, height, cornerZ + size));
    tile.transform = mat4::Identity();
    tile.transform.m[0][0] = step;
    tile.transform.m[1][1] = height;
    tile.transform.m[2][2] = step;
    tile.transform.m[3][0] = cornerX;
    tile.transform.m[3][2] = cornerZ;
    tile.textureScale[0] = tile.textureScale[1] = step / size;
    tile.active = true;
}

bool QuadLevelStatic::Update(const s32 pos[2], bool commit)
{
    if (!NeedsUpdate(pos))
        return true;
    QuadTerrainSource* source = m_terrain->Source();
    const s32 s = Shift();
    const s32 cx = pos[0] >> s, cy = pos[1] >> s;
    QuadWindowRing next;
    const bool big = m_ring.PlanMove(cx, cy, next);
    const bool changed = next.x0 != m_window[0] || next.y0 != m_window[1] || next.x0 + 4 != m_window[2] ||
                         next.y0 + 4 != m_window[3];

    QuadPendingClump::SetAside(m_pending, m_setAside);
    // A slot is cleared at most once per update, so 16 entries are enough.
    QuadCellClump* released[kSlots];
    u32 releasedCount = 0;
    bool complete = true;

    // All slots are rebuilt, slot i * 4 + j taking cell (x0 + j, y0 + i). BuildTile makes new
    // clumps while the cleared ones still exist, because DestroyAfterUpdate comes last.
    if (big && commit)
    {
        SetWindow(next);
        m_viewerCell[0] = cx;
        m_viewerCell[1] = cy;
        for (u32 i = 0; i < 4; ++i)
            for (u32 j = 0; j < 4; ++j)
            {
                QuadTileStatic& tile = m_tiles[i * 4 + j];
                ClearTile(tile, released, releasedCount);
                BuildTile(tile, next.x0 + s32(j), next.y0 + s32(i), nullptr);
            }
    }
    else if (changed)
    {
        for (u32 i = 0; i < 4; ++i)
            for (u32 j = 0; j < 4; ++j)
            {
                QuadTileStatic& tile = m_tiles[i * 4 + j];
                if (next.Contains(tile.cellX, tile.cellY))
                    continue; // in place, drawn or not
                s32 x, y;
                next.SlotCell(i, j, x, y);
                const u32 handle = source ? source->StaticTileHandle(x, y, s) : 0xFFFFFFF0u;
                QuadCellClump* clump = nullptr;
                // A clump set aside from an earlier pass is reused. A parked null means the cell
                // had none, and one is made only for a prepared tile; without a source, bit 0 is
                // clear and nothing is created.
                if ((!QuadPendingClump::Take(m_setAside, x, y, clump) || clump == nullptr) && (handle & 1u))
                    clump = source->CreateStaticClump(handle);
                if (clump && source)
                    m_heldTextures.Hold(*source, x, y, clump);
                // A clump still loading is parked in either pass, and its slot keeps the old tile.
                // The preparing pass also parks loaded clumps, and null for cells without one, for
                // the commit pass to take.
                if (clump && !source->IsClumpLoaded(clump))
                {
                    complete = false;
                    source->LoadClump(clump);
                    m_pending.Add(QuadPendingClump{x, y, clump});
                }
                else if (!commit)
                    m_pending.Add(QuadPendingClump{x, y, clump});
                else
                {
                    // The old clump is listed first because BuildTile overwrites the slot's
                    // pointer.
                    ClearTile(tile, released, releasedCount);
                    BuildTile(tile, x, y, clump);
                }
            }
        // While a cell is pending, the old window and viewer cell remain, so NeedsUpdate stays
        // true and the move is tried again.
        if (commit && m_pending.IsEmpty())
        {
            SetWindow(next);
            m_viewerCell[0] = cx;
            m_viewerCell[1] = cy;
        }
    }
    else if (commit && m_pending.IsEmpty())
    {
        // A new cell in the same window: nothing to build, but the cell is taken, or the level
        // would ask for an update every frame.
        m_viewerCell[0] = cx;
        m_viewerCell[1] = cy;
    }
    // Cells that left both the window and the one wanted give their textures back.
    const s32 wanted[4] = {next.x0, next.y0, next.x0 + 4, next.y0 + 4};
    m_heldTextures.KeepWithin(m_window, wanted);
    QuadPendingClump::DestroyAfterUpdate(source, m_setAside, released, releasedCount);
    return complete;
}

const QuadTileStatic* QuadLevelStatic::FindTile(s32 x, s32 y) const
{
    // Inactive tiles keep their cell coordinates, so a match on those alone is not enough.
    for (const QuadTileStatic& tile : m_tiles)
        if (tile.active && tile.cellX == x && tile.cellY == y)
            return &tile;
    return nullptr;
}

void QuadLevelStatic::AddSnapshots(SceneFrame* frame, const vec3& viewerPos, const s32 excludeRect[4],
                                   const Frustum& frustum, VirtualArena* allocator)
{
    (void)allocator;
    if (frame == nullptr)
        return;
    for (const QuadTileStatic& tile : m_tiles)
    {
        // The active test comes first: an inactive tile's bounds are unset or belong to an earlier
        // cell.
        if (!tile.active || !Frustum::TestBox3(tile.bounds, frustum.planes) ||
            !QuadTileSnapshotRules::InRegionBoxes(frame->visibilityBoxes, tile.bounds))
            continue;
        if (tile.cellX >= excludeRect[0] && tile.cellX < excludeRect[2] && tile.cellY >= excludeRect[1] &&
            tile.cellY < excludeRect[3])
            continue; // a finer level draws this cell
        if (QuadTileSnapshotRules::Occluded(frame->occluders[0], tile.bounds))
            continue;
        AddTileSnapshot(tile, *frame, viewerPos);
    }
}

void QuadLevelStatic::AddTileSnapshot(const QuadTileStatic& tile, SceneFrame& frame, const vec3& viewerPos)
{
    if (!QuadTileSnapshotRules::InRegionBoxes(frame.visibilityBoxes, tile.bounds))
        return;
    QuadTerrainSource* source = m_terrain->Source();
    const QuadTileData* data = source ? source->LoadedQuadTile(tile.data) : nullptr;
    if (data == nullptr)
        return;
    // The texture joins the clump once the tile's data names it.
    if (tile.clump)
        source->AddToClump(tile.clump, data->Texture);
    QuadTileStaticSnapshot* snapshot = QuadTileStaticSnapshot::Create(frame);
    if (snapshot == nullptr)
        return;
    snapshot->Setup(frame, viewerPos, tile, *data, source->LoadedTexture(data->Texture));
    frame.passes[SceneFrame::kStaticTerrain].Add(snapshot);
    // A fading tile is filed in both lists as the same snapshot object, not a copy.
    if (snapshot->fade)
        frame.passes[SceneFrame::kStaticTerrain2].Add(snapshot);
}
