/*
 * Turns live meshes into the frame's mesh snapshots and links them to swept shadow records. A
 * moving mesh has its distance, size, level and opacity worked out here, while a static instance
 * arrives with a state that already holds them. Both paths also steer the live instance: its
 * levels, its texture references and its streaming requests. The shadow records are made along
 * with the snapshots, and the gathering step walks the owning lists to test them, so it has to run
 * after the snapshots were added.
 */
#include "render/SceneFrame.h"

#include "core/MathUtil.h"
#include "render/CoRenderMesh.h"
#include "render/Culling.h"
#include "render/MeshSet.h"
#include "render/MeshSnapshot.h"
#include "render/ShadowCaster.h"
#include "resources/RsHandleWord.h"

#include <cfloat>
#include <cmath>

namespace
{
// A mesh that leaves the frame: no longer drawn, its texture references dropped, and its levels
// brought back to what it had drawn.
void LeaveFrame(MeshInstance& mesh)
{
    mesh.drawnOnce = 0;
    if (mesh.flags & MeshInstance::kTextureRefsHeld)
    {
        mesh.CollectTextureReferences(false);
        mesh.flags &= ~MeshInstance::kTextureRefsHeld;
    }
    if (mesh.GetRequestedLevel() != -1)
        mesh.SetLOD(-1);
    // Equal level numbers are not enough to skip this: kListsChanged means the drawn lists are out
    // of date even at the same level.
    if (mesh.GetRequestedLevel() != mesh.GetDrawnLevel() || (mesh.flags & MeshInstance::kListsChanged))
        mesh.SetDrawnLOD(mesh.GetRequestedLevel());
}

// Acts only when the wanted state differs from kTextureRefsHeld, so calling it every frame with
// the same value does not collect the references twice. The flag has to change together with
// CollectTextureReferences, since LeaveFrame reads it to know whether there is anything to drop.
void HoldTextureReferences(MeshInstance& mesh, bool hold)
{
    const bool held = (mesh.flags & MeshInstance::kTextureRefsHeld) != 0;
    if (hold == held)
        return;
    mesh.CollectTextureReferences(hold);
    mesh.flags = hold ? mesh.flags | MeshInstance::kTextureRefsHeld : mesh.flags & ~MeshInstance::kTextureRefsHeld;
}
} // namespace

// Gives a fade from 1 (fully shown) to 0 (culled), the smaller of a size fade and a distance fade.
// In both ranges x is where the fade starts and y where it reaches 0. With a size range of (0.04,
// 0.02) and s * c = 0.03 the size fade is 0.5; with a distance range of (50, 100) and d / c = 60
// the distance fade is 0.8, so the result is 0.5. An unknown visual type uses entry 0.
float SceneFrame::DetailCullingFactor(u32 visualType, float s, float d) const
{
    const u32 type = visualType < kVisualTypeCount ? visualType : 0;
    const VisualTypeDefinition& definition = VisualTypeDefinitions::Current().VisualTypeDefs[type];
    const float c = options.scaleSet2[0] * options.scaleSet1[0] * perf.DetailCullingScale * options.cullingScale[type];
    const vec2& diagonal = definition.DiagonalCullingRange;
    const vec2& range = definition.DistanceCullingRange;
    const float a = 1.0f - Culling::Clamp01(Culling::SafeRatio(s * c - diagonal.x, diagonal.y - diagonal.x));
    const float b = 1.0f - Culling::Clamp01(Culling::SafeRatio(d / c - range.x, range.y - range.x));
    return a < b ? a : b;
}

// Returns null whenever nothing is to be drawn, but the mesh's levels and texture references are
// brought up to date on those paths too. A non-null snapshot has already been added to the frame's
// dynamic list.
DynamicMeshSnapshot* SceneFrame::AddRenderMesh(CoRenderMesh& mesh, bool culled, bool visible, bool shadow, s32 level)
{
    if (culled)
    {
        LeaveFrame(mesh);
        return nullptr;
    }
    const MeshSet* set = mesh.GetMeshSet();
    const s32 levelCount = set ? s32(set->LevelCount()) : 0;
    const bool maximumDetail = options.maximumDetailMode >= 1 && mesh.highDetailCount != 0;
    if (!visible && !shadow)
    {
        // Out of sight, the level is still followed so that the mesh is prepared for its return.
        // With 4 levels, level 6 is kept as 3; with no mesh set the result is -1. The case below
        // arises for a set with a single level, where a mesh that had requested a level above 0 is
        // held at 1 instead of dropping to 0.
        s32 kept = level < levelCount - 1 ? level : levelCount - 1;
        if (mesh.GetRequestedLevel() > 0 && kept == 0 && level > 0)
            kept = 1;
        if (kept != mesh.GetRequestedLevel())
            mesh.SetLOD(kept);
        if (maximumDetail)
            mesh.RequestTextureStreaming(*this, 1.0f, 0, 1, cullView);
        HoldTextureReferences(mesh, false);
        return nullptr;
    }

    // An attached mesh is measured by its root's sphere and visual type, so the parts of one
    // object get the same distance, size and detail fade.
    CoRenderMesh* root = &mesh;
    if (mesh.flags & MeshInstance::kAttached)
        if (CoRenderMesh* top = mesh.FindRootRenderMesh())
            root = top;
    const SceneView& view = cullView;
    const float d = (root->sphere.centre - view.eye).Length();
    const float s = ProjectedSize(root->sphere.radius, d, view.projectionScale);
    // The keys are fixed point with 14 fractional bits: a distance of 2.5 becomes 40960. The
    // saturating cast keeps a huge value at the end of the range instead of overflowing.
    const s64 distanceKey = SaturatingCast<s64>(double(d) * 16384.0);
    const s64 sizeKey = SaturatingCast<s64>(double(s) * 16384.0);
    const u32 type = root->visualType < kVisualTypeCount ? root->visualType : 0;
    const VisualTypeDefinition& definition = VisualTypeDefinitions::Current().VisualTypeDefs[type];

    float factor = 1.0f;
    // Maximum detail skips the test, which leaves factor at 1, so such a mesh is not culled by
    // size or distance.
    if (options.detailCulling && !maximumDetail)
    {
        factor = DetailCullingFactor(type, s, d);
        if (factor == 0.0f)
        {
            LeaveFrame(mesh);
            return nullptr;
        }
    }

    // Mixed inputs: the drawn level, visual type and high detail count are the mesh's own, but
    // both keys come from the root.
    const s32 chosen = MeshSet::SelectLevel(*this, mesh.GetDrawnLevel(), mesh.visualType, sizeKey, distanceKey,
                                            mesh.highDetailCount != 0);
    // Stays null both for a hidden level and for a failed Create, and the two are handled alike
    // below. The test against levelCount also guards the read of set, because levelCount is 0 when
    // there is no set.
    DynamicMeshSnapshot* snapshot = nullptr;
    // No level (-1: levels kept while the mesh was never drawn) is hidden like one past the last.
    if (chosen >= 0 && chosen < levelCount && chosen <= s32(set->MaxVisibleLOD))
        snapshot = DynamicMeshSnapshot::Create(*this);
    if (!snapshot)
    {
        LeaveFrame(mesh);
        return nullptr;
    }

    float o = mesh.opacity * factor;
    // The key limit 0x4FFFF is one step below 20 units (20 * 16384 = 0x50000), so the box test is
    // made only for a root whose centre is nearer than that.
    if (visible && root->CameraAlpha && !view.debugCamera && distanceKey <= 0x4FFFF && root->GetMeshSet())
    {
        const mat4 inverse = (root->flags & MeshInstance::kUnitScale) ? mat4::InverseRigid(root->worldMatrix)
                                                                      : mat4::InverseOrIdentity(root->worldMatrix);
        const vec3& e = view.eye;
        // The eye is taken into the root's local space as a row vector, with the translation in
        // row 3, so that it can be measured against the unrotated local box.
        const vec3 local{e.x * inverse.m[0][0] + e.y * inverse.m[1][0] + e.z * inverse.m[2][0] + inverse.m[3][0],
                         e.x * inverse.m[0][1] + e.y * inverse.m[1][1] + e.z * inverse.m[2][1] + inverse.m[3][1],
                         e.x * inverse.m[0][2] + e.y * inverse.m[1][2] + e.z * inverse.m[2][2] + inverse.m[3][2]};
        float nearest = 0.0f;
        float unused = 0.0f;
        SceneView local_view;
        local_view.eye = local;
        MeshInstance::ComputeBoxDistances(local_view, root->GetMeshSet()->GetCameraAlphaBoundingBox(), false, nearest,
                                          unused);
        // The scale turns the local distance back into world units. The fade runs over 0.6 units
        // beyond the near plane: 0.3 units past it gives 0.5, and at the plane or closer it is 0.
        const float t = Culling::Clamp01((nearest * root->uniformScale - view.nearDistance) * 1.6666666f);
        // The fade is stored on the root and outlasts this frame, which is why the other branch
        // sets it back to 1 when the test no longer applies.
        root->SetFadeAlpha(t);
        o = o < t ? o : t;
    }
    else if (root->effectsFaded)
        root->SetFadeAlpha(1.0f);

    float nearest = 0.0f;
    float sortDistance = 0.0f;
    root->ComputeDistances(view, nearest, sortDistance);
    if (root != &mesh)
    {
        // Adds two steps to the sort key (16384 / 8192), so a part does not tie with its root: at
        // 10 units the key is 163842 instead of 163840.
        sortDistance += 1.0f / 8192.0f;
        snapshot->attached = 1;
        // One loaded material is enough to mark the part ready; the rest of the list is not looked
        // at.
        if (const MaterialList* list = mesh.GetRequestedList())
            for (u32 handle : list->handles)
                if ((handle & 1u) && RsHandleWord::IsLoaded(handle))
                {
                    snapshot->materialReady = 1;
                    break;
                }
    }

    const float lodScale = options.scaleSet2[1] * options.scaleSet1[1] * perf.ShaderLODScale;
    const vec2& shaderDiagonal = definition.DiagonalShaderLODRange;
    const vec2& shaderDistance = definition.DistanceShaderLODRange;
    // Here x is full shader detail and y is none, for size and distance alike. With a distance
    // range of (30, 60) and d / lodScale = 45 the factor is 0.5. The smaller of the two factors is
    // stored.
    const float bySize = Culling::SafeRatio(s * lodScale - shaderDiagonal.y, shaderDiagonal.x - shaderDiagonal.y);
    const float byDistance = Culling::SafeRatio(d / lodScale - shaderDistance.y, shaderDistance.x - shaderDistance.y);

    snapshot->sortKey = SaturatingCast<s64>(double(sortDistance) * 16384.0);
    snapshot->nearKey = distanceKey;
    snapshot->distance = sortDistance;
    snapshot->projectedSize = s;
    snapshot->sizeKey = sizeKey;
    snapshot->opacity = o;
    snapshot->shaderLodFactor = Culling::Clamp01(bySize < byDistance ? bySize : byDistance);
    snapshot->visible = visible ? 1 : 0;
    snapshot->nearestDistance = nearest;
    snapshot->shadowReceiver = nearest < 90.0f ? 1 : 0;
    snapshot->lod = u8(chosen < levelCount - 1 ? chosen : levelCount - 1);
    snapshot->lodCount = u8(levelCount);
    snapshot->serial = mesh.GetSerial();
    snapshot->scale = mesh.uniformScale;
    snapshot->transform = mesh.worldMatrix;
    snapshot->boundsMin = mesh.worldBox.min;
    snapshot->boundsMax = mesh.worldBox.max;
    // The transform and bounds are copies, but this is a plain pointer to the live mesh.
    snapshot->instance = &mesh;
    owning[kDynamicMeshes].Add(snapshot);
    // AddShadowCaster reads sizeKey from the snapshot, so this must come after the fields are
    // filled. A mesh whose drop shadow is inactive still gets a caster, with shadowVisible at 0.
    if (shadow && shadows.shadows)
        if (ShadowCaster* caster = AddShadowCaster(*snapshot, mesh.sphere, mesh.dropShadowSize))
            caster->shadowVisible = (mesh.flags & MeshInstance::kDropShadowActive) ? 1 : 0;

    // Held at full detail, the textures are asked for forced, as from right in front of the camera.
    if (maximumDetail)
        mesh.RequestTextureStreaming(*this, 1.0f, 0, 1, view);
    const s64 highMipKey = mesh.highMipKey != 0 ? mesh.highMipKey : root->highMipKey;
    mesh.RequestTextureStreaming(*this, sortDistance, distanceKey, highMipKey, view);
    HoldTextureReferences(mesh, maximumDetail || (visible && snapshot->shaderLodFactor > 0.0f));
    return snapshot;
}

// Carries out a decision already made in the state: the level is applied to the instance first,
// then a snapshot is made if it is in view or casts a shadow.
StaticMeshSnapshot* SceneFrame::AddStaticMeshInstance(const MeshInstanceState& state, MeshInstance& instance)
{
    if (state.lod == MeshInstanceState::kNoLevel)
    {
        LeaveFrame(instance);
        return nullptr;
    }
    const MeshSet* set = instance.GetMeshSet();
    const s32 levelCount = set ? s32(set->LevelCount()) : 0;
    const s32 level = s32(state.lod) < levelCount - 1 ? s32(state.lod) : levelCount - 1;
    if (level != instance.GetRequestedLevel())
        instance.SetLOD(level);
    const s32 requested = instance.GetRequestedLevel();
    // The drawn level moves only once the requested one is ready; until then the instance goes on
    // drawing the level it had.
    if (instance.IsLevelReady(requested) &&
        (requested != instance.GetDrawnLevel() || (instance.flags & MeshInstance::kListsChanged)))
        instance.SetDrawnLOD(requested);
    // References and streaming are settled before the visibility exit, so an instance that makes
    // no snapshot this frame still asks for its textures.
    HoldTextureReferences(instance, (state.flags & MeshInstanceState::kInViewDetailed) != 0);
    instance.RequestTextureStreaming(*this, state.nearestDistance, 0, 0, cullView);
    if (!(state.flags & (MeshInstanceState::kVisible | MeshInstanceState::kShadow)))
        return nullptr;

    StaticMeshSnapshot* snapshot = StaticMeshSnapshot::Create(*this);
    if (!snapshot)
        return nullptr;
    owning[kStaticMeshes].Add(snapshot);
    const bool inView = (state.flags & MeshInstanceState::kVisible) != 0;
    // The shift moves bits 4 to 7 of the state to bits 28 to 31: 0x30 becomes 0x30000000.
    snapshot->instance = &instance;
    // Local lights are wanted only in view; the state's upper bits go to the top of the flags.
    snapshot->flags = (snapshot->flags & ~u32(RenderSnapshot::kAssignLights)) |
                      (inView ? u32(RenderSnapshot::kAssignLights) : 0u) | (u32(state.flags & 0xF0) << 24);
    snapshot->boundsMin = instance.worldBox.min;
    snapshot->boundsMax = instance.worldBox.max;
    snapshot->sortKey = SaturatingCast<s64>(double(state.sortDistance) * 16384.0);
    snapshot->nearKey = SaturatingCast<s64>(double(state.nearestDistance) * 16384.0);
    snapshot->distance = state.sortDistance;
    snapshot->opacity = state.opacity;
    snapshot->shaderLodFactor = state.shaderLodFactor;
    snapshot->visible = inView ? 1 : 0;
    snapshot->shadowReceiver = (state.flags & MeshInstanceState::kShadowReceiver) ? 1 : 0;
    snapshot->lod = u8(level > 0 ? level : 0);
    snapshot->lodCount = u8(levelCount);
    snapshot->scale = instance.uniformScale;
    snapshot->nearestDistance = state.nearestDistance;
    snapshot->projectedSize = state.projectedSize;
    snapshot->transform = instance.worldMatrix;
    snapshot->sizeKey = SaturatingCast<s64>(double(state.projectedSize) * 16384.0);
    snapshot->instanceValue = state.value;
    if ((state.flags & MeshInstanceState::kShadow) && shadows.shadows)
        if (ShadowCaster* caster = AddShadowCaster(*snapshot, instance.sphere, instance.dropShadowSize))
            caster->shadowVisible = 1;
    return snapshot;
}

// Null is a normal result, for a render mode other than 1, a mesh too small on screen or a failed
// allocation, and it leaves the snapshot without a caster. The volume is the mesh's sphere swept
// along the sun direction: centre (0, 10, 0), sun (0, -1, 0) and sweep 5 end at (0, 5, 0).
ShadowCaster* SceneFrame::AddShadowCaster(MeshSnapshot& snapshot, const Sphere& sphere, float sweep)
{
    if (options.renderMode != 1 || snapshot.sizeKey < ShadowCaster::kMinimumSizeKey)
        return nullptr;
    ShadowCaster* caster = AllocRecord<ShadowCaster>();
    if (!caster)
        return nullptr;
    caster->snapshot = &snapshot;
    caster->start = sphere.centre;
    caster->end = sphere.centre + weather.sunDirection * sweep;
    caster->radius = sphere.radius;
    snapshot.shadowCaster = caster;
    return caster;
}

// Both pass lists are emptied before the early return, so with shadows off they end up empty
// instead of holding old casters.
void SceneFrame::GatherShadowCasters()
{
    // A blended frame arrives with its base's lists copied; the test fills them afresh.
    passes[kAllCasters].Resize(0);
    passes[kCasters].Resize(0);
    if (!shadows.shadows || options.renderMode != 1 || renderView.fieldOfView == 0.0f)
        return;
    for (u32 list : {kDynamicMeshes, kStaticMeshes, kBatchedMeshes})
        for (RenderSnapshot* snapshot : owning[list])
        {
            // The cast is unchecked, so these three owning lists must hold nothing but
            // MeshSnapshot records.
            auto* mesh = static_cast<MeshSnapshot*>(snapshot);
            if (mesh->shadowCaster)
                mesh->TestShadowCaster(*this);
        }
}
