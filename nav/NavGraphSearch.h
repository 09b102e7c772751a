#pragma once

#include "core/Array.h"
#include "core/Vector.h"
#include "nav/AStarSearch.h"

class NavGraphCostModifier;
class NavigationGraph;

// One point of a finished search's path.
struct PathPoint
{
    u32 node;
    vec3 position;
    s32 cost; // g of the search record at that node
};

// The point path a finished search produces, start node first: the first point's position is
// the start point, the last one's the goal point, the others their nodes' positions. The
// receiver owns it.
struct PathPoints
{
    const NavigationGraph* graph = nullptr;
    u32 count = 0;
    PathPoint* points = nullptr;

    PathPoints() = default;
    PathPoints(const PathPoints&) = delete;
    PathPoints& operator=(const PathPoints&) = delete;
    ~PathPoints();
};

// A search inside one low-level graph. Graphs hand them out from a pool (CreateSearch) and take
// them back (ReleaseSearch). A null modifier means the search's default one.
class NavGraphSearch
{
public:
    virtual ~NavGraphSearch() = default;

    virtual NavigationGraph* GetGraph() const = 0;
    virtual u32 GetState() const = 0;
    // One complete search; the point path when it succeeded, else null.
    virtual PathPoints* FindPath(u32 start, u32 goal, const vec3& startPoint, const vec3& goalPoint,
                                 const NavGraphCostModifier* modifier) = 0;
    // As above, with the nodes' positions as the points.
    PathPoints* FindPath(u32 start, u32 goal, const NavGraphCostModifier* modifier);
    virtual void Reset() = 0;
    virtual bool Begin(u32 start, u32 goal, const vec3& startPoint, const vec3& goalPoint,
                       const NavGraphCostModifier* modifier) = 0;
    bool Begin(u32 start, u32 goal, const NavGraphCostModifier* modifier);
    virtual bool Step(s32& budget) = 0;
    virtual const Array<const SearchRecord*>& GetPath() = 0;
    // The point path of a successful search, else null.
    virtual PathPoints* MakePath() = 0;
    virtual bool Succeeded() const = 0;
    virtual s32 GetCost() const = 0;
    // One complete search; on success outCost is its cost.
    virtual bool FindCost(u32 start, u32 goal, const vec3& startPoint, const vec3& goalPoint,
                          const NavGraphCostModifier* modifier, s32& outCost) = 0;
    bool FindCost(u32 start, u32 goal, const NavGraphCostModifier* modifier, s32& outCost);

protected:
    // The nodes' positions, for the forms that take no points.
    void NodePoints(u32 start, u32 goal, vec3& outStart, vec3& outGoal) const;
    // Point path from a record path; null for an empty one.
    static PathPoints* BuildPath(const NavigationGraph& graph, const Array<const SearchRecord*>& records,
                                 const vec3& startPoint, const vec3& goalPoint, MemoryTag tag);
};

// The part of a graph kind's search that only hands on to its A*.
template <class G>
class NavGraphSearchOf : public NavGraphSearch
{
public:
    NavigationGraph* GetGraph() const override { return m_search.GetGraph(); }
    u32 GetState() const override { return m_search.GetState(); }
    bool Step(s32& budget) override { return m_search.Step(budget); }
    const Array<const SearchRecord*>& GetPath() override { return m_search.GetPath(); }
    bool Succeeded() const override { return m_search.Succeeded(); }
    s32 GetCost() const override { return m_search.GetCost(); }
    AStarSearch<G>& GetAStar() { return m_search; }

protected:
    NavGraphSearchOf(G* graph, typename AStarSearch<G>::Modifier* defaultModifier, u32 maxExpansions,
                     u32 initialCapacity)
        : m_search(graph, defaultModifier, maxExpansions, initialCapacity)
    {
    }

    AStarSearch<G> m_search;
};
