#include "world/EffectManager.h"
#include "world/environment/Climate.h"
#include "world/environment/ClimateRuntime.h"
#include "world/environment/SunAngles.h"
#include "world/environment/Weather.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <set>
#include <vector>

namespace
{
std::map<u32, Climate>* s_effectClimates = nullptr;
std::map<u32, Weather>* s_effectWeathers = nullptr;
std::set<u32>* s_ready = nullptr;

// A played effect that remembers what it was told; finishing takes one manager update.
class RecordingInstance final : public EffectInstanceBase
{
public:
    void Start() override { state = kRunning; }
    void Stop() override { state = kStopped; }
    void Finish() override { state = kFinishing; }
    void Release() override { state = kReleased; }
    bool Update(float) override { return state == kFinishing || state == kStopped; }
    void SetTint(const vec4& value) override { tint = value; }
    void SetPhase(float value) override { phase = value; }

    vec4 tint{-1.0f, -1.0f, -1.0f, -1.0f};
    float phase = -1.0f;
};
std::vector<EffectInstanceBase*>* s_spawned = nullptr;
std::vector<u32>* s_spawnedRows = nullptr;
// The effects asked for without waiting, with their priorities.
std::vector<std::pair<u32, u32>>* s_requests = nullptr;

EffectInstanceBase* CreateRecording(const EffectSpawn& spawn)
{
    auto* instance = new RecordingInstance();
    instance->effect = spawn.effect;
    instance->position = spawn.position;
    instance->rotation = spawn.rotation;
    s_spawned->push_back(instance);
    s_spawnedRows->push_back(spawn.effect.GetRow());
    return instance;
}

// Ground 5 under every point for the precipitation (terrain only) and 7 for the random effect.
bool TestGround(s32, const vec3&, bool skipRay, float& height)
{
    height = skipRay ? 5.0f : 7.0f;
    return true;
}

constexpr u32 kClimate = 1, kOtherClimate = 2, kClearSky = 10, kStormy = 11;
constexpr u32 kSky = 100, kRain = 101, kSun = 102, kMoon = 103, kSnow = 104, kBolt = 105, kBeacon = 106;

RsRef<Effect> FX(u32 row)
{
    return RsRef<Effect>(RsHandle::FromRow(row));
}

// One all-day climate of clear weather (sky, rain, sun and moon effects) and one of storm
// weather; effects are ready when the test says so.
class WeatherEffectsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_effectClimates = &m_climates;
        s_effectWeathers = &m_weathers;
        s_ready = &m_ready;
        s_spawned = &m_spawned;
        s_spawnedRows = &m_spawnedRows;
        s_requests = &m_requests;
        ClimateRuntime::Loaders loaders;
        loaders.climate = [](RsHandle h) -> const Climate* {
            auto found = s_effectClimates->find(h.GetRow());
            return found == s_effectClimates->end() ? nullptr : &found->second;
        };
        loaders.weather = [](RsHandle h) -> const Weather* {
            auto found = s_effectWeathers->find(h.GetRow());
            return found == s_effectWeathers->end() ? nullptr : &found->second;
        };
        ClimateRuntime::SetLoaders(loaders);
        ClimateRuntime::SetGroundHeight(&TestGround);
        EffectManager::Create();
        EffectInstanceFactory factory;
        factory.create = &CreateRecording;
        factory.isReady = [](RsHandle effect) { return s_ready->count(effect.GetRow()) != 0; };
        factory.request = [](RsHandle effect, u32 priority)
        {
            const bool ready = s_ready->count(effect.GetRow()) != 0;
            if (!ready)
                s_requests->push_back({effect.GetRow(), priority});
            return ready;
        };
        EffectManager::SetFactory(factory);

        Weather& clear = m_weathers[kClearSky];
        clear.SkyEffect = FX(kSky);
        clear.SkyEffectColor = Color(0.1f, 0.2f, 0.3f, 0.8f);
        clear.PrecipitationEffect = FX(kRain);
        clear.PrecipitationEffectColor = Color(1.0f, 1.0f, 1.0f, 0.5f);
        clear.PrecipitationEffectVelocityScale = 2.0f;
        clear.SolarEffect = FX(kSun);
        clear.SolarEffectDistance = 100.0f;
        clear.LunarEffect = FX(kMoon);
        clear.LunarEffectDistance = 50.0f;
        Weather& storm = m_weathers[kStormy];
        storm.PrecipitationEffect = FX(kSnow);
        storm.SnapPrecipitationToGround = true;
        storm.RandomEffect = FX(kBolt);
        storm.RandomEffectDistance = {10.0f, 10.0f};
        storm.RandomEffectInterval = {3.0f, 3.0f};
        WSWeatherEffect& beacon = storm.WorldSpaceEffects[storm.WorldSpaceEffects.AddDefault()];
        beacon.Effect_ = FX(kBeacon);
        beacon.TriggerInterval = {2.0f, 2.0f};
        beacon.Position = vec3(500.0f, 1.0f, -500.0f);
        AddClimate(kClimate, kClearSky);
        AddClimate(kOtherClimate, kStormy);
        m_runtime = std::make_unique<ClimateRuntime>();
        m_runtime->SetTimeOfDay(TimeOfDay{12, 0, 0.0f});
        m_runtime->SetPaused(true);
        m_runtime->SetDefaultClimate(RsRef<Climate>(RsHandle::FromRow(kClimate)));
    }
    void TearDown() override
    {
        m_runtime.reset();
        EffectManager::Destroy();
        EffectManager::SetFactory(EffectInstanceFactory{});
        ClimateRuntime::SetGroundHeight(nullptr);
        ClimateRuntime::SetLoaders(ClimateRuntime::ResourceLoaders());
    }

    void AddClimate(u32 row, u32 weather)
    {
        TimePeriod& period = m_climates[row].TimesOfDay[m_climates[row].TimesOfDay.AddDefault()];
        period.StartTime = TimeOfDay{0, 0, 0.0f};
        period.EndTime = TimeOfDay{23, 59, 59.0f};
        period.PossibleWeather[kWEATHER_Default] = RsRef<Weather>(RsHandle::FromRow(weather));
    }
    // One tick with the player at the focus; the effect manager runs after the climates.
    void Tick(float dt, const vec3& at = vec3(), const vec3& velocity = vec3(), bool focus = true)
    {
        WeatherFocus f;
        f.valid = focus;
        f.position = at;
        f.velocity = velocity;
        m_runtime->SetFocus(f);
        m_runtime->Update(dt);
        EffectManager::Get()->Update(dt);
    }
    static RecordingInstance* Instance(const WeatherEffects::Slot& slot)
    {
        return static_cast<RecordingInstance*>(EffectManager::Get()->GetInstance(slot.instance));
    }
    u32 SpawnedOf(u32 row) const
    {
        u32 count = 0;
        for (u32 spawned : m_spawnedRows)
            count += spawned == row ? 1u : 0u;
        return count;
    }
    const WeatherEffects& Default() const { return m_runtime->GetStackLayer(0).effects; }

    std::map<u32, Climate> m_climates;
    std::map<u32, Weather> m_weathers;
    std::set<u32> m_ready;
    // Pointers only for instances still running; the rows of every spawn.
    std::vector<EffectInstanceBase*> m_spawned;
    std::vector<u32> m_spawnedRows;
    std::vector<std::pair<u32, u32>> m_requests;
    std::unique_ptr<ClimateRuntime> m_runtime;
};

TEST_F(WeatherEffectsTest, EffectsFollowTheFocusAlongTheSunTintedByTheLayerWeight)
{
    Tick(0.1f, vec3(1.0f, 2.0f, 3.0f), vec3(), false);
    Tick(0.1f); // nothing is ready yet: asked for, tried again next tick
    EXPECT_TRUE(m_spawned.empty());
    m_ready = {kSky, kRain, kSun, kMoon};
    Tick(0.1f, vec3(1.0f, 2.0f, 3.0f), vec3(), false); // no focus: nothing made
    EXPECT_TRUE(m_spawned.empty());

    const vec3 e(10.0f, 0.0f, 20.0f);
    const vec3 v(1.0f, 0.0f, 0.0f);
    Tick(0.5f, e, v);
    ASSERT_EQ(m_spawned.size(), 4u);
    mat4 sunMatrix;
    SceneLighting::GetSunMatrix(m_runtime->GetLighting(), sunMatrix);
    const vec3 sun = vec3::GetNormalized(sunMatrix.Row(2) * -1.0f);
    RecordingInstance* rain = Instance(Default().Precipitation());
    RecordingInstance* sky = Instance(Default().Sky());
    RecordingInstance* solar = Instance(Default().Solar());
    RecordingInstance* lunar = Instance(Default().Lunar());
    ASSERT_TRUE(rain && sky && solar && lunar);
    EXPECT_EQ(rain->position, e + v * (0.5f * 2.0f)) << "ahead by the velocity term";
    EXPECT_EQ(sky->position, e);
    EXPECT_NEAR(solar->position.x, e.x + sun.x * 100.0f, 1e-3f);
    EXPECT_NEAR(solar->position.y, e.y + sun.y * 100.0f, 1e-3f);
    EXPECT_NEAR(lunar->position.y, e.y - sun.y * 50.0f, 1e-3f);
    EXPECT_FLOAT_EQ(sky->tint.w, 0.8f);
    EXPECT_FLOAT_EQ(sky->tint.x, 0.1f);
    EXPECT_FLOAT_EQ(sky->phase, 2000.0f) << "the first sky instance";
    EXPECT_EQ(m_runtime->GetSkyEffectCounter(), 1u);

    // A layer of half weight on top leaves the default one half: the alphas fade with it.
    ClimateLayer::Handle top;
    m_runtime->PushClimate(top, RsRef<Climate>(RsHandle::FromRow(kOtherClimate)), 0.5f);
    Tick(0.1f, e);
    EXPECT_FLOAT_EQ(sky->tint.w, 0.4f);
    EXPECT_FLOAT_EQ(rain->tint.w, 0.25f);

    // At full weight the default layer has none left: its effects go at once.
    m_runtime->RemoveClimate(top);
    m_runtime->PushClimate(top, RsRef<Climate>(RsHandle::FromRow(kOtherClimate)), 1.0f);
    Tick(0.1f, e);
    EXPECT_EQ(Instance(Default().Sky()), nullptr);
    EXPECT_EQ(Instance(Default().Precipitation()), nullptr);
    EXPECT_TRUE(Default().GetFading().IsEmpty());
}

// The sun and moon go where the sun is, on its own angle: the light's clamped angle (40 to 140)
// would keep them off the horizon and put the sun below the focus at noon.
TEST_F(WeatherEffectsTest, SunAndMoonEffectsFaceEachOtherAcrossTheFocusAlongTheSun)
{
    struct Case
    {
        u32 hours;
        float lightAngle;
        vec3 towardsSun;
    };
    const Case cases[] = {
        {12, 90.0f, vec3(0.0f, 1.0f, 0.0f)},
        {0, 90.0f, vec3(0.0f, -1.0f, 0.0f)},
        {18, 140.0f, vec3(0.0f, 0.0f, 1.0f)}, // the sun on the horizon, the light still high
    };
    m_weathers[kClearSky].Light.sunDeclination = 0.0f;
    m_weathers[kClearSky].Light.sunRotation = 0.0f;
    m_ready = {kSun, kMoon};
    const vec3 e(10.0f, 0.0f, 20.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.hours);
        m_runtime->SetTimeOfDay(TimeOfDay{c.hours, 0, 0.0f});
        Tick(0.1f, e);
        const WeatherLighting& lighting = m_runtime->GetLighting();
        EXPECT_FLOAT_EQ(lighting.sunAngle, c.lightAngle);
        mat4 sunMatrix;
        SceneLighting::GetSunMatrix(lighting, sunMatrix);
        const vec3 fromMatrix = vec3::GetNormalized(sunMatrix.Row(2) * -1.0f);
        RecordingInstance* solar = Instance(Default().Solar());
        RecordingInstance* lunar = Instance(Default().Lunar());
        ASSERT_TRUE(solar && lunar);
        for (int axis = 0; axis < 3; ++axis)
        {
            EXPECT_NEAR(fromMatrix[axis], c.towardsSun[axis], 1e-5f);
            EXPECT_NEAR(solar->position[axis], e[axis] + fromMatrix[axis] * 100.0f, 1e-3f);
            EXPECT_NEAR(lunar->position[axis], e[axis] - fromMatrix[axis] * 50.0f, 1e-3f);
            // Each faces the focus: its forward axis points back along its offset.
            EXPECT_NEAR(quat::Rotate(solar->rotation, vec3(0.0f, 0.0f, 1.0f))[axis], -fromMatrix[axis], 1e-4f);
            EXPECT_NEAR(quat::Rotate(lunar->rotation, vec3(0.0f, 0.0f, 1.0f))[axis], fromMatrix[axis], 1e-4f);
        }
    }
}

TEST_F(WeatherEffectsTest, AWeatherChangeLetsTheOldPrecipitationFinishWhileTheNewOneStarts)
{
    m_ready = {kRain, kSnow};
    Tick(0.1f, vec3(0.0f, 0.0f, 0.0f));
    RecordingInstance* rain = Instance(Default().Precipitation());
    ASSERT_NE(rain, nullptr);
    rain->position = vec3(3.0f, 0.0f, 0.0f);
    // A cutscene replaces the precipitation with nothing: the rain fades where it was.
    m_runtime->GetWeatherEffectOverrides().precipitationSet = true;
    m_runtime->SetFocus(WeatherFocus{true, vec3(10.0f, 0.0f, 0.0f), vec3()});
    m_runtime->Update(0.1f);
    ASSERT_EQ(Default().GetFading().Count(), 1u);
    EXPECT_EQ(rain->state, EffectInstanceBase::kFinishing);
    EXPECT_EQ(Instance(Default().Precipitation()), nullptr);
    m_runtime->SetFocus(WeatherFocus{true, vec3(20.0f, 0.0f, 0.0f), vec3()});
    m_runtime->Update(0.1f);
    EXPECT_EQ(rain->position, vec3(13.0f, 0.0f, 0.0f)) << "kept at its offset from the moving focus";
    EffectManager::Get()->Update(0.1f); // the rain finishes and is deleted
    Tick(0.1f, vec3(10.0f, 0.0f, 0.0f));
    EXPECT_TRUE(Default().GetFading().IsEmpty());

    // The override ends: the weather's own rain comes back; the storm climate snows.
    m_runtime->GetWeatherEffectOverrides() = ClimateRuntime::WeatherEffectOverrides();
    Tick(0.1f);
    EXPECT_EQ(SpawnedOf(kRain), 2u);
    m_runtime->SetDefaultClimate(RsRef<Climate>(RsHandle::FromRow(kOtherClimate)));
    Tick(0.1f, vec3(4.0f, 9.0f, 4.0f));
    RecordingInstance* snow = Instance(Default().Precipitation());
    ASSERT_NE(snow, nullptr);
    EXPECT_EQ(snow->effect.GetRow(), kSnow);
    EXPECT_EQ(snow->position, vec3(4.0f, 5.0f, 4.0f)) << "snapped to the terrain under the focus";
}

TEST_F(WeatherEffectsTest, TheSkyCounterCyclesAcrossNewSkyInstances)
{
    m_ready = {kSky};
    std::vector<float> phases;
    for (int i = 0; i < 4; ++i)
    {
        Tick(0.1f);
        RecordingInstance* sky = Instance(Default().Sky());
        ASSERT_NE(sky, nullptr);
        phases.push_back(sky->phase);
        sky->Finish(); // ends on its own: the next tick shows a new one
        EffectManager::Get()->Update(0.1f);
    }
    EXPECT_EQ(phases, (std::vector<float>{2000.0f, 4000.0f, 6000.0f, 0.0f}));
}

// Effects not loaded yet are asked for at priority 100 without waiting, and tried again at the
// next tick; once in, they fire.
TEST_F(WeatherEffectsTest, EffectsNotLoadedAreAskedForAndTriedAgain)
{
    m_runtime->SetDefaultClimate(RsRef<Climate>(RsHandle::FromRow(kOtherClimate)));
    const vec3 e(100.0f, 0.0f, 100.0f);
    for (int i = 0; i < 2; ++i)
        Tick(0.5f, e);
    EXPECT_TRUE(m_spawned.empty());
    for (u32 effect : {kSnow, kBolt, kBeacon})
    {
        const auto asked = std::count(m_requests.begin(), m_requests.end(), std::make_pair(effect, 100u));
        EXPECT_EQ(asked, 2) << effect;
    }
    EXPECT_EQ(m_requests.size(), 6u);
    m_ready = {kSnow, kBolt, kBeacon};
    Tick(0.5f, e);
    EXPECT_EQ(SpawnedOf(kSnow), 1u);
    EXPECT_EQ(SpawnedOf(kBolt), 1u);
    EXPECT_EQ(m_requests.size(), 6u);
}

TEST_F(WeatherEffectsTest, RandomAndWorldSpaceEffectsFireOnTheirTimers)
{
    m_runtime->SetDefaultClimate(RsRef<Climate>(RsHandle::FromRow(kOtherClimate)));
    m_ready = {kBolt, kBeacon};
    const vec3 e(100.0f, 0.0f, 100.0f);
    for (int i = 0; i < 10; ++i) // five seconds at half-second steps, the player wandering
        Tick(0.5f, e + vec3(float(i), 0.0f, 0.0f));
    // The beacon's first wait is 2 s: it fires at 2.5 s and 4.5 s, always at its own place.
    ASSERT_EQ(SpawnedOf(kBeacon), 2u);
    for (EffectInstanceBase* instance : m_spawned)
        if (instance->effect.GetRow() == kBeacon)
        {
            EXPECT_EQ(instance->position, vec3(500.0f, 1.0f, -500.0f));
        }
    // The bolt fires at once, then every 3 s: at 10 units on the ground (7) around the focus.
    EXPECT_EQ(SpawnedOf(kBolt), 2u);
    for (EffectInstanceBase* instance : m_spawned)
        if (instance->effect.GetRow() == kBolt)
        {
            EXPECT_FLOAT_EQ(instance->position.y, 7.0f);
            EXPECT_FLOAT_EQ(static_cast<RecordingInstance*>(instance)->tint.w, 1.0f);
        }
    EXPECT_EQ(Default().GetRandomEffect().GetRow(), kBolt);

    // Without a focus the timers stand still.
    const float timer = Default().GetRandomTimer();
    Tick(1.0f, e, vec3(), false);
    EXPECT_EQ(Default().GetRandomTimer(), timer);
}
} // namespace
