#pragma once

#include "core/Types.h"
#include "core/Vector.h"

class Entity;
class Patch;
class PathTileNavData;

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
// the tile lies outside the grid or its slot is taken.
bool AddPathTile(PathTileNavData* data, s32 tileX, s32 tileZ, const vec3& position);
void RemovePathTile(PathTileNavData* data);
// Disconnects and forgets every tile (level unload).
void ReleaseAll();
// Called by the level load and unload; the request queue has nothing to set up yet.
void LevelStart();
void LevelEnd();

u32 GetRegisteredCount();
PathTileNavData* FindPathTileAt(const vec3& point);
Patch* FindPatchAt(const vec3& point);
bool FindNodeAt(Patch*& outPatch, u32& outNode, const vec3& point);
// Whether an agent of the radius may stand at the point.
bool IsPositionNavigable(const vec3& point, float radius);
// The straight walk over the graph under the start; false with outReached = start without one.
bool WalkStraight(const vec3& end, const vec3& start, const Entity* agent, s32& outCost, vec3& outReached);
} // namespace Navigation
