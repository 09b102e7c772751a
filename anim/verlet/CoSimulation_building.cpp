/*
 * Builds the simulation instances from a rig's bind pose and connects them to the joints that
 * drive or block them. The chain and strand builders turn joint names into a particle list,
 * measure it, and create a simulation owned by the new instance. Constraints and colliders refer
 * to joints through slots, which are numbered in the order joints are first asked for. Ragdoll
 * colliders come last, because choosing them needs each instance's root position and length.
 */
#include "anim/verlet/CoSimulation.h"

#include "anim/data/Rig.h"
#include "anim/pose/Pose.h"
#include "anim/pose/Skeleton.h"
#include "anim/verlet/HairSim.h"

#include <cstdio>
#include <cstring>

namespace
{
// The joint whose name is the base's text followed by `suffix`, from the search start; 255 when
// missing or when the name would not fit the 132-character buffer.
u8 FindSuffixedJoint(const Name& base, const char* suffix, u8 searchStart, const Rig& rig)
{
    char text[132];
    const int written = std::snprintf(text, sizeof(text), "%s%s", base.Text(), suffix);
    if (written < 0 || size_t(written) >= sizeof(text))
        return Rig::kNoJoint;
    const Name name = Name::Intern(text);
    return rig.FindJoint(name, searchStart);
}

// Model-space bind positions of the joints; a joint the rig lacks sits on the particle before it.
void BindPositions(const Rig& rig, const Array<u8>& joints, Array<vec3>& out)
{
    out.Resize(0);
    vec3 last;
    for (u8 joint : joints)
    {
        if (joint < rig.jointCount)
            last = rig.GetJointModelBindTransform(joint).position.xyz();
        out.Add(last);
    }
}

// An index outside the rig, such as the 255 of a joint that wasn't found, gives a default
// transform instead of reading past the joints.
Verlet::RootTransform RootBind(const Rig& rig, u8 joint)
{
    if (joint >= rig.jointCount)
        return {};
    const JointTransform bind = rig.GetJointModelBindTransform(joint);
    return {bind.position.xyz(), bind.rotation};
}

// Uses the bind rotation and position only, which keeps lengths unchanged.
vec3 JointToModel(const Rig& rig, u8 joint, const vec3& p)
{
    const JointTransform bind = rig.GetJointModelBindTransform(joint);
    return bind.position.xyz() + quat::Rotate(bind.rotation, p);
}

// Projects the point on the segment and clamps to its ends. With a = (0,0,0), b = (10,0,0) and p =
// (13,4,0), t is 1.3, clamped to 1, and the distance is 5. A segment of zero length uses t = 0,
// which avoids the division and measures to a.
float SegmentDistance(const vec3& p, const vec3& a, const vec3& b)
{
    const vec3 ab = b - a;
    const float lengthSq = ab.LengthSquared();
    float t = lengthSq > 0.0f ? Dot(p - a, ab) / lengthSq : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return vec3::Distance(p, a + ab * t);
}
} // namespace

// The new instance has no simulation until a builder assigns one, so code that walks the instances
// has to check for null.
s32 CoSimulation::InitInstance()
{
    return s32(m_instances.AddDefault());
}

// While the scheme is undecided, the spellings are tried in a fixed order: number 1 is looked up
// with the suffix "1", then "01", then "A". The caller keeps the scheme between calls for one base
// name, so that one series doesn't mix its spellings.
u8 CoSimulation::FindNumberedJoint(const Name& base, s32 number, u8 searchStart, s32& scheme, const Rig& rig)
{
    bool tryTwoDigits = false;
    if (scheme == 0 || scheme == 1)
    {
        if (number >= 0 && number < 10)
        {
            const char suffix[2] = {char('0' + number), 0};
            const u8 joint = FindSuffixedJoint(base, suffix, searchStart, rig);
            if (joint != Rig::kNoJoint)
            {
                scheme = 1;
                return joint;
            }
            // Once single digits are in use, a missing digit is a real gap, and the two-digit
            // spelling isn't tried for it.
            if (scheme == 1)
                return Rig::kNoJoint;
        }
        // Also reached with scheme 1 when the number has outgrown one digit. A series that ran up
        // to "9" goes on with "10", and finding that moves the scheme to 2.
        tryTwoDigits = true;
    }
    if (scheme == 2 || tryTwoDigits)
    {
        if (number >= 0 && number < 100)
        {
            const char suffix[3] = {char('0' + number / 10), char('0' + number % 10), 0};
            const u8 joint = FindSuffixedJoint(base, suffix, searchStart, rig);
            if (joint != Rig::kNoJoint)
            {
                scheme = 2;
                return joint;
            }
        }
        // A decided scheme ends here; letters are open only to a series that has found nothing
        // yet.
        if (scheme != 0)
            return Rig::kNoJoint;
    }
    if (scheme == 0 || scheme == 3)
    {
        if (number >= 1 && number <= 26)
        {
            // 64 is the character code just before 'A', so 1 gives 'A' and 26 gives 'Z'.
            const char suffix[2] = {char(64 + number), 0};
            const u8 joint = FindSuffixedJoint(base, suffix, searchStart, rig);
            if (joint != Rig::kNoJoint)
                scheme = 3;
            return joint;
        }
    }
    return Rig::kNoJoint;
}

// Makes one chain of particles and returns its instance index, or -1 with no instance added. An
// empty range (last below first) fails as well.
s32 CoSimulation::BuildChain(const Name& baseJoint, s32 firstJoint, s32 lastJoint, float particleMass,
                             float minLengthRatio, float split, float tautRatio)
{
    const Rig* rig = FindRig();
    if (!rig)
        return -1;
    Array<u8> chain(MemoryTag::PhysicsRuntime);
    u8 lowest = 254;
    // Equal numbers mean an unnumbered pair: the joint with the base name itself and the one with
    // "Tip" after it. Both must exist, and the number's value isn't used.
    if (firstJoint == lastJoint)
    {
        char tip[64];
        const int written = std::snprintf(tip, sizeof(tip), "%sTip", baseJoint.Text());
        const u8 base = rig->FindJoint(baseJoint, 0);
        const u8 end =
            (written >= 0 && size_t(written) < sizeof(tip)) ? rig->FindJoint(Name::Intern(tip), 0) : Rig::kNoJoint;
        if (base != Rig::kNoJoint && end != Rig::kNoJoint)
        {
            chain.Add(base);
            chain.Add(end);
            lowest = base < end ? base : end;
        }
    }
    else if (lastJoint > firstJoint)
    {
        // Scheme and search start carry over from number to number. As the search moves past each
        // joint found, later numbers must lie at higher rig indices.
        s32 scheme = 0;
        u8 start = 0;
        bool anyFound = false;
        for (s32 number = firstJoint; number <= lastJoint; ++number)
        {
            const u8 joint = FindNumberedJoint(baseJoint, number, start, scheme, *rig);
            // A missing joint still takes an entry, so particle i stands for number firstJoint +
            // i. With numbers 1 to 4 and 3 missing, the third particle lies on the second: that
            // segment has length 0 and the next spans the whole gap.
            chain.Add(joint);
            if (joint == Rig::kNoJoint)
                continue;
            anyFound = true;
            start = u8(joint + 1);
            lowest = joint < lowest ? joint : lowest;
        }
        if (!anyFound)
            chain.Free(); // a chain of joints the rig lacks would have nothing to follow
    }
    // Checked before the instance is created, so a failed build leaves nothing behind in the
    // array.
    if (chain.Count() < 2)
        return -1;

    const s32 index = InitInstance();
    Instance& instance = m_instances[u32(index)];
    instance.joints = chain;
    instance.lowestJoint = lowest;
    instance.rootJoint = chain[0];

    Array<vec3> positions(MemoryTag::PhysicsRuntime);
    BindPositions(*rig, chain, positions);
    const u32 n = positions.Count();
    VerletSim* sim = new VerletSim(RootBind(*rig, instance.rootJoint), n, positions.Data());
    instance.simulation = sim;
    instance.length = 0.0f;
    instance.rootPosition = positions[0];
    // Ties particle 0 to the root at full weight, so the chain hangs from it.
    sim->AddFixedConstraint(vec4(), 1.0f, 0, VerletRecords::kRootSlot);
    sim->particleMass = particleMass;

    Array<float> minimum(MemoryTag::PhysicsRuntime);
    Array<float> maximum(MemoryTag::PhysicsRuntime);
    for (u32 i = 0; i + 1 < n; ++i)
    {
        const float d = vec3::Distance(positions[i], positions[i + 1]);
        maximum.Add(d);
        // The bind distance is the upper limit and a fraction of it the lower one. A segment of 10
        // with a ratio of 0.8 may range from 8 to 10.
        minimum.Add(d * minLengthRatio);
        instance.length += d;
    }
    // The full length is passed only with a positive taut ratio; otherwise -1 takes its place.
    sim->AddChain(0, s32(n), minimum.Data(), maximum.Data(), 145.0f, 1.0f, split,
                  tautRatio > 0.0f ? instance.length : -1.0f, tautRatio);
    return index;
}

// Puts all strands in one instance: particle 0 is the root, then the strands follow one after
// another. Unlike a chain, a strand ends at its first missing number, so it holds no placeholder
// joints.
s32 CoSimulation::BuildStrands(const Name& rootJoint, const Array<Name>& strands, float particleMass, float lengthScale,
                               float stiffness, float straightness)
{
    const Rig* rig = FindRig();
    if (!rig)
        return -1;
    u8 root = rig->FindJoint(rootJoint, 0);
    // A root name the rig lacks falls back to joint 0.
    root = root == Rig::kNoJoint ? 0 : root;
    Array<u8> particles(MemoryTag::PhysicsRuntime);
    particles.Add(root);
    u8 lowest = 254;
    u8 searchStart = u8(root + 1);
    Array<s32> strandCounts(MemoryTag::PhysicsRuntime);
    for (const Name& strand : strands)
    {
        s32 scheme = 0;
        u8 start = searchStart;
        s32 count = 0;
        for (s32 number = 1; number < 256; ++number)
        {
            const u8 joint = FindNumberedJoint(strand, number, start, scheme, *rig);
            if (joint == Rig::kNoJoint)
                break;
            particles.Add(joint);
            lowest = joint < lowest ? joint : lowest;
            // The shared start moves only over joints already taken without a gap. With the root
            // at 4, a strand at 5, 6 and 7 moves it from 5 to 8, while one beginning at 9 leaves
            // it at 8, so a later strand can still find joint 8.
            if (joint == searchStart)
                ++searchStart;
            start = u8(joint + 1);
            ++count;
        }
        // A strand with no joints is left out, so the counts add up to the particle number less
        // the root.
        if (count > 0)
            strandCounts.Add(count);
    }
    if (particles.Count() < 2)
        return -1;

    const s32 index = InitInstance();
    Instance& instance = m_instances[u32(index)];
    instance.rootJoint = root;
    instance.lowestJoint = lowest;
    instance.joints = particles;

    Array<vec3> positions(MemoryTag::PhysicsRuntime);
    BindPositions(*rig, particles, positions);
    vec3 firstSum;
    float longest = 0.0f;
    // Walks the strands by their first particle, starting after the root. Counts of 3 and 2 give
    // particles 1 to 3 and then 4 to 5. The stretch from the root to a strand's first particle
    // isn't part of its length.
    u32 first = 1;
    for (s32 m : strandCounts)
    {
        firstSum += positions[first];
        float strandLength = 0.0f;
        for (u32 k = first; k + 1 < first + u32(m); ++k)
            strandLength += vec3::Distance(positions[k], positions[k + 1]);
        longest = strandLength > longest ? strandLength : longest;
        first += u32(m);
    }
    // The instance is centred on the mean of the strand starts, not on the root joint. The
    // division is sound because having two particles means at least one strand was counted.
    instance.rootPosition = firstSum / float(strandCounts.Count());
    instance.length = lengthScale * longest;

    HairSim* sim = new HairSim(positions.Data(), positions.Count(), strandCounts, RootBind(*rig, root));
    sim->hairStiffness = stiffness;
    sim->hairStraightening = straightness;
    sim->particleMass = particleMass;
    instance.simulation = sim;
    return index;
}

// Returns the existing slot or registers the joint under a new one. Slots are the list index plus
// one, so the first joint gets 1 and asking again gives 1; 0 stays free for the empty name.
s32 CoSimulation::GetJointSlot(u8 rigJoint)
{
    s32 at = m_attachJoints.Find(rigJoint);
    if (at < 0)
    {
        at = s32(m_attachJoints.Add(rigJoint));
        m_maxAttachJoint = rigJoint > m_maxAttachJoint ? rigJoint : m_maxAttachJoint;
    }
    return at + 1;
}

s32 CoSimulation::GetJointSlotByName(const Name& joint)
{
    if (joint == Name())
        return 0;
    const Rig* rig = FindRig();
    const u8 index = rig ? rig->FindJoint(joint, 0) : Rig::kNoJoint;
    return index == Rig::kNoJoint ? -1 : GetJointSlot(index);
}

void CoSimulation::AddFixedConstraint(const Name& joint, s32 instance, s32 particle, const vec3& offset, float weight)
{
    const s32 slot = GetJointSlotByName(joint);
    // The cast turns a negative index into a very large one, so the -1 of a failed build is
    // refused by the same range check.
    if (slot < 0 || u32(instance) >= m_instances.Count() || !m_instances[u32(instance)].simulation)
        return;
    m_instances[u32(instance)].simulation->AddFixedConstraint(vec4(offset, 0.0f), weight, particle, slot);
}

void CoSimulation::AddPlaneConstraint(const Name& joint, s32 instance, s32 particle, const vec4& plane, float hardness)
{
    const s32 slot = GetJointSlotByName(joint);
    if (slot < 0 || u32(instance) >= m_instances.Count() || !m_instances[u32(instance)].simulation)
        return;
    VerletPlaneConstraint c;
    c.plane = plane;
    c.particle = particle;
    c.hardness = hardness;
    c.slot = slot;
    m_instances[u32(instance)].simulation->planeConstraints.Add(c);
}

// Runs in two passes: the first registers the joints of all chosen shapes, the second adds
// colliders by looking those slots up. The level's joint count is set before the early return
// because it is needed with or without ragdoll collision.
void CoSimulation::BuildAttachments(Skeleton& rootPose)
{
    const Rig* rig = rootPose.GetRig();
    m_lodJointCount = s32(rig->GetLevelJointCount(rootPose.GetCurrentLod()));
    if (!m_ragdollCollision || rig->collisionCapsules.IsEmpty())
        return;
    Array<Array<RagdollShape>> shapes(MemoryTag::VerletSim);
    shapes.Resize(m_instances.Count());
    for (u32 i = 0; i < m_instances.Count(); ++i)
    {
        CollectRagdollShapes(m_instances[i], *rig, shapes[i]);
        for (const RagdollShape& shape : shapes[i])
            GetJointSlot(shape.joint);
    }
    for (u32 i = 0; i < m_instances.Count(); ++i)
        AddRagdollColliders(m_instances[i], shapes[i]);
}

// Picks the capsules that could touch the instance, judged in the bind pose. An included joint
// skips the distance and height tests and also wins over an exclusion.
void CoSimulation::CollectRagdollShapes(const Instance& instance, const Rig& rig, Array<RagdollShape>& list) const
{
    for (const RigCollisionCapsule& capsule : rig.collisionCapsules)
    {
        if (capsule.joint >= rig.jointCount)
            continue;
        const bool included = instance.ragdollIncluded.Find(capsule.joint) >= 0;
        if (!included && instance.ragdollExcluded.Find(capsule.joint) >= 0)
            continue;
        const vec3 p0 = JointToModel(rig, capsule.joint, capsule.p0);
        const vec3 p1 = JointToModel(rig, capsule.joint, capsule.p1);
        const float d0 = vec3::Distance(p0, instance.rootPosition);
        const float d1 = vec3::Distance(p1, instance.rootPosition);
        // The farthest the instance can get from its root position, widened by the capsule's
        // radius. With length 20 and radius 5 the reach is 25: ends at 18 and 30 leave only the
        // near one, which becomes a sphere.
        const float reach = capsule.radius + instance.length;
        // True when the root lies below the underside of that end.
        const bool above0 = instance.rootPosition.y < p0.y - capsule.radius;
        const bool above1 = instance.rootPosition.y < p1.y - capsule.radius;

        RagdollShape shape;
        shape.joint = capsule.joint;
        auto sphere = [&](const vec3& centre)
        {
            shape.kind = 2;
            shape.sphereCentre = centre;
            shape.sphereRadius = capsule.radius;
            list.Add(shape);
        };
        // Positions are stored in the joint's own space, although the tests above use model space,
        // because the collider is attached to the joint's slot.
        auto whole = [&]()
        {
            shape.kind = 3;
            shape.capsuleP0 = capsule.p0;
            shape.capsuleP1 = capsule.p1;
            shape.capsuleRadius = capsule.radius;
            list.Add(shape);
        };
        // The limit is on the squared distance, so ends less than about 0.03 apart count as one
        // point.
        if (vec3::DistanceSquared(p0, p1) <= 0.001f)
        {
            if (included || (reach > d0 && !above0))
                sphere(vec3());
        }
        else if (included)
            whole();
        else if (reach > d0 && !(reach > d1) && !above0)
            sphere(capsule.p0);
        else if (reach > d1 && !(reach > d0) && !above1)
            sphere(capsule.p1);
        else if (reach > d0 && reach > d1 && !(above0 && above1))
            whole();
    }
}

// Expects the joints to be registered already: a joint not in the list would come out as slot 0
// instead of its own.
void CoSimulation::AddRagdollColliders(Instance& instance, const Array<RagdollShape>& list)
{
    if (!instance.simulation)
        return;
    for (u32 i = 0; i < list.Count(); ++i)
    {
        const RagdollShape& shape = list[i];
        const s32 slot = m_attachJoints.Find(shape.joint) + 1;
        if (shape.kind == 3)
        {
            instance.simulation->AddCapsuleCollider(shape.capsuleP0, shape.capsuleP1, shape.capsuleRadius, slot);
            continue;
        }
        bool contained = false;
        for (u32 j = 0; j < list.Count() && !contained; ++j)
        {
            if (j == i)
                continue;
            const RagdollShape& other = list[j];
            if (other.kind == 2)
            {
                // Two equal spheres would each drop the other: the first of them is kept.
                const float distance = vec3::Distance(shape.sphereCentre, other.sphereCentre);
                const bool twin = distance == 0.0f && other.sphereRadius == shape.sphereRadius;
                contained = twin ? j < i : other.sphereRadius >= shape.sphereRadius + distance;
            }
            else
                contained = other.capsuleRadius >=
                            shape.sphereRadius + SegmentDistance(shape.sphereCentre, other.capsuleP0, other.capsuleP1);
        }
        if (!contained)
            instance.simulation->AddSphereCollider(shape.sphereCentre, shape.sphereRadius, slot);
    }
}
