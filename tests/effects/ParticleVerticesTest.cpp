/*
 * Compares the quad and ribbon vertex builders byte for byte with plain scalar versions of the
 * same formulas. Records are filled with seeded random values and a few hand-placed edge cases,
 * padded to a multiple of four with copies of the last one, and given to both the builder and the
 * reference. Because the comparison is exact, the order of operations in the reference functions
 * matters: an algebraically equal rewrite can round differently and fail. Bytes of 0x7f mark
 * output that must stay untouched.
 */
#include "ParticleFixture.h"

#include "effects/particles/ParticleVertices.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// The quad record of one particle, written plainly from the formulas.
QuadParticleVertex ReferenceQuad(const mat4& m, const vec3& viewOffset, const ParticleSystemData& data,
                                 const Particle& p, const float* table, const vec3& origin, float fade)
{
    // Clip w is split in two: this part holds the origin and the translation, and the particle's
    // offset from the origin is added later. Summing it all at once could round differently.
    const float w0 = m.m[0][3] * origin.x + m.m[1][3] * origin.y + m.m[2][3] * origin.z + m.m[3][3];
    // Multiplying by a reciprocal is not bit-identical to dividing, which ReferenceStrip does for
    // the same fade, so the two forms must not be swapped.
    const float slope = 1.0f / (data.NearCullRange.y - data.NearCullRange.x);
    // The low seven bits pick a start from 0 to 127, and entries up to r[3] are read, so the table
    // needs at least 131 values. The three colour channels share r[2] and therefore vary together.
    const float* r = table + (p.randomKey & 127u);
    const vec3 d = p.position + viewOffset;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Moves the particle away from the camera by CameraOffset: at a distance of 20 an offset of
    // 0.25 gives a push of 0.0125, and 20 * 0.0125 = 0.25. A particle at the camera has no
    // direction and stays put, which also avoids a division by zero.
    const float push = length < 1e-12f ? 0.0f : data.CameraOffset / length;
    const vec3 q{p.position.x + d.x * push, p.position.y + d.y * push, p.position.z + d.z * push};
    const float t = p.age * p.invLifetime;
    const float w = w0 + m.m[0][3] * q.x + m.m[1][3] * q.y + m.m[2][3] * q.z;
    // The larger of the two extents: size 2 gives 2 with an aspect of 0.5 and 3 with an aspect of
    // 1.5.
    const float e = p.size * p.aspect < p.size ? p.size : p.size * p.aspect;
    float s = 0.707106f * (1.0f / w) * e;
    s = s > 1.0f ? 1.0f : s;
    // A particle behind the camera has a negative w, so its screen size ends at 0 and it is not
    // faded.
    s = s < 0.0f ? 0.0f : s;
    float f = 1.0f;
    // Negated so that a NaN screen size enters the branch too. It passes both clamps, makes f and
    // a NaN, and is then turned into an alpha of 0.
    if (!(s <= data.NearCullRange.x))
    {
        f = (data.NearCullRange.y - s) * slope;
        f = f > 1.0f ? 1.0f : f;
        f = f < 0.0f ? 0.0f : f;
    }
    float a = fade * f;
    if (std::isnan(a))
        a = 0.0f;
    const float alpha = EvaluateParticleCurve(data.Alpha, t, r[0]) * a;
    // Too faint a particle keeps its record, so the output index still equals the particle index,
    // but its size and aspect become 0 and the quad covers no area.
    const bool shown = alpha >= 3.9215687e-05f;
    return {q.x,
            q.y,
            q.z,
            t,
            shown ? p.size : 0.0f,
            shown ? p.aspect : 0.0f,
            EvaluateParticleCurve(data.Incandescence, t, r[3]),
            EvaluateParticleCurve(data.User, t, r[1]),
            p.velocity.x,
            p.velocity.y,
            p.velocity.z,
            p.rotation,
            EvaluateParticleCurve(data.ColorR, t, r[2]),
            EvaluateParticleCurve(data.ColorG, t, r[2]),
            EvaluateParticleCurve(data.ColorB, t, r[2]),
            alpha};
}

// Gives the channels different curves, so that mixing up two of them or their random entries shows
// in the byte comparison.
void ColourSettings(ParticleSystemData& data)
{
    data.Alpha = ParticleCurve({ParticleKey(0.0f, 0.0f, 2.0f, 0.1f), ParticleKey(0.2f, 1.0f, 0.0f, 0.2f),
                                ParticleKey(1.0f, 0.0f, 0.0f, 0.0f)});
    data.ColorR = ConstantCurve(0.8f, 0.2f);
    data.ColorG = ParticleCurve({ParticleKey(0.0f, 0.1f), ParticleKey(1.0f, 0.9f, 0.0f, 0.1f)});
    data.ColorB = ConstantCurve(0.3f);
    data.Incandescence = ConstantCurve(2.0f, 1.0f);
    data.User = ParticleCurve({ParticleKey(0.0f, 5.0f), ParticleKey(0.5f, -1.0f, 0.0f, 3.0f), ParticleKey(1.0f, 0.0f)});
    data.ScaleX = ConstantCurve(0.5f, 0.1f);
}

// A view-projection matrix whose clip w is the distance along -z from the camera at the origin.
mat4 DepthMatrix()
{
    // Sets just the four entries that the clip w formulas read. The point (0, 0, -20) gives w =
    // 20, and a point at positive z gives a negative w.
    mat4 m;
    m.m[0][3] = 0.0f;
    m.m[1][3] = 0.0f;
    m.m[2][3] = -1.0f;
    m.m[3][3] = 0.0f;
    return m;
}
} // namespace

TEST_F(ParticleTest, QuadRecordsEqualTheFormulasWithPaddingAndEdgeCases)
{
    auto data = MakeData();
    ColourSettings(*data);
    data->CameraOffset = 0.25f;
    Derive(*data);
    const vec3 origin{1.0f, 2.0f, -20.0f};
    const vec3 camera{0.0f, 0.0f, 0.0f};
    const vec3 viewOffset = origin - camera;
    RandomGenerator random(3);
    // One more than a multiple of four: the last group holds one real particle and three copies,
    // 68 records in all.
    const u16 count = 65;
    std::vector<Particle> records(68);
    for (u32 i = 0; i < count; ++i)
    {
        Particle& p = records[i];
        // With the origin at z = -20 this spans world z from -25 to 5, so particles fall on both
        // sides of the camera.
        p.position = {random.NextFloatRange(-3, 3), random.NextFloatRange(-3, 3), random.NextFloatRange(-5, 25)};
        p.velocity = {random.NextFloatRange(-1, 1), 0.5f, 0.25f};
        p.rotation = float(i);
        p.size = random.NextFloatRange(0.0f, 3.0f);
        p.aspect = random.NextFloatRange(0.2f, 2.0f);
        p.age = random.NextFloatRange(0.0f, 1.2f);
        p.invLifetime = 1.0f;
        p.randomKey = random.NextUInt32();
    }
    records[3].position = -viewOffset;                           // at the camera: left in place
    records[4].position = {0.0f, 0.0f, 30.0f};                   // behind the camera: screen size 0, not faded
    // The offset pushes it from 0.5 to 0.75 in front of the camera, so w = 0.75. With the size of
    // 3 set below, the screen size is at least 0.707106 / 0.75 * 3 = 2.83, clamped to 1.
    records[5].position = -viewOffset + vec3{0.0f, 0.0f, -0.5f}; // fills the screen: faded out
    records[5].size = 3.0f;
    records[6].age = 1.5f; // past its life: curves beyond the last boundary
    // Source and destination are the same buffer, so the call only fills the padding: records 65
    // to 67 become copies of record 64.
    CopyParticlesForDraw48(68, records.data(), records.data(), count);
    EXPECT_EQ(std::memcmp(&records[67], &records[64], sizeof(Particle)), 0);
    const mat4 matrix = DepthMatrix();
    // One vertex more than the padded count, kept as a guard against writing too far.
    std::vector<QuadParticleVertex> out(69);
    std::memset(out.data(), 0x7f, out.size() * sizeof(QuadParticleVertex));
    BuildQuadParticleVertices(matrix, viewOffset, *data, records.data(), GetParticleRandomTable(), count, origin, 0.9f,
                              out.data());
    for (u32 i = 0; i < 68; ++i)
    {
        const QuadParticleVertex expected =
            ReferenceQuad(matrix, viewOffset, *data, records[i], GetParticleRandomTable(), origin, 0.9f);
        // Stricter than comparing floats: 0 and -0 differ here, and a NaN would need the same
        // bits.
        ASSERT_EQ(std::memcmp(&out[i], &expected, sizeof(expected)), 0) << "record " << i;
    }
    EXPECT_EQ(out[3].x, records[3].position.x);
    EXPECT_EQ(out[4].size, records[4].size);
    EXPECT_EQ(out[5].alpha, 0.0f); // too faint to see: collapsed to size 0
    EXPECT_EQ(out[5].size, 0.0f);
    EXPECT_EQ(out[5].aspect, 0.0f);
    u8 untouched[sizeof(QuadParticleVertex)];
    std::memset(untouched, 0x7f, sizeof(untouched));
    EXPECT_EQ(std::memcmp(&out[68], untouched, sizeof(untouched)), 0) << "wrote past the padded count";

    std::memset(out.data(), 0x7f, sizeof(QuadParticleVertex));
    BuildQuadParticleVertices(matrix, viewOffset, *data, records.data(), GetParticleRandomTable(), 0, origin, 1.0f,
                              out.data());
    EXPECT_EQ(std::memcmp(&out[0], untouched, sizeof(untouched)), 0) << "count 0 wrote";
}

namespace
{
// Lays n records along x, each 0.1 older than the one before. Records from n up to padded stay
// default-constructed, so a caller that asks for padding has to fill it.
std::vector<RibbonParticle> RibbonLine(u32 n, u32 padded, float spacing)
{
    std::vector<RibbonParticle> records(padded);
    for (u32 i = 0; i < n; ++i)
    {
        RibbonParticle& r = records[i];
        r.p.position = {float(i) * spacing, 0.0f, 0.0f};
        r.p.age = 0.1f * float(i);
        r.p.invLifetime = 1.0f;
        r.p.size = 0.5f;
        r.p.randomKey = 7u * i;
        r.axis = {0.0f, 1.0f, 0.0f};
    }
    return records;
}
} // namespace

TEST_F(ParticleTest, RibbonStripVerticesAndTheirEdgeCases)
{
    auto data = MakeData();
    ColourSettings(*data);
    data->Alpha = ConstantCurve(1.0f);
    // The tail length is floored at 0.01, a scale of 100: record 3 of 5 gets (5 - 1 - 3) * 100 =
    // 100, clamped to 1, and record 4 gets 0.
    data->RibbonTailLength = 0.0f; // every record but the last has a tail factor of 1
    Derive(*data);
    mat4 matrix; // identity: clip w is 1 everywhere
    std::vector<RibbonParticle> records = RibbonLine(5, 8, 1.0f);
    for (u32 i = 5; i < 8; ++i)
        records[i] = records[4];
    // Five records are padded to eight, with two vertices each, plus one guard vertex.
    std::vector<RibbonParticleVertex> out(17);
    std::memset(out.data(), 0x7f, out.size() * sizeof(RibbonParticleVertex));
    vec4 length{};
    const vec3 emitter{10.0f, 0.0f, 0.0f};
    EXPECT_EQ(BuildStripParticleVertices(emitter, *data, records.data(), GetParticleRandomTable(), 5, 1.0f, matrix,
                                         out.data(), &length),
              5u);
    u8 untouched[sizeof(RibbonParticleVertex)];
    std::memset(untouched, 0x7f, sizeof(untouched));
    EXPECT_NE(std::memcmp(&out[15], untouched, sizeof(untouched)), 0); // 16 vertices written
    EXPECT_EQ(std::memcmp(&out[16], untouched, sizeof(untouched)), 0); // and no more
    // The first record: no segment behind it, coordinate 0, zero direction (emitter-up).
    EXPECT_EQ(out[0].u, 0.0f);
    // The first record counts as its own predecessor, so the step to it is zero.
    EXPECT_EQ(out[0].directionX, 0.0f);
    EXPECT_EQ(out[0].x, 0.0f); // positions come back relative to the emitter
    EXPECT_EQ(out[2].x, 1.0f);
    // Tail factor 1 for all but the last drawn record, whose alpha and width are 0.
    for (u32 i = 0; i < 4; ++i)
    {
        EXPECT_EQ(out[2 * i].alpha, 1.0f) << i;
        EXPECT_EQ(out[2 * i].halfWidth, 0.5f) << i;
        // Both vertices of a pair share one position; the sign of the half width tells the two
        // edges of the ribbon apart.
        EXPECT_EQ(out[2 * i + 1].halfWidth, -0.5f) << i;
    }
    EXPECT_EQ(out[8].alpha, 0.0f);
    EXPECT_EQ(out[8].halfWidth, 0.0f);
    // Coordinates grow along the line, tapered by age.
    EXPECT_GT(out[2].u, 0.0f);
    EXPECT_GT(out[4].u, out[2].u);
    EXPECT_GT(length.x, 0.0f);
    EXPECT_EQ(length.x, length.w);

    // Count 0 writes nothing and stores 0.
    std::memset(out.data(), 0x7f, sizeof(RibbonParticleVertex));
    // Starts at 1 so that the stored 0 can be told from a value left alone.
    length = {1.0f, 1.0f, 1.0f, 1.0f};
    EXPECT_EQ(BuildStripParticleVertices(emitter, *data, records.data(), GetParticleRandomTable(), 0, 1.0f, matrix,
                                         out.data(), &length),
              0u);
    EXPECT_EQ(length.x, 0.0f);
    EXPECT_EQ(std::memcmp(&out[0], untouched, sizeof(untouched)), 0);

    // A tail longer than the count falls linearly from (count - 1) / count; records at one point
    // make a ribbon of length 0.
    data->RibbonTailLength = 100.0f;
    std::vector<RibbonParticle> still = RibbonLine(4, 4, 0.0f);
    BuildStripParticleVertices(emitter, *data, still.data(), GetParticleRandomTable(), 4, 1.0f, matrix, out.data(),
                               &length);
    EXPECT_EQ(length.x, 0.0f);
    // The tail length is the smaller of 4 and 100, a scale of 0.25, so the records get 3, 2 and 1
    // quarters.
    EXPECT_FLOAT_EQ(out[0].alpha, 0.75f);
    EXPECT_FLOAT_EQ(out[2].alpha, 0.5f);
    EXPECT_FLOAT_EQ(out[4].alpha, 0.25f);

    // A record whose size and clip w are both 0: alpha and width 0.
    mat4 flat = DepthMatrix();
    // 0 / 0 makes the screen size NaN, and the builder has to turn that into an alpha of 0 rather
    // than pass it on.
    still[0].p.size = 0.0f;
    BuildStripParticleVertices(vec3{}, *data, still.data(), GetParticleRandomTable(), 4, 1.0f, flat, out.data(),
                               nullptr);
    EXPECT_EQ(out[0].alpha, 0.0f);
    EXPECT_EQ(out[0].halfWidth, 0.0f);
}

namespace
{
// The strip of records, written plainly from the formulas one record after the other: the
// running coordinate sums the componentwise steps in record order, four records at a time.
std::vector<RibbonParticleVertex> ReferenceStrip(const vec3& emitter, const ParticleSystemData& data,
                                                 const std::vector<RibbonParticle>& records, u32 count, float fade,
                                                 const mat4& m, float& total)
{
    // Adding the emitter here and subtracting it again for the output can change the last bits of
    // a position, so the round trip has to stay. Record 0 is read unconditionally, so count must
    // be at least 1.
    auto world = [&](u32 i) { return records[i].p.position + emitter; };
    auto abs3 = [](const vec3& v) { return vec3{std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; };
    const bool view = data.TechniqueProperties.RibbonOrientation == ShaderVars::RIBBONORIENTATION_View;
    const float tailLength = float(count) < data.RibbonTailLength ? float(count) : data.RibbonTailLength;
    const float tailScale = 1.0f / (tailLength > 0.01f ? tailLength : 0.01f);
    // Rounds up to a multiple of four: 23 + 3 = 26, and clearing the low two bits gives 24.
    const u32 padded = (count + 3u) & ~3u;
    std::vector<RibbonParticleVertex> out(2 * padded);
    vec3 prev = world(0);
    vec3 sum{};
    float groupStart = 0.0f;
    total = 0.0f;
    for (u32 i = 0; i < padded; ++i)
    {
        const u32 k = i % 4;
        if (k == 0)
        {
            groupStart = total;
            // The sum restarts in each group of four. Its length is taken of the summed
            // components, not summed per step: steps (3, 0, 0) and (0, 4, 0) count as 5, not 7.
            sum = abs3(prev - world(i));
        }
        else
            sum = sum + abs3(world(i - 1) - world(i));
        const vec3 w = world(i);
        const vec3 before = k == 0 ? prev : world(i - 1);
        const u32 group = i - k;
        // The first record of the next group, held to the last real record: with 23 records the
        // group at 20 uses 22 instead of 24.
        const u32 j = group + 4 < count - 1 ? group + 4 : count - 1;
        const vec3 after = k < 3 ? world(i + 1) : world(j) + abs3(world(group + 2) - world(group + 3)) * 3.9215687e-05f;
        const Particle& p = records[i].p;
        const float* r = GetParticleRandomTable() + (p.randomKey & 127u);
        const float t = p.age * p.invLifetime;
        // Stays at 1 until t is about 0.507, then falls to 0 at t = 1. There is no lower clamp, so
        // t = 1.2 gives about -0.84.
        float taper = 1.15f - 1.15f * (t * t * t);
        taper = taper < 1.0f ? taper : 1.0f;
        const float along = taper * sum.Length();
        const float clipW = m.m[0][3] * w.x + m.m[1][3] * w.y + m.m[2][3] * w.z + m.m[3][3];
        float x = p.size * 0.707106f / clipW;
        x = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
        float factor = 1.0f;
        if (!(x <= data.NearCullRange.x))
        {
            factor = (data.NearCullRange.y - x) / (data.NearCullRange.y - data.NearCullRange.x);
            factor = factor < 0.0f ? 0.0f : (factor > 1.0f ? 1.0f : factor);
        }
        const float f = factor * fade;
        // Signed on purpose of the padding: with 23 records, index 23 gives -1 times the scale,
        // where unsigned arithmetic would wrap to a huge factor.
        const float tail = float(s32(count) - 1 - s32(i)) * tailScale;
        float a = (tail < 1.0f ? tail : 1.0f) * f * EvaluateParticleCurve(data.Alpha, t, r[0]);
        if (std::isnan(f))
            a = 0.0f;
        // The width shrinks later than the alpha: a tail factor of 0.5 halves the alpha but leaves
        // the full width, and 0.25 still leaves 0.85 of it.
        const float widened = tail + 0.6f;
        const float half = a >= 3.9215687e-05f ? p.size * (widened < 1.0f ? widened : 1.0f) : 0.0f;
        // The view orientation spans both neighbours; the other takes the step from the previous
        // record, which is zero for the first one.
        const vec3 direction = view ? before - after : before - w;
        const vec3 local = w - emitter;
        RibbonParticleVertex v{local.x,
                               local.y,
                               local.z,
                               t,
                               direction.x,
                               direction.y,
                               direction.z,
                               groupStart + along,
                               half,
                               EvaluateParticleCurve(data.Incandescence, t, r[3]),
                               EvaluateParticleCurve(data.User, t, r[1]),
                               0.0f,
                               records[i].axis.x,
                               records[i].axis.y,
                               records[i].axis.z,
                               p.rotation,
                               EvaluateParticleCurve(data.ColorR, t, r[2]),
                               EvaluateParticleCurve(data.ColorG, t, r[2]),
                               EvaluateParticleCurve(data.ColorB, t, r[2]),
                               a};
        out[2 * i] = v;
        v.halfWidth = -half;
        out[2 * i + 1] = v;
        if (k == 3)
        {
            // The fourth record's tapered coordinate becomes the start of the next group, so its
            // age shifts every later coordinate.
            total = groupStart + along;
            prev = w;
        }
    }
    return out;
}
} // namespace

TEST_F(ParticleTest, RibbonStripEqualsTheFormulasInBothOrientations)
{
    auto data = MakeData();
    ColourSettings(*data);
    // Shorter than the 23 records, so indices up to 16 keep a factor of 1, since (22 - 16) / 6 =
    // 1, and the fall after them is covered as well.
    data->RibbonTailLength = 6.0f;
    RandomGenerator random(11);
    const u32 count = 23;
    std::vector<RibbonParticle> records(24);
    for (u32 i = 0; i < count; ++i)
    {
        RibbonParticle& r = records[i];
        r.p.position = {random.NextFloatRange(-3, 3), random.NextFloatRange(-3, 3), random.NextFloatRange(-25, 5)};
        r.p.rotation = float(i);
        r.p.size = random.NextFloatRange(0.0f, 2.0f);
        r.p.age = random.NextFloatRange(0.0f, 1.2f);
        r.p.invLifetime = 1.0f;
        r.p.randomKey = random.NextUInt32();
        r.axis = {random.NextFloatRange(-1, 1), random.NextFloatRange(-1, 1), random.NextFloatRange(-1, 1)};
    }
    records[5].p.position = records[4].p.position; // a zero step
    // The emitter adds 3 to z, so w = 0.5 and the screen size is 2 * 0.707106 / 0.5 = 2.83,
    // clamped to 1. Its pair starts at vertex 18, checked at the end of the loop.
    records[9].p.position = {-1.0f, 2.0f, -3.5f};   // just before the camera: faded out
    records[9].p.size = 2.0f;
    records[23] = records[22];
    const vec3 emitter{1.0f, -2.0f, 3.0f};
    const mat4 matrix = DepthMatrix();
    for (auto orientation : {ShaderVars::RIBBONORIENTATION_EmitterUp, ShaderVars::RIBBONORIENTATION_View})
    {
        data->TechniqueProperties.RibbonOrientation = orientation;
        // Repeated for each orientation because the settings have just changed.
        Derive(*data);
        std::vector<RibbonParticleVertex> out(48);
        vec4 length{};
        EXPECT_EQ(BuildStripParticleVertices(emitter, *data, records.data(), GetParticleRandomTable(), u16(count), 0.8f,
                                             matrix, out.data(), &length),
                  count);
        float total = 0.0f;
        const std::vector<RibbonParticleVertex> expected =
            ReferenceStrip(emitter, *data, records, count, 0.8f, matrix, total);
        for (u32 i = 0; i < 48; ++i)
            ASSERT_EQ(std::memcmp(&out[i], &expected[i], sizeof(RibbonParticleVertex)), 0)
                << "vertex " << i << " orientation " << int(orientation);
        EXPECT_EQ(length.x, total);
        EXPECT_EQ(out[18].alpha, 0.0f);
    }
}

TEST_F(ParticleTest, RibbonCopyClosesTheStripAtTheEmitter)
{
    auto data = MakeData();
    data->ScaleX = ConstantCurve(0.75f);
    data->InitRotation = {0.5f, 0.0f};
    Derive(*data);
    std::vector<RibbonParticle> records = RibbonLine(3, 3, 2.0f);
    std::vector<RibbonParticle> copy(8);
    // A quarter turn about z takes the up axis (0, 1, 0) to (-1, 0, 0), the axis expected of the
    // closing record.
    const quat turn = quat::FromAxisAngle(vec3{0.0f, 0.0f, 1.0f}, 90.0f);
    // The closing record makes the count 4; the slots up to 8 are copies of it and are not
    // counted.
    EXPECT_EQ(CopyParticlesForDraw64(copy.data(), records.data(), 3, 8, true, turn, *data, GetParticleRandomTable()),
              4u);
    EXPECT_EQ(std::memcmp(copy.data(), records.data(), 3 * sizeof(RibbonParticle)), 0);
    EXPECT_EQ(copy[3].p.position, (vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(copy[3].p.age, 0.0f);
    // The closing record is a newly born one at the emitter: size from ScaleX, rotation from
    // InitRotation, age 0.
    EXPECT_EQ(copy[3].p.size, 0.75f);
    EXPECT_EQ(copy[3].p.rotation, 0.5f);
    EXPECT_NEAR(copy[3].axis.x, -1.0f, 1e-6f);
    for (u32 i = 4; i < 8; ++i)
        EXPECT_EQ(std::memcmp(&copy[i], &copy[3], sizeof(RibbonParticle)), 0) << i;
    // Without closing, the count stays 3 and the fourth slot repeats the last real record.
    EXPECT_EQ(CopyParticlesForDraw64(copy.data(), records.data(), 3, 4, false, turn, *data, GetParticleRandomTable()),
              3u);
    EXPECT_EQ(std::memcmp(&copy[3], &records[2], sizeof(RibbonParticle)), 0);
}
