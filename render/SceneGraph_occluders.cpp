/*
 * Chooses, for the camera view and the shadow view separately, the occluder boxes that look
 * largest on screen and turns each into nine planes in frame.occluders, index 0 for the camera and
 * 1 for shadows. SelectOccluders empties both lists and runs SelectOccludersForView once per view.
 * The shadow pass projects with the overview cascade's lightViewProjection, so the cascades must
 * be computed before it runs.
 */
#include "render/SceneGraph.h"

#include "core/Matrix.h"
#include "core/Quat.h"
#include "render/CoOccluder.h"
#include "render/SceneFrame.h"
#include "sim/CoIncluder.h"
#include "sim/CoTransform.h"

#include <algorithm>
#include <cmath>

namespace
{
// A shadow view's occluder volume is the region behind the box seen from this far up the sun.
constexpr float kSunEyeDistance = 10000.0f;

// The occluder's box moved by its entity's world pose.
OrientedBox3 WorldOccluderBox(const CoOccluder& occluder)
{
    OrientedBox3 box = occluder.OBB;
    if (CoTransform* transform = Component::GetTransform(&occluder))
    {
        const Transform world = transform->GetWorldTransform();
        mat4 pose = quat::ToMatrix(world.rotation);
        // The translation sits in row 3 because points are row vectors here. The product below
        // therefore applies the box's own frame first and the entity's pose second.
        pose.SetRow(3, world.position, 1.0f);
        box.frame = box.frame * pose;
    }
    return box;
}

struct OccluderCandidate
{
    OrientedBox3 box;
    float size = 0.0f;
};
} // namespace

float SceneGraph::ProjectedSize(const Box3& box, const mat4& worldToProject)
{
    const auto project = [&](const vec3& p)
    {
        const vec4 clip = mat4::TransformVec4(vec4{p.x, p.y, p.z, 1.0f}, worldToProject);
        // Dividing by the magnitude of w, never less than 1e-6, avoids a division by zero and
        // keeps the sign of x and y for a point behind the eye.
        const float w = std::fabs(clip.w) > 1e-6f ? std::fabs(clip.w) : 1e-6f;
        return vec2(std::clamp(clip.x / w, -1.0f, 1.0f), std::clamp(clip.y / w, -1.0f, 1.0f));
    };
    const vec2 a = project(box.min);
    const vec2 b = project(box.max);
    // The factor is 1 / (2 * sqrt(2)), the inverse of the -1..1 square's diagonal. Corners at
    // (-1,-1) and (1,1) give sqrt(8) * 0.353553 = 1, a box across the whole screen.
    const float size = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y)) * 0.353553f;
    return size > 0.0f ? (size < 1.0f ? size : 1.0f) : 0.0f;
}

void SceneGraph::SelectOccludersForView(SceneFrame& frame, bool shadowView) const
{
    const mat4& worldToProject = shadowView ? frame.cascades[SceneFrame::kOverviewCascade].lightViewProjection
                                            : frame.cullView.matrices[SceneView::kWorldToProject];
    OccluderCandidate kept[kMaxOccluders];
    u32 keptCount = 0;
    u32 smallest = 0;
    for (const CoOccluder* occluder : m_occluders)
    {
        // An occluder with neither flag, or with both, serves both views. One flag alone limits it
        // to that view.
        const bool taken = shadowView ? (occluder->ShadowOccluder || !occluder->ObjectOccluder)
                                      : (!occluder->ShadowOccluder || occluder->ObjectOccluder);
        if (!taken)
            continue;
        OccluderCandidate candidate;
        candidate.box = WorldOccluderBox(*occluder);
        candidate.size = ProjectedSize(Box3::FromOrientedBox(candidate.box), worldToProject);
        if (candidate.size < kMinOccluderSize)
            continue;
        // Once the array is full, a candidate at least as large as the smallest kept one replaces
        // it, so a tie goes to the later occluder. The index of the smallest is searched again
        // after each change.
        if (keptCount < kMaxOccluders)
            kept[keptCount++] = candidate;
        else if (candidate.size >= kept[smallest].size)
            kept[smallest] = candidate;
        else
            continue;
        smallest = 0;
        for (u32 i = 1; i < keptCount; ++i)
            if (kept[i].size < kept[smallest].size)
                smallest = i;
    }

    Array<OccluderVolume>& out = frame.occluders[shadowView ? 1 : 0];
    Array<Plane> planes(MemoryTag::SceneGraph);
    Array<Edge3> silhouette(MemoryTag::SceneGraph);
    Array<Edge3> inner(MemoryTag::SceneGraph);
    for (u32 i = 0; i < keptCount; ++i)
    {
        const OrientedBox3& box = kept[i].box;
        const vec3 eye =
            shadowView ? box.frame.Row(3) - frame.weather.sunDirection * kSunEyeDistance : frame.cullView.eye;
        planes.Resize(0);
        silhouette.Resize(0);
        inner.Resize(0);
        if (!OrientedBox3::BuildOccluderVolume(box, eye, planes, silhouette, inner) || planes.IsEmpty())
            continue; // the eye is inside the box: it hides nothing
        OccluderVolume volume;
        // All nine slots are filled: with 7 planes, slots 7 and 8 repeat plane 0, which adds no
        // further limit to the volume. Planes past the ninth are dropped.
        const u32 count = planes.Count() < 9 ? planes.Count() : 9;
        for (u32 k = 0; k < 9; ++k)
            volume.planes[k] = planes[k < count ? k : 0];
        out.Add(volume);
    }
}

void SceneGraph::SelectOccluders(SceneFrame& frame) const
{
    // Both lists are emptied up front, so the shadow list is empty, not stale, when shadows are
    // off.
    frame.occluders[0].Resize(0);
    frame.occluders[1].Resize(0);
    SelectOccludersForView(frame, false);
    if (frame.shadows.shadows)
        SelectOccludersForView(frame, true);
}

void SceneGraph::AddIncluderBoxes(SceneFrame& frame)
{
    CoIncluder::GatherWorldBounds(frame.visibilityBoxes);
}
