/*
 * Runs cutscene commands against a small live world and checks what they do to actors, lights,
 * voices, the HUD, tutorial cards, cameras and lighting groups. Most tests add a command to the
 * timeline, start it by hand and then delete it, because deletion is where a command undoes its
 * effect. Helpers find the current cutscene through a Scope, and the game answers through a
 * replaceable CutsceneServices object. Both, like the camera manager and the climate loaders, are
 * shared state that the fixtures set up and clear again.
 */
#include "core/EntityHandleTable.h"
#include "cutscene/Cutscene.h"
#include "audio/CoVoice.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/CutsceneRegistration.h"
#include "cutscene/CutsceneServices.h"
#include "cutscene/CutsceneTimeline.h"
#include "cutscene/commands/CcActorVisibility.h"
#include "cutscene/commands/CcDoCameraShake.h"
#include "cutscene/commands/CcGameCommands.h"
#include "cutscene/commands/CcLightingGroup.h"
#include "cutscene/commands/CcScreenFade.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CameraShake.h"
#include "input/camera/CoCameraController.h"
#include "reflection/WorldType.h"
#include "physics/CoPhysicsCharacter.h"
#include "render/CoPointLight.h"
#include "render/CoProjectedLight.h"
#include "render/CoRenderMesh.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "world/environment/Climate.h"
#include "world/environment/ClimateRuntime.h"
#include "world/environment/Weather.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

// A voice that counts the times it was silenced.
class CoSilencedVoice final : public CoVoiceBase
{
    QUILL_RTTI(CoSilencedVoice)
public:
    bool SayLine(LineCode, s32, s32, const Name&, const s32*, bool*, bool, const vec2*) override { return true; }
    // Adds 1 when the sound is to be cut and 100 when it is not, so a total of 1 proves a single
    // call with stopSound set.
    void StopSpeaking(bool stopSound) override { stops += stopSound ? 1 : 100; }
    bool PlayDialogType(const Name&) override { return false; }
    bool PlayDialogSet(RsRef<DialogSets>, const Name&) override { return false; }
    s32 stops = 0;
};
QUILL_RTTI_DEFINE(CoSilencedVoice, CoVoiceBase, MemoryTag::Object, RTTICreate<CoSilencedVoice>, nullptr, nullptr)

// A camera controller that takes every shake.
class CoShakyController final : public CoCameraController
{
    QUILL_RTTI(CoShakyController)
public:
    bool IsCameraShakeEnabled() const override { return true; }
};
QUILL_RTTI_DEFINE(CoShakyController, CoCameraController, MemoryTag::Object, RTTICreate<CoShakyController>, nullptr,
                  nullptr)

namespace
{
// Answers what commands ask of the game from plain fields that a test sets, and records the
// requests they make.
class LocalPlayerServices final : public CutsceneServices
{
public:
    Entity* player = nullptr;
    bool hasHud = true;
    s32 hudRequests = 0;
    std::vector<std::string> cards;
    Entity* GetLocalPlayer() override { return player; }
    bool DisableAllHudElements(bool on) override
    {
        // Keeps a balance: plus one for each request to hide, minus one for each taken back.
        // Without a HUD the balance stays put and the false result tells the caller that its
        // request was not taken.
        hudRequests += hasHud ? (on ? 1 : -1) : 0;
        return hasHud;
    }
    void ShowTutorialCard(const char* name) override { cards.emplace_back(name); }
};

// A cutscene in world 0 of a simulation, current for the test, with actors made on demand.
class CutsceneActorTest : public ::testing::Test
{
protected:
    // Types are registered and the handle table created before the first entity or command is
    // made. The world goes to the simulation and the timeline to the cutscene, and the fixture
    // does not delete either itself.
    void SetUp() override
    {
        Cutscene_RegisterTypes();
        EntityHandleTable::Create();
        m_simulation = std::make_unique<SimulationManager>();
        m_world = new SimWorld(s32(WorldType::WORLD_Game), nullptr);
        m_world->Initialize();
        m_simulation->AddWorld(m_world);
        m_cutscene.Timeline = new CutsceneTimeline();
        // Makes m_cutscene the current one for the static helper functions until the scope is
        // reset.
        m_scope = std::make_unique<CutsceneHelpers::Scope>(&m_cutscene);
        CutsceneServices::Set(&m_services);
    }
    // The services and camera pointers are cleared first, since they refer to the fixture and to
    // entities about to go. Playback stops while the simulation still exists. Pending component
    // destroys are flushed before the handle table is removed.
    void TearDown() override
    {
        CutsceneServices::Set(nullptr);
        CameraManager::Get().CutsceneCameraActive = false;
        CameraManager::Get().SetCutsceneCamera(nullptr);
        m_scope.reset();
        m_cutscene.StopPlayback();
        m_simulation.reset();
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }

    // The entity always gets a transform, because placing and reading back go through it. It is
    // not bound to a role; Actor does that.
    Entity* Make(const char* name, Component* component = nullptr)
    {
        Entity* entity = Entity::Create(Name::Intern(name), m_world, nullptr);
        entity->AddComponent(new CoTransform);
        if (component)
            entity->AddComponent(component);
        return entity;
    }
    Entity* Actor(const char* role, Component* component = nullptr)
    {
        Entity* entity = Make(role, component);
        m_cutscene.BindActor(entity, Name::Intern(role));
        return entity;
    }
    // Appends without sorting, so the timeline order is the order of the calls, and tests that
    // care about order must add by rising start time. The command is not started.
    template <class C>
    C* Add(float start, u32 group = 0)
    {
        C* command = new C();
        command->StartTime = start;
        command->GroupID = group;
        m_cutscene.Timeline->Commands.Add(command);
        return command;
    }
    // Start is called directly, without a running timeline, so the started flag has to be set by
    // hand as well.
    static void Start(CutsceneCommand* command)
    {
        command->Start();
        command->SetStarted(true);
    }
    // Deletes a command the way its timeline does.
    void Delete(CutsceneCommand* command)
    {
        (void)m_cutscene.Timeline->Commands.Remove(command);
        // The command has already left the list, so StopPlayback in TearDown cannot meet a
        // dangling pointer.
        delete command;
    }

    std::unique_ptr<SimulationManager> m_simulation;
    SimWorld* m_world = nullptr;
    Cutscene m_cutscene;
    LocalPlayerServices m_services;
    std::unique_ptr<CutsceneHelpers::Scope> m_scope;
};

TEST_F(CutsceneActorTest, FixedRolesNameTheRenderCameraAndTheLocalPlayerWhateverIsBound)
{
    Entity* camera = Make("cutscene camera");
    Entity* player = Make("player");
    // One entity is bound to both "camera" and "PlayerOne", so a lookup that trusted the bindings
    // would return it in place of the real camera and player.
    Entity* impostor = Actor("camera");
    m_cutscene.BindActor(impostor, Name::Intern("PlayerOne"));
    Entity* hero = Actor("hero");
    CameraManager::Get().SetCutsceneCamera(camera);
    CameraManager::Get().CutsceneCameraActive = true;
    m_services.player = player;

    EXPECT_EQ(CutsceneHelpers::FindActor(Name::Intern("camera")), camera);
    EXPECT_EQ(CutsceneHelpers::FindActor(Name::Intern("global")), camera);
    EXPECT_EQ(CutsceneHelpers::FindActor(Name::Intern("PlayerOne")), player);
    EXPECT_EQ(CutsceneHelpers::FindActor(Name::Intern("hero")), hero);
    EXPECT_EQ(CutsceneHelpers::FindActor(Name::Intern("nobody")), nullptr);
    {
        // With no current cutscene there are no bindings to search, so even a bound role finds
        // nobody.
        CutsceneHelpers::Scope none(nullptr);
        EXPECT_EQ(CutsceneHelpers::FindActor(Name::Intern("hero")), nullptr);
    }
}

TEST_F(CutsceneActorTest, CutsceneSpaceGoesThroughTheOriginAndIsWorldSpaceWithoutACutscene)
{
    // The origin both turns and moves, so that leaving out either part shows. With the move alone
    // the point would land at (11, 2, 3).
    m_cutscene.SetOriginRotation(Euler(0.0f, 90.0f, 0.0f));
    m_cutscene.SetOriginPosition(vec3(10.0f, 0.0f, 0.0f));
    const vec3 point(1.0f, 2.0f, 3.0f);
    const vec3 world = CutsceneHelpers::CutsceneToWorldPoint(point);
    EXPECT_EQ(world, mat4::TransformPoint(point, m_cutscene.GetOrigin()));
    EXPECT_NE(world, point + vec3(10.0f, 0.0f, 0.0f)); // the rotation took part
    // A cutscene-space transform lands where its point lands and turns with the origin.
    const mat4 placed = CutsceneHelpers::CutsceneToWorldMatrix(Euler(0.0f, 0.0f, 0.0f), point);
    // Row 3 of the matrix holds the translation.
    EXPECT_NEAR(vec3::Distance(placed.Row(3), world), 0.0f, 1e-5f);
    // The identity rotation must come back as the rotation of the origin itself. The absolute
    // value is taken because a quaternion and its negative describe the same rotation.
    const quat turned = CutsceneHelpers::CutsceneToWorldRotation(quat(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_NEAR(std::fabs(quat::Dot(turned, m_cutscene.GetOriginRotation())), 1.0f, 1e-5f);

    // A null scope switches the conversion off: points and matrices pass through unchanged.
    CutsceneHelpers::Scope none(nullptr);
    EXPECT_EQ(CutsceneHelpers::CutsceneToWorldPoint(point), point);
    const mat4 local = CutsceneHelpers::CutsceneToWorldMatrix(Euler(0.0f, 0.0f, 0.0f), point);
    EXPECT_EQ(local.Row(3), point);
}

TEST_F(CutsceneActorTest, APlacedEntityReadsBackAtItsCutscenePlace)
{
    m_cutscene.SetOriginRotation(Euler(0.0f, 90.0f, 0.0f));
    m_cutscene.SetOriginPosition(vec3(10.0f, 0.0f, 5.0f));
    Entity* actor = Make("actor");
    // PlaceEntity takes its position and angles in cutscene space, and WorldToCutscene below has
    // to invert it, origin rotation included.
    CutsceneHelpers::PlaceEntity(vec3(1.0f, 2.0f, 3.0f), actor, Euler(0.0f, 45.0f, 0.0f));
    EXPECT_NEAR(vec3::Distance(actor->GetTransform()->GetWorldPosition(),
                               CutsceneHelpers::CutsceneToWorldPoint(vec3(1.0f, 2.0f, 3.0f))),
                0.0f, 1e-4f);
    vec3 position;
    quat rotation;
    ASSERT_TRUE(CutsceneHelpers::WorldToCutscene(actor, position, rotation));
    EXPECT_NEAR(vec3::Distance(position, vec3(1.0f, 2.0f, 3.0f)), 0.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(quat::Dot(rotation, Euler::ToQuat(Euler(0.0f, 45.0f, 0.0f)))), 1.0f, 1e-5f);

    // A moving character stands still where it is put.
    Entity* walker = Make("walker");
    auto* character = new CoPhysicsCharacter;
    walker->AddComponent(character);
    // Given a speed first, so that the zero afterwards can only come from the placement.
    character->SetCharacterVelocity(vec3(3.0f, 0.0f, 0.0f));
    CutsceneHelpers::PlaceEntity(vec3(0.0f, 0.0f, 0.0f), walker, Euler(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(character->GetCharacterVelocity(), vec3(0.0f, 0.0f, 0.0f));
    // The zero point of cutscene space is the position of the origin.
    EXPECT_NEAR(vec3::Distance(walker->GetTransform()->GetWorldPosition(), vec3(10.0f, 0.0f, 5.0f)), 0.0f, 1e-4f);

    // Without a cutscene the world place is returned as it is. A null entity has no place, and the
    // function reports false.
    CutsceneHelpers::Scope none(nullptr);
    ASSERT_TRUE(CutsceneHelpers::WorldToCutscene(actor, position, rotation));
    EXPECT_EQ(position, actor->GetTransform()->GetWorldPosition());
    EXPECT_FALSE(CutsceneHelpers::WorldToCutscene(nullptr, position, rotation));
}

TEST_F(CutsceneActorTest, RemovingAnActorUnbindsItAndQueuesItsEntityOnce)
{
    Entity* extra = Actor("extra");
    CutsceneHelpers helpers;
    helpers.RemoveActor(Name::Intern("extra"));
    EXPECT_EQ(m_cutscene.FindActor(Name::Intern("extra")), nullptr);
    // Removal marks the entity for destruction and leaves it in memory, which is why extra can
    // still be bound again below.
    EXPECT_TRUE(extra->IsDestroyPending());
    EXPECT_EQ(m_world->GetPendingDestroyCount(), 1u);
    // The entity is already waiting to be destroyed. Removing it under a second role must not
    // queue it again, so the count stays at 1.
    m_cutscene.BindActor(extra, Name::Intern("again"));
    helpers.RemoveActor(Name::Intern("again"));
    EXPECT_EQ(m_world->GetPendingDestroyCount(), 1u);
}

TEST_F(CutsceneActorTest, CommandsOfAClassAreCollectedWithTheirDescendantsInTimelineOrder)
{
    (void)Add<CcScreenFade>(0.0f);
    CcCreateLightingGroup* first = Add<CcCreateLightingGroup>(1.0f);
    (void)Add<CcScreenFade>(1.5f);
    CcCreateLightingGroup* second = Add<CcCreateLightingGroup>(2.0f);
    Array<CutsceneCommand*> found(MemoryTag::Cutscene);
    CutsceneHelpers::CollectCommandsOfClass(found, CcCreateLightingGroup::StaticType());
    ASSERT_EQ(found.Count(), 2u);
    EXPECT_EQ(found[0], first);
    EXPECT_EQ(found[1], second);
    // Emptied so that the count below reflects the second call alone. Asking for the base class
    // matches the two fades as well as the two lighting groups.
    found.Resize(0);
    CutsceneHelpers::CollectCommandsOfClass(found, CutsceneCommand::StaticType());
    EXPECT_EQ(found.Count(), 4u);
}

TEST(SmoothStepTest, ClampsOutsideTheEdgesAndEasesBetween)
{
    struct Case
    {
        float e0, e1, x, expected;
    };
    // With t = (x - e0) / (e1 - e0) held to 0..1, the curve is 3t² - 2t³. At 0.25 that is 0.1875 -
    // 0.03125 = 0.15625. The last row shows that edges other than 0 and 1 are scaled first: 3 lies
    // halfway from 2 to 4.
    for (const Case& c : {Case{0.0f, 1.0f, -1.0f, 0.0f}, Case{0.0f, 1.0f, 0.0f, 0.0f}, Case{0.0f, 1.0f, 0.25f, 0.15625f},
                          Case{0.0f, 1.0f, 0.5f, 0.5f}, Case{0.0f, 1.0f, 1.0f, 1.0f}, Case{0.0f, 1.0f, 7.0f, 1.0f},
                          Case{2.0f, 4.0f, 3.0f, 0.5f}})
        EXPECT_FLOAT_EQ(SmoothStep(c.e0, c.e1, c.x), c.expected) << c.e0 << ".." << c.e1 << " at " << c.x;
}

TEST_F(CutsceneActorTest, AHiddenActorReappearsWithTheCutsceneAndAShownOneStaysShown)
{
    auto* mesh = new CoRenderMesh;
    Actor("ghost", mesh);
    auto* hide = Add<CcActorSetVisible>(0.0f);
    hide->ActorName = Name::Intern("ghost");
    hide->Visible = false;
    Start(hide);
    EXPECT_FALSE(mesh->GetActive());
    // Deleting a started hide brings the actor back.
    Delete(hide);
    EXPECT_TRUE(mesh->GetActive());

    auto* show = Add<CcActorSetVisible>(0.0f);
    show->ActorName = Name::Intern("ghost");
    Start(show);
    EXPECT_TRUE(mesh->GetActive());
    // Hides the actor behind the command's back. If deleting the show command restored anything,
    // the mesh would become active again and the check below would catch it.
    Message::Deliver(new HideMessage(), *mesh->GetOwner());
    Delete(show);
    EXPECT_FALSE(mesh->GetActive()); // nothing undone after a show

    // An unknown actor does nothing now or later.
    auto* missing = Add<CcActorSetVisible>(0.0f);
    missing->ActorName = Name::Intern("nobody");
    missing->Visible = false;
    Start(missing);
    Delete(missing);
    EXPECT_FALSE(mesh->GetActive());
}

TEST_F(CutsceneActorTest, AFadeFollowsTheSmoothCurveAndEndsOnItsEndValue)
{
    struct Case
    {
        float from, to;
    };
    for (const Case& c : {Case{1.0f, 0.0f}, Case{0.0f, 1.0f}})
    {
        auto* mesh = new CoRenderMesh;
        // The second round binds a new entity to the same role, and the fade must reach that one.
        Actor("fader", mesh);
        auto* fade = Add<CcActorFade>(0.0f);
        fade->ActorName = Name::Intern("fader");
        fade->StartingValue = c.from;
        fade->EndingValue = c.to;
        Start(fade);
        EXPECT_FALSE(fade->IsDone());
        // With its default length the fade takes one second here. A quarter of the way in, the
        // smooth curve stands at 0.15625, so a fade from 1 to 0 reads 0.84375; halfway both
        // directions meet at 0.5.
        fade->Update(0.25f);
        EXPECT_NEAR(mesh->GetTransparency(), c.from + 0.15625f * (c.to - c.from), 1e-4f);
        fade->Update(0.25f);
        EXPECT_NEAR(mesh->GetTransparency(), 0.5f * (c.from + c.to), 1e-4f);
        fade->Update(0.5f);
        EXPECT_TRUE(fade->IsDone());
        // Finish must leave exactly the end value, hence the comparison without a tolerance,
        // unlike the steps before it.
        fade->Finish();
        EXPECT_EQ(mesh->GetTransparency(), c.to);
        Delete(fade);
        EXPECT_EQ(mesh->GetTransparency(), c.to); // not undone
    }
}

TEST_F(CutsceneActorTest, AFadeOfNoLengthOrNoActorIsDoneAtOnce)
{
    auto* mesh = new CoRenderMesh;
    mesh->SetTransparency(1.0f);
    Actor("fader", mesh);
    auto* instant = Add<CcActorFade>(0.0f);
    instant->ActorName = Name::Intern("fader");
    // A fade with no length has no steps to run, so it counts as done from the start. Finish still
    // has to apply the end value, or the actor would keep its transparency of 1.
    instant->Length = 0;
    instant->EndingValue = 0.25f;
    Start(instant);
    EXPECT_TRUE(instant->IsDone());
    instant->Finish();
    EXPECT_EQ(mesh->GetTransparency(), 0.25f);

    // With no actor to find there is nothing to wait for. The mesh of "fader" keeps 0.25, which
    // shows that Finish does not touch another actor.
    auto* missing = Add<CcActorFade>(0.0f);
    missing->ActorName = Name::Intern("nobody");
    Start(missing);
    EXPECT_TRUE(missing->IsDone());
    missing->Finish();
    EXPECT_EQ(mesh->GetTransparency(), 0.25f);

    // An actor without a mesh still takes the command its whole length.
    Actor("bare");
    auto* bare = Add<CcActorFade>(0.0f);
    bare->ActorName = Name::Intern("bare");
    Start(bare);
    bare->Update(0.5f);
    EXPECT_FALSE(bare->IsDone());
    bare->Update(0.5f);
    EXPECT_TRUE(bare->IsDone());
}

TEST_F(CutsceneActorTest, DisabledLightsAllComeBackOnWithTheCutscene)
{
    auto* point = new CoPointLight;
    auto* projected = new CoProjectedLight;
    auto* wasOff = new CoPointLight;
    // Off before the command starts, to tell switching on from restoring.
    wasOff->SetEnabled(false);
    Make("point", point);
    Make("projected", projected);
    Make("was off", wasOff);
    auto* dark = Add<CcDisableAllLights>(0.0f);
    Start(dark);
    EXPECT_FALSE(dark->IsDone());
    EXPECT_FALSE(point->IsEnabled());
    EXPECT_FALSE(projected->IsEnabled());
    // Made while the command is running, so the command did not see this light when it started.
    auto* later = new CoPointLight;
    Make("later", later);
    Delete(dark);
    // Deletion does not restore remembered states: wasOff, dark before the command began, ends up
    // enabled along with the rest.
    for (const CoLight* light : {static_cast<CoLight*>(point), static_cast<CoLight*>(projected),
                                 static_cast<CoLight*>(wasOff), static_cast<CoLight*>(later)})
        EXPECT_TRUE(light->IsEnabled());

    // A command that never started switches nothing on.
    wasOff->SetEnabled(false);
    // Added and deleted without a start, so there is no effect to undo and the light stays off.
    Delete(Add<CcDisableAllLights>(0.0f));
    EXPECT_FALSE(wasOff->IsEnabled());
}

TEST_F(CutsceneActorTest, StoppingAllVoicesSilencesEveryVoiceOfTheCutscenesWorldOnly)
{
    auto* near = new CoSilencedVoice;
    auto* far = new CoSilencedVoice;
    Make("talker", near);
    // A second world in the same simulation. Its voice must stay untouched, because the command is
    // limited to the world of the cutscene.
    SimWorld* other = new SimWorld(s32(WorldType::WORLD_Debug), nullptr);
    other->Initialize();
    m_simulation->AddWorld(other);
    // Created directly, since Make places entities in m_world.
    Entity::Create(Name::Intern("elsewhere"), other, nullptr)->AddComponent(far);
    Start(Add<CcStopAllVoices>(0.0f));
    EXPECT_EQ(near->stops, 1);
    EXPECT_EQ(far->stops, 0);
}

TEST_F(CutsceneActorTest, EveryStartedHudToggleHidesTheHudUntilTheCutsceneGoes)
{
    auto* hide = Add<CcToggleHUD>(0.0f);
    auto* show = Add<CcToggleHUD>(1.0f);
    show->ShowHUD = true; // hides all the same
    auto* never = Add<CcToggleHUD>(2.0f);
    Start(hide);
    Start(show);
    // Each started command makes a request of its own, so two are outstanding.
    EXPECT_EQ(m_services.hudRequests, 2);
    // Never started, so it has no request to take back and the balance does not drop to 1.
    Delete(never);
    EXPECT_EQ(m_services.hudRequests, 2);
    Delete(hide);
    Delete(show);
    EXPECT_EQ(m_services.hudRequests, 0);

    // Without a HUD nothing is asked back either.
    m_services.hasHud = false;
    auto* headless = Add<CcToggleHUD>(0.0f);
    Start(headless);
    // The HUD appears only after the command was refused. A command that took back a request
    // regardless would now bring the balance to -1, so it has to remember the refusal from its
    // start.
    m_services.hasHud = true;
    Delete(headless);
    EXPECT_EQ(m_services.hudRequests, 0);
}

TEST_F(CutsceneActorTest, ATutorialCardShowsAtOnceOrWaitsOutASkip)
{
    // The manager has to exist before the helpers are fetched.
    CutsceneManager::Create();
    CutsceneHelpers* helpers = CutsceneHelpers::Get();
    ASSERT_NE(helpers, nullptr);
    struct Case
    {
        s32 delayBefore, delayAfter;
    };
    // Showing a card raises the skip delay to at least 30 and does not lower it: 10 becomes 30,
    // while 50 stays 50.
    for (const Case& c : {Case{10, 30}, Case{50, 50}, Case{0, 30}})
    {
        CutsceneManager::Get()->RaiseSkipDelay(c.delayBefore);
        auto* card = Add<CcShowTutorialCard>(0.0f);
        card->CardName = Name::Intern("Jumping");
        Start(card);
        EXPECT_EQ(CutsceneManager::Get()->GetSkipDelay(), c.delayAfter) << "from " << c.delayBefore;
        // The delay can only be raised, so the 50 from the second case would spoil the third. A
        // fresh manager starts again from 0.
        CutsceneManager::Destroy();
        CutsceneManager::Create();
    }
    EXPECT_EQ(m_services.cards, (std::vector<std::string>{"Jumping", "Jumping", "Jumping"}));

    // Skipped, the last card started is the one left pending.
    m_services.cards.clear();
    // Fetched again because the manager has been recreated since the first lookup.
    helpers = CutsceneHelpers::Get();
    for (const char* name : {"First", "Second"})
    {
        auto* card = Add<CcShowTutorialCard>(0.0f);
        card->CardName = Name::Intern(name);
        // Set before the start, because Start decides there and then whether the card is shown or
        // kept.
        card->SetSkipped(true);
        Start(card);
    }
    EXPECT_TRUE(m_services.cards.empty());
    // There is room for one name, so "Second" replaces "First". Nothing was shown, and the skip
    // delay stays at 0.
    EXPECT_STREQ(helpers->pendingTutorialCard.Text(), "Second");
    EXPECT_EQ(CutsceneManager::Get()->GetSkipDelay(), 0);
    CutsceneManager::Destroy();
}

struct Rumble
{
    Entity* player;
    float low, high, duration;
};
// Global because the play function below is a lambda without captures and has no other place to
// record its calls. The test empties it at the end.
std::vector<Rumble> g_rumbles;

TEST_F(CutsceneActorTest, ACameraShakeShakesTheCamerasInViewAndRumblesTheLocalPad)
{
    RumbleData::SetPlayFunction([](Entity* player, float low, float high, float duration, float) {
        g_rumbles.push_back({player, low, high, duration});
        return true;
    });
    auto* chase = new CoShakyController;
    auto* otherChase = new CoShakyController;
    auto* cutscene = new CoShakyController;
    Entity* player = Make("player");
    Entity* other = Make("other");
    CameraManager& cameras = CameraManager::Get();
    cameras.AddPlayer(player, Make("chase", chase), nullptr, nullptr);
    cameras.AddPlayer(other, Make("other chase", otherChase), nullptr, nullptr);
    cameras.SetCutsceneCamera(Make("cutscene camera", cutscene));
    // Both players' cameras shake, but rumble goes to the pad of this one.
    m_services.player = player;

    // The defaults: 3 frames with a 1-frame fade-out on every player's camera, and no rumble.
    Start(Add<CcDoCameraShake>(0.0f));
    EXPECT_EQ(chase->GetShakeCount(), 1u);
    EXPECT_EQ(otherChase->GetShakeCount(), 1u);
    EXPECT_EQ(cutscene->GetShakeCount(), 0u);
    // Frames count as 1/30 s, so three frames last 0.1 s. The shake is still there at 0.09 s and
    // gone at 0.11 s.
    chase->UpdateCameraShakes(0.09f);
    EXPECT_EQ(chase->GetShakeCount(), 1u);
    chase->UpdateCameraShakes(0.02f);
    EXPECT_EQ(chase->GetShakeCount(), 0u);
    EXPECT_TRUE(g_rumbles.empty());

    // No strength shakes nothing, but the pad still rumbles for 15 frames.
    auto* still = Add<CcDoCameraShake>(0.0f);
    still->Strength = 0.0f;
    still->RumbleDuration = 15.0f;
    Start(still);
    // The shake from the first command is still there, because this controller is never updated. A
    // count of 1 therefore means that no new one was added.
    EXPECT_EQ(otherChase->GetShakeCount(), 1u);
    ASSERT_EQ(g_rumbles.size(), 1u);
    EXPECT_EQ(g_rumbles[0].player, player);
    // 15 frames at 30 per second make half a second.
    EXPECT_NEAR(g_rumbles[0].duration, 0.5f, 1e-6f);
    EXPECT_EQ(g_rumbles[0].low, 1.0f);

    // While the cutscene camera is in view only its path controller would take the shake: a
    // cutscene camera driven by anything else shakes nothing, and the players' cameras neither.
    cameras.CutsceneCameraActive = true;
    Start(Add<CcDoCameraShake>(0.0f));
    EXPECT_EQ(cutscene->GetShakeCount(), 0u);
    EXPECT_EQ(otherChase->GetShakeCount(), 1u);

    // The play function and the camera manager outlive the test. Both are reset here, before
    // TearDown destroys the entities the cameras refer to.
    RumbleData::SetPlayFunction(nullptr);
    g_rumbles.clear();
    cameras.Shutdown();
}

// The current weather carries the tags "Rain" and "Night"; the loaders answer one climate whose
// every hour has that weather.
class LightingGroupTest : public ::testing::Test
{
protected:
    // The loaders are static functions without access to the fixture, so they reach its climate
    // and weather through static pointers. Row 1 stands for the climate and row 2 for the weather;
    // other rows give null.
    static const Climate* LoadClimate(RsHandle handle) { return handle.GetRow() == 1 ? s_climate : nullptr; }
    static const Weather* LoadWeather(RsHandle handle) { return handle.GetRow() == 2 ? s_weather : nullptr; }

    void SetUp() override
    {
        Cutscene_RegisterTypes();
        s_climate = &m_climate;
        s_weather = &m_weather;
        m_weather.Tags.Add(Name::Intern("Rain"));
        m_weather.Tags.Add(Name::Intern("Night"));
        TimePeriod& period = m_climate.TimesOfDay[m_climate.TimesOfDay.AddDefault()];
        // One period spans the whole day, so the current weather does not depend on the hour at
        // which the runtime starts.
        period.StartTime = TimeOfDay{0, 0, 0.0f};
        period.EndTime = TimeOfDay{23, 59, 59.0f};
        period.PossibleWeather[kWEATHER_Default] = RsRef<Weather>(RsHandle::FromRow(2));
        ClimateRuntime::Loaders loaders;
        loaders.climate = &LoadClimate;
        loaders.weather = &LoadWeather;
        ClimateRuntime::SetLoaders(loaders);
        m_runtime = std::make_unique<ClimateRuntime>();
        m_runtime->SetDefaultClimate(RsRef<Climate>(RsHandle::FromRow(1)));
        // Confirms that the chain from climate to period to weather has resolved. Without the two
        // tags the selection tests would fail for the wrong reason.
        ASSERT_EQ(m_runtime->GetCurrentWeatherTags().Count(), 2u);
        m_cutscene.Timeline = new CutsceneTimeline();
        m_scope = std::make_unique<CutsceneHelpers::Scope>(&m_cutscene);
    }
    void TearDown() override
    {
        m_scope.reset();
        m_cutscene.StopPlayback();
        // The runtime goes first, while the loaders it was built on are still installed. The
        // loaders are reset afterwards because they answer with members of this fixture.
        m_runtime.reset();
        ClimateRuntime::SetLoaders(ClimateRuntime::ResourceLoaders());
    }

    // Adds the command without starting it. The id is the group whose playing the command decides,
    // and an empty include list selects nothing.
    CcCreateLightingGroup* Group(u32 id, const char* include, const char* exclude = "", bool fallback = false)
    {
        auto* command = new CcCreateLightingGroup();
        command->GroupID = id;
        command->IncludeTags.Assign(include);
        command->ExcludeTags.Assign(exclude);
        command->DefaultGroup = fallback;
        m_cutscene.Timeline->Commands.Add(command);
        return command;
    }

    static inline const Climate* s_climate = nullptr;
    static inline const Weather* s_weather = nullptr;
    Climate m_climate;
    Weather m_weather;
    std::unique_ptr<ClimateRuntime> m_runtime;
    Cutscene m_cutscene;
    std::unique_ptr<CutsceneHelpers::Scope> m_scope;
};

TEST_F(LightingGroupTest, TagListsSelectAGroupByAnyExactTagAndExclusionWins)
{
    struct Case
    {
        const char* include;
        const char* exclude;
        bool selected;
    };
    // Tags are separated by commas, with spaces and tabs around them dropped and empty entries
    // skipped. They must match whole and in the same case, so "rain" fails. A lone "*" takes any
    // weather, while "**" matches nothing. One excluded tag is enough to lose: "Rain" matches, but
    // "Night" on the other list rules the group out.
    for (const Case& c : {Case{"*", "", true}, Case{"*", "Night", false}, Case{"Sun, Rain", "", true},
                          Case{"Sun,\tSnow", "", false}, Case{"", "", false}, Case{"rain", "", false},
                          Case{" ,, Night ", "", true}, Case{"Rain", "Sun , Night", false}, Case{"**", "", false}})
    {
        CcCreateLightingGroup* group = Group(5, c.include, c.exclude);
        group->Start();
        EXPECT_EQ(m_cutscene.IsGroupDisabled(5), !c.selected) << '"' << c.include << "\" less \"" << c.exclude << '"';
        // The next case uses the same group id in the same cutscene, so the group must be enabled
        // again or its old state would carry over.
        m_cutscene.SetGroupEnabled(5, true);
    }
}

TEST_F(LightingGroupTest, TheDefaultGroupPlaysOnlyWhileNoOtherIsSelected)
{
    struct Case
    {
        const char* defaultTags;
        const char* otherTags;
        bool defaultPlays, otherPlays;
        u32 defaultAfter;
    };
    // In the first row the other group matches and the default steps back. In the second nothing
    // matches, so the default plays. In the third both match by their own tags and both play. The
    // last column is the default group left after the starts: 0 once some group was selected by
    // its tags, otherwise 1.
    for (const Case& c : {Case{"Sun", "Rain", false, true, 0}, Case{"Sun", "Snow", true, false, 1},
                          Case{"Rain", "Night", true, true, 0}})
    {
        m_cutscene.DefaultLightingGroup = 0;
        Group(1, c.defaultTags, "", true);
        Group(2, c.otherTags);
        Group(3, "", "", true); // a second default group does not take over
        // Prepare has to run before the starts: it records the first default group, which the
        // starts then keep or clear.
        m_cutscene.Prepare();
        EXPECT_EQ(m_cutscene.DefaultLightingGroup, 1u);
        for (CutsceneCommand* command : m_cutscene.Timeline->Commands)
            command->Start();
        EXPECT_EQ(m_cutscene.IsGroupDisabled(1), !c.defaultPlays) << c.defaultTags << " / " << c.otherTags;
        EXPECT_EQ(m_cutscene.IsGroupDisabled(2), !c.otherPlays) << c.defaultTags << " / " << c.otherTags;
        EXPECT_EQ(m_cutscene.DefaultLightingGroup, c.defaultAfter);
        // The lighting decisions themselves are never filtered out.
        for (CutsceneCommand* command : m_cutscene.Timeline->Commands)
            EXPECT_TRUE(CutsceneTimeline::IsCommandEnabled(command));
        for (CutsceneCommand* command : m_cutscene.Timeline->Commands)
            delete command;
        // The commands are already deleted, so the list is emptied before the next round, whose
        // Prepare would otherwise walk over dead pointers.
        m_cutscene.Timeline->Commands.Resize(0);
        m_cutscene.SetGroupEnabled(1, true);
        m_cutscene.SetGroupEnabled(2, true);
        m_cutscene.SetGroupEnabled(3, true);
    }
}
} // namespace
