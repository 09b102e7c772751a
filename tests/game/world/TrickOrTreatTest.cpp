/*
 * Follows a visit to a trick-or-treat door from the knock to the message that reports it done.
 * SetInteractor moves the door from Idle into a state that plays a cutscene or, before the time
 * has come, talks; when that ends the door goes back to Idle and drops its interactor. The done
 * message follows one tick later, so tests step once more before they count it. The fixture
 * publishes its own cutscene manager and post process, through which the tests end a cutscene and
 * watch the screen fade.
 */
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/CutsceneRegistration.h"
#include "game/characters/CoOutfit.h"
#include "game/world/CoTrickOrTreat.h"
#include "game/world/WorldObjectsRegistration.h"
#include "render/PostProcess.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "tests/game/battle/BattleFixture.h"
#include "tests/game/battle/BattleResourcePack.h"
#include "tests/game/world/RobotWearer.h"

namespace
{
// How many DoneTrickOrTreatMessages reached the door's entity.
int s_doneMessages = 0;
void CountDone(Message* message, RTTIObject& receiver)
{
    // The message type is tested first, then the exact receiver type, and only then is the
    // receiver cast to read its name.
    if (message->GetType() == DoneTrickOrTreatMessage::StaticType() && receiver.GetType() == Entity::StaticType() &&
        static_cast<Entity&>(receiver).GetName() == Name::Intern("Door"))
        ++s_doneMessages;
}

// A player dressed as a robot and a door at (4, 0, 0) with one knocking cutscene.
class TrickOrTreatTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        WorldObjectsRegistration::Register();
        BattleFixture::SetUp();
        // The cutscene types must be known before the table text that uses them is mounted and
        // before FindByName looks up the descriptor further down.
        Cutscene_RegisterTypes();
        MountTables(m_data, {{"Cutscenes/Knock.Ctsn", "Cutscene { Name = Knock; Timeline = CutsceneTimeline { "
                                                      "Commands = [ CcEndCutscene { StartTime = 20; } ]; }; }"}});
        m_cutscenes = CutsceneManager::Create();
        // The published object is the fixture's own member, so TearDown has to withdraw the
        // pointer before the fixture is destroyed.
        PostProcess::Publish(&m_post);
        m_player->AddComponent(new CoOutfit());
        m_controller = DressAsRobot(m_player);
        // The door's outfit check is on by default and turns away a player without costume, so
        // tests that expect a visit depend on this.
        ASSERT_EQ(CoOutfit::Find(m_player)->GetCostumeAlias(), Name::Intern("Costume_Robot"));

        Entity* entity = Entity::Create(Name::Intern(""), s_world, nullptr);
        entity->AddComponent(new CoTransform());
        entity->SetName(Name::Intern("Door"));
        // The two names have different uses: "Door" is the key for messages and accomplishments,
        // while "HouseDoor" is the type that a cutscene hides.
        entity->SetPrototypeName(Name::Intern("HouseDoor"));
        entity->GetTransform()->SetWorldTransform(vec3(4.0f, 0.0f, 0.0f), quat());
        m_door = new CoTrickOrTreat();
        Array<RsRef<Cutscene>> cutscenes;
        cutscenes.Add(RsRef<Cutscene>(
            RsHandle(RsHandleWord::FromName("Cutscenes/Knock.Ctsn", Rs_DescriptorRegistry::FindByName("Cutscene")))));
        m_door->SetCutscenes(cutscenes);
        entity->AddComponent(m_door);
        s_doneMessages = 0;
        Message::SetGlobalHook(&CountDone);
    }
    void TearDown() override
    {
        // Hook and post process are withdrawn while the objects behind them still exist. The
        // resources are shut down after the world that uses them.
        Message::SetGlobalHook(nullptr);
        PostProcess::Publish(nullptr);
        CutsceneManager::Destroy();
        BattleFixture::TearDown();
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
    }
    void Tick()
    {
        s_world->TickComponents(kStep);
        Component::FlushPendingDestroys();
    }
    // Null both when no cutscene is referenced and when the reference has no instance yet, so a
    // test asks after a tick.
    Cutscene* Playing() { return m_door->ref != nullptr ? m_door->ref->instance : nullptr; }

    TempFolder m_data;
    PostProcess m_post{0};
    CutsceneManager* m_cutscenes = nullptr;
    CoControllerQuillPlayer* m_controller = nullptr;
    CoTrickOrTreat* m_door = nullptr;
};

TEST_F(TrickOrTreatTest, AVisitPlaysAtTheDoorAndReportsWithTheFadeInOnTheTickAfterItsEnd)
{
    EXPECT_EQ(CoTrickOrTreat::StaticType()->GetParent(), CoInteraction::StaticType());
    m_door->SetInteractor(m_player);
    ASSERT_TRUE(m_door->IsIn(CoTrickOrTreat::PlayCutscene::StaticType()));
    EXPECT_EQ(m_door->GetInteractor(), m_player);
    Tick();
    Cutscene* knock = Playing();
    ASSERT_NE(knock, nullptr);
    // Row 3 of the origin matrix is its translation: the cutscene plays at the door, whose x is 4.
    EXPECT_EQ(knock->GetOrigin().Row(3).x, 4.0f);
    EXPECT_TRUE(knock->CutsceneMode);
    // Without an actor role the door's own type is hidden while it plays.
    EXPECT_GE(knock->nonActorTypes.Find(Name::Intern("HouseDoor")), 0);
    for (int i = 0; i < 8; ++i)
        Tick(); // the player lines up at the stand point, facing the door
    // The stand point is relative to the door: from (4, 0, 0) it lies 0.729 along x and 0.511
    // along z.
    const vec3 stand = m_player->GetTransform()->GetWorldPosition();
    EXPECT_NEAR(stand.x, 4.729f, 1e-4f);
    EXPECT_NEAR(stand.z, 0.511f, 1e-4f);
    // 180 and -180 degrees are the same facing and rounding may give either, so the sign is
    // dropped.
    EXPECT_NEAR(std::fabs(quat::ToEuler(m_player->GetTransform()->GetWorldRotation()).y), 180.0f, 1e-2f);

    m_post.SetFadeout(true);
    // The cutscene is ended by hand while the screen is faded out. The door lets go of it within
    // this call, but the report and the fade in wait for the next tick.
    m_cutscenes->StopAllCutscenes(true);
    EXPECT_EQ(m_door->ref, nullptr);
    EXPECT_TRUE(m_door->IsIn(CoTrickOrTreat::Idle::StaticType()));
    EXPECT_EQ(m_door->GetInteractor(), nullptr); // the interaction ended with the cutscene
    EXPECT_EQ(s_doneMessages, 0);
    Tick();
    EXPECT_EQ(s_doneMessages, 1);
    EXPECT_FALSE(m_post.IsFadeoutOn());
    // The fade in starts from the fully faded level and holds it for at least 0.1 before the
    // picture returns.
    EXPECT_EQ(m_post.FadeLevel(), 1.0f);
    EXPECT_GE(m_post.FadeHold(), 0.1f);
    Tick();
    EXPECT_EQ(s_doneMessages, 1);
}

TEST_F(TrickOrTreatTest, WithAnActorRoleTheDoorIsBoundAndNotHidden)
{
    m_door->SetDoorActorName(Name::Intern("$Door"));
    m_door->SetHideNonActorsOfType(Name::Intern("Townsfolk"));
    m_door->SetInteractor(m_player);
    Tick();
    Cutscene* knock = Playing();
    ASSERT_NE(knock, nullptr);
    EXPECT_EQ(knock->FindActor(Name::Intern("$Door")), m_door->GetOwner());
    // Find answers an index, or a negative number when the name is not in the list. A door that
    // plays a role must be missing from it, or it would be hidden in its own scene; the extra type
    // is still hidden.
    EXPECT_LT(knock->nonActorTypes.Find(Name::Intern("HouseDoor")), 0);
    EXPECT_GE(knock->nonActorTypes.Find(Name::Intern("Townsfolk")), 0);
}

TEST_F(TrickOrTreatTest, TheOutfitCheckTurnsAwayAPlayerWithoutCostumeUnlessItIsOff)
{
    ASSERT_TRUE(CoInventory::Find(m_player)->EquipCostume(Name(), false));
    m_door->SetInteractor(m_player);
    EXPECT_TRUE(m_door->IsIn(CoTrickOrTreat::Idle::StaticType()));
    // A refused player is not kept as interactor, so the same player can try again as soon as the
    // check is off.
    EXPECT_EQ(m_door->GetInteractor(), nullptr);
    m_door->SetOutfitCheck(false);
    m_door->SetInteractor(m_player);
    EXPECT_TRUE(m_door->IsIn(CoTrickOrTreat::PlayCutscene::StaticType()));
}

TEST_F(TrickOrTreatTest, BeforeTheTimeTheDoorTalksAndEndsWithoutReporting)
{
    m_door->SetPreTrickOrTreat(true, RsRef<DialogSets>(), Name::Intern("NotYet"));
    m_door->SetInteractor(m_player);
    EXPECT_TRUE(m_door->IsIn(CoTrickOrTreat::PreTrickOrTreat::StaticType()));
    // The talk may take a few ticks, so the loop leaves at the first Idle and gives up after five.
    for (int i = 0; i < 5 && !m_door->IsIn(CoTrickOrTreat::Idle::StaticType()); ++i)
        Tick();
    EXPECT_TRUE(m_door->IsIn(CoTrickOrTreat::Idle::StaticType()));
    EXPECT_EQ(m_door->GetInteractor(), nullptr);
    // A report would come one tick after the end, so without this tick the count of 0 would prove
    // nothing.
    Tick();
    EXPECT_EQ(s_doneMessages, 0);
    EXPECT_EQ(m_cutscenes->GetEntryCount(), 0u);
}

TEST_F(TrickOrTreatTest, ARecordedDoorRefusesEveryoneInBothModes)
{
    m_door->SetAllowEnemy(true); // the test's entities have no teams
    // Shows that the door accepts the player at first, so the refusals after the record are due to
    // the record alone.
    EXPECT_TRUE(m_door->CanInteract(m_player, 0.0f, false));
    EXPECT_FALSE(m_door->CanInteract(m_player, 0.0f, true));
    m_rules->AddQuestAccomplishment(Name::Intern("Door"));
    EXPECT_FALSE(m_door->CanInteract(m_player, 0.0f, false));
    m_door->SetPreTrickOrTreat(true, RsRef<DialogSets>(), Name());
    EXPECT_FALSE(m_door->CanInteract(m_player, 0.0f, false));
}

TEST_F(TrickOrTreatTest, ADoorWithNothingToPlayOrFightEndsTheVisitAndStartsNoBattle)
{
    // With an empty list there is nothing to wait for: the visit begins, ends and is still
    // reported exactly once.
    m_door->SetCutscenes(Array<RsRef<Cutscene>>());
    m_door->SetInteractor(m_player);
    Tick();
    Tick();
    EXPECT_TRUE(m_door->IsIn(CoTrickOrTreat::Idle::StaticType()));
    EXPECT_EQ(m_door->GetInteractor(), nullptr);
    EXPECT_EQ(s_doneMessages, 1);

    EXPECT_FALSE(m_door->StartBattle());
    Lua::PushObjectAddress(m_lua, m_door->GetOwner());
    lua_setglobal(m_lua, "door");
    Run("started = game.StartTrickOrTreatBattle(door)");
    lua_getglobal(m_lua, "started");
    // lua_toboolean also answers false for nil, so the type is checked too: the script function
    // has to return a real false and not nothing.
    EXPECT_TRUE(lua_isboolean(m_lua, -1) && !lua_toboolean(m_lua, -1));
    lua_settop(m_lua, 0);
}
} // namespace
