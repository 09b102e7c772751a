/*
 * Queues path searches and hands their results to listeners. Graph requests stay within one patch:
 * DispatchGraphRequests groups them into tasks for a single worker thread, and DeliverGraphResults
 * waits for that worker before it reads anything back. Route requests run on the high-level graph
 * in UpdateRouteRequests once their modifier has no endpoint searches pending, and
 * DeliverRouteResults hands them out. Both queues answer in the order of asking and share one id
 * counter. Cancelling only marks an entry; a later purge or delivery removes it and destroys its
 * modifier.
 */
#include "nav/Navigation.h"

#include "core/Array.h"
#include "core/ThreadPool.h"
#include "nav/HLGCostModifier.h"
#include "nav/HighLevelGraph.h"
#include "nav/NavGraphCostModifier.h"
#include "nav/NavGraphSearch.h"
#include "nav/NavigationGraph.h"
#include "nav/ObstructionManager.h"
#include "nav/Patch.h"
#include "nav/PathResult.h"
#include "nav/RouteStep.h"
#include "world/Level.h"

#include <atomic>
#include <climits>
#include <new>

namespace
{
constexpr u32 kRequestsPerTask = 5;
// At five requests each, 64 tasks take at most 320 requests before taskCount is reset; whatever
// finds no room stays queued.
constexpr u32 kMaxGraphTasks = 64;
constexpr s32 kGraphSearchBudget = 10000;

// A search inside one patch. Done without success is a failure, and an entry that is not done is
// picked up by a later dispatch. The queue owns the modifier, and the path until it is handed
// over; the listener is only pointed at.
struct GraphRequest
{
    PathResultListener* listener;
    s32 id;
    // An identity instead of a pointer, so that a patch which went away while the request waited
    // shows up as a null from ResolvePatch.
    u32 patchId;
    vec3 startPoint;
    vec3 goalPoint;
    u32 startNode;
    u32 goalNode;
    NavGraphCostModifier* modifier;
    s32 index;
    u8 kind; // 0 point path, 1 cost
    u8 done;
    u8 success;
    u8 cancelled; // set on the simulation thread while the worker may read it: atomic access only
    PathPoints* path;
    s32 cost;
};

bool IsCancelled(GraphRequest& request)
{
    return std::atomic_ref<u8>(request.cancelled).load(std::memory_order_acquire) != 0;
}

void RunGraphRequest(GraphRequest& request, Patch* patch)
{
    // A cancelled request leaves without done being set. DeliverGraphResults tests cancelled
    // first, so this does not hold up its walk. The flag is not looked at again: a search
    // cancelled later runs on, and its path is freed at delivery.
    if (IsCancelled(request))
        return;
    NavigationGraph* graph = patch ? patch->GetGraph() : nullptr;
    NavGraphSearch* search = graph ? graph->CreateSearch() : nullptr;
    if (!search)
    {
        request.done = 1; // out of memory (the callback ran) or no graph: fails like any search
        return;
    }
    if (request.kind == 1)
    {
        s32 cost = -1;
        request.done = 1;
        request.success = search->FindCost(request.startNode, request.goalNode, request.startPoint, request.goalPoint,
                                           request.modifier, cost);
        request.cost = request.success ? cost : -1;
    }
    else
    {
        // When Begin returns false there is nothing to step, and Succeeded gives the outcome at
        // once.
        bool done = !search->Begin(request.startNode, request.goalNode, request.startPoint, request.goalPoint,
                                   request.modifier);
        if (!done)
        {
            s32 budget = kGraphSearchBudget;
            done = search->Step(budget);
        }
        // A search still running after its budget starts again in a later tick.
        if (done)
        {
            request.done = 1;
            request.success = search->Succeeded();
            if (request.success)
            {
                request.path = search->MakePath();
                request.cost = search->GetCost();
                // MakePath may return null. That turns a found path into a failure, so success on
                // a point path implies a payload.
                request.success = request.path != nullptr;
            }
        }
        search->Reset();
    }
    graph->ReleaseSearch(search);
}

// Up to five requests of one patch, run in order on the "Path" worker.
class NavGraphTask final : public ThreadPool::Runnable
{
public:
    void Run(ThreadPool* pool) override
    {
        (void)pool;
        for (u32 i = 0; i < count; ++i)
            RunGraphRequest(*requests[i], patch);
    }

    Patch* patch = nullptr;
    GraphRequest* requests[kRequestsPerTask] = {};
    u32 count = 0;
};

// A search across patches. It goes through three stages: endpoint searches queued by its modifier,
// the high-level search, then done with or without a route. No worker task points at it, so its
// cancelled flag needs no atomic access.
struct RouteRequest
{
    PathResultListener* owner;
    s32 id;
    vec3 start;
    vec3 goal;
    HLGCostModifier* modifier;
    s32 index;
    u8 done;
    u8 success;
    u8 cancelled;
    Route* route;
    s32 cost;
};

struct NavRequests
{
    bool setUp = false;
    bool disabled = false;
    s32 counter = 0;
    Array<RouteRequest> route{MemoryTag::Navigation};
    s32 running = -1; // the route request whose high-level search is unfinished
    HighLevelGraph* highLevel = nullptr;
    HLGSearch* search = nullptr;
    u32 highLevelSerial = 0;
    // Reserved at level start and never grown past: the worker holds pointers into it while new
    // requests are appended.
    Array<GraphRequest> graph{MemoryTag::Navigation};
    NavGraphTask tasks[kMaxGraphTasks];
    // Tasks handed out since the worker was last waited for. It may still be running them, so
    // their slots are not reused before then.
    u32 taskCount = 0;
    ThreadPool* pool = nullptr;
};

NavRequests& Requests()
{
    // Created on first use and kept across levels; setUp tells whether a level is using it.
    static NavRequests s_requests;
    return s_requests;
}

void WaitForWorker(NavRequests& q)
{
    // Without a pool the searches ran inside DispatchGraphRequests, so none can be outstanding.
    if (q.pool)
        q.pool->WaitGroup(0);
}

void FreeGraphPayload(GraphRequest& request)
{
    delete request.path;
    request.path = nullptr;
}

// Removes `count` requests from `first` on, destroying their modifiers and any path left.
void RemoveGraphRange(NavRequests& q, u32 first, u32 count)
{
    for (u32 i = first; i < first + count; ++i)
    {
        FreeGraphPayload(q.graph[i]);
        delete q.graph[i].modifier;
    }
    // Each removal brings the next entry down to first, so the same index is removed count times.
    // Entries behind the range change their address, which is why no task may still be working on
    // them.
    for (u32 i = 0; i < count; ++i)
        q.graph.RemoveAt(first);
}

void PurgeCancelledGraph(NavRequests& q)
{
    u32 i = 0;
    while (i < q.graph.Count())
    {
        // Neighbouring cancelled entries go as one run. After a removal i stays put, because the
        // entry that followed the run now stands there.
        u32 run = 0;
        while (i + run < q.graph.Count() && q.graph[i + run].cancelled)
            ++run;
        if (run == 0)
            ++i;
        else
            RemoveGraphRange(q, i, run);
    }
}

// A request refused before it runs: recorded as done and failed, delivered in its turn.
s32 AppendGraphRequest(NavRequests& q, const GraphRequest& request)
{
    // A full queue stores nothing and does not take over the modifier. Growing instead could move
    // entries that a task points at.
    if (q.graph.Count() >= Navigation::kMaxGraphRequests)
        return -1;
    GraphRequest& added = q.graph[q.graph.Add(request)];
    added.id = ++q.counter;
    return added.id;
}

GraphRequest MakeGraphRequest(PathResultListener* listener, Patch* patch, const vec3& startPoint,
                              const vec3& goalPoint, NavGraphCostModifier* modifier, u8 kind, s32 index)
{
    GraphRequest request{};
    request.listener = listener;
    request.id = -1;
    request.patchId = patch ? patch->GetIdentity() : 0xFFFFFFFFu;
    request.startPoint = startPoint;
    request.goalPoint = goalPoint;
    request.startNode = 0xFFFFFFFFu;
    request.goalNode = 0xFFFFFFFFu;
    request.modifier = modifier;
    request.index = index;
    request.kind = kind;
    request.cost = -1;
    return request;
}

// Graph requests started in one tick, for n waiting: 16 while the queue is short, more as it
// grows, all of them past 96, or past 32 while a long route queue waits on them.
u32 GraphStartLimit(u32 n, u32 routesWaiting)
{
    if (n <= 32)
        return 16;
    // 64 waiting requests give (64 - 32) / 2 + 16 = 32 starts and 96 give 48; the 97th lifts the
    // limit.
    if (n <= 96 && routesWaiting <= 192)
        return (n - 32) / 2 + 16;
    return 0xFFFFFFFFu;
}
void RemoveRouteRange(NavRequests& q, u32 first, u32 count)
{
    for (u32 i = first; i < first + count; ++i)
    {
        FreeRoute(q.route[i].route);
        q.route[i].route = nullptr;
        HLGCostModifier* modifier = q.route[i].modifier;
        // The entry gives up its pointer before the delete, so code reached from the destructor
        // finds null here and not a dying modifier.
        q.route[i].modifier = nullptr;
        delete modifier;
    }
    for (u32 i = 0; i < count; ++i)
        q.route.RemoveAt(first);
}

void PurgeCancelledRoutes(NavRequests& q)
{
    u32 i = 0;
    while (i < q.route.Count())
    {
        u32 run = 0;
        while (i + run < q.route.Count() && q.route[i + run].cancelled)
            ++run;
        if (run == 0)
        {
            ++i;
            continue;
        }
        RemoveRouteRange(q, i, run);
        // An index has to move down with its entry: with running at 5, two entries removed at 1
        // make it 3. The running request is not part of the run itself, since CancelRequests
        // clears running when it marks that one.
        if (q.running >= s32(i))
            q.running -= s32(run);
    }
}

void ResetHighLevelSearch(NavRequests& q)
{
    if (q.search)
        q.search->Reset();
    // The search and this index are cleared together. A leftover index would make
    // UpdateRouteRequests skip the begin step and go on with an empty search.
    q.running = -1;
}

// The high-level graph follows the registry: a tile that came or went rebuilds it, and a search
// under way starts again.
bool EnsureHighLevelSearch(NavRequests& q)
{
    const u32 serial = Navigation::GetRegistrySerial();
    // An equal serial is not enough: it starts at 0 and is also stored when creating the search
    // failed, so the search must exist as well.
    if (q.search && q.highLevelSerial == serial)
        return true;
    if (!q.highLevel)
        q.highLevel = new (std::nothrow) HighLevelGraph;
    if (!q.highLevel)
        return false;
    // The reset comes before SetTiles changes the graph under the search. With running at -1, the
    // interrupted request is begun anew.
    ResetHighLevelSearch(q);
    q.highLevel->SetTiles(Navigation::GetRegisteredTiles());
    if (q.search)
        q.search->Rebind(q.highLevel);
    else
        q.search = new (std::nothrow) HLGSearch(q.highLevel);
    q.highLevelSerial = serial;
    return q.search != nullptr;
}

// Route searches' expansions for one tick, shared by all requests: more once over 128 wait.
s32 RouteBudget(u32 n)
{
    if (n <= 128)
        return 512;
    // 128 waiting give 512, 129 give (129 - 96) * 16 = 528 and 192 give 1536, so the budget rises
    // without a jump up to there. From 193 on it is practically unlimited.
    if (n <= 192)
        return s32(n - 96) * 16;
    return INT_MAX;
}

void FailRoute(RouteRequest& request)
{
    request.done = 1;
    request.success = 0;
}
} // namespace

void Navigation::LevelStart()
{
    NavRequests& q = Requests();
    // Starting while a level is still set up ends that one first, which frees its pool and
    // leftover requests before the fields are overwritten.
    if (q.setUp)
        LevelEnd();
    q.graph.Reserve(kMaxGraphRequests);
    q.graph.SetKeepStorage(true);
    q.route.Reserve(kMaxRouteRequests);
    q.route.SetKeepStorage(true);
    q.running = -1;
    q.taskCount = 0;
    q.counter = 0;
    // One thread, so tasks do not run side by side. Should the allocation fail, pool stays null
    // and DispatchGraphRequests runs the searches on its own thread.
    q.pool = new (std::nothrow) ThreadPool(1, nullptr, nullptr, nullptr, "Path");
    q.disabled = Level::IsPathFindingDisabled();
    q.setUp = true;
}

void Navigation::LevelEnd()
{
    NavRequests& q = Requests();
    if (!q.setUp)
        return;
    // The order matters. The worker must be idle before requests and modifiers go, the high-level
    // search is reset before the modifiers it was begun with are destroyed, and it is deleted
    // before the graph it is bound to.
    WaitForWorker(q);
    ObstructionManager::Get().Process();
    ResetHighLevelSearch(q);
    RemoveRouteRange(q, 0, q.route.Count());
    RemoveGraphRange(q, 0, q.graph.Count());
    delete q.search;
    q.search = nullptr;
    delete q.highLevel;
    q.highLevel = nullptr;
    q.taskCount = 0;
    q.counter = 0;
    q.setUp = false;
    delete q.pool;
    q.pool = nullptr;
}

bool Navigation::IsSetUp()
{
    return Requests().setUp;
}

bool Navigation::IsPathFindingDisabled()
{
    return Requests().disabled;
}

s32 Navigation::RequestRoute(PathResultListener* owner, const vec3& start, const vec3& goal, HLGCostModifier* modifier)
{
    NavRequests& q = Requests();
    // A refusal leaves the modifier untouched and with the caller; past this check it belongs to
    // the queue.
    if (q.route.Count() >= kMaxRouteRequests || !modifier)
        return -1;
    modifier->Reset();
    RouteRequest request{};
    request.owner = owner;
    request.id = ++q.counter;
    request.start = start;
    request.goal = goal;
    request.modifier = modifier;
    request.cost = -1;
    request.done = q.disabled ? 1 : 0;
    q.route.Add(request);
    return request.id;
}

u32 Navigation::GetPendingRouteRequestCount()
{
    return Requests().route.Count();
}

s32 Navigation::RequestGraphSearch(PathResultListener* listener, Patch* patch, const vec3& startPoint,
                                   const vec3& goalPoint, NavGraphCostModifier* modifier)
{
    NavRequests& q = Requests();
    GraphRequest request = MakeGraphRequest(listener, patch, startPoint, goalPoint, modifier, 0, 0);
    NavigationGraph* graph = patch ? patch->GetGraph() : nullptr;
    // The goal is looked up only if the start was found. A point off the graph still gets an id
    // and a place in the queue as a finished failure; -1 comes back only when the queue is full.
    const bool found = graph && graph->FindNode(startPoint, request.startNode) && graph->FindNode(goalPoint, request.goalNode);
    request.done = !found || q.disabled;
    return AppendGraphRequest(q, request);
}

s32 Navigation::RequestGraphCost(PathResultListener* listener, Patch* patch, u32 startNode, u32 goalNode,
                                 const vec3& startPoint, const vec3& goalPoint, NavGraphCostModifier* modifier,
                                 s32 index)
{
    NavRequests& q = Requests();
    GraphRequest request = MakeGraphRequest(listener, patch, startPoint, goalPoint, modifier, 1, index);
    // The caller already knows the nodes, so no lookup is made. The index comes back unchanged in
    // the PathResult, where a listener can use it to tell its cost requests apart.
    request.startNode = startNode;
    request.goalNode = goalNode;
    request.done = q.disabled || !patch;
    return AppendGraphRequest(q, request);
}

u32 Navigation::CancelRequests(PathResultListener* listener)
{
    NavRequests& q = Requests();
    if (!q.setUp || q.disabled)
        return 0;
    u32 marked = 0;
    // The search was begun with the running request's modifier, so it lets go before that request
    // is marked for removal.
    if (q.running >= 0 && q.route[u32(q.running)].owner == listener)
        ResetHighLevelSearch(q);
    for (RouteRequest& request : q.route)
    {
        if (request.owner != listener || request.cancelled)
            continue;
        // Marking instead of removing keeps indices and addresses valid, since this may be called
        // by a listener in the middle of a delivery walk or while the worker holds pointers.
        request.cancelled = 1;
        ++marked;
    }
    for (GraphRequest& request : q.graph)
    {
        if (request.listener != listener || request.cancelled)
            continue;
        std::atomic_ref<u8>(request.cancelled).store(1, std::memory_order_release);
        ++marked;
    }
    return marked;
}

u32 Navigation::GetPendingGraphRequestCount()
{
    return Requests().graph.Count();
}

void Navigation::DispatchGraphRequests()
{
    NavRequests& q = Requests();
    if (!q.setUp || q.disabled)
        return;
    PurgeCancelledGraph(q);
    const u32 limit = GraphStartLimit(q.graph.Count(), q.route.Count());
    // Tasks below this index were enqueued by an earlier dispatch and may be running, so only
    // those made in this call may take more requests.
    const u32 firstTask = q.taskCount;
    u32 started = 0;
    for (GraphRequest& request : q.graph)
    {
        if (started >= limit)
            break;
        Patch* patch = ResolvePatch(request.patchId);
        // A request whose patch is gone fails here without counting against the limit.
        if (!patch)
        {
            request.done = 1;
            request.success = 0;
            continue;
        }
        if (request.cancelled || request.done)
            continue;
        if (!q.pool)
        {
            RunGraphRequest(request, patch);
            ++started;
            continue;
        }
        // Requests of one patch share tasks even when they are not neighbours in the queue: seven
        // of them become a task of five and a task of two.
        NavGraphTask* task = nullptr;
        for (u32 t = firstTask; t < q.taskCount && !task; ++t)
            if (q.tasks[t].patch == patch && q.tasks[t].count < kRequestsPerTask)
                task = &q.tasks[t];
        if (!task)
        {
            // The remaining requests are still not done, so a later dispatch tries them again.
            if (q.taskCount >= kMaxGraphTasks)
                break;
            task = &q.tasks[q.taskCount++];
            task->patch = patch;
            task->count = 0;
        }
        task->requests[task->count++] = &request;
        ++started;
    }
    if (q.pool && q.taskCount > firstTask)
    {
        ThreadPool::Runnable* batch[kMaxGraphTasks];
        for (u32 t = firstTask; t < q.taskCount; ++t)
            batch[t - firstTask] = &q.tasks[t];
        q.pool->EnqueueMany(q.taskCount - firstTask, batch);
    }
}

void Navigation::DeliverGraphResults()
{
    NavRequests& q = Requests();
    if (!q.setUp || q.disabled)
        return;
    // The worker writes done, success, cost and path as plain fields. Waiting first makes them
    // readable here and lets the task slots be used again.
    WaitForWorker(q);
    q.taskCount = 0;
    // A listener may queue requests while it is called: they land behind and are not done, so
    // the walk stops at them; indices stay valid since the storage never moves.
    u32 counted = 0;
    // The count is read anew on each pass. A request that was refused on queueing is already done,
    // so one queued by a listener can be answered within this same walk.
    for (u32 i = 0; i < q.graph.Count(); ++i)
    {
        GraphRequest& request = q.graph[i];
        // Node indices are local to a graph, so once the patch is gone even a finished path is
        // dropped and reported as a failure.
        if (!ResolvePatch(request.patchId))
        {
            FreeGraphPayload(request);
            request.done = 1;
            request.success = 0;
        }
        if (request.cancelled)
        {
            FreeGraphPayload(request);
            ++counted;
            continue;
        }
        // An unfinished request holds back the finished ones behind it; they keep their results
        // for a later delivery.
        if (!request.done)
            break;
        PathResult result;
        result.listener = request.listener;
        result.requestId = request.id;
        result.payload = request.path;
        result.cost = request.cost;
        result.index = request.index;
        result.success = request.success;
        request.path = nullptr; // the listener owns it now
        ++counted;
        if (request.listener)
            request.listener->OnGraphSearchResult(result);
        else
            delete static_cast<PathPoints*>(result.payload);
    }
    // Removal waits until the walk is over, so indices hold while listeners run. The modifiers are
    // destroyed here, and the purge then takes cancelled entries from behind the point where the
    // walk stopped.
    RemoveGraphRange(q, 0, counted);
    PurgeCancelledGraph(q);
}

void Navigation::UpdateRouteRequests()
{
    NavRequests& q = Requests();
    if (!q.setUp || q.disabled)
        return;
    PurgeCancelledRoutes(q);
    if (!EnsureHighLevelSearch(q))
        return;
    s32 budget = RouteBudget(q.route.Count());
    bool queuedThisTick = false;
    // An unfinished search resumes at its own request; the entries in front of it are already done
    // or cancelled.
    u32 i = q.running >= 0 ? u32(q.running) : 0;
    for (; i < q.route.Count() && budget > 0; ++i)
    {
        RouteRequest& request = q.route[i];
        if (q.running >= 0)
        {
            q.running = -1;
            if (request.cancelled)
                continue;
        }
        else
        {
            if (request.cancelled || request.done)
                continue;
            HLGCostModifier& modifier = *request.modifier;
            if (!modifier.EndpointsQueued())
            {
                // Endpoint searches are added only while at most 64 graph requests wait, so a long
                // route queue feeds the graph queue in portions.
                if (q.graph.Count() > 64)
                    break;
                modifier.QueueEndpointSearches(request.start, request.goal);
                // The loop goes on to queue endpoints for the requests behind this one, but begins
                // no new search in this call. Otherwise a later request could overtake one that
                // has only just queued its own.
                queuedThisTick = true;
                continue;
            }
            // Requests are answered one after another: the first one still waiting for its
            // endpoint costs holds back the rest.
            if (modifier.HasPendingSearches() || queuedThisTick)
                break;
            // The endpoint searches were queued in an earlier call, so both patches are resolved
            // again in case one has gone since.
            if (!ResolvePatch(modifier.GetStartPatchId()) || !ResolvePatch(modifier.GetGoalPatchId()) ||
                !BeginHighLevelSearch(request.start, request.goal, *q.search, modifier))
            {
                q.search->Reset();
                FailRoute(request);
                continue;
            }
        }
        // Beginning a search may already finish it; then there is nothing to step and the result
        // is taken below.
        if (q.search->GetState() == HLGSearch::kRunning && budget > 0)
            q.search->Step(budget);
        if (q.search->GetState() != HLGSearch::kDone)
        {
            // The unfinished search keeps its state, and the next call goes on with this request
            // without beginning it again.
            q.running = s32(i);
            break;
        }
        request.done = 1;
        request.success = q.search->Succeeded() ? 1 : 0;
        if (request.success)
        {
            request.cost = q.search->GetCost();
            request.route = BuildRoute(*q.search);
            request.success = request.route != nullptr;
        }
        q.search->Reset();
    }
}

void Navigation::DeliverRouteResults()
{
    NavRequests& q = Requests();
    if (!q.setUp || q.disabled)
        return;
    u32 counted = 0;
    // A listener may queue or cancel requests while it is called; the storage never moves.
    for (u32 i = 0; i < q.route.Count(); ++i)
    {
        RouteRequest& request = q.route[i];
        if (request.cancelled)
        {
            FreeRoute(request.route);
            request.route = nullptr;
            ++counted;
            continue;
        }
        if (!request.done)
            break;
        PathResult result;
        result.listener = request.owner;
        result.requestId = request.id;
        result.payload = request.route;
        result.cost = request.success ? request.cost : -1;
        result.index = 0;
        result.success = request.success;
        request.route = nullptr; // the owner's now
        ++counted;
        if (request.owner)
            request.owner->OnRouteResult(result);
        else
            FreeRoute(static_cast<Route*>(result.payload));
    }
    if (counted != 0)
    {
        // The running request is not done, so the walk stopped there at the latest and counted
        // cannot exceed running. With running at 4, three entries delivered leave it at 1.
        if (q.running >= 0)
            q.running -= s32(counted);
        RemoveRouteRange(q, 0, counted);
    }
    PurgeCancelledRoutes(q);
}

void Navigation::WaitForPathWorker()
{
    WaitForWorker(Requests());
}

void Navigation::RestartRequests()
{
    NavRequests& q = Requests();
    if (!q.setUp)
        return;
    WaitForWorker(q);
    q.taskCount = 0;
    ResetHighLevelSearch(q);
    // No done flag changes here, so a route that is already finished is still delivered as it
    // stands.
    for (RouteRequest& request : q.route)
        if (request.modifier)
            request.modifier->Reset();
    for (GraphRequest& request : q.graph)
    {
        if (!request.done || request.cancelled)
            continue;
        // Finished graph results not yet delivered are thrown away and searched again. The old
        // path is freed first, because the next run overwrites the pointer.
        FreeGraphPayload(request);
        request.done = 0;
        request.success = 0;
        request.cost = -1;
    }
}
