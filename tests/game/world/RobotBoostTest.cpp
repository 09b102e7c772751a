/*
 * Tests a boost pad that starts a cutscene when the player enters its volume while in the power
 * stance. The fixture builds the volume, a locator that gives the facing and the pad itself as
 * separate entities, and replaces the stance check with a flag. No physics overlap is simulated:
 * Cross hands the volume an entry or exit by hand and then ticks the pad. The tests follow the
 * pad's collision layer, its playing state and the number of entries in the cutscene manager.
 */
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/CutsceneRegistration.h"
#include "game/world/CoRobotBoost.h"
#include "game/world/WorldObjectsRegistration.h"
#include "physics/CoPhysicsRigidBody.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "tests/game/battle/BattleFixture.h"
#include "tests/game/battle/BattleResourcePack.h"
#include "tests/game/world/RobotWearer.h"

namespace
{
// Read by the replacement stance check, so a test can change the stance between two ticks. SetUp
// puts it back to false, as it outlives each fixture.
bool s_stance = false;

class RobotBoostTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        BattleFixture::SetUp();
        WorldObjectsRegistration::Register();
        Cutscene_RegisterTypes();
        // The only command ends the cutscene at 20, and the tests here tick just the pad, so a
        // started vignette goes on until a test stops it.
        MountTables(m_data, {{"Cutscenes/Boost.Ctsn", "Cutscene { Name = Boost; Timeline = CutsceneTimeline { "
                                                      "Commands = [ CcEndCutscene { StartTime = 20; } ]; }; }"}});
        m_cutscenes = CutsceneManager::Create();
        s_stance = false;
        CoRobotBoost::SetPowerStanceTest([](Entity*) { return s_stance; });
        (void)DressAsRobot(m_player);
        // Away from the pad, whose transform is left at its default, so the origin check can tell
        // the player's position from the pad's.
        m_player->GetTransform()->SetWorldPosition(vec3(5.0f, 1.0f, 0.0f));

        Entity* volume = Entity::Create(Name::Intern("PadVolume"), s_world, nullptr);
        m_volume = new CoPlayerTrigger();
        volume->AddComponent(m_volume);
        Entity* locator = Entity::Create(Name::Intern("PadFacing"), s_world, nullptr);
        locator->AddComponent(new CoTransform());
        locator->GetTransform()->SetWorldRotation(kFacing);
        Entity* pad = Entity::Create(Name::Intern("Pad"), s_world, nullptr);
        pad->AddComponent(new CoTransform());
        m_body = new CoPhysicsRigidBody();
        pad->AddComponent(m_body);
        m_pad = new CoRobotBoost();
        // The pad is fully set up before it is added and ticked.
        m_pad->SetTrigger(volume);
        m_pad->SetOrientationLocator(locator);
        m_pad->SetVignette(RsRef<Cutscene>(
            RsHandle(RsHandleWord::FromName("Cutscenes/Boost.Ctsn", Rs_DescriptorRegistry::FindByName("Cutscene")))));
        pad->AddComponent(m_pad);
        // The first tick is where the pad takes its trigger and registers with the volume; without
        // it Cross would reach no listener.
        m_pad->Tick(kStep);
        ASSERT_TRUE(m_pad->IsRegistered());
    }
    void TearDown() override
    {
        // The stance check is a static setting, so it is cleared here to keep it out of later
        // tests.
        CoRobotBoost::SetPowerStanceTest(nullptr);
        CutsceneManager::Destroy();
        BattleFixture::TearDown();
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
    }

    // The player enters (true) or leaves (false) the volume.
    void Cross(bool enter)
    {
        Array<OverlapHit> moved;
        CoPlayerTrigger::MakeHit(m_player, moved[moved.AddDefault()]);
        const Array<OverlapHit> none;
        // Entered hits go first and left hits second, so the same single hit means an entry or an
        // exit depending on its place.
        m_volume->NotifyListeners(enter ? moved : none, enter ? none : moved);
        // The test that destroys the pad sets this pointer to null and still calls Cross.
        if (m_pad != nullptr)
            m_pad->Tick(kStep);
    }
    u32 Layer() const { return m_body->GetCollisionLayer(); }

    // A quarter turn about y: the sine and cosine of half of 90 degrees are both about 0.7071. It
    // differs from the default rotation, so a turn that didn't happen would show.
    const quat kFacing{0.0f, 0.70710677f, 0.0f, 0.70710677f};
    TempFolder m_data;
    CutsceneManager* m_cutscenes = nullptr;
    CoPlayerTrigger* m_volume = nullptr;
    CoPhysicsRigidBody* m_body = nullptr;
    CoRobotBoost* m_pad = nullptr;
};

TEST_F(RobotBoostTest, OnlyAnEntryInTheStanceStartsTheVignetteAtThePlayerWithTheLocatorsRotation)
{
    EXPECT_EQ(CoRobotBoost::StaticType()->GetParent(), Component::StaticType());
    EXPECT_EQ(Layer(), u32(kLAYER_Fixed));
    // The entry is used up here: the pad notes that the player is inside, and a later stance
    // doesn't make up for it.
    Cross(true); // no stance: nothing
    EXPECT_TRUE(m_pad->IsPlayerInside());
    EXPECT_FALSE(m_pad->IsPlaying());
    s_stance = true;
    m_pad->Tick(kStep);
    EXPECT_EQ(Layer(), u32(kLAYER_Ghost)); // the stance makes the pad a ghost wherever the player is
    EXPECT_FALSE(m_pad->IsPlaying());      // taking the stance inside starts nothing
    EXPECT_EQ(m_cutscenes->GetEntryCount(), 0u);

    Cross(false);
    EXPECT_FALSE(m_pad->IsPlayerInside());
    // A fresh entry with the stance already on, which is the one combination that starts the
    // vignette.
    Cross(true);
    ASSERT_TRUE(m_pad->IsPlaying());
    ASSERT_NE(m_pad->ref, nullptr);
    EXPECT_EQ(m_cutscenes->GetEntryCount(), 1u);
    const quat turned = m_player->GetTransform()->GetWorldRotation();
    EXPECT_NEAR(turned.y, kFacing.y, 1e-5f);
    EXPECT_NEAR(turned.w, kFacing.w, 1e-5f);
    const Cutscene* vignette = m_pad->ref->instance;
    ASSERT_NE(vignette, nullptr);
    // Row 3 of the matrix holds the translation, here the (5, 1, 0) that SetUp gave the player.
    const vec3 origin = vignette->GetOrigin().Row(3);
    EXPECT_EQ(origin.x, 5.0f);
    EXPECT_EQ(origin.y, 1.0f);
    EXPECT_NEAR(vignette->GetOriginRotation().y, kFacing.y, 1e-5f);

    s_stance = false;
    m_pad->Tick(kStep);
    // The pad is a ghost while the stance is on or a vignette plays, and turns solid again only
    // when neither holds.
    EXPECT_EQ(Layer(), u32(kLAYER_Ghost)); // still a ghost while the vignette plays
}

TEST_F(RobotBoostTest, APlayingVignetteBlocksNewEntriesUntilItEnds)
{
    s_stance = true;
    Cross(true);
    ASSERT_TRUE(m_pad->IsPlaying());
    Cross(false);
    Cross(true); // while it plays: nothing new
    EXPECT_EQ(m_cutscenes->GetEntryCount(), 1u);

    // Stopping clears the playing state and the reference at once, before the pad's next tick.
    m_cutscenes->StopAllCutscenes(true);
    EXPECT_FALSE(m_pad->IsPlaying());
    EXPECT_EQ(m_pad->ref, nullptr);
    s_stance = false;
    m_pad->Tick(kStep);
    EXPECT_EQ(Layer(), u32(kLAYER_Fixed));
    s_stance = true;
    Cross(false);
    Cross(true);
    EXPECT_TRUE(m_pad->IsPlaying());
    // One entry, not two: the stopped vignette has left the manager.
    EXPECT_EQ(m_cutscenes->GetEntryCount(), 1u);
}

TEST_F(RobotBoostTest, AVignetteThatCannotBeMadeLeavesThePadUsable)
{
    // An empty reference makes the start fail although the stance and the entry are both right.
    m_pad->SetVignette(RsRef<Cutscene>());
    s_stance = true;
    Cross(true);
    EXPECT_FALSE(m_pad->IsPlaying());
    s_stance = false;
    m_pad->Tick(kStep);
    EXPECT_EQ(Layer(), u32(kLAYER_Fixed)); // solid again, not a ghost for good
}

TEST_F(RobotBoostTest, ATriggerWithoutAVolumeIsDroppedAndADestroyedPadLeavesTheVolume)
{
    // This entity has no CoPlayerTrigger, so the first tick finds nothing to register with and
    // clears the trigger.
    Entity* plain = Entity::Create(Name::Intern("NotAVolume"), s_world, nullptr);
    CoRobotBoost* stray = new CoRobotBoost();
    stray->SetTrigger(plain);
    plain->AddComponent(stray);
    stray->Tick(kStep);
    EXPECT_FALSE(stray->IsRegistered());
    EXPECT_EQ(stray->GetTrigger(), nullptr);

    // With the stance on, a listener still registered would start the vignette, so the count of
    // zero below means something.
    s_stance = true;
    // Destroy only queues the removal; both flushes must run before the volume is used again.
    m_pad->GetOwner()->Destroy();
    s_world->FlushPendingDestroys();
    Component::FlushPendingDestroys();
    // The component is gone, so Cross must not tick it.
    m_pad = nullptr;
    Cross(true); // the volume has no listener left to call
    EXPECT_EQ(m_cutscenes->GetEntryCount(), 0u);
}
} // namespace
