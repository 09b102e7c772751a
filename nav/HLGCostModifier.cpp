/*
 * Finds what it costs to get between a route's two end points and the borders of the patches they
 * lie in. QueueEndpointSearches picks the patches and nodes, QueueBorderSearches sends the cost
 * searches to Navigation, and OnGraphSearchResult stores each answer. A result carries only its
 * slot index, and the pending counters decide which side it belongs to. The obstacle factor found
 * while queueing is kept beside each cost and multiplied in when the answer arrives.
 */
#include "nav/HLGCostModifier.h"

#include "nav/NavGraphCostModifier.h"
#include "nav/Navigation.h"
#include "nav/NavigationGraph.h"
#include "nav/Patch.h"
#include "nav/PathTileNavData.h"

namespace
{
// Queues one cost search; a full queue leaves the modifier with the caller, who frees it.
bool QueueCost(PathResultListener* listener, Patch* patch, u32 startNode, u32 goalNode, const vec3& startPoint,
               const vec3& goalPoint, NavGraphCostModifier* modifier, s32 index)
{
    if (Navigation::RequestGraphCost(listener, patch, startNode, goalNode, startPoint, goalPoint, modifier, index) >= 0)
        return true;
    delete modifier;
    return false;
}
} // namespace

// The fixed-point copies count 16384 to the unit, so a radius of 0.5 becomes 8192. The high-level
// search compares them with the clearances of its nodes.
HLGCostModifier::HLGCostModifier(float radius, float falloff, bool ignoreObstructions)
    : m_radius(radius), m_falloff(falloff), m_radius16(s32(radius * 16384.0f)), m_falloff16(s32(falloff * 16384.0f)),
      m_ignoreObstructions(ignoreObstructions ? 1 : 0), m_terrainModifier(radius, falloff), m_meshModifier(radius, falloff)
{
}

HLGCostModifier::~HLGCostModifier()
{
    // Navigation holds this object as the listener of its queued searches, so they must go before
    // it does.
    if (HasPendingSearches())
        Navigation::CancelRequests(this);
}

void HLGCostModifier::Reset()
{
    // Cancelled before the counters are cleared, so that an answer to the old request is not
    // counted for the next one.
    Navigation::CancelRequests(this);
    m_startGraphNode = m_startPatchId = m_goalGraphNode = m_goalPatchId = 0xFFFFFFFFu;
    m_endpointsQueued = m_direct = m_failed = 0;
    m_startCosts.Resize(0);
    m_goalCosts.Resize(0);
    m_startFactors.Resize(0);
    m_goalFactors.Resize(0);
    m_pendingStart = m_pendingGoal = 0;
}

// Every queued search gets its own copy, since QueueCost deletes the one it was given when the
// queue is full.
NavGraphCostModifier* HLGCostModifier::CloneFor(const NavigationGraph& graph) const
{
    if (graph.GraphKind() == NavigationGraph::kKindMesh)
        return m_meshModifier.Clone();
    return m_terrainModifier.Clone();
}

void HLGCostModifier::QueueEndpointSearches(const vec3& start, const vec3& goal)
{
    // Set before the checks, so a failed attempt also counts as queued; HasFailed tells the two
    // apart.
    m_endpointsQueued = 1;
    m_direct = 0;
    m_failed = 0;
    Patch* startPatch = Navigation::FindPatchAt(start);
    Patch* goalPatch = Navigation::FindPatchAt(goal);
    if (!startPatch || !goalPatch)
    {
        m_failed = 1;
        return;
    }
    m_startPoint = start;
    m_goalPoint = goal;
    const NavigationGraph* startGraph = startPatch->GetGraph();
    const NavigationGraph* goalGraph = goalPatch->GetGraph();
    // FindNode fills in the node that IsPassable then reads, so the order within each pair
    // matters.
    if (!startGraph->FindNode(start, m_startGraphNode) || !startGraph->IsPassable(m_startGraphNode) ||
        !goalGraph->FindNode(goal, m_goalGraphNode) || !goalGraph->IsPassable(m_goalGraphNode))
    {
        m_failed = 1;
        return;
    }
    // Identities are kept instead of pointers because a patch may be gone by the time an answer or
    // the route search needs it.
    m_startPatchId = startPatch->GetIdentity();
    m_goalPatchId = goalPatch->GetIdentity();
    QueueBorderSearches(startPatch, goalPatch, true);
}

// Expects both pending counters at zero, since the border searches only add to them.
void HLGCostModifier::QueueBorderSearches(Patch* startPatch, Patch* goalPatch, bool allowDirect)
{
    const bool checks = m_ignoreObstructions == 0;
    // A negative factor means the way is blocked and no search is queued for it. When obstructions
    // are ignored the factor is 1, which leaves the cost as it is.
    auto factorOf = [checks](const Patch* patch, const vec3& from, const vec3& to) {
        return checks ? s16(patch->ObstacleFactor(vec2(from.x, from.z), vec2(to.x, to.z))) : s16(1);
    };
    // The retry after a failed direct search passes allowDirect as false, or the same direct
    // search would be queued again.
    const s16 directFactor = startPatch == goalPatch && allowDirect ? factorOf(startPatch, m_startPoint, m_goalPoint)
                                                                    : s16(-1);
    if (directFactor >= 0)
    {
        // A direct request uses only slot 0 of the goal side; the start side stays empty, so its
        // answer falls to the goal branch of OnGraphSearchResult.
        m_startCosts.Resize(0);
        m_startFactors.Resize(0);
        m_goalCosts.Resize(1);
        m_goalFactors.Resize(1);
        m_goalCosts[0] = -1;
        m_goalFactors[0] = directFactor;
        m_direct = 1;
        m_pendingGoal = 1;
        if (!QueueCost(this, startPatch, m_startGraphNode, m_goalGraphNode, m_startPoint, m_goalPoint,
                       CloneFor(*startPatch->GetGraph()), 0))
            m_pendingGoal = 0; // the queue is full: the cost stays unknown and the request fails
        return;
    }

    const Array<u32>& startBorder = startPatch->BorderNodes();
    const Array<u32>& goalBorder = goalPatch->BorderNodes();
    // Slot i belongs to border node i of the patch. It starts at -1 and stays there if the node is
    // missing, blocked or refused by a full queue.
    m_startCosts.Resize(startBorder.Count());
    m_startFactors.Resize(startBorder.Count());
    m_goalCosts.Resize(goalBorder.Count());
    m_goalFactors.Resize(goalBorder.Count());
    // All start-side searches go first: results come back in request order, which is how
    // OnGraphSearchResult tells the sides apart.
    for (u32 i = 0; i < startBorder.Count(); ++i)
    {
        m_startCosts[i] = -1;
        m_startFactors[i] = -1;
        const HLGNode* node = Navigation::FindHLGNode(startBorder[i]);
        if (!node)
            continue;
        vec2 p;
        startPatch->GetGraph()->NodePosition2D(p, node->graphNode);
        const vec3 point(p.x, 0.0f, p.y);
        m_startFactors[i] = factorOf(startPatch, m_startPoint, point);
        if (m_startFactors[i] < 0)
            continue;
        // Only accepted searches are counted, because a refused one will never bring an answer to
        // count down.
        if (QueueCost(this, startPatch, m_startGraphNode, node->graphNode, m_startPoint, point,
                      CloneFor(*startPatch->GetGraph()), s32(i)))
            ++m_pendingStart;
    }
    for (u32 i = 0; i < goalBorder.Count(); ++i)
    {
        m_goalCosts[i] = -1;
        m_goalFactors[i] = -1;
        const HLGNode* node = Navigation::FindHLGNode(goalBorder[i]);
        if (!node)
            continue;
        vec2 p;
        goalPatch->GetGraph()->NodePosition2D(p, node->graphNode);
        const vec3 point(p.x, 0.0f, p.y);
        m_goalFactors[i] = factorOf(goalPatch, point, m_goalPoint);
        if (m_goalFactors[i] < 0)
            continue;
        if (QueueCost(this, goalPatch, node->graphNode, m_goalGraphNode, point, m_goalPoint,
                      CloneFor(*goalPatch->GetGraph()), s32(i)))
            ++m_pendingGoal;
    }
}

void HLGCostModifier::OnGraphSearchResult(PathResult& result)
{
    const bool succeeded = result.success != 0 && result.cost >= 0;
    if (m_direct && !succeeded)
    {
        // The direct way is closed: go round through the patch's border nodes instead.
        m_direct = 0;
        // Cleared before queueing again, as the new searches add to these counters.
        m_pendingStart = m_pendingGoal = 0;
        m_goalCosts.Resize(0);
        m_goalFactors.Resize(0);
        Patch* startPatch = Navigation::ResolvePatch(m_startPatchId);
        Patch* goalPatch = Navigation::ResolvePatch(m_goalPatchId);
        if (startPatch && goalPatch)
            QueueBorderSearches(startPatch, goalPatch, false);
        else
            m_failed = 1;
        return;
    }
    const u32 i = u32(result.index);
    // With two start searches and three goal searches pending, the first two answers go to the
    // start side and the next three to the goal side. A cost of 200 with factor 3 is stored as
    // 600. The counter goes down for failed searches too, so that HasPendingSearches comes to an
    // end.
    if (m_pendingStart > 0)
    {
        if (i < m_startCosts.Count())
            m_startCosts[i] = succeeded ? s32(m_startFactors[i]) * result.cost : -1;
        --m_pendingStart;
    }
    else if (m_pendingGoal > 0)
    {
        if (i < m_goalCosts.Count())
            m_goalCosts[i] = succeeded ? s32(m_goalFactors[i]) * result.cost : -1;
        --m_pendingGoal;
    }
}
