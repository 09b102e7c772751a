/*
 * Holds the renderer's long-lived scene state, such as meshes, lights, occluders, decals and
 * blended settings, and writes it into a SceneFrame on each update. The update copies the settings
 * first, since later steps read the frame's own switches, then builds the views, the shadow
 * cascades and the mesh snapshots, and adds decals and lights last. Settings pass through modifier
 * sets that share a total weight of 1. The current graph and its services are reached through
 * file-level pointers, and creation and teardown of the device resources are paired in the
 * constructor and destructor.
 */
#include "render/SceneGraph.h"

#include "app/DebugScriptFunctions.h"
#include "core/Memory.h"
#include "core/TaskDispatcher.h"
#include "core/Thread.h"
#include "core/ThreadPool.h"
#include "reflection/AttributeModifier.h"
#include "render/AmbientWindow.h"
#include "render/CoPointLight.h"
#include "render/CoProjectedLight.h"
#include "render/DecalProjector.h"
#include "render/PostProcess.h"
#include "render/RenderDevice.h"
#include "render/RenderMeshUpdateTask.h"
#include "render/RenderResourceCache.h"
#include "render/SceneChangeQueue.h"
#include "render/SceneFrame.h"
#include "render/SceneView.h"
#include "render/ScreenPass.h"
#include "render/records/DeviceResourceLayer.h"
#include "render/records/GraphicsEnums.h"
#include "render/records/IndexBuffer.h"
#include "render/records/Material.h"
#include "render/records/Mesh.h"
#include "render/records/MeshFile.h"
#include "render/records/VertexBuffer.h"
#include "resources/RsHandleWord.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{
SceneGraph* s_sceneGraph = nullptr;
IRenderServices s_defaultServices;
// Starts at the default object and goes back to it when SetServices gets null, so Services() can
// dereference it without a test.
IRenderServices* s_services = &s_defaultServices;

// The array owns its modifiers. They are placed in Memory blocks, so the destructor is called by
// hand before the block is freed.
void DeleteModifiers(Array<AttributeModifier*>& modifiers)
{
    for (AttributeModifier* modifier : modifiers)
    {
        modifier->~AttributeModifier();
        Memory::Free(modifier);
    }
    modifiers.Free();
}

// Binds each template to the record's attribute list; a template that binds to nothing is
// skipped.
void BindModifiers(Array<AttributeModifier*>& out, const Array<AttributeModifier*>& templates,
                   const AttributeArray& attributes)
{
    for (const AttributeModifier* modifier : templates)
        if (AttributeModifier* bound = modifier ? modifier->Bind(attributes) : nullptr)
            out.Add(bound);
}

// Each modifier advances by dt, gets the blend weight and writes into the record.
void ApplyModifiers(const Array<AttributeModifier*>& modifiers, float dt, float weight, Object* record)
{
    for (AttributeModifier* modifier : modifiers)
    {
        modifier->Update(dt);
        modifier->Weight = weight;
        modifier->Apply(record);
    }
}
} // namespace

// Ready means the material and its textures are loaded. A texture slot without a valid handle
// counts as unused and does not hold the decal back; a valid handle that is still loading does.
bool IRenderServices::IsDecalMaterialReady(s32 material)
{
    const u32 handle = u32(material);
    const auto* loaded =
        RsHandleWord::IsValid(handle) ? static_cast<const Material*>(RenderResource::ResolveLoaded(handle)) : nullptr;
    if (!loaded)
        return false;
    for (const RsRef<Texture>& texture : loaded->textures)
        if (RsHandleWord::IsValid(texture.GetWord()) && !RsHandleWord::IsLoaded(texture.GetWord()))
            return false;
    return true;
}

SceneGraph* SceneGraph::Get()
{
    return s_sceneGraph;
}

void SceneGraph::SetServices(IRenderServices* services)
{
    s_services = services ? services : &s_defaultServices;
}

IRenderServices& SceneGraph::Services()
{
    return *s_services;
}

// Publishes itself before anything else, so that Get() already answers while the resources below
// are made. The change appliers are registered here too, with attaching and detaching a tile's
// ambient data sharing one function.
SceneGraph::SceneGraph()
{
    s_sceneGraph = this;
    SceneChangeQueue::Get().SetApplier(SceneChange::kAddTerrainTile, &SceneGraph::ApplyAddTerrainTile);
    SceneChangeQueue::Get().SetApplier(SceneChange::kClearTerrainTiles, &SceneGraph::ApplyClearTerrainTiles);
    SceneChangeQueue::Get().SetApplier(SceneChange::kRemoveTerrainTile, &SceneGraph::ApplyRemoveTerrainTile);
    SceneChangeQueue::Get().SetApplier(SceneChange::kAddStaticMeshAt, &SceneGraph::ApplyAddStaticMeshAt);
    SceneChangeQueue::Get().SetApplier(SceneChange::kRemoveStaticMesh, &SceneGraph::ApplyRemoveStaticMesh);
    SceneChangeQueue::Get().SetApplier(SceneChange::kAddStaticMesh, &SceneGraph::ApplyAddStaticMesh);
    SceneChangeQueue::Get().SetApplier(SceneChange::kAttachTileAmbient, &SceneGraph::ApplyTileAmbient);
    SceneChangeQueue::Get().SetApplier(SceneChange::kDetachTileAmbient, &SceneGraph::ApplyTileAmbient);
    CreateVRDistortionTextures();
    CreateRotationTexture();
    CreateOceanGrid();
    CreateDecalVolumeMesh();
    CreateEnvironmentCubeTarget();
    CreateLightVolumeMeshes();
    CreateDeformationBuffer();
    ScreenPass::CreateGeometry(m_context);
}

void SceneGraph::ReleaseDecals()
{
    // The blocks are freed without running a destructor, here and in AddDecalProjector, so
    // DecalProjector must not gain members that own something.
    for (DecalProjector* decal : m_decals)
        Memory::Free(decal);
    m_decals.Free();
    if (m_decalVolume)
        DeviceResourceLayer::Get().DestroyMesh(m_decalVolume);
}

// The order matters: the render thread is stopped before the resources and frames it may be using
// are released, and queued changes are applied before the tile entries they may add to are freed.
SceneGraph::~SceneGraph()
{
    SetOceanData(0xFFFFFFF0u);
    StopRenderThread();
    ReleaseLightVolumeMeshes();
    ReleaseEnvironmentCubeTarget();
    DestroyOceanGrid();
    if (m_rotationTexture)
    {
        // The context drops its record of the texture before the device releases it, so it is not
        // left referring to a dead one.
        m_context.Forget(m_rotationTexture);
        RenderDevice::Get().ReleaseTexture(m_rotationTexture, true);
        m_rotationTexture = nullptr;
    }
    ReleaseDecals();
    ReleaseShadowTargets();
    ReleaseVRDistortionTextures();
    ReleaseDeformationBuffer();
    ScreenPass::ReleaseGeometry(m_context);
    m_context.ReleaseTextures();
    // The loop ends because RemoveModifierSet takes the set out of this array, which depends on
    // the stored handle still resolving in the table.
    while (!m_modifierSets.IsEmpty())
        RemoveModifierSet(m_modifierSets.Last()->handle);
    for (SceneFrame* frame : m_queue)
        DestroyFrame(frame);
    m_queue.Free();
    DestroyFrame(m_drawing.load());
    m_drawing = nullptr;
    DestroyFrame(m_building);
    m_building = nullptr;
    if (m_renderPool)
    {
        // The pool was built with placement new in RenderPool, so it is torn down in two steps.
        m_renderPool->~ThreadPool();
        Memory::Free(m_renderPool);
        m_renderPool = nullptr;
    }
    m_renderMeshes.Free();
    // Changes still queued hold entries of their own: applied here, then every entry goes.
    if (s_sceneGraph == this)
    {
        (void)ApplySceneChanges(false);
        // What is still building when the renderer stops is let go unbuilt.
        SceneChangeQueue::Get().Discard(&SceneGraph::DropChange);
    }
    FreeTileEntries();
    m_tileEntries.Free();
    ReleaseLevelStatics();
    FreeAmbientWindow();
    // A graph made later may have taken over the pointer; in that case it is left alone.
    if (s_sceneGraph == this)
        s_sceneGraph = nullptr;
}

// Registering twice is harmless, as the mesh is added only if it is not in the list yet.
void SceneGraph::AddRenderMesh(CoRenderMesh* mesh)
{
    if (m_renderMeshes.Find(mesh) < 0)
        m_renderMeshes.Add(mesh);
}

void SceneGraph::RemoveRenderMesh(CoRenderMesh* mesh)
{
    const s32 at = m_renderMeshes.Find(mesh);
    // The last entry moves into the gap, so the list's order is not kept and indices must not be
    // held across a removal.
    if (at >= 0)
        m_renderMeshes.RemoveAtSwap(u32(at));
}

void SceneGraph::AddOccluder(CoOccluder* occluder)
{
    // Unlike meshes and lights, occluders are not checked for duplicates: one added twice needs
    // two removals.
    m_occluders.Add(occluder);
}

void SceneGraph::RemoveOccluder(CoOccluder* occluder)
{
    const s32 at = m_occluders.Find(occluder);
    if (at >= 0)
        m_occluders.RemoveAtSwap(u32(at));
}

// The runtime type picks the list, and a light of neither kind is ignored. The duplicate test is
// what lets UnregisterLight stop at the first match.
void SceneGraph::RegisterLight(CoLight* light)
{
    const RTTIType* type = light->GetType();
    if (RTTIType::IsKindOf(type, CoPointLight::StaticType()))
    {
        auto* point = static_cast<CoPointLight*>(light);
        if (m_pointLights.Find(point) < 0)
            m_pointLights.Add(point);
    }
    else if (RTTIType::IsKindOf(type, CoProjectedLight::StaticType()))
    {
        auto* projected = static_cast<CoProjectedLight*>(light);
        if (m_projectedLights.Find(projected) < 0)
            m_projectedLights.Add(projected);
    }
}

void SceneGraph::UnregisterLight(CoLight* light)
{
    // Found by address in either list: a light's destructor no longer knows its own class.
    for (u32 i = 0; i < m_pointLights.Count(); ++i)
        if (static_cast<CoLight*>(m_pointLights[i]) == light)
        {
            m_pointLights.RemoveAtSwap(i);
            return;
        }
    for (u32 i = 0; i < m_projectedLights.Count(); ++i)
        if (static_cast<CoLight*>(m_projectedLights[i]) == light)
        {
            m_projectedLights.RemoveAtSwap(i);
            return;
        }
}

void SceneGraph::UpdateLights(float dt)
{
    for (CoPointLight* light : m_pointLights)
        light->Update(dt);
    for (CoProjectedLight* light : m_projectedLights)
        light->Update(dt);
}

void SceneGraph::AddLightsToFrame(SceneFrame& frame)
{
    // A switched-off kind counts as zero, which skips both its reservation and its loop.
    const u32 points = frame.switches.bytes[FrameSwitches::kPointLights] ? m_pointLights.Count() : 0u;
    const u32 projected = frame.switches.bytes[FrameSwitches::kProjectedLights] ? m_projectedLights.Count() : 0u;
    // Reserved for the full count before the enabled test, so the arrays may be larger than the
    // number of lights added.
    frame.ReserveLightArrays(points, projected);
    for (u32 i = 0; i < points; ++i)
        if (m_pointLights[i]->IsEnabled())
            frame.AddPointLight(*m_pointLights[i]);
    for (u32 i = 0; i < projected; ++i)
        if (m_projectedLights[i]->IsEnabled())
            frame.AddProjectedLight(*m_projectedLights[i]);
}

// Made on first use and kept until the destructor. There is no lock around the creation, so the
// first call must not come from two threads at once. It returns null when the allocation fails,
// and Update then goes on without a pool.
ThreadPool* SceneGraph::RenderPool()
{
    if (!m_renderPool)
        if (void* block = Memory::AllocAligned(sizeof(ThreadPool), 64, MemoryTag::Thread))
            m_renderPool = new (block) ThreadPool(2u, u32(Thread::kPriorityNormal), "Render");
    return m_renderPool;
}

void SceneGraph::SetPlayerState(const vec3& velocity, const mat4& transform, float radius)
{
    m_playerPosition = transform.Row(3);
    m_playerVelocity = velocity;
    m_playerRadius = radius;
}

// Fills the frame for one camera. Without a camera the settings are still copied and the modifiers
// advanced, but the world is switched off and nothing after that point runs.
void SceneGraph::Update(SceneFrame& frame, const RenderCamera* camera)
{
    if (frame.secondEye)
        Update(*frame.secondEye, camera);

    // One thirtieth of a second, used when there is no simulation world to give a time.
    float dt = 0.033333335f;
    SimulationManager* simulation = SimulationManager::Get();
    SimWorld* world = simulation ? simulation->GetWorld(0) : nullptr;
    if (world)
    {
        m_simulationStep = world->GetPeriod();
        const float t = float(world->GetTime());
        // Takes a hair off the step and clamps at 0: from 10.0 to 10.05 gives about 0.04999, and a
        // paused world gives 0 instead of -0.00001.
        dt = t - m_lastSimulationTime - 0.00001f;
        dt = dt > 0.0f ? dt : 0.0f;
        m_lastSimulationTime = t;
    }

    // The interpolation byte is set before the one copy, so each modifier advances once a frame.
    m_options.interpolationAllowed = Services().IsInterpolationAllowed() ? 1 : 0;
    // Overwrites the frame's options and switches as a whole, so it has to come before the lines
    // that set or test them.
    CopySettingsToFrame(dt, frame);
    m_sunDirection = m_weather.sunDirection;

    if (!camera)
    {
        frame.switches.bytes[FrameSwitches::kRenderWorld] = 0;
        return;
    }
    if (m_options.AmbientAndOcean())
    {
        frame.quadLevelSet = m_levelTerrain;
        frame.ambientWindow = m_ambient;
        CopyOceanToFrame(frame);
        frame.oceanEntry = -1;
    }

    frame.frameNumber = u32(++m_frameSerial);
    if (world)
    {
        frame.stepIndex = u32(world->GetTickCounter());
        frame.simulationTime = float(world->GetTime());
    }
    frame.frameDelta = dt;
    frame.globalWind = Services().GetGlobalWind();

    SceneView::Build(frame.renderView, *camera, false);
    frame.playerPosition = m_playerPosition;
    frame.playerVelocity = m_playerVelocity;
    // Uses the eye position, so the render view must be built first.
    frame.playerDistance = (m_playerPosition - frame.renderView.eye).Length();
    frame.playerRadius = m_playerRadius;

    // Only bit 0 counts: a value of 2 becomes 0, and the lens then keeps the values copied from
    // the settings.
    frame.switches.bytes[FrameSwitches::kCameraLens] &= 1;
    if (frame.switches.bytes[FrameSwitches::kCameraLens])
    {
        frame.lens.nearPlane = camera->dofNearPlane;
        frame.lens.farPlane = camera->dofFarPlane;
        frame.lens.focusPlane = camera->dofFocusPlane;
        frame.lens.focusedRange = camera->dofFocusedRange;
        frame.lens.blurScale = camera->dofBlurScale;
    }
    SceneView::Build(frame.cullView, *camera, false);

    // Grows as the sun gets lower. Straight down, (0, -1, 0), gives (0 + 1 + 1) * 1.75 = 3.5; at
    // 45 degrees it is about 5.97. The sun direction needs a negative y for the result to mean
    // anything.
    const vec3& s = frame.weather.sunDirection;
    const float h = std::sqrt(s.x * s.x + s.z * s.z);
    frame.sunShadowFactor = (h / -s.y + 1.0f / -s.y + 1.0f) * 1.75f;
    ComputeShadowCascades(frame, frame.cullView);
    if (!frame.switches.bytes[FrameSwitches::kSkipOccluders])
        SelectOccluders(frame);
    if (!frame.switches.bytes[FrameSwitches::kSkipIncluders])
        AddIncluderBoxes(frame);

    frame.renderClock = ClockSeconds();
    // SubmitAll is called even with no mesh registered, but the pool is made and used only when
    // there are some. With no pool it gets a null dispatcher.
    if (m_renderMeshes.IsEmpty())
        (void)RenderMeshUpdateTask::SubmitAll(*this, dt, frame, nullptr);
    else if (ThreadPool* pool = RenderPool())
    {
        TaskDispatcher group(0, 1, 4, pool, nullptr);
        (void)RenderMeshUpdateTask::SubmitAll(*this, dt, frame, &group);
    }
    else
        (void)RenderMeshUpdateTask::SubmitAll(*this, dt, frame, nullptr);

    if (frame.switches.bytes[FrameSwitches::kRenderWorld])
    {
        if (frame.switches.bytes[FrameSwitches::kParticles])
            Services().DispatchParticleRenderTasks(frame);
        if (m_options.AmbientAndOcean())
            for (const DecalProjector* decal : m_decals)
                (void)frame.AddDecal(*decal);
        AddLightsToFrame(frame);
    }
    // The mip requests of the frame's meshes reach the residency cache as the frame is built, so
    // they are served before it is drawn, and a frame dropped undrawn still makes its requests.
    RenderResourceCache::ProcessTextureStreaming(frame.textureStreaming);
    // The requests have been handed to the residency cache by now, so their storage can go.
    frame.ReleaseStreamingRequests();
    // The cut has been copied into the frame, so clearing it here makes it last for one update. An
    // update without a camera returns earlier and leaves it set.
    m_options.cameraCut = 0;
}

// Copies the stored settings, then masks and blends only the frame's copies. The stored settings
// therefore keep what was asked for, and a frame's switch-off does not carry over to the next one.
void SceneGraph::CopySettingsToFrame(float dt, SceneFrame& frame)
{
    const bool world = m_switches.bytes[FrameSwitches::kRenderWorld] != 0;
    const bool reduced = m_switches.bytes[FrameSwitches::kReducedScene] != 0;
    frame.options = m_options;
    frame.shadows = m_shadows;
    frame.weather = m_weather;
    frame.post = m_post;
    frame.fog = m_fog;
    frame.perf = m_perf;
    frame.lens = m_lens;
    frame.switches = m_switches;
    const PostProcess* post = PostProcess::Get();
    frame.screenFade = post != nullptr ? post->FadeDarkness() : 0.0f;
    frame.terrainUpdateLock = DebugScriptState::Get().terrainUpdateLock ? 1 : 0;

    // One bit per layer for the first eight: with layers 0 and 3 on the mask is 0x09.
    frame.staticCategoryMask = 0;
    for (u32 k = 0; k < 8; ++k)
        if (m_options.renderLayers[k])
            frame.staticCategoryMask |= 1u << k;

    RenderOptions& o = frame.options;
    FrameSwitches& f = frame.switches;
    // The right side is 0 or 1, so these masks clear a switch or keep its bit 0, but can never
    // turn one on.
    o.terrainSwitch &= u8(world);
    o.skySwitch &= u8(world);
    o.renderLayers[8] &= u8(!Services().IsTerrainLodFrozen());
    o.ambientMeshSwitch &= u8(world && !reduced && m_switches.bytes[FrameSwitches::kAmbientMeshes]);
    f.bytes[FrameSwitches::kOcean] &= u8(world && !reduced);
    const s32 particleLimit = m_switches.GetInt(FrameSwitches::kParticleLimit);
    // Particles stay on for a limit below 50 or exactly 101; a limit from 50 to 100 turns them
    // off.
    f.bytes[FrameSwitches::kParticles] &= u8(world && !reduced && (particleLimit < 50 || particleLimit == 101));
    for (u32 index : {12u, 93u, 98u, 99u})
        f.bytes[index] &= u8(!reduced);
    frame.shadows.shadows &= u8(world && !reduced && !m_switches.bytes[FrameSwitches::kShadowsOff]);

    // Post, fog and performance settings each have a weight budget of 1, spent separately, since a
    // set may be left out of one and still count in another.
    float sumPost = 0.0f;
    float sumFog = 0.0f;
    float sumPerf = 0.0f;
    const bool debugCamera = Services().IsDebugCameraActive();
    // Runs from the newest set to the oldest, so the newest has first claim. A set gets the
    // smaller of its weight and what is left, and is applied with that share times its weight.
    // With 0.75 on the newest and 0.5 on the one before, the shares are 0.75 and 0.25 and the
    // applied weights 0.5625 and 0.125. The budget is then used up, and older sets are neither
    // applied nor advanced.
    for (u32 i = m_modifierSets.Count(); i-- > 0;)
    {
        const ModifierSet& set = *m_modifierSets[i];
        const float w = set.weight;
        const float hP = w < 1.0f - sumPost ? w : 1.0f - sumPost;
        // The debug camera holds back only the post modifiers of sets not marked for it. A set
        // held back spends no budget, so an older one can take the share.
        if ((!debugCamera || set.debugCamera) && hP > 0.0f)
        {
            ApplyModifiers(set.post, dt, hP * w, &frame.post);
            sumPost += hP;
        }
        const float hF = w < 1.0f - sumFog ? w : 1.0f - sumFog;
        if (hF > 0.0f)
        {
            // Fog and performance modifiers advance by a fixed step instead of dt, so they keep
            // moving while the simulation is paused.
            ApplyModifiers(set.fog, 0.033f, hF * w, &frame.fog);
            sumFog += hF;
        }
        const float hR = w < 1.0f - sumPerf ? w : 1.0f - sumPerf;
        if (hR > 0.0f)
        {
            ApplyModifiers(set.perf, 0.033f, hR * w, &frame.perf);
            sumPerf += hR;
        }
    }
    f.bytes[FrameSwitches::kRenderWorld] = u8(world);
    // Read after the blend, because a post modifier may have changed it.
    f.bytes[FrameSwitches::kOnlyCelShaded] = u8(frame.post.OnlyDrawCelShaded);
}

// The handle is both input and output: a set it already names is replaced. With three empty lists
// the call does nothing, so the earlier set stays. If the allocation fails, the earlier set is
// gone and no new one is made.
void SceneGraph::AddModifierSet(const Array<AttributeModifier*>& post, ModifierSetHandle& handle,
                                const Array<AttributeModifier*>& fog, const Array<AttributeModifier*>& perf,
                                float weight, bool debugCamera)
{
    if (post.IsEmpty() && fog.IsEmpty() && perf.IsEmpty())
        return;
    if (m_modifierTable.Resolve(handle))
        RemoveModifierSet(handle);
    void* block = Memory::AllocAligned(sizeof(ModifierSet), 16, MemoryTag::SceneGraph);
    if (!block)
        return;
    ModifierSet* set = new (block) ModifierSet();
    set->post.Init(MemoryTag::SceneGraph);
    set->fog.Init(MemoryTag::SceneGraph);
    set->perf.Init(MemoryTag::SceneGraph);
    // The set holds what Bind returned, not the templates, and deletes only those bound modifiers
    // when it is removed.
    BindModifiers(set->post, post, PostSettings::GetAttributes());
    BindModifiers(set->fog, fog, FogSettings::GetAttributes());
    BindModifiers(set->perf, perf, PerfSettings::GetAttributes());
    set->debugCamera = debugCamera;
    set->weight = weight;
    set->handle = m_modifierTable.Add(set);
    handle = set->handle;
    // Added at the end, which gives the set first claim on the weight in CopySettingsToFrame.
    m_modifierSets.Add(set);
}

void SceneGraph::SetModifierSetWeight(const ModifierSetHandle& handle, float weight)
{
    // A handle that no longer resolves is ignored.
    if (ModifierSet* set = m_modifierTable.Resolve(handle))
        set->weight = weight;
}

// The set leaves the table and the list before it is destroyed, so neither points at freed memory.
// The destructor passes a reference to the set's own handle, so handle must not be read once the
// set is freed.
void SceneGraph::RemoveModifierSet(const ModifierSetHandle& handle)
{
    ModifierSet* set = m_modifierTable.Resolve(handle);
    if (!set)
        return;
    (void)m_modifierTable.Remove(handle);
    (void)m_modifierSets.Remove(set);
    DeleteModifiers(set->post);
    DeleteModifiers(set->fog);
    DeleteModifiers(set->perf);
    set->~ModifierSet();
    Memory::Free(set);
}

void SceneGraph::CreateDecalVolumeMesh()
{
    // Made as a loaded mesh is, so that each device layer's mesh draw takes it (the Direct3D 11
    // layer draws only meshes it built from a file's contents).
    DeviceResourceLayer& layer = DeviceResourceLayer::Get();
    // Does nothing without a device manager or when the mesh already exists, so a repeated call
    // does not leak one.
    if (!layer.HasManager() || m_decalVolume)
        return;
    // Position, normal and texture coordinates of the four corners, drawn as a strip.
    static const float kVertices[4][8] = {
        {0, 0, 0, 0, 0, -1, 0, 0}, {0, 1, 0, 0, 0, -1, 0, 1}, {1, 0, 0, 0, 0, -1, 1, 0}, {1, 1, 0, 0, 0, -1, 1, 1}};
    static const u32 kIndices[4] = {0, 1, 2, 3};
    // The quad lies flat at z = 0, but the box gets a depth of 0.01 so that it is not empty along
    // z.
    const float box[6] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.01f};
    const Sphere sphere = Box3::GetBoundingSphere(Box3(vec3(box[0], box[1], box[2]), vec3(box[3], box[4], box[5])));
    const float bounds[4] = {sphere.centre.x, sphere.centre.y, sphere.centre.z, sphere.radius};
    MeshFileData file;
    // Both references point into arrays inside file, so adding another subset or stream while they
    // are in use could leave them dangling.
    MeshFileSubset& subset = file.subsets[file.subsets.AddDefault()];
    MeshFileStream& stream = subset.streams[subset.streams.AddDefault()];
    stream.vertexType = u8(kVERTTYPE_Utility);
    stream.count = 4;
    const u8* vertexBytes = reinterpret_cast<const u8*>(kVertices);
    // The contents are stored as raw bytes: 4 vertices of 8 floats make 128 bytes, and the 4
    // indices make 16.
    for (u32 i = 0; i < sizeof(kVertices); ++i)
        stream.data.Add(vertexBytes[i]);
    subset.is32 = 1;
    subset.indexCount = 4;
    subset.primitiveType = 3;
    const u8* indexBytes = reinterpret_cast<const u8*>(kIndices);
    for (u32 i = 0; i < sizeof(kIndices); ++i)
        subset.indices.Add(indexBytes[i]);
    std::memcpy(subset.box, box, sizeof(box));
    std::memcpy(file.box, box, sizeof(box));
    std::memcpy(subset.sphere, bounds, sizeof(bounds));
    std::memcpy(file.sphere, bounds, sizeof(bounds));
    m_decalVolume = layer.CreateMesh(file);
}

void SceneGraph::AddDecalProjector(s32 material, const vec3& position, const vec3& direction, float lifetime,
                                   float fadeIn, float fadeOut, float width, float height, float roll, float opacity)
{
    // A decal whose material is not ready is dropped, not kept for later.
    if (!Services().IsDecalMaterialReady(material))
        return;
    // Makes room before adding, so the list never grows past kMaxDecals here. New decals go at the
    // end and RemoveAt is used instead of the swapping removal, so entry 0 is the oldest.
    while (m_decals.Count() > kMaxDecals - 1)
    {
        Memory::Free(m_decals[0]);
        m_decals.RemoveAt(0);
    }
    void* block = Memory::AllocAligned(sizeof(DecalProjector), 16, MemoryTag::SceneGraph);
    if (!block)
        return;
    DecalProjector* decal = new (block) DecalProjector();
    decal->projection = DecalProjector::BuildMatrix(position, direction, width, height, roll);
    decal->material = material;
    decal->lifetime = lifetime;
    // The inverse is stored so that DecalFade only multiplies: a fade of 0.5 becomes 2. A fade
    // time near zero or negative is stored as -1, which DecalFade takes as no fade, and the
    // division by zero is avoided.
    decal->inverseFadeIn = fadeIn < 0.00001f ? -1.0f : 1.0f / fadeIn;
    decal->inverseFadeOut = fadeOut < 0.00001f ? -1.0f : 1.0f / fadeOut;
    decal->opacity = opacity;
    m_decals.Add(decal);
}

// The weaker of the two fades times the opacity, held to 0..1. With lifetime 10, age 9, fade-in
// 0.5 and fade-out 2 the terms are 18 and 0.5, so opacity 1 gives 0.5. Past its lifetime a decal
// with a fade-out gives 0, but one without keeps its opacity, so its end has to be handled
// elsewhere.
float DecalFade(const DecalProjector& decal)
{
    const float fadeIn = decal.inverseFadeIn < 0.0f ? 1.0f : decal.inverseFadeIn * decal.age;
    const float fadeOut = decal.inverseFadeOut < 0.0f ? 1.0f : decal.inverseFadeOut * (decal.lifetime - decal.age);
    const float g = decal.opacity * (fadeIn < fadeOut ? fadeIn : fadeOut);
    return g > 0.0f ? (g < 1.0f ? g : 1.0f) : 0.0f;
}

// Points are row vectors, so the factors apply from left to right: centre the unit square, scale,
// roll, lay it over, tilt towards direction, then move to position. With width 2 and height 4 the
// corner (1, 1, 0) is at (1, 2, 0) after the scale. Angles are in degrees and direction must have
// unit length.
mat4 DecalProjector::BuildMatrix(const vec3& position, const vec3& direction, float width, float height, float roll)
{
    mat4 m;
    // Only the changed entries are written here and in the matrices below, which relies on a new
    // mat4 being the identity.
    m.SetRow(3, vec3{-0.5f, -0.5f, 0.0f}, 1.0f);
    mat4 scale;
    scale.m[0][0] = width;
    scale.m[1][1] = height;
    m = m * scale;
    if (roll != 0.0f)
        m = m * mat4::RotationZ(roll);
    m = m * mat4::RotationX(90.0f);
    // Close to straight up no tilt is needed, and the axis below would shrink towards zero length.
    if (!(direction.y > 0.999f))
    {
        // Rounding can leave y slightly outside -1..1, where acos gives NaN.
        float dy = direction.y < -1.0f ? -1.0f : (direction.y > 1.0f ? 1.0f : direction.y);
        // The axis is horizontal and at right angles to direction: (1, 0, 0) gives the axis (0, 0,
        // 1) and an angle of -90.
        const vec3 axis = vec3::GetNormalized(vec3{-direction.z, 0.0f, direction.x});
        m = m * quat::ToMatrix(quat::FromAxisAngle(axis, -std::acos(dy) * 57.29578f));
    }
    mat4 translation;
    translation.SetRow(3, position, 1.0f);
    // The move comes last, so that position is not scaled or turned by the other steps.
    return m * translation;
}
