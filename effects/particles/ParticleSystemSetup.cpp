#include "anim/component/CoSkeleton.h"
#include "anim/data/JointTransform.h"
#include "anim/data/Rig.h"
#include "anim/pose/Pose.h"
#include "anim/pose/Skeleton.h"
#include "core/CriticalSection.h"
#include "core/EntityHandleTable.h"
#include "core/HermitePath.h"
#include "core/Log.h"
#include "core/MathUtil.h"
#include "core/Memory.h"
#include "effects/particles/ParticleSystemInstance.h"
#include "render/RenderResourceCache.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/Entity.h"

#include <x86intrin.h>

#include <cmath>
#include <cstring>

namespace
{
// The root pose of the source entity's skeleton, or null.
Skeleton* ParticleSourcePose(const ParticleSystemInstance& instance)
{
    Entity* entity = ResolveParticleEntity(instance.source);
    CoSkeleton* skeleton = entity ? entity->GetComponent<CoSkeleton>() : nullptr;
    Skeleton* pose = skeleton ? skeleton->GetRootPose() : nullptr;
    return pose && pose->GetRig() && pose->GetPose() ? pose : nullptr;
}

void DestroyParticleMeshPose(ParticleSystemInstance& instance)
{
    if (auto* pose = static_cast<Pose*>(instance.meshPose))
    {
        pose->~Pose();
        Memory::Free(pose);
    }
    instance.meshPose = nullptr;
}
} // namespace

namespace
{
constexpr float kLargestFloat = 3.4028235e38f;
float s_particleRandomTable[kParticleRandomTableSize];

u64 DefaultParticleCycleCounter()
{
    return __rdtsc();
}
ParticleCycleCounter s_particleCycleCounter = &DefaultParticleCycleCounter;

float SignedUnitDraw(RandomGenerator& generator)
{
    return 2.0f * float(generator.NextUInt32()) * kRandomScale - 1.0f;
}

u32 RecordStride(const ParticleSystemInstance& instance)
{
    return (instance.flags & kParticleRibbon) != 0 ? 64u : 48u;
}

void FreeParticleArrays(ParticleSystemInstance& instance)
{
    Memory::SafeFree(instance.particles48);
    Memory::SafeFree(instance.particles64);
    instance.particles48 = nullptr;
    instance.particles64 = nullptr;
}
} // namespace

const float* GetParticleRandomTable()
{
    return s_particleRandomTable;
}

void InitParticleRandomTable(RandomGenerator& generator)
{
    for (float& entry : s_particleRandomTable)
        entry = SignedUnitDraw(generator);
}

void SetParticleCycleCounter(ParticleCycleCounter counter)
{
    s_particleCycleCounter = counter ? counter : &DefaultParticleCycleCounter;
}

u64 ReadParticleCycleCounter()
{
    return s_particleCycleCounter();
}

u32 StepParticleGenerator(ParticleSystemInstance& instance)
{
    instance.rngState = (instance.rngState * 16708u) % 2147483647u;
    const u32 lo = u32(instance.rngState);
    return lo ^ (lo >> 16);
}

void ConstructParticleSystem(ParticleSystemInstance& instance)
{
    std::memset(static_cast<void*>(&instance), 0, sizeof(instance));
    instance.system = RsRef<ParticleSystemData>();
    instance.state = kParticleIdle;
    const quat identity{0.0f, 0.0f, 0.0f, 1.0f};
    instance.prevRotation = identity;
    instance.rotation = identity;
    instance.localRotation = identity;
    instance.maxBounds = Box3(vec3{1e10f, 1e10f, 1e10f}, vec3{-1e10f, -1e10f, -1e10f});
    instance.emitterScale = {1.0f, 1.0f, 1.0f};
    instance.source = -1;
    instance.goalEntity = -1;
    instance.sortScale = 1.0f;
    instance.durationScale = 1.0f;
    instance.handleIndex = ~0u;
    instance.handleGeneration = ~0u;
    instance.rngState = ReadParticleCycleCounter();
    instance.ragdollRate = 1.0f;
    instance.pendingState = kParticleIdle;
    instance.color = {1.0f, 1.0f, 1.0f};
    instance.tint = {1.0f, 1.0f, 1.0f, 1.0f};
    instance.fade = 1.0f;
    ResetParticleSystem(instance);
}

void ResetParticleSystem(ParticleSystemInstance& instance)
{
    void* array = instance.particles64 ? static_cast<void*>(instance.particles64) : instance.particles48;
    if (array)
        std::memset(array, 0, size_t(instance.capacity) * RecordStride(instance));
    instance.pendingSpawn = 0;
    instance.emitterTime = 0.0f;
    instance.committedSerial = 0;
    instance.totalTime = 0.0f;
    instance.flags = 0;
    instance.warmupLeft = 0.0f;
    instance.transformSerial = 1;
    instance.emitEnd = kLargestFloat;
    instance.loopPeriod = kLargestFloat;
    instance.ratePeriod = kLargestFloat;
    instance.count = 0;
    instance.peakCount = 0;
    instance.spawnCarry = 0.0f;
    instance.goal = {};
    instance.goalBase = {};
    instance.emitterPosition = {};
    instance.origin = {};
    instance.prevEmitterPosition = {};
    instance.prevOrigin = {};
    instance.rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    instance.prevRotation = instance.rotation;
    instance.prevEmitterStep = {};
    instance.smoothedMotion = {};
    instance.smoothedSpeed = 0.0f;
    instance.updateCycles = 0;
    instance.updating = 0;
    instance.state = kParticleIdle;
    instance.pendingState = kParticleIdle;
}

void SetParticleTransform(ParticleSystemInstance& instance, const vec3& position, const quat& rotation)
{
    instance.origin = position;
    instance.rotation = rotation;
    instance.emitterPosition = position + quat::Rotate(rotation, instance.localOffset);
    ++instance.transformSerial;
}

void CommitParticleTransform(ParticleSystemInstance& instance)
{
    instance.prevEmitterPosition = instance.emitterPosition;
    instance.prevOrigin = instance.origin;
    instance.prevRotation = instance.rotation;
    instance.committedSerial = instance.transformSerial;
}

namespace
{
// The render prefetch priority at which particle textures are asked for.
constexpr u32 kParticleTexturePriority = 100;

// Prefetches the set textures of the settings and holds render references on them as one list,
// letting go of the list held before, so they stay resident while the system may draw.
void HoldParticleTextures(ParticleSystemInstance& instance, const ParticleSystemData& data)
{
    u32 textures[3];
    u32 count = 0;
    for (RsHandle texture : {RsHandle(data.Albedo), RsHandle(data.Normal), RsHandle(data.Sparkle)})
        if (texture.IsValid())
        {
            RequestParticleTexture(texture);
            textures[count++] = texture.GetWord();
        }
    RenderResourceCache::AddRef(textures, count);
    RenderResourceCache::Release(instance.textures, instance.textureCount);
    std::memcpy(instance.textures, textures, sizeof(u32) * count);
    instance.textureCount = count;
}

void DropParticleTextures(ParticleSystemInstance& instance)
{
    RenderResourceCache::Release(instance.textures, instance.textureCount);
    instance.textureCount = 0;
}

// Drops the reference the set-up took on the settings resource, once, and forgets the settings.
void DropParticleData(ParticleSystemInstance& instance)
{
    if (instance.holdsSystem != 0)
        if (Rs_InstanceMgr* rows = Rs_InstanceMgr::Get())
            rows->Release(instance.system.GetRow(), ParticleSystemData::GetResourceType());
    instance.holdsSystem = 0;
    instance.system = RsRef<ParticleSystemData>();
    instance.data = nullptr;
}
} // namespace

void RequestParticleTexture(RsHandle texture)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (rows == nullptr || !texture.IsValid())
        return;
    bool queued = false;
    {
        ScopedLock hold(rows->GetLock());
        const Rs_Row* row = rows->GetRow(texture.GetRow());
        if (row == nullptr || row->HasRealInstance())
            return;
        queued = row->Has(Rs_Row::kQueued);
    }
    if (!queued)
    {
        const RsHandle::Hooks& hooks = RsHandle::GetHooks();
        const char* name = hooks.getName ? hooks.getName(texture.GetWord()) : nullptr;
        Log::Get().Printf(kLogAlways, kLogTrace, "particle texture '%s' requested at priority %u",
                          name ? name : "(unnamed)", kParticleTexturePriority);
    }
    (void)rows->Request(texture.GetRow(), &Rs_BuiltinType(RsBuiltinType::Texture), kParticleTexturePriority, false,
                        false, false);
}

void InitParticleSystem(ParticleSystemInstance& instance, RsRef<ParticleSystemData> systemRef,
                        const ParticleSystemData* data, const ParticlePlacement& placement, RandomGenerator& generator)
{
    DropParticleData(instance); // a set-up again over a running one lets go of what it held
    ResetParticleSystem(instance);
    instance.system = systemRef;
    instance.data = data;
    // The settings stay resident while the system uses them; the manager has them loaded by now.
    if (Rs_InstanceMgr* rows = Rs_InstanceMgr::Get(); rows && data && systemRef.IsValid())
        instance.holdsSystem = rows->TryAcquire(systemRef.GetRow()) != nullptr ? 1 : 0;
    instance.source = -1;
    if (ResolveParticleEntity(placement.source) != nullptr)
    {
        EntityHandleTable::Get()->AddUse(placement.source);
        instance.source = placement.source;
    }
    instance.localOffset = placement.localOffset;
    instance.localRotation = placement.localRotation;
    instance.nextLinked = nullptr;
    instance.prevLinked = nullptr;
    instance.spline = nullptr;
    instance.priority = float(placement.priority);
    instance.worldIndex = placement.worldIndex;
    instance.sortBias = placement.sortBias;
    instance.durationScale = placement.durationScale;
    instance.creationTime = placement.worldClock;
    SetParticleTransform(instance, placement.position, placement.rotation);
    CommitParticleTransform(instance);
    instance.prevEmitterStep = {};
    instance.committedSerial = 0;
    instance.prevOriginStep = {};
    if (instance.goalEntity == -1)
        instance.flags &= ~u32(kParticleGoalEntity);
    instance.rateRandom = SignedUnitDraw(generator);
    instance.shapeRandom.x = SignedUnitDraw(generator);
    instance.shapeRandom.y = SignedUnitDraw(generator);
    instance.shapeRandom.z = SignedUnitDraw(generator);
    instance.forceRandom.x = SignedUnitDraw(generator);
    instance.forceRandom.y = SignedUnitDraw(generator);
    instance.forceRandom.z = SignedUnitDraw(generator);
    instance.dragRandom.x = SignedUnitDraw(generator);
    instance.dragRandom.y = SignedUnitDraw(generator);
    instance.dragRandom.z = SignedUnitDraw(generator);
    instance.windRandom = SignedUnitDraw(generator);
    if (!data)
        return; // no settings: stays Idle with no array
    ApplyParticleSettings(instance, *data, placement);
    const s32 capacity = EstimateParticleCapacity(*data, instance);
    AllocateParticles(u32(capacity), instance);
    instance.bounds = Box3(instance.emitterPosition, instance.emitterPosition);
    instance.publishedBounds = instance.bounds;
    instance.warmupLeft = data->Warmup < instance.emitEnd ? data->Warmup : instance.emitEnd;
    HoldParticleTextures(instance, *data);
}

void ApplyParticleSettings(ParticleSystemInstance& instance, const ParticleSystemData& data,
                           const ParticlePlacement& placement)
{
    if (data.Ribbon)
        instance.flags |= kParticleRibbon;
    if (data.Ribbon && data.RibbonToEmitter)
        instance.flags |= kParticleRibbonToEmitter;
    if (CurveCanBeNonZero(data.GoalSeekOri) || CurveCanBeNonZero(data.GoalSeekPos))
        instance.flags |= kParticleGoalSeek;
    if (CurveCanBeNonZero(data.NoiseMagnitude) &&
        (std::fabs(data.NoiseForce) > 0.00001f || std::fabs(data.NoiseAccel) > 0.00001f ||
         std::fabs(data.NoiseRotation) > 0.00001f))
        instance.flags |= kParticleNoise;
    if (CurveCanBeNonZero(data.GoalSplineT) &&
        (CurveCanBeNonZero(data.GoalSplineX) || CurveCanBeNonZero(data.GoalSplineY) ||
         CurveCanBeNonZero(data.GoalSplineZ)))
        instance.flags |= kParticleGoalSpline;
    if (data.EmitterType_ != kEMITTER_Skeleton && data.EmitterType_ != kEMITTER_Ragdoll)
        instance.flags |= kParticleFreeSource;
    instance.distanceFade = data.DistanceCull;
    instance.sizeFade = data.FarCullRange;
    if (!(instance.sizeFade.x >= 0.0f))
        instance.sizeFade.x = placement.defaultSizeFadeStart;
    if (!(instance.sizeFade.y >= 0.0f))
        instance.sizeFade.y = placement.defaultSizeFadeEnd;
    instance.emitterType = u32(data.EmitterType_);
    instance.sortScale = data.BoundingBoxSortScale;
    instance.effectsPass = data.EffectsPass ? 1 : 0;
    instance.opaqueOrSky = (data.TechniqueProperties.Opaque || data.EmitterType_ == kEMITTER_Skydome) ? 1 : 0;
    if (data.DurationType == kDURATION_Infinite)
    {
        instance.emitEnd = kLargestFloat;
        instance.loopPeriod = instance.durationScale * data.Duration;
    }
    else
    {
        instance.emitEnd = instance.durationScale * data.Duration;
        instance.loopPeriod = kLargestFloat;
    }
    instance.ratePeriod = instance.emitEnd < instance.loopPeriod ? instance.emitEnd : instance.loopPeriod;
    (void)SetUpRagdollEmitter(instance, data);
    (void)SetUpSkeletonEmitter(instance);
    if (instance.emitterType == kEMITTER_Skydome)
    {
        const float upperX = data.ScaleX.GetUpperBound();
        const float upperXY = upperX * data.ScaleY.GetUpperBound();
        const float b = upperX > upperXY ? upperX : upperXY;
        instance.skydomeRadius = 4096.0f - 2.0f * (4096.0f - 0.5f * std::sqrt(67108864.0f - b * b)) - 0.1f * b;
    }
}

s32 EstimateParticleCapacity(const ParticleSystemData& data, const ParticleSystemInstance& instance)
{
    const float lifetime = data.ParticleLifetime.GetUpperBound();
    float rate = data.ParticleRate.GetUpperBound();
    float spawnCount = data._SpawnCount;
    if (instance.emitterType == kEMITTER_Ragdoll)
    {
        rate *= instance.ragdollRate;
        spawnCount *= instance.ragdollRate;
    }
    const float avg = data._AvgLifetime;
    // Float-to-integer conversions of out-of-range values are clamped here rather than left
    // undefined: settings come from data.
    auto toCount = [](float v) -> s64
    {
        if (!(v > 0.0f))
            return 0;
        return v >= 1e9f ? s64(1000000000) : s64(v);
    };
    s64 n = 0;
    switch (data.DurationType)
    {
    case kDURATION_Burst:
        n = toCount(rate + 0.5f);
        break;
    case kDURATION_Infinite:
    {
        n = toCount(rate * lifetime + 0.5f);
        const s64 m = toCount((avg / instance.ratePeriod) * 1.02f * spawnCount + 0.5f);
        n = n < m ? n : m;
        break;
    }
    default:
    {
        const float span = lifetime < instance.ratePeriod ? lifetime : instance.ratePeriod;
        n = toCount(span * rate);
        float share = avg / instance.ratePeriod;
        share = share < 1.0f ? share : 1.0f;
        const s64 m = toCount(share * 1.01f * spawnCount + 0.5f);
        n = n < m ? n : m;
        break;
    }
    }
    const s64 limit = s64(262144 / RecordStride(instance));
    n = n < limit ? n : limit;
    return n >= 4 ? s32(n + 4) : 8;
}

void AllocateParticles(u32 capacity, ParticleSystemInstance& instance)
{
    FreeParticleArrays(instance);
    const u32 stride = RecordStride(instance);
    const u32 records = ((capacity + 3u) & ~3u) + 8u;
    const size_t bytes = (size_t(records) * stride + 127u) & ~size_t(127);
    void* block = Memory::AllocAligned(bytes, 16, MemoryTag::Particle);
    instance.count = 0;
    if (!block)
    {
        instance.capacity = 0; // cannot emit
        return;
    }
    std::memset(block, 0, bytes);
    instance.capacity = u16(capacity);
    if (stride == 64)
        instance.particles64 = static_cast<RibbonParticle*>(block);
    else
        instance.particles48 = static_cast<Particle*>(block);
}

void ReleaseParticleSystem(ParticleSystemInstance& instance)
{
    if (instance.state != kParticleReleased)
    {
        FreeParticleArrays(instance);
        instance.capacity = 0;
        instance.count = 0;
        DestroyParticleMeshPose(instance);
        instance.state = kParticleReleased;
        instance.pendingState = kParticleIdle;
        instance.bounds = Box3();
        instance.publishedBounds = Box3();
        instance.emitterScale = {1.0f, 1.0f, 1.0f};
        instance.capsuleCount = 0;
        DropParticleData(instance);
    }
    if (instance.source >= 0)
        if (EntityHandleTable* table = EntityHandleTable::Get())
            table->DropUse(instance.source);
    instance.source = -1;
    SetParticleGoal(instance, -1, instance.goalBase);
    DropParticleTextures(instance);
}

namespace
{
void FreeRagdollCapsules(ParticleSystemInstance& instance)
{
    Memory::SafeFree(instance.capsules);
    instance.capsules = nullptr;
    instance.capsuleCount = 0;
    instance.capsuleCapacity = 0;
}

// A capsule of the rig as the emitter keeps it: its frame, lengths and weight.
RagdollCapsule MakeRagdollCapsule(const RigCollisionCapsule& source, float length, u32 weight)
{
    RagdollCapsule capsule;
    capsule.start = source.p0;
    capsule.end = source.p1;
    capsule.radius = source.radius;
    capsule.joint = source.joint;
    capsule.length = length;
    capsule.weight = weight;
    capsule.axisDir = {0.0f, 1.0f, 0.0f};
    capsule.sideDir = {-1.0f, 0.0f, 0.0f};
    capsule.invLength = 1.0f;
    if (length < 0.00001f)
        return capsule;
    capsule.invLength = 1.0f / length;
    const vec3 axis = (source.p1 - source.p0) * capsule.invLength;
    capsule.axisDir = axis;
    // The unit part of the permuted axis orthogonal to it, or a cross product when they align.
    const vec3 permuted{axis.y, axis.z, axis.x};
    vec3 side = permuted - axis * Dot(permuted, axis);
    float sideLength = side.Length();
    if (!(sideLength > 0.00001f))
    {
        side = vec3::Cross(axis, vec3{axis.z, axis.x, axis.y});
        sideLength = side.Length();
    }
    if (sideLength > 0.00001f)
        capsule.sideDir = side * (1.0f / sideLength);
    return capsule;
}
} // namespace

bool SetUpRagdollEmitter(ParticleSystemInstance& instance, const ParticleSystemData& data)
{
    if (instance.emitterType != kEMITTER_Ragdoll)
        return false;
    instance.ragdollWeight = 0;
    instance.ragdollMaxJoint = 0;
    instance.capsuleCount = 0;
    instance.ragdollRate = 1.0f;
    Entity* entity = ResolveParticleEntity(instance.source);
    if (!entity)
    {
        instance.emitterType = kEMITTER_Sphere;
        return false;
    }
    CoSkeleton* skeleton = entity->GetComponent<CoSkeleton>();
    const Skeleton* root = skeleton ? skeleton->GetRootPose() : nullptr;
    const Rig* rig = root ? root->GetRig() : nullptr;
    if (!rig || rig->collisionCapsules.IsEmpty())
    {
        instance.emitterType = kEMITTER_Skeleton;
        return false;
    }
    if (instance.capsuleCapacity < rig->collisionCapsules.Count())
    {
        FreeRagdollCapsules(instance);
        instance.capsules = static_cast<RagdollCapsule*>(
            Memory::Alloc(sizeof(RagdollCapsule) * rig->collisionCapsules.Count(), MemoryTag::Particle));
        instance.capsuleCapacity = rig->collisionCapsules.Count();
    }
    u64 total = 0;
    float area = 0.0f;
    for (const RigCollisionCapsule& source : rig->collisionCapsules)
    {
        if (source.joint >= rig->jointCount)
            continue;
        const float length = (source.p1 - source.p0).Length();
        const float a = 3.1415927f * source.radius * source.radius + 6.2831855f * source.radius * length;
        const float scaled = a * 10000.0f;
        const u32 weight = scaled >= 4294967295.0f ? 0xFFFFFFFFu : (scaled > 0.0f ? u32(scaled) : 0u);
        if (weight == 0)
            continue;
        instance.capsules[instance.capsuleCount++] = MakeRagdollCapsule(source, length, weight);
        total += weight;
        instance.ragdollMaxJoint = source.joint > instance.ragdollMaxJoint ? source.joint : instance.ragdollMaxJoint;
        area += a;
    }
    // Summed in 64 bits: a sum past 32 bits scales every weight down alike, so the picks keep
    // their proportions.
    if (total > 0xFFFFFFFFu)
    {
        const u64 factor = total / 0xFFFFFFFFu + 1;
        total = 0;
        for (u32 i = 0; i < instance.capsuleCount; ++i)
        {
            instance.capsules[i].weight = u32(instance.capsules[i].weight / factor);
            total += instance.capsules[i].weight;
        }
    }
    instance.ragdollWeight = u32(total);
    if (instance.ragdollWeight == 0)
    {
        instance.capsuleCount = 0;
        instance.emitterType = kEMITTER_Skeleton;
        return false;
    }
    instance.ragdollRate = data.RagdollAreaRate * area;
    return true;
}

u32 PickRagdollCapsule(const ParticleSystemInstance& instance, u32 w)
{
    u64 sum = 0;
    for (u32 i = 0; i < instance.capsuleCount; ++i)
    {
        sum += instance.capsules[i].weight;
        if (sum >= w)
            return i;
    }
    return instance.capsuleCount != 0 ? instance.capsuleCount - 1 : 0;
}

void RagdollPoint(ParticleSystemInstance& instance, ParticleRandomCursor& cursor, vec3& position, vec3& normal)
{
    auto* pose = static_cast<Pose*>(instance.meshPose);
    if (!pose || instance.capsuleCount == 0 || instance.ragdollWeight == 0)
        return;
    const u32 w = StepParticleGenerator(instance) % instance.ragdollWeight;
    const RagdollCapsule& capsule = instance.capsules[PickRagdollCapsule(instance, w)];
    const float r1 = cursor.Next();
    const float angle = cursor.Next() * 6.2831855f;
    const float r3 = cursor.Next();
    const float cosA = std::cos(angle);
    const float sinA = std::sin(angle);
    vec3 n;
    vec3 p;
    if (r3 < capsule.radius * 0.5f * capsule.invLength)
    {
        // An end cap: a point of the sphere, on the cap at the end it faces.
        const float c = 2.0f * r1 - 1.0f;
        const float s = std::sqrt(1.0f - c * c);
        n = {s * cosA, s * sinA, c};
        p = capsule.start + n * capsule.radius;
        if (Dot(n, capsule.axisDir) >= 0.0f)
            p = p + capsule.axisDir * capsule.length;
    }
    else
    {
        n = capsule.sideDir * cosA + vec3::Cross(capsule.sideDir, capsule.axisDir) * sinA;
        p = capsule.start + n * capsule.radius + capsule.axisDir * (capsule.length * r1);
    }
    Transform joint;
    JointTransform::Assign(joint, pose->UpdateWorldTransform(capsule.joint));
    position = joint.position + quat::Rotate(joint.rotation, p);
    normal = quat::Rotate(joint.rotation, n);
}

bool SetUpSkeletonEmitter(ParticleSystemInstance& instance)
{
    if (instance.emitterType != kEMITTER_Skeleton && instance.emitterType != kEMITTER_Ragdoll)
        return false;
    DestroyParticleMeshPose(instance);
    instance.jointCount = 0;
    Skeleton* source = ParticleSourcePose(instance);
    if (!source)
        return false;
    const Rig* rig = source->GetRig();
    void* block = Memory::AllocAligned(sizeof(Pose), 16, MemoryTag::Particle);
    if (!block)
        return false;
    auto* pose = new (block) Pose(rig);
    instance.meshPose = pose;
    instance.jointCount = rig->jointCount;
    return RefreshParticleMeshSource(instance);
}

bool RefreshParticleMeshSource(ParticleSystemInstance& instance)
{
    auto* copy = static_cast<Pose*>(instance.meshPose);
    Skeleton* source = ParticleSourcePose(instance);
    if (!copy || !source || source->GetRig() != copy->GetRig())
    {
        DestroyParticleMeshPose(instance);
        return false;
    }
    copy->CopyFrom(*source->GetPose(), s32(instance.jointCount));
    return true;
}

void SkeletonPoint(ParticleSystemInstance& instance, ParticleRandomCursor& cursor, vec3& position, vec3& normal)
{
    auto* pose = static_cast<Pose*>(instance.meshPose);
    if (!pose || instance.jointCount < 3)
        return;
    const u32 j = StepParticleGenerator(instance) % (instance.jointCount - 2);
    const u32 child = j + 1;
    const s16 parent = pose->GetRig()->parents[child];
    const vec4 c4 = pose->UpdateWorldTransform(child).position;
    const vec4 p4 = pose->UpdateWorldTransform(parent < 0 ? 0u : u32(parent)).position;
    const vec3 c{c4.x, c4.y, c4.z}, p{p4.x, p4.y, p4.z};
    const float r = cursor.Next();
    position = c * (1.0f - r) + p * r;
    const vec3 d = c - p;
    normal = d * FastInvSqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

void SetParticleSpline(ParticleSystemInstance& instance, const HermitePath* spline)
{
    if (instance.emitterType != kEMITTER_Spline)
        return;
    instance.flags &= ~u32(kParticleFreeSource);
    instance.spline = spline;
    instance.splineLength = spline ? spline->GetLength() : 0.0f;
}

bool HasParticleSplinePoints(const ParticleSystemInstance& instance)
{
    return instance.spline && instance.splineLength > 0.0f;
}

void SetParticleFadeDistances(ParticleSystemInstance& instance, float nearDistance, float farDistance)
{
    if (nearDistance >= 0.0f)
        instance.distanceFade.x = nearDistance;
    if (farDistance >= 0.0f)
        instance.distanceFade.y = farDistance;
}

Entity* ResolveParticleEntity(s32 entityHandle)
{
    EntityHandleTable* table = EntityHandleTable::Get();
    return table && entityHandle >= 0 && u32(entityHandle) < table->Capacity() ? table->GetEntity(entityHandle)
                                                                                 : nullptr;
}

void SetParticleGoal(ParticleSystemInstance& instance, s32 entityHandle, const vec3& goalBase)
{
    EntityHandleTable* table = EntityHandleTable::Get();
    if (instance.goalEntity >= 0 && table)
        table->DropUse(instance.goalEntity);
    instance.goalEntity = -1;
    instance.flags &= ~u32(kParticleGoalEntity);
    instance.goalBase = goalBase;
    if (ResolveParticleEntity(entityHandle) != nullptr)
    {
        table->AddUse(entityHandle);
        instance.goalEntity = entityHandle;
        instance.flags |= kParticleGoalEntity;
    }
}

void DestroyParticleSystem(ParticleSystemInstance& instance)
{
    ReleaseParticleSystem(instance);
    FreeRagdollCapsules(instance);
}
