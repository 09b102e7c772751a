#pragma once

#include "core/Array.h"
#include "core/Types.h"
#include "core/Vector.h"
#include "nav/GroundRect.h"

class Entity;
class EntityRef;
class HLGCostModifier;
struct HLGNode;
class NavGraphCostModifier;
class NavMeshPatch;
class Patch;
class PathResultListener;
class PathTileNavData;
class PhysicsWorld;

// The level's registry of path tiles: a 32 x 32 grid of tile slots placed over the level's tile
// range, and the point queries over it. Simulation thread only.
namespace Navigation
{
static constexpr u32 kGridSide = 32;

// Describes the level's tile grid and clears the table; a level without tiles passes an empty
// range and gets no grid.
void SetGrid(const vec3& origin, const vec3& tileSize, s32 firstTileX, s32 lastTileX, s32 firstTileZ, s32 lastTileZ);
// Places the tile's navigation data in the grid at tile (tileX, tileZ) with its world corner at
// `position` and links it to its registered neighbours; the registry does not own it. False when
// the tile lies outside the grid or its slot is taken. Adding and removing wait for the "Path"
// worker first, so no search runs over a tile while it joins or leaves.
bool AddPathTile(PathTileNavData* data, s32 tileX, s32 tileZ, const vec3& position);
void RemovePathTile(PathTileNavData* data);
// Disconnects and forgets every tile (level unload).
void ReleaseAll();
// Brackets a change of the tile set: Suspend waits until the "Path" worker runs no search; Init
// then runs every request again on the new graphs (RestartRequests). A tile added or removed
// outside such a bracket makes its own.
void Suspend();
void Init();
bool IsSuspended();
// Called by the level load and unload. The start reserves the request queues, creates the "Path"
// worker and reads the level's path-finding switch; the end drops every request undelivered.
void LevelStart();
void LevelEnd();
bool IsSetUp();
// Requests are accepted and failed at once, nothing is searched, and no result is delivered.
bool IsPathFindingDisabled();

// The loaded patch of an identity (tile number << 20 | index in the tile), else null.
Patch* ResolvePatch(u32 identity);
// The registered tile of a tile number (its grid slot), else null.
PathTileNavData* FindTileByNumber(u32 number);
// The border node of a high-level identity (tile number << 20 | index in the tile), else null.
const HLGNode* FindHLGNode(u32 identity);
// Changes whenever a tile enters or leaves the registry.
u32 GetRegistrySerial();
// Every registered tile, in registry order.
const Array<PathTileNavData*>& GetRegisteredTiles();

// Graph requests: one search inside one patch's graph, run on the "Path" worker and delivered in
// request order on the simulation thread. The request owns the modifier from the call on (also
// when it fails at once); -1, with the modifier left to the caller, when 128 requests wait.
static constexpr u32 kMaxGraphRequests = 128;
// A point path between the graph's nodes under the two points; a point off the graph fails the
// request, which is then delivered as failed without being run.
s32 RequestGraphSearch(PathResultListener* listener, Patch* patch, const vec3& startPoint, const vec3& goalPoint,
                       NavGraphCostModifier* modifier);
// The cost between two nodes; `index` comes back in the result.
s32 RequestGraphCost(PathResultListener* listener, Patch* patch, u32 startNode, u32 goalNode, const vec3& startPoint,
                     const vec3& goalPoint, NavGraphCostModifier* modifier, s32 index);
// Route requests: start and goal anywhere in the level, answered by a high-level search over the
// border nodes within a per-tick budget, delivered in request order. The request owns the
// modifier from the call on (reset first); -1, with the modifier left to the caller, when 256
// requests wait.
static constexpr u32 kMaxRouteRequests = 256;
s32 RequestRoute(PathResultListener* owner, const vec3& start, const vec3& goal, HLGCostModifier* modifier);
u32 GetPendingRouteRequestCount();

// Marks every request of the listener cancelled (never delivered); the number newly marked.
u32 CancelRequests(PathResultListener* listener);
u32 GetPendingGraphRequestCount();

// The per-tick steps of the main world: graph results after the rules' tick (it waits for the
// worker); at the end of the step the route searches' budget, the dispatch of new graph searches,
// then the delivery of finished routes.
void DeliverGraphResults();
void UpdateRouteRequests();
void DispatchGraphRequests();
void DeliverRouteResults();
// Waits until the "Path" worker has no graph search running (none without a worker).
void WaitForPathWorker();

u32 GetRegisteredCount();
PathTileNavData* FindPathTileAt(const vec3& point);
Patch* FindPatchAt(const vec3& point);
bool FindNodeAt(Patch*& outPatch, u32& outNode, const vec3& point);
// The highest mesh patch of any registered tile under the point that lies above the terrain
// there (less one unit); null when none does.
NavMeshPatch* FindTopMeshPatch(const vec3& point);
// Whether an agent of the radius may stand at the point.
bool IsPositionNavigable(const vec3& point, float radius);
// Steps from start toward `toward` by `step` until an agent of the radius fits under the point;
// out = start and true when path finding is disabled.
bool FindNearbyNavigablePosition(const vec3& toward, const vec3& start, vec3& out, float radius, float step);
// Sweeps candidates at growing distances round the direction (0, +s, -s, +2s, ... degrees up to the
// maximum angle) for one where an agent of the radius fits; the first within the height tolerance
// of the origin wins, else the one of the smallest height difference at the first distance that
// had any. False with out = origin when none fits.
bool FindEscapePosition(const vec3& direction, const vec3& origin, vec3& out, float radius, float distance,
                        float maximumDistance, float angleStep, float heightTolerance, float maximumAngle);
// The world whose static objects block terrain cells in a region rebuild, and the level height
// below which terrain is blocked; a null world rebuilds from the terrain alone. Borrowed.
void SetRebuildWorld(PhysicsWorld* physics, float levelHeight);
// Rebuilds the terrain patches of every registered tile touched by the ground rectangles, after
// waiting for the "Path" worker; then every request runs again on the
// new graphs (RestartRequests).
void UpdateRegions(const GroundRect* rectangles, u32 count);
// Regions the end of the tick rebuilds (UpdatePendingRegions, then forgotten).
void AddPendingRegion(const GroundRect& rectangle);
void UpdatePendingRegions();
const Array<GroundRect>& GetPendingRegions();
// For each live entity whose rigid body counts as static and meets the static query: the ground
// rectangle of the body's world bounds. Returns how many were appended.
u32 CollectBodyRegions(const EntityRef* entities, u32 count, Array<GroundRect>& out);
// The "game" library's path queries and region updates.
void RegisterScriptFunctions();
// Route searches under way are dropped and every route request queues its endpoint searches
// again; finished graph results not yet delivered are forgotten and searched again.
void RestartRequests();
// Appends the identities of the terrain patches of unfrozen registered tiles whose square overlaps
// the rectangle.
void CollectPatchesInRect(Array<u32>& outIdentities, const float rectangle[4]);
// The straight walk over the graph under the start; false with outReached = start without one.
bool WalkStraight(const vec3& end, const vec3& start, const Entity* agent, s32& outCost, vec3& outReached);
} // namespace Navigation
