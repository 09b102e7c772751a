#pragma once

#include "core/Array.h"
#include "core/Types.h"
#include "core/Vector.h"
#include "nav/NavMeshSearch.h"
#include "nav/PathResult.h"
#include "nav/TerrainGraphCostModifier.h"

class NavGraphCostModifier;
class NavigationGraph;
class Patch;

// The cost modifier of one route request (owned by the request): the agent's width, and the
// costs from the start point to every border node of the start patch and from every border node
// of the goal patch to the goal point, found by cost searches queued with the navigation system.
// When start and goal share a patch, one direct search is tried first. Simulation thread only.
class HLGCostModifier final : public PathResultListener
{
public:
    HLGCostModifier(float radius, float falloff, bool ignoreObstructions);
    // Cancels its pending cost searches.
    ~HLGCostModifier() override;
    HLGCostModifier(const HLGCostModifier&) = delete;
    HLGCostModifier& operator=(const HLGCostModifier&) = delete;

    // Back to fresh: pending searches cancelled, ids -1, flags and costs cleared.
    void Reset();
    // Finds the patches and nodes under both points and queues the endpoint cost searches; a point
    // off every patch or on an impassable node sets the failed flag.
    void QueueEndpointSearches(const vec3& start, const vec3& goal);
    void QueueBorderSearches(Patch* startPatch, Patch* goalPatch, bool allowDirect);
    void OnGraphSearchResult(PathResult& result) override;
    // A new low-level modifier of this width for the graph's kind; the caller owns it.
    NavGraphCostModifier* CloneFor(const NavigationGraph& graph) const;

    bool EndpointsQueued() const { return m_endpointsQueued != 0; }
    bool IsDirect() const { return m_direct != 0; }
    bool HasFailed() const { return m_failed != 0; }
    bool HasPendingSearches() const { return m_pendingStart != 0 || m_pendingGoal != 0; }
    bool IgnoresObstructions() const { return m_ignoreObstructions != 0; }
    u32 GetStartPatchId() const { return m_startPatchId; }
    u32 GetGoalPatchId() const { return m_goalPatchId; }
    u32 GetStartGraphNode() const { return m_startGraphNode; }
    u32 GetGoalGraphNode() const { return m_goalGraphNode; }
    const vec3& GetStartPoint() const { return m_startPoint; }
    const vec3& GetGoalPoint() const { return m_goalPoint; }
    s32 GetRadius16() const { return m_radius16; }
    s32 GetFalloff16() const { return m_falloff16; }
    float GetRadius() const { return m_radius; }
    float GetFalloff() const { return m_falloff; }
    // -1 for a border node that is not connected (its search failed or it is out of range).
    s32 StartCost(u32 kind) const { return kind < m_startCosts.Count() ? m_startCosts[kind] : -1; }
    s32 GoalCost(u32 kind) const { return kind < m_goalCosts.Count() ? m_goalCosts[kind] : -1; }

private:
    u32 m_startGraphNode = 0xFFFFFFFFu;
    u32 m_startPatchId = 0xFFFFFFFFu;
    u32 m_goalGraphNode = 0xFFFFFFFFu;
    u32 m_goalPatchId = 0xFFFFFFFFu;
    vec3 m_startPoint;
    vec3 m_goalPoint;
    float m_radius;
    float m_falloff;
    s32 m_radius16;
    s32 m_falloff16;
    u8 m_ignoreObstructions;
    u8 m_endpointsQueued = 0;
    u8 m_direct = 0;
    u8 m_failed = 0;
    Array<s32> m_startCosts{MemoryTag::GraphSearch};
    Array<s32> m_goalCosts{MemoryTag::GraphSearch};
    Array<s16> m_startFactors{MemoryTag::GraphSearch};
    Array<s16> m_goalFactors{MemoryTag::GraphSearch};
    u32 m_pendingStart = 0;
    u32 m_pendingGoal = 0;
    TerrainGraphCostModifier m_terrainModifier;
    NavMeshCostModifier m_meshModifier;
};
