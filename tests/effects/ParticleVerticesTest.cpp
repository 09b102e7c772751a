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
    const float w0 = m.m[0][3] * origin.x + m.m[1][3] * origin.y + m.m[2][3] * origin.z + m.m[3][3];
    const float slope = 1.0f / (data.NearCullRange.y - data.NearCullRange.x);
    const float* r = table + (p.randomKey & 127u);
    const vec3 d = p.position + viewOffset;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const float push = length < 1e-12f ? 0.0f : data.CameraOffset / length;
    const vec3 q{p.position.x + d.x * push, p.position.y + d.y * push, p.position.z + d.z * push};
    const float t = p.age * p.invLifetime;
    const float w = w0 + m.m[0][3] * q.x + m.m[1][3] * q.y + m.m[2][3] * q.z;
    const float e = p.size * p.aspect < p.size ? p.size : p.size * p.aspect;
    float s = 0.707106f * (1.0f / w) * e;
    s = s > 1.0f ? 1.0f : s;
    s = s < 0.0f ? 0.0f : s;
    float f = 1.0f;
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
    const u16 count = 65;
    std::vector<Particle> records(68);
    for (u32 i = 0; i < count; ++i)
    {
        Particle& p = records[i];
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
    records[5].position = -viewOffset + vec3{0.0f, 0.0f, -0.5f}; // fills the screen: faded out
    records[5].size = 3.0f;
    records[6].age = 1.5f; // past its life: curves beyond the last boundary
    CopyParticlesForDraw48(68, records.data(), records.data(), count);
    EXPECT_EQ(std::memcmp(&records[67], &records[64], sizeof(Particle)), 0);
    const mat4 matrix = DepthMatrix();
    std::vector<QuadParticleVertex> out(69);
    std::memset(out.data(), 0x7f, out.size() * sizeof(QuadParticleVertex));
    BuildQuadParticleVertices(matrix, viewOffset, *data, records.data(), GetParticleRandomTable(), count, origin, 0.9f,
                              out.data());
    for (u32 i = 0; i < 68; ++i)
    {
        const QuadParticleVertex expected =
            ReferenceQuad(matrix, viewOffset, *data, records[i], GetParticleRandomTable(), origin, 0.9f);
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
    data->RibbonTailLength = 0.0f; // every record but the last has a tail factor of 1
    Derive(*data);
    mat4 matrix; // identity: clip w is 1 everywhere
    std::vector<RibbonParticle> records = RibbonLine(5, 8, 1.0f);
    for (u32 i = 5; i < 8; ++i)
        records[i] = records[4];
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
    EXPECT_EQ(out[0].directionX, 0.0f);
    EXPECT_EQ(out[0].x, 0.0f); // positions come back relative to the emitter
    EXPECT_EQ(out[2].x, 1.0f);
    // Tail factor 1 for all but the last drawn record, whose alpha and width are 0.
    for (u32 i = 0; i < 4; ++i)
    {
        EXPECT_EQ(out[2 * i].alpha, 1.0f) << i;
        EXPECT_EQ(out[2 * i].halfWidth, 0.5f) << i;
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
    EXPECT_FLOAT_EQ(out[0].alpha, 0.75f);
    EXPECT_FLOAT_EQ(out[2].alpha, 0.5f);
    EXPECT_FLOAT_EQ(out[4].alpha, 0.25f);

    // A record whose size and clip w are both 0: alpha and width 0.
    mat4 flat = DepthMatrix();
    still[0].p.size = 0.0f;
    BuildStripParticleVertices(vec3{}, *data, still.data(), GetParticleRandomTable(), 4, 1.0f, flat, out.data(),
                               nullptr);
    EXPECT_EQ(out[0].alpha, 0.0f);
    EXPECT_EQ(out[0].halfWidth, 0.0f);
}

TEST_F(ParticleTest, RibbonCopyClosesTheStripAtTheEmitter)
{
    auto data = MakeData();
    data->ScaleX = ConstantCurve(0.75f);
    data->InitRotation = {0.5f, 0.0f};
    Derive(*data);
    std::vector<RibbonParticle> records = RibbonLine(3, 3, 2.0f);
    std::vector<RibbonParticle> copy(8);
    const quat turn = quat::FromAxisAngle(vec3{0.0f, 0.0f, 1.0f}, 90.0f);
    EXPECT_EQ(CopyParticlesForDraw64(copy.data(), records.data(), 3, 8, true, turn, *data, GetParticleRandomTable()),
              4u);
    EXPECT_EQ(std::memcmp(copy.data(), records.data(), 3 * sizeof(RibbonParticle)), 0);
    EXPECT_EQ(copy[3].p.position, (vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(copy[3].p.age, 0.0f);
    EXPECT_EQ(copy[3].p.size, 0.75f);
    EXPECT_EQ(copy[3].p.rotation, 0.5f);
    EXPECT_NEAR(copy[3].axis.x, -1.0f, 1e-6f);
    for (u32 i = 4; i < 8; ++i)
        EXPECT_EQ(std::memcmp(&copy[i], &copy[3], sizeof(RibbonParticle)), 0) << i;
    EXPECT_EQ(CopyParticlesForDraw64(copy.data(), records.data(), 3, 4, false, turn, *data, GetParticleRandomTable()),
              3u);
    EXPECT_EQ(std::memcmp(&copy[3], &records[2], sizeof(RibbonParticle)), 0);
}
