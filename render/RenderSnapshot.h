#pragma once

#include "core/Types.h"

class SceneDrawContext;
struct SceneFrame;
struct SceneView;
struct VirtualArena;

// One drawable record of a frame, made by a render component while the frame is built and
// placed in the frame's arena. The frame calls the destructor at Clear and never frees the
// memory. The render components fill in what a snapshot holds and how it draws.
class RenderSnapshot
{
public:
    virtual ~RenderSnapshot() = default;
    // Prepares the snapshot for drawing against a view (level of detail, fades, keys); records it
    // makes go to the arena.
    virtual void Gather(const SceneView& view, VirtualArena* arena) = 0;
    // Colour draw in the context's current pass kind.
    virtual void Draw(SceneDrawContext& context, SceneFrame& frame) = 0;
    virtual void DrawDepth(SceneDrawContext& context, SceneFrame& frame) = 0;

    // Distance key (value x 16384) by which pass lists are ordered; the largest value means that
    // none has been computed.
    s64 sortKey = 0x7FFFFFFFFFFFFFFFll;
};

// The 2D layer of one frame as the Flash layer recorded it. The frame holds one reference and
// drops it when it is cleared; the render thread replays it into the overlay target.
class FlashRenderSnapshot
{
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    // Replays the recorded drawing into the bound target; true when something was drawn.
    virtual bool Replay(SceneDrawContext& context) = 0;

protected:
    virtual ~FlashRenderSnapshot() = default;
};
