#pragma once

#include "nav/MovementPath.h"
#include "nav/RouteStep.h"

// A stretch where no formation point could be placed, bridged by a route and graph searches.
struct PathGap
{
    s32 routeRequestId = -1;
    PathNode* from = nullptr;
    PathNode* to = nullptr;
    Route* route = nullptr;
    s32 pendingSearches = 0;
};

// A formation path: the reference path displaced by a lateral and a longitudinal offset, sampled
// at a fixed step, every sample tested against the navigation graphs. Gaps where no sample fits
// are bridged by searches of their own.
class SubPath final : public MovementPath
{
public:
    // offsets: (lateral, vertical, longitudinal); the vertical one only decides whether all are 0.
    SubPath(MovementPathOwner* owner, const vec3& offsets);
    ~SubPath() override;

    void OnRouteResult(PathResult& result) override;
    void OnSegmentResult(s32 id, PathPoints* points) override;

    // Extends the samples up to maxDistance along the reference, one every `step`. False when the
    // path's last point cannot be placed.
    bool Build(const MovementPath& reference, float maxDistance, float step);

    void SetEndDistance(float distance) { m_endDistance = distance; }
    const Array<PathGap>& GetGaps() const { return m_gaps; }
    s32 GetRejectedCount() const { return m_rejectedCount; }
    float GetLastReferenceDistance() const { return m_lastReferenceDistance; }

private:
    // A node on the graphs at the candidate, or null when none fits there.
    PathNode* MakeNode(const vec3& candidate, float referenceDistance, bool lenient);
    void Append(PathNode* node, bool lenient);
    void Rebuild();
    bool OffsetsZero() const;
    bool EndHandling(const MovementPath& reference, bool offsetForm);
    PathGap* FindGap(s32 routeRequestId);

    float m_lateralOffset;
    float m_verticalOffset;
    float m_longitudinalOffset;
    float m_clearance;
    float m_lastReferenceDistance = -1.0f;
    s32 m_rejectedCount = 0;
    Array<PathGap> m_gaps{MemoryTag::TitleMisc};
    s32 m_openGap = -1; // index into m_gaps
    s32 m_costLimit = 16384;
};
