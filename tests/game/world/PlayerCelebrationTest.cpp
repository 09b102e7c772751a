/*
 * Drives the celebration component through script calls on a player in a robot costume, ticking
 * the world by hand. A logging action body takes the place of the real one, so an animation ends
 * when a test completes it. Results show in the component's state and queue, in the script log,
 * and in a string of done names that a global message hook fills. A test makes a request, finishes
 * the sequence and then ticks once more, because the done message comes one tick after the
 * component has gone idle.
 */
#include "cutscene/GameMessages.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/world/CoPlayerCelebration.h"
#include "game/world/WorldObjectStates.h"
#include "game/world/WorldObjectsRegistration.h"
#include "input/camera/CameraManager.h"
#include "sim/SimScript.h"
#include "tests/game/battle/BattleFixture.h"
#include "tests/game/battle/BattleResourcePack.h"
#include "tests/game/world/LoggingActionBody.h"
#include "tests/game/world/RobotWearer.h"

#include <cmath>

namespace
{
// The done names of the celebration messages, each followed by ';'.
std::string s_doneNames;
// The hook is a free function with no fixture to write to, so it appends to a namespace string
// that SetUp must clear. A message with an empty name still adds its ';', which tells a nameless
// report (";") from no report ("").
void RecordDoneNames(Message* message, RTTIObject&)
{
    if (message->GetType() == CelebrationDoneMessage::StaticType())
        s_doneNames += std::string(static_cast<CelebrationDoneMessage*>(message)->celebrationName.Text()) + ";";
}

class PlayerCelebrationTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        WorldObjectsRegistration::Register();
        Sim_RegisterScriptFunctions(); // entity names in script arguments
        BattleFixture::SetUp();
        // Gives the item requests one effect path that resolves; a request naming any other effect
        // starts nothing.
        MountTables(m_data, {{"Effects/Sparkle.Effct", "not read"}});
        // The installed body is global while m_body belongs to the fixture, so the previous one is
        // kept here for TearDown to put back.
        m_savedBody = &ActionBodyHooks::Get();
        ActionBodyHooks::Set(&m_body);
        s_doneNames.clear();
        Message::SetGlobalHook(&RecordDoneNames);
        Run("function gQuill:OnPlayerCelebrationDone() log[#log + 1] = 'CelebrationDone' end");

        m_controller = DressAsRobot(m_player);
        m_player->SetName(Name::Intern("Hero"));
        m_celebration = new CoPlayerCelebration();
        m_celebration->SetGetItemAnimation(RsRef<AnimResource>(RsHandle::FromRow(7)));
        m_player->AddComponent(m_celebration);
        Entity* camera = Entity::Create(Name::Intern("ChaseCamera"), s_world, nullptr);
        camera->AddComponent(new CoTransform());
        // The camera is also 3 up. Seen from the origin, aiming straight at it would give an axis
        // of about (0.96, 0.29, 0); the first test expects (1, 0, 0), so the turn has to leave the
        // height out.
        camera->GetTransform()->SetWorldPosition(vec3(10.0f, 3.0f, 0.0f)); // to the player's +X
        CameraManager::Get().AddPlayer(m_player, camera, nullptr, nullptr);
    }
    void TearDown() override
    {
        // The manager was handed the player and the camera entity in SetUp, so it shuts down
        // before the base fixture tears down.
        CameraManager::Get().Shutdown();
        Message::SetGlobalHook(nullptr);
        BattleFixture::TearDown();
        // Comes after the base teardown, so m_body stays installed for as long as the base fixture
        // is still taking things down.
        ActionBodyHooks::Set(m_savedBody);
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
    }

    void Tick(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            s_world->TickComponents(kStep);
    }
    // Ticks through the turn (0.2 s) and ends the animation when one plays; the sequence then
    // ends in the next think.
    void FinishSequence()
    {
        Tick(8);
        if (m_body.listener != nullptr)
            m_body.Complete();
        Tick();
    }
    bool Sequencing(const RTTIType* state) const { return WorldObjectStates::IsIn(*m_celebration, state); }

    TempFolder m_data;
    LoggingActionBody m_body;
    IActionBody* m_savedBody = nullptr;
    CoControllerQuillPlayer* m_controller = nullptr;
    CoPlayerCelebration* m_celebration = nullptr;
};

TEST_F(PlayerCelebrationTest, GettingAnItemTurnsThePlayerToTheCameraPlaysAndReportsTheDoneName)
{
    EXPECT_EQ(CoPlayerCelebration::StaticType()->GetParent(), CoInteraction::StaticType());
    EXPECT_FALSE(m_celebration->CanInteract(m_player, 0.0f, false)); // never picked by the search
    Run("game.PlayerGetsItem(\"Hero\", \"Effects/NoSuchEffect.Effct\")"); // no such effect: nothing
    Run("game.PlayerGetsItem(\"Hero\")");
    // Neither an unknown effect nor a missing effect argument may start a sequence.
    EXPECT_TRUE(m_celebration->IsIdle());

    Run("game.PlayerGetsItem(\"Hero\", \"Effects/Sparkle.Effct\")");
    ASSERT_TRUE(Sequencing(CoPlayerCelebration::GettingItem::StaticType()));
    EXPECT_EQ(m_controller->GetInteractor(), m_player); // locked in its own interaction
    FinishSequence();
    EXPECT_EQ(m_body.Take(), "L21;"); // after the turn
    EXPECT_TRUE(m_celebration->IsIdle());
    EXPECT_EQ(m_celebration->GetKind(), s32(CoPlayerCelebration::kNone));
    EXPECT_EQ(m_controller->GetInteractor(), nullptr);
    const vec3 looking = m_player->GetTransform()->GetWorldZAxis(); // the axis the turn aims
    EXPECT_NEAR(looking.x, 1.0f, 1e-3f); // toward the camera, level
    EXPECT_NEAR(looking.y, 0.0f, 1e-3f);
    EXPECT_EQ(s_doneNames, "");
    // Empties the script log, so the read below holds just what the next tick writes.
    TakeLog();
    Tick(); // the report follows a tick later
    EXPECT_EQ(s_doneNames, ";");
    EXPECT_EQ(TakeLog(), "CelebrationDone");

    s_doneNames.clear();
    Run("game.PlayerGetsItem(\"Hero\", \"Effects/Sparkle.Effct\", \"GotTheKey\")");
    FinishSequence();
    Tick();
    EXPECT_EQ(s_doneNames, "GotTheKey;");
}

TEST_F(PlayerCelebrationTest, RequestsThatCannotStartWaitAndPlayInOrderEachWithItsOwnMessage)
{
    Run("game.PlayerGetsCostume(\"Hero\")");
    ASSERT_TRUE(Sequencing(CoPlayerCelebration::CostumeFanfare::StaticType()));
    // No script call asks for this celebration: the experience gain queues it by itself, ahead of
    // the two items requested after it.
    m_rules->AddExperience(800, false, true); // a level up while the fanfare plays
    Run("game.PlayerGetsItem(\"Hero\", \"Effects/Sparkle.Effct\")");
    Run("game.PlayerGetsItem(\"Hero\", \"Effects/Sparkle.Effct\", \"GotTheKey\")");
    ASSERT_EQ(m_celebration->GetQueueCount(), 3u);
    EXPECT_EQ(m_celebration->GetQueuedKind(0), s32(CoPlayerCelebration::kLevelUp));

    // Each round of FinishSequence and Tick ends one celebration, reports it and starts the next
    // in the queue. Four rounds are needed: the fanfare, the level up and two items.
    FinishSequence();
    Tick(); // the fanfare's report, and the level-up starts at once
    EXPECT_EQ(s_doneNames, "CostumeFanfareID;");
    EXPECT_TRUE(Sequencing(CoPlayerCelebration::LevelUp::StaticType()));
    FinishSequence();
    Tick();
    EXPECT_TRUE(Sequencing(CoPlayerCelebration::GettingItem::StaticType()));
    // This item was requested without a name, so its report is a bare ';' and the final string has
    // ";;" after LevelUpID.
    FinishSequence();
    Tick();
    FinishSequence();
    Tick();
    // Each keeps its own name: the items asked for during the fanfare do not rename it.
    EXPECT_EQ(s_doneNames, "CostumeFanfareID;LevelUpID;;GotTheKey;");
    EXPECT_EQ(m_celebration->GetQueueCount(), 0u);
}

TEST_F(PlayerCelebrationTest, ABattleOrAnotherInteractionHoldsTheCelebrationBack)
{
    Entity* other = Entity::Create(Name::Intern("Shopkeeper"), s_world, nullptr);
    other->AddComponent(new CoInteraction());
    // One row for each reason to wait; release undoes what block set up. The members are plain
    // function pointers, so the lambdas cannot capture and get the controller and the other entity
    // as arguments.
    struct Blocker
    {
        const char* what;
        void (*block)(CoControllerQuillPlayer* controller, Entity* other);
        void (*release)(CoControllerQuillPlayer* controller);
    };
    const Blocker blockers[] = {
        {"battle", [](CoControllerQuillPlayer*, Entity*) { Battle::RequestState(0); },
         [](CoControllerQuillPlayer*) { Battle::RequestState(-1); }},
        {"interaction", [](CoControllerQuillPlayer* c, Entity* o) { c->SetInteractor(o); },
         [](CoControllerQuillPlayer* c) { c->ClearInteractor(nullptr); }},
    };
    for (const Blocker& b : blockers)
    {
        SCOPED_TRACE(b.what);
        b.block(m_controller, other);
        Run("game.PlayerGetsCostume(\"Hero\")");
        // Several ticks give the queued request repeated chances to start; it must still be
        // waiting after them.
        Tick(3);
        EXPECT_TRUE(m_celebration->IsIdle());
        EXPECT_EQ(m_celebration->GetQueueCount(), 1u);
        b.release(m_controller);
        Tick();
        EXPECT_TRUE(Sequencing(CoPlayerCelebration::CostumeFanfare::StaticType()));
        // Plays the fanfare out, report included, so the next row begins with an idle component
        // and an empty queue.
        FinishSequence();
        Tick();
    }
    EXPECT_EQ(s_doneNames, "CostumeFanfareID;CostumeFanfareID;");
}
} // namespace
