/*
 * Supplies the terrain-specific parts of the A* search and the pooled search objects that run it.
 * Prepare stores the goal and the line factors that Heuristic later reads, and StartCost turns
 * away end cells the modifier refuses. A TerrainGraphSearch comes from Acquire, keeps the two end
 * points given to FindPath, Begin or FindCost, and goes back through Release. The pool is shared
 * by all terrain graphs and guarded by its lock.
 */
#include "nav/TerrainGraphSearch.h"

#include "core/CriticalSection.h"

#include <new>

namespace
{
// The process-wide pool of terrain searches; the searches left in it are deleted at exit.
struct TerrainSearchPool
{
    CriticalSection lock;
    Array<TerrainGraphSearch*> searches{MemoryTag::Navigation};

    ~TerrainSearchPool()
    {
        ScopedLock hold(lock);
        for (TerrainGraphSearch* search : searches)
            delete search;
        searches.Free();
    }
};

TerrainSearchPool& TerrainPool()
{
    static TerrainSearchPool s_pool;
    return s_pool;
}

// A modifier of another graph kind is no use to a terrain search: it falls back to its own.
const TerrainGraphCostModifier* AsTerrainModifier(const NavGraphCostModifier* modifier)
{
    return dynamic_cast<const TerrainGraphCostModifier*>(modifier);
}

// The largest cross-track addition to the heuristic: four base steps off the line and more.
constexpr s32 kOffLineCap = 131072;

s32 TerrainIsqrt(s32 value)
{
    // Counting up is short work here: the largest sum Prepare passes is 31 * 31 * 2 = 1922, whose
    // root is 43.
    s32 root = 0;
    while (s64(root + 1) * (root + 1) <= value)
        ++root;
    return root;
}
} // namespace

void AStarPolicy<TerrainGraph>::Prepare(AStarSearch<TerrainGraph>&, u32 start, u32 goal)
{
    const s32 r0 = s32(start >> 5);
    const s32 c0 = s32(start & 31);
    goalRow = s32(goal >> 5);
    goalColumn = s32(goal & 31);
    const s32 dRow = goalRow - r0;
    const s32 dCol = c0 - goalColumn;
    if (dRow == 0 && dCol == 0)
    {
        rowFactor = 0;
        columnFactor = 0;
        return;
    }
    // At least one difference is nonzero, so n is 1 or more and the divisions hold. From node 0 to
    // node 100 (row 3, column 4), dRow = 3, dCol = -4 and n = 5, giving factors 19660 and -26214.
    const s32 n = TerrainIsqrt(dRow * dRow + dCol * dCol);
    rowFactor = (dRow * 131072) / (4 * n);
    columnFactor = (dCol * 131072) / (4 * n);
}

bool AStarPolicy<TerrainGraph>::StartCost(AStarSearch<TerrainGraph>& search, u32 start, u32 goal, s32& outG) const
{
    if (start >= TerrainGraph::kNodeCount || goal >= TerrainGraph::kNodeCount)
        return false;
    const TerrainGraph& graph = *search.GetGraph();
    const TerrainGraphCostModifier& modifier = *search.GetModifier();
    s32 goalCost = 0;
    // The goal's cost is worked out only to learn whether the goal can be entered; outG receives
    // the start cell's cost.
    return modifier.CellCost(graph.Cell(goal), goalCost) && modifier.CellCost(graph.Cell(start), outG);
}

s32 AStarPolicy<TerrainGraph>::Heuristic(AStarSearch<TerrainGraph>&, u32 node) const
{
    // On the way from node 0 to node 100, node 4 (row 0, column 4) has dr = -3 and dc = 0. That is
    // 49152 for three steps plus 78642 for lying 2.4 cells off the line.
    const s32 dr = s32(node >> 5) - goalRow;
    const s32 dc = s32(node & 31) - goalColumn;
    const s32 manhattan = ((dr < 0 ? -dr : dr) + (dc < 0 ? -dc : dc)) * NavigationGraph::kStepCost;
    // The distance from the straight start-goal line, 32768 per cell and capped at four cells,
    // keeps routes near that line: a route may cost up to that cap more than the cheapest one.
    s32 offLine = dr * columnFactor + dc * rowFactor;
    offLine = offLine < 0 ? -offLine : offLine;
    return manhattan + (offLine < kOffLineCap ? offLine : kOffLineCap);
}

TerrainGraphSearch::TerrainGraphSearch(TerrainGraph* graph)
    : NavGraphSearchOf(graph, new TerrainGraphCostModifier(TerrainGraphCostModifier::Default()),
               AStarPolicy<TerrainGraph>::kMaxExpansions, AStarPolicy<TerrainGraph>::kInitialCapacity)
{
}

TerrainGraphSearch* TerrainGraphSearch::Acquire(TerrainGraph* graph)
{
    TerrainSearchPool& pool = TerrainPool();
    {
        ScopedLock hold(pool.lock);
        if (pool.searches.Count() != 0)
        {
            TerrainGraphSearch* search = pool.searches.Last();
            pool.searches.Resize(pool.searches.Count() - 1);
            // A pooled search may last have served another graph, so it is bound to this one
            // before it is handed out.
            search->m_search.Rebind(graph);
            return search;
        }
    }
    return new (std::nothrow) TerrainGraphSearch(graph);
}

void TerrainGraphSearch::Release(TerrainGraphSearch* search)
{
    if (!search)
        return;
    // The reset comes before the lock, so the pool is held only for the Add. The caller must drop
    // its pointer and release a search once only, since a second entry would be handed to two
    // users.
    search->Reset();
    TerrainSearchPool& pool = TerrainPool();
    ScopedLock hold(pool.lock);
    pool.searches.Add(search);
}

u32 TerrainGraphSearch::PooledCount()
{
    TerrainSearchPool& pool = TerrainPool();
    ScopedLock hold(pool.lock);
    return pool.searches.Count();
}

PathPoints* TerrainGraphSearch::FindPath(u32 start, u32 goal, const vec3& startPoint, const vec3& goalPoint,
                                         const NavGraphCostModifier* modifier)
{
    m_startPoint = startPoint;
    m_goalPoint = goalPoint;
    if (!m_search.Search(start, goal, AsTerrainModifier(modifier)))
        return nullptr;
    return MakePath();
}

bool TerrainGraphSearch::Begin(u32 start, u32 goal, const vec3& startPoint, const vec3& goalPoint,
                               const NavGraphCostModifier* modifier)
{
    // The points are kept because MakePath, called once the search has succeeded, takes only the
    // node path from the search.
    m_startPoint = startPoint;
    m_goalPoint = goalPoint;
    return m_search.Begin(start, goal, AsTerrainModifier(modifier));
}

PathPoints* TerrainGraphSearch::MakePath()
{
    if (!m_search.Succeeded())
        return nullptr;
    return BuildPath(*m_search.GetGraph(), m_search.GetPath(), m_startPoint, m_goalPoint, MemoryTag::Navigation);
}

bool TerrainGraphSearch::FindCost(u32 start, u32 goal, const vec3& startPoint, const vec3& goalPoint,
                                  const NavGraphCostModifier* modifier, s32& outCost)
{
    m_startPoint = startPoint;
    m_goalPoint = goalPoint;
    const TerrainGraphCostModifier* terrainModifier = AsTerrainModifier(modifier);
    // The ends must be compared with the modifier the search itself will use, which is its default
    // when none of the terrain kind was passed.
    const TerrainGraphCostModifier& used = terrainModifier ? *terrainModifier : *m_search.GetDefaultModifier();
    const TerrainGraph& graph = *m_search.GetGraph();
    s32 startCost = 0;
    s32 goalCost = 0;
    if (start < TerrainGraph::kNodeCount && goal < TerrainGraph::kNodeCount &&
        used.CellCost(graph.Cell(start), startCost) && used.CellCost(graph.Cell(goal), goalCost) &&
        goalCost > startCost)
    {
        // With a start cost of 0 and a goal cost of 32768 the search runs from the goal, and
        // asking for the opposite direction runs it from that same end. The points are swapped
        // along with the nodes so that each stays with its own cell.
        const u32 node = start;
        start = goal;
        goal = node;
        const vec3 point = m_startPoint;
        m_startPoint = m_goalPoint;
        m_goalPoint = point;
    }
    if (!m_search.Search(start, goal, terrainModifier))
        return false;
    outCost = m_search.GetCost();
    return true;
}
