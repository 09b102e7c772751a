#pragma once

#include "core/Array.h"
#include "core/Frustum.h"
#include "core/HashTable.h"
#include "core/TaskDispatcher.h"
#include "core/Types.h"
#include "core/Vector.h"
#include "render/LightEntry.h"
#include "render/OceanData.h"
#include "render/RenderSettings.h"
#include "render/SceneView.h"
#include "render/ShadowCascade.h"

#include <cfloat>
#include <cmath>

class CoPointLight;
class CoProjectedLight;
class CoRenderMesh;
class DecalSnapshot;
class DynamicMeshSnapshot;
class MeshInstance;
class MeshSnapshot;
class StaticMeshSnapshot;
class Material;
struct MaterialList;
struct MeshInstanceState;
class FlashRenderSnapshot;
class FlashTextureRegistry;
class Texture;
class RenderSnapshot;
class SceneDrawContext;
class SceneStaticObject;
struct DecalProjector;
struct ShadowCaster;
struct Sphere;
struct VertexBufferDesc;
struct VirtualArena;

// Everything the render thread needs to draw one simulation frame: copies of the render
// settings, the two views, the player, time stamps and the lists of snapshots. Per-frame records
// live in the frame's arena, so one rewind frees them all. Built on the main thread, handed to the
// render thread at submission, then drawn (or blended into a new frame), cleared and destroyed.
struct SceneFrame
{
    enum OwningList : u32
    {
        kDecalAndAmbient,
        kDynamicMeshes,
        kStaticMeshes,
        kBatchedMeshes,
        kParticles,
        kOwningListCount
    };
    enum PassList : u32
    {
        kOpaque,
        kDepthPrePass,
        kDynamicTerrain,
        kStaticTerrain,
        kStaticTerrain2,
        kAmbientPass,
        kCasters,
        kAllCasters,
        kBloom,
        kDepthAsColour,
        kSky,
        kStaticDepth,
        kDynamicDepth,
        kTransparent,
        kScreenCopy2,
        kRefraction,
        kDropShadowBlobs,
        kDecals,
        kPassListCount
    };

    // Takes an arena from the pool; a frame that got none must be destroyed unused (HasArena).
    SceneFrame();
    // Destroys the second-eye frame, clears, and returns the arena.
    ~SceneFrame();
    SceneFrame(const SceneFrame&) = delete;
    SceneFrame& operator=(const SceneFrame&) = delete;

    bool HasArena() const { return arena != nullptr; }
    // Null when the arena is full: the caller leaves its record out of the frame.
    void* Alloc(u32 size);
    template <class T>
    T* AllocRecord()
    {
        void* block = Alloc(u32(sizeof(T)));
        return block ? new (block) T() : nullptr;
    }

    // Destroys the snapshots, empties every list (keeping storage), drops the Flash snapshot and
    // rewinds the arena. The frame can be filled again afterwards.
    void Clear();

    // The 2D layer's recording of the frame, registered by the Flash layer: called by the render
    // step on the main thread; answers a snapshot with one reference for the frame, or null.
    static void SetFlashSource(FlashRenderSnapshot* (*source)());
    // Replaces the frame's Flash snapshot with the source's, releasing the one it held.
    void TakeFlash();

    // The terrain layer's work on the frame's terrain set, registered at start-up.
    static void SetTerrainGather(void (*gather)(SceneFrame& frame, SceneDrawContext& context));
    // With a terrain set and the terrain switch on, the set follows the viewer and gathers its
    // tiles into the terrain lists; then every dynamic terrain snapshot is prepared (render thread).
    void GatherTerrain(SceneDrawContext& context);

    // The render thread's update of every static object the frame lists against the cull view:
    // their batched meshes and instance lists, the visible instances entering the static list.
    void UpdateStaticObjects();
    // After drawing: the instances the update left hidden let go of their levels.
    void ReleaseHiddenStatics();
    // Gathers the static mesh list, its last two snapshots with the gather group (when one is
    // given), and then the batched-mesh list with none (render thread). The caller waits for the
    // group.
    void GatherMeshLists(TaskDispatcher* group = nullptr);

    // The main thread's last step before submission: gathers the particle, dynamic mesh and
    // decal-and-ambient snapshots against the render view, handing their work (skinning) to the
    // group when one is given, gives the Flash screens in the cull view their slots and records
    // their movies, and waits for the group.
    void FinishBuild(TaskDispatcher* group = nullptr);

    // Enters a render mesh as a dynamic mesh snapshot from its update result: level of detail,
    // detail-culling and camera fades, residency bookkeeping. Null when the mesh is culled, not
    // visible, hidden by its fades or level, or the arena is full.
    DynamicMeshSnapshot* AddRenderMesh(CoRenderMesh& mesh, bool culled, bool visible, bool shadow, s32 level);
    // Enters a placed instance as a static mesh snapshot from what its instance list computed this
    // frame: the level is asked for (and drawn at once when it is loaded), the texture references
    // follow the state, and a snapshot is made for instances in view or casting a shadow. Null
    // otherwise, for a state without a level (the instance leaves the frame), or when the arena is
    // full. The render thread gathers the static list while it prepares the frame.
    StaticMeshSnapshot* AddStaticMeshInstance(const MeshInstanceState& state, MeshInstance& instance);
    // Enters a material list's streaming request: a cell holding a reference on it; false when the
    // arena is full.
    bool AddStreamingRequest(MaterialList& list);
    // Drops the references the texture streaming requests hold and empties the list (once the
    // residency cache has served them, and when the frame is cleared).
    void ReleaseStreamingRequests();
    // A shadow record for the snapshot: its bounding sphere swept along the sun by `sweep`. Null
    // unless the render mode computes shadows and the snapshot's size key reaches the minimum, or
    // when the arena is full.
    ShadowCaster* AddShadowCaster(MeshSnapshot& snapshot, const Sphere& sphere, float sweep);
    // With shadows on in view, tests every mesh snapshot's shadow record into the caster lists
    // (render thread, after the pass lists).
    void GatherShadowCasters();
    // The detail-culling fade (0 hides) of a mesh of the visual type at projected size s and
    // distance d, with the frame's culling scales.
    float DetailCullingFactor(u32 visualType, float s, float d) const;
    // The fraction of the view a sphere covers: clamp(r s / sqrt(max(d^2 - r^2, FLT_MIN)), 0, 1).
    // Inline: the per-update classification of every render mesh runs it.
    static float ProjectedSize(float radius, float distance, float projectionScale)
    {
        const float d2 = distance * distance - radius * radius;
        const float size = radius * projectionScale / std::sqrt(d2 > FLT_MIN ? d2 : FLT_MIN);
        return size < 0.0f ? 0.0f : (size > 1.0f ? 1.0f : size);
    }

    // Room for the light entries the scene graph is about to add.
    void ReserveLightArrays(u32 points, u32 projected);
    // A point-light entry for a light that is visible, overlaps a region box (when there are any)
    // and whose world's render layer is on.
    void AddPointLight(CoPointLight& light);
    // The same tests; then an entry when the light's texture is loaded and no entry with the same
    // texture lies within 0.01 of it (position, direction and far distance). A texture that is not
    // loaded yet is requested instead.
    void AddProjectedLight(CoProjectedLight& light);
    // The distance fades and sort keys of the light entries against the render view; faded-out
    // entries leave, the others keeping their order (a forward-lit snapshot takes the first
    // projected light that holds it, and equal point-light keys keep the earlier light).
    void UpdateLightEntries();
    // The grid of point-light candidates around the cull view's camera (render thread).
    void BuildPointLightGrid();
    // Local-light assignment over a run of one list's snapshots: 64 each, the last task of a list
    // taking the rest. Made in the frame's arena.
    struct LocalLightsTask
    {
        static constexpr u32 kSnapshots = 64;

        LocalLightsTask(SceneFrame* owner, RenderSnapshot* const* firstSnapshot, u32 snapshotCount)
            : frame(owner), first(firstSnapshot), count(snapshotCount), task(this, &LocalLightsTask::Run)
        {
        }
        void Run(TaskInstance<LocalLightsTask>* running);

        SceneFrame* frame;
        RenderSnapshot* const* first;
        u32 count;
        TaskInstance<LocalLightsTask> task;
    };
    // Up to four point lights and one projected light for every forward-lit mesh snapshot, when
    // the point-light or projected-light switch is on (render thread). With lights in the frame
    // the static list (when its switch is on) and the dynamic list run as LocalLightsTasks on the
    // group, which is flushed before this returns, or inline without one (or when the arena cannot
    // hold the tasks); without lights only the snapshots' requests are cleared. Answers the tasks
    // made.
    u32 AssignLocalLights(TaskDispatcher* group = nullptr);

    // How frames copy the data of a particle system resource, registered by the particle layer:
    // the bytes of a copy, the copy made into them and undone, and the data's three textures.
    struct ParticleDataType
    {
        u32 size = 0;
        void (*copy)(void* to, const void* from) = nullptr;
        void (*destroy)(void* copy) = nullptr;
        void (*textures)(const void* data, u32 handles[3]) = nullptr;
    };
    static void SetParticleDataType(const ParticleDataType& type);
    // The frame's copy of a particle system's data: one per handle and frame, made from the loaded
    // data at the first ask. Null while the data is not loaded, without a registered type, or when
    // the arena is full. Called by the thread that builds the frame.
    const void* GetParticleData(u32 handle);
    // The same for a caller that resolved the loaded data itself (null: not loaded).
    const void* GetParticleDataFrom(u32 handle, const void* loaded);
    // Render thread, after drawing: the textures of every data copy are marked used in this render
    // frame, so the residency cache keeps what the particles drew.
    void StampParticleTextures();

    // A decal snapshot in the decal-and-ambient list when the decal's volume meets the cull view;
    // null otherwise or when the arena is full.
    DecalSnapshot* AddDecal(const DecalProjector& decal);

    // Fills `out` (a new frame) from `base`, with views, player and times blended toward `other`
    // by t (clamped to 0..1). The Flash snapshot moves from base to out.
    static void Interpolate(SceneFrame& out, SceneFrame& base, const SceneFrame& other, float t);
    // Interpolation's copy of every particle data copy of base into out's arena, under the same
    // handles; Clear's destruction of the copies.
    static void CopyParticleData(SceneFrame& out, const SceneFrame& base);
    void ClearParticleData();

    // The base's texture streaming requests as cells of out's arena, each with a reference of its
    // own (a full arena drops the rest).
    static void CopyStreamingRequests(SceneFrame& out, const SceneFrame& base);
    // Copies of the base's snapshots in out's arena, and out's pass lists pointing at the copies.
    static void CloneSnapshots(SceneFrame& out, SceneFrame& base);
    // The transform of each moving mesh found in both sources blends element by element.
    static void BlendMovingMeshes(SceneFrame& out, const SceneFrame& base, const SceneFrame& other, float t);

    // The box lies at least partly inside one of the frame's frustum list (which holds at least one
    // frustum when this is asked).
    bool IsVisibleInFrustumList(const Box3& box) const;

    // The gamma exponent of the final image: gamma -1, 0, +1 give 1/1.2, 1/2.2, 1/3.2.
    float GammaExponent() const;

    SceneFrame* secondEye = nullptr;
    VirtualArena* arena = nullptr;
    void* taskGroups[4] = {};

    RenderOptions options;
    ShadowSettings shadows;
    WeatherLighting weather;
    FogSettings fog;
    PostSettings post;
    PerfSettings perf;
    LensSettings lens;
    FrameSwitches switches;
    u32 staticCategoryMask = 0;

    // The water of the level (drawn only while the handle is valid) and a copy of its values.
    s32 oceanHandle = -16;
    OceanData ocean;
    s32 oceanEntry = -1;
    float sunShadowFactor = 0.0f;
    // The darkness of the screen fade as the frame was built (0 clear, 1 black), which the end of
    // the view applies to the scene image.
    float screenFade = 0.0f;
    // The debug terrain update lock as the frame was built: while set the terrain keeps its
    // levels where they are instead of following the viewer.
    u8 terrainUpdateLock = 0;

    SceneView renderView;
    SceneView cullView;

    vec3 playerPosition{0.0f, 0.0f, 0.0f};
    vec3 playerVelocity{0.0f, 0.0f, 0.0f};
    float playerDistance = 0.0f;
    float playerRadius = 0.0f;

    // The level scene's terrain set and ambient window, borrowed; null between levels.
    void* quadLevelSet = nullptr;
    void* ambientWindow = nullptr;

    Array<RenderSnapshot*> deformation[3];
    Array<RenderSnapshot*> owning[kOwningListCount];
    Array<RenderSnapshot*> passes[kPassListCount];
    // Local lights by value; each entry holds a use of its owner's handle.
    Array<PointLightEntry> pointLights{MemoryTag::SceneGraph};
    Array<ProjectedLightEntry> projectedLights{MemoryTag::SceneGraph};
    PointLightGrid pointLightGrid;
    // The four point entries and the projected entry whose variables were set last (addresses;
    // kNoLightSet for none), so that a run of snapshots with one light set sets them once.
    static constexpr uptr kNoLightSet = ~uptr(0);
    uptr lastLightSet[5] = {kNoLightSet, kNoLightSet, kNoLightSet, kNoLightSet, kNoLightSet};
    // Deferred lights are drawn at all, and with a stencil pass first.
    bool deferredLights = true;
    bool stencilLighting = true;
    // Texture streaming requests of this frame: cells in the arena, each holding one reference on
    // the material list whose wanted sizes the residency cache reads (dropped when the frame is
    // cleared), so a request outlives the instance that made it while the frame waits.
    Array<MaterialList**> textureStreaming{MemoryTag::SceneGraph};
    // Materials copied for this frame with a mesh's modifiers applied, in the arena.
    Array<const Material*> materialCopies{MemoryTag::SceneGraph};
    // Culling inputs of the scene graph's update: the boxes outside which nothing is drawn (none:
    // no limit), and the volumes hidden behind the occluders chosen for the view and for the
    // shadow view.
    Array<Box3> visibilityBoxes{MemoryTag::SceneGraph};
    Array<Frustum> frustumList{MemoryTag::SceneGraph};
    Array<OccluderVolume> occluders[2]{Array<OccluderVolume>(MemoryTag::SceneGraph),
                                       Array<OccluderVolume>(MemoryTag::SceneGraph)};

    FlashRenderSnapshot* flash = nullptr;
    // The Flash screens' recordings that this frame's build made, the slots they are replayed into
    // and the generation of the registry that gave the slots (one reference each, released once
    // drawn or when the frame is cleared): a frame draws its own, ahead of its own 2D layer,
    // whatever frames were built since, and none into the slots of a registry made since.
    static constexpr u32 kMovieTargets = 3;
    FlashRenderSnapshot* movieTargets[kMovieTargets] = {};
    u32 movieTargetSlots[kMovieTargets] = {};
    u32 movieTargetCount = 0;
    u32 movieTargetGeneration = 0;
    // The registry's recordings of its last UpdateSlots become the frame's, in place of any held.
    void TakeMovieTargets(FlashTextureRegistry& registry);
    void ReleaseMovieTargets();

    // Particle system data copies in the arena by resource handle (GetParticleData), destroyed at
    // Clear.
    HashTable<u32, void*> particleData{MemoryTag::SceneGraph};

    // The static objects drawn in this frame, each holding one reference, dropped at Clear.
    Array<SceneStaticObject*> staticObjects{MemoryTag::SceneGraph};

    // The climate's wind, read once as the frame is built.
    vec3 globalWind{0.0f, 0.0f, 0.0f};
    u32 frameNumber = 0;
    // The main world's tick the frame was built after.
    u32 stepIndex = 0;
    // A frame the render thread blended between two built ones, and its weight towards the
    // second (0 to 0.5; 0 across a camera cut).
    bool interpolated = false;
    float interpolationFactor = 0.0f;
    float simulationTime = 0.0f;
    float renderClock = 0.0f;
    float frameDelta = 0.0f;
    float submissionTime = 0.0f;

    // The sun's cascades 0 to 3 and the overview cascade, with the distance bounds and range scale
    // they were built with (the lit passes' receive constants read these copies).
    static constexpr u32 kOverviewCascade = 4;
    ShadowCascade cascades[5];
    float cascadeNear[4] = {};
    float cascadeFar[4] = {};
    float shadowRangeScale = 1.0f;
    s32 cascadeSlots[5] = {-1, -1, -1, -1, -1};

    // The scene graph's deformation buffer while the render thread prepares the frame with the
    // deformation-buffer switch on (null otherwise) and its capacity in bytes; the morph vertices
    // blended this frame (the buffer's fill), and whether the budget stopped morphing.
    VertexBufferDesc* deformationBuffer = nullptr;
    u32 deformationCapacity = 0;
    u32 morphVertexTotal = 0;
    bool morphStopped = false;
};
