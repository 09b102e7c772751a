/*
 * Lets the A* search run over the border nodes of patches, with two made-up nodes standing for the
 * start and the goal. SetTiles gives the nodes of the chosen tiles consecutive slots, and the
 * policy takes edge costs from the patches' tables and, at both ends of the route, from the
 * HLGCostModifier. BeginHighLevelSearch ties one request to a search. The modifier's searches
 * should have finished by then, because a cost still at -1 is read as no connection.
 */
#include "nav/HighLevelGraph.h"

#include "core/MathUtil.h"
#include "nav/HLGCostModifier.h"
#include "nav/Navigation.h"
#include "nav/NavigationGraph.h"
#include "nav/Patch.h"
#include "nav/PathTileNavData.h"

#include <algorithm>

namespace
{
// The null patch makes the heuristic return zero for these nodes and keeps Neighbours from reading
// a border list through them.
HLGNode MakeSpecialNode(u8 kind)
{
    HLGNode node;
    node.patch = nullptr;
    node.identity = 0xFFFFFFFFu;
    node.linked = -1;
    node.clearance = -1;
    node.graphNode = 0xFFFF;
    node.kind = kind;
    return node;
}

// Border cost table entry (a, b) of a patch, -1 when there is none.
s32 BorderCost(const Patch& patch, u32 a, u32 b, bool ignoreObstructions)
{
    // The table holds one triangle of a symmetric matrix, so the larger number must come first.
    // The pair (2, 5) becomes (5, 2) and is read at 5 * 6 / 2 + 2 = 17.
    if (a < b)
        std::swap(a, b);
    const u64 index = u64(a) * (a + 1) / 2 + b;
    const Array<s32>& table = ignoreObstructions ? patch.CostTable() : patch.BorderCostTable();
    return index < table.Count() ? table[u32(index)] : -1;
}
} // namespace

const HLGNode& HighLevelGraph::StartNode()
{
    static const HLGNode s_start = MakeSpecialNode(254);
    return s_start;
}

const HLGNode& HighLevelGraph::GoalNode()
{
    static const HLGNode s_goal = MakeSpecialNode(255);
    return s_goal;
}

void HighLevelGraph::SetTiles(const Array<PathTileNavData*>& tiles)
{
    for (s8& position : m_positionOfTile)
        position = 0;
    m_tileCount = 0;
    u32 slots = 0;
    for (PathTileNavData* tile : tiles)
    {
        // Tiles beyond kMaxTiles are dropped, as are repeated tile numbers and numbers out of
        // range.
        if (m_tileCount == kMaxTiles)
            break;
        const u32 number = tile->GetTileNumber();
        if (number >= kTileNumbers || m_positionOfTile[number] != 0)
            continue;
        m_tiles[m_tileCount] = tile;
        m_offsets[m_tileCount] = slots;
        slots += tile->GetNodeCount();
        ++m_tileCount;
        // Stores the position plus one, so that zero can mean the tile is absent. The entry is an
        // s8, so kMaxTiles must not exceed 127.
        m_positionOfTile[number] = s8(m_tileCount);
    }
    // The last two slots are for start and goal. Tiles of 40 and 25 nodes get offsets 0 and 40,
    // the start takes slot 65, the goal 66, and the count is 67.
    m_slotCount = slots + 2;
}

// An unknown node gives m_slotCount, one past the last valid slot, so callers must compare before
// indexing.
u32 HighLevelGraph::SlotOf(u32 node) const
{
    if (node == kStartNode)
        return m_slotCount - 2;
    if (node == kGoalNode)
        return m_slotCount - 1;
    // The upper 12 bits of an id are the tile number and the lower 20 the node's index: 0x00300007
    // is node 7 of tile 3.
    const u32 number = node >> 20;
    const s32 position = number < kTileNumbers ? m_positionOfTile[number] : 0;
    if (position == 0)
        return m_slotCount;
    const u32 index = node & 0xFFFFFu;
    if (index >= m_tiles[position - 1]->GetNodeCount())
        return m_slotCount;
    return m_offsets[position - 1] + index;
}

const HLGNode* HighLevelGraph::FindNode(u32 node) const
{
    if (node == kStartNode)
        return &StartNode();
    if (node == kGoalNode)
        return &GoalNode();
    const u32 number = node >> 20;
    const s32 position = number < kTileNumbers ? m_positionOfTile[number] : 0;
    // Links can lead to a tile that is not in the current set, so callers must expect null.
    if (position == 0)
        return nullptr;
    const PathTileNavData* tile = m_tiles[position - 1];
    const u32 index = node & 0xFFFFFu;
    return index < tile->GetNodeCount() ? &tile->GetNode(index) : nullptr;
}

// Works out the goal's position once, so that Heuristic need not look it up for every node.
void AStarPolicy<HighLevelGraph>::Prepare(AStarSearch<HighLevelGraph>& search, u32, u32)
{
    const HLGSearch& s = static_cast<const HLGSearch&>(search);
    goalX = 0.0f;
    goalZ = 0.0f;
    if (s.goalPatch)
    {
        vec2 p;
        s.goalPatch->GetGraph()->NodePosition2D(p, s.goalGraphNode);
        goalX = p.x;
        goalZ = p.y;
    }
}

s32 AStarPolicy<HighLevelGraph>::Heuristic(AStarSearch<HighLevelGraph>& search, u32 node) const
{
    const HLGNode* n = search.GetGraph()->FindNode(node);
    if (!n || !n->patch)
        return 0;
    vec2 p;
    n->patch->GetGraph()->NodePosition2D(p, n->graphNode);
    const float dx = goalX - p.x;
    const float dz = goalZ - p.y;
    // 16384 over the planar distance: never more than one base step.
    return s32(16384.0f * FastInvSqrt(std::max(dx * dx + dz * dz, 1.0f)));
}

u32 AStarPolicy<HighLevelGraph>::Neighbours(AStarSearch<HighLevelGraph>& search, u32 node, u32* outNodes,
                                            s32* outCosts) const
{
    const HLGSearch& s = static_cast<const HLGSearch&>(search);
    const HighLevelGraph& graph = *search.GetGraph();
    const HLGCostModifier* modifier = search.GetModifier();
    const HLGNode* r = graph.FindNode(node);
    if (!r || !modifier)
        return 0;
    const bool fromStart = node == HighLevelGraph::kStartNode;
    const bool special = fromStart || node == HighLevelGraph::kGoalNode;
    // The start borrows its patch from the search. The goal has none, so it returns no neighbours
    // here.
    const Patch* patch = fromStart ? s.startPatch : r->patch;
    if (!patch)
        return 0;
    const s64 radius = modifier->GetRadius16();
    const s64 falloff = modifier->GetFalloff16();
    u32 count = 0;
    for (u32 id : patch->BorderNodes())
    {
        // Keeps one place free for the edge to the goal, which is added after the loop.
        if (count + 1 >= kMaxNeighbours)
            break;
        const HLGNode* candidate = graph.FindNode(id);
        if (!candidate)
            continue;
        if (fromStart)
        {
            // Costs from the start already contain the obstacle factor; a border node that could
            // not be reached has -1 and gets no edge.
            const s32 c = modifier->StartCost(candidate->kind);
            if (c >= 0)
            {
                outNodes[count] = id;
                outCosts[count++] = c;
            }
            continue;
        }
        if (special)
            continue;
        const s32 e = BorderCost(*patch, r->kind, candidate->kind, modifier->IgnoresObstructions());
        u32 farId = id;
        const HLGNode* far = candidate;
        if (id == node)
        {
            // The diagonal entry is the crossing to the node on the other side.
            if (r->linked < 0)
                continue;
            farId = u32(r->linked);
            far = graph.FindNode(farId);
            if (!far)
                continue;
        }
        if (e < 0)
            continue;
        // The narrower end decides, and an agent wider than that cannot pass.
        const s64 m = std::min(r->clearance, far->clearance);
        if (m < radius)
            continue;
        s64 c = e;
        // Tight passages cost more, from nothing extra at falloff up to five times the cost at
        // radius. With radius 8192, falloff 16384, m 12288 and e 100, the ratio is 4096 * 64 /
        // 8192 = 32, the extra is 32 * 100 / 16 = 200 and c is 300. Since m is at least radius and
        // below falloff, the divisor is above zero.
        if (m < falloff)
            c = e + ((((falloff - m) * 64) / (falloff - radius)) * e >> 4);
        outNodes[count] = farId;
        // The sum is made in 64 bits and capped, so a large cost does not wrap to a negative one.
        outCosts[count++] = s32(std::min<s64>(c, 0x7FFFFFFF));
    }
    // Only nodes of the goal patch can reach the goal. The start gets this edge only for a direct
    // request, whose cost is in slot 0; otherwise it has to pass through a border node.
    if (patch == s.goalPatch)
    {
        s32 c = -1;
        if (fromStart && modifier->IsDirect())
            c = modifier->GoalCost(0);
        else if (!special)
            c = modifier->GoalCost(r->kind);
        if (c >= 0)
        {
            outNodes[count] = HighLevelGraph::kGoalNode;
            outCosts[count++] = c;
        }
    }
    return count;
}

HLGSearch::HLGSearch(HighLevelGraph* graph)
    : AStarSearch<HighLevelGraph>(graph, nullptr, AStarPolicy<HighLevelGraph>::kMaxExpansions,
                                  AStarPolicy<HighLevelGraph>::kInitialCapacity)
{
}

// The search reads its costs through the modifier while it runs, so the modifier must outlive it.
bool BeginHighLevelSearch(const vec3& startPoint, const vec3& goalPoint, HLGSearch& search,
                          const HLGCostModifier& modifier)
{
    if (modifier.HasFailed())
        return false;
    search.startPoint = startPoint;
    search.goalPoint = goalPoint;
    search.startGraphNode = modifier.GetStartGraphNode();
    search.goalGraphNode = modifier.GetGoalGraphNode();
    // The patches are looked up again by identity, and the search is refused if either is gone.
    search.startPatch = Navigation::ResolvePatch(modifier.GetStartPatchId());
    search.goalPatch = Navigation::ResolvePatch(modifier.GetGoalPatchId());
    if (!search.startPatch || !search.goalPatch)
        return false;
    if (modifier.IsDirect() && modifier.GoalCost(0) < 0)
        return false;
    // The patches and nodes above must be set by now, since Prepare and Neighbours read them from
    // the search.
    if (!search.Begin(HighLevelGraph::kStartNode, HighLevelGraph::kGoalNode, &modifier))
        return false;
    if (modifier.IsDirect())
    {
        // The direct cost joins start and goal at once: two expansions finish the search.
        s32 budget = 0;
        search.Step(budget);
    }
    return true;
}
