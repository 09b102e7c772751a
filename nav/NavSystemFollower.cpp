/*
 * Turns a goal position set by a script into a chain of graph nodes from the player to that goal.
 * Goal and player are first snapped to nearby nodes; Update then keeps the current chain while it
 * covers the player's node and ends at the goal's, and searches again otherwise. The chain also
 * sets onPath flags inside the borrowed graph, which FindNearestNode reads to favour the current
 * route. Because of that feedback, ClearPath has to run before a goal is snapped or a chain is
 * replaced.
 */
#include "nav/NavSystemFollower.h"

#include "app/script/ScriptFunctionTable.h"

#include <lua.hpp>

#include <cmath>

namespace
{
constexpr float kGoalToleranceSquared = 0.00001f * 0.00001f;
// A player who moved less than this (4 units) keeps the node found for the last position.
constexpr float kRefreshDistanceSquared = 16.0f;
constexpr float kNoScore = 1000000000.0f;

NavSystemFollower::CurrentFollowerSource s_currentFollower = nullptr;

NavSystemFollower* CurrentFollower()
{
    return s_currentFollower != nullptr ? s_currentFollower() : nullptr;
}

int ScriptSetNavigationGoal(lua_State* state)
{
    if (lua_gettop(state) != 3)
        return 0;
    if (NavSystemFollower* follower = CurrentFollower())
        follower->SetGoal(vec3(float(lua_tonumber(state, 1)), float(lua_tonumber(state, 2)),
                               float(lua_tonumber(state, 3))));
    return 0;
}

int ScriptClearNavigationGoal(lua_State* state)
{
    (void)state;
    if (NavSystemFollower* follower = CurrentFollower())
        follower->ClearGoal();
    return 0;
}
} // namespace

NavSystemFollower::NavSystemFollower(NavigationSystemGraph* graph)
    : m_graph(graph),
      m_search(graph, new NavSystemSearchModifier(), graph->GetTotalNodeCount(), graph->GetTotalNodeCount())
{
    // The search policy numbers nodes through the graph's SlotOf, so the slots are indexed before
    // the first search can run.
    graph->IndexSlots();
}

NavSystemFollower::~NavSystemFollower()
{
    // The graph outlives this object, and flags left in it would bias FindNearestNode for the next
    // follower on it.
    ClearPath();
}

void NavSystemFollower::SetCurrentFollowerSource(CurrentFollowerSource source)
{
    s_currentFollower = source;
}

void NavSystemFollower::RegisterScriptFunctions()
{
    AppendScriptFunction(ScriptLibrary::Game, "SetNavigationGoal", &ScriptSetNavigationGoal);
    AppendScriptFunction(ScriptLibrary::Game, "ClearNavigationGoal", &ScriptClearNavigationGoal);
}

bool NavSystemFollower::AreEquivalent(u32 a, u32 b) const
{
    if (a == kNoNode || b == kNoNode)
        return false;
    if (a == b)
        return true;
    const NavSystemNode* first = m_graph->FindNode(a);
    const NavSystemNode* second = m_graph->FindNode(b);
    // -1 means no junction; without that test two unrelated nodes outside junctions would compare
    // equal.
    return first != nullptr && second != nullptr && first->junction != -1 && first->junction == second->junction;
}

u32 NavSystemFollower::FindNearestNode(const vec3& point) const
{
    u32 best = kNoNode;
    float bestScore = kNoScore;
    for (u32 s = 0; s < m_graph->segments.Count(); ++s)
    {
        const Array<NavSystemNode>& nodes = m_graph->segments[s];
        // A stretch is named by the node that starts it, so a segment's last node is never the
        // result and a segment of one node offers nothing.
        for (u32 j = 0; j + 1 < nodes.Count(); ++j)
        {
            const NavSystemNode& node = nodes[j];
            float t = Dot(point - node.position, node.direction);
            t = t < 0.0f ? 0.0f : (t > node.length ? node.length : t);
            const vec3 closest = node.position + node.direction * t;
            const float distanceSquared = (point - closest).LengthSquared();
            float score = distanceSquared;
            if (node.onPath)
            {
                // Negative within 40 units: the path's own stretches win over nearer ones.
                const float d = std::sqrt(distanceSquared) / 4.0f - 10.0f;
                // An on-path stretch 20 units away gives d = -5 and scores -25, below every
                // off-path score; at 60 units d = 5 and it scores 25, like an off-path stretch 5
                // units away.
                score = d < 0.0f ? -(d * d) : d * d;
            }
            if (score < bestScore)
            {
                bestScore = score;
                best = NavigationSystemGraph::MakeNodeId(s, j);
            }
        }
    }
    return best;
}

void NavSystemFollower::SetGoal(const vec3& point)
{
    if (m_goalSet && (point - m_goal).LengthSquared() < kGoalToleranceSquared)
        return;
    ClearPath();
    m_goal = point;
    m_goalNode = FindNearestNode(point);
    m_goalSet = 1;
}

void NavSystemFollower::ClearGoal()
{
    if (!m_goalSet)
        return;
    ClearPath();
    m_goalSet = 0;
    m_goalNode = kNoNode;
}

void NavSystemFollower::ClearPath()
{
    for (u32 id : m_path)
        if (NavSystemNode* node = m_graph->FindNode(id))
            node->onPath = 0;
    for (u32 id : m_merged)
        if (NavSystemNode* node = m_graph->FindNode(id))
            node->onPath = 0;
    m_path.Resize(0);
    m_merged.Resize(0);
}

void NavSystemFollower::Update(const vec3& position)
{
    // The distance is measured from the last refresh, not the last tick, so small steps add up: at
    // 1.5 units a tick in a straight line, the third tick refreshes.
    if ((position - m_position).LengthSquared() > kRefreshDistanceSquared || m_positionNode == kNoNode)
    {
        m_position = position;
        m_positionNode = FindNearestNode(position);
    }
    if (!m_goalSet || m_positionNode == kNoNode || m_goalNode == kNoNode)
        return;

    bool onPath = false;
    for (u32 id : m_path)
        onPath = onPath || AreEquivalent(id, m_positionNode);
    if (!onPath || m_path.IsEmpty() || !AreEquivalent(m_path.Last(), m_goalNode))
        RebuildPath();
    UpdateProgress();
}

void NavSystemFollower::RebuildPath()
{
    ClearPath();
    if (!m_search.Search(m_positionNode, m_goalNode, nullptr))
        return;
    const Array<const SearchRecord*>& chain = m_search.GetPath();
    const u32 count = chain.Count();
    u32 first = 0;
    u32 end = count;
    // A chain that starts or ends by stepping through a junction names that place twice.
    if (count >= 2 && AreEquivalent(chain[0]->node, chain[1]->node))
        first = 1;
    if (count >= 2 && end > first && AreEquivalent(chain[count - 2]->node, chain[count - 1]->node))
        end = count - 1;
    for (u32 i = first; i < end; ++i)
    {
        const u32 id = chain[i]->node;
        NavSystemNode* node = m_graph->FindNode(id);
        if (node == nullptr)
            continue;
        // Flagged before the choice of list below, so merged nodes attract FindNearestNode as
        // well; ClearPath therefore walks both lists.
        node->onPath = 1;
        const NavSystemNode* last = m_path.IsEmpty() ? nullptr : m_graph->FindNode(m_path.Last());
        if (node->junction != -1 && last != nullptr && last->junction == node->junction)
            m_merged.Add(id);
        else
            m_path.Add(id);
    }
}

void NavSystemFollower::UpdateProgress()
{
    // Stays -1 when no path node matches the player's node, or when the first match is the last
    // node.
    m_progress = -1;
    for (u32 i = 0; i < m_path.Count(); ++i)
    {
        if (!AreEquivalent(m_path[i], m_positionNode))
            continue;
        if (i + 1 < m_path.Count())
        {
            // RebuildPath added only ids that FindNode resolved, which is why these results are
            // used without a null check.
            const vec3& here = m_graph->FindNode(m_path[i])->position;
            const vec3& next = m_graph->FindNode(m_path[i + 1])->position;
            // With here at x = 0 and next at x = 10, a player at 3 gives 30 and heads for i + 1;
            // one at -2 gives -20 and still heads for i.
            m_progress = Dot(next - here, m_position - here) > 0.0f ? s32(i + 1) : s32(i);
        }
        return;
    }
}
