/*
 * Rebuilds the cell bytes of a set of terrain patches and then the border crossings that depend on
 * them. Run drives the stages in a fixed order: ground class and blocking from the terrain, link
 * cells along neighbouring tiles' meshes, physics sweeps, clearance spreading, and finally
 * borders, costs and links. Each stage reads the bytes left by the one before, so the order
 * matters: link bits are wiped by the first stage and shield cells from BlockCell in the later
 * ones. Patches around the rebuilt ones join from the clearance stage on, because distances reach
 * across graph borders.
 */
#include "nav/TerrainRegionRebuild.h"

#include "nav/LWAllPathingSweepHitCollector.h"
#include "nav/NavMeshGraph.h"
#include "nav/Patch.h"
#include "nav/PathTileNavData.h"
#include "nav/TerrainGraph.h"
#include "physics/BulletMath.h"
#include "physics/PhysicsWorld.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr u8 kClassMask = 0x60;
constexpr u32 kFree = TerrainGraph::kLinkClearance; // 29: free as far as the cells can tell
constexpr float kSweepReach = 512.0f;
constexpr float kHitTolerance = 0.00001f;
constexpr float kPairTolerance = 0.003f;

// Directions run -z, +x, +z, -x. Spread relies on the even ones being along z and the odd ones
// along x.
const s32 kDirDx[4] = {0, 1, 0, -1};
const s32 kDirDz[4] = {-1, 0, 1, 0};

u32 Clearance(u8 cell)
{
    return cell & TerrainGraph::kClearanceMask;
}

bool IsOpen(u8 cell)
{
    return Clearance(cell) < TerrainGraph::kBlockedClearance;
}

TerrainGraph& GraphOf(Patch& patch)
{
    // The cast is unchecked, so the patch must hold a terrain graph.
    return *static_cast<TerrainGraph*>(patch.GetGraph());
}

// The passable graph cells under the whole sweep: heights of the hits relative to the ground.
struct SweepHeights
{
    Array<float> up{MemoryTag::Navigation};
    Array<float> down{MemoryTag::Navigation};
};

// Sweeps the box from `from` to `to` (world space) and returns whether a hit closer than its
// limit above the ground blocks the cell; every hit's height is appended to `heights`.
bool Sweep(btCollisionWorld& world, PhysicsWorld& physics, const btBoxShape& box, const vec3& ground, bool upward,
           LWAllPathingSweepHitCollector& collector, Array<float>& heights)
{
    const vec3 from = ground + vec3(0.0f, upward ? -kSweepReach : kSweepReach, 0.0f);
    const vec3 to = ground + vec3(0.0f, upward ? kSweepReach : -kSweepReach, 0.0f);
    btTransform start;
    start.setIdentity();
    start.setOrigin(ToBt(physics.ToPhysicsSpace(from)));
    btTransform end;
    end.setIdentity();
    end.setOrigin(ToBt(physics.ToPhysicsSpace(to)));
    // One collector serves all sweeps, so hits of the previous one must go first.
    collector.Clear();
    world.convexSweepTest(&box, start, end, collector, 0.0f);
    bool blocks = false;
    for (const LWAllPathingSweepHitCollector::Hit& hit : collector.GetHits())
    {
        // The sweep is 1024 units long with the ground at its middle: going up, fraction 0.5 gives
        // h = 0 and fraction 0.75 gives h = 256.
        const float y = from.y + (to.y - from.y) * hit.fraction;
        const float h = y - ground.y;
        // Hits that do not block are kept too, and the loop does not stop at a blocking one,
        // because Enclosed needs the full list.
        heights.Add(h);
        if (h > -kHitTolerance && (upward ? h <= hit.limit : h < hit.limit))
            blocks = true;
    }
    return blocks;
}

// Whether the ground point lies inside an object: an upward sweep meets objects at their
// undersides and a downward one at their tops, so counting entries against exits from either
// end tells. Pairs of an upward and a downward hit almost at one height are one touching face:
// one of the two is dropped, the downward one first, then alternately.
bool Enclosed(SweepHeights& heights)
{
    std::sort(heights.up.begin(), heights.up.end());
    std::sort(heights.down.begin(), heights.down.end());
    Array<u8> upDropped{MemoryTag::Navigation};
    Array<u8> downDropped{MemoryTag::Navigation};
    upDropped.Resize(heights.up.Count(), true);
    downDropped.Resize(heights.down.Count(), true);
    for (u8& d : upDropped)
        d = 0;
    for (u8& d : downDropped)
        d = 0;
    bool dropDown = true;
    for (u32 u = 0; u < heights.up.Count(); ++u)
    {
        // An upward hit whose partner was dropped stays in play and may pair with another downward
        // hit; the loop ends once the upward hit itself is dropped.
        for (u32 d = 0; d < heights.down.Count() && !upDropped[u]; ++d)
        {
            if (downDropped[d] || std::fabs(heights.up[u] - heights.down[d]) >= kPairTolerance)
                continue;
            if (dropDown)
                downDropped[d] = 1;
            else
                upDropped[u] = 1;
            dropDown = !dropDown;
        }
    }
    // An object from -1 to 2 gives an upward hit at -1 and a downward one at 2, so both counts end
    // at 1 and the point is enclosed. An object from 3 to 5 gives fromAbove -1 + 1 = 0 and leaves
    // fromBelow at 0, so the point is free. A hit at exactly 0 counts from both ends.
    s32 fromBelow = 0;
    s32 fromAbove = 0;
    for (u32 u = 0; u < heights.up.Count(); ++u)
    {
        if (upDropped[u])
            continue;
        fromBelow += heights.up[u] <= 0.0f ? 1 : 0;
        fromAbove -= heights.up[u] >= 0.0f ? 1 : 0;
    }
    for (u32 d = 0; d < heights.down.Count(); ++d)
    {
        if (downDropped[d])
            continue;
        fromBelow -= heights.down[d] <= 0.0f ? 1 : 0;
        fromAbove += heights.down[d] >= 0.0f ? 1 : 0;
    }
    return fromBelow > 0 || fromAbove > 0;
}

bool InSet(const Array<u32>& set, u32 identity)
{
    return set.Find(identity) >= 0;
}

// Spreads the distance to blocked cell (sx, sz) into (x, z) and on in direction d: along z
// straight on, along x fanning out into the two z directions at every step.
void Spread(TerrainGraph* graph, s32 x, s32 z, s32 sx, s32 sz, u32 d, const Array<u32>* filter)
{
    for (;;)
    {
        if (x < 0 || x > 31 || z < 0 || z > 31)
        {
            // Past the border the walk goes on in the neighbouring graph. Cell and source shift by
            // the same 32, so their difference holds: x = 32 with sx = 30 becomes x = 0 with sx =
            // -2.
            const s32 gx = x < 0 ? -1 : (x > 31 ? 1 : 0);
            const s32 gz = z < 0 ? -1 : (z > 31 ? 1 : 0);
            const TerrainGraph* next = graph->GetNeighbourGraph(gx, gz);
            Patch* patch = next ? next->GetPatch() : nullptr;
            // A graph outside the filter is not written to, and this branch of the walk ends at
            // its border.
            if (!patch || (filter && !InSet(*filter, patch->GetIdentity())))
                return;
            graph = &GraphOf(*patch);
            x -= gx * 32;
            sx -= gx * 32;
            z -= gz * 32;
            sz -= gz * 32;
        }
        // The distance counts the cells between the two, so a cell touching the blocked one, even
        // diagonally, gets 0. Offsets of 3 and 4 give a = 2, b = 3 and a distance of 3.
        const s32 a = std::max(std::abs(x - sx) - 1, 0);
        const s32 b = std::max(std::abs(z - sz) - 1, 0);
        const u32 distance = u32(std::floor(std::sqrt(float(a * a + b * b))));
        const u32 node = u32(z * 32 + x);
        const u8 cell = graph->Cell(node);
        // A branch ends at link cells, blocked cells and cells already closer to another obstacle.
        // An equal value does not end it, since cells further on may still need lowering. Open
        // cells hold at most 29, so a distance of 30 or 31, which would read as blocked, is never
        // stored.
        if (distance >= 32 || (cell & TerrainGraph::kLinkBit) || !IsOpen(cell) || Clearance(cell) < distance)
            return;
        graph->SetCell(node, u8((cell & ~TerrainGraph::kClearanceMask) | distance));
        if (d == 0 || d == 2)
        {
            x += kDirDx[d];
            z += kDirDz[d];
            continue;
        }
        // For d = 1 the directions are 0, 1 and 2, for d = 3 they are 2, 3 and 0. The walk never
        // turns back towards its source, so the recursion ends.
        for (u32 k = d + 3; k <= d + 5; ++k)
            Spread(graph, x + kDirDx[k & 3], z + kDirDz[k & 3], sx, sz, k & 3, filter);
        return;
    }
}
} // namespace

u32 TerrainRegionRebuild::SlopeClass(float normalY)
{
    // Ground steeper than 45 degrees gets 4, which is no class and does not fit the two class
    // bits; callers must block such a cell.
    if (normalY < 0.70710677f)
        return 4;
    const float angle = std::acos(std::clamp(normalY, -1.0f, 1.0f)) * (180.0f / 3.14159265f);
    const float t = angle / 45.0f;
    // The class grows with the square of the angle: 20 degrees gives 0, 30 degrees gives 1 (4 *
    // 0.444 = 1.78), and 45 degrees itself is held at 3.
    return std::min(u32(std::floor(4.0f * t * t)), 3u);
}

void TerrainRegionRebuild::RebuildFromTerrain(TerrainGraph& graph, float levelHeight)
{
    bool stored[TerrainGraph::kNodeCount];
    for (u32 node = 0; node < TerrainGraph::kNodeCount; ++node)
    {
        // Cells blocked in the stored data are noted before the bytes are overwritten and keep
        // their 31. Blocks from an earlier rebuild (30), classes and link bits are wiped, so this
        // stage starts afresh.
        stored[node] = Clearance(graph.Cell(node)) == 31;
        graph.SetCell(node, stored[node] ? u8(31) : u8(kFree));
    }
    const NavHeightSource* heights = graph.GetHeightSource();
    for (u32 node = 0; node < TerrainGraph::kNodeCount; ++node)
    {
        const s32 column = s32(node & 31) + graph.GetHeightColumn();
        const s32 row = s32(node >> 5) + graph.GetHeightRow();
        // Without a height source each cell counts as inside the field and as flat ground.
        const bool inside =
            !heights || (column >= 0 && row >= 0 && column < heights->ColumnCount() && row < heights->RowCount());
        if (!inside)
        {
            graph.BlockCell(node);
            continue;
        }
        const u32 slope = SlopeClass(heights ? heights->CellNormalY(row, column) : 1.0f);
        if (slope == 4)
            graph.BlockCell(node);
        else if (!stored[node])
            graph.SetCell(node, u8((graph.Cell(node) & ~kClassMask) | (slope << 5)));
        if (graph.HeightAt(node, vec3()) < levelHeight)
            graph.BlockCell(node);
    }
}

void TerrainRegionRebuild::StampMeshLinks(PathTileNavData& tile, const NavMeshPatch& patch)
{
    const NavMeshGraph& mesh = *static_cast<const NavMeshGraph*>(patch.GetGraph());
    auto stamp = [&tile](float x, float z) {
        const vec3 point(x, 0.0f, z);
        TerrainPatch* terrain = tile.TerrainPatchAtCell(point);
        if (!terrain)
            return;
        TerrainGraph& graph = GraphOf(*terrain);
        u32 node = 0;
        if (!graph.FindNode2D(x, z, node))
            return;
        const u8 cell = graph.Cell(node);
        // The link bit goes on even if the cell was blocked, and makes it passable with clearance
        // 29. From then on BlockCell and Spread leave the cell alone, so stamping has to come
        // before the sweeps and after RebuildFromTerrain, which clears the bit.
        graph.SetCell(node, u8(TerrainGraph::kLinkBit | (cell & kClassMask) | kFree));
    };
    for (u32 t = 0; t < mesh.NodeCount(); ++t)
    {
        const NavMeshTriangle& triangle = mesh.Triangle(t);
        for (u32 e = 0; e < 3; ++e)
        {
            if (triangle.edges[e].kind != 1)
                continue;
            const vec3 a = mesh.GetOrigin() + mesh.Vertex(triangle.corners[e]);
            const vec3 b = mesh.GetOrigin() + mesh.Vertex(triangle.corners[(e + 1) % 3]);
            vec3 n = b - a;
            const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            // An edge of almost no length is not normalised, which avoids a division by zero; it
            // still gets one sample, at its first corner.
            if (length >= 0.00001f)
                n = n * (1.0f / length);
            // Samples lie 0.1 apart along the edge: a length of 2 gives 21 of them, from 0 to 2.0.
            const u32 samples = u32(std::floor(length)) * 10 + 1;
            for (u32 i = 0; i < samples; ++i)
            {
                const float px = a.x + 0.1f * n.x * float(i);
                const float pz = a.z + 0.1f * n.z * float(i);
                stamp(px, pz);
                stamp(px + 0.5f * n.z, pz + 0.5f * n.x);
                stamp(px - 0.5f * n.z, pz - 0.5f * n.x);
            }
        }
    }
}

void TerrainRegionRebuild::SweepObstacles(TerrainGraph& graph, PhysicsWorld* physics, const Entity* ignored,
                                          float size)
{
    // Without a physics world there is nothing to sweep, but dead ends are still closed.
    if (btDiscreteDynamicsWorld* world = physics ? physics->GetDynamicsWorld() : nullptr)
        SweepCells(graph, *world, *physics, ignored, size);
    BlockDeadEnds(graph);
}

void TerrainRegionRebuild::SweepCells(TerrainGraph& graph, btCollisionWorld& world, PhysicsWorld& physics,
                                      const Entity* ignored, float size)
{
    vec3 first;
    vec3 beyond;
    graph.NodePosition(first, 0);
    // Node 33 is cell (1, 1), the diagonal neighbour of node 0, so one difference yields both cell
    // width and depth.
    graph.NodePosition(beyond, 33);
    const float cellWidth = std::fabs(beyond.x - first.x);
    const float cellDepth = std::fabs(beyond.z - first.z);
    // The box takes half extents: with size 1 it covers exactly one cell and is 2 units high.
    const btBoxShape box(btVector3(0.5f * size * cellWidth, 1.0f, 0.5f * size * cellDepth));
    LWAllPathingSweepHitCollector collector(ignored);
    SweepHeights heights;
    ScopedLock lock(physics.GetLock());
    for (u32 node = 0; node < TerrainGraph::kNodeCount; ++node)
    {
        if (!IsOpen(graph.Cell(node)))
            continue;
        vec3 ground;
        graph.NodePosition(ground, node);
        heights.up.Resize(0);
        heights.down.Resize(0);
        // The tests run in this order so that Enclosed is reached only when neither sweep blocks,
        // with both height lists filled.
        if (Sweep(world, physics, box, ground, true, collector, heights.up) ||
            Sweep(world, physics, box, ground, false, collector, heights.down) || Enclosed(heights))
            graph.BlockCell(node);
    }
}

void TerrainRegionRebuild::BlockDeadEnds(TerrainGraph& graph)
{
    // The outermost cells are skipped, which keeps the four neighbour indices inside this graph.
    // Cells blocked here count as closed for the cells after them: a corridor closed at its
    // low-index end is eaten cell by cell, while one closed at its high-index end loses just the
    // last cell in this pass.
    for (u32 z = 1; z < 31; ++z)
    {
        for (u32 x = 1; x < 31; ++x)
        {
            const u32 node = z * 32 + x;
            if (!IsOpen(graph.Cell(node)))
                continue;
            u32 open = 0;
            for (u32 d = 0; d < 4; ++d)
                open += IsOpen(graph.Cell(u32(s32(node) + kDirDx[d] + kDirDz[d] * 32))) ? 1 : 0;
            if (open < 2)
                graph.BlockCell(node);
        }
    }
}

void TerrainRegionRebuild::ResetClearance(TerrainGraph& graph)
{
    for (u32 node = 0; node < TerrainGraph::kNodeCount; ++node)
    {
        const u8 cell = graph.Cell(node);
        // Spread can only lower a clearance, so distances to obstacles that are gone would stay
        // for good without this. Blocked cells, link cells and class bits are kept.
        if ((cell & TerrainGraph::kLinkBit) == 0 && Clearance(cell) < kFree)
            graph.SetCell(node, u8((cell & ~TerrainGraph::kClearanceMask) | kFree));
    }
}

void TerrainRegionRebuild::SpreadClearance(TerrainGraph& graph, const Array<u32>* filter)
{
    for (u32 node = 0; node < TerrainGraph::kNodeCount; ++node)
    {
        // Blocked cells are the sources. Spread never blocks a cell, so the set of sources stays
        // the same while the loop runs.
        if (IsOpen(graph.Cell(node)))
            continue;
        const s32 x = s32(node & 31);
        const s32 z = s32(node >> 5);
        for (u32 d = 0; d < 4; ++d)
            Spread(&graph, x + kDirDx[d], z + kDirDz[d], x, z, d, filter);
    }
}

void TerrainRegionRebuild::Run(PathTileNavData& tile, const Array<TerrainPatch*>& patches, const NavRebuildWorld& world)
{
    for (TerrainPatch* patch : patches)
        RebuildFromTerrain(GraphOf(*patch), world.levelHeight);
    for (u32 slot = 0; slot < 8; ++slot)
        if (PathTileNavData* neighbour = tile.GetNeighbour(slot))
            for (u32 i = 0; i < neighbour->GetMeshCount(); ++i)
                StampMeshLinks(tile, *neighbour->GetMeshPatch(i));

    Array<u32> set{MemoryTag::Navigation};
    Array<TerrainPatch*> members{MemoryTag::Navigation};
    for (TerrainPatch* patch : patches)
    {
        // The set keeps a patch listed twice from being swept twice.
        if (InSet(set, patch->GetIdentity()))
            continue;
        set.Add(patch->GetIdentity());
        members.Add(patch);
        SweepObstacles(GraphOf(*patch), world.physics, tile.GetTerrainEntity(), 1.0f);
    }
    // The count is fixed before the loop appends to members, so only rebuilt patches pull in their
    // surroundings and the region does not keep growing. One ring is enough: the largest
    // clearance, 29, lies 30 cells from its source, less than a graph's 32.
    const u32 rebuilt = members.Count();
    for (u32 i = 0; i < rebuilt; ++i)
    {
        TerrainPatch* patch = members[i];
        for (s32 dz = -1; dz <= 1; ++dz)
        {
            for (s32 dx = -1; dx <= 1; ++dx)
            {
                TerrainPatch* other = patch->GetTile()->TerrainPatchAt(patch->GetGridX() + dx, patch->GetGridZ() + dz);
                if (!other || InSet(set, other->GetIdentity()))
                    continue;
                ResetClearance(GraphOf(*other));
                set.Add(other->GetIdentity());
                members.Add(other);
            }
        }
    }
    // Spreading waits until the last reset is done, because a later reset would erase distances
    // already written into that graph from its neighbours.
    for (TerrainPatch* patch : members)
        SpreadClearance(GraphOf(*patch), &set);

    // Crossings between members, each pair once: a patch with its x + 1 and z + 1 neighbours.
    for (TerrainPatch* patch : members)
    {
        for (u32 axis = 0; axis < 2; ++axis)
        {
            TerrainPatch* other = patch->GetTile()->TerrainPatchAt(patch->GetGridX() + (axis == 0 ? 1 : 0),
                                                                  patch->GetGridZ() + (axis == 1 ? 1 : 0));
            // A crossing is rebuilt only when both sides belong to the region.
            if (other && InSet(set, other->GetIdentity()))
                PathTileNavData::BuildTerrainBorder(*patch, *other, axis == 0);
        }
    }
    for (TerrainPatch* patch : members)
    {
        patch->GetTile()->RenumberBorderNodes(*patch);
        patch->RebuildCosts();
    }
    // Links store the twin's node identity, so they are set in a loop of their own, after the
    // border nodes of all members have been renumbered.
    for (TerrainPatch* patch : members)
    {
        PathTileNavData& owner = *patch->GetTile();
        for (u32 identity : patch->BorderNodes())
        {
            // The low 20 bits of a border node's identity are its index within the owning tile,
            // for the portal and the node alike.
            const BorderPortal& portal = owner.GetPortal(identity & 0xFFFFFu);
            const BorderPortal* twin = owner.FindTwin(*patch, portal);
            // A portal without a twin, or whose twin's tile is not connected, keeps its linked
            // value as it is.
            if (twin && twin->patch->GetTile()->IsConnected())
                owner.GetNode(identity & 0xFFFFFu).linked = s32(twin->nodeIdentity);
        }
    }
}
