#include "game/characters/CoControllerQuillAI.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/characters/CoOutfit.h"
#include "game/characters/CoWaypointWalking.h"
#include "sim/StateMachine.h"
#include "tests/game/characters/CharacterTestFixture.h"
#include "tests/sim/SimScriptFixture.h"

#include <gtest/gtest.h>

namespace
{
// A player with an inventory holding one costume and two shields, a companion with the Quill AI
// controller, a walker and a bare entity, all visible to the script.
class CharacterScriptTest : public CharacterFixture
{
protected:
    void SetUp() override
    {
        CharacterFixture::SetUp();
        m_player = Place("Player", vec3());
        CoInventory* inventory = new CoInventory();
        m_player->AddComponent(inventory);
        m_player->AddComponent(new CoOutfit());
        m_player->AddComponent(new CoControllerQuillPlayer());
        Costume witch;
        witch.CostumeAlias = Name::Intern("Costume_Witch");
        inventory->AddCostume(witch);
        inventory->AddItemByAlias(Name::Intern("Shield"), kIIT_BattleItem, 2);
        m_companion = Place("Companion", vec3());
        m_companion->AddComponent(new CoControllerQuillAI());
        m_walker = Place("Walker", vec3());
        m_walker->AddComponent(new CoWaypointWalking());
        m_script.Open();
        m_script.SetGlobal("player", m_player);
        m_script.SetGlobal("companion", m_companion);
        m_script.SetGlobal("walker", m_walker);
        m_script.SetGlobal("bare", Place("Bare", vec3()));
    }
    void TearDown() override
    {
        m_script.Close();
        CharacterFixture::TearDown();
    }

    Entity* m_player = nullptr;
    Entity* m_companion = nullptr;
    Entity* m_walker = nullptr;
    SimScriptState m_script;
};

TEST_F(CharacterScriptTest, GameFunctionsAnswerOnlyForTheRightArgumentsAndComponents)
{
    struct Case
    {
        const char* chunk;
        const char* result;
    };
    const Case cases[] = {
        {"return select('#', game.GetItemCount(player))", "0"},
        {"return select('#', game.GetItemCount(bare, 'Shield'))", "0"},
        {"return game.GetItemCount(player, 'Shield')", "2"},
        {"return game.GetItemCount(player, 'Sword')", "0"},
        {"return tostring(game.HasItem(player, 'Shield'))", "true"},
        {"return tostring(game.HasCostume(player, 'Costume_Knight'))", "false"},
        {"return select('#', game.EquipCostume(player))", "0"},
        {"return tostring(game.EquipCostume(player, 'Costume_Knight'))", "false"},
        {"return tostring(game.EquipCostume(player, 'Costume_Witch'))", "true"},
        {"return game.GetPlayerEquippedCostume(player)", "Costume_Witch"},
        {"return game.GetCostumeAlias(player)", "Costume_Witch"},
        {"return tostring(game.EquipCostume(player, 'Costume_Witch'))", "false"},
        {"return tostring(game.EquipCostume(player, 'Costume_Witch', true))", "true"},
        {"return select('#', game.GetCurrentCandyBag(bare))", "0"},
        {"game.SetCanActivateCostumePower(player, true, 1) return 'ok'", "ok"},
        {"return tostring(game.IsPlayerCostumePowerActive(player))", "false"},
        {"return select('#', game.IsPlayerCostumePowerActive(bare))", "0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(m_script.Run(c.chunk), c.result);
    }
    CoControllerQuillPlayer* player = CoControllerQuillPlayer::Find(m_player);
    EXPECT_FALSE(player->CanActivateCostumePower()); // the three-argument call was refused
    EXPECT_EQ(m_script.Run("game.SetCanActivateCostumePower(player, true) return 'ok'"), "ok");
    EXPECT_TRUE(player->CanActivateCostumePower());
}

TEST_F(CharacterScriptTest, CompanionsAreHeldStillAndWalkersTakeWaypoints)
{
    StateMachine* machine = CoController::Find(m_companion)->GetStateMachine();
    ASSERT_NE(machine, nullptr);
    ASSERT_NE(machine->FindState(Name::Intern("CoControllerAI::AIDoNothing")), nullptr);
    EXPECT_EQ(m_script.Run("game.AIDoNothing(companion, true) return 'ok'"), "ok");
    EXPECT_EQ(machine->GetCurrentState()->GetType(), CoControllerAI::AIDoNothing::StaticType());
    EXPECT_TRUE(machine->IsLocked());
    EXPECT_EQ(m_script.Run("game.AIDoNothing(companion, false) return 'ok'"), "ok");
    EXPECT_FALSE(machine->IsLocked());

    EXPECT_EQ(m_script.Run("game.AddWaypoint(walker, bare) game.AddWaypoint(walker) game.AddWaypoint(bare, walker)"
                           " return 'ok'"),
              "ok");
    EXPECT_EQ(m_walker->GetComponent<CoWaypointWalking>()->GetWaypointCount(), 1u);
}
} // namespace
