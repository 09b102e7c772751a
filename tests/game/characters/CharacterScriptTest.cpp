/*
 * Runs small Lua chunks against a prepared cast of entities and compares the text they return, or
 * the state they leave in the components, with expected values. SetUp builds the entities and
 * their inventory, opens the script state and publishes the entities as Lua globals, so a chunk
 * reaches them by name. The table tests run their rows in order on the same entities, and later
 * rows rely on what earlier ones changed; moving or removing a row can alter the results below it.
 * Quest rules are absent except in the last test, which creates a scope for them.
 */
#include "game/characters/CoControllerQuillAI.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/characters/CoLocomotionCharacter.h"
#include "game/characters/CoOutfit.h"
#include "game/characters/CoWaypointWalking.h"
#include "game/rules/QuillRules.h"
#include "sim/StateMachine.h"
#include "tests/game/characters/CharacterTestFixture.h"
#include "tests/game/characters/QuillRulesScope.h"
#include "tests/sim/SimScriptFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// A player with an inventory holding one costume and two shields, a companion with the Quill AI
// controller, a walker and a bare entity, all visible to the script.
class CharacterScriptTest : public CharacterFixture
{
protected:
    // The inventory contents are chosen for the tables below: several expected values are simply
    // these numbers and names read back, so a change here must be matched there.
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
        Costume robot;
        robot.CostumeAlias = Name::Intern("Costume_Robot");
        // Lets the player wear the robot costume while a request to dress the companion in it is
        // refused.
        robot.PlayerOnly = 1;
        robot.CostumePieceAliases.Add(Name::Intern("Robot_Arm"));
        robot.CostumePieceAliases.Add(Name::Intern("Robot_Head"));
        // The costume reports itself as upgraded once the inventory holds an item with this alias,
        // which a later row adds.
        robot.CostumePieceForUpgrade = Name::Intern("Robot_Jets");
        // The weak-versus function reads back this first value and the strong-versus function the
        // second, so the two results joined give "47".
        robot.trailingValues[0] = 4;
        robot.trailingValues[1] = 7;
        inventory->AddCostume(robot);
        inventory->AddItemByAlias(Name::Intern("Shield"), kIIT_BattleItem, 2);
        InventoryItem& moon = inventory->AddItemByAlias(Name::Intern("Card_Moon"), kIIT_Card, 1);
        // Moon starts with two turns of cooldown and Sun with none set, which is why only one of
        // the two equipped cards is playable at first.
        moon.CoolDownTurnsLeft = 2;
        moon.UIName = LineCode(501);
        moon.UIDesc = LineCode(502);
        inventory->AddItemByAlias(Name::Intern("Card_Sun"), kIIT_Card, 1);
        inventory->AddItemByAlias(Name::Intern("Map_Bayou"), kIIT_Map, 1);
        Array<Name> secrets(MemoryTag::Temp1);
        // The shield is both a held item and a listed secret, so the tests can show that holding
        // an item does not mark a secret of the same name as found.
        secrets.Add(Name::Intern("Shield"));
        secrets.Add(Name::Intern("Secret_Swamp"));
        secrets.Add(Name::Intern("Secret_Hut"));
        inventory->SetMapSecrets(Name::Intern("Map_Bayou"), secrets);
        m_companion = Place("Companion", vec3());
        m_companion->AddComponent(new CoControllerQuillAI());
        m_walker = Place("Walker", vec3());
        m_walker->AddComponent(new CoWaypointWalking());
        // The state is opened once the main entities are complete, and the globals are then set on
        // the open state.
        m_script.Open();
        m_script.SetGlobal("player", m_player);
        m_script.SetGlobal("companion", m_companion);
        m_script.SetGlobal("walker", m_walker);
        m_script.SetGlobal("bare", Place("Bare", vec3()));
    }
    void TearDown() override
    {
        // The script closes first, while the entities named by its globals still exist; the base
        // teardown then deletes their world.
        m_script.Close();
        CharacterFixture::TearDown();
    }

    // These pointers are set anew for each test and are not destroyed here; they must not be used
    // after the base teardown deletes the world.
    Entity* m_player = nullptr;
    Entity* m_companion = nullptr;
    Entity* m_walker = nullptr;
    SimScriptState m_script;
};

// In Lua, select('#', ...) counts the values a call returned. A "0" therefore means the function
// returned nothing at all, for a missing argument or component, which differs from returning false
// or the number 0.
TEST_F(CharacterScriptTest, GameFunctionsAnswerOnlyForTheRightArgumentsAndComponents)
{
    struct Case
    {
        const char* chunk;
        const char* result;
    };
    // The costume rows build on each other. Equipping the witch costume gives true the first time
    // and false the second, because it is already worn; passing true as a third argument makes the
    // same call succeed again. The costume not held, Costume_Knight, gives false and changes
    // nothing.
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
        // Adds the chunk to a failure message, since the rows share one assertion.
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(m_script.Run(c.chunk), c.result);
    }
    // The chunk with the extra argument returns its own 'ok' whatever the game function did, so
    // the effect has to be read from the component.
    CoControllerQuillPlayer* player = CoControllerQuillPlayer::Find(m_player);
    EXPECT_FALSE(player->CanActivateCostumePower()); // the three-argument call was refused
    EXPECT_EQ(m_script.Run("game.SetCanActivateCostumePower(player, true) return 'ok'"), "ok");
    EXPECT_TRUE(player->CanActivateCostumePower());
}

// The head follows the target given, over the look of lower priority, until nil is given; calls
// with the wrong arguments or on an entity that does not walk change nothing.
TEST_F(CharacterScriptTest, TheHeadTracksTheTargetUntilItIsCleared)
{
    // The looker stands at the origin, so a target's position is also its direction from the
    // looker before scaling to length 1.
    Entity* looker = Place("Looker", vec3(0.0f, 0.0f, 0.0f));
    auto* legs = new CoLocomotionCharacter();
    looker->AddComponent(legs);
    m_script.SetGlobal("looker", looker);
    m_player->GetTransform()->SetWorldPosition(vec3(4.0f, 0.0f, 0.0f));
    s32 glance = -1;
    // Gives the head something to fall back on. The point (0, 0, -2) is expected whenever no head
    // target is set, so a refused or cleared call can be told from one that took effect.
    legs->SetFocus(glance, m_companion, CoLocomotion::kFocusChannelLook, 4, vec3(0.0f, 0.0f, -2.0f));
    // Selects the focus again before reading it, so that the point reflects the latest script call
    // and not an earlier selection.
    const auto lookPoint = [legs]
    {
        legs->SelectFocus();
        return legs->GetFocusPoint();
    };
    // If the fallback look were not in effect, the rows that expect it would prove nothing, so the
    // test stops here.
    ASSERT_EQ(lookPoint(), vec3(0.0f, 0.0f, -2.0f));

    // Row order matters. The refused calls come first, while no target is set, and must leave the
    // fallback look. The call with a fourth argument expects the same point as the row before it.
    // The walker then replaces the player without a clear in between, and the second nil shows
    // that clearing with no target set is harmless.
    const struct
    {
        const char* chunk;
        vec3 look;
    } cases[] = {
        {"game.SetHeadTrackTarget(looker)", vec3(0.0f, 0.0f, -2.0f)},
        {"game.SetHeadTrackTarget(bare, player)", vec3(0.0f, 0.0f, -2.0f)},
        {"game.SetHeadTrackTarget(looker, player)", vec3(4.0f, 0.0f, 0.0f)},
        {"game.SetHeadTrackTarget(looker, player, 1)", vec3(4.0f, 0.0f, 0.0f)},
        {"game.SetHeadTrackTarget(looker, walker)", vec3(0.0f, 0.0f, 0.0f)}, // the walker stands on it
        {"game.SetHeadTrackTarget(looker, nil)", vec3(0.0f, 0.0f, -2.0f)},
        {"game.SetHeadTrackTarget(looker, nil)", vec3(0.0f, 0.0f, -2.0f)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.chunk);
        // The game function is called as a statement, so the added return gives Run a result to
        // compare. The temporary string lives until the end of the full expression, which keeps
        // the pointer valid during the call.
        EXPECT_EQ(m_script.Run((std::string(c.chunk) + " return 'ok'").c_str()), "ok");
        EXPECT_EQ(lookPoint(), c.look);
    }
    // The head channel follows the target too.
    EXPECT_EQ(m_script.Run("game.SetHeadTrackTarget(looker, player) return 'ok'"), "ok");
    legs->SelectFocus();
    // The player is at (4, 0, 0) and the looker at the origin, so the direction has length 1 along
    // x.
    EXPECT_EQ(legs->GetFocusDirection(CoLocomotion::kFocusChannelHead), vec3(1.0f, 0.0f, 0.0f));
}

// Checks the native side after each script call: the companion's state machine for the hold, and
// the walker's waypoint count for the path.
TEST_F(CharacterScriptTest, CompanionsAreHeldStillAndWalkersTakeWaypoints)
{
    StateMachine* machine = CoController::Find(m_companion)->GetStateMachine();
    ASSERT_NE(machine, nullptr);
    // The state is looked up by its qualified name first, so a failure to register it shows up
    // here and not as a wrong current state below.
    ASSERT_NE(machine->FindState(Name::Intern("CoControllerAI::AIDoNothing")), nullptr);
    EXPECT_EQ(m_script.Run("game.AIDoNothing(companion, true) return 'ok'"), "ok");
    EXPECT_EQ(machine->GetCurrentState()->GetType(), CoControllerAI::AIDoNothing::StaticType());
    // The hold has two parts: the machine is moved into AIDoNothing and then locked. The call with
    // false is expected to undo the lock; the test makes no demand on which state is current
    // afterwards.
    EXPECT_TRUE(machine->IsLocked());
    EXPECT_EQ(m_script.Run("game.AIDoNothing(companion, false) return 'ok'"), "ok");
    EXPECT_FALSE(machine->IsLocked());

    EXPECT_EQ(m_script.Run("game.AddWaypoint(walker, bare) game.AddWaypoint(walker) game.AddWaypoint(bare, walker)"
                           " return 'ok'"),
              "ok");
    // Of the three calls, only the first has both a walking entity and a waypoint. The second
    // lacks the waypoint and the third names an entity without the walking component, so one
    // waypoint remains.
    EXPECT_EQ(m_walker->GetComponent<CoWaypointWalking>()->GetWaypointCount(), 1u);
}

// One script per row over the player's inventory, in order: each row's result as the chunk
// returns it; wrong argument counts and entities without an inventory answer nothing.
TEST_F(CharacterScriptTest, InventoryCostumeAndCardFunctionsAnswerInOrder)
{
    // Rows share one inventory and form a running story: items are added and then used up,
    // costumes disabled and then enabled, cards equipped and then counted down. To test something
    // independently, use a new alias or place the row where the state it needs already holds.
    struct Case
    {
        const char* chunk;
        // Compared as text, so numbers and lists are written as Lua prints or joins them. Card
        // lists of two are sorted in the chunk first, which keeps the result independent of the
        // order the inventory returns.
        const char* result;
    };
    // Potions go from 1 to 4 when 3 are added; adding -2 leaves 4. Removing 3 leaves 1, removing
    // the default of one leaves none, and a further removal gives false. For gems, 2e12 is beyond
    // a 32-bit count and is held at 2147483647; adding the NaN from 0/0 and then 5 must neither
    // reset nor wrap that count.
    const Case cases[] = {
        // Items: added by alias (one by default), removed, new until cleared.
        {"game.AddInventory(player, 'Potion') return game.GetItemCount(player, 'Potion')", "1"},
        {"game.AddInventory(player, 'Potion', 3) return game.GetItemCount(player, 'Potion')", "4"},
        {"game.AddInventory(player, 'Potion', -2) return game.GetItemCount(player, 'Potion')", "4"},
        {"return select('#', game.AddInventory(player))", "0"},
        {"game.AddInventory(player, 'Gem', 2e12) game.AddInventory(player, 'Gem', 0/0) game.AddInventory(player, "
         "'Gem', 5)"
         " return game.GetItemCount(player, 'Gem')",
         "2147483647"},
        {"game.IncrementTreatCardTurns(player, -1e300) return 'ok'", "ok"},
        {"return tostring(game.RemoveInventoryItem(player, 'Potion', 3))", "true"},
        {"return tostring(game.RemoveInventoryItem(player, 'Potion'))", "true"},
        {"return tostring(game.HasItem(player, 'Potion'))", "false"},
        {"return tostring(game.RemoveInventoryItem(player, 'Potion'))", "false"},
        {"return tostring(game.IsItemNew(player, 'Shield'))", "true"},
        {"game.ClearAllNewItemFlags(player) return tostring(game.IsItemNew(player, 'Shield'))", "false"},
        {"return select('#', game.ClearAllNewItemFlags(player, 1))", "0"},
        {"game.AddBattleItem(player, 'Bomb', 2) return game.GetItemCount(player, 'Bomb')", "2"},
        {"return tostring(game.IsBattleItemUnlocked(player, 'Bomb'))", "false"},
        // Battle items per party member.
        {"game.EquipBattleItem(player, 'Companion', 'Bomb') return game.GetEquippedBattleItem(player, 'Companion')",
         "Bomb"},
        {"return game.GetEquippedBattleItem(player, 'Player')", ""},
        {"return select('#', game.EquipBattleItem(player, 'Player'))", "0"},
        // Costumes: flags, pieces, upgrade, weak and strong actor types.
        {"return tostring(game.IsCostumePlayerOnly(player, 'Costume_Robot'))", "true"},
        {"return select('#', game.IsCostumePlayerOnly(player, 'Costume_Ghost'))", "0"},
        {"return table.concat(game.GetCostumeParts(player, 'Costume_Robot'), ',')", "Robot_Arm,Robot_Head"},
        {"return game.getCostumeWeakVersus(player, 'Costume_Robot') .. game.getCostumeStrongVersus(player, "
         "'Costume_Robot')",
         "47"},
        {"return tostring(game.IsCostumeUpgraded(player, 'Costume_Robot'))", "false"},
        {"game.AddInventory(player, 'Robot_Jets') return tostring(game.IsCostumeUpgraded(player, 'Costume_Robot'))",
         "true"},
        {"game.DisableCostume(player, 'Costume_Witch') return tostring(game.IsCostumeDisabled(player, "
         "'Costume_Witch'))",
         "true"},
        {"return game.GetAvailableCostume(player)", "Costume_Robot"},
        {"game.DisableAllCostumes(player) return select('#', game.GetAvailableCostume(player))", "0"},
        {"game.EnableCostume(player, 'Costume_Witch') return game.GetAvailableCostume(player)", "Costume_Witch"},
        {"game.EnableAllCostumes(player) return tostring(game.IsCostumeDisabled(player, 'Costume_Robot'))", "false"},
        // A companion does not wear a costume only the player may wear.
        {"return tostring(game.EquipCostumeForCompanion(player, 'Costume_Robot'))", "false"},
        {"return tostring(game.EquipPlayerOrCompanionCostume(player, 'Costume_Robot'))", "true"},
        {"return game.GetPlayerEquippedCostume(player)", "Costume_Robot"},
        {"return tostring(game.EquipCostumeForCompanion(player, 'Costume_Witch'))", "true"},
        // Treat cards: two held, equipped into slots, counted down.
        {"return tostring(game.HasCreepyCards(player))", "true"},
        {"local cards = game.GetTrickyTreatCards(player) table.sort(cards) return table.concat(cards, ',')",
         "Card_Moon,Card_Sun"},
        {"local cards = game.GetAliasesByCategory(player, 'kIIT_Card') table.sort(cards) return table.concat(cards, "
         "',')",
         "Card_Moon,Card_Sun"},
        {"return table.concat(game.GetAliasesByCategory(player, 'kIIT_Map'), ',')", "Map_Bayou"},
        {"return select('#', game.GetAliasesByCategory(player, 'kIIT_Hat'))", "0"},
        {"return game.GetTreatCardTitle(player, 'Card_Moon') .. ' ' .. game.GetTreatCardDesc(player, 'Card_Moon')",
         "501 502"},
        {"return game.GetTreatCardTitle(player, 'Card_Sun')", "-1"},
        {"return select('#', game.GetTreatCardDesc(player, 'Card_Star'))", "0"},
        {"return tostring(game.SetTreatCardActive(player, 'Card_Moon', true))", "true"},
        {"return tostring(game.SetTreatCardActive(player, 'Card_Star', true))", "false"},
        {"game.SetTreatCardActive(player, 'Card_Sun', true) return game.GetNumEquippedCards(player)", "2"},
        {"return game.GetNumAvailablePlayableCards(player)", "1"},
        {"return tostring(game.IsTreatCardActive(player, 'Card_Moon'))", "true"},
        {"game.IncrementTreatCardTurns(player, 1) return game.GetTreatCardCooldownLeft(player, 'Card_Moon')", "1"},
        {"game.IncrementTreatCardTurns(player, 4) return game.GetNumAvailablePlayableCards(player)", "2"},
        {"game.SetTreatCardActive(player, 'Card_Moon', false) return game.GetNumEquippedCards(player)", "1"},
        {"return select('#', game.SetTreatCardActive(player, 'Card_Moon'))", "0"},
        // A map's secrets: holding an item of a secret's name does not find it (without rules none is found);
        // a map not held has none.
        {"return game.GetTotalNumSecretsInMap(player, 'Map_Bayou')", "3"},
        {"return game.GetNumSecretsFoundInMap(player, 'Map_Bayou')", "0"},
        {"game.AddInventory(player, 'Secret_Hut') return game.GetNumSecretsFoundInMap(player, 'Map_Bayou')", "0"},
        {"return game.GetTotalNumCostumesInMap(player, 'Map_Bayou')", "0"},
        {"return game.GetTotalNumSecretsInMap(player, 'Map_Ocean')", "0"},
        {"return select('#', game.GetNumSecretsFoundInMap(bare, 'Map_Bayou'))", "0"},
        {"return game.GetEquippedCandyPail(player)", ""},
    };
    // The card rows trace back to SetUp. Moon begins with 2 turns left, and the huge negative
    // increment near the top must not disturb that. With both cards equipped, one is playable; one
    // turn brings Moon to 1, and four more make both playable. Taking Moon out of its slot then
    // leaves one card equipped. Sun has no title line set, so its title is -1, while a card that
    // is not held returns nothing.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.chunk);
        // Costume availability follows the same running state: with the witch disabled the robot
        // is offered, with everything disabled nothing is returned, and enabling the witch alone
        // brings her back.
        EXPECT_EQ(m_script.Run(c.chunk), c.result);
    }
}
// A map secret counts as found once its entity's name is a quest accomplishment of the current rules.
TEST_F(CharacterScriptTest, MapSecretsAreFoundByTheRulesAccomplishments)
{
    // Created before the rules are looked up and kept for the whole test body, because the found
    // count is taken from the current rules.
    QuillRulesScope session;
    QuillRules* rules = QuillRules::GetCurrentQuill();
    ASSERT_NE(rules, nullptr);

    // With rules present but no accomplishments the count is still 0, even though the inventory
    // holds the shield that the map lists as a secret.
    EXPECT_EQ(m_script.Run("return game.GetNumSecretsFoundInMap(player, 'Map_Bayou')"), "0");
    rules->AddQuestAccomplishment(Name::Intern("Secret_Hut"));
    // This name is not in the map's list, so after two accomplishments the count is 1 and not 2.
    // Adding the swamp then gives 2 of the 3 listed secrets.
    rules->AddQuestAccomplishment(Name::Intern("Secret_Elsewhere"));
    EXPECT_EQ(m_script.Run("return game.GetNumSecretsFoundInMap(player, 'Map_Bayou')"), "1");
    rules->AddQuestAccomplishment(Name::Intern("Secret_Swamp"));
    EXPECT_EQ(m_script.Run("return game.GetNumSecretsFoundInMap(player, 'Map_Bayou')"), "2");
}
} // namespace
