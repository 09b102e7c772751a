/*
 * Moves a set of particles with Verlet integration, where velocity is the difference between the
 * current and previous positions. Step applies forces, integrates, satisfies the constraints and
 * derives the segment directions, in that order. ApplyOwnerMotion and FollowRoot feed it: they
 * leave an inertia offset, a translation offset and a model-space gravity that Integrate reads.
 * After large root moves or while settling, FollowRoot runs its own small steps along the way. All
 * per-particle arrays share one block, and most methods return at once when it could not be
 * allocated.
 */
#include "anim/verlet/Verlet.h"

#include "anim/verlet/VerletMath.h"

#include "anim/pose/Pose.h"
#include "core/Memory.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <cmath>
#include <cstring>

namespace
{

// The rotation matrix of q with row 3 at position.
mat4 RootMatrix(const quat& q, const vec3& position)
{
    mat4 m = quat::ToMatrix(q);
    m.SetRow(3, position, 1.0f);
    return m;
}

float QuatAngleDegrees(const quat& a, const quat& b)
{
    // This is the angle between the quaternions, half the turn between the rotations: a turn of 90
    // degrees gives a dot of about 0.707 and so 45.
    float d = quat::Dot(a, b);
    // Rounding can push the dot of two unit quaternions slightly past 1, where acos returns NaN.
    d = d < -1.0f ? -1.0f : (d > 1.0f ? 1.0f : d);
    return std::fabs(std::acos(d) * 57.29578f);
}

float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// 1 / sqrt(x) from the hardware estimate and one Newton step.
float RefinedInverseLength(float lengthSq)
{
    // An input of 0 gives an infinite estimate and then NaN from the Newton step. Callers must
    // rule it out, as UpdateDirectionRun does with its length threshold.
    const float y = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(lengthSq)));
    return y * (1.5f - 0.5f * lengthSq * y * y);
}

// The model-space transform of a joint; scale components near 0 count as 1.
JointTransform ReadJoint(Pose& pose, u32 joint)
{
    // FollowRoot divides by these scales, which is why tiny components are replaced.
    JointTransform t = pose.UpdateWorldTransform(joint);
    for (int i = 0; i < 3; ++i)
        if (std::fabs(t.scale[i]) < 0.00001f)
            t.scale[i] = 1.0f;
    return t;
}

float SimulatedTime()
{
    SimulationManager* manager = SimulationManager::Get();
    SimWorld* world = manager ? manager->GetWorld(0) : nullptr;
    return world ? float(world->GetTime()) : 0.0f;
}
} // namespace

void* Verlet::operator new(size_t size)
{
    return Memory::AllocAligned(size, 16, MemoryTag::VerletSim);
}

void Verlet::operator delete(void* block)
{
    Memory::SafeFree(block);
}

Verlet::Verlet(const RootTransform& transform, u32 n, const vec3* positions)
    : particleCount(n), constructionPosition0(n ? positions[0] : vec3()), construction(transform)
{
    // The inverse below is taken from this matrix, so it has to be built first.
    rootMatrix = RootMatrix(transform.rotation, transform.position);
    relativeRoot = transform;
    root = transform;
    inverseConstruction = mat4::InverseOrIdentity(rootMatrix);
    ground.friction = 1;

    // Rounds up to whole groups of four and adds a spare group: n = 5 gives 12. The five runs all
    // have this length.
    const u32 capacity = ((n + 3) & ~3u) + 4;
    const size_t bytes = size_t(capacity) * 5 * sizeof(vec4);
    particleBlock = Memory::AllocAligned(bytes, 16, MemoryTag::VerletSim);
    if (!particleBlock)
        return; // the out-of-memory callback has run; the simulation stays inert
    // Only the rest positions are filled in below. Current and previous positions stay at zero
    // until they are set, for instance by ResetToRest.
    std::memset(particleBlock, 0, bytes);
    vec4* runs = static_cast<vec4*>(particleBlock);
    current = runs;
    previous = runs + capacity;
    restDirections = runs + 2 * capacity;
    restPositions = runs + 3 * capacity;
    directions = runs + 4 * capacity;
    for (u32 i = 0; i < n; ++i)
        restPositions[i] = vec4(positions[i], 0.0f);
}

Verlet::~Verlet()
{
    // Each chain is an allocation of its own, so the array's Free alone would leak them.
    for (vec4* chain : chains)
        Memory::SafeFree(chain);
    chains.Free();
    Memory::SafeFree(packedChains);
    // HairSim allocates these two buffers but leaves their release to this destructor. Its phases,
    // wobbles, rest records and strand counts only point into them.
    Memory::SafeFree(phaseBuffer);
    Memory::SafeFree(restRecordBuffer);
    Memory::SafeFree(particleBlock);
}

const mat4& Verlet::GetSlotMatrix(s32 slot) const
{
    if (slot < 0)
        return rootMatrix;
    // A slot beyond the owner's table (or a simulation without one) reads model space.
    if (!jointSlotMatrices || u32(slot) >= jointSlotCount)
        return mat4::Identity();
    return jointSlotMatrices[slot];
}

void Verlet::Step(float dt)
{
    if (!particleBlock)
        return;
    const u32 groups = particleCount / 4;
    if (groups >= 4)
    {
        // A cache line of 64 bytes holds four particles, and the fetch starts at byte 192, the
        // 13th particle. 16 particles need one line, 20 need two, and from 24 on three are
        // fetched.
        const u32 lines = groups == 4 ? 1 : (groups == 5 ? 2 : 3);
        for (u32 i = 0; i < lines; ++i)
        {
            __builtin_prefetch(reinterpret_cast<const u8*>(current) + 192 + 64 * i);
            __builtin_prefetch(reinterpret_cast<const u8*>(previous) + 192 + 64 * i);
        }
    }
    // Kept because FollowRoot reuses it for its small steps.
    timeStep = dt;
    elapsedTime += dt;
    // Wind moves the current positions, so it must come before Integrate, which reads that move as
    // velocity. Directions come last so that they match the constrained positions.
    ApplyForces(dt);
    Integrate(dt);
    SatisfyConstraints();
    UpdateDirections();
}

void Verlet::ApplyForces(float dt)
{
    ApplyWind(dt);
    ApplyHairForces(dt);
}

void Verlet::ApplyWind(float dt)
{
    if (!(windInfluence > 0.0f))
        return;
    const float f = windWavingFrequency;
    const float t = SimulatedTime();
    // The box dates from the last Integrate. Its centre shifts the phase, so simulations in
    // different places do not sway in step.
    const float cx = (boxMin.x + boxMax.x) * 0.5f;
    const float cz = (boxMin.z + boxMax.z) * 0.5f;
    const float s = std::sin(f * t + 10.0f * cx);
    const float k = std::cos(1.5f * f * t + 14.0f * cz);
    // The sum of sine and cosine lies between -2 and 2, which this maps to 0 to 1.
    const float gust = (s + k) * 0.25f + 0.5f;
    const float g = Clamp01(windWavingScale);
    const vec3 worldWind = s_environment ? s_environment->GetWindVector() : vec3();
    // Wind is given in world space and the particles live in the owner's space, so it is turned by
    // the inverse owner rotation.
    const vec3 w = quat::Rotate(ownerRotation.Conjugate(), worldWind);
    // A waving scale of 0 gives a steady wind, and 1 follows the gust completely. At 0.5 the
    // strength never falls below half.
    const float m = (1.0f - g + g * gust) * dt * windInfluence;
    const vec4 move(w * m, 0.0f);
    for (u32 i = 0; i < particleCount; ++i)
        current[i] = current[i] + move;
}

void Verlet::Integrate(float dt)
{
    const vec4 a = modelGravity * (particleMass * (dt * dt));
    const vec4 t = translationOffset;
    const vec4 o = inertiaOffset;
    vec4 lo = particleCount ? current[0] : vec4();
    vec4 hi = lo;
    for (u32 i = 0; i < particleCount; ++i)
    {
        // The inertia offset is added to the old position, so owner motion shows up as velocity in
        // the opposite direction.
        const vec4 v = current[i] - (previous[i] + o);
        // Slow particles keep the full damping factor of their velocity, fast ones a fifth of it.
        // With a threshold of 0.0009, a move of 0.02 counts as slow and one of 0.04 as fast.
        const float d = VerletMath::Dot3(v, v) < speedThreshold ? damping : 0.2f * damping;
        const vec4 next = current[i] + a + t + v * d;
        // The translation goes into both positions, so being carried along with the root adds no
        // velocity.
        previous[i] = current[i] + t;
        current[i] = vec4(next.xyz(), 0.0f);
        for (int c = 0; c < 3; ++c)
        {
            lo[c] = next[c] < lo[c] ? next[c] : lo[c];
            hi[c] = next[c] > hi[c] ? next[c] : hi[c];
        }
    }
    boxMin = vec4(lo.xyz(), -1e7f);
    boxMax = vec4(hi.xyz(), 1e7f);
    // Used up by one step. A caller that integrates several times has to set it again each time,
    // as FollowRoot does.
    inertiaOffset = vec4();
}

// Both ends are inclusive. Each particle points to its successor, and the last one, having none,
// copies the direction before it.
void Verlet::UpdateDirectionRun(u32 a, u32 b)
{
    vec4 last;
    for (u32 i = a; i < b; ++i)
    {
        const vec4 e = current[i + 1] - current[i];
        const float lengthSq = VerletMath::Dot3(e, e);
        // The threshold is a squared length, so segments of 0.01 or shorter fall back to the rest
        // direction.
        if (lengthSq > 0.0001f)
            last = e * RefinedInverseLength(lengthSq);
        else
            last = restDirections[i];
        directions[i] = last;
    }
    directions[b] = last;
}

void Verlet::UpdateDirections()
{
    if (!particleBlock || particleCount == 0)
        return;
    if (strandCount == 0)
    {
        UpdateDirectionRun(0, particleCount - 1);
        return;
    }
    // The anchor belongs to no strand, so it gets a fixed direction.
    directions[0] = vec4(0.0f, 1.0f, 0.0f, 0.0f);
    u32 first = 1;
    for (u32 s = 0; s < strandCount; ++s)
    {
        const u32 m = u32(strandCounts[s]);
        if (m == 0)
            continue;
        UpdateDirectionRun(first, first + m - 1);
        if (wobbles && m > 2)
        {
            // Only the last real segment is nudged. The tip copied its direction before this and
            // keeps the value without the wobble.
            vec4& d = directions[first + m - 2];
            d = d + wobbles[s] * 0.1f;
            const float length = std::sqrt(VerletMath::Dot3(d, d));
            if (length > 0.0f)
                d = d * (1.0f / length);
        }
        first += m;
    }
}

void Verlet::ApplyOwnerMotion(const vec3& axisDelta, const vec3& linearDelta)
{
    const vec3 u = VerletMath::Mul(linearDelta, ownerTranslationGain) + VerletMath::Mul(axisDelta, ownerAxisGain);
    const vec3 v = u * 1.5f;
    const float q = v.LengthSquared();
    const vec3 p = smoothedOwnerMotion;
    vec3 result = p;
    // These limits are squared lengths, about 0.39 and 1.41. Above the first the smoothed motion
    // keeps its old value, and above the second the particles also return to rest.
    if (q > 0.15f)
    {
        if (q > 2.0f)
            ResetToRest();
    }
    else
    {
        // Growing motion is blended in by riseFactor, fading motion by 0.9: going from 0.2 to 0.1
        // gives 0.11.
        const float t = q >= p.LengthSquared() ? riseFactor : 0.9f;
        result = v * t + p * (1.0f - t);
    }
    smoothedOwnerMotion = result;
    inertiaOffset = vec4(result, 0.0f);
}

void Verlet::ResetToRest()
{
    smoothedOwnerMotion = vec3();
    carriedRootDisplacement = vec3();
    if (!particleBlock)
        return;
    for (u32 i = 0; i < particleCount; ++i)
    {
        current[i] = restPositions[i];
        // Equal current and previous positions mean that the particles start without velocity.
        previous[i] = restPositions[i];
        directions[i] = restDirections[i];
    }
}

void Verlet::ComputeRootCarry(const RootTransform& next, const RootTransform& old, const vec3& lag,
                              const vec3& rotationLag, const quat& rootRotation)
{
    const vec3 delta = next.position - old.position;
    const vec3 deltaZ = (quat::GetZAxis(next.rotation) - quat::GetZAxis(old.rotation)) * 0.5f;
    const float h = constructionPosition0.z;
    // Lag is the share of the root's move that the particles do not follow: a lag of 0.25 and a
    // move of 0.4 carry them by 0.3. The second term does the same for the tilt of the z axis,
    // scaled by particle 0's height at construction.
    const vec3 carry = VerletMath::Mul(vec3(1.0f, 1.0f, 1.0f) - lag, delta) +
                       VerletMath::Mul(vec3(1.0f, 1.0f, 1.0f) - rotationLag, deltaZ * h);
    carriedRootDisplacement = carry;
    translationOffset = vec4(carry, 0.0f);

    const vec3 g = quat::Rotate(ownerRotation.Conjugate(), worldGravity);
    const quat c = construction.rotation;
    const quat r = quat::Multiply(quat::Multiply(c, rootRotation), c.Conjugate());
    const float l = std::fabs(localGravity);
    const float sign = localGravity < 0.0f ? -1.0f : 1.0f;
    // The size of localGravity is the share of gravity that turns with the root, and its sign can
    // flip that share. At 0.25, three quarters stay as they are and one quarter is turned.
    const vec3 gravity = g * (1.0f - l) + quat::Rotate(r, g) * (l * sign);
    modelGravity = vec4(gravity, modelGravity.w);
}

void Verlet::FollowRoot(Pose& pose, u8 rootJoint, bool settling)
{
    if (!particleBlock)
        return;
    const JointTransform rootJt = ReadJoint(pose, rootJoint);
    const JointTransform joint0 = ReadJoint(pose, 0);

    // The inverse of the root joint's transform, then joint 0's on top of it.
    const quat inverseRotation = rootJt.rotation.Conjugate();
    const vec3 inverseScale(1.0f / rootJt.scale.x, 1.0f / rootJt.scale.y, 1.0f / rootJt.scale.z);
    const vec3 inversePosition = VerletMath::Mul(quat::Rotate(inverseRotation, -rootJt.position.xyz()), inverseScale);
    RootTransform nextRelative;
    nextRelative.position = joint0.position.xyz() + quat::Rotate(joint0.rotation, inversePosition);
    nextRelative.rotation = quat::Multiply(joint0.rotation, inverseRotation);

    RootTransform next{rootJt.position.xyz(), rootJt.rotation};
    const RootTransform oldRoot = root;
    const RootTransform oldRelative = relativeRoot;

    // A calm frame only stores the carry and gravity for the next Step. Otherwise the root's path
    // is cut into small steps that are simulated right here.
    if (!settling && settleCounter == 0)
        ComputeRootCarry(next, oldRoot, rootTranslationLag, rootRotationLag, next.rotation);
    else
    {
        const float d = vec3::Distance(oldRoot.position, next.position);
        const float theta = QuatAngleDegrees(oldRoot.rotation, next.rotation);
        const float base = restRecordBuffer ? 4.0f : 2.0f;
        const float a = Clamp01(theta / 45.0f) * 30.0f;
        const float b = Clamp01(d / 0.3f) * 30.0f;
        float most = base > a ? base : a;
        most = most > b ? most : b;
        // The step count grows with the turn and the distance, up to 30 each, and the larger one
        // wins: a distance of 0.15 gives 15. The settle counter can raise it further.
        u32 k = u32(most);
        k = k > settleCounter ? k : settleCounter;

        const vec4 entryInertia = inertiaOffset;
        RootTransform previousRoot = oldRoot;
        RootTransform previousRelative = oldRelative;
        const float dt = timeStep;
        // Runs k - 1 steps: k = 4 visits 0.25, 0.5 and 0.75 of the way. The final pose is set
        // after the loop.
        for (u32 s = 1; s < k; ++s)
        {
            const float t = float(s) / float(k);
            RootTransform subRoot{vec3::Lerp(oldRoot.position, next.position, t),
                                  quat::Slerp(oldRoot.rotation, next.rotation, t)};
            RootTransform subRelative{vec3::Lerp(oldRelative.position, nextRelative.position, t),
                                      quat::Slerp(oldRelative.rotation, nextRelative.rotation, t)};
            ComputeRootCarry(subRelative, previousRelative, rootTranslationLag * 0.65f, vec3(1.0f, 1.0f, 1.0f),
                             subRoot.rotation);
            // Replaces the offset that ComputeRootCarry has just stored. That call is needed for
            // its gravity and for the carried displacement subtracted here.
            translationOffset = vec4((subRoot.position - previousRoot.position) - carriedRootDisplacement, 0.0f);
            root = subRoot;
            relativeRoot = subRelative;
            // Integrate clears the offset, so every small step is given its own share of the value
            // found on entry.
            inertiaOffset = entryInertia * (1.0f / float(k));
            rootMatrix = RootMatrix(subRoot.rotation, subRoot.position);
            ApplyForces(dt);
            Integrate(dt);
            SatisfyConstraints();
            previousRoot = subRoot;
            previousRelative = subRelative;
        }
        // Counts down by 10 without wrapping below zero: 25, 15, 5, 0.
        settleCounter -= settleCounter < 10 ? settleCounter : 10;
    }

    const float w = worldSpaceFactor;
    if (w > 0.0f)
    {
        const quat inverseOwner = ownerRotation.Conjugate();
        for (u32 i = 0; i < particleCount; ++i)
        {
            const vec3 x = current[i].xyz();
            const vec3 a = quat::Rotate(previousOwnerRotation, x) + previousOwnerPosition;
            const vec3 b = quat::Rotate(ownerRotation, x) + ownerPosition;
            // The difference between the particle's place under the previous and the present owner
            // transform, in the owner's space. With w = 1 the particle stays where it was in the
            // world.
            const vec4 e(quat::Rotate(inverseOwner, a - b) * w, 0.0f);
            current[i] = current[i] + e;
            // The old position shifts as well, so the correction adds no velocity.
            previous[i] = previous[i] + e;
        }
        inertiaOffset = inertiaOffset * (1.0f - w);
    }

    root = next;
    relativeRoot = nextRelative;
    const mat4 rotation = quat::ToMatrix(next.rotation);
    // The small steps use a root matrix without scale, so the joint's scale enters only here.
    for (int r = 0; r < 3; ++r)
        rootMatrix.SetRow(r, rotation.Row(r) * rootJt.scale[r], 0.0f);
    rootMatrix.SetRow(3, next.position, 1.0f);
}

void Verlet::PackChains()
{
    Memory::SafeFree(packedChains);
    packedChains = nullptr;
    packedChainsSize = 0;
    u32 bytes = 0;
    // A chain takes count + 3 vec4, so a count of 5 means 128 bytes. The copy loop below must use
    // the same formula, or it would run past the block.
    for (const vec4* chain : chains)
        bytes += (u32(reinterpret_cast<const VerletChainHeader*>(chain)->count) + 3) * sizeof(vec4);
    if (bytes == 0)
        return;
    packedChains = static_cast<vec4*>(Memory::AllocAligned(bytes, 16, MemoryTag::VerletSim));
    if (!packedChains)
        return;
    u8* out = reinterpret_cast<u8*>(packedChains);
    for (const vec4* chain : chains)
    {
        const u32 size = (u32(reinterpret_cast<const VerletChainHeader*>(chain)->count) + 3) * sizeof(vec4);
        // The pack is a copy, so a chain that changes later is not updated in it until this method
        // runs again.
        std::memcpy(out, chain, size);
        out += size;
    }
    packedChainsSize = bytes;
}
