/*
 * Stores the constraint and collider records and relaxes the particles against them. The Add
 * methods convert their input once and append a record; SatisfyConstraints then refreshes the
 * model-space targets, gathers nearby spheres and capsules on the stack, tautens the chains once
 * and runs the passes. Stages write straight into current, so each sees what the one before it
 * moved, and their order shapes the result. The previous positions are only read, so a correction
 * also changes the velocity implied by the two. Chains are read from the packed buffer: an added
 * chain has no effect until PackChains has run.
 */
#include "anim/verlet/Verlet.h"

#include "anim/verlet/VerletMath.h"

#include "anim/pose/Pose.h"
#include "core/Memory.h"

#include <cmath>
#include <cstring>

namespace
{

u32 Bits(float f)
{
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

float FromBits(u32 u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// The chain stage's 1/sqrt: the bit estimate and two Newton steps.
float LinkInverseLength(float x)
{
    // There is no guard for x = 0: the result is then huge but finite, so two coincident chain
    // particles, whose difference is zero, get a zero correction instead of a NaN.
    float y = FromBits(0x5f375a86u - (Bits(x) >> 1));
    y = y * (1.5f - 0.5f * x * y * y);
    y = y * (1.5f - 0.5f * x * y * y);
    return y;
}

// The stick and range stages' sqrt; lengths with a square below 0.00001 count as 0.
float LinkLength(float x)
{
    // Written as a negated comparison so that a NaN also counts as 0; callers skip a link whose
    // length is 0, which keeps them from dividing by it.
    if (!(x >= 0.00001f))
        return 0.0f;
    // Halving the bits halves the exponent, and the constant restores its bias. For x = 2 the
    // estimate is 1.5, and the two averaging steps give 1.41667 and then 1.41422.
    float y = FromBits((Bits(x) >> 1) + 0x1fc00000u);
    y = 0.5f * (y + x / y);
    y = 0.5f * (y + x / y);
    return y;
}

vec4 Translation(const mat4& m)
{
    return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
}

// Pushes p out of a sphere of radius r around c. A particle exactly at the centre has no
// direction to leave by and goes straight up, instead of dividing by a zero length.
void PushOut(vec4& p, const vec4& c, float r)
{
    const vec4 d = p - c;
    const float lengthSq = VerletMath::Dot3(d, d);
    if (!(lengthSq < r * r))
        return;
    if (lengthSq <= 0.0f)
    {
        p = c + vec4(0.0f, r, 0.0f, d.w);
        return;
    }
    p = c + d * (r / std::sqrt(lengthSq));
}

// Blends each particle towards its target; weight 1 lands on it. The stage runs twice per pass, so
// weight 0.25 leaves 0.75 * 0.75 = 0.5625 of the gap if nothing else moves the particle. Of
// several pins on one particle the later record acts on the result of the earlier. A negative
// index turns into a large unsigned one and is skipped.
void SolvePins(const Array<VerletFixedConstraint>& pins, vec4* current, u32 n)
{
    for (const VerletFixedConstraint& c : pins)
        if (u32(c.particle) < n)
            current[c.particle] = c.target * c.weight + current[c.particle] * c.oneMinusWeight;
}

// One-sided: a particle in front of the plane is left alone, one behind it is moved out along the
// normal. Depth and push both scale with the normal, so it has to be of unit length. Particle 0 is
// included here, unlike in the sphere and capsule stages.
void SolvePlaneCollider(const VerletPlaneCollider& plane, vec4* current, const vec4* previous, u32 n,
                        float inverseIterations)
{
    const vec4& point = plane.worldPoint;
    const vec4& normal = plane.worldNormal;
    if (plane.friction == 0)
    {
        for (u32 i = 0; i < n; ++i)
        {
            const float depth = -VerletMath::Dot3(current[i] - point, normal);
            if (depth > 0.0f)
                current[i] = current[i] + VerletMath::Xyz(normal) * depth;
        }
        return;
    }
    __builtin_prefetch(previous);
    __builtin_prefetch(reinterpret_cast<const u8*>(previous) + 64);
    for (u32 i = 0; i < n; ++i)
    {
        float depth = -VerletMath::Dot3(current[i] - point, normal);
        depth = depth > 0.0f ? depth : 0.0f;
        vec4 q = current[i] + VerletMath::Xyz(normal) * depth;
        if (depth > 0.0f)
        {
            const vec4 delta = q - previous[i];
            // Friction takes back part of the step since previous. A particle that moved 0.005
            // (square 0.000025) loses 90% of it in each pass and almost sticks. One that moved
            // 0.01 loses 0.2 / iterations, which is 4% per pass with 5 passes, so the total drag
            // stays near 0.2 for any pass count.
            const float f = VerletMath::Dot3(delta, delta) <= 0.00005625f ? 0.9f : 0.2f * inverseIterations;
            q = q - VerletMath::Xyz(delta) * f;
        }
        current[i] = q;
    }
}
} // namespace

void Verlet::AddSphereCollider(const vec3& centre, float radius, s32 slot)
{
    VerletSphereCollider c;
    c.centre = centre;
    // The margin is added when the record is made, so a later change of collisionMargin does not
    // reach colliders already stored. A radius of 0.005 with no margin becomes 0.01.
    const float r = collisionMargin + radius;
    c.radius = r > 0.01f ? r : 0.01f;
    c.slot = slot;
    sphereColliders.Add(c);
}

void Verlet::AddCapsuleCollider(const vec3& a, const vec3& b, float radius, s32 slot)
{
    VerletCapsuleCollider c;
    c.a = a;
    c.b = b;
    c.slot = slot;
    const float r = collisionMargin + radius;
    c.radius = r > 0.01f ? r : 0.01f;
    c.length = vec3::Distance(a, b);
    // Zero for a capsule whose ends coincide, instead of a division by zero.
    c.inverseLengthSq = c.length > 0.0f ? 1.0f / (c.length * c.length) : 0.0f;
    capsuleColliders.Add(c);
}

void Verlet::AddPlaneCollider(const vec3& normal, float distance, s32 slot)
{
    VerletPlaneCollider c;
    c.normal = normal;
    const float d = collisionMargin + distance;
    // The plane is never stored behind its slot's origin: a distance of -0.2 with no margin
    // becomes 0.
    c.distance = d > 0.0f ? d : 0.0f;
    c.slot = slot;
    c.friction = 0;
    planeColliders.Add(c);
}

void Verlet::SetGroundPlane(const vec3& normal, float distance)
{
    groundCount = 1;
    const float margin = collisionMargin + 0.01f;
    ground = VerletPlaneCollider();
    ground.normal = normal;
    ground.distance = distance + (margin > 0.01f ? margin : 0.01f);
    ground.slot = 0;
    ground.friction = 1;
    // UpdateTargets does not refresh the ground, so its model-space point and normal are set here
    // and stay until the next call. The slot plays no part.
    ground.worldPoint = vec4(normal * ground.distance, 0.0f);
    ground.worldNormal = vec4(normal, 0.0f);
}

// minLengths and maxLengths must hold count - 1 entries, one per link. Without particles or memory
// no chain is added.
void Verlet::AddChain(s32 first, s32 count, const float* minLengths, const float* maxLengths, float angleDegrees,
                      float tautStrength, float split, float totalLength, float tautRatio)
{
    if (count <= 0)
        return;
    // Two vec4 of header, count - 1 links and two zero vec4 make count + 3: a chain of 4 particles
    // takes 7 * 16 = 112 bytes. The walks over the packed buffer use the same formula to find the
    // next chain, so the two must change together.
    const u32 bytes = (u32(count) + 3) * sizeof(vec4);
    vec4* buffer = static_cast<vec4*>(Memory::AllocAligned(bytes, 16, MemoryTag::VerletSim));
    if (!buffer)
        return;
    std::memset(static_cast<void*>(buffer), 0, bytes);
    VerletChainHeader* header = reinterpret_cast<VerletChainHeader*>(buffer);
    header->first = first;
    header->count = count;
    header->totalLength = totalLength > 0.0f ? totalLength : 0.0f;
    header->tautRatio = tautRatio;
    header->tautStrength = tautStrength;
    header->cosAngle = std::cos(angleDegrees * 0.017453292f);
    header->split = split;
    header->splitMinusOne = split - 1.0f;
    VerletChainLink* links = reinterpret_cast<VerletChainLink*>(buffer + 2);
    // Each length is stored twice: the first pair is what the solver reads, the second is the
    // unscaled base for ScaleChainLengths.
    for (s32 k = 0; k + 1 < count; ++k)
        links[k] = {minLengths[k], maxLengths[k], minLengths[k], maxLengths[k]};
    chains.Add(buffer);
}

// Takes the axis from the rest link between particles 0 and 1, so the rest positions must be in
// place before the call. The axis stays fixed in model space; it does not turn with the root
// frame.
void Verlet::AddConeLimit(float angleDegrees, float value)
{
    if (particleCount < 2 || !particleBlock)
        return;
    const vec4 e = restPositions[1] - restPositions[0];
    const float length = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z + e.w * e.w);
    VerletConeLimit c;
    c.axis = length > 0.0f ? e * (1.0f / length) : vec4();
    c.cosLimit = std::cos(angleDegrees * 0.017453292f);
    // Must follow the normalisation, which writes the fourth lane too.
    c.axis.w = c.cosLimit;
    c.particle = 0;
    c.value = value;
    coneLimits.Add(c);
}

void Verlet::AddRestPosConstraint(const vec3& offset, s32 particle, float weight)
{
    if (u32(particle) >= particleCount || !particleBlock)
        return;
    const vec3 local = offset + restPositions[particle].xyz() - restPositions[0].xyz();
    VerletFixedConstraint c;
    // Rotated but not translated, because local is already a difference from particle 0.
    // UpdateTargets later applies the root matrix with its translation, so the target keeps its
    // rest offset from the root as the root moves.
    c.offset = VerletMath::Apply(local, inverseConstruction, false);
    c.weight = weight;
    c.oneMinusWeight = 1.0f - weight;
    c.particle = particle;
    c.slot = VerletRecords::kRootSlot;
    fixedConstraints.Add(c);
}

void Verlet::AddDistanceConstraint(const vec3& offset, s32 particle, float maxDistance, float extra)
{
    if (u32(particle) >= particleCount || !particleBlock)
        return;
    const vec3 local = offset + restPositions[particle].xyz() - restPositions[0].xyz();
    VerletDistanceConstraint c;
    // Same conversion as in AddRestPosConstraint, but the point becomes the centre of a sphere
    // that the particle may not leave, rather than a target that it is pulled to.
    c.offset = VerletMath::Apply(local, inverseConstruction, false).xyz();
    c.particle = particle;
    c.maxDistance = maxDistance;
    c.extra = extra;
    distanceConstraints.Add(c);
}

// The offset is taken as already in the slot's frame, with no conversion from rest positions. The
// particle index is not checked here; SolvePins skips one that is out of range.
void Verlet::AddFixedConstraint(const vec4& offset, float weight, s32 particle, s32 slot)
{
    VerletFixedConstraint c;
    c.offset = vec4(offset.xyz(), 0.0f);
    c.weight = weight;
    c.oneMinusWeight = 1.0f - weight;
    c.particle = particle;
    c.slot = slot;
    fixedConstraints.Add(c);
}

// Writes only to the packed copy, so PackChains has to come first.
void Verlet::ScaleChainLengths(Pose& pose, u32 jointLimit, const u8* chainJoints, u32 chainJointCount)
{
    if (!packedChains)
        return;
    const u8* cursor = reinterpret_cast<const u8*>(packedChains);
    const u8* end = cursor + packedChainsSize;
    while (cursor < end)
    {
        const VerletChainHeader* header = reinterpret_cast<const VerletChainHeader*>(cursor);
        VerletChainLink* links = reinterpret_cast<VerletChainLink*>(const_cast<u8*>(cursor) + 2 * sizeof(vec4));
        for (s32 k = 0; k + 1 < header->count; ++k)
        {
            const u32 particle = u32(header->first + k);
            // A skipped link keeps the lengths it already has.
            if (particle >= chainJointCount)
                continue;
            const u32 joint = chainJoints[particle];
            if (joint > jointLimit || s32(joint) >= pose.GetJointCount())
                continue;
            const vec4& scale = pose.UpdateLocalTransform(joint).scale;
            // The smallest axis decides: a scale of (1, 0.8, 1.2) gives 0.8 and turns a base
            // length of 0.5 into 0.4. Starting from the base lengths keeps repeated calls from
            // multiplying up.
            float s = scale.x < scale.y ? scale.x : scale.y;
            s = s < scale.z ? s : scale.z;
            links[k].minLength = s * links[k].baseMinLength;
            links[k].maxLength = s * links[k].baseMaxLength;
        }
        cursor += (u32(header->count) + 3) * sizeof(vec4);
    }
}

// Runs once per step, before the passes, since the slot matrices do not change between them.
// Spheres and capsules are transformed in their Prepare methods instead.
void Verlet::UpdateTargets()
{
    for (VerletFixedConstraint& c : fixedConstraints)
    {
        const mat4& m = GetSlotMatrix(c.slot);
        c.target = VerletMath::Apply(c.offset.xyz(), m, true);
    }
    // World pins are in model space already; copying the point lets SolvePins serve both kinds of
    // record.
    for (VerletWorldPin& pin : worldPins)
        pin.target = pin.offset;
    for (VerletPlaneCollider& c : planeColliders)
    {
        const mat4& m = GetSlotMatrix(c.slot);
        // A direction, so the slot's translation is left out; it enters only through the point
        // below.
        c.worldNormal = VerletMath::Apply(c.normal, m, false);
        c.worldPoint = c.worldNormal * c.distance + Translation(m);
    }
    for (VerletPlaneConstraint& c : planeConstraints)
    {
        const mat4& m = GetSlotMatrix(c.slot);
        c.worldNormal = VerletMath::Apply(c.plane.xyz(), m, false);
        c.worldPoint = c.worldNormal * c.plane.w + Translation(m);
    }
}

// Fills two vec4 per kept sphere, centre and radius, packed without gaps; working needs room for
// two per collider. Returns the number kept.
u32 Verlet::PrepareSpheres(vec4* working) const
{
    u32 kept = 0;
    for (const VerletSphereCollider& c : sphereColliders)
    {
        const vec4 centre = VerletMath::Apply(c.centre, GetSlotMatrix(c.slot), true);
        bool touches = true;
        // Keeps a sphere that reaches into the particle box grown by its radius. With boxMax.x = 1
        // and radius 0.5, a centre at x = 1.4 is kept and one at 1.6 dropped. The box must be
        // current when the passes are prepared, as a dropped collider is missing from the whole
        // step.
        for (int axis = 0; axis < 3; ++axis)
            touches = touches && centre[axis] > boxMin[axis] - c.radius && centre[axis] < boxMax[axis] + c.radius;
        if (!touches)
            continue;
        working[2 * kept] = centre;
        working[2 * kept + 1] = vec4(c.radius, c.radius, c.radius, c.radius);
        ++kept;
    }
    return kept;
}

// Fills four vec4 per kept capsule: both ends, their difference and the radius. The test uses the
// box around the segment, so a slanted capsule may be kept without touching; that costs time but
// does not change the result.
u32 Verlet::PrepareCapsules(vec4* working) const
{
    u32 kept = 0;
    for (const VerletCapsuleCollider& c : capsuleColliders)
    {
        const mat4& m = GetSlotMatrix(c.slot);
        const vec4 a = VerletMath::Apply(c.a, m, true);
        const vec4 b = VerletMath::Apply(c.b, m, true);
        bool touches = true;
        for (int axis = 0; axis < 3; ++axis)
        {
            const float hi = a[axis] > b[axis] ? a[axis] : b[axis];
            const float lo = a[axis] < b[axis] ? a[axis] : b[axis];
            touches = touches && hi > boxMin[axis] - c.radius && lo < boxMax[axis] + c.radius;
        }
        if (!touches)
            continue;
        working[4 * kept] = a;
        working[4 * kept + 1] = b;
        working[4 * kept + 2] = b - a;
        working[4 * kept + 3] = vec4(c.radius, c.radius, c.radius, c.radius);
        ++kept;
    }
    return kept;
}

// Pulls the inner particles of a nearly stretched chain towards the line between its ends. The
// ends themselves do not move.
void Verlet::TautenChains()
{
    const u8* cursor = reinterpret_cast<const u8*>(packedChains);
    const u8* end = cursor + packedChainsSize;
    while (cursor < end)
    {
        const VerletChainHeader* h = reinterpret_cast<const VerletChainHeader*>(cursor);
        // Advanced before the checks, so that a skipped chain cannot stall the loop.
        cursor += (u32(h->count) + 3) * sizeof(vec4);
        if (h->totalLength == 0.0f || h->tautRatio == 0.0f || h->count < 2 || u32(h->first + h->count) > particleCount)
            continue;
        const vec4& first = current[h->first];
        const vec4 span = current[h->first + h->count - 1] - first;
        const float distance = std::sqrt(VerletMath::Dot3(span, span));
        const float x = distance - linkLengthScale * h->totalLength * h->tautRatio;
        if (!(x > 0.0f) || !(distance > 0.0f))
            continue;
        // Grows from 0 at the taut ratio to 1 at full length. With length 10, ratio 0.9 and scale
        // 1, a distance of 9.5 gives 0.5 / 1 = 0.5, and 10 or more gives 1.
        float r = x / ((1.0f - h->tautRatio) * linkLengthScale * h->totalLength);
        r = r < 1.0f ? r : 1.0f;
        const vec4 u = VerletMath::Xyz(span) * (1.0f / distance);
        float sign = 1.0f;
        for (s32 j = h->first + 1; j < h->first + h->count - 1; ++j)
        {
            vec4& p = current[j];
            const vec4 q = first + u * VerletMath::Dot3(p - first, u);
            // Neighbours get 1.03 and 0.97 of the pull in turn, so at full strength a particle
            // ends 3% beyond the line or short of it.
            p = p + VerletMath::Xyz(q - p) * (h->tautStrength * r * (1.0f + sign * 0.03f));
            sign = -sign;
        }
    }
}

// Walks each chain from its first link to its last, and each link starts from the end that the
// link before it has just moved.
void Verlet::SolveChains()
{
    const u8* cursor = reinterpret_cast<const u8*>(packedChains);
    const u8* end = cursor + packedChainsSize;
    __builtin_prefetch(cursor);
    while (cursor < end)
    {
        const VerletChainHeader* h = reinterpret_cast<const VerletChainHeader*>(cursor);
        const VerletChainLink* links = reinterpret_cast<const VerletChainLink*>(cursor + 2 * sizeof(vec4));
        cursor += (u32(h->count) + 3) * sizeof(vec4);
        __builtin_prefetch(cursor);
        if (h->first < 0 || u32(h->first + h->count) > particleCount)
            continue;
        const float s = h->split;
        const float s1 = h->splitMinusOne;
        for (s32 k = 0; k + 1 < h->count; ++k)
        {
            vec4& a = current[h->first + k];
            vec4& b = current[h->first + k + 1];
            const vec4 d = b - a;
            const float lengthSq = VerletMath::Dot3(d, d);
            const VerletChainLink& link = links[k];
            float t = 0.0f;
            // A link of length 1.25 with maximum 1 gives t = 0.2. One of length 0.8 with minimum 1
            // gives t = -0.25, and the negative sign pushes the ends apart. Between the limits t
            // stays 0.
            if (lengthSq > link.maxLength * link.maxLength)
                t = 1.0f - link.maxLength * LinkInverseLength(lengthSq);
            else if (lengthSq < link.minLength * link.minLength)
                t = 1.0f - link.minLength * LinkInverseLength(lengthSq);
            if (t == 0.0f)
                continue;
            // The two shares differ by exactly t, so the link lands on its limit whatever the
            // split. Split 0.5 moves both ends equally, 0 moves only b and 1 only a.
            a = a + d * (s * t);
            b = b + d * (s1 * t);
        }
    }
}

void Verlet::SatisfyConstraints()
{
    if (!particleBlock)
        return;
    // Derived again on each call, so changing iterations is enough. With 0 iterations no pass
    // runs, though the chains are still tautened.
    inverseIterations = iterations ? 1.0f / float(iterations) : 0.0f;
    UpdateTargets();

    // Stack memory that lasts until this method returns, taken once outside the pass loop. The
    // extra vec4 keeps the size above zero when there are no colliders.
    vec4* capsules = static_cast<vec4*>(__builtin_alloca((capsuleColliders.Count() * 4 + 1) * sizeof(vec4)));
    vec4* spheres = static_cast<vec4*>(__builtin_alloca((sphereColliders.Count() * 2 + 1) * sizeof(vec4)));
    const u32 capsuleCount = PrepareCapsules(capsules);
    const u32 sphereCount = PrepareSpheres(spheres);

    if (!chains.IsEmpty())
        TautenChains();

    const u32 n = particleCount;
    for (u32 pass = 0; pass < iterations; ++pass)
    {
        SolvePins(fixedConstraints, current, n);
        SolvePins(worldPins, current, n);

        for (u32 s = 0; s < sphereCount; ++s)
            for (u32 i = 1; i < n; ++i)
                PushOut(current[i], spheres[2 * s], spheres[2 * s + 1].x);

        for (u32 c = 0; c < capsuleCount; ++c)
        {
            const vec4& a = capsules[4 * c];
            const vec4& b = capsules[4 * c + 1];
            const vec4& ab = capsules[4 * c + 2];
            const float radius = capsules[4 * c + 3].x;
            const float abSq = VerletMath::Dot3(ab, ab);
            for (u32 i = 1; i < n; ++i)
            {
                const float s = VerletMath::Dot3(ab, current[i] - a);
                // Comparing with abSq puts off the division until the point is known to lie
                // between the ends. A capsule with coincident ends gives s = 0, takes a and acts
                // as a sphere, so abSq = 0 is never a divisor.
                const vec4 closest = s <= 0.0f ? a : (s >= abSq ? b : a + ab * (s / abSq));
                PushOut(current[i], closest, radius);
            }
        }

        for (const VerletPlaneCollider& plane : planeColliders)
            SolvePlaneCollider(plane, current, previous, n, inverseIterations);
        if (groundCount == 1)
            SolvePlaneCollider(ground, current, previous, n, inverseIterations);

        // Colliders may have pushed pinned particles away; pulling them back here lets the links
        // below relax against the pinned positions. Nothing repeats this after the links, so in
        // the last pass those later stages have the final say.
        SolvePins(fixedConstraints, current, n);
        SolvePins(worldPins, current, n);

        if (packedChains)
            SolveChains();

        for (const VerletStickConstraint& c : stickConstraints)
        {
            if (u32(c.a) >= n || u32(c.b) >= n)
                continue;
            const vec4 d = current[c.b] - current[c.a];
            const float length = LinkLength(VerletMath::Dot3(d, d));
            if (length == 0.0f)
                continue; // no direction: nothing to correct
            // Each end takes half the correction. With rest length 1, length 3 and stiffness 0.5
            // each moves 0.5, leaving a length of 2.
            const vec4 move = VerletMath::Xyz(d) * (c.stiffness * (length - c.restLength) / (2.0f * length));
            current[c.a] = current[c.a] + move;
            current[c.b] = current[c.b] - move;
        }

        for (const VerletRangeConstraint& c : rangeConstraints)
        {
            if (u32(c.a) >= n || u32(c.b) >= n)
                continue;
            const vec4 d = current[c.b] - current[c.a];
            const float lengthSq = VerletMath::Dot3(d, d);
            const float length = LinkLength(lengthSq);
            if (length == 0.0f)
                continue;
            float target = length;
            if (lengthSq >= c.maxLength * c.maxLength)
                target = c.maxLength;
            // Tested last, so the minimum wins if the two limits contradict each other. A length
            // between the limits is its own target and gives no move.
            if (lengthSq < c.minLength * c.minLength)
                target = c.minLength;
            const vec4 move = VerletMath::Xyz(d) * (c.hardness * (length - target) / (2.0f * length));
            current[c.a] = current[c.a] + move;
            current[c.b] = current[c.b] - move;
        }

        for (const VerletBendLimit& c : bendLimits)
        {
            // The sign needs its own test: -1 as unsigned plus 2 wraps round to 1 and would pass
            // the range check.
            if (c.first < 0 || u32(c.first) + 2 >= n)
                continue;
            const vec4& pa = current[c.first];
            const vec4& pb = current[c.first + 1];
            vec4& pc = current[c.first + 2];
            const vec4 e1 = pb - pa;
            const vec4 e2 = pc - pb;
            const float l1 = std::sqrt(VerletMath::Dot3(e1, e1));
            const float l2 = std::sqrt(VerletMath::Dot3(e2, e2));
            if (l1 <= 0.0f || l2 <= 0.0f)
                continue; // a collapsed link has no angle
            const float cosine = VerletMath::Dot3(e1, e2) / (l1 * l2);
            if (!(cosine < c.cosLimit))
                continue;
            // Leans the second link towards the first and then restores its length, moving only
            // the third particle. For unit links at 90 degrees with a 60 degree limit and strength
            // 1 this adds half of e1, giving about 63 degrees; later passes close in on the limit.
            const vec4 bent = e2 + e1 * (c.strength * (c.cosLimit - cosine));
            const float lb = std::sqrt(VerletMath::Dot3(bent, bent));
            if (lb > 0.0f)
                pc = pb + bent * (l2 / lb);
        }

        for (const VerletDistanceConstraint& c : distanceConstraints)
        {
            if (u32(c.particle) >= n)
                continue;
            vec4& p = current[c.particle];
            const vec4 d = VerletMath::Apply(c.offset, rootMatrix, true) - p;
            const float lengthSq = VerletMath::Dot3(d, d);
            // Pulls the particle back to the sphere's surface: at distance 5 with maximum 2 it
            // covers 0.6 of the way and stops 2 from the centre. A maximum of 0 holds it on the
            // point.
            if (lengthSq > c.maxDistance * c.maxDistance)
                p = p + d * (1.0f - c.maxDistance / std::sqrt(lengthSq));
        }

        for (const VerletConeLimit& c : coneLimits)
        {
            if (c.particle < 0 || u32(c.particle) + 1 >= n)
                continue;
            const vec4& pi = current[c.particle];
            vec4& pj = current[c.particle + 1];
            const vec4 e = pj - pi;
            const float length = std::sqrt(VerletMath::Dot3(e, e));
            if (length <= 0.0f)
                continue;
            const float k = c.cosLimit - VerletMath::Dot3(e, c.axis) / length;
            if (!(k > 0.0f))
                continue;
            // One pass corrects only part of the angle. A unit link at 60 degrees from the axis
            // with a 30 degree limit has k = 0.866 - 0.5 = 0.366 and turns to 45 degrees, keeping
            // its length.
            const vec4 turned = e + VerletMath::Xyz(c.axis) * k;
            const float lt = std::sqrt(VerletMath::Dot3(turned, turned));
            if (lt > 0.0f)
                pj = pi + turned * (length / lt);
        }

        for (const VerletPlaneConstraint& c : planeConstraints)
        {
            if (u32(c.particle) >= n)
                continue;
            vec4& p = current[c.particle];
            const float distance = VerletMath::Dot3(p - c.worldPoint, c.worldNormal);
            // Acts from both sides, unlike a plane collider: hardness 1 puts the particle on the
            // plane, and 0.5 halves its distance in each pass.
            p = p - VerletMath::Xyz(c.worldNormal) * (c.hardness * distance);
        }
    }
}
