// The camera manager makes the players' and the cutscene's cameras from the camera prototypes in
// the "Player" domain that the world layer registers.

#include "core/EntityHandleTable.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CameraSettings.h"
#include "input/camera/CameraShake.h"
#include "input/camera/CoCamera.h"
#include "input/camera/CoCameraVolume.h"
#include "input/camera/CoScriptCameraController.h"
#include "reflection/RTTIPrototype.h"
#include "resources/RsBuiltinTypes.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"
#include "sim/SimWorld.h"
#include "tests/input/CameraNoticeRecorder.h"
#include "tests/sim/SimScriptFixture.h"
#include "world/DomainManager.h"
#include "world/WorldSimPart.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// A chase camera controller that shows what the manager did to it.
class SetsTestChaseController final : public CoCameraController
{
    QUILL_RTTI(SetsTestChaseController)
public:
    // Both start true, so a false seen later must have been written by the manager.
    SetsTestChaseController() { InvertX = InvertY = true; }
    void SnapToIdeal() override { ++snaps; }
    // Shakes are on from the start, so the chase camera takes one without further setup; the
    // script controller has to be switched on in its test.
    bool IsCameraShakeEnabled() const override { return true; }
    int snaps = 0;
};
// The factory given here lets the prototype text below create this controller by its type name.
QUILL_RTTI_DEFINE(SetsTestChaseController, CoCameraController, MemoryTag::Object, RTTICreate<SetsTestChaseController>,
                  nullptr, nullptr)

namespace
{
// The values are chosen to be told apart from those the manager passes: GameCamera's sensitivities
// 7 and 8 must be gone after AddPlayer, while its scalers 0.5 and 1.5 must remain. ScriptCamera
// sets no lens values, so its camera shows the defaults. Renaming a prototype here breaks the
// manager's lookup by name.
const char* const kCameraPrototypes = R"(
Prototype GameCamera : BaseEntity {
    Add CoCamera { FieldOfView = 52; DOFNearPlane = 1; DOFFarPlane = 300; DOFFocusPlane = 0.2; DOFFocusedRange = 2;
                   DOFBlurScale = 12; };
    Add SetsTestChaseController { RotationSensitivity = 7; MovementSensitivity = 8; MoveScaler = 0.5;
                                  RotationScaler = 1.5; };
};
Prototype ScriptCamera : BaseEntity { Add CoCamera; Add CoScriptCameraController; };
Prototype FPCamera : BaseEntity { Add CoCamera; Add SetsTestChaseController; };
Prototype Volume : BaseEntity {
    Add CoTransform {};
    Add CoCameraVolume { OBB = <1,0,0,0, 0,1,0,0, 0,0,1,0, 4,5,6,1, <2,3,4>>; Active = false; };
};
)";

using NoticeController = CameraNoticeRecorder;

class CameraSetsTest : public testing::Test
{
protected:
    // The order matters: types and domains are registered first, then the handle table and the
    // world are made, then the prototypes are parsed, and the player comes last because it needs
    // both the world and the Player domain. The StaticType calls come before the parse, which has
    // to find those component types by name.
    void SetUp() override
    {
        (void)CoCamera::StaticType();
        (void)SetsTestChaseController::StaticType();
        (void)CoScriptCameraController::StaticType();
        (void)CoCameraVolume::StaticType();
        Rs_RegisterBuiltinTypes();
        World_RegisterTypes(); // the cameras' domain
        EntityHandleTable::Create();
        DomainManager::Init();
        s_world = new SimWorld(0, nullptr);
        s_world->Initialize();
        // The lambda captures nothing; it can name s_world because that member is static.
        Prototype::SetWorldLookup([](s32) { return s_world; });
        // Must come before the parse, since the prototypes in the text derive from BaseEntity.
        Prototype::RegisterBaseEntity();
        Prototype::SetCompiledPrototypesEnabled(false);
        // The parsed prototypes are collected in m_defined, which TearDown releases. A parse error
        // ends SetUp here, before the player exists.
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(kCameraPrototypes)), m_defined, kCameraPrototypes, false,
                                             "cameras.proto"));
        // The manager is a singleton that outlives a test, so sets left by an earlier one are
        // dropped before the screen size is given.
        CameraManager::Get().Shutdown();
        CameraManager::Get().SetScreenSize(800, 600);
        m_player = Entity::Create(Name::Intern("Hero"), s_world, DomainManager::GetKnownDomain(kKD_Player));
        m_controller = new NoticeController;
        m_player->AddComponent(m_controller);
    }
    // Takes things down in dependency order: the manager lets go of its cameras while the world
    // still exists, the world goes before the prototypes its entities were made from, and the
    // domains and the handle table go last.
    void TearDown() override
    {
        CameraManager::Get().Shutdown();
        // The size would otherwise stay at 800 by 600 in the singleton for whatever test runs
        // next.
        CameraManager::Get().SetScreenSize(1280, 720);
        delete s_world;
        s_world = nullptr;
        // Components left pending by the deletion of the world are finished here, before the
        // prototypes are released.
        Component::FlushPendingDestroys();
        for (RTTIPrototype* prototype : m_defined)
            prototype->Release();
        m_defined.Free();
        RTTIPrototype::UnregisterAll();
        // The lookup returns s_world, which is null by now, so it is taken out as well.
        Prototype::SetWorldLookup(nullptr);
        DomainManager::FlushDeletedDomains();
        DomainManager::Shutdown();
        EntityHandleTable::Destroy();
    }

    static inline SimWorld* s_world = nullptr;
    // Holds one reference per parsed prototype; unregistering a prototype in a test does not
    // remove it from this list.
    Array<RTTIPrototype*> m_defined{MemoryTag::Prototype};
    Entity* m_player = nullptr;
    NoticeController* m_controller = nullptr;
};

TEST_F(CameraSetsTest, AddPlayerMakesTheChaseCameraAndTwoDisabledScriptCameras)
{
    CameraManager& manager = CameraManager::Get();
    // 0.5 is the rotation and 3 the movement sensitivity, as the checks on the chase controller
    // show.
    PlayerCameraSet* set = manager.AddPlayer(m_player, 0.5f, 3.0f);
    ASSERT_NE(set, nullptr);
    Entity* chase = set->cameras[kCAMERA_Chase].Get();
    Entity* killShot = set->cameras[kCAMERA_KillShot].Get();
    Entity* scripted = set->cameras[kCAMERA_Scripted].Get();
    ASSERT_TRUE(chase && killShot && scripted);
    // The custom slot stays empty; AddPlayer fills the other three.
    EXPECT_EQ(set->cameras[kCAMERA_Custom].Get(), nullptr);
    EXPECT_TRUE(set->enabled[kCAMERA_Chase]);
    EXPECT_FALSE(set->enabled[kCAMERA_KillShot] || set->enabled[kCAMERA_Scripted]);

    // The prototype's lens and scalers are read in, the depth-of-field values without the setters'
    // clamps; the manager's sensitivities replace the prototype's.
    auto* game = chase->GetComponent<SetsTestChaseController>();
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->RotationSensitivity, 0.5f);
    EXPECT_EQ(game->MovementSensitivity, 3.0f);
    EXPECT_EQ(game->MoveScaler, 0.5f);
    EXPECT_EQ(game->RotationScaler, 1.5f);
    const CoCamera* lens = chase->GetComponent<CoCamera>();
    EXPECT_EQ(lens->GetFieldOfView(), 52.0f);
    EXPECT_EQ(lens->DOFNearPlane, 1.0f);
    EXPECT_EQ(lens->DOFFarPlane, 300.0f);
    EXPECT_EQ(lens->DOFFocusPlane, 0.2f);
    EXPECT_EQ(lens->DOFFocusedRange, 2.0f);
    EXPECT_EQ(lens->DOFBlurScale, 12.0f);
    // ScriptCamera gives no FieldOfView, so this is the lens default of 45 and not GameCamera's
    // 52.
    EXPECT_EQ(killShot->GetComponent<CoCamera>()->GetFieldOfView(), 45.0f);
    // The controller's constructor set both to true, so the manager has overwritten them.
    EXPECT_FALSE(game->InvertX || game->InvertY);
    EXPECT_EQ(game->snaps, 1);
    for (Entity* camera : {chase, killShot, scripted})
    {
        EXPECT_EQ(camera->GetDomain(), DomainManager::GetKnownDomain(kKD_Player));
        EXPECT_EQ(camera->GetComponent<CoCamera>()->GetViewportWidth(), 800u);
    }
    EXPECT_NE(killShot->GetComponent<CoScriptCameraController>(), nullptr);
    using N = NoticeController::Notice;
    // A notice holds what happened (1 for a camera added, 2 for one destroyed), the camera and its
    // kind. The order is that of creation.
    const std::vector<N> added = {{1, chase, 0}, {1, killShot, 1}, {1, scripted, 2}};
    EXPECT_EQ(m_controller->notices, added);

    // The disabled kill-shot camera is found by kind only; the top camera is the chase camera.
    EXPECT_EQ(manager.GetCameraOfType(m_player, kCAMERA_KillShot), killShot);
    EXPECT_EQ(manager.GetCameraEntity(m_player), chase);

    // A second set for the same player: no lookup reaches it, but its chase camera is active.
    PlayerCameraSet* second = manager.AddPlayer(m_player, 1.0f, 1.0f);
    EXPECT_EQ(manager.FindPlayerCameras(m_player), set);
    EXPECT_EQ(manager.GetPlayerOfCamera(second->cameras[kCAMERA_Chase].Get()), m_player);
    Array<Entity*> active(MemoryTag::Entity);
    manager.CollectActiveCameras(active);
    // One chase camera from each set; the disabled script cameras are not collected.
    ASSERT_EQ(active.Count(), 2u);
    EXPECT_EQ(active[1], second->cameras[kCAMERA_Chase].Get());

    // Every live camera goes once, with its notice; the next level starts without sets.
    m_controller->notices.clear();
    std::vector<Entity*> made = {chase, killShot, scripted, second->cameras[0].Get(), second->cameras[1].Get(),
                                 second->cameras[2].Get()};
    manager.DestroyAllCameras();
    // Two sets of three cameras give six notices, the chase camera of the first set leading.
    EXPECT_EQ(m_controller->notices.size(), 6u);
    EXPECT_EQ(m_controller->notices[0], (N{2, chase, 0}));
    for (Entity* camera : made)
        EXPECT_TRUE(camera->IsDestroyPending());
    EXPECT_EQ(manager.FindPlayerCameras(m_player), nullptr);
    // The cameras were only marked until now. Flushing the world and then the components carries
    // the destruction out, so the check on the player below runs after the real removal.
    s_world->FlushPendingDestroys();
    Component::FlushPendingDestroys();
    EntityRef gone;
    EntityRef::FromObject(m_player, gone);
    EXPECT_EQ(gone.Get(), m_player); // the player stays; only its cameras went
}

TEST_F(CameraSetsTest, TheCutsceneCameraStandsInForEveryPlayerWhileActive)
{
    CameraManager& manager = CameraManager::Get();
    PlayerCameraSet* set = manager.AddPlayer(m_player, 1.0f, 1.0f);
    Entity* cutscene = manager.CreateCutsceneCamera();
    ASSERT_NE(cutscene, nullptr);
    EXPECT_EQ(cutscene->GetDomain(), DomainManager::GetKnownDomain(kKD_Player));
    EXPECT_NE(cutscene->GetComponent<CoScriptCameraController>(), nullptr);
    EXPECT_EQ(manager.GetCutsceneCamera(), cutscene);
    EXPECT_EQ(manager.GetPlayerOfCamera(cutscene), nullptr);

    SimScriptState script;
    CameraManager::SetPlayerLookup(nullptr); // the sets' players stand in, the first being current
    // Functions and enums are registered before the script state opens, so that the scripts can
    // use them.
    CameraManager::RegisterScriptFunctions();
    RegisterCameraEnums();
    script.Open();
    script.SetGlobal("cutscene", cutscene);
    script.SetGlobal("chase", set->cameras[kCAMERA_Chase].Get());
    script.SetGlobal("killShot", set->cameras[kCAMERA_KillShot].Get());
    script.SetGlobal("lens", set->cameras[kCAMERA_Chase].Get()->GetComponent<CoCamera>());
    script.SetGlobal("steer", set->cameras[kCAMERA_Chase].Get()->GetComponent<CoCameraController>());
    EXPECT_EQ(script.Run("return tostring(game.GetCameraOfType(0, kCAMERA_KillShot) == killShot)"), "true");
    // The kind may also be given as the enumerator's name; a name that does not exist gives nil,
    // as an empty slot does.
    EXPECT_EQ(script.Run("return tostring(game.GetCameraOfType(0, 'kCAMERA_KillShot') == killShot)"), "true");
    EXPECT_EQ(script.Run("return tostring(game.GetCameraOfType(0, kCAMERA_Custom))"), "nil");
    EXPECT_EQ(script.Run("return tostring(game.GetCameraOfType(0, 'kCAMERA_Nowhere'))"), "nil");
    // The reflected lens and sensitivities answer scripts.
    EXPECT_EQ(script.Run("return tostring(rtti.GetAttribute(lens, 'FieldOfView'))"), "52");
    EXPECT_EQ(script.Run("rtti.SetAttribute(lens, 'FieldOfView', 60) return tostring(rtti.GetAttribute(lens, "
                         "'FieldOfView'))"),
              "60");
    EXPECT_EQ(script.Run("return tostring(rtti.GetAttribute(lens, 'DOFBlurScale'))"), "12");
    EXPECT_EQ(script.Run("return tostring(rtti.GetAttribute(steer, 'MoveScaler'))"), "0.5");
    EXPECT_EQ(script.Run("return tostring(game.GetCamera(0) == chase)"), "true");
    manager.CutsceneCameraActive = true;
    // The cutscene camera answers with and without a player index, while GetChaseCamera below
    // still returns the player's own.
    EXPECT_EQ(script.Run("return tostring(game.GetCamera(0) == cutscene and game.GetCamera() == cutscene)"), "true");
    EXPECT_EQ(script.Run("return tostring(game.GetChaseCamera(0) == chase)"), "true");

    // Unranged shakes go to the cutscene camera alone while it is active, else to every top
    // camera; the rumble plays once for the player whose camera shakes, none for the cutscene's.
    CameraShakeData shake;
    shake.Strength = 1.0f;
    shake.Duration = 1.0f;
    // The rumble lasts 0.3 of the shake's 1.0 seconds, which the stepping further down relies on.
    shake.ControllerRumble.Duration = 0.3f;
    // Static because the play function is a lambda without captures; cleared because its contents
    // would survive a repeated run of the test.
    static std::vector<Entity*> s_rumbled;
    s_rumbled.clear();
    RumbleData::SetPlayFunction([](Entity* rumbled, float, float, float, float)
                                {
                                    s_rumbled.push_back(rumbled);
                                    return true;
                                });
    auto* cutsceneController = cutscene->GetComponent<CoScriptCameraController>();
    auto* chase = set->cameras[kCAMERA_Chase].Get()->GetComponent<SetsTestChaseController>();
    cutsceneController->SetShakesEnabled(true);
    manager.StartCameraShakeUnranged(shake);
    EXPECT_EQ(cutsceneController->GetShakeCount(), 1u);
    EXPECT_EQ(chase->GetShakeCount(), 0u);
    EXPECT_TRUE(s_rumbled.empty());
    manager.CutsceneCameraActive = false;
    manager.StartCameraShakeUnranged(shake);
    EXPECT_EQ(chase->GetShakeCount(), 1u);
    // Still the one shake from the first call: the second went to the chase camera alone.
    EXPECT_EQ(cutsceneController->GetShakeCount(), 1u);
    // Five steps of 0.1 make 0.5 seconds, past the rumble's 0.3 but short of the shake's 1.0. The
    // single entry expected afterwards shows that the rumble is not started again on later steps.
    for (int step = 0; step < 5; ++step)
        chase->UpdateCameraShakes(0.1f);
    EXPECT_EQ(s_rumbled, std::vector<Entity*>{m_player});
    // The play function is global, so it is removed before another test can rumble into this list.
    RumbleData::SetPlayFunction(nullptr);
    // The script's globals refer to the cameras, so it is closed before they are destroyed.
    script.Close();

    // A new cutscene camera replaces the old reference; the old entity is the caller's to end.
    manager.DestroyAllCameras();
    EXPECT_TRUE(cutscene->IsDestroyPending());
    EXPECT_EQ(manager.GetCutsceneCamera(), nullptr);
    EXPECT_FALSE(manager.CutsceneCameraActive);
}

// A free camera asked for before the level's world exists is made with the level's cameras, once,
// with the inversion and viewport the application gave it meanwhile; destroying it drops the request.
TEST_F(CameraSetsTest, AFreeCameraAskedForEarlyIsMadeWithTheLevelsCameras)
{
    CameraManager& manager = CameraManager::Get();
    // True means the request was accepted, not that a camera exists: the next check still finds
    // none.
    ASSERT_TRUE(manager.CreateFreeCamera(vec3(0.0f, 10.0f, 40.0f), vec3(0.0f, 10.0f, 0.0f)));
    EXPECT_EQ(manager.GetFreeCamera(), nullptr); // no main world yet
    manager.SetFreeCameraInversion(false, true);
    manager.SetFreeCameraViewport(640, 360);

    manager.CreateLevelCameras();
    Entity* free = manager.GetFreeCamera();
    ASSERT_NE(free, nullptr);
    EXPECT_NE(manager.GetCutsceneCamera(), nullptr);
    // The free camera goes to the Debug domain, apart from the cutscene camera in the Player
    // domain.
    EXPECT_EQ(free->GetDomain(), DomainManager::GetKnownDomain(kKD_Debug));
    EXPECT_EQ(manager.GetCutsceneCamera()->GetDomain(), DomainManager::GetKnownDomain(kKD_Player));
    const auto* controller = free->GetComponent<SetsTestChaseController>();
    ASSERT_NE(controller, nullptr);
    // The constructor starts with true, so this false comes from the inversion stored before the
    // camera existed.
    EXPECT_FALSE(controller->InvertX);
    EXPECT_TRUE(controller->InvertY);
    // The stored viewport width of 640 wins over the manager's screen width of 800.
    EXPECT_EQ(free->GetComponent<CoCamera>()->GetViewportWidth(), 640u);

    // A level that loads again keeps the camera that stands.
    manager.DestroyAllCameras();
    // DestroyAllCameras leaves the free camera standing, and this second call finds it and makes
    // no other.
    manager.CreateLevelCameras();
    EXPECT_EQ(manager.GetFreeCamera(), free);

    manager.DestroyFreeCamera();
    EXPECT_TRUE(free->IsDestroyPending());
    // The request went with the camera, so building the level's cameras again brings no free
    // camera back.
    manager.CreateLevelCameras();
    EXPECT_EQ(manager.GetFreeCamera(), nullptr);
}

TEST_F(CameraSetsTest, MissingControllerOrPrototypeIsLoggedNotFatal)
{
    // This entity gets no controller component, so there is nothing to receive the notices.
    Entity* stranger = Entity::Create(Name::Intern("Stranger"), s_world, DomainManager::GetKnownDomain(kKD_Player));
    PlayerCameraSet* set = CameraManager::Get().AddPlayer(stranger, 1.0f, 1.0f);
    EXPECT_NE(set->cameras[kCAMERA_Chase].Get(), nullptr); // made, without notices
    // Takes the prototypes out of the lookup by name while m_defined keeps its references for
    // TearDown.
    for (RTTIPrototype* prototype : m_defined)
        RTTIPrototype::Unregister(prototype);
    EXPECT_EQ(CameraManager::Get().CreateCutsceneCamera(), nullptr);
    PlayerCameraSet* bare = CameraManager::Get().AddPlayer(m_player, 1.0f, 1.0f);
    // Without a prototype the set is still returned, with empty camera references, so callers must
    // check each camera and not just the set.
    EXPECT_EQ(bare->cameras[kCAMERA_Chase].Get(), nullptr);
    EXPECT_TRUE(m_controller->notices.empty());
}

TEST_F(CameraSetsTest, AVolumeFromAPrototypeKeepsItsBoxAndSwitchThroughTicks)
{
    Entity* entity = Prototype::CreateEntity(s_world, RTTIPrototype::FindByName("Volume"),
                                             DomainManager::GetKnownDomain(kKD_Player), true, vec3(), quat(), 1.0f);
    ASSERT_NE(entity, nullptr);
    const CoCameraVolume* volume = entity->GetComponent<CoCameraVolume>();
    ASSERT_NE(volume, nullptr);
    // Several ticks, checked after each one, show that ticking neither switches the volume on nor
    // rebuilds its box from the entity's transform, which stands at the origin. The expected
    // values are those of the OBB text: 4, 5, 6 in the last row of the frame and half extents 2,
    // 3, 4.
    for (int tick = 0; tick < 3; ++tick)
    {
        s_world->TickComponents(1.0f / 30.0f);
        EXPECT_FALSE(volume->IsActive());
        EXPECT_EQ(volume->GetBox().halfExtents, vec3(2.0f, 3.0f, 4.0f));
        EXPECT_EQ(volume->GetBox().frame.Row(3), vec3(4.0f, 5.0f, 6.0f));
    }
}
} // namespace
