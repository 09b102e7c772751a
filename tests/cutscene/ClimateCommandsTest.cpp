/*
 * Drives cutscene commands that change climate, weather, fog, lighting, post effects, time of day
 * and shadows, and checks what they write and what is left once they are gone. Some tests put
 * commands in the fixture's timeline and take them through start, shot end and deletion against a
 * live ClimateRuntime. Others call ApplyToClimate on local records, which needs neither a started
 * command nor an update. Deleting a command is what undoes it, so the order of deletions matters
 * as much as the order of starts.
 */
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/CutsceneRegistration.h"
#include "cutscene/CutsceneServices.h"
#include "cutscene/CutsceneTimeline.h"
#include "cutscene/commands/CcForceWeather.h"
#include "cutscene/commands/CcOverrideClimate.h"
#include "cutscene/commands/CcOverrideFogSettings.h"
#include "cutscene/commands/CcOverrideLightParams.h"
#include "cutscene/commands/CcOverridePostEffects.h"
#include "cutscene/commands/CcOverrideSunDirection.h"
#include "cutscene/commands/CcSetObjectShadowType.h"
#include "cutscene/commands/CcSetShadowRange.h"
#include "cutscene/commands/CcSetTimeOfDay.h"
#include "cutscene/commands/CcSetWeatherEffects.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "render/RenderSettings.h"
#include "world/environment/ClimateRuntime.h"
#include "world/environment/ClimateUpdateHook.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace
{
// A reference built from a bare row number is enough here: the tests compare which climate is set
// and do not read the climate behind it.
RsRef<Climate> ClimateRow(u32 row)
{
    return RsRef<Climate>(RsHandle::FromRow(row));
}

// A cutscene whose timeline holds the commands under test, current for the test's life. The
// climate loaders answer nothing, so every blend leaves the records as the hooks made them.
class ClimateCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Cutscene_RegisterTypes();
        ClimateRuntime::Loaders none;
        // Installed before the runtime is built, so no update in these tests can reach real
        // climate resources. TearDown puts the resource loaders back for later tests.
        ClimateRuntime::SetLoaders(none);
        m_runtime = std::make_unique<ClimateRuntime>();
        m_cutscene.Timeline = new CutsceneTimeline();
        m_scope = std::make_unique<CutsceneHelpers::Scope>(&m_cutscene);
    }
    void TearDown() override
    {
        // Set-up is undone in reverse: the cutscene stops being current, its playback stops while
        // the runtime is still there to receive any undoing, and the loaders are changed back once
        // no runtime uses them.
        m_scope.reset();
        m_cutscene.StopPlayback();
        m_runtime.reset();
        ClimateRuntime::SetLoaders(ClimateRuntime::ResourceLoaders());
    }

    // Commands stay in the order they are added, since nothing here sorts them. The timeline keeps
    // the returned pointer, so a test that ends a command early must use Delete rather than a
    // plain delete.
    template <class C>
    C* Add(float start)
    {
        C* command = new C();
        command->StartTime = start;
        m_cutscene.Timeline->Commands.Add(command);
        return command;
    }
    // Takes the place of playback: commands start in the order the test calls this, whatever their
    // StartTime says. The started flag is set by hand because Start is called directly.
    static void Start(CutsceneCommand* command)
    {
        command->Start();
        command->SetStarted(true);
    }
    // Deletes a command the way its timeline does.
    void Delete(CutsceneCommand* command)
    {
        (void)m_cutscene.Timeline->Commands.Remove(command);
        // Done after the list has let go of the pointer, so the timeline is not left with a
        // dangling entry. The destructor takes back what the command did.
        delete command;
    }
    // The update takes zero seconds, so it runs the hooks without moving time on. The reference
    // points into the runtime's own record and changes with the next update, so compare it at
    // once.
    const vec3& FogColorAfterUpdate()
    {
        m_runtime->Update(0.0f);
        return m_runtime->GetFog().FogColor;
    }

    std::unique_ptr<ClimateRuntime> m_runtime;
    Cutscene m_cutscene;
    std::unique_ptr<CutsceneHelpers::Scope> m_scope;
};

// Each override remembers what was set when it started. Climate 3 at 0.75 gives way to 1, then to
// 2 at 0.5; deleting newest first walks back through 1 to 3 and its weight of 0.75.
TEST_F(ClimateCommandsTest, OverridesAndForcedWeatherComeBackLastFirst)
{
    m_runtime->SetOverrideClimate(ClimateRow(3), 0.75f);
    auto* first = Add<CcOverrideClimate>(1.0f);
    first->Climate_ = ClimateRow(1);
    auto* second = Add<CcOverrideClimate>(2.0f);
    second->Climate_ = ClimateRow(2);
    second->Weight = 0.5f;
    Start(first);
    Start(second);
    EXPECT_EQ(m_runtime->GetOverrideClimate(), ClimateRow(2));
    EXPECT_FLOAT_EQ(m_runtime->GetOverrideWeight(), 0.5f);

    // The same climate again with another weight leaves the weight.
    auto* same = Add<CcOverrideClimate>(3.0f);
    same->Climate_ = ClimateRow(2);
    same->Weight = 0.1f;
    Start(same);
    EXPECT_FLOAT_EQ(m_runtime->GetOverrideWeight(), 0.5f);
    Delete(same);
    Delete(second);
    EXPECT_EQ(m_runtime->GetOverrideClimate(), ClimateRow(1));
    Delete(first);
    EXPECT_EQ(m_runtime->GetOverrideClimate(), ClimateRow(3));
    EXPECT_FLOAT_EQ(m_runtime->GetOverrideWeight(), 0.75f);

    // Without an override before, none after; a command that never started restores nothing.
    m_runtime->SetOverrideClimate(RsRef<Climate>(), 0.0f);
    auto* lone = Add<CcOverrideClimate>(0.0f);
    lone->Climate_ = ClimateRow(1);
    Start(lone);
    auto* idle = Add<CcOverrideClimate>(5.0f);
    // Never started, so it has no remembered climate to put back; the override set by the other
    // command must survive its deletion.
    Delete(idle);
    EXPECT_EQ(m_runtime->GetOverrideClimate(), ClimateRow(1));
    Delete(lone);
    EXPECT_EQ(m_runtime->GetOverrideLayer(), nullptr);

    auto* snow = Add<CcForceWeather>(0.0f);
    snow->WeatherType = kWEATHER_Snow;
    Start(snow);
    EXPECT_EQ(m_runtime->GetForcedWeather(), kWEATHER_Snow);
    Delete(snow);
    // The value when no weather is forced, which is what the command found when it started.
    EXPECT_EQ(m_runtime->GetForcedWeather(), -1);
}

TEST_F(ClimateCommandsTest, WeatherEffectsAreSetAtStartAndLeftInThePlayersState)
{
    auto* effects = Add<CcSetWeatherEffects>(0.0f);
    effects->OverridePrecipitation = true;
    effects->PrecipitationEffect = RsRef<Effect>(RsHandle::FromRow(4));
    Start(effects);
    // Held by reference across the deletion below, so the later checks read the runtime's current
    // flags and not a copy taken while the command was alive.
    ClimateRuntime::WeatherEffectOverrides& overrides = m_runtime->GetWeatherEffectOverrides();
    EXPECT_TRUE(overrides.precipitationSet);
    EXPECT_EQ(overrides.precipitation, RsRef<Effect>(RsHandle::FromRow(4)));
    EXPECT_FALSE(overrides.randomSet);
    Delete(effects);
    EXPECT_FALSE(overrides.precipitationSet);
    // The random flag was false while the command lived and is true afterwards, although this
    // command overrode precipitation alone.
    EXPECT_TRUE(overrides.randomSet);
    EXPECT_FALSE(overrides.precipitation.IsValid());
}

// Calls ApplyToClimate directly on local records, so each result comes from one command and the
// values put in just before it.
TEST_F(ClimateCommandsTest, BoundsClampWithTheUpperBoundWinning)
{
    WeatherLighting lighting;
    FogSettings fog;
    PostSettings post;
    PerfSettings perf;
    CcOverrideSunParams sun;
    // The bounds are crossed on purpose. Raising 0.5 to the minimum gives 2, then lowering it to
    // the maximum gives 1, so the maximum must be applied last.
    sun.Bounds.IntensityMin = 2.0f;
    sun.Bounds.IntensityMax = 1.0f;
    lighting.intensity = 0.5f;
    sun.ApplyToClimate(0.0f, lighting, fog, post, perf);
    EXPECT_EQ(lighting.intensity, 1.0f);

    CcOverrideRimParams rim;
    // The command keeps its default bounds, so the results show them: 12 falls to 10, 3 falls to 2
    // and -1 rises to 0.
    lighting.rimLightIntensity = 12.0f;
    lighting.rimLightWidth = 3.0f;
    lighting.rimLightShadowFactor = -1.0f;
    rim.ApplyToClimate(0.0f, lighting, fog, post, perf);
    EXPECT_EQ(lighting.rimLightIntensity, 10.0f);
    EXPECT_EQ(lighting.rimLightWidth, 2.0f);
    EXPECT_EQ(lighting.rimLightShadowFactor, 0.0f);

    CcOverridePostEffects effects;
    effects.BloomStrengthMultiplier = 2.0f;
    effects.DOFNearPlaneOffset = 1.5f;
    effects.ImageContrastMax = 0.5f;
    effects.PostColorEnabled = true;
    effects.PostColor = vec3(0.5f, 0.25f, 0.0f);
    // The multiplier scales what the record already holds: 0.75 times 2 gives 1.5. Brightness has
    // no bound set by the test, so -3 stops at the default lower bound of -1.
    post.BloomStrengthDelta = 0.75f;
    post.Brightness = -3.0f;
    effects.ApplyToClimate(0.0f, lighting, fog, post, perf);
    EXPECT_EQ(post.BloomStrengthDelta, 1.5f);
    EXPECT_EQ(post.DOFPlaneOffsets.x, 1.5f);
    EXPECT_EQ(post.Contrast, 0.5f);
    EXPECT_EQ(post.Brightness, -1.0f);
    EXPECT_EQ(post.PostColor, vec3(0.5f, 0.25f, 0.0f));
}

TEST_F(ClimateCommandsTest, FogOverridesRecolourReorderAndClamp)
{
    const struct
    {
        // A positive delta moves each channel that share of the way to white: 0.2 + 0.8 * 0.5 =
        // 0.6. A negative one scales towards black: 0.2 * 0.5 = 0.1. Beyond 1 or -1 the result
        // stays white or black, and NaN gives black.
        float lightness;
        vec3 expected;
    } cases[] = {
        {0.5f, {0.6f, 0.7f, 0.8f}}, {-0.5f, {0.1f, 0.2f, 0.3f}}, {0.0f, {0.2f, 0.4f, 0.6f}},
        {3.0f, {1.0f, 1.0f, 1.0f}}, {-2.0f, {0.0f, 0.0f, 0.0f}}, {std::nanf(""), {0.0f, 0.0f, 0.0f}},
    };
    WeatherLighting lighting;
    PostSettings post;
    PerfSettings perf;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.lightness);
        CcOverrideFogSettings command;
        command.LightnessDelta = c.lightness;
        // A fresh record for each case, because the command edits it in place and a second pass
        // would start from an already changed colour.
        FogSettings fog;
        fog.FogColor = vec3(0.2f, 0.4f, 0.6f);
        fog.FogDensity = 0.9f;
        command.ApplyToClimate(0.0f, lighting, fog, post, perf);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(fog.FogColor[i], c.expected[i], 1e-6f);
        // No density bound is set here, so 0.9 is cut to the command's default maximum of 0.4
        // whatever the lightness.
        EXPECT_FLOAT_EQ(fog.FogDensity, 0.4f);
    }

    CcOverrideFogSettings ranges;
    ranges.DistanceEnabled = true;
    // Both ranges are given far end first; the command must swap them so that the stored minimum
    // is not above the maximum, 800 and 100 becoming 100 to 800.
    ranges.DistanceRange = vec2(800.0f, 100.0f);
    ranges.HeightFadeEnabled = true;
    ranges.HeightFadeRange = vec2(50.0f, 20.0f);
    ranges.HeightFadeMinStrength = 0.25f;
    FogSettings fog;
    ranges.ApplyToClimate(0.0f, lighting, fog, post, perf);
    EXPECT_EQ(fog.FogRange, (Range<float>{100.0f, 800.0f}));
    EXPECT_EQ(fog.FogHeightFade, (Range<float>{20.0f, 50.0f}));
    EXPECT_EQ(fog.FogHeightMinDensity, 0.25f);
}

TEST_F(ClimateCommandsTest, SunDirectionSetsTheAnglesOfAnyLength)
{
    const struct
    {
        // Lengths differ on purpose, since only the direction counts. For (1, 1, 0) the height
        // equals the horizontal part, giving 45 degrees, and the heading is -90. Straight up and
        // straight down have no horizontal part, so their rotation is 0.
        vec3 direction;
        float rotation;
        float angle;
    } cases[] = {
        {{0.0f, 5.0f, 0.0f}, 0.0f, 90.0f},
        {{0.0f, -1.0f, 0.0f}, 0.0f, 90.0f},
        {{1.0f, 1.0f, 0.0f}, -90.0f, 45.0f},
        {{0.0f, 3.0f, -3.0f}, 0.0f, 45.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.direction.y);
        CcOverrideSunDirection command;
        command.Direction = c.direction;
        WeatherLighting lighting;
        // Starts away from zero so that the check below proves the command resets it.
        lighting.sunDeclination = 30.0f;
        FogSettings fog;
        PostSettings post;
        PerfSettings perf;
        command.ApplyToClimate(0.0f, lighting, fog, post, perf);
        EXPECT_NEAR(lighting.sunRotation, c.rotation, 1e-4f);
        EXPECT_EQ(lighting.sunDeclination, 0.0f);
        EXPECT_NEAR(lighting.sunAngle, c.angle, 1e-4f);
        EXPECT_NEAR(lighting.sunVisualsAngle, c.angle, 1e-4f);
        // Builds the basis again from the two expected angles: row 2 must match the sun direction
        // and row 1 the reference vector, which ties the vectors to the angles.
        const mat4 expected = mat4::RotationX(c.angle) * mat4::RotationY(c.rotation);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(lighting.sunDirection[i], expected.Row(2)[i], 1e-4f);
            EXPECT_NEAR(lighting.sunReference[i], expected.Row(1)[i], 1e-4f);
        }
    }
}

// Paints the fog blue after the hooks registered before it.
struct BlueFog final : ClimateUpdateHook
{
    void ApplyToClimate(float, WeatherLighting&, FogSettings& fog, PostSettings&, PerfSettings&) override
    {
        // Replaces the colour instead of blending, so the colour after an update tells which hook
        // ran last.
        fog.FogColor = vec3(0.0f, 0.0f, 1.0f);
    }
};

// The hook order goes from red, to red and blue, to blue and green, to blue and red, to blue
// alone. Each colour check reads the last hook of that list.
TEST_F(ClimateCommandsTest, ReplacedCommandsComeBackAfterTheShotAtTheEndOfTheList)
{
    auto* red = Add<CcOverrideFogSettings>(1.0f);
    red->ColorEnabled = true;
    red->Color = vec3(1.0f, 0.0f, 0.0f);
    auto* green = Add<CcOverrideFogSettings>(2.0f);
    green->ColorEnabled = true;
    green->Color = vec3(0.0f, 1.0f, 0.0f);
    green->ReplacePrevious = true;
    green->CurrentShotOnly = true;

    Start(red);
    EXPECT_EQ(FogColorAfterUpdate(), vec3(1.0f, 0.0f, 0.0f));
    BlueFog blue;
    m_runtime->AddUpdateHook(&blue);
    EXPECT_EQ(FogColorAfterUpdate(), vec3(0.0f, 0.0f, 1.0f));

    Start(green); // red steps aside
    EXPECT_EQ(red->GetPushCount(), 0);
    EXPECT_EQ(FogColorAfterUpdate(), vec3(0.0f, 1.0f, 0.0f));
    red->OnShotEnd(); // not shot-only: nothing
    green->OnShotEnd();
    EXPECT_EQ(green->GetPushCount(), 0);
    EXPECT_EQ(red->GetPushCount(), 1);
    EXPECT_EQ(FogColorAfterUpdate(), vec3(1.0f, 0.0f, 0.0f)) << "red comes back after blue";

    // Deleting a command takes its hook away whatever its count.
    Delete(red);
    EXPECT_EQ(FogColorAfterUpdate(), vec3(0.0f, 0.0f, 1.0f));
    // The hook is a local object, while the runtime lives on until TearDown, so it must be taken
    // out before this function returns.
    m_runtime->RemoveUpdateHook(&blue);
}

TEST_F(ClimateCommandsTest, SkippedCutscenesRegisterNoHook)
{
    auto* sun = Add<CcOverrideSunParams>(0.0f);
    // Has to be set before the start, which is where the command decides whether to register its
    // hook.
    sun->SetSkipped(true);
    Start(sun);
    EXPECT_EQ(sun->GetPushCount(), 0);
    // A shot end passing it drives the count below zero; it needs as many pushes to come back.
    sun->CurrentShotOnly = true;
    sun->OnShotEnd();
    EXPECT_EQ(sun->GetPushCount(), -1);
}

TEST_F(ClimateCommandsTest, TimeOfDayNormalisesItsVector)
{
    const struct
    {
        // Hours, minutes and seconds. In the second case the minutes lose their fraction, 30.9
        // becoming 30, and 125.5 seconds carry 2 minutes and leave 5.5. In the third, 60 seconds
        // carry through minutes and hours, and 24 wraps to 0.
        vec3 time;
        TimeOfDay expected;
    } cases[] = {
        {{25.0f, 0.0f, 0.0f}, {1, 0, 0.0f}},
        {{6.0f, 30.9f, 125.5f}, {6, 32, 5.5f}},
        {{23.0f, 59.0f, 60.0f}, {0, 0, 0.0f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.time.x);
        CcSetTimeOfDay command;
        command.TimeOfDay = c.time;
        command.Start();
        EXPECT_EQ(m_runtime->GetTimeOfDay(), c.expected);
    }
}

// Records the shadow range scale and object shadow type it is given.
struct ShadowServices final : CutsceneServices
{
    // The starting values differ from what the tests send, so a call that did not arrive would
    // show.
    float scale = 1.0f;
    s32 objectShadows = kST_Disabled;
    void SetShadowRangeScale(float value) override { scale = value; }
    s32 GetObjectShadowType() override { return objectShadows; }
    void SetObjectShadowType(s32 type) override { objectShadows = type; }
};

TEST_F(ClimateCommandsTest, ShadowRangeIsPassedUnclampedAndAttributesRoundTrip)
{
    ShadowServices services;
    // The services are reached through a global pointer to this local object, so it is cleared
    // below before the object goes out of scope.
    CutsceneServices::Set(&services);
    CcSetShadowRange range;
    EXPECT_FLOAT_EQ(range.ShadowRange, 0.1f);
    range.ShadowRange = 5.0f;
    range.Start();
    EXPECT_FLOAT_EQ(services.scale, 5.0f);

    // The type before the command comes back when it goes; one that never started leaves the
    // type alone.
    {
        // The inner block ends the command's life before the next check, and its destructor
        // restores the type. Start is called without setting the started flag, so the restoring
        // does not depend on that flag.
        CcSetObjectShadowType drop;
        drop.ObjectShadowType_ = kST_DropShadow;
        drop.Start();
        EXPECT_EQ(services.objectShadows, kST_DropShadow);
    }
    EXPECT_EQ(services.objectShadows, kST_Disabled);
    {
        CcSetObjectShadowType idle;
    }
    EXPECT_EQ(services.objectShadows, kST_Disabled);
    CutsceneServices::Set(nullptr);

    CcForceWeather weather;
    weather.WeatherType = kWEATHER_RainStorm;
    TextOutputDataStream out;
    DataStream::WriteObject(out, weather);
    const std::string text = out.Finish().CStr();
    // The enumerator goes into the text by name, not as a number.
    EXPECT_NE(text.find("kWEATHER_RainStorm"), std::string::npos) << text;
    TextInputDataStream in(text.c_str(), 0);
    RTTIObject* read = nullptr;
    ASSERT_TRUE(RTTIObject::CreateFromStream(in, read, CcForceWeather::StaticType())) << text;
    EXPECT_EQ(static_cast<CcForceWeather*>(read)->WeatherType, kWEATHER_RainStorm);
    delete read;

    CcOverrideRimParams rim;
    rim.CurrentShotOnly = true;
    rim.Bounds.IntensityMax = 3.0f;
    // The clone carries the changed values and the untouched default of 2 alike. Its push count is
    // its own and starts at zero, as a copy has registered no hook.
    std::unique_ptr<CutsceneCommand> copy(rim.Clone());
    auto* rimCopy = static_cast<CcOverrideRimParams*>(copy.get());
    EXPECT_TRUE(rimCopy->CurrentShotOnly);
    EXPECT_EQ(rimCopy->Bounds.IntensityMax, 3.0f);
    EXPECT_EQ(rimCopy->Bounds.SpecularIntensityMax, 2.0f);
    EXPECT_EQ(rimCopy->GetPushCount(), 0);
}
} // namespace
