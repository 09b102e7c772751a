/*
 * Speaks single lines through a voice component and checks which line wins by priority, how long
 * it stays active, whose sound is heard and what its talk bubble shows. The tests start lines on
 * fixture-made speakers, advance time in 0.05 s frames and then read three records: the voice's
 * active line, the playing sounds and the bubbles collected in the fixture's game object. The list
 * of active lines is shared by all voices, so replacing a line or destroying a speaker is checked
 * against that list too. A separate test at the end reads voice settings from text.
 */
#include "audio/CoVoice.h"
#include "audio/VoiceSettings.h"
#include "reflection/TextInputDataStream.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "tests/audio/VoiceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{


// Durations become frame counts by dividing by this step: a line of 2.1 s is 42 frames.
constexpr float kVoiceFrame = 0.05f;
const s32 kZeroPair[2] = {0, 0};

// Records each completion and, when asked, speaks a follow-up line from inside the callback.
struct Recorder final : VoiceLineCompletedListener
{
    // Completed line names in the order they were reported. Tests compare the whole vector, so a
    // missing or doubled callback fails as well.
    std::vector<std::string> heard;
    CoVoice* voice = nullptr;
    // Overwritten at each completion, so it tells what the latest callback saw. It stays false
    // while voice is null.
    bool sawNewLine = false;
    void OnVoiceLineCompleted(LineCode line, const SoundCue&, Entity*) override
    {
        heard.push_back(LineCode::GetName(line));
        sawNewLine = voice != nullptr && voice->HasActiveVoiceLine();
    }
};

class CoVoiceTest : public VoiceFixture::VoiceScope
{
public:
    void SetUp() override
    {
        VoiceScope::SetUp();
        // Each row holds the line's name, its bubble text, its speaker and its sound cue. DLG_SIB,
        // DLG_ACTOR and DLG_MIR share one cue and differ in the speaker, which is what the test of
        // bubble names needs.
        AddLines({{"DLG_HELLO", "Hello there", "Villager", "Hello"},
                  {"DLG_SHOUT", "Hey!", "Villager", "Shout"},
                  {"DLG_EPIC", "Long story", "Villager", "Epic"},
                  {"DLG_SIB", "Wait up", "Sibling", "Shout"},
                  {"DLG_ACTOR", "Hi", "Mirrow Actor", "Shout"},
                  {"DLG_MIR", "Me", "Mirrow", "Shout"}});
    }
    // Returns whether the voice took the line. The silent flag reports a voice without audio, not
    // whether anything is heard: a line that plays no sound on a voice with audio still sets it to
    // false.
    bool Say(CoVoice* voice, const char* line, s32 priority, bool* silent = nullptr, bool button = false)
    {
        // Passed by address and gone when this returns, so the offset is good for the duration of
        // the call and no longer.
        const vec2 zero;
        return voice->SayLine(L(line), priority, 0, Name(), kZeroPair, silent, button, &zero);
    }
};

// The false given to AddVoice makes a voice without audio. It accepts the line but has no active
// line afterwards. An unknown name and an empty line code are refused even at cutscene priority.
TEST_F(CoVoiceTest, WithoutAudioALineIsSilentAndOnlyACutsceneLineShowsItsBubble)
{
    CoVoice* voice = AddVoice(MakeSpeaker(), false);
    bool silent = false;
    EXPECT_TRUE(Say(voice, "DLG_HELLO", kSLP_ScriptDefault, &silent));
    EXPECT_TRUE(silent);
    EXPECT_FALSE(voice->HasActiveVoiceLine());
    EXPECT_TRUE(game.bubbles.empty());
    EXPECT_TRUE(Say(voice, "DLG_HELLO", kSLP_Cutscene));
    // Ends the test if the count is wrong, because the next checks index the first bubble.
    ASSERT_EQ(game.bubbles.size(), 1u);
    EXPECT_EQ(game.bubbles[0].text, "Hello there");
    EXPECT_EQ(game.bubbles[0].speaker, "Villager");
    EXPECT_FALSE(Say(voice, "DLG_NOSUCHLINE", kSLP_Cutscene));
    EXPECT_FALSE(voice->SayLine(LineCode(), kSLP_Cutscene, 0, Name(), kZeroPair, nullptr, false, nullptr));
}

TEST_F(CoVoiceTest, PriorityRefusesLowerLinesAndEqualOnesReplaceAfterTellingListeners)
{
    Entity* speaker = MakeSpeaker();
    CoVoice* voice = AddVoice(speaker);
    ASSERT_TRUE(Say(voice, "DLG_HELLO", kSLP_ScriptHigh));
    Recorder recorder;
    recorder.voice = voice;
    voice->AddLineCompletedListener(L("DLG_SHOUT"), &recorder); // another line: not added
    voice->AddLineCompletedListener(L("DLG_HELLO"), &recorder);
    // A refused line must leave the running one untouched, listener included; the listener hears
    // of DLG_HELLO later, when the equal priority replaces it.
    EXPECT_FALSE(Say(voice, "DLG_SHOUT", kSLP_ScriptDefault));
    EXPECT_EQ(voice->GetActiveLine()->line, L("DLG_HELLO"));
    EXPECT_TRUE(Say(voice, "DLG_SHOUT", kSLP_ScriptHigh));
    ASSERT_EQ(recorder.heard, (std::vector<std::string>{"DLG_HELLO"}));
    EXPECT_FALSE(recorder.sawNewLine) << "the replaced line ends before the new one starts";
    EXPECT_EQ(voice->GetActiveLine()->line, L("DLG_SHOUT"));
    // A replaced line has to leave the shared list; a leftover entry would make this 2.
    EXPECT_EQ(CoVoice::GetActiveLines().Count(), 1u);
}

TEST_F(CoVoiceTest, DuringACutsceneOnlyCutsceneLinesPlay)
{
    CoVoice* voice = AddVoice(MakeSpeaker());
    game.cutscene = true;
    // Even a death line is refused here, though the same voice takes the same line at cutscene
    // priority right after.
    EXPECT_FALSE(Say(voice, "DLG_HELLO", kSLP_Death));
    EXPECT_TRUE(Say(voice, "DLG_HELLO", kSLP_Cutscene));
    EXPECT_TRUE(voice->HasActiveVoiceLine());
}

TEST_F(CoVoiceTest, AnotherCharactersTwoDimensionalLinePlaysNoSoundAndLastsItsLength)
{
    struct Case
    {
        const char* line;
        float lasts; // the cue's length plus 0.1 s, a length past 90 s counting as 0
    };
    // The cue of DLG_HELLO is 2.0 s long, which gives 2.1 s. The cue of DLG_EPIC is past 90 s,
    // counts as 0 and leaves the 0.1 s.
    const Case cases[] = {{"DLG_HELLO", 2.1f}, {"DLG_EPIC", 0.1f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        CoVoice* voice = AddVoice(MakeSpeaker());
        // Starts as true so that the check below proves SayLine wrote false.
        bool silent = true;
        ASSERT_TRUE(Say(voice, c.line, kSLP_ScriptDefault, &silent));
        EXPECT_FALSE(silent);
        EXPECT_TRUE(Playing().empty());
        EXPECT_NEAR(voice->GetActiveVoiceLineRemainingTime(), c.lasts, 1e-5f);
        // Rounded, because a float quotient just under 42 would be cut to 41. For 2.1 s the line
        // must still be active after 41 frames and be over after 43.
        const int frames = int(std::lround(c.lasts / kVoiceFrame));
        Run(kVoiceFrame, frames - 1);
        EXPECT_TRUE(voice->HasActiveVoiceLine());
        Run(kVoiceFrame, 2);
        EXPECT_FALSE(voice->HasActiveVoiceLine());
    }
}

TEST_F(CoVoiceTest, TheLocalPlayersLineIsHeardUntilItsSoundEnds)
{
    Entity* player = MakeSpeaker("Player");
    // This is what makes the voice's lines audible; the speakers of the test above are not the
    // local player and play no sound.
    game.localPlayer = player;
    CoVoice* voice = AddVoice(player);
    ASSERT_TRUE(Say(voice, "DLG_SHOUT", kSLP_ScriptDefault));
    Run(kVoiceFrame, 1);
    EXPECT_EQ(Playing(), (std::vector<std::string>{"Shout"}));
    Run(kVoiceFrame, 30);
    EXPECT_FALSE(voice->HasActiveVoiceLine());
    EXPECT_TRUE(Playing().empty());

    // Stopping with the sound cut ends it at once; without, the sound runs out on its own.
    ASSERT_TRUE(Say(voice, "DLG_HELLO", kSLP_ScriptDefault));
    voice->StopSpeaking(false);
    EXPECT_FALSE(voice->HasActiveVoiceLine());
    Run(kVoiceFrame, 2);
    EXPECT_EQ(Playing(), (std::vector<std::string>{"Hello"}));
    ASSERT_TRUE(Say(voice, "DLG_SHOUT", kSLP_ScriptDefault));
    voice->StopSpeaking(true);
    Run(kVoiceFrame, 2);
    // Counts one cue instead of expecting silence: the Hello sound left running above is about 2 s
    // long and can still be playing.
    EXPECT_EQ(CountPlaying("Shout"), 0);
}

TEST_F(CoVoiceTest, AnImportantLineWithoutSoundTakesTheSoundOfAQuieterLine)
{
    Entity* player = MakeSpeaker("Player");
    game.localPlayer = player;
    struct Case
    {
        s32 playing; // the player's line, which has a sound
        s32 important; // a villager's line, which gets none
        bool stopped;
    };
    // A high damage line cuts the sound of a low damage line but not of a low script line, and a
    // high script line cuts a default one but not its equal.
    const Case cases[] = {{kSLP_DamageLow, kSLP_DamageHigh, true},
                          {kSLP_ScriptLow, kSLP_DamageHigh, false},
                          {kSLP_ScriptDefault, kSLP_ScriptHigh, true},
                          {kSLP_ScriptHigh, kSLP_ScriptHigh, false}};
    CoVoice* playerVoice = AddVoice(player);
    CoVoice* villager = AddVoice(MakeSpeaker());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.important * 10 + c.playing);
        // Without this the line of the previous case could refuse the next one by priority, and
        // its sound would be counted again. The two frames let the stopped sounds go.
        playerVoice->StopSpeaking(true);
        villager->StopSpeaking(true);
        Run(kVoiceFrame, 2);
        ASSERT_TRUE(Say(playerVoice, "DLG_HELLO", c.playing));
        ASSERT_TRUE(Say(villager, "DLG_SHOUT", c.important));
        Run(kVoiceFrame, 2);
        EXPECT_EQ(CountPlaying("Hello"), c.stopped ? 0 : 1);
        EXPECT_TRUE(playerVoice->HasActiveVoiceLine()) << "the quieter line itself stays";
    }
}

TEST_F(CoVoiceTest, BubblesNameTheSiblingsAfterThePlayer)
{
    CoVoice* voice = AddVoice(MakeSpeaker());
    struct Case
    {
        const char* line;
        bool mirrow;
        const char* shown;
    };
    // "Sibling" is shown as the one the player is not, "Mirrow Actor" as Mirrow for both players,
    // and plain "Mirrow" as the player's own character, so Dastro when the flag is false.
    const Case cases[] = {{"DLG_SIB", true, "Dastro"},   {"DLG_SIB", false, "Mirrow"}, {"DLG_ACTOR", false, "Mirrow"},
                          {"DLG_ACTOR", true, "Mirrow"}, {"DLG_MIR", false, "Dastro"}, {"DLG_MIR", true, "Mirrow"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.line) + (c.mirrow ? " as Mirrow" : " as Dastro"));
        game.mirrow = c.mirrow;
        game.bubbles.clear();
        voice->ShowTalkBubble(L(c.line), false, kSLP_ScriptDefault, 0, Name(), kZeroPair, SoundCue(), nullptr);
        ASSERT_EQ(game.bubbles.size(), 1u);
        EXPECT_EQ(game.bubbles[0].speaker, c.shown);
    }
}

TEST_F(CoVoiceTest, ButtonBubblesShowWhileAmbientBubblesAreHeldAndInBattles)
{
    CoVoice* voice = AddVoice(MakeSpeaker());
    // A static switch shared by all voices. Together with the battle flag it holds back the first
    // bubble, while the button bubble passes both.
    CoVoice::SetAmbientBubbles(false);
    game.battle = true;
    voice->ShowTalkBubble(L("DLG_HELLO"), false, kSLP_ScriptDefault, 0, Name(), kZeroPair, SoundCue(), nullptr);
    EXPECT_TRUE(game.bubbles.empty());
    EXPECT_TRUE(Playing().empty()) << "no bubble sound in a battle";
    voice->ShowTalkBubble(L("DLG_HELLO"), true, kSLP_ScriptDefault, 0, Name(), kZeroPair, SoundCue(), nullptr);
    ASSERT_EQ(game.bubbles.size(), 1u);
    EXPECT_TRUE(game.bubbles[0].button);
    Run(kVoiceFrame, 1);
    EXPECT_EQ(Playing(), (std::vector<std::string>{"Bubble"}));
    // A bubble cue that resolves replaces the voice's own.
    voice->ShowTalkBubble(L("DLG_HELLO"), true, kSLP_ScriptDefault, 0, Name(), kZeroPair,
                          SoundCue(Name::Intern("ChatBubble")), nullptr);
    Run(kVoiceFrame, 1);
    // Looks for the given cue alone, since the voice's own bubble sound from one frame earlier may
    // not have ended.
    EXPECT_EQ(CountPlaying("ChatBubble"), 1);
}

TEST_F(CoVoiceTest, TheNextBubbleOffsetIsUsedOnceByABubbleWithoutOne)
{
    CoVoice* voice = AddVoice(MakeSpeaker());
    // The stored offset waits while a bubble brings its own. The three bubbles below get x = 5
    // (own), 2 (stored) and 0 (the stored one is used up).
    voice->SetNextBubbleOffset(vec2{2.0f, 3.0f});
    const vec2 own{5.0f, 6.0f};
    voice->ShowTalkBubble(L("DLG_HELLO"), false, kSLP_ScriptDefault, 0, Name(), kZeroPair, SoundCue(), &own);
    voice->ShowTalkBubble(L("DLG_HELLO"), false, kSLP_ScriptDefault, 0, Name(), kZeroPair, SoundCue(), nullptr);
    voice->ShowTalkBubble(L("DLG_HELLO"), false, kSLP_ScriptDefault, 0, Name(), kZeroPair, SoundCue(), nullptr);
    ASSERT_EQ(game.bubbles.size(), 3u);
    EXPECT_EQ(game.bubbles[0].offset.x, 5.0f);
    EXPECT_EQ(game.bubbles[1].offset.x, 2.0f);
    EXPECT_EQ(game.bubbles[1].offset.y, 3.0f);
    EXPECT_EQ(game.bubbles[2].offset.x, 0.0f);
}

TEST_F(CoVoiceTest, StopSpeakingClearsOnlyItsOwnBubble)
{
    CoVoice* first = AddVoice(MakeSpeaker());
    CoVoice* second = AddVoice(MakeSpeaker());
    ASSERT_TRUE(first->SpeakLine(L("DLG_HELLO"), kSLP_ScriptDefault, 0, Name(), kZeroPair, nullptr, SoundCue(), false));
    ASSERT_EQ(game.bubbles.size(), 1u);
    // Clearing is recorded as one more bubble with the text <clear>. The count therefore stays at
    // 1 when the other voice stops and rises to 2 when the speaking voice does.
    second->StopSpeaking(true);
    EXPECT_EQ(game.bubbles.size(), 1u);
    first->StopSpeaking(true);
    ASSERT_EQ(game.bubbles.size(), 2u);
    EXPECT_EQ(game.bubbles[1].text, "<clear>");
    EXPECT_EQ(game.bubbles[1].entity, first->GetOwner());
}

TEST_F(CoVoiceTest, ADetachedVoiceLeavesNoLineBehind)
{
    Entity* speaker = MakeSpeaker();
    CoVoice* voice = AddVoice(speaker);
    ASSERT_TRUE(Say(voice, "DLG_HELLO", kSLP_ScriptDefault));
    // Declared in the test body so that it outlives the flushes below; a completion reported while
    // the voice is torn down still finds its listener.
    Recorder recorder;
    voice->AddLineCompletedListener(L("DLG_HELLO"), &recorder);
    speaker->Destroy();
    // The fixture's lists must drop the speaker and its voice before the flushes carry out the
    // pending destruction, or they would keep dangling pointers.
    entities.erase(std::find(entities.begin(), entities.end(), speaker));
    voices.clear();
    Component::FlushPendingDestroys();
    world->FlushPendingDestroys();
    EXPECT_EQ(CoVoice::GetActiveLines().Count(), 0u);
}
} // namespace

namespace
{
TEST(VoiceSettingsTest, ReadingSettingsReplacesTheProcessWideValues)
{
    VoiceSettings::RegisterResourceType();
    const std::string text = R"(VoiceSettings { DialogSetIntervals = { "DT_Hurt" = 20; }; WinPercent = 0.25; })";
    TextInputDataStream in(text.c_str(), int(text.size()));
    RTTIObject* read = nullptr;
    ASSERT_TRUE(RTTIObject::CreateFromStream(in, read, VoiceSettings::StaticType()));
    // The values are read after the object is gone, which shows that reading stored them outside
    // it.
    delete read;
    ASSERT_NE(VoiceSettings::GetIntervals().Find(Name::Intern("DT_Hurt")), nullptr);
    EXPECT_EQ(*VoiceSettings::GetIntervals().Find(Name::Intern("DT_Hurt")), 20.0f);
    EXPECT_EQ(VoiceSettings::GetValues().winPercent, 0.25f);
    // Not mentioned in the text, so it reads 10 even after other values were replaced.
    EXPECT_EQ(VoiceSettings::GetValues().seeEventMsgInterval, 10.0f);
    // The intervals outlive this test. A 20 s limit left on DT_Hurt could refuse that type in
    // tests that play it.
    VoiceSettings::GetIntervals().Clear();
}
} // namespace
