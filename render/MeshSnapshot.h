#pragma once

#include "core/Matrix.h"
#include "core/Types.h"
#include "render/FoliageInstance.h"
#include "render/RenderSnapshot.h"

class CoRenderMesh;
struct FoliageMotion;
class Material;
class Mesh;
struct MeshDrawParams;
struct MeshDrawTint;
struct ShadowCaster;
struct SkinningMatricesHeader;
struct VertexBufferDesc;

class MeshInstance;
struct PlacedFoliageInstance;

// What a static instance list computed for one instance this frame: bit 0 visible, bit 1 casts a
// visible shadow, bit 2 in view with a shader level factor above 0 (the instance keeps its texture
// references exactly then), bit 3 shadow receiver, bits 4..7 kept from creation; the level chosen
// (255 none) and the distances, fades and value the snapshot takes over.
struct MeshInstanceState
{
    enum Bits : u8
    {
        kVisible = 0x1,
        kShadow = 0x2,
        kInViewDetailed = 0x4,
        kShadowReceiver = 0x8,
    };
    static constexpr u8 kNoLevel = 255;

    u8 flags = 0;
    u8 kept[2] = {};
    u8 lod = 0;
    float projectedSize = 0.0f;
    float nearestDistance = 0.0f;
    float sortDistance = 0.0f;
    float opacity = 0.0f;
    float shaderLodFactor = 0.0f;
    u32 value = 0;
};

// The frame's record of one mesh instance: the level drawn, its materials resolved for the frame,
// the transform and the fade. The static and dynamic kinds share the choice of a ready level, the
// material flags, the list entry and the draws; they differ in who made the instance and what
// the draw adds (the dynamic kind its tint, skeleton palette and morphs).
class MeshSnapshot : public RenderSnapshot
{
public:
    // The fade-in factor of the instance at the frame's clock; `complete` when it reached 1.
    static float ComputeFadeIn(const MeshInstance& instance, float now, bool& complete);

    void Draw(SceneDrawContext& context, SceneFrame& frame) override;
    void DrawDepth(SceneDrawContext& context, SceneFrame& frame) override;
    // The mesh of the level drawn, or null while it is not loaded.
    const Mesh* LoadedMesh() const { return DrawnMesh(); }
    // The shadow record is copied into the destination frame and points back at this snapshot,
    // the foliage motion likewise; without room the snapshot casts no shadow (or does not sway)
    // there.
    void CopyAttachments(SceneFrame& source, SceneFrame& destination) override;
    // In view with a drawn level: the sort distance again for the view, from the far corner when
    // the snapshot is blended, translucent or fading (not volume fog); an attached one sorts
    // 2/16384 behind its root when opaque, ahead of it while it fades.
    void UpdateSortDistance(const SceneView& view, bool attached);
    // Enters the shadow record in the frame's list of all casters, and in the list the shadow
    // atlas draws when it is opaque (or cast regardless) and its swept sphere meets the culling
    // frustum, with its depth range along the frustum's near plane.
    void TestShadowCaster(SceneFrame& frame);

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
    ShadowCaster* shadowCaster = nullptr;
    // The sway of a foliage mesh this frame, in the frame's arena; null for other meshes.
    const FoliageMotion* foliageMotion = nullptr;
    // A technique (by index) drawn instead of the materials' in the pass kinds of the mask.
    s32 techniqueOverride = -1;
    u32 overrideMask = 0;

protected:
    // The mesh fields, with the subset materials copied into the destination frame.
    void CopyMeshFrom(const MeshSnapshot& other, SceneFrame& destination);
    // Makes sure a loaded level is drawn (falling back to another loaded level once the instance
    // has been drawn); when none is, starts the instance's fade clock and answers null. Otherwise
    // takes the level, the fade and the scale and answers the level's mesh.
    const Mesh* TakeReadyLevel(SceneFrame& frame, MeshInstance& instance);
    // The instance's material modifiers, advanced by the frame's step and weighted by its alpha,
    // applied to frame copies of the subsets' materials they name; answers the copies' flags. A
    // copy that finds no room leaves the subset its material.
    u32 ApplyMaterialModifiers(SceneFrame& frame, const MeshInstance& instance, const Mesh& mesh);
    // Subset materials and their flags, the fading, lighting and depth-bias bits, then the pass
    // lists when the snapshot stays visible.
    void ResolveAndList(SceneFrame& frame, const MeshInstance& instance, const Mesh& mesh, u32 lit, u32 unlit);
    // The opaque and depth pre-pass lists when `opaque` (the depth list unless only a shadow
    // receiver may take a binary-alpha snapshot), and the bloom and depth-as-colour lists by flag.
    void EnterPassLists(SceneFrame& frame, bool opaque);
    // The sway of foliage with these wind parameters at the snapshot's place and scale this frame,
    // in the frame's arena; null when the arena is full.
    const FoliageMotion* MakeFoliageMotion(SceneFrame& frame, const FoliageInstance::SimParams& params) const;
    // The foliage shader's motion variables, faded in by the snapshot's projected size; cleared
    // when the snapshot has no motion record.
    void SetFoliageMotionVars(SceneDrawContext& context) const;
    // The level drawn: the mesh of the LOD mesh handle when it is loaded.
    virtual const Mesh* DrawnMesh() const;
    // The draw parameters both kinds fill from the snapshot for the drawn level.
    void FillDrawParams(MeshDrawParams& params, const SceneDrawContext& context) const;
    // The cel-shaded mark as the context's pass gives it to the draw (SceneDrawContext::
    // PassTakesCelShadedMark); while the frame draws only cel-shaded meshes, a draw without it is
    // skipped.
    u8 PassCelShadedMark(const SceneDrawContext& context) const;
    // A fading snapshot's tint: its opacity, with the transparent passes taking the material's
    // alternate pass mask; null for a snapshot that is not fading.
    const MeshDrawTint* FadingTint(MeshDrawTint& tint) const;
    // The colour draw in the context's pass kind, and the depth (or shadow) draw; the transparent
    // pass's depth draw keeps the parameters of the colour draw it precedes (a dynamic
    // snapshot's tint).
    virtual void DrawColour(SceneDrawContext& context, const Mesh& mesh) = 0;
    virtual void DrawMeshDepth(SceneDrawContext& context, const Mesh& mesh, bool transparentPass) = 0;
    // The transparent pass: translucent or fading snapshots lay down depth with "RenderMesh" and
    // then colour; blended ones draw colour as pass kind 6.
    void DrawSpecialPass(SceneDrawContext& context, const Mesh& mesh);
};

// A placed instance of the level (static geometry and foliage), gathered on the render thread.
class StaticMeshSnapshot final : public MeshSnapshot
{
public:
    static StaticMeshSnapshot* Create(SceneFrame& frame);

    RenderSnapshot* Clone(SceneFrame& destination) const override;
    void Gather(SceneFrame& frame, const SceneView& view, TaskDispatcher* group, VirtualArena* arena) override;

    MeshInstance* instance = nullptr;
    // The placed foliage whose wind parameters sway the snapshot; null for plain meshes.
    const PlacedFoliageInstance* foliageInstance = nullptr;
    // Carried from the placement, not interpreted here.
    u32 instanceValue = 0;

private:
    void DrawColour(SceneDrawContext& context, const Mesh& mesh) override;
    void DrawMeshDepth(SceneDrawContext& context, const Mesh& mesh, bool transparentPass) override;
};

// The frame's record of one render mesh component: besides the mesh fields, the tint built from
// the component's effect values, the skeleton's palette and the morph ranges of this frame.
// Gather runs on the main thread before the frame is handed over and is the only step that reads
// the component; drawing reads the snapshot and the resources the frame keeps resident.
class DynamicMeshSnapshot final : public MeshSnapshot
{
public:
    // Vertices the frame's deformation buffer holds: 180000 bytes of 36-byte morph vertices.
    static constexpr u32 kMorphVertexBudget = 180000 / 36;

    // A snapshot in the frame's arena, or null when the arena is full.
    static DynamicMeshSnapshot* Create(SceneFrame& frame);

    RenderSnapshot* Clone(SceneFrame& destination) const override;
    void Gather(SceneFrame& frame, const SceneView& view, TaskDispatcher* group, VirtualArena* arena) override;
    // Gives the subsets whose largest morph weight is above 0.001 their ranges of the frame's
    // deformation buffer while the frame's total stays within the budget, and writes each range:
    // the subset's vertices plus its targets' offsets at their weights. The first subset that
    // would pass the budget stops morphing for the frame, with a log line; the draws take the
    // ranges given before it. Without a buffer lent to the frame the ranges are given and
    // nothing is written.
    void PrepareDeformation(SceneFrame& frame) override;

    u32 serial = 0;
    u8 attached = 0;
    // An attached mesh one of whose materials is loaded.
    u8 materialReady = 0;
    CoRenderMesh* instance = nullptr;
    float tint[16] = {};
    const SkinningMatricesHeader* palette = nullptr;
    const float* morphWeights = nullptr;
    u32 morphWeightCount = 0;
    u8 litByStaticOnly = 0;
    // The frame's deformation buffer the ranges lie in (null when the frame borrowed none), and
    // (subset index, first vertex) pairs in the frame's arena.
    VertexBufferDesc* morphBuffer = nullptr;
    u32* morphRanges = nullptr;
    u32 morphRangeCount = 0;

private:
    // The motion record of a CoRenderFoliage from its wind parameters; none for other meshes or
    // when the arena is full.
    void UpdateDynamicFoliage(SceneFrame& frame);
    // The skeleton's palette for the drawn mesh's joints, in the frame's arena; none without a
    // skeleton or joints, or when the arena is full. With a palette, a mesh that has blend shapes
    // joins the frame's deformation list with a copy of the skeleton's blend-shape weights.
    // With a group the palette's matrices are made by a job of the group, else at once.
    void StartSkinning(SceneFrame& frame, const Mesh& drawn, TaskDispatcher* group);
    // The deformation buffer and this frame's ranges into a draw's parameters, when there are any.
    void FillMorphs(MeshDrawParams& params) const;
    // The root skeleton evaluates at the finer of the drawn and wanted levels, within its own
    // levels; a skeleton that takes its pose from another entity's is left alone.
    static void FollowBoneLevel(CoRenderMesh& mesh, s32 wanted);
    // False when the palette is too small for the mesh's joints: the mesh then draws nothing.
    bool FillSkinning(MeshDrawParams& params, const Mesh& mesh) const;
    // The tint record as the mesh draw takes it.
    MeshDrawTint DrawTint() const;
    void DrawColour(SceneDrawContext& context, const Mesh& mesh) override;
    void DrawMeshDepth(SceneDrawContext& context, const Mesh& mesh, bool transparentPass) override;
};
