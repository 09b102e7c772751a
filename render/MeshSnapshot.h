#pragma once

#include "core/Matrix.h"
#include "core/Types.h"
#include "render/RenderSnapshot.h"

class CoRenderMesh;
class Material;
class Mesh;
struct SkinningMatricesHeader;

// The frame's record of one render mesh: the level drawn, its materials resolved for the frame,
// the transform, the tint built from the component's effect values, and the morph ranges of this
// frame. Gather runs on the main thread before the frame is handed over and is the only step that
// reads the component; drawing reads the snapshot and the resources the frame keeps resident.
class DynamicMeshSnapshot final : public RenderSnapshot
{
public:
    // Vertices the frame's deformation buffer holds: 180000 bytes of 36-byte morph vertices.
    static constexpr u32 kMorphVertexBudget = 180000 / 36;

    // A snapshot in the frame's arena, or null when the arena is full.
    static DynamicMeshSnapshot* Create(SceneFrame& frame);

    RenderSnapshot* Clone(SceneFrame& destination) const override;
    void CopyAttachments(SceneFrame& source, SceneFrame& destination) override;
    void Gather(SceneFrame& frame, const SceneView& view, VirtualArena* arena) override;
    void Draw(SceneDrawContext& context, SceneFrame& frame) override;
    void DrawDepth(SceneDrawContext& context, SceneFrame& frame) override;
    // Blends the subsets whose largest morph weight is above 0.001 while the frame's total stays
    // within the budget; the first subset that would pass it stops morphing for the frame.
    void PrepareDeformation(SceneFrame& frame);

    // The fade-in factor of the instance at the frame's clock; `complete` when it reached 1.
    static float ComputeFadeIn(const CoRenderMesh& instance, float now, bool& complete);

    u8 visible = 0;
    u8 shadowReceiver = 0;
    u8 lod = 0;
    u8 lodCount = 0;
    float scale = 100000.0f;
    float nearestDistance = 1e9f;
    float projectedSize = 0.0f;
    mat4 transform;
    s64 sizeKey = 0;
    // One per subset of the drawn level; null for a subset without a loaded material (or whose
    // material index lies past the level's list). In the frame's arena.
    const Material** subsetMaterials = nullptr;
    u32 subsetCount = 0;
    u32 lodMesh = 0xFFFFFFF0u;
    u32 serial = 0;
    u8 attached = 0;
    CoRenderMesh* instance = nullptr;
    float tint[16] = {};
    const SkinningMatricesHeader* palette = nullptr;
    const float* morphWeights = nullptr;
    u32 morphWeightCount = 0;
    u8 litByStaticOnly = 0;
    // (subset index, first vertex) pairs in the frame's arena.
    u32* morphRanges = nullptr;
    u32 morphRangeCount = 0;

private:
    void ResolveSubsetMaterials(SceneFrame& frame, const Mesh& mesh);
    // The skeleton's palette for the drawn mesh's joints, in the frame's arena; none without a
    // skeleton or joints, or when the arena is full.
    void StartSkinning(SceneFrame& frame, const Mesh& drawn);
    // The root skeleton evaluates at the finer of the drawn and wanted levels, within its own
    // levels; a skeleton that takes its pose from another entity is left alone.
    static void FollowBoneLevel(CoRenderMesh& mesh, s32 wanted);
    void DrawMesh(SceneDrawContext& context, bool depth);
};
