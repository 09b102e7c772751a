/*
 * Checks the particle kernel in two ways: against a plain scalar model, bit for bit, and against
 * general rules over random records. The model takes the emitter state captured between
 * preparation and update, steps copies of the live records and returns the survivors with their
 * extents. Both tests rely on survivors staying in their original order, so they match records by
 * walking forward through the input by random key. Any change to the kernel's arithmetic, even a
 * regrouping of factors, has to be made in the model as well.
 */
#include "ParticleFixture.h"

#include <cmath>
#include <cstring>

namespace
{
// The kernel written plainly, one particle at a time, with the same float operations in the same
// order: the reference the 4-wide kernel must equal bit for bit.
struct KernelInputs
{
    float emitterTime, ratePeriod;
    vec3 forceRandom, dragRandom, prevEmitterPosition, emitterPosition;
};

// Call after preparation and before the update: the two emitter positions then describe this
// tick's movement. The values are copied because the update is free to change the instance.
KernelInputs CaptureKernelInputs(const ParticleSystemInstance& instance)
{
    return {instance.emitterTime, instance.ratePeriod,          instance.forceRandom,
            instance.dragRandom,  instance.prevEmitterPosition, instance.emitterPosition};
}

// The operand order matters for not-a-number input: the comparison is false and b comes back,
// where std::min would return a. RefMax does the same, so RefMax(c, 0) turns a NaN into 0.
float RefMin(float a, float b)
{
    return a < b ? a : b;
}
float RefMax(float a, float b)
{
    return a > b ? a : b;
}

struct RefResult
{
    std::vector<Particle> survivors;
    // Both corners start at the origin, which is the emitter in particle space, so the extents
    // contain it even when nothing survives.
    vec3 lo{0.0f, 0.0f, 0.0f}, hi{0.0f, 0.0f, 0.0f};
};

RefResult ReferenceKernel(const KernelInputs& in, const ParticleSystemData& data, std::vector<Particle> records,
                          float dt)
{
    const float* table = GetParticleRandomTable();
    // System time as a fraction of the period, held in [0, 1]: 4.5 over 3 gives 1.5 and then 1.
    // The form of the first test also turns 0 / 0 into 0.
    float t = in.emitterTime / in.ratePeriod;
    t = t > 0.0f ? t : 0.0f;
    t = t >= 1.0f ? 1.0f : t;
    const float fdt[3] = {EvaluateParticleCurve(data.GlobalForceX, t, in.forceRandom.x) * dt,
                          EvaluateParticleCurve(data.GlobalForceY, t, in.forceRandom.y) * dt,
                          EvaluateParticleCurve(data.GlobalForceZ, t, in.forceRandom.z) * dt};
    // Drag becomes the share of velocity kept over the step: a drag of 0.8 with dt 0.1 keeps 0.92.
    const float keepV[3] = {1.0f - EvaluateParticleCurve(data.GlobalDragX, t, in.dragRandom.x) * dt,
                            1.0f - EvaluateParticleCurve(data.GlobalDragY, t, in.dragRandom.y) * dt,
                            1.0f - EvaluateParticleCurve(data.GlobalDragZ, t, in.dragRandom.z) * dt};
    const float s = data.InheritTransformScale;
    // The inheritance weight runs from s0 to s over a particle's life. A scale of 0.4 starts at 1
    // and falls to 0.4, while a scale of zero or less stays constant.
    const float s0 = s > 0.0f ? 1.0f : s;
    const float f = data.InheritTransformFalloff;
    // Previous minus current position: added to a particle's emitter-relative position, it cancels
    // the emitter's movement and leaves the particle where it was in the world.
    const float e[3] = {in.prevEmitterPosition.x - in.emitterPosition.x,
                        in.prevEmitterPosition.y - in.emitterPosition.y,
                        in.prevEmitterPosition.z - in.emitterPosition.z};
    RefResult out;
    for (Particle p : records)
    {
        // The low seven bits of the key pick the start of the particle's random values. Offsets 3
        // to 5 are read from there, so a key ending in 127 reaches table index 132.
        const float* r = table + (p.randomKey & 127u);
        const float age = p.age + dt;
        const float n = age * p.invLifetime;
        float v[3] = {p.velocity.x, p.velocity.y, p.velocity.z};
        float pos[3] = {p.position.x, p.position.y, p.position.z};
        // The falloff blends n with its sixth power: n = 0.5 and f = 0.7 give 0.5 + 0.7 *
        // (0.015625 - 0.5), about 0.161. The product is grouped as two cubes because another
        // grouping could round differently.
        float c = n + f * ((n * n * n) * (n * n * n) - n);
        c = RefMin(RefMax(c, 0.0f), 1.0f);
        // The share of the emitter's movement that is cancelled: 0 carries the particle along
        // fully, 1 leaves it behind. With a scale of 0.4 and c = 0.161 it is about 0.097.
        const float follow = 1.0f - (s0 + (s - s0) * c);
        for (int a = 0; a < 3; ++a)
        {
            // Force comes before drag, and the position below uses the new velocity; swapping
            // these steps changes the result.
            v[a] = (v[a] + fdt[a]) * keepV[a];
            pos[a] = (pos[a] + v[a] * dt) + follow * e[a];
        }
        p.rotation = p.rotation + EvaluateParticleCurve(data.RotationSpeed, n, r[5]) * dt;
        // Size and aspect are replaced from their curves, while rotation accumulates; the incoming
        // size has no effect.
        p.size = EvaluateParticleCurve(data.ScaleX, n, r[3]);
        p.aspect = EvaluateParticleCurve(data.ScaleY, n, r[4]);
        p.age = age;
        p.position = {pos[0], pos[1], pos[2]};
        p.velocity = {v[0], v[1], v[2]};
        // The negated test also drops a NaN, which a plain n >= 1 would let through. An inverse
        // lifetime of 0 keeps n at 0, so that particle never dies.
        if (!(std::fabs(n) < 1.0f))
            continue;
        // The larger half extent, whatever the signs: size 0.5 with aspect 2 gives 1.
        const float radius = RefMax(std::fabs(p.size), std::fabs(p.size * p.aspect));
        for (int a = 0; a < 3; ++a)
        {
            (&out.lo.x)[a] = RefMin((&out.lo.x)[a], pos[a] - radius);
            (&out.hi.x)[a] = RefMax((&out.hi.x)[a], pos[a] + radius);
        }
        out.survivors.push_back(p);
    }
    return out;
}

Particle& RecordOf(ParticleSystemInstance& instance, u32 i)
{
    return instance.particles64 ? instance.particles64[i].p : instance.particles48[i];
}

std::vector<Particle> LiveRecords(ParticleSystemInstance& instance)
{
    std::vector<Particle> out;
    for (u32 i = 0; i < instance.count; ++i)
        out.push_back(RecordOf(instance, i));
    return out;
}

bool SameBits(const void* a, const void* b, size_t n)
{
    // Stricter than comparing floats: 0 and -0 differ here, and a NaN equals a NaN with the same
    // bits.
    return std::memcmp(a, b, n) == 0;
}

// Settings that exercise every term of the kernel: forces and drag with variance over the
// system time, curves of three segments with variance, and partial following of the emitter.
void FillKernelSettings(ParticleSystemData& data)
{
    data.DurationType = kDURATION_Infinite;
    data.Duration = 3.0f;
    data.ParticleRate = ConstantCurve(40.0f, 10.0f);
    // Varied lifetimes make particles die between living ones, which the golden test needs to see
    // survivors moved forward.
    data.ParticleLifetime = ParticleCurve({ParticleKey(0.0f, 0.6f, 0.0f, 0.3f), ParticleKey(1.0f, 1.4f, 0.0f, 0.2f)});
    data.InitialSpeed = ConstantCurve(2.0f, 1.0f);
    data.DirectionCone = {0.0f, 60.0f};
    data.GlobalForceY = ParticleCurve({ParticleKey(0.0f, -9.8f, 0.0f, 1.0f), ParticleKey(1.0f, -4.0f, 0.0f, 0.5f)});
    data.GlobalForceX = ConstantCurve(0.5f, 0.25f);
    data.GlobalDragX = ConstantCurve(0.3f, 0.1f);
    data.GlobalDragZ = ConstantCurve(0.8f);
    data.ScaleX = ParticleCurve({ParticleKey(0.0f, 0.1f, 1.0f, 0.05f), ParticleKey(0.3f, 0.5f, 0.0f, 0.1f),
                                 ParticleKey(0.7f, 0.4f, -0.2f, 0.0f), ParticleKey(1.0f, 0.0f, 0.0f, 0.02f)});
    data.ScaleY =
        ParticleCurve({ParticleKey(0.0f, 1.0f), ParticleKey(0.5f, 2.0f, 0.0f, 0.5f), ParticleKey(1.0f, 1.5f)});
    data.RotationSpeed = ParticleCurve({ParticleKey(0.0f, 3.0f, 0.0f, 2.0f), ParticleKey(1.0f, -1.0f)});
    data.InheritTransformScale = 0.4f;
    data.InheritTransformFalloff = 0.7f;
    data.InitRotation = {0.5f, 1.0f};
    data.EmitterLength = ConstantCurve(1.5f);
    data.EmitterWidth = ConstantCurve(0.5f);
    data.EmitterHeight = ConstantCurve(0.75f);
}
} // namespace

struct GoldenCase
{
    EmitterType shape;
    bool ribbon;
};

std::string GoldenCaseName(const ::testing::TestParamInfo<GoldenCase>& c)
{
    // GoogleTest needs unique names within a suite, so a second case with the same shape would
    // need the ribbon flag in its name too.
    return std::to_string(int(c.param.shape));
}

class ParticleGoldenTest : public ParticleTest, public ::testing::WithParamInterface<GoldenCase>
{
};

// 120 ticks of a moving emitter: before each update the live records are copied, the reference
// kernel runs on the copy, and the survivors of the real update (the records before the newborn
// ones) must equal it bit for bit, with the same extents.
TEST_P(ParticleGoldenTest, EveryRecordEqualsTheScalarReference)
{
    auto data = MakeData();
    FillKernelSettings(*data);
    data->EmitterType_ = GetParam().shape;
    data->Ribbon = GetParam().ribbon;
    Derive(*data);
    auto instance = MakeInstance(*data, {10.0f, 0.0f, -4.0f});
    ASSERT_EQ(instance->particles64 != nullptr, GetParam().ribbon);
    const float dt = 1.0f / 30.0f;
    u32 checkedRecords = 0;
    u32 deaths = 0;
    for (int tick = 0; tick < 120; ++tick)
    {
        // The emitter moves and turns during the run, so the term that cancels its movement is
        // tested with values other than zero.
        SetParticleTransform(*instance, vec3{10.0f + 0.05f * float(tick), 0.02f * float(tick % 7), -4.0f},
                             quat::FromAxisAngle(vec3{0.0f, 1.0f, 0.0f}, 3.0f * float(tick)));
        ASSERT_TRUE(PrepareParticleSystem(*instance, dt, {}, m_environment));
        const KernelInputs inputs = CaptureKernelInputs(*instance);
        const std::vector<Particle> before = LiveRecords(*instance);
        std::vector<vec3> axesBefore;
        for (u32 i = 0; i < instance->count && instance->particles64; ++i)
            axesBefore.push_back(instance->particles64[i].axis);
        UpdateParticleSystem(data.get(), *instance, dt, m_cursor, m_noise, m_environment);
        if (before.empty())
            continue;
        const RefResult ref = ReferenceKernel(inputs, *data, before, dt);
        // The count may exceed the survivors because newborn particles follow them in the array.
        ASSERT_GE(instance->count, ref.survivors.size()) << "tick " << tick;
        deaths += u32(before.size() - ref.survivors.size());
        for (u32 i = 0; i < ref.survivors.size(); ++i)
        {
            ASSERT_TRUE(SameBits(&RecordOf(*instance, i), &ref.survivors[i], sizeof(Particle)))
                << "tick " << tick << " record " << i;
            ++checkedRecords;
        }
        EXPECT_TRUE(SameBits(&instance->kernelMin, &ref.lo, 12)) << "tick " << tick;
        EXPECT_TRUE(SameBits(&instance->kernelMax, &ref.hi, 12)) << "tick " << tick;
        if (instance->particles64)
        {
            // Axes travel with their records: survivors keep the axes they were born with, in order.
            u32 j = 0;
            for (u32 i = 0; i < ref.survivors.size(); ++i)
            {
                // The search always ends, because each survivor is a copy of a record in before
                // and both lists have the same order.
                while (before[j].randomKey != ref.survivors[i].randomKey)
                    ++j;
                EXPECT_EQ(instance->particles64[i].axis, axesBefore[j]);
                ++j;
            }
        }
    }
    // These floors keep the test from passing on a run that spawned or killed almost nothing.
    EXPECT_GT(checkedRecords, 1000u);
    EXPECT_GT(deaths, 50u); // particles died in mid-array, so survivors were moved forward
}

INSTANTIATE_TEST_SUITE_P(Shapes, ParticleGoldenTest,
                         ::testing::Values(GoldenCase{kEMITTER_Point, false}, GoldenCase{kEMITTER_Box, true},
                                           GoldenCase{kEMITTER_Sphere, false}),
                         GoldenCaseName);

// 10^5 random records, many of them dead, not-a-number or immortal, in batches with every count
// modulo 4: survivors keep their order, nothing is invented, guard records never survive and the
// extents hold the emitter and every survivor.
TEST_F(ParticleTest, KernelInvariantsOverRandomRecords)
{
    auto data = MakeData();
    FillKernelSettings(*data);
    data->Ribbon = false;
    Derive(*data);
    auto instance = MakeInstance(*data);
    // The largest batch is 5000 records, and four more are requested for the guard records behind
    // it.
    AllocateParticles(5004, *instance);
    ASSERT_NE(instance->particles48, nullptr);
    RandomGenerator random(5);
    auto uniform = [&](float a, float b) { return random.NextFloatRange(a, b); };
    u32 total = 0;
    u32 batch = 0;
    while (total < 100000)
    {
        const u32 count = 1 + (random.NextUInt32() % 5000u);
        ASSERT_LE(count + 4, instance->capacity + 8u);
        std::vector<Particle> in(count);
        for (u32 i = 0; i < count; ++i)
        {
            Particle& p = in[i];
            p.position = {uniform(-50, 50), uniform(-50, 50), uniform(-50, 50)};
            p.velocity = {uniform(-5, 5), uniform(-5, 5), uniform(-5, 5)};
            p.age = uniform(0.0f, 2.0f);
            p.rotation = uniform(-3, 3);
            p.size = uniform(0, 1);
            p.aspect = uniform(0, 2);
            // For the first record this is 1 << 7 = 128 plus the random low bits. Totals stay
            // below 105000, so the shift does not overflow 32 bits.
            p.randomKey = ((total + i + 1) << 7) | (random.NextUInt32() & 127u); // never 0, unique above bit 7
            const u32 kind = random.NextUInt32() % 16u;
            // One kind in sixteen each: 0 never ages out, NaN dies at once, and -1 lives while its
            // age is below 1. The others live 0.5 to 3.3 seconds, so many start out past their
            // end.
            p.invLifetime = kind == 0 ? 0.0f : (kind == 1 ? std::nanf("") : (kind == 2 ? -1.0f : uniform(0.3f, 2.0f)));
            instance->particles48[i] = p;
        }
        instance->count = u16(count);
        instance->emitterTime = uniform(0.0f, 4.0f);
        // Calling the kernel directly leaves spawning out, so the count can only stay or fall.
        UpdateParticles48(*instance, *data, instance->particles48, uniform(0.001f, 0.1f));
        ASSERT_LE(instance->count, count) << "batch " << batch;
        u32 j = 0;
        const vec3 lo = instance->kernelMin.xyz();
        const vec3 hi = instance->kernelMax.xyz();
        for (int a = 0; a < 3; ++a)
        {
            EXPECT_LE(lo[a], 0.0f);
            EXPECT_GE(hi[a], 0.0f);
        }
        for (u32 i = 0; i < instance->count; ++i)
        {
            const Particle& p = instance->particles48[i];
            ASSERT_NE(p.randomKey, 0u) << "a guard record survived";
            // j never moves back, so a survivor that is out of order or not from the input runs it
            // to count and fails the assertion below.
            while (j < count && in[j].randomKey != p.randomKey)
                ++j;
            ASSERT_LT(j, count) << "survivor out of order or invented, batch " << batch;
            ++j;
            EXPECT_LT(std::fabs(p.age * p.invLifetime), 1.0f);
            const float radius = std::fmax(std::fabs(p.size), std::fabs(p.size * p.aspect));
            for (int a = 0; a < 3; ++a)
            {
                EXPECT_LE(lo[a], p.position[a] - radius);
                EXPECT_GE(hi[a], p.position[a] + radius);
            }
        }
        total += count;
        ++batch;
    }
}
