/*
 * Reads weather, climate, time of day and audio environment values from text, compares the
 * resulting fields, and writes several of them back to text to see that a second read gives the
 * same values. Resource references inside the text are resolved through hooks that map a handful
 * of fixed names to table rows, so no real resource has to be loaded. The fixture installs these
 * hooks before each test and puts the former ones back afterwards. The small read, write and
 * compile helpers carry the text through the attribute system, and the tests check what comes out.
 */
#include "core/Random.h"
#include "reflection/CompiledAttributes.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "world/environment/AudioEnvironment.h"
#include "world/environment/Climate.h"
#include "world/environment/Weather.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// Resource names stand for rows 1.. of a small table.
const char* const kEnvResourceNames[] = {"", "clear", "drizzle", "downpour", "grade", "grade2", "music"};
// Counts the empty entry too, which makes 7; usable rows are therefore 1 to 6.
constexpr u32 kEnvNameCount = u32(sizeof(kEnvResourceNames) / sizeof(kEnvResourceNames[0]));

// Row 0 means "not found". The search starts at 1, so the empty name also gives 0 and can't pass
// for a resource.
u32 EnvRowOf(const char* name)
{
    for (u32 row = 1; row < kEnvNameCount; ++row)
        if (std::strcmp(kEnvResourceNames[row], name) == 0)
            return row;
    return 0;
}

// The row sits above the low four bits and bit 0 has to be set. For example, 0x21 gives row 2,
// "drizzle", while 0x20 or a row of 7 and more gives null.
const char* EnvNameOf(u32 word)
{
    const u32 row = word >> 4;
    return (word & 1u) != 0 && row < kEnvNameCount ? kEnvResourceNames[row] : nullptr;
}

// The type is ignored, so one name yields the same handle whichever resource type asks for it. An
// unknown name becomes kNone.
u32 EnvLookup(const char* name, const std::type_info&)
{
    const u32 row = EnvRowOf(name);
    return row == 0 ? RsHandle::kNone : RsHandle::FromRow(row).GetWord();
}

// Builds the reference a test expects, without going through the lookup hook. The name must be in
// the table: an unknown one would silently become row 0.
template <class T>
RsRef<T> EnvRef(const char* name)
{
    return RsRef<T>(RsHandle::FromRow(EnvRowOf(name)));
}

template <class T>
void EnvReadText(const char* text, T& value)
{
    TextInputDataStream in(text, 0);
    AttributeValue<T>::Read(in, value);
    // A failed read is reported here but does not stop the test, so the value may be only partly
    // filled when the caller's own checks run.
    EXPECT_FALSE(in.HasErrors()) << in.GetLastMessage();
}

template <class T>
std::string EnvWriteText(const T& value)
{
    TextOutputDataStream out;
    AttributeValue<T>::Write(out, value);
    // The characters are copied into the returned std::string before the stream that produced them
    // is destroyed.
    return out.Finish().CStr();
}

// The message of compiling one attribute's value ("" when it compiles).
std::string CompileMessage(const AttributeArray& list, const char* attribute, const char* text)
{
    // A misspelt attribute gives a text of its own, so it can't be mistaken for a successful
    // compile, which is the empty string.
    Attribute* found = Attribute::FindInList(Name::Intern(attribute), list);
    if (found == nullptr)
        return "no attribute";
    TextInputDataStream in(text, 0);
    CompiledWords words;
    CompiledBytes bytes;
    (void)found->CompileValue(words, bytes, in);
    // Each compiled word is treated as the address of a reference-counted holder, and the
    // reference is given back here, after a failed compile as well. Use this helper only for
    // attributes that compile to such holders.
    for (uptr word : words)
        reinterpret_cast<Any::_Holder*>(word)->Release();
    return in.GetLastMessage();
}

u32 Occurrences(const std::string& text, const char* what)
{
    u32 count = 0;
    // The search resumes one character after each hit. Hits inside longer words count as well, so
    // the name sought must not be part of another attribute's name in the text.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// The resource hooks are global state. The fixture swaps them for the table functions above, on
// which the names in the test texts depend.
class EnvironmentResourcesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterTypesOfWeather();
        // The old hooks must be saved before SetHooks replaces them, or TearDown would have
        // nothing to restore and later tests would resolve names through this table.
        m_savedHooks = RsHandle::GetHooks();
        RsHandle::Hooks hooks;
        hooks.getName = &EnvNameOf;
        hooks.lookup = &EnvLookup;
        RsHandle::SetHooks(hooks);
    }
    void TearDown() override { RsHandle::SetHooks(m_savedHooks); }

    RsHandle::Hooks m_savedHooks;
};

TEST_F(EnvironmentResourcesTest, TimeOfDayNormalisesAndWritesSixDecimals)
{
    TimeOfDay time;
    // Excess carries upwards and the hours wrap at 24: 130.5 seconds are 2 minutes and 10.5
    // seconds, 70 + 2 minutes are 1 hour and 12 minutes, and 25 + 1 hours become 2.
    EnvReadText("25:70:130.5", time);
    EXPECT_EQ(time, (TimeOfDay{2, 12, 10.5f}));
    EnvReadText("7:30", time);
    EXPECT_EQ(time, (TimeOfDay{7, 30, 0.0f}));
    EXPECT_EQ(EnvWriteText(time), "7:30:0.000000");
    // 7 * 3600 + 30 * 60 + 1.5 = 27001.5.
    EXPECT_FLOAT_EQ(SecondsOfDay(TimeOfDay{7, 30, 1.5f}), 27001.5f);
}

TEST_F(EnvironmentResourcesTest, ClimateReadsKeyedPeriodsAndWritesThemBack)
{
    // The keys decide the slot, not their order: WeatherChances names Rain before Default. The
    // second period runs over midnight, and its end is kept although it is smaller than its start.
    const char* text = "Climate{TimesOfDay=[TimePeriod{StartTime=\"6:0\";EndTime=\"18:0\";"
                       "PossibleWeather={kWEATHER_Default=\"clear\";kWEATHER_Rain=\"drizzle\";};"
                       "WeatherChances={kWEATHER_Rain=0.25;kWEATHER_Default=0.75;};"
                       "PossibleWeatherVariations={kWEATHER_Rain=[<\"downpour\",0.5>];};},"
                       "TimePeriod{StartTime=\"22:0\";EndTime=\"4:0\";}];}";
    Climate climate;
    EnvReadText(text, climate);
    ASSERT_EQ(climate.TimesOfDay.Count(), 2u);
    const TimePeriod& day = climate.TimesOfDay[0];
    EXPECT_EQ(day.StartTime, (TimeOfDay{6, 0, 0.0f}));
    EXPECT_EQ(day.EndTime, (TimeOfDay{18, 0, 0.0f}));
    EXPECT_EQ(day.PossibleWeather[kWEATHER_Default], EnvRef<Weather>("clear"));
    EXPECT_EQ(day.PossibleWeather[kWEATHER_Rain], EnvRef<Weather>("drizzle"));
    // A kind the text leaves out keeps an invalid reference, and below a chance of zero.
    EXPECT_FALSE(day.PossibleWeather[kWEATHER_Snow].IsValid());
    EXPECT_EQ(day.WeatherChances[kWEATHER_Default], 0.75f);
    EXPECT_EQ(day.WeatherChances[kWEATHER_Rain], 0.25f);
    EXPECT_EQ(day.WeatherChances[kWEATHER_Vortex], 0.0f);
    ASSERT_EQ(day.PossibleWeatherVariations[kWEATHER_Rain].Count(), 1u);
    EXPECT_EQ(day.PossibleWeatherVariations[kWEATHER_Rain][0].first, EnvRef<Weather>("downpour"));
    EXPECT_EQ(day.PossibleWeatherVariations[kWEATHER_Rain][0].second, 0.5f);
    EXPECT_EQ(climate.TimesOfDay[1].EndTime, (TimeOfDay{4, 0, 0.0f}));

    // The written form is the positional one; it reads back to the same periods.
    Climate copy;
    // The temporary string lives until the call ends, so the pointer stays valid for the whole
    // read.
    EnvReadText(EnvWriteText(climate).c_str(), copy);
    ASSERT_EQ(copy.TimesOfDay.Count(), 2u);
    EXPECT_EQ(copy.TimesOfDay[0].PossibleWeather[kWEATHER_Rain], EnvRef<Weather>("drizzle"));
    EXPECT_EQ(copy.TimesOfDay[0].WeatherChances[kWEATHER_Default], 0.75f);
    ASSERT_EQ(copy.TimesOfDay[0].PossibleWeatherVariations[kWEATHER_Rain].Count(), 1u);
    EXPECT_EQ(copy.TimesOfDay[0].PossibleWeatherVariations[kWEATHER_Rain][0].second, 0.5f);
    EXPECT_EQ(copy.TimesOfDay[1].StartTime, (TimeOfDay{22, 0, 0.0f}));
}

TEST_F(EnvironmentResourcesTest, PerWeatherKeysOutsideTheKindsAreRejected)
{
    struct Case
    {
        const AttributeArray* list;
        const char* attribute;
        const char* text;
        const char* message;
    };
    // A key that is no known kind, such as kWEATHER_Hail, turns into -1 and is refused just like
    // kWEATHER_Invalid. A bare number fails earlier, since a list must open with a bracket. The
    // last case is the counterpart: kWEATHER_Vortex is accepted, which shows as an empty message.
    const Case cases[] = {
        {&TimePeriod::GetAttributes(), "WeatherChances", "{kWEATHER_Invalid=1;}",
         "invalid enum value (kWEATHER_Invalid = -1, limit 7)"},
        {&TimePeriod::GetAttributes(), "PossibleWeather", "{kWEATHER_Hail=\"clear\";}",
         "invalid enum value (kWEATHER_Hail = -1, limit 7)"},
        {&TimePeriod::GetAttributes(), "WeatherChances", "0.5;", "expected token '[', got something else"},
        {&AudioEnvironment::GetAttributes(), "Backgrounds", "{kWEATHER_Invalid=Wind;}",
         "invalid enum value (kWEATHER_Invalid = -1, limit 7)"},
        {&TimePeriod::GetAttributes(), "WeatherChances", "{kWEATHER_Vortex=1;}", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CompileMessage(*c.list, c.attribute, c.text), c.message);
    }
}

// The variation weights are taken in order as slices of 0 to 1, and what they leave over goes to
// the kind's plain weather. Here drizzle has the draws below 0.25, downpour those up to 0.75, and
// clear the rest; a draw of 0.6 gives downpour.
TEST_F(EnvironmentResourcesTest, PickWeatherWalksTheVariationWeights)
{
    TimePeriod period;
    period.PossibleWeather[kWEATHER_Rain] = EnvRef<Weather>("clear");
    TimePeriod::Variation variation;
    variation.first = EnvRef<Weather>("drizzle");
    variation.second = 0.25f;
    period.PossibleWeatherVariations[kWEATHER_Rain].Add(variation);
    variation.first = EnvRef<Weather>("downpour");
    variation.second = 0.5f;
    period.PossibleWeatherVariations[kWEATHER_Rain].Add(variation);
    RandomGenerator random(77);
    u32 seen[3] = {};
    for (int i = 0; i < 200; ++i)
    {
        // Drawing from a copy reveals the number PickWeather is about to use without advancing the
        // real generator.
        RandomGenerator peek = random;
        const float r = float(peek.NextUInt32()) * kRandomScale;
        const char* expected = r < 0.25f ? "drizzle" : r < 0.75f ? "downpour" : "clear";
        ++seen[r < 0.25f ? 0 : r < 0.75f ? 1 : 2];
        ASSERT_EQ(period.PickWeather(kWEATHER_Rain, random), EnvRef<Weather>(expected)) << r;
    }
    // Makes sure the 200 draws reached all three slices; otherwise a branch could go unchecked.
    EXPECT_GT(seen[0], 0u);
    EXPECT_GT(seen[1], 0u);
    EXPECT_GT(seen[2], 0u);
    // A kind without variations or weather gives none; a kind beyond the seven too.
    EXPECT_FALSE(period.PickWeather(kWEATHER_Snow, random).IsValid());
    EXPECT_FALSE(period.PickWeather(7, random).IsValid());
    EXPECT_FALSE(period.PickWeather(kWEATHER_Invalid, random).IsValid());
}

TEST_F(EnvironmentResourcesTest, WeatherAliasesReadIntoTheirRecordsAndAreWrittenThere)
{
    Weather weather;
    // FogColor, Exposure and SunScale are given directly on the weather, yet they land in its Fog,
    // Post and Light records. Fog fields not mentioned keep their defaults.
    EnvReadText("Weather{FogColor=<0.5,0.25,0.125>;Exposure=2;SunScale=0;}", weather);
    EXPECT_EQ(weather.Fog.FogColor.x, 0.5f);
    EXPECT_EQ(weather.Fog.FogColor.z, 0.125f);
    EXPECT_EQ(weather.Fog.FogDensity, 0.0f);
    EXPECT_EQ(weather.Fog.FogBrightness, 1.0f);
    EXPECT_EQ(weather.Fog.FogRange, (Range<float>{500.0f, 1000.0f}));
    EXPECT_EQ(weather.Fog.FogHeightFade, (Range<float>{500.0f, 600.0f}));
    EXPECT_EQ(weather.Post.Exposure, 2.0f);
    // A scale below 0.001 is stored as the reciprocal of 0.001.
    EXPECT_FLOAT_EQ(weather.Light.sunScaleReciprocal, 1000.0f);
    // The getter turns the stored value back, so a scale of 0 reads as 0.001 and not as 0.
    EXPECT_FLOAT_EQ(weather.GetSunScale(), 0.001f);

    const std::string text = EnvWriteText(weather);
    // One occurrence, placed after FogSettings, shows that the value is written inside its record
    // and not a second time at the top level.
    EXPECT_EQ(Occurrences(text, "FogColor"), 1u) << text;
    EXPECT_LT(text.find("FogSettings"), text.find("FogColor")) << text;
    EXPECT_EQ(Occurrences(text, "Exposure"), 1u) << text;

    Weather copy;
    EnvReadText(text.c_str(), copy);
    EXPECT_EQ(copy.Fog.FogColor.y, 0.25f);
    EXPECT_EQ(copy.Post.Exposure, 2.0f);
    EXPECT_FLOAT_EQ(copy.Light.sunScaleReciprocal, 1000.0f);
}

TEST_F(EnvironmentResourcesTest, WeatherDefaultsAndTheTwiceWrittenGradingTexture)
{
    Weather weather;
    EnvReadText("Weather{}", weather);
    EXPECT_EQ(weather.Light.sunDeclination, 30.0f);
    EXPECT_EQ(weather.Light.sunRotation, -90.0f);
    EXPECT_EQ(weather.Post.BloomRangeDelta.x, 0.0f);
    EXPECT_EQ(weather.Post.BloomStrengthDelta, 0.0f);
    EXPECT_EQ(weather.Hemisphere.SkyColor.z, 3.0f);
    EXPECT_EQ(weather.Hemisphere.GroundIntensity, 0.35f);
    EXPECT_FLOAT_EQ(weather.GetSunScale(), 1.0f);

    // The texture may be given on the weather or within PostSettings. Both forms fill the same
    // field, and writing puts it out in both places, hence the count of 2.
    for (const char* text : {"Weather{ColorGradingTexture=\"grade\";}",
                             "Weather{PostSettings=PostSettings{ColorGradingTexture=\"grade\";};}"})
    {
        SCOPED_TRACE(text);
        Weather read;
        EnvReadText(text, read);
        EXPECT_EQ(read.Post.ColorGradingTexture, EnvRef<Texture>("grade"));
        EXPECT_EQ(Occurrences(EnvWriteText(read), "ColorGradingTexture"), 2u);
    }

    Weather effects;
    EnvReadText("Weather{WorldSpaceEffects=[WSWeatherEffect{Position=<1,2,3>;},WSWeatherEffect{}];Tags=[Storm,Night];}",
             effects);
    ASSERT_EQ(effects.WorldSpaceEffects.Count(), 2u);
    EXPECT_EQ(effects.WorldSpaceEffects[0].Position.y, 2.0f);
    // The second effect is empty in the text, so its alpha of 1 is the default.
    EXPECT_EQ(effects.WorldSpaceEffects[1].Color_.a, 1.0f);
    ASSERT_EQ(effects.Tags.Count(), 2u);
    EXPECT_EQ(effects.Tags[1], Name::Intern("Night"));
}

// Which cue plays in a kind left out is the environment stack's choice (AudioEnvironmentStackTest):
// the resource only holds each kind's cue.
TEST_F(EnvironmentResourcesTest, AudioBackgroundsAreHeldByKind)
{
    AudioEnvironment environment;
    EnvReadText("AudioEnvironment{Backgrounds={kWEATHER_Default=Birds;kWEATHER_Snow=Wind;};ReverbPreset=Cave;"
             "SoundGroups=[Forest,Water];AmbientMusic=\"music\";}",
             environment);
    EXPECT_EQ(environment.Backgrounds[kWEATHER_Default].GetName(), Name::Intern("Birds"));
    // The kind left out between two given ones stays empty; it does not take over the default
    // kind's cue.
    EXPECT_TRUE(environment.Backgrounds[kWEATHER_Rain].GetName().IsEmpty());
    EXPECT_EQ(environment.Backgrounds[kWEATHER_Snow].GetName(), Name::Intern("Wind"));
    EXPECT_TRUE(environment.PersistantBackground.GetName().IsEmpty());
    EXPECT_EQ(environment.ReverbPreset, Name::Intern("Cave"));
    ASSERT_EQ(environment.SoundGroups.Count(), 2u);
    EXPECT_EQ(environment.AmbientMusic, EnvRef<MusicSet>("music"));

    AudioEnvironment copy;
    EnvReadText(EnvWriteText(environment).c_str(), copy);
    EXPECT_EQ(copy.Backgrounds[kWEATHER_Snow].GetName(), Name::Intern("Wind"));
    EXPECT_EQ(copy.AmbientMusic, EnvRef<MusicSet>("music"));
    // A reference to no resource yields null, so callers have to check the result before using it.
    EXPECT_EQ(AudioEnvironment::GetLoaded(RsRef<AudioEnvironment>()), nullptr);
}
} // namespace
