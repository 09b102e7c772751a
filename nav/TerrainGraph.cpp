/*
 * Implements a navigation graph over a square of 32 by 32 terrain cells, one unit wide each, with
 * one byte per cell holding a clearance value and a link bit. A node number is column + 32 * row,
 * so steps inside the square are plain arithmetic, while ResolveCell leads over the border into a
 * linked neighbour graph. Cell lookup from world positions uses a navigation origin shared by all
 * graphs, from which the constructor derives its cell origin. Costs come from cost modifiers, and
 * WalkLine combines these parts to follow a straight line cell by cell.
 */
#include "nav/TerrainGraph.h"

#include "core/MathUtil.h"
#include "nav/Navigation.h"
#include "nav/Patch.h"
#include "nav/PathTileNavData.h"
#include "nav/TerrainGraphCostModifier.h"
#include "nav/TerrainGraphSearch.h"

#include <cmath>
#include <memory>

namespace
{
// Directions run 0 to 3 as -z, +x, +z, -x. The three tables, HasNeighbour and the choice of dir in
// WalkLine depend on this same order.
const s32 kTerrainDirOffsets[4] = {-32, 1, 32, -1};
const s32 kTerrainDirDx[4] = {0, 1, 0, -1};
const s32 kTerrainDirDz[4] = {-1, 0, 1, 0};

vec3 s_navigationOrigin;

// Clearance as the gradient sees it: 30 (rebuilt block) counts as 0 and 31 (stored block) as 1.
s32 GradientValue(u8 cell)
{
    return s32(cell & TerrainGraph::kClearanceMask) % 30;
}

// The graph of the terrain patch that holds the point in the point's own path tile.
const TerrainGraph* TerrainGraphInTileAt(const vec3& point)
{
    const PathTileNavData* tile = Navigation::FindPathTileAt(point);
    const TerrainPatch* patch = tile ? tile->TerrainPatchAtCell(point) : nullptr;
    return patch ? static_cast<const TerrainGraph*>(patch->GetGraph()) : nullptr;
}

// Channels are clamped to 0..1 and rounded, so 0.5 becomes 128. Alpha takes the top byte, then
// red, green and blue.
u32 PackColour(float r, float g, float b, float a)
{
    auto channel = [](float v) { return u32(std::lround((v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v)) * 255.0f)); };
    return (channel(a) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}
} // namespace

TerrainGraph::TerrainGraph(const vec3& origin, const vec3& localOrigin, u8* cells, s32 heightColumn, s32 heightRow)
    : m_origin(origin), m_localOrigin(localOrigin), m_cells(cells), m_heightColumn(heightColumn),
      m_heightRow(heightRow)
{
    m_cellOriginX = SaturatingCast<s16>(std::floor(origin.x - s_navigationOrigin.x));
    m_cellOriginZ = SaturatingCast<s16>(std::floor(origin.z - s_navigationOrigin.z));
}

// Set this before creating graphs: a graph derives its cell origin once, in the constructor, and
// an existing one does not follow a later change.
void TerrainGraph::SetNavigationOrigin(const vec3& origin)
{
    s_navigationOrigin = origin;
}

const vec3& TerrainGraph::GetNavigationOrigin()
{
    return s_navigationOrigin;
}

void TerrainGraph::SetCellOrigin(s16 x, s16 z)
{
    m_cellOriginX = x;
    m_cellOriginZ = z;
}

void TerrainGraph::SetNeighbourGraph(s32 dx, s32 dz, const TerrainGraph* graph)
{
    if (dx >= -1 && dx <= 1 && dz >= -1 && dz <= 1)
        m_neighbours[(dz + 1) * 3 + (dx + 1)] = graph;
}

const TerrainGraph* TerrainGraph::GetNeighbourGraph(s32 dx, s32 dz) const
{
    if (dx == 0 && dz == 0)
        return this;
    if (dx < -1 || dx > 1 || dz < -1 || dz > 1)
        return nullptr;
    return m_neighbours[(dz + 1) * 3 + (dx + 1)];
}

// Meant for cells at most one step outside the square, so -1 to 32 on both axes. Cell (32, 5)
// becomes node 160, column 0 of the +x neighbour. Anything further out would land on that same
// border column or row. False means that no graph is linked on that side.
bool TerrainGraph::ResolveCell(s32 x, s32 z, const TerrainGraph*& outGraph, u32& outNode) const
{
    const s32 dx = x < 0 ? -1 : (x > 31 ? 1 : 0);
    const s32 dz = z < 0 ? -1 : (z > 31 ? 1 : 0);
    const TerrainGraph* graph = GetNeighbourGraph(dx, dz);
    if (!graph)
        return false;
    const s32 cx = dx < 0 ? 31 : (dx > 0 ? 0 : x);
    const s32 cz = dz < 0 ? 31 : (dz > 0 ? 0 : z);
    outGraph = graph;
    outNode = u32(cx + cz * 32);
    return true;
}

s32 TerrainGraph::PassableCount() const
{
    s32 count = m_passableCount.load(std::memory_order_relaxed);
    // A negative value means not counted yet. Threads that get here together count the same cells
    // and store the same number, so relaxed ordering is enough.
    if (count < 0)
    {
        count = 0;
        for (u32 i = 0; i < kNodeCount; ++i)
            count += (m_cells[i] & kClearanceMask) < kBlockedClearance ? 1 : 0;
        m_passableCount.store(count, std::memory_order_relaxed);
    }
    return count;
}

void TerrainGraph::BlockCell(u32 node)
{
    const u8 cell = m_cells[node];
    // Link cells are left alone. A cell that is already blocked keeps its exact value, because
    // GradientValue tells the two blocked values apart.
    if ((cell & kLinkBit) == 0 && (cell & kClearanceMask) < kBlockedClearance)
        m_cells[node] = u8((cell & ~kClearanceMask) | kBlockedClearance);
}

void TerrainGraph::PaintCostMap(u32* pixels, u32 pitch, u32 width, u32 height) const
{
    // The pitch is in bytes and a pixel takes four of them.
    const u32 stride = pitch / 4;
    for (u32 node = 0; node < kNodeCount; ++node)
    {
        const s64 px = s64(node & 31) + m_heightColumn;
        const s64 py = s64(node >> 5) + m_heightRow;
        if (px < 0 || py < 0 || px >= s64(width) || py >= s64(height))
            continue;
        const u8 cell = m_cells[node];
        u32 colour;
        if ((cell & kClearanceMask) >= kBlockedClearance)
            colour = PackColour(1.0f, 0.0f, 0.0f, 1.0f);
        else if (cell & kLinkBit)
            colour = PackColour(0.0f, 0.0f, 1.0f, 1.0f);
        else
        {
            // Cost 0 is white, 65536 gives 0.75, and from 262144 on the cell is black.
            const float g = 1.0f - float(NodeCost(node)) / 16384.0f / 16.0f;
            colour = PackColour(g, g, g, 1.0f);
        }
        pixels[u64(py) * stride + u64(px)] = colour;
    }
}

// Answers for this square alone; a step over its border goes through ResolveCell.
bool TerrainGraph::HasNeighbour(u32 node, u32 dir) const
{
    const u32 x = node & 31;
    const u32 z = node >> 5;
    switch (dir)
    {
    case 0: return z != 0;
    case 1: return x != 31;
    case 2: return z != 31;
    case 3: return x != 0;
    default: return false;
    }
}

// Does not check the border: node 31 in direction 1 would give 32, the start of the next row. Ask
// HasNeighbour first.
u32 TerrainGraph::Neighbour(u32 node, u32 dir) const
{
    return u32(s32(node) + kTerrainDirOffsets[dir & 3]);
}

s32 TerrainGraph::EdgeCost(u32, u32) const
{
    return kStepCost;
}

s32 TerrainGraph::NodeCost(u32 node) const
{
    s32 cost = 0;
    TerrainGraphCostModifier::Default().CellCost(m_cells[node], cost);
    return cost;
}

bool TerrainGraph::IsPassable(u32 node) const
{
    return (m_cells[node] & kClearanceMask) < kBlockedClearance;
}

NavGraphSearch* TerrainGraph::CreateSearch()
{
    return TerrainGraphSearch::Acquire(this);
}

void TerrainGraph::ReleaseSearch(NavGraphSearch* search)
{
    TerrainGraphSearch::Release(static_cast<TerrainGraphSearch*>(search));
}

// The caller owns the new modifier.
NavGraphCostModifier* TerrainGraph::CreateCostModifier(float radius, float falloff) const
{
    return new TerrainGraphCostModifier(radius, falloff);
}

s32 TerrainGraph::Clearance(u32 node, const vec3&) const
{
    const u32 clearance = m_cells[node] & kClearanceMask;
    return clearance >= kBlockedClearance ? 0 : s32(clearance);
}

// Weighs the clearances of the eight cells around the node. The direction points to where
// clearance falls, towards the obstacle, and is not normalised. With columns of 3, 2 and 1 from
// left to right it is (8, 0). The clearance is written even when the result is false, which means
// a blocked cell or no slope.
bool TerrainGraph::ObstacleDirection(const vec3&, u32 node, s32& outClearance, vec2& outDirection) const
{
    const u32 clearance = m_cells[node] & kClearanceMask;
    outClearance = s32(clearance);
    if (clearance >= kBlockedClearance)
        return false;

    // v[row][column] over z - 1 .. z + 1 and x - 1 .. x + 1.
    s32 v[3][3];
    const s32 x = s32(node & 31);
    const s32 z = s32(node >> 5);
    for (s32 r = 0; r < 3; ++r)
    {
        for (s32 c = 0; c < 3; ++c)
        {
            const TerrainGraph* graph = nullptr;
            u32 cell = 0;
            // A cell without a linked graph counts as 0, so an unlinked border acts like an
            // obstacle.
            v[r][c] = ResolveCell(x + c - 1, z + r - 1, graph, cell) ? GradientValue(graph->m_cells[cell]) : 0;
        }
    }
    const s32 gx = (v[0][0] + 2 * v[1][0] + v[2][0]) - (v[0][2] + 2 * v[1][2] + v[2][2]);
    const s32 gz = (v[0][0] + 2 * v[0][1] + v[0][2]) - (v[2][0] + 2 * v[2][1] + v[2][2]);
    if (gx == 0 && gz == 0)
        return false;
    outDirection = vec2(float(gx), float(gz));
    return true;
}

// Does no range check, so the result is a node of this graph only for a point on it; FindNode2D is
// the checked form. An offset of -0.25 becomes 0.75, truncates to 0 and ends as -1, the cell to
// the left.
u32 TerrainGraph::NodeAt2D(float x, float z) const
{
    // Adding and removing one around the truncation makes values down to -1 round down.
    // In 64 bits, so that a point far off the tile gives some node number outside it rather than an overflow.
    const s64 column = s64(SaturatingCast<s32>(x - s_navigationOrigin.x + 1.0f)) - 1 - m_cellOriginX;
    const s64 row = s64(SaturatingCast<s32>(z - s_navigationOrigin.z + 1.0f)) - 1 - m_cellOriginZ;
    return u32(u64(column + 32 * row));
}

bool TerrainGraph::FindNode2D(float x, float z, u32& outNode) const
{
    const float fx = std::floor(x - s_navigationOrigin.x);
    const float fz = std::floor(z - s_navigationOrigin.z);
    // Written as a negated test so that NaN fails as well. The bound also keeps the casts below
    // within range.
    if (!(fx > -65536.0f && fx < 65536.0f && fz > -65536.0f && fz < 65536.0f))
        return false;
    const s32 column = s32(fx) - m_cellOriginX;
    const s32 row = s32(fz) - m_cellOriginZ;
    if (column < 0 || column > 31 || row < 0 || row > 31)
        return false;
    outNode = u32(column + 32 * row);
    return true;
}

bool TerrainGraph::NodeContains(u32 node, const vec3& position) const
{
    vec2 centre;
    NodePosition2D(centre, node);
    const float dx = std::fabs(position.x - centre.x);
    const float dz = std::fabs(position.z - centre.y);
    // Half a cell plus a margin of 0.015, so a point on a shared border counts as inside both
    // cells.
    return (dx > dz ? dx : dz) < 0.515f;
}

float TerrainGraph::CellHeight(u32 node) const
{
    if (!m_heights)
        return 0.0f;
    return m_heights->CellHeight(s32(node >> 5) + m_heightRow, s32(node & 31) + m_heightColumn);
}

const vec3& TerrainGraph::NodePosition(vec3& out, u32 node) const
{
    out.x = m_origin.x + float(node & 31) + 0.5f;
    out.z = m_origin.z + float(node >> 5) + 0.5f;
    out.y = m_origin.y + CellHeight(node);
    return out;
}

// The second component of the vec2 carries world z.
const vec2& TerrainGraph::NodePosition2D(vec2& out, u32 node) const
{
    out.x = m_origin.x + float(node & 31) + 0.5f;
    out.y = m_origin.z + float(node >> 5) + 0.5f;
    return out;
}

// The point is ignored: any position on a terrain cell projects to the cell's centre.
const vec3& TerrainGraph::ProjectOnNode(vec3& out, u32 node, const vec3&) const
{
    return NodePosition(out, node);
}

float TerrainGraph::HeightAt(u32 node, const vec3&) const
{
    return CellHeight(node);
}

// Clearance is in whole units, so a radius of 2.3 needs a clearance of 3. A link cell accepts any
// radius.
bool TerrainGraph::FitsOnNode(const vec3&, float radius, u32 node) const
{
    const u8 cell = m_cells[node];
    if (cell & kLinkBit)
        return true;
    const u32 clearance = cell & kClearanceMask;
    return clearance < kBlockedClearance && float(clearance) >= std::ceil(radius);
}

bool TerrainGraph::FitsAt(const vec3& position, float radius) const
{
    u32 node = 0;
    return FindNode(position, node) && FitsOnNode(position, radius, node);
}

// Returns true when the walk gets to the end cell or meets a link cell on the way. The cost is
// written only then. After a failure outReached tells where the walk stopped, or still holds the
// start if it never began.
bool TerrainGraph::WalkLine(const vec3& from, const vec3& to, const Entity* agent, s32& outCost, vec3& outReached,
                            u32) const
{
    outReached = from;
    const TerrainGraph* graph = this;
    const TerrainGraph* endGraph = nullptr;
    if (m_patch)
    {
        // A placed graph walks between the terrain patches of the points' own path tiles, and
        // never from under a mesh (a bridge or a floor above the ground is not this walk's).
        if (Navigation::FindTopMeshPatch(from))
            return false;
        graph = TerrainGraphInTileAt(from);
        endGraph = TerrainGraphInTileAt(to);
        if (!graph || !endGraph)
            return false;
    }
    u32 node = 0;
    if (!graph->FindNode(from, node))
        return false;

    u32 endNode = 0;
    if (m_patch)
    {
        if (!endGraph->FindNode(to, endNode))
            endGraph = nullptr;
    }
    else
    {
        // An unplaced graph knows only the neighbours linked to it.
        for (s32 dz = -1; dz <= 1 && !endGraph; ++dz)
        {
            for (s32 dx = -1; dx <= 1 && !endGraph; ++dx)
            {
                const TerrainGraph* candidate = GetNeighbourGraph(dx, dz);
                if (candidate && candidate->FindNode(to, endNode))
                    endGraph = candidate;
            }
        }
    }
    if (!endGraph)
    {
        // A target on no known cell is reported as the point reached, although the result is
        // false.
        outReached = to;
        return false;
    }

    std::unique_ptr<NavGraphCostModifier> modifier(CreateOwnerCostModifier(agent));
    // Within one cell the cost is that of the cell itself, while the walk below leaves out the
    // cost of its end cell.
    if (graph == endGraph && node == endNode)
    {
        s32 cost = 0;
        if (!modifier->NodeCost(*graph, node, cost))
            return false;
        outCost = cost;
        return true;
    }

    float dx = to.x - from.x;
    float dz = to.z - from.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    // A length near zero is not divided by; the tiny components are then used as they are.
    if (length >= 0.00001f)
    {
        dx /= length;
        dz /= length;
    }
    const float adx = std::fabs(dx);
    const float adz = std::fabs(dz);
    const float cellX = from.x - std::floor(from.x);
    const float cellZ = from.z - std::floor(from.z);
    // Measured in the direction of travel, so both fractions grow towards 1 at the next border. At
    // x = 4.3 heading to -x the fraction is 0.7, with 0.3 left to go.
    float fracX = dx < 0.0f ? 1.0f - cellX : cellX;
    float fracZ = dz < 0.0f ? 1.0f - cellZ : cellZ;

    // The line crosses at most one cell per unit along each axis; the bound only stops a walk
    // that rounding carried past the end cell.
    const s64 maxSteps = s64(SaturatingCast<s32>(std::fabs(to.x - from.x) + std::fabs(to.z - from.z))) + 4;
    s32 sum = 0;
    for (s64 steps = 0; steps <= maxSteps; ++steps)
    {
        if (graph == endGraph && node == endNode)
        {
            outCost = sum;
            return true;
        }
        s32 cellCost = 0;
        if (!modifier->NodeCost(*graph, node, cellCost))
        {
            // This is the centre of the cell that refused, not of the last free one.
            graph->NodePosition(outReached, node);
            return false;
        }
        // A link cell ends the walk with success, even though the target may lie further on.
        if (graph->m_cells[node] & kLinkBit)
        {
            outCost = sum;
            return true;
        }

        // Picks the border that is met first; a tie goes to z. With fractions 0.5 and 0.8 and
        // direction (0.6, 0.8), z needs 0.25 and x about 0.83, so the step goes along z and the x
        // fraction grows by 0.15 to 0.65. The tests for zero avoid a division by zero.
        bool alongZ;
        if (adx == 0.0f)
            alongZ = true;
        else if (adz == 0.0f)
            alongZ = false;
        else
            alongZ = (1.0f - fracZ) / adz <= (1.0f - fracX) / adx;
        u32 dir;
        if (alongZ)
        {
            dir = dz < 0.0f ? 0u : 2u;
            if (adz > 0.0f)
                fracX += (1.0f - fracZ) * adx / adz;
            fracZ = 0.0f;
            // Rounding could push the fraction past the border, which would make the next distance
            // negative.
            if (fracX > 1.0f)
                fracX = 0.99999f;
        }
        else
        {
            dir = dx < 0.0f ? 3u : 1u;
            fracZ += (1.0f - fracX) * adz / adx;
            fracX = 0.0f;
            if (fracZ > 1.0f)
                fracZ = 0.99999f;
        }

        s32 stepCost = 0;
        // Without an edge cost from the modifier the next cell is looked up by its coordinates,
        // which is how the walk passes into a linked neighbour graph.
        if (modifier->EdgeCost(*graph, dir, node, stepCost))
        {
            sum += stepCost + cellCost;
            node = graph->Neighbour(node, dir);
            continue;
        }
        const TerrainGraph* next = nullptr;
        u32 nextNode = 0;
        const s32 nx = s32(node & 31) + kTerrainDirDx[dir];
        const s32 nz = s32(node >> 5) + kTerrainDirDz[dir];
        if (!graph->ResolveCell(nx, nz, next, nextNode))
        {
            graph->NodePosition(outReached, node);
            return false;
        }
        graph = next;
        node = nextNode;
    }
    // The step bound ran out before the end cell was met, so the walk counts as failed.
    graph->NodePosition(outReached, node);
    return false;
}

// Covers the whole cell byte, link bit included, and depends on cell order. The 32-bit product
// wraps, which is well defined for unsigned values.
u32 TerrainGraph::ContentHash() const
{
    u32 hash = 0;
    for (u32 i = 0; i < kNodeCount; ++i)
        hash = hash * 31u + m_cells[i];
    return hash;
}

String TerrainGraph::GetName() const
{
    return String("Terrain--bug people to make this more specific");
}
