/*
 * Draws the sky and picks the environment cube for the frame's weather. SkyPass runs
 * SetSkyConstants, which writes the sun, gradient, fog and dither values and ends by drawing the
 * dome; the frame's sky list follows. BlendSkyEnvironment stands apart from that path and answers
 * a texture handle: one of the weather's own cubes, the default one, or the scene graph's cube
 * after a blend. Both resolve handles through LoadedTexture and have their own fallback for its
 * null.
 */
#include "render/Renderer.h"

#include "core/Array.h"
#include "render/AmbientMeshResources.h"
#include "render/RenderDevice.h"
#include "render/RenderResourceCache.h"
#include "render/SceneDrawContext.h"
#include "render/SceneFrame.h"
#include "render/SceneGraph.h"
#include "render/ScreenPass.h"
#include "render/records/CommonRenderResources.h"
#include "render/records/DeviceRsManager.h"
#include "render/records/Mesh.h"
#include "render/records/MeshDrawParams.h"
#include "render/records/Texture.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"

namespace
{
struct SkyRows
{
    s32 sunTextures[4] = {SceneDrawContext::Row("g_txSunTextureA"), SceneDrawContext::Row("g_txSunTextureB"),
                          SceneDrawContext::Row("g_txSunTextureC"), SceneDrawContext::Row("g_txSunTextureD")};
    s32 sunWeights = SceneDrawContext::Row("g_vSunTextureWeights");
    s32 sunVisualsDir = SceneDrawContext::Row("g_vSunVisualsDir");
    s32 sunColour = SceneDrawContext::Row("g_vSunColor");
    s32 lerpSkies = SceneDrawContext::Row("g_bLerpSkies");
    s32 zenith = SceneDrawContext::Row("g_vSkyColorZenith");
    s32 horizon = SceneDrawContext::Row("g_vSkyColorHorizon");
    s32 vertex = SceneDrawContext::Row("g_vSkyVertexConstants");
    s32 pixel = SceneDrawContext::Row("g_vSkyPixelConstants");
    s32 noise = SceneDrawContext::Row("g_txSkyNoise");
};

// The names are looked up once, on the first call, and the row numbers are kept for later frames.
const SkyRows& SkyConstantRows()
{
    static const SkyRows s_rows;
    return s_rows;
}
} // namespace

Texture* Renderer::LoadedTexture(s32 handle)
{
    const u32 word = u32(handle);
    if (!RsHandleWord::IsValid(word) || !RsHandleWord::IsLoaded(word))
        return nullptr;
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    return rows ? static_cast<Texture*>(rows->GetInstance(RsHandleWord::ToRow(word), nullptr, false)) : nullptr;
}

s32 Renderer::BlendSkyEnvironment(SceneFrame& frame, SceneDrawContext& context)
{
    const WeatherLighting::WeightedTextures& maps = frame.weather.environmentMaps;
    float weights[4] = {maps.weight0, maps.weights.x, maps.weights.y, maps.weights.z};
    // The weighted cubes are used this frame, loaded or not: stamped, so that eviction by age
    // spares them, and asked for, since making room evicts down to age 0 and unloads a cube
    // stamped in an earlier frame, which nothing else would ask for again.
    bool allLoaded = true;
    for (u32 i = 0; i < 4; ++i)
        if (weights[i] != 0.0f)
        {
            RenderResource::Prefetch(u32(maps.handles[i]), 1);
            (void)RenderResourceCache::Touch(u32(maps.handles[i]));
            // Tested after the request and the stamp, so that one missing cube does not keep the
            // others from being asked for in the same frame.
            allLoaded = allLoaded && LoadedTexture(maps.handles[i]);
        }
    if (!allLoaded)
        return s32(RenderDevice::Get().GetCommonTextureHandle(CommonRenderResources::kCommonDefaultEnv));
    for (u32 i = 0; i < 4; ++i)
    {
        const u32 a = u32(maps.handles[i]);
        for (u32 j = i + 1; j < 4; ++j)
        {
            const u32 b = u32(maps.handles[j]);
            // Bits 1 to 3 are left out of the comparison: 0x1231 and 0x1235 count as the same
            // cube, while 0x1230 differs in bit 0.
            if ((a & 1u) == (b & 1u) && (a >> 4) == (b >> 4))
            {
                // One cube listed twice at 0.5 and 0.5 becomes 1.0 and 0, so its handle is
                // returned below without a blend.
                weights[i] += weights[j];
                weights[j] = 0.0f;
            }
        }
        if (weights[i] >= 0.99999f)
            return maps.handles[i];
    }
    SceneGraph* graph = SceneGraph::Get();
    Texture* cube = graph ? graph->EnvironmentCube() : nullptr;
    if (!cube)
        return maps.handles[0];
    ScreenPass::CubeSource sources[4];
    for (u32 i = 0; i < 4; ++i)
    {
        // A map of weight zero was neither requested nor checked above, so its texture can be null
        // here; its colour is then zero too.
        sources[i].texture = LoadedTexture(maps.handles[i]);
        sources[i].colour = vec3(weights[i], weights[i], weights[i]);
        sources[i].rotation.m[0][0] = -1.0f;
    }
    // The early returns all lie above this line, so the save is always paired with the restore.
    context.SaveTargets();
    ScreenPass::BlendCubeMaps(context, sources, *cube);
    context.RestoreTargets();
    return s32(graph->EnvironmentCubeHandle());
}

void Renderer::SkyPass(SceneDrawContext& context, SceneFrame& frame)
{
    if (!frame.options.skySwitch || !frame.weather.enabled)
        return;
    SetSkyConstants(frame, context);
    DrawList(2049, context, frame, SceneFrame::kSky);
}

void Renderer::SetSkyConstants(SceneFrame& frame, SceneDrawContext& context)
{
    const SkyRows& rows = SkyConstantRows();
    const WeatherLighting& w = frame.weather;
    Texture* sun[4];
    bool anySun = false;
    for (u32 i = 0; i < 4; ++i)
    {
        sun[i] = LoadedTexture(w.sunTextures.handles[i]);
        anySun = anySun || sun[i];
    }
    // Without any sun texture there is no sun disc to colour.
    const vec3 sunColour = anySun ? w.sunColor * w.sunIntensity : vec3{0.0f, 0.0f, 0.0f};
    // White goes in only after anySun is settled; filled in earlier, it would pass for a sun
    // texture and give the disc a colour.
    for (Texture*& texture : sun)
        texture = texture ? texture : context.WhiteTexture();
    const float weights[4] = {w.sunTextures.weight0, w.sunTextures.weights.x, w.sunTextures.weights.y,
                              w.sunTextures.weights.z};
    // Index of a texture that carries the whole weight, or -1. Weights 0, 0, 1, 0 give 2, and the
    // third texture goes into the first slot with blending off; 0.5, 0.5, 0, 0 give -1, and all
    // four are bound with their weights.
    s32 alone = -1;
    for (s32 i = 0; i < 4 && alone < 0; ++i)
        if (weights[i] > 0.99999f)
            alone = i;
    const bool blending = alone < 0;
    if (blending)
    {
        for (u32 i = 0; i < 4; ++i)
            context.SetTexture(rows.sunTextures[i], sun[i]);
        context.SetVector(rows.sunWeights, vec4{weights[0], weights[1], weights[2], weights[3]});
    }
    else
        context.SetTexture(rows.sunTextures[0], sun[alone]);
    const vec3 visuals = SceneGraph::Services().GetSunAxis(w, true);
    context.SetVector(rows.sunVisualsDir, vec4{visuals.x, visuals.y, visuals.z, 0.0f});
    context.SetVector(rows.sunColour, LinearColour(sunColour));
    context.SetBool(rows.lerpSkies, blending);
    context.SetVector(rows.zenith, LinearColour(w.skyColorZenith * w.skyIntensityZenith));
    context.SetVector(rows.horizon, LinearColour(w.skyColorHorizon * w.skyIntensityHorizon));
    context.SetTexture(rows.noise, RenderDevice::Get().GetCommonTexture(CommonRenderResources::kCommonNoise));
    // The reciprocal of the angle: 0.25 gives 4, while zero or a negative angle gives the large
    // constant instead of a division by zero.
    const float horizonFog = w.horizonFogAngle > 0.0f ? 1.0f / w.horizonFogAngle : 1000000.0f;
    context.SetVector(rows.vertex, vec4{w.skyBoxFogAmount, w.skyVertexFactor, horizonFog, w.skyDitherScale});
    // The dither strength is counted in steps of an 8-bit channel, so 1 becomes 1/255.
    context.SetVector(rows.pixel, vec4{w.lightMultiplier, 1.0f, w.skyDitherStrength / 255.0f, 0.0f});
    DrawSkyDome(context);
}

void Renderer::DrawSkyDome(SceneDrawContext& context)
{
    Mesh* dome = RenderDevice::Get().GetSkyDome();
    if (!dome)
        return;
    // Each subset draws with the dome's own material once it has loaded, with none before.
    const Material* room[60];
    Array<const Material*> materials(room, 60, MemoryTag::SceneGraph, false);
    materials.Resize(dome->materialNames.Count());
    MeshDrawParams params;
    params.subsetMaterialCount = AmbientMeshResources::LoadedMaterials(*dome, materials.Data(), materials.Count());
    // The pointer leads into this function's local array, so the parameters must not be kept
    // beyond the draw.
    params.subsetMaterials = materials.Data();
    params.useMaterials = 1;
    context.DrawMesh(*dome, params);
}
