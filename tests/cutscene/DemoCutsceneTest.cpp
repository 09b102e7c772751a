// The demo data's opening cutscene on the demo's sound project: its chime starts half a second
// in, and a skip ends the cutscene and stops the chime within the same update; the "cutscenes"
// script functions start and skip it as scripts do.

#include "app/script/ScriptFunctionTable.h"
#include "audio/Audio.h"
#include "audio/SoundProperties.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneCommand.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/CutsceneRegistration.h"
#include "cutscene/CutsceneScriptFunctions.h"
#include "cutscene/CutsceneTimeline.h"
#include "platform/sound/SoundKit.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"
#include "tests/cutscene/CutsceneProbe.h"
#include "tests/resources/DemoDataScope.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <optional>
#include <string>

namespace
{
constexpr float kFrame = 1.0f / 60.0f;

long CountCalls(const std::string& line)
{
    // Compares whole lines. The log runs on from SetUp, so the result is the total for the test so
    // far, not for the last update.
    const auto& log = SoundKit::GetCallLog();
    return std::count(log.begin(), log.end(), line);
}

// The demo data folder with loads completing as in the program, the demo's sound project up and
// a cutscene manager.
class DemoCutsceneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Cutscene_RegisterTypes();
        AudioProgrammerReport::RegisterResourceType();
        // The data folder is opened after the resource types are registered, so that its contents
        // can be matched to them.
        data.emplace();
        Rs_InstanceMgr::Get()->GetIoMgr()->Start();
        Rs_InstanceMgr::Get()->StartThread();
        CutsceneServices::Set(&services);
        CutsceneTimeline::SetPreloadSleep([](u32) {});
        // Drops the calls left by an earlier test, which would otherwise be counted by CountCalls.
        SoundKit::ClearCallLog();
        Audio::SetReportSource(nullptr, nullptr); // the reports are the data folder's resources
        AudioSettings settings;
        settings.soundMemoryMB = 1;
        Audio::SetSettings(settings);
        Audio::Init();
        AppSettings app;
        app.soundProjects.Add(String("Demo"));
        Audio::ApplyStartupSettings(app);
        // When an assertion fails in SetUp, gtest skips the test body but still runs TearDown,
        // possibly before the manager has been created.
        ASSERT_TRUE(Audio::IsUp());
        // Makes sure that the cue exists, so a chime count of 0 later on means that it was not
        // played and not that the name is unknown.
        ASSERT_NE(Audio::FindCueEntry(SoundCue(Name::Intern("Cutscenes/Chime"))), nullptr);
        manager = CutsceneManager::Create();
    }
    void TearDown() override
    {
        // The manager goes first because ending a cutscene may stop its sounds, which needs the
        // audio to be up. The data folder goes last, after everything that uses its resources.
        CutsceneManager::Destroy();
        Audio::Shutdown();
        CutsceneServices::Set(nullptr);
        CutsceneTimeline::SetPreloadSleep(nullptr);
        data.reset();
    }
    void Run(int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            // The cutscene is updated before the audio, so a sound started by a command is part of
            // the audio update of the same frame.
            manager->Update(kFrame);
            Audio::Update(kFrame);
        }
    }

    // Optional so that SetUp can open the folder after registering types and TearDown can close it
    // at a chosen point, independent of member order.
    std::optional<DemoDataScope> data;
    RecordingServices services;
    CutsceneManager* manager = nullptr;
};

// A cutscene file is played as stored: each demo cutscene's commands stand by start time, then
// by order key.
TEST_F(DemoCutsceneTest, EveryDemoCutsceneIsStoredInPlayingOrder)
{
    const RsTypeDescriptor* type = Rs_DescriptorRegistry::FindByName("Cutscene");
    for (const char* name : {"Chained", "Detail", "Flyby", "Intro", "Scripted", "Staged", "Streamed", "Talk",
                             "TalkMusic"})
    {
        SCOPED_TRACE(name);
        const u32 row = RsHandleWord::ToRow(RsHandleWord::FromName((std::string("Cutscenes/") + name).c_str(), type));
        const auto* cutscene = static_cast<const Cutscene*>(Rs_InstanceMgr::Get()->AcquireBlocking(row, type));
        ASSERT_NE(cutscene, nullptr);
        ASSERT_NE(cutscene->Timeline, nullptr);
        const Array<CutsceneCommand*>& commands = cutscene->Timeline->Commands;
        // Starting at 1 gives each command a predecessor and skips empty and single-command
        // timelines. Neighbours fail when the later one has a smaller time, or the same time and a
        // smaller key; full equality passes.
        for (u32 i = 1; i < commands.Count(); ++i)
            EXPECT_FALSE(commands[i]->StartTime < commands[i - 1]->StartTime ||
                         (commands[i]->StartTime == commands[i - 1]->StartTime &&
                          commands[i]->GetOrderKey() < commands[i - 1]->GetOrderKey()))
                << commands[i]->GetType()->GetNameText() << " at " << commands[i]->StartTime << " stands after "
                << commands[i - 1]->GetType()->GetNameText();
        // Pairs with the blocking acquire above, so the loop does not keep the cutscenes loaded.
        Rs_InstanceMgr::Get()->Release(row, type);
    }
}

TEST_F(DemoCutsceneTest, TheIntroPlaysItsChimeAndASkipStopsIt)
{
    const u32 handle = RsHandleWord::FromName("Cutscenes/Intro", Rs_DescriptorRegistry::FindByName("Cutscene"));
    CutsceneRef* ref = manager->CreateCutsceneRef(handle, true);
    ASSERT_NE(ref, nullptr);
    manager->StartCutsceneRef(ref);
    // Sixty frames are about one second, well past the chime's start at half a second.
    Run(60);
    EXPECT_EQ(CountCalls("Event::start Cutscenes/Chime"), 1);
    EXPECT_EQ(CountCalls("Event::stop Cutscenes/Chime"), 0);
    EXPECT_TRUE(manager->IsPlaying(ref));
    EXPECT_TRUE(CutsceneHelpers::IsCutscenePlaying());

    // The request takes effect in the next manager update. Audio::Update is left out on purpose of
    // the check: the stop has to be logged by that one manager update.
    manager->RequestSkip();
    manager->Update(kFrame);
    EXPECT_EQ(manager->GetEntryCount(), 0u);
    EXPECT_EQ(CountCalls("Event::stop Cutscenes/Chime"), 1);
    EXPECT_FALSE(CutsceneHelpers::IsCutscenePlaying());
}

TEST_F(DemoCutsceneTest, ScriptsStartTheIntroAskWhetherItPlaysAndSkipIt)
{
    Cutscene_RegisterScriptFunctions();
    lua_State* state = luaL_newstate();
    luaL_openlibs(state);
    GetScriptTable(ScriptLibrary::Cutscenes).Register(state);
    // Empties the Lua stack of whatever registration left there, so that each chunk starts from a
    // clean one.
    lua_settop(state, 0);
    const auto run = [state](const char* chunk) {
        // A failed Lua assert gives a non-zero status and leaves its message on top of the stack,
        // so it has to be read before the stack is emptied.
        const int status = luaL_dostring(state, chunk);
        EXPECT_EQ(status, 0) << (status != 0 ? lua_tostring(state, -1) : "");
        lua_settop(state, 0);
    };

    // Wrong counts and a path that names no cutscene start nothing and raise nothing.
    run("assert(select('#', cutscenes.StartCutscene()) == 0)");
    run("assert(select('#', cutscenes.StartCutscene('Cutscenes/Intro', true, 1)) == 0)");
    run("assert(select('#', cutscenes.IsCutscenePlaying(1, 2)) == 0)");
    // Comparing with nil holds for a nil result and for no result at all, so this is a looser
    // check than the select('#') ones, which demand that no value is returned.
    run("assert(cutscenes.StartCutscene('Cutscenes/NoSuchScene') == nil)");
    EXPECT_EQ(manager->GetEntryCount(), 0u);
    run("assert(cutscenes.IsCutscenePlaying() == false)");

    run("cutscenes.StartCutscene('Cutscenes/Intro')");
    ASSERT_EQ(manager->GetEntryCount(), 1u);
    Run(60);
    run("assert(cutscenes.IsCutscenePlaying() == true)");
    EXPECT_EQ(CountCalls("Event::start Cutscenes/Chime"), 1);

    run("cutscenes.SkipAllCutscenes()"); // at once: the entry stops at the next update
    manager->Update(kFrame);
    EXPECT_EQ(manager->GetEntryCount(), 0u);
    EXPECT_EQ(CountCalls("Event::stop Cutscenes/Chime"), 1);
    run("assert(cutscenes.IsCutscenePlaying() == false)");

    run("cutscenes.StartCutscene('Cutscenes/Intro')");
    run("cutscenes.StopAllCutscenes()");
    // Unlike a skip, stopping removes the entry at once, with no manager update in between.
    EXPECT_EQ(manager->GetEntryCount(), 0u);
    lua_close(state);
}
} // namespace
