#pragma once

#include "anim/verlet/VerletSim.h"

// Hair: many short strands hanging from one anchor particle. Particle 0 sits on the root joint;
// the strands' particles follow strand after strand. Adds a per-strand wobble, a straightening and
// a stiffness force toward the rest shape, and builds its own pins and chains on Reset.
class HairSim final : public VerletSim
{
public:
    // strandCounts holds one particle count per strand; they add up to n - 1.
    HairSim(const vec3* positions, u32 n, const Array<s32>& strandCounts, const RootTransform& construction);

    // Draws the strand phases, appends the anchor pin, the strand-root pins and one chain per
    // strand, then the plain reset. Each call appends the constraints again.
    void Reset() override;

    float minimumLengthFactor = 0.05f;

private:
    void BuildRestRecords();
    void RandomizePhases();
    void BuildConstraints();
};
