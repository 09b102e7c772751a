#include "game/characters/CoControllerQuillPlayer.h"
#include "game/world/CoCameraSettingsTrigger.h"
#include "game/world/WorldObjectsRegistration.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CameraSettings.h"
#include "input/camera/CoCamera.h"
#include "input/camera/CoGameCameraController.h"
#include "resources/RsHandleWord.h"
#include "tests/game/battle/BattleFixture.h"
#include "tests/game/battle/BattleResourcePack.h"

namespace
{
// Counts the reports a listener of the trigger hears.
struct CountingListener final : ITriggerVolumeListener
{
    int entered = 0;
    int left = 0;
    void OnTriggerVolumeChanged(CoTriggerVolume*, const Array<OverlapHit>& in, const Array<OverlapHit>& out) override
    {
        entered += int(in.Count());
        left += int(out.Count());
    }
};

// The local player with its game camera, a trigger at the origin and an outer volume around it.
class CameraSettingsTriggerTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        WorldObjectsRegistration::Register();
        BattleFixture::SetUp();
        CameraSettings::RegisterResourceType();
        MountTables(m_data, {{"Cameras/Close.CamSt", "CameraSettings { FieldOfView = 30; }"}});
        m_player->AddComponent(new CoControllerQuillPlayer());
        Away();
        Entity* camera = Entity::Create(Name::Intern(""), s_world, nullptr);
        camera->AddComponent(new CoCamera());
        m_camera = new CoGameCameraController();
        camera->AddComponent(m_camera);
        CameraManager::Get().AddPlayer(m_player, camera, nullptr, nullptr);

        m_outer = MakeVolume(new CoPlayerTrigger(true), 6.0f);
        m_trigger = new CoCameraSettingsTrigger();
        RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::CameraSettings);
        const RsRef<CameraSettings> settings(RsHandle(RsHandleWord::FromName("Cameras/Close.CamSt", type)));
        ASSERT_NE(Rs_InstanceMgr::Get()->Request(settings.GetRow(), type, 1000, false, true, false), nullptr);
        m_trigger->SetCameraSettings(settings);
        m_trigger->SetInterpOutVolume(m_outer->GetOwner());
        MakeVolume(m_trigger, 2.0f);
    }
    void TearDown() override
    {
        CameraManager::Get().Shutdown();
        BattleFixture::TearDown();
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
    }

    template <class Volume>
    Volume* MakeVolume(Volume* volume, float half)
    {
        Entity* entity = Entity::Create(Name::Intern(""), s_world, nullptr);
        volume->SetBox(Box3(vec3(-half, -half, -half), vec3(half, half, half)));
        entity->AddComponent(volume);
        return volume;
    }
    void MoveTo(float x)
    {
        m_player->GetTransform()->SetWorldTransform(vec3(x, 0.0f, 0.0f), quat());
        m_outer->UpdateContents();
        m_trigger->UpdateContents();
    }
    void Away() { m_player->GetTransform()->SetWorldTransform(vec3(50.0f, 0.0f, 0.0f), quat()); }
    void Tick(float dt) { m_trigger->Tick(dt); }
    bool Applied() const { return m_camera->GetCurrentSlot() == CoCameraSettingsTrigger::kOverrideSlot; }

    TempFolder m_data;
    CoGameCameraController* m_camera = nullptr;
    CoPlayerTrigger* m_outer = nullptr;
    CoCameraSettingsTrigger* m_trigger = nullptr;
};

TEST_F(CameraSettingsTriggerTest, TheSettingsComeOnlyAfterTheDelayAndGoWhenTheTriggerIsLeft)
{
    EXPECT_EQ(CoCameraSettingsTrigger::StaticType()->GetParent(), CoPlayerTrigger::StaticType());
    MoveTo(0.0f);
    EXPECT_TRUE(m_trigger->IsApplyPending());
    Tick(0.05f);
    Tick(0.05f); // exactly at the delay: not yet below it
    EXPECT_FALSE(Applied());
    Tick(0.01f);
    EXPECT_TRUE(Applied());
    EXPECT_EQ(m_trigger->GetOverrideHandle(), CoCameraSettingsTrigger::kOverrideSlot);
    EXPECT_EQ(m_camera->GetCurrentSettings().FieldOfView, 30.0f);

    MoveTo(3.0f); // out of the trigger, still in the outer volume: leaving the trigger is enough
    EXPECT_FALSE(Applied());
    EXPECT_EQ(m_trigger->GetOverrideHandle(), 0);
}

TEST_F(CameraSettingsTriggerTest, LeavingBeforeTheDelayAppliesNothingAndKeepsWhatWasLeftOfIt)
{
    MoveTo(0.0f);
    Tick(0.08f);
    MoveTo(3.0f);
    EXPECT_FALSE(m_trigger->IsApplyPending());
    for (int i = 0; i < 5; ++i)
        Tick(0.1f);
    EXPECT_FALSE(Applied());
    MoveTo(0.0f); // 0.02 s of the delay remain
    Tick(0.03f);
    EXPECT_TRUE(Applied());
}

TEST_F(CameraSettingsTriggerTest, LeavingTheOuterVolumeRemovesOnlyAppliedSettings)
{
    // Jump from inside both straight out of both: the outer volume reports first, while nothing
    // is applied yet, so only the trigger's own leave cancels the pending apply.
    MoveTo(0.0f);
    m_player->GetTransform()->SetWorldTransform(vec3(50.0f, 0.0f, 0.0f), quat());
    m_outer->UpdateContents();
    EXPECT_TRUE(m_trigger->IsApplyPending());

    MoveTo(0.0f);
    Tick(0.2f);
    ASSERT_TRUE(Applied());
    m_player->GetTransform()->SetWorldTransform(vec3(50.0f, 0.0f, 0.0f), quat());
    m_outer->UpdateContents(); // the trigger has not looked yet: the outer volume alone removes them
    EXPECT_FALSE(Applied());
    EXPECT_EQ(m_trigger->GetOverrideHandle(), 0);
}

TEST_F(CameraSettingsTriggerTest, ListenersHearEachChangeOnceAndRemovingTheTriggerGivesTheSettingsBack)
{
    CountingListener listener;
    m_trigger->AddListener(&listener);
    MoveTo(0.0f);
    EXPECT_EQ(listener.entered, 2); // the outer volume's entry is passed on, the trigger's own told once
    Tick(0.2f);
    ASSERT_TRUE(Applied());
    m_trigger->GetOwner()->DestroyComponent(m_trigger);
    Component::FlushPendingDestroys();
    EXPECT_FALSE(Applied());
    // The destroyed trigger left the outer volume's listeners: its reports reach nobody stale.
    Away();
    m_outer->UpdateContents();
    EXPECT_EQ(listener.left, 0);
}

TEST_F(CameraSettingsTriggerTest, WithoutSettingsOrAGameCameraNothingIsPending)
{
    m_trigger->SetCameraSettings(RsRef<CameraSettings>());
    MoveTo(0.0f);
    EXPECT_FALSE(m_trigger->IsApplyPending());
    MoveTo(50.0f);
    CameraManager::Get().Shutdown();
    m_trigger->SetCameraSettings(RsRef<CameraSettings>(RsHandle::FromRow(3)));
    MoveTo(0.0f);
    EXPECT_FALSE(m_trigger->IsApplyPending());
}
} // namespace
