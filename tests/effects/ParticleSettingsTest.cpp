/*
 * Checks that bad particle settings are clamped when they are derived, and that an instance made
 * from them can be ticked. Settings are read from text or taken from the fixture, and a field
 * changed afterwards needs a call to Derive before the cached values follow. The remaining tests
 * trace a clamped value into the log and compare the derived statistics with numbers worked out by
 * hand.
 */
#include "ParticleFixture.h"

#include "core/Log.h"
#include "reflection/TextInputDataStream.h"

#include <chrono>
#include <cmath>
#include <string>

namespace
{
// A failed read returns null. The expectations record the failure and carry on, so a caller has to
// assert on the pointer before using it.
std::unique_ptr<ParticleSystemData> ReadSettings(const std::string& text)
{
    TextInputDataStream in(text.c_str(), int(text.size()));
    RTTIObject* read = nullptr;
    const bool ok = RTTIObject::CreateFromStream(in, read, ParticleSystemData::StaticType());
    EXPECT_TRUE(ok) << text;
    EXPECT_FALSE(in.HasErrors()) << text;
    return std::unique_ptr<ParticleSystemData>(ok ? DynamicCast<ParticleSystemData>(read) : nullptr);
}

struct BadSettings
{
    const char* name;
    const char* text;                    // attributes read from text
    // Null when the text alone describes the row. A plain function pointer accepts only lambdas
    // without captures, so what they use, such as kNaN, has to live at namespace scope.
    void (*change)(ParticleSystemData&); // values text cannot carry, set before the derivation
};

const float kNaN = std::nanf("");
} // namespace

// Settings are data: each row is read through the reflection reader, derived, set up and run 60
// ticks; nothing hangs, reads or writes out of bounds, or leaves a negative or not-a-number rate,
// lifetime or warm-up behind.
TEST_F(ParticleTest, BadSettingsAreClampedAndRun)
{
    const BadSettings rows[] = {
        {"negative duration", "Duration = -5; DurationType = kDURATION_Limited;", nullptr},
        {"huge duration", "Duration = 1e30; DurationType = kDURATION_Infinite;", nullptr},
        {"huge limited duration", "Duration = 3e9; DurationType = kDURATION_Limited;", nullptr},
        {"negative warm-up", "Warmup = -1; DurationType = kDURATION_Infinite; Duration = 1;", nullptr},
        {"huge warm-up", "Warmup = 1e30; DurationType = kDURATION_Infinite; Duration = 1;", nullptr},
        {"NaN warm-up", "DurationType = kDURATION_Infinite; Duration = 1;",
         [](ParticleSystemData& d) { d.Warmup = kNaN; }},
        {"negative rate", "DurationType = kDURATION_Infinite; Duration = 1;",
         [](ParticleSystemData& d) {
             d.ParticleRate = AttributeCurve::MakeLinear({-50.0f, -10.0f}, {0.0f, 0.0f});
         }},
        {"NaN rate", "DurationType = kDURATION_Limited; Duration = 2;",
         [](ParticleSystemData& d) {
             // NaN makes every ordered comparison false, so a clamp written as a plain less-than
             // test would let it through.
             d.ParticleRate = AttributeCurve::MakeLinear({kNaN, kNaN}, {0.0f, 0.0f});
         }},
        {"NaN lifetime", "DurationType = kDURATION_Infinite; Duration = 1;",
         [](ParticleSystemData& d) {
             d.ParticleLifetime = AttributeCurve::MakeLinear({kNaN, 1.0f}, {0.0f, 0.0f});
         }},
        {"negative lifetime", "DurationType = kDURATION_Burst;",
         [](ParticleSystemData& d) {
             d.ParticleLifetime = AttributeCurve::MakeLinear({-2.0f, -1.0f}, {0.0f, 0.0f});
         }},
        {"zero lifetime", "DurationType = kDURATION_Infinite; Duration = 1; EmitterType = kEMITTER_Sphere;",
         [](ParticleSystemData& d) { d.ParticleLifetime = AttributeCurve(); }},
        {"enormous rate", "DurationType = kDURATION_Infinite; Duration = 1; Ribbon = 1;",
         [](ParticleSystemData& d) {
             d.ParticleRate = AttributeCurve::MakeLinear({1e30f, 1e30f}, {0.0f, 0.0f});
         }},
    };
    for (const BadSettings& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto start = std::chrono::steady_clock::now();
        // The row's text is pasted into one object after an empty rate curve, for example
        // "ParticleSystemData { ParticleRate = AttributeCurve { }; Warmup = -1; ... }".
        auto data =
            ReadSettings(std::string("ParticleSystemData { ParticleRate = AttributeCurve { }; ") + row.text + " }");
        ASSERT_NE(data, nullptr);
        // Runs before the row's change, so the "zero lifetime" row still reaches the simulation
        // with its empty curve.
        if (!data->ParticleLifetime.GetUpperBound())
            data->ParticleLifetime = ConstantCurve(1.0f);
        if (row.change)
        {
            // The change writes raw values after the read has done its own clamping, so Derive
            // must follow before anything is checked.
            row.change(*data);
            Derive(*data);
        }
        // Also fails for NaN, since NaN >= 0 is false.
        EXPECT_GE(data->Warmup, 0.0f);
        EXPECT_FALSE(std::isnan(data->ParticleRate.GetUpperBound()));
        EXPECT_FALSE(std::isnan(data->ParticleLifetime.GetUpperBound()));
        EXPECT_GE(data->ParticleRate.GetUpperBound(), 0.0f);
        EXPECT_FALSE(std::isnan(data->_SpawnCount));
        auto instance = MakeInstance(*data);
        for (int tick = 0; tick < 60; ++tick)
        {
            Tick(*instance, *data, 1.0f / 30.0f);
            // Checked after each tick, and fatal, so that no further tick runs on an instance
            // whose count has passed its capacity.
            ASSERT_LE(instance->count, instance->capacity);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "the derivation hung";
    }
}

// A clamped value is logged with the resource the loader is building.
TEST_F(ParticleTest, ClampedSettingsNameTheirResource)
{
    struct Lines
    {
        std::string text;
        static void Sink(void* context, u32, s32, const char* line) { static_cast<Lines*>(context)->text += line; }
    } lines;
    // The log keeps a pointer to a local object, so the sink has to be removed before the function
    // returns.
    Log::Get().AddSink(&Lines::Sink, &lines);
    char context[Log::kContextSize];
    Log::FormatContext(context, "Construct %s (%s)", "ParticleSystemData", "Effects/Sparks");
    auto named = ReadSettings("ParticleSystemData { Warmup = -1; }");
    // Popped between the two reads: the first line carries the resource name, the second falls
    // back to "(unnamed)". The different warm-ups, -1 and -2, tell the lines apart.
    Log::PopContext();
    auto unnamed = ReadSettings("ParticleSystemData { Warmup = -2; }");
    Log::Get().RemoveSink(&lines, &Lines::Sink);
    EXPECT_NE(lines.text.find("'Construct ParticleSystemData (Effects/Sparks)': Warmup -1"), std::string::npos)
        << lines.text;
    EXPECT_NE(lines.text.find("'(unnamed)': Warmup -2"), std::string::npos) << lines.text;
}

// The cached statistics: a duration of 1 at a constant rate of 30 takes 30 samples; a negative
// duration answers 0.5; a second derivation changes nothing.
TEST_F(ParticleTest, CachedStatisticsOfTheSettings)
{
    auto data = MakeData();
    data->Duration = 1.0f;
    data->ParticleRate = ConstantCurve(30.0f);
    data->ParticleLifetime = ConstantCurve(2.0f, 0.5f);
    Derive(*data);
    // 1 s at 30 per second gives 30, plus 0.5. The average lifetime below is 2.0 + 0.5 = 2.5.
    EXPECT_NEAR(data->_SpawnCount, 30.5f, 1e-3f);
    EXPECT_NEAR(data->_AvgLifetime, 2.5f, 1e-5f);
    data->Duration = 5.0f;
    TextInputDataStream empty("", 0);
    // With the duration now 5, a fresh computation would give about 150.5 instead of 30.5. Derive,
    // called further down, does recompute.
    data->ReadExtra(empty); // cached: nothing changes
    EXPECT_NEAR(data->_SpawnCount, 30.5f, 1e-3f);
    data->Duration = -1.0f;
    Derive(*data);
    EXPECT_EQ(data->_SpawnCount, 0.5f);
}
