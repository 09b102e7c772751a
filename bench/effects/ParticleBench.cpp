// The particle update kernel and the vertex builders beside their plain peers: a streaming copy of
// the same bytes, a read-modify-write pass over the positions, and the same per-particle formulas
// written as scalar loops with GLM vectors.
#include "bench/PairedRun.h"
#include "effects/particles/ParticleSystemInstance.h"
#include "effects/particles/ParticleVertices.h"

#include <glm/glm.hpp>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// At 48 bytes a record, one system holds 5461 * 48 = 262,128 bytes, 16 short of 256 KiB. The peers
// loop over this constant and not over instance.count, so a system must have storage for the full
// number.
constexpr u32 kBenchParticles = 5461;
constexpr float kBenchDt = 1.0f / 30.0f;

// Curves, scalar settings and the random table shared by the kernels, the builders and their
// peers, so both sides of a pair evaluate the same data.
struct BenchSettings
{
    ParticleSystemData data;

    BenchSettings()
    {
        data.GlobalForceY = AttributeCurve::MakeLinear({-9.8f, -4.0f}, {1.0f, 0.5f});
        data.GlobalDragX = AttributeCurve::MakeLinear({0.3f, 0.3f}, {0.1f, 0.1f});
        data.ScaleX = AttributeCurve::MakeLinear({0.1f, 0.5f}, {0.05f, 0.0f});
        data.ScaleY = AttributeCurve::MakeLinear({1.0f, 2.0f}, {0.5f, 0.5f});
        data.RotationSpeed = AttributeCurve::MakeLinear({3.0f, -1.0f}, {2.0f, 0.0f});
        data.Alpha = AttributeCurve::MakeLinear({1.0f, 0.0f}, {0.1f, 0.0f});
        data.ColorR = AttributeCurve::MakeLinear({0.8f, 0.8f}, {0.2f, 0.2f});
        data.ColorG = AttributeCurve::MakeLinear({0.1f, 0.9f}, {0.0f, 0.1f});
        data.ColorB = AttributeCurve::MakeLinear({0.3f, 0.3f}, {0.0f, 0.0f});
        data.Incandescence = AttributeCurve::MakeLinear({2.0f, 2.0f}, {1.0f, 1.0f});
        data.User = AttributeCurve::MakeLinear({5.0f, 0.0f}, {3.0f, 0.0f});
        data.InheritTransformScale = 0.4f;
        data.InheritTransformFalloff = 0.7f;
        data.CameraOffset = 0.25f;
        // The fixed seed gives the same random table in each run. The table is set up here, as
        // part of building the settings, which is why the peers fetch Settings() before they ask
        // for the table.
        RandomGenerator generator(7);
        InitParticleRandomTable(generator);
    }
};

// The object is built on the first call, and later calls return that same one, so the curves and
// the table are set up once per process.
BenchSettings& Settings()
{
    static BenchSettings s_settings;
    return s_settings;
}

// Systems of 5461 live records that never die (invLifetime 0), so every pass does the same work.
struct BenchSystems
{
    std::vector<ParticleSystemInstance> instances;
    std::vector<std::unique_ptr<ParticleSystemInstance, void (*)(ParticleSystemInstance*)>> owned;
    // One destination buffer per instance, under the same index, for StreamCopy. These are raw
    // pointers that the destructor frees.
    std::vector<Particle*> copies;

    // The seed is fixed, so two benchmarks with the same number of systems start from identical
    // records.
    explicit BenchSystems(u32 systems) : instances(systems)
    {
        RandomGenerator random(5);
        for (ParticleSystemInstance& instance : instances)
        {
            ConstructParticleSystem(instance);
            AllocateParticles(kBenchParticles, instance);
            for (u32 i = 0; i < kBenchParticles; ++i)
            {
                Particle& p = instance.particles48[i];
                p.position = {random.NextFloatRange(-5, 5), random.NextFloatRange(-5, 5), random.NextFloatRange(-5, 5)};
                p.velocity = {random.NextFloatRange(-1, 1), random.NextFloatRange(0, 3), random.NextFloatRange(-1, 1)};
                p.age = random.NextFloatRange(0, 1);
                // Age still grows by 1/30 a pass, but age * 0 stays 0, so the normalized age never
                // reaches the limit of 1 and no record is dropped.
                p.invLifetime = 0.0f;
                p.randomKey = random.NextUInt32();
            }
            instance.count = kBenchParticles;
            // GlmKernel writes this 0.5 out as its own t. Change both together, or the two sides
            // read the global force and drag curves at different points.
            instance.emitterTime = 0.5f;
            instance.ratePeriod = 1.0f;
            copies.push_back(
                static_cast<Particle*>(Memory::AllocAligned((kBenchParticles + 8) * 48, 16, MemoryTag::Particle)));
            std::memset(static_cast<void*>(copies.back()), 0, (kBenchParticles + 8) * 48); // no first-touch faults
        }
    }
    ~BenchSystems()
    {
        for (ParticleSystemInstance& instance : instances)
            DestroyParticleSystem(instance);
        for (Particle* copy : copies)
            Memory::Free(copy);
    }
    // One system gives 262,128 bytes and 500 give 131,064,000. The product is taken in double from
    // the first factor on, so it cannot overflow an integer.
    double Bytes() const { return double(instances.size()) * kBenchParticles * 48.0; }
};

void RunKernel(BenchSystems& systems)
{
    for (ParticleSystemInstance& instance : systems.instances)
    {
        // The count is put back before each update, so a pass starts from the full set whatever
        // the previous one left there.
        instance.count = kBenchParticles;
        UpdateParticles48(instance, Settings().data, instance.particles48, kBenchDt);
    }
}

void StreamCopy(BenchSystems& systems)
{
    for (u32 s = 0; s < systems.instances.size(); ++s)
        std::memcpy(static_cast<void*>(systems.copies[s]), systems.instances[s].particles48, kBenchParticles * 48);
    // Nothing reads the copies, so the compiler has to be told that memory is observed, or it
    // could drop the memcpy.
    benchmark::ClobberMemory();
}

// Reads and writes the same records as the kernel but does just one multiply-add per axis.
// Positions are not reset, so they drift from pass to pass: a velocity of 1 moves a record 1/30.
void PositionPass(BenchSystems& systems)
{
    for (ParticleSystemInstance& instance : systems.instances)
        for (u32 i = 0; i < kBenchParticles; ++i)
        {
            Particle& p = instance.particles48[i];
            p.position = p.position + p.velocity * kBenchDt;
        }
    benchmark::ClobberMemory();
}

// The kernel's arithmetic, one particle at a time with GLM vectors.
float GlmCurve(const AttributeCurve& curve, float t, float r)
{
    // The peer's curves go through the particle code's own evaluator, so a change there alters the
    // peer's time as well.
    return EvaluateParticleCurve(curve, t, r);
}

void GlmKernel(BenchSystems& systems)
{
    const ParticleSystemData& data = Settings().data;
    const float* table = GetParticleRandomTable();
    for (ParticleSystemInstance& instance : systems.instances)
    {
        const float t = 0.5f;
        const glm::vec3 fdt = glm::vec3(GlmCurve(data.GlobalForceX, t, 0.1f), GlmCurve(data.GlobalForceY, t, 0.2f),
                                        GlmCurve(data.GlobalForceZ, t, 0.3f)) *
                              kBenchDt;
        // The share of velocity left after drag, worked out once per system: a drag of 0.3 gives 1
        // - 0.3 / 30 = 0.99.
        const glm::vec3 keep =
            glm::vec3(1.0f) - glm::vec3(GlmCurve(data.GlobalDragX, t, 0.1f), GlmCurve(data.GlobalDragY, t, 0.2f),
                                        GlmCurve(data.GlobalDragZ, t, 0.3f)) *
                                  kBenchDt;
        const glm::vec3 e(0.0f);
        const float s = data.InheritTransformScale, f = data.InheritTransformFalloff;
        glm::vec3 lo(0.0f), hi(0.0f);
        // Write cursor for packing survivors to the front. It never passes i, so a store cannot
        // overwrite a record that is still to be read.
        u32 w = 0;
        for (u32 i = 0; i < kBenchParticles; ++i)
        {
            Particle p = instance.particles48[i];
            // The low seven bits pick a start from 0 to 127, and the reads below go up to r[5], so
            // the table needs at least 133 floats.
            const float* r = table + (p.randomKey & 127u);
            const float age = p.age + kBenchDt;
            const float n = age * p.invLifetime;
            // Force is added before drag is applied, and the position below then uses this new
            // velocity. Another order would give different results.
            glm::vec3 v = (glm::vec3(p.velocity.x, p.velocity.y, p.velocity.z) + fdt) * keep;
            // Blends n towards its sixth power by f. With f = 0.7, n = 0.5 gives 0.5 + 0.7 *
            // (0.015625 - 0.5) = 0.161, and with s = 0.4 the weight is 1 - 0.6 * 0.161 = 0.903.
            // The records here have n = 0, so c is 0 and the weight 1.
            float c = glm::clamp(n + f * (std::pow(n, 6.0f) - n), 0.0f, 1.0f);
            const float weight = 1.0f + (s - 1.0f) * c;
            glm::vec3 pos = glm::vec3(p.position.x, p.position.y, p.position.z) + v * kBenchDt + (1.0f - weight) * e;
            p.rotation += GlmCurve(data.RotationSpeed, n, r[5]) * kBenchDt;
            p.size = GlmCurve(data.ScaleX, n, r[3]);
            p.aspect = GlmCurve(data.ScaleY, n, r[4]);
            p.age = age;
            // Written as a negation so that a NaN age also counts as expired. An expired record is
            // neither stored nor added to the bounds.
            if (!(std::fabs(n) < 1.0f))
                continue;
            // The absolute values keep the radius positive for a negative size or aspect: size
            // -0.5 with aspect 2 gives 1.
            const float radius = glm::max(std::fabs(p.size), std::fabs(p.size * p.aspect));
            lo = glm::min(lo, pos - radius);
            hi = glm::max(hi, pos + radius);
            p.position = {pos.x, pos.y, pos.z};
            p.velocity = {v.x, v.y, v.z};
            instance.particles48[w++] = p;
        }
        // The bounds are used nowhere else, so without these two lines their arithmetic could be
        // removed and the peer would look cheaper.
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
}

void BM_KernelVsStreamCopy(benchmark::State& state)
{
    BenchSystems systems(u32(state.range(0)));
    // The last argument is the number of particles one pass handles. It must follow the system
    // count, or the per-particle figures are wrong.
    RunPaired(state, {[&] { RunKernel(systems); }}, {[&] { StreamCopy(systems); }},
              double(systems.instances.size()) * kBenchParticles);
    state.counters["bytes"] = systems.Bytes();
}
BENCHMARK(BM_KernelVsStreamCopy)->Arg(1)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_KernelVsPositionPass(benchmark::State& state)
{
    BenchSystems systems(u32(state.range(0)));
    RunPaired(state, {[&] { RunKernel(systems); }}, {[&] { PositionPass(systems); }},
              double(systems.instances.size()) * kBenchParticles);
}
BENCHMARK(BM_KernelVsPositionPass)->Arg(1)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_KernelVsGlmScalar(benchmark::State& state)
{
    BenchSystems systems(1);
    // Both sides advance the same records in place, and neither restores them between passes.
    RunPaired(state, {[&] { RunKernel(systems); }}, {[&] { GlmKernel(systems); }}, double(kBenchParticles));
}
BENCHMARK(BM_KernelVsGlmScalar)->Unit(benchmark::kMicrosecond);

// ---- vertex builders ----

struct BenchQuads
{
    std::vector<Particle> records;
    std::vector<QuadParticleVertex> out;
    mat4 matrix;

    explicit BenchQuads(u32 n) : records(n), out(n)
    {
        RandomGenerator random(9);
        for (Particle& p : records)
        {
            // z stays between -30 and -5, which keeps the divisor w in GlmQuads positive with the
            // matrix set below.
            p.position = {random.NextFloatRange(-5, 5), random.NextFloatRange(-5, 5), random.NextFloatRange(-30, -5)};
            p.size = random.NextFloatRange(0.1f, 1.0f);
            p.aspect = 1.0f;
            p.age = random.NextFloatRange(0, 1);
            p.invLifetime = 1.0f;
            p.randomKey = random.NextUInt32();
        }
        // These entries make clip-space w equal to -z with no constant part: z = -10 gives w = 10.
        matrix.m[2][3] = -1.0f;
        matrix.m[3][3] = 0.0f;
    }
};

void GlmQuads(BenchQuads& q)
{
    const ParticleSettings& data = Settings().data;
    const float* table = GetParticleRandomTable();
    const glm::vec3 offset(0.0f, 0.0f, 0.0f);
    const glm::vec4 column(q.matrix.m[0][3], q.matrix.m[1][3], q.matrix.m[2][3], q.matrix.m[3][3]);
    // Needs the two ends of NearCullRange to differ, since their distance is the divisor.
    const float slope = 1.0f / (data.NearCullRange.y - data.NearCullRange.x);
    for (size_t i = 0; i < q.records.size(); ++i)
    {
        const Particle& p = q.records[i];
        const float* r = table + (p.randomKey & 127u);
        const glm::vec3 pos(p.position.x, p.position.y, p.position.z);
        const glm::vec3 d = pos + offset;
        const float len = glm::length(d);
        // Pushes the position along its own direction by CameraOffset: (0, 0, -10) has length 10,
        // so the factor is 0.025 and z becomes -10.25. The length test avoids dividing by zero at
        // the origin.
        const glm::vec3 moved = len < 1e-12f ? pos : pos + d * (data.CameraOffset / len);
        const float t = p.age * p.invLifetime;
        const float w = glm::dot(glm::vec4(moved, 1.0f), column);
        const float e = glm::max(p.size, p.size * p.aspect);
        const float s = glm::clamp(0.707106f / w * e, 0.0f, 1.0f);
        // Full strength up to the lower end of the range, zero from the upper end on, and linear
        // between them, so the midpoint gives 0.5.
        const float f = s <= data.NearCullRange.x ? 1.0f : glm::clamp((data.NearCullRange.y - s) * slope, 0.0f, 1.0f);
        const float alpha = GlmCurve(data.Alpha, t, r[0]) * f;
        // A quad that is too faint gets zero size but is still written, so out[i] keeps matching
        // records[i].
        const bool shown = alpha >= 3.9215687e-05f;
        // The values are positional and must follow the field order of QuadParticleVertex. The
        // three color channels share r[2], so one random sample drives them together.
        q.out[i] = {moved.x,
                    moved.y,
                    moved.z,
                    t,
                    shown ? p.size : 0.0f,
                    shown ? p.aspect : 0.0f,
                    GlmCurve(data.Incandescence, t, r[3]),
                    GlmCurve(data.User, t, r[1]),
                    p.velocity.x,
                    p.velocity.y,
                    p.velocity.z,
                    p.rotation,
                    GlmCurve(data.ColorR, t, r[2]),
                    GlmCurve(data.ColorG, t, r[2]),
                    GlmCurve(data.ColorB, t, r[2]),
                    alpha};
    }
    benchmark::ClobberMemory();
}

// The builder over all 96,000 records, in calls of at most 64,000 (its count is 16 bits).
void BuildAllQuads(BenchQuads& q)
{
    // Two calls: 64,000 records from 0, then the remaining 32,000 from 64,000. The totals are
    // literals, so a BenchQuads passed in must hold at least 96,000 records.
    for (u32 first = 0; first < 96000; first += 64000)
    {
        const u32 n = 96000 - first < 64000 ? 96000 - first : 64000;
        BuildQuadParticleVertices(q.matrix, vec3{}, Settings().data, q.records.data() + first, GetParticleRandomTable(),
                                  u16(n), vec3{}, 1.0f, q.out.data() + first);
    }
}

void BM_QuadBuilderVsGlm(benchmark::State& state)
{
    BenchQuads q(96000);
    RunPaired(state, {[&] { BuildAllQuads(q); }}, {[&] { GlmQuads(q); }}, 96000.0);
}
BENCHMARK(BM_QuadBuilderVsGlm)->Unit(benchmark::kMicrosecond);

void BM_QuadBuilderVsStreamingWrite(benchmark::State& state)
{
    BenchQuads q(96000);
    RunPaired(state, {[&] { BuildAllQuads(q); }},
              {[&]
               {
                   // Writes as many output bytes as the builder fills but reads no records and
                   // computes nothing, which shows how much of the builder's time is more than
                   // plain writing.
                   std::memset(q.out.data(), 0, q.out.size() * sizeof(QuadParticleVertex));
                   benchmark::ClobberMemory();
               }},
              96000.0);
}
BENCHMARK(BM_QuadBuilderVsStreamingWrite)->Unit(benchmark::kMicrosecond);

struct BenchRibbons
{
    std::vector<RibbonParticle> records;
    std::vector<RibbonParticleVertex> out;
    mat4 matrix;

    // Two vertices go out per record, one for each edge of the strip, hence the doubled output.
    explicit BenchRibbons(u32 n) : records(n), out(2 * n)
    {
        for (u32 i = 0; i < n; ++i)
        {
            RibbonParticle& r = records[i];
            r.p.position = {float(i) * 0.01f, std::sin(float(i) * 0.1f), -10.0f};
            r.p.size = 0.5f;
            // Ages run from 0 to 0.99 and start over every 100 records, so t stays below 1.
            r.p.age = float(i % 100) * 0.01f;
            r.p.invLifetime = 1.0f;
            // The unsigned product wraps by design. The factor is odd, so any 128 consecutive
            // records get 128 different values in the low seven bits that index the random table.
            r.p.randomKey = i * 2654435761u;
            r.axis = {0.0f, 1.0f, 0.0f};
        }
        matrix.m[2][3] = -1.0f;
        matrix.m[3][3] = 0.0f;
    }
};

void GlmRibbons(BenchRibbons& b)
{
    const ParticleSettings& data = Settings().data;
    const float* table = GetParticleRandomTable();
    const u32 count = u32(b.records.size());
    // Starting at the first record makes its direction and length zero. This read also means that
    // the records must not be empty.
    glm::vec3 prev(b.records[0].p.position.x, b.records[0].p.position.y, b.records[0].p.position.z);
    float total = 0.0f;
    for (u32 i = 0; i < count; ++i)
    {
        const Particle& p = b.records[i].p;
        const float* r = table + (p.randomKey & 127u);
        const glm::vec3 w(p.position.x, p.position.y, p.position.z);
        const float t = p.age * p.invLifetime;
        // Stays at 1 for young records and falls to 0 at t = 1: t = 0.5 gives 1.006, cut to 1, and
        // t = 0.9 gives 0.312.
        const float taper = glm::min(1.0f, 1.15f - 1.15f * t * t * t);
        total += taper * glm::length(glm::abs(prev - w));
        const glm::vec3 direction = prev - w;
        // Written out instead of using the matrix, so it has to agree with the entries set in
        // BenchRibbons.
        const float clipW = -w.z;
        const float x = glm::clamp(p.size * 0.707106f / clipW, 0.0f, 1.0f);
        const float factor =
            x <= data.NearCullRange.x
                ? 1.0f
                : glm::clamp((data.NearCullRange.y - x) / (data.NearCullRange.y - data.NearCullRange.x), 0.0f, 1.0f);
        // Counts down to the end of the strip: the last three records get 1, 0.5 and 0. The last
        // one therefore has zero alpha and zero width, which closes the strip in a point.
        const float tail = float(count - 1 - i) / 2.0f;
        const float a = glm::min(1.0f, tail) * factor * GlmCurve(data.Alpha, t, r[0]);
        const float half = a >= 3.9215687e-05f ? p.size * glm::min(1.0f, tail + 0.6f) : 0.0f;
        RibbonParticleVertex v{w.x,
                               w.y,
                               w.z,
                               t,
                               direction.x,
                               direction.y,
                               direction.z,
                               total,
                               half,
                               GlmCurve(data.Incandescence, t, r[3]),
                               GlmCurve(data.User, t, r[1]),
                               0.0f,
                               b.records[i].axis.x,
                               b.records[i].axis.y,
                               b.records[i].axis.z,
                               p.rotation,
                               GlmCurve(data.ColorR, t, r[2]),
                               GlmCurve(data.ColorG, t, r[2]),
                               GlmCurve(data.ColorB, t, r[2]),
                               a};
        b.out[2 * i] = v;
        // The two edge vertices differ just in the sign of the half width.
        v.halfWidth = -half;
        b.out[2 * i + 1] = v;
        prev = w;
    }
    benchmark::DoNotOptimize(total);
    benchmark::ClobberMemory();
}

void BM_RibbonBuilderVsGlm(benchmark::State& state)
{
    BenchRibbons b(16000);
    vec4 length;
    RunPaired(state,
              {[&]
               {
                   // The count is passed as 16 bits, so it cannot grow past 65,535 without
                   // splitting the call as BuildAllQuads does. It must also match the size given
                   // to BenchRibbons.
                   BuildStripParticleVertices(vec3{}, Settings().data, b.records.data(), GetParticleRandomTable(),
                                              u16(16000), 1.0f, b.matrix, b.out.data(), &length);
               }},
              {[&] { GlmRibbons(b); }}, 16000.0);
}
BENCHMARK(BM_RibbonBuilderVsGlm)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
