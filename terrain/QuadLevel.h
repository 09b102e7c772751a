#pragma once

#include "core/Types.h"

struct Frustum;
class QuadLevelSet;
struct SceneFrame;
struct VirtualArena;
struct vec3;

// One window of the terrain nest: 4 x 4 cells of 2^(b + c) units around the viewer, in the set's
// integer frame (world x and z less the terrain origin, rounded half away from zero). Rectangles
// are x0, y0, x1, y1, half-open; y is world z. Driven by the set on the render thread.
class QuadLevel
{
public:
    virtual ~QuadLevel() = default;

    virtual void Initialize(QuadLevelSet* terrain, s32 levelIndex, s32 b, s32 c) = 0;
    // Frees every tile, pending clump and fallback level.
    virtual void ReleaseAll() = 0;
    virtual bool NeedsUpdate(const s32 pos[2]) = 0;
    // True when the level is complete for the position; with commit false nothing is built and
    // no window is committed.
    virtual bool Update(const s32 pos[2], bool commit) = 0;
    // Appends the frame's terrain snapshots; cells inside excludeRect belong to a finer level.
    virtual void AddSnapshots(SceneFrame* frame, const vec3& viewerPos, const s32 excludeRect[4],
                              const Frustum& frustum, VirtualArena* allocator) = 0;
    virtual const s32* GetValidRect() const = 0;
    virtual s32 GetCellSize() const = 0;
    // After a device reset: every patch's vertex data is rebuilt at its next gather.
    virtual void Invalidate() = 0;
};
