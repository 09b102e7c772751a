/*
 * Checks the sound, category volume and actor sound commands by watching the live events and
 * volumes of a running audio system. Each test makes a command, may preload it, starts it,
 * advances audio in steps of a thirtieth of a second and then deletes it, since deletion is where
 * a command stops or releases what it holds. Starts and stops are looked for only after at least
 * one frame. The actor test adds a world, an entity and a cutscene, whose teardown order matters.
 */
#include "cutscene/commands/CcPlaySound.h"

#include "audio/AudioState.h"
#include "core/EntityHandleTable.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/CutsceneRegistration.h"
#include "cutscene/CutsceneTimeline.h"
#include "cutscene/commands/CcActorBehaviour.h"
#include "platform/sound/SoundKit.h"
#include "reflection/WorldType.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "tests/audio/AudioFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Thirty of these frames make one second, which the durations below rely on.
constexpr float kSoundFrame = 1.0f / 30.0f;

void NoRules(SoundProperties&) {}
void InTheWorld(SoundProperties& p) { p.Is3D = true; }

// The standard project's groups and cues, "Cutscenes/Boom", a cutscene sound, and "Step", a sound
// placed in the world.
const AudioFixture::ProjectRecipe& CutsceneProject()
{
    // Static because the function returns a reference to it and SetUp passes its address to
    // StartAudio.
    static const AudioFixture::ProjectRecipe recipe = {
        "P",
        {"Amb", "Amb/Cutscenes"},
        {{"Amb", "Cutscenes/Boom", "length 4000", &NoRules}, {"Amb", "Thud", "length 4000", &NoRules},
         {"Amb", "Song", "length 3000 category music", &NoRules}, {"Amb", "Step", "length 4000 3d", &InTheWorld}},
        {},
        "category Master 1.0\ncategory music 1.0\n"};
    return recipe;
}

class CcPlaySoundTest : public AudioFixture::Scope
{
protected:
    void SetUp() override
    {
        Cutscene_RegisterTypes();
        AudioSettings settings;
        settings.soundMemoryMB = 1;
        StartAudio(settings, {&CutsceneProject()});
        kit = SoundKit::EventSystem::GetLive();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use kit
        // without checking it.
        ASSERT_NE(kit, nullptr);
    }
    // The caller owns the command and deletes it at the point where the test wants it to end.
    static CcPlaySound* Make(const char* cue, bool stopAtEnd)
    {
        auto* command = new CcPlaySound();
        command->CueName = Name::Intern(cue);
        command->StopAtEnd = stopAtEnd;
        return command;
    }
    // Marks the command started, starts it and runs one frame, so that the event list shows the
    // result.
    void Begin(CcPlaySound& command)
    {
        command.SetStarted(true);
        command.Start();
        Run(kSoundFrame, 1);
    }
    // Paused events count too: a preloaded sound gives 1 here while its gain is 0.
    size_t Live() const { return kit->GetLiveEvents().size(); }
    // Returns -1 when nothing is live, which keeps "no event" apart from a paused event at gain 0.
    // It reads only the first event, so it is meaningful while a single sound is live.
    float Gain() const { return kit->GetLiveEvents().empty() ? -1.0f : kit->GetLiveEvents()[0].gain; }

    SoundKit::EventSystem* kit = nullptr;
};

TEST_F(CcPlaySoundTest, ACutsceneSoundStartsPausedInItsLastThreeSecondsAndResumesAtItsStart)
{
    CcPlaySound* command = Make("Cutscenes/Boom", false);
    // 3.5 seconds ahead is outside the three second window, so the answer is false and no event
    // appears; 2.9 is inside it.
    EXPECT_FALSE(command->Preload(3.5f, false));
    Run(kSoundFrame, 1);
    EXPECT_EQ(Live(), 0u);
    EXPECT_TRUE(command->Preload(2.9f, false)); // loaded at once by the stand-in
    Run(kSoundFrame, 1);
    ASSERT_EQ(Live(), 1u);
    EXPECT_EQ(Gain(), 0.0f); // paused
    const SoundHandle preloaded = command->GetPreloaded();
    ASSERT_NE(preloaded.Resolve(), nullptr);
    EXPECT_NE(preloaded.Resolve()->flags & SoundInstance::kUnloadOnSilence, 0);
    EXPECT_TRUE(command->Preload(1.0f, false)); // the same instance, not a second one
    Begin(*command);
    EXPECT_EQ(Live(), 1u);
    EXPECT_GT(Gain(), 0.0f);
    // Both handles resolve to one instance, so Start resumed the preloaded sound instead of
    // creating another.
    EXPECT_EQ(command->GetPlaying().Resolve(), preloaded.Resolve());
    delete command; // no StopAtEnd: it plays on
    Run(kSoundFrame, 1);
    EXPECT_EQ(Live(), 1u);
}

TEST_F(CcPlaySoundTest, OtherCuesStartOnlyAtTheStartAndStopAtTheEndWhenAsked)
{
    CcPlaySound* command = Make("Thud", true);
    // A plain cue also answers false at 3.0 seconds and true at 2.0, but true creates nothing
    // here: the live count stays 0 until Start.
    EXPECT_FALSE(command->Preload(3.0f, false));
    EXPECT_TRUE(command->Preload(2.0f, false));
    EXPECT_TRUE(command->Preload(5.0f, true)); // a blocking preload has nothing to prepare either
    Run(kSoundFrame, 1);
    EXPECT_EQ(Live(), 0u);
    Begin(*command);
    EXPECT_EQ(Live(), 1u);
    EXPECT_EQ(command->GetPlaying().Resolve()->flags & SoundInstance::kUnloadOnSilence, 0);
    delete command;
    Run(kSoundFrame, 2);
    EXPECT_EQ(Live(), 0u);

    CcPlaySound* unknown = Make("NoSuchCue", true);
    EXPECT_TRUE(unknown->Preload(5.0f, false)); // nothing to prepare
    Begin(*unknown);
    EXPECT_EQ(unknown->GetPlaying().Resolve(), nullptr);
    delete unknown;
}

TEST_F(CcPlaySoundTest, ASkippedStartStopsThePreloadedSoundAndPlaysNothing)
{
    CcPlaySound* command = Make("Cutscenes/Boom", false);
    EXPECT_TRUE(command->Preload(10.0f, true)); // blocking overrides the three seconds
    Run(kSoundFrame, 1);
    EXPECT_EQ(Live(), 1u);
    // Set after the preload and before Start, so Start finds a live paused instance that it has to
    // get rid of.
    command->SetSkipped(true);
    Begin(*command);
    Run(kSoundFrame, 2);
    EXPECT_EQ(Live(), 0u);
    EXPECT_EQ(command->GetPlaying().Resolve(), nullptr);
    delete command;
}

TEST_F(CcPlaySoundTest, ACategoryVolumeHoldsForItsFramesOrUntilTheCutsceneGoes)
{
    const Name music = Name::Intern("music");
    auto* timed = new CcSetCategoryVolume();
    timed->Category = music;
    timed->Volume = 0.5f;
    timed->Duration = 30.0f; // one second
    timed->SetStarted(true);
    timed->Start();
    Run(kSoundFrame, 30);
    EXPECT_NEAR(Audio::GetCategoryDuck(music), 0.5f, 1e-4f);
    // From 0.5 the way back takes 0.5 / 2.5 = 0.2 seconds, about 6 frames, so 20 are plenty. The
    // command still exists here, which shows that its duration ended the effect and not its
    // deletion.
    Run(kSoundFrame, 20); // the sustain has run out: back at 2.5 per second
    EXPECT_GT(Audio::GetCategoryDuck(music), 0.9f);
    delete timed;

    auto* held = new CcSetCategoryVolume();
    held->Category = music;
    held->Volume = 0.2f;
    held->SetStarted(true);
    held->Start();
    // No Duration was set, so the volume must still hold after 90 frames, three seconds.
    Run(kSoundFrame, 90);
    EXPECT_NEAR(Audio::GetCategoryDuck(music), 0.2f, 1e-4f);
    delete held; // the end of the cutscene releases it
    Run(kSoundFrame, 20);
    EXPECT_NEAR(Audio::GetCategoryDuck(music), 1.0f, 1e-4f);
}
// An actor's sound starts where the actor stands, follows it each step, and, with StopAtEnd, stops
// when the command goes; a skipped cutscene starts none.
TEST_F(CcPlaySoundTest, AnActorsSoundFollowsItAndStopsAtTheEndWhenAsked)
{
    // The table must outlive all entities and components, so it is created before the block and
    // destroyed after it.
    EntityHandleTable::Create();
    {
        SimulationManager simulation;
        auto* world = new SimWorld(s32(WorldType::WORLD_Game), nullptr);
        world->Initialize();
        simulation.AddWorld(world);
        Cutscene cutscene;
        cutscene.Timeline = new CutsceneTimeline();
        // The actor commands receive only a name, not a cutscene. This scope is alive for each of
        // their Start, Update and delete calls below.
        CutsceneHelpers::Scope scope(&cutscene);
        Entity* guard = Entity::Create(Name::Intern("guard"), world, nullptr);
        guard->AddComponent(new CoTransform);
        guard->GetTransform()->SetWorldPosition(vec3(4.0f, 0.0f, -6.0f));
        cutscene.BindActor(guard, Name::Intern("guard"));

        // The order of the passes matters. The first leaves nothing live, so event 0 in the second
        // pass is its own sound; the second leaves one playing, which the skipped check below
        // counts.
        for (const bool stopAtEnd : {true, false})
        {
            SCOPED_TRACE(stopAtEnd ? "stopped at the end" : "plays on");
            guard->GetTransform()->SetWorldPosition(vec3(4.0f, 0.0f, -6.0f));
            auto* sound = new CcActorPlaySound();
            sound->ActorName = Name::Intern("guard");
            sound->CueName = Name::Intern("Step");
            sound->StopAtEnd = stopAtEnd;
            sound->SetStarted(true);
            sound->Start();
            Run(kSoundFrame, 1);
            ASSERT_EQ(Live(), 1u);
            EXPECT_EQ(kit->GetLiveEvents()[0].position.x, 4.0f);
            EXPECT_FALSE(sound->IsDone());
            guard->GetTransform()->SetWorldPosition(vec3(6.0f, 0.0f, -6.0f));
            // The command is not in the timeline, so the test calls Update itself; the frame after
            // it brings the new position to the live event.
            sound->Update(kSoundFrame);
            Run(kSoundFrame, 1);
            EXPECT_EQ(kit->GetLiveEvents()[0].position.x, 6.0f);
            delete sound;
            Run(kSoundFrame, 1);
            EXPECT_EQ(Live(), stopAtEnd ? 0u : 1u);
        }
        auto* skipped = new CcActorPlaySound();
        skipped->ActorName = Name::Intern("guard");
        skipped->CueName = Name::Intern("Step");
        skipped->SetSkipped(true);
        skipped->SetStarted(true);
        skipped->Start();
        Run(kSoundFrame, 1);
        EXPECT_EQ(Live(), 1u); // only the one that plays on
        EXPECT_TRUE(skipped->IsDone());
        delete skipped;
        cutscene.StopPlayback();
    }
    // Runs once the block has destroyed the cutscene and simulation, but before the handle table
    // goes, so that pending component destruction still has a table.
    Component::FlushPendingDestroys();
    EntityHandleTable::Destroy();
}
} // namespace
