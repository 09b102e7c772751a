/*
 * Drives the music and dialog cutscene commands by hand: fill in the fields, set the skipped and
 * started flags, call Start, then destroy the command, which stands for its end. The music cases
 * share global state, the current set, so it is cleared before each case and again in TearDown.
 * Music sets live in a static map that the MusicSet resolver searches by row. Dialog requests end
 * in a recording component on an entity, and a text round trip shows that command fields survive
 * writing and reading.
 */
#include "audio/AudioState.h"
#include "audio/CoVoice.h"
#include "cutscene/CutsceneRegistration.h"
#include "cutscene/commands/CcPlaySound.h"
#include "reflection/DataStream.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "sim/Entity.h"
#include "tests/audio/AudioFixture.h"
#include "tests/cutscene/CutsceneWorldFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

// A voice that records the sets it was asked to play.
class CoSetRecordingVoice final : public CoVoiceBase
{
    QUILL_RTTI(CoSetRecordingVoice)
public:
    bool SayLine(LineCode, s32, s32, const Name&, const s32*, bool*, bool, const vec2*) override { return true; }
    void StopSpeaking(bool) override {}
    bool PlayDialogType(const Name&) override { return false; }
    bool PlayDialogSet(RsRef<DialogSets> resource, const Name& set) override
    {
        // The name is copied into a std::string, so the record compares by content.
        played.push_back({resource.GetRow(), set.Text()});
        return true;
    }
    std::vector<std::pair<u32, std::string>> played;
};
QUILL_RTTI_DEFINE(CoSetRecordingVoice, CoVoiceBase, MemoryTag::Object, RTTICreate<CoSetRecordingVoice>, nullptr,
                  nullptr)

namespace
{
void NoMusicRules(SoundProperties&)
{
}

// Writes the command as text and creates a new object from it through RTTI. The caller owns the
// result. The pointer starts as null and a failed read is only an EXPECT, so callers must check
// the result before using it.
template <class C>
std::unique_ptr<C> RoundTrip(const C& command)
{
    TextOutputDataStream out;
    DataStream::WriteObject(out, command);
    const std::string text = out.Finish().CStr();
    TextInputDataStream in(text.c_str(), int(text.size()));
    RTTIObject* read = nullptr;
    EXPECT_TRUE(RTTIObject::CreateFromStream(in, read, C::StaticType())) << text;
    return std::unique_ptr<C>(static_cast<C*>(read));
}

// Two music sets: "A" (row 1) with the states Normal and Fight, "B" (row 2) with Normal.
class CcPlayMusicTest : public AudioFixture::Scope
{
public:
    // Static so that the resolver, a lambda without captures, can reach it. The map owns the sets
    // through raw pointers, and TearDown deletes them.
    static inline std::map<u32, MusicSet*> s_sets;

    void SetUp() override
    {
        Cutscene_RegisterTypes();
        // The count check comes first because operator[] alone would insert a null entry for an
        // unknown row.
        MusicSet::SetResolver([](RsRef<MusicSet> set) -> MusicSet*
                              { return s_sets.count(set.GetRow()) ? s_sets[set.GetRow()] : nullptr; });
        // Static because StartAudio receives its address, which then stays valid after SetUp
        // returns.
        static const AudioFixture::ProjectRecipe recipe = {
            "M",
            {"Music"},
            {{"Music", "SongA", "length 3000 loop category music", &NoMusicRules},
             {"Music", "DrumsA", "length 3000 loop category music", &NoMusicRules},
             {"Music", "SongB", "length 3000 loop category music", &NoMusicRules}},
            {},
            "category Master 1.0\ncategory music 1.0\n"};
        AudioSettings settings;
        settings.soundMemoryMB = 1;
        StartAudio(settings, {&recipe});
        s_sets[1] = MakeSet({{"Normal", "SongA"}, {"Fight", "DrumsA"}});
        s_sets[2] = MakeSet({{"Normal", "SongB"}});
    }
    void TearDown() override
    {
        // The order matters: the current set is cleared while its data still exists, then audio
        // shuts down, then the resolver goes, and only then are the sets deleted. Deleting them
        // earlier would let a lookup return a freed set.
        Music::SetCurrent(0, false, true);
        Scope::TearDown();
        MusicSet::SetResolver(nullptr);
        for (auto& entry : s_sets)
            delete entry.second;
        s_sets.clear();
    }
    // Builds a set from pairs of state name and cue name. The caller takes ownership.
    static MusicSet* MakeSet(std::initializer_list<std::pair<const char*, const char*>> states)
    {
        auto* set = new MusicSet();
        for (const auto& state : states)
        {
            MusicState music;
            music.MusicCue = SoundCue(Name::Intern(state.second));
            music.TransitionRule = kMTR_Anytime;
            set->MusicStates.Set(Name::Intern(state.first), music);
        }
        return set;
    }
    static RsRef<MusicSet> Set(u32 row) { return RsRef<MusicSet>(RsHandle::FromRow(row)); }
};

TEST_F(CcPlayMusicTest, StartRestartsTheSetAndTheEndStopsOnlyASetThatIsStillCurrent)
{
    struct Case
    {
        const char* what;
        u32 playing;       // the set current before the command starts (0: none)
        const char* state; // MusicState
        bool skippable, skipped;
        u32 setAfterStart; // the current set once started
        const char* requested;
        u32 switchedTo; // a set another command makes current before the end (0: none)
        bool stopAtEnd;
        u32 setAfterEnd;
    };
    // Example, "Skippable alone stops it too": set 2 plays, Start makes set 1 current, and
    // deleting the command leaves no set, although stopAtEnd is false. The skipped case starts
    // from the same set 2 but keeps it through both steps, even with stopAtEnd true.
    const Case cases[] = {
        {"the current set restarts from Normal", 1, "", false, false, 1, "Normal", 0, false, 1},
        {"MusicState replaces the Normal request", 2, "Fight", false, false, 1, "Fight", 0, false, 1},
        {"a state the set lacks leaves Normal", 0, "Storm", false, false, 1, "Normal", 0, false, 1},
        {"Skippable in a skipped cutscene leaves the music", 2, "", true, true, 2, "", 0, true, 2},
        {"not skippable switches even while skipping", 2, "", false, true, 1, "Normal", 0, false, 1},
        {"StopAtEnd stops the set that is still current", 2, "", false, false, 1, "Normal", 0, true, 0},
        {"Skippable alone stops it too", 2, "", true, false, 1, "Normal", 0, false, 0},
        {"StopAtEnd leaves another set that became current", 0, "", false, false, 1, "Normal", 2, true, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Removes what the previous case left behind; the first one, for instance, ends with set 1
        // still current.
        Music::SetCurrent(0, false, true);
        if (c.playing)
        {
            Music::SetCurrent(Set(c.playing), false, true);
            Run(0.05f, 3); // the Normal state is playing now
            // Without a state in effect here, the later check for an empty current state would
            // pass even if Start restarted nothing.
            ASSERT_FALSE(Music::GetCurrentState().IsEmpty());
        }
        auto* command = new CcPlayMusic();
        command->MusicSet = Set(1);
        command->MusicState = Name::Intern(c.state);
        command->Skippable = c.skippable;
        command->StopAtEnd = c.stopAtEnd;
        command->SetSkipped(c.skipped);
        command->SetStarted(true);
        command->Start();
        EXPECT_EQ(Music::GetCurrentSet().GetRow(), c.setAfterStart == 0 ? RsRef<MusicSet>().GetRow() : c.setAfterStart);
        if (c.requested[0])
        {
            // No frame has run since Start, so the new state is still only a request and the
            // current one is empty.
            EXPECT_TRUE(Music::GetCurrentState().IsEmpty()) << "the set starts over";
            EXPECT_STREQ(Music::GetRequestedState().Text(), c.requested);
        }
        if (c.switchedTo)
            Music::SetCurrent(Set(c.switchedTo), false, true);
        // Deleting the command is what ends it. Whether music stops is decided against the set
        // current at this moment: in the last case set 2 has replaced set 1, so it stays.
        delete command;
        // GetCurrent gives the reference's whole word, not its row, so the expected row is
        // converted through Set first.
        EXPECT_EQ(Music::GetCurrent(), c.setAfterEnd == 0 ? 0u : Set(c.setAfterEnd).GetWord());
    }
}

TEST_F(CcPlayMusicTest, BothCommandsRoundTripThroughText)
{
    CcPlayMusic music;
    music.MusicState = Name::Intern("Fight");
    music.Skippable = true;
    music.StopAtEnd = true;
    music.StartTime = 1.5f;
    std::unique_ptr<CcPlayMusic> musicBack = RoundTrip(music);
    ASSERT_NE(musicBack, nullptr);
    EXPECT_EQ(musicBack->MusicState, music.MusicState);
    EXPECT_TRUE(musicBack->Skippable);
    EXPECT_TRUE(musicBack->StopAtEnd);
    // 1.5 has an exact binary form, so exact equality is fair after the trip through text.
    EXPECT_EQ(musicBack->StartTime, 1.5f);
    // The key is not assigned in this test; it comes from the command itself and must be right on
    // an object built by the reader.
    EXPECT_EQ(musicBack->GetOrderKey(), 0x9060u);

    CcPlayLineFromDialogSet line;
    line.DialogSetName = Name::Intern("Greeting");
    line.ActorToSpeak = Name::Intern("PlayerOne");
    std::unique_ptr<CcPlayLineFromDialogSet> lineBack = RoundTrip(line);
    ASSERT_NE(lineBack, nullptr);
    EXPECT_EQ(lineBack->DialogSetName, line.DialogSetName);
    EXPECT_EQ(lineBack->ActorToSpeak, line.ActorToSpeak);
    EXPECT_EQ(lineBack->GetOrderKey(), 0x9038u);
}

using CcPlayLineFromDialogSetTest = CutsceneWorldTest;

// The actor's voice plays the set; a skipped cutscene, an unknown role or an actor without a voice
// say nothing, and the cutscene goes on.
TEST_F(CcPlayLineFromDialogSetTest, TheActorsVoicePlaysTheSet)
{
    Cutscene_RegisterTypes();
    Entity* speaker = MakeEntity("Hero", true);
    // The raw pointer is kept to read the record after each case; the test does not delete the
    // component.
    auto* voice = new CoSetRecordingVoice();
    speaker->AddComponent(voice);
    MakeEntity("Mute", true);
    struct Case
    {
        const char* actor;
        bool skipped;
        // A running total, not a count per case: it goes 1, 1, 1, 1, 2. The final Hero case shows
        // that the silent ones before it did not keep the voice from playing again.
        size_t played;
    };
    const Case cases[] = {
        {"Hero", false, 1}, {"Hero", true, 1}, {"Nobody", false, 1}, {"Mute", false, 1}, {"Hero", false, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.actor);
        CcPlayLineFromDialogSet command;
        command.ActorToSpeak = Name::Intern(c.actor);
        command.DialogSetName = Name::Intern("Greeting");
        command.DialogSet = RsRef<DialogSets>(RsHandle::FromRow(4));
        command.SetSkipped(c.skipped);
        command.SetStarted(true);
        command.Start();
        // Done straight after Start with no Update, also when nothing was said, so a missing actor
        // or voice cannot hold the command open.
        EXPECT_TRUE(command.IsDone());
        ASSERT_EQ(voice->played.size(), c.played);
    }
    EXPECT_EQ(voice->played[0], (std::pair<u32, std::string>{4u, "Greeting"}));
}
} // namespace
