/*
 * Draws one frame from its gathered snapshots to the composed image. RenderFrameViews runs
 * RenderView once, or once for each eye of a headset. The first draw of a view prepares the frame,
 * sorts and splits its lists, then goes through shadows, depth, scene, post effects and final
 * composition; a repeated draw skips the preparation and sets the constants again. SceneFrame
 * carries the lists, switches and camera, while SceneDrawContext takes the shader constants and
 * overrides. Order matters: sort keys are settled before the lists are sorted, and the opaque list
 * is sorted before it is split by pass.
 */
#include "render/Renderer.h"

#include "render/AmbientWindow.h"
#include "render/MeshSnapshot.h"
#include "render/PostProcess.h"
#include "render/RenderDevice.h"
#include "render/RenderSnapshot.h"
#include "render/SceneDrawContext.h"
#include "render/SceneFrame.h"
#include "render/SceneGraph.h"
#include "render/ScreenPass.h"
#include "render/records/VRAdapter.h"

#include "core/TaskDispatcher.h"

#include <cmath>
#include <cstring>

namespace
{
// The frame constants' rows, looked up once.
struct FrameRows
{
    s32 playerPos = SceneDrawContext::Row("g_vPlayerPos");
    s32 playerRadius = SceneDrawContext::Row("g_fPlayerRadius");
    s32 cameraPosition = SceneDrawContext::Row("g_vCameraPosition");
    s32 cameraView = SceneDrawContext::Row("g_vCameraView");
    s32 cameraUp = SceneDrawContext::Row("g_vCameraUp");
    s32 cameraRight = SceneDrawContext::Row("g_vCameraRight");
    s32 cameraZPlanes = SceneDrawContext::Row("g_vCameraZPlanes");
    s32 averageLight = SceneDrawContext::Row("g_vAverageLightColor");
    s32 hemisphereSky = SceneDrawContext::Row("g_vHemisphereLightSkyColor");
    s32 hemisphereGround = SceneDrawContext::Row("g_vHemisphereLightGroundColor");
    s32 fogRange = SceneDrawContext::Row("g_vFogRange");
    s32 fogHeightFade = SceneDrawContext::Row("g_vFogHeightFade");
    s32 occlusion = SceneDrawContext::Row("g_vOcclusionStrength");
    s32 terrainAO = SceneDrawContext::Row("g_vTerrainAOStrength");
    s32 screenExpand = SceneDrawContext::Row("g_vScreenTargetExpand");
    s32 worldTime = SceneDrawContext::Row("g_fWorldTime");
    s32 globalWind = SceneDrawContext::Row("g_vGlobalWind");
    s32 bloom = SceneDrawContext::Row("g_bBloom");
    s32 swizzle = SceneDrawContext::Row("g_bSwizzleNormals");
    s32 reflections = SceneDrawContext::Row("g_bScreenSpaceReflectionsEnabled");
    s32 albedoFront = SceneDrawContext::Row("g_mCamWorldToAlbedoFront");
    s32 albedoSide = SceneDrawContext::Row("g_mCamWorldToAlbedoSide");
    s32 shadowOffset = SceneDrawContext::Row("g_vShadowTexCoordOffset");
    s32 sunLightDir = SceneDrawContext::Row("g_vSunLightDir");
    s32 rampLight = SceneDrawContext::Row("g_txRampLight");
    s32 rampOffset = SceneDrawContext::Row("g_vRampLightOffset");
    s32 rampColour = SceneDrawContext::Row("g_vRampLightColor");
    s32 rampDirection = SceneDrawContext::Row("g_vRampLightDirection");
    s32 environmentShadow = SceneDrawContext::Row("g_fEnvironmentMapShadowFactor");
    s32 rimShadow = SceneDrawContext::Row("g_fRimLightShadowFactor");
    s32 terrainDOBasis = SceneDrawContext::Row("g_vTerrainDOBasis");
    s32 terrainAOBasis = SceneDrawContext::Row("g_vTerrainAOBasis");
};

const FrameRows& FrameConstantRows()
{
    // A function-local static is built on the first call, so the names are looked up when a frame
    // first needs them and not during static initialisation.
    static const FrameRows s_rows;
    return s_rows;
}

vec4 Linear(const vec3& c)
{
    return Renderer::LinearColour(c);
}

vec4 Vec(const vec3& v, float w = 0.0f)
{
    return vec4{v.x, v.y, v.z, w};
}

// Packs a range so that a shader can turn a value into a 0..1 position without dividing: 10 to 60
// gives (10, 60, 0.02, fourth). An empty or reversed range gets 0 as its third term instead of a
// division by zero.
vec4 RangeTerms(const Range<float>& range, float fourth)
{
    const float extent = range.max - range.min;
    return vec4{range.min, range.max, extent > 0.0f ? 1.0f / extent : 0.0f, fourth};
}

// The weather's values leave by two routes: some go straight into constant rows, others into the
// context's overrides. The average light colour takes both, as authored in the override and made
// linear in the row.
void SetLightingConstants(SceneDrawContext& context, SceneFrame& frame)
{
    const FrameRows& rows = FrameConstantRows();
    const WeatherLighting& w = frame.weather;
    SceneDrawContext::MaterialOverrides& o = context.overrides;
    o.sunColour = w.colour * w.intensity * w.lightMultiplier * frame.post.SunStrengthMultiplier;
    // The sun axis is negated once here; the result serves as the sun's direction and, further
    // down, as the fallback direction of the ramp light.
    const vec3 sunTravel = vec3{0.0f, 0.0f, 0.0f} - SceneGraph::Services().GetSunAxis(w, false);
    context.SetVector(rows.sunLightDir, Vec(sunTravel));
    Texture* ramp = Renderer::LoadedTexture(w.rampLightTexture);
    // A ramp texture that is not loaded is replaced by the white texture, so the row is given a
    // usable texture while loading is still going on.
    context.SetTexture(rows.rampLight, ramp ? ramp : context.WhiteTexture());
    context.SetVector(rows.rampOffset, vec4{1.0f / 512.0f, 1.0f / 16.0f, 0.0f, 0.0f});
    context.SetVector(rows.rampColour, Vec(w.rampLightColor));
    // A zero vector has no direction to normalise, so it is taken to mean that the ramp light
    // follows the sun.
    const bool rampAimed = w.rampLightDirection.LengthSquared() != 0.0f;
    context.SetVector(rows.rampDirection, Vec(rampAimed ? vec3::GetNormalized(w.rampLightDirection) : sunTravel));
    o.averageLightColour = w.averageLightColor * w.averageLightIntensity;
    context.SetVector(rows.averageLight, Linear(o.averageLightColour));
    if (frame.switches.bytes[74])
    {
        context.SetVector(rows.hemisphereSky, Linear(w.skyColor * w.skyIntensity));
        context.SetVector(rows.hemisphereGround, Linear(w.groundColor * w.groundIntensity));
    }
    else
    {
        // Black is written explicitly, because leaving the rows alone would keep whatever colours
        // were set before the switch went off.
        context.SetVector(rows.hemisphereSky, vec4{0.0f, 0.0f, 0.0f, 0.0f});
        context.SetVector(rows.hemisphereGround, vec4{0.0f, 0.0f, 0.0f, 0.0f});
    }
    o.environmentColour = w.environmentMapColor * w.environmentMapIntensity;
    o.averageEnvironmentColour = w.averageEnvironmentColor * w.averageEnvironmentIntensity;
    o.rimColour = w.rimLightColor * w.rimLightIntensity;
    o.rimWidth = w.rimLightWidth;
    context.SetFloat(rows.environmentShadow, w.environmentMapShadowFactor);
    context.SetFloat(rows.rimShadow, w.rimLightShadowFactor);
}

// The terrain's occlusion weights for the sun's angle: four lobes over 0..180 degrees.
void SetTerrainAOConstants(SceneDrawContext& context, SceneFrame& frame)
{
    static constexpr float kLobes[4][2] = {{20.0f, 15.0f}, {65.0f, 25.0f}, {115.0f, 25.0f}, {160.0f, 15.0f}};
    const FrameRows& rows = FrameConstantRows();
    const WeatherLighting& w = frame.weather;
    // Adding 360 first brings small negative angles into range, as fmod keeps the sign of its
    // first argument: -30 becomes 330.
    float a = std::fmod(w.sunAngle + 360.0f, 360.0f);
    // The lower half of the circle is mirrored onto the upper one: 200 becomes 180 - 20 = 160, and
    // 330 becomes 180 - 150 = 30.
    if (a > 180.0f)
        a = 180.0f - std::fmod(a, 180.0f);
    // The first lobe gives 20 - 15 = 5, so the angle is held within 5 to 175 degrees. At least one
    // lobe then has a clear weight.
    const float low = kLobes[0][0] - kLobes[0][1];
    a = a < low ? low : (a > 180.0f - low ? 180.0f - low : a);
    float v[4];
    for (u32 i = 0; i < 4; ++i)
    {
        // A lobe reaches zero at four times its width from its centre. At 90 degrees the two
        // middle lobes get t = 25 / 100 = 0.25 and a weight near 0.84, while the outer two get 70
        // / 60, capped at 1, and a weight of practically 0.
        float t = std::fabs(kLobes[i][0] - a) / (4.0f * kLobes[i][1]);
        t = t < 1.0f ? t : 1.0f;
        const float c = std::cos(t * 90.0f * 0.017453292f);
        // Rounding can push the cosine at 90 degrees slightly below zero, and pow of a negative
        // base with the exponent 2.2 is not a number.
        v[i] = std::pow(c > 0.0f ? c : 0.0f, 2.2f);
    }
    // The four weights are scaled to unit length as a vector, not to a sum of 1: at 90 degrees the
    // middle two both become about 0.707.
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
    if (length >= 0.00001f)
        for (float& value : v)
            value /= length;
    context.SetVector(rows.terrainAO, vec4{w.terrainAOStrength, 1.0f - w.terrainAOStrength, 0.0f, 0.0f});
    context.SetVector(rows.terrainDOBasis, vec4{v[0], v[1], v[2], v[3]});
    context.SetVector(rows.terrainAOBasis, vec4{0.5f, 0.5f, 0.5f, 0.5f});
}

void SetFogConstants(SceneDrawContext& context, SceneFrame& frame)
{
    const FogSettings& fog = frame.fog;
    context.fogColour = fog.FogColor * fog.FogBrightness * frame.weather.lightMultiplier;
    // Switching fog off only zeroes the density in the fourth component of the fog range; the
    // colour, the ranges and the height density are set regardless.
    const float density = frame.switches.bytes[FrameSwitches::kFog] ? fog.FogDensity : 0.0f;
    context.SetVector(FrameConstantRows().fogRange, RangeTerms(fog.FogRange, density));
    context.SetVector(FrameConstantRows().fogHeightFade, RangeTerms(fog.FogHeightFade, fog.FogHeightMinDensity));
}

void SetMatrix(SceneDrawContext& context, const char* name, const mat4& m)
{
    context.SetMatrix(SceneDrawContext::Row(name), m);
}
} // namespace

vec4 Renderer::LinearColour(const vec3& c)
{
    // The test keeps negative input away from pow, which would return NaN for it. An authored 0.5
    // becomes about 0.218.
    const auto channel = [](float v) { return v > 0.0f ? std::pow(v, 2.2f) : 0.0f; };
    return vec4{channel(c.x), channel(c.y), channel(c.z), 0.0f};
}

// Fills the camera rows from one of the view's two matrix sets: the camera set with
// view.cameraPosition, or the base set with view.eye. The direction vectors and the near and far
// distances are the same for both. The position and the matrices must come from the same set,
// since camera-world space is relative to it.
void Renderer::SetCameraConstants(SceneFrame& frame, SceneDrawContext& context, bool useCameraPosition)
{
    const FrameRows& rows = FrameConstantRows();
    const SceneView& view = frame.renderView;
    const u32 set = useCameraPosition ? u32(SceneView::kCameraSet) : 0u;
    const u32 camWorld = useCameraPosition ? u32(SceneView::kCameraCamWorld) : u32(SceneView::kCamWorldToView);
    context.SetVector(rows.cameraPosition, Vec(useCameraPosition ? view.cameraPosition : view.eye));
    context.SetVector(rows.cameraView, Vec(view.forward));
    context.SetVector(rows.cameraUp, Vec(view.up));
    context.SetVector(rows.cameraRight, Vec(view.right));
    const float n = view.nearDistance;
    const float f = view.farDistance;
    const float depth = n - f;
    // The last two terms map view depth to 0..1. With n = 2 and f = 10 they are -1.25 and -2.5, so
    // (z * -1.25 - 2.5) / -z gives 0 at z = -2 and 1 at z = -10. Equal distances give 0 for both
    // terms.
    context.SetVector(rows.cameraZPlanes,
                      vec4{n, f, depth != 0.0f ? f / depth : 0.0f, depth != 0.0f ? n * f / depth : 0.0f});
    SetMatrix(context, "g_mCamWorldToView", view.matrices[camWorld]);
    SetMatrix(context, "g_mViewToProject", view.matrices[set + SceneView::kViewToProject]);
    SetMatrix(context, "g_mProjectToView", view.matrices[set + SceneView::kProjectToView]);
    // The offsets from camWorld rely on the layout of the view's matrix array: one past it holds
    // the translation used below, two past it camera-world to world, three past it camera-world to
    // projection. Reordering the SceneView indices would break this silently.
    SetMatrix(context, "g_mCamWorldToProject", view.matrices[camWorld + 3]);
    SetMatrix(context, "g_mProjectToCamWorld", view.matrices[set + SceneView::kProjectToCamWorld]);
    context.camWorldOffset = view.matrices[camWorld + 1].Row(3);
    // Kept in the context for SetAlbedoProjections, which therefore has to run after the camera
    // constants.
    context.camWorldToWorld = view.matrices[camWorld + 2];
}

void Renderer::SetPlayerConstants(SceneFrame& frame, SceneDrawContext& context)
{
    const FrameRows& rows = FrameConstantRows();
    const vec3 toCamWorld = frame.renderView.matrices[SceneView::kWorldToCamWorld].Row(3);
    context.SetVector(rows.playerPos, Vec(frame.playerPosition + toCamWorld));
    context.SetFloat(rows.playerRadius, frame.playerRadius);
}

void Renderer::SetAlbedoProjections(SceneDrawContext& context)
{
    // Camera-world back to world, then the world's axes permuted: (x, y, z) becomes (x, z, -y)
    // for the front projection and (-z, x, -y) for the side one.
    static const mat4 kFront = {{{1.0f, 0.0f, 0.0f, 0.0f},
                                 {0.0f, 0.0f, -1.0f, 0.0f},
                                 {0.0f, 1.0f, 0.0f, 0.0f},
                                 {0.0f, 0.0f, 0.0f, 1.0f}}};
    static const mat4 kSide = {{{0.0f, 1.0f, 0.0f, 0.0f},
                                {0.0f, 0.0f, -1.0f, 0.0f},
                                {-1.0f, 0.0f, 0.0f, 0.0f},
                                {0.0f, 0.0f, 0.0f, 1.0f}}};
    const FrameRows& rows = FrameConstantRows();
    // Vectors are rows here, so the left matrix applies first: the point returns to world space
    // and is then permuted. A world point (1, 2, 3) ends as (1, 3, -2) in front and (-3, 1, -2) at
    // the side.
    context.SetMatrix(rows.albedoFront, context.camWorldToWorld * kFront);
    context.SetMatrix(rows.albedoSide, context.camWorldToWorld * kSide);
}

// Sets the constants shared by the whole frame, for a first draw from PrepareFrame and for a
// repeated one from RenderView. It always chooses the camera set of matrices, which
// SetPlayerConstants has to match with its own translation.
void Renderer::SetFrameConstants(SceneDrawContext& context, SceneFrame& frame)
{
    const FrameRows& rows = FrameConstantRows();
    SetPlayerConstants(frame, context);
    SetCameraConstants(frame, context, true);
    SetLightingConstants(context, frame);
    if (PostProcess* post = PostProcess::Get())
        post->SetPostConstants(frame, context);
    SetFogConstants(context, frame);
    context.SetVector(rows.occlusion, vec4{1.0f, 1.0f, 1.0f, 0.0f});
    SetTerrainAOConstants(context, frame);
    SetAlbedoProjections(context);
    BindShadowTextures(frame, context, true);
    if (PostProcess* post = PostProcess::Get(); post && post->SceneColour())
        context.SetVector(rows.screenExpand, vec4{1.0f, 1.0f, 0.0f, 0.0f});
    context.SetFloat(rows.worldTime, frame.simulationTime);
    context.SetVector(rows.globalWind, vec4{frame.globalWind.x, frame.globalWind.y, frame.globalWind.z, 0.0f});
    // Bloom and normal swizzling start the frame switched off, so a pass that turns one on has to
    // turn it off again for the passes after it.
    context.SetBool(rows.bloom, false);
    context.SetBool(rows.swizzle, false);
    context.SetBool(rows.reflections, frame.switches.bytes[FrameSwitches::kScreenSpaceReflections] != 0);
}

namespace
{
// The local-light tasks run on the render task pool's workers as the frame's local-light group,
// done before the frame constants are set; inline while there is no pool.
void AssignLocalLightsOnPool(SceneFrame& frame)
{
    const SceneGraph* graph = SceneGraph::Get();
    ThreadPool* pool = graph ? graph->MadeRenderPool() : nullptr;
    if (!pool)
    {
        (void)frame.AssignLocalLights();
        return;
    }
    constexpr u32 kLocalLightGroup = 1;
    TaskDispatcher group(kLocalLightGroup, 1, 4, pool, nullptr);
    (void)frame.AssignLocalLights(&group);
}

// The static list's last two snapshots gather with the frame's gather group on the render task
// pool; done before the sort keys are recomputed.
void GatherMeshListsOnPool(SceneFrame& frame)
{
    const SceneGraph* graph = SceneGraph::Get();
    ThreadPool* pool = graph ? graph->MadeRenderPool() : nullptr;
    if (!pool)
    {
        frame.GatherMeshLists();
        return;
    }
    constexpr u32 kGatherGroup = 0;
    TaskDispatcher group(kGatherGroup, 1, 4, pool, nullptr);
    frame.GatherMeshLists(&group);
    group.Flush(true);
}
} // namespace

// Builds the frame in dependent steps: static objects, terrain and ambient meshes are gathered
// first, then the mesh lists, then the sort keys, and only after that are the second group's lists
// sorted. Lights and constants follow only while the scene switch is on.
void Renderer::PrepareFrame(SceneFrame& frame, SceneDrawContext& context)
{
    constexpr u32 kFrameAnisotropy = 4; // the shadow atlas lowers it while it draws
    context.SetMaxAnisotropy(kFrameAnisotropy);
    context.SetVector(FrameConstantRows().shadowOffset, vec4{0.0f, 0.0f, 0.0f, 0.0f});
    // The frame blends its morph targets into the scene graph's deformation buffer, lent for
    // the preparation only.
    const SceneGraph* graph = SceneGraph::Get();
    // The loan needs the switch, a scene graph and an existing buffer. The same flag guards the
    // return at the end, so a buffer that the frame got in another way is left alone.
    const bool borrowed = frame.switches.bytes[FrameSwitches::kDeformationBuffer] && graph &&
                          graph->DeformationBuffer();
    if (borrowed)
    {
        frame.deformationBuffer = graph->DeformationBuffer();
        frame.deformationCapacity = graph->DeformationCapacity();
        frame.morphVertexTotal = 0;
    }
    frame.UpdateStaticObjects();
    HandOverDeformation(frame, 0);
    frame.GatherTerrain(context);
    if (frame.ambientWindow && frame.options.ambientMeshSwitch && frame.options.AmbientAndOcean())
    {
        AmbientWindow& ambient = *static_cast<AmbientWindow*>(frame.ambientWindow);
        ambient.Update(frame.cullView.cameraPosition);
        ambient.Gather(context, frame);
    }
    // The terrain lists are complete once GatherTerrain has run, so they can be sorted before the
    // mesh gather.
    SortFrameLists(frame, 1);
    HandOverDeformation(frame, 2);
    GatherMeshListsOnPool(frame);
    UpdateMeshSortKeys(frame);
    // These lists are sorted by the stored keys, so a key changed after this point would leave its
    // snapshot out of order.
    SortFrameLists(frame, 2);
    if (frame.options.sceneSwitch)
    {
        frame.BuildPointLightGrid();
        AssignLocalLightsOnPool(frame);
        SetFrameConstants(context, frame);
    }
    if (borrowed)
    {
        // Only the frame's pointer is dropped; the buffer remains with the scene graph. Work that
        // blends into it has to be finished by now.
        frame.deformationBuffer = nullptr;
        frame.deformationCapacity = 0;
    }
}

void Renderer::HandOverDeformation(SceneFrame& frame, u32 list)
{
    // Morphed meshes blend their vertices before anything draws them.
    for (RenderSnapshot* snapshot : frame.deformation[list])
        snapshot->PrepareDeformation(frame);
    frame.deformation[list].Resize(0);
}

void Renderer::UpdateMeshSortKeys(SceneFrame& frame)
{
    const Array<RenderSnapshot*>& list = frame.owning[SceneFrame::kStaticMeshes];
    for (u32 i = 0; i < list.Count(); ++i)
    {
        // The snapshots lie scattered in memory, so the one four places ahead is requested early.
        // The bound keeps the index inside the list for its last four entries, and the prefetch
        // itself is only a hint.
        if (i + 4 < list.Count())
            __builtin_prefetch(list[i + 4]);
        // The cast is unchecked, so the static mesh list may hold nothing but MeshSnapshot
        // objects.
        static_cast<MeshSnapshot*>(list[i])->UpdateSortDistance(frame.cullView, false);
    }
}

void Renderer::BuildPassLists(SceneFrame& frame)
{
    Array<RenderSnapshot*>& opaque = frame.passes[SceneFrame::kOpaque];
    // What joined the transparent list as it was gathered (particle systems) is split by its pass
    // bits: the snapshots with the second screen-copy bit are drawn after the second copy, the
    // others stay with the transparent objects.
    Array<RenderSnapshot*>& transparent = frame.passes[SceneFrame::kTransparent];
    // The list is compacted in place. The write position never passes the read position, so no
    // entry is overwritten before it has been looked at, and the remaining ones keep their order.
    u32 kept = 0;
    for (RenderSnapshot* snapshot : transparent)
        if (snapshot->flags & RenderSnapshot::kScreenCopy2)
            frame.passes[SceneFrame::kScreenCopy2].Add(snapshot);
        else
            transparent[kept++] = snapshot;
    transparent.Resize(kept);
    for (u32 list : {SceneFrame::kStaticDepth, SceneFrame::kDynamicDepth, SceneFrame::kTransparent})
        frame.passes[list].Reserve(opaque.Count() / 2);
    // Needs kDepthDraw set and kFading clear, so a fading snapshot is left out of both depth
    // lists. The forward walk carries the opaque list's ascending key order over to them.
    for (RenderSnapshot* snapshot : opaque)
        if ((snapshot->flags & (RenderSnapshot::kDepthDraw | RenderSnapshot::kFading)) == RenderSnapshot::kDepthDraw)
            frame.passes[(snapshot->flags & 0xC) ? SceneFrame::kStaticDepth : SceneFrame::kDynamicDepth].Add(snapshot);
    // Walking backwards turns the ascending keys round: 1, 3, 5 are added as 5, 3, 1, after
    // whatever stayed in the transparent list above. The opaque list itself is only read, and
    // testing before the decrement makes an empty list end at once.
    for (u32 i = opaque.Count(); i-- > 0;)
    {
        RenderSnapshot* snapshot = opaque[i];
        if (snapshot->dropShadowBlobs != 0)
            frame.passes[SceneFrame::kDropShadowBlobs].Add(snapshot);
        // A decal is kept out of the transparent, screen-copy and refraction lists, though it may
        // already have joined the blob list above.
        if (snapshot->flags & (RenderSnapshot::kDepthBiasSubsets | RenderSnapshot::kDecal))
        {
            frame.passes[SceneFrame::kDecals].Add(snapshot);
            continue;
        }
        // These three tests are independent, so one snapshot can land in several lists and be
        // drawn in each of their passes.
        if (snapshot->flags & (RenderSnapshot::kBlended | RenderSnapshot::kTranslucent | RenderSnapshot::kFading))
            frame.passes[SceneFrame::kTransparent].Add(snapshot);
        if (snapshot->flags & RenderSnapshot::kScreenCopy2)
            frame.passes[SceneFrame::kScreenCopy2].Add(snapshot);
        if (snapshot->flags & RenderSnapshot::kRefraction)
            frame.passes[SceneFrame::kRefraction].Add(snapshot);
    }
}

namespace
{
// Runs this long are sorted by insertion before the merging starts: it saves the three merge passes
// over the whole list that the widths 1, 2 and 4 would take.
constexpr u32 kInsertionRun = 8;

void InsertionSortRun(RenderSnapshot** items, u32 count)
{
    for (u32 i = 1; i < count; ++i)
    {
        RenderSnapshot* item = items[i];
        const s64 key = item->sortKey;
        u32 j = i;
        for (; j > 0 && key < items[j - 1]->sortKey; --j) // strict: equal keys keep their order
            items[j] = items[j - 1];
        items[j] = item;
    }
}

// Merges from[start, middle) and from[middle, end) into to[start, end). The second run's entry goes
// first only when its key is strictly smaller, so the sort stays stable. Each side's current key is
// held, so a step loads only the key of the entry that replaces the one taken.
void MergeRuns(RenderSnapshot* const* from, u32 start, u32 middle, u32 end, RenderSnapshot** to)
{
    u32 i = start;
    u32 j = middle;
    u32 k = start;
    // With an empty second run, as at the end of a list with an odd number of runs, no key is
    // loaded and the loops below simply copy the first run across.
    if (i < middle && j < end)
    {
        s64 leftKey = from[i]->sortKey;
        s64 rightKey = from[j]->sortKey;
        for (;;)
        {
            if (rightKey < leftKey)
            {
                to[k++] = from[j++];
                if (j == end)
                    break;
                rightKey = from[j]->sortKey;
            }
            else
            {
                to[k++] = from[i++];
                if (i == middle)
                    break;
                leftKey = from[i]->sortKey;
            }
        }
    }
    // By now at least one run is used up, so only one of these two loops has anything to do.
    while (i < middle)
        to[k++] = from[i++];
    while (j < end)
        to[k++] = from[j++];
}
} // namespace

void Renderer::SortByKey(RenderSnapshot** items, u32 count, RenderSnapshot** scratch)
{
    if (count < 2)
        return;
    for (u32 start = 0; start < count; start += kInsertionRun)
        InsertionSortRun(items + start, count - start < kInsertionRun ? count - start : kInsertionRun);
    // Bottom-up merge: runs of width w are merged pairwise into the other buffer.
    RenderSnapshot** from = items;
    RenderSnapshot** to = scratch;
    // With 20 entries the sorted runs are 8, 8 and 4; width 8 leaves 16 and 4, width 16 leaves one
    // run, and two passes end back in items. With 12 entries a single pass ends in scratch.
    for (u32 width = kInsertionRun; width < count; width *= 2)
    {
        for (u32 start = 0; start < count; start += 2 * width)
        {
            // Both bounds are cut to count, so a missing right half becomes an empty run: for 20
            // entries and width 8 the last pair is 16, 20, 20.
            const u32 middle = start + width < count ? start + width : count;
            const u32 end = start + 2 * width < count ? start + 2 * width : count;
            MergeRuns(from, start, middle, end, to);
        }
        RenderSnapshot** swap = from;
        from = to;
        to = swap;
    }
    // An odd number of passes leaves the result in the scratch buffer, and the caller expects it
    // in items.
    if (from != items)
        std::memcpy(items, from, sizeof(RenderSnapshot*) * count);
}

void Renderer::SortFrameLists(SceneFrame& frame, u32 group)
{
    static const u32 kGroupOne[] = {SceneFrame::kDynamicTerrain, SceneFrame::kStaticTerrain,
                                    SceneFrame::kStaticTerrain2};
    static const u32 kGroupTwo[] = {SceneFrame::kOpaque, SceneFrame::kDepthPrePass, SceneFrame::kAmbientPass,
                                    SceneFrame::kSky};
    // A group other than 1 selects the second set. The counts 3 and 4 in the next line must follow
    // the lengths of the two tables.
    const u32* lists = group == 1 ? kGroupOne : kGroupTwo;
    const u32 listCount = group == 1 ? 3 : 4;
    u32 largest = 0;
    for (u32 i = 0; i < listCount; ++i)
        largest = frame.passes[lists[i]].Count() > largest ? frame.passes[lists[i]].Count() : largest;
    // Lists of zero or one entry are already in order, so the scratch array is not allocated at
    // all.
    if (largest < 2)
        return;
    // One scratch array serves the lists in turn, since its contents mean nothing once a sort has
    // returned; it is sized for the longest of them.
    Array<RenderSnapshot*> scratch(MemoryTag::SceneGraph);
    scratch.Resize(largest + 1);
    for (u32 i = 0; i < listCount; ++i)
    {
        Array<RenderSnapshot*>& list = frame.passes[lists[i]];
        SortByKey(list.Data(), list.Count(), scratch.Data());
    }
}

bool Renderer::RenderFrameViews(SceneFrame& frame, SceneDrawContext& context, bool repeated)
{
    // A head-mounted display draws the frame once for each eye (the right eye's own frame when the
    // frame carries one), then both eyes' images side by side into the back buffer.
    IVRAdapter* headset = VRAdapterHolder::Active();
    // A repeated draw uses a single view with eye 0 even on a headset, but the eyes' images are
    // still drawn into the back buffer afterwards.
    const u32 views = headset && !repeated ? 2u : 1u;
    bool result = false;
    for (u32 view = 0; view < views; ++view)
    {
        SceneFrame& drawn = view == 1 && frame.secondEye ? *frame.secondEye : frame;
        // RenderView stands on the left of the || so that it runs for the second eye too; the
        // other way round, a true result from the first eye would skip it.
        result = RenderView(drawn, context, repeated, views == 1 ? 0u : view + 1) || result;
    }
    if (headset)
        BlitEyes(context, *headset);
    return result;
}

void Renderer::BlitEyes(SceneDrawContext& context, const IVRAdapter& headset)
{
    static const s32 kViewport = SceneDrawContext::Row("g_vVRViewport");
    PostProcess* post = PostProcess::Get();
    RenderDevice& device = RenderDevice::Get();
    if (!post || !device.HasManager())
        return;
    post->BindBackBuffer(context);
    // Read only after BindBackBuffer, since it takes whichever texture is bound as colour target 0
    // at that moment.
    Texture* backBuffer = context.BoundColour(0);
    for (s32 eye = 0; eye < 2; ++eye)
    {
        ScreenRect half;
        headset.GetEyeViewport(eye, half.x0, half.y0, half.x1, half.y1);
        // The headset gives corners while the shader takes an origin and a size: corners (0.5, 0)
        // and (1, 1) become (0.5, 0, 0.5, 1).
        context.SetVector(kViewport, vec4{half.x0, half.y0, half.x1 - half.x0, half.y1 - half.y0});
        // The eye's lens distortion is looked up in its texture beside the image; a display that
        // became active after start-up has none, and its eyes are drawn undistorted.
        const SceneGraph* graph = SceneGraph::Get();
        if (Texture* distortion = graph ? graph->VRDistortionTexture(u32(eye)) : nullptr)
            ScreenPass::Draw2(context, post->EyeTarget(u32(eye)), distortion, backBuffer, "ImageVRBlit", nullptr, &half);
        else
            ScreenPass::Draw(vec4{1.0f, 1.0f, 1.0f, 1.0f}, &half, context, post->EyeTarget(u32(eye)), backBuffer,
                             "ImageVRBlit");
    }
    device.SetCurrentEye(0);
}

bool Renderer::RenderView(SceneFrame& frame, SceneDrawContext& context, bool repeated, u32 eye)
{
    PostProcess* post = PostProcess::Get();
    const bool scene = frame.options.sceneSwitch != 0;
    bool result = false;
    // The lists, shadow atlas, depth and occlusion are produced on the first draw only. A repeated
    // draw relies on what that one left behind and must not come before it.
    if (!repeated)
    {
        PrepareFrame(frame, context);
        if (scene)
        {
            context.overrides.environmentTexture = BlendSkyEnvironment(frame, context);
            // Relies on the sorting done in PrepareFrame, because the pass lists inherit their
            // order from the opaque list.
            BuildPassLists(frame);
            frame.GatherShadowCasters();
            // The casters are put in depth order before the atlas draws them.
            SortShadowCasters(frame);
            if (frame.shadows.shadows)
                RenderShadowAtlas(frame, context);
        }
        // Runs with the scene switch off as well, in contrast to the shadow and occlusion steps
        // around it.
        DepthPrePassOrClear(context, frame);
        if (scene && frame.options.depthPrePass)
            RenderAmbientOcclusion(context, frame);
    }
    else if (scene)
        SetFrameConstants(context, frame);
    // The movie textures are filled before RenderScene, so that surfaces showing them sample this
    // frame's image.
    if (scene)
        RenderMovieTargets(context, frame);
    RenderScene(frame, context);
    RenderDevice::Get().SetCurrentEye(eye);
    if (scene)
    {
        if (!frame.passes[SceneFrame::kDepthAsColour].IsEmpty())
        {
            DrawDepthAsColourList(context, frame);
            if (post)
                post->BindDepthTextures(context);
        }
        // Written again without the scene-colour condition that SetFrameConstants applies, so the
        // post effects start from a known value.
        context.SetVector(FrameConstantRows().screenExpand, vec4{1.0f, 1.0f, 0.0f, 0.0f});
        if (post)
            post->Run(context, frame);
    }
    if (frame.options.finalSwitch)
        result = ComposeFinal(context, frame) || result;
    if (!repeated)
    {
        frame.ReleaseHiddenStatics();
        frame.StampParticleTextures();
    }
    return result;
}
