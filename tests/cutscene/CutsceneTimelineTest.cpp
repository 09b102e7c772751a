/*
 * Plays small timelines and compares everything that happened, in order, with a golden list of log
 * lines. The probe commands, the recording services and Mark write to the same log, so a case
 * checks the order between them as well as the events themselves. Some cases drive a bare timeline
 * through TimelineRig, others go through the CutsceneManager, which plays a copy and leaves the
 * resource to the test. Each case is a function with its expected lines, and the parameterized
 * test at the end runs one case per index after the fixture has set up the services and emptied
 * the log.
 */
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/CutsceneRegistration.h"
#include "cutscene/CutsceneTimeline.h"
#include "cutscene/commands/CcEndCutscene.h"
#include "cutscene/commands/CcScreenFade.h"
#include "cutscene/commands/CcStartShot.h"
#include "tests/cutscene/CutsceneProbe.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

namespace
{
constexpr float kFirst = 1.0f / 60.0f; // lands the first update exactly on time 0

void Mark(const char* text) { CutsceneProbeLog::Add(text); }

template <class C>
C* Make(float start)
{
    // StartTime is the one field set here; the rest of the command stays as RTTICreate made it.
    C* command = static_cast<C*>(RTTICreate<C>(*C::StaticType()));
    command->StartTime = start;
    return command;
}

// Drops the "preload" lines for cases that are about something else. Other lines, such as "load
// now setup", still appear. Returning the probe lets the call wrap MakeProbe inside a list.
CcProbe* Quiet(CcProbe* probe)
{
    probe->LogPreload = false;
    return probe;
}

CutsceneTimeline* NewTimeline(std::initializer_list<CutsceneCommand*> commands)
{
    auto* timeline = static_cast<CutsceneTimeline*>(RTTICreate<CutsceneTimeline>(*CutsceneTimeline::StaticType()));
    for (CutsceneCommand* command : commands)
        timeline->Commands.Add(command);
    // Sorting here lets a case write its commands in any order; the written order still decides
    // between commands with equal time and key. The timeline owns the commands and deletes them
    // from last to first, as the "delete" lines show.
    timeline->SortCommands();
    return timeline;
}

// A cutscene that owns a timeline as the resource would, with the current cutscene pointed at
// it while the timeline runs on its own.
struct TimelineRig
{
    Cutscene cutscene;
    explicit TimelineRig(CutsceneTimeline* timeline)
    {
        cutscene.Timeline = timeline;
        CutsceneHelpers::Scope scope(&cutscene);
        timeline->BeginPreload();
    }
    void Step(float dt, int count = 1)
    {
        CutsceneHelpers::Scope scope(&cutscene);
        for (int i = 0; i < count; ++i)
            cutscene.Timeline->Update(dt);
    }
    void Stop()
    {
        // The commands are finished and deleted along with the timeline, so the cutscene has to be
        // current for this step as well.
        CutsceneHelpers::Scope scope(&cutscene);
        delete cutscene.Timeline;
        // A Cutscene deletes its Timeline, as the lines after `delete resource` show in the
        // manager cases, so the pointer is cleared to prevent a second delete.
        cutscene.Timeline = nullptr;
    }
};

struct Listener final : CutsceneManager::CutsceneListener
{
    void OnCutsceneFinished() override { Mark("listener"); }
};

Cutscene* NewResource(std::initializer_list<CutsceneCommand*> commands, bool cutsceneMode, s32 loops = 0)
{
    auto* resource = new Cutscene();
    resource->Timeline = NewTimeline(commands);
    // With this set, the log gains the music, cutscene count and camera lines; cases that pass
    // false have none of them.
    resource->CutsceneMode = cutsceneMode;
    resource->LoopCount = loops;
    return resource;
}

struct TimelineCase
{
    // Becomes part of the gtest test name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    std::function<void()> run;
    std::vector<std::string> golden;
};

// The list is built while gtest registers its tests, before any SetUp has run. Commands are
// therefore created inside the functions, when the types are registered, and not while the list is
// filled.
const std::vector<TimelineCase>& Cases()
{
    static const std::vector<TimelineCase> s_cases = {
        {"OrderByStartTimeThenKeyKeepingWrittenOrder",
         [] {
             // Start time decides first, so c goes last although it is written first. At time 0
             // the order key decides, which puts the shot before the probes and the fade after
             // them, and a stays ahead of b because their keys are equal.
             TimelineRig rig(NewTimeline({Quiet(MakeProbe("c", 1.0f, 0x9000)), Quiet(MakeProbe("a", 0.0f, 0x3000)),
                                          Make<CcStartShot>(0.0f), Quiet(MakeProbe("b", 0.0f, 0x3000)),
                                          Make<CcScreenFade>(0.0f)}));
             // The first step lands on 0 and the other 61 reach 61/60, about 1.017 seconds, just
             // past the start of c at 1.0.
             rig.Step(kFirst, 62);
             rig.Stop();
         },
         {"shot+ a", "shot+ b", "shot+ c", "camera cut", "start a", "finish a", "start b", "finish b", "fade out",
          "start c", "finish c", "shot- a", "shot- b", "shot- c", "delete c", "delete b", "delete a"}},

        {"StartToleranceIsAMillisecond",
         [] {
             TimelineRig rig(NewTimeline({Quiet(MakeProbe("b", 1.002f)), Quiet(MakeProbe("a", 1.0005f))}));
             rig.Step(kFirst);
             // Four quarter steps bring the time to 1.0. Probe a is 0.5 ms ahead and starts now; b
             // is 2 ms ahead and waits for the step to 1.25.
             rig.Step(0.25f, 4);
             Mark("at 1.0");
             rig.Step(0.25f);
             rig.Stop();
         },
         {"shot+ a", "shot+ b", "start a", "finish a", "at 1.0", "start b", "finish b", "shot- a", "shot- b",
          "delete b", "delete a"}},

        {"FirstStepBlocksOnceBeforeTheFirstCommandBeyondSetup",
         [] {
             // The blocking preload falls between setup, which has the low key and has already
             // finished, and x. The command at 8.0 gets no preload line at all and is finished as
             // skipped when the timeline goes.
             TimelineRig rig(NewTimeline({MakeProbe("later", 8.0f), MakeProbe("x", 0.0f, 0x7010, 0, 2),
                                          Quiet(MakeProbe("setup", 0.0f, 0x800))}));
             rig.Step(kFirst);
             rig.Stop();
         },
         {"preload x", "preload x", "shot+ setup", "shot+ x", "shot+ later", "start setup", "finish setup",
          "preload x blocking", "load now setup", "start x", "finish x", "finish later skipped", "shot- setup", "shot- x",
          "shot- later", "delete later", "delete x", "delete setup"}},

        {"PreloadWindowIsSixSecondsAndAnOverdueCommandStartsUnready",
         [] {
             TimelineRig rig(NewTimeline({MakeProbe("a", 8.0f, 0x3000, 0, -1)}));
             rig.Step(kFirst);
             // At time 1 the command is 7 seconds away and nothing is preloaded. The next step
             // leaves exactly 6 seconds, which is already inside the window.
             rig.Step(1.0f);
             Mark("t1");
             rig.Step(1.0f);
             Mark("t2");
             // Jumps from 2 to 10, past the start at 8, so the command is overdue and is started
             // even though its preload never completed.
             rig.Step(8.0f);
             rig.Step(1.0f);
             rig.Stop();
         },
         {"t1", "preload a", "t2", "preload a", "shot+ a", "start a", "finish a", "shot- a", "delete a"}},

        {"PauseResumeAndSkipAhead",
         [] {
             TimelineRig rig(NewTimeline({Quiet(MakeProbe("a", 0.0f, 0x3000, 2)), Quiet(MakeProbe("b", 3.0f))}));
             rig.Step(kFirst);
             rig.cutscene.Timeline->SetPaused(true);
             // While paused, the active command is still updated, with a time step of zero: hence
             // "update a 0.0000", which counts as one of its two updates.
             rig.Step(0.5f);
             rig.cutscene.Timeline->RequestResume();
             rig.Step(0.5f);
             // The clock is at 0.5 here and a step of 0.1 would not reach b at 3.0; the request
             // makes the timeline go on to b regardless.
             rig.cutscene.Timeline->RequestSkipAhead();
             rig.Step(0.1f);
             rig.Stop();
         },
         {"shot+ a", "shot+ b", "start a", "update a 0.0000", "update a 0.5000", "finish a", "start b", "finish b",
          "shot- a", "shot- b", "delete b", "delete a"}},

        {"ADisabledGroupIsOnlyDestroyed",
         [] {
             CcProbe* grouped = Quiet(MakeProbe("a", 0.0f));
             grouped->GroupID = 3;
             TimelineRig rig(NewTimeline({grouped, Quiet(MakeProbe("b", 0.0f, 0x3001))}));
             // Switched off before the first step, so a gets no shot, start or finish line. The
             // timeline still owns it, which is why "delete a" remains.
             rig.cutscene.SetGroupEnabled(3, false);
             rig.Step(kFirst, 2);
             rig.Stop();
         },
         {"shot+ b", "start b", "finish b", "shot- b", "delete b", "delete a"}},

        {"StoppingMidPlayFinishesActiveAndUnstartedCommandsAsSkipped",
         [] {
             // The new shot at 1.0 ends the shot of a and begins that of b, but it does not finish
             // a, which is still active when the timeline is stopped.
             TimelineRig rig(NewTimeline({Quiet(MakeProbe("a", 0.0f, 0x3000, -1)), Make<CcStartShot>(1.0f),
                                          Quiet(MakeProbe("b", 2.0f))}));
             rig.Step(kFirst);
             rig.Step(0.5f, 2);
             rig.Stop();
         },
         {"shot+ a", "start a", "update a 0.5000", "update a 0.5000", "shot- a", "shot+ b", "camera cut",
          "finish a skipped", "finish b skipped", "shot- b", "delete b", "delete a"}},

        {"TheManagerTellsTheListenerOnceWhenStoppedMidPlay",
         [] {
             Cutscene* resource =
                 NewResource({Quiet(MakeProbe("a", 0.0f, 0x3000, -1)), Quiet(MakeProbe("b", 5.0f))}, true);
             CutsceneManager* manager = CutsceneManager::Create();
             Listener listener;
             CutsceneRef* ref = manager->CreateCutsceneRefFor(*resource);
             listener.ref = ref;
             manager->AddListener(&listener);
             manager->StartCutsceneRef(ref);
             manager->Update(kFirst);
             manager->Update(kFirst);
             manager->StopCutscene(ref, true);
             // One more update after the stop, to show that the listener is not told a second
             // time.
             manager->Update(kFirst);
             // The manager clears the listener's ref once the cutscene has finished.
             EXPECT_EQ(listener.ref, nullptr);
             CutsceneManager::Destroy();
             // Separates the two sets of deletes: those before it belong to the copy that the
             // manager played, those after it to the resource itself.
             Mark("resource");
             delete resource;
         },
         {"ambient music off", "cutscene count 1", "shot+ a", "shot+ b", "start a", "update a 0.0167",
          "finish a skipped", "finish b skipped", "shot- a", "shot- b", "delete b", "delete a",
          "cutscene camera off", "ambient music on", "cutscene count 0", "listener", "resource", "delete b",
          "delete a"}},

        {"ALoopOfTwoKeepsCutsceneModeAcrossItsRuns",
         [] {
             // A loop count of 2 means two runs after the first, so a starts three times, while
             // the music and count lines frame all three runs once.
             Cutscene* resource = NewResource({Quiet(MakeProbe("a", 0.0f))}, true, 2);
             CutsceneManager* manager = CutsceneManager::Create();
             manager->StartCutsceneRef(manager->CreateCutsceneRefFor(*resource));
             for (int i = 0; i < 5; ++i)
                 manager->Update(kFirst);
             EXPECT_EQ(manager->GetEntryCount(), 0u);
             CutsceneManager::Destroy();
             Mark("resource");
             delete resource;
         },
         {"ambient music off", "cutscene count 1", "shot+ a", "start a", "finish a", "shot- a", "delete a",
          "shot+ a", "start a", "finish a", "shot- a", "delete a", "shot+ a", "start a", "finish a", "shot- a",
          "delete a", "cutscene camera off", "ambient music on", "cutscene count 0", "resource", "delete a"}},

        {"AChainStartsInTheUpdateInWhichTheFirstStops",
         [] {
             Cutscene* first = NewResource({Quiet(MakeProbe("a", 0.0f)), Make<CcEndCutscene>(0.0f)}, false);
             Cutscene* second = NewResource({Quiet(MakeProbe("b", 0.0f))}, false);
             CutsceneManager* manager = CutsceneManager::Create();
             CutsceneRef* one = manager->CreateCutsceneRefFor(*first);
             CutsceneRef* two = manager->CreateCutsceneRefFor(*second);
             manager->ChainCutscene(one, two);
             manager->StartCutsceneRef(one);
             for (int i = 0; i < 3; ++i)
             {
                 // The first update runs a. The second one stops that cutscene and also starts and
                 // finishes b before its "update" line, so the chain loses no frame. The third
                 // ends the second cutscene.
                 manager->Update(kFirst);
                 Mark("update");
             }
             CutsceneManager::Destroy();
             delete first;
             delete second;
         },
         {"shot+ a", "start a", "finish a", "update", "shot- a", "delete a", "shot+ b", "start b", "finish b",
          "update", "shot- b", "delete b", "update", "delete a", "delete b"}},
    };
    return s_cases;
}

class CutsceneTimelineTest : public ::testing::TestWithParam<size_t>
{
protected:
    RecordingServices services;
    void SetUp() override
    {
        Cutscene_RegisterTypes();
        (void)CcProbe::StaticType();
        CutsceneServices::Set(&services);
        // Replaces the wait between preload polls with nothing, so a blocking preload does not
        // slow the test down.
        CutsceneTimeline::SetPreloadSleep([](u32) {});
        CutsceneProbeLog::Lines().clear();
    }
    void TearDown() override
    {
        // Comes before the services are taken away, because a cutscene that is still playing
        // reports to them as it stops.
        CutsceneManager::Destroy();
        CutsceneServices::Set(nullptr);
        CutsceneTimeline::SetPreloadSleep(nullptr);
    }
};

TEST_P(CutsceneTimelineTest, MatchesItsGoldenLog)
{
    const TimelineCase& c = Cases()[GetParam()];
    c.run();
    EXPECT_EQ(CutsceneProbeLog::Lines(), c.golden);
}

// Range and names are taken from Cases(), so a new entry there becomes a test of its own.
INSTANTIATE_TEST_SUITE_P(Golden, CutsceneTimelineTest, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& param) { return Cases()[param.param].name; });
} // namespace
