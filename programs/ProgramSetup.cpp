#include "programs/ProgramSetup.h"

#include "anim/component/AnimRegistration.h"
#include "anim/component/AnimScriptFunctions.h"
#include "anim/data/AnimEventList.h"
#include "app/AppLayers.h"
#include "app/QuillApp.h"
#include "app/script/ScriptRegistration.h"
#include "audio/Audio.h"
#include "core/Log.h"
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
#include "input/camera/CoCamera.h"
#include "input/camera/CoGameCameraController.h"
#include "input/config/ControllerConfig.h"
#include "input/config/InputAliases.h"
#include "input/config/PlayerInputTable.h"
#include "nav/NavLevelServices.h"
#include "net/game/GameSession.h"
#include "net/game/SessionManager.h"
#include "physics/PhysicsSystems.h"
#include "programs/ProgramCameraPhysics.h"
#include "programs/ProgramGame.h"
#include "programs/ProgramGameHooks.h"
#include "programs/ProgramLoadingScreen.h"
#include "programs/ProgramRenderServices.h"
#include "programs/ProgramSimSystems.h"
#include "programs/ProgramVoiceVolumes.h"
#include "render/FadeScriptFunctions.h"
#include "render/RenderScriptFunctions.h"
#include "render/SceneChangeQueue.h"
#include "render/SceneGraph.h"
#include "render/VisualTypes.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/device_d3d9/VertexFormats.h"
#include "resources/RsHandleWord.h"
#include "sim/PrototypeRsMgr.h"
#include "sim/SimHooks.h"
#include "sim/SimRegistration.h"
#include "sim/SimScript.h"
#include "sim/SyncManager.h"
#include "terrain/TerrainRsManagers.h"
#include "ui/FlashManager.h"
#include "ui/localization/TextLayer.h"
#include "world/EffectManager.h"
#include "world/Level.h"
#include "world/LevelServices.h"
#include "world/TileData.h"
#include "world/WorldSimPart.h"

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

// The level's tiles enter the scene graph's terrain tile entries, each with its tile data as the
// entry's description; the level scene's end clears them.
static_assert(sizeof(TileData) == TerrainTileEntry::kDescriptionSize, "a tile entry describes a tile by its data");

void AddLevelTerrainTile(const vec3& position, const u32 id[2], const TileData& description)
{
    if (SceneGraph* graph = SceneGraph::Get())
        graph->AddTerrainTile(position, id, reinterpret_cast<const u8*>(&description), 0);
}

void ClearLevelTerrainTiles()
{
    if (SceneGraph* graph = SceneGraph::Get())
        graph->ClearTerrainTiles();
}

void RegisterLevelSceneServices()
{
    LevelServices services;
    services.addTerrainTile = &AddLevelTerrainTile;
    services.endScene = &ClearLevelTerrainTiles;
    LevelServicesRegistry::Register(services);
}

// The camera classes the demo's "GameCamera" prototype adds.
void RegisterCameraTypes()
{
    (void)CoCamera::StaticType();
    (void)CoGameCameraController::StaticType();
}
} // namespace

void ProgramSetup::RegisterSubsystems()
{
    Script_RegisterFunctions();
    QuillApp::RegisterAppScriptFunctions();
    Sim_RegisterScriptFunctions();
    SyncManager::RegisterScriptFunctions();
    SessionManager::RegisterScriptFunctions();
    AnimScriptFunctions::Register();
    Cutscene_RegisterScriptFunctions();
    Render_RegisterFadeScriptFunctions();
    Render_RegisterScriptFunctions();
    VertexFormats::Init();
    RegisterGraphicsLayer();
    RegisterAudioLayer();
    RegisterInputLayer();
    RegisterRenderLayer();
    RegisterFlashLayer();
    RegisterTextLayer();
    RegisterSimulationLayer();
    AppLayers::Get().AddTypeRegistration(&SimRegistration::RegisterProgramTypes);
    AppLayers::Get().AddTypeRegistration(&Cutscene_RegisterTypes);
    AppLayers::Get().AddTypeRegistration(&AnimRegistration::RegisterTypes);
    RegisterGameRulesHooks();
    ProgramGame::Register();
    ProgramLoadingScreen::Register();
    AppLayers::Get().AddTypeRegistration(&World_RegisterTypes);
    AppLayers::Get().AddTypeRegistration(&ApplyLevelSettings);
    AppLayers::Get().AddTypeRegistration(&RegisterLevelSceneServices);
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
    SceneGraph::SetServices(&s_programRenderServices);
    // The worlds' player input: one table for the process, its streams set by the game rules;
    // the lock-step stream reaches the running session's gateway through the lookup.
    s_programInputTable = new PlayerInputTable();
    PlayerInputTable::SetCurrent(s_programInputTable);
    GameSession::RegisterInputGateway();
    GameSession::RegisterConsoleGateway();
    AppLayers::Get().prototypeLoader = &LoadPrototypes;
    AppLayers::Get().gameEventsLoader = &RegisterGameAnimEvents;
    AppLayers::Get().rendererScales = &ApplyRendererSettings;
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
    CutsceneServices::Set(nullptr);
    CharacterVoiceGame::Unregister();
    ProgramVoiceVolumes::Clear();
    SceneGraph::SetServices(nullptr);
    UnregisterGameRulesHooks();
    VertexFormats::Shutdown();
}
