#include "effects/particles/ParticleVertices.h"

#include "effects/particles/ParticleSimd.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float kVisibleAlpha = 3.9215687e-05f; // 1/25500
constexpr float kScreenFactor = 0.707106f;

float VertexMin(float a, float b)
{
    return b < a ? b : a;
}

vec3 AbsComponents(const vec3& v)
{
    return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)};
}
} // namespace

void BuildQuadParticleVertices(const mat4& matrix, const vec3& viewOffset, const ParticleSettings& data,
                               const Particle* records, const float* randomTable, u16 count, const vec3& origin,
                               float fade, QuadParticleVertex* out)
{
    if (count == 0)
        return;
    const float w0 = matrix.m[0][3] * origin.x + matrix.m[1][3] * origin.y + matrix.m[2][3] * origin.z + matrix.m[3][3];
    const float slope = 1.0f / (data.NearCullRange.y - data.NearCullRange.x);
    const ParticleCurve4 alphaCurve(data.Alpha), userCurve(data.User), redCurve(data.ColorR), greenCurve(data.ColorG),
        blueCurve(data.ColorB), incandescenceCurve(data.Incandescence);
    const __m128 offX = _mm_set1_ps(viewOffset.x), offY = _mm_set1_ps(viewOffset.y), offZ = _mm_set1_ps(viewOffset.z);
    const __m128 cameraOffset = _mm_set1_ps(data.CameraOffset);
    const __m128 tiny = _mm_set1_ps(1e-12f);
    const __m128 m03 = _mm_set1_ps(matrix.m[0][3]), m13 = _mm_set1_ps(matrix.m[1][3]),
                 m23 = _mm_set1_ps(matrix.m[2][3]), wBase = _mm_set1_ps(w0);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 screen = _mm_set1_ps(kScreenFactor);
    const __m128 nearStart = _mm_set1_ps(data.NearCullRange.x), nearEnd = _mm_set1_ps(data.NearCullRange.y);
    const __m128 slope4 = _mm_set1_ps(slope), fade4 = _mm_set1_ps(fade), visible = _mm_set1_ps(kVisibleAlpha);
    const u32 end = (u32(count) + 3u) & ~3u;
    for (u32 i = 0; i < end; i += 4)
    {
        const Particle* group = records + i;
        __m128 p0 = _mm_load_ps(&group[0].position.x), p1 = _mm_load_ps(&group[1].position.x),
               p2 = _mm_load_ps(&group[2].position.x), p3 = _mm_load_ps(&group[3].position.x);
        __m128 s0 = _mm_load_ps(&group[0].size), s1 = _mm_load_ps(&group[1].size), s2 = _mm_load_ps(&group[2].size),
               s3 = _mm_load_ps(&group[3].size);
        _MM_TRANSPOSE4_PS(p0, p1, p2, p3); // x, y, z, age
        _MM_TRANSPOSE4_PS(s0, s1, s2, s3); // size, aspect, key, invLifetime
        alignas(16) u32 keys[4];
        _mm_store_ps(reinterpret_cast<float*>(keys), s2);

        const __m128 dx = _mm_add_ps(p0, offX), dy = _mm_add_ps(p1, offY), dz = _mm_add_ps(p2, offZ);
        const __m128 length =
            _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)));
        // A particle at the camera keeps its position instead of dividing 0 by 0.
        const __m128 push = ParticleSelect(_mm_cmplt_ps(length, tiny), zero, _mm_div_ps(cameraOffset, length));
        const __m128 x = _mm_add_ps(p0, _mm_mul_ps(dx, push));
        const __m128 y = _mm_add_ps(p1, _mm_mul_ps(dy, push));
        const __m128 z = _mm_add_ps(p2, _mm_mul_ps(dz, push));
        const __m128 t = _mm_mul_ps(p3, s3);
        const __m128 t2 = _mm_mul_ps(t, t), t3 = _mm_mul_ps(t2, t), t4 = _mm_mul_ps(t2, t2);
        const __m128 r0 = ParticleRandom4(randomTable, keys, 0), r1 = ParticleRandom4(randomTable, keys, 1),
                     r2 = ParticleRandom4(randomTable, keys, 2), r3 = ParticleRandom4(randomTable, keys, 3);
        const __m128 alphaValue = alphaCurve.Evaluate(t, t2, t3, t4, r0);
        const __m128 user = userCurve.Evaluate(t, t2, t3, t4, r1);
        const __m128 red = redCurve.Evaluate(t, t2, t3, t4, r2);
        const __m128 green = greenCurve.Evaluate(t, t2, t3, t4, r2);
        const __m128 blue = blueCurve.Evaluate(t, t2, t3, t4, r2);
        const __m128 incandescence = incandescenceCurve.Evaluate(t, t2, t3, t4, r3);
        const __m128 w =
            _mm_add_ps(_mm_add_ps(_mm_add_ps(wBase, _mm_mul_ps(m03, x)), _mm_mul_ps(m13, y)), _mm_mul_ps(m23, z));
        const __m128 area = _mm_mul_ps(s0, s1);
        const __m128 extent = ParticleSelect(_mm_cmplt_ps(area, s0), s0, area);
        __m128 size = _mm_mul_ps(_mm_mul_ps(screen, _mm_div_ps(one, w)), extent);
        size = ParticleSelect(_mm_cmpgt_ps(size, one), one, size);
        size = ParticleSelect(_mm_cmplt_ps(size, zero), zero, size);
        __m128 q = _mm_mul_ps(_mm_sub_ps(nearEnd, size), slope4);
        q = ParticleSelect(_mm_cmpgt_ps(q, one), one, q);
        q = ParticleSelect(_mm_cmplt_ps(q, zero), zero, q);
        const __m128 nearFade = ParticleSelect(_mm_cmple_ps(size, nearStart), one, q);
        __m128 a = _mm_mul_ps(fade4, nearFade);
        a = _mm_and_ps(_mm_cmpord_ps(a, a), a); // not a number: 0
        const __m128 alpha = _mm_mul_ps(alphaValue, a);
        const __m128 shown = _mm_cmpge_ps(alpha, visible);
        __m128 o0 = x, o1 = y, o2 = z, o3 = t;
        __m128 q0 = _mm_and_ps(shown, s0), q1 = _mm_and_ps(shown, s1), q2 = incandescence, q3 = user;
        __m128 c0 = red, c1 = green, c2 = blue, c3 = alpha;
        _MM_TRANSPOSE4_PS(o0, o1, o2, o3);
        _MM_TRANSPOSE4_PS(q0, q1, q2, q3);
        _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
        const __m128 rows[4][3] = {{o0, q0, c0}, {o1, q1, c1}, {o2, q2, c2}, {o3, q3, c3}};
        for (u32 lane = 0; lane < 4; ++lane)
        {
            float* dst = &out[i + lane].x;
            _mm_storeu_ps(dst, rows[lane][0]);
            _mm_storeu_ps(dst + 4, rows[lane][1]);
            _mm_storeu_ps(dst + 8, _mm_load_ps(&group[lane].velocity.x));
            _mm_storeu_ps(dst + 12, rows[lane][2]);
        }
    }
}

u32 BuildStripParticleVertices(const vec3& emitterPosition, const ParticleSettings& data, const RibbonParticle* records,
                               const float* randomTable, u16 count, float fade, const mat4& matrix,
                               RibbonParticleVertex* out, vec4* ribbonLength)
{
    const float v = fade;
    const float nearStart = data.NearCullRange.x;
    const float nearEnd = data.NearCullRange.y;
    const float tailLength = VertexMin(data.RibbonTailLength, float(u32(count)));
    const float tailScale = 1.0f / (tailLength > 0.01f ? tailLength : 0.01f);
    const bool view = data.TechniqueProperties.RibbonOrientation == ShaderVars::RIBBONORIENTATION_View;
    if (count == 0)
    {
        if (ribbonLength)
            *ribbonLength = {0.0f, 0.0f, 0.0f, 0.0f};
        return 0;
    }
    auto world = [&](u32 i) { return records[i].p.position + emitterPosition; };
    const float m03 = matrix.m[0][3], m13 = matrix.m[1][3], m23 = matrix.m[2][3], m33 = matrix.m[3][3];
    vec3 prev = world(0);
    float total = 0.0f;
    const u32 end = (u32(count) + 3u) & ~3u;
    for (u32 i0 = 0; i0 < end; i0 += 4)
    {
        vec3 w[4];
        for (u32 k = 0; k < 4; ++k)
            w[k] = world(i0 + k);
        const u32 last = u32(count) - 1;
        const u32 j = i0 + 4 < last ? i0 + 4 : last;
        const vec3 prevs[4] = {prev, w[0], w[1], w[2]};
        const vec3 nexts[4] = {w[1], w[2], w[3], world(j) + AbsComponents(w[2] - w[3]) * 3.9215687e-05f};
        vec3 sum = AbsComponents(prev - w[0]);
        float lengths[4];
        for (u32 k = 0; k < 4; ++k)
        {
            if (k > 0)
                sum = sum + AbsComponents(w[k - 1] - w[k]);
            lengths[k] = sum.Length();
        }
        float groupEnd = 0.0f;
        for (u32 k = 0; k < 4; ++k)
        {
            const u32 i = i0 + k;
            const RibbonParticle& record = records[i];
            const Particle& p = record.p;
            const float* r = randomTable + (p.randomKey & 127u);
            const float t = p.age * p.invLifetime;
            const float taper = VertexMin(1.0f, 1.15f - 1.15f * (t * t * t));
            const float u = total + taper * lengths[k];
            if (k == 3)
                groupEnd = taper * lengths[k];
            const vec3 direction = view ? prevs[k] - nexts[k] : prevs[k] - w[k];
            const float clipW = m03 * w[k].x + m13 * w[k].y + m23 * w[k].z + m33;
            float x = p.size * kScreenFactor / clipW;
            x = x < 0.0f ? 0.0f : x;
            x = x > 1.0f ? 1.0f : x;
            float factor = 1.0f;
            if (!(x <= nearStart))
            {
                factor = (nearEnd - x) / (nearEnd - nearStart);
                factor = factor < 0.0f ? 0.0f : factor;
                factor = factor > 1.0f ? 1.0f : factor;
            }
            const float f = factor * v;
            const float tail = float(s32(count) - 1 - s32(i)) * tailScale;
            float a = VertexMin(1.0f, tail) * f * EvaluateParticleCurve(data.Alpha, t, r[0]);
            if (std::isnan(f))
                a = 0.0f;
            const float half = a >= kVisibleAlpha ? p.size * VertexMin(1.0f, tail + 0.6f) : 0.0f;
            RibbonParticleVertex vertex;
            const vec3 local = w[k] - emitterPosition;
            vertex.x = local.x;
            vertex.y = local.y;
            vertex.z = local.z;
            vertex.t = t;
            vertex.directionX = direction.x;
            vertex.directionY = direction.y;
            vertex.directionZ = direction.z;
            vertex.u = u;
            vertex.halfWidth = half;
            vertex.incandescence = EvaluateParticleCurve(data.Incandescence, t, r[3]);
            vertex.user = EvaluateParticleCurve(data.User, t, r[1]);
            vertex.zero = 0.0f;
            std::memcpy(&vertex.axisX, &record.axis, 12);
            vertex.rotation = p.rotation;
            vertex.red = EvaluateParticleCurve(data.ColorR, t, r[2]);
            vertex.green = EvaluateParticleCurve(data.ColorG, t, r[2]);
            vertex.blue = EvaluateParticleCurve(data.ColorB, t, r[2]);
            vertex.alpha = a;
            out[2 * i] = vertex;
            vertex.halfWidth = -half;
            out[2 * i + 1] = vertex;
        }
        total = total + groupEnd;
        prev = w[3];
    }
    if (ribbonLength)
        *ribbonLength = {total, total, total, total};
    return count;
}

void CopyParticlesForDraw48(u32 n, Particle* destination, const Particle* records, u16 count)
{
    if (count == 0)
        return;
    std::memcpy(static_cast<void*>(destination), records, size_t(count) * sizeof(Particle));
    for (u32 i = count; i < n; ++i)
        destination[i] = records[count - 1];
}

u32 CopyParticlesForDraw64(RibbonParticle* destination, const RibbonParticle* records, u16 count, u32 n, bool toEmitter,
                           const quat& rotation, const ParticleSettings& data, const float* randomTable)
{
    if (count == 0)
        return 0;
    std::memcpy(static_cast<void*>(destination), records, size_t(count) * sizeof(RibbonParticle));
    u32 written = count;
    if (toEmitter && written < n)
    {
        RibbonParticle closing = records[count - 1];
        const float* r = randomTable + (closing.p.randomKey & 127u);
        closing.p.position = {0.0f, 0.0f, 0.0f};
        closing.p.age = 0.0f;
        closing.axis = quat::Rotate(rotation, vec3{0.0f, 1.0f, 0.0f});
        closing.p.size = EvaluateParticleCurve(data.ScaleX, 0.0f, r[0]);
        closing.p.rotation = data.InitRotation.x + r[1] * data.InitRotation.y;
        destination[written++] = closing;
    }
    for (u32 i = written; i < n; ++i)
        destination[i] = destination[written - 1];
    return written;
}
