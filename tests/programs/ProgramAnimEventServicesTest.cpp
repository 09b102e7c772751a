/*
 * Runs a play-sound animation event against a small test audio project and checks what reaches the
 * sound start hook. The fixture starts audio, then installs the services. The test starts clones
 * of one event, with the hook set and then unset, and compares the calls recorded in a file-level
 * list with the sound each clone holds. A cue missing from the project ends the test.
 */
#include "anim/data/AnimEventKinds.h"
#include "audio/Audio.h"
#include "programs/ProgramAnimEventServices.h"
#include "sim/Entity.h"
#include "tests/audio/AudioFixture.h"

#include <gtest/gtest.h>

namespace
{
struct HookCall
{
    SoundHandle sound;
    Entity* entity;
};
// Shared by the hook and the test body, because the hook is a plain function with no context
// argument; cleared before each pass so that counts don't carry over.
std::vector<HookCall> s_hookCalls;

void RecordSoundStart(const SoundHandle& sound, Entity* entity)
{
    s_hookCalls.push_back({sound, entity});
}

const AudioFixture::ProjectRecipe& StepProject()
{
    // Parameter order matters: "speed" has index 0 and "player" index 1, which the test expects in
    // PlayerParameter.
    static const AudioFixture::ProjectRecipe s_recipe = {
        "Steps",
        {"Feet"},
        {
            {"Feet", "Step", "length 300 3d param speed param player", [](SoundProperties&) {}},
        },
        {},
        "category Master 1.0\n"};
    return s_recipe;
}

class ProgramAnimEventServicesTest : public AudioFixture::Scope
{
protected:
    void SetUp() override
    {
        AudioSettings settings;
        settings.soundMemoryMB = 1;
        StartAudio(settings, {&StepProject()});
        ProgramAnimEventServices::Install();
        s_hookCalls.clear();
    }
    void TearDown() override
    {
        // Undone in reverse order of setup: the hook goes first, so none outlasts the test, and
        // the audio fixture goes last.
        Audio::SetSoundStartHook(nullptr);
        ProgramAnimEventServices::Uninstall();
        AudioFixture::Scope::TearDown();
    }
};

// The sound an event starts goes to the installed hook once, with the animated entity; without a
// hook it plays all the same. The "player" parameter is found by name on the kit's event.
TEST_F(ProgramAnimEventServicesTest, AStartedSoundReachesTheHookOnce)
{
    Entity walker;
    AnimEvent_PlaySound event;
    event.Sound = SoundCue(Name::Intern("Step"));
    for (const bool hooked : {true, false})
    {
        SCOPED_TRACE(hooked ? "hooked" : "no hook");
        s_hookCalls.clear();
        Audio::SetSoundStartHook(hooked ? &RecordSoundStart : nullptr);
        AnimEvent_PlaySound* copy = static_cast<AnimEvent_PlaySound*>(event.Clone());
        copy->Start(nullptr, &walker);
        SoundHandle playing;
        // The event keeps only the slot, so a handle is rebuilt from it and sounds are compared by
        // what they resolve to.
        playing.slot = copy->PlayingSound;
        ASSERT_NE(playing.Resolve(), nullptr);
        EXPECT_EQ(copy->PlayerParameter, 1);
        ASSERT_EQ(s_hookCalls.size(), hooked ? 1u : 0u);
        if (hooked)
        {
            EXPECT_EQ(s_hookCalls[0].sound.Resolve(), playing.Resolve());
            EXPECT_EQ(s_hookCalls[0].entity, &walker);
        }
        EXPECT_TRUE(copy->Update(nullptr, &walker, 1.0f / 30.0f));
        copy->Stop(nullptr);
        delete copy;
    }
    // A cue the project lacks starts nothing and tells no one.
    Audio::SetSoundStartHook(&RecordSoundStart);
    AnimEvent_PlaySound missing;
    missing.Sound = SoundCue(Name::Intern("NoSuchCue"));
    missing.Start(nullptr, &walker);
    EXPECT_TRUE(s_hookCalls.empty());
    EXPECT_EQ(missing.PlayerParameter, -1);
}
} // namespace
