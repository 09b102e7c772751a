/*
 * Renders the sun's shadow maps into one atlas and turns them, with ambient occlusion, into a
 * screen-sized overlay that receivers sample. RenderShadowAtlas draws the casters of each cascade
 * into its own band and stores the matrices that lead from the camera view to that band.
 * RenderAmbientOcclusion writes occlusion, or white, to the overlay and then lays the sun's shadow
 * over it, so the atlas has to be drawn earlier in the frame. BindShadowTextures hands overlay and
 * atlas to the receivers, or white where there are none. The cascade ranges in the frame,
 * multiplied by shadowRangeScale, are shared by caster selection, bias and fade.
 */
#include "render/Renderer.h"

#include "core/MathUtil.h"
#include "render/MeshSnapshot.h"
#include "render/PostProcess.h"
#include "render/RenderDevice.h"
#include "render/SceneDrawContext.h"
#include "render/SceneFrame.h"
#include "render/SceneGraph.h"
#include "render/ScreenPass.h"
#include "render/ShadowCaster.h"
#include "render/records/Texture.h"

#include <cmath>
#include <cstring>

namespace
{
// Casters smaller than this share of the map (x 16384) are left out of cascades 0 to 3.
constexpr s64 kCascadeSizeKeys[4] = {409, 360, 262, 163};
// The detail each cascade draws its casters with: farther cascades draw less of it.
constexpr float kCascadeDetail[4] = {1.0f, 0.9f, 0.65f, 0.25f};
// Under the filtered-shadow condition the maps are smoothed, so a smaller bias suffices.
constexpr float kFilteredDepthBias = 0.01f;
constexpr float kDepthBias = 0.11f;
// Depth maps gain nothing from anisotropic filtering; the frame's cap comes back after the atlas.
constexpr u32 kAtlasAnisotropy = 1;
// A fixed value, put back when the atlas is done, and not whatever cap was set before it.
constexpr u32 kSceneAnisotropy = 4;
// Lists this short are sorted by insertion alone.
constexpr u32 kShortCasterList = 16;

// Row numbers of the shadow and occlusion variables, found by name once and used by all passes
// below.
struct ShadowRows
{
    s32 shadowRec = SceneDrawContext::Row("g_bShadowRec");
    s32 overlay = SceneDrawContext::Row("g_txShadowOverlay");
    s32 atlas = SceneDrawContext::Row("g_txShadowMapAtlas");
    s32 atlasFiltered = SceneDrawContext::Row("g_txShadowMapAtlasFiltered");
    s32 direction = SceneDrawContext::Row("g_vShadowDirection");
    s32 mapSize = SceneDrawContext::Row("g_vShadowMapSize");
    s32 mapInvSize = SceneDrawContext::Row("g_vShadowMapInvSize");
    s32 mapHalfInvSize = SceneDrawContext::Row("g_vShadowMapHalfInvSize");
    s32 viewToShadow = SceneDrawContext::Row("g_amViewToShadowTexture");
    s32 castDepthAsColour = SceneDrawContext::Row("g_bShadowCastDepthAsColor");
    s32 camWorldToProject = SceneDrawContext::Row("g_mCamWorldToProject");
    s32 nearDist = SceneDrawContext::Row("g_vShadowNearDist");
    s32 farDist = SceneDrawContext::Row("g_vShadowFarDist");
    s32 fade = SceneDrawContext::Row("g_vShadowFade");
    s32 ssaoStrength = SceneDrawContext::Row("g_fSsaoStrength");
    s32 ssaoDiskSize = SceneDrawContext::Row("g_fSsaoDiskSize");
    s32 ssaoNoise = SceneDrawContext::Row("g_fSsaoNoiseFrequency");
    s32 ssaoSampleToTexture = SceneDrawContext::Row("g_vSSAOSampleToTexture");
    s32 ssaoInvSampleDepth = SceneDrawContext::Row("g_fSSAOInvSampleDepth");
    s32 ssaoCutoff = SceneDrawContext::Row("g_fSSAOSampleCutoff");
    s32 ssaoCutoffSlope = SceneDrawContext::Row("g_fSSAOSampleCutoffDepthSlope");
    s32 ssaoPixelOffset = SceneDrawContext::Row("g_fSSAOPixelOffset");
    s32 ssaoRotations = SceneDrawContext::Row("g_txSSAOSampleRotations");
    s32 ssaoLinearDepth = SceneDrawContext::Row("g_txSSAOLinearDepth");
    s32 expDepthScale = SceneDrawContext::Row("g_vExpDepthScale");
    s32 shadowMapIndex = SceneDrawContext::Row("g_iCurrentShadowMapIndex");
};

const ShadowRows& ShadowVarRows()
{
    static const ShadowRows s_rows;
    return s_rows;
}

// The cascades the atlas holds: the cascade count, but never more than the atlas has maps for.
u32 DrawnCascades(const ShadowSettings& settings)
{
    // The smaller of both counts, held to 4 because the cascade arrays have four entries: 4
    // cascades with room for 3 maps give 3.
    u32 n = settings.cascadeCount < settings.atlasMapCount ? settings.cascadeCount : settings.atlasMapCount;
    return n < 4 ? n : 4;
}

// One condition is enough: a device with filtered shadows only, the debug camera, supersampling,
// or either setting. Without a post-processing object supersampling counts as off. The answer
// picks the depth bias and decides whether the overlay pass gets its depth scales.
bool FilteredShadows(const SceneFrame& frame)
{
    const PostProcess* post = PostProcess::Get();
    return RenderDevice::Get().HasOnlyFilteredShadows() || frame.renderView.debugCamera || (post && post->SupersampleCount() != 1) ||
           frame.shadows.filteredShadows[0] || frame.shadows.filteredShadows[1];
}

// Valid only for mesh snapshots that have a shadow caster; neither the cast nor the pointer is
// checked, so nothing else may enter the caster list.
s64 DepthKey(const RenderSnapshot* snapshot)
{
    return static_cast<const MeshSnapshot*>(snapshot)->shadowCaster->depthKey;
}

const vec4 kOcclusionWhite{1.0f, 1.0f, 1.0f, 1.0f};

// The occlusion term into the post-processing object's shadow overlay: sampled at half size from
// the linear depth, filtered through the scratch targets, and brought up to full size.
void DrawOcclusion(SceneDrawContext& context, SceneFrame& frame, PostProcess& post)
{
    const ShadowRows& rows = ShadowVarRows();
    s32 screenWidth = 0;
    s32 screenHeight = 0;
    RenderDevice::Get().GetScreenSize(screenWidth, screenHeight);
    const float factor = float(post.SupersampleCount());
    const float s = std::floor(std::sqrt(factor));
    const float gridWidth = float(screenWidth) * factor;
    const float gridHeight = float(screenHeight) * s;
    const WeatherLighting& w = frame.weather;
    context.SetFloat(rows.ssaoStrength, w.ssaoStrength);
    context.SetFloat(rows.ssaoDiskSize, w.ssaoDiskSize);
    // Scales the noise with the height of the sampling grid, with 1024 rows as the reference: at
    // 512 rows the frequency is halved.
    context.SetFloat(rows.ssaoNoise, w.ssaoNoiseFrequency * gridHeight / 1024.0f);
    // A screen of zero size gives a step of zero instead of a division by zero.
    context.SetVector(rows.ssaoSampleToTexture, vec4{gridWidth > 0.0f ? 1.25f / gridWidth : 0.0f,
                                                     gridHeight > 0.0f ? 1.25f / gridHeight : 0.0f, 0.0f, 0.0f});
    context.SetFloat(rows.ssaoInvSampleDepth, 8.928571f);
    context.SetFloat(rows.ssaoCutoff, 0.33f);
    context.SetFloat(rows.ssaoCutoffSlope, 0.025f);
    context.SetFloat(rows.ssaoPixelOffset, 0.25f);
    const SceneGraph* graph = SceneGraph::Get();
    context.SetTexture(rows.ssaoRotations, graph ? graph->RotationTexture() : nullptr);

    // Two targets because a pass cannot read the one it writes. Both branches leave the raw
    // occlusion in b; the filter takes it back to a, and the upscale reads a. In the half-float
    // branch a stays unused until the filter.
    Texture* a = post.NextScratchTarget();
    Texture* b = post.NextScratchTarget();
    if (frame.shadows.halfFloatOcclusion && post.HalfFloat())
    {
        ScreenPass::Draw(kOcclusionWhite, nullptr, context, post.ScreenDepth(), post.HalfFloat(), "RenderSSAODepthF16");
        // The depth just written is bound by name as well as passed as the source, and must be the
        // same texture in both places.
        context.SetTexture(rows.ssaoLinearDepth, post.HalfFloat());
        ScreenPass::Draw(kOcclusionWhite, nullptr, context, post.HalfFloat(), b, "RenderSSAOF16");
    }
    else
    {
        ScreenPass::Draw(kOcclusionWhite, nullptr, context, post.ScreenDepth(), a, "RenderSSAODepth");
        context.SetTexture(rows.ssaoLinearDepth, a);
        ScreenPass::Draw(kOcclusionWhite, nullptr, context, a, b, "RenderSSAO");
    }
    ScreenPass::Draw(kOcclusionWhite, nullptr, context, b, a, "ImageBilateralFilterWide");
    context.BindTarget(post.ShadowOverlay(), post.SceneDepth());
    ScreenPass::Draw(kOcclusionWhite, nullptr, context, a, post.ShadowOverlay(), "ImageBilateralUpscale");
}

// Turns a distance into fixed point with 16384 steps a unit: 0.5 becomes 8192. The product is
// formed in double and the cast saturates, so a huge range ends at the limit instead of
// overflowing.
s64 Key(float distance)
{
    return SaturatingCast<s64>(double(distance) * 16384.0);
}
} // namespace

void Renderer::BindShadowTextures(SceneFrame& frame, SceneDrawContext& context, bool receive)
{
    const ShadowRows& rows = ShadowVarRows();
    // Set to the caller's wish even when the white textures follow, so the switch alone does not
    // tell whether real shadows are bound.
    context.SetBool(rows.shadowRec, receive);
    const bool sun = frame.shadows.shadows && frame.options.renderMode == 1;
    const SceneGraph* graph = SceneGraph::Get();
    const PostProcess* post = PostProcess::Get();
    // Prefers the colour atlas and falls back to its depth target, the same choice the atlas and
    // overlay passes make.
    Texture* atlas = graph ? (graph->ShadowAtlas() ? graph->ShadowAtlas() : graph->ShadowAtlasDepth()) : nullptr;
    // Occlusion alone is reason enough to bind the overlay, but an atlas must exist even then;
    // otherwise receivers get white.
    if (receive && (sun || frame.shadows.ambientOcclusion) && post && atlas)
    {
        context.SetTexture(rows.overlay, post->ShadowOverlay());
        context.SetTexture(rows.atlas, atlas);
        context.SetTexture(rows.atlasFiltered, atlas);
        return;
    }
    // White: a receiver without shadows or occlusion reads its overlay and atlas as fully lit.
    Texture* fallback = context.WhiteTexture();
    context.SetTexture(rows.overlay, fallback);
    context.SetTexture(rows.atlas, fallback);
    context.SetTexture(rows.atlasFiltered, fallback);
}

void Renderer::SetShadowReceiveConstants(SceneDrawContext& context, SceneFrame& frame)
{
    const ShadowRows& rows = ShadowVarRows();
    const float r = frame.shadowRangeScale;
    const float* n = frame.cascadeNear;
    const float* f = frame.cascadeFar;
    context.SetVector(rows.nearDist, vec4{r * n[0], r * n[1], r * n[2], r * n[3]});
    context.SetVector(rows.farDist, vec4{r * f[0], r * f[1], r * f[2], r * f[3]});
    // Shadows fade out over the second half of the last drawn cascade.
    const u32 count = frame.shadows.cascadeCount < 4 ? frame.shadows.cascadeCount : 4;
    const float last = count > 0 ? f[count - 1] : 0.0f;
    const float before = count > 1 ? f[count - 2] : 0.0f;
    // Half the depth of the last cascade. With r = 1 and a last cascade from 60 to 100, u is 20
    // and the pair is 1 / 20 = 0.05 and 80 / 20 = 4, so distance * 0.05 - 4 runs from 0 at 80 to 1
    // at 100.
    const float u = r * (last - before) / 2.0f;
    // With no cascades, or a last one of no depth, u is zero; the tiny value keeps the divisions
    // finite.
    const float safe = u != 0.0f ? u : 1e-9f;
    context.SetVector(rows.fade, vec4{1.0f / safe, (r * last - u) / safe, 0.0f, 0.0f});
}

// Sorts the casters by rising depth key, in place. Both methods are stable, so casters with equal
// keys keep their order and the draw order does not flicker between equal inputs.
void Renderer::SortShadowCasters(SceneFrame& frame)
{
    Array<RenderSnapshot*>& list = frame.passes[SceneFrame::kCasters];
    const u32 count = list.Count();
    RenderSnapshot** items = list.Data();
    if (count < 2)
        return;
    if (count < kShortCasterList)
    {
        for (u32 i = 1; i < count; ++i)
        {
            RenderSnapshot* item = items[i];
            const s64 key = DepthKey(item);
            u32 j = i;
            // The strict comparison stops at an equal key, which keeps equal casters in order.
            for (; j > 0 && key < DepthKey(items[j - 1]); --j)
                items[j] = items[j - 1];
            items[j] = item;
        }
        return;
    }
    // Longer lists are merged bottom-up: runs of 1, 2, 4 and so on are merged in pairs from one
    // array into the other, and the arrays change roles after each round.
    Array<RenderSnapshot*> scratch(MemoryTag::SceneGraph);
    scratch.Resize(count);
    RenderSnapshot** from = items;
    RenderSnapshot** to = scratch.Data();
    for (u32 width = 1; width < count; width *= 2)
    {
        for (u32 start = 0; start < count; start += 2 * width)
        {
            // Both ends are cut to the count. With 20 casters, width 8 and start 16, middle and
            // end are both 20: the second run is empty and the first is copied over unchanged.
            const u32 middle = start + width < count ? start + width : count;
            const u32 end = start + 2 * width < count ? start + 2 * width : count;
            u32 i = start, j = middle, k = start;
            // On a tie the left run goes first, which makes the merge stable.
            while (i < middle && j < end)
                to[k++] = DepthKey(from[j]) < DepthKey(from[i]) ? from[j++] : from[i++];
            while (i < middle)
                to[k++] = from[i++];
            while (j < end)
                to[k++] = from[j++];
        }
        RenderSnapshot** swap = from;
        from = to;
        to = swap;
    }
    // After an odd number of rounds the result lies in the scratch array: 20 casters take widths
    // 1, 2, 4, 8 and 16, five rounds, so it is copied back.
    if (from != items)
        std::memcpy(items, from, sizeof(RenderSnapshot*) * count);
}

// Draws the atlas and leaves the receiver constants for the later passes. It changes anisotropy,
// viewport, depth bias, shadow detail and the camera projection on the shared context, and undoes
// each at the end; an early return comes before any of these changes.
void Renderer::RenderShadowAtlas(SceneFrame& frame, SceneDrawContext& context)
{
    SceneGraph* graph = SceneGraph::Get();
    // A layer without the atlas's colour target draws and samples its depth target alone.
    Texture* atlas = graph ? (graph->ShadowAtlas() ? graph->ShadowAtlas() : graph->ShadowAtlasDepth()) : nullptr;
    if (frame.options.renderMode != 1 || !atlas)
        return;
    const ShadowRows& rows = ShadowVarRows();
    const ShadowSettings& settings = frame.shadows;
    const u32 n = DrawnCascades(settings);
    const u32 mapSize = settings.atlasMapSize;

    context.renderingShadows = true;
    context.SetMaxAnisotropy(kAtlasAnisotropy);
    const vec3 light = vec3::GetNormalized(frame.weather.sunDirection);
    context.SetVector(rows.direction, vec4{light.x, light.y, light.z, 0.0f});
    context.SetTexture(rows.atlas, atlas);
    context.SetTexture(rows.atlasFiltered, atlas);
    const float w = float(atlas->width);
    const float h = float(atlas->height);
    context.SetVector(rows.mapSize, vec4{w, h, 0.0f, 0.0f});
    context.SetVector(rows.mapInvSize, vec4{1.0f / w, 1.0f / h, -1.0f / w, -1.0f / h});
    context.SetVector(rows.mapHalfInvSize, vec4{0.5f / w, 0.5f / h, -0.5f / w, -0.5f / h});

    // Camera view to atlas texture: back to camera-world and world, into the cascade's clip
    // space, to texture coordinates, and into the cascade's band of the atlas.
    const SceneView& view = frame.renderView;
    const mat4 viewToCamWorld = mat4::InverseRigid(view.matrices[SceneView::kCamWorldToView]);
    const mat4& camWorldToWorld = view.matrices[SceneView::kCamWorldToWorld];
    // Takes clip coordinates from -1 to 1 into texture coordinates from 0 to 1, with y turned over
    // because texture rows run downward: y = 1 becomes 0 and y = -1 becomes 1.
    mat4 clipToTexture;
    clipToTexture.m[0][0] = 0.5f;
    clipToTexture.m[1][1] = -0.5f;
    clipToTexture.m[3][0] = 0.5f;
    clipToTexture.m[3][1] = 0.5f;
    mat4 toAtlas[4];
    for (u32 i = 0; i < n; ++i)
    {
        mat4 band;
        band.m[1][1] = 1.0f / float(n);
        // Bands are stacked in reverse. With four cascades, cascade 0 has scale 0.25 and offset
        // 0.75 and so covers 0.75 to 1. The viewport below starts at row 3 * mapSize for it; the
        // two formulas must change together.
        band.m[3][1] = float(n - 1 - i) / float(n);
        ShadowCascade& cascade = frame.cascades[i];
        // Matrices apply from left to right, so the order written is the order of the steps. The
        // result is also kept on the cascade.
        cascade.viewToAtlas = viewToCamWorld * camWorldToWorld * cascade.lightViewProjection * clipToTexture * band;
        toAtlas[i] = cascade.viewToAtlas;
    }
    context.SetMatrixArray(rows.viewToShadow, toAtlas, 4);
    SetShadowReceiveConstants(context, frame);
    context.SetBool(rows.castDepthAsColour, true);

    // Kept because the cascades overwrite this row with their own projection; without restoring
    // it, later passes would draw from the sun's view.
    const mat4 camera = context.GetMatrix(rows.camWorldToProject);
    // The passes after this one bind their own targets; the whole atlas is given back as viewport.
    context.BindTarget(graph->ShadowAtlas(), graph->ShadowAtlasDepth());
    if (context.BoundDepth())
        context.Clear(false, true, true, vec4{0.0f, 0.0f, 0.0f, 0.0f});
    const float r = frame.shadowRangeScale;
    const float bias = FilteredShadows(frame) ? kFilteredDepthBias : kDepthBias;
    const float viewNear = frame.cullView.nearDistance;
    float scale = 1.0f; // 3^i
    for (u32 i = 0; i < n; ++i, scale *= 3.0f)
    {
        const ShadowCascade& cascade = frame.cascades[i];
        context.shadowDetail = kCascadeDetail[i];
        context.SetViewport(0, (n - 1 - i) * mapSize, mapSize, mapSize, true);
        // The bias grows threefold per cascade and is divided by the cascade's depth, since the
        // map stores depth as a share of it. For cascade 2 unfiltered, r = 1 and depth 99: 9 *
        // 0.11 / 99 = 0.01. A cascade without depth gets no bias.
        context.SetDepthBias(cascade.depthExtent > 0.0f ? scale * bias * r / cascade.depthExtent : 0.0f);
        context.SetMatrix(rows.camWorldToProject, camWorldToWorld * cascade.lightViewProjection);
        // Cascade limits are measured from the near plane to match the casters' keys. A limit of
        // 10 with a near distance of 0.5 becomes 9.5 * 16384 = 155648.
        const s64 nearKey = Key(r * frame.cascadeNear[i] - viewNear);
        const s64 farKey = Key(r * frame.cascadeFar[i] - viewNear);
        for (RenderSnapshot* snapshot : frame.passes[SceneFrame::kCasters])
        {
            const ShadowCaster& caster = *static_cast<MeshSnapshot*>(snapshot)->shadowCaster;
            // Cheap integer tests come before the swept-sphere test. A caster whose range spans
            // two cascades passes for both and is drawn in both; one that merely touches a limit
            // is left out. The size limit of 409 for cascade 0 is 409 / 16384, about 2.5 percent
            // of the map.
            if (caster.farKey > nearKey && caster.nearKey < farKey && caster.sizeKeys[i] >= kCascadeSizeKeys[i] &&
                Frustum::TestSweptSphere(caster.start, caster.end, caster.radius, cascade.casterPlanes,
                                         ShadowCascade::kMaxCasterPlanes))
                snapshot->DrawDepth(context, frame);
        }
    }
    context.SetDepthBias(0.0f);
    context.shadowDetail = 1.0f;
    context.SetBool(rows.castDepthAsColour, false);
    context.SetMatrix(rows.camWorldToProject, camera);
    context.ResetViewport();
    context.SetMaxAnisotropy(kSceneAnisotropy);
    context.renderingShadows = false;
}

// Builds the overlay in two layers, occlusion first and the sun's shadow second. With both
// settings off it returns without touching the overlay; BindShadowTextures then gives receivers
// white instead.
void Renderer::RenderAmbientOcclusion(SceneDrawContext& context, SceneFrame& frame)
{
    PostProcess* post = PostProcess::Get();
    const ShadowSettings& settings = frame.shadows;
    if (!post || (!settings.shadows && !settings.ambientOcclusion))
        return;
    if (settings.ambientOcclusion)
        DrawOcclusion(context, frame, *post);
    else
    {
        // Without occlusion the overlay still needs a base, as the shadow pass draws over what is
        // there; white means nothing is darkened.
        context.BindTarget(post->ShadowOverlay(), post->SceneDepth());
        context.Clear(true, false, false, kOcclusionWhite);
    }
    SceneGraph* graph = SceneGraph::Get();
    // Leaving here is a complete result: the overlay holds the occlusion, or plain white.
    if (!settings.shadows || frame.options.renderMode != 1 || !graph)
        return;
    // The sun's term goes over the occlusion: a stencil of the lit area, then the shadow itself.
    const ShadowRows& rows = ShadowVarRows();
    context.BindTarget(post->ShadowOverlay(), post->SceneDepth());
    if (FilteredShadows(frame))
    {
        const ShadowCascade* c = frame.cascades;
        context.SetVector(rows.expDepthScale, vec4{10.0f * c[0].depthExtent, 10.0f * c[1].depthExtent,
                                                   10.0f * c[2].depthExtent, 10.0f * c[3].depthExtent});
    }
    Texture* source = graph->ShadowAtlas() ? graph->ShadowAtlas() : graph->ShadowAtlasDepth();
    // The stencil pass runs with the index of the last cascade, 3 for four of them; the row goes
    // back to 0 before the shadow itself is drawn.
    context.SetFloat(rows.shadowMapIndex, float(settings.cascadeCount) - 1.0f);
    ScreenPass::Draw(kOcclusionWhite, nullptr, context, source, post->ShadowOverlay(), "ImageShadowGenerateStencil");
    context.SetFloat(rows.shadowMapIndex, 0.0f);
    ScreenPass::Draw(kOcclusionWhite, nullptr, context, source, post->ShadowOverlay(), "ImageShadowOverlay");
}
