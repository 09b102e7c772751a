// The "game" library's camera functions through a Lua state.

#include "core/EntityHandleTable.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CoCamera.h"
#include "input/camera/CoGameCameraController.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "tests/sim/SimScriptFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// One player with a chase camera and no other cameras, both visible to scripts as the globals
// player and chase.
class CameraScriptTest : public testing::Test
{
protected:
    void SetUp() override
    {
        (void)CoTransform::StaticType();
        (void)CoCamera::StaticType();
        (void)CoGameCameraController::StaticType();
        Entity::ForgetKnownClasses();
        // The handle table exists before the first entity is created and goes last in TearDown,
        // once the pending destroys are flushed.
        EntityHandleTable::Create();
        m_world = new SimWorld(0, nullptr);
        m_world->Initialize();
        m_player = Entity::Create(Name::Intern("Hero"), m_world, nullptr);
        m_player->AddComponent(new CoTransform());
        m_chase = Entity::Create(Name::Intern("HeroCamera"), m_world, nullptr);
        m_chase->AddComponent(new CoCamera());
        m_controller = new CoGameCameraController();
        m_chase->AddComponent(m_controller);
        // The manager is a singleton shared by all tests, so whatever an earlier one left is
        // dropped before this player is added.
        CameraManager::Get().Shutdown();
        CameraManager::Get().AddPlayer(m_player, m_chase, nullptr, nullptr);
        // The field of view of 30 is the mark by which the tests recognise the 'Close' record.
        CameraSettings close;
        close.FieldOfView = 30.0f;
        m_controller->GetNamedSettings().Set(Name::Intern("Close"), close);
        CameraManager::RegisterScriptFunctions();
        m_script.Open();
        m_script.SetGlobal("player", m_player);
        m_script.SetGlobal("chase", m_chase);
    }
    // Users go before what they use: the script state whose globals name the entities, then the
    // manager that refers to the cameras, then the world itself.
    void TearDown() override
    {
        m_script.Close();
        CameraManager::Get().Shutdown();
        delete m_world;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }

    SimWorld* m_world = nullptr;
    Entity* m_player = nullptr;
    Entity* m_chase = nullptr;
    CoGameCameraController* m_controller = nullptr;
    SimScriptState m_script;
};

TEST_F(CameraScriptTest, CamerasAreFoundAndSteeredByPlayer)
{
    struct Case
    {
        const char* chunk;
        const char* result;
    };
    // select('#', ...) counts the returned values, so "0" means the function returned nothing at
    // all, while "nil" means it returned one nil. The two kinds of failure are kept apart on
    // purpose: an empty or unknown camera slot gives nil, an unknown player or a wrong argument
    // count gives nothing.
    const Case queries[] = {
        {"return tostring(game.GetChaseCamera() == chase)", "true"},
        {"return tostring(game.GetCamera(0) == chase)", "true"},
        {"return tostring(game.GetCameraOfType(0, 0) == chase)", "true"},
        {"return tostring(game.GetCameraOfType(0, 2))", "nil"},  // an empty slot
        {"return tostring(game.GetCameraOfType(0, 7))", "nil"},  // no such kind
        {"return select('#', game.GetCameraOfType(3, 0))", "0"}, // no such player
        {"return select('#', game.GetScriptCamera())", "0"},
        {"return select('#', game.GetChaseCamera(0, 1))", "0"}, // too many arguments
    };
    for (const Case& c : queries)
    {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(m_script.Run(c.chunk), c.result);
    }

    // The trailing return 'ok' shows that the chunk ran to its end, since the hint call's own
    // result is not looked at.
    EXPECT_EQ(m_script.Run("game.CameraHintToPosition(10, 0, 0, player) return 'ok'"), "ok");
    EXPECT_TRUE(m_controller->IsHintActive());
    EXPECT_EQ(m_script.Run("game.CameraHintClear(player) return 'ok'"), "ok");
    EXPECT_FALSE(m_controller->IsHintActive());
}

TEST_F(CameraScriptTest, NamedSettingsActivateAndPinBySlot)
{
    // Success returns the slot that was asked for, and 17 is the number of kCP_Scripted, as the
    // next check shows.
    EXPECT_EQ(m_script.Run("return game.ActivateNamedCameraSettings(chase, 'Close', 17)"), "17");
    EXPECT_EQ(m_controller->GetCurrentSlot(), kCP_Scripted);
    EXPECT_EQ(m_controller->GetCurrentSettings().FieldOfView, 30.0f);
    EXPECT_EQ(m_script.Run("return game.ActivateNamedCameraSettings(chase, 'Missing', 16)"), "-1");
    // 'Close' exists, so this refusal is due to the slot number, while the one before it was due
    // to the name.
    EXPECT_EQ(m_script.Run("return game.ActivateNamedCameraSettings(chase, 'Close', 19)"), "-1");
    EXPECT_EQ(m_script.Run("game.RemoveCameraSettings(chase, 17) return 'ok'"), "ok");
    EXPECT_EQ(m_controller->GetCurrentSlot(), -1);

    // Pinned, the slot hands any requester the named record.
    EXPECT_EQ(m_script.Run("return game.ActivateNamedCameraSettingOverride(chase, 'Close', 11)"), "11");
    // The failed call must leave the earlier pin alone: the field of view read at the end is still
    // the 30 of 'Close'.
    EXPECT_EQ(m_script.Run("return game.ActivateNamedCameraSettingOverride(chase, 'Missing', 11)"), "-1");
    const CameraSettings other;
    // The requester brings a default record of its own and is granted its slot, yet the settings
    // that take effect are the pinned ones.
    EXPECT_EQ(m_controller->AddSettingsOverride(&other, kCP_Deployed, nullptr, false), kCP_Deployed);
    EXPECT_EQ(m_controller->GetCurrentSettings().FieldOfView, 30.0f);
}

TEST_F(CameraScriptTest, OverridesEndOnlyForTheirSlotAndShakesNeedStrengthAndDuration)
{
    EXPECT_EQ(m_script.Run("return game.ActivateNamedCameraSettings(chase, 'Close', 17)"), "17");
    // Slot 17 is active in every pass, so a number that was wrongly accepted would show. -1 is
    // also what GetCurrentSlot gives when no slot is active, and it must not be taken to mean the
    // current one.
    for (const char* ignored : {"-1", "19", "-7", "400"})
    {
        SCOPED_TRACE(ignored);
        m_script.Run((std::string("game.RemoveCameraSettingOverride(chase, ") + ignored + ")").c_str());
        EXPECT_EQ(m_controller->GetCurrentSlot(), 17);
    }
    m_script.Run("game.RemoveCameraSettingOverride(chase, 17)");
    EXPECT_EQ(m_controller->GetCurrentSlot(), -1);

    // The chase camera is its player's active camera, so a global shake reaches its controller.
    m_script.Run("game.DoGlobalCameraShake(1, 0) game.DoGlobalCameraShake(0, 1) game.DoGlobalCameraShake(1)");
    // The three calls fail for different reasons: zero duration, zero strength and a missing
    // argument. None of them may add a shake.
    EXPECT_EQ(m_controller->GetShakeCount(), 0u);
    m_script.Run("game.DoGlobalCameraShake(2, 0.5, 0, 1, 15)");
    EXPECT_EQ(m_controller->GetShakeCount(), 1u);

    m_script.Run("game.SetCamRotationSensitivity(chase, 3) game.SetCamMoveSensitivity(chase, 4) "
                 "game.SetCamMoveSensitivity(nil, 9) game.SetCamRotationSensitivity(chase)");
    // The last two script calls have a nil camera and a missing value. They must change nothing,
    // so the 3 and 4 set before them remain.
    EXPECT_FLOAT_EQ(m_controller->RotationSensitivity, 3.0f);
    EXPECT_FLOAT_EQ(m_controller->MovementSensitivity, 4.0f);
}
} // namespace

namespace
{
TEST_F(CameraScriptTest, TheRenderCameraFollowsTheFocusPlayerAndTheCutscene)
{
    CameraManager& manager = CameraManager::Get();
    // Setting the cutscene camera alone doesn't switch to it: the render camera stays the chase
    // camera until CutsceneCameraActive is true.
    Entity* cutscene = Entity::Create(Name::Intern("CutsceneCamera"), m_world, nullptr);
    cutscene->AddComponent(new CoCamera());
    manager.SetCutsceneCamera(cutscene);
    Entity* debug = Entity::Create(Name::Intern("DebugCamera"), m_world, nullptr);
    Entity* stranger = Entity::Create(Name::Intern("Stranger"), m_world, nullptr);

    EXPECT_EQ(manager.GetRenderCamera(), m_chase);
    EXPECT_EQ(manager.GetMainCamera(), m_chase);
    manager.CutsceneCameraActive = true;
    EXPECT_EQ(manager.GetRenderCamera(), cutscene);
    EXPECT_EQ(manager.GetPlayerCameraEntity(), m_chase); // whatever the cutscene state
    // game.GetCamera follows the cutscene while game.GetChaseCamera still returns the player's own
    // camera, so the two differ only while the cutscene is active.
    EXPECT_EQ(m_script.Run("return tostring(game.GetCamera() == game.GetChaseCamera())"), "false");
    manager.CutsceneCameraActive = false;

    // A focus player without cameras draws from none; the debug override wins the main camera.
    EntityRef::FromObject(stranger, manager.FocusPlayerOverride);
    EXPECT_EQ(manager.GetRenderCamera(), nullptr);
    EXPECT_EQ(manager.GetPlayerCameraEntity(), nullptr);
    // The focus override still names the stranger here, so the debug camera is returned even
    // though the focus player has no cameras.
    EntityRef::FromObject(debug, manager.DebugCameraOverride);
    EXPECT_EQ(manager.GetMainCamera(), debug);
    EXPECT_EQ(m_script.Run("return tostring(game.GetDebugCamera() == game.GetChaseCamera())"), "false");
}
} // namespace

namespace
{
// The stand-ins of the layers that own meshes and collision: the lantern's sphere, and a wall
// that blocks every line of sight reaching past z = -20.
const Entity* s_lantern = nullptr;
Sphere s_lanternSphere;
bool s_wallStandsAlive = true;

// Entities other than the lantern have no sphere, which is how the player comes to count as an
// entity without a mesh further down.
bool SphereOfLantern(const Entity* entity, Sphere& sphere)
{
    if (entity != s_lantern)
        return false;
    sphere = s_lanternSphere;
    return true;
}

// Only the target's z matters: a sphere centred at z = -40 is blocked, one at z = -10 is not.
bool WallInTheWay(Entity*, const vec3&, const vec3& to)
{
    return s_wallStandsAlive && to.z < -20.0f;
}

TEST_F(CameraScriptTest, EntitiesAreVisibleInTheFrustumAndBehindNoLiveCollision)
{
    // The camera looks along negative z, so a centre with positive z lies behind it.
    m_chase->GetComponent<CoCamera>()->SetLookDirection(vec3(0.0f, 0.0f, -1.0f));
    Entity* lantern = Entity::Create(Name::Intern("Lantern"), m_world, nullptr);
    m_script.SetGlobal("lantern", lantern);
    s_lantern = lantern;
    CameraManager::SetEntitySphereLookup(&SphereOfLantern);
    CoCamera::SetLineOfSightQuery(&WallInTheWay);
    // A centre 30 to the side at depth 10 is about 72 degrees off the view direction. With radius
    // 1 the sphere stays outside the frustum; with radius 25 its near edge comes to x = 5 and it
    // counts as in view. The two rows at z = -40 differ only in whether the wall is alive.
    const struct
    {
        vec3 centre;
        float radius;
        bool wallAlive;
        const char* inView;  // frustum only
        const char* visible; // and the line of sight
    } kCases[] = {
        {vec3(0.0f, 0.0f, -10.0f), 1.0f, true, "true", "true"},    // ahead
        {vec3(0.0f, 0.0f, 10.0f), 1.0f, true, "false", "false"},   // behind
        {vec3(30.0f, 0.0f, -10.0f), 1.0f, true, "false", "false"}, // far to the side
        {vec3(30.0f, 0.0f, -10.0f), 25.0f, true, "true", "true"},  // a large one reaches in
        {vec3(0.0f, 0.0f, -40.0f), 1.0f, true, "true", "false"},   // behind the wall
        {vec3(0.0f, 0.0f, -40.0f), 1.0f, false, "true", "true"},   // the wall's entity is gone
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.centre.x << " " << c.centre.z << " r " << c.radius);
        s_lanternSphere = Sphere(c.centre, c.radius);
        s_wallStandsAlive = c.wallAlive;
        // The third argument skips the line of sight, so a lantern behind the live wall gives true
        // here and false in the next call.
        EXPECT_EQ(m_script.Run("return tostring(game.IsEntityVisible(lantern, player, true))"), c.inView);
        EXPECT_EQ(m_script.Run("return tostring(game.IsEntityVisible(lantern, player))"), c.visible);
    }
    // No render mesh, no camera, or a wrong count: false or nothing.
    s_lanternSphere = Sphere(vec3(0.0f, 0.0f, -10.0f), 1.0f);
    EXPECT_EQ(m_script.Run("return tostring(game.IsEntityVisible(player, player))"), "false");
    // The lantern is ahead again and the last case left the wall dead, so only its having no
    // camera as a player can make this false.
    EXPECT_EQ(m_script.Run("return tostring(game.IsEntityVisible(lantern, lantern))"), "false");
    EXPECT_EQ(m_script.Run("return select('#', game.IsEntityVisible(lantern))"), "0");

    // Both hooks are static and would outlive this test, so they are removed for the tests that
    // follow.
    CameraManager::SetEntitySphereLookup(nullptr);
    CoCamera::SetLineOfSightQuery(nullptr);
}
} // namespace
