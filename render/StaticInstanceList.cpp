/*
 * Culls a list of static mesh instances and hands the survivors to the frame. Update first tries
 * to reject the whole list, then tests each instance for the view and for its shadow separately,
 * and picks its level and fade. It leaves the indices in order split in two, kept ones first and
 * hidden ones behind; Complete reads the front part and ReleaseHidden the back, so both rely on an
 * earlier Update with the instances unmoved since.
 */
#include "render/StaticInstanceList.h"

#include "core/Frustum.h"
#include "render/Culling.h"
#include "render/SceneFrame.h"
#include "render/SceneView.h"
#include "render/VisualTypes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <type_traits>

namespace
{
// Counted in instances, not bytes; the loop checks it against the count, so no address past the
// list is formed.
constexpr u32 kPrefetchAhead = 4;

// One volume has to contain the whole box: a box covered by two volumes only together doesn't
// count as inside. No volumes gives false.
bool InsideAny(const Box3& box, const Array<OccluderVolume>& volumes)
{
    for (const OccluderVolume& volume : volumes)
        if (OccluderVolume::ContainsBox3(box, volume).All())
            return true;
    return false;
}

// The same rule for the box swept along the sun by length, so the shadow's whole path has to lie
// in one volume.
bool ShadowInsideAny(const Box3& box, const vec3& sun, float length, const Array<OccluderVolume>& volumes)
{
    for (const OccluderVolume& volume : volumes)
        if (OccluderVolume::ContainsShadowVolume(box, sun, length, volume).All())
            return true;
    return false;
}

// What the frame asks of one list's visual type this update.
struct ListFrameInputs
{
    const VisualTypeDefinition* type = nullptr;
    float cullingScale = 1.0f;
    float shaderLodScale = 1.0f;
    u8 lodMin = 0;
    u8 lodMax = 0;
    bool lodEnabled = true;
    bool detailCulling = true;
    bool optionalShown = true;
};

ListFrameInputs InputsFor(const SceneFrame& frame, u32 visualType)
{
    // A type out of range uses the definition and options of type 0 instead of reading past the
    // tables.
    const u32 v = visualType < kVisualTypeCount ? visualType : 0;
    const RenderOptions& o = frame.options;
    ListFrameInputs in;
    in.type = &VisualTypeDefinitions::Current().VisualTypeDefs[v];
    in.cullingScale = o.scaleSet1[0] * o.scaleSet2[0] * frame.perf.DetailCullingScale * o.cullingScale[v];
    in.shaderLodScale = o.scaleSet1[1] * o.scaleSet2[1] * frame.perf.ShaderLODScale;
    in.detailCulling = o.detailCulling != 0;
    in.lodEnabled = o.switchA != 0;
    in.optionalShown = o.switchB != 0;
    // Levels switched on: a forced level pins both ends, otherwise the visual type's own switch
    // opens the whole range.
    if (frame.switches.GetInt(36) != 0)
    {
        const s32 forced = frame.switches.GetInt(40);
        // A forced level above 4 is cut to 4, and a negative one means not forced. If neither
        // branch applies, both ends stay 0 and the finest level is used.
        if (forced >= 0)
            in.lodMin = in.lodMax = u8(std::min(forced, 4));
        else if (o.meshLod[v])
            in.lodMax = 4;
    }
    return in;
}

// The level from the instance's projected size and distance, coarser while a threshold says so.
u8 ChooseLevel(const ListFrameInputs& in, float size, float distance)
{
    // Size picks a level first, then distance can only make it coarser. With size thresholds 0.5,
    // 0.25, 0.1 and a size of 0.2 the first loop stops at 2; with distance thresholds 20, 40, 80,
    // 160 and a distance of 100 the second goes on to 3. Stopping at lodMax, at most 4, keeps the
    // index within 0 to 3.
    u32 level = in.lodMin;
    if (!in.lodEnabled)
        return u8(level);
    while (level < in.lodMax && in.type->DiagonalLODThresholds[level] > size)
        ++level;
    while (level < in.lodMax && in.type->DistanceLODThresholds[level] < distance)
        ++level;
    return u8(level);
}
} // namespace

template <class Element>
void StaticInstanceList<Element>::Update(SceneFrame& frame, const SceneView& view)
{
    // Set before the early returns: a list out of play then has an empty hidden part, so
    // ReleaseHidden does nothing, and inPlay stops Complete. Neither reads the stale order.
    visibleCount = count;
    inPlay = 0;
    if (!Culling::OverlapBoxes(bounds, frame.visibilityBoxes.Data(), frame.visibilityBoxes.Count()))
        return;
    const Plane* planes = view.worldPlanes.planes;
    const Array<OccluderVolume>& viewOccluders = frame.occluders[0];
    const Array<OccluderVolume>& shadowOccluders = frame.occluders[1];
    const bool listInView = Frustum::TestBox3(bounds, planes) && !InsideAny(bounds, viewOccluders);
    // The wide bounds also cover the casters' shadows, so a list outside the view stays in play
    // while a shadow of it may reach in.
    const bool wideInView = Frustum::TestBox3(wideBounds, planes) && !InsideAny(wideBounds, viewOccluders);
    if (!listInView && !wideInView)
        return;
    inPlay = 1;

    const ListFrameInputs in = InputsFor(frame, visualType);
    const VisualTypeDefinition& type = *in.type;
    const vec3 sun = frame.weather.sunDirection;
    const bool shadowTesting = frame.shadows.shadows && frame.options.renderMode == 1 && wideInView;
    if (shadowTesting)
    {
        // The wide bounds become what the casters' spheres and their shadows cover.
        Box3 reach{vec3(FLT_MAX, FLT_MAX, FLT_MAX), vec3(-FLT_MAX, -FLT_MAX, -FLT_MAX)};
        for (u32 i = 0; i < count; ++i)
        {
            MeshInstance& instance = instances[i];
            if (!(instance.flags & MeshInstance::kShadowCaster))
                continue;
            const Sphere& s = instance.sphere;
            // The shadow's length grows with the height of the sphere's centre over the box's
            // bottom: 3 above, radius 2, sun factor 1.5 and scale 1 give (3 + 2) x 1.5 = 7.5.
            const float above = std::max(s.centre.y - instance.worldBox.min.y, 0.0f);
            instance.dropShadowSize = (above + s.radius) * frame.sunShadowFactor * instance.shadowScale;
            Box3::ExpandByPoint(reach, s.centre, s.radius);
            Box3::ExpandByPoint(reach, s.centre + sun * instance.dropShadowSize, s.radius);
        }
        // Without a caster the box is still inverted, and the old bounds stay. New bounds count
        // from the next Update, as wideInView is already decided.
        if (reach.min.x <= reach.max.x)
            wideBounds = reach;
    }

    const bool boxed = !frame.visibilityBoxes.IsEmpty();
    const bool occluding = !viewOccluders.IsEmpty() || !shadowOccluders.IsEmpty();
    u32 visible = 0;
    // Kept indices fill order from the front and hidden ones from the back. Each instance is
    // written once, so the two ends meet without overlapping. Entries are 8 bits wide, so a list
    // can hold at most 256 instances.
    u32 hidden = count;
    for (u32 i = 0; i < count; ++i)
    {
        MeshInstance& instance = instances[i];
        MeshInstanceState& state = states[i];
        // Instances are large and the pass is bound by memory: fetch a few ahead, both lines the
        // tests read (flags and fade, bounds and sphere).
        if (i + kPrefetchAhead < count)
        {
            __builtin_prefetch(&instances[i + kPrefetchAhead]);
            __builtin_prefetch(&instances[i + kPrefetchAhead].worldBox);
            __builtin_prefetch(&states[i + kPrefetchAhead]);
        }
        // Advances before the tests, so an instance goes on appearing while it is hidden, as long
        // as its list is in play.
        instance.opacity = std::min(instance.opacity + kAppearStep, 1.0f);
        state.flags &= u8(~(MeshInstanceState::kVisible | MeshInstanceState::kShadow));
        const auto hide = [&]() { order[--hidden] = u8(i); };

        if (boxed &&
            !Culling::OverlapBoxes(instance.worldBox, frame.visibilityBoxes.Data(), frame.visibilityBoxes.Count()))
        {
            state.flags &= u8(~MeshInstanceState::kInViewDetailed);
            state.nearestDistance = 1e9f;
            state.lod = MeshInstanceState::kNoLevel;
            state.shaderLodFactor = 0.0f;
            hide();
            continue;
        }
        bool inView = listInView && Frustum::TestBox3(instance.worldBox, planes);
        const u32 currentShadow = MeshInstance::kShadowCaster | MeshInstance::kBoundsValid;
        const float reach = instance.sphere.radius + kShadowReach;
        // Both flags are required, and the eye must be within the radius plus kShadowReach;
        // comparing squares needs no root.
        bool shadow = shadowTesting && (instance.flags & currentShadow) == currentShadow &&
                      (instance.sphere.centre - view.eye).LengthSquared() <= reach * reach;

        const float distance = (instance.sphere.centre - view.eye).Length();
        const float size = SceneFrame::ProjectedSize(instance.sphere.radius, distance, view.projectionScale);
        float nearest = 0.0f;
        float sortDistance = 0.0f;
        instance.ComputeDistances(view, nearest, sortDistance);

        // The scale multiplies size and divides distance, so a larger one keeps detail further
        // out. The factor runs from 1 at a range's x to 0 at its y, and the smaller one wins: size
        // 0.3 in (0.4, 0.2) gives 0.5, distance 30 in (20, 60) gives 0.75, so the result is 0.5.
        const float l = in.shaderLodScale;
        const vec2& sd = type.DiagonalShaderLODRange;
        const vec2& sr = type.DistanceShaderLODRange;
        const float scaledNearest = l == 1.0f ? nearest : nearest / l; // exact either way
        const float shaderLod = Culling::Clamp01(std::min(Culling::SafeRatio(size * l - sd.y, sd.x - sd.y),
                                                          Culling::SafeRatio(scaledNearest - sr.y, sr.x - sr.y)));
        // Decided before the culling below, so an instance hidden further down still keeps this
        // bit and its level.
        state.flags = u8((state.flags & ~MeshInstanceState::kInViewDetailed) |
                         (inView && shaderLod > 0.0f ? MeshInstanceState::kInViewDetailed : 0));
        state.lod = ChooseLevel(in, size, distance);

        // A caster outside the view still counts if its sphere, swept along the sun by the
        // shadow's length, meets the frustum.
        if (shadow && !inView)
            shadow =
                Frustum::TestSweptSphere(instance.sphere.centre, instance.sphere.centre + sun * instance.dropShadowSize,
                                         instance.sphere.radius, planes);
        if ((instance.flags & MeshInstance::kOptional) && !in.optionalShown)
            inView = shadow = false;

        float factor = 1.0f;
        if (in.detailCulling && (inView || shadow))
        {
            const float c = in.cullingScale;
            const vec2& dc = type.DiagonalCullingRange;
            const vec2& rc = type.DistanceCullingRange;
            // Here 0 lies at a range's x and 1 at its y, and the fade is the smaller remainder. A
            // distance of 95 in (80, 100) gives b = 0.75 and a fade of at most 0.25; at 100 it
            // reaches 0 and both the instance and its shadow drop out.
            const float a = Culling::Clamp01(Culling::SafeRatio(size * c - dc.x, dc.y - dc.x));
            const float scaledDistance = c == 1.0f ? distance : distance / c;
            const float b = Culling::Clamp01(Culling::SafeRatio(scaledDistance - rc.x, rc.y - rc.x));
            factor = std::min(1.0f - a, 1.0f - b);
            if (factor == 0.0f)
                inView = shadow = false;
        }
        // Occluders come last, so the counters hold just what passed the other tests. A hidden
        // mesh can still cast its shadow, and the reverse.
        if (occluding && inView && InsideAny(instance.worldBox, viewOccluders))
        {
            inView = false;
            ++occludedCount;
        }
        if (occluding && shadow && ShadowInsideAny(instance.worldBox, sun, instance.dropShadowSize, shadowOccluders))
        {
            shadow = false;
            ++shadowOccludedCount;
        }
        if (!inView && !shadow)
        {
            hide();
            continue;
        }

        state.projectedSize = size;
        state.nearestDistance = nearest;
        state.sortDistance = sortDistance;
        state.shaderLodFactor = shaderLod;
        u8 bits = inView ? MeshInstanceState::kVisible : 0;
        bits |= shadow ? MeshInstanceState::kShadow : 0;
        bits |= inView && shaderLod > 0.0f ? MeshInstanceState::kInViewDetailed : 0;
        bits |= nearest < 90.0f ? MeshInstanceState::kShadowReceiver : 0;
        // The upper four bits carry over; the lower four come from this update alone.
        state.flags = u8((state.flags & 0xF0) | bits);
        state.opacity = instance.opacity * factor;
        order[visible++] = u8(i);
    }
    // The hidden indices were written from the end down: turn them back into list order.
    std::reverse(order + visible, order + count);
    visibleCount = visible;
}

template <class Element>
void StaticInstanceList<Element>::Complete(SceneFrame& frame)
{
    if (!inPlay)
        return;
    for (u32 k = 0; k < visibleCount; ++k)
    {
        const u32 i = order[k];
        StaticMeshSnapshot* snapshot = frame.AddStaticMeshInstance(states[i], instances[i]);
        // Decided at compile time, so the assignment is built just for the foliage list, the one
        // whose elements have the matching type.
        if constexpr (std::is_same_v<Element, PlacedFoliageInstance>)
            if (snapshot)
                snapshot->foliageInstance = &instances[i];
    }
}

// Makes the same call as Complete for the hidden part, where Update has cleared both the visible
// and the shadow bit.
template <class Element>
void StaticInstanceList<Element>::ReleaseHidden(SceneFrame& frame)
{
    for (u32 k = visibleCount; k < count; ++k)
    {
        const u32 i = order[k];
        (void)frame.AddStaticMeshInstance(states[i], instances[i]);
    }
}

// The member bodies live in this source file, so another element type needs its own line here to
// link.
template struct StaticInstanceList<MeshInstance>;
template struct StaticInstanceList<PlacedFoliageInstance>;
