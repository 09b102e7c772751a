#pragma once

#include "core/Quat.h"
#include "core/Random.h"
#include "core/Shapes.h"
#include "effects/particles/ParticleSystemData.h"

class Entity;
class GradientNoise;
class HermitePath;
struct ParticleHeightfieldTile;
struct ParticleNoiseTable;

// Life states of a particle system instance.
enum ParticleState : s32
{
    kParticleEmitting = 0,
    kParticleStopped = 1,
    kParticleFinished = 2,
    kParticleIdle = 3,
    kParticleReleaseRequested = 4,
    kParticleReleased = 5,
};

// Instance flags.
enum ParticleInstanceFlags : u32
{
    kParticleGoalSeek = 0x1,
    kParticleGoalEntity = 0x2,
    kParticleGoalSpline = 0x4,
    kParticleNoise = 0x8,
    kParticleRibbon = 0x20,
    kParticleRibbonToEmitter = 0x40,
    kParticleListed = 0x80,
    kParticleLinked = 0x100,
    kParticleCulled = 0x10000,
    kParticleFreeSource = 0x20000,
};

// The world around the particles that an update reads: the wind, and the view test of the far
// cull (null when there is no camera volume to test against).
// The height tiles a system with HeightfieldCollision collides with: the manager's table of the
// tiles round the camera, the terrain grid's origin and its tile size rounded to whole units.
// No tiles while the table is empty or the setting is off.
struct ParticleCollisionTiles
{
    u16 tileSize = 0;
    u16 tileCount = 0;
    vec3 gridOrigin{0.0f, 0.0f, 0.0f};
    const ParticleHeightfieldTile* tiles = nullptr;
};

// One emitting capsule of a Ragdoll emitter, in the space of the joint that carries it.
struct RagdollCapsule
{
    vec3 start;
    vec3 end;
    float radius;
    u16 joint;
    vec3 axisDir; // start to end; (0, 1, 0) for a capsule shorter than 0.00001
    vec3 sideDir; // perpendicular to axisDir; (-1, 0, 0) for a short capsule
    float length;
    float invLength; // 1 for a short capsule
    u32 weight;      // the area times 10000, truncated (scaled down when the sum passes 32 bits)
};

struct ParticleEnvironment
{
    vec3 wind{0.0f, 0.0f, 0.0f};
    // Whether a box lies outside the current camera's view volume; none: never.
    bool (*boxOutsideView)(const Box3& box, const void* context) = nullptr;
    const void* viewContext = nullptr;
    ParticleCollisionTiles collision;
};

// One running copy of a particle system at one place in the world. A plain record: the manager
// allocates, constructs and destroys it; the simulation thread prepares it each tick and one
// worker updates it.
struct alignas(16) ParticleSystemInstance
{
    RsRef<ParticleSystemData> system;
    const ParticleSystemData* data;
    s32 state;
    u32 flags;
    u16 capacity;
    u16 count;
    u16 peakCount;
    u8 worldIndex;
    u8 updating;
    u8 holdsSystem; // the set-up took a reference on the settings resource, which the release drops
    Box3 bounds;
    Box3 publishedBounds;
    Box3 maxBounds;
    s32 stableTicks;
    u32 updateCycles;
    u32 emitterType;
    s32 transformSerial;
    s32 committedSerial;
    vec3 prevOriginStep;
    vec3 prevEmitterStep;
    vec3 prevEmitterPosition;
    vec3 prevOrigin;
    quat prevRotation;
    vec3 emitterPosition;
    vec3 origin;
    quat rotation;
    vec3 localOffset;
    quat localRotation;
    float emitterTime;
    float emitEnd;
    float loopPeriod;
    float ratePeriod;
    float totalTime;
    Particle* particles48;
    RibbonParticle* particles64;
    float warmupLeft;
    float spawnCarry;
    s32 pendingSpawn;
    vec4 kernelMin;
    vec4 kernelMax;
    vec3 forceRandom;
    vec3 dragRandom;
    float rateRandom;
    vec3 emitterScale;
    vec3 shapeRandom;
    vec3 smoothedMotion;
    float smoothedSpeed;
    float skydomeRadius;
    const HermitePath* spline; // a Spline emitter's attached path, borrowed from its owner
    float splineLength;
    ParticleCollisionTiles collision;
    void* meshPose;
    u32 jointCount;
    float windRandom;
    s32 source;
    float priority;
    float sortBias;
    float sortScale;
    ParticleSystemInstance* nextLinked;
    ParticleSystemInstance* prevLinked;
    float durationScale;
    u32 handleIndex;
    u32 handleGeneration;
    u32 randomCursor;
    u64 rngState;
    float creationTime;
    u32 ragdollWeight;
    float ragdollRate;
    u32 ragdollMaxJoint;
    u32 textures[3]; // the set Albedo, Normal and Sparkle handles, held by render references
    u32 textureCount;
    RagdollCapsule* capsules; // the emitting capsules of a Ragdoll emitter; storage kept across set-ups
    u32 capsuleCount;
    u32 capsuleCapacity;
    s32 pendingState;
    vec2 distanceFade;
    vec2 sizeFade;
    vec3 color;
    vec4 tint;
    float fade;
    s32 goalEntity;
    vec3 goalBase;
    vec3 goal;
    u8 opaqueOrSky;
    u8 effectsPass;
    u8 visible;
    float drawFade;
    float screenSize;
    float sortKey;
    Box3 sortBounds; // the merged bounds of a chain of linked systems
};

// The shared particle random table: 136 floats in [-1, 1), filled once before any update.
constexpr u32 kParticleRandomTableSize = 136;
const float* GetParticleRandomTable();
// Fills the table from 136 draws of the generator (2 u / 2^32 - 1).
void InitParticleRandomTable(RandomGenerator& generator);

// The processor cycle counter read by construction (the instance generator's seed) and by the
// update's cost measure; tests replace it to fix every seed. Null restores the default.
using ParticleCycleCounter = u64 (*)();
void SetParticleCycleCounter(ParticleCycleCounter counter);
u64 ReadParticleCycleCounter();

// One step of the instance's generator; the answer is lo XOR (lo >> 16) of the new state.
u32 StepParticleGenerator(ParticleSystemInstance& instance);

// Placement of a new instance.
struct ParticlePlacement
{
    quat localRotation{0.0f, 0.0f, 0.0f, 1.0f};
    vec3 position{0.0f, 0.0f, 0.0f};
    quat rotation{0.0f, 0.0f, 0.0f, 1.0f};
    vec3 localOffset{0.0f, 0.0f, 0.0f};
    s32 priority = 0;
    float sortBias = 0.0f;
    float durationScale = 1.0f;
    u8 worldIndex = 0;
    float worldClock = 0.0f; // the owning world's clock at the spawn
    // The default size-fade range, for settings whose FarCullRange leaves it open. The render
    // settings give none, so it starts past any projected size (at most 1): no size fade.
    float defaultSizeFadeStart = 2.0f;
    float defaultSizeFadeEnd = 2.0f;
    s32 source = -1; // handle of the entity whose skeleton a Skeleton or Ragdoll emitter emits from
};

// Set-up and release.
void ConstructParticleSystem(ParticleSystemInstance& instance);
void ResetParticleSystem(ParticleSystemInstance& instance);
// `data` is the resolved settings (null leaves the instance Idle with no array). The eleven
// per-instance random values come from `generator`.
void InitParticleSystem(ParticleSystemInstance& instance, RsRef<ParticleSystemData> systemRef,
                        const ParticleSystemData* data, const ParticlePlacement& placement, RandomGenerator& generator);
void ApplyParticleSettings(ParticleSystemInstance& instance, const ParticleSystemData& data,
                           const ParticlePlacement& placement);
s32 EstimateParticleCapacity(const ParticleSystemData& data, const ParticleSystemInstance& instance);
// A refused allocation leaves the instance with capacity 0 and no array: it cannot emit.
void AllocateParticles(u32 capacity, ParticleSystemInstance& instance);
void ReleaseParticleSystem(ParticleSystemInstance& instance);
void DestroyParticleSystem(ParticleSystemInstance& instance);

// The goal of goal seeking: each tick the entity's world position, with the GoalOffset setting
// turned by its world rotation, plus goalBase. The instance holds a use of the entity handle until
// it is released or given another goal; GoalEntity stays set while the entity resolves. A handle
// of -1 (or one naming no entity) leaves the goal at goalBase.
void SetParticleGoal(ParticleSystemInstance& instance, s32 entityHandle, const vec3& goalBase);
// Attaches a path to a Spline emitter, which from then on follows it rather than count as a free
// source; any other emitter ignores it. Null detaches.
void SetParticleSpline(ParticleSystemInstance& instance, const HermitePath* spline);
// Whether a Spline emitter spawns along its path: one is attached and its length is a positive
// number. A path of length 0 or NaN gives no point, and the emitter emits as if it had none.
bool HasParticleSplinePoints(const ParticleSystemInstance& instance);
// Asks for a texture of the settings that is set and not resident, at priority 100; the log names
// each request the first time it goes to the queue.
void RequestParticleTexture(RsHandle texture);
// The near and far fade distances; a negative bound keeps the current one.
void SetParticleFadeDistances(ParticleSystemInstance& instance, float nearDistance, float farDistance);
// The live entity of a goal or source handle, or null (simulation thread).
Entity* ResolveParticleEntity(s32 entityHandle);

// Mesh sources. A Ragdoll emitter emits from the collision capsules of its source's root rig,
// each weighted by its area: without a source it becomes a Sphere emitter, and a Skeleton one
// when the rig has no capsule of a joint it holds. A Skeleton (or Ragdoll) emitter takes a copy of
// the source's root pose (meshPose) when the source has one.
bool SetUpRagdollEmitter(ParticleSystemInstance& instance, const ParticleSystemData& data);
// The capsule a weight draw w (below ragdollWeight) picks: the first whose running sum of weights
// is not below w.
u32 PickRagdollCapsule(const ParticleSystemInstance& instance, u32 w);
// A point on the surface of a capsule picked by weight, in its joint's frame of meshPose, and the
// surface normal there; nothing without capsules or a pose.
void RagdollPoint(ParticleSystemInstance& instance, ParticleRandomCursor& cursor, vec3& position, vec3& normal);
bool SetUpSkeletonEmitter(ParticleSystemInstance& instance);
// Copies the source's current root pose into meshPose; false, with meshPose destroyed, when the
// source or its pose is gone.
bool RefreshParticleMeshSource(ParticleSystemInstance& instance);
// A point between a random joint of meshPose (not the root) and its parent, and the direction
// from the parent to it; nothing below three joints.
void SkeletonPoint(ParticleSystemInstance& instance, ParticleRandomCursor& cursor, vec3& position, vec3& normal);

// Moves the effect transform; the next update sees the motion since the last commit.
void SetParticleTransform(ParticleSystemInstance& instance, const vec3& position, const quat& rotation);
void CommitParticleTransform(ParticleSystemInstance& instance);

// Per tick.
bool PrepareParticleSystem(ParticleSystemInstance& instance, float dt, const vec3& cameraPosition,
                           const ParticleEnvironment& environment);
void UpdateParticleSystem(const ParticleSystemData* data, ParticleSystemInstance& instance, float dt,
                          ParticleRandomCursor& cursor, const ParticleNoiseTable& noise,
                          const ParticleEnvironment& environment);
u32 ComputeSpawnCount(ParticleSystemInstance& instance, const ParticleSystemData& data, float dt);
u32 LimitSpawnByDistance(const ParticleSystemInstance& instance, u32 n, const ParticleSystemData& data);
bool GrowMaxBounds(Box3& maxBounds, const Box3& box);

// Spawning.
void SpawnParticles(ParticleSystemInstance& instance, const ParticleSystemData& data, u32 n, float emissionTime,
                    ParticleRandomCursor& cursor);
void InitParticle(const ParticleSystemData& data, Particle& record, const vec3& axis, const vec3& normal, float age,
                  float tN, u32 key, ParticleRandomCursor& cursor);
void EmitterShape(const ParticleSystemData& data, u32 key, vec3& position, ParticleSystemInstance& instance, float age,
                  const vec3& shapeSize, float batchFraction, const quat& q, ParticleRandomCursor& cursor,
                  vec3& normal);

// Forces applied before the kernel.
void GoalSeekStep(const ParticleSystemData& data, ParticleSystemInstance& instance, u8* records, u32 stride);
void WindStep(u8* records, const ParticleSystemData& data, const ParticleSystemInstance& instance, u32 stride, float dt,
              const vec3& wind);
void NoiseStep(const ParticleNoiseTable& noise, const ParticleSystemInstance& instance, const ParticleSystemData& data,
               u8* records, u32 stride, float dt);

// The update kernels (count at least 1; room for four guard records behind the live ones).
void UpdateParticles48(ParticleSystemInstance& instance, const ParticleSystemData& data, Particle* records, float dt);
void UpdateParticles64(ParticleSystemInstance& instance, const ParticleSystemData& data, RibbonParticle* records,
                       float dt);
