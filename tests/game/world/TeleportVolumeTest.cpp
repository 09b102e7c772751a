/*
 * Drives a volume that sends the player to a named locator, and checks when the move comes and
 * what happens around it. SetUp leaves the player outside the volume's box with a locator at x =
 * 50, z = 7. WalkIn puts the player inside and makes the volume look at its contents, which starts
 * the teleport, and Tick then steps the world for the cases that wait in a state. A global message
 * hook logs the hides and shows the player gets, so it has to be removed before the world goes.
 */
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoWaypointWalking.h"
#include "game/world/CoTeleportVolume.h"
#include "game/world/CoTreasure.h"
#include "game/world/WorldObjectsRegistration.h"
#include "tests/game/battle/BattleFixture.h"

namespace
{
// The hide and show messages the player received, in order ("H" and "U").
std::string s_playerVisibility;
// The hook sees the messages of every receiver; those not sent to this entity are dropped. Null
// while no test runs.
Entity* s_watched = nullptr;
void RecordVisibility(Message* message, RTTIObject& receiver)
{
    if (&receiver != s_watched)
        return;
    const std::string type = message->GetType()->GetNameText();
    if (type == "HideMessage")
        s_playerVisibility += "H";
    else if (type == "UnhideMessage")
        s_playerVisibility += "U";
}

class TeleportVolumeTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        // Before the worlds are made, so that they keep a tick list of trigger volumes.
        WorldObjectsRegistration::Register();
        BattleFixture::SetUp();
        m_controller = new CoControllerQuillPlayer();
        m_player->AddComponent(m_controller);
        // The box below reaches only to x = 2, so at x = 10 the player is outside and WalkIn is a
        // real entry.
        m_player->GetTransform()->SetWorldTransform(vec3(10.0f, 0.0f, 0.0f), quat());

        Entity* locator = Entity::Create(Name::Intern(""), s_world, nullptr);
        locator->AddComponent(new CoTransform());
        locator->SetName(Name::Intern("FarShore"));
        locator->GetTransform()->SetWorldTransform(vec3(50.0f, 0.0f, 7.0f), quat());

        Entity* entity = Entity::Create(Name::Intern(""), s_world, nullptr);
        entity->SetName(Name::Intern("Ferry"));
        m_volume = new CoTeleportVolume();
        entity->AddComponent(m_volume);
        m_volume->SetBox(Box3(vec3(-2.0f, -2.0f, -2.0f), vec3(2.0f, 2.0f, 2.0f)));
        m_volume->SetLocatorName(Name::Intern("FarShore"));

        s_watched = m_player;
        s_playerVisibility.clear();
        // Installed last, so that messages sent while the scene is being built are not logged.
        Message::SetGlobalHook(&RecordVisibility);
    }
    void TearDown() override
    {
        // Goes first: the hook would otherwise still run for messages sent while the base fixture
        // takes the world down.
        Message::SetGlobalHook(nullptr);
        s_watched = nullptr;
        BattleFixture::TearDown();
    }

    void WalkIn()
    {
        m_player->GetTransform()->SetWorldTransform(vec3(0.5f, 0.0f, 0.0f), quat());
        // Called directly, so the entry is noticed without a world tick; a test can look at the
        // state before its first think.
        m_volume->UpdateContents();
    }
    void Tick()
    {
        s_world->TickComponents(kStep);
        // Components removed during the step are really gone only after the flushes, which the
        // check for CoWaypointWalking relies on.
        s_world->FlushPendingDestroys();
        Component::FlushPendingDestroys();
    }
    bool AtTheLocator() const { return m_player->GetTransform()->GetWorldPosition().x == 50.0f; }

    CoControllerQuillPlayer* m_controller = nullptr;
    CoTeleportVolume* m_volume = nullptr;
};

TEST_F(TeleportVolumeTest, APlainVolumeMovesThePlayerAtOnceAndStaysIdle)
{
    WalkIn();
    EXPECT_TRUE(AtTheLocator());
    EXPECT_EQ(m_player->GetTransform()->GetWorldPosition().z, 7.0f);
    EXPECT_EQ(m_volume->GetTraveller(), m_player);
    // No Tick has run, so the whole move happened inside UpdateContents.
    EXPECT_TRUE(m_volume->IsIdle());
}

TEST_F(TeleportVolumeTest, NothingMovesWithoutTheLocatorOrWhileThePlayerInteracts)
{
    m_volume->SetLocatorName(Name::Intern("Nowhere"));
    WalkIn();
    EXPECT_FALSE(AtTheLocator());
    EXPECT_EQ(m_volume->GetTraveller(), nullptr);

    m_player->GetTransform()->SetWorldTransform(vec3(10.0f, 0.0f, 0.0f), quat());
    // The volume has to see the player outside once, or the second WalkIn would not count as a new
    // entry.
    m_volume->UpdateContents();
    m_volume->SetLocatorName(Name::Intern("FarShore"));
    Entity* chest = Entity::Create(Name::Intern(""), s_world, nullptr);
    chest->AddComponent(new CoTransform());
    chest->AddComponent(new CoTreasure());
    m_controller->SetInteractor(chest);
    // The locator exists again by now, so the interactor must be the only thing that can hold the
    // move back.
    ASSERT_TRUE(m_controller->HasInteractor());
    WalkIn();
    EXPECT_FALSE(AtTheLocator());
}

TEST_F(TeleportVolumeTest, WaypointBasesWithoutWaypointsEndTheWalkOnItsFirstThink)
{
    m_volume->SetWaypointBases(Name::Intern("FerryIn"), Name());
    WalkIn();
    EXPECT_TRUE(m_volume->IsIn(CoTeleportVolume::WaypointWalkEnter::StaticType()));
    EXPECT_FALSE(AtTheLocator());
    Tick();
    EXPECT_TRUE(AtTheLocator());
    EXPECT_TRUE(m_volume->IsIdle());
    // Released: the walking components are gone again.
    EXPECT_EQ(m_player->GetComponent<CoWaypointWalking>(), nullptr);
}

TEST_F(TeleportVolumeTest, OnlyAnEmergeCutsceneTurnsThePlayerMovesItAndThenPlaysAtTheDestination)
{
    // The player walks in with an identity rotation, so the 90 degrees measured below can only
    // come from the volume.
    m_volume->GetOwner()->GetTransform()->SetWorldTransform(vec3(), Euler::ToQuat(Euler(0.0f, 90.0f, 0.0f)));
    m_volume->SetEmergeCutscene(RsRef<Cutscene>(RsHandle::FromRow(9)));
    WalkIn();
    EXPECT_TRUE(m_volume->IsIn(CoTeleportVolume::PlayIntro::StaticType()));
    EXPECT_NEAR(quat::ToEuler(m_player->GetTransform()->GetWorldRotation()).y, 90.0f, 1e-3f);
    Tick(); // no enter cutscene to wait for: the move comes at once
    EXPECT_TRUE(AtTheLocator());
    EXPECT_TRUE(m_volume->IsIn(CoTeleportVolume::PlayOuttro::StaticType()));
    // Five ticks are a limit, not an expected duration; the loop stops as soon as the volume is
    // idle.
    for (int i = 0; i < 5 && !m_volume->IsIdle(); ++i)
        Tick(); // this cutscene cannot be made: the state ends
    EXPECT_TRUE(m_volume->IsIdle());
}

TEST_F(TeleportVolumeTest, AGlideWithoutAGameCameraHidesAndShowsThePartyAndMovesAtTheEnd)
{
    m_volume->SetCamTransition(true, 2.0f);
    WalkIn();
    EXPECT_TRUE(m_volume->IsIn(CoTeleportVolume::DoCamTransition::StaticType()));
    EXPECT_EQ(s_playerVisibility, "H");
    EXPECT_FALSE(AtTheLocator());
    Tick(); // no camera: no wait
    EXPECT_TRUE(m_volume->IsIdle());
    EXPECT_TRUE(AtTheLocator());
    EXPECT_EQ(s_playerVisibility, "HU");
}
} // namespace
