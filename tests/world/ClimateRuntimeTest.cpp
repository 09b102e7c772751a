/*
 * These tests drive a ClimateRuntime against climates, weathers and water kept in plain maps, so
 * each expected blend can be worked out by hand. The fixture's loaders look rows up in those maps;
 * a test sets a default climate, pushes layers or an override, moves the clock, runs Update and
 * reads the lighting, fog, post, ocean or wind that results. A second fixture adds clump and mesh
 * loaders that count, to check what each layer keeps resident. The loaders are static state of the
 * runtime, so they are put in place before a runtime exists and swapped back after it is gone.
 */
#include "core/Memory.h"
#include "resources/Clumps.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_Mount.h"
#include "world/environment/Climate.h"
#include "world/environment/ClimateRuntime.h"
#include "world/environment/ClimateUpdateHook.h"
#include "world/environment/SunAngles.h"
#include "world/environment/Weather.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
// Climates and weathers by row; rows missing from the maps are not loaded.
std::map<u32, Climate>* s_climates = nullptr;
// The loader functions reach the fixture through these file-level pointers, which SetUp aims at
// the running test's own maps; a lookup before SetUp would go through a null pointer.
std::map<u32, Weather>* s_weathers = nullptr;

// Returns an address inside the map. Map nodes do not move, so a pointer handed out earlier stays
// good when a test adds further rows. A null result is how a row counts as not loaded.
const Climate* FixtureClimate(RsHandle handle)
{
    auto found = s_climates->find(handle.GetRow());
    return found == s_climates->end() ? nullptr : &found->second;
}

const Weather* FixtureWeather(RsHandle handle)
{
    auto found = s_weathers->find(handle.GetRow());
    return found == s_weathers->end() ? nullptr : &found->second;
}

// Water has a map of its own, so its row numbers cannot clash with those of climates or weathers.
std::map<u32, OceanData>* s_oceans = nullptr;

const OceanData* FixtureOcean(RsHandle handle)
{
    auto found = s_oceans->find(handle.GetRow());
    return found == s_oceans->end() ? nullptr : &found->second;
}

// Makes a reference from a row number alone, with nothing loaded behind it. That is enough for the
// map lookups and for comparing texture references, whose rows exist nowhere.
template <class T>
RsRef<T> Row(u32 row)
{
    return RsRef<T>(RsHandle::FromRow(row));
}

// The parts are stored as given, with no carry: Clock(10, 0, 130.0f) keeps its 130 seconds until
// the runtime's clock advances.
TimeOfDay Clock(u32 hours, u32 minutes = 0, float seconds = 0.0f)
{
    return TimeOfDay{hours, minutes, seconds};
}

// Weathers 10.. have sun intensity = their row, so a blend of them shows the weights it used.
constexpr u32 kMorning = 10, kEvening = 20, kNight = 30, kStorm = 40, kAbsent = 99;

// Owns the rows and the runtime under test. Rows may be changed in the middle of a test, and the
// next evaluation shows the new values.
class ClimateRuntimeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_climates = &m_climates;
        s_weathers = &m_weathers;
        s_oceans = &m_oceans;
        ClimateRuntime::Loaders loaders;
        loaders.climate = &FixtureClimate;
        loaders.weather = &FixtureWeather;
        loaders.ocean = &FixtureOcean;
        ClimateRuntime::SetLoaders(loaders);
        // Intensity and fog density both follow the row: the morning gets 10 and 0.1, the storm 40
        // and 0.4.
        for (u32 row : {kMorning, kEvening, kNight, kStorm})
        {
            Weather& weather = m_weathers[row];
            weather.SunLight.Intensity = float(row);
            weather.Fog.FogDensity = float(row) / 100.0f;
        }
        // No other weather has a tag, so a count of current tags tells whether the storm is the
        // current weather: 1 if it is, 0 if not.
        m_weathers[kStorm].Tags.Add(Name::Intern("Storm"));
        // Climate 1: 06:00-12:00 morning, 14:00-20:00 evening, 22:00-04:00 night.
        AddClimate(1, {{Clock(6), Clock(12), kMorning}, {Clock(14), Clock(20), kEvening}, {Clock(22), Clock(4), kNight}});
        // Climate 2: a storm all day long.
        AddClimate(2, {{Clock(0), Clock(23, 59, 59.0f), kStorm}});
        m_runtime = std::make_unique<ClimateRuntime>();
    }
    void TearDown() override
    {
        // The runtime goes first, while its loaders and the maps they read are still in place.
        m_runtime.reset();
        // Without this the static loaders would go on pointing at this fixture's lookups after its
        // maps are destroyed.
        ClimateRuntime::SetLoaders(ClimateRuntime::ResourceLoaders());
    }

    // An end earlier than the start is allowed and means the slot runs through midnight, as
    // 22:00-04:00 does.
    struct SlotTimes
    {
        TimeOfDay start;
        TimeOfDay end;
        u32 weather;
    };
    // Appends to the row and creates it if missing, so a second call for the same row adds slots
    // instead of replacing them. Slot numbers in the tests are the order given here. Just the
    // default weather kind is filled in.
    void AddClimate(u32 row, std::initializer_list<SlotTimes> slots)
    {
        Climate& climate = m_climates[row];
        for (const SlotTimes& slot : slots)
        {
            TimePeriod& period = climate.TimesOfDay[climate.TimesOfDay.AddDefault()];
            period.StartTime = slot.start;
            period.EndTime = slot.end;
            period.PossibleWeather[kWEATHER_Default] = Row<Weather>(slot.weather);
        }
    }
    // Jumps to a time and evaluates there. The zero step leaves the clock where it was put, while
    // the jump makes the layers choose their slots anew, so a result does not depend on the time
    // tested before.
    void At(const TimeOfDay& time)
    {
        m_runtime->SetTimeOfDay(time);
        m_runtime->Update(0.0f);
    }

    std::map<u32, Climate> m_climates;
    std::map<u32, Weather> m_weathers;
    std::map<u32, OceanData> m_oceans;
    std::unique_ptr<ClimateRuntime> m_runtime;
};

TEST_F(ClimateRuntimeTest, ClockWrapsScalesAndPauses)
{
    m_runtime->SetTimeOfDay(Clock(23, 59, 59.0f));
    m_runtime->Update(2.0f / 60.0f); // two game seconds at the default scale of 60
    EXPECT_EQ(m_runtime->GetTimeOfDay(), Clock(0, 0, 1.0f));
    // One real second at scale 60 is sixty game seconds: 00:00:01 becomes 00:01:01.
    m_runtime->Update(1.0f);
    EXPECT_EQ(m_runtime->GetTimeOfDay(), Clock(0, 1, 1.0f));

    // A zero scale and a pause each have to hold the clock by themselves, so the scale is back at
    // 60 before the pause is tried.
    m_runtime->SetTimeScale(0.0f);
    m_runtime->Update(5.0f);
    EXPECT_EQ(m_runtime->GetTimeOfDay(), Clock(0, 1, 1.0f));
    m_runtime->SetTimeScale(60.0f);
    m_runtime->SetPaused(true);
    m_runtime->Update(5.0f);
    EXPECT_EQ(m_runtime->GetTimeOfDay(), Clock(0, 1, 1.0f));
    m_runtime->SetPaused(false);

    // A clock running backwards goes back through midnight.
    m_runtime->SetTimeScale(-60.0f);
    m_runtime->SetTimeOfDay(Clock(0, 0, 30.0f));
    // Sixty game seconds back from 00:00:30 is 30 seconds before midnight, 23:59:30.
    m_runtime->Update(1.0f);
    EXPECT_EQ(m_runtime->GetTimeOfDay(), Clock(23, 59, 30.0f));
    m_runtime->SetTimeOfDay(Clock(10, 5, 0.0f));
    // 2.5 seconds at scale -60 is 150 game seconds: 10:05:00 goes back to 10:02:30.
    m_runtime->Update(2.5f);
    EXPECT_EQ(m_runtime->GetTimeOfDay(), Clock(10, 2, 30.0f));
    m_runtime->SetTimeScale(60.0f);

    // Seconds beyond a minute stay as given until the next advance normalises them.
    m_runtime->SetTimeOfDay(Clock(10, 0, 130.0f));
    EXPECT_EQ(m_runtime->GetTimeOfDay(), Clock(10, 0, 130.0f));
    // Even a step of zero normalises: 130 seconds carry over as two minutes and ten seconds,
    // giving 10:02:10.
    m_runtime->Update(0.0f);
    EXPECT_EQ(m_runtime->GetTimeOfDay(), Clock(10, 2, 10.0f));
}

TEST_F(ClimateRuntimeTest, LightAngleStaysInsideItsBand)
{
    // The sun turns 15 degrees an hour from -90 at midnight, so 03:20 gives 50 - 90 = -40. For the
    // light, a sun below the horizon is mirrored above it (-40 becomes 40, and 240 becomes 360 -
    // 240 = 120), and the result is held between 40 and 140. At 06:00 the sun's 0 is therefore
    // raised to 40, and at 18:00 its 180 is lowered to 140.
    const struct
    {
        TimeOfDay time;
        float sun;
        float light;
    } cases[] = {
        {Clock(0), -90, 90},       {Clock(3, 20), -40, 40},   {Clock(6), 0, 40},
        {Clock(8, 40), 40, 40},    {Clock(12), 90, 90},       {Clock(15, 20), 140, 140},
        {Clock(18), 180, 140},     {Clock(20, 40), 220, 140}, {Clock(22), 240, 120},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sun);
        const float sun = SunAngles::FromSecondsOfDay(SecondsOfDay(c.time));
        EXPECT_NEAR(sun, c.sun, 1e-3f);
        EXPECT_NEAR(SunAngles::LightAngle(sun), c.light, 1e-3f);
    }
    // The mirrored angle meets the edge of the band exactly here, so these two are compared
    // without a tolerance.
    EXPECT_EQ(SunAngles::LightAngle(-40.0f), 40.0f);
    EXPECT_EQ(SunAngles::LightAngle(220.0f), 140.0f);

    // The blend stores both angles and takes the light's direction and up from its matrix.
    m_runtime->SetDefaultClimate(Row<Climate>(1));
    // 09:00 puts the sun at 9 * 15 - 90 = 45, inside the band, so the sun's own angle and the
    // light's agree.
    At(Clock(9));
    const WeatherLighting& lighting = m_runtime->GetLighting();
    EXPECT_NEAR(lighting.sunVisualsAngle, 45.0f, 1e-3f);
    EXPECT_NEAR(lighting.sunAngle, 45.0f, 1e-3f);
    mat4 light;
    SceneLighting::GetLightMatrix(lighting, light);
    // Built separately from GetLightMatrix. The order of the factors matters, since rotations
    // about different axes do not commute. Row 2 is checked against the light's direction and row
    // 1 against its up vector.
    const mat4 expected = mat4::RotationX(45.0f) * mat4::RotationZ(30.0f) * mat4::RotationY(-90.0f);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(lighting.sunDirection[i], expected.Row(2)[i], 1e-5f);
        EXPECT_NEAR(lighting.sunReference[i], expected.Row(1)[i], 1e-5f);
        EXPECT_NEAR(light.Row(2)[i], expected.Row(2)[i], 1e-5f);
    }
}

TEST_F(ClimateRuntimeTest, SlotsCoverTheirEdgesMidnightAndTheGapsBetween)
{
    m_runtime->SetDefaultClimate(Row<Climate>(1));
    // Both edges belong to a slot, so 12:00 is still pure morning. In a gap the transition is the
    // share of the gap already passed: at 13:30, 90 of the 120 minutes from 12:00 to 14:00 make
    // 0.75, and the intensity is 0.25 * 10 + 0.75 * 20 = 17.5. Inside a slot the next slot equals
    // the current one and the transition is 0. 23:00 and 03:00 fall in the same slot, on either
    // side of midnight.
    const struct
    {
        TimeOfDay time;
        s32 current;
        s32 next;
        float transition;
        float intensity;
    } cases[] = {
        {Clock(6), 0, 0, 0.0f, 10.0f},  {Clock(12), 0, 0, 0.0f, 10.0f},  {Clock(13), 0, 1, 0.5f, 15.0f},
        {Clock(13, 30), 0, 1, 0.75f, 17.5f}, {Clock(20), 1, 1, 0.0f, 20.0f}, {Clock(21), 1, 2, 0.5f, 25.0f},
        {Clock(23), 2, 2, 0.0f, 30.0f}, {Clock(3), 2, 2, 0.0f, 30.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(SecondsOfDay(c.time));
        At(c.time);
        // Layer 0 of the stack is the default climate's layer; pushed layers come above it.
        const ClimateLayer& layer = m_runtime->GetStackLayer(0);
        EXPECT_EQ(layer.currentSlot, c.current);
        EXPECT_EQ(layer.nextSlot, c.next);
        EXPECT_FLOAT_EQ(layer.transition, c.transition);
        EXPECT_FLOAT_EQ(m_runtime->GetLighting().intensity, c.intensity);
        EXPECT_EQ(m_runtime->GetLighting().enabled, 1);
    }
}

TEST_F(ClimateRuntimeTest, LayersShareTheWeightTopFirst)
{
    m_runtime->SetDefaultClimate(Row<Climate>(1));
    ClimateLayer::Handle pushed;
    // The pushed layer takes its 0.3 first and the default gets the 0.7 left over: 12 + 7 = 19 for
    // the intensity, 0.12 + 0.07 = 0.19 for the fog.
    m_runtime->PushClimate(pushed, Row<Climate>(2), 0.3f);
    At(Clock(9));
    EXPECT_FLOAT_EQ(m_runtime->FindLayer(pushed)->appliedWeight, 0.3f);
    EXPECT_FLOAT_EQ(m_runtime->GetStackLayer(0).appliedWeight, 0.7f);
    EXPECT_FLOAT_EQ(m_runtime->GetLighting().intensity, 0.3f * 40.0f + 0.7f * 10.0f);
    EXPECT_FLOAT_EQ(m_runtime->GetFog().FogDensity, 0.3f * 0.4f + 0.7f * 0.1f);

    // A weight written straight into the layer takes effect at the next Update. At 1 it leaves
    // nothing for the layers below.
    m_runtime->FindLayer(pushed)->weight = 1.0f;
    m_runtime->Update(0.0f);
    EXPECT_FLOAT_EQ(m_runtime->GetStackLayer(0).appliedWeight, 0.0f);
    EXPECT_FLOAT_EQ(m_runtime->GetLighting().intensity, 40.0f);

    // An override of weight 1 hides the whole stack.
    m_runtime->FindLayer(pushed)->weight = 0.5f;
    m_runtime->SetOverrideClimate(Row<Climate>(1), 1.0f);
    m_runtime->Update(0.0f);
    EXPECT_FLOAT_EQ(m_runtime->GetOverrideLayer()->appliedWeight, 1.0f);
    EXPECT_FLOAT_EQ(m_runtime->FindLayer(pushed)->appliedWeight, 0.0f);
    EXPECT_FLOAT_EQ(m_runtime->GetLighting().intensity, 10.0f);
    // An empty reference takes the override away at once, whatever weight comes with it and
    // without an Update.
    m_runtime->SetOverrideClimate(RsRef<Climate>(), 1.0f);
    EXPECT_EQ(m_runtime->GetOverrideLayer(), nullptr);

    // A layer whose weathers are not loaded takes no weight.
    AddClimate(3, {{Clock(0), Clock(23, 59, 59.0f), kAbsent}});
    ClimateLayer::Handle absent;
    // Pushed on top with weight 1, this layer would hide the rest if it counted. As it takes
    // nothing, the storm keeps its 0.5 and the default gets the other half: 20 + 5 = 25.
    m_runtime->PushClimate(absent, Row<Climate>(3), 1.0f);
    m_runtime->Update(0.0f);
    EXPECT_FLOAT_EQ(m_runtime->GetLighting().intensity, 0.5f * 40.0f + 0.5f * 10.0f);
}

TEST_F(ClimateRuntimeTest, TexturesGoToTheTopTwoLayersAndTheRampToTheLowest)
{
    m_weathers[kMorning].Light.environmentMap = Row<Texture>(100);
    // The ramp light is expected as colour times intensity: (1, 0.5, 0.25) * 2 = (2, 1, 0.5).
    m_weathers[kMorning].RampLightColor = vec3(1.0f, 0.5f, 0.25f);
    m_weathers[kMorning].RampLightIntensity = 2.0f;
    m_weathers[kStorm].Light.environmentMap = Row<Texture>(200);
    m_weathers[kStorm].Post.ColorGradingTexture = Row<Texture>(300);
    // The storm's nines would show in the result if the upper layer had a share in the ramp light.
    m_weathers[kStorm].RampLightColor = vec3(9.0f, 9.0f, 9.0f);
    m_runtime->SetDefaultClimate(Row<Climate>(1));

    // Alone, the default layer writes pair A and pair B keeps its reset values.
    At(Clock(13)); // halfway from morning to evening
    // A reference into the runtime's own lighting, so the checks after the second At read the new
    // blend through it.
    const WeatherLighting::WeightedTextures& maps = m_runtime->GetLighting().environmentMaps;
    EXPECT_EQ(u32(maps.handles[0]), Row<Texture>(100).GetWord());
    // Within a pair the first handle is the current weather's map and the second the next
    // weather's. The evening has no map, so its place holds kNoTexture although it still has a
    // weight of 0.5.
    EXPECT_EQ(maps.handles[1], WeatherLighting::kNoTexture);
    EXPECT_FLOAT_EQ(maps.weight0, 0.5f);
    EXPECT_FLOAT_EQ(maps.weights.x, 0.5f);
    EXPECT_EQ(maps.handles[2], WeatherLighting::kNoTexture);
    EXPECT_FLOAT_EQ(maps.weights.y, 0.0f);

    ClimateLayer::Handle pushed;
    // The pushed layer now takes pair A with its 0.25 and moves the default to pair B. At 09:00
    // the default is wholly morning, so the morning's map carries the full 0.75.
    m_runtime->PushClimate(pushed, Row<Climate>(2), 0.25f);
    At(Clock(9));
    EXPECT_EQ(u32(maps.handles[0]), Row<Texture>(200).GetWord());
    EXPECT_FLOAT_EQ(maps.weight0, 0.25f);
    EXPECT_EQ(u32(maps.handles[2]), Row<Texture>(100).GetWord());
    EXPECT_FLOAT_EQ(maps.weights.y, 0.75f);
    EXPECT_EQ(m_runtime->GetPost().ColorGradingTexture, Row<Texture>(300));
    EXPECT_FLOAT_EQ(m_runtime->GetGradingWeight(0), 0.25f);
    EXPECT_FLOAT_EQ(m_runtime->GetGradingWeight(1), 0.75f);
    // The ramp light comes whole from the lowest contributing layer's current weather.
    EXPECT_EQ(m_runtime->GetLighting().rampLightColor, vec3(2.0f, 1.0f, 0.5f));
}

// The weathers' water blends over the level's default water, which stands in for a weather with
// none (or one not loaded); the textures are always the default's. Without a default loaded the
// record stays reset, and with one but no contributing layer it is the default whole.
TEST_F(ClimateRuntimeTest, OceansBlendOverTheDefaultWater)
{
    // kUnloaded never gets an entry in m_oceans, so its lookup returns null, unlike an empty
    // reference, which names no water at all.
    constexpr u32 kCalm = 60, kRough = 61, kLevel = 62, kUnloaded = 63;
    m_oceans[kCalm].WaveHeight = 1.0f;
    m_oceans[kCalm].DeepColor = Color(0.0f, 0.0f, 1.0f, 1.0f);
    m_oceans[kRough].WaveHeight = 3.0f;
    m_oceans[kRough].DeepColor = Color(0.0f, 1.0f, 0.0f, 1.0f);
    m_oceans[kRough].NormalMapTexture = Row<Texture>(500); // never shown: textures are the default's
    m_oceans[kLevel].WaveHeight = 7.0f;
    m_oceans[kLevel].Height = -20.0f;
    m_oceans[kLevel].NormalMapTexture = Row<Texture>(400);
    m_oceans[kLevel].FoamTexture = Row<Texture>(401);
    m_oceans[kLevel].DepthTexture = Row<Texture>(402);
    // normalMap also tells whether a default water is loaded: when it is 0, the depth texture must
    // be empty and HasOcean false as well.
    struct Case
    {
        const char* name;
        u32 defaultOcean;
        u32 morning; // the morning's and evening's water (0: none)
        u32 evening;
        u32 climate;
        float waveHeight;
        float height;
        u32 normalMap; // 0: none
    };
    // 13:00 weighs morning and evening equally. Calm and rough water give (1 + 3) / 2 = 2. An
    // evening without water uses the level's: wave height (1 + 7) / 2 = 4, height (0 - 20) / 2 =
    // -10. An unloaded morning water does the same: (7 + 3) / 2 = 5. Climate 3 has no loaded
    // weather, so the level's 7 and -20 come through unblended.
    const Case cases[] = {
        {"both weathers' water", kLevel, kCalm, kRough, 1, 2.0f, 0.0f, 400},
        {"a weather without water takes the default", kLevel, kCalm, 0, 1, 4.0f, -10.0f, 400},
        {"a water not loaded is the default", kLevel, kUnloaded, kRough, 1, 5.0f, -10.0f, 400},
        {"no default: the reset record", 0, kCalm, kRough, 1, 0.0f, 0.0f, 0},
        {"a default not loaded: the reset record", kUnloaded, kCalm, kRough, 1, 0.0f, 0.0f, 0},
        {"no layer contributes: the default whole", kLevel, kCalm, kRough, 3, 7.0f, -20.0f, 400},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_weathers[kMorning].OceanData_ = c.morning != 0 ? Row<OceanData>(c.morning) : RsRef<OceanData>();
        m_weathers[kEvening].OceanData_ = c.evening != 0 ? Row<OceanData>(c.evening) : RsRef<OceanData>();
        m_runtime->SetDefaultOcean(c.defaultOcean != 0 ? Row<OceanData>(c.defaultOcean) : RsRef<OceanData>());
        // Climate 3 is filled in for the one case that uses it, since AddClimate would add another
        // slot on each call.
        if (c.climate == 3)
            AddClimate(3, {{Clock(0), Clock(23, 59, 59.0f), kAbsent}});
        m_runtime->SetDefaultClimate(Row<Climate>(c.climate));
        At(Clock(13)); // halfway from morning to evening
        const OceanData& ocean = m_runtime->GetOcean();
        EXPECT_FLOAT_EQ(ocean.WaveHeight, c.waveHeight);
        EXPECT_FLOAT_EQ(ocean.Height, c.height);
        EXPECT_EQ(ocean.NormalMapTexture, c.normalMap != 0 ? Row<Texture>(c.normalMap) : RsRef<Texture>());
        EXPECT_EQ(ocean.DepthTexture, c.normalMap != 0 ? Row<Texture>(402) : RsRef<Texture>());
        EXPECT_EQ(m_runtime->HasOcean(), c.normalMap != 0);
    }
    // Colours blend component by component.
    m_weathers[kEvening].OceanData_ = Row<OceanData>(kRough);
    m_runtime->SetDefaultOcean(Row<OceanData>(kLevel));
    // The last case left climate 3 as the default, which contributes nothing, so climate 1 has to
    // be set again.
    m_runtime->SetDefaultClimate(Row<Climate>(1));
    At(Clock(13));
    // Calm water is pure blue and rough water pure green, so halfway each component is 0.5.
    EXPECT_FLOAT_EQ(m_runtime->GetOcean().DeepColor.g, 0.5f);
    EXPECT_FLOAT_EQ(m_runtime->GetOcean().DeepColor.b, 0.5f);
}

TEST_F(ClimateRuntimeTest, PushingRemovingAndClearingKeepTheDefaultLayer)
{
    ClimateLayer::Handle handle;
    m_runtime->PushClimate(handle, Row<Climate>(2), 0.5f);
    m_runtime->FindLayer(handle)->weight = 0.8f;
    // Pushing the same climate through a handle that is still live keeps the layer as it is: the
    // weight stays 0.8 and the 0.1 is ignored.
    m_runtime->PushClimate(handle, Row<Climate>(2), 0.1f);
    EXPECT_EQ(m_runtime->GetStackCount(), 2u);
    EXPECT_FLOAT_EQ(m_runtime->FindLayer(handle)->weight, 0.8f);

    // Another climate through the same handle replaces the layer; the old handle goes stale.
    const ClimateLayer::Handle old = handle;
    m_runtime->PushClimate(handle, Row<Climate>(1), 1.0f);
    EXPECT_EQ(m_runtime->GetStackCount(), 2u);
    // Handles are checked when they are looked up, so the copy finds nothing instead of reaching
    // the layer that took over.
    EXPECT_EQ(m_runtime->FindLayer(old), nullptr);
    EXPECT_EQ(m_runtime->FindLayer(handle)->climate, Row<Climate>(1));

    // Removal also empties the caller's handle, which is what lets the second call below do
    // nothing and the handle be pushed again later.
    m_runtime->RemoveClimate(handle);
    EXPECT_EQ(m_runtime->GetStackCount(), 1u);
    EXPECT_EQ(handle.array, nullptr);
    m_runtime->RemoveClimate(handle); // empty: nothing

    // The default layer's own handle cannot take it out of the stack.
    ClimateLayer::Handle defaultHandle = m_runtime->GetStackLayer(0).handle;
    m_runtime->RemoveClimate(defaultHandle);
    EXPECT_EQ(m_runtime->GetStackCount(), 1u);

    // More layers than the evaluation's room on the stack.
    ClimateLayer::Handle many[10];
    // Ten layers of 0.05 take half the weight between them, which leaves 0.5 for the default: 0.5
    // * 40 + 0.5 * 10 = 25.
    for (ClimateLayer::Handle& layer : many)
        m_runtime->PushClimate(layer, Row<Climate>(2), 0.05f);
    m_runtime->SetDefaultClimate(Row<Climate>(1));
    At(Clock(9));
    EXPECT_FLOAT_EQ(m_runtime->GetStackLayer(0).appliedWeight, 0.5f);
    EXPECT_FLOAT_EQ(m_runtime->GetLighting().intensity, 0.5f * 40.0f + 0.5f * 10.0f);

    // One of each kind of state is set up, a pushed layer, an override and a forced weather, so
    // that ClearClimates has them all to undo.
    m_runtime->PushClimate(handle, Row<Climate>(2), 1.0f);
    m_runtime->SetOverrideClimate(Row<Climate>(2), 1.0f);
    m_runtime->ForceWeather(kWEATHER_Rain);
    m_runtime->ClearClimates();
    EXPECT_EQ(m_runtime->GetStackCount(), 1u);
    EXPECT_EQ(m_runtime->GetOverrideLayer(), nullptr);
    EXPECT_FALSE(m_runtime->GetDefaultClimate().IsValid());
    EXPECT_EQ(m_runtime->GetForcedWeather(), -1);
    // ClearClimates is not given the caller's handle, yet a lookup through it must still fail.
    EXPECT_EQ(m_runtime->FindLayer(handle), nullptr);
    m_runtime->Update(0.0f);
    EXPECT_EQ(m_runtime->GetLighting().enabled, 0) << "no layer has a slot: the lighting is invalid";
}

TEST_F(ClimateRuntimeTest, WeatherFollowsChancesForcedTypesAndTimeJumps)
{
    // Climate 4: rain certain by chance, with a snow weather that only forcing reaches.
    Climate& climate = m_climates[4];
    // One slot covers the whole day, so the choice of weather depends on chances and forcing and
    // not on the clock.
    TimePeriod& period = climate.TimesOfDay[climate.TimesOfDay.AddDefault()];
    period.StartTime = Clock(0);
    period.EndTime = Clock(23, 59, 59.0f);
    period.PossibleWeather[kWEATHER_Default] = Row<Weather>(kMorning);
    period.PossibleWeather[kWEATHER_Rain] = Row<Weather>(kStorm);
    period.PossibleWeather[kWEATHER_Snow] = Row<Weather>(kNight);
    period.WeatherChances[kWEATHER_Rain] = 1.0f;
    // Setting the climate evaluates it at once; the checks below run without an Update.
    m_runtime->SetDefaultClimate(Row<Climate>(4));
    // Stays bound to the default layer, so each later check sees what the last call did to it.
    const ClimateLayer& layer = m_runtime->GetStackLayer(0);
    EXPECT_EQ(layer.currentWeatherType, kWEATHER_Rain);
    EXPECT_EQ(m_runtime->GetCurrentWeatherTags().Count(), 1u);

    // Forcing the type already current changes nothing.
    m_runtime->ForceWeather(kWEATHER_Rain);
    EXPECT_EQ(layer.currentSlot, 0);
    // Forcing works at once too, chances aside: the snow weather is kNight, so the intensity is 30
    // and the storm's tag is gone.
    m_runtime->ForceWeather(kWEATHER_Snow);
    EXPECT_EQ(layer.currentWeatherType, kWEATHER_Snow);
    EXPECT_EQ(layer.currentWeather, Row<Weather>(kNight));
    EXPECT_FLOAT_EQ(m_runtime->GetLighting().intensity, 30.0f);
    EXPECT_EQ(m_runtime->GetCurrentWeatherTags().Count(), 0u);

    // A kind the slot has no weather for falls back to the chances.
    m_runtime->ForceWeather(kWEATHER_Vortex);
    EXPECT_EQ(layer.currentWeatherType, kWEATHER_Rain);

    // A time jump makes every layer choose again at the next evaluation, not at once.
    m_runtime->ForceWeather(-1);
    m_runtime->SetTimeOfDay(Clock(10));
    // -1 means that no slot or weather is chosen. The layer stays that way until the Update below
    // picks one.
    EXPECT_EQ(layer.currentSlot, -1);
    EXPECT_EQ(layer.currentWeatherType, -1);
    m_runtime->Update(0.0f);
    EXPECT_EQ(layer.currentWeatherType, kWEATHER_Rain);
}

// Records the blend it saw and runs an action during its call.
struct RecordingHook final : ClimateUpdateHook
{
    // Shared by the hooks of a test and owned by the test, which must set it before the first
    // Update, since the call writes through it unchecked.
    std::vector<int>* calls = nullptr;
    int id = 0;
    std::function<void()> action;
    // The value no weather has, so it shows a hook that was never called.
    float seenIntensity = -1.0f;

    void ApplyToClimate(float, WeatherLighting& lighting, FogSettings& fog, PostSettings&, PerfSettings&) override
    {
        calls->push_back(id);
        // Read before the value is overwritten, so it holds what reached this hook. The 99 written
        // next marks the result as bent.
        seenIntensity = lighting.intensity;
        lighting.intensity = 99.0f;
        fog.FogDensity = 0.5f;
        // Runs last, after the call is recorded, so a hook that removes itself still appears in
        // the list.
        if (action)
            action();
    }
};

// Counts the residency clumps asked for, by name; each is a named reference holding nothing,
// counted by a resource system of no resources.
std::map<std::string, int>* s_clumpsMade = nullptr;
// The render references each clump's meshes hold, by clump name.
std::map<std::string, int>* s_meshHolds = nullptr;

// Each call makes a separate clump even for a name asked for before, so the count shows how often
// the runtime asked, not how many names it used.
ClumpRef* CountedClump(const std::string& name)
{
    ++(*s_clumpsMade)[name];
    return ClumpRef::InitNamed(name.c_str());
}

// Acquiring adds one and releasing takes one away, so a name whose holds balance ends at 0.
void CountedMeshes(const ClumpRef& clump, bool acquire)
{
    // Checked on release as well as on acquire: the meshes must be let go while the layer still
    // holds the clump.
    EXPECT_EQ(clump.GetReferences(), 1) << "meshes counted on a clump that is not held: " << clump.GetName();
    (*s_meshHolds)[clump.GetName()] += acquire ? 1 : -1;
}

// Adds the resource system and the counting loaders to the base fixture. The water loader is left
// unset, as no test here uses water.
class ClimateResidencyTest : public ClimateRuntimeTest
{
protected:
    void SetUp() override
    {
        // The resource system must be up before any clump is made, since it counts their
        // references.
        Rs_RegisterBuiltinTypes();
        Rs_GetSettings() = Rs_Settings{};
        Rs_Init();
        ClimateRuntimeTest::SetUp();
        s_clumpsMade = &m_made;
        s_meshHolds = &m_meshHolds;
        ClimateRuntime::Loaders loaders;
        loaders.climate = &FixtureClimate;
        loaders.weather = &FixtureWeather;
        loaders.climateClump = [](RsHandle h) { return CountedClump("climate " + std::to_string(h.GetRow())); };
        loaders.weatherClump = [](RsHandle h) { return CountedClump("weather " + std::to_string(h.GetRow())); };
        loaders.clumpMeshes = &CountedMeshes;
        // Replaces the base fixture's loaders as a whole. The runtime already exists but has no
        // climate yet, so no clump has been asked for.
        ClimateRuntime::SetLoaders(loaders);
        // The baseline is taken after start-up, so blocks the resource system itself may hold do
        // not count as leaks.
        m_liveAtStart = LiveClumpBlocks();
    }
    void TearDown() override
    {
        // The runtime, and with it the clumps its layers hold, has to go before the resource
        // system shuts down.
        ClimateRuntimeTest::TearDown();
        Rs_Shutdown();
    }
    static u32 LiveClumpBlocks() { return Memory::GetTagStats(MemoryTag::RsrcClump).blocks; }
    // The clump's name, checked to be held once; "" for none.
    std::string Held(const ClumpRef* clump)
    {
        if (clump == nullptr)
            return "";
        EXPECT_EQ(clump->GetReferences(), 1) << clump->GetName();
        return clump->GetName();
    }
    // Names whose meshes the render side holds, each with its count (no entry for none).
    std::map<std::string, int> MeshHolds() const
    {
        // Names whose count has gone back to 0 are left out, so a test can compare against just
        // the clumps in use.
        std::map<std::string, int> held;
        for (const auto& [name, count] : m_meshHolds)
            if (count != 0)
                held[name] = count;
        return held;
    }
    void ExpectHolds(const ClimateLayer& layer, const char* climate, const char* current, const char* next)
    {
        EXPECT_EQ(Held(layer.climateClump), climate);
        EXPECT_EQ(Held(layer.currentWeatherClump), current);
        EXPECT_EQ(Held(layer.nextWeatherClump), next);
    }

    std::map<std::string, int> m_made;
    std::map<std::string, int> m_meshHolds;
    u32 m_liveAtStart = 0;
};

TEST_F(ClimateResidencyTest, LayersHoldTheirClimateAndBothWeathersAndRenewOnlyWhatChanges)
{
    // The clock is set before the climate, so the first choice is already made at 07:00, in the
    // morning slot.
    m_runtime->SetTimeOfDay(Clock(7));
    m_runtime->SetDefaultClimate(Row<Climate>(1));
    const ClimateLayer& base = m_runtime->GetStackLayer(0);
    // Inside a slot the next weather is the current one, and the layer holds a clump for each of
    // the two places.
    ExpectHolds(base, "climate 1", "weather 10", "weather 10");

    // Time passing inside the slot asks for nothing.
    const std::map<std::string, int> before = m_made;
    // Sixty real seconds at the default scale of 60 are one game hour.
    m_runtime->Update(60.0f); // 08:00
    EXPECT_EQ(m_made, before);

    m_runtime->Update(5.0f * 60.0f); // 13:00, between morning and evening: the evening comes next
    ExpectHolds(base, "climate 1", "weather 10", "weather 20");
    m_runtime->Update(2.0f * 60.0f); // 15:00: the evening is current
    ExpectHolds(base, "climate 1", "weather 20", "weather 20");
    EXPECT_EQ(m_made["climate 1"], 1);
    // The evening is asked for twice in all: at 13:00 as the next weather, and at 15:00 when it
    // fills both places.
    EXPECT_EQ(m_made["weather 20"], 2);
    // The render side holds the meshes of exactly the clumps in use: the morning's went with it.
    EXPECT_EQ(MeshHolds(), (std::map<std::string, int>{{"climate 1", 1}, {"weather 20", 2}}));

    ClimateLayer::Handle storm;
    m_runtime->PushClimate(storm, Row<Climate>(2), 1.0f);
    ExpectHolds(m_runtime->GetStackLayer(1), "climate 2", "weather 40", "weather 40");
    // The override follows the same clock: at 15:00 climate 1 is in its evening slot.
    m_runtime->SetOverrideClimate(Row<Climate>(1), 0.5f);
    ExpectHolds(*m_runtime->GetOverrideLayer(), "climate 1", "weather 20", "weather 20");
}

TEST_F(ClimateResidencyTest, RemovedLayersClearedClimatesAndAnEmptyDefaultLeaveNoClumps)
{
    // Two ways of dropping everything, one piece at a time or all at once, must end in the same
    // empty state.
    const struct
    {
        const char* what;
        std::function<void(ClimateRuntime&, ClimateLayer::Handle&)> drop;
    } cases[] = {
        {"remove and empty default",
         [](ClimateRuntime& runtime, ClimateLayer::Handle& pushed) {
             runtime.RemoveClimate(pushed);
             runtime.SetOverrideClimate(RsRef<Climate>(), 0.0f);
             runtime.SetDefaultClimate(RsRef<Climate>());
         }},
        {"clear", [](ClimateRuntime& runtime, ClimateLayer::Handle&) { runtime.ClearClimates(); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // 13:00 lies between two slots, so the default layer holds two different weathers and both
        // must be let go.
        m_runtime->SetTimeOfDay(Clock(13));
        m_runtime->SetDefaultClimate(Row<Climate>(1));
        ClimateLayer::Handle pushed;
        m_runtime->PushClimate(pushed, Row<Climate>(2), 0.5f);
        m_runtime->SetOverrideClimate(Row<Climate>(2), 0.5f);
        // Makes sure that something was held, or the checks after the drop would prove nothing.
        EXPECT_GT(LiveClumpBlocks(), m_liveAtStart);
        c.drop(*m_runtime, pushed);
        // The default layer itself remains, holding no clump.
        ExpectHolds(m_runtime->GetStackLayer(0), "", "", "");
        EXPECT_EQ(LiveClumpBlocks(), m_liveAtStart);
        EXPECT_TRUE(MeshHolds().empty());
    }
}

TEST_F(ClimateRuntimeTest, HooksBendTheFinishedBlendAndMayRemoveThemselves)
{
    m_runtime->SetDefaultClimate(Row<Climate>(1));
    m_runtime->SetTimeOfDay(Clock(9));
    std::vector<int> calls;
    RecordingHook hooks[4];
    for (int i = 0; i < 4; ++i)
    {
        hooks[i].calls = &calls;
        hooks[i].id = i;
        m_runtime->AddUpdateHook(&hooks[i]);
    }
    m_runtime->AddUpdateHook(&hooks[0]); // once only
    // The list of hooks changes while it is being walked: hook 1 takes itself out, then hook 2
    // takes out hook 0, which has already run. In this round each hook must still be called once
    // and in order.
    hooks[1].action = [&] { m_runtime->RemoveUpdateHook(&hooks[1]); };
    hooks[2].action = [&] { m_runtime->RemoveUpdateHook(&hooks[0]); };
    m_runtime->Update(0.0f);
    EXPECT_EQ(calls, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FLOAT_EQ(hooks[0].seenIntensity, 10.0f);
    EXPECT_FLOAT_EQ(m_runtime->GetLighting().intensity, 99.0f);

    calls.clear();
    hooks[2].action = nullptr;
    m_runtime->Update(0.0f);
    // Hooks 0 and 1 are gone. The 10 that hook 2 sees shows that the 99 from the last round was
    // not carried into the new blend.
    EXPECT_EQ(calls, (std::vector<int>{2, 3}));
    EXPECT_FLOAT_EQ(hooks[2].seenIntensity, 10.0f) << "each blend starts unbent";

    // A hook that goes away unregisters itself.
    {
        RecordingHook scoped;
        scoped.calls = &calls;
        scoped.id = 7;
        m_runtime->AddUpdateHook(&scoped);
    }
    calls.clear();
    m_runtime->Update(0.0f);
    // A call to the hook that went out of scope would add a 7 here.
    EXPECT_EQ(calls, (std::vector<int>{2, 3}));
}

TEST_F(ClimateRuntimeTest, WindFollowsTheBlendedDirectionAndStrength)
{
    // The direction (3, 0, 4) has length 5. Normalised to (0.6, 0, 0.8) and multiplied by the
    // strength 2, it gives (1.2, 0, 1.6).
    m_weathers[kMorning].Light.windDirection = vec3(3.0f, 0.0f, 4.0f);
    m_weathers[kMorning].Light.windStrength = 2.0f;
    m_runtime->SetDefaultClimate(Row<Climate>(1));
    At(Clock(9));
    // No gusts yet (the random scales are 0 and the jitter starts at 0).
    const vec3& wind = m_runtime->GetWindVector();
    EXPECT_NEAR(wind.x, 1.2f, 1e-5f);
    EXPECT_NEAR(wind.z, 1.6f, 1e-5f);

    // A scale of 1 lets gusts move the strength of 2 by at most 1 either way, hence the bounds 1
    // and 3 with a little room for rounding.
    m_weathers[kMorning].Light.windStrengthRandomScale = 1.0f;
    // Fifty steps of 0.3 seconds are 15 game minutes, so the clock stays in the morning slot and
    // just the gusts can change the wind.
    for (int i = 0; i < 50; ++i)
    {
        m_runtime->Update(0.3f);
        const float strength = m_runtime->GetWindVector().Length();
        ASSERT_GE(strength, 1.0f - 1e-4f);
        ASSERT_LE(strength, 3.0f + 1e-4f);
    }
}
} // namespace
