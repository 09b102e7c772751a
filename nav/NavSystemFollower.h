#pragma once

#include "core/Array.h"
#include "core/MathUtil.h"
#include "core/Vector.h"
#include "nav/AStarSearch.h"
#include "nav/NavigationSystemGraph.h"

#include <cmath>

// The guide graph's search takes no cost modifier; the search still wants an object for one.
struct NavSystemSearchModifier
{
};

// Searches over the guide graph: the next and previous node of a segment at the stretch's length
// (whole world units) and every other member of a junction at no cost; no heuristic.
template <>
struct AStarPolicy<NavigationSystemGraph>
{
    using Modifier = NavSystemSearchModifier;

    // One slot per node, numbered densely (a stored maximum segment length that is too small or
    // far too large changes nothing).
    static u32 SlotCount(const NavigationSystemGraph& graph) { return graph.GetTotalNodeCount(); }
    static u32 NodeIndex(const NavigationSystemGraph& graph, u32 node);
    void Prepare(AStarSearch<NavigationSystemGraph>&, u32, u32) {}
    bool StartCost(AStarSearch<NavigationSystemGraph>&, u32, u32, s32& outG) const
    {
        outG = 0;
        return true;
    }
    s32 Heuristic(AStarSearch<NavigationSystemGraph>&, u32) const { return 0; }

    template <class Visit>
    void ForEachNeighbour(AStarSearch<NavigationSystemGraph>& search, u32 node, Visit&& visit) const;
};

// Keeps the player's place on the level's guide graph, the chain of nodes from there to the goal
// a script set, and the player's progress along it. Owned by the game rules for one level;
// simulation thread.
class NavSystemFollower final
{
public:
    // The graph is borrowed and must outlive the follower (the rules hold its resource).
    explicit NavSystemFollower(NavigationSystemGraph* graph);
    ~NavSystemFollower();
    NavSystemFollower(const NavSystemFollower&) = delete;
    NavSystemFollower& operator=(const NavSystemFollower&) = delete;

    static constexpr u32 kNoNode = 0xFFFFFFFFu;

    // A goal within 0.00001 of the current one changes nothing.
    void SetGoal(const vec3& point);
    void ClearGoal();
    // Every tick with the first player's position.
    void Update(const vec3& position);

    // Whether two node ids name the same place: the same node, or nodes of one junction.
    bool AreEquivalent(u32 a, u32 b) const;
    // The node whose stretch lies nearest the point (stretches of the current path are preferred
    // within 40 units); kNoNode without one.
    u32 FindNearestNode(const vec3& point) const;

    NavigationSystemGraph* GetGraph() const { return m_graph; }
    const Array<u32>& GetPath() const { return m_path; }
    const Array<u32>& GetMerged() const { return m_merged; }
    u32 GetPositionNode() const { return m_positionNode; }
    u32 GetGoalNode() const { return m_goalNode; }
    bool IsGoalSet() const { return m_goalSet != 0; }
    s32 GetProgress() const { return m_progress; }

    // The follower the "game" library's navigation goal functions drive (the current game
    // session's rules'), null for none; the game layer installs it.
    using CurrentFollowerSource = NavSystemFollower* (*)();
    static void SetCurrentFollowerSource(CurrentFollowerSource source);
    // SetNavigationGoal and ClearNavigationGoal of the "game" library.
    static void RegisterScriptFunctions();

private:
    void ClearPath();
    void RebuildPath();
    void UpdateProgress();

    NavigationSystemGraph* m_graph;
    AStarSearch<NavigationSystemGraph> m_search;
    vec3 m_position;
    u32 m_positionNode = kNoNode;
    vec3 m_goal;
    u32 m_goalNode = kNoNode;
    u8 m_goalSet = 0;
    s32 m_progress = -1;
    // Node ids: the path after merging junction nodes, and the nodes merged into their junction.
    Array<u32> m_path{MemoryTag::Gameplay};
    Array<u32> m_merged{MemoryTag::Gameplay};
};

inline u32 AStarPolicy<NavigationSystemGraph>::NodeIndex(const NavigationSystemGraph& graph, u32 node)
{
    return graph.SlotOf(node); // ~0 for no node: never reached
}

template <class Visit>
void AStarPolicy<NavigationSystemGraph>::ForEachNeighbour(AStarSearch<NavigationSystemGraph>& search, u32 node,
                                                           Visit&& visit) const
{
    const NavigationSystemGraph& graph = *search.GetGraph();
    const NavSystemNode* here = graph.FindNode(node);
    if (here == nullptr)
        return;
    const u32 segment = NavigationSystemGraph::SegmentOf(node);
    const u32 index = NavigationSystemGraph::IndexOf(node);
    const Array<NavSystemNode>& nodes = graph.segments[segment];
    // A stretch whose stored length is not a finite number links nothing (a negative one neither:
    // the search takes no negative step).
    if (index + 1 < nodes.Count() && std::isfinite(here->length))
        visit(NavigationSystemGraph::MakeNodeId(segment, index + 1), SaturatingCast<s32>(here->length));
    if (index > 0 && std::isfinite(nodes[index - 1].length))
        visit(NavigationSystemGraph::MakeNodeId(segment, index - 1), SaturatingCast<s32>(nodes[index - 1].length));
    if (here->junction >= 0 && u32(here->junction) < graph.junctions.Count())
        for (u32 member : graph.junctions[u32(here->junction)])
            if (member != node)
                visit(member, 0);
}
