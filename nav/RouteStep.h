#pragma once

#include "core/Array.h"
#include "core/Types.h"
#include "core/Vector.h"

class HLGSearch;
struct HLGNode;

// One patch crossed by a route: the high-level nodes at its ends, the entry and exit nodes in the
// patch's own graph and the entry and exit points.
struct RouteStep
{
    u32 patchId = 0xFFFFFFFFu;
    const HLGNode* fromNode = nullptr;
    const HLGNode* toNode = nullptr;
    u32 entryNode = 0xFFFFFFFFu;
    u32 exitNode = 0xFFFFFFFFu;
    vec3 entryPoint;
    vec3 exitPoint;
    s32 cost = 0;
};

// A route: its steps from start to goal, in an array object of its own. A step whose allocation
// failed is a null entry.
using Route = Array<RouteStep*>;

// A new empty route (memory tag "HLG").
Route* NewRoute();
// Appends a new step; null (and nothing appended) when it cannot be allocated.
RouteStep* AddRouteStep(Route& route);
// Frees every step, the element storage and the array object; null is allowed.
void FreeRoute(Route* route);

// The route of a finished high-level search, one step per patch crossed (consecutive nodes of one
// patch collapsed), its crossings smoothed; null when the search did not succeed.
Route* BuildRoute(HLGSearch& search);
