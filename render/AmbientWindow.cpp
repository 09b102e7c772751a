/*
 * Keeps a square grid of ambient cells around the camera and turns those in range into snapshots
 * for drawing. Tiles arrive and leave through the hooks installed on the scene graph; Update fills
 * the grid from them, scrolling it for small camera moves and rebuilding it for large ones. Gather
 * then works out each cell's ranges and adds snapshots to the frame. Tile data is reached through
 * s_hooks, so SetDataHooks has to run before tiles are added. Cells stay in place in m_cells, and
 * m_order says which one stands at each grid position.
 */
#include "render/AmbientWindow.h"

#include "core/Frustum.h"
#include "render/AmbMeshSnapshot.h"
#include "render/SceneChangeQueue.h"
#include "render/SceneDrawContext.h"
#include "render/SceneFrame.h"
#include "render/SceneGraph.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
AmbientDataHooks s_hooks;

// Its low bit is clear, so HasData answers false for it.
constexpr u32 kNoData = 0xFFFFFFF0u;

bool HasData(u32 handle)
{
    return (handle & 1u) != 0;
}

s32 RoundAway(float v)
{
    // Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3, so scrolling treats
    // both directions alike.
    return s32(v < 0.0f ? std::ceil(v - 0.5f) : std::floor(v + 0.5f));
}

// Cells per side of a tile: its size in cells, rounded half away from zero.
u32 CellCount(float extent)
{
    const s32 count = RoundAway(extent / AmbientWindow::kCellSize);
    return count > 0 ? u32(count) : 1u;
}

void AddTileHook(const vec3& position, const u8* description, TerrainTileEntry* entry)
{
    SceneGraph* graph = SceneGraph::Get();
    if (AmbientWindow* window = graph ? graph->LevelAmbient() : nullptr)
        window->AddTile(position, description, entry);
}

void RemoveTileHook(const u32 id[2])
{
    SceneGraph* graph = SceneGraph::Get();
    if (AmbientWindow* window = graph ? graph->LevelAmbient() : nullptr)
        window->RemoveTile(id);
}
} // namespace

void AmbientWindow::SetDataHooks(const AmbientDataHooks& hooks)
{
    s_hooks = hooks;
}

const AmbientDataHooks& AmbientWindow::DataHooks()
{
    return s_hooks;
}

void AmbientWindow::InstallTileHooks()
{
    SceneGraph::AmbientTileHooks hooks;
    hooks.add = &AddTileHook;
    hooks.remove = &RemoveTileHook;
    SceneGraph::SetAmbientTileHooks(hooks);
}

AmbientWindow::AmbientWindow()
{
    for (u32 i = 0; i < kCells; ++i)
        m_order[i] = u8(i);
}

AmbientWindow::~AmbientWindow()
{
    // Gives back the hold that AddTile took for each tile still listed; cells take none of their
    // own.
    for (const Tile& tile : m_tiles)
        if (HasData(tile.dataHandle) && s_hooks.hold)
            s_hooks.hold(tile.dataHandle, false);
}

void AmbientWindow::AddTile(const vec3& position, const u8* description, const TerrainTileEntry* entry)
{
    if (!entry || !s_hooks.describe)
        return;
    // A tile given twice is ignored, which keeps it to one hold and one release.
    for (const Tile& tile : m_tiles)
        if (tile.id[0] == entry->id[0] && tile.id[1] == entry->id[1])
            return;
    AmbientTileInfo info;
    if (!s_hooks.describe(position, description, info))
        return;
    Tile tile;
    tile.id[0] = entry->id[0];
    tile.id[1] = entry->id[1];
    tile.origin = info.origin;
    tile.extent = info.extent;
    tile.words[0] = info.words[0];
    tile.words[1] = info.words[1];
    tile.dataHandle = info.dataHandle;
    if (HasData(tile.dataHandle) && s_hooks.hold)
        s_hooks.hold(tile.dataHandle, true);
    m_tiles.Add(tile);
}

void AmbientWindow::RemoveTile(const u32 id[2])
{
    for (u32 i = 0; i < m_tiles.Count(); ++i)
    {
        // A copy, because the entry is gone after RemoveAt while its data handle is still needed
        // for the release.
        const Tile tile = m_tiles[i];
        if (tile.id[0] != id[0] || tile.id[1] != id[1])
            continue;
        m_tiles.RemoveAt(i);
        for (Cell& cell : m_cells)
            if (cell.tile.id[0] == id[0] && cell.tile.id[1] == id[1])
            {
                cell.resolved = false;
                cell.hasKinds = false;
                cell.cellData = nullptr; // the data is let go below
            }
        if (HasData(tile.dataHandle) && s_hooks.hold)
            s_hooks.hold(tile.dataHandle, false);
        return;
    }
}

// Leaves box, centre and size as they were; Fill sets them again.
void AmbientWindow::ClearCell(Cell& cell)
{
    cell.dataHandle = kNoData;
    cell.cellData = nullptr;
    cell.tile = Tile{};
    cell.resolved = false;
    cell.hasKinds = false;
    cell.anyInRange = cell.fullyInRange = cell.playerInside = false;
    cell.kindFlags.Resize(0);
}

void AmbientWindow::Reset()
{
    for (Cell& cell : m_cells)
        ClearCell(cell);
    for (u32 i = 0; i < kCells; ++i)
        m_order[i] = u8(i);
    m_setUp = false;
}

void AmbientWindow::Update(const vec3& camera)
{
    if (m_tiles.Count() == 0)
        return;
    if (m_setUp)
    {
        const Cell& here = CellAt(kCentre, kCentre);
        const Box3& b = here.box;
        // Height counts here too, but it causes no scroll: a camera rising straight up from the
        // middle of a resolved cell gets dx = dz = 0 below and nothing moves.
        if (camera.x >= b.min.x && camera.x <= b.max.x && camera.y >= b.min.y && camera.y <= b.max.y &&
            camera.z >= b.min.z && camera.z <= b.max.z)
            return;
        const vec3 centre = here.resolved ? b.Centre() : here.centre;
        const s32 dx = RoundAway((camera.x - centre.x) / kCellSize);
        const s32 dz = RoundAway((camera.z - centre.z) / kCellSize);
        // An unresolved centre or a jump of more than kMaxScroll cells falls through to Reset and
        // a full refill.
        if (here.resolved && std::abs(dx) <= kMaxScroll && std::abs(dz) <= kMaxScroll)
        {
            if (dx != 0 || dz != 0)
                Scroll(dx, dz, camera);
            return;
        }
        Reset();
    }
    for (u32 row = 0; row < kSide; ++row)
        for (u32 column = 0; column < kSide; ++column)
            Fill(row, column, camera);
    m_setUp = true;
}

void AmbientWindow::Scroll(s32 dx, s32 dz, const vec3& camera)
{
    u8 order[kCells];
    bool refill[kCells] = {};
    for (s32 r = 0; r < s32(kSide); ++r)
        for (s32 c = 0; c < s32(kSide); ++c)
        {
            // The contents move against the camera: with dx = 1 the cell in column 1 goes to
            // column 0, and column 0 goes to -1, outside the window.
            const s32 nr = r - dz;
            const s32 nc = c - dx;
            const u8 index = m_order[r * kSide + c];
            Cell& cell = m_cells[index];
            const bool inside = nr >= 0 && nr < s32(kSide) && nc >= 0 && nc < s32(kSide);
            // The remainder of a negative number is negative in C++, hence the second one: -1
            // wraps to kSide - 1, where the freed slot serves the newly entered row or column.
            const s32 wr = ((nr % s32(kSide)) + s32(kSide)) % s32(kSide);
            const s32 wc = ((nc % s32(kSide)) + s32(kSide)) % s32(kSide);
            order[wr * kSide + wc] = index;
            if (!inside)
                ClearCell(cell);
            // Cells that stayed are filled again too if their lookup had not completed, which
            // includes every cell off the tiles.
            refill[wr * kSide + wc] = !inside || !(cell.resolved && cell.hasKinds);
        }
    std::copy(order, order + kCells, m_order);
    for (u32 row = 0; row < kSide; ++row)
        for (u32 column = 0; column < kSide; ++column)
            if (refill[row * kSide + column])
                Fill(row, column, camera);
}

void AmbientWindow::Fill(u32 row, u32 column, const vec3& camera)
{
    Cell& cell = m_cells[m_order[row * kSide + column]];
    const vec3 s = camera + vec3((float(column) - float(kCentre)) * kCellSize, 0.0f,
                                 (float(row) - float(kCentre)) * kCellSize);
    const Tile* tile = nullptr;
    float minX = 0.0f, minZ = 0.0f;
    for (const Tile& t : m_tiles)
    {
        minX = t.origin.x - t.extent.x * 0.5f;
        minZ = t.origin.z - t.extent.z * 0.5f;
        if (s.x >= minX && s.x < minX + t.extent.x && s.z >= minZ && s.z < minZ + t.extent.z)
        {
            tile = &t;
            break;
        }
    }
    cell.anyInRange = cell.fullyInRange = cell.playerInside = false;
    cell.kindFlags.Resize(0);
    cell.cellData = nullptr;
    if (!tile)
    {
        cell.tile = Tile{};
        cell.dataHandle = kNoData;
        cell.centre = s;
        // The wide box matters when this is the centre cell: Update does nothing until the camera
        // is more than 500 units away in x or z, or leaves the height range.
        cell.box = Box3(vec3(s.x - 500.0f, s.y - 100.0f, s.z - 500.0f), vec3(s.x + 500.0f, s.y + 1000.0f, s.z + 500.0f));
        cell.size = vec3(0.0f, 0.0f, 0.0f);
        cell.resolved = false;
        cell.hasKinds = true;
        return;
    }
    cell.tile = *tile;
    // A tile need not be a whole number of cells: 2.3 cells wide counts as 2, and a point at 2.2
    // is clamped from index 2 to 1.
    cell.column = std::min(u32((s.x - minX) / kCellSize), CellCount(tile->extent.x) - 1);
    cell.row = std::min(u32((s.z - minZ) / kCellSize), CellCount(tile->extent.z) - 1);
    const float x0 = minX + kCellSize * float(cell.column);
    const float z0 = minZ + kCellSize * float(cell.row);
    if (!HasData(tile->dataHandle))
    {
        cell.dataHandle = kNoData;
        cell.box = Box3(vec3(x0, tile->origin.y, z0), vec3(x0 + kCellSize, tile->origin.y + 1000.0f, z0 + kCellSize));
        cell.size = vec3(kCellSize, 1000.0f, kCellSize);
        cell.centre = vec3(x0 + 0.5f * kCellSize, tile->origin.y, z0 + 0.5f * kCellSize);
        cell.resolved = false;
        cell.hasKinds = true;
        return;
    }
    cell.dataHandle = tile->dataHandle;
    // The height is provisional; LookUp replaces it with the cell's own range.
    cell.box = Box3(vec3(x0, tile->origin.y, z0), vec3(x0 + kCellSize, tile->origin.y + 1024.0f, z0 + kCellSize));
    cell.size = vec3(kCellSize, 1024.0f, kCellSize);
    cell.centre = cell.box.Centre();
    cell.resolved = false;
    cell.hasKinds = false;
    LookUp(cell);
}

void AmbientWindow::LookUp(Cell& cell)
{
    const void* data = HasData(cell.dataHandle) && s_hooks.resolve ? s_hooks.resolve(cell.dataHandle) : nullptr;
    // Both resolved and hasKinds stay false while the data is absent, so ComputeCellRanges tries
    // again.
    if (!data)
        return;
    AmbientCellInfo info;
    if (s_hooks.findCell && s_hooks.findCell(data, cell.column, cell.row, info) && info.entry)
    {
        cell.cellData = info.entry;
        cell.box.min.y = info.minY;
        cell.box.max.y = info.maxY;
        cell.size.y = info.maxY - info.minY;
        cell.kindFlags.Resize(0);
        for (u32 k = 0; k < info.kindCount; ++k)
            cell.kindFlags.Add(0);
        cell.hasKinds = true;
    }
    // Set even without an entry: the data was there but has nothing for this cell, and the null
    // cellData keeps it from being drawn.
    cell.resolved = true;
}

void AmbientWindow::ComputeRanges(const vec3& camera, const vec3& player, const Plane* planes)
{
    for (Cell& cell : m_cells)
        ComputeCellRanges(cell, camera, player, planes);
}

void AmbientWindow::ComputeCellRanges(Cell& cell, const vec3& camera, const vec3& player, const Plane* planes)
{
    cell.anyInRange = cell.fullyInRange = cell.playerInside = false;
    if (!cell.hasKinds && HasData(cell.dataHandle))
        LookUp(cell);
    if (!cell.resolved || !cell.cellData || !cell.hasKinds)
        return;
    const Box3& b = cell.box;
    // With null planes no cell is culled; a culled one is left with the false range flags set
    // above.
    if (planes && !Frustum::TestBox3(b, planes))
    {
        for (u8& flags : cell.kindFlags)
            flags = 0;
        return;
    }
    const float nearest = DistanceXZ(camera, b);
    const vec3 corner = FarCornerXZ(camera, b);
    const float far = std::hypot(corner.x - camera.x, corner.z - camera.z);
    cell.playerInside = player.x >= b.min.x && player.x <= b.max.x && player.z >= b.min.z && player.z <= b.max.z;
    const void* data = s_hooks.resolve ? s_hooks.resolve(cell.dataHandle) : nullptr;
    for (u32 k = 0; k < cell.kindFlags.Count(); ++k)
    {
        const AmbientKindInfo kind = data && s_hooks.kind ? s_hooks.kind(data, cell.cellData, k) : AmbientKindInfo{};
        bool fully = false;
        cell.kindFlags[k] = KindFlagsFor(nearest, far, kind.drawDistance, kind.fadeRange, fully);
        cell.fullyInRange |= fully;
        cell.anyInRange |= (cell.kindFlags[k] & kInRange) != 0;
    }
}

void AmbientWindow::Gather(SceneDrawContext& context, SceneFrame& frame)
{
    static const s32 windRow = SceneDrawContext::Row("g_fWindMotion");
    context.SetFloat(windRow, frame.simulationTime * 0.006f);
    const vec3& camera = frame.cullView.cameraPosition;
    for (Cell& cell : m_cells)
    {
        // Has to precede the snapshot, whose constructor copies the range flags.
        ComputeCellRanges(cell, camera, frame.playerPosition, frame.cullView.worldPlanes.planes);
        if (!cell.anyInRange)
            continue;
        void* block = frame.Alloc(u32(sizeof(AmbMeshSnapshot)));
        if (!block)
            return; // a full arena leaves the remaining cells out of this frame
        // The snapshot keeps a pointer to the cell, so the window must not change until the frame
        // has been drawn.
        AmbMeshSnapshot* snapshot = new (block) AmbMeshSnapshot(cell, DistanceXZ(camera, cell.box));
        frame.owning[SceneFrame::kDecalAndAmbient].Add(snapshot);
        frame.passes[SceneFrame::kAmbientPass].Add(snapshot);
    }
}

// For d = 100 and a fade range of 20, a box from 90 to 110 away is in range and fading, one from
// 60 to 95 is in range, near and fully covered, and one starting at 120 gets 0. The fully argument
// is only ever set to true, so the caller clears it first.
u8 AmbientWindow::KindFlagsFor(float nearest, float far, float drawDistance, float fadeRange, bool& fully)
{
    const float d = std::max(1.5f * kCellSize, drawDistance);
    if (!(nearest < d + fadeRange))
        return 0;
    u8 flags = kInRange | kFading;
    if (far < d)
    {
        flags &= u8(~kFading);
        fully = true;
    }
    if (nearest < d * 0.8f + 5.0f)
        flags |= kNear;
    return flags;
}

// Density 0.25 keeps 2 of 10 instances; for 3 the product 0.75 is raised to 1, so the inclusive
// last index in DrawCell does not fall below start. DrawCell skips n = 0 beforehand.
u32 AmbientWindow::DrawnInstances(u32 n, float density)
{
    const float drawn = std::floor(density * float(n));
    return drawn >= 1.0f ? u32(drawn) : 1u;
}

float AmbientWindow::DistanceXZ(const vec3& p, const Box3& box)
{
    // Clamping gives the box's closest point, which is p itself inside the box, so the distance
    // there is 0.
    const float x = std::clamp(p.x, box.min.x, box.max.x);
    const float z = std::clamp(p.z, box.min.z, box.max.z);
    return std::hypot(p.x - x, p.z - z);
}

vec3 AmbientWindow::FarCornerXZ(const vec3& p, const Box3& box)
{
    // Each axis picks the farther side by itself: for p.x = 3 and a box from 0 to 10 it is 10,
    // since 7 beats 3.
    const float x = std::fabs(p.x - box.min.x) > std::fabs(p.x - box.max.x) ? box.min.x : box.max.x;
    const float z = std::fabs(p.z - box.min.z) > std::fabs(p.z - box.max.z) ? box.min.z : box.max.z;
    return vec3(x, p.y, z);
}
