#pragma once

#include "core/Array.h"
#include "core/Vector.h"
#include "nav/RouteStep.h"

struct BorderPortal;
class HLGCostModifier;

// A point where a route crosses from one patch into the next: its portal (null for the route's
// start and goal), its place along the portal and its position.
struct CrossingPoint
{
    const BorderPortal* portal = nullptr;
    float t = 0.0f;
    vec3 position;
};

// The point of a portal at parameter t, the portal taken relative to the tile origin.
vec3 PortalPoint(const BorderPortal& portal, const vec3& origin, float t);

// Moves the inner crossing points onto straight lines between their neighbours wherever the
// line passes through every portal in between (at most five at once), never across a portal of
// kind 8 or 9 nor within 0.001 of a portal's end.
void StraightenCrossings(Array<CrossingPoint>& points);

// Straightens the crossings of a route of two or more steps, then keeps each moved crossing only
// where it is no more expensive than the default one under the request's modifier, walking back
// toward the default point one unit at a time.
void SmoothRoute(Route& route, const HLGCostModifier* modifier);
