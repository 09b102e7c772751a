#include "render/Renderer.h"

#include "render/SceneDrawContext.h"
#include "render/SceneFrame.h"
#include "render/SceneGraph.h"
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
};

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
    for (Texture*& texture : sun)
        texture = texture ? texture : context.WhiteTexture();
    const float weights[4] = {w.sunTextures.weight0, w.sunTextures.weights.x, w.sunTextures.weights.y,
                              w.sunTextures.weights.z};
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
    // The sky noise texture and the sky dome come with the graphics manager's built-in resources;
    // until it has them the dome is not drawn and the sky list alone makes the sky.
    const float horizonFog = w.horizonFogAngle > 0.0f ? 1.0f / w.horizonFogAngle : 1000000.0f;
    context.SetVector(rows.vertex, vec4{w.skyBoxFogAmount, w.skyVertexFactor, horizonFog, w.skyDitherScale});
    context.SetVector(rows.pixel, vec4{w.lightMultiplier, 1.0f, w.skyDitherStrength / 255.0f, 0.0f});
}
