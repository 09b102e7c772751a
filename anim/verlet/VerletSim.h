#pragma once

#include "anim/verlet/Verlet.h"

// A Verlet simulation that the simulation component can hold, reset and destroy without knowing
// its kind. Memory comes from the "VerletSim" tag.
class VerletSim : public Verlet
{
public:
    VerletSim(const RootTransform& construction, u32 n, const vec3* positions);
    virtual ~VerletSim() = default;

    // Puts the simulation at rest: particles on their rest positions, directions and rest
    // directions from them, and the chains packed for the constraint pass.
    virtual void Reset();
    // No behaviour in any simulation kind.
    virtual void Refresh() {}

    bool IsHair() const { return strandCount > 0 || restRecordBuffer != nullptr; }
};
