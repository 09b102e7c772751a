/*
 * Gives this kind of simulation its own tuning values over the base class defaults and brings its
 * particles back to rest.
 */
#include "anim/verlet/VerletSim.h"

VerletSim::VerletSim(const RootTransform& transform, u32 n, const vec3* positions) : Verlet(transform, n, positions)
{
    speedThreshold = 0.0225f;
    particleMass = 0.25f;
    collisionMargin = 0.0f;
    rootTranslationLag = vec3(0.1f, 0.15f, 0.1f);
    rootRotationLag = vec3(0.1f, 0.15f, 0.1f);
    ownerTranslationGain = vec3(0.01f, 0.02f, 0.01f);
    ownerAxisGain = vec3(0.01f, 0.02f, 0.01f);
}

void VerletSim::Reset()
{
    if (!particleBlock)
        return;
    for (u32 i = 0; i < particleCount; ++i)
    {
        current[i] = restPositions[i];
        // Equal current and previous positions mean no velocity, so the next integration inherits
        // no motion from before.
        previous[i] = restPositions[i];
    }
    UpdateDirections();
    for (u32 i = 0; i < particleCount; ++i)
        restDirections[i] = directions[i];
    PackChains();
}
