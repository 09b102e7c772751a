#pragma once

#include "core/Types.h"
#include "core/Vector.h"
#include "render/records/Material.h"
#include "render/records/Texture.h"

#include <algorithm>
#include <cmath>

// Per-draw changes to a material's look (16 words): colour factor, a value added to the
// incandescence, opacity, the pass bits that use the material's alternate pass mask, the two
// layer strength factors and two vectors added to the first two custom vectors.
struct MeshDrawTint
{
    vec3 colour{1.0f, 1.0f, 1.0f};
    float incandescence = 0.0f;
    float opacity = 1.0f;
    u32 transparencyMask = 0;
    float layer1 = 1.0f;
    float layer2 = 1.0f;
    vec4 vectorA;
    vec4 vectorB;
};

// The renderer's factors over every material of a context: sun colour, an environment texture
// handle that stands in for materials without one, environment colour, two further colours,
// rim colour and rim width.
struct MaterialOverrides
{
    float sunColour[3];
    u32 environmentTexture;
    float environmentColour[3];
    float otherColours[6];
    float rimColour[3];
    float rimWidth;

    MaterialOverrides() { SetDefaults(); }
    void SetDefaults();
};

// The shader-variable rows the mesh draws write, found by name once (the table never changes);
// -1 for a name the table lacks, which every setter ignores.
struct MaterialRows
{
    s32 skinning, celShaded, rigidSkinning, foliage, depthAsColor;
    s32 albedo, albedoDepth, gloss, normal1, detail, layer1, layer2, layer1Gloss, layer2Gloss, ramp1, ramp2,
        environment;
    s32 tilingVertex, tilingPixel, scaleFloats, secondUVVertex, secondUVPixel, layerSecondUVPixel;
    s32 bufferStrengths, diffuseColor, specularReflectance, specularConstants, glossValues;
    s32 environmentColor, environmentMaxMip, rimColor, rimConstants, glowColor;
    s32 textureAlpha, binaryAlpha, maskedBinaryAlpha, doubleSided, transparent, edgeAlpha;
    s32 layerStrengths, layerNormal, layerGlossTiling, layerGlossSecondUV, layerBlendMode, layerMaskedBlendWidth;
    s32 additiveUseSpec, sunDiffuse, fogColor, custom[5], transparencyFloats;
    s32 multiLayer, envMap, normalMap, forwardLighting, projectedLight;
};

// A material's values as the shaders read them: its textures (a loaded one, else a common
// texture standing in), tiling, colours, layers, switches and the environment lighting, scaled by
// the draw's tint and fade and the view's overrides. Both device layers bind materials with it,
// so that a material writes the same variables in the same order on either.
namespace MaterialBinding
{
const MaterialRows& Rows();
// The texture a handle names when it is loaded; null for no handle, no row or a placeholder.
const ::Texture* LoadedTexture(u32 handle);
// Each positive channel raised to 2.2; the others 0.
vec3 GammaToLinear(const vec3& colour);

// The textures that stand in for a material's empty slots, which each layer supplies.
enum class StandIn
{
    White,
    Gray,
    DefaultNormal,
    DefaultEnvironment,
};
// The common texture of the graphics managers' numbering (white 0, gray 2, default normal 4,
// default environment 5) that stands in.
constexpr u32 CommonTextureOf(StandIn which)
{
    constexpr u32 kCommon[] = {0, 2, 4, 5};
    return kCommon[u32(which)];
}

// What the binding reads of the context it binds on besides the material.
struct ViewState
{
    const MaterialOverrides* overrides = nullptr;
    const float* fogColour = nullptr; // three floats
    s32 passMask = -1;
};

// Writes every value of the material through `target`, which offers SetTexture(row, texture),
// SetFloat(row, x), SetFloat2(row, x, y), SetVector(row, x, y, z), SetFloat4(row, x, y, z, w),
// SetBool(row, value), ProjectedLight() (whether g_bProjectedLight is on), SetEnvironmentLighting
// (texture, or null to clear) and StandInTexture(StandIn). False, with nothing
// written, when the material names an albedo that is not loaded. `transparency` receives
// g_vTransparencyFloats.
template <class Target>
bool Write(Target& target, const MeshDrawTint* tint, const Material& m, float fade, const ViewState& view,
           float transparency[3]);
} // namespace MaterialBinding

template <class Target>
bool MaterialBinding::Write(Target& target, const MeshDrawTint* tint, const Material& m, float fade,
                            const ViewState& view, float transparency[3])
{
    const MaterialRows& rows = Rows();
    const MaterialOverrides& overrides = *view.overrides;
    const u16 flags = m.GetFlags();
    const u16 slotMask = m.GetTextureSlotMask();
    const bool meshShader = (flags & Material::kFlagShaderMesh) != 0;
    auto setVec3 = [&target](s32 row, const vec3& v) { target.SetVector(row, v.x, v.y, v.z); };
    auto textureOr = [&target](s32 row, const ::Texture* texture, const ::Texture* fallback)
    { target.SetTexture(row, texture ? texture : fallback); };
    // 1
    const float f = (flags & Material::kFlagShaderMeshOrHair) ? fade : 1.0f;
    float n = m.normal1Scale * f;
    float d = m.detailScale * (meshShader ? f : 1.0f);
    const float rim = m.rimLightIntensity * f;
    const float envFade = (slotMask & 0x40) ? 1.0f : f;
    float l1 = m.GetLayerStrengthAt<1>() * ((slotMask & 0x10) ? 1.0f : f);
    float l2 = m.GetLayerStrengthAt<2>() * ((slotMask & 0x20) ? 1.0f : f);
    // 2
    float alpha = m.GetTransparency();
    float incandescence = m.incandescence;
    vec3 diffuse = m.diffuseColor * m.diffuseIntensity;
    vec4 custom1 = m.customVectors[0];
    vec4 custom2 = m.customVectors[1];
    if (tint)
    {
        alpha *= tint->opacity;
        l1 *= tint->layer1;
        l2 *= tint->layer2;
        incandescence += tint->incandescence;
        diffuse = vec3(diffuse.x * tint->colour.x, diffuse.y * tint->colour.y, diffuse.z * tint->colour.z);
        custom1 = custom1 + tint->vectorA;
        custom2 = custom2 + tint->vectorB;
    }
    // 3
    const ::Texture* inst[Material::kSlotCount];
    for (u32 slot = 0; slot < Material::kSlotCount; ++slot)
        inst[slot] = LoadedTexture(m.textures[slot].GetWord());
    if (m.textures[0].IsValid() && !inst[0])
        return false;
    // 4
    if (meshShader)
    {
        n = inst[2] ? n : 0.0f;
        d = inst[3] ? d : 0.0f;
        l1 = inst[4] ? l1 : 0.0f;
        l2 = inst[5] ? l2 : 0.0f;
        l1 = std::max(l1, (flags & Material::kFlagNormal1UseLayerAlpha) ? 0.001f : 0.0f);
    }
    const ::Texture* white = target.StandInTexture(StandIn::White);
    const ::Texture* gray = target.StandInTexture(StandIn::Gray);
    // 5
    textureOr(rows.albedo, inst[0], white);
    textureOr(rows.gloss, inst[1], white);
    textureOr(rows.normal1, inst[2], target.StandInTexture(StandIn::DefaultNormal));
    textureOr(rows.detail, inst[3], gray);
    // 6
    const float tilingDivisor = meshShader ? m.GetTiling(0) : 1.0f;
    target.SetFloat4(rows.tilingVertex, m.GetTiling(0) / tilingDivisor, m.GetTiling(1) / tilingDivisor,
                     m.GetTiling(2) / tilingDivisor, m.detailNormalTiling / tilingDivisor);
    target.SetFloat4(rows.tilingPixel, m.GetTiling(4) / tilingDivisor, m.GetTiling(5) / tilingDivisor,
                     1.0f / tilingDivisor, m.GetTiling(3) / tilingDivisor);
    // 7
    target.SetVector(rows.scaleFloats, n, 0.0f, d);
    target.SetVector(rows.secondUVVertex, m.GetSecondUVFloat(2), 0.0f, m.GetSecondUVFloat(1));
    target.SetFloat2(rows.secondUVPixel, m.GetSecondUVFloat(3), 0.0f);
    target.SetVector(rows.layerSecondUVPixel, m.GetSecondUVFloat(4), m.GetSecondUVFloat(5), 0.0f);
    // 8
    target.SetFloat2(rows.bufferStrengths, m.GetSceneImageStrength(), m.GetLightBloomStrength());
    setVec3(rows.diffuseColor, GammaToLinear(diffuse));
    // 9
    const float s = std::clamp(std::sqrt(std::max(m.GetSpecularAt<0>(), 0.0f)), 0.0f, 1.0f);
    const float i = std::clamp(std::sqrt(std::max(incandescence / 8.0f, 0.0f)), 0.0f, 1.0f);
    const float packed = std::clamp(std::floor(s * 15.999f) * 0.0625f + i * 15.0f / 255.0f, 0.0f, 1.0f);
    target.SetFloat4(rows.specularReflectance, m.GetSpecularAt<0>(), m.GetSpecularAt<1>(), m.GetSpecularAt<2>(),
                     packed);
    // 10
    target.SetFloat4(rows.specularConstants, 0.0f, 0.0f, m.fresnel, 0.0f);
    target.SetFloat4(rows.glossValues, m.gloss[0], m.gloss[1], m.gloss[2], m.gloss[3]);
    // 11
    vec3 envColour;
    const ::Texture* environment = inst[6];
    if (environment)
        envColour = m.environmentMapColor * (m.GetEnvironmentMapIntensity() * envFade);
    else
    {
        envColour = vec3(overrides.environmentColour[0], overrides.environmentColour[1],
                         overrides.environmentColour[2]) *
                    envFade;
        environment = LoadedTexture(overrides.environmentTexture);
        if (!environment)
            environment = target.StandInTexture(StandIn::DefaultEnvironment);
    }
    setVec3(rows.environmentColor, GammaToLinear(envColour));
    target.SetFloat(rows.environmentMaxMip, environment ? float(environment->mipCount) - 2.0f : -2.0f);
    target.SetTexture(rows.environment, environment);
    target.SetEnvironmentLighting(environment && environment->envData ? environment : nullptr);
    // 12
    const float w = m.rimLightWidth * overrides.rimWidth;
    const float k = w >= 0.00001f ? 1.0f / w : 1.0f;
    const vec3 rimColour(m.rimLightColor.x * overrides.rimColour[0], m.rimLightColor.y * overrides.rimColour[1],
                         m.rimLightColor.z * overrides.rimColour[2]);
    setVec3(rows.rimColor, GammaToLinear(rimColour * rim));
    target.SetVector(rows.rimConstants, -(1.0f - w) * k, k, w);
    // 13
    target.SetFloat4(rows.glowColor, 0.0f, 0.0f, 0.0f, incandescence);
    // 14
    const u32 blend = m.GetBlendMode();
    const bool textureAlpha = (m.GetPassMask() & 0x2) != 0;
    transparency[0] = alpha;
    transparency[1] = textureAlpha ? 0.0f : 1.0f;
    transparency[2] = 0.5f;
    target.SetBool(rows.textureAlpha, textureAlpha);
    target.SetBool(rows.binaryAlpha, blend == 2 || blend == 3);
    target.SetBool(rows.maskedBinaryAlpha, blend == 3);
    target.SetBool(rows.doubleSided, (flags & Material::kFlagDoubleSided) != 0);
    // 15
    textureOr(rows.layer1, inst[4], gray);
    textureOr(rows.layer2, inst[5], gray);
    textureOr(rows.layer1Gloss, inst[9], white);
    textureOr(rows.layer2Gloss, inst[10], white);
    // 16
    target.SetVector(rows.layerStrengths, l1, l2, 0.0f);
    target.SetFloat2(rows.layerNormal, (flags & Material::kFlagNormal1UseLayerAlpha) ? 1.0f : 0.0f, 0.0f);
    target.SetVector(rows.layerGlossTiling, m.GetTiling(9), m.GetTiling(10), 0.0f);
    target.SetVector(rows.layerGlossSecondUV, m.GetSecondUVFloat(9), m.GetSecondUVFloat(10), 0.0f);
    target.SetVector(rows.layerBlendMode, m.layerBlend[0] != 0 ? 1.0f : 0.0f, m.layerBlend[1] != 0 ? 1.0f : 0.0f,
                     0.0f);
    target.SetVector(rows.layerMaskedBlendWidth, std::max(m.GetLayerMaskedBlendWidthAt<1>(), 0.00001f),
                     std::max(m.GetLayerMaskedBlendWidthAt<2>(), 0.00001f), 0.0f);
    // 17
    if (flags & Material::kFlagShaderHairOrFur)
    {
        textureOr(rows.ramp1, inst[7], white);
        textureOr(rows.ramp2, inst[8], white);
        target.SetBool(rows.additiveUseSpec, (flags & Material::kFlagAdditiveUseSpec) != 0);
    }
    // 18-19
    const vec3 sun(overrides.sunColour[0], overrides.sunColour[1], overrides.sunColour[2]);
    setVec3(rows.sunDiffuse, GammaToLinear(sun * m.sunlightStrength));
    if (blend == 5 || blend == 7)
        target.SetVector(rows.fogColor, 0.0f, 0.0f, 0.0f);
    else if (blend == 6)
        target.SetVector(rows.fogColor, 1.0f, 1.0f, 1.0f);
    else
        setVec3(rows.fogColor, GammaToLinear(vec3(view.fogColour[0], view.fogColour[1], view.fogColour[2])));
    // 20
    target.SetFloat4(rows.custom[0], custom1.x, custom1.y, custom1.z, custom1.w);
    target.SetFloat4(rows.custom[1], custom2.x, custom2.y, custom2.z, custom2.w);
    for (u32 c = 2; c < 5; ++c)
        target.SetFloat4(rows.custom[c], m.customVectors[c].x, m.customVectors[c].y, m.customVectors[c].z,
                         m.customVectors[c].w);
    // 21-22
    target.SetVector(rows.transparencyFloats, transparency[0], transparency[1], transparency[2]);
    const bool transparent = !(u32(view.passMask) & 0x1) && (alpha < 1.0f || (textureAlpha && blend != 2));
    target.SetBool(rows.transparent, transparent);
    target.SetBool(rows.edgeAlpha, false);
    // 23
    const bool envAllNonZero = envColour.x != 0.0f && envColour.y != 0.0f && envColour.z != 0.0f;
    target.SetBool(rows.multiLayer, incandescence != 0.0f || d != 0.0f || l1 != 0.0f || l2 != 0.0f || envAllNonZero);
    target.SetBool(rows.envMap, envAllNonZero);
    target.SetBool(rows.normalMap, inst[2] != nullptr);
    target.SetBool(rows.forwardLighting, target.ProjectedLight() && transparent);
    return true;
}
