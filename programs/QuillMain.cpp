// The program's entry: registers the engine's later subsystems with the application frame,
// then creates the game's application and runs it.

#include "anim/component/AnimRegistration.h"
#include "anim/component/AnimScriptFunctions.h"
#include "app/AppLayers.h"
#include "app/CommandLine.h"
#include "app/CrashHandling.h"
#include "app/QuillApp.h"
#include "app/script/ScriptRegistration.h"
#include "audio/Audio.h"
#include "core/Log.h"
#include "cutscene/CutsceneRegistration.h"
#include "effects/EffectInstance.h"
#include "effects/particles/ParticleManager.h"
#include "core/Memory.h"
#include "game/battle/QuillSimulationLayer.h"
#include "game/characters/CharacterRegistration.h"
#include "programs/ProgramGameHooks.h"
#include "programs/ProgramSimSystems.h"
#include "input/InputLayer.h"
#include "nav/NavLevelServices.h"
#include "input/config/PlayerInputTable.h"
#include "net/game/GameSession.h"
#include "physics/PhysicsSystems.h"
#include "render/SceneGraph.h"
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
#include "world/WorldSimPart.h"

#include <cstdio>
#include <new>

namespace
{
// The log goes to the standard output, one line at a time, so that a crash loses nothing.
void PrintLine(void*, u32, s32, const char* line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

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
} // namespace

int main(int argc, char** argv)
{
    CrashHandling::EnterMainGuard();
    CommandLine::Set(argc, argv);
    Log::Get().AddSink(&PrintLine, nullptr);

    Script_RegisterFunctions();
    GameApp::RegisterScriptFunctions();
    Sim_RegisterScriptFunctions();
    SyncManager::RegisterScriptFunctions();
    AnimScriptFunctions::Register();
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
    AppLayers::Get().AddTypeRegistration(&World_RegisterTypes);
    AppLayers::Get().AddTypeRegistration(&CharacterRegistration::Register);
    Navigation_RegisterLevelServices();
    AppLayers::Get().AddTypeRegistration(&Terrain_RegisterTypes);
    AppLayers::Get().AddTypeRegistration(&PhysicsSystems::RegisterTypes);
    AppLayers::Get().AddTypeRegistration(&RegisterEffectLayer);
    static ProgramSimSystems s_systems;
    SimHooks::SetSystems(&s_systems);
    // The worlds' player input: one table for the process, its streams set by the game rules;
    // the lock-step stream reaches the running session's gateway through the lookup.
    PlayerInputTable inputTable;
    PlayerInputTable::SetCurrent(&inputTable);
    GameSession::RegisterInputGateway();
    AppLayers::Get().prototypeLoader = &LoadPrototypes;

    QuillApp* app = new (Memory::Alloc(sizeof(QuillApp), MemoryTag::App)) QuillApp();
    LWApp::Publish(app);
    app->ParseCommandLine(0, nullptr);
    const int exitCode = app->Run();
    if (LWApp::Get())
    {
        app->~QuillApp();
        Memory::Free(app);
    }
    ParticleManager::Shutdown();
    EffectManager::Destroy();
    PlayerInputTable::SetCurrent(nullptr);
    SimHooks::SetSystems(nullptr);
    VertexFormats::Shutdown();
    CrashHandling::LeaveMainGuard();
    return exitCode;
}
