#include "app/AppLayers.h"
#include "audio/CoTalking.h"
#include "audio/CoVoice.h"
#include "audio/PlayDialogSetAction.h"
#include "game/characters/CharacterHooks.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoLocomotionCharacter.h"
#include "game/rules/CoTeam.h"
#include "input/PlayerInput.h"
#include "input/camera/CameraSettings.h"
#include "input/camera/CoCamera.h"
#include "input/camera/CoGameCameraController.h"
#include "sim/CoInteraction.h"
#include "sim/StateMachine.h"
#include "tests/app/IdleRenderLayer.h"
#include "tests/game/characters/CharacterTestFixture.h"
#include "tests/sim/SimScriptFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace
{
constexpr float kStep = 1.0f / 30.0f;
constexpr u32 kInteract = 24; // kBI_Interact
constexpr u32 kPailBash = 25; // kBI_PailBash

// An interaction that begins at once and counts the input it receives.
class CoTalkProbe final : public CoInteraction
{
    QUILL_RTTI(CoTalkProbe)
public:
    void OnInteractionRequested() override { BeginInteraction(); }
    void HandleInput(const PlayerInput&) override { ++inputs; }
    int inputs = 0;
};
QUILL_RTTI_DEFINE(CoTalkProbe, CoInteraction, MemoryTag::Entity, RTTICreate<CoTalkProbe>, nullptr, nullptr)

class CountingListener final : public PlayerInputListener
{
public:
    void OnPlayerInput(const PlayerInput&) override { ++frames; }
    int frames = 0;
};

class PlayerControllerTest : public CharacterFixture
{
protected:
    void SetUp() override
    {
        CharacterFixture::SetUp();
        CoTalkProbe::StaticType();
        // The camera looks along its -Z axis, turned here to +X: the stick's up is +X in the world.
        m_camera = Entity::Create(Name::Intern(""), m_world, nullptr);
        m_camera->SetName(Name::Intern("ChaseCamera"));
        m_camera->AddComponent(new CoCamera());
        m_camera->AddComponent(new CoTeam());
        m_camera->GetTransform()->SetWorldTransform(vec3(-5.0f, 2.0f, 0.0f),
                                                    quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), -90.0f));
        m_gameCamera = new CoGameCameraController();
        m_camera->AddComponent(m_gameCamera);
        m_player = Place("Player", vec3());
        m_locomotion = new CoLocomotionCharacter();
        m_player->AddComponent(m_locomotion);
        m_controller = new CoControllerQuillPlayer();
        m_player->AddComponent(m_controller);
        CameraManager::Get().AddPlayer(m_controller->GetOwner(), m_camera, nullptr, nullptr);
    }

    // Every entity of these tests is on the neutral team, to which the neutral team is friendly:
    // interactions are refused between entities that are not friends.
    Entity* Place(const char* name, const vec3& position, const quat& rotation = quat())
    {
        Entity* entity = CharacterFixture::Place(name, position, rotation);
        entity->AddComponent(new CoTeam());
        return entity;
    }

    // One step of the player: the input hand-over, then the controller's and locomotion's ticks.
    void Step(const PlayerInput& input)
    {
        CoController::DeliverInput(m_player, input);
        m_controller->Tick(kStep);
        m_locomotion->Tick(kStep);
    }
    static PlayerInput Stick(float x, float y)
    {
        PlayerInput input;
        input.State.Sticks[kSI_Move] = vec2(x, y);
        return input;
    }
    static PlayerInput Press(u32 button)
    {
        PlayerInput input;
        input.Pressed[button] = 1;
        return input;
    }
    LW::State* CurrentState() const { return m_controller->GetStateMachine()->GetCurrentState(); }

    Entity* m_camera = nullptr;
    CoGameCameraController* m_gameCamera = nullptr;
    Entity* m_player = nullptr;
    CoLocomotionCharacter* m_locomotion = nullptr;
    CoControllerQuillPlayer* m_controller = nullptr;
};

TEST_F(PlayerControllerTest, StickDirectionsFollowTheCameraAlongTheGround)
{
    // The camera looks along +X, its right is +Z; a pitch down changes nothing along the ground.
    const struct
    {
        vec2 stick;
        vec3 world;
    } cases[] = {
        {vec2(0.0f, 1.0f), vec3(1.0f, 0.0f, 0.0f)}, {vec2(0.0f, -1.0f), vec3(-1.0f, 0.0f, 0.0f)},
        {vec2(1.0f, 0.0f), vec3(0.0f, 0.0f, 1.0f)}, {vec2(-1.0f, 0.0f), vec3(0.0f, 0.0f, -1.0f)},
        {vec2(0.5f, 0.5f), vec3(0.5f, 0.0f, 0.5f)},
    };
    for (const quat& pitch : {quat(), quat::FromAxisAngle(vec3(1.0f, 0.0f, 0.0f), -30.0f)})
    {
        m_camera->GetTransform()->SetWorldRotation(
            quat::Multiply(quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), -90.0f), pitch));
        for (const auto& c : cases)
        {
            const vec3 world = m_controller->GetMoveDirection(Stick(c.stick.x, c.stick.y));
            EXPECT_NEAR(world.x, c.world.x, 1e-5f) << c.stick.x << ", " << c.stick.y;
            EXPECT_NEAR(world.y, 0.0f, 1e-6f);
            EXPECT_NEAR(world.z, c.world.z, 1e-5f) << c.stick.x << ", " << c.stick.y;
        }
    }
}

TEST_F(PlayerControllerTest, TheStickWalksAlongTheCameraViewAndReleasingStops)
{
    EXPECT_EQ(m_gameCamera->GetCurrentSlot(), 0); // the spawn's override
    EXPECT_EQ(CameraManager::Get().GetCameraOfType(m_player, kCAMERA_Chase), m_camera);
    // The spawn's snap put the camera behind the player; turned here to look along +X.
    m_camera->GetTransform()->SetWorldRotation(quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), -90.0f));
    const PlayerInput forward = Stick(0.0f, 1.0f);
    for (int i = 0; i < 60; ++i)
        Step(forward);
    const vec3 walked = m_player->GetTransform()->GetWorldPosition();
    EXPECT_NEAR(walked.x, 60.0f * kStep * m_locomotion->GetWalkSpeed(), 1e-3f);
    EXPECT_NEAR(walked.z, 0.0f, 1e-4f);
    EXPECT_NEAR(walked.y, 0.0f, 1e-6f);
    // The body has turned toward where it walks.
    EXPECT_GT(m_player->GetTransform()->GetWorldZAxis().x, 0.99f);

    Step(Stick(0.0f, 0.0f));
    const vec3 stopped = m_player->GetTransform()->GetWorldPosition();
    Step(Stick(0.0f, 0.0f));
    EXPECT_EQ(m_player->GetTransform()->GetWorldPosition(), stopped);

    // The camera leaving slot 0 takes the override with it.
    m_controller->OnCameraRemoved(m_camera, kCAMERA_Chase);
    EXPECT_EQ(m_gameCamera->GetCurrentSlot(), -1);
}

// A closed modal screen sets the countdown of 5: the next five inputs neither move the player nor
// reach the HUD, the sixth walks. The game's controller supplies the focus tracker.
TEST_F(PlayerControllerTest, AfterAModalScreenTheInputCountdownHoldsThePlayerForFiveSteps)
{
    ASSERT_NE(m_controller->GetFocusTracker(), nullptr);
    m_camera->GetTransform()->SetWorldRotation(quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), -90.0f));
    const PlayerInput forward = Stick(0.0f, 1.0f);
    m_controller->SetInputCountdown(5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_TRUE(m_controller->IgnoresInput()) << i;
        Step(forward);
        EXPECT_EQ(m_locomotion->GetMoveVector(), vec3()) << i;
    }
    EXPECT_EQ(m_controller->GetInputCountdown(), 0);
    EXPECT_FALSE(m_controller->IgnoresInput());
    Step(forward);
    EXPECT_GT(m_locomotion->GetMoveVector().x, 0.5f);
}

TEST_F(PlayerControllerTest, InteractionsAreChosenStartedFedAndEnded)
{
    Entity* door = Place("Door", vec3(1.5f, 0.0f, 0.0f));
    CoTalkProbe* talk = new CoTalkProbe();
    door->AddComponent(talk);
    Entity* crate = Place("Crate", vec3(0.0f, 0.0f, 1.8f));
    CoTalkProbe* bash = new CoTalkProbe();
    bash->SetPailBashTarget(true);
    crate->AddComponent(bash);
    Place("FarAway", vec3(30.0f, 0.0f, 0.0f))->AddComponent(new CoTalkProbe());
    // Nearer, but with no team it is nobody's friend.
    CharacterFixture::Place("Stranger", vec3(1.0f, 0.0f, 0.0f))->AddComponent(new CoTalkProbe());

    // A disabled interaction is nobody's candidate: the next nearest is.
    CharacterHooks::SetEntityEnabledTest([](const Entity* entity)
                                         { return entity->GetName() != Name::Intern("Door"); });
    Step(PlayerInput());
    EXPECT_EQ(m_controller->GetCandidate(), crate);
    CharacterHooks::SetEntityEnabledTest(nullptr);
    Step(PlayerInput());
    EXPECT_EQ(m_controller->GetCandidate(), door); // the nearest within reach

    Step(Press(kInteract));
    EXPECT_TRUE(m_controller->HasInteractor());
    EXPECT_EQ(m_controller->GetInteractor(), door);
    EXPECT_EQ(CurrentState()->GetType(), CoControllerQuillPlayer::Interacting::StaticType());
    EXPECT_TRUE(m_controller->GetStateMachine()->IsLocked());
    Step(Stick(0.0f, 1.0f)); // routed to the interaction, not the legs
    Step(PlayerInput());
    EXPECT_EQ(talk->inputs, 2);
    EXPECT_EQ(m_player->GetTransform()->GetWorldPosition(), vec3());

    talk->ReleaseInteractor();
    EXPECT_FALSE(m_controller->HasInteractor());
    EXPECT_EQ(CurrentState()->GetType(), CoControllerQuillPlayer::Moving::StaticType());
    talk->EndInteraction();

    // The pail bash only picks what reacts to bashes.
    Step(Press(kPailBash));
    EXPECT_EQ(m_controller->GetInteractor(), crate);
    EXPECT_TRUE(m_controller->IsBashInteraction());

    // The partner destroyed mid-interaction: the next input ends the interaction instead.
    crate->Destroy();
    m_world->FlushPendingDestroys();
    Step(PlayerInput());
    EXPECT_FALSE(m_controller->HasInteractor());
    EXPECT_EQ(CurrentState()->GetType(), CoControllerQuillPlayer::Moving::StaticType());
}

// The nearest talking character within the power's reach answers a costume power: it gets the
// costume's name and an interaction with the player, which starts its costume response.
TEST_F(PlayerControllerTest, ACostumePowerStartsTheNearestTalkingCharactersResponse)
{
    m_player->AddComponent(new CoVoice());
    CoTalking* talkers[2] = {};
    const vec3 places[2] = {vec3(1.5f, 0.0f, 0.0f), vec3(3.0f, 0.0f, 0.0f)};
    for (int i = 0; i < 2; ++i)
    {
        Entity* character = Place(i == 0 ? "Near" : "Far", places[i]);
        character->AddComponent(new CoVoice());
        talkers[i] = new CoTalking();
        character->AddComponent(talkers[i]);
    }
    m_controller->ActivateCostumePower(Name::Intern("Costume_Clown"), 5.0f);
    EXPECT_EQ(talkers[0]->CostumePowerName, Name::Intern("Costume_Clown"));
    EXPECT_TRUE(talkers[0]->IsInteracting());
    EXPECT_EQ(talkers[0]->GetOwnStateMachine()->GetCurrentState()->GetType(),
              CoTalkingBase::CostumePowerResponse::StaticType());
    EXPECT_TRUE(talkers[1]->CostumePowerName.IsEmpty());
    EXPECT_FALSE(talkers[1]->IsInteracting());
}

// The Bramwick costume has the character choose its Bramwick set before the interaction starts:
// without a set of its own, the default one ("DiplomacyFail") is what it speaks.
TEST_F(PlayerControllerTest, TheBramwickPowerChoosesTheBramwickSetBeforeTheTalkStarts)
{
    m_player->AddComponent(new CoVoice());
    Entity* character = Place("Diplomat", vec3(1.5f, 0.0f, 0.0f));
    character->AddComponent(new CoVoice());
    CoTalking* talking = new CoTalking();
    talking->DisableCostumePowerResponse = true; // it talks instead of reacting
    character->AddComponent(talking);
    m_controller->ActivateCostumePower(Name::Intern("Costume_Bramwick"), 5.0f);
    ASSERT_TRUE(talking->IsInteracting());
    auto* state = static_cast<ComponentState*>(talking->GetOwnStateMachine()->GetCurrentState());
    EXPECT_EQ(state->GetType(), CoTalking::SayStuff::StaticType());
    const PlayDialogSetAction* speech = DynamicCast<PlayDialogSetAction>(state->GetCurrentAction());
    ASSERT_NE(speech, nullptr);
    EXPECT_EQ(speech->GetSetName(), Name::Intern("DiplomacyFail"));
}

// A framing interaction blends the player's camera to its field of view when that narrows the
// view (or when forced), shifts the target along the camera's axes, and puts both back at its end
// unless the player's next interaction frames too; ForceDisabled skips only the framing.
TEST_F(PlayerControllerTest, FramingInteractionsZoomTheCameraAndPutItBack)
{
    m_camera->AddComponent(new CoCamera());
    CameraSettings active;
    active.FieldOfView = 50.0f;
    active.TargetOffsets[kTARGET_Primary] = vec3(0.0f, 1.5f, 0.0f);
    ASSERT_EQ(m_gameCamera->AddSettingsOverride(&active, 0, m_player, true), 0);
    CameraTarget& view = m_gameCamera->GetTarget(kTARGET_Primary);

    struct Case
    {
        float fov;
        bool force;
        bool forceDisabled;
        vec2 offset;
        float framedFov; // -1: no blend started at the begin
        bool shifted;    // the target offset moved along the camera's axes
    };
    const Case cases[] = {
        {30.0f, false, false, vec2(1.0f, 0.0f), 30.0f, true},
        {20.0f, false, false, vec2(0.0f, 0.0f), 20.0f, false},
        {60.0f, false, false, vec2(0.000005f, 0.0f), -1.0f, false}, // wider, and an offset below the threshold
        {60.0f, true, false, vec2(0.0f, 2.0f), 60.0f, true},
        {30.0f, true, true, vec2(1.0f, 0.0f), -1.0f, false},
    };
    const quat turn = m_camera->GetTransform()->GetWorldRotation();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fov);
        Entity* bench = Place("Bench", vec3(1.0f, 0.0f, 0.0f));
        CoTalkProbe* talk = new CoTalkProbe();
        bench->AddComponent(talk);
        talk->SetCameraFraming(true);
        talk->SetCameraFramingForceDisabled(c.forceDisabled);
        talk->SetCameraFramingFOV(c.fov, c.force);
        talk->SetCameraFramingOffset(c.offset);
        m_gameCamera->SetFieldOfView(45.0f); // a marker the framing replaces
        view.SetOffset(active.TargetOffsets[kTARGET_Primary]);
        view.SetScreenSpace(true);

        talk->SetInteractor(m_player);
        ASSERT_TRUE(talk->HasBegun());
        EXPECT_EQ(talk->GetInteractionSound().array, nullptr); // no cue: no sound
        EXPECT_FLOAT_EQ(m_gameCamera->GetFieldOfViewTarget(), c.framedFov < 0.0f ? 45.0f : c.framedFov);
        const vec3 expected = c.shifted ? quat::Rotate(turn, vec3(c.offset.x, -c.offset.y, 0.0f))
                                        : active.TargetOffsets[kTARGET_Primary];
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(view.GetOffset()[i], expected[i], 1e-5f);

        talk->EndInteraction();
        EXPECT_FLOAT_EQ(m_gameCamera->GetFieldOfViewTarget(), 50.0f);
        EXPECT_EQ(view.GetOffset(), active.TargetOffsets[kTARGET_Primary]);
        bench->Destroy();
        m_world->FlushPendingDestroys();
    }
}

TEST_F(PlayerControllerTest, ListenersBattleHookAndIdleState)
{
    CountingListener listener;
    m_controller->AddInputListener(&listener);
    m_controller->AddInputListener(&listener);
    EXPECT_EQ(m_controller->GetInputListenerCount(), 1u);
    Step(Stick(0.0f, 1.0f));
    EXPECT_EQ(listener.frames, 1);
    m_controller->RemoveInputListener(&listener);
    EXPECT_EQ(m_controller->GetInputListenerCount(), 0u);

    // A battle that takes the input keeps the legs still.
    CoControllerQuillPlayer::SetBattleInputHook([](Entity*, const PlayerInput&) { return true; });
    m_locomotion->StopMoving();
    Step(Stick(0.0f, 1.0f));
    CoControllerQuillPlayer::SetBattleInputHook(nullptr);
    EXPECT_EQ(m_locomotion->GetMoveVector(), vec3());

    // Asked through any controller: the engine's player controller has no idle state.
    const CoController* asController = m_controller;
    EXPECT_EQ(asController->GetIdleStateName(), Name::Intern("CoControllerQuillPlayer::DoNothing"));
    CoControllerPlayer plain;
    EXPECT_TRUE(static_cast<const CoController&>(plain).GetIdleStateName().IsEmpty());
    EXPECT_NE(m_controller->GetStateMachine()->FindState(m_controller->GetIdleStateName()), nullptr);

    m_controller->SetCameraTarget(nullptr);
    EXPECT_EQ(m_controller->GetCameraTarget(), m_player);
    m_controller->Teleport(vec3(3.0f, 0.0f, 3.0f), quat(), 0.0f, false);
    EXPECT_EQ(m_player->GetTransform()->GetWorldPosition(), vec3(3.0f, 0.0f, 3.0f));
}
} // namespace

namespace
{
// Records what the controller asks of its HUD, in order; the live count catches a HUD that is
// never deleted or deleted twice.
class RecordingHud final : public PlayerHud
{
public:
    explicit RecordingHud(Entity* hudOwner) : owner(hudOwner) { ++s_live; }
    ~RecordingHud() override { --s_live; }
    void ClearInteractionRequested() override { calls += "clear "; }
    void Update(float) override { calls += "update "; }
    void SetInteractionPrompt(Entity* candidate) override
    {
        calls += std::string("prompt:") + candidate->GetName().Text() + " ";
    }
    void OpenPauseScreen() override { calls += "pause "; }

    static inline int s_live = 0;
    static inline RecordingHud* s_last = nullptr;
    Entity* owner;
    std::string calls;
};

TEST_F(PlayerControllerTest, TheHudIsMadeForThePlayerAndToldOfEachTickAndPrompt)
{
    CoControllerPlayer::SetHudFactory(
        [](Entity* owner) -> PlayerHud*
        {
            RecordingHud::s_last = new RecordingHud(owner);
            return RecordingHud::s_last;
        });
    Entity* player = Place("HudPlayer", vec3(20.0f, 0.0f, 0.0f));
    CoControllerQuillPlayer* controller = new CoControllerQuillPlayer();
    player->AddComponent(controller);
    CoControllerPlayer::SetHudFactory(nullptr);
    ASSERT_EQ(controller->GetHud(), RecordingHud::s_last);
    EXPECT_EQ(RecordingHud::s_last->owner, player);
    EXPECT_EQ(m_controller->GetHud(), nullptr); // made before the factory existed

    controller->Tick(kStep);
    Place("Sign", vec3(21.0f, 0.0f, 0.0f))->AddComponent(new CoTalkProbe());
    controller->Tick(kStep);
    EXPECT_EQ(RecordingHud::s_last->calls, "clear update clear update prompt:Sign ");
    // The start button opens the pause screen while the player interacts, and only then.
    PlayerInput start;
    start.Pressed[4] = 1; // kBI_UI_Start
    CoController::DeliverInput(player, start);
    Entity* stall = Place("Stall", vec3(20.5f, 0.0f, 0.0f));
    stall->AddComponent(new CoTalkProbe());
    controller->SetInteractor(stall);
    EXPECT_TRUE(controller->HasInteractor());
    CoController::DeliverInput(player, start);
    EXPECT_EQ(RecordingHud::s_last->calls, "clear update clear update prompt:Sign pause ");

    EXPECT_EQ(RecordingHud::s_live, 1);
    player->Destroy();
    m_world->FlushPendingDestroys();
    Component::FlushPendingDestroys();
    EXPECT_EQ(RecordingHud::s_live, 0);
}

// Records the screen fades it is asked for.
class FadeRecorder final : public IdleRenderLayer
{
public:
    void StartFade(float amount, float target, float rate, float minSeconds) override
    {
        fades.push_back({amount, target, rate, minSeconds});
    }
    std::vector<std::array<float, 4>> fades;
};

// The scripts' permissions: movement off holds the player still, gameplay input off also ignores
// the presses, interactions and pail bash off find nothing; forcing starts an interaction out of
// reach and ending it lets the player go; teleporting places the player on the target.
TEST_F(PlayerControllerTest, ScriptPermissionsHoldThePlayerAndChooseWhatItMayStart)
{
    Entity* door = Place("Door", vec3(1.5f, 0.0f, 0.0f));
    door->AddComponent(new CoTalkProbe());
    Entity* crate = Place("Crate", vec3(0.0f, 0.0f, 1.8f));
    CoTalkProbe* bash = new CoTalkProbe();
    bash->SetPailBashTarget(true);
    crate->AddComponent(bash);
    Entity* far = Place("FarAway", vec3(30.0f, 0.0f, 4.0f), quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 90.0f));
    far->AddComponent(new CoTalkProbe());
    SimScriptState script;
    script.Open();
    script.SetGlobal("player", m_player);
    script.SetGlobal("far", far);
    auto walked = [&](int steps)
    {
        const vec3 before = m_player->GetTransform()->GetWorldPosition();
        for (int i = 0; i < steps; ++i)
            Step(Stick(0.0f, 1.0f));
        Step(Stick(0.0f, 0.0f));
        return vec3::Distance(before, m_player->GetTransform()->GetWorldPosition());
    };

    EXPECT_EQ(script.Run("game.SetPlayerMovementAllowed(player, false) "
                         "return tostring(game.IsPlayerMovementAllowed(player))"),
              "false");
    EXPECT_EQ(walked(10), 0.0f);
    EXPECT_EQ(script.Run("game.SetPlayerMovementAllowed(player, true) game.EnableGameplayInput(player, false)"), "");
    EXPECT_EQ(walked(10), 0.0f);
    Step(Press(kInteract));
    EXPECT_FALSE(m_controller->HasInteractor());
    EXPECT_EQ(script.Run("game.EnableGameplayInput(player, true) game.SetInteractionsAllowed(player, false)"), "");
    m_player->GetTransform()->SetWorldPosition(vec3());
    Step(Press(kInteract));
    EXPECT_EQ(m_controller->GetCandidate(), nullptr);
    EXPECT_FALSE(m_controller->HasInteractor());
    EXPECT_EQ(script.Run("game.SetInteractionsAllowed(player, true) game.SetPlayerPailBashAllowed(player, false)"), "");
    Step(Press(kPailBash));
    EXPECT_FALSE(m_controller->HasInteractor());
    Step(Press(kInteract));
    EXPECT_EQ(m_controller->GetInteractor(), door);
    EXPECT_EQ(script.Run("game.ForceEndInteraction(player)"), "");
    EXPECT_FALSE(m_controller->HasInteractor());
    EXPECT_EQ(CurrentState()->GetType(), CoControllerQuillPlayer::Moving::StaticType());

    EXPECT_EQ(script.Run("return tostring(game.ForceInteraction(player, far))"), "true");
    EXPECT_EQ(m_controller->GetInteractor(), far);
    EXPECT_EQ(script.Run("return select('#', game.ForceInteraction(player))"), "0");
    // Teleporting ends the interaction and puts the player where the target stands, facing its way;
    // the screen comes back from black over the fade time, at least 0.05 s.
    FadeRecorder render;
    AppLayers::Get().render = &render;
    EXPECT_EQ(script.Run("game.TeleportPlayer(player, far, 0.01) game.TeleportPlayer(player, far, 0/0)"), "");
    AppLayers::Get().render = nullptr;
    ASSERT_EQ(render.fades.size(), 2u);
    EXPECT_EQ(render.fades[0], (std::array<float, 4>{1.0f, 0.0f, -20.0f, 0.05f}));
    EXPECT_EQ(render.fades[1], render.fades[0]); // a time that is no number fades the shortest
    EXPECT_FALSE(m_controller->HasInteractor());
    EXPECT_EQ(m_player->GetTransform()->GetWorldPosition(), vec3(30.0f, 0.0f, 4.0f));
    EXPECT_NEAR(m_player->GetTransform()->GetWorldZAxis().x, 1.0f, 1e-5f);
    script.Close();
}
} // namespace
