#pragma once

#include "core/Array.h"
#include "core/Types.h"
#include "core/Vector.h"
#include "nav/AStarSearch.h"

class HLGCostModifier;
class Patch;
class PathTileNavData;
struct HLGNode;

// The graph of the border nodes of every searchable path tile, plus the two stand-ins for a
// request's start and goal points. Nodes are named by their identity (tile number << 20 | index
// in the tile); the start and goal nodes by kStartNode and kGoalNode. Holds room for 16 tiles.
class HighLevelGraph
{
public:
    static constexpr u32 kMaxTiles = 16;
    static constexpr u32 kStartNode = 0xFFFFFFFEu;
    static constexpr u32 kGoalNode = 0xFFFFFFFFu;

    HighLevelGraph() = default;

    // The searchable list: the first 16 of the tiles, in order.
    void SetTiles(const Array<PathTileNavData*>& tiles);
    u32 SlotCount() const { return m_slotCount; }
    // The slot of a node, or SlotCount() for a node of no searchable tile.
    u32 SlotOf(u32 node) const;
    // The border node of an identity, or the start or goal stand-in; null for none.
    const HLGNode* FindNode(u32 node) const;

    static const HLGNode& StartNode();
    static const HLGNode& GoalNode();

private:
    static constexpr u32 kTileNumbers = 1024;

    PathTileNavData* m_tiles[kMaxTiles] = {};
    u32 m_offsets[kMaxTiles] = {};
    s8 m_positionOfTile[kTileNumbers] = {};
    u32 m_tileCount = 0;
    u32 m_slotCount = 2;
};

class HLGSearch;

// The high-level instance of the search: border nodes joined through their patches' border
// cost tables, widened by the request's modifier.
template <>
struct AStarPolicy<HighLevelGraph>
{
    using Modifier = const HLGCostModifier;
    static constexpr u32 kMaxExpansions = 4096;
    static constexpr u32 kInitialCapacity = 8192;
    // A patch holds at most 254 border nodes; the goal node joins them.
    static constexpr u32 kMaxNeighbours = 256;

    static u32 SlotCount(const HighLevelGraph& graph) { return graph.SlotCount(); }
    static u32 NodeIndex(const HighLevelGraph& graph, u32 node) { return graph.SlotOf(node); }
    void Prepare(AStarSearch<HighLevelGraph>& search, u32 start, u32 goal);
    bool StartCost(AStarSearch<HighLevelGraph>&, u32, u32, s32& outG) const
    {
        outG = 0;
        return true;
    }
    s32 Heuristic(AStarSearch<HighLevelGraph>& search, u32 node) const;
    // The neighbours of a node and their edge costs; answers how many.
    u32 Neighbours(AStarSearch<HighLevelGraph>& search, u32 node, u32* outNodes, s32* outCosts) const;

    template <class Visit>
    void ForEachNeighbour(AStarSearch<HighLevelGraph>& search, u32 node, Visit&& visit) const
    {
        u32 nodes[kMaxNeighbours];
        s32 costs[kMaxNeighbours];
        const u32 count = Neighbours(search, node, nodes, costs);
        for (u32 i = 0; i < count; ++i)
            visit(nodes[i], costs[i]);
    }

    float goalX = 0.0f;
    float goalZ = 0.0f;
};

// The level's one high-level search (memory tag "HLG"), with the request's ends.
class HLGSearch final : public AStarSearch<HighLevelGraph>
{
public:
    explicit HLGSearch(HighLevelGraph* graph);

    Patch* startPatch = nullptr;
    Patch* goalPatch = nullptr;
    u32 startGraphNode = 0xFFFFFFFFu;
    u32 goalGraphNode = 0xFFFFFFFFu;
    vec3 startPoint;
    vec3 goalPoint;
};

// Prepares and begins the search of a request whose endpoint costs are all known. A direct
// request (start and goal in one patch) is finished at once with its direct cost. False when the
// request failed (no patch, no node, no direct cost).
bool BeginHighLevelSearch(const vec3& startPoint, const vec3& goalPoint, HLGSearch& search,
                          const HLGCostModifier& modifier);
