/*
 * Turns particle records into vertices, four records at a time with SSE. The two copy functions
 * fill a drawing copy and repeat its last record as padding; the build functions then read whole
 * groups of four from such an array and evaluate colour, alpha and fades in each lane. Quads get
 * one vertex per record. Strips get two, and carry the running length and the last position from
 * group to group, so their records must be in strip order. A particle too faint to see keeps its
 * vertices but gets zero size.
 */
#include "effects/particles/ParticleVertices.h"

#include "effects/particles/ParticleSimd.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace
{
constexpr float kVisibleAlpha = 3.9215687e-05f; // 1/25500
constexpr float kScreenFactor = 0.707106f;

// If either value is not a number the comparison fails and a is returned, so the order of the
// arguments matters.
float VertexMin(float a, float b)
{
    return b < a ? b : a;
}

vec3 AbsComponents(const vec3& v)
{
    return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)};
}

__m128 AbsLanes(__m128 v)
{
    // Clears the sign bit of each lane, which is the one bit set in -0.0.
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
}

// (last lane of `last`, v0, v1, v2): each lane's predecessor.
__m128 ShiftInLast(__m128 v, __m128 last)
{
    // The byte shift moves each lane up by one, and lane 0 then comes from lane 0 of last. The
    // callers pass a vector that holds the same value in its four lanes.
    return _mm_move_ss(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)), last);
}

// (v1, v2, v3, next): each lane's successor.
__m128 ShiftInNext(__m128 v, float next)
{
    // The first shuffle gives (v2, v3, next, next); the second takes v1 and v2 from v and the
    // middle two lanes from that.
    const __m128 high = _mm_shuffle_ps(v, _mm_set1_ps(next), _MM_SHUFFLE(0, 0, 3, 2));
    return _mm_shuffle_ps(v, high, _MM_SHUFFLE(2, 1, 2, 1));
}

// Running sums of non-negative lanes, added one lane after the other as a scalar loop would
// (the other lanes gain +0, which changes nothing).
__m128 PrefixSum(__m128 v)
{
    // Each mask lets one lane receive its finished predecessor: (1, 2, 3, 4) becomes (1, 3, 3, 4),
    // then (1, 3, 6, 4), then (1, 3, 6, 10).
    const __m128i lane1 = _mm_setr_epi32(0, -1, 0, 0), lane2 = _mm_setr_epi32(0, 0, -1, 0),
                  lane3 = _mm_setr_epi32(0, 0, 0, -1);
    v = _mm_add_ps(v, _mm_and_ps(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)), _mm_castsi128_ps(lane1)));
    v = _mm_add_ps(v, _mm_and_ps(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)), _mm_castsi128_ps(lane2)));
    return _mm_add_ps(v, _mm_and_ps(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)), _mm_castsi128_ps(lane3)));
}
} // namespace

// Works in whole groups of four: a count of 5 reads 8 records and writes 8 vertices, so both
// arrays need room up to the next multiple of four. The records must be 16-byte aligned for the
// aligned loads.
void BuildQuadParticleVertices(const mat4& matrix, const vec3& viewOffset, const ParticleSettings& data,
                               const Particle* records, const float* randomTable, u16 count, const vec3& origin,
                               float fade, QuadParticleVertex* out)
{
    if (count == 0)
        return;
    // The part of clip w that is the same for the whole system. The loop adds the share of the
    // emitter-relative position.
    const float w0 = matrix.m[0][3] * origin.x + matrix.m[1][3] * origin.y + matrix.m[2][3] * origin.z + matrix.m[3][3];
    // Equal ends of the range make this infinite, and the clamps below then turn the fade into a
    // hard cut at that size.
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
        // The keys are integers carried through the float transpose. Storing them moves the bits
        // without converting them.
        _mm_store_ps(reinterpret_cast<float*>(keys), s2);

        const __m128 dx = _mm_add_ps(p0, offX), dy = _mm_add_ps(p1, offY), dz = _mm_add_ps(p2, offZ);
        const __m128 length =
            _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)));
        // A particle at the camera keeps its position instead of dividing 0 by 0.
        const __m128 push = ParticleSelect(_mm_cmplt_ps(length, tiny), zero, _mm_div_ps(cameraOffset, length));
        const __m128 x = _mm_add_ps(p0, _mm_mul_ps(dx, push));
        const __m128 y = _mm_add_ps(p1, _mm_mul_ps(dy, push));
        const __m128 z = _mm_add_ps(p2, _mm_mul_ps(dz, push));
        // Age times inverse lifetime is the particle's progress through its life, the t at which
        // the curves are read.
        const __m128 t = _mm_mul_ps(p3, s3);
        const __m128 t2 = _mm_mul_ps(t, t), t3 = _mm_mul_ps(t2, t), t4 = _mm_mul_ps(t2, t2);
        // The random values come from the particle's own key, so its look does not flicker between
        // frames. The three colour channels share r2 and therefore vary together.
        const __m128 r0 = ParticleRandom4(randomTable, keys, 0), r1 = ParticleRandom4(randomTable, keys, 1),
                     r2 = ParticleRandom4(randomTable, keys, 2), r3 = ParticleRandom4(randomTable, keys, 3);
        const __m128 alphaValue = alphaCurve.Evaluate(t, t2, t3, t4, r0);
        const __m128 user = userCurve.Evaluate(t, t2, t3, t4, r1);
        const __m128 red = redCurve.Evaluate(t, t2, t3, t4, r2);
        const __m128 green = greenCurve.Evaluate(t, t2, t3, t4, r2);
        const __m128 blue = blueCurve.Evaluate(t, t2, t3, t4, r2);
        const __m128 incandescence = incandescenceCurve.Evaluate(t, t2, t3, t4, r3);
        // Uses the position after the camera push, so the size fade matches the place where the
        // quad is drawn.
        const __m128 w =
            _mm_add_ps(_mm_add_ps(_mm_add_ps(wBase, _mm_mul_ps(m03, x)), _mm_mul_ps(m13, y)), _mm_mul_ps(m23, z));
        const __m128 area = _mm_mul_ps(s0, s1);
        // The larger of the two sides, since an aspect below 1 makes size times aspect the shorter
        // one.
        const __m128 extent = ParticleSelect(_mm_cmplt_ps(area, s0), s0, area);
        __m128 size = _mm_mul_ps(_mm_mul_ps(screen, _mm_div_ps(one, w)), extent);
        size = ParticleSelect(_mm_cmpgt_ps(size, one), one, size);
        size = ParticleSelect(_mm_cmplt_ps(size, zero), zero, size);
        // Fades out quads that grow large on screen: with a range of 0.5 to 1.0, a projected size
        // of 0.75 gives 0.5, and 1.0 gives 0.
        __m128 q = _mm_mul_ps(_mm_sub_ps(nearEnd, size), slope4);
        q = ParticleSelect(_mm_cmpgt_ps(q, one), one, q);
        q = ParticleSelect(_mm_cmplt_ps(q, zero), zero, q);
        // Sizes up to the start of the range are set to exactly 1, which also covers a range
        // without width, where the product can be 0 times infinity.
        const __m128 nearFade = ParticleSelect(_mm_cmple_ps(size, nearStart), one, q);
        __m128 a = _mm_mul_ps(fade4, nearFade);
        a = _mm_and_ps(_mm_cmpord_ps(a, a), a); // not a number: 0
        const __m128 alpha = _mm_mul_ps(alphaValue, a);
        // The comparison is false for a not-a-number alpha too, so such a particle is hidden.
        const __m128 shown = _mm_cmpge_ps(alpha, visible);
        __m128 o0 = x, o1 = y, o2 = z, o3 = t;
        // Hidden particles get a size and aspect of 0. The vertex is still written, so vertex i
        // belongs to record i.
        __m128 q0 = _mm_and_ps(shown, s0), q1 = _mm_and_ps(shown, s1), q2 = incandescence, q3 = user;
        __m128 c0 = red, c1 = green, c2 = blue, c3 = alpha;
        _MM_TRANSPOSE4_PS(o0, o1, o2, o3);
        _MM_TRANSPOSE4_PS(q0, q1, q2, q3);
        _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
        const __m128 rows[4][3] = {{o0, q0, c0}, {o1, q1, c1}, {o2, q2, c2}, {o3, q3, c3}};
        for (u32 lane = 0; lane < 4; ++lane)
        {
            // A vertex is 16 floats: position and t, then size, aspect, incandescence and user,
            // then velocity with rotation, then colour with alpha. These offsets must follow the
            // layout of QuadParticleVertex.
            float* dst = &out[i + lane].x;
            _mm_storeu_ps(dst, rows[lane][0]);
            _mm_storeu_ps(dst + 4, rows[lane][1]);
            // Velocity and rotation lie next to each other in the record and are copied as one
            // block.
            _mm_storeu_ps(dst + 8, _mm_load_ps(&group[lane].velocity.x));
            _mm_storeu_ps(dst + 12, rows[lane][2]);
        }
    }
}

// Writes a left and a right vertex per record, again in whole groups: a count of 5 fills 16
// vertices. The padding records must repeat the last one, because other positions there would add
// to the strip's length.
u32 BuildStripParticleVertices(const vec3& emitterPosition, const ParticleSettings& data, const RibbonParticle* records,
                               const float* randomTable, u16 count, float fade, const mat4& matrix,
                               RibbonParticleVertex* out, vec4* ribbonLength)
{
    // A tail longer than the strip is shortened to the record count, and the scale below is kept
    // finite for a tail length near zero.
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
    const ParticleCurve4 alphaCurve(data.Alpha), userCurve(data.User), redCurve(data.ColorR), greenCurve(data.ColorG),
        blueCurve(data.ColorB), incandescenceCurve(data.Incandescence);
    const __m128 m03 = _mm_set1_ps(matrix.m[0][3]), m13 = _mm_set1_ps(matrix.m[1][3]),
                 m23 = _mm_set1_ps(matrix.m[2][3]), m33 = _mm_set1_ps(matrix.m[3][3]);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 screen = _mm_set1_ps(kScreenFactor), visible = _mm_set1_ps(kVisibleAlpha);
    const __m128 nearStart = _mm_set1_ps(data.NearCullRange.x), nearEnd = _mm_set1_ps(data.NearCullRange.y);
    const __m128 nearSpan = _mm_sub_ps(nearEnd, nearStart);
    const __m128 fade4 = _mm_set1_ps(fade), tailScale4 = _mm_set1_ps(tailScale);
    const __m128 taperScale = _mm_set1_ps(1.15f), widthBias = _mm_set1_ps(0.6f);
    const __m128 emitterX = _mm_set1_ps(emitterPosition.x), emitterY = _mm_set1_ps(emitterPosition.y),
                 emitterZ = _mm_set1_ps(emitterPosition.z);
    // Has a sign bit in lane 0 alone, so the exclusive or below negates the half width and leaves
    // the other lanes as they are.
    const __m128 flipWidth = _mm_setr_ps(-0.0f, 0.0f, 0.0f, 0.0f);
    const __m128i lastIndex = _mm_set1_epi32(s32(count) - 1);
    const vec3 first = world(0);
    // The first record acts as its own predecessor, so its step is zero and the strip coordinate
    // starts at 0.
    __m128 lastX = _mm_set1_ps(first.x), lastY = _mm_set1_ps(first.y), lastZ = _mm_set1_ps(first.z);
    float total = 0.0f;
    const u32 end = (u32(count) + 3u) & ~3u;
    for (u32 i0 = 0; i0 < end; i0 += 4)
    {
        const RibbonParticle* group = records + i0;
        __m128 x = _mm_load_ps(&group[0].p.position.x), y = _mm_load_ps(&group[1].p.position.x),
               z = _mm_load_ps(&group[2].p.position.x), age = _mm_load_ps(&group[3].p.position.x);
        __m128 size = _mm_load_ps(&group[0].p.size), aspect = _mm_load_ps(&group[1].p.size),
               key = _mm_load_ps(&group[2].p.size), invLifetime = _mm_load_ps(&group[3].p.size);
        _MM_TRANSPOSE4_PS(x, y, z, age);
        _MM_TRANSPOSE4_PS(size, aspect, key, invLifetime);
        alignas(16) u32 keys[4];
        _mm_store_ps(reinterpret_cast<float*>(keys), key);
        const __m128 wx = _mm_add_ps(x, emitterX), wy = _mm_add_ps(y, emitterY), wz = _mm_add_ps(z, emitterZ);
        // Each record's predecessor: the last record of the group before, then this group's records.
        const __m128 prevX = ShiftInLast(wx, lastX), prevY = ShiftInLast(wy, lastY), prevZ = ShiftInLast(wz, lastZ);
        // The running coordinate along the strip: the length of the componentwise sum of the
        // steps so far, summed in record order.
        const __m128 sumX = PrefixSum(AbsLanes(_mm_sub_ps(prevX, wx)));
        const __m128 sumY = PrefixSum(AbsLanes(_mm_sub_ps(prevY, wy)));
        const __m128 sumZ = PrefixSum(AbsLanes(_mm_sub_ps(prevZ, wz)));
        // The sums restart with each group, and total brings in the length of the groups before.
        const __m128 lengths = _mm_sqrt_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(sumX, sumX), _mm_mul_ps(sumY, sumY)), _mm_mul_ps(sumZ, sumZ)));

        const __m128 t = _mm_mul_ps(age, invLifetime);
        const __m128 t2 = _mm_mul_ps(t, t), t3 = _mm_mul_ps(t2, t), t4 = _mm_mul_ps(t2, t2);
        const __m128 r2 = ParticleRandom4(randomTable, keys, 2);
        const __m128 alphaValue = alphaCurve.Evaluate(t, t2, t3, t4, ParticleRandom4(randomTable, keys, 0));
        const __m128 user = userCurve.Evaluate(t, t2, t3, t4, ParticleRandom4(randomTable, keys, 1));
        const __m128 red = redCurve.Evaluate(t, t2, t3, t4, r2);
        const __m128 green = greenCurve.Evaluate(t, t2, t3, t4, r2);
        const __m128 blue = blueCurve.Evaluate(t, t2, t3, t4, r2);
        const __m128 incandescence = incandescenceCurve.Evaluate(t, t2, t3, t4, ParticleRandom4(randomTable, keys, 3));

        // The strip coordinate is scaled down late in life: at t 0.5 the raw value is about 1.006
        // and is capped at 1, while at t 0.9 it is about 0.31.
        const __m128 taperRaw = _mm_sub_ps(taperScale, _mm_mul_ps(taperScale, t3));
        const __m128 taper = ParticleSelect(_mm_cmplt_ps(taperRaw, one), taperRaw, one);
        const __m128 along = _mm_mul_ps(taper, lengths);
        const __m128 u = _mm_add_ps(_mm_set1_ps(total), along);

        // The direction: from the previous record to the next one (view-facing strips) or to this one.
        __m128 dx, dy, dz;
        // The vector is the previous position minus the next one, so it points towards lower
        // indices. Spanning both neighbours smooths the bends of a view-facing strip.
        if (view)
        {
            // Past the group's last record: the next group's first record (or the strip's last),
            // nudged by a tiny fraction of the last step.
            const u32 last = u32(count) - 1;
            // These indices can lie past count but stay inside the padded group.
            const vec3 w2 = world(i0 + 2), w3 = world(i0 + 3);
            const vec3 beyond = world(i0 + 4 < last ? i0 + 4 : last) + AbsComponents(w2 - w3) * 3.9215687e-05f;
            dx = _mm_sub_ps(prevX, ShiftInNext(wx, beyond.x));
            dy = _mm_sub_ps(prevY, ShiftInNext(wy, beyond.y));
            dz = _mm_sub_ps(prevZ, ShiftInNext(wz, beyond.z));
        }
        else
        {
            dx = _mm_sub_ps(prevX, wx);
            dy = _mm_sub_ps(prevY, wy);
            dz = _mm_sub_ps(prevZ, wz);
        }

        // Fading by projected size, towards the tail, and when the fade is not a number.
        const __m128 clipW = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(m03, wx), _mm_mul_ps(m13, wy)), _mm_mul_ps(m23, wz)), m33);
        // A negative w gives a negative size, which is clamped to 0. World positions are used
        // here, so the whole matrix column applies.
        __m128 projected = _mm_div_ps(_mm_mul_ps(size, screen), clipW);
        projected = ParticleSelect(_mm_cmplt_ps(projected, zero), zero, projected);
        projected = ParticleSelect(_mm_cmpgt_ps(projected, one), one, projected);
        __m128 factor = _mm_div_ps(_mm_sub_ps(nearEnd, projected), nearSpan);
        factor = ParticleSelect(_mm_cmplt_ps(factor, zero), zero, factor);
        factor = ParticleSelect(_mm_cmpgt_ps(factor, one), one, factor);
        // Must come after the division: for a range without width it replaces a possible 0 divided
        // by 0 with 1, and larger sizes give 0.
        factor = ParticleSelect(_mm_cmple_ps(projected, nearStart), one, factor);
        const __m128 f = _mm_mul_ps(factor, fade4);
        const __m128i index = _mm_add_epi32(_mm_set1_epi32(s32(i0)), _mm_setr_epi32(0, 1, 2, 3));
        // Counts back from the last record: with 10 records and a tail length of 4, record 9 gets
        // 0, record 8 gets 0.25, and record 5 and those before it get 1 or more. Padding lanes lie
        // past the end and go negative.
        const __m128 tail = _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(lastIndex, index)), tailScale4);
        const __m128 tailFade = ParticleSelect(_mm_cmplt_ps(tail, one), tail, one);
        __m128 alpha = _mm_mul_ps(_mm_mul_ps(tailFade, f), alphaValue);
        alpha = _mm_and_ps(_mm_cmpord_ps(f, f), alpha);
        // The width shrinks along the tail as well: a tail value of 0.2 keeps 0.8 of the size, and
        // from 0.4 on the full size is used.
        const __m128 widened = _mm_add_ps(tail, widthBias);
        const __m128 width = _mm_mul_ps(size, ParticleSelect(_mm_cmplt_ps(widened, one), widened, one));
        // The last record and the padding have no visible alpha, so their two vertices coincide
        // and the strip ends in a point.
        const __m128 half = _mm_and_ps(_mm_cmpge_ps(alpha, visible), width);

        // World positions served the length, direction and w. The vertex stores the position
        // relative to the emitter again.
        __m128 o0 = _mm_sub_ps(wx, emitterX), o1 = _mm_sub_ps(wy, emitterY), o2 = _mm_sub_ps(wz, emitterZ), o3 = t;
        __m128 d0 = dx, d1 = dy, d2 = dz, d3 = u;
        __m128 h0 = half, h1 = incandescence, h2 = user, h3 = zero;
        __m128 c0 = red, c1 = green, c2 = blue, c3 = alpha;
        _MM_TRANSPOSE4_PS(o0, o1, o2, o3);
        _MM_TRANSPOSE4_PS(d0, d1, d2, d3);
        _MM_TRANSPOSE4_PS(h0, h1, h2, h3);
        _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
        const __m128 rows[4][4] = {{o0, d0, h0, c0}, {o1, d1, h1, c1}, {o2, d2, h2, c2}, {o3, d3, h3, c3}};
        for (u32 lane = 0; lane < 4; ++lane)
        {
            // The axis with the rotation in its fourth lane.
            const __m128 axis = _mm_load_ps(&group[lane].axis.x);
            const __m128 motion = _mm_load_ps(&group[lane].p.velocity.x);
            // The inner shuffle gives (axis z, axis z, rotation, rotation); the outer one puts
            // axis x and y in front and picks one of each.
            const __m128 axisRotation = _mm_shuffle_ps(axis, _mm_shuffle_ps(axis, motion, _MM_SHUFFLE(3, 3, 2, 2)),
                                                       _MM_SHUFFLE(2, 0, 1, 0));
            // A vertex is 20 floats and the two sides of a record are adjacent, so the right one
            // starts 20 floats after the left. They differ in the sign of the half width.
            float* left = &out[2 * (i0 + lane)].x;
            float* right = left + 20;
            _mm_storeu_ps(left, rows[lane][0]);
            _mm_storeu_ps(left + 4, rows[lane][1]);
            _mm_storeu_ps(left + 8, rows[lane][2]);
            _mm_storeu_ps(left + 12, axisRotation);
            _mm_storeu_ps(left + 16, rows[lane][3]);
            _mm_storeu_ps(right, rows[lane][0]);
            _mm_storeu_ps(right + 4, rows[lane][1]);
            _mm_storeu_ps(right + 8, _mm_xor_ps(rows[lane][2], flipWidth));
            _mm_storeu_ps(right + 12, axisRotation);
            _mm_storeu_ps(right + 16, rows[lane][3]);
        }
        // Lane 3 holds the group's whole tapered length. In a padded last group it equals that of
        // the last real record, since repeated records add no distance.
        total = total + _mm_cvtss_f32(_mm_shuffle_ps(along, along, _MM_SHUFFLE(3, 3, 3, 3)));
        lastX = _mm_shuffle_ps(wx, wx, _MM_SHUFFLE(3, 3, 3, 3));
        lastY = _mm_shuffle_ps(wy, wy, _MM_SHUFFLE(3, 3, 3, 3));
        lastZ = _mm_shuffle_ps(wz, wz, _MM_SHUFFLE(3, 3, 3, 3));
    }
    if (ribbonLength)
        *ribbonLength = {total, total, total, total};
    // This is the number of records; the strip has twice as many vertices.
    return count;
}

// The destination must hold the larger of n and count, because the copy does not stop at n. With a
// count of 0 it is left untouched.
void CopyParticlesForDraw48(u32 n, Particle* destination, const Particle* records, u16 count)
{
    if (count == 0)
        return;
    std::memcpy(static_cast<void*>(destination), records, size_t(count) * sizeof(Particle));
    // Repeating the last record gives the four-wide loops valid data in their unused lanes.
    for (u32 i = count; i < n; ++i)
        destination[i] = records[count - 1];
}

// Returns the number of records to draw, without the padding: count, or count plus one when a
// closing record joins the strip to the emitter. With no records there is nothing to join, and it
// returns 0.
u32 CopyParticlesForDraw64(RibbonParticle* destination, const RibbonParticle* records, u16 count, u32 n, bool toEmitter,
                           const quat& rotation, const ParticleSettings& data, const float* randomTable)
{
    if (count == 0)
        return 0;
    std::memcpy(static_cast<void*>(destination), records, size_t(count) * sizeof(RibbonParticle));
    u32 written = count;
    // The closing record is added only while there is room below n.
    if (toEmitter && written < n)
    {
        // Starting from the last record keeps its random key, velocity and lifetime, so the colour
        // curves use the same random values as its neighbour.
        RibbonParticle closing = records[count - 1];
        // The mask gives a start from 0 to 127 and two entries are read, so the table needs at
        // least 129.
        const float* r = randomTable + (closing.p.randomKey & 127u);
        // Zero is the emitter itself, as positions are relative to it. Age 0 makes the record look
        // newly spawned.
        closing.p.position = {0.0f, 0.0f, 0.0f};
        closing.p.age = 0.0f;
        closing.axis = quat::Rotate(rotation, vec3{0.0f, 1.0f, 0.0f});
        closing.p.size = EvaluateParticleCurve(data.ScaleX, 0.0f, r[0]);
        // The first component is the base angle and the second the width of the random range above
        // it: 10 and 20 with a random value of 0.5 give 20.
        closing.p.rotation = data.InitRotation.x + r[1] * data.InitRotation.y;
        destination[written++] = closing;
    }
    // The padding repeats the last record written, which is the closing one if it was added, so it
    // adds no length to the strip.
    for (u32 i = written; i < n; ++i)
        destination[i] = destination[written - 1];
    return written;
}
