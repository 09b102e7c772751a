#include "core/EntityHandleTable.h"
#include "core/LineCode.h"
#include "game/hud/QuillHUD.h"
#include "game/rules/EnvironmentManager.h"
#include "programs/ProgramCutsceneServices.h"
#include "sim/Entity.h"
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

namespace
{
QuillHUD* s_skipHud = nullptr;

// A skip empties the local player's subtitle at once, whatever time it had left.
TEST(ProgramCutsceneServicesTest, ASkipClearsTheLocalSubtitle)
{
    EntityHandleTable::Create();
    {
        Entity player;
        QuillHUD hud(&player);
        s_skipHud = &hud;
        QuillHUD::Hooks hooks;
        hooks.localPlayerHud = []() { return s_skipHud; };
        hooks.isGameRunning = []() { return true; };
        QuillHUD::SetHooks(&hooks);
        hud.subtitle = LineCode(7);
        hud.subtitleDuration = 4.0f;
        hud.subtitleElapsed = 1.0f;

        ProgramCutsceneServices services;
        services.ClearLocalSubtitle();
        EXPECT_FALSE(hud.subtitle.IsValid());
        EXPECT_EQ(hud.subtitleDuration, 0.0f);
        EXPECT_EQ(hud.subtitleElapsed, 0.0f);
        services.StopAllRumble(); // no pad: nothing to stop, and nothing fails
        QuillHUD::SetHooks(nullptr);
    }
    EntityHandleTable::Destroy();
}
} // namespace
