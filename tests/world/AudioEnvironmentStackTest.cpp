/*
 * Drives an AudioEnvironmentStack against a fake audio device and checks what reaches that device:
 * sound group references, reverb presets, looping cues with their volumes, and ambient music. The
 * environments live in a map that SetUp fills, and a loader function hands them out by row number.
 * A test sets the default environment or pushes, removes and clears layers, then reads the state
 * the fake recorded. Loop checks that follow a push or a weather change call Tick first, because
 * the update there brings the playing sounds in line with the stack.
 */
#include "core/Random.h"
#include "world/environment/AudioEnvironment.h"
#include "world/environment/AudioEnvironmentStack.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
// The loader is a plain function with no access to the fixture, so it reaches the map through this
// pointer. SetUp must set it before anything loads an environment.
std::map<u32, AudioEnvironment>* s_environments = nullptr;

// A row that is not in the map gives null. The returned address stays valid while entries are
// added, because std::map does not move its nodes.
const AudioEnvironment* FixtureEnvironment(RsHandle handle, bool)
{
    auto found = s_environments->find(handle.GetRow());
    return found == s_environments->end() ? nullptr : &found->second;
}

RsRef<AudioEnvironment> EnvironmentRow(u32 row)
{
    return RsRef<AudioEnvironment>(RsHandle::FromRow(row));
}

SoundCue Cue(const char* name)
{
    return SoundCue(Name::Intern(name));
}

// Plays every cue but the empty one and "Unplayable"; sounds have the parameters "TimeOfDay"
// (index 1) and "RandomStart" (index 2) but no "Height".
class FakeAmbientAudio final : public AmbientAudio
{
public:
    // Net count: an acquire adds one and a release takes one away, so 0 means balanced and a
    // negative value would mean one release too many.
    std::map<std::string, int> groups;
    // Keeps each call in order, the empty preset included, so an unchanged size shows that no call
    // was made.
    std::vector<std::string> reverbs;
    std::map<s32, std::string> playing; // serial -> cue
    // Entries stay after Stop, which erases from playing alone; check that a sound still plays
    // before reading its volume as current.
    std::map<s32, float> volumes;
    std::map<s32, float> timesOfDay;
    // Starts at 1 so that SoundOf can use 0 for "not playing". Serials are not reused, so an equal
    // serial later means the same sound kept playing without a restart.
    s32 nextSerial = 1;
    bool musicAmbient = false;
    bool scriptMusic = false;
    RsRef<MusicSet> music;

    void AcquireSoundGroup(const Name& group) override { ++groups[group.Text()]; }
    void ReleaseSoundGroup(const Name& group) override { --groups[group.Text()]; }
    void SetReverb(const Name& preset) override { reverbs.push_back(preset.Text()); }
    // The refusal happens here and not in Play3D, which records whatever it is given.
    bool ResolveCue(const SoundCue& cue) override
    {
        return !cue.GetName().IsEmpty() && cue.GetName() != Name::Intern("Unplayable");
    }
    AmbientSoundHandle Play3D(const SoundCue& cue, s32, const vec3&) override
    {
        AmbientSoundHandle handle;
        handle.table = this;
        handle.index = 0;
        handle.serial = nextSerial++;
        playing[handle.serial] = cue.GetName().Text();
        return handle;
    }
    // The handle of a stopped sound is still not "none", but its serial has left the map, so it
    // answers false.
    bool IsPlaying(const AmbientSoundHandle& sound) override
    {
        return !sound.IsNone() && playing.count(sound.serial) != 0;
    }
    void Stop(const AmbientSoundHandle& sound) override { playing.erase(sound.serial); }
    s32 FindParameter(const AmbientSoundHandle&, const char* name) override
    {
        // The std::string wrapping compares the text rather than the pointers. Other names, such
        // as "Height", give -1.
        return std::string(name) == "TimeOfDay" ? 1 : std::string(name) == "RandomStart" ? 2 : -1;
    }
    void SetParameter(const AmbientSoundHandle& sound, s32 index, float value) override
    {
        // A write to "RandomStart" (index 2) is accepted and dropped.
        if (index == 1)
            timesOfDay[sound.serial] = value;
    }
    void SetVolume(const AmbientSoundHandle& sound, float volume) override { volumes[sound.serial] = volume; }
    bool IsMusicAmbient() override { return musicAmbient; }
    bool IsScriptMusicPlaying() override { return scriptMusic; }
    void SetAmbientMusic(RsRef<MusicSet> set) override
    {
        music = set;
        musicAmbient = true;
    }
    void ClearAmbientMusic() override
    {
        music = RsRef<MusicSet>();
        musicAmbient = false;
    }

    // The serial of the sound playing the cue, or 0.
    s32 SoundOf(const char* cue) const
    {
        // The map is ordered by serial, so with two sounds on one cue the older one is returned.
        for (const auto& [serial, name] : playing)
            if (name == cue)
                return serial;
        return 0;
    }
};

class AudioEnvironmentStackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The map, loader and audio device are in place before the stack is created at the end, so
        // whatever the stack asks for is answered by the fixture.
        s_environments = &m_environments;
        AudioEnvironment::SetLoader(&FixtureEnvironment);
        AmbientAudio::Set(&m_audio);
        AudioEnvironment& forest = m_environments[1];
        forest.PersistantBackground = Cue("Wind");
        forest.Backgrounds[kWEATHER_Default] = Cue("Birds");
        forest.Backgrounds[kWEATHER_Rain] = Cue("Rain");
        // This cue is set but does not resolve, which is how the snow weather reaches the fallback
        // to the default kind.
        forest.Backgrounds[kWEATHER_Snow] = Cue("Unplayable");
        forest.ReverbPreset = Name::Intern("Forest");
        forest.SoundGroups.Add(Name::Intern("Trees"));
        forest.AmbientMusic = RsRef<MusicSet>(RsHandle::FromRow(50));
        AudioEnvironment& clearing = m_environments[2]; // the same wind, other birds
        clearing.PersistantBackground = Cue("Wind");
        clearing.Backgrounds[kWEATHER_Default] = Cue("Crows");
        // "Trees" is shared with the forest and "Crows" is not, so a switch between the two shows
        // both a kept and a new group. There is no reverb preset here.
        clearing.SoundGroups.Add(Name::Intern("Trees"));
        clearing.SoundGroups.Add(Name::Intern("Crows"));
        // With no weather backgrounds and no groups, this environment has nothing to put in place
        // of a weather loop below it.
        AudioEnvironment& cave = m_environments[3];
        cave.PersistantBackground = Cue("Drips");
        m_stack = std::make_unique<AudioEnvironmentStack>();
    }
    void TearDown() override
    {
        // The stack goes first, while the audio device and the loader are still installed for
        // anything it gives back; the global pointers are then cleared before the fixture's
        // members die.
        m_stack.reset();
        AmbientAudio::Set(nullptr);
        AudioEnvironment::SetLoader(nullptr);
    }
    void Tick(s32 weatherType, const TimeOfDay& time = {10, 30, 0.0f})
    {
        m_stack->UpdateAmbientSounds(weatherType, time, 0, m_random);
    }

    std::map<u32, AudioEnvironment> m_environments;
    FakeAmbientAudio m_audio;
    // A fixed seed keeps runs repeatable.
    RandomGenerator m_random{5};
    std::unique_ptr<AudioEnvironmentStack> m_stack;
};

TEST_F(AudioEnvironmentStackTest, DefaultEnvironmentSetsReverbAndHoldsItsGroups)
{
    m_stack->SetDefaultAudioEnvironment(EnvironmentRow(1));
    EXPECT_EQ(m_audio.groups["Trees"], 1);
    ASSERT_EQ(m_audio.reverbs.size(), 1u);
    EXPECT_EQ(m_audio.reverbs[0], "Forest");
    m_stack->SetDefaultAudioEnvironment(EnvironmentRow(1)); // the same: nothing
    EXPECT_EQ(m_audio.reverbs.size(), 1u);

    // An environment without a preset returns the reverb to the neutral one.
    m_stack->SetDefaultAudioEnvironment(EnvironmentRow(2));
    // One reference is taken for row 2 and one given back for row 1, so the count ends at 1 again.
    EXPECT_EQ(m_audio.groups["Trees"], 1);
    EXPECT_EQ(m_audio.groups["Crows"], 1);
    EXPECT_EQ(m_audio.reverbs.back(), "");

    AudioEnvironmentLayer::Handle cave;
    m_stack->PushAudioEnvironment(cave, EnvironmentRow(2), 1.0f);
    // Each layer holds its own references: the default and the pushed layer both use row 2, which
    // makes 2.
    EXPECT_EQ(m_audio.groups["Crows"], 2);
    m_stack->ClearAudioEnvironments();
    EXPECT_EQ(m_audio.groups["Trees"], 0);
    EXPECT_EQ(m_audio.groups["Crows"], 0);
    // The default layer survives the clearing, but without an environment.
    EXPECT_EQ(m_stack->GetCount(), 1u);
    EXPECT_FALSE(m_stack->GetDefaultAudioEnvironment().IsValid());
    EXPECT_EQ(m_stack->FindLayer(cave), nullptr);
}

TEST_F(AudioEnvironmentStackTest, LoopsFollowTheWeatherAndKeepASharedPersistentBackground)
{
    m_stack->SetDefaultAudioEnvironment(EnvironmentRow(1));
    Tick(kWEATHER_Default);
    const s32 wind = m_audio.SoundOf("Wind");
    ASSERT_NE(wind, 0);
    ASSERT_NE(m_audio.SoundOf("Birds"), 0);
    // 10 hours and 30 minutes are 10 + 30/60 = 10.5 hours.
    EXPECT_FLOAT_EQ(m_audio.timesOfDay[wind], 10.5f);
    EXPECT_FLOAT_EQ(m_audio.volumes[wind], 1.0f);

    // A new weather type restarts the weather loop with its own cue, or the default kind's
    // when its own does not play; the persistent loop keeps playing.
    Tick(kWEATHER_Rain);
    EXPECT_EQ(m_audio.SoundOf("Birds"), 0);
    EXPECT_NE(m_audio.SoundOf("Rain"), 0);
    Tick(kWEATHER_Snow);
    EXPECT_EQ(m_audio.SoundOf("Rain"), 0);
    EXPECT_NE(m_audio.SoundOf("Birds"), 0);
    // The type that was asked for is remembered, although the cue playing is the default kind's.
    EXPECT_EQ(m_stack->GetAudioWeatherType(), kWEATHER_Snow);
    EXPECT_EQ(m_audio.SoundOf("Wind"), wind);

    // The same persistent cue on the pushed layer: no restart; its weight is the volume.
    AudioEnvironmentLayer::Handle clearing;
    m_stack->PushAudioEnvironment(clearing, EnvironmentRow(2), 0.5f);
    Tick(kWEATHER_Snow);
    EXPECT_EQ(m_audio.SoundOf("Wind"), wind);
    // The clearing has no snow cue, and the empty name does not resolve, so its default "Crows"
    // takes over from "Birds".
    EXPECT_EQ(m_audio.SoundOf("Birds"), 0);
    const s32 crows = m_audio.SoundOf("Crows");
    ASSERT_NE(crows, 0);
    EXPECT_FLOAT_EQ(m_audio.volumes[wind], 0.5f);
    EXPECT_FLOAT_EQ(m_audio.volumes[crows], 0.5f);

    // Another persistent cue restarts it.
    AudioEnvironmentLayer::Handle cave;
    m_stack->PushAudioEnvironment(cave, EnvironmentRow(3), 1.0f);
    Tick(kWEATHER_Snow);
    EXPECT_EQ(m_audio.SoundOf("Wind"), 0);
    EXPECT_NE(m_audio.SoundOf("Drips"), 0);
    EXPECT_EQ(m_audio.SoundOf("Crows"), 0);

    m_stack->ClearAudioEnvironments();
    EXPECT_TRUE(m_audio.playing.empty());
}

TEST_F(AudioEnvironmentStackTest, PushesKeepOneLayerPerHandleAndTheDefaultStays)
{
    AudioEnvironmentLayer::Handle handle;
    m_stack->PushAudioEnvironment(handle, RsRef<AudioEnvironment>(), 1.0f); // empty: nothing
    EXPECT_EQ(m_stack->GetCount(), 1u);
    m_stack->PushAudioEnvironment(handle, EnvironmentRow(1), 0.25f);
    m_stack->PushAudioEnvironment(handle, EnvironmentRow(1), 0.75f);
    EXPECT_EQ(m_stack->GetCount(), 2u);
    // The second push has the same handle and environment and changes nothing: the weight stays
    // 0.25 and does not become 0.75.
    EXPECT_FLOAT_EQ(m_stack->FindLayer(handle)->weight, 0.25f);
    EXPECT_TRUE(m_stack->HasAudioEnvironment(EnvironmentRow(1)));
    m_stack->PushAudioEnvironment(handle, EnvironmentRow(2), 1.0f);
    // Another environment on the same handle replaces the layer, so the count stays 2 and the
    // forest's "Trees" reference is exchanged for the clearing's.
    EXPECT_EQ(m_stack->GetCount(), 2u);
    EXPECT_FALSE(m_stack->HasAudioEnvironment(EnvironmentRow(1)));
    EXPECT_EQ(m_audio.groups["Trees"], 1);
    m_stack->RemoveAudioEnvironment(handle);
    EXPECT_EQ(m_stack->GetCount(), 1u);
    // Removal also resets the caller's handle.
    EXPECT_EQ(handle.array, nullptr);
}

TEST_F(AudioEnvironmentStackTest, AmbientMusicLeavesScriptMusicAlone)
{
    m_stack->SetDefaultAudioEnvironment(EnvironmentRow(1));
    m_stack->UpdateAmbientMusic();
    EXPECT_EQ(m_audio.music, RsRef<MusicSet>(RsHandle::FromRow(50)));
    m_stack->SetAmbientMusicEnabled(false);
    EXPECT_FALSE(m_audio.music.IsValid());

    // Disabled, a script's music is not touched; enabled, it is not replaced.
    m_audio.scriptMusic = true;
    // Written straight into the fake, past SetAmbientMusic, so musicAmbient stays false as it
    // would for music the stack did not start.
    m_audio.music = RsRef<MusicSet>(RsHandle::FromRow(60));
    m_stack->UpdateAmbientMusic();
    EXPECT_EQ(m_audio.music, RsRef<MusicSet>(RsHandle::FromRow(60)));
    m_stack->SetAmbientMusicEnabled(true);
    EXPECT_EQ(m_audio.music, RsRef<MusicSet>(RsHandle::FromRow(60)));
}
} // namespace
