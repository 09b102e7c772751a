#include "programs/ProgramSetup.h"

#include "anim/component/AnimRegistration.h"
#include "anim/component/AnimScriptFunctions.h"
#include "anim/data/AnimEventList.h"
#include "app/AppLayers.h"
#include "app/QuillApp.h"
#include "app/script/ScriptRegistration.h"
#include "audio/Audio.h"
#include "audio/SoundProperties.h"
#include "core/Log.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/CutsceneRegistration.h"
#include "cutscene/CutsceneScriptFunctions.h"
#include "effects/EffectInstance.h"
#include "effects/particles/ParticleManager.h"
#include "effects/particles/ParticleRenderer.h"
#include "game/battle/BattleRegistration.h"
#include "game/battle/QuillSimulationLayer.h"
#include "game/characters/CharacterRegistration.h"
#include "game/characters/CharacterVoiceGame.h"
#include "game/world/WorldObjectsRegistration.h"
#include "input/InputLayer.h"
#include "input/PlayerInput.h"
#include "input/camera/CoCamera.h"
#include "input/camera/CoCameraVolume.h"
#include "input/camera/CoDebugCameraController.h"
#include "input/camera/CoGameCameraController.h"
#include "input/camera/CoScriptCameraController.h"
#include "input/config/ControllerConfig.h"
#include "input/config/InputAliases.h"
#include "input/config/PlayerInputTable.h"
#include "input/control/CoController.h"
#include "nav/NavLevelServices.h"
#include "net/game/GameSession.h"
#include "net/game/SessionManager.h"
#include "physics/Heightfield.h"
#include "physics/PhysicsSystems.h"
#include "programs/ProgramAnimEventServices.h"
#include "programs/ProgramCameraPhysics.h"
#include "programs/ProgramDebugScriptFunctions.h"
#include "programs/ProgramGame.h"
#include "programs/ProgramGameHooks.h"
#include "programs/ProgramLoadingScreen.h"
#include "programs/ProgramPlacedObjects.h"
#include "programs/ProgramRenderServices.h"
#include "programs/ProgramSimSystems.h"
#include "programs/ProgramVoiceVolumes.h"
#include "render/BatchedMeshFile.h"
#include "render/DropShadowHeightCache.h"
#include "reflection/WorldType.h"
#include "render/FadeScriptFunctions.h"
#include "render/RenderScriptFunctions.h"
#include "render/SceneChangeQueue.h"
#include "render/SceneGraph.h"
#include "render/StaticObjectCache.h"
#include "render/VisualTypes.h"
#include "render/records/GraphicsEnums.h"
#include "render/records/MeshRsMgr.h"
#include "render/records/TextureRsMgr.h"
#include "render/records/VertexFormats.h"
#include "resources/Blob.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"
#include "sim/PrototypeRsMgr.h"
#include "sim/SimHooks.h"
#include "sim/SimRegistration.h"
#include "sim/SimScript.h"
#include "sim/SyncManager.h"
#include "sim/SyncTrace.h"
#include "terrain/TerrainRsManagers.h"
#include "terrain/ambient/AmbientTileHooks.h"
#include "ui/FlashManager.h"
#include "ui/localization/LocalizationScriptFunctions.h"
#include "ui/localization/TextLayer.h"
#include "world/Domain.h"
#include "world/EffectManager.h"
#include "world/Level.h"
#include "world/LevelServices.h"
#include "world/ObjectData.h"
#include "world/TileData.h"
#include "world/WorldSimPart.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
ProgramSimSystems s_programSystems;
ProgramRenderServices s_programRenderServices;
PlayerInputTable* s_programInputTable = nullptr;

// Runs on the "Prototype Init" thread.
void LoadPrototypes()
{
    PrototypeRsMgr::LoadAllPrototypes();
    Array<u32> files(MemoryTag::Prototype);
    PrototypeRsMgr::FindPrototypeFiles(files);
    u32 loaded = 0;
    for (const u32 handle : files)
        loaded += RsHandleWord::IsLoaded(handle) ? 1 : 0;
    Log::Get().Printf(kLogAlways, kLogTrace, "Prototype Init: %u of %u prototype files loaded", loaded, files.Count());
}
// The game's animation events: the list "Quill", when the mounted data has it.
void RegisterGameAnimEvents()
{
    AnimEventList::RegisterByName("Quill");
}

// The renderer's performance scales from the settings; the visual types are loaded again if the
// renderer's start could not have them. The scene graph's terrain switch starts off: this program
// draws its levels' terrain.
void ApplyRendererSettings(float detailCulling, float shaderLod, float shadowRange, float ambientMeshDensity)
{
    SceneGraph* graph = SceneGraph::Get();
    if (graph == nullptr)
        return;
    graph->Options().terrainSwitch = 1;
    PerfSettings& perf = graph->Perf();
    perf.DetailCullingScale = detailCulling;
    perf.ShaderLODScale = shaderLod;
    perf.ShadowRangeScale = shadowRange;
    perf.AmbMeshDensityScale = ambientMeshDensity;
    if (VisualTypeDefinitions::Loaded() == nullptr)
        LoadVisualTypes();
}

// The level's share of the configuration, read once the configuration is in.
void ApplyLevelSettings()
{
    if (auto* app = dynamic_cast<QuillApp*>(LWApp::Get()))
        Level::SetPathFindingDisabled(app->GetMutableSettings().bDisablePathFinding);
}

// Entities are made from compiled prototypes when the configuration switches them on, through
// the text path otherwise.
void ApplyPrototypeSettings()
{
    if (auto* app = dynamic_cast<QuillApp*>(LWApp::Get()))
        Prototype::SetCompiledPrototypesEnabled(app->GetSettings().enableCompiledPrototypes);
}

// The level's tiles enter the scene graph's terrain tile entries, each with its tile data as the
// entry's description; the level scene's end clears them.
static_assert(sizeof(TileData) == TerrainTileEntry::kDescriptionSize, "a tile entry describes a tile by its data");

void AddLevelTerrainTile(const vec3& position, const u32 id[2], const TileData& description)
{
    if (SceneGraph* graph = SceneGraph::Get())
        graph->AddTerrainTile(position, id, reinterpret_cast<const u8*>(&description), 0);
}

void AttachLevelTileAmbient(const u32 id[2])
{
    if (SceneGraph* graph = SceneGraph::Get())
        graph->AttachTileAmbient(id, 0);
}

void DetachLevelTileAmbient(const u32 id[2])
{
    if (SceneGraph* graph = SceneGraph::Get())
        graph->DetachTileAmbient(id);
}

// The level scene's ambient window lives from the level's scene start to its end; the tiles leave
// it with the terrain tiles before it goes.
void BeginLevelScene(TileManager* tiles)
{
    (void)tiles;
    if (SceneGraph* graph = SceneGraph::Get())
        graph->CreateLevelScene();
}

void EndLevelScene()
{
    SceneGraph* graph = SceneGraph::Get();
    if (!graph)
        return;
    graph->ClearTerrainTiles();
    graph->DestroyLevelScene();
    Log::Get().Printf(kLogAlways, kLogTrace, "Scene: ambient tile data held: %u", AmbientTileHooks::HeldCount());
}

// An object scope's placed meshes become a static object of the scene graph under the scope's tile
// id. Its placement records are the object data's own: the mesh and foliage records of the object
// data have the layout the static objects read.
static_assert(sizeof(MeshPlacement) == StaticMeshPlacement::kSize, "mesh placements are read in place");
static_assert(sizeof(FoliagePlacement) == StaticFoliagePlacement::kSize, "foliage placements are read in place");

namespace
{
// Resource-backed records that the static objects share by handle: made from the resource on the
// first acquire, counted per holder, dropped with the last release. Acquired by the static objects
// made on the main thread, let go by their builds and destruction on the render thread.
template <class Record>
class SharedByHandle
{
public:
    // `make` fills a new record and answers false when it cannot; then nothing is kept.
    template <class Make>
    Record* Acquire(u32 handle, Make make)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (const std::unique_ptr<Held>& held : m_held)
            if (held->handle == handle)
            {
                ++held->holds;
                return &held->record;
            }
        auto held = std::make_unique<Held>();
        if (!make(held->record))
            return nullptr;
        held->handle = handle;
        m_held.push_back(std::move(held));
        return &m_held.back()->record;
    }
    // True when this was the last hold.
    bool Release(u32 handle)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (size_t i = 0; i < m_held.size(); ++i)
            if (m_held[i]->handle == handle && --m_held[i]->holds == 0)
            {
                m_held.erase(m_held.begin() + std::ptrdiff_t(i));
                return true;
            }
        return false;
    }

private:
    struct Held
    {
        u32 handle = 0;
        s32 holds = 1;
        Record record;
    };
    std::mutex m_lock;
    std::vector<std::unique_ptr<Held>> m_held;
};

// The object data's placements, read in place while the object data stays acquired.
SharedByHandle<StaticPlacementSet> s_placements;

const StaticPlacementSet* AcquireLevelPlacements(u32 handle)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (rows == nullptr)
        return nullptr;
    return s_placements.Acquire(
        handle,
        [&](StaticPlacementSet& set)
        {
            RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::ObjectData);
            const auto* data = static_cast<const ObjectData*>(rows->AcquireBlocking(RsHandle(handle).GetRow(), type));
            if (data == nullptr)
                return false;
            for (u32 t = 0; t < StaticPlacementSet::kVisualTypes; ++t)
            {
                set.mesh[t] = {reinterpret_cast<const u8*>(data->meshes[t].Data()), data->meshes[t].Count()};
                set.foliage[t] = {reinterpret_cast<const u8*>(data->foliage[t].Data()), data->foliage[t].Count()};
            }
            set.batchedMeshes = data->batchedMeshes.GetWord();
            return true;
        });
}

void ReleaseLevelPlacements(u32 handle)
{
    if (s_placements.Release(handle))
        if (Rs_InstanceMgr* rows = Rs_InstanceMgr::Get())
            rows->Release(RsHandle(handle).GetRow(), &Rs_BuiltinType(RsBuiltinType::ObjectData));
}

// The batched sets the object data name: blobs read once into the batched mesh form (which keeps
// its own copy, so the blob goes at once).
SharedByHandle<BatchedMeshFile> s_batched;

const BatchedMeshFile* AcquireBatchedMeshes(u32 handle)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (rows == nullptr)
        return nullptr;
    return s_batched.Acquire(handle,
                             [&](BatchedMeshFile& file)
                             {
                                 RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::Blob);
                                 const auto* blob =
                                     static_cast<const Blob*>(rows->AcquireBlocking(RsHandle(handle).GetRow(), type));
                                 if (blob == nullptr)
                                     return false;
                                 const char* name =
                                     RsHandle::GetHooks().getName ? RsHandle::GetHooks().getName(handle) : nullptr;
                                 const bool read = file.Read(blob->data, blob->size, name ? name : "batched meshes");
                                 rows->Release(RsHandle(handle).GetRow(), type);
                                 return read;
                             });
}

void ReleaseBatchedMeshes(u32 handle)
{
    (void)s_batched.Release(handle);
}

// A world's static meshes are the scene graph's category of that world.
void AddLevelStaticMeshes(RsHandle objectData, const u32 id[2], const vec3& position, u32 world)
{
    if (SceneGraph* graph = SceneGraph::Get())
        graph->AddStaticMeshAt(objectData.GetWord(), id, position, s32(world));
}

void RemoveLevelStaticMeshes(const u32 id[2], u32 world)
{
    if (SceneGraph* graph = SceneGraph::Get())
        graph->RemoveStaticMesh(id, s32(world));
}

// The far tile's visual objects are the main world's level-wide static mesh: a new far tile
// replaces the previous one, the none handle only removes it.
void SetFarStaticMesh(RsHandle objectData)
{
    if (SceneGraph* graph = SceneGraph::Get())
        graph->AddStaticMesh(objectData.GetWord(), 0);
}

// A new level draws every simulation world (a battle left with the old level hid some) and finds
// the ground under its drop shadows anew; the scene takes the level's water plane.
void PrepareLevelScene(float waterPlaneHeight)
{
    DropShadowHeightCache::Reset();
    SceneGraph* graph = SceneGraph::Get();
    if (graph == nullptr)
        return;
    for (u32 world = 0; world < 4; ++world)
        graph->Options().renderLayers[world] = 1;
    graph->SetWaterPlaneHeight(waterPlaneHeight);
}
} // namespace

void RegisterLevelSceneServices()
{
    StaticObjectCache::SetPlacementSource({&AcquireLevelPlacements, &ReleaseLevelPlacements});
    StaticObjectCache::SetBatchedSource({&AcquireBatchedMeshes, &ReleaseBatchedMeshes});
    LevelServices services;
    services.prepareScene = &PrepareLevelScene;
    services.addTerrainTile = &AddLevelTerrainTile;
    services.beginScene = &BeginLevelScene;
    services.endScene = &EndLevelScene;
    services.attachTileAmbient = &AttachLevelTileAmbient;
    services.detachTileAmbient = &DetachLevelTileAmbient;
    services.addStaticMeshes = &AddLevelStaticMeshes;
    services.removeStaticMeshes = &RemoveLevelStaticMeshes;
    services.setFarStaticMesh = &SetFarStaticMesh;
    LevelServicesRegistry::Register(services);
}

// The debug library's PlayLinecode plays a line's cue through the audio layer, positioned when its cue is.
void RegisterLineCuePlayback()
{
    LocalizationScript::CueHooks hooks;
    hooks.findCue = [](const SoundCue& cue, bool& positional)
    {
        const SoundProperties* entry = Audio::FindCueEntry(cue);
        positional = entry != nullptr && entry->Is3D;
        return entry != nullptr;
    };
    hooks.playCue = [](const SoundCue& cue, LineCode line, bool positional, const vec3& position)
    {
        if (positional)
            (void)Audio::PlaySound3D(cue, -1, position, false, &line);
        else
            (void)Audio::PlaySound(cue, -1, false, &line);
    };
    LocalizationScript::SetCueHooks(hooks);
}

// A player controller's new focus makes the frame being built a new shot.
void MarkCameraCut()
{
    if (SceneGraph* graph = SceneGraph::Get())
        graph->Options().cameraCut = 1;
}

// The camera classes the demo's camera prototypes add, the camera volume of levels, and the
// renderer's cut when a player controller's focus jumps.
void RegisterCameraTypes()
{
    (void)CoCamera::StaticType();
    (void)CoGameCameraController::StaticType();
    (void)CoGameCameraController::BaseState::StaticType();
    (void)CoGameCameraController::State_Chase::StaticType();
    (void)CoGameCameraController::State_Hover::StaticType();
    (void)CoScriptCameraController::StaticType();
    (void)CoDebugCameraController::StaticType();
    (void)CoFirstPersonController::StaticType();
    (void)CoModelViewController::StaticType();
    (void)CoCameraVolume::StaticType();
    CoControllerPlayer::SetCameraCutHook(&MarkCameraCut);
}

// The traced entity line's input: the sticks (in 1/1024) and the buttons held of the main world's
// player that controls the entity.
void WriteTracedInput(const Entity& entity, String& line)
{
    const PlayerInputTable* table = PlayerInputTable::GetCurrent();
    if (table == nullptr)
        return;
    const u32 world = u32(WorldType::WORLD_Game);
    for (u32 player = 0; player < table->GetPlayerCount(world); ++player)
    {
        const PlayerInput* input = table->GetPlayerInput(world, player);
        if (table->GetControlledEntity(world, player) != &entity || input == nullptr)
            continue;
        char text[48];
        line.Append(text, std::snprintf(text, sizeof text, " input %u", player));
        for (const vec2& stick : input->State.Sticks)
            line.Append(text, std::snprintf(text, sizeof text, " %ld %ld", std::lround(double(stick.x) * 1024.0),
                                            std::lround(double(stick.y) * 1024.0)));
        line.Append(" buttons", -1);
        for (u32 button = 0; button < kBI_Num; ++button)
            if (input->State.Buttons[button] != 0)
                line.Append(text, std::snprintf(text, sizeof text, " %u:%u", button, input->State.Buttons[button]));
        return;
    }
}
} // namespace

void ProgramSetup::RegisterSubsystems()
{
    SyncTrace::Register();
    SyncTrace::SetInputWriter(&WriteTracedInput);
    Script_RegisterFunctions();
    QuillApp::RegisterAppScriptFunctions();
    Sim_RegisterScriptFunctions();
    SyncManager::RegisterScriptFunctions();
    SessionManager::RegisterScriptFunctions();
    AnimScriptFunctions::Register();
    Cutscene_RegisterScriptFunctions();
    Render_RegisterFadeScriptFunctions();
    Render_RegisterScriptFunctions();
    RegisterProgramDebugScriptFunctions();
    VertexFormats::Init();
    // The graphics enumerations and the texture and mesh resource types, which both device
    // layers read.
    AppLayers::Get().AddTypeRegistration(&RegisterGraphicsEnums);
    AppLayers::Get().AddTypeRegistration(&TextureRsMgr::RegisterResourceType);
    AppLayers::Get().AddTypeRegistration(&MeshRsMgr::RegisterResourceType);
    RegisterAudioLayer();
    RegisterInputLayer();
    RegisterRenderLayer();
    RegisterFlashLayer();
    RegisterTextLayer();
    RegisterLineCuePlayback();
    RegisterSimulationLayer();
    AppLayers::Get().AddTypeRegistration(&SimRegistration::RegisterProgramTypes);
    AppLayers::Get().AddTypeRegistration(&Cutscene_RegisterTypes);
    AppLayers::Get().AddTypeRegistration(&AnimRegistration::RegisterTypes);
    RegisterGameRulesHooks();
    ProgramGame::Register();
    ProgramLoadingScreen::Register();
    AppLayers::Get().AddTypeRegistration(&World_RegisterTypes);
    AppLayers::Get().AddTypeRegistration(&ApplyLevelSettings);
    AppLayers::Get().AddTypeRegistration(&ApplyPrototypeSettings);
    AppLayers::Get().AddTypeRegistration(&RegisterLevelSceneServices);
    AppLayers::Get().AddTypeRegistration(&ProgramPlacedObjects::Register);
    AppLayers::Get().AddTypeRegistration(&CharacterRegistration::Register);
    AppLayers::Get().AddTypeRegistration(&BattleRegistration::Register);
    AppLayers::Get().AddTypeRegistration(&WorldObjectsRegistration::Register);
    AppLayers::Get().AddTypeRegistration(&ControllerConfig::RegisterResourceType);
    AppLayers::Get().AddTypeRegistration(&InputAliases::RegisterResourceType);
    AppLayers::Get().AddTypeRegistration(&Navigation_RegisterTypes);
    AppLayers::Get().AddTypeRegistration(&Terrain_RegisterTypes);
    AppLayers::Get().AddTypeRegistration(&PhysicsSystems::RegisterTypes);
    AppLayers::Get().AddTypeRegistration(&RegisterEffectLayer);
    AppLayers::Get().AddTypeRegistration(&RegisterCameraTypes);
    RegisterCameraPhysics();
    SimHooks::SetSystems(&s_programSystems);
    CutsceneServices::Set(&s_programSystems.GetCutsceneServices());
    Domain::SetCutsceneRelease(&CutsceneManager::ReleaseCurrentDomainCutscenes);
    SceneGraph::SetServices(&s_programRenderServices);
    ProgramAnimEventServices::Install();
    // The worlds' player input: one table for the process, its streams set by the game rules;
    // the lock-step stream reaches the running session's gateway through the lookup.
    s_programInputTable = new PlayerInputTable();
    PlayerInputTable::SetCurrent(s_programInputTable);
    GameSession::RegisterInputGateway();
    GameSession::RegisterConsoleGateway();
    AppLayers::Get().prototypeLoader = &LoadPrototypes;
    AppLayers::Get().gameEventsLoader = &RegisterGameAnimEvents;
    AppLayers::Get().gameEventsUnloader = &AnimEventList::ResetRegistry;
    AppLayers::Get().rendererScales = &ApplyRendererSettings;
    AppLayers::Get().allocSharedHeightSamples = &Heightfield::AllocSharedSamples;
    AppLayers::Get().freeSharedHeightSamples = &Heightfield::FreeSharedSamples;
}

void ProgramSetup::UnregisterSubsystems()
{
    // A start-up that failed after the game started never reached the application's shut-down.
    ProgramGame::End();
    ParticleManager::Shutdown();
    ParticleRenderer::Get().ReleaseDeviceBuffers(); // the device went with the application
    EffectManager::Destroy();
    PlayerInputTable::SetCurrent(nullptr);
    delete s_programInputTable;
    s_programInputTable = nullptr;
    SimHooks::SetSystems(nullptr);
    Prototype::SetCompiledPrototypesEnabled(false);
    CutsceneServices::Set(nullptr);
    Domain::SetCutsceneRelease(nullptr);
    CharacterVoiceGame::Unregister();
    ProgramVoiceVolumes::Clear();
    SceneGraph::SetServices(nullptr);
    ProgramAnimEventServices::Uninstall();
    UnregisterGameRulesHooks();
    VertexFormats::Shutdown();
}
