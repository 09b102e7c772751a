#include "game/rules/EnvironmentManager.h"
#include "programs/ProgramCutsceneServices.h"
#include "world/environment/ClimateRuntime.h"

#include <gtest/gtest.h>

namespace
{
TEST(ProgramCutsceneServicesTest, CutscenesPauseTheEnvironmentClockAndSwitchItsOverrides)
{
    EnvironmentManager* environment = EnvironmentManager::Create();
    ClimateRuntime* runtime = environment->GetClimateRuntime();
    ProgramCutsceneServices services;

    services.SetTimeOfDayPaused(true);
    EXPECT_TRUE(runtime->IsPaused());
    environment->SetClock(8, 0, 0.0f);
    environment->Update(1.0f);
    EXPECT_FLOAT_EQ(environment->GetSecondsOfDay(), 8.0f * 3600.0f) << "a cutscene holds the clock";
    services.SetTimeOfDayPaused(false);
    EXPECT_FALSE(services.GetTimeOfDayPaused());

    services.SetRandomEffectOverride(true);
    EXPECT_TRUE(runtime->GetWeatherEffectOverrides().randomSet);
    services.ClearWeatherEffectOverrides();
    EXPECT_FALSE(runtime->GetWeatherEffectOverrides().randomSet);

    services.SetAmbientMusic(false);
    EXPECT_FALSE(environment->GetAudioEnvironmentStack()->IsAmbientMusicEnabled());
    EXPECT_FALSE(services.GetAmbientMusic());
    services.SetAmbientMusic(true);
    EnvironmentManager::Destroy();
}
} // namespace
