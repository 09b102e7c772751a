#pragma once

#include "core/Shapes.h"
#include "core/Types.h"
#include "render/FoliageInstance.h"
#include "render/MeshInstance.h"
#include "render/MeshSnapshot.h"

struct SceneFrame;
struct SceneView;

// A placed foliage instance: a mesh instance and the wind parameters its snapshot sways by.
struct PlacedFoliageInstance : MeshInstance
{
    FoliageInstance::SimParams params;
};

// Up to 107 placed meshes (85 foliage) of one visual type, packed densely: their bounds, the
// bounds grown by 350 units for shadows reaching in, the per-instance frame state, and the order
// buffer (count + 16 bytes, visible indices first). Render thread only: each frame Update decides
// what is visible, Complete enters the visible instances into the frame, and once the frame has
// been drawn ReleaseHidden lets the others go.
template <class Element>
struct StaticInstanceList
{
    static constexpr float kWideMargin = 350.0f;
    // An instance casts a shadow worth testing only with the camera this close to its sphere: the
    // reach of the receivers (90) plus the shadow reach (350).
    static constexpr float kShadowReach = 440.0f;
    static constexpr float kAppearStep = 1.0f / 30.0f;

    // Classifies every instance against the frame's culling inputs and the view (the frame's cull
    // view). A list out of play keeps its states and makes nothing.
    void Update(SceneFrame& frame, const SceneView& view);
    // The visible instances, in order, as static mesh snapshots of the frame.
    void Complete(SceneFrame& frame);
    // The hidden instances after the frame: their levels and texture references follow their
    // states (an instance culled by the visibility boxes drops its level).
    void ReleaseHidden(SceneFrame& frame);

    Box3 bounds;
    Box3 wideBounds;
    u8 visualType = 0;
    u8 inPlay = 0;
    u32 count = 0;
    Element* instances = nullptr;
    MeshInstanceState* states = nullptr;
    u8* order = nullptr;
    u32 visibleCount = 0;
    // Instances hidden by the view's occluders, and shadows hidden by the shadow view's, so far.
    u32 occludedCount = 0;
    u32 shadowOccludedCount = 0;
};
using StaticMeshList = StaticInstanceList<MeshInstance>;
using StaticFoliageList = StaticInstanceList<PlacedFoliageInstance>;

extern template struct StaticInstanceList<MeshInstance>;
extern template struct StaticInstanceList<PlacedFoliageInstance>;
