#pragma once

#include "core/Types.h"

class PathResultListener;

// The answer to one queued route or graph request, valid only during the callback that receives
// it. The payload (a route for route requests, a point path for graph path searches, null when
// the request failed or for cost searches) passes to the listener, which frees it.
struct PathResult
{
    PathResultListener* listener = nullptr;
    s32 requestId = -1;
    void* payload = nullptr;
    s32 cost = -1;
    s32 index = 0;
    u8 success = 0;
};

// Everything that queues searches with the navigation system. Results arrive on the simulation
// thread, in request order. A listener cancels its requests (Navigation::CancelRequests) before
// it is destroyed.
class PathResultListener
{
public:
    virtual ~PathResultListener() = default;
    virtual void OnRouteResult(PathResult& result) { (void)result; }
    virtual void OnGraphSearchResult(PathResult& result) { (void)result; }
};
