/*
 * Advances all particles of a system by one step, drops the expired ones and measures the box
 * around the rest. The values that are equal for the whole system are worked out once and copied
 * to all lanes; each group of four then goes through ageing, forces, movement and curves before
 * its survivors are packed toward the front of the same array. The two entry points differ only in
 * record length and share one template. Afterwards the system's count and its kernel box describe
 * the survivors, whose order is kept.
 */
#include "effects/particles/ParticleSystemInstance.h"

#include "effects/particles/ParticleSimd.h"

#include <cstring>

// The update kernel: four particles at a time as the four lanes of SSE vectors. Each group's
// records are loaded as rows of four floats and transposed to one vector per field; every choice
// is a lane mask and a select. Only the write-back branches.

namespace
{
struct KernelConstants
{
    // fdt is force times step, oneMinusDdt the factor that drag leaves of the velocity, and e the
    // emitter's last move with its sign reversed. A drag of 2 over a step of 0.1 leaves a factor
    // of 0.8.
    __m128 dt, fdt[3], oneMinusDdt[3], s0, sMinusS0, f, e[3];
    ParticleCurve4 rotation, scaleX, scaleY;

    KernelConstants(const ParticleSystemInstance& instance, const ParticleSystemData& data, float step)
        : rotation(data.RotationSpeed), scaleX(data.ScaleX), scaleY(data.ScaleY)
    {
        float t = instance.emitterTime / instance.ratePeriod;
        // The order of the comparisons also turns a NaN, as from 0 divided by 0, into 0. A time
        // past the period stays at the end of the curves.
        t = t > 0.0f ? t : 0.0f;
        t = t >= 1.0f ? 1.0f : t;
        const AttributeCurve* forces[3] = {&data.GlobalForceX, &data.GlobalForceY, &data.GlobalForceZ};
        const AttributeCurve* drags[3] = {&data.GlobalDragX, &data.GlobalDragY, &data.GlobalDragZ};
        const float forceRandom[3] = {instance.forceRandom.x, instance.forceRandom.y, instance.forceRandom.z};
        const float dragRandom[3] = {instance.dragRandom.x, instance.dragRandom.y, instance.dragRandom.z};
        const float emitterDelta[3] = {instance.prevEmitterPosition.x - instance.emitterPosition.x,
                                       instance.prevEmitterPosition.y - instance.emitterPosition.y,
                                       instance.prevEmitterPosition.z - instance.emitterPosition.z};
        for (int a = 0; a < 3; ++a)
        {
            fdt[a] = _mm_set1_ps(EvaluateParticleCurve(*forces[a], t, forceRandom[a]) * step);
            oneMinusDdt[a] = _mm_set1_ps(1.0f - EvaluateParticleCurve(*drags[a], t, dragRandom[a]) * step);
            e[a] = _mm_set1_ps(emitterDelta[a]);
        }
        dt = _mm_set1_ps(step);
        const float s = data.InheritTransformScale;
        // The weight runs from start to s over a life. A positive s starts at 1, fully attached to
        // the emitter; an s of 0 or less is the weight throughout, since sMinusS0 is then 0.
        const float start = s > 0.0f ? 1.0f : s;
        s0 = _mm_set1_ps(start);
        sMinusS0 = _mm_set1_ps(s - start);
        f = _mm_set1_ps(data.InheritTransformFalloff);
    }
};

// Fills the lanes that the last group reads past the live records. Age 1.1 with invLifetime 1 is
// past the end of life, so the live mask rejects them whatever their other fields hold. The array
// must have room for count + 4 records.
template <class Record>
void KernelWriteGuards(Record* records, u32 count)
{
    for (u32 i = count; i < count + 4; ++i)
    {
        Particle& p = reinterpret_cast<Particle&>(records[i]);
        p.age = 1.1f;
        p.randomKey = 0;
        p.invLifetime = 1.0f;
    }
}

// Needs records aligned to 16 bytes with a stride that is a multiple of 16, because the loads and
// stores are the aligned kind, and the Particle fields at the start of each record.
template <class Record>
void RunParticleKernel(ParticleSystemInstance& instance, const ParticleSystemData& data, Record* records, float step)
{
    constexpr u32 kStride = sizeof(Record);
    const u32 count = instance.count;
    KernelWriteGuards(records, count);
    const KernelConstants k(instance, data, step);
    const float* table = GetParticleRandomTable();
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    // Clears the sign bit, which gives the absolute value of a lane.
    const __m128 signMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    // The box starts at the origin and not inverted, so it always contains that point and stays a
    // valid box of zero size when nothing survives.
    __m128 lo[3] = {zero, zero, zero};
    __m128 hi[3] = {zero, zero, zero};
    u8* base = reinterpret_cast<u8*>(records);
    _mm_prefetch(reinterpret_cast<const char*>(base), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(base + 64), _MM_HINT_T0);
    u32 w = 0;
    // Rounds up to whole groups: a count of 5 gives 8, and records 5 to 7 are guards.
    const u32 end = (count + 3u) & ~3u;
    for (u32 i = 0; i < end; i += 4)
    {
        u8* group = base + size_t(i) * kStride;
        // A prefetch cannot fault, so reaching past the end of the array in the last groups does
        // no harm.
        _mm_prefetch(reinterpret_cast<const char*>(group + 10 * kStride), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(group + 12 * kStride), _MM_HINT_T0);
        __m128 p0 = _mm_load_ps(reinterpret_cast<const float*>(group));
        __m128 p1 = _mm_load_ps(reinterpret_cast<const float*>(group + kStride));
        __m128 p2 = _mm_load_ps(reinterpret_cast<const float*>(group + 2 * kStride));
        __m128 p3 = _mm_load_ps(reinterpret_cast<const float*>(group + 3 * kStride));
        __m128 v0 = _mm_load_ps(reinterpret_cast<const float*>(group + 16));
        __m128 v1 = _mm_load_ps(reinterpret_cast<const float*>(group + kStride + 16));
        __m128 v2 = _mm_load_ps(reinterpret_cast<const float*>(group + 2 * kStride + 16));
        __m128 v3 = _mm_load_ps(reinterpret_cast<const float*>(group + 3 * kStride + 16));
        // The third rows (size, aspect, key, invLifetime): the old size and aspect are never read
        // and the key and invLifetime go back unchanged, so only those two are gathered.
        const __m128 row0 = _mm_load_ps(reinterpret_cast<const float*>(group + 32));
        const __m128 row1 = _mm_load_ps(reinterpret_cast<const float*>(group + kStride + 32));
        const __m128 row2 = _mm_load_ps(reinterpret_cast<const float*>(group + 2 * kStride + 32));
        const __m128 row3 = _mm_load_ps(reinterpret_cast<const float*>(group + 3 * kStride + 32));
        _MM_TRANSPOSE4_PS(p0, p1, p2, p3); // px, py, pz, age
        _MM_TRANSPOSE4_PS(v0, v1, v2, v3); // vx, vy, vz, rotation
        const __m128 keyLife01 = _mm_unpackhi_ps(row0, row1);
        const __m128 keyLife23 = _mm_unpackhi_ps(row2, row3);
        const __m128 s2 = _mm_movelh_ps(keyLife01, keyLife23); // keys
        // movehl takes its low half from the second argument, hence the swapped order; the lanes
        // come out as records 0 to 3, like the keys.
        const __m128 s3 = _mm_movehl_ps(keyLife23, keyLife01); // invLifetime
        alignas(16) u32 keys[4];
        // The keys are integers carried in float lanes. Loads, shuffles and stores move the bits
        // unchanged, but arithmetic on this vector would not.
        _mm_store_ps(reinterpret_cast<float*>(keys), s2);
        const float* r0 = table + (keys[0] & 127u);
        const float* r1 = table + (keys[1] & 127u);
        const float* r2 = table + (keys[2] & 127u);
        const float* r3 = table + (keys[3] & 127u);
        // r(3) to r(6) of each record as one row (the table runs past the last key's r(6)),
        // transposed to a vector per value: scale x, scale y, rotation and an unused r(6).
        __m128 rScaleX = _mm_loadu_ps(r0 + 3);
        __m128 rScaleY = _mm_loadu_ps(r1 + 3);
        __m128 rRotation = _mm_loadu_ps(r2 + 3);
        __m128 rUnused = _mm_loadu_ps(r3 + 3);
        // Before this line each variable holds one record's row, and only after it the value its
        // name says.
        _MM_TRANSPOSE4_PS(rScaleX, rScaleY, rRotation, rUnused);

        // The age moves first, so the curves and the live test see the end of the step. With age
        // 0.95, a step of 0.1 and invLifetime 1, n is 1.05 and the particle is dropped now.
        const __m128 age = _mm_add_ps(p3, k.dt);
        const __m128 n = _mm_mul_ps(age, s3);
        const __m128 vx = _mm_mul_ps(_mm_add_ps(v0, k.fdt[0]), k.oneMinusDdt[0]);
        const __m128 vy = _mm_mul_ps(_mm_add_ps(v1, k.fdt[1]), k.oneMinusDdt[1]);
        const __m128 vz = _mm_mul_ps(_mm_add_ps(v2, k.fdt[2]), k.oneMinusDdt[2]);
        const __m128 n2 = _mm_mul_ps(n, n);
        const __m128 n3 = _mm_mul_ps(n2, n);
        const __m128 n4 = _mm_mul_ps(n2, n2);
        const __m128 n6 = _mm_mul_ps(n3, n3);
        // The falloff blends the weight's progress from n at 0 to n to the sixth at 1, which holds
        // the weight near its start for longer: at n = 0.5 the progress falls from 0.5 to about
        // 0.016.
        __m128 c = _mm_add_ps(n, _mm_mul_ps(k.f, _mm_sub_ps(n6, n)));
        c = _mm_min_ps(_mm_max_ps(c, zero), one);
        const __m128 weight = _mm_add_ps(k.s0, _mm_mul_ps(k.sMinusS0, c));
        const __m128 follow = _mm_sub_ps(one, weight);
        // The new velocity moves the position. Where follow is 1, adding e cancels the emitter's
        // move. With s = 0.25 at the end of a life follow is 0.75, so an emitter move of 2 shifts
        // the particle by -1.5.
        const __m128 px = _mm_add_ps(_mm_add_ps(p0, _mm_mul_ps(vx, k.dt)), _mm_mul_ps(follow, k.e[0]));
        const __m128 py = _mm_add_ps(_mm_add_ps(p1, _mm_mul_ps(vy, k.dt)), _mm_mul_ps(follow, k.e[1]));
        const __m128 pz = _mm_add_ps(_mm_add_ps(p2, _mm_mul_ps(vz, k.dt)), _mm_mul_ps(follow, k.e[2]));
        const __m128 rotation = _mm_add_ps(v3, _mm_mul_ps(k.rotation.Evaluate(n, n2, n3, n4, rRotation), k.dt));
        const __m128 size = k.scaleX.Evaluate(n, n2, n3, n4, rScaleX);
        const __m128 aspect = k.scaleY.Evaluate(n, n2, n3, n4, rScaleY);
        // Only a ratio strictly inside -1 to 1 passes; a NaN fails the comparison, so such a
        // particle is dropped too.
        const __m128 live = _mm_cmplt_ps(_mm_and_ps(n, signMask), one);
        // The larger of the two extents, without sign, pads the box on all axes: a size of -2 with
        // an aspect of 3 gives 6.
        const __m128 radius = _mm_max_ps(_mm_and_ps(size, signMask), _mm_and_ps(_mm_mul_ps(size, aspect), signMask));
        const __m128 position[3] = {px, py, pz};
        for (int a = 0; a < 3; ++a)
        {
            // Dead lanes keep the old bound, so expired particles and the unset positions of the
            // guards never stretch the box.
            lo[a] = ParticleSelect(live, _mm_min_ps(lo[a], _mm_sub_ps(position[a], radius)), lo[a]);
            hi[a] = ParticleSelect(live, _mm_max_ps(hi[a], _mm_add_ps(position[a], radius)), hi[a]);
        }

        __m128 o0 = px, o1 = py, o2 = pz, o3 = age;
        __m128 q0 = vx, q1 = vy, q2 = vz, q3 = rotation;
        _MM_TRANSPOSE4_PS(o0, o1, o2, o3);
        _MM_TRANSPOSE4_PS(q0, q1, q2, q3);
        const __m128 sizeAspect01 = _mm_unpacklo_ps(size, aspect);
        const __m128 sizeAspect23 = _mm_unpackhi_ps(size, aspect);
        // Puts the new size and aspect in front of the key and invLifetime from the old row. The
        // mask is the same for lanes 0 and 2, which sit in the low half of their pair, and for
        // lanes 1 and 3 in the high half.
        const __m128 t0 = _mm_shuffle_ps(sizeAspect01, row0, _MM_SHUFFLE(3, 2, 1, 0));
        const __m128 t1 = _mm_shuffle_ps(sizeAspect01, row1, _MM_SHUFFLE(3, 2, 3, 2));
        const __m128 t2 = _mm_shuffle_ps(sizeAspect23, row2, _MM_SHUFFLE(3, 2, 1, 0));
        const __m128 t3 = _mm_shuffle_ps(sizeAspect23, row3, _MM_SHUFFLE(3, 2, 3, 2));
        const __m128 rows[4][3] = {{o0, q0, t0}, {o1, q1, t1}, {o2, q2, t2}, {o3, q3, t3}};
        const int liveBits = _mm_movemask_ps(live);
        // w == i means nothing has been dropped so far. After the first loss each later survivor
        // has to move forward and goes through the loop below.
        if (liveBits == 0xF && w == i)
        {
            // Four live records in their own places: written back as they are, the bytes a
            // longer record keeps past the third row untouched.
            for (u32 lane = 0; lane < 4; ++lane)
                for (u32 r = 0; r < 3; ++r)
                    _mm_store_ps(reinterpret_cast<float*>(group + size_t(lane) * kStride + 16 * r), rows[lane][r]);
            w += 4;
            continue;
        }
        for (u32 lane = 0; lane < 4; ++lane)
        {
            if ((liveBits & (1 << lane)) == 0)
                continue;
            // w never passes the record being written, and the whole group was loaded before, so
            // packing in place overwrites nothing that is still to be read.
            u8* out = base + size_t(w) * kStride;
            _mm_store_ps(reinterpret_cast<float*>(out), rows[lane][0]);
            _mm_store_ps(reinterpret_cast<float*>(out + 16), rows[lane][1]);
            _mm_store_ps(reinterpret_cast<float*>(out + 32), rows[lane][2]);
            if constexpr (kStride == 64)
            {
                // The tail was not loaded into vectors, so it is moved in memory. Lanes go in
                // ascending order, which keeps the tails of later lanes intact until their turn.
                if (w != i + lane)
                    std::memmove(out + 48, group + size_t(lane) * kStride + 48, 12);
            }
            ++w;
        }
    }
    instance.count = u16(w);
    alignas(16) float low[3][4];
    alignas(16) float high[3][4];
    for (int a = 0; a < 3; ++a)
    {
        _mm_store_ps(low[a], lo[a]);
        _mm_store_ps(high[a], hi[a]);
    }
    // Lane-wise minima and maxima folded into one corner.
    auto fold = [](const float* v, bool lower)
    {
        float m = v[0];
        for (int lane = 1; lane < 4; ++lane)
            m = lower ? (m < v[lane] ? m : v[lane]) : (m > v[lane] ? m : v[lane]);
        return m;
    };
    instance.kernelMin = {fold(low[0], true), fold(low[1], true), fold(low[2], true), 0.0f};
    instance.kernelMax = {fold(high[0], false), fold(high[1], false), fold(high[2], false), 0.0f};
}
} // namespace

void UpdateParticles48(ParticleSystemInstance& instance, const ParticleSystemData& data, Particle* records, float dt)
{
    // With nothing to update, the count and the kernel box stay as they were.
    if (!records || instance.count == 0)
        return;
    RunParticleKernel(instance, data, records, dt);
}

void UpdateParticles64(ParticleSystemInstance& instance, const ParticleSystemData& data, RibbonParticle* records,
                       float dt)
{
    if (!records || instance.count == 0)
        return;
    RunParticleKernel(instance, data, records, dt);
}
