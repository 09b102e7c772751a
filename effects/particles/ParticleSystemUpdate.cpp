/*
 * Advances a particle system by one tick in two calls. PrepareParticleSystem applies a pending
 * state, runs the clocks, releases or culls the system and places its goal. If it returns true,
 * UpdateParticleSystem moves the living particles or warms up an empty system, then spawns new
 * ones and publishes the bounds. The instance carries the state between them: a mesh source leaves
 * its spawn count in pendingSpawn, and the maxBounds and stableTicks of earlier updates decide
 * whether the next prepare may cull by view.
 */
#include "core/GradientNoise.h"
#include "core/HermitePath.h"
#include "effects/particles/ParticleSystemInstance.h"
#include "sim/CoTransform.h"

#include <cmath>

namespace
{
constexpr float kWarmupStep = 0.26666668f;
// Warm-up steps at most (five minutes of simulated time): a warm-up so long that taking a step
// off leaves it unchanged would otherwise run for ever.
constexpr u32 kMaxWarmupSteps = 1125;

// The subtraction is signed so that a count above the capacity gives a negative room instead of a
// huge one. One record is held back: capacity 100 with 98 in use reports 1, and with 99 in use
// reports 0.
u32 FreeParticleRecords(const ParticleSystemInstance& instance)
{
    const s32 room = s32(instance.capacity) - s32(instance.count);
    return room < 2 ? 0u : u32(room - 1);
}

// The part of the step that lies before emitEnd: with emitEnd 2.0, emitterTime 1.9 and dt 0.25 it
// is 0.1. A burst emits at one instant, so its time is 0.
float EmissionTime(const ParticleSystemInstance& instance, const ParticleSystemData& data, float dt)
{
    if (data.DurationType == kDURATION_Burst)
        return 0.0f;
    const float left = instance.emitEnd - instance.emitterTime;
    return dt < left ? dt : left;
}

// A set particles64 pointer selects the wide layout, and the stride and kernel choice below test
// the same pointer, so they agree. The result is null when neither array is set.
u8* ParticleRecordBytes(ParticleSystemInstance& instance)
{
    return instance.particles64 ? reinterpret_cast<u8*>(instance.particles64)
                                : reinterpret_cast<u8*>(instance.particles48);
}

// Goal seek, wind, noise and the kernel for one step.
void ParticleForcesAndKernel(ParticleSystemInstance& instance, const ParticleSystemData& data, float dt,
                             const ParticleNoiseTable& noise, const ParticleEnvironment& environment)
{
    u8* records = ParticleRecordBytes(instance);
    if (!records)
        return;
    const u32 stride = instance.particles64 ? 64u : 48u;
    if ((instance.flags & kParticleGoalSeek) != 0)
        GoalSeekStep(data, instance, records, stride);
    WindStep(records, data, instance, stride, dt, environment.wind);
    NoiseStep(noise, instance, data, records, stride, dt);
    if (instance.count == 0)
        return;
    if (instance.particles64)
        UpdateParticles64(instance, data, instance.particles64, dt);
    else
        UpdateParticles48(instance, data, instance.particles48, dt);
}

void WarmUpParticleSystem(ParticleSystemInstance& instance, const ParticleSystemData& data,
                          ParticleRandomCursor& cursor, const ParticleNoiseTable& noise,
                          const ParticleEnvironment& environment)
{
    for (u32 steps = 0; instance.warmupLeft > 0.0f; ++steps)
    {
        if (steps == kMaxWarmupSteps)
        {
            instance.warmupLeft = 0.0f;
            break;
        }
        // The last step takes what remains: 0.6 seconds run as two full steps and one of about
        // 0.067.
        const float step = instance.warmupLeft < kWarmupStep ? instance.warmupLeft : kWarmupStep;
        // This call must come before the remaining time is reduced. For a burst it sets warmupLeft
        // to 0, so the subtraction below goes negative, 0 is stored and the loop ends after this
        // step.
        const u32 n = ComputeSpawnCount(instance, data, step);
        const float left = instance.warmupLeft - kWarmupStep;
        instance.warmupLeft = left > 0.0f ? left : 0.0f;
        SpawnParticles(instance, data, LimitSpawnByDistance(instance, n, data), EmissionTime(instance, data, step),
                       cursor);
        // Here the kernel runs after the spawn, so new particles take part in the same step. A
        // normal update steps first and spawns afterwards.
        ParticleForcesAndKernel(instance, data, step, noise, environment);
    }
}

void SmoothWeatherMotion(ParticleSystemInstance& instance, float dt)
{
    // Raising 0.1 to the power dt makes the smoothing independent of the tick length: two ticks of
    // 0.5 keep 0.316 each, together 0.1, just as one tick of 1.0 does.
    const float k = std::pow(0.1f, dt);
    const vec3 d = instance.emitterPosition - instance.prevEmitterPosition;
    const float length = d.Length();
    instance.smoothedSpeed = k * instance.smoothedSpeed + (1.0f - k) * length;
    // A move of 0.05 or less leaves smoothedMotion as it was, so a resting emitter keeps its last
    // direction while smoothedSpeed goes on falling.
    if (length > 0.05f)
        instance.smoothedMotion = instance.smoothedMotion * k + d * (1.0f - k);
}
} // namespace

// Returns true when the box already fitted and nothing grew. UpdateParticleSystem counts such
// ticks in stableTicks and starts again from 0 after growth.
bool GrowMaxBounds(Box3& maxBounds, const Box3& box)
{
    const Box3 before = maxBounds;
    maxBounds.min.x = box.min.x < maxBounds.min.x ? box.min.x : maxBounds.min.x;
    maxBounds.min.y = box.min.y < maxBounds.min.y ? box.min.y : maxBounds.min.y;
    maxBounds.min.z = box.min.z < maxBounds.min.z ? box.min.z : maxBounds.min.z;
    maxBounds.max.x = box.max.x > maxBounds.max.x ? box.max.x : maxBounds.max.x;
    maxBounds.max.y = box.max.y > maxBounds.max.y ? box.max.y : maxBounds.max.y;
    maxBounds.max.z = box.max.z > maxBounds.max.z ? box.max.z : maxBounds.max.z;
    return before == maxBounds;
}

bool PrepareParticleSystem(ParticleSystemInstance& instance, float dt, const vec3& cameraPosition,
                           const ParticleEnvironment& environment)
{
    if (instance.pendingState != kParticleIdle)
    {
        // A requested state takes effect here, at the start of a tick, and is used up by resetting
        // the request to idle.
        instance.state = instance.pendingState;
        instance.pendingState = kParticleIdle;
    }
    instance.flags &= ~u32(kParticleCulled);
    instance.updating = 0;
    if (instance.state > kParticleFinished || (instance.state == kParticleStopped && instance.count == 0))
    {
        if (instance.state == kParticleReleaseRequested)
            ReleaseParticleSystem(instance);
        return false;
    }
    instance.bounds = Box3(instance.emitterPosition, instance.emitterPosition);
    instance.publishedBounds = instance.bounds;
    instance.emitterTime += dt;
    // The overshoot is kept, so a period of 2.0 and a time of 2.1 continue at 0.1. One call takes
    // off one period at most.
    if (instance.loopPeriod < instance.emitterTime)
        instance.emitterTime -= instance.loopPeriod;
    instance.totalTime += dt;
    if (instance.state == kParticleFinished && instance.count == 0)
    {
        ReleaseParticleSystem(instance);
        return false;
    }
    const ParticleSystemData* data = instance.data;
    // Emission ends at ratePeriod, and the longest-lived particle is gone one maximum lifetime
    // later. With a period of 3 and lifetimes up to 2, the release comes once the time passes 5.
    if (data && data->DurationType == kDURATION_Limited &&
        instance.emitterTime > instance.ratePeriod + data->ParticleLifetime.GetUpperBound())
    {
        ReleaseParticleSystem(instance);
        return false;
    }
    // Culling is limited to endless systems. Limited and burst systems keep updating out of sight,
    // so they still run to their end and get released.
    if (data && instance.state != kParticleFinished && data->DurationType == kDURATION_Infinite)
    {
        const float far = instance.distanceFade.y;
        bool cull = vec3::DistanceSquared(cameraPosition, instance.emitterPosition) > far * far;
        // The view test waits for six ticks in a row without growth, because a maxBounds that is
        // still growing could hide particles that are in view.
        if (!cull && instance.stableTicks > 5 && environment.boxOutsideView)
        {
            // maxBounds is kept relative to the emitter, so it is moved to the current position
            // before the view test.
            const Box3 moved(instance.maxBounds.min + instance.emitterPosition,
                             instance.maxBounds.max + instance.emitterPosition);
            cull = environment.boxOutsideView(moved, environment.viewContext);
        }
        if (cull)
        {
            // The clocks have already advanced at this point, so a culled system comes back at its
            // later emitter time.
            instance.flags |= kParticleCulled;
            return false;
        }
    }
    if ((instance.flags & (kParticleGoalSeek | kParticleGoalEntity)) == (kParticleGoalSeek | kParticleGoalEntity))
    {
        instance.goal = instance.goalBase;
        Entity* entity = ResolveParticleEntity(instance.goalEntity);
        CoTransform* placed = entity ? CoTransform::Find(entity) : nullptr;
        if (placed)
        {
            const Transform world = placed->GetWorldTransform();
            instance.goal = instance.goal + world.position + quat::Rotate(world.rotation, instance.data->GoalOffset);
        }
        else
            instance.flags &= ~u32(kParticleGoalEntity); // gone: the goal stays at goalBase
        // Particle positions are relative to the emitter, so the goal is brought into the same
        // space.
        instance.goal = instance.goal - instance.emitterPosition;
    }
    if (instance.meshPose && instance.data)
    {
        // A mesh source: the spawn count is taken here, and the pose copied only when it spawns.
        instance.pendingSpawn = s32(ComputeSpawnCount(instance, *instance.data, dt));
        if (instance.pendingSpawn != 0 && !RefreshParticleMeshSource(instance))
            instance.state = kParticleFinished; // the source went
    }
    instance.splineLength = instance.spline ? instance.spline->GetLength() : 0.0f;
    instance.collision = data && data->HeightfieldCollision ? environment.collision : ParticleCollisionTiles{};
    instance.updating = instance.state < kParticleIdle ? 1 : 0;
    return instance.updating != 0;
}

// Call this once per tick: it updates spawnCarry and ends a burst. A rate of 10 over 0.25 seconds
// gives 2.5, so 2 spawn and 0.5 carries over; the next equal step gives 3.0, so 3 spawn and
// nothing is left.
u32 ComputeSpawnCount(ParticleSystemInstance& instance, const ParticleSystemData& data, float dt)
{
    if (instance.state != kParticleEmitting)
        return 0;
    if (data.DurationType == kDURATION_Limited && !(instance.emitterTime < instance.ratePeriod))
        return 0;
    float m = 1.0f;
    if (instance.emitterType == kEMITTER_Spline)
    {
        // The rate grows with the spline up to a length of 200: a length of 100 halves it, and 200
        // or more gives the full rate.
        if (HasParticleSplinePoints(instance))
            m = 0.005f * (instance.splineLength < 200.0f ? instance.splineLength : 200.0f);
        else if ((instance.flags & kParticleGoalSpline) == 0)
            return 0;
    }
    else if (instance.emitterType == kEMITTER_Ragdoll)
        m = instance.ragdollRate;
    float u = 0.0f;
    if (data.DurationType != kDURATION_Burst)
    {
        const float left = instance.emitEnd - instance.emitterTime;
        float step = dt < left ? dt : left;
        step = step > 0.0f ? step : 0.0f;
        m *= step;
        // The rate curve is read by progress through ratePeriod, and the clamped evaluation limits
        // that progress to 0 to 1. A burst reads the curve at 0.
        u = instance.emitterTime / instance.ratePeriod;
    }
    const float rate = EvaluateParticleCurveClamped(data.ParticleRate, u, instance.rateRandom);
    const float x = rate * m + instance.spawnCarry;
    const float whole = std::floor(x);
    instance.spawnCarry = x - whole;
    if (!(instance.spawnCarry >= 0.0f && instance.spawnCarry < 1.0f))
        instance.spawnCarry = 0.0f; // a not-a-number or infinite rate carries nothing over
    // A burst uses the rate as a particle count, not per second, and finishes at once, so a second
    // call returns 0.
    if (data.DurationType == kDURATION_Burst)
    {
        instance.state = kParticleFinished;
        instance.warmupLeft = 0.0f;
    }
    // Written as a negation so that a not-a-number count also returns 0.
    if (!(whole >= 1.0f))
        return 0;
    const u32 room = FreeParticleRecords(instance);
    // Compared as floats before the conversion, since a huge or infinite count does not fit a u32.
    // Particles beyond the room are dropped, not carried over.
    return whole < float(room) ? u32(whole) : room;
}

u32 LimitSpawnByDistance(const ParticleSystemInstance& instance, u32 n, const ParticleSystemData& data)
{
    u32 limit = 100000;
    if (data.MaxEmitPerMeter > 0.0f)
    {
        const float moved = vec3::DistanceSquared(instance.prevEmitterPosition, instance.emitterPosition);
        // With 4 per metre and a move of 3 metres the limit is 12. The small term under the root
        // and the floor of 1 below still let a resting emitter spawn one particle per call.
        float v = data.MaxEmitPerMeter * std::sqrt(moved + 0.001f);
        v = v > 1.0f ? v : 1.0f;
        limit = v < 100000.0f ? u32(v) : 100000u;
    }
    return n < limit ? n : limit;
}

void UpdateParticleSystem(const ParticleSystemData* data, ParticleSystemInstance& instance, float dt,
                          ParticleRandomCursor& cursor, const ParticleNoiseTable& noise,
                          const ParticleEnvironment& environment)
{
    if (instance.state > kParticleFinished || !data)
    {
        instance.updating = 0;
        return;
    }
    // For a mesh source PrepareParticleSystem has already taken the count. Taking it again would
    // add to the carry twice and lose a burst.
    if (!instance.meshPose)
        instance.pendingSpawn = s32(ComputeSpawnCount(instance, *data, dt));
    if (instance.count == 0 && instance.pendingSpawn == 0 && instance.warmupLeft == 0.0f)
    {
        CommitParticleTransform(instance);
        instance.updating = 0;
        return;
    }
    const u64 start = ReadParticleCycleCounter();
    // An inside-out box, so that the first point added sets both corners.
    instance.bounds = Box3(vec3{100000.0f, 100000.0f, 100000.0f}, vec3{-100000.0f, -100000.0f, -100000.0f});
    instance.kernelMin = {};
    instance.kernelMax = {};
    if (instance.count != 0)
        ParticleForcesAndKernel(instance, *data, dt, noise, environment);
    else if (instance.warmupLeft != 0.0f)
    {
        WarmUpParticleSystem(instance, *data, cursor, noise, environment);
        instance.warmupLeft = 0.0f;
        // The pending count was taken before the warm-up filled records, so it is cut to the room
        // that is left.
        const u32 room = FreeParticleRecords(instance);
        if (u32(instance.pendingSpawn) > room)
            instance.pendingSpawn = s32(room);
    }
    // This and the spawn limit measure the move from prevEmitterPosition, so both come before the
    // transform is committed.
    if (instance.emitterType == kEMITTER_Weather)
        SmoothWeatherMotion(instance, dt);
    if (instance.pendingSpawn != 0)
    {
        const u32 n = LimitSpawnByDistance(instance, u32(instance.pendingSpawn), *data);
        SpawnParticles(instance, *data, n, EmissionTime(instance, *data, dt), cursor);
        instance.pendingSpawn = 0;
    }
    else
    {
        instance.prevEmitterStep = instance.emitterPosition - instance.prevEmitterPosition;
        instance.prevOriginStep = instance.origin - instance.prevOrigin;
    }
    if (instance.count != 0)
    {
        Box3::Extend(instance.bounds, instance.kernelMin.xyz());
        Box3::Extend(instance.bounds, instance.kernelMax.xyz());
        // maxBounds has to grow while the box is still relative to the emitter. The next two lines
        // move the box into world space for publishing.
        instance.stableTicks = GrowMaxBounds(instance.maxBounds, instance.bounds) ? instance.stableTicks + 1 : 0;
        instance.bounds.min = instance.bounds.min + instance.emitterPosition;
        instance.bounds.max = instance.bounds.max + instance.emitterPosition;
    }
    else
        instance.bounds = Box3(instance.emitterPosition, instance.emitterPosition);
    instance.publishedBounds = instance.bounds;
    CommitParticleTransform(instance);
    instance.randomCursor = cursor.index;
    instance.peakCount = instance.count > instance.peakCount ? instance.count : instance.peakCount;
    instance.updating = 0;
    const u64 end = ReadParticleCycleCounter();
    // The counter may read lower at the end than at the start, and the unsigned difference would
    // then wrap, so the smaller value is subtracted from the larger.
    const u64 elapsed = end > start ? end - start : start - end;
    // A running average that gives the newest tick half the weight: an old value of 3000 and a new
    // one of 1000 store 2000.
    instance.updateCycles = u32((elapsed + instance.updateCycles) >> 1);
}
