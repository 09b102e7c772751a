/*
 * Maps ground points to path tiles through a fixed table of slots and answers patch, node and
 * standing-room queries on top of that mapping. The functions share one registry, whose ranges
 * come from SetGrid; until it has run, tiles are refused and point look-ups find nothing. Changes
 * to tiles or their patches first wait for the path worker, then raise the serial and restart the
 * requests, so that no search runs over a graph being altered. A caller making several tile
 * changes can bracket them with Suspend and Init to restart once.
 */
#include "nav/Navigation.h"

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/MathUtil.h"
#include "nav/NavigationGraph.h"
#include "nav/Patch.h"
#include "nav/PathTileNavData.h"
#include "nav/TerrainGraph.h"
#include "nav/TerrainRegionRebuild.h"
#include "physics/CoPhysicsRigidBody.h"
#include "physics/CollisionFilter.h"
#include "sim/Entity.h"

#include <cmath>

namespace
{
struct NavRegistry
{
    vec3 origin;
    vec3 tileSize;
    s32 tileSizeX = -1;
    s32 tileSizeZ = -1;
    s32 tilesX = -1;
    s32 tilesZ = -1;
    // The first tile coordinate plus 16, the same bias AddPathTile adds before subtracting this:
    // with a first tile of 5 it is 21, and tile 7 lands in column 7 + 16 - 21 = 2.
    s32 offsetX = -1;
    s32 offsetZ = -1;
    // Borrowed pointers: a tile must be removed before its data is destroyed.
    PathTileNavData* grid[Navigation::kGridSide * Navigation::kGridSide] = {};
    Array<PathTileNavData*> registered{MemoryTag::HLG};
    u32 serial = 0;
    NavRebuildWorld rebuild;
    bool suspended = false;
    Array<GroundRect> pendingRegions{MemoryTag::Navigation};
};

NavRegistry& Registry()
{
    static NavRegistry s_registry;
    return s_registry;
}

// The grid slot of the tile at (column, row) of the level's range, -1 outside it. Slots are
// numbered from the level's first tile, so the registry and the point look-up agree whatever the
// level's first tile coordinates are.
s32 NavSlot(const NavRegistry& r, s32 column, s32 row)
{
    if (column < 0 || row < 0 || column >= r.tilesX || row >= r.tilesZ)
        return -1;
    // The stride is the full 32 whatever the level's width, so column 3 of row 2 is slot 67.
    return row * s32(Navigation::kGridSide) + column;
}

// The global cell of a point: floor of its offset from the grid origin (for offsets from -1 up; every offset below
// that, and a NaN, gives -1, a cell of no tile).
void NavCell(const NavRegistry& r, const vec3& point, s32& cx, s32& cz)
{
    // Adding 1 before the cast lets truncation act as floor: an offset of -0.3 becomes 0.7, then
    // 0, then -1, where a direct cast would give cell 0. For a NaN, fmax returns its other
    // operand.
    cx = SaturatingCast<s32>(std::fmax(point.x - r.origin.x + 1.0f, 0.0f)) - 1;
    cz = SaturatingCast<s32>(std::fmax(point.z - r.origin.z + 1.0f, 0.0f)) - 1;
}
} // namespace

void Navigation::SetGrid(const vec3& origin, const vec3& tileSize, s32 firstTileX, s32 lastTileX, s32 firstTileZ,
                         s32 lastTileZ)
{
    NavRegistry& r = Registry();
    r.origin = origin;
    r.tileSize = tileSize;
    r.tileSizeX = SaturatingCast<s32>(tileSize.x);
    r.tileSizeZ = SaturatingCast<s32>(tileSize.z);
    // A level without tiles keeps its ranges reset (first above last, as far apart as the
    // integers go): it has no grid, and every look-up then finds nothing. The table holds at most
    // 32 x 32 tiles.
    const s64 tilesX = s64(lastTileX) - s64(firstTileX) + 1;
    const s64 tilesZ = s64(lastTileZ) - s64(firstTileZ) + 1;
    // A tile size below 1 truncates to 0 and counts as empty, since FindPathTileAt divides by it.
    const bool empty = tilesX <= 0 || tilesZ <= 0 || r.tileSizeX <= 0 || r.tileSizeZ <= 0;
    r.tilesX = empty ? 0 : s32(tilesX < s64(kGridSide) ? tilesX : s64(kGridSide));
    r.tilesZ = empty ? 0 : s32(tilesZ < s64(kGridSide) ? tilesZ : s64(kGridSide));
    r.offsetX = empty ? 16 : firstTileX + 16;
    r.offsetZ = empty ? 16 : firstTileZ + 16;
    for (PathTileNavData*& slot : r.grid)
        slot = nullptr;
    TerrainGraph::SetNavigationOrigin(origin);
}

namespace
{
// A change of the tile set outside a suspension suspends around itself.
class TileSetChange
{
public:
    // Remembers whether this object began the suspension. Inside a caller's bracket it does
    // nothing, and the caller's Init does the restart.
    TileSetChange() : m_own(!Registry().suspended)
    {
        if (m_own)
            Navigation::Suspend();
    }
    ~TileSetChange()
    {
        if (m_own)
            Navigation::Init();
    }
    TileSetChange(const TileSetChange&) = delete;
    TileSetChange& operator=(const TileSetChange&) = delete;

private:
    bool m_own;
};
} // namespace

void Navigation::Suspend()
{
    WaitForPathWorker();
    // A flag, not a count: brackets do not nest, and the first Init ends the suspension.
    Registry().suspended = true;
}

void Navigation::Init()
{
    Registry().suspended = false;
    RestartRequests();
}

bool Navigation::IsSuspended()
{
    return Registry().suspended;
}

bool Navigation::AddPathTile(PathTileNavData* data, s32 tileX, s32 tileZ, const vec3& position)
{
    NavRegistry& r = Registry();
    const s32 column = tileX + 16 - r.offsetX;
    const s32 row = tileZ + 16 - r.offsetZ;
    const s32 index = NavSlot(r, column, row);
    // Refusals come before the change object below, so a refused tile causes neither a wait nor a
    // restart.
    if (!data || index < 0 || r.grid[index])
        return false;
    const TileSetChange change;
    // Cells count from the level's first tile, as in NavCell: column 2 of 64-unit tiles starts at
    // cell 128.
    data->SetTileOrigin(position, column * r.tileSizeX, row * r.tileSizeZ);
    r.grid[index] = data;
    r.registered.Add(data);
    ++r.serial;
    for (s32 dz = -1; dz <= 1; ++dz)
    {
        for (s32 dx = -1; dx <= 1; ++dx)
        {
            const s32 other = (dx == 0 && dz == 0) ? -1 : NavSlot(r, column + dx, row + dz);
            if (other < 0 || !r.grid[other])
                continue;
            data->SetNeighbour(u32(PathTileNavData::NeighbourSlot(dx, dz)), r.grid[other]);
            // Links go both ways with the direction reversed: the tile at dx = -1 records this one
            // at dx = 1.
            r.grid[other]->SetNeighbour(u32(PathTileNavData::NeighbourSlot(-dx, -dz)), data);
        }
    }
    // Comes after the loop so that the tile connects with its neighbours already set on both
    // sides.
    data->Connect();
    return true;
}

void Navigation::RemovePathTile(PathTileNavData* data)
{
    NavRegistry& r = Registry();
    const s32 i = r.registered.Find(data);
    if (i < 0)
        return;
    const TileSetChange change;
    data->Disconnect();
    for (PathTileNavData*& slot : r.grid)
        if (slot == data)
            slot = nullptr;
    // The last tile takes the freed position, so a removal can change the registry order.
    r.registered.RemoveAtSwap(u32(i));
    ++r.serial;
}

void Navigation::ReleaseAll()
{
    NavRegistry& r = Registry();
    const bool wasSuspended = r.suspended;
    // With the suspension begun here, the removals below open none of their own, and requests
    // restart once instead of once per tile.
    if (!wasSuspended)
        Suspend();
    while (r.registered.Count() != 0)
        RemovePathTile(r.registered.Last());
    if (!wasSuspended)
        Init();
    r.registered.Free();
    r.pendingRegions.Free();
    for (PathTileNavData*& slot : r.grid)
        slot = nullptr;
}

Patch* Navigation::ResolvePatch(u32 identity)
{
    if (identity == 0xFFFFFFFFu)
        return nullptr;
    // The upper 12 bits name the tile: 0x00300005 is index 5 in tile 3.
    PathTileNavData* tile = FindTileByNumber(identity >> 20);
    return tile ? tile->ResolvePatch(identity) : nullptr;
}

PathTileNavData* Navigation::FindTileByNumber(u32 number)
{
    const NavRegistry& r = Registry();
    // A tile's number is its grid slot; a tile numbered otherwise is still found by its number.
    if (number < kGridSide * kGridSide && r.grid[number] && r.grid[number]->GetTileNumber() == number)
        return r.grid[number];
    for (PathTileNavData* tile : r.registered)
        if (tile->GetTileNumber() == number)
            return tile;
    return nullptr;
}

const HLGNode* Navigation::FindHLGNode(u32 identity)
{
    const PathTileNavData* tile = FindTileByNumber(identity >> 20);
    const u32 index = identity & 0xFFFFFu;
    return tile && index < tile->GetNodeCount() ? &tile->GetNode(index) : nullptr;
}

u32 Navigation::GetRegistrySerial()
{
    return Registry().serial;
}

const Array<PathTileNavData*>& Navigation::GetRegisteredTiles()
{
    return Registry().registered;
}

u32 Navigation::GetRegisteredCount()
{
    return Registry().registered.Count();
}

PathTileNavData* Navigation::FindPathTileAt(const vec3& point)
{
    const NavRegistry& r = Registry();
    if (r.tilesX <= 0 || r.tilesZ <= 0)
        return nullptr;
    s32 cx = 0;
    s32 cz = 0;
    NavCell(r, point, cx, cz);
    // Must come before the division: -1 / 64 truncates to 0 and would pick the first column.
    if (cx < 0 || cz < 0)
        return nullptr;
    const s32 index = NavSlot(r, cx / r.tileSizeX, cz / r.tileSizeZ);
    return index >= 0 ? r.grid[index] : nullptr;
}

namespace
{
// The tile under the point and the point's global cell.
PathTileNavData* NavTileAndCell(const vec3& point, s32& cx, s32& cz)
{
    PathTileNavData* tile = Navigation::FindPathTileAt(point);
    if (tile)
        NavCell(Registry(), point, cx, cz);
    return tile;
}
} // namespace

Patch* Navigation::FindPatchAt(const vec3& point)
{
    s32 cx = 0;
    s32 cz = 0;
    PathTileNavData* tile = NavTileAndCell(point, cx, cz);
    return tile ? tile->PatchAt(cx, cz, point) : nullptr;
}

bool Navigation::FindNodeAt(Patch*& outPatch, u32& outNode, const vec3& point)
{
    s32 cx = 0;
    s32 cz = 0;
    PathTileNavData* tile = NavTileAndCell(point, cx, cz);
    return tile && tile->FindNodeAt(cx, cz, point, outPatch, outNode);
}

NavMeshPatch* Navigation::FindTopMeshPatch(const vec3& point)
{
    // The height a mesh has to beat. Over terrain it becomes the ground height less 1: a graph
    // origin at y = 10 and a node height of 4 give 13.
    float best = -1000000000.0f;
    const PathTileNavData* under = FindPathTileAt(point);
    if (const TerrainPatch* terrain = under ? under->TerrainPatchAtCell(point) : nullptr)
    {
        const TerrainGraph* graph = static_cast<const TerrainGraph*>(terrain->GetGraph());
        u32 node = 0;
        if (graph->FindNode(point, node))
            best = graph->GetOrigin().y + graph->HeightAt(node, point) - 1.0f;
    }
    NavMeshPatch* top = nullptr;
    // Every registered tile is asked, not just the one under the point. The last hit wins, which
    // relies on HighestMeshAt raising best to the height it found.
    for (const PathTileNavData* tile : Registry().registered)
        if (NavMeshPatch* mesh = tile->HighestMeshAt(point, best))
            top = mesh;
    return top;
}

bool Navigation::IsPositionNavigable(const vec3& point, float radius)
{
    // A level whose path finding is off lets agents stand anywhere.
    if (IsPathFindingDisabled())
        return true;
    Patch* patch = nullptr;
    u32 node = 0;
    if (!FindNodeAt(patch, node, point))
        return false;
    return patch->GetGraph()->FitsOnNode(point, radius, node);
}

bool Navigation::FindNearbyNavigablePosition(const vec3& toward, const vec3& start, vec3& out, float radius,
                                             float step)
{
    if (IsPathFindingDisabled())
    {
        out = start;
        return true;
    }
    vec3 u = toward - start;
    float remaining = vec3::Normalize(u);
    vec3 p = start;
    if (step <= 0.0f)
        return false;
    // The step must be positive here, or remaining would not shrink. At distance 10 and step 4 the
    // points at 0 and 4 are tested; then remaining is 2, less than a step, and the walk ends with
    // out untouched.
    for (;;)
    {
        if (IsPositionNavigable(p, radius))
        {
            out = p;
            return true;
        }
        p = p + u * step;
        remaining -= step;
        if (remaining < step)
            return false;
    }
}

bool Navigation::FindEscapePosition(const vec3& direction, const vec3& origin, vec3& out, float radius,
                                    float distance, float maximumDistance, float angleStep, float heightTolerance,
                                    float maximumAngle)
{
    const bool disabled = IsPathFindingDisabled();
    float d = distance;
    out = origin;
    while (d <= maximumDistance)
    {
        bool found = false;
        float bestDifference = 0.0f;
        vec3 best;
        // Without a positive step the angle would not grow and the loop would not end, so just k =
        // 0 is tried.
        for (s32 k = 0; angleStep > 0.0f ? float(k) * angleStep <= maximumAngle : k == 0; ++k)
        {
            // k = 0 gets one pass, as both signs give the same angle. With a step of 30 and a
            // maximum of 60 the order is 0, 30, -30, 60, -60.
            for (s32 sign = 1; sign >= (k == 0 ? 1 : -1); sign -= 2)
            {
                // The radius is added so that the agent's near edge, not its centre, is d away for
                // a direction of unit length.
                const vec3 candidate = origin + vec3::RotateY(direction, float(sign * k) * angleStep) * (d + radius);
                if (!disabled && !IsPositionNavigable(candidate, radius))
                    continue;
                const float difference = std::fabs(candidate.y - origin.y);
                if (difference < heightTolerance)
                {
                    out = candidate;
                    return true;
                }
                if (!found || difference < bestDifference)
                {
                    found = true;
                    bestDifference = difference;
                    best = candidate;
                }
            }
        }
        if (found)
        {
            out = best;
            return true;
        }
        // Doubling 0 would stay at 0, hence the jump to 1: from 0 with a maximum of 5 the
        // distances are 0, 1, 2 and 4.
        d = d < 1.0f ? 1.0f : d * 2.0f;
    }
    return false;
}

bool Navigation::WalkStraight(const vec3& end, const vec3& start, const Entity* agent, s32& outCost, vec3& outReached)
{
    Patch* patch = FindPatchAt(start);
    if (!patch)
    {
        outReached = start;
        return false;
    }
    // WalkLine takes the start first, the reverse of this function's parameters. outCost is left
    // unwritten when no patch lies under the start.
    return patch->GetGraph()->WalkLine(start, end, agent, outCost, outReached, 0);
}

void Navigation::SetRebuildWorld(PhysicsWorld* physics, float levelHeight)
{
    Registry().rebuild.physics = physics;
    Registry().rebuild.levelHeight = levelHeight;
}

void Navigation::UpdateRegions(const GroundRect* rectangles, u32 count)
{
    NavRegistry& r = Registry();
    WaitForPathWorker();
    Array<u32> changed{MemoryTag::Navigation};
    changed.Reserve(64);
    for (PathTileNavData* tile : r.registered)
    {
        // One list serves all tiles; it is emptied for each so that a tile is not handed another's
        // patches.
        changed.Resize(0);
        tile->CollectChangedPatches(rectangles, count, changed);
        if (changed.Count() != 0)
            tile->RebuildPatches(changed, r.rebuild);
    }
    // The high-level graph is built again from the new border nodes before the next search.
    ++r.serial;
    RestartRequests();
}

void Navigation::CollectPatchesInRect(Array<u32>& outIdentities, const float rectangle[4])
{
    for (const PathTileNavData* tile : Registry().registered)
    {
        if (tile->IsFrozen())
            continue;
        for (u32 i = 0; i < tile->GetTerrainCount(); ++i)
        {
            // Both boxes are min x, min z, max x, max z, and the comparisons are inclusive: a
            // square ending at 64 and a rectangle starting at 64 overlap.
            float square[4];
            tile->GetTerrainPatch(i)->Bounds2D(square);
            if (square[0] <= rectangle[2] && rectangle[0] <= square[2] && square[1] <= rectangle[3] &&
                rectangle[1] <= square[3])
                outIdentities.Add(tile->GetTerrainPatch(i)->GetIdentity());
        }
    }
}

void Navigation::AddPendingRegion(const GroundRect& rectangle)
{
    Registry().pendingRegions.Add(rectangle);
}

void Navigation::UpdatePendingRegions()
{
    NavRegistry& r = Registry();
    // Leaving early matters: UpdateRegions would raise the serial and restart the requests even
    // with no rectangles.
    if (r.pendingRegions.Count() == 0)
        return;
    UpdateRegions(r.pendingRegions.Data(), r.pendingRegions.Count());
    // Emptied after the rebuild, because UpdateRegions reads the list's own storage.
    r.pendingRegions.Resize(0);
}

const Array<GroundRect>& Navigation::GetPendingRegions()
{
    return Registry().pendingRegions;
}

u32 Navigation::CollectBodyRegions(const EntityRef* entities, u32 count, Array<GroundRect>& out)
{
    const CollisionMaskTable* table = Physics::GetMaskTable();
    u32 added = 0;
    for (u32 i = 0; i < count; ++i)
    {
        EntityRef reference = entities[i];
        Entity* entity = reference.Get();
        CoPhysicsRigidBody* body = entity ? entity->GetComponent<CoPhysicsRigidBody>() : nullptr;
        if (!body || !body->IsStatic() || !body->BlocksNavigation() || !table ||
            !Physics::ShouldCollide(CollisionWord::Make(kQUERY_Static), body->GetCollisionWord(), *table))
            continue;
        const Box3 bounds = body->ComputeWorldBounds();
        // Height is dropped. Rectangles are appended unmerged, after whatever the caller already
        // had in out.
        out.Add(GroundRect{bounds.min.x, bounds.min.z, bounds.max.x, bounds.max.z});
        ++added;
    }
    return added;
}
