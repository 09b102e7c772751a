#pragma once

#include "core/Array.h"
#include "core/Name.h"
#include "core/Quat.h"
#include "core/Vector.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"
#include "render/RenderSettings.h"

class Effect;
class OceanData;
class Texture;

// A light colour and its intensity.
struct RSALight : Object
{
    QUILL_RECORD(RSALight)
public:
    vec3 Color{1.0f, 1.0f, 1.0f};
    float Intensity = 1.0f;

    static void DeclareAttributes(AttributeArray& list);
};

// The sky and ground colours of the ambient light.
struct HemisphereLight : Object
{
    QUILL_RECORD(HemisphereLight)
public:
    vec3 SkyColor{1.0f, 2.0f, 3.0f};
    float SkyIntensity = 0.5f;
    vec3 GroundColor{4.0f, 5.0f, 6.0f};
    float GroundIntensity = 0.35f;

    static void DeclareAttributes(AttributeArray& list);
};

// An effect fired at a fixed place of the world, at random intervals, while its weather is active.
struct WSWeatherEffect : Object
{
    QUILL_RECORD(WSWeatherEffect)
public:
    RsRef<Effect> Effect_;
    Range<float> TriggerInterval{0.0f, 0.0f};
    vec3 Position{0.0f, 0.0f, 0.0f};
    Euler Orientation{0.0f, 0.0f, 0.0f}; // degrees
    Color Color_{1.0f, 1.0f, 1.0f, 1.0f};

    static void DeclareAttributes(AttributeArray& list);
};

// One complete set of environment parameters, as climates choose them and the climate runtime
// blends them. The fog, post-processing and performance records are the scene graph's own, so
// a blend writes them member for member. Attributes naming a field of one of those records are
// read but never written: the record is written whole.
struct Weather : Object
{
    QUILL_RECORD(Weather)
public:
    // The sky, sun, environment, rim, shadow, ambient occlusion and wind values.
    struct Lighting
    {
        RsRef<Texture> environmentMap;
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
        vec3 skyColorZenith{1.0f, 1.0f, 1.0f};
        float skyIntensityZenith = 1.0f;
        vec3 skyColorHorizon{1.0f, 1.0f, 1.0f};
        float skyIntensityHorizon = 1.0f;
        float skyBoxFogAmount = 1.0f;
        float skyDitherScale = 0.0f;
        float skyDitherStrength = 0.0f;
        float sunDeclination = 30.0f; // degrees
        float sunRotation = -90.0f;   // degrees
        RsRef<Texture> sunTexture;
        vec3 sunColor{1.0f, 1.0f, 1.0f};
        float sunIntensity = 1.0f;
        float sunScaleReciprocal = 1.0f; // the "SunScale" attribute is 1 / this
        float horizonFogAngle = 0.0f;
        vec3 shadowColor{0.0f, 0.0f, 0.0f};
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

    Weather();

    RSALight SunLight;

    RsRef<Texture> RampLightTexture;
    vec3 RampLightColor{1.0f, 1.0f, 1.0f};
    float RampLightIntensity = 1.0f;
    vec3 RampLightDirection{0.0f, 0.0f, 0.0f};
    vec3 LocalLightCelThreshold{0.0f, 0.3f, 0.8f};
    vec3 LocalLightCelIntensity{0.0f, 0.15f, 0.4f};

    FogSettings Fog;
    Lighting Light;
    PostSettings Post;
    PerfSettings Perf;
    HemisphereLight Hemisphere;

    RsRef<Effect> SolarEffect;
    float SolarEffectDistance = 1.0f;
    Color SolarEffectColor{1.0f, 1.0f, 1.0f, 1.0f};
    RsRef<Effect> LunarEffect;
    float LunarEffectDistance = 1.0f;
    Color LunarEffectColor{1.0f, 1.0f, 1.0f, 1.0f};
    RsRef<Effect> SkyEffect;
    Color SkyEffectColor{1.0f, 1.0f, 1.0f, 1.0f};
    RsRef<Effect> PrecipitationEffect;
    Color PrecipitationEffectColor{1.0f, 1.0f, 1.0f, 1.0f};
    float PrecipitationEffectVelocityScale = 0.0f;
    bool SnapPrecipitationToGround = false;
    RsRef<Effect> RandomEffect;
    Range<float> RandomEffectDistance{0.0f, 0.0f};
    Range<float> RandomEffectInterval{0.0f, 0.0f};
    Color RandomEffectColor{1.0f, 1.0f, 1.0f, 1.0f};

    Array<WSWeatherEffect> WorldSpaceEffects{MemoryTag::Container};
    RsRef<OceanData> OceanData_;
    Array<Name> Tags{MemoryTag::Container};

    // The sun's scale; stored as 1 / max(scale, 0.001).
    float GetSunScale() const { return 1.0f / Light.sunScaleReciprocal; }
    void SetSunScale(const float& scale);

    static void DeclareAttributes(AttributeArray& list);
    // The "Weather" resource type, before the resource system starts.
    static void RegisterResourceType();
};
