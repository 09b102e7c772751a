#include "render/records/MaterialBinding.h"

#include "core/CriticalSection.h"
#include "render/records/ShaderVars.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"

// Ones are neutral because Write multiplies the sun colour, rim colour and rim width into the
// material's own values: a material width of 0.5 stays 0.5.
void MaterialOverrides::SetDefaults()
{
    for (float& f : sunColour)
        f = 1.0f;
    environmentTexture = RsHandleWord::kNull;
    // Not a factor on the material's colour: Write uses it in place of that colour when slot 6 has
    // no loaded texture.
    for (float& f : environmentColour)
        f = 1.0f;
    for (float& f : otherColours)
        f = 1.0f;
    for (float& f : rimColour)
        f = 1.0f;
    rimWidth = 1.0f;
}

const MaterialRows& MaterialBinding::Rows()
{
    // The lambda runs on the first call only, and the language makes concurrent first calls wait
    // for it. A name not found then keeps its -1 for the rest of the run.
    static const MaterialRows rows = []
    {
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
        // Row i receives customVectors[i] in Write, so the order of the names matters.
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

const ::Texture* MaterialBinding::LoadedTexture(u32 handle)
{
    if (!RsHandleWord::IsValid(handle))
        return nullptr;
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!rows)
        return nullptr;
    // Held while the row and its instance pointer are read, until return.
    ScopedLock lock(rows->GetLock());
    const Rs_Row* row = rows->GetRow(RsHandleWord::ToRow(handle));
    if (!row || !row->HasRealInstance())
        return nullptr;
    const ::Texture* texture = reinterpret_cast<const ::Texture*>(row->instance);
    return (texture->flags & kTEXFLAG_Placeholder) ? nullptr : texture;
}

vec3 MaterialBinding::GammaToLinear(const vec3& colour)
{
    // The test keeps negative bases away from pow, which gives NaN for them with a fractional
    // exponent. Nothing is clamped above: 0.5 becomes about 0.218 and 2.0 about 4.59.
    auto channel = [](float c) { return c > 0.0f ? std::pow(c, 2.2f) : 0.0f; };
    return vec3(channel(colour.x), channel(colour.y), channel(colour.z));
}
