/*
 * Runs the audio code on the in-memory sound kit and checks the results in the kit's call log, in
 * its live events and groups, and in the audio state. Apart from the seed comparison, a test
 * starts audio with one or two recipes, moves time with Run or the clock, and then compares. Timed
 * work is done in sub-ticks of 1/30 s, so the frame counts are chosen to fall clearly before or
 * after a limit. Files and switches that start-up depends on have to be set before StartAudio.
 */
#include "audio/AudioState.h"
#include "core/Random.h"
#include "platform/sound/SoundKit.h"
#include "tests/audio/AudioFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace
{
using AudioFixture::Scope;
using AudioFixture::Standard;

// As long as one sub-tick. Counted from a countdown of 0, sub-ticks fall on the first, third and
// fifth frame, each covering 1/15 s.
constexpr float kFrame = 1.0f / 30.0f;

AudioSettings Enabled()
{
    AudioSettings settings;
    settings.soundMemoryMB = 1;
    return settings;
}

using AudioStartupTest = Scope;

// The fuzz seeds of the kit's readers are the fixture's own output.
TEST(AudioFixtureTest, TheReaderSeedsAreWhatTheFixtureWrites)
{
    // The whole file is compared, so any change to Standard() or ProjectText needs the stored seed
    // written again. A file that cannot be opened reads as empty text and fails the comparison
    // too.
    std::ifstream in(std::string(QUILL_SOURCE_DIR) + "/tests/platform/corpus/sound_formats/standard.fev");
    std::stringstream seed;
    seed << in.rdbuf();
    EXPECT_EQ(seed.str(), AudioFixture::ProjectText(Standard()));
    std::ifstream bankIn(std::string(QUILL_SOURCE_DIR) + "/tests/platform/corpus/sound_formats/voice.bank");
    std::stringstream bank;
    bank << bankIn.rdbuf();
    EXPECT_EQ(bank.str(), AudioFixture::VoiceBankText("Voice", {2000, 2000, 2000, 2000}));
}

TEST_F(AudioStartupTest, SoundDisabledKeepsEveryCallAwayFromTheKit)
{
    AudioSettings settings = Enabled();
    settings.enabled = 0;
    StartAudio(settings, {&Standard()});
    EXPECT_FALSE(Audio::IsUp());
    const SoundCue chirp(Name::Intern("Chirp"));
    EXPECT_TRUE(Audio::PlaySound(chirp, -1, false, nullptr).IsNone());
    EXPECT_TRUE(Audio::PlaySound3D(chirp, -1, vec3{1, 2, 3}, true, nullptr).IsNone());
    EXPECT_FALSE(Audio::LoadGroup(Name::Intern("Birds")));
    Audio::SetCategoryVolume(Name::Intern("music"), 0.5f);
    Audio::WaitForGroupLoaded(Name::Intern("Birds"));
    Audio::AddCategoryHighpass(Name::Intern("FX"));
    Run(kFrame, 5);
    Audio::StopAllSounds();
    // One check covers everything above, including the project load in StartAudio and the five
    // updates.
    EXPECT_TRUE(SoundKit::GetCallLog().empty());
}

TEST_F(AudioStartupTest, ZeroDriversSelectTheNoSoundOutputAndStillComeUp)
{
    // The output is chosen while audio starts, so the switch has to be set before that.
    SoundKit::GetSwitches().drivers = 0;
    StartAudio(Enabled(), {&Standard()});
    EXPECT_TRUE(Audio::IsUp());
    EXPECT_EQ(CallsContaining("System::setOutput 2").size(), 1u);
    EXPECT_EQ(CallsContaining("EventSystem::init").size(), 1u);
}

TEST_F(AudioStartupTest, TheSilentOutputSettingForcesNoSoundInStereoAlthoughDriversExist)
{
    AudioSettings settings = Enabled();
    settings.silentOutput = 1;
    StartAudio(settings, {&Standard()});
    EXPECT_TRUE(Audio::IsUp());
    // The driver count is left alone in this test, so the no-sound output can only come from the
    // setting.
    EXPECT_EQ(CallsContaining("System::setOutput 2").size(), 1u);
    EXPECT_EQ(CallsContaining("System::setSpeakerMode 2").size(), 1u);
    EXPECT_TRUE(CallsContaining("System::setSoftwareFormat").empty()) << "the driver's format is never asked for";
}

// The application's start-up steps start the bleep cue silently; the first sub-tick stops it
// again unless a bleep region is active with bleeping on.
TEST_F(AudioStartupTest, TheBleepCueStartsSilentlyAndTheFirstSubTickStopsItUnlessBleeping)
{
    // Both cases run in one test, so each pass ends with its own TearDown; otherwise the second
    // pass would start with the first one's audio and call log.
    for (const bool bleeping : {false, true})
    {
        SCOPED_TRACE(bleeping);
        AudioSettings settings = Enabled();
        settings.bleepCue = Name::Intern("Chirp");
        StartAudio(settings, {&Standard()});
        AppSettings app;
        app.soundProjects.Add(String("P"));
        Audio::ApplyStartupSettings(app);
        const std::vector<SoundKit::LiveEvent> live = SoundKit::EventSystem::GetLive()->GetLiveEvents();
        ASSERT_EQ(live.size(), 1u);
        EXPECT_EQ(live[0].name, "Amb/Birds/Chirp");
        EXPECT_EQ(live[0].gain, 0.0f);
        // Set after the start and before the first update, since the sub-tick in that update
        // decides whether the cue is stopped.
        Audio::State().bleepEnabled = bleeping;
        Audio::State().bleepCount = bleeping ? 1 : 0;
        // 0.05 s is longer than a sub-tick, so this single update is certain to run one.
        Run(kFrame * 1.5f, 1);
        EXPECT_EQ(CallsContaining("Event::stop Amb/Birds/Chirp").size(), bleeping ? 0u : 1u);
        Audio::State().bleepEnabled = false;
        Audio::State().bleepCount = 0;
        TearDown();
    }
}

TEST_F(AudioStartupTest, InitFailingWith56OnceSucceedsOnTheStereoRetry)
{
    SoundKit::GetSwitches().initFailuresWith56 = 1;
    StartAudio(Enabled(), {&Standard()});
    EXPECT_TRUE(Audio::IsUp());
    const std::vector<std::string>& log = SoundKit::GetCallLog();
    std::vector<std::string> sequence;
    // A search limited to position 0 tests the start of the line, so the order of just these two
    // calls is kept and the rest of the log left out.
    for (const std::string& line : log)
        if (line.rfind("EventSystem::init", 0) == 0 || line.rfind("System::setSpeakerMode", 0) == 0)
            sequence.push_back(line);
    ASSERT_EQ(sequence.size(), 4u); // the driver's mode, init (56), stereo, init
    EXPECT_EQ(sequence[1].rfind("EventSystem::init", 0), 0u);
    EXPECT_EQ(sequence[2], "System::setSpeakerMode 2");
    EXPECT_EQ(sequence[3].rfind("EventSystem::init", 0), 0u);
}

TEST_F(AudioStartupTest, InitFailingTwiceLeavesAudioDownAndReleasesTheKit)
{
    // One failure for the first try and one for the stereo retry, after which start-up gives up.
    SoundKit::GetSwitches().initFailuresWith56 = 2;
    StartAudio(Enabled(), {&Standard()});
    EXPECT_FALSE(Audio::IsUp());
    EXPECT_EQ(CallsContaining("EventSystem::release").size(), 1u);
    EXPECT_EQ(SoundKit::EventSystem::GetLive(), nullptr);
}

TEST_F(AudioStartupTest, TwoProjectsMergeTheirReportsAndTheLastOneWins)
{
    // Q repeats the names "Amb", "Click" and "Cave" but lists "Amb" second. Its group index is
    // therefore 1 where the first project has 0, and an entry mixed from both projects would show.
    AudioFixture::ProjectRecipe second = {"Q",
                                        {"Other", "Amb"},
                                        {{"Amb", "Click", "length 300", [](SoundProperties&) {}}},
                                        {"Cave"},
                                        "category Master 1.0\n"};
    StartAudio(Enabled(), {&Standard(), &second});
    const SoundProperties* click = Audio::FindCueEntry(SoundCue(Name::Intern("Click")));
    ASSERT_NE(click, nullptr);
    EXPECT_EQ(click->projectIndex, 1);
    EXPECT_EQ(click->MinRetriggerTime, 0.0f); // the second report's rules
    const SoundProperties* chirp = Audio::FindCueEntry(SoundCue(Name::Intern("Chirp")));
    ASSERT_NE(chirp, nullptr);
    EXPECT_EQ(chirp->projectIndex, 0);
    // StartAudio numbers the reverbs on from project to project: the first "Cave" is 0 and the one
    // of Q is 1, so 1 shows that the later entry replaced the earlier.
    EXPECT_EQ(Audio::FindReverbPreset(Name::Intern("Cave")), 1);
    // "Amb" now names the second project's group: loading it loads Q's group.
    EXPECT_TRUE(Audio::LoadGroup(Name::Intern("Amb")));
    EXPECT_EQ(CallsContaining("EventGroup::load Amb").size(), 1u);
    // The standard project has seven cues and Q's only cue shares a name with one of them.
    EXPECT_EQ(Audio::GetCueCount() >= 7u, true);
}

TEST_F(AudioStartupTest, AProjectThatFailsToLoadMergesNothingAndPlaysNothing)
{
    AudioFixture::ProjectRecipe broken = {"Broken", {"G"}, {{"G", "Lost", "length 0", nullptr}}, {}, ""};
    StartAudio(Enabled(), {&broken});
    // The report does list "Lost", so finding no entry shows that a report is merged only after
    // its project has loaded.
    EXPECT_EQ(Audio::FindCueEntry(SoundCue(Name::Intern("Lost"))), nullptr);
    EXPECT_TRUE(Audio::PlaySound(SoundCue(Name::Intern("Lost")), -1, false, nullptr).IsNone());
}

TEST_F(AudioStartupTest, GroupsUnloadFiveSecondsAfterTheLastReferenceUnlessTakenBack)
{
    StartAudio(Enabled(), {&Standard()});
    const Name birds = Name::Intern("Birds");
    SoundKit::EventSystem* kit = SoundKit::EventSystem::GetLive();
    // Loaded twice, so two references have to be given back before the delay begins.
    ASSERT_TRUE(Audio::LoadGroup(birds));
    ASSERT_TRUE(Audio::LoadGroup(birds));
    EXPECT_TRUE(kit->IsGroupLoaded("Amb/Birds"));
    Audio::UnloadGroup(birds);
    // 200 frames are about 6.7 s, longer than the delay, and the remaining reference still holds
    // the group.
    Run(kFrame, 200);
    EXPECT_TRUE(kit->IsGroupLoaded("Amb/Birds"));
    Audio::UnloadGroup(birds);
    Run(1.0f, 4); // 4 s: still within the delay
    EXPECT_TRUE(kit->IsGroupLoaded("Amb/Birds"));
    ASSERT_TRUE(Audio::LoadGroup(birds)); // taken back: not reloaded
    // This makes 7 s since the last unload. Had the delay gone on running, the group would be gone
    // by now.
    Run(1.0f, 3);
    EXPECT_TRUE(kit->IsGroupLoaded("Amb/Birds"));
    // A count of 1 tells a cancelled unload from one that was carried out and followed by a new
    // load.
    EXPECT_EQ(kit->GetGroupLoadCount("Amb/Birds"), 1);
    Audio::UnloadGroup(birds);
    // The delay starts afresh with this unload: 4 s are too short and 6 s are enough.
    Run(1.0f, 4);
    EXPECT_TRUE(kit->IsGroupLoaded("Amb/Birds"));
    Run(1.0f, 2);
    EXPECT_FALSE(kit->IsGroupLoaded("Amb/Birds"));
    EXPECT_FALSE(Audio::IsGroupUnloadPending(birds));
}

TEST_F(AudioStartupTest, ARefusedUnloadStaysPendingAndTheImmediateReleaseFallsBackToIt)
{
    StartAudio(Enabled(), {&Standard()});
    const Name birds = Name::Intern("Birds");
    SoundKit::EventSystem* kit = SoundKit::EventSystem::GetLive();
    ASSERT_TRUE(Audio::LoadGroup(birds));
    SoundKit::GetSwitches().refuseFreeEventData = true;
    // The kit refuses to free the data, so the immediate release turns into a pending unload
    // instead of losing the request.
    Audio::ReleaseGroupNow(birds);
    EXPECT_TRUE(Audio::IsGroupUnloadPending(birds));
    Run(kFrame, 3);
    EXPECT_TRUE(kit->IsGroupLoaded("Amb/Birds"));
    SoundKit::GetSwitches().refuseFreeEventData = false;
    // A single frame is enough once the kit agrees, so the retry does not wait for another five
    // seconds.
    Run(kFrame, 1);
    EXPECT_FALSE(kit->IsGroupLoaded("Amb/Birds"));

    ASSERT_TRUE(Audio::LoadGroup(birds));
    Audio::ReleaseGroupNow(birds); // accepted: freed at once
    EXPECT_FALSE(kit->IsGroupLoaded("Amb/Birds"));
    EXPECT_FALSE(Audio::IsGroupUnloadPending(birds));
}

using AudioPlaybackTest = Scope;

TEST_F(AudioPlaybackTest, AFourthVoiceLineIsRefused)
{
    // The bank's path is the media path with this name added, and the file hook cuts it back to
    // this key.
    AudioFixture::Scope::s_files["Voice.bank"] = AudioFixture::VoiceBankText("Voice", {2000, 2000, 2000, 2000});
    StartAudio(Enabled(), {&Standard()});
    Array<Audio::VoiceLineEntry> lines;
    for (u16 i = 0; i < 4; ++i)
        lines.Add(Audio::VoiceLineEntry{i, 0, 0, 0x4000}); // 2.0 s
    Array<String> banks;
    banks.Add(String(Audio::State().mediaPath.CStr()));
    banks[0].Append("Voice.bank");
    Audio::SetVoiceData(lines, banks, Array<u16>());
    const SoundCue line(Name::Intern("Line"));
    std::vector<SoundHandle> playing;
    // The lines differ, so each play needs a stream of its own. The first three are accepted and
    // the fourth is refused.
    for (s32 i = 0; i < 4; ++i)
    {
        const LineCode code(i);
        playing.push_back(Audio::PlaySound(line, -1, false, &code));
    }
    EXPECT_FALSE(playing[0].IsNone());
    EXPECT_FALSE(playing[2].IsNone());
    EXPECT_TRUE(playing[3].IsNone());
    EXPECT_EQ(Audio::GetActiveVoiceStreams(), 3);
    Run(kFrame, 3); // the programmer sounds are handed their lines
    // Together with the three frames before, this is about 2.4 s, past the 2 s of the lines.
    Run(kFrame, 70); // the lines end: their streams are released
    EXPECT_EQ(Audio::GetActiveVoiceStreams(), 0);
    // The line that was refused plays now, so the refusal came from the streams in use and not
    // from the line.
    const LineCode code(3);
    EXPECT_FALSE(Audio::PlaySound(line, -1, false, &code).IsNone());
}

TEST_F(AudioPlaybackTest, MinimumRetriggerTimeRefusesUntilItHasPassed)
{
    StartAudio(Enabled(), {&Standard()});
    const SoundCue click(Name::Intern("Click"));
    EXPECT_FALSE(Audio::PlaySound(click, -1, false, nullptr).IsNone());
    // Well within the cue's retrigger time of 0.5 s, so the second play is refused.
    Run(kFrame, 6); // 0.2 s
    EXPECT_TRUE(Audio::PlaySound(click, -1, false, nullptr).IsNone());
    // Only 0.4 s have passed since the refused play. That the cue starts again shows that a
    // refusal does not restart the time.
    Run(kFrame, 12); // 0.6 s
    EXPECT_FALSE(Audio::PlaySound(click, -1, false, nullptr).IsNone());
}

TEST_F(AudioPlaybackTest, ALooping3DCueOutOfReachWaitsThenStartsAndStops)
{
    StartAudio(Enabled(), {&Standard()});
    SoundKit::EventSystem* kit = SoundKit::EventSystem::GetLive();
    const vec3 far{100.0f, 0.0f, 0.0f};
    const SoundHandle hum = Audio::PlaySound3D(SoundCue(Name::Intern("Hum")), -1, far, true, nullptr);
    ASSERT_FALSE(hum.IsNone());
    ASSERT_NE(hum.Resolve(), nullptr);
    // The handle is valid although there is no kit event: the looping instance exists and waits
    // for the listener to come within the cutoff radius.
    EXPECT_EQ(hum.Resolve()->event, nullptr);
    EXPECT_TRUE(kit->GetLiveEvents().empty());
    Run(kFrame, 40);
    EXPECT_TRUE(kit->GetLiveEvents().empty());

    // The listener is now 5 units from the sound, inside its cutoff radius of 10.
    Audio::SetListener(vec3{95.0f, 0, 0}, vec3{}, vec3{0, 0, 1}, vec3{0, 1, 0}, vec3{-1, 0, 0});
    Run(kFrame, 36); // within about 1.15 s
    ASSERT_EQ(kit->GetLiveEvents().size(), 1u);
    EXPECT_FLOAT_EQ(kit->GetLiveEvents()[0].position.x, 100.0f);

    Audio::SetListener(vec3{0, 0, 0}, vec3{}, vec3{0, 0, 1}, vec3{0, 1, 0}, vec3{-1, 0, 0});
    // At 100 units the sound is out of reach again, and 40 frames leave about 1.3 s for the
    // distance check to notice.
    Run(kFrame, 40);
    EXPECT_TRUE(kit->GetLiveEvents().empty());
    EXPECT_NE(hum.Resolve(), nullptr); // still waiting to come back
}

// A lock-step match checksums the gameplay generator once per tick, and audio runs on the frame
// clock: the sound timers must not draw from it.
TEST_F(AudioPlaybackTest, SoundTimersLeaveTheGameplayGeneratorAlone)
{
    StartAudio(Enabled(), {&Standard()});
    const RandomGenerator& gameplay = GetGeneralRandomGenerator();
    // Index and word are both kept, so a change that brings one of them back to its old value
    // would still be seen.
    const u32 index = gameplay.GetIndex();
    const u32 word = gameplay.PeekWord();
    const SoundHandle hum =
        Audio::PlaySound3D(SoundCue(Name::Intern("Hum")), -1, vec3{100.0f, 0.0f, 0.0f}, true, nullptr);
    ASSERT_FALSE(hum.IsNone());
    Run(kFrame, 120); // about four seconds: the looping cue's timer runs out several times
    EXPECT_EQ(gameplay.GetIndex(), index);
    EXPECT_EQ(gameplay.PeekWord(), word);
}

// A 2D looping sound whose event is lost (stolen, or stopped by the kit) starts again at the next
// sub-tick, however long it had played: its check timer runs down while it plays.
TEST_F(AudioPlaybackTest, ALooping2DSoundLostAfterALongPlayStartsAgainAtOnce)
{
    StartAudio(Enabled(), {&Standard()});
    SoundKit::EventSystem* kit = SoundKit::EventSystem::GetLive();
    const SoundHandle loop = Audio::PlaySound(SoundCue(Name::Intern("DuckA")), -1, true, nullptr);
    ASSERT_NE(loop.Resolve(), nullptr);
    Run(kFrame, 40 * 30); // 40 s
    ASSERT_NE(loop.Resolve()->event, nullptr);
    (void)loop.Resolve()->event->stop(true); // the kit lets the event go; the instance still loops
    // Sub-ticks come at least every other frame here, so three frames contain one.
    Run(kFrame, 3);
    ASSERT_NE(loop.Resolve(), nullptr);
    EXPECT_NE(loop.Resolve()->event, nullptr);
    // Exactly one event: the sound was started again once and not doubled.
    EXPECT_EQ(kit->GetLiveEvents().size(), 1u);
}

TEST_F(AudioPlaybackTest, MutedOwnersMuteTheirSoundsNowAndLater)
{
    StartAudio(Enabled(), {&Standard()});
    SoundKit::EventSystem* kit = SoundKit::EventSystem::GetLive();
    const SoundCue song(Name::Intern("Song"));
    // One sound starts before its owner is muted, one after, and a third belongs to another owner.
    // The checks below rely on the live events being listed in that order.
    Audio::PlaySound(song, 1, false, nullptr);
    Audio::SetOwnerMuted(1, true);
    Audio::PlaySound(song, 1, false, nullptr);
    Audio::PlaySound(song, 2, false, nullptr);
    const auto live = kit->GetLiveEvents();
    ASSERT_EQ(live.size(), 3u);
    EXPECT_EQ(live[0].gain, 0.0f);
    EXPECT_EQ(live[1].gain, 0.0f);
    EXPECT_GT(live[2].gain, 0.0f);
    Audio::SetOwnerMuted(1, false);
    // The sound was not stopped by the mute, so unmuting brings back its gain without a new play.
    EXPECT_GT(kit->GetLiveEvents()[0].gain, 0.0f);
}

TEST_F(AudioPlaybackTest, TwoDucksHoldMusicAtTheLowerLevelRampingAt25PerSecond)
{
    StartAudio(Enabled(), {&Standard()});
    SoundKit::EventSystem* kit = SoundKit::EventSystem::GetLive();
    const Name music = Name::Intern("music");
    const SoundHandle a = Audio::PlaySound(SoundCue(Name::Intern("DuckA")), -1, false, nullptr);
    const SoundHandle b = Audio::PlaySound(SoundCue(Name::Intern("DuckB")), -1, false, nullptr);
    Run(0.1f, 1); // one sub-tick of 1/30 + 0.1 s (the countdown starts at 0)
    // 1 - 2.5 * 0.1333 is about 0.667. That is still above both duck levels, so the check sees the
    // ramp itself and not its end.
    EXPECT_NEAR(Audio::GetCategoryDuck(music), 1.0f - 2.5f * (1.0f / 30.0f + 0.1f), 1e-5f);
    Run(kFrame, 30);
    // The way from 1.0 to 0.3 takes 0.28 s, so after another second the lower of the two levels is
    // reached and held.
    EXPECT_FLOAT_EQ(Audio::GetCategoryDuck(music), 0.3f);
    // The duck multiplies the category's own volume: 0.4 * 0.3 = 0.12.
    EXPECT_NEAR(kit->GetCategoryGain("music"), 0.4f * 0.3f, 1e-6f);
    a.Resolve()->Stop(true);
    // Without the deeper duck the level climbs to that of the remaining one and not all the way to
    // 1.
    Run(kFrame, 30);
    EXPECT_FLOAT_EQ(Audio::GetCategoryDuck(music), 0.5f);
    b.Resolve()->Stop(true);
    Run(kFrame, 30);
    EXPECT_FLOAT_EQ(Audio::GetCategoryDuck(music), 1.0f);
}

TEST_F(AudioPlaybackTest, ALongFrameRunsOneSubTick)
{
    StartAudio(Enabled(), {&Standard()});
    AudioState& s = Audio::State();
    // 0.02 - 0.1 leaves the countdown at -0.08, so the step is 0.0333 + 0.08 = 0.1133 s and about
    // 0.387 s of the retrigger time remain.
    s.subTickCountdown = 0.02f;
    const SoundCue click(Name::Intern("Click"));
    Audio::PlaySound(click, -1, false, nullptr); // retrigger 0.5 s
    Run(0.1f, 1);
    // The countdown starts from the full length again; the time by which the frame ran over is in
    // the step and is not carried on.
    EXPECT_FLOAT_EQ(s.subTickCountdown, 0.033333335f);
    const float* left = s.retrigger.Find(click.GetName());
    ASSERT_NE(left, nullptr);
    EXPECT_NEAR(*left, 0.5f - (1.0f / 30.0f + 0.08f), 1e-5f); // one step of the time since the last sub-tick
}

TEST_F(AudioPlaybackTest, StaleHandlesResolveToNothingAndShutdownTwiceIsHarmless)
{
    StartAudio(Enabled(), {&Standard()});
    const SoundHandle chirp = Audio::PlaySound(SoundCue(Name::Intern("Chirp")), -1, false, nullptr);
    ASSERT_NE(chirp.Resolve(), nullptr);
    chirp.Resolve()->Stop(true);
    Run(kFrame, 6); // frames of exactly 1/30 s leave the countdown at 0: a sub-tick every other frame
    EXPECT_EQ(chirp.Resolve(), nullptr);
    const SoundHandle again = Audio::PlaySound(SoundCue(Name::Intern("Chirp")), -1, false, nullptr);
    EXPECT_EQ(chirp.Resolve(), nullptr); // the slot is reused with a new serial
    EXPECT_NE(again.Resolve(), nullptr);
    Audio::Shutdown();
    // Shutdown ends the instances too, so handles held across it resolve to null and do not
    // dangle.
    EXPECT_EQ(again.Resolve(), nullptr);
    Audio::Shutdown();
    EXPECT_FALSE(Audio::IsUp());
}

TEST_F(AudioPlaybackTest, AnUnknownCuePlaysNothing)
{
    StartAudio(Enabled(), {&Standard()});
    EXPECT_TRUE(Audio::PlaySound(SoundCue(Name::Intern("NoSuchCue")), -1, false, nullptr).IsNone());
    EXPECT_TRUE(Audio::PlaySound(SoundCue(), -1, false, nullptr).IsNone());
    // Refused plays must not leave an instance behind, neither for an unknown name nor for a cue
    // without one.
    EXPECT_EQ(Audio::GetInstanceCount(), 0u);
}

TEST_F(AudioPlaybackTest, FlushingVoiceEmptiesTheVoiceDataAndLevelLoadStopsTheMusic)
{
    AudioFixture::Scope::s_files["Voice.bank"] = AudioFixture::VoiceBankText("Voice", {2000});
    StartAudio(Enabled(), {&Standard()});
    Array<Audio::VoiceLineEntry> lines;
    lines.Add(Audio::VoiceLineEntry{0, 0, 0, 0x4000});
    Array<String> banks;
    banks.Add(String(Audio::State().mediaPath.CStr()));
    banks[0].Append("Voice.bank");
    Audio::SetVoiceData(lines, banks, Array<u16>());
    const LineCode code(0);
    EXPECT_FALSE(Audio::PlaySound(SoundCue(Name::Intern("Line")), -1, false, &code).IsNone());
    // Voice is counted at 15360 bytes per second, so 2 s make 30720.
    EXPECT_EQ(Audio::GetVoiceBytesInUse(), 30720u); // 2.0 s of voice
    const u32 flushes = Audio::GetVoiceFlushCount();
    EXPECT_TRUE(Audio::FlushVoice());
    EXPECT_EQ(Audio::GetVoiceFlushCount(), flushes + 1);
    EXPECT_EQ(Audio::GetVoiceBytesInUse(), 0u);
    EXPECT_EQ(Audio::GetActiveVoiceStreams(), 0);
    EXPECT_TRUE(Audio::PlaySound(SoundCue(Name::Intern("Line")), -1, false, &code).IsNone()); // no table left

    Music::SetCurrent(0, false, true); // a level load with no set
    EXPECT_EQ(Music::GetCurrent(), 0u);
    EXPECT_FALSE(Music::IsPlaying());
}

TEST_F(AudioPlaybackTest, TheReverbBlendWeighsLayersFromTheTop)
{
    StartAudio(Enabled(), {&Standard()});
    SoundKit::EventSystem* kit = SoundKit::EventSystem::GetLive();
    Run(kFrame, 2);
    ASSERT_TRUE(kit->HasReverb());
    // Without a layer the blend gives the base values: room -10000 and a decay time of 1.
    EXPECT_EQ(kit->GetLastReverb().room, -10000);
    EXPECT_FLOAT_EQ(kit->GetLastReverb().decayTime, 1.0f);
    const auto cave = Audio::PushReverbLayer(Name::Intern("Cave"));
    ASSERT_NE(cave.array, nullptr);
    Audio::SetReverbLayerWeight(cave, 0.25f);
    Run(kFrame, 2);
    // The layer counts for its weight and the base for the rest: 0.625 + 0.75 = 1.375.
    EXPECT_FLOAT_EQ(kit->GetLastReverb().decayTime, 0.25f * 2.5f + 0.75f * 1.0f);
    Audio::SetReverbOverride(Name::Intern("Cave"));
    Run(kFrame, 2);
    EXPECT_EQ(kit->GetLastReverb().room, -1000); // the override preset's base
    EXPECT_TRUE(Audio::PushReverbLayer(Name::Intern("NoSuchReverb")).array == nullptr);

    // A removed layer no longer counts; its handle is none and a second removal does nothing.
    Audio::ClearReverbOverride();
    // Removal clears the handle it is given. Working on a copy keeps the old value in cave, which
    // is then used as the stale handle.
    auto removed = cave;
    Audio::RemoveReverbLayer(removed);
    EXPECT_EQ(removed.array, nullptr);
    Audio::RemoveReverbLayer(removed);
    Audio::SetReverbLayerWeight(cave, 1.0f); // stale
    Run(kFrame, 2);
    EXPECT_FLOAT_EQ(kit->GetLastReverb().decayTime, 1.0f);
}

// Reads the one high-pass DSP's cutoff and bypass.
struct HighpassReading
{
    float cutoff = -1.0f;
    bool bypass = false;
};
// Unless there is exactly one DSP, the reading keeps a cutoff of -1 and no bypass, values that the
// checks below do not take for a filter at rest.
HighpassReading ReadHighpass()
{
    HighpassReading reading;
    const AudioState& s = Audio::State();
    if (s.highpass.Count() == 1)
    {
        s.highpass[0]->getParameter(0, &reading.cutoff);
        s.highpass[0]->getBypass(&reading.bypass);
    }
    return reading;
}

TEST_F(AudioPlaybackTest, AHighpassEnvelopeRisesHoldsAndFallsBackToBypass)
{
    StartAudio(Enabled(), {&Standard()});
    ASSERT_EQ(Audio::State().highpass.Count(), 0u);
    Audio::AddCategoryHighpass(Name::Intern("FX"));
    Audio::ResetFilters();
    ASSERT_EQ(Audio::State().highpass.Count(), 1u);
    EXPECT_TRUE(ReadHighpass().bypass);
    // 300 Hz/s for 0.2 s of sub-ticks reaches 60 Hz; the attack passes 100 Hz at 1/3 s and stops there.
    Audio::StartFilterEnvelope(Audio::SoundFilter::Highpass, 100.0f, 300.0f, 0.1f, 600.0f);
    EXPECT_FALSE(ReadHighpass().bypass);
    // Three sub-ticks of 1/15 s fall into these six frames, which makes 0.2 s.
    Run(kFrame, 6);
    EXPECT_NEAR(ReadHighpass().cutoff, 60.0f, 0.01f);
    Run(kFrame, 5);
    EXPECT_EQ(ReadHighpass().cutoff, 100.0f);
    EXPECT_EQ(Audio::GetFilterValue(Audio::SoundFilter::Highpass), 100.0f);
    Run(kFrame, 4); // sustained for 0.1 s: nothing applied
    EXPECT_FALSE(Audio::IsFilterIdle(Audio::SoundFilter::Highpass));
    // Each sub-tick takes off 600 / 15 = 40 Hz, so 100 goes to 60, 20 and 0 in the three sub-ticks
    // of these frames.
    Run(kFrame, 6); // released at 600 Hz/s
    EXPECT_TRUE(Audio::IsFilterIdle(Audio::SoundFilter::Highpass));
    EXPECT_EQ(ReadHighpass().cutoff, 0.0f);
    EXPECT_TRUE(ReadHighpass().bypass);

    // The other filters move towards their targets in either direction and back to neutral. Frames as long as a
    // sub-tick run one every other frame (the countdown started at 0), each of two frames' time.
    Audio::StartFilterEnvelope(Audio::SoundFilter::Lowpass, 21000.0f, 30000.0f, 0.0f, 30000.0f);
    // One sub-tick could move the value by 2000 Hz. The target is only 1000 away from the neutral
    // 22000, so the value stops there instead of passing it.
    Run(kFrame, 2);
    EXPECT_EQ(Audio::GetFilterValue(Audio::SoundFilter::Lowpass), 21000.0f);
    Run(kFrame, 4);
    EXPECT_EQ(Audio::GetFilterValue(Audio::SoundFilter::Lowpass), 22000.0f);
    EXPECT_TRUE(Audio::IsFilterIdle(Audio::SoundFilter::Lowpass));
}

} // namespace

namespace
{
using VoiceCacheTest = Scope;

// Lengths in seconds as half-precision floats. 0x4900 has exponent 3 and fraction 0.25, so 8 *
// 1.25 = 10; 0x5380 has exponent 5 and fraction 0.875, so 32 * 1.875 = 60.
constexpr u16 kHalf2s = 0x4000, kHalf10s = 0x4900, kHalf60s = 0x5380;

// One bank of three waves; its lines' lengths in the line table are given apart.
void InstallVoiceLines(const std::vector<Audio::VoiceLineEntry>& entries, const std::vector<u16>& markers)
{
    // Audio has to be up already, since the bank's path is built from its media path.
    Array<Audio::VoiceLineEntry> lines;
    for (const Audio::VoiceLineEntry& entry : entries)
        lines.Add(entry);
    Array<String> banks;
    banks.Add(String(Audio::State().mediaPath.CStr()));
    banks[0].Append("Voice.bank");
    Array<u16> points;
    for (u16 point : markers)
        points.Add(point);
    Audio::SetVoiceData(lines, banks, points);
}

TEST_F(VoiceCacheTest, ALineOpensOnceAndOnlyAnEvenRunOfMarkersInsideTheListBecomesSyncPoints)
{
    Scope::s_files["Voice.bank"] = AudioFixture::VoiceBankText("Voice", {2000, 2000, 2000});
    StartAudio(Enabled(), {&Standard()});
    // Marker words: two points from index 1; three points from 0; two points from index 2,
    // which would run past the three-point list.
    InstallVoiceLines({{0, u16(1 << 4 | 2), 0, kHalf2s}, {1, u16(0 << 4 | 3), 0, kHalf2s}, {2, u16(2 << 4 | 2), 0, kHalf2s}},
                      {40, 100, 250});
    SoundProperties flat;
    for (s32 line = 0; line < 3; ++line)
        ASSERT_TRUE(Audio::OpenVoiceLine(LineCode(line), flat));
    EXPECT_TRUE(Audio::OpenVoiceLine(LineCode(0), flat)); // cached: no second open
    // Three lines were opened by four successful calls, so the repeated one was served from the
    // cache.
    EXPECT_EQ(CallsContaining("System::createSound").size(), 3u);
    EXPECT_EQ(Audio::GetVoiceBytesInUse(), 3u * 30720u);
    EXPECT_FALSE(Audio::OpenVoiceLine(LineCode(3), flat)) << "beyond the table";

    Run(kFrame, 5); // the sounds finish opening and take their points
    struct Case
    {
        s32 line;
        std::vector<unsigned> syncMs;
    };
    const Case cases[] = {{0, {200, 500}}, {1, {}}, {2, {}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        SoundKit::Sound* sub = Audio::GetVoiceSubSound(LineCode(c.line));
        ASSERT_NE(sub, nullptr);
        int count = 0;
        ASSERT_EQ(sub->getNumSyncPoints(&count), SoundKit::kOk);
        std::vector<unsigned> offsets(size_t(count), 0u);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(sub->getSyncPointInfo(i, &offsets[size_t(i)]), SoundKit::kOk);
        EXPECT_EQ(offsets, c.syncMs);
    }
}

TEST_F(VoiceCacheTest, APointTheSoundRefusesIsTriedAgainWithoutAddingTheOthersTwice)
{
    Scope::s_files["Voice.bank"] = AudioFixture::VoiceBankText("Voice", {2000});
    StartAudio(Enabled(), {&Standard()});
    InstallVoiceLines({{0, u16(0 << 4 | 2), 0, kHalf2s}}, {100, 1500}); // 3000 ms: past the 2 s wave
    ASSERT_TRUE(Audio::OpenVoiceLine(LineCode(0), SoundProperties()));
    // Ten frames give the refused point several further tries; any of them that began with the
    // first point again would raise the count.
    Run(kFrame, 10);
    SoundKit::Sound* sub = Audio::GetVoiceSubSound(LineCode(0));
    ASSERT_NE(sub, nullptr);
    int count = 0;
    ASSERT_EQ(sub->getNumSyncPoints(&count), SoundKit::kOk);
    // Only the point at 200 ms lies inside the wave, and it has been added once.
    EXPECT_EQ(count, 1);
}

TEST_F(VoiceCacheTest, ALineIsEvictedOnlyOnceIdleForItsLengthAndASecondAndTheHardLimitRefusesTheRest)
{
    Scope::s_files["Voice.bank"] = AudioFixture::VoiceBankText("Voice", {2000, 2000, 2000});
    AudioSettings settings = Enabled();
    // 1 MB is 1048576 bytes. The 60 s line takes 921600 and fits; the 10 s line would add 153600
    // and bring the sum to 1075200. With no buffer on top, the second line fits only if the first
    // one goes.
    settings.voiceLRUMaxMB = 1;
    settings.voiceLRUBufferMB = 0;
    StartAudio(settings, {&Standard()});
    // The bank's waves are all 2 s long, so the byte counts and idle times checked below follow
    // the lengths in this table and not those of the bank.
    InstallVoiceLines({{0, 0, 0, kHalf60s}, {1, 0, 0, kHalf10s}}, {});
    SoundProperties flat;
    ASSERT_TRUE(Audio::OpenVoiceLine(LineCode(0), flat));
    EXPECT_EQ(Audio::GetVoiceBytesInUse(), 921600u);

    // 60 s + 10 s of voice pass the 1 MB limit; the long line is not idle long enough to go.
    s_nowMs += 61000;
    // The idle time is now exactly 60 s + 1 s, which is not enough: the line may go only after
    // more than that. The refused open leaves the cache as it was.
    EXPECT_FALSE(Audio::OpenVoiceLine(LineCode(1), flat));
    EXPECT_TRUE(CallsContaining("Sound::release").empty());
    EXPECT_EQ(Audio::GetVoiceBytesInUse(), 921600u);

    // A single millisecond more passes the limit. The clock is moved directly, so no audio update
    // runs in between and the eviction happens inside the open call.
    s_nowMs += 1;
    EXPECT_TRUE(Audio::OpenVoiceLine(LineCode(1), flat));
    EXPECT_EQ(CallsContaining("Sound::release").size(), 1u);
    // Only the 10 s line is left: 10 * 15360 bytes.
    EXPECT_EQ(Audio::GetVoiceBytesInUse(), 153600u);
}
} // namespace
