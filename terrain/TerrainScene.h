#pragma once

#include "core/Types.h"

class LevelData;
class QuadLevelSet;
class QuadTerrainSource;
class SceneDrawContext;
struct SceneFrame;

// The level scene's terrain: the set made from the current level's terrain description and
// destroyed with the level, and the frames' per-frame work on it. Creation and destruction run
// while the caller holds the device; the gather runs on the render thread.
namespace TerrainScene
{
// A set for a terrain of `size` units (rounded half away from zero) around (centreX, centreZ):
// the origin is the centre less half the size, plus 0.5. Null when the set cannot be set up.
QuadLevelSet* Create(float size, float heightScale, float centreX, float centreZ, QuadTerrainSource* source);
void Destroy(QuadLevelSet* set);

// The frame's terrain set follows the viewer (held still while the terrain update switch is off)
// and gathers its tiles into the frame's terrain lists.
void Gather(SceneFrame& frame, SceneDrawContext& context);

// The running level's scene: a set over the level's tiles (of TileSize.x units, height scale
// Scale.y, centred on the tile origin), drawing from the level data through a LevelTerrainSource,
// handed to the scene graph for its frames. Nothing without a scene graph. EndLevel takes the set
// out of new frames and waits until no queued frame carries it before destroying it.
void BeginLevel(const LevelData& level);
void EndLevel();
// The running level's set, or null.
QuadLevelSet* LevelSet();

// Hands Gather to the frames and the level scene to the level services.
void Register();
} // namespace TerrainScene
