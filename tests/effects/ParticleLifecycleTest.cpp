/*
 * Follows particle systems from their first spawn to their release, and checks array sizes,
 * warm-up, emitter shapes and noise on the way. Most tests take plain settings, change a few
 * fields, derive them and make an instance. Some then run whole ticks, where preparation decides
 * on culling and release before the update moves anything. Others call the spawn or noise step
 * directly, so that nothing else affects the numbers.
 */
#include "ParticleFixture.h"

#include <cmath>

namespace
{
// Uses curves without variance, so counts and ages can be worked out by hand. Derive has to run
// afterwards, once a test has made its own changes.
void PlainSettings(ParticleSystemData& data, EmitterDuration duration, float rate, float lifetime, float length)
{
    data.DurationType = duration;
    data.Duration = length;
    data.ParticleRate = ConstantCurve(rate);
    data.ParticleLifetime = ConstantCurve(lifetime);
    data.ScaleX = ConstantCurve(0.25f);
    data.ScaleY = ConstantCurve(1.0f);
}
} // namespace

TEST_F(ParticleTest, BurstEmitsOnceAndIsReleasedAfterItsLastParticle)
{
    auto data = MakeData();
    PlainSettings(*data, kDURATION_Burst, 12.0f, 0.5f, 0.0f);
    Derive(*data);
    auto instance = MakeInstance(*data);
    // A burst reads its rate as a number of particles: 12, plus 4 spare, gives 16.
    EXPECT_EQ(instance->capacity, 16);
    ASSERT_TRUE(Tick(*instance, *data, 0.125f));
    EXPECT_EQ(instance->count, 12);
    EXPECT_EQ(instance->state, kParticleFinished);
    int ticks = 1;
    // The bound on ticks turns a system that is never released into a failure instead of a hang.
    while (instance->state != kParticleReleased && ticks < 100)
    {
        const u16 before = instance->count;
        Tick(*instance, *data, 0.125f);
        EXPECT_LE(instance->count, before) << "a finished burst emitted again";
        ++ticks;
    }
    EXPECT_EQ(instance->state, kParticleReleased);
    // Born at age 0 in the first update, 0.5 s of life at 0.125 s steps: they die in the fifth
    // update and the release follows at the next preparation.
    EXPECT_EQ(ticks, 6);
    EXPECT_EQ(instance->particles48, nullptr);
}

TEST_F(ParticleTest, LimitedIsReleasedAfterItsPeriodPlusTheLifetimeBound)
{
    auto data = MakeData();
    PlainSettings(*data, kDURATION_Limited, 10.0f, 0.5f, 1.0f);
    Derive(*data);
    auto instance = MakeInstance(*data);
    float clock = 0.0f;
    while (instance->state != kParticleReleased && clock < 10.0f)
    {
        Tick(*instance, *data, 0.05f);
        // Added after the tick, so the clock includes the step in which the release happened; that
        // puts the expected value one step past 1.5.
        clock += 0.05f;
    }
    EXPECT_EQ(instance->state, kParticleReleased);
    EXPECT_NEAR(clock, 1.55f, 0.051f); // the first preparation past 1.0 + 0.5
}

TEST_F(ParticleTest, FarInfiniteSystemIsCulledAndNotUpdated)
{
    auto data = MakeData();
    PlainSettings(*data, kDURATION_Infinite, 20.0f, 2.0f, 1.0f);
    data->DistanceCull = {50.0f, 60.0f};
    Derive(*data);
    auto instance = MakeInstance(*data);
    for (int i = 0; i < 5; ++i)
        Tick(*instance, *data, 0.1f);
    ASSERT_GT(instance->count, 0);
    const u16 count = instance->count;
    const Particle first = instance->particles48[0];
    // The system sits at the origin, so a camera 100 away is past the cull range of 50 to 60, and
    // one 10 away below is inside it.
    EXPECT_FALSE(Tick(*instance, *data, 0.1f, vec3{100.0f, 0.0f, 0.0f}));
    EXPECT_NE(instance->flags & kParticleCulled, 0u);
    EXPECT_EQ(instance->count, count);
    // An unchanged age shows that culling freezes the particles; the tick with the near camera
    // then resumes them from the same state.
    EXPECT_EQ(instance->particles48[0].age, first.age);
    EXPECT_TRUE(Tick(*instance, *data, 0.1f, vec3{10.0f, 0.0f, 0.0f}));
    EXPECT_EQ(instance->flags & kParticleCulled, 0u);
    EXPECT_GT(instance->particles48[0].age, first.age);
}

struct CapacityCase
{
    EmitterDuration duration;
    float rate, lifetime, length;
    bool ribbon;
    u16 capacity;
};

class ParticleCapacityTest : public ParticleTest, public ::testing::WithParamInterface<CapacityCase>
{
};

TEST_P(ParticleCapacityTest, EstimateAndArraySize)
{
    const CapacityCase& c = GetParam();
    auto data = MakeData();
    PlainSettings(*data, c.duration, c.rate, c.lifetime, c.length);
    data->Ribbon = c.ribbon;
    Derive(*data);
    auto instance = MakeInstance(*data);
    EXPECT_EQ(instance->capacity, c.capacity);
    // Ribbon records take 64 bytes and plain ones 48.
    const size_t stride = c.ribbon ? 64 : 48;
    void* array = c.ribbon ? static_cast<void*>(instance->particles64) : instance->particles48;
    ASSERT_NE(array, nullptr);
    const size_t bytes = Memory::GetSize(array);
    EXPECT_EQ(bytes % 128, 0u);
    // Room for four records past the capacity: a capacity of 8 with plain records needs 12 * 48 =
    // 576 bytes, which the multiple of 128 raises to at least 640.
    EXPECT_GE(bytes, (size_t(c.capacity) + 4) * stride);
}

// Small cases are the estimate plus 4, with a floor of 8: a burst of 7 gives 11, and one of 3
// gives 8. Large ones stop at 262144 bytes of records before the 4 are added: 4096 ribbon records
// give 4100, and 5461 plain ones give 5465.
INSTANTIATE_TEST_SUITE_P(Table, ParticleCapacityTest,
                         ::testing::Values(CapacityCase{kDURATION_Burst, 0.4f, 1.0f, 0.0f, false, 8},
                                           CapacityCase{kDURATION_Burst, 3.0f, 1.0f, 0.0f, false, 8},
                                           CapacityCase{kDURATION_Burst, 7.0f, 1.0f, 0.0f, false, 11},
                                           // lifetime 2, rate 10, period 5: 20 before the statistics limit (about 51)
                                           CapacityCase{kDURATION_Limited, 10.0f, 2.0f, 5.0f, false, 24},
                                           CapacityCase{kDURATION_Limited, 5000.0f, 30.0f, 30.0f, true, 4100},
                                           CapacityCase{kDURATION_Limited, 5000.0f, 30.0f, 30.0f, false, 5465},
                                           CapacityCase{kDURATION_Infinite, 1000.0f, 10.0f, 20.0f, false, 5465}));

// A warm-up of 1.0 s runs steps of 0.2667, 0.2667, 0.2667 and 0.2: at 15 particles a second the
// steps spawn 4, 4, 4 and 3 particles, and the last of each batch has aged by the steps after it.
TEST_F(ParticleTest, WarmupRunsInStepsOfFourFifteenths)
{
    auto data = MakeData();
    PlainSettings(*data, kDURATION_Infinite, 15.0f, 5.0f, 10.0f);
    data->Warmup = 1.0f;
    Derive(*data);
    auto instance = MakeInstance(*data);
    EXPECT_EQ(instance->warmupLeft, 1.0f);
    ASSERT_TRUE(Tick(*instance, *data, 0.001f));
    EXPECT_EQ(instance->warmupLeft, 0.0f);
    // At least, not exactly, 15: the indices checked below need the four warm-up batches, and
    // anything after them does no harm.
    ASSERT_GE(instance->count, 15);
    const float step = 0.26666668f;
    const struct
    {
        u32 index;
        float age;
    } lasts[] = {{3, 2 * step + 0.2f + step}, {7, step + 0.2f + step}, {11, 0.2f + step}, {14, 0.2f}};
    // Index 3 is expected at 3 * 0.26667 + 0.2 = 1.0, the whole warm-up, and index 14 at 0.2. The
    // tolerance is far below the tick's own 0.001, so that time would show if it were added.
    for (const auto& last : lasts)
        EXPECT_NEAR(instance->particles48[last.index].age, last.age, 1e-5f) << last.index;
    // The first of each batch is one step older than the last.
    EXPECT_NEAR(instance->particles48[0].age - instance->particles48[3].age, 0.75f * step, 1e-5f);
}

TEST_F(ParticleTest, EveryEmitterShapeSpawnsInsideItsShape)
{
    const float length = 2.0f, width = 1.0f, height = 0.5f;
    for (s32 type = 0; type <= kEMITTER_Weather; ++type)
    {
        SCOPED_TRACE(type);
        auto data = MakeData();
        PlainSettings(*data, kDURATION_Infinite, 10.0f, 1.0f, 1.0f);
        data->EmitterType_ = EmitterType(type);
        data->EmitterLength = ConstantCurve(length);
        // The skydome reads width and height as the lower and upper limit of z / r, so they must
        // lie in order between 0 and 1; other shapes take them as distances.
        data->EmitterWidth = ConstantCurve(type == kEMITTER_Skydome ? 0.2f : width);
        data->EmitterHeight = ConstantCurve(type == kEMITTER_Skydome ? 0.9f : height);
        data->GoalSplineX = ConstantCurve(3.0f);
        Derive(*data);
        auto instance = MakeInstance(*data);
        AllocateParticles(404, *instance);
        // A fresh cursor for each shape keeps its draws independent of the shapes tested before
        // it.
        ParticleRandomCursor cursor = Cursor();
        // An emission time of 0 gives all particles age 0, so their positions are the places of
        // birth.
        SpawnParticles(*instance, *data, 400, 0.0f, cursor);
        ASSERT_EQ(instance->count, 400);
        for (u32 i = 0; i < instance->count; ++i)
        {
            const vec3 p = instance->particles48[i].position;
            const float r = p.Length();
            switch (type)
            {
            case kEMITTER_Box:
                // The box settings are half extents: a length of 2 allows x from -2 to 2.
                EXPECT_LE(std::fabs(p.x), length);
                EXPECT_LE(std::fabs(p.y), width);
                EXPECT_LE(std::fabs(p.z), height);
                break;
            case kEMITTER_Sphere:
            case kEMITTER_Ragdoll: // no source: the sphere
                // Height is the inner radius of the shell and length the outer one, here 0.5 to 2;
                // the factors leave room for rounding.
                EXPECT_GE(r, height * 0.999f);
                EXPECT_LE(r, length * 1.0001f);
                break;
            case kEMITTER_Spline: // no spline: the goal spline point at (3, 0, 0) plus the shell
            {
                const float d = (p - vec3{3.0f, 0.0f, 0.0f}).Length();
                EXPECT_GE(d, height * 0.999f);
                EXPECT_LE(d, length * 1.0001f);
                break;
            }
            case kEMITTER_Cylinder:
            {
                // The cylinder stands on the emitter along z: the radius is measured in the xy
                // plane, and z runs from 0 up to the width.
                const float radial = std::sqrt(p.x * p.x + p.y * p.y);
                EXPECT_GE(radial, height * 0.999f);
                EXPECT_LE(radial, length * 1.0001f);
                EXPECT_GE(p.z, 0.0f);
                EXPECT_LE(p.z, width);
                break;
            }
            case kEMITTER_Skydome:
                EXPECT_LE(r, instance->skydomeRadius * 1.0001f);
                // The shell reaches inwards from the dome's radius by at most the length.
                EXPECT_GE(r, (instance->skydomeRadius - length) * 0.9999f);
                EXPECT_GE(p.z / r, 0.2f - 1e-4f);
                EXPECT_LE(p.z / r, 0.9f + 1e-4f);
                break;
            default: // Point, Skeleton without a pose, Weather: at the emitter
                EXPECT_EQ(r, 0.0f);
                break;
            }
        }
    }
}

// A ribbon box lays a batch along its z axis; new ages run back over the emission time.
TEST_F(ParticleTest, SpawnBatchAgesAndRibbonBoxLayout)
{
    auto data = MakeData();
    PlainSettings(*data, kDURATION_Infinite, 10.0f, 1.0f, 1.0f);
    data->EmitterType_ = kEMITTER_Box;
    data->Ribbon = true;
    data->EmitterHeight = ConstantCurve(0.5f);
    Derive(*data);
    auto instance = MakeInstance(*data);
    ParticleRandomCursor cursor = Cursor();
    SpawnParticles(*instance, *data, 3, 0.0f, cursor);
    // Three particles are spread evenly from one end of the box to the other, at steps of 0.5 for
    // a half extent of 0.5.
    const float zs[] = {-0.5f, 0.0f, 0.5f};
    for (u32 i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(instance->particles64[i].p.position.z, zs[i]);
    // Resetting the count makes the next batch start again at index 0.
    instance->count = 0;
    SpawnParticles(*instance, *data, 4, 0.1f, cursor);
    // Four births over 0.1 s lie 0.025 s apart: the first has aged 3 * 0.025 = 0.075 s, and the
    // last is born at the end of the step.
    const float ages[] = {0.075f, 0.05f, 0.025f, 0.0f};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_NEAR(instance->particles64[i].p.age, ages[i], 1e-7f);
}

// The noise spin is the squared field strength, so a positive rotation rate only ever turns the
// particles one way, whatever the sign of the field.
TEST_F(ParticleTest, NoiseSpinNeverTurnsBackwards)
{
    auto data = MakeData();
    PlainSettings(*data, kDURATION_Infinite, 50.0f, 3.0f, 1.0f);
    data->NoiseMagnitude = ConstantCurve(1.0f);
    data->NoiseRotation = 0.001f;
    // Without a noise force, the spin is the part of the noise under test.
    data->NoiseForce = 0.0f;
    data->NoiseResolution = {0.7f, 1.3f, 0.9f};
    data->InitialSpeed = ConstantCurve(3.0f);
    data->DirectionCone = {0.0f, 180.0f};
    Derive(*data);
    auto instance = MakeInstance(*data);
    ASSERT_NE(instance->flags & kParticleNoise, 0u);
    for (int tick = 0; tick < 30; ++tick)
    {
        std::vector<float> before;
        for (u32 i = 0; i < instance->count; ++i)
            before.push_back(instance->particles48[i].rotation);
        // The step gets raw bytes and a stride, which has to match the record type; 48 fits
        // particles48.
        NoiseStep(m_noise, *instance, *data, reinterpret_cast<u8*>(instance->particles48), 48, 0.05f);
        // Rotations are saved just before the noise step, so turning done by the full tick below
        // does not enter the comparison.
        for (u32 i = 0; i < before.size(); ++i)
            EXPECT_GE(instance->particles48[i].rotation, before[i]);
        Tick(*instance, *data, 0.05f);
    }
    // With no particles the comparisons above would all pass without testing anything.
    EXPECT_GT(instance->count, 0);
}
