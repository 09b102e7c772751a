#include "core/Frustum.h"
#include "platform/gfx/D3D9Device.h"
#include "render/device_d3d9/EffectState.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/device_d3d9/IndexBuffer.h"
#include "render/device_d3d9/Material.h"
#include "render/device_d3d9/Mesh.h"
#include "render/device_d3d9/RenderContext.h"
#include "render/device_d3d9/SHEnvironment.h"
#include "render/device_d3d9/ShaderCache.h"
#include "render/device_d3d9/ShaderVars.h"
#include "render/device_d3d9/Texture.h"
#include "render/device_d3d9/VertexBuffer.h"
#include "render/device_d3d9/VertexDeclaration.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr u32 kNoMaterialIndex = 0xFFFFFFFFu;
constexpr u32 kRenderStateCull = 1;
constexpr u32 kRenderStateZWrite = 8;
constexpr u32 kRenderStateZFunc = 9;
constexpr float kDecalStep = 0.00001f;

// The rows material binding writes, found by name once (the table never changes).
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

const MaterialRows& MeshRows()
{
    static const MaterialRows rows = [] {
        MaterialRows r;
        auto find = [](const char* name) { return ShaderVars::Find(name); };
        r.skinning = find("g_bSkinning");
        r.celShaded = find("g_bCelShaded");
        r.rigidSkinning = find("g_bRigidSkinning");
        r.foliage = find("g_bFoliage");
        r.depthAsColor = find("g_bDepthAsColor");
        r.albedo = find("g_txAlbedo");
        r.albedoDepth = find("g_txAlbedoDepth");
        r.gloss = find("g_txGloss");
        r.normal1 = find("g_txNormal1");
        r.detail = find("g_txDetail");
        r.layer1 = find("g_txLayer1");
        r.layer2 = find("g_txLayer2");
        r.layer1Gloss = find("g_txLayer1Gloss");
        r.layer2Gloss = find("g_txLayer2Gloss");
        r.ramp1 = find("g_txRamp1");
        r.ramp2 = find("g_txRamp2");
        r.environment = find("g_txEnvironmentCubemap");
        r.tilingVertex = find("g_vMapTilingVertex");
        r.tilingPixel = find("g_vMapTilingPixel");
        r.scaleFloats = find("g_vMapScaleFloats");
        r.secondUVVertex = find("g_vSecondUVVertex");
        r.secondUVPixel = find("g_vSecondUVPixel");
        r.layerSecondUVPixel = find("g_vLayerSecondUVPixel");
        r.bufferStrengths = find("g_vBufferStrengths");
        r.diffuseColor = find("g_vDiffuseColor");
        r.specularReflectance = find("g_vSpecularReflectance");
        r.specularConstants = find("g_vSpecularConstants");
        r.glossValues = find("g_vGloss");
        r.environmentColor = find("g_vEnvironmentMapColor");
        r.environmentMaxMip = find("g_fEnvironmentMapMaxMip");
        r.rimColor = find("g_vRimLightColor");
        r.rimConstants = find("g_vRimLightConstants");
        r.glowColor = find("g_vGlowColor");
        r.textureAlpha = find("g_bTextureAlpha");
        r.binaryAlpha = find("g_bBinaryAlpha");
        r.maskedBinaryAlpha = find("g_bMaskedBlendBinaryAlpha");
        r.doubleSided = find("g_bDoubleSided");
        r.transparent = find("g_bTransparent");
        r.edgeAlpha = find("g_bEdgeAlpha");
        r.layerStrengths = find("g_vLayerStrengths");
        r.layerNormal = find("g_vLayerNormal");
        r.layerGlossTiling = find("g_vLayerGlossTiling");
        r.layerGlossSecondUV = find("g_vLayerGlossSecondUV");
        r.layerBlendMode = find("g_vLayerBlendMode");
        r.layerMaskedBlendWidth = find("g_vLayerMaskedBlendWidth");
        r.additiveUseSpec = find("g_bAdditiveUseSpec");
        r.sunDiffuse = find("g_vSunLightDiffuseColor");
        r.fogColor = find("g_vFogColor");
        const char* const custom[5] = {"g_vCustomVector1", "g_vCustomVector2", "g_vCustomVector3", "g_vCustomVector4",
                                       "g_vCustomVector5"};
        for (u32 i = 0; i < 5; ++i)
            r.custom[i] = find(custom[i]);
        r.transparencyFloats = find("g_vTransparencyFloats");
        r.multiLayer = find("g_bMultiLayer");
        r.envMap = find("g_bEnvMap");
        r.normalMap = find("g_bNormalMap");
        r.forwardLighting = find("g_bForwardLighting");
        r.projectedLight = find("g_bProjectedLight");
        return r;
    }();
    return rows;
}

// A missing row (-1) turns into a row past the table, which every setter ignores.
u32 MeshRow(s32 row)
{
    return u32(row);
}

// The texture a handle names when it is loaded; null for no handle, no row or a placeholder.
const Texture* LoadedTexture(u32 handle)
{
    if (!RsHandleWord::IsValid(handle))
        return nullptr;
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!rows)
        return nullptr;
    ScopedLock lock(rows->GetLock());
    const Rs_Row* row = rows->GetRow(RsHandleWord::ToRow(handle));
    if (!row || !row->HasRealInstance())
        return nullptr;
    const Texture* texture = reinterpret_cast<const Texture*>(row->instance);
    return (texture->flags & kTEXFLAG_Placeholder) ? nullptr : texture;
}

// Each positive channel raised to 2.2; the others 0.
vec3 GammaToLinear(const vec3& colour)
{
    auto channel = [](float c) { return c > 0.0f ? std::pow(c, 2.2f) : 0.0f; };
    return vec3(channel(colour.x), channel(colour.y), channel(colour.z));
}

vec3 Scaled(const vec3& a, const vec3& b)
{
    return vec3(a.x * b.x, a.y * b.y, a.z * b.z);
}

void SetVec3(RenderContext& context, s32 row, const vec3& v)
{
    ShaderVars::SetVector(context, MeshRow(row), v.x, v.y, v.z);
}

void SetVec4(RenderContext& context, s32 row, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    ShaderVars::SetFloatArray(context, MeshRow(row), v, 4);
}

void SetTextureOr(RenderContext& context, s32 row, const Texture* texture, const Texture* fallback)
{
    ShaderVars::SetTexture(context, MeshRow(row), texture ? texture : fallback);
}

bool SlotIsSet(const Material& material, u32 slot)
{
    return material.textures[slot].IsValid();
}

// Cull word of a selector: 1 back faces culled (clockwise), 2 front faces culled, 3 none.
s32 CullWordOf(u32 selector)
{
    return selector == 1 ? 2 : selector == 2 ? 3 : 1;
}

// The palette entries of the subset's joints, when the draw has a palette.
void SetSubsetSkinning(RenderContext& context, const MeshDrawParams& params, const MeshSubset& subset)
{
    if (params.paletteCount == 0 || !params.palette)
        return;
    u16 bones[256];
    const u32 count = std::min(subset.joints.Count(), 256u);
    for (u32 b = 0; b < count; ++b)
        bones[b] = subset.joints[b];
    ShaderVars::SetSkinningMatrices(context, params.palette, params.paletteCount, bones, count);
}

bool MaterialWantsPass(const Material& material, const MeshDrawParams& params, s32 contextMask)
{
    const u32 alternateBits = params.tint ? params.tint->transparencyMask : 0u;
    const u32 passes =
        (material.GetPassMask() & ~alternateBits) | (material.GetAlternatePassMask() & alternateBits);
    return (passes & u32(contextMask)) != 0;
}
} // namespace

void MaterialOverrides::SetDefaults()
{
    for (float& f : sunColour)
        f = 1.0f;
    environmentTexture = RsHandleWord::kNull;
    for (float& f : environmentColour)
        f = 1.0f;
    for (float& f : otherColours)
        f = 1.0f;
    for (float& f : rimColour)
        f = 1.0f;
    rimWidth = 1.0f;
}

const Material* RenderContext::SubsetMaterialOf(const MeshDrawParams& params, u32 index) const
{
    return params.subsetMaterials && index < params.subsetMaterialCount ? params.subsetMaterials[index] : nullptr;
}

s32 RenderContext::MorphFirstVertex(const MeshDrawParams& params, const MeshSubset& subset, u32 index) const
{
    if (!params.morphBuffer || !params.morphRanges || subset.blendShapeTargets.Count() == 0)
        return -1;
    for (u32 i = 0; i < params.morphRangeCount; ++i)
        if (params.morphRanges[i].subset == index)
            return s32(params.morphRanges[i].firstVertex);
    return -1;
}

bool RenderContext::ApplyMaterialAlphaOnly(const Material& material, bool alphaTested, bool masked)
{
    const MaterialRows& rows = MeshRows();
    const u32 diffuseHandle = material.textures[0].GetWord();
    const Texture* diffuse = LoadedTexture(diffuseHandle);
    if (RsHandleWord::IsValid(diffuseHandle) && !diffuse)
        return false;
    ShaderVars::SetBool(*this, MeshRow(rows.binaryAlpha), alphaTested || masked);
    ShaderVars::SetBool(*this, MeshRow(rows.maskedBinaryAlpha), masked);
    ShaderVars::SetBool(*this, MeshRow(rows.textureAlpha), false);
    transparencyFloats[0] = 1.0f;
    transparencyFloats[1] = (material.GetPassMask() & 0x2) ? 0.0f : 1.0f;
    transparencyFloats[2] = 0.5f;
    ShaderVars::SetVector(*this, MeshRow(rows.transparencyFloats), transparencyFloats[0], transparencyFloats[1],
                          transparencyFloats[2]);
    ShaderVars::SetBool(*this, MeshRow(rows.transparent), false);
    if (alphaTested || masked)
    {
        const Texture* albedo = diffuse ? diffuse : m_manager->GetCommonTexture(GraphicsManager::kCommonWhite);
        ShaderVars::SetTexture(*this, MeshRow(rows.albedo), albedo);
        ShaderVars::SetTexture(*this, MeshRow(rows.albedoDepth), albedo);
        SetVec4(*this, rows.tilingVertex, material.GetTiling(0), material.GetTiling(1), material.GetTiling(2),
                material.detailNormalTiling);
    }
    return true;
}

bool RenderContext::BindMaterialForPass(const MeshDrawParams& params, const Material& material, bool full)
{
    if (!full && !m_techniqueValid && !overrideTechnique)
        return ApplyMaterial(params.tint, material, params.fade);
    const u32 blend = material.GetBlendMode();
    if (!ApplyMaterialAlphaOnly(material, blend == 2 || blend == 4, blend == 3))
        return false;
    if (!m_techniqueValid)
        SelectTechnique(overrideTechnique);
    return true;
}

bool RenderContext::ApplyMaterial(const MeshDrawTint* tint, const Material& m, float fade)
{
    const MaterialRows& rows = MeshRows();
    const u16 flags = m.GetFlags();
    const u16 slotMask = m.GetTextureSlotMask();
    const bool meshShader = (flags & Material::kFlagShaderMesh) != 0;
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
        diffuse = Scaled(diffuse, tint->colour);
        custom1 = custom1 + tint->vectorA;
        custom2 = custom2 + tint->vectorB;
    }
    // 3
    const Texture* inst[Material::kSlotCount];
    for (u32 slot = 0; slot < Material::kSlotCount; ++slot)
        inst[slot] = LoadedTexture(m.textures[slot].GetWord());
    if (SlotIsSet(m, 0) && !inst[0])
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
    const Texture* white = m_manager->GetCommonTexture(GraphicsManager::kCommonWhite);
    const Texture* gray = m_manager->GetCommonTexture(GraphicsManager::kCommonGray);
    // 5
    SetTextureOr(*this, rows.albedo, inst[0], white);
    SetTextureOr(*this, rows.gloss, inst[1], white);
    SetTextureOr(*this, rows.normal1, inst[2], m_manager->GetCommonTexture(GraphicsManager::kCommonDefaultNorm));
    SetTextureOr(*this, rows.detail, inst[3], gray);
    // 6
    const float tilingDivisor = meshShader ? m.GetTiling(0) : 1.0f;
    SetVec4(*this, rows.tilingVertex, m.GetTiling(0) / tilingDivisor, m.GetTiling(1) / tilingDivisor,
            m.GetTiling(2) / tilingDivisor, m.detailNormalTiling / tilingDivisor);
    SetVec4(*this, rows.tilingPixel, m.GetTiling(4) / tilingDivisor, m.GetTiling(5) / tilingDivisor,
            1.0f / tilingDivisor, m.GetTiling(3) / tilingDivisor);
    // 7
    ShaderVars::SetVector(*this, MeshRow(rows.scaleFloats), n, 0.0f, d);
    ShaderVars::SetVector(*this, MeshRow(rows.secondUVVertex), m.GetSecondUVFloat(2), 0.0f, m.GetSecondUVFloat(1));
    ShaderVars::SetFloat2(*this, MeshRow(rows.secondUVPixel), m.GetSecondUVFloat(3), 0.0f);
    ShaderVars::SetVector(*this, MeshRow(rows.layerSecondUVPixel), m.GetSecondUVFloat(4), m.GetSecondUVFloat(5), 0.0f);
    // 8
    ShaderVars::SetFloat2(*this, MeshRow(rows.bufferStrengths), m.GetSceneImageStrength(), m.GetLightBloomStrength());
    SetVec3(*this, rows.diffuseColor, GammaToLinear(diffuse));
    // 9
    const float s = std::clamp(std::sqrt(std::max(m.GetSpecularAt<0>(), 0.0f)), 0.0f, 1.0f);
    const float i = std::clamp(std::sqrt(std::max(incandescence / 8.0f, 0.0f)), 0.0f, 1.0f);
    const float packed = std::clamp(std::floor(s * 15.999f) * 0.0625f + i * 15.0f / 255.0f, 0.0f, 1.0f);
    SetVec4(*this, rows.specularReflectance, m.GetSpecularAt<0>(), m.GetSpecularAt<1>(), m.GetSpecularAt<2>(), packed);
    // 10
    SetVec4(*this, rows.specularConstants, 0.0f, 0.0f, m.fresnel, 0.0f);
    SetVec4(*this, rows.glossValues, m.gloss[0], m.gloss[1], m.gloss[2], m.gloss[3]);
    // 11
    vec3 envColour;
    const Texture* environment = inst[6];
    if (environment)
        envColour = m.environmentMapColor * (m.GetEnvironmentMapIntensity() * envFade);
    else
    {
        envColour = vec3(materialOverrides.environmentColour[0], materialOverrides.environmentColour[1],
                         materialOverrides.environmentColour[2]) *
                    envFade;
        environment = LoadedTexture(materialOverrides.environmentTexture);
        if (!environment)
            environment = m_manager->GetCommonTexture(GraphicsManager::kCommonDefaultEnv);
    }
    SetVec3(*this, rows.environmentColor, GammaToLinear(envColour));
    ShaderVars::SetFloat(*this, MeshRow(rows.environmentMaxMip), environment ? float(environment->mipCount) - 2.0f : -2.0f);
    ShaderVars::SetTexture(*this, MeshRow(rows.environment), environment);
    if (environment && environment->envData)
        SHEnvironment::FromStored(environment->envData).SetShaderConstants(*this);
    else
        SHEnvironment::ClearShaderConstants(*this);
    // 12
    const float w = m.rimLightWidth * materialOverrides.rimWidth;
    const float k = w >= 0.00001f ? 1.0f / w : 1.0f;
    const vec3 rimFactors(materialOverrides.rimColour[0], materialOverrides.rimColour[1], materialOverrides.rimColour[2]);
    SetVec3(*this, rows.rimColor, GammaToLinear(Scaled(m.rimLightColor, rimFactors) * rim));
    ShaderVars::SetVector(*this, MeshRow(rows.rimConstants), -(1.0f - w) * k, k, w);
    // 13
    SetVec4(*this, rows.glowColor, 0.0f, 0.0f, 0.0f, incandescence);
    // 14
    const u32 blend = m.GetBlendMode();
    const bool textureAlpha = (m.GetPassMask() & 0x2) != 0;
    transparencyFloats[0] = alpha;
    transparencyFloats[1] = textureAlpha ? 0.0f : 1.0f;
    transparencyFloats[2] = 0.5f;
    ShaderVars::SetBool(*this, MeshRow(rows.textureAlpha), textureAlpha);
    ShaderVars::SetBool(*this, MeshRow(rows.binaryAlpha), blend == 2 || blend == 3);
    ShaderVars::SetBool(*this, MeshRow(rows.maskedBinaryAlpha), blend == 3);
    ShaderVars::SetBool(*this, MeshRow(rows.doubleSided), (flags & Material::kFlagDoubleSided) != 0);
    // 15
    SetTextureOr(*this, rows.layer1, inst[4], gray);
    SetTextureOr(*this, rows.layer2, inst[5], gray);
    SetTextureOr(*this, rows.layer1Gloss, inst[9], white);
    SetTextureOr(*this, rows.layer2Gloss, inst[10], white);
    // 16
    ShaderVars::SetVector(*this, MeshRow(rows.layerStrengths), l1, l2, 0.0f);
    ShaderVars::SetFloat2(*this, MeshRow(rows.layerNormal), (flags & Material::kFlagNormal1UseLayerAlpha) ? 1.0f : 0.0f,
                          0.0f);
    ShaderVars::SetVector(*this, MeshRow(rows.layerGlossTiling), m.GetTiling(9), m.GetTiling(10), 0.0f);
    ShaderVars::SetVector(*this, MeshRow(rows.layerGlossSecondUV), m.GetSecondUVFloat(9), m.GetSecondUVFloat(10), 0.0f);
    ShaderVars::SetVector(*this, MeshRow(rows.layerBlendMode), m.layerBlend[0] != 0 ? 1.0f : 0.0f,
                          m.layerBlend[1] != 0 ? 1.0f : 0.0f, 0.0f);
    ShaderVars::SetVector(*this, MeshRow(rows.layerMaskedBlendWidth),
                          std::max(m.GetLayerMaskedBlendWidthAt<1>(), 0.00001f),
                          std::max(m.GetLayerMaskedBlendWidthAt<2>(), 0.00001f), 0.0f);
    // 17
    if (flags & Material::kFlagShaderHairOrFur)
    {
        SetTextureOr(*this, rows.ramp1, inst[7], white);
        SetTextureOr(*this, rows.ramp2, inst[8], white);
        ShaderVars::SetBool(*this, MeshRow(rows.additiveUseSpec), (flags & Material::kFlagAdditiveUseSpec) != 0);
    }
    // 18-19
    const vec3 sun(materialOverrides.sunColour[0], materialOverrides.sunColour[1], materialOverrides.sunColour[2]);
    SetVec3(*this, rows.sunDiffuse, GammaToLinear(sun * m.sunlightStrength));
    if (blend == 5 || blend == 7)
        ShaderVars::SetVector(*this, MeshRow(rows.fogColor), 0.0f, 0.0f, 0.0f);
    else if (blend == 6)
        ShaderVars::SetVector(*this, MeshRow(rows.fogColor), 1.0f, 1.0f, 1.0f);
    else
        SetVec3(*this, rows.fogColor, GammaToLinear(vec3(fogColour[0], fogColour[1], fogColour[2])));
    // 20
    SetVec4(*this, rows.custom[0], custom1.x, custom1.y, custom1.z, custom1.w);
    SetVec4(*this, rows.custom[1], custom2.x, custom2.y, custom2.z, custom2.w);
    for (u32 c = 2; c < 5; ++c)
        SetVec4(*this, rows.custom[c], m.customVectors[c].x, m.customVectors[c].y, m.customVectors[c].z,
                m.customVectors[c].w);
    // 21-22
    ShaderVars::SetVector(*this, MeshRow(rows.transparencyFloats), transparencyFloats[0], transparencyFloats[1],
                          transparencyFloats[2]);
    const bool transparent = !(u32(passMask) & 0x1) && (alpha < 1.0f || (textureAlpha && blend != 2));
    ShaderVars::SetBool(*this, MeshRow(rows.transparent), transparent);
    ShaderVars::SetBool(*this, MeshRow(rows.edgeAlpha), false);
    // 23
    const bool envAllNonZero = envColour.x != 0.0f && envColour.y != 0.0f && envColour.z != 0.0f;
    ShaderVars::SetBool(*this, MeshRow(rows.multiLayer),
                        incandescence != 0.0f || d != 0.0f || l1 != 0.0f || l2 != 0.0f || envAllNonZero);
    ShaderVars::SetBool(*this, MeshRow(rows.envMap), envAllNonZero);
    ShaderVars::SetBool(*this, MeshRow(rows.normalMap), inst[2] != nullptr);
    bool projected = false;
    if (rows.projectedLight >= 0)
    {
        const EffectVarSlot& slot = m_effects->Slot(u32(rows.projectedLight));
        projected = slot.registers ? slot.registers[0] != 0 : slot.boolValue != 0;
    }
    ShaderVars::SetBool(*this, MeshRow(rows.forwardLighting), projected && transparent);
    // 24
    if (!m_techniqueValid)
        SelectTechnique(overrideTechnique ? overrideTechnique : m.GetShader());
    return true;
}

void RenderContext::DrawSubset(const VertexDeclaration* declaration, const MeshSubset& subset,
                               const MeshDrawParams& params, s32 morphFirstVertex, u32 cullSelector, u32 blendPreset)
{
    const MaterialRows& rows = MeshRows();
    // 1
    const VertexDeclaration* used = declaration ? declaration : subset.vertexDeclaration;
    const VertexBufferDesc* stream0 = subset.vertexStreams.Count() ? subset.vertexStreams[0] : nullptr;
    u32 offset = 0;
    if (morphFirstVertex >= 0 && params.morphBuffer)
    {
        used = m_manager->GetStandardVertexDeclaration(params.morphBuffer->vertexType);
        stream0 = params.morphBuffer;
        offset = u32(morphFirstVertex);
    }
    // 2
    ShaderVars::SetBool(*this, MeshRow(rows.rigidSkinning), subset.rigidSkinning != 0);
    SetSubsetSkinning(*this, params, subset);
    // 3
    BindGeometry(used, stream0, subset.indexBuffer);
    if (offset != 0)
        BindStream(used, 0, stream0, offset);
    // 4
    const float savedBias = m_depthBias;
    if (subset.depthBias != 0)
        SetDepthBias(savedBias + float(subset.depthBias) * kDecalStep);
    const IndexBufferDesc* indices = subset.indexBuffer;
    const u32 kind = indices ? indices->primitiveType : kPRIM_TriangleList;
    if (m_techniqueValid)
    {
        // 5
        DrawIndexedPrimitive(kind, Primitive::CountFromIndices(kind, indices ? indices->count : 0), 0,
                             subset.vertexCount, 0);
    }
    else
    {
        // 6
        ApplyTechnique();
        if (blendPreset != 0)
            SetBlendMode(blendPreset);
        s32* wanted = m_deviceState.wanted;
        if (params.forceDepthWrite && subset.depthBias == 0)
            wanted[kRenderStateZWrite] = 1;
        if (wanted[kRenderStateZFunc] != 3)
        {
            const bool reversedTarget = m_depthTarget && m_depthTarget->format == kTEXFMT_D24FS8;
            wanted[kRenderStateZFunc] = (params.reverseDepth != 0) == reversedTarget ? 4 : 7;
        }
        wanted[kRenderStateCull] = CullWordOf(cullSelector);
        if (params.indexCount != 0)
            DrawIndexedPrimitive(kind, params.indexCount / 3, params.startIndex, subset.vertexCount, 0);
        else
            DrawIndexedPrimitive(kind, Primitive::CountFromIndices(kind, indices ? indices->count : 0), 0,
                                 subset.vertexCount, 0);
        m_techniqueValid = false;
    }
    // 7
    if (m_depthBias != savedBias)
        SetDepthBias(savedBias);
    if (used && used->HasInstanceStream())
        m_deviceState.device->SetStreamSourceFreq(0, 1);
}

void RenderContext::DrawMesh(const Mesh& mesh, const MeshDrawParams& params)
{
    const MaterialRows& rows = MeshRows();
    // 1
    static const mat4 kIdentity;
    SetSubsetTransform(mesh.positionRange.min, mesh.positionRange.max, params.transform ? *params.transform : kIdentity);
    ShaderVars::SetBool(*this, MeshRow(rows.skinning), mesh.maxJoint >= 0 && params.paletteCount != 0);
    // 2
    DeferredSubset deferredInline[32];
    Array<DeferredSubset> deferredMore(MemoryTag::Graphics);
    u32 deferredCount = 0;
    auto defer = [&](const MeshSubset* subset, u32 index) {
        if (deferredCount < 32)
            deferredInline[deferredCount] = DeferredSubset{subset, index};
        else
        {
            if (deferredMore.Count() == 0)
                deferredMore.AppendRange(deferredInline, 32);
            deferredMore.Add(DeferredSubset{subset, index});
        }
        ++deferredCount;
    };
    u32 currentIndex = kNoMaterialIndex;
    const Material* current = nullptr;
    bool currentDecal = false;
    u32 selector = 1;
    u32 blendPreset = 0;
    u32 lightingOffset = params.lightingFirstVertex;
    const Array<MeshSubset*>& subsets = mesh.Subsets();
    for (u32 i = 0; i < subsets.Count(); ++i)
    {
        const MeshSubset& subset = *subsets[i];
        const u32 thisLighting = lightingOffset;
        lightingOffset += subset.vertexCount;
        const bool decal = subset.depthBias != 0;
        // a-b
        if (subset.shadowOnly || decal != (params.decalPass != 0))
            continue;
        if (params.cullFrustum && params.transform &&
            !Frustum::TestSphereTransformed(subset.boundingSphere, *params.transform, params.cullFrustum))
            continue;
        // c-d
        if (subset.materialIndex == currentIndex && decal == currentDecal)
        {
            if (!current)
                continue;
            if (current->GetFlags() & Material::kFlagShaderHair)
            {
                defer(&subset, i);
                continue;
            }
        }
        else
        {
            current = SubsetMaterialOf(params, subset.materialIndex);
            currentIndex = subset.materialIndex;
            currentDecal = decal;
            if (!current || !MaterialWantsPass(*current, params, passMask))
            {
                current = nullptr;
                continue;
            }
            if (current->GetFlags() & Material::kFlagShaderHair)
            {
                defer(&subset, i);
                continue;
            }
            if (m_techniqueValid || overrideTechnique)
            {
                const u32 blend = current->GetBlendMode();
                if (!ApplyMaterialAlphaOnly(*current, blend == 2 || blend == 4, blend == 3))
                {
                    current = nullptr;
                    continue;
                }
                if (!m_techniqueValid)
                    SelectTechnique(overrideTechnique);
            }
            else if (!ApplyMaterial(params.tint, *current, params.fade))
            {
                current = nullptr;
                continue;
            }
            selector = (current->GetFlags() & Material::kFlagDoubleSided) ? 3 : 1;
            if (u32(passMask) & 0x83F)
                blendPreset = current->GetEffectiveBlendMode();
        }
        // e-f
        const s32 morph = MorphFirstVertex(params, subset, i);
        ShaderVars::SetFloat(*this, MeshRow(rows.celShaded), params.celShaded ? 1.0f : 0.0f);
        u32 drawSelector = selector;
        if (params.mirrored && drawSelector != 3)
            drawSelector = drawSelector == 1 ? 2 : 1;
        // g
        const VertexDeclaration* declaration = nullptr;
        if (params.lightingStream)
        {
            declaration = m_manager->GetStandardTwoStreamDeclaration();
            BindStream(declaration, 1, params.lightingStream, thisLighting);
        }
        // h
        DrawSubset(declaration, subset, params, morph, drawSelector, blendPreset);
    }
    // 4
    const VertexDeclaration* twoStream = m_manager->GetStandardTwoStreamDeclaration();
    if (params.lightingStream && twoStream && twoStream->HasInstanceStream())
        m_deviceState.device->SetStreamSourceFreq(1, 1);
    m_deviceState.wanted[kRenderStateCull] = 2;
    // 5
    if (deferredCount != 0)
    {
        const DeferredSubset* list = deferredCount <= 32 ? deferredInline : deferredMore.Data();
        DrawHairDepthPrepass(list, deferredCount, params);
        DrawHairSubsets(list, deferredCount, params);
    }
}

void RenderContext::DrawDeferredSubset(const Material*& current, const Material* material,
                                       const DeferredSubset& deferred, const MeshDrawParams& params, u32 selector,
                                       bool full, bool prepass)
{
    if (prepass && material)
    {
        transparencyFloats[0] = 1.0f;
        transparencyFloats[1] = 1.0f;
        transparencyFloats[2] = material->depthPrepassThreshold;
    }
    if (!material)
        return;
    if (material != current)
    {
        if (!BindMaterialForPass(params, *material, full))
            return;
        current = material;
    }
    DrawSubset(nullptr, *deferred.subset, params, MorphFirstVertex(params, *deferred.subset, deferred.index), selector,
               material->GetEffectiveBlendMode());
}

void RenderContext::DrawHairDepthPrepass(const DeferredSubset* list, u32 count, const MeshDrawParams& params)
{
    if (!hairPrepassColour || !hairPrepassDepth)
        return;
    const MaterialRows& rows = MeshRows();
    Texture* savedColour[4] = {m_colourTargets[0], m_colourTargets[1], m_colourTargets[2], m_colourTargets[3]};
    Texture* savedDepth = m_depthTarget;
    SetRenderTarget(hairPrepassColour, hairPrepassDepth, false);
    const ShaderId* savedOverride = overrideTechnique;
    overrideTechnique = ShaderCache::Get("RenderMesh");
    ShaderVars::SetBool(*this, MeshRow(rows.depthAsColor), true);
    ShaderVars::SetBool(*this, MeshRow(rows.foliage), false);
    const Material* current = nullptr;
    for (u32 i = 0; i < count; ++i)
    {
        const Material* material = SubsetMaterialOf(params, list[i].subset->materialIndex);
        if (material && material->GetBlendMode() == 4 && (material->GetFlags() & Material::kFlagDepthPrepass))
        {
            DrawDeferredSubset(current, material, list[i], params, 1, true, true);
            ShaderVars::SetVector(*this, MeshRow(rows.transparencyFloats), transparencyFloats[0],
                                  transparencyFloats[1], transparencyFloats[2]);
        }
    }
    overrideTechnique = savedOverride;
    ShaderVars::SetBool(*this, MeshRow(rows.depthAsColor), false);
    ShaderVars::SetVector(*this, MeshRow(rows.transparencyFloats), 1.0f, 1.0f, 0.5f);
    SetRenderTargets(savedColour, savedDepth, false);
}

void RenderContext::DrawHairSubsets(const DeferredSubset* list, u32 count, const MeshDrawParams& params)
{
    const Material* current = nullptr;
    for (u32 i = count; i-- > 0;)
    {
        const Material* material = SubsetMaterialOf(params, list[i].subset->materialIndex);
        if (material && (material->GetFlags() & Material::kFlagDoubleSided) &&
            (params.lodIndex < 2 || material->GetBlendMode() < 4))
            DrawDeferredSubset(current, material, list[i], params, 2, false, false);
    }
    for (u32 i = 0; i < count; ++i)
        DrawDeferredSubset(current, SubsetMaterialOf(params, list[i].subset->materialIndex), list[i], params, 1, false,
                           false);
    m_deviceState.wanted[kRenderStateCull] = 2;
}

void RenderContext::DrawMeshDepth(const Mesh& mesh, const MeshDrawParams& params)
{
    const MaterialRows& rows = MeshRows();
    // 1
    static const mat4 kIdentity;
    SetSubsetTransform(mesh.positionRange.min, mesh.positionRange.max, params.transform ? *params.transform : kIdentity);
    ShaderVars::SetBool(*this, MeshRow(rows.skinning), mesh.maxJoint >= 0 && params.paletteCount != 0);
    const float savedBias = m_depthBias;
    u32 currentIndex = kNoMaterialIndex;
    const Material* current = nullptr;
    bool alphaBlended = false;
    u32 selector = 1;
    const MeshSubset* previous = nullptr;
    const Array<MeshSubset*>& subsets = mesh.Subsets();
    for (u32 i = 0; i < subsets.Count(); ++i)
    {
        const MeshSubset& subset = *subsets[i];
        // 2
        if (subset.hiddenFromDepth)
            continue;
        if (params.shadowMode ? (subset.noShadow || subset.depthBias != 0) : subset.shadowOnly != 0)
            continue;
        // 3
        if (subset.materialIndex != currentIndex)
        {
            currentIndex = subset.materialIndex;
            current = nullptr;
            if (params.useMaterials)
            {
                const Material* material = SubsetMaterialOf(params, subset.materialIndex);
                if (!material)
                    continue;
                const u32 alternateBits = params.tint ? params.tint->transparencyMask : 0u;
                const u32 passes = u32(passMask) & ((material->GetPassMask() & ~alternateBits) |
                                                    (material->GetAlternatePassMask() & alternateBits));
                if (passes == 0 || ((u32(passMask) & 0x200) && passes == 0x200))
                    continue;
                m_techniqueValid = false;
                const u32 blend = material->GetBlendMode();
                alphaBlended |= blend == 2 || blend == 3 || blend == 4;
                if (!BindMaterialForPass(params, *material, true))
                    continue;
                current = material;
                selector = (material->GetFlags() & Material::kFlagDoubleSided) ? 3 : 1;
            }
            else
            {
                ShaderVars::SetBool(*this, MeshRow(rows.binaryAlpha), false);
                ShaderVars::SetBool(*this, MeshRow(rows.maskedBinaryAlpha), false);
                ShaderVars::SetBool(*this, MeshRow(rows.textureAlpha), false);
                ShaderVars::SetVector(*this, MeshRow(rows.transparencyFloats), 1.0f, 1.0f, 0.5f);
            }
        }
        else if (params.useMaterials && !current)
            continue;
        // 4
        if (params.cullFrustum && params.transform &&
            !Frustum::TestSphereTransformed(subset.boundingSphere, *params.transform, params.cullFrustum))
            continue;
        const s32 morph = MorphFirstVertex(params, subset, i);
        const VertexDeclaration* used = subset.vertexDeclaration;
        const VertexBufferDesc* stream0 = subset.vertexStreams.Count() ? subset.vertexStreams[0] : nullptr;
        u32 offset = 0;
        if (morph >= 0)
        {
            used = m_manager->GetStandardVertexDeclaration(params.morphBuffer->vertexType);
            stream0 = params.morphBuffer;
            offset = u32(morph);
        }
        BindGeometry(used, stream0, subset.indexBuffer);
        if (offset != 0)
            BindStream(used, 0, stream0, offset);
        SetSubsetSkinning(*this, params, subset);
        // 5
        const bool same = previous && previous->foliage == subset.foliage &&
                          previous->rigidSkinning == subset.rigidSkinning && previous->depthBias == subset.depthBias;
        if (!(m_techniqueValid && same))
        {
            m_techniqueValid = false;
            ShaderVars::SetBool(*this, MeshRow(rows.foliage), subset.foliage != 0);
            ShaderVars::SetBool(*this, MeshRow(rows.rigidSkinning), subset.rigidSkinning != 0);
            SetDepthBias(savedBias + float(subset.depthBias) * kDecalStep);
            ShaderVars::SetFloat(*this, MeshRow(rows.celShaded), params.celShaded ? 1.0f : 0.0f);
            SelectTechnique(overrideTechnique);
            ApplyTechnique();
        }
        previous = &subset;
        // 6
        m_deviceState.wanted[kRenderStateCull] = CullWordOf(selector);
        const IndexBufferDesc* indices = subset.indexBuffer;
        const u32 kind = indices ? indices->primitiveType : kPRIM_TriangleList;
        if (params.indexCount != 0)
            DrawIndexedPrimitive(kind, params.indexCount / 3, params.startIndex, subset.vertexCount, 0);
        else
            DrawIndexedPrimitive(kind, Primitive::CountFromIndices(kind, indices ? indices->count : 0), 0,
                                 subset.vertexCount, 0);
        if (used && used->HasInstanceStream())
            m_deviceState.device->SetStreamSourceFreq(0, 1);
    }
    // 7
    if (selector != 1)
        m_deviceState.wanted[kRenderStateCull] = 2;
    m_techniqueValid = false;
    SetDepthBias(savedBias);
    if (alphaBlended)
        ShaderVars::SetTexture(*this, MeshRow(rows.albedo), m_manager->GetCommonTexture(GraphicsManager::kCommonWhite));
}
