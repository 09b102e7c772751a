#pragma once

#include "nav/MovementPath.h"
#include "nav/RouteStep.h"

// The path of a high-level route: a node at the entry and exit of every patch crossed, refined
// lazily up to 100 units ahead of the follower by graph searches inside each patch, whose points
// are simplified and spliced in.
class ReferencePath final : public MovementPath
{
public:
    static constexpr float kLookAhead = 100.0f;

    // Takes the route (freed with the path). Only the first node is on-path at first; a route of a
    // single node is finished at once.
    ReferencePath(MovementPathOwner* owner, s32 routeKey, Route* route);
    ~ReferencePath() override;

    void UpdatePosition(const vec3& position) override;
    void OnSegmentResult(s32 id, PathPoints* points) override;

    // Issues the searches of the route steps that lie within lookAhead of the follower.
    void RefineAhead(float lookAhead);
    PathNode* GetRefineNode() const { return m_refineNode; }
    s32 GetRouteIndex() const { return m_routeIndex; }
    s32 GetRouteKey() const { return m_routeKey; }

private:
    void Rebuild();

    PathNode* m_refineNode = nullptr;
    s32 m_routeIndex = 0;
    s32 m_routeKey;
    Route* m_route;
};
