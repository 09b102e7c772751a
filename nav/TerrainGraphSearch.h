#pragma once

#include "nav/NavGraphSearch.h"
#include "nav/TerrainGraph.h"
#include "nav/TerrainGraphCostModifier.h"

// The terrain instance of the search: cells are nodes, the four neighbours are up, right, down,
// left, a step costs 16384 plus the entered cell's class and clearance cost.
template <>
struct AStarPolicy<TerrainGraph>
{
    using Modifier = const TerrainGraphCostModifier;
    static constexpr u32 kMaxExpansions = 2048;
    static constexpr u32 kInitialCapacity = 1024;

    static u32 SlotCount(const TerrainGraph&) { return TerrainGraph::kNodeCount; }
    static u32 NodeIndex(const TerrainGraph&, u32 node) { return node; }
    // The straight-line factors of the heuristic.
    void Prepare(AStarSearch<TerrainGraph>& search, u32 start, u32 goal);
    // The start cell's entry cost; false when the start or goal cell is refused or blocked.
    bool StartCost(AStarSearch<TerrainGraph>& search, u32 start, u32 goal, s32& outG) const;
    s32 Heuristic(AStarSearch<TerrainGraph>&, u32 node) const;

    template <class Visit>
    void ForEachNeighbour(AStarSearch<TerrainGraph>& search, u32 node, Visit&& visit) const
    {
        static constexpr s32 kOffsets[4] = {-32, 1, 32, -1};
        const u8* cells = search.GetGraph()->Cells();
        const TerrainGraphCostModifier& modifier = *search.GetModifier();
        const u32 x = node & 31;
        const u32 z = node >> 5;
        const bool open[4] = {z != 0, x != 31, z != 31, x != 0};
        for (u32 dir = 0; dir < 4; ++dir)
        {
            if (!open[dir])
                continue;
            const u32 next = u32(s32(node) + kOffsets[dir]);
            s32 cost = 0;
            if (modifier.CellCost(cells[next], cost))
                visit(next, NavigationGraph::kStepCost + cost);
        }
    }

    s32 goalRow = 0;
    s32 goalColumn = 0;
    s32 rowFactor = 0;
    s32 columnFactor = 0;
};

// A search over one terrain graph. Every terrain graph shares one process-wide pool of them.
class TerrainGraphSearch final : public NavGraphSearchOf<TerrainGraph>
{
public:
    explicit TerrainGraphSearch(TerrainGraph* graph);

    // From the pool (bound to `graph` and reset) or new; null when memory runs out.
    static TerrainGraphSearch* Acquire(TerrainGraph* graph);
    // Resets the search and returns it to the pool.
    static void Release(TerrainGraphSearch* search);
    // Searches waiting in the pool.
    static u32 PooledCount();

    using NavGraphSearch::FindPath;
    PathPoints* FindPath(u32 start, u32 goal, const vec3& startPoint, const vec3& goalPoint,
                         const NavGraphCostModifier* modifier) override;
    void Reset() override { m_search.Reset(); }
    using NavGraphSearch::Begin;
    bool Begin(u32 start, u32 goal, const vec3& startPoint, const vec3& goalPoint,
               const NavGraphCostModifier* modifier) override;
    PathPoints* MakePath() override;
    using NavGraphSearch::FindCost;
    // Runs from the more expensive end, so both end cells' costs count in the same way.
    bool FindCost(u32 start, u32 goal, const vec3& startPoint, const vec3& goalPoint,
                  const NavGraphCostModifier* modifier, s32& outCost) override;


private:
    vec3 m_startPoint;
    vec3 m_goalPoint;
};
