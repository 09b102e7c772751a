/*
 * Emits a batch of new particles into an instance's record array, spread over the time and the
 * emitter movement of one update. SpawnParticles evaluates the curves the batch shares, then for
 * each record lets EmitterShape pick a birth point and normal and InitParticle derive lifetime,
 * size and velocity from them. All three draw from one random cursor, so the order of draws is
 * part of the result. The emitter's last steps are saved on the instance at the end, and the next
 * batch continues its motion from them.
 */
#include "core/HermitePath.h"
#include "effects/particles/ParticleSystemInstance.h"

#include <cmath>

namespace
{
constexpr float kSpawnTwoPi = 6.2831855f;

vec3 MulComponents(const vec3& a, const vec3& b)
{
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}

// Normalised, or (0, 0, -1) for a vector shorter than 0.00001.
vec3 NormalizedOrDown(const vec3& v)
{
    const float length = v.Length();
    // InitParticle's blend of normal and axis can cancel to nothing when they are opposed, which
    // leaves no direction to normalise. The negated test also sends a NaN length to the fallback.
    if (!(length >= 0.00001f))
        return {0.0f, 0.0f, -1.0f};
    return v / length;
}

// Adds a point of the spherical shell between the inner radius H and the outer radius L.
void SphereShell(const vec3& shapeSize, ParticleRandomCursor& cursor, vec3& position, vec3& normal)
{
    const float r0 = cursor.Next();
    // The square root moves points outward. With radii 2 and 10, a draw of 0.25 gives about 2 +
    // 0.5008 * 8 = 6.01.
    const float radius = shapeSize.z + std::sqrt(0.999f * r0 + 0.001f) * (shapeSize.x - shapeSize.z);
    const float rPhi = cursor.Next();
    const float rZ = cursor.Next();
    // An evenly drawn height spreads points evenly over the sphere, where an evenly drawn polar
    // angle would crowd the poles.
    const float c = 2.0f * rZ - 1.0f;
    const float s = std::sqrt(1.0f - c * c);
    const vec3 v{s * std::cos(kSpawnTwoPi * rPhi), s * std::sin(kSpawnTwoPi * rPhi), c};
    // Added, not assigned, so a path point already in position becomes the centre of the shell.
    position = position + v * radius;
    normal = v;
}

// A cubic Hermite segment from p1 at s = 0 to p2 at s = 1, with tangents t1 and t2. At s = 0.5 the
// points weigh 0.5 each and the tangents 0.125 and -0.125.
struct SmoothPath
{
    vec3 p1, p2, t1, t2;

    vec3 At(float s) const
    {
        const float s2 = s * s;
        const float s3 = s2 * s;
        return p1 * (2.0f * s3 - 3.0f * s2 + 1.0f) + t1 * (s3 - 2.0f * s2 + s) + t2 * (s3 - s2) +
               p2 * (3.0f * s2 - 2.0f * s3);
    }
};

// Builds the origin's path over this update from four points: one step before the previous origin,
// the previous origin, the current one and a guessed next one. The tangents take the
// Kochanek-Bartels form with tension, continuity and bias in x, y and z of SmoothTCBX.
SmoothPath BuildSmoothPath(const ParticleSystemInstance& instance, const ParticleSystemData& data)
{
    vec3 a = instance.prevEmitterPosition + instance.prevEmitterStep;
    vec3 b = instance.emitterPosition - instance.prevEmitterPosition;
    const float la = vec3::Normalize(a);
    const float lb = vec3::Normalize(b);
    const vec3 dO = instance.origin - instance.prevOrigin;
    vec3 ext = dO;
    if ((la < lb ? la : lb) > 0.00001f)
        ext = quat::Rotate(quat::FromTwoVectors(a, b, vec3{0.0f, 1.0f, 0.0f}), dO);
    const vec4& tcb = data.SmoothTCBX;
    const vec3 p0 = instance.prevOrigin - instance.prevOriginStep;
    const vec3 p1 = instance.prevOrigin;
    const vec3 p2 = instance.origin;
    // The guess blends two steps: w = 0 continues straight by dO, w = 1 uses ext.
    const vec3 p3 = instance.origin + dO * (1.0f - tcb.w) + ext * tcb.w;
    const float m = (1.0f - tcb.x) / 2.0f;
    const float cont = tcb.y;
    const float bias = tcb.z;
    SmoothPath path;
    path.p1 = p1;
    path.p2 = p2;
    // With tension, continuity and bias 0 the tangents are (p2 - p0) / 2 and (p3 - p1) / 2, as in
    // a Catmull-Rom curve. Tension 1 makes both zero, and the path is then a straight line.
    path.t1 = ((p2 - p1) * ((1.0f - cont) * (1.0f - bias)) + (p1 - p0) * ((1.0f + bias) * (1.0f + cont))) * m;
    path.t2 = ((p3 - p2) * ((1.0f - bias) * (1.0f + cont)) + (p2 - p1) * ((1.0f - cont) * (1.0f + bias))) * m;
    return path;
}
} // namespace

// Sets up the record at its given age; position and key are left to the caller. Five cursor draws
// happen in fixed order, for lifetime, speed, start rotation and two for direction, so moving one
// changes the values after it.
void InitParticle(const ParticleSystemData& data, Particle& record, const vec3& axis, const vec3& normal, float age,
                  float tN, u32 key, ParticleRandomCursor& cursor)
{
    const float* table = GetParticleRandomTable();
    // The low seven bits of the key choose a start in the random table. The key stays on the
    // record, so the same values can be looked up again later.
    const u32 k = key & 127u;
    const float rL = cursor.Next();
    float lifetime = EvaluateParticleCurveClamped(data.ParticleLifetime, tN, 2.0f * rL - 1.0f);
    const float rS = cursor.Next();
    const float speed = EvaluateParticleCurveClamped(data.InitialSpeed, tN, 2.0f * rS - 1.0f);
    // A particle already older than its drawn lifetime gets its age as lifetime, which keeps s
    // from passing 1: lifetime 0.5 at age 0.8 becomes 0.8.
    lifetime = lifetime > age ? lifetime : age;
    record.age = age;
    record.invLifetime = 1.0f / lifetime;
    const float s = age / lifetime;
    const float rR = cursor.Next();
    // Spin gathered over the age plus a start angle: InitRotation x = 90 and y = 30 with a draw of
    // 0.75 start at 105.
    record.rotation = EvaluateParticleCurveClamped(data.RotationSpeed, s, table[k + 3]) * age + data.InitRotation.x +
                      (2.0f * rR - 1.0f) * data.InitRotation.y;
    record.size = EvaluateParticleCurveClamped(data.ScaleX, s, table[k + 4]);
    record.aspect = EvaluateParticleCurveClamped(data.ScaleY, s, table[k + 5]);
    const float w = data.UseEmitterNormal;
    // Weight 0 follows the emitter's axis, weight 1 the normal of the shape.
    const vec3 dir = NormalizedOrDown(normal * w + axis * (1.0f - w));
    const float rA = cursor.Next();
    const float phi = rA * 6.2831854820251465f;
    const float rC = cursor.Next();
    // Drawing the cosine evenly spreads directions evenly over the cone. Cosines 1 and 0.5 with a
    // draw of 0.5 give c = 0.75 and a sine of about 0.66. The direction is built around +z and
    // then turned onto dir.
    const float c = data.coneCos0 + rC * (data.coneCos1 - data.coneCos0);
    const float sine = std::sqrt(1.0f - c * c);
    const vec3 local{sine * std::cos(phi), sine * std::sin(phi), c};
    const quat turn = quat::FromTwoVectors(vec3{0.0f, 0.0f, 1.0f}, dir, vec3{-1.0f, 0.0f, 0.0f});
    record.velocity = quat::Rotate(turn, local) * speed;
}

void EmitterShape(const ParticleSystemData& data, u32 key, vec3& position, ParticleSystemInstance& instance, float age,
                  const vec3& shapeSize, float batchFraction, const quat& q, ParticleRandomCursor& cursor, vec3& normal)
{
    const float* table = GetParticleRandomTable();
    const u32 k = key & 127u;
    switch (instance.emitterType)
    {
    case kEMITTER_Box:
        position.x = cursor.Range(-1.0f, 1.0f) * shapeSize.x;
        position.y = cursor.Range(-1.0f, 1.0f) * shapeSize.y;
        position.z = cursor.Range(-1.0f, 1.0f) * shapeSize.z;
        // Ribbon records must follow each other along the box, so z comes from the place in the
        // batch: fractions 0, 0.5 and 1 give -z, 0 and +z. The z draw above is still consumed,
        // which keeps the cursor in step with the other case.
        if ((instance.flags & kParticleRibbon) != 0)
            position.z = (2.0f * batchFraction - 1.0f) * shapeSize.z;
        break;
    case kEMITTER_Sphere:
        SphereShell(shapeSize, cursor, position, normal);
        break;
    case kEMITTER_Spline:
        if (HasParticleSplinePoints(instance))
        {
            // A point of the path in the emitter's frame, so the final turn by q puts it back.
            const vec3 onPath = HermitePath::PointAtDistance(cursor.Range(0.0f, instance.splineLength), *instance.spline);
            position = quat::InverseRotate(q, onPath - instance.emitterPosition);
        }
        else if ((instance.flags & kParticleGoalSpline) != 0)
        {
            // A burst spreads its batch along the goal path by place in the batch instead of by
            // time.
            float u = data.DurationType == kDURATION_Burst ? batchFraction : instance.emitterTime + age;
            u = u > 0.0f ? (u < 1.0f ? u : 1.0f) : 0.0f;
            float s = EvaluateParticleCurveClamped(data.GoalSplineT, u, table[k]);
            // The curve's random variance can push s outside 0 to 1, so it needs its own clamp.
            s = s > 0.0f ? (s < 1.0f ? s : 1.0f) : 0.0f;
            position = {EvaluateParticleCurveClamped(data.GoalSplineX, s, table[k + 1]),
                        EvaluateParticleCurveClamped(data.GoalSplineY, s, table[k + 2]),
                        EvaluateParticleCurveClamped(data.GoalSplineZ, s, table[k + 3])};
        }
        // Runs in all cases: around the path point, around the goal point, or around the emitter
        // when neither applies.
        SphereShell(shapeSize, cursor, position, normal);
        break;
    case kEMITTER_Cylinder:
    {
        const float phi = cursor.Range(0.0f, kSpawnTwoPi);
        const float h = cursor.Range(0.0f, 1.0f) * shapeSize.y;
        const float r = cursor.Range(0.001f, 1.0f);
        // With inner radius 0 the square root spreads points evenly over the disc: r = 0.25 and
        // outer radius 4 give 2.
        const float radius = shapeSize.z + std::sqrt(r) * (shapeSize.x - shapeSize.z);
        position = {radius * std::cos(phi), radius * std::sin(phi), h};
        normal = {std::cos(phi), std::sin(phi), h};
        break;
    }
    case kEMITTER_Skydome:
    {
        const float u = cursor.Range(0.01f, 1.0f);
        // Squaring u gathers particles near the full radius: skydomeRadius 1000, x = 200 and u =
        // 0.5 give 950.
        const float radius = instance.skydomeRadius - shapeSize.x * u * u;
        const float phi = cursor.Next() * kSpawnTwoPi;
        // Here y and z bound a cosine and are not lengths; outside -1 to 1 the square root below
        // would yield NaN.
        const float c = cursor.Range(shapeSize.y, shapeSize.z);
        const float s = std::sqrt(1.0f - c * c);
        const vec3 v{s * std::cos(phi), s * std::sin(phi), c};
        position = v * radius;
        normal = -v;
        break;
    }
    case kEMITTER_Skeleton:
        SkeletonPoint(instance, cursor, position, normal); // the emitter itself without a pose
        break;
    case kEMITTER_Ragdoll:
        RagdollPoint(instance, cursor, position, normal); // likewise without capsules or a pose
        break;
    default:
        // Point and Weather emitters.
        break;
    }
    position = quat::Rotate(q, position);
    normal = quat::Rotate(q, normal);
}

void SpawnParticles(ParticleSystemInstance& instance, const ParticleSystemData& data, u32 n, float emissionTime,
                    ParticleRandomCursor& cursor)
{
    if (n == 0 || (!instance.particles48 && !instance.particles64))
        return;
    // Compared before subtracting, as a negative difference would wrap to a huge unsigned room.
    const u32 room = instance.capacity > instance.count ? u32(instance.capacity - instance.count) : 0u;
    n = n < room ? n : room; // never past the array, whatever the caller asked
    if (n == 0)
        return;
    const u32 first = instance.count;
    const float inv = 1.0f / float(n);
    const float span = float(n > 1 ? n - 1 : 1);
    const float step = inv * emissionTime;
    const vec3 d = instance.emitterPosition - instance.prevEmitterPosition;
    const vec3 dO = instance.origin - instance.prevOrigin;
    const float keep = 1.0f - data.InheritTransformScale;
    vec3 lastStep = instance.prevEmitterStep;
    // Moves the inherited step from the last batch's value to d: from 2 to 6 with n = 4, the
    // particles inherit 2, 3, 4 and 5, and 6 is saved for the next batch.
    const vec3 ramp = (d - instance.prevEmitterStep) * inv;
    vec3 prevSample = instance.prevEmitterPosition - instance.prevEmitterStep;
    SmoothPath path{};
    if (data.SmoothOrient)
        path = BuildSmoothPath(instance, data);
    const quat q = quat::Multiply(instance.localRotation, instance.rotation);
    const vec3 axis = quat::Rotate(q, vec3{0.0f, 0.0f, 1.0f});
    float tN = instance.emitterTime / instance.ratePeriod;
    // The form of the clamp also turns a NaN from 0 / 0 into 0.
    tN = tN > 0.0f ? (tN < 1.0f ? tN : 1.0f) : 0.0f;
    // Force, drag and shape size are evaluated once, with random values held by the instance, so
    // the whole batch shares them.
    const vec3 force{EvaluateParticleCurve(data.GlobalForceX, tN, instance.forceRandom.x),
                     EvaluateParticleCurve(data.GlobalForceY, tN, instance.forceRandom.y),
                     EvaluateParticleCurve(data.GlobalForceZ, tN, instance.forceRandom.z)};
    const vec3 drag{EvaluateParticleCurve(data.GlobalDragX, tN, instance.dragRandom.x),
                    EvaluateParticleCurve(data.GlobalDragY, tN, instance.dragRandom.y),
                    EvaluateParticleCurve(data.GlobalDragZ, tN, instance.dragRandom.z)};
    const vec3 shapeSize{
        EvaluateParticleCurve(data.EmitterLength, tN, instance.shapeRandom.x) * instance.emitterScale.x,
        EvaluateParticleCurve(data.EmitterWidth, tN, instance.shapeRandom.y) * instance.emitterScale.y,
        EvaluateParticleCurve(data.EmitterHeight, tN, instance.shapeRandom.z) * instance.emitterScale.z};
    for (u32 k = 1; k <= n; ++k)
    {
        const u32 index = first + k - 1;
        // A ribbon record contains a plain particle, so both layouts run through the same code
        // from here.
        Particle& record = instance.particles64 ? instance.particles64[index].p : instance.particles48[index];
        ++instance.count;
        const u32 key = StepParticleGenerator(instance);
        record.randomKey = key;
        // Oldest first: emissionTime 0.1 and n = 4 give ages 0.075, 0.05, 0.025 and, up to
        // rounding, 0.
        const float age = emissionTime - float(k) * step;
        vec3 position{0.0f, 0.0f, 0.0f};
        vec3 normal = axis;
        const float batchFraction = float(k - 1) / span;
        // Must precede InitParticle, which aims the velocity by the normal set here.
        EmitterShape(data, key, position, instance, age, shapeSize, batchFraction, q, cursor, normal);
        InitParticle(data, record, axis, normal, age, tN, key, cursor);
        // One step over the whole age: velocity 10, drag 0.5, force -9.8 and age 0.1 give 10 - 0.5
        // - 0.98 = 8.52. Inherited velocity is added afterwards and so is not dragged here.
        record.velocity.x = record.velocity.x - record.velocity.x * drag.x * age + age * force.x;
        record.velocity.y = record.velocity.y - record.velocity.y * drag.y * age + age * force.y;
        record.velocity.z = record.velocity.z - record.velocity.z * drag.z * age + age * force.z;
        vec3 offset;
        if (data.SmoothOrient)
        {
            const float s = float(k) * inv;
            const vec3 p = path.At(s);
            const quat r = quat::Slerp(instance.prevRotation, instance.rotation, s);
            const vec3 sample = p + quat::Rotate(r, instance.localOffset);
            lastStep = sample - prevSample;
            record.velocity = record.velocity + MulComponents(lastStep, data.InheritVelocity);
            prevSample = sample;
            offset = sample - instance.emitterPosition;
        }
        else
        {
            record.velocity = record.velocity + MulComponents(lastStep, data.InheritVelocity);
            lastStep = lastStep + ramp;
            // Places births back along the emitter's move: with keep 1 and n = 4 the first lies
            // 0.75 d behind and the last at the emitter. InheritTransformScale 1 makes keep 0, so
            // all start from the current position.
            offset = d * (keep * (float(k) * inv - 1.0f));
        }
        record.position = position + offset + record.velocity * age;
        // Half the larger side pads the bounds, with absolute values in case a size is negative:
        // size 2 and aspect 3 pad by 3.
        const float a = std::fabs(record.size * record.aspect);
        const float b = std::fabs(record.size);
        Box3::ExpandByPoint(instance.bounds, record.position, 0.5f * (a > b ? a : b));
    }
    // Saved after the loop because BuildSmoothPath and the ramp read the old values. A call that
    // emits nothing leaves them as they were.
    instance.prevEmitterStep = lastStep;
    instance.prevOriginStep = dO;
    if (instance.particles64)
    {
        const vec3 up{0.0f, 1.0f, 0.0f};
        const vec3 a = quat::Rotate(q, up);
        const vec3 b = quat::Rotate(quat::Multiply(instance.localRotation, instance.prevRotation), up);
        const float m = float(instance.count - first);
        for (u32 i = 0; i < n; ++i)
        {
            vec3 blended = a;
            if (data.SmoothOrient)
            {
                // Turns the ribbon's axis from the previous rotation towards the current one: four
                // records get 0, 0.25, 0.5 and 0.75 of a. A blend of two unit vectors is shorter
                // than one, hence the normalising.
                const float f = float(i) / m;
                blended = a * f + b * (1.0f - f);
                vec3::Normalize(blended);
            }
            instance.particles64[first + i].axis = blended;
        }
    }
}
