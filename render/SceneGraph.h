#pragma once

#include "core/Array.h"
#include "core/CriticalSection.h"
#include "core/FreeListArray.h"
#include "core/Types.h"
#include "core/Vector.h"
#include "core/WaitHandle.h"
#include "render/HeapSettle.h"
#include "render/OceanData.h"
#include "render/RenderSettings.h"
#include "render/SceneDrawContext.h"

#include <atomic>

class AttributeModifier;
class CoLight;
class CoOccluder;
class CoPointLight;
class CoProjectedLight;
class CoRenderMesh;
class CoTransform;
class Component;
class DeviceMemoryHeap;
class Entity;
class Material;
class Mesh;
class OceanData;
class SimWorld;
class Thread;
class ThreadPool;
struct SceneChange;
class SceneStaticObject;
class AmbientWindow;
struct TerrainTileEntry;
struct Box3;
struct DecalProjector;
struct RenderCamera;
struct RsTypeDescriptor;
struct SceneFrame;
struct SceneView;
class Texture;
struct VertexBufferDesc;

// What the renderer asks of later subsystems while it builds and draws frames. Each subsystem
// fills its part at start-up through SceneGraph::SetServices; the defaults answer as if the
// subsystem were absent (no session, no particles, no debug camera, no cutscene freeze).
class IRenderServices
{
public:
    virtual ~IRenderServices() = default;
    // The active camera of the frame being built, or null when nothing of the 3D world is drawn.
    virtual const RenderCamera* GetActiveCamera() { return nullptr; }
    // The sun's axis for a lighting record: the third row of the climate's sun matrix, or of its
    // sun-visuals matrix. Until the climate answers, the axis points against the record's sun
    // direction, so the light travels along it.
    virtual vec3 GetSunAxis(const WeatherLighting& lighting, bool visuals)
    {
        (void)visuals;
        return vec3{0.0f, 0.0f, 0.0f} - lighting.sunDirection;
    }
    // The climate's current wind vector, which foliage sways by; still air without a climate.
    virtual vec3 GetGlobalWind() { return vec3{0.0f, 0.0f, 0.0f}; }
    // The session manager has a current game session that holds its game record.
    virtual bool IsInterpolationAllowed() { return false; }
    // The camera manager's debug-camera flag.
    virtual bool IsDebugCameraActive() { return false; }
    // The climate's time of day stands still; the shadow cascades then snap to whole texels.
    virtual bool IsTimeOfDayPaused() { return false; }
    // A cutscene holds the terrain level of detail.
    virtual bool IsTerrainLodFrozen() { return false; }
    // The particle manager's render tasks for a frame being built (main thread).
    virtual void DispatchParticleRenderTasks(SceneFrame& frame) { (void)frame; }
    // The frame's particle snapshots, drawn in the scene-list pass (render thread).
    virtual void DrawParticlePass(SceneFrame& frame, SceneDrawContext& context)
    {
        (void)frame;
        (void)context;
    }
    // A decal material is usable: the handle is valid, its resource row holds a loaded instance
    // and every texture the material names is loaded too. Tests without resources replace it.
    virtual bool IsDecalMaterialReady(s32 material);

    // What render meshes ask of physics, animation and effects. Until those subsystems answer,
    // a drop shadow finds no ground, nothing is a skeleton and no effect is told.
    // The ground height under a point of the world (ray flag 0, collision mask 21).
    virtual bool GetGroundHeight(SimWorld* world, const vec3& point, float& height)
    {
        (void)world, (void)point, (void)height;
        return false;
    }
    // The height of the physics character found from the transform (itself, its parent's entity
    // or the grandparent's) while it touches the ground.
    virtual bool GetGroundedCharacterHeight(CoTransform* transform, float& height)
    {
        (void)transform, (void)height;
        return false;
    }
    virtual bool IsSkeleton(const Component* component)
    {
        (void)component;
        return false;
    }
    // The skeleton and its pose take the mesh set's blend-shape level.
    virtual void SetSkeletonBlendShapeLevel(Component* skeleton, u8 level) { (void)skeleton, (void)level; }
    // The entity's effect restarts to take a new scale when it asks for that.
    virtual void RestartEffect(Entity* entity) { (void)entity; }
    // The entity's effect takes its render mesh's fade, or the fade-out of an entity going away;
    // it plays at the smaller of the two.
    virtual void SetEffectFade(Entity* entity, float alpha) { (void)entity, (void)alpha; }
    virtual void SetEffectFadeOut(Entity* entity, float alpha) { (void)entity, (void)alpha; }
};

// A group of settings modifiers that an environment trigger or effect pushes: modifiers bound to
// the post-processing, fog and performance records, with a weight. Sets pushed later take
// precedence; the weights handed out per record never add up to more than 1.
struct ModifierSet
{
    Array<AttributeModifier*> post;
    Array<AttributeModifier*> fog;
    Array<AttributeModifier*> perf;
    float weight = 1.0f;
    FreeListArray<ModifierSet>::Handle handle;
    bool debugCamera = false;
};
using ModifierSetHandle = FreeListArray<ModifierSet>::Handle;

// The renderer's central object: the settings every frame copies, the registration lists, the
// frame queue and the "Render Thread" that draws it, and the device hand-over through which other
// threads borrow the device from the render thread. One instance between Renderer::Init and
// Renderer::Shutdown.
//
// Threads: the main thread builds frames (WaitForFrameSlot, BeginFrame, Update, FinishBuild,
// SubmitFrame) and owns the settings; the render thread takes frames from the queue, draws, clears
// and destroys them. Lock order: the queue lock before the drawing lock, never the reverse.
class SceneGraph final
{
public:
    static constexpr u32 kMaxDecals = 256;
    static constexpr u32 kLatencySamples = 16;

    SceneGraph();
    ~SceneGraph();
    SceneGraph(const SceneGraph&) = delete;
    SceneGraph& operator=(const SceneGraph&) = delete;

    // The scene graph between Renderer::Init and Renderer::Shutdown, else null.
    static SceneGraph* Get();
    static void SetServices(IRenderServices* services);
    static IRenderServices& Services();
    // The graphics manager's clock in seconds (0 without one): frame time stamps and fades.
    static float ClockSeconds();

    // The render thread: started as the last step of the application start-up; the calling
    // thread gives up the device first. Stop drains the queue and takes the device back.
    void StartRenderThread();
    void StopRenderThread();
    bool IsRenderThreadRunning() const { return m_thread != nullptr; }

    // Borrowing the device from the render thread, from any other thread; nestable. No-ops on the
    // render thread itself and while no render thread runs.
    void AcquireDevice();
    void ReleaseDevice();
    // The calling thread becomes the owner of the device-dependent resource types.
    void ClaimResourceOwnership();
    static void ClearResourceOwnerThreads();
    // Resource types constructed only on the device owner's thread.
    static void AddOwnedResourceType(RsTypeDescriptor* descriptor);
    // The thread that owns the device-dependent resources, or -1 (all bits) for none.
    static u64 ResourceOwnerThread();

    // Producer side (main thread). WaitForFrameSlot sleeps 1 ms at a time for at most maxWaits
    // sleeps; false means no frame is built this time. BeginFrame makes the frame under
    // construction; false (no frame) when its memory or arena cannot be had.
    [[nodiscard]] bool WaitForFrameSlot(u32 maxWaits);
    [[nodiscard]] bool BeginFrame();
    SceneFrame* GetFrameUnderConstruction() const { return m_building; }
    // Fills the frame from the settings, the camera (null: nothing of the 3D world is drawn) and
    // the registered objects.
    void Update(SceneFrame& frame, const RenderCamera* camera);
    void SubmitFrame();
    bool IsRenderIdle();
    void WaitForRenderIdle();

    void SetPlayerState(const vec3& velocity, const mat4& transform, float radius);
    // Copies the settings into the frame and blends the modifier sets into its copies.
    void CopySettingsToFrame(float dt, SceneFrame& frame);

    // Nothing when all three lists are empty. A handle naming a live set replaces that set.
    void AddModifierSet(const Array<AttributeModifier*>& post, ModifierSetHandle& handle,
                        const Array<AttributeModifier*>& fog, const Array<AttributeModifier*>& perf, float weight,
                        bool debugCamera);
    // An invalid or stale handle is ignored.
    void RemoveModifierSet(const ModifierSetHandle& handle);
    void SetModifierSetWeight(const ModifierSetHandle& handle, float weight);
    // 0 for an invalid or stale handle.
    float GetModifierSetWeight(const ModifierSetHandle& handle) const
    {
        const ModifierSet* set = m_modifierTable.Resolve(handle);
        return set != nullptr ? set->weight : 0.0f;
    }
    bool HasModifierSet(const ModifierSetHandle& handle) const { return m_modifierTable.Resolve(handle) != nullptr; }
    u32 ModifierSetCount() const { return m_modifierSets.Count(); }

    // Only for a usable material (IRenderServices::IsDecalMaterialReady); at most 256 decals
    // live, the oldest going first.
    void AddDecalProjector(s32 material, const vec3& position, const vec3& direction, float lifetime, float fadeIn,
                           float fadeOut, float width, float height, float roll, float opacity);
    const Array<DecalProjector*>& Decals() const { return m_decals; }
    // The unit square the decals are drawn with (0..1 in x and y, facing -z), made at start-up;
    // null without a graphics manager.
    const Mesh* DecalVolume() const { return m_decalVolume; }
    // The volumes that deferred lights and drop shadows are drawn with, made at start-up (null
    // without a graphics manager): the cube of edge 1 and a faceted sphere enclosing the sphere of
    // radius 0.5, both centred on the origin.
    const Mesh* LightVolumeCube() const { return m_lightCube; }
    const Mesh* LightVolumeSphere() const { return m_lightSphere; }
    // The 128 x 128 cube with 5 levels that the sky environment blends into, and the handle of
    // the loaded texture resource naming it (none without a graphics manager).
    Texture* EnvironmentCube() const { return m_environmentCube; }
    u32 EnvironmentCubeHandle() const { return m_environmentCubeHandle; }
    // The update's ageing frees and removes expired decals.
    Array<DecalProjector*>& DecalList() { return m_decals; }

    // Render meshes enter at attach and leave at detach (the last one moves into the hole).
    void AddRenderMesh(CoRenderMesh* mesh);
    void RemoveRenderMesh(CoRenderMesh* mesh);
    const Array<CoRenderMesh*>& RenderMeshes() const { return m_renderMeshes; }

    // Lights enter at attach (a point light or one derived from it into the point-light list,
    // else a projected light into the projected-light list, each once) and leave at detach (the
    // last one moves into the hole).
    void RegisterLight(CoLight* light);
    void UnregisterLight(CoLight* light);
    const Array<CoPointLight*>& PointLights() const { return m_pointLights; }
    const Array<CoProjectedLight*>& ProjectedLights() const { return m_projectedLights; }
    // Every point light's update, then every projected light's (the render-mesh update).
    void UpdateLights(float dt);
    // The enabled lights whose list the frame's switches let through enter the frame as entries.
    void AddLightsToFrame(SceneFrame& frame);
    // Occluders enter at attach and leave at detach (the first match; the last one moves into the
    // hole); removing one that is not listed changes nothing.
    void AddOccluder(CoOccluder* occluder);
    // Up to 12 of the occluders the view takes, by projected size (at least 0.05; a larger or
    // equal one replaces the smallest held, the first among equals), as occluder volumes of the
    // frame: the cull view's in the first list and, with shadows on, the sun's in the second.
    void SelectOccluders(SceneFrame& frame) const;
    // The includers' world boxes as the frame's visibility boxes, padded to a multiple of four
    // with copies of the first.
    static void AddIncluderBoxes(SceneFrame& frame);
    // The part of the view a box covers: its two extreme corners projected and clamped to the
    // view, their distance times 0.353553, clamped to 0..1.
    static float ProjectedSize(const Box3& box, const mat4& worldToProject);
    static constexpr u32 kMaxOccluders = 12;
    static constexpr float kMinOccluderSize = 0.05f;
    void RemoveOccluder(CoOccluder* occluder);
    const Array<CoOccluder*>& Occluders() const { return m_occluders; }
    // The pool the frame's update tasks run on ("Render", two workers), made on first use by the
    // main thread, or before the render thread starts.
    ThreadPool* RenderPool();
    // The pool if it was made, else null: the render thread's view, which never makes it.
    ThreadPool* MadeRenderPool() const { return m_renderPool; }

    RenderOptions& Options() { return m_options; }
    FrameSwitches& Switches() { return m_switches; }
    ShadowSettings& Shadows() { return m_shadows; }
    WeatherLighting& Weather() { return m_weather; }
    PostSettings& Post() { return m_post; }
    FogSettings& Fog() { return m_fog; }
    PerfSettings& Perf() { return m_perf; }
    LensSettings& Lens() { return m_lens; }

    // The screen colour targets in half-float (on) or 8-bit (off) colour; read when the targets
    // are created.
    bool HdrTargets() const { return m_hdrTargets != 0; }
    void SetHdrTargets(bool on) { m_hdrTargets = on ? 1 : 0; }

    // Frame choice switches. Nothing in the program turns interpolation on.
    void SetInterpolationEnabled(bool enabled);
    void SetPresentSuppressed(bool suppressed) { m_presentSuppressed = suppressed; }
    // Written by the loading screen's thread on each of its iterations: while its screen shows,
    // the render thread neither draws nor presents the game's frames (they are destroyed as
    // they come), and the Flash layer records no movies into the frames built meanwhile.
    void SetLoadingScreenUp(bool up) { m_loadingScreenUp.store(up); }
    bool IsLoadingScreenUp() const { return m_loadingScreenUp.load(); }

    // Requests the render thread serves at the start of its next turn, from any thread. A display
    // mode switch (an index into the device's modes) is followed by new screen targets at the
    // resulting size; the vertical-sync request (0 or 1) only tells the level's ambient meshes to
    // start over. -1 means none.
    void RequestDisplayMode(s32 index) { m_displayModeRequest = index; }
    void RequestVerticalSync(bool on) { m_verticalSyncRequest = on ? 1 : 0; }
    s32 PendingDisplayMode() const { return m_displayModeRequest.load(); }
    s32 PendingVerticalSync() const { return m_verticalSyncRequest.load(); }

    // One frame choice of the render thread, under the queue lock: the frame to draw (owned by the
    // caller) or null. `now` is the clock in seconds, `averageFrameMs` the measured frame time and
    // `step` the simulation step in seconds. With interpolation the two oldest frames stay queued.
    SceneFrame* ChooseFrame(float now, float averageFrameMs, float step);
    // Draws a frame with the renderer's passes on the calling thread, which must hold the device,
    // through the registered device layer (RenderDevice); answers whether it was presented.
    bool DrawFrame(SceneFrame& frame);
    // Run by a borrower between 1 ms waits for the device, so that its windows keep answering
    // (the Direct3D 11 build pumps its messages). Null: the borrower waits without a break.
    using BorrowPump = void (*)();
    static void SetBorrowPump(BorrowPump pump);
    // Clears, destroys and frees a frame.
    static void DestroyFrame(SceneFrame* frame);
    u32 QueuedFrames();
    // Frames the render thread presented so far.
    u64 PresentedFrames() const { return m_presented.load(); }
    // The device reported itself lost at a present; cleared when a reset brought it back.
    bool IsDeviceLost() const { return m_deviceLost.load(); }
    void NoteDeviceUsable() { m_deviceLost = false; }
    float InterpolationAccumulator() const { return m_accumulator; }

    SceneDrawContext& GetContext() { return m_context; }

    // The level's terrain tiles, changed through the scene-change queue from any thread; the
    // render thread applies the changes at the start of its turn, the level teardown at once.
    // A tile added again with the same id and category takes the new place and description.
    void AddTerrainTile(const vec3& position, const u32 id[2], const u8* description, s32 category);
    void ClearTerrainTiles();
    // One tile taken out with the placed meshes attached to it; a tile that is not there is no
    // error. The ambient window, keyed by the id alone, is left to DetachTileAmbient.
    void RemoveTerrainTile(const u32 id[2], s32 category);
    TerrainTileEntry* FindTileEntry(const u32 id[2], s32 category) const;
    // Placed meshes: a placement resource's objects under a tile's id (attached once the tile is
    // there and the object is built), taken off the tile again, or the level-wide objects of a
    // category replaced (an invalid placement handle only removes them). Any thread.
    void AddStaticMeshAt(u32 placement, const u32 id[2], const vec3& position, s32 category);
    void RemoveStaticMesh(const u32 id[2], s32 category);
    void AddStaticMesh(u32 placement, s32 category);
    const Array<SceneStaticObject*>& LevelStaticObjects() const { return m_levelStatics; }
    // With the frame's world switch on, every level-wide static object and every tile's object
    // whose category's render layer is on enters the frame's static-object list with a
    // reference of its own; the second-eye frame gets its own list. Render thread, before the
    // frame is drawn.
    void AddStaticObjectsToFrame(SceneFrame& frame) const;
    // Who makes the static objects (the scene object lists, at start-up); null makes none.
    using StaticObjectFactory = SceneStaticObject* (*)(u32 placement, const u32 id[2], const vec3& position,
                                                       s32 category);
    static void SetStaticObjectFactory(StaticObjectFactory factory);
    // A tile's ambient meshes follow it into and out of the level's ambient window.
    void AttachTileAmbient(const u32 id[2], s32 category);
    void DetachTileAmbient(const u32 id[2]);
    struct AmbientTileHooks
    {
        void (*add)(const vec3& position, const u8* description, TerrainTileEntry* entry) = nullptr;
        void (*remove)(const u32 id[2]) = nullptr;
    };
    // The ambient window's side, filled by the ambient meshes at start-up.
    static void SetAmbientTileHooks(const AmbientTileHooks& hooks);
    // The level scene's ambient cells around the camera over the tiles that entered them; null
    // between CreateLevelScene and DestroyLevelScene.
    AmbientWindow* LevelAmbient() const { return m_ambient; }
    // The level scene: the ambient window made for the level (the terrain set is the terrain
    // layer's, SetLevelTerrain), on the calling thread with the device borrowed. Destroying waits
    // for the frames that carry the window, applies the changes still queued (tiles leaving it)
    // and resets it before it goes.
    void CreateLevelScene();
    void DestroyLevelScene();
    // The ambient window starts over (a new display size or a device restart); the caller holds
    // the device or is the render thread.
    void ResetAmbientWindow();
    const Array<TerrainTileEntry*>& TileEntries() const { return m_tileEntries; }
    // The current level's terrain set (borrowed, null between levels): frames built while the
    // ambient-and-ocean switch is on carry it. Whoever takes it away waits for the frames that
    // still carry it (WaitForRenderIdle) before destroying it.
    void SetLevelTerrain(void* set) { m_levelTerrain = set; }
    void* LevelTerrain() const { return m_levelTerrain; }
    // The sun's shadow atlas (colour and depth, one cascade map wide and the atlas map count tall)
    // and the point-light and small shadow targets, made at renderer start-up; null without a
    // graphics manager or when the device refuses them.
    void CreateShadowTargets();
    void ReleaseShadowTargets();
    // Frees every decal and destroys the decal volume mesh (the graphics manager's list forgets it).
    void ReleaseDecals();
    Texture* ShadowAtlas() const { return m_shadowTargets[0]; }
    Texture* ShadowAtlasDepth() const { return m_shadowTargets[1]; }
    Texture* PointShadowTarget() const { return m_shadowTargets[2]; }
    Texture* PointShadowDepth() const { return m_shadowTargets[3]; }
    Texture* SmallShadowTarget() const { return m_shadowTargets[4]; }
    Texture* SmallShadowDepth() const { return m_shadowTargets[5]; }
    // The dynamic ring of position-only vertices the tiled lighting writes its tiles into, made on
    // first use and kept until the renderer stops; null without a graphics manager.
    VertexBufferDesc* TileVertexRing();
    // The dynamic buffer of morph vertices (kDeformationBytes) that a frame borrows while the
    // render thread prepares it; null without a graphics manager.
    static constexpr u32 kDeformationBytes = 180000;
    VertexBufferDesc* DeformationBuffer() const { return m_deformationBuffer; }
    u32 DeformationCapacity() const { return m_deformationCapacity; }
    // The 4 x 4 texture of sixteen sample rotations that the ambient occlusion reads.
    Texture* RotationTexture() const { return m_rotationTexture; }
    // The lens distortion of each eye (0 left, 1 right) of the head-mounted display as a 128 x 128
    // lookup texture of 16-bit values, which the eye's blit onto the back buffer reads; made at
    // start-up only while a display is active, else null.
    Texture* VRDistortionTexture(u32 eye) const { return eye < 2 ? m_vrDistortion[eye] : nullptr; }
    // Refreshes the cascade bounds from the frame's settings and builds the frame's cascades over
    // the view; with no shadow map, a view without a field of view, shadows off or a render mode
    // other than 1 it only clears the frame's shadow switch.
    void ComputeShadowCascades(SceneFrame& frame, const SceneView& view);
    void SelectOccludersForView(SceneFrame& frame, bool shadowView) const;

    // The water of the current level: an OceanData handle (none: -16), called by level loading.
    // Its three textures are counted while it is current; frames carry a copy of its values once
    // it has loaded.
    void SetOceanData(u32 handle);
    u32 OceanHandle() const { return m_oceanHandle; }
    // The water the climates blended over the level's (with the level water's textures): frames
    // carry it in place of the level water's values until the level's water is set again.
    void SetBlendedOcean(const OceanData& ocean);
    // The height of the current level's water plane, set by level loading: the sea level of the
    // options every frame copies, at which the ocean pass lays its grid.
    void SetWaterPlaneHeight(float height) { m_options.value = height; }
    float WaterPlaneHeight() const { return m_options.value; }
    // The top of the current water's waves: the water plane plus the wave height of the water the
    // frames carry; false while the level's water has not loaded or the level has none.
    bool GetWaterTopHeight(float& height);
    // The projected grid the ocean pass draws (null without a graphics manager): 80 x 80 vertices
    // in rows of increasing distance, one subset whose first material the pass edits, and the row
    // table of the grid's 80 depth parameters.
    static constexpr u32 kOceanGridSize = 80;
    const Mesh* OceanGrid() const { return m_oceanGrid; }
    Material* OceanMaterial() const { return m_oceanMaterial; }
    const float* OceanRows() const { return m_oceanRows; }

    // Applies the queued scene changes; with the budget on, what is left after 1/30 s waits.
    u32 ApplySceneChanges(bool budget);
    // Seconds between submission and the end of drawing, ring of 16.
    float LatencySample(u32 index);

private:
    // Flushes, updates and compacts the device-memory heap, and runs its service step when its
    // pending work has not moved for six turns.
    void ServiceHeap(DeviceMemoryHeap& heap);
    static bool ApplyAddTerrainTile(const SceneChange& change);
    static bool ApplyClearTerrainTiles(const SceneChange& change);
    static bool ApplyRemoveTerrainTile(const SceneChange& change);
    static bool ApplyAddStaticMeshAt(const SceneChange& change);
    static bool ApplyRemoveStaticMesh(const SceneChange& change);
    static bool ApplyAddStaticMesh(const SceneChange& change);
    static bool ApplyTileAmbient(const SceneChange& change);
    void FreeAmbientWindow();
    void ReleaseLevelStatics();
    static void DropChange(const SceneChange& change);
    void FreeTileEntries();
    void CreateOceanGrid();
    void CreateDecalVolumeMesh();
    void CreateLightVolumeMeshes();
    void CreateEnvironmentCubeTarget();
    void ReleaseEnvironmentCubeTarget();
    void ReleaseLightVolumeMeshes();
    void CreateRotationTexture();
    void CreateVRDistortionTextures();
    void ReleaseVRDistortionTextures();
    void CreateDeformationBuffer();
    void ReleaseDeformationBuffer();
    void DestroyOceanGrid();
    // The loaded values of the current water into the frame, or no water while it loads.
    void CopyOceanToFrame(SceneFrame& frame);
    void CountOceanTextures(const OceanData& ocean);

    u32 RenderThreadMain(Thread* thread);
    // One loop turn of the render thread.
    void RunTurn();
    // Lets every waiting borrower have the device in turn.
    void ServeBorrowers();
    void ServeDisplayRequests();
    bool IsRenderThread() const;
    SceneFrame* NewFrame();

    // settings
    RenderOptions m_options;
    ShadowSettings m_shadows;
    WeatherLighting m_weather;
    PostSettings m_post;
    FogSettings m_fog;
    PerfSettings m_perf;
    LensSettings m_lens;
    FrameSwitches m_switches;
    vec3 m_sunDirection{0.0f, -1.0f, 0.0f};
    u8 m_hdrTargets = 0;

    FreeListArray<ModifierSet> m_modifierTable{MemoryTag::Container};
    Array<ModifierSet*> m_modifierSets{MemoryTag::Container};
    Array<DecalProjector*> m_decals{MemoryTag::SceneGraph};
    Array<TerrainTileEntry*> m_tileEntries{MemoryTag::SceneGraph};
    Array<SceneStaticObject*> m_levelStatics{MemoryTag::Container};
    AmbientWindow* m_ambient = nullptr;
    Array<CoRenderMesh*> m_renderMeshes{MemoryTag::SceneGraph};
    Array<CoPointLight*> m_pointLights{MemoryTag::SceneGraph};
    Array<CoProjectedLight*> m_projectedLights{MemoryTag::SceneGraph};
    Array<CoOccluder*> m_occluders{MemoryTag::SceneGraph};
    ThreadPool* m_renderPool = nullptr;
    void* m_levelTerrain = nullptr;
    Texture* m_shadowTargets[6] = {};
    Texture* m_rotationTexture = nullptr;
    Texture* m_vrDistortion[2] = {};
    VertexBufferDesc* m_tileVertices = nullptr;
    VertexBufferDesc* m_deformationBuffer = nullptr;
    u32 m_deformationCapacity = 0;
    // Far and near distances of cascades 0 to 3; entries at or past the cascade count keep what
    // they had.
    float m_cascadeNear[4] = {};
    float m_cascadeFar[4] = {};
    u32 m_oceanHandle = 0xFFFFFFF0u;
    OceanData m_blendedOcean;
    bool m_hasBlendedOcean = false;
    u32 m_oceanTextures[3] = {0xFFFFFFF0u, 0xFFFFFFF0u, 0xFFFFFFF0u};
    bool m_oceanCounted = false;
    Mesh* m_oceanGrid = nullptr;
    Mesh* m_decalVolume = nullptr;
    Mesh* m_lightCube = nullptr;
    Mesh* m_lightSphere = nullptr;
    Material* m_lightVolumeMaterial = nullptr;
    Texture* m_environmentCube = nullptr;
    u32 m_environmentCubeHandle = 0xFFFFFFF0u;
    Material* m_oceanMaterial = nullptr;
    float m_oceanRows[kOceanGridSize] = {};

    vec3 m_playerPosition{0.0f, 0.0f, 0.0f};
    vec3 m_playerVelocity{0.0f, 0.0f, 0.0f};
    float m_playerRadius = 0.0f;
    u64 m_frameSerial = 48879;
    float m_lastSimulationTime = 0.0f;

    // render thread and hand-over
    Thread* m_thread = nullptr;
    std::atomic<bool> m_threadRunning{false};
    CriticalSection m_borrowLock;
    std::atomic<u64> m_renderThreadId{~0ull};
    std::atomic<u32> m_quit{0};
    std::atomic<u32> m_borrowRequests{0};
    std::atomic<u64> m_deviceOwner{~0ull};
    u32 m_nesting = 0;
    Semaphore m_deviceGranted{0, 1};
    Semaphore m_deviceReturned{0, 1};
    Semaphore m_wake{0, Semaphore::kMaximumCount};
    // Released whenever the render thread takes frames off the queue, so that a waiting producer
    // goes on at once instead of at the end of its millisecond.
    Semaphore m_slotFreed{0, Semaphore::kMaximumCount};
    std::atomic<u64> m_presented{0};
    // The device-memory heap's upkeep on the render thread.
    HeapSettle m_heapSettle;
    std::atomic<bool> m_deviceLost{false};
    // The main world's step in seconds, kept by the main thread for the render thread's choice.
    std::atomic<float> m_simulationStep{1.0f / 30.0f};

    // frame queue
    CriticalSection m_queueLock;
    CriticalSection m_drawingLock;
    CriticalSection m_latencyLock;
    Array<SceneFrame*> m_queue{MemoryTag::Container};
    // The queue's count, readable without the lock for the short spins before a sleep.
    std::atomic<u32> m_queuedCount{0};
    // Set under the queue lock when a frame is taken; cleared by the render thread while it holds
    // the drawing lock, which must not then take the queue lock.
    std::atomic<SceneFrame*> m_drawing{nullptr};
    SceneFrame* m_building = nullptr;
    std::atomic<bool> m_interpolationEnabled{false};
    std::atomic<bool> m_interpolationSuspended{false};
    std::atomic<s32> m_displayModeRequest{-1};
    std::atomic<s32> m_verticalSyncRequest{-1};
    float m_accumulator = 0.0f;
    float m_lastInterpolationTime = 0.0f;
    bool m_inFrame = false;
    bool m_presentSuppressed = false;
    std::atomic<bool> m_loadingScreenUp{false};
    float m_latency[kLatencySamples] = {};
    u32 m_latencyIndex = 0;

    SceneDrawContext m_context;
};

// The renderer's start-up and shut-down: the scene graph, the post-processing object and the
// frame arenas.
namespace Renderer
{
void Init(u32 graphicsFlags);
void Shutdown();
// The renderer's reflected classes, enumerations and resource types (start-up, before the
// resource system starts).
void RegisterTypes();
} // namespace Renderer

// The render thread's part of the simulation's hooks: the catch-up loop asks whether the render
// thread is idle.
class RenderSimPart final
{
public:
    bool IsRenderThreadIdle();
};

// Registers the renderer with the application frame.
void RegisterRenderLayer();
