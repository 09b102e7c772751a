/*
 * Checks that a volume tied to a costume stops the player from changing out of it while its power
 * is on, and that a power finished inside the volume runs on until the player is out. The fixture
 * gives the player a controller, which holds the power state, and an inventory, which accepts or
 * refuses the change. The tests move the player along x and refresh the volume by hand, then ask
 * those two components for the outcome.
 */
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/world/CoCostumePowerRequiredVolume.h"
#include "game/world/WorldObjectsRegistration.h"
#include "tests/game/battle/BattleFixture.h"

namespace
{
// The player wears the robot costume (a knight costume is held too) beside a robot-power volume.
class CostumePowerRequiredVolumeTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        WorldObjectsRegistration::Register();
        BattleFixture::SetUp();
        m_controller = new CoControllerQuillPlayer();
        m_player->AddComponent(m_controller);
        m_inventory = new CoInventory();
        m_player->AddComponent(m_inventory);
        for (const char* alias : {"Robot", "Knight"})
        {
            Costume costume;
            costume.CostumeAlias = Name::Intern(alias);
            m_inventory->AddCostume(costume);
        }
        ASSERT_TRUE(m_inventory->EquipCostume(Name::Intern("Robot"), false));
        Entity* entity = Entity::Create(Name::Intern(""), s_world, nullptr);
        m_volume = new CoCostumePowerRequiredVolume();
        m_volume->SetCostumeAlias(Name::Intern("Robot"));
        m_volume->SetBox(Box3(vec3(-2.0f, -2.0f, -2.0f), vec3(2.0f, 2.0f, 2.0f)));
        entity->AddComponent(m_volume);
        // Comes last because MoveTo uses the volume. The player starts outside the box, which ends
        // at x = 2.
        MoveTo(10.0f);
    }

    // Entering and leaving take effect through UpdateContents, so a move has to be followed by it.
    // Here x = 0 is inside the box and x = 10 is outside.
    void MoveTo(float x)
    {
        m_player->GetTransform()->SetWorldTransform(vec3(x, 0.0f, 0.0f), quat());
        m_volume->UpdateContents();
    }

    CoControllerQuillPlayer* m_controller = nullptr;
    CoInventory* m_inventory = nullptr;
    CoCostumePowerRequiredVolume* m_volume = nullptr;
};

TEST_F(CostumePowerRequiredVolumeTest, InsideWithThePowerOnTheCostumeCannotChange)
{
    struct Case
    {
        bool powerOn;
        bool inside;
        const char* volumeCostume;
        bool changes;
    };
    const Case cases[] = {
        {true, true, "Robot", false},
        {true, false, "Robot", true},
        {false, true, "Robot", true}, // with the power off the volumes mean nothing
        {true, true, "Knight", true}, // a volume of another costume
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.powerOn << c.inside << c.volumeCostume);
        // Each case starts outside, because the one before may have ended inside with the power
        // on, where putting on another costume is refused.
        MoveTo(10.0f);
        ASSERT_TRUE(m_inventory->EquipCostume(Name::Intern("Robot"), true));
        // Set while the player is outside, so that the entry below already meets the volume with
        // this case's costume.
        m_volume->SetCostumeAlias(Name::Intern(c.volumeCostume));
        if (c.powerOn)
            m_controller->ActivateCostumePower(Name::Intern("Robot"), 0.0f);
        else
            m_controller->EndCostumePower();
        MoveTo(c.inside ? 0.0f : 10.0f);
        EXPECT_EQ(m_inventory->EquipCostume(Name::Intern("Knight"), false), c.changes);
        EXPECT_EQ(m_inventory->GetEquippedCostume(), Name::Intern(c.changes ? "Knight" : "Robot"));
    }
}

TEST_F(CostumePowerRequiredVolumeTest, APowerThatEndsInsideKeepsRunningUntilThePlayerHasLeft)
{
    m_controller->ActivateCostumePower(Name::Intern("Robot"), 0.0f);
    MoveTo(0.0f);
    // Inside the volume this only asks for the end: the power stays active through the next tick
    // as well.
    m_controller->FinishCostumePower();
    EXPECT_TRUE(m_controller->IsCostumePowerActive());
    m_controller->Tick(kStep);
    EXPECT_TRUE(m_controller->IsCostumePowerActive());
    MoveTo(10.0f);
    // The delayed end is looked for after a tick that follows the exit, and by then the pending
    // mark must be cleared too.
    m_controller->Tick(kStep);
    EXPECT_FALSE(m_controller->IsCostumePowerActive());
    EXPECT_FALSE(m_controller->IsCostumePowerReleasePending());

    m_controller->ActivateCostumePower(Name::Intern("Robot"), 0.0f);
    m_controller->FinishCostumePower(); // outside: at once
    EXPECT_FALSE(m_controller->IsCostumePowerActive());
}
} // namespace
