/*
 * Sorts a scene graph's render meshes into a frame: each is culled or given a detail level and
 * flags for visibility and drop shadow, in batches that may run on worker threads. SubmitAll
 * drives the pass: transforms first, then the batches through Run and Classify, then Complete for
 * each batch in order, and last the lights and decals. A batch writes only its own result words,
 * and meshes are handed to the frame in Complete, after the group has been flushed.
 */
#include "render/RenderMeshUpdateTask.h"

#include "core/Frustum.h"
#include "core/MathUtil.h"
#include "core/Memory.h"
#include "render/CoRenderMesh.h"
#include "render/Culling.h"
#include "render/DecalProjector.h"
#include "render/DropShadowHeightCache.h"
#include "render/MeshSet.h"
#include "render/SceneFrame.h"
#include "render/SceneGraph.h"
#include "render/SkinningSource.h"
#include "sim/Entity.h"

#include <new>

RenderMeshUpdateTask::RenderMeshUpdateTask(SceneFrame* frame_, CoRenderMesh* const* first_, u32 count_)
    : frame(frame_), first(first_), count(count_), task(this, &RenderMeshUpdateTask::Run)
{
}

u32 RenderMeshUpdateTask::Classify(const SceneFrame& frame, const CoRenderMesh& mesh, float* distanceOut,
                                   float* sizeOut)
{
    // Returns before the outputs are written, so a caller that passes distanceOut or sizeOut must
    // test for kCulled or set them beforehand.
    if (!Culling::OverlapBoxes(mesh.worldBox, frame.visibilityBoxes.Data(), frame.visibilityBoxes.Count()))
        return kCulled;
    // An attached mesh takes its distance, projected size and frustum test from its root, so it is
    // measured together with its holder; the occluders are still tested against its own box.
    const CoRenderMesh* root = &mesh;
    if (mesh.flags & MeshInstance::kAttached)
        if (const CoRenderMesh* top = mesh.FindRootRenderMesh())
            root = top;
    const SceneView& view = frame.cullView;
    const float distance = (root->sphere.centre - view.eye).Length();
    const float size = SceneFrame::ProjectedSize(root->sphere.radius, distance, view.projectionScale);
    if (distanceOut)
        *distanceOut = distance;
    if (sizeOut)
        *sizeOut = size;
    // The keys are fixed point in steps of 1/16384, so a distance of 2.5 becomes 40960.
    const s64 sizeKey = SaturatingCast<s64>(double(size) * 16384.0);
    const s64 distanceKey = SaturatingCast<s64>(double(distance) * 16384.0);
    bool visible = mesh.GetActive() && root->GetActive() && (root->flags & MeshInstance::kBoundsValid) &&
                   Frustum::TestBox3(root->worldBox, view.worldPlanes.planes);
    for (u32 i = 0; visible && i < frame.occluders[0].Count(); ++i)
        visible = !OccluderVolume::ContainsBox3(mesh.worldBox, frame.occluders[0][i]).All();
    const bool shadow =
        frame.shadows.shadows && frame.options.renderMode == 1 && (mesh.flags & MeshInstance::kDropShadowActive);
    const u32 type = mesh.visualType < kVisualTypeCount ? mesh.visualType : 0;
    const u32 level = MeshSet::SelectLevelWithoutHysteresis(VisualTypeDefinitions::Current().VisualTypeDefs[type],
                                                            sizeKey, distanceKey);
    // Level 2, shadowed and visible, packs to 35, which Complete unpacks as 35 >> 4 = 2. The low
    // part stays at 3 or less, so no level can produce kCulled.
    return level * 16 + (shadow ? 2u : 0u) + (visible ? 1u : 0u);
}

void RenderMeshUpdateTask::Run(TaskInstance<RenderMeshUpdateTask>* instance)
{
    (void)instance;
    for (u32 i = 0; i < count; ++i)
        results[i] = Classify(*frame, *first[i]);
}

void RenderMeshUpdateTask::Complete()
{
    for (u32 i = 0; i < count; ++i)
    {
        CoRenderMesh& mesh = *first[i];
        const u32 result = results[i];
        u32 layer = mesh.GetWorldIndex();
        layer = layer < 8 ? layer : 0;
        // A mesh on a switched-off layer is not offered to the frame and falls through to the
        // hidden path, as does one that AddRenderMesh refuses.
        if (frame->options.renderLayers[layer] &&
            frame->AddRenderMesh(mesh, result == kCulled, (result & 1u) != 0, (result & 2u) != 0, s32(result >> 4)))
            continue;
        if (mesh.highDetailCount != 0 && frame->options.maximumDetailMode >= 1)
            continue;
        // Hidden meshes animate at the coarsest bone detail.
        ISkinningSource* source = SkinningSource::Get();
        Entity* owner = mesh.GetOwner();
        const MeshSet* set = mesh.GetMeshSet();
        void* pose = source && owner && (mesh.flags & MeshInstance::kSkinned) ? source->GetRootPose(owner) : nullptr;
        if (!pose || !set || set->LevelCount() < 2 || source->IsAttachedSkeleton(owner))
            continue;
        // Both values are last-level indices: a set of 4 levels with a pose of 3 gives the smaller
        // of 3 and 2, so bone level 2.
        const u32 levels = set->LevelCount() - 1;
        const u32 bones = source->GetLevelCount(pose) - 1;
        source->SetBoneLevel(pose, u8(levels < bones ? levels : bones));
    }
}

bool RenderMeshUpdateTask::SubmitAll(SceneGraph& graph, float dt, SceneFrame& frame, TaskDispatcher* group)
{
    DropShadowHeightCache::Trim();
    const Array<CoRenderMesh*>& meshes = graph.RenderMeshes();
    // Rounds up: 70 meshes make 3 batches of 32, 32 and 6.
    const u32 batches = (meshes.Count() + kBatch - 1) / kBatch;
    RenderMeshUpdateTask* records =
        batches ? static_cast<RenderMeshUpdateTask*>(frame.Alloc(u32(sizeof(RenderMeshUpdateTask) * batches)))
                : nullptr;
    if (batches && !records)
        return false;
    const bool sunShadows = frame.shadows.shadows && frame.shadows.dropShadows;
    const vec3 camera = frame.cullView.eye;
    // Every transform first: a batch reads the bounds of a held mesh's root, which may stand in a
    // later batch, so no batch may run while a transform still changes.
    for (CoRenderMesh* mesh : meshes)
        if (mesh->UpdateTransform() && sunShadows)
            (void)mesh->UpdateDropShadow(camera, frame);
    for (u32 b = 0; b < batches; ++b)
    {
        const u32 start = b * kBatch;
        const u32 count = meshes.Count() - start < kBatch ? meshes.Count() - start : kBatch;
        RenderMeshUpdateTask* record = new (&records[b]) RenderMeshUpdateTask(&frame, meshes.Data() + start, count);
        if (group)
        {
            ThreadTask::Prepare(&record->task, group);
            (void)group->Submit(&record->task);
        }
        else
            record->Run(&record->task);
    }
    // Complete reads the result words, so the workers must be done with them first.
    if (group && batches)
        group->Flush(true);
    for (u32 b = 0; b < batches; ++b)
    {
        records[b].Complete();
        records[b].~RenderMeshUpdateTask();
    }

    graph.UpdateLights(dt);
    Array<DecalProjector*>& decals = graph.DecalList();
    // Survivors move down over the freed entries in their old order, which keeps the list dense
    // without a second array.
    u32 kept = 0;
    for (u32 i = 0; i < decals.Count(); ++i)
    {
        DecalProjector* decal = decals[i];
        decal->age += dt;
        if (decal->age >= decal->lifetime)
            Memory::Free(decal);
        else
            decals[kept++] = decal;
    }
    decals.Resize(kept);
    return true;
}
