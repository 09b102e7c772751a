/*
 * Exercises the player select component, in which looping cutscenes show one of two children, the
 * stick switches between them and accept confirms the choice. Cutscene files are generated into a
 * temporary folder, and a test ends a scene by stopping it instead of waiting for its timeline.
 * Input goes straight to the component, and results are read from its current state, the name of
 * the playing cutscene and two counters fed by hooks. The base fixture swaps the player
 * replacement hook for a counter; the derived one puts the real hook back to check the exchange of
 * entities. A respawn volume test shares the base fixture.
 */
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/CutsceneRegistration.h"
#include "game/world/CoPlayerSelect.h"
#include "game/world/CoRespawnVolume.h"
#include "game/world/WorldObjectsRegistration.h"
#include "input/PlayerInput.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "sim/StateMachine.h"
#include "tests/game/battle/BattleFixture.h"
#include "tests/game/battle/BattleResourcePack.h"

#include <string>

namespace
{
// Both counters sit at namespace scope because the hooks that raise them have no access to the
// fixture. SetUp zeroes them for each test.
int s_setPlayerMessages = 0;
int s_playerReplacements = 0;
void CountSetPlayer(Message* message, RTTIObject&)
{
    if (message->GetType() == SetPlayerMessage::StaticType())
        ++s_setPlayerMessages;
}

// Indexed by CoPlayerSelect::Scene, so the order must follow that enum. Each name serves both as
// the file name and as the cutscene's own Name, which is what Watched returns.
const char* const kScenes[CoPlayerSelect::kSceneCount] = {"Intro", "Mirrow", "Dastro", "Left",
                                                          "Right", "LeftToRight", "RightToLeft"};

// A player select with a long-running cutscene for each of its scenes, and Tobble in the world.
class PlayerSelectTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        WorldObjectsRegistration::Register();
        BattleFixture::SetUp();
        Cutscene_RegisterTypes();
        // For "Left" the loop makes Cutscenes/Left.Ctsn, holding a cutscene named Left whose
        // single command, the end, starts at 20.
        std::vector<std::pair<std::string, std::string>> texts;
        for (const char* scene : kScenes)
            texts.push_back({std::string("Cutscenes/") + scene + ".Ctsn",
                             std::string("Cutscene { Name = ") + scene +
                                 "; Timeline = CutsceneTimeline { Commands = [ CcEndCutscene { StartTime = 20; } ]; }; }"});
        MountTables(m_data, texts);
        m_cutscenes = CutsceneManager::Create();
        Entity* tobble = Entity::Create(Name::Intern(""), s_world, nullptr);
        tobble->SetName(Name::Intern("Tobble"));
        m_tobble = tobble;
        s_setPlayerMessages = 0;
        s_playerReplacements = 0;
        Message::SetGlobalHook(&CountSetPlayer);
        // Read before the counter goes in, or the original hook would be lost. TearDown restores
        // it, and PlayerReplacementTest installs it again for its own tests.
        m_replacement = QuillRules::GetSelectedPlayerHook();
        QuillRules::SetSelectedPlayerHook([](QuillRules&) { ++s_playerReplacements; });

        Entity* entity = Entity::Create(Name::Intern(""), s_world, nullptr);
        entity->AddComponent(new CoTransform());
        m_select = new CoPlayerSelect();
        for (u32 scene = 0; scene < CoPlayerSelect::kSceneCount; ++scene)
            m_select->SetCutscene(CoPlayerSelect::Scene(scene), Scene(kScenes[scene]));
        entity->AddComponent(m_select);
    }
    void TearDown() override
    {
        QuillRules::SetSelectedPlayerHook(m_replacement);
        Message::SetGlobalHook(nullptr);
        CutsceneManager::Destroy();
        BattleFixture::TearDown();
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
    }

    static RsRef<Cutscene> Scene(const char* name)
    {
        // The handle is made from the path, so this must be spelled exactly as the paths mounted
        // in SetUp.
        const std::string path = std::string("Cutscenes/") + name + ".Ctsn";
        return RsRef<Cutscene>(
            RsHandle(RsHandleWord::FromName(path.c_str(), Rs_DescriptorRegistry::FindByName("Cutscene"))));
    }
    // The cast is unchecked, so call this only while the component is in Select; in Idle, Intro or
    // Outtro the current state is of another type.
    CoPlayerSelect::Select* SelectState()
    {
        return static_cast<CoPlayerSelect::Select*>(m_select->GetStateMachine()->GetCurrentState());
    }
    // Enters Select until the wanted loop plays.
    void StartWithLoop(u32 loop)
    {
        // Setting an interactor takes the idle component straight to Select; the Intro state has
        // to be asked for by name.
        m_select->SetInteractor(m_player);
        ASSERT_TRUE(m_select->IsIn(CoPlayerSelect::Select::StaticType()));
        // The first loop is drawn at random on each entry, so Select is left and entered again
        // until the wanted one comes up. That allows 65 draws in all, and at even odds they would
        // all miss about once in 2^65 runs.
        for (int i = 0; i < 64 && SelectState()->GetLastLoop() != loop; ++i)
        {
            m_select->ChangeTo("CoPlayerSelect::Idle");
            m_select->ChangeTo("CoPlayerSelect::Select");
        }
        ASSERT_EQ(SelectState()->GetLastLoop(), loop);
    }
    // Hands over one frame of input without a tick or a controller, so its effect can be checked
    // right after the call.
    void Push(float x, bool accept = false)
    {
        PlayerInput input;
        input.State.Sticks[kSI_Move] = vec2(x, 0.0f);
        input.Pressed[kBI_Accept] = accept ? 1 : 0;
        m_select->RouteInput(input);
    }
    std::string Watched() const
    {
        // The reference may be null, or have no running instance; both give an empty name, so a
        // comparison fails instead of reading through null.
        const Cutscene* playing = m_select->ref != nullptr ? m_select->ref->instance : nullptr;
        return playing != nullptr ? playing->Name_.Text() : "";
    }
    // Takes the place of the timeline reaching its end. The component reacts within this call, so
    // tests check its new state without ticking first.
    void EndWatched() { m_cutscenes->StopCutscene(m_select->ref, true); }
    void Tick()
    {
        s_world->TickComponents(kStep);
        Component::FlushPendingDestroys();
    }

    TempFolder m_data;
    // The game's replacement of the player, which the counting hook stands in for.
    QuillRules::SelectedPlayerHook m_replacement = nullptr;
    CutsceneManager* m_cutscenes = nullptr;
    Entity* m_tobble = nullptr;
    CoPlayerSelect* m_select = nullptr;
};

TEST_F(PlayerSelectTest, TheFirstLoopIsLeftOrRightAboutEquallyOften)
{
    EXPECT_FALSE(m_select->CanInteract(m_player, 0.0f, false));
    m_select->SetInteractor(m_player);
    int right = 0;
    for (int i = 0; i < 200; ++i)
    {
        // Each entry into Select draws the first loop afresh, so leaving and entering again gives
        // one more sample.
        m_select->ChangeTo("CoPlayerSelect::Idle");
        m_select->ChangeTo("CoPlayerSelect::Select");
        right += SelectState()->GetLastLoop() == CoPlayerSelect::kLoopRight ? 1 : 0;
    }
    // With 200 fair draws the mean is 100 and the standard deviation about 7, so these bounds lie
    // more than five deviations out. A fair choice practically never fails here, while a clearly
    // lopsided one does.
    EXPECT_GT(right, 60);
    EXPECT_LT(right, 140);
}

TEST_F(PlayerSelectTest, TheStickSwitchesOnlyTowardTheOtherChildAndNothingCountsDuringTheSwitch)
{
    StartWithLoop(CoPlayerSelect::kLoopRight);
    Push(1.0f); // already on the right
    EXPECT_FALSE(SelectState()->IsSwitching());
    Push(0.0f);
    EXPECT_FALSE(SelectState()->IsSwitching());
    Push(-1.0f);
    ASSERT_TRUE(SelectState()->IsSwitching());
    EXPECT_EQ(Watched(), "RightToLeft");
    Push(1.0f, true); // ignored while switching, the confirm too
    EXPECT_TRUE(m_select->IsIn(CoPlayerSelect::Select::StaticType()));
    EXPECT_EQ(s_playerReplacements, 0);

    EndWatched();
    EXPECT_FALSE(SelectState()->IsSwitching());
    EXPECT_EQ(SelectState()->GetLastLoop(), CoPlayerSelect::kLoopLeft);
    // The same push that was ignored at the start counts now, because the left child is showing.
    Push(1.0f);
    EXPECT_EQ(Watched(), "LeftToRight");
}

TEST_F(PlayerSelectTest, ConfirmingRecordsTheChildPlaysItsCutsceneAndReportsAfterIt)
{
    // The loop showing at the moment of confirming decides the choice: right is Mirrow, left is
    // Dastro. The outtro is the cutscene named after that child.
    struct Case
    {
        u32 loop;
        bool mirrow;
        const char* outtro;
    };
    const Case cases[] = {{CoPlayerSelect::kLoopRight, true, "Mirrow"}, {CoPlayerSelect::kLoopLeft, false, "Dastro"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.outtro);
        s_setPlayerMessages = 0;
        StartWithLoop(c.loop);
        // Starts from the opposite value, so the check below passes only if confirming wrote the
        // choice.
        m_rules->SetPlayerIsMirrow(!c.mirrow);
        Push(0.0f, true);
        EXPECT_EQ(m_rules->GetPlayerIsMirrow(), c.mirrow);
        EXPECT_TRUE(m_select->IsIn(CoPlayerSelect::Outtro::StaticType()));
        ASSERT_EQ(Watched(), c.outtro);
        EXPECT_EQ(m_select->ref->instance->FindActor(Name::Intern("$Tobble")), m_tobble);
        EndWatched();
        EXPECT_TRUE(m_select->IsIn(CoPlayerSelect::Idle::StaticType()));
        EXPECT_EQ(m_select->GetInteractor(), nullptr);
        // The interaction is already over, but its report is not sent until the next tick.
        EXPECT_EQ(s_setPlayerMessages, 0);
        Tick();
        EXPECT_EQ(s_setPlayerMessages, 1);
    }
    EXPECT_EQ(s_playerReplacements, 2);
}

TEST_F(PlayerSelectTest, TheIntroLeadsToTheChoiceAndMissingScenesArePassedOver)
{
    m_select->SetInteractor(m_player);
    m_select->ChangeTo("CoPlayerSelect::Intro");
    EXPECT_EQ(Watched(), "Intro");
    EndWatched();
    EXPECT_TRUE(m_select->IsIn(CoPlayerSelect::Select::StaticType()));

    // From here each scene is a null reference, so the switch and the outtro have nothing to play
    // and the next tick has to move on by itself.
    for (u32 scene = 0; scene < CoPlayerSelect::kSceneCount; ++scene)
        m_select->SetCutscene(CoPlayerSelect::Scene(scene), RsRef<Cutscene>());
    m_select->ChangeTo("CoPlayerSelect::Idle");
    m_select->ChangeTo("CoPlayerSelect::Select");
    // The first loop is random, so the push goes toward whichever child is not showing: +1 from
    // the left one, -1 from the right one.
    Push(SelectState()->GetLastLoop() == CoPlayerSelect::kLoopLeft ? 1.0f : -1.0f);
    Tick(); // no transition to wait for
    EXPECT_FALSE(SelectState()->IsSwitching());
    Push(0.0f, true);
    Tick(); // no outtro either: the interaction ends
    EXPECT_TRUE(m_select->IsIn(CoPlayerSelect::Idle::StaticType()));
    Tick();
    // The counter has run since SetUp, so this also shows that the forced change to Idle earlier
    // in the test sent no report.
    EXPECT_EQ(s_setPlayerMessages, 1);
}

TEST_F(PlayerSelectTest, ARespawnVolumeSetsThePointsOnlyForTheLocalPlayer)
{
    Entity* entity = Entity::Create(Name::Intern(""), s_world, nullptr);
    CoRespawnVolume* volume = new CoRespawnVolume();
    entity->AddComponent(volume);
    Entity* point = Entity::Create(Name::Intern(""), s_world, nullptr);
    // The arguments are the points of the player, of companion 0 and of companion 1; the middle
    // one is left null on purpose.
    volume->SetPoints(point, nullptr, point);
    // Companion 0 gets a point beforehand, since otherwise the clearing checked at the end could
    // not be told from a value never set.
    m_rules->SetCompanionRespawnEntity(0, m_tobble);

    Array<OverlapHit> entered;
    CoPlayerTrigger::MakeHit(m_tobble, entered[entered.AddDefault()]);
    volume->NotifyListeners(entered, Array<OverlapHit>());
    EXPECT_EQ(m_rules->GetPlayerRespawnEntity(), nullptr);

    // Overwrites the same hit, so the second report differs from the first only in who entered.
    CoPlayerTrigger::MakeHit(m_player, entered[0]);
    volume->NotifyListeners(entered, Array<OverlapHit>());
    EXPECT_EQ(m_rules->GetPlayerRespawnEntity(), point);
    EXPECT_EQ(m_rules->GetCompanionRespawnEntity(0), nullptr); // unresolved: cleared
    EXPECT_EQ(m_rules->GetCompanionRespawnEntity(1), point);
}
} // namespace

namespace
{
// The replacement looks a child up by prototype name, so these names must match the ones the test
// cases expect.
const char* const kChildren = R"(
Prototype Mirrow : BaseEntity { Add CoTransform {}; Add CoOutfit {}; };
Prototype Dastro : BaseEntity { Add CoTransform {}; Add CoOutfit {}; };
)";

// The game's replacement: the chosen child's prototype takes the local player's place.
class PlayerReplacementTest : public PlayerSelectTest
{
protected:
    void SetUp() override
    {
        PlayerSelectTest::SetUp();
        // Must follow the base SetUp, which saves the real hook in m_replacement and installs the
        // counter in its place.
        QuillRules::SetSelectedPlayerHook(m_replacement);
    }
    void Define(const char* text)
    {
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(text)), m_defined, text, false, "children.proto"));
    }
};

TEST_F(PlayerReplacementTest, TheChosenChildTakesThePlayersPlaceSlotAndTeam)
{
    ASSERT_NE(m_replacement, nullptr) << "the characters' registration fills the replacement";
    Define(kChildren);
    struct Case
    {
        u32 loop;
        const char* child;
        s32 skipDelayBefore;
        s32 skipDelayAfter;
    };
    // The replacement brings the skip delay to at least 30 and never lowers it: 0 becomes 30, and
    // 50 stays 50. The row with 0 comes first, so a delay left over from the other row cannot
    // satisfy its check.
    const Case cases[] = {{CoPlayerSelect::kLoopRight, "Mirrow", 0, 30}, {CoPlayerSelect::kLoopLeft, "Dastro", 50, 50}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.child);
        Entity* old = m_rules->GetLocalPlayer();
        ASSERT_NE(old, nullptr);
        const vec3 place(3.0f, 0.5f, -4.0f);
        const quat facing = Euler::ToQuat(Euler(0.0f, 45.0f, 0.0f));
        old->GetTransform()->SetWorldTransform(place, facing);
        // Keeps a reference that reads null once the entity is destroyed; the raw pointer could
        // not show that.
        EntityRef oldRef;
        EntityRef::FromObject(old, oldRef);
        StartWithLoop(c.loop);
        m_cutscenes->RaiseSkipDelay(c.skipDelayBefore);
        Push(0.0f, true);

        // The exchange happens within the push that confirms, so the new player is in place while
        // the outtro still plays.
        Entity* now = m_rules->GetPlayerEntity(0);
        ASSERT_NE(now, nullptr);
        EXPECT_NE(now, old);
        EXPECT_EQ(now->GetPrototypeName(), Name::Intern(c.child));
        EXPECT_EQ(m_rules->GetLocalPlayer(), now) << "the new child holds the player slot";
        EXPECT_EQ(now->GetTransform()->GetWorldPosition(), place);
        EXPECT_NEAR(quat::ToEuler(now->GetTransform()->GetWorldRotation()).y, 45.0f, 0.01f);
        EXPECT_GE(m_cutscenes->GetSkipDelay(), c.skipDelayAfter) << "a higher delay is kept";
        EndWatched();
        Tick();
        EXPECT_EQ(oldRef.Get(), nullptr) << "the old player is gone";
        EXPECT_EQ(s_setPlayerMessages, 1) << "the outtro still reports";
        s_setPlayerMessages = 0;
        // StartWithLoop passes m_player as the interactor, and the old entity is gone by now, so
        // the next row has to begin with the new one.
        m_player = now;
    }
}

TEST_F(PlayerReplacementTest, AMissingChildPrototypeReplacesNothing)
{
    Define("Prototype Mirrow : BaseEntity { Add CoTransform {}; };");
    Entity* old = m_rules->GetLocalPlayer();
    StartWithLoop(CoPlayerSelect::kLoopLeft); // Dastro, which no prototype makes
    Push(0.0f, true);
    // Just the exchange of entities is skipped: the choice is still recorded and the outtro still
    // starts.
    EXPECT_EQ(m_rules->GetLocalPlayer(), old);
    EXPECT_FALSE(m_rules->GetPlayerIsMirrow());
    EXPECT_TRUE(m_select->IsIn(CoPlayerSelect::Outtro::StaticType()));
}
} // namespace
