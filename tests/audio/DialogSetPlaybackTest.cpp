/*
 * Plays whole dialog sets on a voice and checks which lines are said, in what order, and when a
 * set completes or is refused. Sets sit in static maps keyed by resource row; hooks installed in
 * SetUp hand them to the voice's set table and add up the references it takes and returns. AddSet
 * writes into row 1, and PlayOnce plays a set to its end and joins the bubble texts, so a result
 * such as ABCA is the order of the lines. Other tests step frames themselves to look at timing,
 * intervals, priorities, animation layers, preloading and the action that plays a set.
 */
#include "anim/blend/BlendNode.h"
#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "audio/CoVoice.h"
#include "audio/DialogSets.h"
#include "audio/PlayDialogSetAction.h"
#include "audio/SayLineAction.h"
#include "audio/VoiceSettings.h"
#include "reflection/RTTIPrototype.h"
#include "sim/Entity.h"
#include "sim/StateMachine.h"
#include "tests/anim/AnimTestRig.h"
#include "tests/audio/VoiceFixture.h"
#include "ui/localization/LineCodeData.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
// The shortest line, 1.5 s, is 30 of these steps.
constexpr float kPlaybackFrame = 0.05f;
// A line lasts its reading time: 1.5 s, the least, for the one-letter lines here, and a step more.
constexpr int kLineFrames = 31;

// Records completions and releases of one set.
struct SetListener final : DialogSetCompletedListener
{
    // Counters and not flags, so that a completion or release reported twice shows.
    int completed = 0, released = 0;
    void OnDialogSetCompleted(const Name&) override { ++completed; }
    void OnDialogSetReleased(const Name&) override { ++released; }
};

class DialogSetPlaybackTest : public VoiceFixture::VoiceScope
{
public:
    // The three maps are static because the source lambdas capture nothing. This one and
    // s_reactions own their objects, which TearDown deletes.
    static inline std::map<u32, DialogSets*> s_sets;
    static inline std::map<u32, DialogReactionSets*> s_reactions;
    // Net references by resource row: taking adds, giving back subtracts, so 0 means that nothing
    // is still held.
    static inline std::map<u32, int> s_refs;

    void SetUp() override
    {
        VoiceScope::SetUp();
        AddLines({{"SET_A", "A", "Villager", "Hello"},
                  {"SET_B", "B", "Villager", "Hello"},
                  {"SET_C", "C", "Villager", "Hello"},
                  {"SET_D", "D", "Villager", "Hello"}});
        VoiceDialogSetTable::Source source;
        // A row that is not in the map gives null. The count is asked first because operator[]
        // would insert an entry for an unknown row.
        source.getSets = [](RsRef<DialogSets> r) -> const DialogSets*
        { return s_sets.count(r.GetRow()) ? s_sets[r.GetRow()] : nullptr; };
        source.getReactions = [](RsRef<DialogReactionSets> r) -> const DialogReactionSets*
        { return s_reactions.count(r.GetRow()) ? s_reactions[r.GetRow()] : nullptr; };
        source.addRef = [](RsHandle r, bool, s32 delta) { s_refs[r.GetRow()] += delta; };
        VoiceDialogSetTable::SetSource(source);
        m_resource = RsRef<DialogSets>(RsHandle::FromRow(1));
        s_sets[1] = new DialogSets();
    }
    void TearDown() override
    {
        // Runs first, while the source and the sets still exist, so that voices torn down here can
        // still give their references back.
        VoiceScope::TearDown();
        VoiceDialogSetTable::SetSource(VoiceDialogSetTable::Source());
        for (auto& entry : s_sets)
            delete entry.second;
        for (auto& entry : s_reactions)
            delete entry.second;
        s_sets.clear();
        s_reactions.clear();
        s_refs.clear();
        // Start times, intervals and the pause flag are shared by all voices; left behind, they
        // could make a later test's set be refused.
        CoVoice::GetLastStarted().Clear();
        VoiceSettings::GetIntervals().Clear();
        CoVoice::SetPauseNonScriptedDialog(false);
    }

    DialogSet& AddSet(const char* name, const std::vector<const char*>& lines, u16 flags, s32 priority = 3)
    {
        DialogSet set;
        set.Flags = flags;
        set.LinePriority = u16(priority);
        for (const char* line : lines)
            set.Lines[set.Lines.AddDefault()].Line = L(line);
        // The returned reference is to the entry in the resource, not to the local set. Tests edit
        // it to change what a voice will play.
        s_sets[1]->Sets.Set(Name::Intern(name), set);
        return *s_sets[1]->Sets.Find(Name::Intern(name));
    }
    // Plays the set until the voice is idle again; the bubbles shown meanwhile.
    std::string PlayOnce(CoVoice* voice, const char* set)
    {
        game.bubbles.clear();
        // Told apart from an empty result, which means the set was accepted but said nothing.
        if (!voice->PlayDialogSet(m_resource, Name::Intern(set)))
            return "<refused>";
        // At most 200 frames, or 10 s, so that a set that does not end fails its check instead of
        // hanging the test.
        for (int i = 0; i < 200 && !voice->GetCurrentSet().IsEmpty(); ++i)
            Run(kPlaybackFrame, 1);
        std::string said;
        for (const VoiceFixture::Bubble& bubble : game.bubbles)
            said += bubble.text;
        return said;
    }

    RsRef<DialogSets> m_resource;
};

TEST_F(DialogSetPlaybackTest, RandomSetsNeverRepeatALineAndASingleLineAlwaysPlays)
{
    // Without audio a line lasts its reading time, so a play is over after about 1.5 s.
    CoVoice* voice = AddVoice(MakeSpeaker(), false);
    // Flags of 0 make a random set. Twelve plays give one letter each and no letter twice in a
    // row; the empty previous text lets the first play pass.
    AddSet("Three", {"SET_A", "SET_B", "SET_C"}, 0);
    // With a single line the rule against repeats has to give way, or the set would fall silent
    // after its first play.
    AddSet("One", {"SET_D"}, 0);
    std::string previous;
    for (int i = 0; i < 12; ++i)
    {
        const std::string said = PlayOnce(voice, "Three");
        ASSERT_EQ(said.size(), 1u) << said;
        EXPECT_NE(said, previous);
        previous = said;
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(PlayOnce(voice, "One"), "D");
}

TEST_F(DialogSetPlaybackTest, PlayLimitsHoldOverTheLifeOfTheVoice)
{
    CoVoice* voice = AddVoice(MakeSpeaker(), false);
    DialogSet& set = AddSet("Limited", {"SET_A", "SET_B", "SET_C"}, DialogSet::kReadSequentially);
    // A is said in plays 1 and 2 and is then used up. B has a limit of 0 and is skipped from the
    // start. C keeps its default and fills plays 3 to 6, which gives AACCCC.
    set.Lines[0].MaxPlays = 2;
    set.Lines[1].MaxPlays = 0;
    std::string said;
    for (int i = 0; i < 6; ++i)
        said += PlayOnce(voice, "Limited");
    EXPECT_EQ(said, "AACCCC"); // each play starts over without bPreserveIndex
}

// A blend node that holds still: it only needs to sit in a layer.
class StillNode final : public BlendNode
{
public:
    StillNode() : BlendNode(kProcedural) {}
    bool Update(float, float) override { return true; }
    bool UpdateEvents(u8*) override { return false; }
};

// A speaker whose line leaves its body animation playing has layer 21 of its skeleton faded out
// within 0.1 s when the sequence ends; a line that takes its body animation back adds nobody.
TEST_F(DialogSetPlaybackTest, LeavingTheSequenceFadesTheLeftBodyAnimationLayer)
{
    Rig rig;
    ASSERT_TRUE(AnimTestRig::BuildFiveJointRig(rig));
    struct Case
    {
        const char* what;
        bool leaveBodyAnim;
        bool faded;
    };
    const Case cases[] = {{"left playing", true, true}, {"taken back", false, false}};
    for (const Case& c : cases)
    {
        // The two sets differ in LeaveBodyAnim alone, so a different fade at the end can come from
        // nothing else in the set.
        DialogSet& set = AddSet(c.leaveBodyAnim ? "Leaves" : "Takes", {"SET_A"}, DialogSet::kReadSequentially);
        set.Lines[0].BodyAnim = RsRef<AnimResource>(RsHandle::FromRow(3));
        set.Lines[0].LeaveBodyAnim = c.leaveBodyAnim;
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Entity* speaker = MakeSpeaker();
        auto* skeleton = new CoSkeleton();
        skeleton->SetRig(&rig);
        speaker->AddComponent(skeleton);
        BlendStack& stack = *skeleton->GetBlendStack();
        // Layers count from 0, so layer 21 exists only once there are 22.
        stack.ResizeLayers(22);
        CoVoice* voice = AddVoice(speaker, false);
        ASSERT_TRUE(voice->PlayDialogSet(m_resource, Name::Intern(c.leaveBodyAnim ? "Leaves" : "Takes")));
        // The queued line carries its animations; the lip-flap is the voice's generic one.
        auto* playing = static_cast<ComponentState*>(voice->GetOwnStateMachine()->GetCurrentState());
        const SayLineAction* say = DynamicCast<SayLineAction>(playing->GetCurrentAction());
        // Ends the test if the current action is of another type, since the pointer is used below.
        ASSERT_NE(say, nullptr);
        EXPECT_EQ(say->GetLine(), L("SET_A"));
        EXPECT_EQ(say->GetBodyAnimation().GetRow(), 3u);
        EXPECT_EQ(say->IsHoldingBodyAnimation(), c.leaveBodyAnim);
        EXPECT_TRUE(say->IsHeadLooping()) << "the voice's generic lip-flap loops";
        EXPECT_EQ(say->GetBodyLayer(), s32(kAP_Cinematic));
        // The line fades its layer as it starts; what the sequence does at its end shows on a node
        // put there afterwards.
        Run(kPlaybackFrame, 2);
        stack.AddNodeToLayer(21, new StillNode(), 0.0f, 1.0f, 1.0f);
        for (int i = 0; i < 100 && !voice->GetCurrentSet().IsEmpty(); ++i)
            Run(kPlaybackFrame, 1);
        ASSERT_TRUE(voice->GetCurrentSet().IsEmpty());
        // The node was added with a fade-out of 1.0 s. A fade at the end of the sequence changes
        // that to 0.1 s and marks the slot as stopping or fading; an untouched slot still reads
        // 1.0.
        const BlendSlot& slot = stack.GetLayer(21).active[0];
        EXPECT_EQ(slot.stopRequested != 0 || slot.fading != 0, c.faded);
        EXPECT_EQ(slot.fadeOutTime, c.faded ? 0.1f : 1.0f);
    }
}

// A line owned by a prototype is said by the playing entity when it is made from that prototype or
// one derived from it, else by the first entity made from it.
TEST_F(DialogSetPlaybackTest, ALineOwnedByABasePrototypeStaysWithTheEntityThatPlaysIt)
{
    // Once released here, the prototype lives on the table's reference alone, so the returned
    // pointer is good until Unregister.
    auto makePrototype = [](const char* name, RTTIPrototype* base)
    {
        auto* prototype = static_cast<RTTIPrototype*>(RTTICreate<RTTIPrototype>(*RTTIPrototype::StaticType()));
        prototype->SetBase(base);
        RTTIPrototype::Register(name, prototype);
        prototype->Release(); // the table keeps it
        return prototype;
    };
    RTTIPrototype* villager = makePrototype("Villager", nullptr);
    RTTIPrototype* kid = makePrototype("VillagerKid", villager);
    DialogSet& set = AddSet("Owned", {"SET_A"}, DialogSet::kReadSequentially);
    set.Lines[0].OwnerProtoName = Name::Intern("Villager");
    // Made before the two speakers below, which makes it the first entity of the Villager
    // prototype and so the one that takes over a line its player may not say.
    Entity* elder = MakeSpeaker("Villager");
    AddVoice(elder, false);
    struct Case
    {
        const char* prototype;
        bool saysItself;
    };
    // VillagerKid derives from Villager, so that speaker says the line itself. Goblin has no tie
    // to Villager, and the bubble appears on the elder.
    for (const Case& c : {Case{"VillagerKid", true}, Case{"Goblin", false}})
    {
        SCOPED_TRACE(c.prototype);
        Entity* asking = MakeSpeaker(c.prototype);
        CoVoice* voice = AddVoice(asking, false);
        EXPECT_EQ(PlayOnce(voice, "Owned"), "A");
        ASSERT_FALSE(game.bubbles.empty());
        EXPECT_EQ(game.bubbles.front().entity, c.saysItself ? asking : elder);
    }
    // The derived prototype goes first, because it points to its base.
    RTTIPrototype::Unregister(kid);
    RTTIPrototype::Unregister(villager);
}

// Line n + 1 of a sequential say-all set opens in the voice cache when line n starts, so that it is
// ready when spoken; a line without a play limit is not held there.
TEST_F(DialogSetPlaybackTest, SayAllSetsPreloadTheNextLimitedLineWhenALineStarts)
{
    for (const char* name : {"Limited", "Unlimited"})
    {
        DialogSet& set = AddSet(name, {"SET_A", "SET_B", "SET_C", "SET_D"},
                                DialogSet::kReadSequentially | DialogSet::kSayAllLinesInSet);
        // A limit of 1 makes a line eligible for preloading; -1 means no limit.
        for (DialogLine& line : set.Lines)
            line.MaxPlays = std::string(name) == "Limited" ? 1 : -1;
    }
    // Each round empties the voice cache first, so the byte counts belong to one set.
    for (const char* name : {"Limited", "Unlimited"})
    {
        SCOPED_TRACE(name);
        ::Audio::ClearVoiceCache();
        // Another character's 2D lines sound nowhere and last their length: only preloads open lines.
        CoVoice* voice = AddVoice(MakeSpeaker());
        ASSERT_TRUE(voice->PlayDialogSet(m_resource, Name::Intern(name)));
        std::vector<u32> bytesAtLine;
        for (int i = 0; i < 400 && bytesAtLine.size() < 4; ++i)
        {
            // More bubbles than samples means that a line has started since the last look. The
            // cache is measured then, before the next frame can change it.
            if (game.bubbles.size() > bytesAtLine.size())
                bytesAtLine.push_back(::Audio::GetVoiceBytesInUse());
            Run(kPlaybackFrame, 1);
        }
        const u32 line = 30720; // 2.0 s
        // When A starts, B is opened: one line. With B comes C, with C comes D, and opened lines
        // stay, which gives two and three. D has no line after it, so the fourth sample is still
        // three, 92160 bytes.
        const std::vector<u32> expected = std::string(name) == "Limited"
                                              ? std::vector<u32>{line, 2 * line, 3 * line, 3 * line}
                                              : std::vector<u32>{0, 0, 0, 0};
        EXPECT_EQ(bytesAtLine, expected);
        voice->StopSpeaking(true);
        game.bubbles.clear();
    }
}

TEST_F(DialogSetPlaybackTest, SayAllSetPlaysEveryLineThenCompletesAndAppliesAccomplishments)
{
    CoVoice* voice = AddVoice(MakeSpeaker(), false);
    DialogSet& set = AddSet("All", {"SET_A", "SET_B", "SET_C", "SET_D"},
                            DialogSet::kReadSequentially | DialogSet::kSayAllLinesInSet);
    // Equal ends turn the random pause into a fixed one: 0.1 s before a line here, and 0.5 s after
    // the set below.
    set.PreLinePauseRange = {0.1f, 0.1f};
    set.PostSetPauseRange = {0.5f, 0.5f};
    set.Lines[1].AddQuestAccomplishments.Add(Name::Intern("HeardB"));
    game.accomplishments.insert("Quiet");
    set.Lines[2].RemoveQuestAccomplishments.Add(Name::Intern("Quiet"));
    SetListener listener;
    ASSERT_TRUE(voice->PlayDialogSet(m_resource, Name::Intern("All")));
    // The listener is attached through the voice's own table, where the set can be found once it
    // has been played.
    voice->GetSetTable().Find(Name::Intern("All"))->AddCompletedListener(&listener);
    for (int i = 0; i < 8 * kLineFrames && game.bubbles.size() < 4; ++i)
        Run(kPlaybackFrame, 1);
    EXPECT_EQ(game.bubbles.size(), 4u);
    EXPECT_EQ(listener.completed, 0) << "the last line and the post-set pause come first";
    // Line B was said long before, but its accomplishments are applied when the set completes.
    EXPECT_TRUE(game.accomplishments.count("HeardB") == 0);
    // 45 frames are 2.25 s. The last line needs 1.5 s and the post-set pause 0.5 s, which leaves a
    // margin of five frames.
    Run(kPlaybackFrame, kLineFrames + 14);
    EXPECT_EQ(listener.completed, 1);
    EXPECT_TRUE(voice->GetCurrentSet().IsEmpty());
    EXPECT_EQ(game.accomplishments, (std::set<std::string>{"HeardB"}));
    // Destroying the voice drops its sets, and that is when the listener hears of the release. The
    // fixture's list is emptied next because its pointer is now dead.
    voice->GetOwner()->DestroyComponent(voice);
    voices.clear();
    EXPECT_EQ(listener.released, 1);
}

TEST_F(DialogSetPlaybackTest, SequencesKeepTheirPlaceOnlyWithPreserveIndex)
{
    CoVoice* voice = AddVoice(MakeSpeaker(), false);
    AddSet("Keeps", {"SET_A", "SET_B", "SET_C"}, DialogSet::kReadSequentially | DialogSet::kPreserveIndex);
    AddSet("Restarts", {"SET_A", "SET_B", "SET_C"}, DialogSet::kReadSequentially);
    std::string keeps, restarts;
    // Four plays of three lines show the wrap back to A. Playing the two sets in turn also shows
    // that one set's place is not disturbed by the other.
    for (int i = 0; i < 4; ++i)
    {
        keeps += PlayOnce(voice, "Keeps");
        restarts += PlayOnce(voice, "Restarts");
    }
    EXPECT_EQ(keeps, "ABCA");
    EXPECT_EQ(restarts, "AAAA");
}

TEST_F(DialogSetPlaybackTest, IntervalsLimitASetNameOrADialogTypeOverAllVoices)
{
    CoVoice* first = AddVoice(MakeSpeaker(), false);
    CoVoice* second = AddVoice(MakeSpeaker(), false);
    AddSet("Greet", {"SET_A"}, 0);
    // 20 s is far more than the 1.5 s or so that one play takes. The second voice therefore asks
    // within the interval and is refused, although it has not played the set itself.
    VoiceSettings::GetIntervals().Set(Name::Intern("Greet"), 20.0f);
    EXPECT_EQ(PlayOnce(first, "Greet"), "A");
    EXPECT_EQ(PlayOnce(second, "Greet"), "<refused>");

    // By type the type's entry counts, whichever set it maps to; by name it does not.
    auto* reactions = new DialogReactionSets();
    // Find returns a pointer, so [0] is the set it points to, stored here under a second name.
    reactions->Sets.Set(Name::Intern("Hurt"), s_sets[1]->Sets.Find(Name::Intern("Greet"))[0]);
    reactions->DialogSetTypesByName.Set(Name::Intern("DT_Hurt"), Name::Intern("Hurt"));
    s_reactions[2] = reactions;
    VoiceSettings::GetIntervals().Set(Name::Intern("DT_Hurt"), 20.0f);
    first->GetSetTable().SetReactionResource(RsRef<DialogReactionSets>(RsHandle::FromRow(2)));
    second->GetSetTable().SetReactionResource(RsRef<DialogReactionSets>(RsHandle::FromRow(2)));
    EXPECT_TRUE(first->PlayDialogType(Name::Intern("DT_Hurt")));
    Run(kPlaybackFrame, 3);
    EXPECT_FALSE(second->PlayDialogType(Name::Intern("DT_Hurt")));
    // No interval is set for the name Hurt, so the voice may switch to the set by name just after
    // its type was refused.
    EXPECT_TRUE(second->TrySwitchToSet(second->GetSetTable().Find(Name::Intern("Hurt")), Name::Intern("Hurt"), false));
    EXPECT_GT(s_refs[2], 0);
    // Both voices hold references to the reaction resource, so the count reaches 0 only after the
    // second Unload.
    first->GetSetTable().Unload();
    second->GetSetTable().Unload();
    EXPECT_EQ(s_refs[2], 0) << "every reference taken is given back";
    EXPECT_EQ(s_refs[1], 0);
}

TEST_F(DialogSetPlaybackTest, PrioritiesAndFinishLineRefuseCompetingSets)
{
    CoVoice* voice = AddVoice(MakeSpeaker()); // with audio: lines stay active for their length
    AddSet("Low", {"SET_A"}, 0, kSLP_ScriptDefault);
    AddSet("High", {"SET_B"}, 0, kSLP_ScriptHigh);
    AddSet("HighFinish", {"SET_C"}, DialogSet::kFinishLine, kSLP_ScriptHigh);
    AddSet("OtherHigh", {"SET_D"}, 0, kSLP_ScriptHigh);
    auto play = [&](const char* set) { return voice->PlayDialogSet(m_resource, Name::Intern(set)); };
    ASSERT_TRUE(play("High"));
    // One frame lets the set start its line; the refusals checked next are about a set that is
    // speaking.
    Run(kPlaybackFrame, 1);
    EXPECT_FALSE(play("Low"));
    EXPECT_FALSE(play("High")) << "the set that plays";
    EXPECT_TRUE(play("HighFinish")) << "equal priority replaces a set without bFinishLine";
    Run(kPlaybackFrame, 1);
    ASSERT_TRUE(voice->HasActiveVoiceLine());
    ASSERT_EQ(voice->GetCurrentSet(), Name::Intern("HighFinish"));
    EXPECT_FALSE(play("OtherHigh")) << "bFinishLine holds while its line is active";
    // 60 frames are 3 s, past the 2.1 s such a line lasts. When the line ends, bFinishLine no
    // longer protects its set.
    Run(kPlaybackFrame, 60);
    EXPECT_TRUE(play("OtherHigh"));
}

TEST_F(DialogSetPlaybackTest, HideListsCombineWithAnd)
{
    CoVoice* voice = AddVoice(MakeSpeaker(), false);
    DialogSet& set = AddSet("Hidden", {"SET_A"}, DialogSet::kReadSequentially);
    // The line is hidden when both lists are met. Holding QA_A or QA_B alone still lets it be
    // said; with both, the set is accepted and says nothing.
    set.Lines[0].HideLineWhen.Add(Name::Intern("QA_A"));
    set.Lines[0].HideLineWhenAny.Add(Name::Intern("QA_B"));
    struct Case
    {
        std::set<std::string> held;
        const char* said;
    };
    const Case cases[] = {{{"QA_A"}, "A"}, {{"QA_A", "QA_B"}, ""}, {{"QA_B"}, "A"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.held.size());
        game.accomplishments = c.held;
        EXPECT_EQ(PlayOnce(voice, "Hidden"), c.said);
    }
}

TEST_F(DialogSetPlaybackTest, SpecialDialogTypesUseTheirOwnSetsUnlessDisabled)
{
    Entity* speaker = MakeSpeaker();
    // Built by hand instead of through AddVoice, so that its sets and disabled types are in place
    // before AddComponent attaches it.
    CoVoice* voice = new CoVoice();
    voice->PlayAudioCue = false;
    voice->TextBubbleSound = SoundCue(Name::Intern("Bubble"));
    voice->DefaultSetResource = m_resource;
    voice->PailBashSet = Name::Intern("Bash");
    voice->ClownHonkSet = Name::Intern("Honk");
    voice->DisabledDialogTypes.Add(Name::Intern("DT_ClownHonk"));
    AddSet("Bash", {"SET_B"}, 0);
    AddSet("Honk", {"SET_C"}, 0);
    auto* reactions = new DialogReactionSets();
    reactions->Sets.Set(Name::Intern("Elsewhere"), s_sets[1]->Sets.Find(Name::Intern("Bash"))[0]);
    // Gives the copy another text. The bubble then tells which set was used: B for the voice's own
    // PailBashSet, A for the one the reactions map to the type.
    reactions->Sets.Find(Name::Intern("Elsewhere"))->Lines[0].Line = L("SET_A");
    reactions->DialogSetTypesByName.Set(Name::Intern("DT_PailBash"), Name::Intern("Elsewhere"));
    s_reactions[2] = reactions;
    voice->ReactionsResource = RsRef<DialogReactionSets>(RsHandle::FromRow(2));
    speaker->AddComponent(voice);
    voices.push_back(voice);
    game.bubbles.clear();
    ASSERT_TRUE(voice->PlayDialogType(Name::Intern("DT_PailBash")));
    Run(kPlaybackFrame, 2);
    ASSERT_EQ(game.bubbles.size(), 1u);
    EXPECT_EQ(game.bubbles[0].text, "B");
    // This type has a set assigned and that set exists, so the refusal comes from the list of
    // disabled types.
    EXPECT_FALSE(voice->PlayDialogType(Name::Intern("DT_ClownHonk")));
    CoVoice::SetPauseNonScriptedDialog(true);
    EXPECT_FALSE(voice->PlayDialogType(Name::Intern("DT_PailBash")));
}

TEST_F(DialogSetPlaybackTest, ChatterRepeatsTheDefaultSetUntilStopped)
{
    Entity* speaker = MakeSpeaker();
    CoVoice* voice = new CoVoice();
    voice->PlayAudioCue = false;
    voice->TextBubbleSound = SoundCue(Name::Intern("Bubble"));
    voice->DefaultSetResource = m_resource;
    voice->DefaultSet = Name::Intern("Chat");
    AddSet("Chat", {"SET_A", "SET_B"}, DialogSet::kReadSequentially | DialogSet::kPreserveIndex).PostLinePauseRange = {
        0.2f, 0.2f};
    speaker->AddComponent(voice);
    voices.push_back(voice);
    // No chatter set was given, so the voice falls back on its default set.
    EXPECT_EQ(voice->GetChatterSet(), Name::Intern("Chat"));
    voice->StartChatter();
    // A round is a line of 31 frames and a pause of 0.2 s, or 4 frames. Three rounds make 105
    // frames, enough for three bubbles.
    Run(kPlaybackFrame, 3 * (kLineFrames + 4));
    EXPECT_GE(game.bubbles.size(), 3u);
    voice->StopChatter();
    EXPECT_TRUE(voice->GetCurrentSet().IsEmpty());
    // Counted after the stop, so that a bubble cleared by stopping would not pass for a new line.
    const size_t said = game.bubbles.size();
    Run(kPlaybackFrame, 20);
    EXPECT_EQ(game.bubbles.size(), said);
}
} // namespace

namespace
{
TEST_F(DialogSetPlaybackTest, ThePlaySetActionSucceedsWhenItsSetCompletes)
{
    CoVoice* voice = AddVoice(MakeSpeaker(), false);
    AddSet("Greet", {"SET_A", "SET_B"}, DialogSet::kReadSequentially | DialogSet::kSayAllLinesInSet);
    AddSet("Urgent", {"SET_C"}, 0, kSLP_Death);
    auto* action = new PlayDialogSetAction(voice->GetOwner(), m_resource, Name::Intern("Greet"));
    Action root;
    Action::AddSubAction(&root, action);
    // Stepping the root starts the set, while the frames run below move the voice. The action
    // learns of the completion between its two steps.
    EXPECT_EQ(root.Step(kPlaybackFrame), kActionInProgress);
    // 72 frames: two lines of 31 and ten to spare.
    Run(kPlaybackFrame, 2 * kLineFrames + 10);
    EXPECT_EQ(game.bubbles.size(), 2u);
    EXPECT_EQ(root.Step(kPlaybackFrame), kActionSucceeded);

    // A set the voice refuses fails the action at once.
    ASSERT_TRUE(voice->PlayDialogSet(m_resource, Name::Intern("Urgent")));
    // Greet has the default priority of 3 and cannot replace the death line that is playing.
    auto* refused = new PlayDialogSetAction(voice->GetOwner(), m_resource, Name::Intern("Greet"));
    Action::AddSubAction(&root, refused);
    EXPECT_EQ(root.Step(kPlaybackFrame), kActionFailed);
}

TEST_F(DialogSetPlaybackTest, LoadingReactionSetsMapsTypesAndMarksPreloadLines)
{
    CoVoice* voice = AddVoice(MakeSpeaker(), false);
    auto* reactions = new DialogReactionSets();
    DialogSet hurt;
    hurt.Lines[hurt.Lines.AddDefault()].Line = L("SET_A");
    reactions->Sets.Set(Name::Intern("Hurt"), hurt);
    // No type refers to this set, so loading leaves it out of the voice's table.
    reactions->Sets.Set(Name::Intern("Unnamed"), hurt);
    reactions->DialogSetTypesByName.Set(Name::Intern("DT_Hurt"), Name::Intern("Hurt"));
    // A type whose set does not exist gets no mapping, and looking it up gives an empty name.
    reactions->DialogSetTypesByName.Set(Name::Intern("DT_Gone"), Name::Intern("NoSuchSet"));
    reactions->PreloadToLRUCache.Add(L("SET_B"));
    s_reactions[2] = reactions;
    VoiceDialogSetTable& table = voice->GetSetTable();
    table.SetReactionResource(RsRef<DialogReactionSets>(RsHandle::FromRow(2)));
    table.Load();
    EXPECT_EQ(table.GetSetForType(Name::Intern("DT_Hurt")), Name::Intern("Hurt"));
    EXPECT_TRUE(table.GetSetForType(Name::Intern("DT_Gone")).IsEmpty());
    EXPECT_EQ(table.Find(Name::Intern("Unnamed")), nullptr) << "sets no type names are not taken";
    // SET_B is in none of the sets, so its mark comes from the preload list alone.
    EXPECT_EQ(Manager().GetLine(L("SET_B"))->loadIntoMemory, 1);
}
} // namespace
