#pragma once

#include "nav/MovementPath.h"

// A path through a fixed list of points given by the caller; validated and finished at once.
class SpecificPath final : public MovementPath
{
public:
    // Fewer than two points leave the path empty. The last node is not finalised (its tangent
    // stays zero), so the curve comes to rest at the last point.
    SpecificPath(MovementPathOwner* owner, const Array<vec3>& points);

    void OnSegmentResult(s32 id, PathPoints* points) override;
    // The last node, walking from the current one; null without a current node.
    PathNode* GetEndNode() override;
    void AddPoint(const vec3& position);
};
