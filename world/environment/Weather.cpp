/*
 * Ties the members of a weather and its nested records to the attribute names that resource data
 * uses, and registers the weather as a resource type. Each record has a function that fills an
 * attribute list with name, type and member position, and the record definition after it passes
 * that function to the reflection system. RegisterResourceType then gives the registry the
 * weather's attribute getter, writer and reader, along with a descriptor that points at the
 * manager defined here. Most values go straight to their member; the sun's scale passes through a
 * setter because it is stored as a reciprocal.
 */
#include "world/environment/Weather.h"

#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "world/WorldAttributes.h"

#include <algorithm>

// Expects an AttributeArray called list in the calling function. The member may be a path such as
// Fog.FogDensity, whose position is then counted from the start of the outer class. The expression
// yields the new attribute, which the alias macro needs in order to clear its written flag.
#define QUILL_WEATHER_FIELD(Class, Type, text, member) AddWorldAttribute<Type>(list, text, QUILL_MEMBER_POSITION(Class, member))
// Names a field of a nested record: read at the top level, never written there.
#define QUILL_WEATHER_ALIAS(Type, text, member) QUILL_WEATHER_FIELD(Weather, Type, text, member)->ClearFlags(kAttrWritten)

// A weather holds this pair under the one name SunLight, so Color and Intensity are names inside
// that record and do not collide with the weather's own colours.
void RSALight::DeclareAttributes(AttributeArray& list)
{
    QUILL_WEATHER_FIELD(RSALight, vec3, "Color", Color);
    QUILL_WEATHER_FIELD(RSALight, float, "Intensity", Intensity);
}
// Completes the QUILL_RECORD declaration in the struct. Reflection knows the record by what the
// function passed here declares, so a member left out of it is neither read nor written.
QUILL_RECORD_DEFINE(RSALight, &RSALight::DeclareAttributes)

void HemisphereLight::DeclareAttributes(AttributeArray& list)
{
    // The text is the name in the data and is independent of the member's spelling: a member can
    // be renamed freely, but a changed text no longer matches existing data.
    QUILL_WEATHER_FIELD(HemisphereLight, vec3, "SkyColor", SkyColor);
    QUILL_WEATHER_FIELD(HemisphereLight, float, "SkyIntensity", SkyIntensity);
    QUILL_WEATHER_FIELD(HemisphereLight, vec3, "GroundColor", GroundColor);
    QUILL_WEATHER_FIELD(HemisphereLight, float, "GroundIntensity", GroundIntensity);
}
QUILL_RECORD_DEFINE(HemisphereLight, &HemisphereLight::DeclareAttributes)

void WSWeatherEffect::DeclareAttributes(AttributeArray& list)
{
    using FloatRange = Range<float>;
    // The member ends in an underscore because the struct also uses the type Effect, and a member
    // of the same name would clash with it. The data name has no underscore; Color_ below follows
    // the same pattern.
    QUILL_WEATHER_FIELD(WSWeatherEffect, RsRef<Effect>, "Effect", Effect_);
    QUILL_WEATHER_FIELD(WSWeatherEffect, FloatRange, "TriggerInterval", TriggerInterval);
    QUILL_WEATHER_FIELD(WSWeatherEffect, vec3, "Position", Position);
    // Declared as plain Euler degrees with no conversion on the way in, so code that places the
    // effect has to convert where it needs radians or a quaternion.
    QUILL_WEATHER_FIELD(WSWeatherEffect, Euler, "Orientation", Orientation);
    QUILL_WEATHER_FIELD(WSWeatherEffect, Color, "Color", Color_);
}
QUILL_RECORD_DEFINE(WSWeatherEffect, &WSWeatherEffect::DeclareAttributes)

Weather::Weather()
{
    // A weather's post-processing starts without bloom offsets (the scene's record has some).
    Post.BloomRangeDelta = vec2(0.0f, 0.0f);
    // The initialisers of Post have already run when this body starts, so these assignments win
    // over the record's own defaults. Values read from data come later and replace them in turn.
    Post.BloomStrengthDelta = 0.0f;
}

// Reached from data through the SunScale accessor declared below, as well as by direct calls.
void Weather::SetSunScale(const float& scale)
{
    // The floor keeps the division finite for a zero or negative scale. A scale of 2 stores 0.5
    // and reads back as 2; a scale of 0 stores 1000 and reads back as 0.001, not 0.
    Light.sunScaleReciprocal = 1.0f / std::max(scale, 0.001f);
}

// A new member of Weather or of its Lighting needs a line here before data can reach it. A new
// member of the fog, post or performance record belongs in that record's own attributes, and needs
// an alias here only if data also names it at the top level.
void Weather::DeclareAttributes(AttributeArray& list)
{
    using TextureRef = RsRef<Texture>;
    using EffectRef = RsRef<Effect>;
    using FloatRange = Range<float>;
    using EffectList = Array<WSWeatherEffect>;
    using NameList = Array<Name>;

    QUILL_WEATHER_FIELD(Weather, RSALight, "SunLight", SunLight);
    QUILL_WEATHER_FIELD(Weather, TextureRef, "RampLightTexture", RampLightTexture);
    QUILL_WEATHER_FIELD(Weather, vec3, "RampLightColor", RampLightColor);
    QUILL_WEATHER_FIELD(Weather, float, "RampLightIntensity", RampLightIntensity);
    QUILL_WEATHER_FIELD(Weather, vec3, "RampLightDirection", RampLightDirection);
    QUILL_WEATHER_FIELD(Weather, vec3, "LocalLightCelThreshold", LocalLightCelThreshold);
    QUILL_WEATHER_FIELD(Weather, vec3, "LocalLightCelIntensity", LocalLightCelIntensity);

    // The whole record is one attribute, and this is the one that gets written. The aliases after
    // it point into the same memory, so both spellings set the same member.
    QUILL_WEATHER_FIELD(Weather, FogSettings, "FogSettings", Fog);
    // For example, a top-level FogDensity lands in Fog.FogDensity, and when the weather is written
    // again the value appears only inside FogSettings.
    QUILL_WEATHER_ALIAS(vec3, "FogColor", Fog.FogColor);
    QUILL_WEATHER_ALIAS(float, "FogDensity", Fog.FogDensity);
    QUILL_WEATHER_ALIAS(float, "FogHeightMinDensity", Fog.FogHeightMinDensity);
    QUILL_WEATHER_ALIAS(float, "FogBrightness", Fog.FogBrightness);
    QUILL_WEATHER_ALIAS(FloatRange, "FogRange", Fog.FogRange);
    QUILL_WEATHER_ALIAS(FloatRange, "FogHeightFade", Fog.FogHeightFade);

    // Lighting is a plain struct without attributes of its own, unlike the fog record, so its
    // members are declared one by one as top-level names of the weather. They are ordinary fields,
    // not aliases, and have to stay written: no enclosing record would save them.
    QUILL_WEATHER_FIELD(Weather, TextureRef, "EnvironmentMap", Light.environmentMap);
    QUILL_WEATHER_FIELD(Weather, vec3, "EnvironmentMapColor", Light.environmentMapColor);
    QUILL_WEATHER_FIELD(Weather, float, "EnvironmentMapIntensity", Light.environmentMapIntensity);
    QUILL_WEATHER_FIELD(Weather, float, "EnvironmentMapShadowFactor", Light.environmentMapShadowFactor);
    QUILL_WEATHER_FIELD(Weather, vec3, "AverageEnvironmentColor", Light.averageEnvironmentColor);
    QUILL_WEATHER_FIELD(Weather, float, "AverageEnvironmentIntensity", Light.averageEnvironmentIntensity);
    QUILL_WEATHER_FIELD(Weather, vec3, "AverageLightColor", Light.averageLightColor);
    QUILL_WEATHER_FIELD(Weather, float, "AverageLightIntensity", Light.averageLightIntensity);
    QUILL_WEATHER_FIELD(Weather, vec3, "RimLightColor", Light.rimLightColor);
    QUILL_WEATHER_FIELD(Weather, float, "RimLightIntensity", Light.rimLightIntensity);
    QUILL_WEATHER_FIELD(Weather, float, "RimLightWidth", Light.rimLightWidth);
    QUILL_WEATHER_FIELD(Weather, float, "RimLightShadowFactor", Light.rimLightShadowFactor);
    QUILL_WEATHER_FIELD(Weather, vec3, "SkyColorZenith", Light.skyColorZenith);
    QUILL_WEATHER_FIELD(Weather, float, "SkyIntensityZenith", Light.skyIntensityZenith);
    QUILL_WEATHER_FIELD(Weather, vec3, "SkyColorHorizon", Light.skyColorHorizon);
    QUILL_WEATHER_FIELD(Weather, float, "SkyIntensityHorizon", Light.skyIntensityHorizon);
    QUILL_WEATHER_FIELD(Weather, float, "SkyBoxFogAmount", Light.skyBoxFogAmount);
    QUILL_WEATHER_FIELD(Weather, float, "SkyDitherScale", Light.skyDitherScale);
    QUILL_WEATHER_FIELD(Weather, float, "SkyDitherStrength", Light.skyDitherStrength);
    QUILL_WEATHER_FIELD(Weather, float, "SunDeclination", Light.sunDeclination);
    QUILL_WEATHER_FIELD(Weather, float, "SunRotation", Light.sunRotation);
    QUILL_WEATHER_FIELD(Weather, TextureRef, "SunTexture", Light.sunTexture);
    QUILL_WEATHER_FIELD(Weather, vec3, "SunColor", Light.sunColor);
    QUILL_WEATHER_FIELD(Weather, float, "SunIntensity", Light.sunIntensity);
    // An accessor instead of a member position, because the data holds the scale while the member
    // holds its reciprocal. Declared as a plain field, a scale of 4 would be stored as 4 and act
    // as a scale of 0.25.
    list.Add(new AccessorAttribute<float, Weather>("SunScale", false, &Weather::GetSunScale, &Weather::SetSunScale));
    QUILL_WEATHER_FIELD(Weather, float, "HorizonFogAngle", Light.horizonFogAngle);
    QUILL_WEATHER_FIELD(Weather, vec3, "ShadowColor", Light.shadowColor);
    QUILL_WEATHER_FIELD(Weather, float, "SsaoStrength", Light.ssaoStrength);
    QUILL_WEATHER_FIELD(Weather, float, "SsaoDiskSize", Light.ssaoDiskSize);
    QUILL_WEATHER_FIELD(Weather, float, "SsaoNoiseFrequency", Light.ssaoNoiseFrequency);
    QUILL_WEATHER_FIELD(Weather, float, "TerrainAOStrength", Light.terrainAOStrength);
    QUILL_WEATHER_FIELD(Weather, vec3, "WindDirection", Light.windDirection);
    QUILL_WEATHER_FIELD(Weather, float, "WindYawRandomScale", Light.windYawRandomScale);
    QUILL_WEATHER_FIELD(Weather, float, "WindPitchRandomScale", Light.windPitchRandomScale);
    QUILL_WEATHER_FIELD(Weather, float, "WindDirectionRandomRate", Light.windDirectionRandomRate);
    QUILL_WEATHER_FIELD(Weather, float, "WindStrength", Light.windStrength);
    QUILL_WEATHER_FIELD(Weather, float, "WindStrengthRandomScale", Light.windStrengthRandomScale);
    QUILL_WEATHER_FIELD(Weather, float, "WindStrengthRandomRate", Light.windStrengthRandomRate);

    // Same arrangement as the fog: the record is written whole and the aliases only read into it.
    // ColorGradingTexture is the exception among them, being a full field.
    QUILL_WEATHER_FIELD(Weather, PostSettings, "PostSettings", Post);
    QUILL_WEATHER_ALIAS(float, "Exposure", Post.Exposure);
    QUILL_WEATHER_ALIAS(float, "WhitePoint", Post.WhitePoint);
    QUILL_WEATHER_ALIAS(vec2, "BloomRangeDelta", Post.BloomRangeDelta);
    QUILL_WEATHER_ALIAS(float, "BloomStrengthDelta", Post.BloomStrengthDelta);
    QUILL_WEATHER_ALIAS(vec4, "BloomColorMask", Post.BloomColorMask);
    QUILL_WEATHER_ALIAS(float, "Saturation", Post.Saturation);
    QUILL_WEATHER_ALIAS(float, "Brightness", Post.Brightness);
    QUILL_WEATHER_ALIAS(float, "Contrast", Post.Contrast);
    QUILL_WEATHER_ALIAS(float, "SkyStrengthMultiplier", Post.SkyStrengthMultiplier);
    QUILL_WEATHER_ALIAS(float, "SunStrengthMultiplier", Post.SunStrengthMultiplier);
    QUILL_WEATHER_ALIAS(float, "SHStrengthMultiplier", Post.SHStrengthMultiplier);
    QUILL_WEATHER_ALIAS(vec3, "PostColor", Post.PostColor);
    QUILL_WEATHER_ALIAS(float, "PostIntensity", Post.PostIntensity);
    QUILL_WEATHER_ALIAS(float, "RadialBlurRadius", Post.RadialBlurRadius);
    QUILL_WEATHER_ALIAS(float, "RadialBlurStretch", Post.RadialBlurStretch);
    QUILL_WEATHER_ALIAS(float, "LensReflectionStrength", Post.LensReflectionStrength);
    QUILL_WEATHER_ALIAS(float, "FilmicShoulderStrength", Post.FilmicShoulderStrength);
    QUILL_WEATHER_ALIAS(float, "FilmicLinearStrength", Post.FilmicLinearStrength);
    QUILL_WEATHER_ALIAS(float, "FilmicLinearAngle", Post.FilmicLinearAngle);
    QUILL_WEATHER_ALIAS(float, "FilmicToeStrength", Post.FilmicToeStrength);
    QUILL_WEATHER_ALIAS(float, "FilmicToeNumerator", Post.FilmicToeNumerator);
    QUILL_WEATHER_ALIAS(float, "FilmicToeDenominator", Post.FilmicToeDenominator);
    QUILL_WEATHER_ALIAS(float, "FilmicWhitePoint", Post.FilmicWhitePoint);
    QUILL_WEATHER_ALIAS(float, "DOFBlurMultiplier", Post.DOFBlurMultiplier);
    QUILL_WEATHER_ALIAS(vec2, "DOFPlaneOffsets", Post.DOFPlaneOffsets);
    QUILL_WEATHER_ALIAS(float, "DOFFocusRangeOffset", Post.DOFFocusRangeOffset);
    QUILL_WEATHER_ALIAS(TextureRef, "PostVignetteTexture", Post.PostVignetteTexture);
    // Written at the top level as well as inside the record.
    QUILL_WEATHER_FIELD(Weather, TextureRef, "ColorGradingTexture", Post.ColorGradingTexture);
    QUILL_WEATHER_ALIAS(TextureRef, "PostNoiseTexture", Post.PostNoiseTexture);
    QUILL_WEATHER_ALIAS(vec2, "PostNoiseTiling", Post.PostNoiseTiling);
    QUILL_WEATHER_ALIAS(float, "PostNoiseIntensity", Post.PostNoiseIntensity);
    QUILL_WEATHER_ALIAS(vec3, "CelOutlineColor", Post.CelOutlineColor);
    QUILL_WEATHER_ALIAS(float, "CelOutlineMaterialStrength", Post.CelOutlineMaterialStrength);
    QUILL_WEATHER_ALIAS(float, "CelOutlineNormalStrength", Post.CelOutlineNormalStrength);
    QUILL_WEATHER_ALIAS(vec2, "CelOutlineCosineRange", Post.CelOutlineCosineRange);
    QUILL_WEATHER_ALIAS(vec2, "CelOutlineDepthRange", Post.CelOutlineDepthRange);

    // Aliased like the fog and post records, so turning one of the four names below into a plain
    // field would write its value twice.
    QUILL_WEATHER_FIELD(Weather, PerfSettings, "PerfSettings", Perf);
    QUILL_WEATHER_ALIAS(float, "DetailCullingScale", Perf.DetailCullingScale);
    QUILL_WEATHER_ALIAS(float, "ShaderLODScale", Perf.ShaderLODScale);
    QUILL_WEATHER_ALIAS(float, "ShadowRangeScale", Perf.ShadowRangeScale);
    QUILL_WEATHER_ALIAS(float, "AmbMeshDensityScale", Perf.AmbMeshDensityScale);

    // No aliases here: its colours and intensities can be named only inside the nested record.
    QUILL_WEATHER_FIELD(Weather, HemisphereLight, "HemisphereLight", Hemisphere);

    // The solar, lunar, sky, precipitation and random effects are separate members, each with its
    // own reference and colour, so a weather has at most one of each. Effects at fixed places go
    // into the list further down, which can hold several.
    QUILL_WEATHER_FIELD(Weather, EffectRef, "SolarEffect", SolarEffect);
    QUILL_WEATHER_FIELD(Weather, float, "SolarEffectDistance", SolarEffectDistance);
    QUILL_WEATHER_FIELD(Weather, Color, "SolarEffectColor", SolarEffectColor);
    QUILL_WEATHER_FIELD(Weather, EffectRef, "LunarEffect", LunarEffect);
    QUILL_WEATHER_FIELD(Weather, float, "LunarEffectDistance", LunarEffectDistance);
    QUILL_WEATHER_FIELD(Weather, Color, "LunarEffectColor", LunarEffectColor);
    QUILL_WEATHER_FIELD(Weather, EffectRef, "SkyEffect", SkyEffect);
    QUILL_WEATHER_FIELD(Weather, Color, "SkyEffectColor", SkyEffectColor);
    QUILL_WEATHER_FIELD(Weather, EffectRef, "PrecipitationEffect", PrecipitationEffect);
    QUILL_WEATHER_FIELD(Weather, Color, "PrecipitationEffectColor", PrecipitationEffectColor);
    QUILL_WEATHER_FIELD(Weather, float, "PrecipitationEffectVelocityScale", PrecipitationEffectVelocityScale);
    QUILL_WEATHER_FIELD(Weather, bool, "SnapPrecipitationToGround", SnapPrecipitationToGround);
    QUILL_WEATHER_FIELD(Weather, EffectRef, "RandomEffect", RandomEffect);
    QUILL_WEATHER_FIELD(Weather, FloatRange, "RandomEffectDistance", RandomEffectDistance);
    QUILL_WEATHER_FIELD(Weather, FloatRange, "RandomEffectInterval", RandomEffectInterval);
    QUILL_WEATHER_FIELD(Weather, Color, "RandomEffectColor", RandomEffectColor);

    // The elements are records themselves and use the attributes WSWeatherEffect declares above.
    QUILL_WEATHER_FIELD(Weather, EffectList, "WorldSpaceEffects", WorldSpaceEffects);
    QUILL_WEATHER_FIELD(Weather, RsRef<OceanData>, "OceanData", OceanData_);
    QUILL_WEATHER_FIELD(Weather, NameList, "Tags", Tags);
}
#undef QUILL_WEATHER_ALIAS
#undef QUILL_WEATHER_FIELD
QUILL_RECORD_DEFINE(Weather, &Weather::DeclareAttributes)

namespace
{
// The descriptor keeps a plain pointer to this manager, so it has static storage and lives until
// the program ends.
RsObjectManager<Weather> s_weatherManager(MemoryTag::GameRsrc);
} // namespace

// Fills in the built-in descriptor for weathers in place and then registers it. The descriptor is
// taken by reference; a copy would leave the shared one without its manager and size.
void Weather::RegisterResourceType()
{
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::Weather);
    descriptor.manager = &s_weatherManager;
    // Follows the struct through sizeof, so adding a member needs no change here.
    descriptor.instanceSize = u32(sizeof(Weather));
    RsHandleWord::BindHandleTypes<Weather>(&descriptor);
    // Comes last, so the descriptor already has its manager, size and handle binding when the
    // registry receives it. The attribute getter is passed as a function, not as a finished list.
    Rs_DescriptorRegistry::Register(&descriptor, &Weather::GetAttributes, &RsWriteRecord<Weather>,
                                    &RsReadRecord<Weather>);
}
