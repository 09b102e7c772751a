// The button wait of the game's cutscenes: it holds the playing cutscene's timeline until a button
// of the active player's input (a scripted keyboard) is down.

#include "core/EntityHandleTable.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/CutsceneRegistration.h"
#include "cutscene/CutsceneTimeline.h"
#include "cutscene/commands/CcWaitForButtonPress.h"
#include "input/Input.h"
#include "input/InputIds.h"
#include "input/InputDeviceList.h"
#include "platform/input/DirectInput.h"
#include "reflection/DataStream.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "resources/File.h"
#include "tests/cutscene/CutsceneProbe.h"
#include "tests/resources/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr float kWaitStep = 1.0f / 60.0f;

class ButtonWaitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Cutscene_RegisterTypes();
        RegisterInputEnums();
        (void)CcProbe::StaticType();
        CutsceneServices::Set(&services);
        CutsceneTimeline::SetPreloadSleep([](u32) {});
        CutsceneProbeLog::Lines().clear();
        EntityHandleTable::Create();
        static const TempFolder s_userRoot;
        File::SetRoot(File::kUserRoot, s_userRoot.Path().c_str());
        Platform::DirectInputStandIn::Reset(1, 1);
        InputDeviceList::Get().Init(nullptr, true);
        Input::Get().Start();
        ControllerConfig keys;
        keys.Version = 1;
        keys.ButtonInputs[kBI_UI_A] = kINPUT_KeyReturn;
        keys.ButtonInputs[kBI_Interact] = PhysicalInputIds(18); // E
        Input::Get().SetDefaultKeyboardConfig(keys);
        manager = HrCutsceneManager::Create();
    }
    void TearDown() override
    {
        HrCutsceneManager::DestroyGame();
        Input::Get().Shutdown();
        InputDeviceList::Get().Shutdown();
        EntityHandleTable::Destroy();
        CutsceneServices::Set(nullptr);
        CutsceneTimeline::SetPreloadSleep(nullptr);
    }

    static CcWaitForButtonPress* Wait(float start, ButtonInputs button)
    {
        auto* command = new CcWaitForButtonPress();
        command->StartTime = start;
        command->ButtonID = button;
        return command;
    }
    Cutscene& Resource(std::initializer_list<CutsceneCommand*> commands)
    {
        auto resource = std::make_unique<Cutscene>();
        resource->Timeline = new CutsceneTimeline();
        for (CutsceneCommand* command : commands)
            resource->Timeline->Commands.Add(command);
        resource->Timeline->SortCommands();
        resources.push_back(std::move(resource));
        return *resources.back();
    }
    // One frame: the input, then the cutscenes.
    void Run(int steps)
    {
        for (int i = 0; i < steps; ++i)
        {
            InputDeviceList::Get().Poll(kWaitStep, true);
            Input::Get().Update(kWaitStep);
            manager->Update(kWaitStep);
        }
    }
    static bool Logged(const char* line)
    {
        const auto& log = CutsceneProbeLog::Lines();
        return std::find(log.begin(), log.end(), line) != log.end();
    }

    RecordingServices services;
    CutsceneManager* manager = nullptr;
    std::vector<std::unique_ptr<Cutscene>> resources;
};

TEST_F(ButtonWaitTest, TheCutsceneHoldsUntilItsButtonIsDown)
{
    struct Case
    {
        const char* label;
        ButtonInputs button;
        bool heldAtStart;
        int pressAfter; // steps of waiting before the key goes down; -1 never
        bool released;
    };
    const Case cases[] = {
        {"kBI_UI_A pressed later", kBI_UI_A, false, 20, true},
        {"held from before: released at the first update", kBI_UI_A, true, -1, true},
        {"another button's key does nothing", kBI_Interact, false, 20, false},
        {"no button holds for ever", ButtonInputs(-1), true, 20, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        CutsceneProbeLog::Lines().clear();
        Platform::DirectInputStandIn::SetKey(0, kINPUT_KeyReturn, c.heldAtStart);
        CutsceneRef* ref = manager->CreateCutsceneRefFor(
            Resource({Wait(0.05f, c.button), MakeProbe("after", 0.1f, 0x3000, 1)}));
        manager->StartCutsceneRef(ref);
        Run(4); // the wait starts in the fourth step
        CutsceneTimeline* timeline = ref->instance->Timeline;
        if (!c.heldAtStart || c.button != kBI_UI_A)
        {
            EXPECT_TRUE(timeline->IsPaused());
        }
        if (c.pressAfter >= 0)
        {
            Run(c.pressAfter);
            EXPECT_TRUE(timeline->IsPaused());
            EXPECT_FALSE(Logged("start after"));
            Platform::DirectInputStandIn::SetKey(0, kINPUT_KeyReturn, true);
        }
        Run(2);
        EXPECT_EQ(!timeline->IsPaused(), c.released);
        Run(10);
        EXPECT_EQ(Logged("start after"), c.released);
        Platform::DirectInputStandIn::SetKey(0, kINPUT_KeyReturn, false);
        // A released cutscene has ended after its probe; a held one ends with a skip.
        EXPECT_EQ(manager->IsPlaying(ref), !c.released);
        if (!c.released)
        {
            ref->instance->skippable = true;
            manager->SkipAllCutscenes();
            Run(3);
            EXPECT_FALSE(manager->IsPlaying(ref));
            EXPECT_TRUE(Logged("start after"));
        }
    }
}

TEST_F(ButtonWaitTest, WithoutAPlayingCutsceneTheWaitIsDoneAtOnce)
{
    CcWaitForButtonPress wait;
    wait.Start();
    EXPECT_TRUE(wait.IsDone());
    EXPECT_FALSE(wait.IsWaiting());
}

TEST_F(ButtonWaitTest, TheButtonIsReadAndWrittenByNameAndAnUnknownNameKeepsTheButton)
{
    struct Case
    {
        const char* text;
        ButtonInputs button;
    };
    const Case cases[] = {
        {"kBI_UI_A", kBI_UI_A},
        {"kBI_Interact", kBI_Interact},
        {"-1", ButtonInputs(-1)},
        {"kBI_NoSuchButton", kBI_UI_A},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const std::string text = std::string("CcWaitForButtonPress { ButtonID = ") + c.text + "; }";
        TextInputDataStream in(text.c_str(), int(text.size()));
        RTTIObject* read = nullptr;
        ASSERT_TRUE(RTTIObject::CreateFromStream(in, read, CcWaitForButtonPress::StaticType()));
        std::unique_ptr<CcWaitForButtonPress> wait(static_cast<CcWaitForButtonPress*>(read));
        EXPECT_EQ(wait->ButtonID, c.button);
        std::unique_ptr<CutsceneCommand> copy(wait->Clone());
        EXPECT_EQ(static_cast<CcWaitForButtonPress*>(copy.get())->ButtonID, c.button);

        TextOutputDataStream out;
        DataStream::WriteObject(out, *wait);
        const std::string written = out.Finish().CStr();
        if (c.button != kBI_UI_A)
        {
            EXPECT_NE(written.find(std::string("ButtonID=") + c.text), std::string::npos) << written;
        }
    }
}

} // namespace
