/*
 * Prepares hair for the shared particle simulation. The constructor sets the hair tuning and turns
 * the strand counts into one rest record for each particle after particle 0. Reset then draws
 * random phases, adds the pins and chains, and hands over to the base class. Each walk over the
 * strands starts at particle 1 and advances by the clamped counts, so those counts must be in
 * place before any of them runs.
 */
#include "anim/verlet/HairSim.h"

#include "core/Memory.h"
#include "core/Random.h"

#include <cmath>
#include <cstring>

HairSim::HairSim(const vec3* positions, u32 n, const Array<s32>& counts, const RootTransform& transform)
    : VerletSim(transform, n, positions)
{
    // Integrate compares this with the squared move of one step, so 0.0009 stands for a move of
    // 0.03.
    speedThreshold = 0.0009f;
    ownerTranslationGain = vec3(0.005f, 0.015f, 0.005f);
    ownerAxisGain = vec3(0.005f, 0.015f, 0.005f);
    turbulence = vec4(0.03f, 0.025f, 0.0f, 0.0f);
    phaseSpeed1 = 7.0f;
    phaseSpeed2 = 9.0f;
    phaseSpeed3 = 0.0f;
    turbulenceOwnerGain = 0.15f;
    turbulenceRootGain = 0.02f;
    // With n at 0, the n - 1 below would wrap to a huge unsigned count.
    if (!particleBlock || n == 0)
        return;

    strandCount = counts.Count();
    const u32 recordBytes = (n - 1) * u32(sizeof(HairRestRecord));
    // Rest records come first, then a 4-byte count per strand, and the sum is rounded up to 16:
    // 100 bytes become 112.
    const u32 bytes = (recordBytes + strandCount * 4 + 15) & ~15u;
    restRecordBuffer = static_cast<u8*>(Memory::AllocAligned(bytes ? bytes : 16, 16, MemoryTag::VerletSim));
    if (!restRecordBuffer)
    {
        strandCount = 0;
        return;
    }
    std::memset(restRecordBuffer, 0, bytes ? bytes : 16);
    restRecordBufferSize = bytes;
    restRecords = reinterpret_cast<HairRestRecord*>(restRecordBuffer);
    strandCounts = reinterpret_cast<s32*>(restRecordBuffer + recordBytes);
    // Strands past the particles that exist are cut short, so no strand reads beyond them.
    u32 left = n - 1;
    for (u32 s = 0; s < strandCount; ++s)
    {
        // A negative count becomes 0 before the cast, which would otherwise make it huge. With n =
        // 8 and counts 4 and 5, the strands get 4 and 3 particles.
        const u32 m = counts[s] < 0 ? 0u : u32(counts[s]);
        strandCounts[s] = s32(m < left ? m : left);
        left -= u32(strandCounts[s]);
    }
    BuildRestRecords();
}

void HairSim::BuildRestRecords()
{
    u32 first = 1;
    for (u32 s = 0; s < strandCount; ++s)
    {
        const u32 m = u32(strandCounts[s]);
        for (u32 k = first; k < first + m; ++k)
        {
            // A strand's first particle is measured from the anchor, the others from their
            // neighbour above. Particle 0 has no record, hence the index k - 1.
            const u32 parent = k == first ? 0 : k - 1;
            HairRestRecord& r = restRecords[k - 1];
            r.offset = restPositions[k].xyz() - restPositions[parent].xyz();
            const float lengthSq = r.offset.LengthSquared();
            r.length = std::sqrt(lengthSq);
            // A particle lying exactly on its parent gets a zero inverse and a zero direction
            // instead of a division by zero.
            r.inverseLengthSq = lengthSq > 0.0f ? 1.0f / lengthSq : 0.0f;
            r.direction = r.length > 0.0f ? r.offset / r.length : vec3();
            r.zero = vec4();
        }
        first += m;
    }
}

void HairSim::RandomizePhases()
{
    // Reset may run again, so the old buffer goes first. The cleared pointers also cover a failed
    // allocation: UpdateDirections skips the wobble while wobbles is null.
    Memory::SafeFree(phaseBuffer);
    phaseBuffer = nullptr;
    phases = wobbles = nullptr;
    phaseBufferSize = 0;
    if (strandCount == 0)
        return;
    // Two vec4 per strand: all phases, then all wobbles, which start at zero.
    const u32 bytes = strandCount * 32;
    phaseBuffer = static_cast<vec4*>(Memory::AllocAligned(bytes, 16, MemoryTag::VerletSim));
    if (!phaseBuffer)
        return;
    std::memset(static_cast<void*>(phaseBuffer), 0, bytes);
    phaseBufferSize = bytes;
    phases = phaseBuffer;
    wobbles = phaseBuffer + strandCount;
    RandomGenerator& random = GetGlobalRandomGenerator(0);
    const float scale = 1.0f / 4294967296.0f;
    for (u32 s = 0; s < strandCount; ++s)
    {
        // In this order: one statement per draw keeps x, y, z on successive values.
        const float x = float(random.NextUInt32()) * scale;
        const float y = float(random.NextUInt32()) * scale;
        const float z = float(random.NextUInt32()) * scale;
        // A value within half a unit of 2^32 rounds up to 1.0 in single precision.
        phases[s] = vec4(x < 1.0f ? x : 0.99999994f, y < 1.0f ? y : 0.99999994f, z < 1.0f ? z : 0.99999994f, 0.0f);
    }
}

void HairSim::BuildConstraints()
{
    const mat4 inverseRoot = mat4::InverseOrIdentity(rootMatrix);
    AddFixedConstraint(vec4(), 1.0f, 0, VerletRecords::kRootSlot);
    Array<float> minima(MemoryTag::VerletSim);
    Array<float> maxima(MemoryTag::VerletSim);
    u32 first = 1;
    for (u32 s = 0; s < strandCount; ++s)
    {
        const u32 m = u32(strandCounts[s]);
        // Once the particles are used up, first equals n, so an empty strand must not be pinned.
        if (m == 0)
            continue;
        // Rest positions are in model space, while the pin is held against the root, so the offset
        // is turned into the root's frame.
        const vec3 offset = mat4::TransformVector(restPositions[first].xyz() - restPositions[0].xyz(), inverseRoot);
        AddFixedConstraint(vec4(offset, 0.0f), 0.5f, s32(first), VerletRecords::kRootSlot);
        minima.Resize(0);
        maxima.Resize(0);
        for (u32 j = 0; j + 1 < m; ++j)
        {
            const float length = vec3::Distance(restPositions[first + j].xyz(), restPositions[first + j + 1].xyz());
            // A strand of m particles has m - 1 links. With the default factor of 0.05, a link of
            // length 0.2 may shrink to 0.19 but not stretch past 0.2.
            minima.Add((1.0f - minimumLengthFactor) * length);
            maxima.Add(length);
        }
        AddChain(s32(first), s32(m), minima.Data(), maxima.Data(), 90.0f, 1.0f, 0.2f, -1.0f, 0.75f);
        first += m;
    }
}

void HairSim::Reset()
{
    if (!particleBlock)
        return;
    RandomizePhases();
    BuildConstraints();
    VerletSim::Reset();
}
