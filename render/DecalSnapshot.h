#pragma once

#include "core/Matrix.h"
#include "render/RenderSnapshot.h"

struct DecalProjector;

// A decal of one frame: the decal volume's placement and its material. Drawn in the decal pass
// only (never by a depth pass, never lit by local lights), in the order the decals were gathered.
class DecalSnapshot final : public RenderSnapshot
{
public:
    static constexpr u32 kFlags = kDecal | kBlended;
    static constexpr u32 kNoMaterial = 0xFFFFFFF0u; // -16

    DecalSnapshot();
    explicit DecalSnapshot(const DecalProjector& decal);

    RenderSnapshot* Clone(SceneFrame& destination) const override;
    // Enters the opaque list, from which the pass lists send it to the decal list.
    void Gather(SceneFrame& frame, const SceneView& view, TaskDispatcher* group, VirtualArena* arena) override;
    // Nothing while the material is not loaded; a material of a non-decal shader is drawn through
    // a copy of it in the frame with the "RenderDecal" technique (no draw when the frame is full).
    void Draw(SceneDrawContext& context, SceneFrame& frame) override;
    void DrawDepth(SceneDrawContext& context, SceneFrame& frame) override
    {
        (void)context;
        (void)frame;
    }

    mat4 transform;
    u32 material = kNoMaterial;
};
