#pragma once

#include "render/AmbientWindow.h"
#include "render/RenderSnapshot.h"

// One ambient cell of a frame, drawn with one instanced draw per mesh subset of each kind in
// range. The cell belongs to the level's ambient window, which the render thread alone changes;
// the snapshot lives only while the frame that the render thread prepares is drawn.
class AmbMeshSnapshot final : public RenderSnapshot
{
public:
    static constexpr float kMaxInstanceRange = 176.0f;

    AmbMeshSnapshot() = default;
    AmbMeshSnapshot(const AmbientWindow::Cell& cell, float distance);

    RenderSnapshot* Clone(SceneFrame& destination) const override;
    // Made by the window's gather straight into the pass lists: nothing to gather.
    void Gather(SceneFrame& frame, const SceneView& view, TaskDispatcher* group, VirtualArena* arena) override;
    void Draw(SceneDrawContext& context, SceneFrame& frame) override;
    // Nothing unless the whole cell is in range of some kind; fading kinds are left to the colour pass.
    void DrawDepth(SceneDrawContext& context, SceneFrame& frame) override;
    // The colour or depth variant; whether something was drawn or a fading kind was skipped.
    bool DrawCell(SceneDrawContext& context, SceneFrame& frame, bool depth);

    u8 fullyInRange = 0;
    u8 playerInside = 0;
    vec3 origin{0.0f, 0.0f, 0.0f};
    vec3 size{0.0f, 0.0f, 0.0f};
    float scaleMin = 0.0f;
    float scaleMax = 0.0f;
    const AmbientWindow::Cell* cell = nullptr;
    s32 reserved = -1;
};
