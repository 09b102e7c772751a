#include "render/device_d3d9/ShaderCache.h"

#include "core/Array.h"
#include "core/CriticalSection.h"
#include "core/HashTable.h"
#include "core/Memory.h"
#include "core/String.h"

#include <cstring>
#include <new>

namespace
{
const char* const kBuiltInNames[ShaderCache::kBuiltInCount] = {
    "RenderMesh",
    "RenderLight",
    "RenderLightFalloff",
    "RenderLightFalloffBillboard",
    "RenderStream",
    "RenderPuddle",
    "RenderLightning",
    "RenderLava",
    "RenderLavaNew",
    "RenderSimpleVolumeFog",
    "RenderIce",
    "RenderDistort",
    "RenderGhost",
    "RenderWind",
    "RenderWorkspace",
    "RenderHair",
    "RenderFur",
    "RenderFurNormals",
    "RenderCloak",
    "RenderMultiScroll",
    "RenderVideoScreen",
    "RenderComicBookBorder",
    "RenderOcean",
    "RenderOceanWireframe",
    "RenderOceanSimple",
    "RenderOceanDepth",
    "RenderOceanDepthSimple",
    "RenderOceanColor",
    "RenderOceanColorSimple",
    "CompositeLighting",
    "CompositeLightingTiled",
    "RenderDeferredPointLight",
    "RenderDeferredPointLightNoStencil",
    "RenderPointLightBeams",
    "RenderDeferredProjectedLight",
    "RenderDeferredProjectedLightNoStencil",
    "RenderProjectedLightBeams",
    "RenderDropShadow",
    "RenderDeferredLightStencilFront",
    "RenderDeferredLightStencilBack",
    "RenderDeferredLightStencilFrontStaticOnly",
    "RenderDeferredLightStencilBackStaticOnly",
    "RenderDeferredLightStencil",
    "RenderDeferredLightStencilStaticOnly",
    "RenderDeferredLightHiStencilStaticOnly",
    "RenderDebugTangents",
    "RenderDebugBitangents",
    "RenderDebugTris",
    "RenderDebugTrisTransparent",
    "RenderDebugLines",
    "RenderDebugLinesTransparent",
    "RenderDebugLinesScreen",
    "RenderDebugMesh",
    "RenderDebugWidget",
    "RenderAmbMesh",
    "RenderDecal",
    "RenderDecalSoft",
    "RenderDecalWet",
    "ImageCopy",
    "ImageCopyAdditive",
    "ImageCopyTransform",
    "ImageSpriteCopy",
    "ImageSpriteCopyRotated",
    "ImageDebugTextRender",
    "ImageDebugDepth",
    "ImageDebugDeferredAlbedo",
    "ImageDebugNormals",
    "ImageDebugDeferredSpecularColor",
    "ImageDebugDeferredGloss",
    "ImageDebugDeferredVertexAO",
    "ImageDebugDeferredIncandescence",
    "ImageDebugDeferredCelShading",
    "ImageDebugCopyCubeFace",
    "ImageDownsampleDepth",
    "ImageReloadDepth",
    "ImageReloadDepthAndColor",
    "ImageReloadZCull",
    "ImageAdd",
    "ImageMin",
    "ImageMax",
    "ImageClear",
    "ImageBlend",
    "ImageCubeMapBlend",
    "ImageBoxFilter4",
    "ImageDiamondFilter4",
    "ImageSuperGaussFilter",
    "ImageCelOutline",
    "ImageBlitStencilCopy",
    "ImageVRBlit",
    "ImageMaxToLinear",
    "ImageBoxFilter4ToGamma",
    "FlashUIComposite",
    "ImageDOFDebug",
    "ImageBloomFilterLDR",
    "ImageAddToneMapLDR",
    "ImageAddToneMapLDRColor",
    "ImageDOFCombineLDR",
    "ImageDOFCombineLDRColor",
    "ImageDOFCombineLDRLuminance",
    "ImageDOFCombineLDRColorLuminance",
    "ImageDOFCombineLDRColorNoiseLuminance",
    "ImageFXAAFilter",
    "ImagePolyToneMap",
    "ImagePolyToneMapBloom",
    "ImageBloomFilterMobile",
    "ImageBloomFilterBlurMobile",
    "ImageBloomBlurMobile",
    "ImageBloomBlurWideMobile",
    "ImageBloomBlurTallMobile",
    "ImageShadowGenerateStencil",
    "ImageShadowOverlay",
    "ImageShadowOverlayExp",
    "ImageShadowOverlayLo",
    "ImageShadowOverlayLoExp",
    "ImageShadowOverlayWide",
    "ImageShadowOverlayExpWide",
    "RenderSSAO",
    "RenderSSAODepth",
    "RenderSSAOF16",
    "RenderSSAODepthF16",
    "ImageBilateralFilter",
    "ImageBilateralFilterWide",
    "ImageBilateralUpscale",
    "RenderOcclusionQuery",
    "RenderParticleAdditive",
    "RenderParticleAlpha",
    "RenderParticleAdvanced",
    "RenderParticleNormalAdvanced",
    "RenderRibbonAdvanced",
    "RenderQuadTerrainDynamic",
    "RenderQuadTerrainStatic",
    "RenderQuadTerrainStaticMesh",
    "RenderQuadTerrainDynamicDepth",
    "RenderQuadTerrainStaticDepth",
    "RenderQuadTerrainStaticDepthFade",
    "RenderQuadTerrainStaticMeshDepth",
    "RenderQuadTerrainStaticMeshDepthFade",
    "RenderQuadTerrainDebugDataVis",
    "RenderSkyBox",
    "ImageReloadSky",
    "Bink",
    "BinkAlpha",
    "BinkDegamma",
    "BinkAlphaDegamma",
    "RenderTestTriangle",
    "RenderTestTriangleCB",
    "RenderTestTriangleVB",
    "RenderTestTriangleDB"
};

struct Registry
{
    CriticalSection lock;
    HashTable<String, const ShaderId*> table{MemoryTag::Graphics};
    Array<ShaderId*> made{MemoryTag::Graphics}; // records made at run time, with their copied names
    ShaderId builtIns[ShaderCache::kBuiltInCount];
};

Registry& State()
{
    static Registry s_registry;
    return s_registry;
}

void EnterBuiltIns(Registry& registry)
{
    for (u32 i = 0; i < ShaderCache::kBuiltInCount; ++i)
    {
        registry.builtIns[i] = ShaderId{kBuiltInNames[i], i};
        registry.table.Set(String(kBuiltInNames[i]), &registry.builtIns[i]);
    }
}
} // namespace

namespace ShaderCache
{
void RegisterBuiltIns()
{
    Registry& registry = State();
    ScopedLock lock(registry.lock);
    EnterBuiltIns(registry);
}

void ResetToBuiltIns()
{
    Registry& registry = State();
    ScopedLock lock(registry.lock);
    registry.table.Clear();
    EnterBuiltIns(registry);
}

const ShaderId* Find(const char* name)
{
    if (!name || !*name)
        return nullptr;
    Registry& registry = State();
    ScopedLock lock(registry.lock);
    const ShaderId* const* found = registry.table.FindByText(name);
    return found ? *found : nullptr;
}

const ShaderId* Get(const char* name)
{
    if (!name || !*name)
        return nullptr;
    Registry& registry = State();
    ScopedLock lock(registry.lock);
    if (const ShaderId* const* found = registry.table.FindByText(name))
        return *found;
    const std::size_t length = std::strlen(name) + 1;
    char* copy = static_cast<char*>(Memory::Alloc(sizeof(ShaderId) + length, MemoryTag::Graphics));
    if (!copy)
        return nullptr;
    ShaderId* record = new (copy) ShaderId();
    char* text = copy + sizeof(ShaderId);
    std::memcpy(text, name, length);
    record->name = text;
    record->id = registry.table.Count() + kBuiltInCount;
    registry.table.Set(String(name), record);
    registry.made.Add(record);
    return record;
}

void Shutdown()
{
    Registry& registry = State();
    ScopedLock lock(registry.lock);
    registry.table.Clear();
    for (ShaderId* record : registry.made)
        Memory::Free(record);
    registry.made.Free();
}
} // namespace ShaderCache
