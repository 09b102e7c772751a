/*
 * Runs one bus between two stations and follows a ride from call to drop-off. The player entering
 * a station brings the bus there with an arrival animation; once its countdown has run out the bus
 * can be used, and interacting with the bus starts the departure, after which the other station
 * plays its arrival and puts the player down. MoveTo moves the player and updates both stations,
 * and Tick steps only the stations, not the world. The tests read the outcome from the bus
 * position, the countdowns, the animation node's time and the screen fade.
 */
#include "anim/blend/BlendNode_Control.h"
#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/CutsceneRegistration.h"
#include "game/characters/CoLocomotionAnimation.h"
#include "game/world/CoTransportStationVolume.h"
#include "game/world/WorldObjectsRegistration.h"
#include "render/PostProcess.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "sim/CoInteraction.h"
#include "sim/SimScript.h"
#include "tests/anim/AnimTestClips.h"
#include "tests/game/battle/BattleFixture.h"
#include "tests/game/battle/BattleResourcePack.h"

#include <cmath>

namespace
{
// Animation rows 1 and 2 resolve to a 3-second arrival and a 5-second departure.
AnimResource* s_clips[2] = {};

// Station A at the origin sends the bus to station B at x = 100 and back; each has its stop for
// the bus and B a place for the player.
class TransportStationTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        WorldObjectsRegistration::Register();
        (void)CoSkeleton::StaticType();
        Sim_RegisterScriptFunctions(); // entity names in script arguments
        BattleFixture::SetUp();
        Cutscene_RegisterTypes();
        // The timeline ends only at 20 s, far beyond the few ticks a test runs, so the mount is
        // still playing until the test stops it.
        MountTables(m_data, {{"Cutscenes/Mount.Ctsn", "Cutscene { Name = Mount; Timeline = CutsceneTimeline { "
                                                      "Commands = [ CcEndCutscene { StartTime = 20; } ]; }; }"}});
        m_cutscenes = CutsceneManager::Create();
        PostProcess::Publish(&m_post);
        ASSERT_TRUE(AnimTestClips::BuildFiveJointRig(m_rig));
        const u8 joints[] = {0, 1, 2};
        // 91 samples span 90 intervals, which at 30 a second make 3 s; the 151 of the next clip
        // make 5 s.
        ASSERT_TRUE(AnimTestClips::MakeResource(m_clips[0], AnimTestClips::Wave(91, 3), joints));
        ASSERT_TRUE(AnimTestClips::MakeResource(m_clips[1], AnimTestClips::Wave(151, 3), joints));
        ASSERT_NEAR(m_clips[0].duration, 3.0f, 1e-5f);
        s_clips[0] = &m_clips[0];
        s_clips[1] = &m_clips[1];
        // The lambda captures nothing and so reaches the fixture's clips through s_clips. Row 1
        // gives s_clips[0], row 2 gives s_clips[1], and higher rows give null.
        CoLocomotionAnimation::SetAnimResolver(
            [](AnimRef anim) { return anim.IsValid() && anim.GetRow() <= 2 ? s_clips[anim.GetRow() - 1] : nullptr; });

        // At neither station, so that any call visibly moves the bus.
        m_bus = Place("Bus", vec3(-50.0f, 0.0f, 0.0f));
        CoSkeleton* skeleton = new CoSkeleton();
        skeleton->SetRig(&m_rig);
        m_bus->AddComponent(skeleton);
        m_busInteraction = new CoInteraction();
        m_bus->AddComponent(m_busInteraction);
        Place("StopA", vec3(0.0f, 0.0f, 5.0f));
        Place("StopB", vec3(100.0f, 0.0f, 5.0f));
        // Three units along x from the bus stop, so a test can tell the player's place from that
        // of the bus.
        Place("KidB", vec3(103.0f, 0.0f, 2.0f));
        m_a = MakeStation("StationA", 0.0f, "StopA", "StationB");
        m_b = MakeStation("StationB", 100.0f, "StopB", "StationA");
        m_b->SetArrivalLocators(Name::Intern("KidB"), Name(), Name());
        // Both boxes reach 5 units around x = 0 and x = 100, so each station starts out with
        // nobody inside.
        MoveTo(-200.0f);
    }
    void TearDown() override
    {
        // The resolver and the published post process both lead to members of this fixture, so
        // they are withdrawn before those members go.
        CoLocomotionAnimation::SetAnimResolver(nullptr);
        PostProcess::Publish(nullptr);
        CutsceneManager::Destroy();
        BattleFixture::TearDown();
        Rs_Shutdown();
        // The data root pointed into m_data, which is deleted with the fixture.
        File::SetRoot(File::kDataRoot, "");
    }

    Entity* Place(const char* name, const vec3& at)
    {
        Entity* entity = Entity::Create(Name::Intern(""), s_world, nullptr);
        entity->AddComponent(new CoTransform());
        entity->SetName(Name::Intern(name));
        entity->GetTransform()->SetWorldTransform(at, quat());
        return entity;
    }
    CoTransportStationVolume* MakeStation(const char* name, float x, const char* stop, const char* next)
    {
        Entity* entity = Entity::Create(Name::Intern(""), s_world, nullptr);
        entity->SetName(Name::Intern(name));
        CoTransportStationVolume* station = new CoTransportStationVolume();
        station->SetBox(Box3(vec3(-5.0f, -5.0f, -5.0f), vec3(5.0f, 5.0f, 5.0f)));
        entity->AddComponent(station);
        station->SetWorldTransform(vec3(x, 0.0f, 0.0f), quat());
        // Both stations hold the same bus, so calling it to one takes it away from the other.
        station->SetVehicle(m_bus);
        station->SetAnims(RsRef<AnimResource>(RsHandle::FromRow(1)), RsRef<AnimResource>(RsHandle::FromRow(2)));
        station->SetNames(Name::Intern(stop), Name::Intern(next));
        return station;
    }
    void MoveTo(float x)
    {
        m_player->GetTransform()->SetWorldTransform(vec3(x, 0.0f, 0.0f), quat());
        // A is updated before B, so when the player goes from A to B, A has let go of the bus by
        // the time B calls it.
        m_a->UpdateContents();
        m_b->UpdateContents();
    }
    // The stations are ticked directly and the world is not, so the bus's skeleton gets no tick
    // from here, and NodeTime shows the time at which a station started the animation.
    void Tick(int steps = 1)
    {
        for (int i = 0; i < steps; ++i)
        {
            m_a->Tick(kStep);
            m_b->Tick(kStep);
        }
    }
    // Ticks until the countdown of the station has run out (at most 10 s).
    void RunDown(CoTransportStationVolume* station)
    {
        // This stops as soon as the countdown reaches zero; the station acts on that in a later
        // tick, which is why the tests call Tick once more afterwards.
        for (int i = 0; i < 300 && station->GetCountdown() > 0.0f; ++i)
            Tick();
    }
    float BusX() const { return m_bus->GetTransform()->GetWorldPosition().x; }
    float NodeTime(CoTransportStationVolume* station) const
    {
        const BlendNode_Control* node = static_cast<const BlendNode_Control*>(station->GetVehicleAnimation());
        // -1 stands for no animation, a value that no expected time can match.
        return node != nullptr ? node->time : -1.0f;
    }

    Rig m_rig;
    AnimResource m_clips[2];
    TempFolder m_data;
    PostProcess m_post{0};
    CutsceneManager* m_cutscenes = nullptr;
    Entity* m_bus = nullptr;
    CoInteraction* m_busInteraction = nullptr;
    CoTransportStationVolume* m_a = nullptr;
    CoTransportStationVolume* m_b = nullptr;
};

TEST_F(TransportStationTest, EnteringAStationCallsTheBusThereWithItsWholeArrival)
{
    EXPECT_EQ(CoTransportStationVolume::StaticType()->GetParent(), CoPlayerTrigger::StaticType());
    MoveTo(0.0f);
    EXPECT_TRUE(m_a->IsPlayerInside());
    EXPECT_EQ(BusX(), 0.0f);
    EXPECT_TRUE(m_a->HasVehicleAnimation());
    EXPECT_NEAR(m_a->GetCountdown(), 3.0f, 1e-5f);
    BlendStack* stack = m_bus->GetComponent<CoSkeleton>()->GetRootBlendStack();
    // Layer 21 exists only from 22 layers on, so the access below depends on this check.
    ASSERT_GE(stack->GetLayerCount(), 22u);
    EXPECT_EQ(stack->GetLayer(21).active.Last().node, m_a->GetVehicleAnimation());

    MoveTo(100.0f); // the bus stood at A: A lets it go, B gets the whole arrival
    EXPECT_FALSE(m_a->IsPlayerInside());
    EXPECT_FALSE(m_a->HasVehicleAnimation());
    EXPECT_EQ(BusX(), 100.0f);
    EXPECT_EQ(NodeTime(m_b), 0.0f);
    EXPECT_NEAR(m_b->GetCountdown(), 3.0f, 1e-5f);
}

TEST_F(TransportStationTest, TheRideDepartsForTheShorterTimeFadesOutAndArrivesWithTheLastPartOfTheArrival)
{
    MoveTo(0.0f);
    RunDown(m_a);
    Tick();
    ASSERT_TRUE(m_a->GetTransportWaiting());
    EXPECT_FALSE(m_busInteraction->IsInteractionDisabled());
    // Leaving does not send the bus away: it still stands at A, so coming back must not start the
    // 3-second countdown again.
    MoveTo(-200.0f);
    MoveTo(0.0f); // back in: usable still, no new arrival
    EXPECT_TRUE(m_a->GetTransportWaiting());
    EXPECT_LE(m_a->GetCountdown(), 0.0f);

    // The ride is started on the bus, not on the station; the station holding the bus reacts to
    // it.
    m_busInteraction->SetInteractor(m_player);
    EXPECT_TRUE(m_a->IsDeparting());
    EXPECT_EQ(m_busInteraction->GetInteractor(), m_player);
    // The bus is closed to further use during the ride, while the player stays its interactor
    // until the drop-off.
    EXPECT_TRUE(m_busInteraction->IsInteractionDisabled());
    Tick(); // no mount cutscene: the departure animation starts at once
    EXPECT_NEAR(m_a->GetCountdown(), 2.0f, 1e-5f); // the 5-second departure is cut to 2 s
    EXPECT_TRUE(m_post.IsFadeoutOn());
    EXPECT_NEAR(m_post.FadeHold(), 1.0f, 1e-5f); // the fade-out starts a second into it

    RunDown(m_a);
    Tick();
    EXPECT_FALSE(m_a->IsDeparting());
    EXPECT_TRUE(m_b->HasArrived());
    EXPECT_EQ(BusX(), 100.0f);
    // The arrival starts 3 - 2 = 1 s into its clip, so that just the 2 s of the ride are left to
    // play.
    EXPECT_NEAR(NodeTime(m_b), 1.0f, 1e-5f); // the last 2 s of the 3-second arrival
    EXPECT_FALSE(m_post.IsFadeoutOn());
    EXPECT_GE(m_post.FadeHold(), 2.0f);

    RunDown(m_b);
    Tick(2); // the dismount cannot be made: it counts as played
    EXPECT_FALSE(m_b->HasArrived());
    // This is KidB's place, not the bus stop at x = 100.
    EXPECT_EQ(m_player->GetTransform()->GetWorldPosition().x, 103.0f);
    EXPECT_EQ(m_busInteraction->GetInteractor(), nullptr);
    // Standing in B, where the bus now is, the player can ride back.
    m_b->UpdateContents();
    Tick();
    EXPECT_TRUE(m_b->IsPlayerInside());
    EXPECT_TRUE(m_b->GetTransportWaiting());
}

TEST_F(TransportStationTest, TheDepartureWaitsForTheMountCutsceneWhichKnowsTheBus)
{
    // Only the mount is set; the second reference, for the dismount, stays empty.
    m_a->SetCutscenes(RsRef<Cutscene>(RsHandle(RsHandleWord::FromName(
                          "Cutscenes/Mount.Ctsn", Rs_DescriptorRegistry::FindByName("Cutscene")))),
                      RsRef<Cutscene>());
    MoveTo(0.0f);
    RunDown(m_a);
    Tick();
    m_busInteraction->SetInteractor(m_player);
    // The station holds the running mount cutscene here; the lines below read through it, so a
    // null must end the test.
    ASSERT_NE(m_a->ref, nullptr);
    EXPECT_EQ(m_a->ref->instance->FindActor(Name::Intern("$Transport")), m_bus);
    EXPECT_TRUE(m_a->ref->instance->Unskippable);
    // Without a mount the fade-out was on after a single tick; here three ticks pass and the
    // departure has not begun.
    Tick(3);
    EXPECT_FALSE(m_post.IsFadeoutOn());
    // A mount that is stopped counts as finished, and the next tick starts the departure.
    m_cutscenes->StopAllCutscenes(true);
    Tick();
    EXPECT_TRUE(m_post.IsFadeoutOn());
}

TEST_F(TransportStationTest, WaitingWrittenTrueStandsTheBusAtTheEndAndAnInactiveStationKeepsItDisabled)
{
    m_b->SetTransportWaiting(true);
    EXPECT_EQ(BusX(), 100.0f);
    // 3 s is the full length of the arrival clip: the bus is put at its end instead of playing it.
    EXPECT_NEAR(NodeTime(m_b), 3.0f, 1e-5f);
    // Writing true does not make the getter return true: nobody is inside B yet, and it follows
    // only after the player has entered and the station has ticked.
    EXPECT_FALSE(m_b->GetTransportWaiting());
    MoveTo(100.0f);
    Tick();
    EXPECT_TRUE(m_b->GetTransportWaiting());
    EXPECT_FALSE(m_busInteraction->IsInteractionDisabled());

    m_b->SetActive(false);
    EXPECT_TRUE(m_busInteraction->IsInteractionDisabled());
    // A is made inactive before the bus comes. The arrival still runs and the bus ends up waiting,
    // but its interaction stays disabled, so waiting alone does not mean usable.
    m_a->SetActive(false);
    MoveTo(0.0f);
    RunDown(m_a);
    Tick();
    EXPECT_TRUE(m_a->GetTransportWaiting());
    EXPECT_TRUE(m_busInteraction->IsInteractionDisabled());
}

TEST_F(TransportStationTest, TheScriptCallsTheBusAndAStationWithoutBusTouchesNothing)
{
    // With the extra argument the call leaves the bus at its starting place; the same call without
    // it moves the bus to B.
    Run("game.MoveTransportToStation(\"StationB\", 1)");
    EXPECT_EQ(BusX(), -50.0f);
    Run("game.MoveTransportToStation(\"StationB\")");
    EXPECT_EQ(BusX(), 100.0f);

    // A now has no bus, and its next station is a name that no entity bears; entering and ticking
    // must get by without either.
    m_a->SetVehicle(nullptr);
    m_a->SetNames(Name::Intern("StopA"), Name::Intern("Nowhere"));
    MoveTo(0.0f);
    RunDown(m_a);
    Tick();
    EXPECT_FALSE(m_a->GetTransportWaiting());
    EXPECT_FALSE(m_a->HasVehicleAnimation());
}
} // namespace
