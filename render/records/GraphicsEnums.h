/*
 * Gives fixed numbers to the texture, vertex, material and particle choices that data and scripts
 * refer to by name. The values are written out because some lists have gaps or stand out of
 * numeric order, so a new entry must take an unused number and leave the others as they are. The
 * enums are unscoped, which puts their enumerators straight into the surrounding namespace; the
 * prefixes keep names such as None apart.
 */
#pragma once

#include "core/Types.h"
#include "reflection/GraphicsTypes.h"

// The enumerations the graphics device layer names in data files and scripts. BlendModes lives
// in reflection/GraphicsTypes.h, where reflected data meets it first.

enum TextureGeometry : u32
{
    // Zero is a real geometry, so a zeroed field means a bitmap.
    kTEXGEOM_Bitmap = 0,
    kTEXGEOM_Cubemap = 1,
};

// Values, device formats and sizes: the format table of Texture.
enum TextureFormat : u32
{
    kTEXFMT_8888 = 0,
    kTEXFMT_0888 = 1,
    kTEXFMT_4444 = 2,
    kTEXFMT_1555 = 3,
    kTEXFMT_0555 = 4,
    kTEXFMT_A16B16G16R16 = 5,
    kTEXFMT_A8 = 6,
    kTEXFMT_L8 = 7,
    // Listed out of numeric order: 19 stands between 7 and 8 here, and 10 and 13 come after 22, so
    // look for a free number by value and not by position.
    kTEXFMT_G8R8 = 19,
    kTEXFMT_V16U16 = 8,
    kTEXFMT_L16 = 9,
    kTEXFMT_R16F = 11,
    kTEXFMT_G16R16F = 12,
    kTEXFMT_A16B16G16R16F = 14,
    kTEXFMT_R32F = 15,
    kTEXFMT_A32B32G32R32F = 16,
    kTEXFMT_A2R10G10B10 = 17,
    kTEXFMT_A2B10G10R10F = 18,
    kTEXFMT_D24X8 = 20,
    kTEXFMT_D24S8 = 21,
    kTEXFMT_D24FS8 = 22,
    kTEXFMT_G16R16 = 10,
    kTEXFMT_G32R32F = 13,
    kTEXFMT_L8A8 = 24,
    // The DXT formats from here store blocks of 4 by 4 texels, so sizes round up to whole blocks:
    // a row 10 texels wide takes 3 blocks.
    kTEXFMT_DXT1 = 65,
    kTEXFMT_DXT3 = 66,
    kTEXFMT_DXT5 = 67,
    kTEXFMT_DXN = 68,
    kTEXFMT_DXT5A = 69,
    // These have values of their own, so a test for kTEXFMT_DXT1 or kTEXFMT_DXT5 alone does not
    // match them.
    kTEXFMT_DXT1_SWIZZLE_GGGA = 80,
    kTEXFMT_DXT1_SWIZZLE_111G = 81,
    kTEXFMT_DXT5A_SWIZZLE_111G = 82,
    kTEXFMT_DXN_SWIZZLE_GGGR = 83,
    kTEXFMT_DXT5_xGxR = 84,
    kTEXFMT_ETC1 = 70,
    kTEXFMT_ATC_RGB = 71,
    kTEXFMT_ATC_RGB_A1 = 72,
    kTEXFMT_ATC_RGBA = 73,
    kTEXFMT_PVR_RGB_2BPP = 74,
    kTEXFMT_PVR_RGBA_2BPP = 75,
    kTEXFMT_PVR_RGB_4BPP = 76,
    kTEXFMT_PVR_RGBA_4BPP = 77,
    kTEXFMT_PVR2_RGBA_2BPP = 78,
    kTEXFMT_PVR2_RGBA_4BPP = 79,
};

enum VertexFormatType : s32
{
    // The one value below 0, which is why the type is signed; 0 is a real format, so a zeroed
    // field does not mean none.
    kVERTTYPE_NONE = -1,
    kVERTTYPE_Munge = 0,
    kVERTTYPE_Morph = 1,
    kVERTTYPE_MobileMunge = 2,
    kVERTTYPE_Mesh_Compact = 3,
    kVERTTYPE_Mesh_Expand = 4,
    kVERTTYPE_Skin_Compact = 5,
    kVERTTYPE_Skin_Expand = 6,
    kVERTTYPE_Lighting = 7,
    kVERTTYPE_Ribbon = 8,
    kVERTTYPE_Particle = 9,
    kVERTTYPE_AmbMesh_Compact = 10,
    kVERTTYPE_AmbMesh_Expand = 11,
    kVERTTYPE_QuadTerrain = 12,
    kVERTTYPE_QuadTerrain_Compact = 13,
    kVERTTYPE_Fur = 14,
    kVERTTYPE_MobileMesh_Compact = 15,
    kVERTTYPE_MobileSkin_Compact = 16,
    kVERTTYPE_MobileBatched_Compact = 17,
    kVERTTYPE_Position2D = 18,
    kVERTTYPE_Position3D = 19,
    kVERTTYPE_Position4D = 20,
    kVERTTYPE_DebugLine = 21,
    kVERTTYPE_DebugText = 22,
    kVERTTYPE_DebugTri = 23,
    kVERTTYPE_DebugWidget = 24,
    kVERTTYPE_Utility = 25,
    kVERTTYPE_MemExport = 26,
    kVERTTYPE_FourByte = 27,
    kVERTTYPE_Scaleform_Strip = 28,
    kVERTTYPE_Scaleform_Glyph = 29,
    kVERTTYPE_Scaleform_XY16iC32 = 30,
    kVERTTYPE_Scaleform_XY16iCF32 = 31,
    // The formats run from 0 to 32 without a gap, so a table indexed by them needs 33 entries and
    // a check for -1 first.
    kVERTTYPE_Bink = 32,
};

enum LayerBlendMode : u32
{
    // Material holds one of these for each of its two layers, under Layer1Blend and Layer2Blend.
    kLBM_AlphaDecal = 0,
    kLBM_MaskedBlend = 1,
};

namespace ShaderVars
{
enum MaterialDebugType : s32
{
    kMDT_None = 0,
    kMDT_Wireframe = 1,
    kMDT_NoAlbedo = 2,
    kMDT_NoGloss = 3,
    kMDT_NoLayers = 4,
    kMDT_NoNormal1Tex = 5,
    // 6 is skipped, as are 9, 10, 19 to 49 and others further down, so the values cannot serve as
    // a dense index.
    kMDT_NoDetail = 7,
    kMDT_NoOcclusion = 8,
    kMDT_NoDiffuse = 11,
    kMDT_NoSpecular = 12,
    kMDT_NoEnvMap = 13,
    kMDT_NoRimLight = 14,
    kMDT_NoFresnel = 15,
    kMDT_Grid = 16,
    kMDT_Mip = 17,
    kMDT_MipUsage = 18,
    kMDT_SubsetColor = 50,
    kMDT_LODColor = 51,
    kMDT_VShaderCycles = 52,
    kMDT_PShaderCycles = 53,
    kMDT_ShadowCaster = 54,
    kMDT_ShaderLOD = 55,
    kMDT_TerrainMtrlCount = 56,
    kMDT_AmbmeshFadeDebug = 57,
    kMDT_TintDecal = 58,
    kMDT_TintDetail = 59,
    kMDT_TintEnvMap = 60,
    kMDT_TintGlow = 61,
    kMDT_TintLayer1 = 62,
    kMDT_TintLayer2 = 63,
    kMDT_TintNormal1 = 65,
    kMDT_TintSpecular = 67,
    kMDT_DebugColor = 100,
    kMDT_Xray = 101,
    kMDT_Normals = 102,
    kMDT_BumpedNormals = 103,
    kMDT_Tangents = 104,
    kMDT_FrameMirroring = 105,
    kMDT_VertexColor1 = 106,
    kMDT_VertexColor2 = 107,
    kMDT_Albedo = 108,
    kMDT_Gloss = 109,
    kMDT_Incandescence = 111,
    kMDT_Normal1Tex = 112,
    kMDT_Detail = 114,
    kMDT_Transparency = 115,
    kMDT_Layer1 = 116,
    kMDT_Layer2 = 117,
    kMDT_Layer1Blend = 119,
    kMDT_Layer2Blend = 120,
    kMDT_DepthTexture = 122,
    kMDT_AmbOcc = 123,
    kMDT_ShadowMap = 124,
    kMDT_SSAO = 125,
    kMDT_TexCoords1 = 126,
    kMDT_TexCoords2 = 127,
};

enum ParticleBillboardOrientation : s32
{
    BILLBOARDORIENTATION_None = 0,
    BILLBOARDORIENTATION_CameraFacing = 1,
    BILLBOARDORIENTATION_Velocity = 2,
    BILLBOARDORIENTATION_ProportionalVelocity = 3,
    BILLBOARDORIENTATION_FixedAxis = 4,
    BILLBOARDORIENTATION_FixedVerticalAxis = 5,
    BILLBOARDORIENTATION_VelocityFixedAxis = 6,
    BILLBOARDORIENTATION_Radial = 7,
    BILLBOARDORIENTATION_FreeRotate = 8,
};

enum ParticleRibbonOrientation : s32
{
    // No entry stands for none here, so a zeroed field picks EmitterUp.
    RIBBONORIENTATION_EmitterUp = 0,
    RIBBONORIENTATION_View = 1,
};

enum ParticleLightingNormal : s32
{
    LIGHTINGNORMAL_None = 0,
    LIGHTINGNORMAL_Facing = 1,
    LIGHTINGNORMAL_CenterToVert = 2,
    LIGHTINGNORMAL_Velocity = 3,
};

enum ParticleLightingModel : s32
{
    LIGHTINGMODEL_None = 0,
    LIGHTINGMODEL_Ambient = 1,
    LIGHTINGMODEL_Standard = 2,
    LIGHTINGMODEL_TopDownMix = 3,
    LIGHTINGMODEL_Toon = 4,
};

enum ParticleAnimationType : s32
{
    ANIMATION_None = 0,
    ANIMATION_Looping = 1,
    ANIMATION_AlphaRamp = 2,
    // The two looping kinds are 1 and 3 with AlphaRamp between them, so a range test cannot pick
    // them out.
    ANIMATION_LoopingNoBlend = 3,
};

enum ParticleUVDisplacementType : s32
{
    UVDISPLACEMENT_None = 0,
    UVDISPLACEMENT_ScreenSpaceNormalMap = 1,
    UVDISPLACEMENT_ParticleSpaceNormalMap = 2,
};
} // namespace ShaderVars

// Enters every enumeration above, and BlendModes, into the enumeration registry, in a fixed
// order. Called once by the application's type registration, before any data is read.
void RegisterGraphicsEnums();
