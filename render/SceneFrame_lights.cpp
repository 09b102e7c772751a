/*
 * Collects the local lights of a frame, drops those that fail their update, and assigns the rest
 * to mesh snapshots. Lights enter one at a time through visibility, region-box and render-layer
 * tests, and the entry arrays are then updated against the render view, while the point-light grid
 * follows the cull view's eye. The assignment splits the snapshot lists into runs whose tasks all
 * read the same entry arrays and grid, so these must be final before it starts and stay unchanged
 * until it returns.
 */
#include "render/SceneFrame.h"

#include "core/Shapes.h"
#include "render/CoPointLight.h"
#include "render/CoProjectedLight.h"
#include "render/Culling.h"
#include "render/RenderResourceCache.h"
#include "render/RenderSnapshot.h"
#include "resources/RsHandleWord.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"

#include <cmath>

namespace
{
// The frame's region boxes let the box through (there may be none), and the render layer of the
// light's simulation world is on.
bool AdmitsLight(const SceneFrame& frame, const CoLight& light, const Box3& box)
{
    if (!Culling::OverlapBoxes(box, frame.visibilityBoxes.Data(), frame.visibilityBoxes.Count()))
        return false;
    // A light without an owner or world counts as world 0, and an index outside 0 to 7 also falls
    // back to layer 0, so the array read stays in range.
    const Entity* owner = light.GetOwner();
    const SimWorld* world = owner ? owner->GetWorld() : nullptr;
    const s32 index = world ? world->GetIndex() : 0;
    const u32 layer = index >= 0 && index < 8 ? u32(index) : 0u;
    return frame.options.renderLayers[layer] != 0;
}

float LargestDifference(const vec3& a, const vec3& b)
{
    const float x = std::fabs(a.x - b.x), y = std::fabs(a.y - b.y), z = std::fabs(a.z - b.z);
    return x > y ? (x > z ? x : z) : (y > z ? y : z);
}

} // namespace

void SceneFrame::ReserveLightArrays(u32 points, u32 projected)
{
    pointLights.Reserve(points);
    projectedLights.Reserve(projected);
}

void SceneFrame::AddPointLight(CoPointLight& light)
{
    if (!light.IsVisible(*this))
        return;
    // The box encloses the whole outer sphere, so a light whose sphere just misses a region box
    // can still pass at the box's corners.
    if (!AdmitsLight(*this, light, Box3::FromSphere(light.GetWorldPosition(), light.OuterRadius)))
        return;
    PointLightEntry* entry = pointLights.AddEmpty();
    new (entry) PointLightEntry();
    PointLightEntry::Init(*entry, light);
}

void SceneFrame::AddProjectedLight(CoProjectedLight& light)
{
    if (!light.IsVisible(*this) || !AdmitsLight(*this, light, light.GetBounds()))
        return;
    const u32 texture = light.Texture_.GetWord();
    if (light.IsEnabled() && RsHandleWord::IsLoaded(texture))
    {
        for (const ProjectedLightEntry& other : projectedLights)
        {
            if (other.texture != texture)
                continue;
            float difference = LargestDifference(other.position, light.GetWorldPosition());
            const float direction = LargestDifference(other.direction, light.GetWorldDirection());
            difference = direction > difference ? direction : difference;
            const float reach = std::fabs(other.farDistance - light.FarDistance);
            difference = reach > difference ? reach : difference;
            // The largest of the three differences decides, so all must be below the limit:
            // positions 0.004 apart with far distances 0.02 apart give 0.02, and both lights stay.
            // The earlier entry wins.
            if (difference < 0.01f)
                return; // the same projection is already lit
        }
        ProjectedLightEntry* entry = projectedLights.AddEmpty();
        new (entry) ProjectedLightEntry();
        ProjectedLightEntry::Init(*entry, light);
        return;
    }
    // Also reached by a light that is not enabled. No entry is made in this call, even if the
    // request finds the texture.
    if (texture & 1u)
        (void)RenderResource::ResolveOrRequest(texture, 100);
}

void SceneFrame::UpdateLightEntries()
{
    // Walking backwards means a removal only shifts entries already updated, so none is skipped;
    // an empty array ends the loop before the index is used.
    for (u32 i = pointLights.Count(); i-- > 0;)
        if (!PointLightEntry::Update(pointLights[i], *this, renderView))
            pointLights.RemoveAt(i);
    for (u32 i = projectedLights.Count(); i-- > 0;)
        if (!ProjectedLightEntry::Update(renderView, projectedLights[i]))
            projectedLights.RemoveAt(i);
}

void SceneFrame::BuildPointLightGrid()
{
    pointLightGrid.MoveTo(cullView.eye);
}

void SceneFrame::LocalLightsTask::Run(TaskInstance<LocalLightsTask>* running)
{
    (void)running;
    for (u32 i = 0; i < count; ++i)
        (void)RenderSnapshot::AssignLocalLights(*first[i], frame->pointLights, frame->projectedLights.Count(),
                                                frame->projectedLights.Data(), frame->pointLightGrid);
}

u32 SceneFrame::AssignLocalLights(TaskDispatcher* group)
{
    // With both switches off the snapshots keep their assignment requests; only the branch for a
    // frame without lights clears them.
    if (!switches.bytes[FrameSwitches::kPointLights] && !switches.bytes[FrameSwitches::kProjectedLights])
        return 0;
    const bool staticLights = switches.bytes[FrameSwitches::kStaticMeshLights] != 0;
    if (pointLights.IsEmpty() && projectedLights.IsEmpty())
    {
        for (u32 list : {kStaticMeshes, kDynamicMeshes})
            if (list == kDynamicMeshes || staticLights)
                for (RenderSnapshot* snapshot : owning[list])
                    snapshot->flags &= ~u32(RenderSnapshot::kAssignLights);
        return 0;
    }
    const u32 lists[2] = {kStaticMeshes, kDynamicMeshes};
    // Division rounds down, so a remainder makes no extra run: 40 snapshots give 1 run, 127 give
    // 1, and 200 give 3.
    const auto tasksFor = [](u32 snapshots)
    {
        return snapshots == 0
                   ? 0u
                   : (snapshots < LocalLightsTask::kSnapshots ? 1u : snapshots / LocalLightsTask::kSnapshots);
    };
    u32 total = 0;
    for (u32 list : lists)
        if (list == kDynamicMeshes || staticLights)
            total += tasksFor(owning[list].Count());
    // One block holds the tasks of both lists. The loop below applies the same list filter and run
    // count as the sum above, so its index cannot pass the end.
    auto* tasks = total ? static_cast<LocalLightsTask*>(Alloc(u32(sizeof(LocalLightsTask) * total))) : nullptr;
    u32 made = 0;
    for (u32 list : lists)
    {
        if (list == kStaticMeshes && !staticLights)
            continue;
        const Array<RenderSnapshot*>& snapshots = owning[list];
        const u32 runs = tasksFor(snapshots.Count());
        for (u32 r = 0; r < runs; ++r)
        {
            const u32 start = r * LocalLightsTask::kSnapshots;
            // For 200 snapshots the runs start at 0, 64 and 128, and the last takes 72.
            const u32 count = r + 1 == runs ? snapshots.Count() - start : LocalLightsTask::kSnapshots;
            if (!tasks)
            {
                // Without a block each run is done at once from the stack, and the function then
                // answers 0 although the lights were assigned.
                LocalLightsTask direct(this, snapshots.Data() + start, count);
                direct.Run(&direct.task);
                continue;
            }
            LocalLightsTask* task = new (&tasks[made++]) LocalLightsTask(this, snapshots.Data() + start, count);
            if (group)
            {
                ThreadTask::Prepare(&task->task, group);
                (void)group->Submit(&task->task);
            }
            else
                task->Run(&task->task);
        }
    }
    // The tasks must have finished before the loop below destroys them, since they run on the
    // objects in that block.
    if (group && made)
        group->Flush(true);
    for (u32 i = 0; i < made; ++i)
        tasks[i].~LocalLightsTask();
    return made;
}
