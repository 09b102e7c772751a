#pragma once

#include "anim/verlet/VerletRecords.h"
#include "core/Array.h"
#include "core/Matrix.h"
#include "core/Quat.h"

class Pose;

// The position-based particle solver behind hair, rings, chains and cloth. Particles live in the
// owner entity's model space; particle 0 is the anchor that a fixed constraint holds to the root
// frame, and the sphere and capsule stages skip it. Each step integrates with damping and gravity,
// then relaxes the constraint and collider records in a fixed order for `iterations` passes.
// One task steps a simulation at a time; nothing here locks. A step allocates nothing.
class alignas(16) Verlet
{
public:
    // Where the wind and the clock of the first world come from; the environment subsystem
    // registers one at start-up. Without one there is no wind and the time is the first world's.
    class Environment
    {
    public:
        virtual ~Environment() = default;
        // World space; its length is the wind strength.
        virtual vec3 GetWindVector() const = 0;
    };
    static void SetEnvironment(const Environment* environment) { s_environment = environment; }

    struct RootTransform
    {
        vec3 position;
        quat rotation;
    };

    Verlet(const RootTransform& construction, u32 n, const vec3* positions);
    ~Verlet();
    Verlet(const Verlet&) = delete;
    Verlet& operator=(const Verlet&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* block);

    bool HasParticles() const { return particleBlock != nullptr; }

    // One step of dt seconds: forces, integration, constraints, directions.
    void Step(float dt);
    // Owner motion since the last tick in the owner's current frame (axis: change of its Z axis).
    void ApplyOwnerMotion(const vec3& axisDelta, const vec3& linearDelta);
    // Moves the root frame to the root joint of the pose, carrying part of the root's motion into the
    // particles and substepping large or settling moves.
    void FollowRoot(Pose& pose, u8 rootJoint, bool settling);
    void ResetToRest();

    void ApplyForces(float dt);
    void Integrate(float dt);
    void UpdateDirections();
    void SatisfyConstraints();
    // Copies every chain buffer into the packed buffer that the constraint pass reads.
    void PackChains();

    // Records (constraint solver).
    void AddSphereCollider(const vec3& centre, float radius, s32 slot);
    void AddCapsuleCollider(const vec3& a, const vec3& b, float radius, s32 slot);
    void AddPlaneCollider(const vec3& normal, float distance, s32 slot);
    void SetGroundPlane(const vec3& normal, float distance);
    void AddChain(s32 first, s32 count, const float* minLengths, const float* maxLengths, float angleDegrees,
                  float tautStrength, float split, float totalLength, float tautRatio);
    void AddConeLimit(float angleDegrees, float value);
    void AddRestPosConstraint(const vec3& offset, s32 particle, float weight);
    void AddDistanceConstraint(const vec3& offset, s32 particle, float maxDistance, float extra);
    void AddFixedConstraint(const vec4& offset, float weight, s32 particle, s32 slot);
    // Link limits from the joints' scale relative to their parents; chainJoints gives each
    // particle's joint, and links whose first joint is beyond jointLimit keep their lengths.
    void ScaleChainLengths(Pose& pose, u32 jointLimit, const u8* chainJoints, u32 chainJointCount);

    // The joint-slot table of the owner (not owned): matrix k is the frame of slot k.
    void SetJointSlots(u32 count, const mat4* matrices, const u8* joints)
    {
        jointSlotCount = count;
        jointSlotMatrices = matrices;
        jointSlotJoints = joints;
    }
    const mat4& GetSlotMatrix(s32 slot) const;

    u32 GetStrandCount() const { return strandCount; }
    const s32* GetStrandCounts() const { return strandCounts; }

    // Particles: five runs of capacity entries in one 16-byte aligned, zeroed block.
    u32 particleCount = 0;
    vec4* current = nullptr;
    vec4* previous = nullptr;
    vec4* restPositions = nullptr;
    vec4* directions = nullptr;
    vec4* restDirections = nullptr;
    void* particleBlock = nullptr;

    u32 jointSlotCount = 0;
    const mat4* jointSlotMatrices = nullptr;
    const u8* jointSlotJoints = nullptr;

    float timeStep = 1.0f / 30.0f;
    float elapsedTime = 0.0f;

    vec4 translationOffset; // moves particles without giving them velocity
    vec4 inertiaOffset;     // taken off every velocity in the next integration

    float damping = 0.98f;
    float speedThreshold = 1.0f; // squared distance per step

    vec4 boxMin{0.0f, 0.0f, 0.0f, -1e7f};
    vec4 boxMax{0.0f, 0.0f, 0.0f, 1e7f};

    float riseFactor = 0.6f;
    vec3 smoothedOwnerMotion;
    vec3 carriedRootDisplacement;

    vec3 constructionPosition0;

    u32 iterations = 5;
    float inverseIterations = 0.2f;

    mat4 rootMatrix;
    RootTransform relativeRoot;
    RootTransform root;
    u32 settleCounter = 0;
    RootTransform construction;
    mat4 inverseConstruction;

    vec3 previousOwnerPosition;
    quat previousOwnerRotation;
    vec3 ownerPosition;
    quat ownerRotation;

    vec3 worldGravity{0.0f, -9.8f, 0.0f};
    vec4 modelGravity{0.0f, -9.8f, 0.0f, 0.0f};
    float particleMass = 0.0f;
    float localGravity = 0.0f;

    float collisionMargin = 0.0f;

    vec3 rootTranslationLag{0.1f, 0.15f, 0.1f};
    vec3 rootRotationLag{0.1f, 0.15f, 0.1f};
    vec3 ownerTranslationGain{0.01f, 0.02f, 0.01f};
    vec3 ownerAxisGain{0.01f, 0.02f, 0.01f};

    float worldSpaceFactor = 0.0f;
    float linkLengthScale = 1.0f;

    float windInfluence = 0.0f;
    float windWavingScale = 0.5f;
    float windWavingFrequency = 1.0f;

    u32 groundCount = 0;
    VerletPlaneCollider ground;

    Array<VerletFixedConstraint> fixedConstraints{MemoryTag::VerletSim};
    Array<VerletWorldPin> worldPins{MemoryTag::VerletSim};
    Array<VerletStickConstraint> stickConstraints{MemoryTag::VerletSim};
    Array<VerletRangeConstraint> rangeConstraints{MemoryTag::VerletSim};
    Array<VerletBendLimit> bendLimits{MemoryTag::VerletSim};
    Array<VerletDistanceConstraint> distanceConstraints{MemoryTag::VerletSim};
    Array<VerletPlaneConstraint> planeConstraints{MemoryTag::VerletSim};
    Array<VerletConeLimit> coneLimits{MemoryTag::VerletSim};
    Array<vec4*> chains{MemoryTag::VerletSim};
    vec4* packedChains = nullptr;
    u32 packedChainsSize = 0;
    Array<VerletSphereCollider> sphereColliders{MemoryTag::VerletSim};
    Array<VerletCapsuleCollider> capsuleColliders{MemoryTag::VerletSim};
    Array<VerletPlaneCollider> planeColliders{MemoryTag::VerletSim};

    // The hair block: zero in a plain simulation (HairSim fills it).
    vec4* phaseBuffer = nullptr;
    u32 phaseBufferSize = 0;
    vec4 turbulence;
    float phaseSpeed1 = 0.0f;
    float phaseSpeed2 = 0.0f;
    float phaseSpeed3 = 0.0f;
    float turbulenceOwnerGain = 0.0f;
    float turbulenceRootGain = 0.0f;
    vec4* phases = nullptr;
    vec4* wobbles = nullptr;
    u8* restRecordBuffer = nullptr;
    u32 restRecordBufferSize = 0;
    u8 scaleChainLengths = 0;
    float hairStiffness = 0.0f;
    float hairStraightening = 1.0f;
    struct HairRestRecord
    {
        vec3 offset; // from the parent in the rest pose
        float inverseLengthSq = 0.0f;
        vec3 direction;
        float length = 0.0f;
        vec4 zero;
    };
    HairRestRecord* restRecords = nullptr;
    u32 strandCount = 0;
    s32* strandCounts = nullptr;

private:
    void ComputeRootCarry(const RootTransform& next, const RootTransform& old, const vec3& lag, const vec3& rotationLag,
                          const quat& rootRotation);
    void ApplyWind(float dt);
    void ApplyHairForces(float dt);
    void UpdateDirectionRun(u32 a, u32 b);
    void UpdateTargets();
    u32 PrepareSpheres(vec4* working) const;
    u32 PrepareCapsules(vec4* working) const;
    void TautenChains();
    void SolveChains();

    static inline const Environment* s_environment = nullptr;
};
static_assert(sizeof(VerletRecords::kRootSlot) == 4);
