#include "programs/ProgramRenderServices.h"
#include "cutscene/commands/CcControlCommands.h"
#include "render/FrameArenaPool.h"
#include "render/SceneFrame.h"
#include "world/environment/ClimateRuntime.h"
#include "world/environment/SunAngles.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
TEST(ProgramRenderServicesTest, SunAxisAndWindComeFromTheClimateOnceItBlends)
{
    ProgramRenderServices services;
    WeatherLighting lighting;
    lighting.sunDirection = vec3(0.0f, -1.0f, 0.0f);
    EXPECT_EQ(services.GetSunAxis(lighting, false), vec3(0.0f, 1.0f, 0.0f)) << "no climate: against the record";
    EXPECT_EQ(services.GetGlobalWind(), vec3(0.0f, 0.0f, 0.0f));

    lighting.enabled = 1;
    lighting.sunAngle = 60.0f;
    lighting.sunVisualsAngle = 200.0f;
    mat4 light;
    SceneLighting::GetLightMatrix(lighting, light);
    mat4 sun;
    SceneLighting::GetSunMatrix(lighting, sun);
    EXPECT_EQ(services.GetSunAxis(lighting, false), light.Row(2));
    EXPECT_EQ(services.GetSunAxis(lighting, true), sun.Row(2));

    ClimateRuntime runtime;
    EXPECT_EQ(services.GetGlobalWind(), runtime.GetWindVector());
}
} // namespace

namespace
{
// The frame's terrain level-of-detail switch (render layer 8) is off while a cutscene's freeze
// command holds it; of two overlapping freezes the first to go lets it run again.
TEST(ProgramRenderServicesTest, ACutsceneFreezeSwitchesTheFramesTerrainUpdatesOff)
{
    ProgramRenderServices services;
    FrameArenaPool::Create();
    SceneGraph::SetServices(&services);
    {
        SceneGraph graph;
        const auto terrainUpdates = [&graph] {
            EXPECT_TRUE(graph.BeginFrame());
            SceneFrame& frame = *graph.GetFrameUnderConstruction();
            graph.CopySettingsToFrame(0.0f, frame);
            const u8 on = frame.options.renderLayers[8];
            graph.SubmitFrame();
            return on;
        };
        const u8 before = terrainUpdates();
        ASSERT_NE(before, 0);
        auto first = std::make_unique<CcFreezeTerrainLOD>();
        auto second = std::make_unique<CcFreezeTerrainLOD>();
        for (CcFreezeTerrainLOD* freeze : {first.get(), second.get()})
        {
            freeze->Start();
            freeze->SetStarted(true);
        }
        EXPECT_EQ(terrainUpdates(), 0);
        first.reset();
        EXPECT_EQ(terrainUpdates(), before);
        second.reset();
        EXPECT_EQ(terrainUpdates(), before);
    }
    SceneGraph::SetServices(nullptr);
    FrameArenaPool::Destroy();
}
} // namespace
