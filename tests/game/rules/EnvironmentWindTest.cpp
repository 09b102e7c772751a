/*
 * Checks that wind set on a weather reaches the verlet simulations. The weather's direction and
 * strength go through the climate runtime's blend, EnvironmentWind reads the blended vector from
 * the environment, and a simulation picks it up in ApplyForces. The fixture supplies the climate
 * and weather through loader functions, which must be set before the runtime loads anything.
 */
#include "game/rules/EnvironmentWind.h"

#include "anim/verlet/VerletSim.h"
#include "game/rules/EnvironmentManager.h"
#include "world/environment/Climate.h"
#include "world/environment/ClimateRuntime.h"
#include "world/environment/Weather.h"

#include <gtest/gtest.h>

namespace
{
// The loaders below answer only to these two rows and return null for others.
constexpr u32 kClimateRow = 1;
constexpr u32 kWeatherRow = 2;

// The loaders are plain functions, so the fixture's resources reach them through these pointers.
Climate* s_climate = nullptr;
Weather* s_weather = nullptr;

const Climate* OneClimate(RsHandle handle)
{
    return handle.GetRow() == kClimateRow ? s_climate : nullptr;
}

const Weather* OneWeather(RsHandle handle)
{
    return handle.GetRow() == kWeatherRow ? s_weather : nullptr;
}

// A level environment whose one climate has one weather all day, and a hanging two-particle
// simulation that the wind pushes without waving.
class EnvironmentWindTest : public testing::Test
{
protected:
    void SetUp() override
    {
        s_climate = &m_climate;
        s_weather = &m_weather;
        ClimateRuntime::Loaders loaders;
        loaders.climate = &OneClimate;
        loaders.weather = &OneWeather;
        ClimateRuntime::SetLoaders(loaders);
        TimePeriod& period = m_climate.TimesOfDay[m_climate.TimesOfDay.AddDefault()];
        // The period covers the whole day, so the weather does not depend on the clock.
        period.StartTime = TimeOfDay{0, 0, 0.0f};
        period.EndTime = TimeOfDay{23, 59, 59.0f};
        period.PossibleWeather[kWEATHER_Default] = RsRef<Weather>(RsHandle::FromRow(kWeatherRow));
        m_runtime = EnvironmentManager::Create()->GetClimateRuntime();
        EnvironmentWind::Register();
        m_sim.Reset();
        m_sim.windWavingScale = 0.0f;
        m_sim.windInfluence = 1.0f;
    }
    void TearDown() override
    {
        EnvironmentWind::Unregister();
        EnvironmentManager::Destroy();
        ClimateRuntime::SetLoaders(ClimateRuntime::ResourceLoaders());
    }

    // Sets the weather's wind and blends it at once; the update of zero seconds takes in the
    // change without letting time pass.
    void Blow(const vec3& direction, float strength)
    {
        m_weather.Light.windDirection = direction;
        m_weather.Light.windStrength = strength;
        m_runtime->SetDefaultClimate(RsRef<Climate>(RsHandle::FromRow(kClimateRow)));
        m_runtime->Update(0.0f);
    }
    // Where one push of 0.1 s moves the hanging particle (it starts one below the anchor).
    vec3 Push()
    {
        const vec4 before = m_sim.current[1];
        m_sim.ApplyForces(0.1f);
        const vec4 moved = m_sim.current[1] - before;
        return vec3(moved.x, moved.y, moved.z);
    }

    Climate m_climate;
    Weather m_weather;
    ClimateRuntime* m_runtime = nullptr;
    // Declared before m_sim, which is built from it.
    const vec3 m_hanging[2] = {{0.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}};
    VerletSim m_sim{Verlet::RootTransform{}, 2, m_hanging};
};

TEST_F(EnvironmentWindTest, TheSimulationsFeelTheClimatesWind)
{
    Blow(vec3(3.0f, 0.0f, 4.0f), 2.0f);
    const vec3 wind = m_runtime->GetWindVector();
    // The direction is brought to length one before the strength applies: (3, 0, 4) has length 5,
    // so x is 3 / 5 * 2 = 1.2 and z is 1.6.
    ASSERT_NEAR(wind.x, 1.2f, 1e-5f);
    EXPECT_EQ(EnvironmentWind().GetWindVector(), wind);
    vec3 moved = Push();
    // With full influence and no waving, the move is wind times step: 1.2 * 0.1 = 0.12.
    EXPECT_NEAR(moved.x, 0.12f, 1e-5f);
    EXPECT_NEAR(moved.z, 0.16f, 1e-5f);

    // A calm follows at the next blend.
    Blow(vec3(3.0f, 0.0f, 4.0f), 0.0f);
    // No movement at all: the earlier push leaves nothing behind in the force step.
    moved = Push();
    EXPECT_NEAR(moved.x, 0.0f, 1e-6f);
    EXPECT_NEAR(moved.z, 0.0f, 1e-6f);
}

TEST_F(EnvironmentWindTest, NoEnvironmentNoWind)
{
    Blow(vec3(1.0f, 0.0f, 0.0f), 5.0f);
    // The wind source is still registered, so it must answer zero by itself once the environment
    // is gone.
    EnvironmentManager::Destroy();
    EXPECT_EQ(EnvironmentWind().GetWindVector(), vec3());
    EXPECT_EQ(Push(), vec3());
}
} // namespace
