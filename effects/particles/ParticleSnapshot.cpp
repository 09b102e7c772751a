/*
 * Carries particle systems from the live simulation to one frame's draw calls. PrepareParticleDraw
 * decides whether an instance is drawn and leaves its fade and sort key on it;
 * CopyParticleSnapshot then moves these and the records into a snapshot. The fill functions build
 * vertices in two ring buffers, whose cursors persist in ParticleRings, and DrawParticleSnapshot
 * draws what was filled. Prepare, copy, fill and draw must run in this order, since each reads
 * what the one before has set. A fill that fails leaves a zero count or an unset filled flag, and
 * the draw skips both.
 */
#include "effects/particles/ParticleSnapshot.h"

#include "core/Memory.h"
#include "effects/particles/ParticleSystemInstance.h"

#include <cmath>
#include <limits>

namespace
{
// A fade of 1 at range.x and 0 at range.y, linear between and clamped outside: range (50, 100)
// with value 75 gives 0.5. The ends may be reversed to fade out small values instead: (0.2, 0.1)
// gives 0 for 0.05.
float DrawFadeOf(float value, const vec2& range)
{
    float x;
    // Equal ends would divide by zero, so the fade becomes a step: 0 from range.x upward, 1 below
    // it.
    if (std::fabs(range.y - range.x) < 1.1920929e-7f)
        x = value - range.x >= 0.0f ? 1e9f : -1e9f;
    else
        x = (value - range.x) / (range.y - range.x);
    float f = 1.0f - x;
    f = f < 0.0f ? 0.0f : f;
    return f > 1.0f ? 1.0f : f;
}

u32 RoundUpToFour(u32 n)
{
    return (n + 3u) & ~3u;
}

// Ring lock of `count` elements: wraps to 0 with a discard when the cursor would pass the end.
void* LockRing(ParticleDrawTarget& target, ParticleDrawTarget::Buffer buffer, u32& cursor, u32 capacity, u32 count,
               u32& first)
{
    bool discard = false;
    // A region ending exactly at the capacity still fits. With capacity 96000, cursor 95000 and
    // count 2000, the region starts at 0 and the cursor ends at 2000. Nothing is tested after the
    // wrap, so callers must keep count within the capacity.
    if (cursor + count > capacity)
    {
        cursor = 0;
        discard = true;
    }
    first = cursor;
    cursor += count;
    return target.Lock(buffer, first, count, discard);
}
} // namespace

bool PrepareParticleDraw(ParticleSystemInstance& instance, const ParticleView& view)
{
    // Cleared first so that each early return leaves the instance not visible. The returns before
    // the fade is computed keep drawFade from an earlier call, so callers must go by the answer,
    // not by drawFade.
    instance.visible = 0;
    if (instance.state > kParticleFinished || instance.count == 0 || (instance.flags & kParticleCulled) != 0)
        return false;
    if (view.boxVisible && !view.boxVisible(instance.bounds, view.context))
        return false;
    // Sorting uses the nearest point of the scaled box, at distance 0 when the camera is inside
    // it; the distance fade measures to the emitter instead.
    const Box3 sortBox = Box3::ScaleAboutCentre(instance.publishedBounds, instance.sortScale);
    const vec3 nearest = Box3::ClampPoint(sortBox, view.cameraPosition);
    const float nearDistance = vec3::Distance(view.cameraPosition, nearest);
    const float farDistance = vec3::Distance(view.cameraPosition, instance.emitterPosition);
    const float dfade = DrawFadeOf(farDistance, instance.distanceFade);
    float sfade = 1.0f;
    float screen = 0.0f;
    if (view.projectedSize)
    {
        screen = view.projectedSize(instance.bounds, view.cameraPosition, view.context);
        sfade = DrawFadeOf(screen, instance.sizeFade);
    }
    // At distance 20 with priority 5 and no bias the key is 20.01, or 8212.01 for an opaque or sky
    // system, which therefore sorts as very far away.
    instance.sortKey =
        instance.priority * 0.002f + (instance.opaqueOrSky ? 8192.0f : 0.0f) + nearDistance + instance.sortBias;
    // The stronger fade wins; the two are not multiplied. With fade 1, dfade 0.5 and sfade 0.8 the
    // result is 0.5. ParticleSnapshotBytes tests the same lower limit.
    instance.drawFade = instance.fade * (dfade < sfade ? dfade : sfade);
    if (instance.drawFade < 0.00001f)
        return false;
    instance.screenSize = screen;
    instance.visible = 1;
    return true;
}

namespace
{
// The integer sort key of a depth: 1/16384 steps, saturated at both ends (the bias is data, and a
// float past the range has no integer); a depth that is no number sorts last.
s64 ParticleSortKey(float depth)
{
    const float key = depth * 16384.0f;
    // The negated comparison also catches NaN. Converting NaN or a value from 2^63 up to s64 would
    // be undefined behaviour. An ordinary depth of 20.5 becomes 335872.
    if (!(key < 0x1p63f))
        return std::numeric_limits<s64>::max();
    if (key < -0x1p63f)
        return std::numeric_limits<s64>::min();
    return s64(key);
}
} // namespace

u32 ParticleSnapshotBytes(const ParticleSystemInstance& instance)
{
    if (instance.drawFade < 0.00001f || !instance.data || instance.count == 0)
        return 0;
    const bool ribbon = (instance.flags & kParticleRibbon) != 0;
    // A ribbon joined to its emitter needs one record beyond the live ones. Five ribbon records
    // plus that one pad to 8 and take 512 bytes; five quad records pad to 8 and take 384.
    // CopyParticleSnapshot must form the count the same way, as it fills this memory.
    const u32 count = instance.count + ((instance.flags & kParticleRibbonToEmitter) != 0 ? 1u : 0u);
    return RoundUpToFour(count) * (ribbon ? 64u : 48u);
}

u32 CopyParticleSnapshot(ParticleSnapshot& snapshot, const ParticleSystemInstance& instance,
                         const ParticleSystemData& settings, const vec3& cameraPosition, void* records)
{
    const bool ribbon = (instance.flags & kParticleRibbon) != 0;
    const u16 count = u16(instance.count + ((instance.flags & kParticleRibbonToEmitter) != 0 ? 1 : 0));
    const u32 n = RoundUpToFour(count);
    snapshot.settings = settings;
    // Or-ed in, so the bits the flag word starts with survive. The opaque or sky mark takes
    // precedence over the effects pass.
    snapshot.flags |= instance.opaqueOrSky ? kParticleSkyPass
                                          : (instance.effectsPass ? kParticleEffectsPass : kParticleTransparentPass);
    snapshot.sortDepth = instance.sortKey;
    snapshot.sortKey = ParticleSortKey(instance.sortKey);
    snapshot.fade = instance.drawFade;
    snapshot.bounds = instance.bounds;
    snapshot.isRibbon = ribbon;
    snapshot.viewOffset = instance.emitterPosition - cameraPosition;
    snapshot.emitterPosition = instance.emitterPosition;
    snapshot.tint = instance.tint;
    snapshot.creationTime = instance.creationTime;
    if (ribbon)
    {
        // One record pointer is set here or in the other branch; its counterpart stays null from
        // construction.
        snapshot.particles64 = static_cast<RibbonParticle*>(records);
        snapshot.count = u16(CopyParticlesForDraw64(snapshot.particles64, instance.particles64, instance.count, n,
                                                    (instance.flags & kParticleRibbonToEmitter) != 0,
                                                    instance.rotation, settings, GetParticleRandomTable()));
    }
    else
    {
        snapshot.particles48 = static_cast<Particle*>(records);
        CopyParticlesForDraw48(n, snapshot.particles48, instance.particles48, instance.count);
        snapshot.count = instance.count;
    }
    return n;
}

bool ParticleFrame::Add(const ParticleSystemInstance& instance, const vec3& cameraPosition)
{
    const u32 bytes = ParticleSnapshotBytes(instance);
    if (bytes == 0)
        return false;
    // The snapshot is allocated second, so its failure has to release this block. After the copy
    // the snapshot holds the block, and Clear frees it.
    void* block = Memory::AllocAligned(bytes, 16, MemoryTag::Particle);
    if (!block)
        return false; // no memory for the copy: not drawn this frame
    auto* snapshot = new (std::nothrow) ParticleSnapshot();
    if (!snapshot)
    {
        Memory::Free(block);
        return false;
    }
    // The non-zero byte count has already shown that instance.data is not null. Totals add up
    // padded counts because the fill reserves padded regions.
    const u32 n = CopyParticleSnapshot(*snapshot, instance, *instance.data, cameraPosition, block);
    (snapshot->isRibbon ? m_ribbonTotal : m_quadTotal) += n;
    m_snapshots.Add(snapshot);
    return true;
}

void ParticleFrame::Clear()
{
    for (ParticleSnapshot* snapshot : m_snapshots)
    {
        Memory::SafeFree(snapshot->particles48);
        Memory::SafeFree(snapshot->particles64);
        delete snapshot;
    }
    m_snapshots.Resize(0);
    m_quadTotal = 0;
    m_ribbonTotal = 0;
}

namespace
{
// The snapshot is not const because the ribbon builder also receives its ribbonLength to write.
void WriteParticleVertices(ParticleSnapshot& s, void* destination, const mat4& viewProjection)
{
    if (s.isRibbon)
        BuildStripParticleVertices(s.emitterPosition, s.settings, s.particles64, GetParticleRandomTable(), s.count,
                                   s.fade, viewProjection, static_cast<RibbonParticleVertex*>(destination),
                                   &s.ribbonLength);
    else
        BuildQuadParticleVertices(viewProjection, s.viewOffset, s.settings, s.particles48, GetParticleRandomTable(),
                                  s.count, s.emitterPosition, s.fade, static_cast<QuadParticleVertex*>(destination));
}
} // namespace

void FillParticleRegions(ParticleSnapshot* const* snapshots, u32 snapshotCount, u32 quadTotal, u32 ribbonTotal,
                         ParticleRings& rings, ParticleDrawTarget& target, const mat4& viewProjection)
{
    if (snapshotCount == 0 || (quadTotal == 0 && ribbonTotal == 0))
        return;
    u8* quads = nullptr;
    u8* ribbons = nullptr;
    u32 quadFirst = 0, ribbonFirst = 0, quadLocked = 0, ribbonLocked = 0;
    if (quadTotal != 0)
    {
        // Capping the request keeps it within what LockRing can place. After a null lock the size
        // becomes 0, so the fit test in the loop drops the quad snapshots before anything is
        // written through the null pointer.
        quadLocked = quadTotal < ParticleFrame::kQuadCapacity ? quadTotal : ParticleFrame::kQuadCapacity;
        quads = static_cast<u8*>(LockRing(target, ParticleDrawTarget::kQuads, rings.quadCursor,
                                          ParticleFrame::kQuadCapacity, quadLocked, quadFirst));
        if (!quads)
            quadLocked = 0;
    }
    if (ribbonTotal != 0)
    {
        // Two vertices per record: 20000 records want 40000 vertices and get the 32000 there are.
        const u32 wanted = 2 * ribbonTotal;
        ribbonLocked = wanted < ParticleFrame::kRibbonCapacity ? wanted : ParticleFrame::kRibbonCapacity;
        ribbons = static_cast<u8*>(LockRing(target, ParticleDrawTarget::kRibbons, rings.ribbonCursor,
                                            ParticleFrame::kRibbonCapacity, ribbonLocked, ribbonFirst));
        if (!ribbons)
            ribbonLocked = 0;
    }
    u32 quadOffset = 0, ribbonOffset = 0;
    for (u32 i = 0; i < snapshotCount; ++i)
    {
        ParticleSnapshot* s = snapshots[i];
        if (s->count == 0)
            continue;
        const u32 n = RoundUpToFour(s->count);
        if (s->isRibbon)
        {
            // Offsets are in vertices here and in records in the quad branch. A snapshot that does
            // not fit doesn't end the loop, so a smaller one after it can still use the space
            // left.
            if (ribbonOffset + 2 * n > ribbonLocked)
            {
                s->count = 0; // does not fit: dropped for this frame
                continue;
            }
            s->firstVertex = ribbonFirst + ribbonOffset;
            WriteParticleVertices(*s, reinterpret_cast<RibbonParticleVertex*>(ribbons) + ribbonOffset, viewProjection);
            ribbonOffset += 2 * n;
        }
        else
        {
            if (quadOffset + n > quadLocked)
            {
                s->count = 0;
                continue;
            }
            s->firstVertex = quadFirst + quadOffset;
            WriteParticleVertices(*s, reinterpret_cast<QuadParticleVertex*>(quads) + quadOffset, viewProjection);
            quadOffset += n;
        }
        s->filled = true;
    }
    // Unlocked only after the loop, because all snapshots of a kind write through the same lock.
    if (quads)
        target.Unlock(ParticleDrawTarget::kQuads);
    if (ribbons)
        target.Unlock(ParticleDrawTarget::kRibbons);
}

void FillParticleRegion(ParticleSnapshot& snapshot, ParticleRings& rings, ParticleDrawTarget& target,
                        const mat4& viewProjection)
{
    if (snapshot.count == 0)
        return;
    const u32 n = RoundUpToFour(snapshot.count) * (snapshot.isRibbon ? 2u : 1u);
    const u32 capacity = snapshot.isRibbon ? ParticleFrame::kRibbonCapacity : ParticleFrame::kQuadCapacity;
    if (n > capacity)
    {
        snapshot.count = 0;
        return;
    }
    const ParticleDrawTarget::Buffer buffer = snapshot.isRibbon ? ParticleDrawTarget::kRibbons : ParticleDrawTarget::kQuads;
    u32 first = 0;
    void* destination =
        LockRing(target, buffer, snapshot.isRibbon ? rings.ribbonCursor : rings.quadCursor, capacity, n, first);
    // A failed lock keeps the count, so FillParticleRegions can still fill this snapshot later;
    // one too large for the buffer was zeroed above.
    if (!destination)
        return;
    snapshot.firstVertex = first;
    WriteParticleVertices(snapshot, destination, viewProjection);
    target.Unlock(buffer);
    snapshot.filled = true;
}

void DrawParticleSnapshot(const ParticleSnapshot& snapshot, ParticleDrawTarget& target)
{
    if (!snapshot.filled || snapshot.count == 0 || (snapshot.isRibbon && snapshot.count < 2))
        return;
    if (!target.BeginDraw(snapshot))
        return;
    // A strip has two fewer triangles than vertices: 5 records give 10 vertices and 8 triangles.
    // The padding records are not drawn.
    if (snapshot.isRibbon)
        target.DrawRibbonStrip(snapshot.firstVertex, 2u * snapshot.count - 2u);
    else
        target.DrawQuadInstances(snapshot.firstVertex, snapshot.count);
}

void DrawParticlePass(ParticleFrame& frame, ParticleRings& rings, ParticleDrawTarget& target,
                      const mat4& viewProjection)
{
    const Array<ParticleSnapshot*>& snapshots = frame.GetSnapshots();
    // The whole frame is filled before the first draw. Draws then follow the order of Add; the
    // sort keys are not consulted here.
    FillParticleRegions(snapshots.Data(), snapshots.Count(), frame.GetQuadTotal(), frame.GetRibbonTotal(), rings,
                        target, viewProjection);
    for (const ParticleSnapshot* s : snapshots)
        DrawParticleSnapshot(*s, target);
}
