#pragma once

#include "core/Types.h"
#include "core/Vector.h"

struct JointTransform;
class Pose;

// One simulated chain as the skinning path applies it: particle i drives joint joints[i] of the
// world-transform copy W that skinning builds (the pose itself is never changed).
struct SimulationChain
{
    const vec4* positions = nullptr;      // model space, one per element
    const vec4* directions = nullptr;     // the simulated direction of each element's segment
    const vec4* restDirections = nullptr; // the same in the rest state
    u32 segmentGroupCount = 0;            // non-zero: aimed in groups with the bind pose as reference
    const s32* segmentCounts = nullptr;
    u8 rootJoint = 255;
    const u8* joints = nullptr;
    u32 jointCount = 0;
    u8 aimWithReference = 0;
    u8 positionsOnly = 0;
    u8 includeRoot = 0; // 0: element 0 keeps its animated transform
    float weight = 1.0f;
};

// Applies each chain to W (n joints); a chain whose root is beyond W or has zero scale is skipped,
// and every walk stops at its first joint beyond W.
void ApplySimulationChains(u32 count, const SimulationChain* chains, const Pose& pose, u32 n, JointTransform* W);
void MoveJointsToParticles(const SimulationChain& chain, JointTransform* W, float weight, u32 n);
void AimJointsToSegments(const SimulationChain& chain, float weight, u32 n, JointTransform* W);
void AimChainToParticles(const Pose& pose, const SimulationChain& chain, float weight, u32 n, JointTransform* W,
                         u32 start, u32 groupCount, const s32* segmentCounts);

// What a skeleton's skinning job asks to change the world-transform copy before the matrices are
// built: the simulation component of the entity registers itself while it simulates.
class SkinningChainSource
{
public:
    virtual ~SkinningChainSource() = default;
    // Runs on the skinning job's worker thread; n joints of W may be changed, of which the first
    // `evaluated` are the ones the pose evaluates at its level of detail (the rest are extra joints
    // that only follow their parents in the bind pose).
    virtual void ApplyChains(const Pose& pose, u32 evaluated, u32 n, JointTransform* W) = 0;
};
