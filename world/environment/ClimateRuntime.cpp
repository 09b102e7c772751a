/*
 * Runs the time of day and turns the stacked climates into one set of lighting, fog, post,
 * performance, ocean and wind values. Update moves the clock and calls Evaluate, where UpdateLayer
 * picks each layer's current and next weather, Blend mixes them from the top layer down, BlowWind
 * adds gusts, and effects and hooks run last. Resources are requested without waiting, so these
 * steps must cope with null until they arrive. Layers hold clumps to keep their climate and
 * weathers resident. Layer 0 exists as long as the runtime does; the override layer lives outside
 * the stack but is evaluated as its top.
 */
#include "world/environment/ClimateRuntime.h"

#include "core/Log.h"
#include "core/Matrix.h"
#include "core/Quat.h"
#include "physics/CollisionFilter.h"
#include "physics/PhysicsWorld.h"
#include "render/RenderResourceCache.h"
#include "resources/Clumps.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_InstanceMgr.h"
#include "world/environment/Climate.h"
#include "world/environment/ClimateUpdateHook.h"
#include "world/environment/SunAngles.h"
#include "world/environment/Weather.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <cmath>

namespace
{
// The runtime constructed last. It is null before the first one exists and after the registered
// one is destroyed.
ClimateRuntime* s_runtime = nullptr;

void* RequestEnvironmentResource(RsHandle handle, RsBuiltinType type)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!handle.IsValid() || rows == nullptr)
        return nullptr;
    // Asks without waiting, so null may just mean not loaded yet. Callers ask again on later
    // evaluations, which is how a late resource comes into use.
    return rows->Request(handle.GetRow(), &Rs_BuiltinType(type), 1000, false, false, false);
}

const Climate* RequestClimate(RsHandle handle)
{
    return static_cast<const Climate*>(RequestEnvironmentResource(handle, RsBuiltinType::Climate));
}

const Weather* RequestWeather(RsHandle handle)
{
    return static_cast<const Weather*>(RequestEnvironmentResource(handle, RsBuiltinType::Weather));
}

const OceanData* RequestOcean(RsHandle handle)
{
    return static_cast<const OceanData*>(RequestEnvironmentResource(handle, RsBuiltinType::OceanData));
}

// Clumps keep resources resident, so there are none to hold without a resource system.
ClumpRef* NamedClimateClump(RsHandle handle)
{
    if (Rs_InstanceMgr::Get() == nullptr || !handle.IsValid())
        return nullptr;
    // The name hook is optional; a missing hook and a null name are handled alike.
    const char* name = RsHandle::GetHooks().getName != nullptr ? RsHandle::GetHooks().getName(handle.GetWord()) : nullptr;
    return ClumpRef::InitNamed(name != nullptr ? name : "");
}

ClumpRef* WeatherClump(RsHandle handle)
{
    return Rs_InstanceMgr::Get() != nullptr && handle.IsValid() ? ClumpRef::Create(handle.GetWord()) : nullptr;
}

void RenderCacheMeshes(const ClumpRef& clump, bool acquire)
{
    Array<u32> handles(MemoryTag::Gameplay);
    // The handles are collected afresh for acquire and for release, so the two balance only while
    // the clump lists the same handles.
    clump.CollectHandles(handles);
    if (acquire)
        RenderResourceCache::AcquireMeshResources(handles.Data(), handles.Count());
    else
        RenderResourceCache::ReleaseMeshResources(handles.Data(), handles.Count());
}

// One table for all runtimes. Any entry may be null, and the code that uses an entry checks it
// first.
ClimateRuntime::Loaders s_loaders = ClimateRuntime::ResourceLoaders();

void ReleaseClump(ClumpRef*& clump)
{
    if (clump == nullptr)
        return;
    // The meshes were acquired after the clump was counted and loaded, so they are let go before
    // its count drops.
    if (s_loaders.clumpMeshes != nullptr)
        s_loaders.clumpMeshes(*clump, false);
    (void)clump->AddRef(-1);
    clump->Destroy();
    // Clearing the caller's pointer makes a second release do nothing.
    clump = nullptr;
}

// Holds the resource's new clump in place of the old one, which goes only after the new one is
// counted, so resources both keep resident are never unloaded in between.
void ReplaceClump(ClumpRef*& held, ClumpRef* (*make)(RsHandle), RsHandle resource)
{
    // An empty resource yields no clump, so the call then only releases the one held.
    ClumpRef* clump = make != nullptr && resource.IsValid() ? make(resource) : nullptr;
    if (clump != nullptr)
    {
        (void)clump->AddRef(1);
        clump->Load(1);
        if (s_loaders.clumpMeshes != nullptr)
            s_loaders.clumpMeshes(*clump, true);
    }
    ReleaseClump(held);
    held = clump;
}

// One line whenever a layer comes into another period of its climate's day than the one it
// last announced: which period, by its place in the climate and its times.
void AnnounceSlot(ClimateLayer& layer, const TimePeriod& slot, s32 index)
{
    if (index == layer.announcedSlot)
        return;
    layer.announcedSlot = index;
    Log::Get().Printf(kLogAlways, kLogTrace, "Game: climate slot %d (%02u:%02u-%02u:%02u) in force in world %d", index,
                      slot.StartTime.hours, slot.StartTime.minutes, slot.EndTime.hours, slot.EndTime.minutes,
                      layer.worldIndex);
}

// The ground under the point in the simulation world's physics: the static geometry.
bool PhysicsGroundHeight(s32 worldIndex, const vec3& point, bool skipRay, float& height)
{
    // Any missing link on the way, whether manager, world or a physics world of the expected type,
    // gives false and leaves height untouched.
    SimulationManager* manager = SimulationManager::Get();
    SimWorld* world = manager != nullptr ? manager->GetWorld(u32(worldIndex)) : nullptr;
    auto* physics = world != nullptr ? dynamic_cast<PhysicsWorld*>(world->GetPhysicsWorld()) : nullptr;
    return physics != nullptr && physics->GetGroundHeight(point, height, skipRay, kQUERY_Static);
}
ClimateRuntime::GroundHeightFn s_groundHeight = &PhysicsGroundHeight;

const Climate* LoadedClimate(RsHandle handle)
{
    return handle.IsValid() && s_loaders.climate != nullptr ? s_loaders.climate(handle) : nullptr;
}

const Weather* LoadedWeather(RsHandle handle)
{
    return handle.IsValid() && s_loaders.weather != nullptr ? s_loaders.weather(handle) : nullptr;
}

const OceanData* LoadedOcean(RsHandle handle)
{
    return handle.IsValid() && s_loaders.ocean != nullptr ? s_loaders.ocean(handle) : nullptr;
}

float Clamp01(float value)
{
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

// target += w × ((1 - u) × f + u × x), component by component.
struct Mixer
{
    float w;
    float u;

    // With w = 0.5, u = 0.25, f = 2 and x = 6 this adds 0.5 × (0.75 × 2 + 0.25 × 6) = 1.5. Because
    // it adds, the target has to start from zero in each evaluation.
    void operator()(float& target, float f, float x) const { target += w * ((1.0f - u) * f + u * x); }
    void operator()(vec2& target, const vec2& f, const vec2& x) const
    {
        (*this)(target.x, f.x, x.x);
        (*this)(target.y, f.y, x.y);
    }
    void operator()(vec3& target, const vec3& f, const vec3& x) const
    {
        (*this)(target.x, f.x, x.x);
        (*this)(target.y, f.y, x.y);
        (*this)(target.z, f.z, x.z);
    }
    void operator()(vec4& target, const vec4& f, const vec4& x) const
    {
        (*this)(target.x, f.x, x.x);
        (*this)(target.y, f.y, x.y);
        (*this)(target.z, f.z, x.z);
        (*this)(target.w, f.w, x.w);
    }
    void operator()(Range<float>& target, const Range<float>& f, const Range<float>& x) const
    {
        (*this)(target.min, f.min, x.min);
        (*this)(target.max, f.max, x.max);
    }
    void operator()(Color& target, const Color& f, const Color& x) const
    {
        (*this)(target.r, f.r, x.r);
        (*this)(target.g, f.g, x.g);
        (*this)(target.b, f.b, x.b);
        (*this)(target.a, f.a, x.a);
    }
};

// Sets a blended member to zero before the layers accumulate into it.
struct Zeroer
{
    // Ignores both sources and uses the visitor only as a list of members. Sharing that list with
    // Mixer means a member that is accumulated is also cleared; otherwise it would grow with each
    // evaluation.
    template <class T>
    void operator()(T& target, const T&, const T&) const
    {
        target = T{};
    }
};

// Every weighted member of the lighting record with its source in the two weathers. The carried
// values hold the local light's cel thresholds (first three) and intensities (last three).
template <class Fn>
void VisitLighting(WeatherLighting& t, const Weather& f, const Weather& x, const Fn& fn)
{
    // A new weighted member needs its line here, which covers both clearing and mixing. The
    // sources are spread over the weather's Light, SunLight and Hemisphere records, so target and
    // source names do not always match.
    fn(t.sunDeclination, f.Light.sunDeclination, x.Light.sunDeclination);
    fn(t.sunRotation, f.Light.sunRotation, x.Light.sunRotation);
    fn(t.colour, f.SunLight.Color, x.SunLight.Color);
    fn(t.intensity, f.SunLight.Intensity, x.SunLight.Intensity);
    fn(t.skyColor, f.Hemisphere.SkyColor, x.Hemisphere.SkyColor);
    fn(t.skyIntensity, f.Hemisphere.SkyIntensity, x.Hemisphere.SkyIntensity);
    fn(t.groundColor, f.Hemisphere.GroundColor, x.Hemisphere.GroundColor);
    fn(t.groundIntensity, f.Hemisphere.GroundIntensity, x.Hemisphere.GroundIntensity);
    fn(t.environmentMapColor, f.Light.environmentMapColor, x.Light.environmentMapColor);
    fn(t.environmentMapIntensity, f.Light.environmentMapIntensity, x.Light.environmentMapIntensity);
    fn(t.averageEnvironmentColor, f.Light.averageEnvironmentColor, x.Light.averageEnvironmentColor);
    fn(t.averageEnvironmentIntensity, f.Light.averageEnvironmentIntensity, x.Light.averageEnvironmentIntensity);
    fn(t.averageLightColor, f.Light.averageLightColor, x.Light.averageLightColor);
    fn(t.averageLightIntensity, f.Light.averageLightIntensity, x.Light.averageLightIntensity);
    fn(t.rimLightColor, f.Light.rimLightColor, x.Light.rimLightColor);
    fn(t.rimLightIntensity, f.Light.rimLightIntensity, x.Light.rimLightIntensity);
    fn(t.rimLightWidth, f.Light.rimLightWidth, x.Light.rimLightWidth);
    fn(t.rimLightShadowFactor, f.Light.rimLightShadowFactor, x.Light.rimLightShadowFactor);
    for (u32 i = 0; i < 3; ++i)
    {
        // For i = 1 the threshold goes to carried[1] and the intensity to carried[4].
        fn(t.carried[i], f.LocalLightCelThreshold[int(i)], x.LocalLightCelThreshold[int(i)]);
        fn(t.carried[3 + i], f.LocalLightCelIntensity[int(i)], x.LocalLightCelIntensity[int(i)]);
    }
    fn(t.skyColorZenith, f.Light.skyColorZenith, x.Light.skyColorZenith);
    fn(t.skyIntensityZenith, f.Light.skyIntensityZenith, x.Light.skyIntensityZenith);
    fn(t.skyColorHorizon, f.Light.skyColorHorizon, x.Light.skyColorHorizon);
    fn(t.skyIntensityHorizon, f.Light.skyIntensityHorizon, x.Light.skyIntensityHorizon);
    fn(t.skyBoxFogAmount, f.Light.skyBoxFogAmount, x.Light.skyBoxFogAmount);
    fn(t.skyDitherScale, f.Light.skyDitherScale, x.Light.skyDitherScale);
    fn(t.skyDitherStrength, f.Light.skyDitherStrength, x.Light.skyDitherStrength);
    fn(t.sunColor, f.Light.sunColor, x.Light.sunColor);
    fn(t.sunIntensity, f.Light.sunIntensity, x.Light.sunIntensity);
    fn(t.horizonFogAngle, f.Light.horizonFogAngle, x.Light.horizonFogAngle);
    fn(t.shadowColor, f.Light.shadowColor, x.Light.shadowColor);
    fn(t.ssaoStrength, f.Light.ssaoStrength, x.Light.ssaoStrength);
    fn(t.ssaoDiskSize, f.Light.ssaoDiskSize, x.Light.ssaoDiskSize);
    fn(t.ssaoNoiseFrequency, f.Light.ssaoNoiseFrequency, x.Light.ssaoNoiseFrequency);
    fn(t.terrainAOStrength, f.Light.terrainAOStrength, x.Light.terrainAOStrength);
    fn(t.windDirection, f.Light.windDirection, x.Light.windDirection);
    fn(t.windYawRandomScale, f.Light.windYawRandomScale, x.Light.windYawRandomScale);
    fn(t.windPitchRandomScale, f.Light.windPitchRandomScale, x.Light.windPitchRandomScale);
    fn(t.windDirectionRandomRate, f.Light.windDirectionRandomRate, x.Light.windDirectionRandomRate);
    fn(t.windStrength, f.Light.windStrength, x.Light.windStrength);
    fn(t.windStrengthRandomScale, f.Light.windStrengthRandomScale, x.Light.windStrengthRandomScale);
    fn(t.windStrengthRandomRate, f.Light.windStrengthRandomRate, x.Light.windStrengthRandomRate);
}

template <class Fn>
void VisitFog(FogSettings& t, const FogSettings& f, const FogSettings& x, const Fn& fn)
{
    fn(t.FogColor, f.FogColor, x.FogColor);
    fn(t.FogDensity, f.FogDensity, x.FogDensity);
    fn(t.FogHeightMinDensity, f.FogHeightMinDensity, x.FogHeightMinDensity);
    fn(t.FogBrightness, f.FogBrightness, x.FogBrightness);
    fn(t.FogRange, f.FogRange, x.FogRange);
    fn(t.FogHeightFade, f.FogHeightFade, x.FogHeightFade);
}

template <class Fn>
void VisitPost(PostSettings& t, const PostSettings& f, const PostSettings& x, const Fn& fn)
{
    // Only numbers and colours are visited. Blend copies the textures separately, and the target
    // starts from PostSettings::Accumulator() instead of passing through Zeroer.
    fn(t.Exposure, f.Exposure, x.Exposure);
    fn(t.WhitePoint, f.WhitePoint, x.WhitePoint);
    fn(t.BloomRangeDelta, f.BloomRangeDelta, x.BloomRangeDelta);
    fn(t.BloomStrengthDelta, f.BloomStrengthDelta, x.BloomStrengthDelta);
    fn(t.BloomColorMask, f.BloomColorMask, x.BloomColorMask);
    fn(t.Saturation, f.Saturation, x.Saturation);
    fn(t.Brightness, f.Brightness, x.Brightness);
    fn(t.Contrast, f.Contrast, x.Contrast);
    fn(t.SkyStrengthMultiplier, f.SkyStrengthMultiplier, x.SkyStrengthMultiplier);
    fn(t.SunStrengthMultiplier, f.SunStrengthMultiplier, x.SunStrengthMultiplier);
    fn(t.SHStrengthMultiplier, f.SHStrengthMultiplier, x.SHStrengthMultiplier);
    fn(t.PostColor, f.PostColor, x.PostColor);
    fn(t.PostIntensity, f.PostIntensity, x.PostIntensity);
    fn(t.RadialBlurRadius, f.RadialBlurRadius, x.RadialBlurRadius);
    fn(t.RadialBlurStretch, f.RadialBlurStretch, x.RadialBlurStretch);
    fn(t.LensReflectionStrength, f.LensReflectionStrength, x.LensReflectionStrength);
    fn(t.FilmicShoulderStrength, f.FilmicShoulderStrength, x.FilmicShoulderStrength);
    fn(t.FilmicLinearStrength, f.FilmicLinearStrength, x.FilmicLinearStrength);
    fn(t.FilmicLinearAngle, f.FilmicLinearAngle, x.FilmicLinearAngle);
    fn(t.FilmicToeStrength, f.FilmicToeStrength, x.FilmicToeStrength);
    fn(t.FilmicToeNumerator, f.FilmicToeNumerator, x.FilmicToeNumerator);
    fn(t.FilmicToeDenominator, f.FilmicToeDenominator, x.FilmicToeDenominator);
    fn(t.FilmicWhitePoint, f.FilmicWhitePoint, x.FilmicWhitePoint);
    fn(t.DOFBlurMultiplier, f.DOFBlurMultiplier, x.DOFBlurMultiplier);
    fn(t.DOFPlaneOffsets, f.DOFPlaneOffsets, x.DOFPlaneOffsets);
    fn(t.DOFFocusRangeOffset, f.DOFFocusRangeOffset, x.DOFFocusRangeOffset);
    fn(t.PostNoiseTiling, f.PostNoiseTiling, x.PostNoiseTiling);
    fn(t.PostNoiseIntensity, f.PostNoiseIntensity, x.PostNoiseIntensity);
    fn(t.CelOutlineColor, f.CelOutlineColor, x.CelOutlineColor);
    fn(t.CelOutlineMaterialStrength, f.CelOutlineMaterialStrength, x.CelOutlineMaterialStrength);
    fn(t.CelOutlineNormalStrength, f.CelOutlineNormalStrength, x.CelOutlineNormalStrength);
    fn(t.CelOutlineCosineRange, f.CelOutlineCosineRange, x.CelOutlineCosineRange);
    fn(t.CelOutlineDepthRange, f.CelOutlineDepthRange, x.CelOutlineDepthRange);
}

template <class Fn>
void VisitPerf(PerfSettings& t, const PerfSettings& f, const PerfSettings& x, const Fn& fn)
{
    fn(t.DetailCullingScale, f.DetailCullingScale, x.DetailCullingScale);
    fn(t.ShaderLODScale, f.ShaderLODScale, x.ShaderLODScale);
    fn(t.ShadowRangeScale, f.ShadowRangeScale, x.ShadowRangeScale);
    fn(t.AmbMeshDensityScale, f.AmbMeshDensityScale, x.AmbMeshDensityScale);
}

// Every numeric member of the ocean record; its three textures are not blended.
template <class Fn>
void VisitOcean(OceanData& t, const OceanData& f, const OceanData& x, const Fn& fn)
{
    // Used for mixing only; Evaluate clears the target by assigning a fresh OceanData.
    fn(t.Height, f.Height, x.Height);
    fn(t.WaveHeight, f.WaveHeight, x.WaveHeight);
    fn(t.WaveNormalIntensity, f.WaveNormalIntensity, x.WaveNormalIntensity);
    fn(t.WaveData0, f.WaveData0, x.WaveData0);
    fn(t.WaveData1, f.WaveData1, x.WaveData1);
    fn(t.WaveData2, f.WaveData2, x.WaveData2);
    fn(t.WaveData3, f.WaveData3, x.WaveData3);
    fn(t.WaveCenter, f.WaveCenter, x.WaveCenter);
    fn(t.EnvironmentMapIntensity, f.EnvironmentMapIntensity, x.EnvironmentMapIntensity);
    fn(t.RefractionIntensity, f.RefractionIntensity, x.RefractionIntensity);
    fn(t.SpecularIntensity, f.SpecularIntensity, x.SpecularIntensity);
    fn(t.Fresnel, f.Fresnel, x.Fresnel);
    fn(t.SoftScale, f.SoftScale, x.SoftScale);
    fn(t.NormalMapIntensity, f.NormalMapIntensity, x.NormalMapIntensity);
    fn(t.NormalMapTile, f.NormalMapTile, x.NormalMapTile);
    fn(t.NormalMapScroll, f.NormalMapScroll, x.NormalMapScroll);
    fn(t.NormalMapTurbulenceRate, f.NormalMapTurbulenceRate, x.NormalMapTurbulenceRate);
    fn(t.NormalMapTurbulenceIntensity, f.NormalMapTurbulenceIntensity, x.NormalMapTurbulenceIntensity);
    fn(t.FoamIntensity, f.FoamIntensity, x.FoamIntensity);
    fn(t.FoamTile, f.FoamTile, x.FoamTile);
    fn(t.FoamScroll, f.FoamScroll, x.FoamScroll);
    fn(t.FoamTurbulenceRate, f.FoamTurbulenceRate, x.FoamTurbulenceRate);
    fn(t.FoamTurbulenceIntensity, f.FoamTurbulenceIntensity, x.FoamTurbulenceIntensity);
    fn(t.ParallaxIntensity, f.ParallaxIntensity, x.ParallaxIntensity);
    fn(t.AttenuationDistance, f.AttenuationDistance, x.AttenuationDistance);
    fn(t.AttenuationAngle, f.AttenuationAngle, x.AttenuationAngle);
    fn(t.ShoreFoamSoftMult, f.ShoreFoamSoftMult, x.ShoreFoamSoftMult);
    fn(t.LeadingEdgeFoamSoftMult, f.LeadingEdgeFoamSoftMult, x.LeadingEdgeFoamSoftMult);
    fn(t.TransparencySoftMult, f.TransparencySoftMult, x.TransparencySoftMult);
    fn(t.RefractionSoftMult, f.RefractionSoftMult, x.RefractionSoftMult);
    fn(t.WaveHeightModPower, f.WaveHeightModPower, x.WaveHeightModPower);
    fn(t.WaveHeightBoost, f.WaveHeightBoost, x.WaveHeightBoost);
    fn(t.ShoreFoamIntensity, f.ShoreFoamIntensity, x.ShoreFoamIntensity);
    fn(t.MacroFoamIntensity, f.MacroFoamIntensity, x.MacroFoamIntensity);
    fn(t.DeepColor, f.DeepColor, x.DeepColor);
    fn(t.ShallowColor, f.ShallowColor, x.ShallowColor);
}

// The two textures of a layer's weathers, in the pair of the four slots, with their weights.
void WriteTexturePair(WeatherLighting::WeightedTextures& textures, u32 pair, RsHandle f, RsHandle x, float wf, float wx)
{
    // Pair 0 fills handles 0 and 1, pair 1 fills handles 2 and 3. The four matching weights are
    // weight0 and then the x, y and z of weights.
    textures.handles[2 * pair] = s32(f.GetWord());
    textures.handles[2 * pair + 1] = s32(x.GetWord());
    if (pair == 0)
    {
        textures.weight0 = wf;
        textures.weights.x = wx;
    }
    else
    {
        textures.weights.y = wf;
        textures.weights.z = wx;
    }
}

void ResetTextures(WeatherLighting::WeightedTextures& textures)
{
    textures = WeatherLighting::WeightedTextures();
    // Set by hand so that no weight remains when no layer writes pair 0.
    textures.weight0 = 0.0f;
}

const Array<Name>& EmptyTags()
{
    // Static because callers receive a reference, which has to outlive this call.
    static const Array<Name> s_empty;
    return s_empty;
}
} // namespace

ClimateUpdateHook::~ClimateUpdateHook()
{
    // A hook may outlive the runtime, in which case there is no list left to leave.
    if (ClimateRuntime* runtime = ClimateRuntime::Get())
        runtime->RemoveUpdateHook(this);
}

ClimateLayer::~ClimateLayer()
{
    ReleaseClump(climateClump);
    ReleaseClump(currentWeatherClump);
    ReleaseClump(nextWeatherClump);
}

void ClimateLayer::ResetWeatherChoice()
{
    currentWeatherType = -1;
    nextWeatherType = -1;
    currentSlot = -1;
    nextSlot = -1;
    // An empty list no longer matches a weather that has world-space effects, so its timers are
    // drawn again.
    effectTimers.Resize(0);
    // With a climate still set, the old weathers and clumps stay held until the next choice
    // replaces them, so choosing the same weather again does not unload it in between.
    if (!climate.IsValid())
    {
        effects.Stop();
        currentWeather = RsRef<Weather>();
        nextWeather = RsRef<Weather>();
        ReleaseClump(currentWeatherClump);
        ReleaseClump(nextWeatherClump);
    }
}

ClimateRuntime::Loaders ClimateRuntime::ResourceLoaders()
{
    Loaders loaders;
    loaders.climate = &RequestClimate;
    loaders.weather = &RequestWeather;
    loaders.ocean = &RequestOcean;
    loaders.climateClump = &NamedClimateClump;
    loaders.weatherClump = &WeatherClump;
    loaders.clumpMeshes = &RenderCacheMeshes;
    return loaders;
}

void ClimateRuntime::SetGroundHeight(GroundHeightFn ground)
{
    // Null brings back the physics query, so the pointer is not null when it is handed to the
    // effects.
    s_groundHeight = ground != nullptr ? ground : &PhysicsGroundHeight;
}

void ClimateRuntime::SetLoaders(const Loaders& loaders)
{
    // Clumps already held are later released through the new table's clumpMeshes, so a swap with
    // different mesh handling belongs at a time when no layer holds a clump.
    s_loaders = loaders;
}

ClimateRuntime::ClimateRuntime()
    : m_handles(MemoryTag::Gameplay), m_stack(MemoryTag::Gameplay), m_hooks(MemoryTag::Gameplay),
      m_weatherRandom(GetGlobalRandomGenerator(1)), m_gustRandom(GetGlobalRandomGenerator(2))
{
    // Creates the default layer with no climate. Much of the class reads m_stack[0] without a
    // check and relies on it being there.
    ClimateLayer* layer = new ClimateLayer();
    layer->worldIndex = m_worldIndex;
    layer->handle = m_handles.Add(layer);
    m_stack.Add(layer);
    s_runtime = this;
}

ClimateRuntime::~ClimateRuntime()
{
    // Done before the layers go, so Get does not return this runtime while they are being
    // destroyed. A runtime constructed later stays registered.
    if (s_runtime == this)
        s_runtime = nullptr;
    for (ClimateLayer* layer : m_stack)
        DestroyLayer(layer);
    DestroyLayer(m_override);
}

ClimateRuntime* ClimateRuntime::Get()
{
    return s_runtime;
}

void ClimateRuntime::DestroyLayer(ClimateLayer* layer)
{
    // The override pointer is null while no override is set, and callers pass it on without
    // testing.
    if (layer == nullptr)
        return;
    (void)m_handles.Remove(layer->handle);
    delete layer;
}

float ClimateRuntime::GetSecondsOfDay() const
{
    return SecondsOfDay(GetTimeOfDay());
}

void ClimateRuntime::Update(float dt)
{
    // A pause stops only the clock. The evaluation below still runs, so wind, effects and hooks go
    // on.
    if (m_paused == 0)
    {
        TimeOfDay clock;
        // A negative time scale can push the sum below zero, which picks the second branch.
        const float seconds = m_seconds + m_timeScale * dt;
        if (seconds >= 0.0f)
        {
            GameTime::ToClock(m_minutes, m_hours, clock, seconds);
        }
        else
        {
            // A clock running backwards: the unsigned carry of the forward clock would wrap the
            // minutes to nonsense, so the time goes back through midnight as seconds of the day.
            double total = std::fmod(double(m_hours % 24u) * 3600.0 + double(m_minutes) * 60.0 + double(seconds),
                                     86400.0);
            // At 00:00:10 with a step of -30 the total is -20, which becomes 86380 here.
            total = total < 0.0 ? total + 86400.0 : total;
            const u32 whole = u32(total);
            // 86380 splits into 1439 whole minutes and 40 seconds, giving 23:59:40. Only whole
            // minutes are taken off, so the fraction of a second is kept.
            GameTime::ToClock(whole / 60u, 0, clock, float(total - double(whole - whole % 60u)));
        }
        m_hours = clock.hours;
        m_minutes = clock.minutes;
        m_seconds = clock.seconds;
    }
    Evaluate(dt, true);
}

void ClimateRuntime::SetTimeOfDay(const TimeOfDay& time)
{
    m_hours = time.hours;
    m_minutes = time.minutes;
    m_seconds = time.seconds;
    // Giving each layer the climate it already has drops its chosen slots, so the next evaluation
    // chooses for the new time and does not slide over from the old one. Nothing is evaluated
    // here.
    if (m_override != nullptr)
        SetLayerClimate(*m_override, m_override->climate);
    for (ClimateLayer* layer : m_stack)
        SetLayerClimate(*layer, layer->climate);
}

void ClimateRuntime::SetLayerClimate(ClimateLayer& layer, RsRef<Climate> climate)
{
    layer.climate = climate;
    // Slot 0 of a new climate is a different period from slot 0 of the old one, so the index last
    // announced says nothing any more.
    layer.announcedSlot = -1;
    ReplaceClump(layer.climateClump, s_loaders.climateClump, climate);
    // Must follow the assignment of layer.climate, which it reads to decide whether the weathers
    // are dropped as well.
    layer.ResetWeatherChoice();
    (void)LoadedClimate(climate); // asks for it when it is not loaded yet
}

void ClimateRuntime::SetDefaultClimate(RsRef<Climate> climate)
{
    ClimateLayer& layer = *m_stack[0];
    if (!(layer.climate == climate))
        SetLayerClimate(layer, climate);
    // Refreshes the blended values at once. A step of zero leaves the wind timers where they are,
    // and false keeps effects and hooks for the next Update.
    Evaluate(0.0f, false);
}

RsRef<Climate> ClimateRuntime::GetDefaultClimate() const
{
    return m_stack[0]->climate;
}

s32 ClimateRuntime::TopWeatherType() const
{
    // The override counts as the top. The result is -1 while that layer has chosen nothing.
    if (m_override != nullptr)
        return m_override->currentWeatherType;
    return m_stack.Count() != 0 ? m_stack[m_stack.Count() - 1]->currentWeatherType : -1;
}

void ClimateRuntime::SetOverrideClimate(RsRef<Climate> climate, float weight)
{
    // Naming the climate already in force returns here, so a different weight passed with it has
    // no effect.
    if (m_override != nullptr && m_override->climate == climate && climate.IsValid())
        return;
    if (!climate.IsValid())
    {
        DestroyLayer(m_override);
        m_override = nullptr;
        return;
    }
    // Read before the override is created or reset, because its own type would then be -1. The new
    // climate thereby takes up the kind of weather already showing, if it has one.
    const s32 preferred = TopWeatherType();
    if (m_override == nullptr)
    {
        m_override = new ClimateLayer();
        m_override->worldIndex = m_worldIndex;
    }
    SetLayerClimate(*m_override, climate);
    m_override->weight = weight;
    (void)UpdateLayer(*m_override, GetSecondsOfDay(), preferred);
}

RsRef<Climate> ClimateRuntime::GetOverrideClimate() const
{
    return m_override != nullptr ? m_override->climate : RsRef<Climate>();
}

ClimateLayer* ClimateRuntime::FindLayer(const ClimateLayer::Handle& handle) const
{
    return m_handles.Resolve(handle);
}

void ClimateRuntime::PushClimate(ClimateLayer::Handle& handle, RsRef<Climate> climate, float weight)
{
    if (ClimateLayer* existing = FindLayer(handle))
    {
        // The existing layer keeps its place and its weight; the new weight is ignored.
        if (existing->climate == climate)
            return;
        RemoveClimate(handle);
    }
    // Read before the new layer joins the stack, so it is the kind on top at this moment. If the
    // handle's old layer was the top and has just been removed, the layer below decides.
    const s32 preferred = TopWeatherType();
    ClimateLayer* layer = new ClimateLayer();
    layer->worldIndex = m_worldIndex;
    SetLayerClimate(*layer, climate);
    layer->weight = weight;
    layer->handle = m_handles.Add(layer);
    m_stack.Add(layer);
    (void)UpdateLayer(*layer, GetSecondsOfDay(), preferred);
    handle = layer->handle;
}

void ClimateRuntime::RemoveClimate(ClimateLayer::Handle& handle)
{
    ClimateLayer* layer = FindLayer(handle);
    // The default layer stays: the stack is never without it.
    if (layer != nullptr && layer != m_stack[0])
    {
        (void)m_stack.Remove(layer);
        DestroyLayer(layer);
    }
    // Emptied in each case, also when it named the default layer or one that is already gone.
    handle = ClimateLayer::Handle();
}

void ClimateRuntime::ClearClimates()
{
    m_forcedWeather = -1;
    DestroyLayer(m_override);
    m_override = nullptr;
    while (m_stack.Count() > 1)
    {
        DestroyLayer(m_stack[m_stack.Count() - 1]);
        m_stack.RemoveAt(m_stack.Count() - 1);
    }
    // The default layer stays but loses its climate; through ResetWeatherChoice it then gives up
    // its weathers and clumps too.
    if (m_stack[0]->climate.IsValid())
        SetLayerClimate(*m_stack[0], RsRef<Climate>());
}

void ClimateRuntime::ForceWeather(s32 type)
{
    // Kept for later: Evaluate passes it on whenever a layer enters a new slot. A climate without
    // a weather of that kind still chooses by its own chances.
    m_forcedWeather = type;
    if (m_override != nullptr)
        m_override->currentWeatherType = -1;
    if (type == TopWeatherType())
        return;
    // Forgets each layer's choice, so that the evaluation below chooses again with the forced kind
    // preferred.
    for (ClimateLayer* layer : m_stack)
        SetLayerClimate(*layer, layer->climate);
    Evaluate(0.0f, false);
}

void ClimateRuntime::AddUpdateHook(ClimateUpdateHook* hook)
{
    // A hook is listed at most once, so adding it again does not run it twice and a single removal
    // is enough.
    if (hook != nullptr && m_hooks.Find(hook) < 0)
        m_hooks.Add(hook);
}

void ClimateRuntime::RemoveUpdateHook(ClimateUpdateHook* hook)
{
    const s32 index = m_hooks.Find(hook);
    if (index < 0)
        return;
    m_hooks.RemoveAt(u32(index));
    // Keeps a removal during the hook loop from skipping one. With A, B, C and B running, the
    // cursor is 2; if B removes itself, C moves to index 1 and the cursor follows it. Removing C
    // instead leaves the cursor at 2, which ends the loop.
    if (u32(index) < m_hookCursor)
        --m_hookCursor;
}

const Array<Name>& ClimateRuntime::GetCurrentWeatherTags() const
{
    // Reads the top of the stack; the override layer is not considered.
    const ClimateLayer& top = *m_stack[m_stack.Count() - 1];
    // The next weather takes over past the halfway point; at exactly 0.5 the current one still
    // counts.
    const RsRef<Weather> dominant = top.transition > 0.5f ? top.nextWeather : top.currentWeather;
    const Weather* weather = LoadedWeather(dominant);
    return weather != nullptr ? weather->Tags : EmptyTags();
}

void ClimateRuntime::Evaluate(float dt, bool runHooks)
{
    // Collects the layers bottom to top with the override last, because Blend treats the last
    // entry as the top.
    ClimateLayer* room[8];
    Array<ClimateLayer*> layers(room, 8, MemoryTag::Gameplay, false);
    for (ClimateLayer* layer : m_stack)
        layers.Add(layer);
    if (m_override != nullptr)
        layers.Add(m_override);

    const float time = GetSecondsOfDay();
    bool anySlot = false;
    // The call stands on the left of || so that each layer is updated, even after an earlier one
    // has returned true.
    for (ClimateLayer* layer : layers)
        anySlot = UpdateLayer(*layer, time, m_forcedWeather) || anySlot;

    if (!anySlot)
    {
        // The built-in defaults, marked invalid: the renderer uses its own.
        m_lighting = WeatherLighting();
    }
    else
    {
        // Only the members the blend writes start from zero; the rest keep their values.
        const Weather none;
        // The empty weather only fills the visitor's source parameters; Zeroer does not read it.
        VisitLighting(m_lighting, none, none, Zeroer());
        ResetTextures(m_lighting.environmentMaps);
        ResetTextures(m_lighting.sunTextures);
        // Blend sets this to 1 once a layer has contributed. While the chosen weathers are still
        // loading it stays 0.
        m_lighting.enabled = 0;
        VisitFog(m_fog, none.Fog, none.Fog, Zeroer());
        m_post = PostSettings::Accumulator();
        VisitPerf(m_perf, none.Perf, none.Perf, Zeroer());
        m_sunScaleReciprocal = 0.0f;
        m_gradingWeights[0] = m_gradingWeights[1] = 0.0f;
        m_ocean = OceanData();
        Blend(layers.Data(), layers.Count(), time);
    }
    // Has to follow the blend, whose wind members it reads. It also runs on the default values
    // when no layer has a slot.
    BlowWind(dt);

    if (!runHooks)
        return;
    if (!anySlot)
        for (ClimateLayer* layer : layers)
            layer->effects.Stop();
    else
        UpdateWeatherEffects(layers.Data(), layers.Count(), dt);
    // The cursor is a member so that RemoveUpdateHook can correct it during the loop. The count is
    // read again on each pass, so a hook added by another hook still runs in this evaluation.
    while (m_hookCursor < m_hooks.Count())
    {
        ClimateUpdateHook* hook = m_hooks[m_hookCursor];
        // Moved on before the call, since the hook may remove itself while it runs.
        ++m_hookCursor;
        hook->ApplyToClimate(dt, m_lighting, m_fog, m_post, m_perf);
    }
    m_hookCursor = 0;
}

bool ClimateRuntime::UpdateLayer(ClimateLayer& layer, float time, s32 preferredType)
{
    const Climate* climate = LoadedClimate(layer.climate);
    // Neither a missing climate nor an empty one touches the layer, so its earlier choice stands.
    if (climate == nullptr)
        return false;
    const Array<TimePeriod>& slots = climate->TimesOfDay;
    const s32 n = s32(slots.Count());
    if (n == 0)
        return false;

    // The last and the first period stand in when the loop finds neither a period nor a gap that
    // holds the time.
    s32 current = n - 1;
    s32 next = 0;
    for (s32 i = 0; i < n; ++i)
    {
        const float start = SecondsOfDay(slots[u32(i)].StartTime);
        const float end = SecondsOfDay(slots[u32(i)].EndTime);
        const float following = SecondsOfDay(slots[u32((i + 1) % n)].StartTime);
        // Both ends belong to the period. For 22:00 to 04:00 the second test applies: 23:00 passes
        // as time >= start and 03:00 as time <= end. A period whose start equals its end covers
        // the whole day.
        if ((start <= time && time <= end) || (end <= start && (time <= end || time >= start)))
        {
            current = next = i;
            layer.transition = 0.0f;
            break;
        }
        // The time lies in the gap between two periods. Both comparisons are strict, so following
        // - end is above zero and the division below is sound.
        if (end < time && time < following)
        {
            current = i;
            next = (i + 1) % n;
            // With a gap from 08:00 to 10:00, at 09:30 the remaining share is 1800 / 7200 = 0.25,
            // so the transition is 0.75.
            layer.transition = 1.0f - Clamp01((following - time) / (following - end));
            break;
        }
    }

    if (current != layer.currentSlot)
    {
        // Passing from the gap between slots 0 and 1 into slot 1 finds slot 1 already held as the
        // next one. Taking over its weather, and not drawing again, lets the blend end on the
        // weather it was moving towards.
        if (next == layer.nextSlot)
        {
            layer.currentWeather = layer.nextWeather;
            layer.currentWeatherType = layer.nextWeatherType;
        }
        else
        {
            ChooseWeather(slots[u32(current)], preferredType, layer.currentWeather, layer.currentWeatherType);
        }
        ReplaceClump(layer.currentWeatherClump, s_loaders.weatherClump, layer.currentWeather);
        // Stored before the next slot is handled, because the test below uses it to notice that
        // both are the same period.
        layer.currentSlot = current;
        AnnounceSlot(layer, slots[u32(current)], current);
        StartEffectTimers(layer);
    }
    if (next != layer.nextSlot)
    {
        // Inside a period both slots are equal, so the next weather copies the current one and
        // mixing the two changes nothing.
        if (next == layer.currentSlot)
        {
            layer.nextWeather = layer.currentWeather;
            layer.nextWeatherType = layer.currentWeatherType;
        }
        else
        {
            ChooseWeather(slots[u32(next)], preferredType, layer.nextWeather, layer.nextWeatherType);
        }
        ReplaceClump(layer.nextWeatherClump, s_loaders.weatherClump, layer.nextWeather);
        layer.nextSlot = next;
    }
    return layer.currentSlot >= 0;
}

void ClimateRuntime::ChooseWeather(const TimePeriod& slot, s32 preferredType, RsRef<Weather>& weather, s32& type)
{
    // Chooses in three stages: the preferred kind, then a draw by the period's chances, then the
    // first kind that has a weather at all. A preferred type of -1 skips the first stage.
    if (preferredType != -1)
    {
        const RsRef<Weather> picked = slot.PickWeather(preferredType, m_weatherRandom);
        if (picked.IsValid())
        {
            weather = picked;
            type = preferredType;
            return;
        }
    }
    const float r = float(m_weatherRandom.NextUInt32()) * kRandomScale;
    float sum = 0.0f;
    for (s32 kind = 0; kind < s32(kWeatherTypeCount); ++kind)
    {
        const float chance = slot.WeatherChances[kind];
        // With chances 0.6 and 0.3, r = 0.7 misses [0, 0.6) and picks the second kind in [0.6,
        // 0.9). If that kind has no weather, the later intervals start above r, so the loop below
        // decides.
        if (sum <= r && r < sum + chance)
        {
            const RsRef<Weather> picked = slot.PickWeather(kind, m_weatherRandom);
            if (picked.IsValid())
            {
                weather = picked;
                type = kind;
                return;
            }
        }
        sum += chance;
    }
    // Reached when the chances do not cover r or the drawn kind has no weather. Kinds are tried in
    // index order.
    for (s32 kind = 0; kind < s32(kWeatherTypeCount); ++kind)
    {
        const RsRef<Weather> picked = slot.PickWeather(kind, m_weatherRandom);
        if (picked.IsValid())
        {
            weather = picked;
            type = kind;
            return;
        }
    }
    weather = RsRef<Weather>();
    // The period has no weather to offer, yet the type becomes a real kind and not -1, the value
    // that stands for nothing chosen.
    type = kWEATHER_Default;
}

void ClimateRuntime::StartEffectTimers(ClimateLayer& layer)
{
    const Weather* weather = LoadedWeather(layer.currentWeather);
    // The weather is still loading. UpdateWeatherEffects tries again once its effect count differs
    // from the number of timers.
    if (weather == nullptr)
        return;
    layer.effectTimers.Resize(weather->WorldSpaceEffects.Count());
    for (u32 i = 0; i < layer.effectTimers.Count(); ++i)
    {
        const Range<float>& interval = weather->WorldSpaceEffects[i].TriggerInterval;
        const float r = float(m_weatherRandom.NextUInt32()) * kRandomScale;
        // An interval from 10 to 30 with r = 0.25 gives a first delay of 15. The draw keeps
        // effects with equal intervals from starting together.
        layer.effectTimers[i] = interval.min + r * (interval.max - interval.min);
    }
}

void ClimateRuntime::UpdateWeatherEffects(ClimateLayer* const* layers, u32 count, float dt)
{
    // One context serves all layers, and only worldIndex changes between them. The sun direction
    // in it comes from the Blend of the same evaluation.
    WeatherEffectContext context;
    context.focus = m_focus;
    context.overrides = &m_effectOverrides;
    context.random = &m_weatherRandom;
    context.skyCounter = &m_skyEffectCounter;
    context.towardsSun = m_towardsSun;
    context.groundHeight = s_groundHeight;
    for (u32 i = 0; i < count; ++i)
    {
        ClimateLayer& layer = *layers[i];
        const Weather* weather = LoadedWeather(layer.currentWeather);
        // Blend gives weight 0 to layers hidden under others, so their effects stop although their
        // weathers stay chosen.
        if (weather == nullptr || layer.appliedWeight <= 0.0f)
        {
            layer.effects.Stop();
            continue;
        }
        // A weather that finished loading after it was chosen gets its timers now.
        if (layer.effectTimers.Count() != weather->WorldSpaceEffects.Count())
            StartEffectTimers(layer);
        context.worldIndex = layer.worldIndex;
        layer.effects.Update(*weather, layer.appliedWeight, layer.effectTimers, context, dt);
    }
}

void ClimateRuntime::Blend(ClimateLayer* const* layers, u32 count, float time)
{
    const float sunAngle = SunAngles::FromSecondsOfDay(time);
    m_lighting.sunVisualsAngle = sunAngle;
    m_lighting.sunAngle = SunAngles::LightAngle(sunAngle);

    // The weathers' water blends only over a default one, which stands in for a weather without.
    const OceanData* defaultOcean = LoadedOcean(m_defaultOcean);
    m_hasOcean = defaultOcean != nullptr;
    bool contributed = false;
    float taken = 0.0f;
    // Counts down from the top layer; the test comes before the decrement, so the unsigned index
    // ends cleanly at 0.
    for (u32 position = count; position-- > 0;)
    {
        ClimateLayer& layer = *layers[position];
        // The sum of float weights may miss 1 by a hair, hence the tolerance.
        const bool full = std::fabs(taken - 1.0f) <= 0.00001f;
        // Upper layers take their weight first and lower ones get what is left. Weights of 0.6 on
        // top and 1.0 below give 0.6 and 0.4, and further layers get 0.
        const float w = full ? 0.0f : std::fmin(layer.weight, 1.0f - taken);
        layer.appliedWeight = w;
        const Weather* f = LoadedWeather(layer.currentWeather);
        const Weather* x = LoadedWeather(layer.nextWeather);
        // A layer whose weathers are not both loaded is passed over without adding to taken, so
        // its share goes to the layers below.
        if (full || f == nullptr || x == nullptr)
            continue;
        const float u = layer.transition;
        const Mixer mix{w, u};
        VisitLighting(m_lighting, *f, *x, mix);
        VisitFog(m_fog, f->Fog, x->Fog, mix);
        VisitPost(m_post, f->Post, x->Post, mix);
        VisitPerf(m_perf, f->Perf, x->Perf, mix);
        mix(m_sunScaleReciprocal, f->Light.sunScaleReciprocal, x->Light.sunScaleReciprocal);
        m_lighting.enabled = 1;
        contributed = true;
        if (defaultOcean != nullptr)
        {
            const OceanData* fo = LoadedOcean(f->OceanData_);
            const OceanData* xo = LoadedOcean(x->OceanData_);
            // Each side falls back on its own, so a weather without an ocean mixes with one that
            // has its own by way of the default water.
            VisitOcean(m_ocean, fo != nullptr ? *fo : *defaultOcean, xo != nullptr ? *xo : *defaultOcean, mix);
        }

        // Copied from the current weather, so the lowest contributing layer wins.
        m_lighting.rampLightTexture = s32(f->RampLightTexture.GetWord());
        m_lighting.rampLightColor = f->RampLightColor * f->RampLightIntensity;
        m_lighting.rampLightDirection = f->RampLightDirection;

        // Textures cannot be mixed: the top layer writes pair A and the layer directly below it
        // pair B, which takes all the remaining weight; lower layers write none.
        const u32 depth = count - 1 - position;
        if (depth == 0)
        {
            // With w = 0.8 and u = 0.25 the two weights are 0.6 and 0.2, which add up to w.
            WriteTexturePair(m_lighting.environmentMaps, 0, f->Light.environmentMap, x->Light.environmentMap,
                             w * (1.0f - u), w * u);
            WriteTexturePair(m_lighting.sunTextures, 0, f->Light.sunTexture, x->Light.sunTexture, w * (1.0f - u),
                             w * u);
            m_post.PostVignetteTexture = f->Post.PostVignetteTexture;
            m_post.PostNoiseTexture = f->Post.PostNoiseTexture;
            m_post.ColorGradingTexture = f->Post.ColorGradingTexture;
            m_gradingWeights[0] = w;
            m_post.gradingWeights[0] = w;
        }
        else if (depth == 1)
        {
            // taken does not include this layer yet. After a top layer of 0.8 the rest is 0.2, so
            // the four texture weights add up to 1 even if this layer's own weight is smaller.
            const float rest = 1.0f - taken;
            WriteTexturePair(m_lighting.environmentMaps, 1, f->Light.environmentMap, x->Light.environmentMap,
                             rest * (1.0f - u), rest * u);
            WriteTexturePair(m_lighting.sunTextures, 1, f->Light.sunTexture, x->Light.sunTexture, rest * (1.0f - u),
                             rest * u);
            m_post.secondGradingTexture = f->Post.ColorGradingTexture;
            m_gradingWeights[1] = rest;
            m_post.gradingWeights[1] = rest;
        }
        taken += w;
    }

    if (defaultOcean != nullptr && contributed)
    {
        m_ocean.NormalMapTexture = defaultOcean->NormalMapTexture;
        m_ocean.FoamTexture = defaultOcean->FoamTexture;
        m_ocean.DepthTexture = defaultOcean->DepthTexture;
    }
    else if (defaultOcean != nullptr)
    {
        // No layer contributed, so the default water is used whole in place of the cleared record.
        m_ocean = *defaultOcean;
    }

    mat4 light;
    // Built from the finished lighting record, so it has to come after the layer loop.
    SceneLighting::GetLightMatrix(m_lighting, light);
    m_lighting.sunDirection = light.Row(2);
    m_lighting.sunReference = light.Row(1);
    m_lighting.afterSun = m_previousLightDirection;

    // The sun itself is placed on its own angle, not on the clamped one the light keeps.
    mat4 sun;
    SceneLighting::GetSunMatrix(m_lighting, sun);
    // Turned round by the factor of -1 to point at the sun, and normalized for the weather effects
    // that receive it.
    m_towardsSun = vec3::GetNormalized(sun.Row(2) * -1.0f);
}

void ClimateRuntime::BlowWind(float dt)
{
    const WeatherLighting& l = m_lighting;
    // Both timers run from 0 to 1 between two random targets. A rate of 0.5 brings a new target
    // after about two seconds.
    m_strengthTimer += dt * l.windStrengthRandomRate;
    m_directionTimer += dt * l.windDirectionRandomRate;
    if (m_strengthTimer > 1.0f)
    {
        // The target just reached becomes the start of the next stretch, so the strength does not
        // jump when the timer returns to 0.
        m_strengthPrevious = m_strengthNext;
        // Maps the draw from 0..1 to -1..1: 0.75 gives 0.5.
        m_strengthNext = 2.0f * (float(m_gustRandom.NextUInt32()) * kRandomScale) - 1.0f;
        m_strengthTimer = 0.0f;
    }
    if (m_directionTimer > 1.0f)
    {
        // Both angles share one timer and so change targets together.
        m_jitterPrevious[0] = m_jitterNext[0];
        m_jitterPrevious[1] = m_jitterNext[1];
        m_jitterNext[0] = 2.0f * (float(m_gustRandom.NextUInt32()) * kRandomScale) - 1.0f;
        m_jitterNext[1] = 2.0f * (float(m_gustRandom.NextUInt32()) * kRandomScale) - 1.0f;
        m_directionTimer = 0.0f;
    }
    const float t = m_strengthTimer;
    // With -0.5 before, 0.5 next and t = 0.75 the gust is 0.25; a random scale of 4 and a base
    // strength of 10 give 11.
    const float strength =
        ((1.0f - t) * m_strengthPrevious + t * m_strengthNext) * l.windStrengthRandomScale + l.windStrength;
    const float d = m_directionTimer;
    Euler jitter;
    jitter.x = (1.0f - d) * m_jitterPrevious[0] + d * m_jitterNext[0];
    jitter.y = (1.0f - d) * m_jitterPrevious[1] + d * m_jitterNext[1];
    jitter.z = 0.0f;
    // The blended direction is turned by the jitter and then normalized, since mixing several
    // directions does not keep unit length.
    vec3 direction = mat4::TransformVector(l.windDirection, Euler::ToMatrix(jitter));
    (void)vec3::Normalize(direction);
    // The strength alone sets the length. A gust that outweighs the base makes it negative and
    // turns the wind round: base 1, scale 4 and gust -0.5 give -1.
    m_windVector = direction * strength;
}
