#include "game/battle/BattleCamera.h"

#include "game/battle/CameraOperatorData.h"
#include "game/battle/CoBattleCameraController.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CoCamera.h"
#include "resources/RsBuiltinTypes.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "resources/RsHandleWord.h"
#include "tests/game/battle/BattleFixture.h"
#include "tests/game/battle/BattleResourcePack.h"

#include <cmath>

namespace
{
const char* const kDefaultShots = R"(CameraOperatorData {
    Entries = {
        "PlayerTurn1" = CamOpEntry { Position = <0, 0.5, 10>; Anchor = "none"; AnchorOffset = <0, 1, 0>;
            MotionAnchor = "origin"; };
        "Follow" = CamOpEntry { FOV = 40; Position = <0, 2, 6>; PositionRelative = true; RotationRelative = true;
            Anchor = "Actor"; AnchorOffset = <0, 1, 0>; MotionAnchor = "ACTOR"; };
        "Still" = CamOpEntry { Position = <4, 3, 4>; Anchor = "target"; MotionAnchor = "actor";
            MotionScale = <0, 0, 0>; };
        "Lagging" = CamOpEntry { Position = <0, 3, 4>; PositionRelative = true; Anchor = "actor";
            MotionAnchor = "actor"; MotionLag = 0.5; TrackingLag = 0.5; };
        "Auto" = CamOpEntry { Position = <0, 3, 8>; PositionRelative = true; Anchor = "auto"; MotionAnchor = "auto"; };
        "Wide" = CamOpEntry { FOV = 60; Roll = 10; Position = <20, 8, 0>; Anchor = "none"; AnchorOffset = <0, 2, 0>; };
    };
    Links = [ <"PlayerTurn1", 0.5, <"Wide", 0.25, "cut">> ];
})";

const char* const kOtherShots = R"(CameraOperatorData {
    Entries = {
        "Wide" = CamOpEntry { FOV = 50; Position = <-20, 8, 0>; Anchor = "none"; };
        "Side" = CamOpEntry { Position = <0, 4, -12>; Anchor = "none"; };
    };
})";

void ExpectNear(const vec3& actual, const vec3& expected, float tolerance = 0.0001f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

class BattleCameraTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        BattleFixture::SetUp();
        MountTables(m_data, {{"Battle/Cameras/Default.CamOp", kDefaultShots},
                             {"Battle/Cameras/Other.CamOp", kOtherShots}});
        // Loaded before the battle asks, so that the set-up finds the shots at once.
        ASSERT_NE(LoadShots("Battle/Cameras/Default.CamOp"), nullptr);
        ASSERT_NE(LoadShots("Battle/Cameras/Other.CamOp"), nullptr);
        m_chase = Entity::Create(Name::Intern("Chase"), m_manager->GetWorld(0), nullptr);
        m_chase->AddComponent(new CoCamera());
        CameraManager::Get().AddPlayer(m_player, m_chase, nullptr, nullptr);
    }
    void TearDown() override
    {
        BattleFixture::TearDown();
        CameraManager::Get().Shutdown();
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
    }

    static const CameraOperatorData* LoadShots(const char* name)
    {
        RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::CameraOperatorData);
        const RsHandle handle(RsHandleWord::FromName(name, type));
        if (!handle.IsValid())
            return nullptr;
        return static_cast<const CameraOperatorData*>(
            Rs_InstanceMgr::Get()->Request(handle.GetRow(), type, 1000, false, true, false));
    }

    // A battle against one goblin in its first turn (the hero acts, the goblin is the target),
    // held there by a script coroutine that never ends: the steps only move the camera.
    void StartHeldBattle()
    {
        Battle::Start(Name(), RTTIPrototype::FindByName("Goblin"), nullptr, nullptr, false);
        ASSERT_GT(StepUntilState(Battle::kStateRunAction), 0);
        ASSERT_EQ(Battle::Get().currentActor, 0);
        ASSERT_EQ(Battle::Get().currentTarget, 3);
        Run("coroutines = true");
    }

    static void PlaceHeroAndGoblin(const vec3& hero, const vec3& goblin)
    {
        ActorTransform(0)->SetWorldTransform(hero, quat());
        ActorTransform(3)->SetWorldTransform(goblin, quat());
    }
    static CoTransform* ActorTransform(s32 slot) { return Battle::GetActor(slot)->GetOwner()->GetTransform(); }
    static CoCamera* Camera() { return BattleCamera::GetCameraEntity()->GetComponent<CoCamera>(); }

    // Cuts to the shot and takes one step.
    void CutTo(const char* shot)
    {
        BattleCamera::RequestShot(shot, 0.0f);
        Step();
        ASSERT_EQ(BattleCamera::GetCurrentShot(), BattleCamera::FindShot(shot));
    }

    TempFolder m_data;
    Entity* m_chase = nullptr;
};

TEST_F(BattleCameraTest, SetUpMakesTheBattleCamTheTopCameraAndTheResetGivesTheViewBack)
{
    PlayerCameraSet* set = CameraManager::Get().FindPlayerCameras(m_player);
    ASSERT_NE(set, nullptr);
    // A request left from before the battle does not replace its first shot.
    Run("battle.ChangeCamera('Wide')");
    Battle::Start(Name(), RTTIPrototype::FindByName("Goblin"), nullptr, nullptr, false);
    ASSERT_GT(StepUntilState(Battle::kStateStart), 0);

    Entity* camera = BattleCamera::GetCameraEntity();
    ASSERT_NE(camera, nullptr);
    EXPECT_STREQ(camera->GetName().Text(), "BattleCam");
    EXPECT_EQ(camera->GetWorld(), m_manager->GetWorld(3));
    EXPECT_EQ(set->GetTopCamera(), camera);
    const CoBattleCameraController* controller = camera->GetComponent<CoBattleCameraController>();
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->IsBattleCamera());

    // The first shot: an entry FOV of 0 shows 25 degrees and a height of 0.5 is raised to 1.5.
    EXPECT_STREQ(BattleCamera::GetCurrentShotName().CStr(), "PlayerTurn1");
    EXPECT_EQ(BattleCamera::GetShotCount(), 6u);
    EXPECT_FLOAT_EQ(Camera()->GetFieldOfView(), 25.0f);
    ExpectNear(Camera()->GetWorldPosition(), vec3(0.0f, 1.5f, 10.0f));
    // It looks at the absolute point (0, 1, 0).
    ExpectNear(Camera()->GetForward(), vec3::GetNormalized(vec3(0.0f, -0.5f, -10.0f)));
    // A 4:3 screen sees the whole 16:9 width.
    Camera()->SetViewportSize(1024, 768);
    EXPECT_GT(Camera()->GetEffectiveFieldOfView(), 30.0f);

    Run("game.KillBattle()");
    EXPECT_EQ(set->GetTopCamera(), m_chase);
    EXPECT_EQ(set->cameras[kCAMERA_Custom].Get(), nullptr);
    EXPECT_EQ(BattleCamera::GetCameraEntity(), nullptr);
    m_manager->GetWorld(3)->FlushPendingDestroys();
    EXPECT_EQ(SimulationManager::Get()->GetEntityNamed(Name::Intern("BattleCam")), nullptr);
}

TEST_F(BattleCameraTest, ShotsFollowTheirAnchorsAsTheirEntriesSay)
{
    StartHeldBattle();
    const quat turned = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 90.0f);
    ActorTransform(0)->SetWorldTransform(vec3(1.0f, 0.0f, 2.0f), turned);
    ActorTransform(3)->SetWorldTransform(vec3(5.0f, 0.0f, -3.0f), quat());

    // Relative and turned by the actor: (0, 2, 6) turned a quarter about up is (6, 2, 0), from the
    // actor's own point (the anchor less its offset).
    CutTo("Follow");
    const BattleCamera::Shot* follow = BattleCamera::GetCurrentShot();
    EXPECT_FLOAT_EQ(follow->fov, 40.0f);
    ExpectNear(follow->position, vec3(7.0f, 2.0f, 2.0f));
    ExpectNear(follow->lookAt, vec3(1.0f, 1.0f, 2.0f));
    ExpectNear(Camera()->GetWorldPosition(), follow->position);
    ExpectNear(Camera()->GetForward(), vec3::GetNormalized(follow->lookAt - follow->position));
    EXPECT_FLOAT_EQ(Camera()->GetFieldOfView(), 40.0f);

    // No lag and a motion scale of 1: the camera keeps its offset from the actor exactly.
    ActorTransform(0)->SetWorldTransform(vec3(3.0f, 0.0f, 3.0f), turned);
    Step();
    ExpectNear(Camera()->GetWorldPosition(), vec3(9.0f, 2.0f, 3.0f));
    ExpectNear(follow->lookAt, vec3(3.0f, 1.0f, 3.0f));

    // A motion scale of 0 stays at the base position; the look-at point tracks the target.
    CutTo("Still");
    ActorTransform(0)->SetWorldTransform(vec3(-4.0f, 0.0f, 0.0f), turned);
    ActorTransform(3)->SetWorldTransform(vec3(6.0f, 0.0f, -3.0f), quat());
    Step();
    ExpectNear(Camera()->GetWorldPosition(), vec3(4.0f, 3.0f, 4.0f));
    ExpectNear(BattleCamera::GetCurrentShot()->lookAt, vec3(6.0f, 0.0f, -3.0f));

    // Lags of 0.5 cover half of the actor's move in the first update, three quarters in the second.
    CutTo("Lagging");
    const vec3 before = Camera()->GetWorldPosition();
    ActorTransform(0)->SetWorldTransform(vec3(0.0f, 0.0f, 0.0f), turned);
    Step();
    ExpectNear(Camera()->GetWorldPosition() - before, vec3(2.0f, 0.0f, 0.0f));
    Step();
    ExpectNear(Camera()->GetWorldPosition() - before, vec3(3.0f, 0.0f, 0.0f));
}

TEST_F(BattleCameraTest, ChangeCameraCutsOrBlendsWithTheEasedWeight)
{
    StartHeldBattle();
    Run("battle.ChangeCamera('Wide')");
    EXPECT_TRUE(BattleCamera::IsRequestPending());
    Step();
    ExpectNear(Camera()->GetWorldPosition(), vec3(20.0f, 8.0f, 0.0f));
    EXPECT_FLOAT_EQ(Camera()->GetFieldOfView(), 60.0f);

    // Over 0.5 s (15 steps) with u = 6b^2 - 8b^3 + 3b^4, in zoom space for the field of view.
    const vec3 from(20.0f, 8.0f, 0.0f);
    const vec3 to(0.0f, 1.5f, 10.0f);
    Run("battle.ChangeCamera('PlayerTurn1', 0.5)");
    float previous = 0.0f;
    for (int step = 1; step <= 14; ++step)
    {
        SCOPED_TRACE(step);
        Step();
        const float b = float(step) / 15.0f;
        const float u = 6.0f * b * b - 8.0f * b * b * b + 3.0f * b * b * b * b;
        ExpectNear(Camera()->GetWorldPosition(), from * (1.0f - u) + to * u, 0.001f);
        EXPECT_NEAR(Camera()->GetFieldOfView(), CoCamera::BlendFieldOfView(60.0f, 25.0f, u), 0.01f);
        EXPECT_GT(u, previous);
        previous = u;
    }
    EXPECT_LT(Camera()->GetWorldPosition().x, 20.0f);
    Step();
    Step();
    ExpectNear(Camera()->GetWorldPosition(), to);
    EXPECT_FLOAT_EQ(BattleCamera::GetBlend(), 1.0f);

    // true blends over 0.18 s: not there after one step, there after six.
    Run("battle.ChangeCamera('Wide', true)");
    Step();
    EXPECT_GT(vec3::Distance(Camera()->GetWorldPosition(), from), 1.0f);
    for (int step = 0; step < 5; ++step)
        Step();
    ExpectNear(Camera()->GetWorldPosition(), from);

    // A name the set lacks changes the current name only; the camera keeps showing Wide.
    const BattleCamera::Shot* wide = BattleCamera::GetCurrentShot();
    Run("battle.ChangeCamera('Nowhere', 0.5)");
    Step();
    EXPECT_STREQ(BattleCamera::GetCurrentShotName().CStr(), "Nowhere");
    EXPECT_EQ(BattleCamera::GetCurrentShot(), wide);
    ExpectNear(Camera()->GetWorldPosition(), from);

    // Wrong arguments change nothing.
    Run("battle.ChangeCamera() battle.ChangeCamera(3) battle.ChangeCamera('Side', 1, 2)");
    EXPECT_FALSE(BattleCamera::IsRequestPending());
}

TEST_F(BattleCameraTest, SetCameraDataSwapsTheShotSetAndKeepsTheCurrentName)
{
    const CameraOperatorData* shots = LoadShots("Battle/Cameras/Default.CamOp");
    ASSERT_EQ(shots->Links.Count(), 1u);
    EXPECT_STREQ(shots->Links[0].first.CStr(), "PlayerTurn1");
    EXPECT_FLOAT_EQ(shots->Links[0].second, 0.5f);
    EXPECT_STREQ(shots->Links[0].nestedFirst.CStr(), "Wide");
    EXPECT_FLOAT_EQ(shots->Links[0].nestedSecond, 0.25f);
    EXPECT_STREQ(shots->Links[0].nestedThird.CStr(), "cut");
    TextOutputDataStream out;
    AttributeValue<CamOpLink>::Write(out, shots->Links[0]);
    const String text = out.Finish();
    TextInputDataStream in(text.CStr(), s32(text.Length()));
    CamOpLink back;
    AttributeValue<CamOpLink>::Read(in, back);
    EXPECT_EQ(back, shots->Links[0]) << text.CStr();

    StartHeldBattle();
    CutTo("Wide");
    Run("battle.SetCameraData('Battle/Cameras/Missing.CamOp')");
    EXPECT_EQ(BattleCamera::GetShotCount(), 6u);

    Run("battle.SetCameraData('Battle/Cameras/Other.CamOp')");
    EXPECT_EQ(BattleCamera::GetShotCount(), 2u);
    Step();
    EXPECT_STREQ(BattleCamera::GetCurrentShotName().CStr(), "Wide");
    ExpectNear(Camera()->GetWorldPosition(), vec3(-20.0f, 8.0f, 0.0f));
    EXPECT_FLOAT_EQ(Camera()->GetFieldOfView(), 50.0f);

    // The next battle starts again from the default set.
    Run("game.KillBattle() coroutines = false");
    Battle::Start(Name(), RTTIPrototype::FindByName("Goblin"), nullptr, nullptr, false);
    ASSERT_GT(StepUntilState(Battle::kStateStart), 0);
    EXPECT_EQ(BattleCamera::GetShotCount(), 6u);
    EXPECT_STREQ(BattleCamera::GetCurrentShotName().CStr(), "PlayerTurn1");
}

TEST_F(BattleCameraTest, AutoAnchorMovesToTheChangedActorWithoutAJump)
{
    StartHeldBattle();
    PlaceHeroAndGoblin(vec3(0.0f, 0.0f, 0.0f), vec3(10.0f, 0.0f, 0.0f));
    CutTo("Auto");
    const BattleCamera::Shot* shot = BattleCamera::GetCurrentShot();
    const vec3 position = Camera()->GetWorldPosition();
    ExpectNear(position, vec3(0.0f, 3.0f, 8.0f));

    BattleCamera::OnActorChanged(4); // neither the actor nor the target
    EXPECT_EQ(shot->autoSlot, 0);
    BattleCamera::OnActorChanged(3);
    EXPECT_EQ(shot->autoSlot, 3);
    Step();
    ExpectNear(Camera()->GetWorldPosition(), position);
    // The look-at point moves to the goblin; the camera does not.
    ExpectNear(shot->lookAt, vec3(10.0f, 0.0f, 0.0f));
    // From now on the camera follows the goblin.
    ActorTransform(3)->SetWorldTransform(vec3(11.0f, 0.0f, 0.0f), quat());
    Step();
    ExpectNear(Camera()->GetWorldPosition(), position + vec3(1.0f, 0.0f, 0.0f));
}

TEST_F(BattleCameraTest, SelectingTheCurrentShotWithABlendReanchorsItWhereTheCameraIs)
{
    StartHeldBattle();
    PlaceHeroAndGoblin(vec3(0.0f, 0.0f, 0.0f), vec3(10.0f, 0.0f, 0.0f));
    CutTo("Lagging");
    const BattleCamera::Shot* shot = BattleCamera::GetCurrentShot();
    ExpectNear(Camera()->GetWorldPosition(), vec3(0.0f, 3.0f, 4.0f));

    // The goblin's turn: the shot is made again for it, from where the camera stands, and its
    // motion lag eases the camera over (half of the way in the first update) instead of a cut.
    Battle::SetCurrentTurn(3, 0);
    Run("battle.ChangeCamera('Lagging', 0.5)");
    Step();
    EXPECT_EQ(BattleCamera::GetCurrentShot(), shot);
    EXPECT_EQ(shot->actorSlot, 3);
    EXPECT_FLOAT_EQ(BattleCamera::GetBlend(), 1.0f);
    ExpectNear(Camera()->GetWorldPosition(), vec3(5.0f, 3.0f, 4.0f));
    for (int step = 0; step < 40; ++step)
        Step();
    ExpectNear(Camera()->GetWorldPosition(), vec3(10.0f, 3.0f, 4.0f));
}

using BattleCameraWithoutShotsTest = BattleFixture;

TEST_F(BattleCameraWithoutShotsTest, AMissingShotSetLeavesTheCameraWhereItIs)
{
    Battle::Start(Name(), RTTIPrototype::FindByName("Goblin"), nullptr, nullptr, false);
    ASSERT_GT(StepUntilState(Battle::kStateRunAction), 0);
    Entity* camera = BattleCamera::GetCameraEntity();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(BattleCamera::GetShotCount(), 0u);
    EXPECT_EQ(BattleCamera::GetCurrentShot(), nullptr);
    ExpectNear(camera->GetTransform()->GetWorldPosition(), vec3(0.0f, 0.0f, 0.0f));
    Run("battle.ChangeCamera('Wide')");
    Step();
    ExpectNear(camera->GetTransform()->GetWorldPosition(), vec3(0.0f, 0.0f, 0.0f));
}
} // namespace
