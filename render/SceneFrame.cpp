/*
 * Collects what one frame draws and can blend two such frames into a third. Snapshots are built in
 * the frame's arena; each sits in one owning list, which decides its destruction, while the pass
 * lists only point at it. GatherMeshLists, GatherTerrain and FinishBuild let the snapshots add
 * their work for a view, and Interpolate clones a base frame and moves the clones toward another.
 * Clear destroys the snapshots and gives back references before it rewinds the arena, and that
 * order has to hold because both live in or are reached through arena memory.
 */
#include "render/SceneFrame.h"

#include "core/HashTable.h"
#include "core/VirtualArena.h"
#include "render/Culling.h"
#include "render/DecalProjector.h"
#include "render/DecalSnapshot.h"
#include "render/FlashTextureRegistry.h"
#include "render/FrameArenaPool.h"
#include "render/MaterialList.h"
#include "render/MeshSnapshot.h"
#include "render/PostProcess.h"
#include "render/RenderSnapshot.h"
#include "render/SceneChangeQueue.h"

#include <cmath>

namespace
{
constexpr u32 kOwningReserve[SceneFrame::kOwningListCount] = {256, 512, 1024, 16, 256};
// Starting capacities by list index. A zero means the constructor reserves nothing for that list.
constexpr u32 kPassReserve[SceneFrame::kPassListCount] = {1024, 1024, 256, 20, 8, 48, 512, 512, 0,
                                                          0,    0,    0,   0,  0, 0,  0,   0,   0};
constexpr u32 kTextureStreamingReserve = 256;

float BlendFloat(float a, float b, float t)
{
    // Weighting both ends gives exactly a at t = 0 and exactly b at t = 1. For 10 and 20 at 0.25
    // the result is 7.5 + 5 = 12.5.
    return a * (1.0f - t) + b * t;
}
} // namespace

SceneFrame::SceneFrame()
{
    for (Array<RenderSnapshot*>& list : deformation)
        list.Init(MemoryTag::SceneGraph);
    for (u32 i = 0; i < kOwningListCount; ++i)
    {
        owning[i].Init(MemoryTag::SceneGraph);
        owning[i].Reserve(kOwningReserve[i]);
    }
    for (u32 i = 0; i < kPassListCount; ++i)
    {
        passes[i].Init(MemoryTag::SceneGraph);
        if (kPassReserve[i] != 0)
            passes[i].Reserve(kPassReserve[i]);
    }
    textureStreaming.Reserve(kTextureStreamingReserve);
    particleData.Reserve(256);
    // Alloc and Clear both accept a null arena; a frame without one simply gets null from each
    // allocation.
    arena = FrameArenaPool::Take();
}

SceneFrame::~SceneFrame()
{
    if (secondEye)
    {
        // Destroyed by hand and then freed, so the second frame has to be constructed in a block
        // that came from Memory.
        secondEye->~SceneFrame();
        Memory::Free(secondEye);
        secondEye = nullptr;
    }
    // Has to run while the arena is still held: it calls destructors on snapshots that live there.
    Clear();
    FrameArenaPool::Return(arena);
    arena = nullptr;
}

namespace
{
// Hooks shared by all frames. While one is null, its step is skipped.
void (*s_terrainGather)(SceneFrame&, SceneDrawContext&) = nullptr;
FlashRenderSnapshot* (*s_flashSource)() = nullptr;
} // namespace

void SceneFrame::SetFlashSource(FlashRenderSnapshot* (*source)())
{
    s_flashSource = source;
}

void SceneFrame::TakeMovieTargets(FlashTextureRegistry& registry)
{
    // The old references go first because the call below overwrites the array that holds them.
    ReleaseMovieTargets();
    movieTargetCount = registry.TakeRecordings(movieTargets, movieTargetSlots, kMovieTargets);
    movieTargetGeneration = registry.Generation();
}

void SceneFrame::ReleaseMovieTargets()
{
    // Each entry holds one reference. Zeroing the count afterwards makes a repeated call harmless,
    // as when Clear follows another release.
    for (u32 i = 0; i < movieTargetCount; ++i)
        movieTargets[i]->Release();
    movieTargetCount = 0;
}

void SceneFrame::TakeFlash()
{
    // The frame takes over the reference the source returns and gives it up in the next TakeFlash
    // or in Clear. With no source set, the frame ends up with no flash snapshot.
    FlashRenderSnapshot* next = s_flashSource ? s_flashSource() : nullptr;
    if (flash)
        flash->Release();
    flash = next;
}

void SceneFrame::SetTerrainGather(void (*gather)(SceneFrame&, SceneDrawContext&))
{
    s_terrainGather = gather;
}

void SceneFrame::GatherTerrain(SceneDrawContext& context)
{
    // The hook needs a quad level, the terrain switch and a registered function. The dynamic
    // terrain below is gathered whatever these say, and after the hook, so snapshots the hook adds
    // to that list are included.
    if (quadLevelSet && options.terrainSwitch && s_terrainGather)
        s_terrainGather(*this, context);
    for (RenderSnapshot* snapshot : passes[kDynamicTerrain])
        snapshot->Gather(*this, cullView, nullptr, arena);
}

// Blocks are not freed one by one; they all go when Clear rewinds the arena. Objects with
// destructors must therefore be destroyed by hand before that, and callers have to handle null.
void* SceneFrame::Alloc(u32 size)
{
    return arena ? FrameAllocator::Alloc(arena, size) : nullptr;
}

void SceneFrame::Clear()
{
    // Destructors run through the owning lists alone. The pass and deformation lists repeat the
    // same pointers, so going through them would destroy a snapshot twice. The memory itself stays
    // with the arena.
    for (u32 list : {kDecalAndAmbient, kStaticMeshes, kBatchedMeshes, kDynamicMeshes, kParticles})
        for (RenderSnapshot* snapshot : owning[list])
            snapshot->~RenderSnapshot();
    for (Array<RenderSnapshot*>& list : owning)
        list.Resize(0);
    for (Array<RenderSnapshot*>& list : passes)
        list.Resize(0);
    for (Array<RenderSnapshot*>& list : deformation)
        list.Resize(0);
    pointLights.Resize(0);
    projectedLights.Resize(0);
    // Reads cells that live in the arena, so it has to come before the rewind.
    ReleaseStreamingRequests();
    materialCopies.Resize(0); // trivially destructible, freed with the arena
    visibilityBoxes.Resize(0);
    frustumList.Resize(0);
    for (Array<OccluderVolume>& list : occluders)
        list.Resize(0);
    ClearParticleData();
    for (SceneStaticObject* object : staticObjects)
        object->Release();
    staticObjects.Resize(0);
    if (flash)
    {
        flash->Release();
        flash = nullptr;
    }
    ReleaseMovieTargets();
    // Comes after every step that reads arena memory. From here on, any pointer into the arena is
    // stale.
    if (arena)
        FrameAllocator::Rewind(arena);
    taskGroups[0] = taskGroups[1] = nullptr;
    for (s32& slot : cascadeSlots)
        slot = -1;
    deformationBuffer = nullptr;
    deformationCapacity = 0;
    morphVertexTotal = 0;
    morphStopped = false;
}

void SceneFrame::UpdateStaticObjects()
{
    for (SceneStaticObject* object : staticObjects)
        object->UpdateForFrame(*this, cullView);
}

void SceneFrame::ReleaseHiddenStatics()
{
    for (SceneStaticObject* object : staticObjects)
        object->ReleaseHidden(*this);
}

void SceneFrame::GatherMeshLists(TaskDispatcher* group)
{
    const Array<RenderSnapshot*>& statics = owning[kStaticMeshes];
    // All but the last two static meshes are gathered without the task group. With 5 meshes the
    // limit is 3: indices 0 to 2 get null, 3 and 4 get the group. With one or two meshes, each
    // gets the group.
    const u32 inlineCount = statics.Count() > 2 ? statics.Count() - 2 : 0;
    for (u32 i = 0; i < statics.Count(); ++i)
    {
        // Loads the next snapshot into the cache while this one is worked on. It is skipped for
        // lists under 4 and at the last element, where there is no next entry to read.
        if (statics.Count() >= 4 && i + 1 < statics.Count())
            __builtin_prefetch(statics[i + 1]);
        statics[i]->Gather(*this, cullView, i < inlineCount ? nullptr : group, arena);
    }
    for (RenderSnapshot* snapshot : owning[kBatchedMeshes])
        snapshot->Gather(*this, cullView, nullptr, arena);
}

void SceneFrame::FinishBuild(TaskDispatcher* group)
{
    UpdateLightEntries();
    // These lists are gathered for the render view, whereas GatherMeshLists uses the cull view.
    for (u32 list : {kParticles, kDynamicMeshes, kDecalAndAmbient})
        for (RenderSnapshot* snapshot : owning[list])
            snapshot->Gather(*this, renderView, group, arena);
    if (PostProcess* postProcess = PostProcess::Get())
    {
        // The lock is held across both the slot update and the taking of the targets, so that the
        // recordings and slot numbers taken belong to the same state of the registry.
        const auto held = postProcess->LockFlashTextures();
        if (FlashTextureRegistry* flashTextures = postProcess->FlashTextures())
        {
            (void)flashTextures->UpdateSlots(*this);
            TakeMovieTargets(*flashTextures);
        }
    }
    // Comes after the last Gather that is handed the group, so it covers the work those calls may
    // have queued.
    if (group)
        group->Flush(true);
}

DecalSnapshot* SceneFrame::AddDecal(const DecalProjector& decal)
{
    // The decal volume mesh's bounds, placed by the decal.
    static const Box3 kVolume(vec3{0.0f, 0.0f, 0.0f}, vec3{1.0f, 1.0f, 0.01f});
    // The thin unit box is placed by the decal's projection and tested against the cull view's
    // planes before any arena memory is spent. Null is returned both for a decal out of view and
    // for a full arena, so the caller cannot tell the two apart.
    if (!Frustum::TestBox3(Box3(kVolume, decal.projection), cullView.worldPlanes.planes))
        return nullptr;
    void* block = Alloc(u32(sizeof(DecalSnapshot)));
    if (!block)
        return nullptr;
    DecalSnapshot* snapshot = new (block) DecalSnapshot(decal);
    // Being in an owning list is what gets the snapshot destroyed in Clear. No pass list is
    // touched here.
    owning[kDecalAndAmbient].Add(snapshot);
    return snapshot;
}

// Copies field by field, so a field added to the base class has to be added here too or it will
// not be carried over.
void RenderSnapshot::CopyFrom(const RenderSnapshot& other)
{
    flags = other.flags;
    boundsMin = other.boundsMin;
    boundsMax = other.boundsMax;
    sortKey = other.sortKey;
    nearKey = other.nearKey;
    distance = other.distance;
    opacity = other.opacity;
    shaderLodFactor = other.shaderLodFactor;
    celShaded = other.celShaded;
    dropShadowBlobs = other.dropShadowBlobs;
    blobPositions[0] = other.blobPositions[0];
    blobPositions[1] = other.blobPositions[1];
    for (u32 i = 0; i < 4; ++i)
        pointLights[i] = other.pointLights[i];
    projectedLight = other.projectedLight;
}

float SceneFrame::GammaExponent() const
{
    // Maps a gamma setting of -1..1 onto 0..1, clamped, and then onto a display gamma of 1.2 to
    // 3.2. A setting of 0 gives u = 0.5, gamma 2.2 and an exponent of about 0.455. The clamp keeps
    // the divisor at 1.2 or more.
    float u = (options.gamma + 1.0f) * 0.5f;
    u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
    return 1.0f / (1.2f * (1.0f - u) + 3.2f * u);
}

// Most state is taken from base as it is; only the views, player values, times, screen fade and
// moving meshes are blended. Base is not const because its flash snapshot and movie targets are
// moved out of it. Pass a cleared frame as out: snapshots are appended to its lists, and its flash
// pointer is replaced without a release.
void SceneFrame::Interpolate(SceneFrame& out, SceneFrame& base, const SceneFrame& other, float t)
{
    // Written as a negated test so that a NaN, which fails every comparison, also ends up as 0.
    if (!(t > 0.0f))
        t = 0.0f;
    if (t > 1.0f)
        t = 1.0f;
    for (u32 i = 0; i < 4; ++i)
        out.taskGroups[i] = base.taskGroups[i];
    out.options = base.options;
    out.shadows = base.shadows;
    out.weather = base.weather;
    out.fog = base.fog;
    out.post = base.post;
    out.perf = base.perf;
    out.lens = base.lens;
    out.switches = base.switches;
    out.staticCategoryMask = base.staticCategoryMask;
    out.sunShadowFactor = base.sunShadowFactor;
    out.screenFade = BlendFloat(base.screenFade, other.screenFade, t);
    out.oceanHandle = base.oceanHandle;
    out.ocean = base.ocean;
    out.oceanEntry = base.oceanEntry;

    SceneView::Copy(out.renderView, base.renderView);
    SceneView::Copy(out.cullView, base.cullView);
    // Copy takes its destination first, while Lerp takes it second, between the two sources. Both
    // views are copied before they are blended, so whatever Lerp leaves alone has base's value.
    SceneView::Lerp(base.renderView, out.renderView, other.renderView, t);
    SceneView::Lerp(base.cullView, out.cullView, other.cullView, t);

    out.playerPosition = base.playerPosition * (1.0f - t) + other.playerPosition * t;
    out.playerVelocity = base.playerVelocity * (1.0f - t) + other.playerVelocity * t;
    // Measured again from the blended points, so the render view has to be blended by now.
    // Blending the distances would be wrong: a player passing from 5 on one side of the eye to 5
    // on the other is at 0 halfway, not at 5.
    out.playerDistance = (out.playerPosition - out.renderView.eye).Length();
    out.playerRadius = BlendFloat(base.playerRadius, other.playerRadius, t);
    out.quadLevelSet = base.quadLevelSet;
    out.ambientWindow = base.ambientWindow;

    out.flash = base.flash;
    // The reference moves to out without a change of count. Leaving the pointer in base would
    // release it twice.
    base.flash = nullptr;
    // Drops out's own references before the entries are overwritten.
    out.ReleaseMovieTargets();
    for (u32 i = 0; i < base.movieTargetCount; ++i)
    {
        out.movieTargets[i] = base.movieTargets[i];
        out.movieTargetSlots[i] = base.movieTargetSlots[i];
    }
    out.movieTargetCount = base.movieTargetCount;
    out.movieTargetGeneration = base.movieTargetGeneration;
    // The references now belong to out. With the count at zero, base will not release them.
    base.movieTargetCount = 0;

    out.globalWind = base.globalWind;
    out.frameNumber = base.frameNumber;
    out.stepIndex = base.stepIndex;
    out.simulationTime = BlendFloat(base.simulationTime, other.simulationTime, t);
    out.renderClock = BlendFloat(base.renderClock, other.renderClock, t);
    out.frameDelta = BlendFloat(base.frameDelta, other.frameDelta, t);
    out.submissionTime = base.submissionTime;

    out.pointLights.Assign(base.pointLights);
    out.projectedLights.Assign(base.projectedLights);
    out.pointLightGrid = base.pointLightGrid;
    out.deferredLights = base.deferredLights;
    out.stencilLighting = base.stencilLighting;
    CopyStreamingRequests(out, base);
    // The cascades are not recomputed for the blended view.
    for (u32 i = 0; i < 5; ++i)
        out.cascades[i] = base.cascades[i];
    for (u32 i = 0; i < 4; ++i)
    {
        out.cascadeNear[i] = base.cascadeNear[i];
        out.cascadeFar[i] = base.cascadeFar[i];
    }
    out.shadowRangeScale = base.shadowRangeScale;
    // Base's slots are not carried over; the blended frame starts with the same -1 that Clear
    // sets.
    for (s32& slot : out.cascadeSlots)
        slot = -1;

    // Cloning comes first because the steps after it work on out's own snapshots: the mesh blend
    // rewrites their transforms, and the loop below gives camera-relative particles the blended
    // eye.
    CloneSnapshots(out, base);
    CopyParticleData(out, base);
    BlendMovingMeshes(out, base, other, t);
    for (RenderSnapshot* snapshot : out.owning[kParticles])
        if (snapshot->flags & RenderSnapshot::kCameraRelative)
            snapshot->SetEye(out.renderView.eye);
}

bool SceneFrame::AddStreamingRequest(MaterialList& list)
{
    auto** cell = static_cast<MaterialList**>(Alloc(u32(sizeof(MaterialList*))));
    if (!cell)
        return false;
    // The reference is taken only once the cell exists, so a failed request leaves the list's
    // count unchanged.
    list.AddRef();
    *cell = &list;
    textureStreaming.Add(cell);
    return true;
}

void SceneFrame::ReleaseStreamingRequests()
{
    for (MaterialList** cell : textureStreaming)
        (*cell)->Release();
    textureStreaming.Resize(0);
}

void SceneFrame::CopyStreamingRequests(SceneFrame& out, const SceneFrame& base)
{
    // Each copied request takes its own reference, so base and out can be cleared in any order.
    // The loop stops at the first failed allocation and keeps the requests already copied.
    for (MaterialList* const* cell : base.textureStreaming)
        if (!out.AddStreamingRequest(**cell))
            break;
}

void SceneFrame::CloneSnapshots(SceneFrame& out, SceneFrame& base)
{
    // Each snapshot lives in one owning list; the pass lists point at the same snapshots again and
    // are rebuilt through the map from the base's snapshots to their copies. A snapshot that could
    // not be copied (full arena) or whose owning list is not copied (batched meshes) drops out of
    // the blended frame's lists.
    HashTable<const RenderSnapshot*, RenderSnapshot*> clones(MemoryTag::SceneGraph);
    // Counted beforehand so that the table is sized once, for at least 8 entries, instead of
    // growing while it is filled.
    u32 cloneable = 0;
    for (u32 list : {kDecalAndAmbient, kDynamicMeshes, kStaticMeshes, kParticles})
        cloneable += base.owning[list].Count();
    clones.Reserve(cloneable < 8 ? 8 : cloneable);
    for (u32 list : {kDecalAndAmbient, kDynamicMeshes, kStaticMeshes, kParticles})
        for (const RenderSnapshot* snapshot : base.owning[list])
        {
            RenderSnapshot* copy = snapshot->Clone(out);
            if (!copy)
                continue;
            copy->CopyAttachments(base, out);
            // Only a finished copy is listed as owned, and from then on out's Clear destroys it.
            out.owning[list].Add(copy);
            clones.Set(snapshot, copy);
        }
    const auto rebuild = [&clones](Array<RenderSnapshot*>& to, const Array<RenderSnapshot*>& from)
    {
        // Walks the source list in order, so the copies keep base's draw order with the dropped
        // ones left out.
        for (const RenderSnapshot* snapshot : from)
            if (RenderSnapshot* const* copy = clones.Find(snapshot))
                to.Add(*copy);
    };
    for (u32 i = 0; i < 3; ++i)
        rebuild(out.deformation[i], base.deformation[i]);
    // Relies on the enum order from kOpaque to kDecals, both included. A pass list placed outside
    // that range would not be rebuilt.
    for (u32 list = kOpaque; list <= kDecals; ++list)
        rebuild(out.passes[list], base.passes[list]);
}

void SceneFrame::BlendMovingMeshes(SceneFrame& out, const SceneFrame& base, const SceneFrame& other, float t)
{
    constexpr u32 kMoving = RenderSnapshot::kLitDynamic | RenderSnapshot::kUnlitDynamic;
    // Each source's first moving snapshot of every render mesh, so that a frame of thousands of
    // meshes is matched in one pass over each list rather than a search per mesh.
    using MovingTable = HashTable<const CoRenderMesh*, const DynamicMeshSnapshot*>;
    const auto collect = [](const SceneFrame& frame, MovingTable& table)
    {
        table.Reserve(frame.owning[kDynamicMeshes].Count());
        for (const RenderSnapshot* snapshot : frame.owning[kDynamicMeshes])
        {
            const auto* mesh = static_cast<const DynamicMeshSnapshot*>(snapshot);
            // Either flag is enough. FindOrInsert leaves an existing entry alone, which is what
            // keeps the first snapshot of a mesh.
            if (mesh->flags & kMoving)
                (void)table.FindOrInsert(mesh->instance, mesh);
        }
    };
    MovingTable fromBase(MemoryTag::SceneGraph);
    MovingTable fromOther(MemoryTag::SceneGraph);
    collect(base, fromBase);
    collect(other, fromOther);
    for (RenderSnapshot* snapshot : out.owning[kDynamicMeshes])
    {
        auto* mesh = static_cast<DynamicMeshSnapshot*>(snapshot);
        if (!(mesh->flags & kMoving))
            continue;
        const DynamicMeshSnapshot* const* from = fromBase.Find(mesh->instance);
        const DynamicMeshSnapshot* const* to = fromOther.Find(mesh->instance);
        // A mesh that moves in only one of the two frames has nothing to blend with and keeps the
        // transform cloned from base.
        if (!from || !to)
            continue;
        // Each element is blended on its own. Positions move in a straight line, and small turns
        // come out close to a true rotation; in a half turn an axis going from 1 to -1 would pass
        // through 0. Snapshots that share an instance all receive the same result.
        for (u32 r = 0; r < 4; ++r)
            for (u32 c = 0; c < 4; ++c)
                mesh->transform.m[r][c] = BlendFloat((*from)->transform.m[r][c], (*to)->transform.m[r][c], t);
    }
}

bool SceneFrame::IsVisibleInFrustumList(const Box3& box) const
{
    // Tests against the frusta now in frustumList, which Clear empties, so the list has to be
    // filled for the current frame beforehand.
    return Culling::IsVisibleInAny(frustumList.Data(), box, frustumList.Count());
}
