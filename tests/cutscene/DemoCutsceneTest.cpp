// The demo data's opening cutscene on the demo's sound project: its chime starts half a second
// in, and a skip ends the cutscene and stops the chime within the same update.

#include "audio/Audio.h"
#include "audio/SoundProperties.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/CutsceneRegistration.h"
#include "cutscene/CutsceneTimeline.h"
#include "platform/sound/SoundKit.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"
#include "tests/cutscene/CutsceneProbe.h"
#include "tests/resources/DemoDataScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{
long CountCalls(const std::string& line)
{
    const auto& log = SoundKit::GetCallLog();
    return std::count(log.begin(), log.end(), line);
}

TEST(DemoCutsceneTest, TheIntroPlaysItsChimeAndASkipStopsIt)
{
    Cutscene_RegisterTypes();
    AudioProgrammerReport::RegisterResourceType();
    DemoDataScope data;
    Rs_InstanceMgr::Get()->GetIoMgr()->Start(); // loads complete as in the program
    Rs_InstanceMgr::Get()->StartThread();
    RecordingServices services;
    CutsceneServices::Set(&services);
    CutsceneTimeline::SetPreloadSleep([](u32) {});
    SoundKit::ClearCallLog();
    Audio::SetReportSource(nullptr, nullptr); // the reports are the data folder's resources
    AudioSettings settings;
    settings.soundMemoryMB = 1;
    Audio::SetSettings(settings);
    Audio::Init();
    AppSettings app;
    app.soundProjects.Add(String("Demo"));
    Audio::ApplyStartupSettings(app);
    ASSERT_TRUE(Audio::IsUp());
    ASSERT_NE(Audio::FindCueEntry(SoundCue(Name::Intern("Cutscenes/Chime"))), nullptr);

    CutsceneManager* manager = CutsceneManager::Create();
    const u32 handle = RsHandleWord::FromName("Cutscenes/Intro", Rs_DescriptorRegistry::FindByName("Cutscene"));
    CutsceneRef* ref = manager->CreateCutsceneRef(handle, true);
    ASSERT_NE(ref, nullptr);
    manager->StartCutsceneRef(ref);
    constexpr float kFrame = 1.0f / 60.0f;
    for (int i = 0; i < 60; ++i)
    {
        manager->Update(kFrame);
        Audio::Update(kFrame);
    }
    EXPECT_EQ(CountCalls("Event::start Cutscenes/Chime"), 1);
    EXPECT_EQ(CountCalls("Event::stop Cutscenes/Chime"), 0);
    EXPECT_TRUE(manager->IsPlaying(ref));
    EXPECT_TRUE(CutsceneHelpers::IsCutscenePlaying());

    manager->RequestSkip();
    manager->Update(kFrame);
    EXPECT_EQ(manager->GetEntryCount(), 0u);
    EXPECT_EQ(CountCalls("Event::stop Cutscenes/Chime"), 1);
    EXPECT_FALSE(CutsceneHelpers::IsCutscenePlaying());

    CutsceneManager::Destroy();
    Audio::Shutdown();
    CutsceneServices::Set(nullptr);
    CutsceneTimeline::SetPreloadSleep(nullptr);
}
} // namespace
