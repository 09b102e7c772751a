/*
 * Tests how music sets and music name tables are read from text, then drives the music player
 * through whole sets of short pieces. The player tests share a fixture that starts the audio with
 * a small project, resolves set references from its own map and advances time in sub-ticks. A test
 * adds a set under a row number, makes it current, runs some sub-ticks and then looks at the
 * player's state or at the recorded sound calls. State changes are taken while time runs, so a
 * request has to be followed by Run before its effect is checked. The player is global, which is
 * why the fixture stops it and empties the map after each test.
 */
#include "audio/AudioState.h"
#include "audio/MusicNameTable.h"
#include "audio/MusicSet.h"
#include "core/Random.h"
#include "platform/sound/SoundKit.h"
#include "reflection/DataStream.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "tests/audio/AudioFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace
{
using AudioFixture::Scope;

// A little over the audio sub-tick, so that every frame runs one.
constexpr float kSubTick = 0.035f;

// Registers both music types, builds an object of type T from the text and hands it to the caller.
// The checks are EXPECT rather than ASSERT because ASSERT returns without a value and cannot be
// used in a function that returns one; callers therefore test the pointer themselves.
template <class T>
std::unique_ptr<T> ReadMusicText(const std::string& text)
{
    MusicSet::RegisterResourceType();
    MusicNameTable::RegisterResourceType();
    TextInputDataStream in(text.c_str(), int(text.size()));
    RTTIObject* read = nullptr;
    EXPECT_TRUE(RTTIObject::CreateFromStream(in, read, T::StaticType())) << text;
    EXPECT_FALSE(in.HasErrors()) << text;
    return std::unique_ptr<T>(DynamicCast<T>(read));
}

TEST(MusicSetTest, DefaultsOfAnEmptySetAndOfAStateGivenOnlyItsCue)
{
    auto empty = ReadMusicText<MusicSet>("MusicSet { }");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->MinTimeBetweenStates, 30.0f);
    EXPECT_EQ(empty->MusicStates.Count(), 0u);
    EXPECT_FALSE(empty->SequenceMusicStates);
    EXPECT_FALSE(empty->RandomMusicStates);

    // Three entries but two distinct keys. The first "Normal" asks for kMTR_OnBeat and the second
    // says nothing about the rule, so the kMTR_OnMeasure found below can only be the default.
    auto set = ReadMusicText<MusicSet>(R"(MusicSet { MusicStates = {
        "Normal" = MusicState { MusicCue = "Song"; TransitionRule = kMTR_OnBeat; };
        "Normal" = MusicState { MusicCue = "Other"; };
        "Fight" = MusicState { MusicCue = "Drums"; Tempo = 120; LoopPoints = <1.5, 9>; ExcludeFromRandom = true; };
    }; })");
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->MusicStates.Count(), 2u);
    const MusicState* normal = set->MusicStates.Find(Name::Intern("Normal"));
    ASSERT_NE(normal, nullptr);
    // The later entry replaced the earlier one whole, starting from the defaults.
    EXPECT_EQ(normal->MusicCue.GetName(), Name::Intern("Other"));
    EXPECT_TRUE(normal->Loops);
    EXPECT_EQ(normal->TransitionRule, kMTR_OnMeasure);
    EXPECT_EQ(normal->Tempo, 0u);
    EXPECT_EQ(normal->LoopPoints, (Range<float>{0.0f, 0.0f}));
    EXPECT_EQ(normal->LoopInterval, (Range<float>{0.0f, 0.0f}));
    EXPECT_EQ(normal->SoloDuckAmount, 1.0f);
    const MusicState* fight = set->MusicStates.Find(Name::Intern("Fight"));
    ASSERT_NE(fight, nullptr);
    // The text form <1.5, 9> gives the start and the end of the range, in that order.
    EXPECT_EQ(fight->LoopPoints, (Range<float>{1.5f, 9.0f}));
    EXPECT_TRUE(fight->ExcludeFromRandom);

    // Written in key order, and read back the same.
    TextOutputDataStream out;
    DataStream::WriteObject(out, *set);
    const std::string text = out.Finish().CStr();
    // The input had "Normal" first, so this order comes from the writer and not from the text that
    // was read.
    ASSERT_LT(text.find("Fight="), text.find("Normal=")) << text;
    auto back = ReadMusicText<MusicSet>(text);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->MusicStates.Find(Name::Intern("Fight"))->Tempo, 120u);
}

// The key in the text has 40 characters, and the entry is found under the first 30, which end in
// "Z0123". The short key is there to show that a later update leaves other entries alone.
TEST(MusicNameTableTest, KeysAreCutToThirtyCharactersAndReplaceEachOther)
{
    const std::string forty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789wxyz";
    auto table = ReadMusicText<MusicNameTable>("MusicNameTable { MusicNameData = { \"" + forty +
                                          "\" = MusicNameData { }; \"Short\" = MusicNameData { }; }; }");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->GetNames().Count(), 2u);
    const Name cut = Name::Intern(forty.substr(0, 30).c_str());
    const MusicNameData* entry = table->GetNames().Find(cut);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->SongLineCode, LineCode(-1));
    EXPECT_EQ(entry->ArtistLineCode, LineCode(-1));

    // A second key with the same first 30 characters replaces the entry; the others stay.
    MusicNameTable::Table more;
    MusicNameData replacement;
    replacement.SongLineCode = LineCode(7);
    more.Set(Name::Intern((forty.substr(0, 30) + "other").c_str()), replacement);
    // The new key has 35 characters and is cut to the same 30 as the first one. The call merges:
    // the table passed in has a single entry, yet "Short" survives and the count stays at 2.
    table->SetMusicNameData(more);
    ASSERT_EQ(table->GetNames().Count(), 2u);
    EXPECT_EQ(table->GetNames().Find(cut)->SongLineCode, LineCode(7));
    EXPECT_EQ(table->GetMusicNameData().Count(), 2u);
}

// The music project: pieces of known lengths, one with a sync point every half second.
const AudioFixture::ProjectRecipe& MusicProject()
{
    // Each length appears twice, in milliseconds in the sound's description and in seconds in its
    // Duration, and the two must agree: 5000 and 5.0 for "Marked". The recipe is static because
    // the function returns a reference and the fixture passes its address on.
    static const AudioFixture::ProjectRecipe s_recipe = {
        "M",
        {"Music"},
        {
            {"Music", "Marked", "length 5000 sync 0 sync 500 sync 1000 sync 1500 sync 2000 sync 2500 sync 3000 "
                                "sync 3500 sync 4000 category music",
             [](SoundProperties& p) { p.Duration = 5.0f; }},
            {"Music", "PieceA", "length 1000 category music", [](SoundProperties& p) { p.Duration = 1.0f; }},
            {"Music", "PieceB", "length 1000 category music", [](SoundProperties& p) { p.Duration = 1.0f; }},
            {"Music", "PieceC", "length 1000 category music", [](SoundProperties& p) { p.Duration = 1.0f; }},
            {"Music", "Long", "length 20000 category music", [](SoundProperties& p) { p.Duration = 20.0f; }},
        },
        {},
        "category Master 1.0\ncategory music 1.0\n"};
    return s_recipe;
}

// Gives each test a running audio system and a place to keep its music sets. Tests create sets
// with new and pass them to AddSet, which takes them over until TearDown.
class MusicPlayerTest : public Scope
{
public:
    // Owns the sets, keyed by row. The map is static because the resolver, a lambda without
    // captures, has to reach it.
    static inline std::map<u32, MusicSet*> s_sets;

    void SetUp() override
    {
        // An unknown row resolves to null. The tests number their rows from 1, since 0 is what
        // GetCurrent reports when there is no set.
        MusicSet::SetResolver([](RsRef<MusicSet> set) -> MusicSet*
                              {
                                  auto it = s_sets.find(set.GetRow());
                                  return it == s_sets.end() ? nullptr : it->second;
                              });
        AudioSettings settings;
        settings.soundMemoryMB = 1;
        StartAudio(settings, {&MusicProject()});
    }
    void TearDown() override
    {
        // The order matters: the music stops while the audio still runs, the audio goes down next,
        // then the resolver is withdrawn, and only then are the sets deleted. Deleting them
        // earlier could leave the player with a set that no longer exists.
        Music::SetCurrent(0, false, true);
        Scope::TearDown();
        MusicSet::SetResolver(nullptr);
        for (auto& entry : s_sets)
            delete entry.second;
        s_sets.clear();
    }

    static RsRef<MusicSet> AddSet(u32 row, MusicSet* set)
    {
        // A row may be used once per test: a second set under the same row would replace the
        // pointer without deleting the first set.
        s_sets[row] = set;
        return RsRef<MusicSet>(RsHandle::FromRow(row));
    }
    // Uses kMTR_Anytime so that a change need not wait for a beat or a measure; tests about timing
    // set another rule. Passing false for loops lets a sequence or random set move on when the
    // piece ends.
    static MusicState State(const char* cue, bool loops = true)
    {
        MusicState state;
        state.MusicCue = SoundCue(Name::Intern(cue));
        state.Loops = loops;
        state.TransitionRule = kMTR_Anytime;
        return state;
    }
    static std::string Playing()
    {
        std::string names;
        // Joins the live events with commas and drops the path, so "Music/Long" becomes "Long". A
        // name without a slash stays whole, because npos + 1 is 0. Without a live event system the
        // result is empty.
        if (SoundKit::EventSystem* kit = SoundKit::EventSystem::GetLive())
            for (const SoundKit::LiveEvent& e : kit->GetLiveEvents())
                names += (names.empty() ? "" : ",") + e.name.substr(e.name.rfind('/') + 1);
        return names;
    }
    // Sub-ticks until the current state changes; the music position (s) at the change.
    float RunUntilStateChanges(int limit)
    {
        const Name before = Music::GetCurrentState();
        for (int i = 0; i < limit; ++i)
        {
            // Read before the step, because after a change the time may belong to the next piece.
            // The result can therefore lie up to one sub-tick, 0.035 s, before the change itself.
            const float position = Music::GetTime();
            Run(kSubTick, 1);
            if (Music::GetCurrentState() != before)
                return position;
        }
        // No change within the limit; real positions are not negative, so callers can tell the two
        // apart.
        return -1.0f;
    }
};

TEST_F(MusicPlayerTest, TheSameSetTwiceDoesNotRestartAndNoSetStops)
{
    MusicSet* data = new MusicSet();
    data->MusicStates.Set(Name::Intern("Normal"), State("Long"));
    const RsRef<MusicSet> set = AddSet(3, data);
    Music::SetCurrent(set, true, false);
    EXPECT_EQ(Music::GetRequestedState(), Name::Intern("Normal"));
    Run(kSubTick, 3);
    EXPECT_TRUE(Music::IsPlaying());
    EXPECT_EQ(Playing(), "Long");
    // The number of starts so far; after the same set is given again it must not have grown.
    const size_t starts = CallsContaining("Event::start").size();
    Music::SetCurrent(set, false, false);
    Run(kSubTick, 3);
    EXPECT_EQ(CallsContaining("Event::start").size(), starts);
    // The second call passed false for ambient, yet the flag is still true: giving the current set
    // again changes nothing.
    EXPECT_TRUE(Music::IsAmbient());

    Music::SetCurrent(RsRef<MusicSet>(), false, true);
    Run(kSubTick, 1);
    EXPECT_FALSE(Music::IsPlaying());
    EXPECT_EQ(Music::GetCurrent(), 0u);
}

// A change of set lets the old piece fade; stopping the fade cuts that piece at once, and only that
// one: the new set's piece plays on, and with nothing fading it stops nothing.
TEST_F(MusicPlayerTest, StoppingTheFadeCutsThePieceLetFadeOnly)
{
    MusicSet* first = new MusicSet();
    first->MusicStates.Set(Name::Intern("Normal"), State("Long"));
    MusicSet* second = new MusicSet();
    second->MusicStates.Set(Name::Intern("Normal"), State("PieceA"));
    Music::SetCurrent(AddSet(5, first), false, true);
    Run(kSubTick, 3);
    ASSERT_EQ(Playing(), "Long");
    Music::SetCurrent(AddSet(6, second), false, false);
    // No sub-tick has run since the change of set, so the stop is issued inside SetCurrent. The
    // search text also matches "Event::stop immediate", hence the separate check that this stop
    // was not one of those.
    ASSERT_EQ(CallsContaining("Event::stop").size(), 1u);
    EXPECT_TRUE(CallsContaining("Event::stop immediate").empty());

    Music::StopFade();
    const std::vector<std::string> cut = CallsContaining("Event::stop immediate");
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_NE(cut[0].find("Long"), std::string::npos) << cut[0];
    // The count stays at 1 after this second call, as the fading piece has already been cut.
    Music::StopFade();
    EXPECT_EQ(CallsContaining("Event::stop immediate").size(), 1u);
    Run(kSubTick, 3);
    EXPECT_EQ(Playing(), "PieceA");
    EXPECT_EQ(CallsContaining("Event::stop immediate").size(), 1u);
}

// The markers are 0.5 s apart and four of them make a measure, so measures begin at 0, 2 and 4 s.
// A request at 1.0 s waits until 2.0 and one at 2.5 s until 4.0; the upper bounds leave 0.2 s for
// the sub-ticks.
TEST_F(MusicPlayerTest, AMeasureChangeWaitsForTheNextMarkerGroup)
{
    struct Case
    {
        float requestAt;
        float earliest, latest; // the music position at the change
    };
    const Case cases[] = {{1.0f, 2.0f, 2.2f}, {2.5f, 4.0f, 4.2f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.requestAt);
        MusicSet* data = new MusicSet();
        // With the default of 30 s the minimum time would hold the change back and the marker
        // would not decide it.
        data->MinTimeBetweenStates = 0.0f;
        MusicState marked = State("Marked");
        marked.TransitionRule = kMTR_OnMeasure;
        marked.Tempo = 120;
        data->MusicStates.Set(Name::Intern("Normal"), marked);
        data->MusicStates.Set(Name::Intern("Next"), State("Long"));
        // Separate rows, because the set of the first case stays in the map until TearDown.
        Music::SetCurrent(AddSet(c.requestAt < 2.0f ? 1 : 2, data), false, true);
        Run(kSubTick, 1);
        ASSERT_EQ(Music::GetCurrentState(), Name::Intern("Normal"));
        while (Music::GetTime() < c.requestAt)
            Run(kSubTick, 1);
        Music::GotoState(Name::Intern("Next"), false);
        const float at = RunUntilStateChanges(200);
        EXPECT_GE(at, c.earliest);
        EXPECT_LT(at, c.latest);
        EXPECT_EQ(Music::GetCurrentState(), Name::Intern("Next"));
    }
}

// Checks three requests in turn: an unforced one that the minimum time holds back, a forced one
// for an unknown state, which leaves the pending request as it was, and a forced one that goes
// through.
TEST_F(MusicPlayerTest, MinimumTimeHoldsAChangeUnlessForced)
{
    MusicSet* data = new MusicSet(); // 30 s between states
    MusicState normal = State("Long");
    normal.TransitionRule = kMTR_OnBeat;
    normal.Tempo = 120; // a beat every 0.5 s, no markers
    data->MusicStates.Set(Name::Intern("Normal"), normal);
    data->MusicStates.Set(Name::Intern("Next"), State("PieceA"));
    Music::SetCurrent(AddSet(4, data), false, true);
    Run(kSubTick, 30);
    Music::GotoState(Name::Intern("Next"), false);
    // With the 30 sub-ticks before the request this makes about 3.15 s, far below the 30 s minimum
    // although several beats have passed.
    Run(kSubTick, 60);
    EXPECT_EQ(Music::GetCurrentState(), Name::Intern("Normal"));
    Music::GotoState(Name::Intern("Nowhere"), true); // unknown: ignored
    EXPECT_EQ(Music::GetRequestedState(), Name::Intern("Next"));
    Music::GotoState(Name::Intern("Next"), true);
    const float at = RunUntilStateChanges(30);
    // Rules out the -1 of a change that never came.
    ASSERT_GE(at, 0.0f);
    // Forced past the minimum time, it still waits for a beat: within 0.05 s of one.
    EXPECT_LT(std::fmod(at, 0.5f), 0.1f);
    EXPECT_EQ(Playing(), "PieceA");
}

TEST_F(MusicPlayerTest, SequenceStepsInSlotOrderAndSkipsExcludedStates)
{
    MusicSet* data = new MusicSet();
    data->SequenceMusicStates = true;
    data->MusicStates.Set(Name::Intern("Normal"), State("PieceA", false));
    data->MusicStates.Set(Name::Intern("B"), State("PieceB", false));
    data->MusicStates.Set(Name::Intern("C"), State("PieceC", false));
    MusicState excluded = State("Long", false);
    excluded.ExcludeFromRandom = true;
    data->MusicStates.Set(Name::Intern("Quiet"), excluded);
    // Worked out from the table itself, because its slot order need not be the order in which the
    // states were added.
    std::vector<Name> expected; // the table's slot order from "Normal", wrapping
    {
        std::vector<Name> slots;
        for (const auto& entry : data->MusicStates)
            if (!entry.value.ExcludeFromRandom)
                slots.push_back(entry.key);
        size_t start = 0;
        // Ends because "Normal" was added above and is not excluded.
        while (slots[start] != Name::Intern("Normal"))
            ++start;
        // Six steps over three playable states go round twice, which tests the wrap as well. With
        // "Normal" in slot 1 the slots visited are 2, 0, 1, 2, 0, 1.
        for (size_t i = 1; i <= 6; ++i)
            expected.push_back(slots[(start + i) % slots.size()]);
    }
    Music::SetCurrent(AddSet(5, data), false, true);
    Run(kSubTick, 1);
    ASSERT_EQ(Music::GetCurrentState(), Name::Intern("Normal"));
    for (const Name& next : expected)
    {
        // 60 sub-ticks are 2.1 s, enough for a piece of one second to end. The set keeps its 30 s
        // minimum, so the step at the end of a piece is not held back by it.
        ASSERT_GT(RunUntilStateChanges(60), -1.0f);
        EXPECT_EQ(Music::GetCurrentState(), next);
    }
    // The excluded state is still reachable by name.
    Music::GotoState(Name::Intern("Quiet"), false);
    Run(kSubTick, 1);
    EXPECT_EQ(Music::GetCurrentState(), Name::Intern("Quiet"));
    EXPECT_EQ(Playing(), "Long");
}

TEST_F(MusicPlayerTest, RandomSetNeverPicksExcludedStates)
{
    MusicSet* data = new MusicSet();
    data->RandomMusicStates = true;
    data->MusicStates.Set(Name::Intern("Normal"), State("PieceA", false));
    data->MusicStates.Set(Name::Intern("B"), State("PieceB", false));
    MusicState excluded = State("Long", false);
    excluded.ExcludeFromRandom = true;
    data->MusicStates.Set(Name::Intern("Quiet"), excluded);
    Music::SetCurrent(AddSet(6, data), false, true);
    // Taken just before time runs, so that any draw the player made from the gameplay generator
    // during the run would move the index.
    const u32 gameplayIndex = GetGeneralRandomGenerator().GetIndex();
    Run(kSubTick, 400); // fourteen seconds of one-second pieces
    // The frame clock's draws keep away from the generator a lock-step match checksums.
    EXPECT_EQ(GetGeneralRandomGenerator().GetIndex(), gameplayIndex);
    // The successor may be the state itself; it is never the excluded one.
    EXPECT_GE(CallsContaining("Event::start Music/Piece").size(), 12u);
    // "Long" is the excluded state's cue, so a single start of it would mean that the random
    // choice had picked that state.
    EXPECT_EQ(CallsContaining("Event::start Music/Long").size(), 0u);
}

TEST_F(MusicPlayerTest, LoopingStateRestartsAfterItsLengthAndLoopPointsReachTheChannel)
{
    MusicSet* data = new MusicSet();
    MusicState normal = State("PieceA");
    normal.LoopPoints = {0.25f, 0.75f};
    data->MusicStates.Set(Name::Intern("Normal"), normal);
    Music::SetCurrent(AddSet(7, data), false, true);
    Run(kSubTick, 1);
    // The set gives loop points in seconds and the channel takes milliseconds: 0.25 and 0.75
    // become 250 and 750.
    EXPECT_EQ(CallsContaining("Channel::setLoopPoints Music/PieceA 250 750").size(), 1u);
    Run(kSubTick, 75); // 2.5 s of a 1 s piece
    // The starts fall at about 0, 1 and 2 s; a fourth would come at 3 s, after the run has ended.
    // The restart does not count as a change of state.
    EXPECT_EQ(CallsContaining("Event::start Music/PieceA").size(), 3u);
    EXPECT_EQ(Music::GetCurrentState(), Name::Intern("Normal"));
    EXPECT_TRUE(Music::IsPlaying());
}

// With no event for the first state there is no end of a piece to wait for, so the sequence must
// step on by itself. Otherwise it would stay silent in "Normal".
TEST_F(MusicPlayerTest, AStateWhoseCueDoesNotResolveLetsASequenceMoveOn)
{
    MusicSet* data = new MusicSet();
    data->SequenceMusicStates = true;
    data->MusicStates.Set(Name::Intern("Normal"), State("NoSuchCue", false));
    data->MusicStates.Set(Name::Intern("B"), State("PieceB", false));
    Music::SetCurrent(AddSet(8, data), false, true);
    Run(kSubTick, 1);
    EXPECT_FALSE(Music::IsPlaying());
    Run(kSubTick, 2);
    EXPECT_EQ(Music::GetCurrentState(), Name::Intern("B"));
    EXPECT_TRUE(Music::IsPlaying());
}

// "Long" has no sync points, so the phases come from the tempo and the lead-in alone. At 2.75 s,
// 2.25 s have passed since the lead-in: the beat phase is 0.25 and the measure phase 2.25 / 4 =
// 0.5625.
TEST_F(MusicPlayerTest, TempoFallbackPhases)
{
    MusicSet* data = new MusicSet();
    MusicState normal = State("Long");
    normal.Tempo = 60; // a beat a second, a measure of four
    normal.LeadInTime = 0.5f;
    data->MusicStates.Set(Name::Intern("Normal"), normal);
    Music::SetCurrent(AddSet(9, data), false, true);
    EXPECT_EQ(Music::GetBeatPhase(), 0.0f); // nothing plays yet
    Run(kSubTick, 1);
    while (Music::GetTime() < 2.75f)
        Run(kSubTick, 1);
    const float t = Music::GetTime();
    EXPECT_NEAR(Music::GetBeatPhase(), std::fmod(t - 0.5f, 1.0f), 1e-4f);
    // No wrap is needed here: the loop above stops shortly after 2.75 s, still within the first
    // measure of four seconds.
    EXPECT_NEAR(Music::GetMeasurePhase(), (t - 0.5f) / 4.0f, 1e-4f);
}
} // namespace

namespace
{
// Drives the player through the script functions. The answer of scripts.Run reads as the number of
// results, a colon and the values, so "1:true" is one result and "0:" is none.
TEST_F(MusicPlayerTest, ScriptsLoopForceAndStopTheMusic)
{
    AudioFixture::SoundScripts scripts;
    MusicSet* data = new MusicSet(); // 30 s between states
    MusicState normal = State("Long");
    normal.TransitionRule = kMTR_OnBeat;
    normal.Tempo = 120;
    data->MusicStates.Set(Name::Intern("Normal"), normal);
    data->MusicStates.Set(Name::Intern("Next"), State("PieceA"));
    const RsRef<MusicSet> set = AddSet(10, data);
    EXPECT_EQ(scripts.Run("music.IsPlaying()"), "1:false");
    EXPECT_EQ(scripts.Run("music.GetTime()"), "1:0");
    Music::SetCurrent(set, true, false);
    Run(kSubTick, 3);
    EXPECT_EQ(scripts.Run("music.IsPlaying()"), "1:true");
    EXPECT_EQ(scripts.Run("music.IsAmbient()"), "1:true");
    EXPECT_NE(scripts.Run("music.GetTime()"), "1:0");

    // Whole seconds reach the channel.
    EXPECT_EQ(scripts.Run("music.SetLoopPoints(1.5, 10.7)"), "0:");
    EXPECT_EQ(CallsContaining("Channel::setLoopPoints Music/Long 1000 10000").size(), 1u);

    // Within the minimum time between states only a forced change goes through.
    EXPECT_EQ(scripts.Run("music.GotoState('Next', nil)"), "0:");
    Run(kSubTick, 10);
    EXPECT_EQ(Music::GetCurrentState(), Name::Intern("Normal"));
    EXPECT_EQ(scripts.Run("music.GotoState('Next', 1)"), "0:");
    // A forced change still waits for the beat of "Normal", one every 0.5 s at tempo 120; 30
    // sub-ticks cover 1.05 s.
    EXPECT_GE(RunUntilStateChanges(30), 0.0f);
    EXPECT_EQ(Music::GetCurrentState(), Name::Intern("Next"));

    // Without an argument the music ends as the event's own stop lets it; with true at once.
    EXPECT_EQ(scripts.Run("music.Stop()"), "0:");
    // An immediate stop would be recorded with "immediate" before the piece's name, so this text
    // matches only the ordinary stop.
    EXPECT_EQ(CallsContaining("Event::stop Music/PieceA").size(), 1u);
    EXPECT_EQ(Music::GetCurrent(), 0u);
    // The stop cleared the current set, so giving the same one again starts it afresh instead of
    // being ignored.
    Music::SetCurrent(set, false, false);
    Run(kSubTick, 3);
    EXPECT_EQ(scripts.Run("music.Stop(true)"), "0:");
    EXPECT_EQ(CallsContaining("Event::stop immediate Music/Long").size(), 1u);
    Run(kSubTick, 1);
    EXPECT_EQ(scripts.Run("music.IsPlaying()"), "1:false");
}
} // namespace
