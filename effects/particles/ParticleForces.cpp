/*
 * Applies goal seeking, wind and noise to the particles of a system by walking its records in
 * place. The three steps keep no state of their own: they read the system's curves at each
 * particle's normalised age and write the results straight back to position and velocity, and in
 * some cases to age or rotation. Per-particle random picks come from a shared table through the
 * record's key, so a particle gets the same picks on every call while its key stands. A step that
 * is switched off, or a wind of zero, returns before it touches a record.
 */
#include "core/GradientNoise.h"
#include "effects/particles/ParticleSystemInstance.h"

#include <cmath>

namespace
{
// Records are addressed by bytes because one may be longer than a Particle, whose fields must then
// come first in it. The index is widened before the multiplication so that the offset cannot wrap
// at 32 bits.
Particle& ForceRecordAt(u8* records, u32 stride, u32 i)
{
    return *reinterpret_cast<Particle*>(records + size_t(i) * stride);
}

// A NaN fails the first comparison and comes out as 0, so the curves are not evaluated at one.
float ForceClampUnit(float t)
{
    return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
}

// Pulls one particle toward the goal, turns its velocity and ages it early when it is close.
// Distance and speed are those on entry. invLifetime must not be 0, since the lifetime is its
// reciprocal.
void SeekGoal(const ParticleSystemData& data, Particle& record, float killA, float killB, const vec3& goal)
{
    const float* table = GetParticleRandomTable();
    const u32 k = record.randomKey & 127u;
    const float tu = record.age * record.invLifetime;
    // The curves take the clamped ratio, while the pull on the position uses the raw one and so
    // grows with age even where seekPos is constant.
    const float t = ForceClampUnit(tu);
    const float lifetime = 1.0f / record.invLifetime;
    const float seekPos = EvaluateParticleCurve(data.GoalSeekPos, t, table[k + 6]);
    const float seekOri = EvaluateParticleCurve(data.GoalSeekOri, t, table[k + 7]);
    const vec3 diff = goal - record.position;
    const float dist2 = diff.LengthSquared();
    const float speed2 = record.velocity.LengthSquared();
    // A ramp over squared distance: about 0 at 1.5 radii and a full lifetime at one radius. For a
    // radius of 2, killA is about 9 and killB about 0.2, so dist2 = 6.5 gives half the lifetime
    // and dist2 = 4 all of it, which expires the particle. The larger of this and the present age
    // is kept, so a particle never gets younger.
    float candidate = (killA - dist2) * killB * lifetime;
    candidate = lifetime < candidate ? lifetime : candidate;
    const float newAge = record.age > candidate ? record.age : candidate;
    const vec3 newPosition = record.position + diff * (tu * record.invLifetime * seekPos);
    // One test on the smallest value covers three cases: no speed or no distance would divide by
    // zero below, and a seekOri near 0 would turn nothing.
    float smallest = speed2 < dist2 ? speed2 : dist2;
    const float absOri = std::fabs(seekOri);
    smallest = smallest < absOri ? smallest : absOri;
    if (smallest > 0.00001f)
    {
        const vec3 vn = record.velocity / std::sqrt(speed2);
        const vec3 dn = diff / std::sqrt(dist2);
        // The axis is goal direction cross velocity, so a negative angle about it swings the
        // velocity toward the goal. A seekOri of 1 makes the full turn, 0.5 half of it, and a
        // negative one turns away.
        vec3 n = vec3::Cross(dn, vn);
        vec3::Normalize(n);
        float c = Dot(vn, dn);
        // Rounding can push the dot product of two unit vectors just past 1, where acos returns
        // NaN.
        c = c > -1.0f ? (c < 1.0f ? c : 1.0f) : -1.0f;
        float angle = -std::acos(c);
        // Within about 11 degrees of the wanted direction the turn is dropped; the cross product
        // nears zero there and gives no steady axis.
        if ((seekOri >= 0.0f && c >= 0.98f) || (seekOri < 0.0f && c < -0.98f))
            angle = 0.0f;
        float theta = seekOri * angle;
        theta = theta > -6.2831855f ? theta : -6.2831855f;
        float h;
        // A quaternion takes half the angle. Adding pi to a negative half negates the whole
        // quaternion, which is still the same rotation: theta = -1 gives h = 2.64 in place of
        // -0.5.
        if (theta >= 6.2831855f)
            h = 3.1415927f;
        else if (theta >= 0.0f)
            h = theta / 2.0f;
        else
            h = theta / 2.0f + 3.1415927f;
        const float sh = std::sin(h);
        const quat turn{n.x * sh, n.y * sh, n.z * sh, std::cos(h)};
        record.velocity = quat::Rotate(turn, record.velocity);
    }
    record.age = newAge;
    record.position = newPosition;
}

// One axis of the noise field: a slice of gradient noise over (coordinate, time).
float NoiseSlice(const ParticleNoiseTable& noise, float coordinate, float x, s32 i, s32 offset, s32 hT, float f,
                 float u)
{
    // Cells wrap at 256, so the field repeats and a negative index still lands inside the
    // permutation table.
    const u32 x0 = u32(i + offset) & 255u;
    const u32 x1 = u32(i + offset + 1) & 255u;
    auto gradient = [&](u32 corner, u32 slice) -> const float*
    {
        const u32 hash = noise.permutation[(u32(hT) + noise.permutation[corner] + slice) & 255u];
        return noise.gradients2D[hash];
    };
    (void)coordinate;
    const float* g00 = gradient(x0, 0);
    const float* g10 = gradient(x1, 0);
    const float* g01 = gradient(x0, 1);
    const float* g11 = gradient(x1, 1);
    // This weight is flat at both ends of the cell, so neighbouring cells join without a kink.
    const float sm = 3.0f * x * x - 2.0f * x * x * x;
    const float a = (1.0f - sm) * (g00[0] * x + g00[1] * f) + sm * (g10[0] * (x - 1.0f) + g10[1] * f);
    const float b = (1.0f - sm) * (g01[0] * x + g01[1] * (f - 1.0f)) + sm * (g11[0] * (x - 1.0f) + g11[1] * (f - 1.0f));
    return (1.0f - u) * a + u * b;
}

float NoiseDerivative(const ParticleNoiseTable& noise, float coordinate, s32 offset, s32 hT, float f, float u)
{
    const float fl = std::floor(coordinate);
    const float x = coordinate - fl;
    // Converting a float beyond the range of s32 is undefined, so a huge coordinate or a NaN falls
    // back to cell 0.
    const s32 i = std::fabs(coordinate) < 2.0e9f ? s32(coordinate) : 0;
    return NoiseSlice(noise, coordinate, x + 0.0001f, i, offset, hT, f, u) -
           NoiseSlice(noise, coordinate, x - 0.0001f, i, offset, hT, f, u);
}
} // namespace

void GoalSeekStep(const ParticleSystemData& data, ParticleSystemInstance& instance, u8* records, u32 stride)
{
    const bool spline = (instance.flags & kParticleGoalSpline) != 0;
    const bool entity = (instance.flags & kParticleGoalEntity) != 0;
    if (!spline && !entity)
        return;
    if (!spline)
    {
        const float r = data.GoalKillRadius;
        const float killA = (1.5f * r) * (1.5f * r) - 0.00001f;
        const float gap = killA - r * r;
        // With a radius of 0 the gap is clamped and killA is just below 0, so the ramp is negative
        // at any distance and ages nothing.
        const float killB = 1.0f / (gap > 0.00001f ? gap : 0.00001f);
        for (u32 i = 0; i < instance.count; ++i)
            SeekGoal(data, ForceRecordAt(records, stride, i), killA, killB, instance.goal);
        return;
    }
    const float* table = GetParticleRandomTable();
    const quat q = quat::Multiply(instance.localRotation, instance.rotation);
    for (u32 i = 0; i < instance.count; ++i)
    {
        Particle& record = ForceRecordAt(records, stride, i);
        const u32 k = record.randomKey & 127u;
        const float t = ForceClampUnit(record.age * record.invLifetime);
        // The age gives a place along the path, and the path curves give the point there, so a
        // goal can pause or run backward during a life.
        const float s = ForceClampUnit(EvaluateParticleCurve(data.GoalSplineT, t, table[k]));
        const vec3 g{EvaluateParticleCurve(data.GoalSplineX, s, table[k + 1]),
                     EvaluateParticleCurve(data.GoalSplineY, s, table[k + 2]),
                     EvaluateParticleCurve(data.GoalSplineZ, s, table[k + 3])};
        // Zero kill constants hold the ramp at 0, so reaching the path's goal does not shorten a
        // life.
        SeekGoal(data, record, 0.0f, 0.0f, quat::Rotate(q, g));
    }
}

void WindStep(u8* records, const ParticleSystemData& data, const ParticleSystemInstance& instance, u32 stride, float dt,
              const vec3& wind)
{
    if (wind.x == 0.0f && wind.y == 0.0f && wind.z == 0.0f)
        return; // a zero wind changes nothing whatever the curves say
    for (u32 i = 0; i < instance.count; ++i)
    {
        Particle& record = ForceRecordAt(records, stride, i);
        const float t = ForceClampUnit(record.age * record.invLifetime);
        // The linear part shifts the position alone and leaves no trace in the velocity; the other
        // part adds to the velocity and so builds up from step to step. Both use one random value
        // for the whole system.
        const float a = dt * EvaluateParticleCurve(data.WindLinear, t, instance.windRandom);
        const float b = dt * EvaluateParticleCurve(data.WindExponential, t, instance.windRandom);
        record.position = record.position + wind * a;
        record.velocity = record.velocity + wind * b;
    }
}

void NoiseStep(const ParticleNoiseTable& noise, const ParticleSystemInstance& instance, const ParticleSystemData& data,
               u8* records, u32 stride, float dt)
{
    if ((instance.flags & kParticleNoise) == 0)
        return;
    const float* table = GetParticleRandomTable();
    const float e = data.NoiseParam.x * instance.totalTime;
    const float f = e - std::floor(e);
    const float u = 3.0f * f * f - 2.0f * f * f * f;
    // Time is the second noise axis: hT selects the time cell, f is the place within it and u the
    // smoothed blend toward the next cell.
    const s32 hT = (std::fabs(e) < 2.0e9f ? s32(e) : 0) + 65;
    const float fn = data.NoiseForce * dt;
    const float fa = data.NoiseAccel * dt;
    const float fr = data.NoiseRotation * dt;
    const vec3& res = data.NoiseResolution;
    for (u32 i = 0; i < instance.count; ++i)
    {
        Particle& record = ForceRecordAt(records, stride, i);
        const u32 k = record.randomKey & 127u;
        const float x =
            record.position.x * res.x + instance.emitterPosition.x + table[k + 3] * data.NoiseParam.y * res.x;
        const float y = record.position.y * res.y + instance.emitterPosition.y;
        const float z =
            record.position.z * res.z + instance.emitterPosition.z + table[k + 6] * data.NoiseParam.z * res.z;
        const float r =
            EvaluateParticleCurve(data.NoiseMagnitude, ForceClampUnit(record.age * record.invLifetime), table[k + 3]);
        // Different offsets make the three axes read different columns of the table, so equal
        // coordinates do not give equal slopes.
        const float dx = NoiseDerivative(noise, x, 19, hT, f, u);
        const float dy = NoiseDerivative(noise, y, 41, hT, f, u);
        const float dz = NoiseDerivative(noise, z, -19, hT, f, u);
        // Each component is the difference of two slopes, and the three always sum to zero before
        // the gains. Slopes of 3, 1 and 1 give 0, -2 and 2.
        const float c1 = 5000.0f * (dy - dz);
        const float c2 = 5000.0f * (dz - dx);
        const float c3 = 5000.0f * (dx - dy);
        const vec3 force{r * data.NoiseGain.x * c1, r * data.NoiseGain.y * c2, r * data.NoiseGain.z * c3};
        // The spin is the squared strength of the field: all three components squared.
        const float spin = c1 * c1 + c2 * c2 + c3 * c3;
        record.position = record.position + force * fn;
        record.velocity = record.velocity + force * fa;
        record.rotation = record.rotation + fr * r * spin;
    }
}
