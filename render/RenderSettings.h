#pragma once

#include "core/Matrix.h"
#include "core/Types.h"
#include "core/Vector.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"

class Texture;

// The small parameter records that set the look of a scene. The scene graph holds the current
// values; every frame carries copies that the passes read. FogSettings, PostSettings and
// PerfSettings are reflected, so weather data and settings modifiers can name their attributes.

struct FogSettings : Object
{
    QUILL_RECORD(FogSettings)
public:
    vec3 FogColor{1.0f, 1.0f, 1.0f};
    float FogDensity = 0.0f;
    float FogHeightMinDensity = 0.0f;
    float FogBrightness = 1.0f;
    Range<float> FogRange{500.0f, 1000.0f};
    Range<float> FogHeightFade{500.0f, 600.0f};

    static void DeclareAttributes(AttributeArray& list);
};

struct PostSettings : Object
{
    QUILL_RECORD(PostSettings)
public:
    PostSettings() = default;
    // The accumulator of a blend: every number 0 and every flag false, except the bloom range
    // and strength, which keep their defaults; textures stay none.
    static PostSettings Accumulator();

    float Exposure = 1.0f;
    float WhitePoint = 1.0f;
    vec2 BloomRangeDelta{0.95f, 10.0f};
    float BloomStrengthDelta = 0.75f;
    vec4 BloomColorMask{1.0f, 1.0f, 1.0f, 1.0f};
    float Saturation = 0.0f;
    float Brightness = 0.0f;
    float Contrast = 1.0f;
    float SkyStrengthMultiplier = 1.0f;
    float SunStrengthMultiplier = 1.0f;
    float SHStrengthMultiplier = 1.0f;
    vec3 PostColor{1.0f, 1.0f, 1.0f};
    float PostIntensity = 1.0f;
    float RadialBlurRadius = 0.0f;
    float RadialBlurStretch = 0.0f;
    float LensReflectionStrength = 0.055f;
    float FilmicShoulderStrength = 0.22f;
    float FilmicLinearStrength = 0.3f;
    float FilmicLinearAngle = 0.1f;
    float FilmicToeStrength = 0.2f;
    float FilmicToeNumerator = 0.01f;
    float FilmicToeDenominator = 0.3f;
    float FilmicWhitePoint = 1.0f;
    float DOFBlurMultiplier = 1.0f;
    vec2 DOFPlaneOffsets{0.0f, 0.0f};
    float DOFFocusRangeOffset = 0.0f;
    RsRef<Texture> PostVignetteTexture;
    RsRef<Texture> ColorGradingTexture;
    RsRef<Texture> secondGradingTexture; // carried by blends, not reflected
    // The blend weights of ColorGradingTexture and secondGradingTexture, carried by blends.
    float gradingWeights[2] = {1.0f, 0.0f};
    RsRef<Texture> PostNoiseTexture;
    vec2 PostNoiseTiling{7.623f, 4.123f};
    float PostNoiseIntensity = 0.0f;
    vec3 CelOutlineColor{0.0f, 0.0f, 0.0f};
    float CelOutlineMaterialStrength = 0.0f;
    float CelOutlineNormalStrength = 0.0f;
    vec2 CelOutlineCosineRange{0.2f, 0.6f};
    vec2 CelOutlineDepthRange{1000.0f, 2000.0f};
    bool OnlyDrawCelShaded = false;
    float WizardAbilityIntensity = 0.0f;

    static void DeclareAttributes(AttributeArray& list);
};

struct PerfSettings : Object
{
    QUILL_RECORD(PerfSettings)
public:
    float DetailCullingScale = 1.0f;
    float ShaderLODScale = 1.0f;
    float ShadowRangeScale = 1.0f;
    float AmbMeshDensityScale = 1.0f;

    static void DeclareAttributes(AttributeArray& list);
};

// The depth-of-field lens of a frame: near, far and focus planes, blur scale, focused range,
// near and far circles of confusion, and four values carried with the record.
struct LensSettings
{
    float nearPlane = 2.5f;
    float farPlane = 450.0f;
    float focusPlane = 8.0f;
    float blurScale = 0.5f;
    float focusedRange = 1.5f;
    float nearCoC = 2.2f;
    float farCoC = 2.2f;
    float carried[4] = {13.0f, 1.001f, 0.004f, 0.005f};
};

// 144 switch bytes addressed by index; the groups at 36, 40 and 68 are read as 32-bit integers.
struct FrameSwitches
{
    enum : u32
    {
        kRenderWorld = 0,
        kAmbientMeshes = 5,
        kUILayer = 7,
        kDeformationBuffer = 9,
        kReducedScene = 11,
        kFog = 12,
        kShadowsOff = 15,
        kSkipOccluders = 22,
        kSkipIncluders = 23,
        kCelOutline = 33,
        kScreenSpaceReflections = 35,
        kParticleLimit = 68,
        kStaticMeshLights = 75,
        kTiledLighting = 77,
        kTileSize = 80, // pixels of a tiled-lighting tile's edge (one byte)
        kPointLights = 85,
        kProjectedLights = 86,
        kOcean = 89,
        kOceanFarRows = 91,
        kPostProcessing = 92,
        kBloom = 93,
        kBloomList = 94,
        kShowBloom = 96, // the composite shows the bloom image
        kShowAlpha = 97, // the composite shows the bloom image's alpha
        kCameraLens = 98,
        kFocalPlanes = 99,
        kFXAA = 100,
        kColourGrading = 102,
        kFocalDebug = 103,      // the depth of field's debug view, whatever the focal planes
        kFocalPlaneDebug = 104, // the same while the focal planes are off
        kOnlyCelShaded = 107,
        kParticles = 133,
        kCount = 144,
    };

    FrameSwitches();
    s32 GetInt(u32 index) const;
    void SetInt(u32 index, s32 value);

    u8 bytes[kCount];
};

// The render switches and scales of the scene graph. The two arrays of the record are not
// carried: nothing fills them.
struct RenderOptions
{
    u8 sceneSwitch = 1;
    u8 finalSwitch = 1;
    u8 terrainSwitch = 0;
    u8 ambientMeshSwitch = 1;
    u8 skySwitch = 1;
    u8 lateSkySwitch = 0;
    u8 frameReplacement = 0;
    // Element i belongs to the render layer of simulation world i; the first is also the
    // ambient-and-ocean switch and the last the terrain update switch.
    u8 renderLayers[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    u8 depthPrePass = 1;
    u8 outputOff = 0;
    u8 screenshotIncludesHud = 0;
    u8 switches[25] = {};
    u8 switchA = 1;
    u8 detailCulling = 1;
    s32 maximumDetailMode = 0;
    float cullingScale[14] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    u8 meshLod[14] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    u8 switchB = 1;
    s32 renderMode = 1;
    float value = 10.0f;
    vec4 colour{0.0f, 0.0f, 0.0f, 1.0f};
    float gamma = 0.0f;
    mat4 matrix;
    s32 intValue = 0;
    float scaleSet1[4] = {1, 1, 1, 1};
    float scaleSet2[4] = {1, 1, 1, 1};
    u8 cameraCut = 0;
    u8 interpolationAllowed = 0;

    u8 AmbientAndOcean() const { return renderLayers[0]; }
};

// The sun's shadows: the cascade atlas (one map wide, atlasMapCount maps tall), the cascades drawn
// into it and their far distances, and the ambient-occlusion and drop-shadow switches.
struct ShadowSettings
{
    u32 atlasMapSize = 1024;
    u32 atlasMapCount = 3;
    u32 cascadeCount = 3;
    u8 shadows = 1;
    u8 carried[2] = {0, 0};
    // Cascades snapped to whole texels, so that a moving camera does not make their edges crawl.
    u8 stableCascades = 0;
    // Either one selects the filtered-shadow condition (a smaller depth bias, exponential depth).
    u8 filteredShadows[2] = {0, 0};
    u8 carriedSwitch = 0;
    u8 ambientOcclusion = 1;
    u8 halfFloatOcclusion = 0;
    u8 dropShadows = 1;
    float splits[4] = {10.0f, 40.0f, 80.0f, 90.0f};
};

// The lighting part of the weather, blended by the climate and copied into each frame. Texture
// fields are texture resource handles (-16: none). Members without a named role are carried.
struct WeatherLighting
{
    static constexpr s32 kNoTexture = -16;

    // Four textures blended by weight: weight 0, then weights 1 to 3.
    struct WeightedTextures
    {
        s32 handles[4] = {kNoTexture, kNoTexture, kNoTexture, kNoTexture};
        float weight0 = 1.0f;
        vec3 weights{0.0f, 0.0f, 0.0f};
    };

    // The accumulator of a blend: every number 0 and every texture none, except the sun direction,
    // the vector after it and the sun reference vector, which keep their defaults.
    static WeatherLighting Zero();

    u8 enabled = 0; // the sky pass runs only when set
    vec3 colour{1.0f, 1.0f, 1.0f};
    float intensity = 1.0f;
    vec3 skyColor{1.0f, 2.0f, 3.0f};
    float skyIntensity = 0.5f;
    vec3 groundColor{4.0f, 5.0f, 6.0f};
    float groundIntensity = 0.35f;
    WeightedTextures environmentMaps;
    vec3 environmentMapColor{1.0f, 1.0f, 1.0f};
    float environmentMapIntensity = 1.0f;
    float environmentMapShadowFactor = 1.0f;
    vec3 averageEnvironmentColor{1.0f, 1.0f, 1.0f};
    float averageEnvironmentIntensity = 1.0f;
    vec3 averageLightColor{1.0f, 1.0f, 1.0f};
    float averageLightIntensity = 1.0f;
    vec3 rimLightColor{1.0f, 1.0f, 1.0f};
    float rimLightIntensity = 0.0f;
    float rimLightWidth = 1.0f;
    float rimLightShadowFactor = 0.5f;
    s32 rampLightTexture = kNoTexture;
    vec3 rampLightColor{1.0f, 1.0f, 1.0f};
    vec3 rampLightDirection{0.0f, 0.0f, 0.0f};
    float carried[6] = {0.0f, 0.3f, 0.8f, 0.0f, 0.15f, 0.4f};
    vec3 skyColorZenith{1.0f, 1.0f, 1.0f};
    float skyIntensityZenith = 1.0f;
    vec3 skyColorHorizon{1.0f, 1.0f, 1.0f};
    float skyIntensityHorizon = 1.0f;
    float skyBoxFogAmount = 1.0f;
    float skyDitherScale = 0.0f;
    float skyDitherStrength = 0.0f;
    float lightMultiplier = 1.0f; // scales the sun colour, the fog colour and the sky constants
    float sunAngle = 1.0f;        // degrees; the last rotation of the sun matrix
    float sunVisualsAngle = 1.0f; // the same for the drawn sun
    float sunDeclination = 30.0f;
    float sunRotation = -90.0f;
    WeightedTextures sunTextures;
    vec3 sunColor{1.0f, 1.0f, 1.0f};
    float sunIntensity = 1.0f;
    float afterSunIntensity = 1.0f;
    float skyVertexFactor = 1.0f;
    float horizonFogAngle = 0.0f;
    vec3 shadowColor{0.0f, 0.0f, 0.0f};
    vec3 sunDirection{0.0f, -1.0f, 0.0f};
    vec3 afterSun{0.0f, 0.0f, 0.0f};
    vec3 sunReference{0.0f, 1.0f, 0.0f};
    float ssaoStrength = 0.5f;
    float ssaoDiskSize = 0.35f;
    float ssaoNoiseFrequency = 16.0f;
    float terrainAOStrength = 0.6f;
    vec3 windDirection{0.0f, 0.0f, 1.0f};
    float windYawRandomScale = 0.0f;
    float windPitchRandomScale = 0.0f;
    float windDirectionRandomRate = 1.0f;
    float windStrength = 0.0f;
    float windStrengthRandomScale = 0.0f;
    float windStrengthRandomRate = 1.0f;
};
