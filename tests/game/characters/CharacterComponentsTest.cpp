/*
 * Puts real character components on entities in the fixture's world, drives them by direct calls,
 * hand-run ticks or delivered messages, and reads the outcome back from the components. A logging
 * component shows which messages reached an entity, and globals collect what the inventory's hooks
 * report. Those hooks are not tied to one inventory, so they are set to null again after use.
 */
#include "game/characters/CoControllerAI.h"
#include "game/characters/CoInventory.h"
#include "game/characters/CoLocomotionCharacter.h"
#include "game/characters/CoWaypointWalking.h"
#include "physics/CoPhysicsCharacter.h"
#include "reflection/DataStream.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "sim/GameplayMessages.h"
#include "sim/StateMachine.h"
#include "tests/game/characters/CharacterTestFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Records the messages that reach the entity it is attached to.
class CoMessageLog final : public Component
{
    QUILL_RTTI(CoMessageLog)
public:
    // Keeps the type names in order of arrival, so a test can check both what was sent and that
    // nothing more was.
    void OnMessageReceived(Message& message) override
    {
        received.push_back(message.GetType()->GetNameText());
        if (RTTIType::IsKindOf(message.GetType(), CostumeChangedMessage::StaticType()))
            worn = static_cast<CostumeChangedMessage&>(message).NewCostume;
    }
    std::vector<std::string> received;
    // The costume last announced. It is empty before the first change as well as after a costume
    // is taken off, so an empty name proves something only once a costume has been worn.
    Name worn;
};
QUILL_RTTI_DEFINE(CoMessageLog, Component, MemoryTag::Object, RTTICreate<CoMessageLog>, nullptr, nullptr)

// A state the AI picks when it may choose.
class AIWander final : public CoController::BaseState
{
    QUILL_RTTI(AIWander)
public:
    // A fixed score lets the state be chosen without any setup, which is how the test sees that
    // releasing the machine chooses again.
    float GetScore() override { return 1.0f; }
};
QUILL_RTTI_DEFINE(AIWander, CoController::BaseState, MemoryTag::Entity, RTTICreate<AIWander>, nullptr, nullptr)

s32 g_candy = 0;

using CharacterComponentsTest = CharacterFixture;

TEST_F(CharacterComponentsTest, DoNothingLocksTheMachineAndReleasingReselects)
{
    Entity* companion = Place("Companion", vec3());
    CoControllerAI* ai = new CoControllerAI();
    companion->AddComponent(ai);
    ai->SetDoNothing(true); // no such state yet: nothing
    StateMachine* machine = ai->GetStateMachine();
    EXPECT_FALSE(machine->IsLocked());

    LW::State* wander = new AIWander();
    machine->AddState(wander);
    machine->AddState(new CoControllerAI::AIDoNothing());
    // Wander is current before the lock, so finding it current after the release shows that the
    // machine left the do-nothing state.
    machine->ChangeState(wander);
    ai->SetDoNothing(true);
    EXPECT_EQ(machine->GetCurrentState()->GetType(), CoControllerAI::AIDoNothing::StaticType());
    EXPECT_TRUE(machine->IsLocked());
    ai->SetDoNothing(false);
    EXPECT_FALSE(machine->IsLocked());
    // The release also leaves the machine with a period of half a second.
    EXPECT_EQ(machine->GetPeriod(), 0.5f);
    EXPECT_EQ(machine->GetCurrentState(), wander);
    ai->SetDoNothing(false); // not in the state: nothing
    EXPECT_EQ(machine->GetCurrentState(), wander);
    // The name carries the enclosing class, so a lookup by the bare "AIDoNothing" would not match
    // it.
    EXPECT_EQ(static_cast<const CoController*>(ai)->GetIdleStateName(), Name::Intern("CoControllerAI::AIDoNothing"));
    EXPECT_TRUE(ai->AcceptsInteractionFrom(nullptr));
    EXPECT_FALSE(ai->MakeWayFor(companion)); // the asker has no obstacle avoidance
}

// The AI's agent is falling or in the air exactly in those states of its physics character (or
// states below them), and accepts interactions from anyone.
TEST_F(CharacterComponentsTest, TheAgentTellsFallingAndInAirFromTheOtherStates)
{
    Entity* companion = Entity::Create(Name::Intern("Companion"), m_world, nullptr);
    auto* character = new CoPhysicsCharacter();
    companion->AddComponent(character);
    CoControllerAI* ai = new CoControllerAI();
    companion->AddComponent(ai);
    // Attaching the AI controller is enough for the entity to report it as its agent; nothing
    // registers it by hand.
    EXPECT_EQ(companion->GetControllerAgent(), ai);
    EXPECT_TRUE(ai->AcceptsInteractionFrom(companion));
    struct Case
    {
        const RTTIType* state;
        bool airborne;
    };
    const Case cases[] = {
        {CoPhysicsCharacter::PhysFalling::StaticType(), true},
        {CoPhysicsCharacter::PhysInAir::StaticType(), true},
        {CoPhysicsCharacter::PhysOnGround::StaticType(), false},
    };
    StateMachine* machine = character->GetStateMachine();
    ASSERT_NE(machine, nullptr);
    // The grounded case comes last, so the answer has to fall back to false after two airborne
    // states. An answer that stuck once set would fail here.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.state->GetNameText());
        LW::State* state = machine->FindStateOfClass(c.state->GetName());
        ASSERT_NE(state, nullptr);
        machine->ChangeState(state);
        EXPECT_EQ(ai->IsFallingOrInAir(), c.airborne);
    }
}

// The path has a corner: 3 units along z to WP0, then 3 along x to WP1. Reaching the second
// waypoint therefore needs a new direction, not just more walking.
TEST_F(CharacterComponentsTest, TheWalkerReachesEachWaypointAndStopsOnce)
{
    Place("WP0", vec3(0.0f, 0.0f, 3.0f));
    Place("WP1", vec3(3.0f, 0.0f, 3.0f));
    Entity* walker = Place("Walker", vec3());
    CoLocomotionCharacter* legs = new CoLocomotionCharacter();
    walker->AddComponent(legs);
    CoWaypointWalking* walking = new CoWaypointWalking();
    walker->AddComponent(walking);
    CoMessageLog* log = new CoMessageLog();
    walker->AddComponent(log);

    ASSERT_TRUE(CoWaypointWalking::AddWaypointsByBaseName(walking, "WP"));
    EXPECT_EQ(walking->GetWaypointCount(), 2u); // stops at the missing WP2
    // Numbering starts at 0 and there is no entity "Nothing0", so no waypoint is found and the
    // answer is false.
    EXPECT_FALSE(CoWaypointWalking::AddWaypointsByBaseName(walking, "Nothing"));

    std::vector<u32> reachedAt;
    // 200 steps of 1/30 s give the walker under 7 seconds, so one that gets stuck fails the check
    // below instead of looping forever. Index 2 is one past the last waypoint and means the walk
    // is done.
    for (int step = 0; step < 200 && walking->GetCurrentIndex() < 2; ++step)
    {
        const u32 before = walking->GetCurrentIndex();
        walking->Tick(1.0f / 30.0f);
        legs->Tick(1.0f / 30.0f);
        // A changed index is the sign of arrival. The distance is measured to the waypoint held
        // before the tick, since the current one has already moved on. The slack of 0.1 covers the
        // step the legs take after the walker has judged the distance.
        if (walking->GetCurrentIndex() != before)
        {
            const vec3 at = walker->GetTransform()->GetWorldPosition();
            const vec3 goal = walking->GetWaypoint(before)->GetTransform()->GetWorldPosition();
            EXPECT_LE(vec3::Distance(at, goal), CoWaypointWalking::kArrivalDistance + 0.1f);
            reachedAt.push_back(before);
        }
    }
    // Both waypoints, in order and once each. A jump from 0 straight to 2 would leave just 0 in
    // the list.
    EXPECT_EQ(reachedAt, (std::vector<u32>{0, 1}));
    EXPECT_EQ(legs->GetMoveVector(), vec3());

    // The log covers the walk as well as these three calls and must hold one message in the end:
    // neither the repeated stop nor the resume may add another.
    CoWaypointWalking::SetStopped(walking, true);
    CoWaypointWalking::SetStopped(walking, true);
    CoWaypointWalking::SetStopped(walking, false);
    EXPECT_EQ(log->received, std::vector<std::string>{"WaypointWalkingStoppedMessage"});
}

TEST_F(CharacterComponentsTest, CostumesAreWornAndItemsAdded)
{
    Entity* player = Place("Player", vec3());
    CoInventory* inventory = new CoInventory();
    player->AddComponent(inventory);
    CoMessageLog* log = new CoMessageLog();
    player->AddComponent(log);

    Costume knight;
    knight.CostumeAlias = Name::Intern("Costume_Knight");
    knight.CostumePieceForUpgrade = Name::Intern("Knight_Shield");
    inventory->AddCostume(knight);

    // An alias the inventory does not hold is refused without a message, as the count of three
    // below confirms.
    EXPECT_FALSE(inventory->EquipCostume(Name::Intern("Costume_Unknown"), false));
    EXPECT_TRUE(inventory->EquipCostume(knight.CostumeAlias, false));
    EXPECT_EQ(log->worn, knight.CostumeAlias);
    EXPECT_FALSE(inventory->EquipCostume(knight.CostumeAlias, false)); // already worn
    // With the second argument true the worn costume is put on again and announced again, where
    // the call before was refused.
    EXPECT_TRUE(inventory->EquipCostume(knight.CostumeAlias, true));
    EXPECT_TRUE(inventory->EquipCostume(Name(), false)); // the empty alias takes it off
    EXPECT_TRUE(log->worn.IsEmpty());
    // The first wearing, the repeat and the taking off make three; the two refused calls sent
    // nothing.
    EXPECT_EQ(log->received.size(), 3u);

    // The costume-power test may refuse the change.
    CoInventory::SetCostumeChangeTest([](Entity*) { return false; });
    EXPECT_FALSE(inventory->EquipCostume(knight.CostumeAlias, false));
    CoInventory::SetCostumeChangeTest(nullptr);

    g_candy = 0;
    SetCandyHook([](Entity*, s32 amount) { g_candy += amount; });
    InventoryItemResource candy;
    candy.ItemType = kIIT_Candy;
    candy.CandyValue = 5;
    EXPECT_TRUE(AddInventoryItem(inventory, &candy, 3, false));
    // The hook gets value times count, 5 * 3 = 15, in one sum or several: the global adds up
    // whatever arrives.
    EXPECT_EQ(g_candy, 15);
    SetCandyHook(nullptr);

    InventoryItemResource shield;
    shield.ItemType = kIIT_CostumeUpgradePiece;
    shield.ItemAlias = knight.CostumePieceForUpgrade;
    // Asked before and after the piece is added, with no change made to the costume in between:
    // being upgraded follows from holding the piece named in CostumePieceForUpgrade.
    EXPECT_FALSE(inventory->IsCostumeUpgraded(*inventory->FindCostume(knight.CostumeAlias)));
    EXPECT_TRUE(AddInventoryItem(inventory, &shield, 1, false));
    EXPECT_EQ(inventory->GetItemCount(shield.ItemAlias), 1);
    EXPECT_TRUE(inventory->IsCostumeUpgraded(*inventory->FindCostume(knight.CostumeAlias)));
    EXPECT_FALSE(AddInventoryItem(nullptr, &shield, 1, false));
}

// The inventory saved with the game: written as text, read back over another inventory (the saved
// costume put on again), summed up for a save slot; a damaged text changes nothing.
TEST_F(CharacterComponentsTest, TheInventoryTravelsAsSaveTextAndSumsUpForASlot)
{
    Entity* player = Place("Player", vec3());
    CoInventory* inventory = new CoInventory();
    player->AddComponent(inventory);
    const struct
    {
        const char* alias;
        const char* upgrade; // the piece that upgrades it
        u8 acquired;
        u8 disabled;
    } costumes[] = {
        {"Costume_Knight", "Knight_Shield", 1, 0},
        {"Costume_Witch", "Witch_Broom", 1, 0},
        {"Costume_Robot", "", 0, 0},  // not acquired: not shown
        {"Costume_Ghost", "", 1, 1},  // disabled: not shown
        {"Pirate", "", 1, 0},         // no prefix to take off
    };
    for (const auto& c : costumes)
    {
        Costume costume;
        costume.CostumeAlias = Name::Intern(c.alias);
        costume.CostumePieceForUpgrade = Name::Intern(c.upgrade);
        // AddCostume returns the stored record, so the flag is written there and not to the local,
        // which ends with this pass of the loop.
        inventory->AddCostume(costume).Acquired = c.acquired;
        // Disabling goes by alias and so has to come after the costume is added.
        inventory->SetCostumeDisabled(costume.CostumeAlias, c.disabled != 0);
    }
    inventory->AddItemByAlias(Name::Intern("Knight_Shield"), kIIT_CostumeUpgradePiece, 1);
    inventory->AddItemByAlias(Name::Intern("Potion"), kIIT_BattleItem, 4);
    inventory->AddItemByAlias(Name::Intern("Apple"), kIIT_BattleItem, 4); // equal: the first wins
    // The worn costume is part of the save. Wearing Witch here is what the restored inventory must
    // repeat below.
    ASSERT_TRUE(inventory->EquipCostume(Name::Intern("Costume_Witch"), false));
    String text;
    inventory->WriteSaveText(text);

    String shown;
    String most;
    // The summary is made from the text alone, without an inventory to load it into.
    ASSERT_TRUE(CoInventory::SummarizeSaveText(text, shown, most)) << text.CStr();
    // The order is that of adding, with "Costume_" taken off and a colon after each name. Knight
    // gets "Upgrade" because Knight_Shield is held; Witch_Broom is not, so Witch stays plain.
    EXPECT_STREQ(shown.CStr(), "KnightUpgrade:Witch:Pirate:");
    EXPECT_STREQ(most.CStr(), "Potion");
    // Both strings still hold the last summary, so this also shows that an empty inventory clears
    // them rather than leaving old text behind.
    ASSERT_TRUE(CoInventory::SummarizeSaveText(String("CoInventory{}"), shown, most));
    EXPECT_STREQ(shown.CStr(), "");
    EXPECT_STREQ(most.CStr(), "");

    Entity* other = Place("Player", vec3(4.0f, 0.0f, 0.0f));
    CoInventory* restored = new CoInventory();
    other->AddComponent(restored);
    CoMessageLog* log = new CoMessageLog();
    other->AddComponent(log);
    // An item that is not in the text: its count of 0 after reading shows that the read replaces
    // the contents instead of merging into them.
    restored->AddItemByAlias(Name::Intern("Stale"), kIIT_BattleItem, 1);
    ASSERT_TRUE(restored->ReadSaveText(text));
    EXPECT_EQ(restored->GetItemCount(Name::Intern("Potion")), 4);
    EXPECT_EQ(restored->GetItemCount(Name::Intern("Stale")), 0);
    // All five costumes come back, the one not acquired and the disabled one included. Just the
    // summary leaves those out.
    EXPECT_EQ(restored->GetCostumes().Count(), 5u);
    EXPECT_EQ(log->worn, Name::Intern("Costume_Witch"));

    // No text at all, a list cut off in the middle, the record of another type, and a number where
    // a list belongs.
    for (const char* damaged : {"", "CoInventory{Items=[", "SaveGameData{}", "CoInventory{Items=7;"})
    {
        SCOPED_TRACE(damaged);
        EXPECT_FALSE(CoInventory::SummarizeSaveText(String(damaged), shown, most));
        EXPECT_FALSE(restored->ReadSaveText(String(damaged)));
        // Still 4 after each failure, so the held items must not be cleared before the text has
        // proved readable.
        EXPECT_EQ(restored->GetItemCount(Name::Intern("Potion")), 4);
    }
}

// Celebrations as "kind:alias", in order. In this test kind 2 comes with a costume and kind 0 with
// an announced item.
std::vector<std::string> g_fanfares;

TEST_F(CharacterComponentsTest, CostumeItemsGiveTheirCostumeOnceAndCardsAndMapsCount)
{
    Entity* player = Place("Player", vec3());
    CoInventory* inventory = new CoInventory();
    player->AddComponent(inventory);
    g_fanfares.clear();
    CoInventory::SetCelebrationHook([](Entity*, s32 kind, const Name& alias)
                                    { g_fanfares.push_back(std::to_string(kind) + ":" + alias.Text()); });

    InventoryItemResource robot;
    robot.ItemType = kIIT_Costume;
    robot.ItemAlias = Name::Intern("Item_Robot");
    robot.CostumeData.CostumeAlias = Name::Intern("Costume_Robot");
    robot.CostumeData.CostumePieceAliases.Add(Name::Intern("Robot_Arm"));
    // Set on the item and not inside its CostumeData, yet the costume gained from the item must
    // answer with these two values.
    robot.WeakAgainst = 3;
    robot.StrongAgainst = 5;
    robot.UIName = LineCode(40);
    robot.UIDesc = LineCode(41);

    // The definition travels as text, its costume record with it.
    {
        TextOutputDataStream out;
        DataStream::WriteObject(out, robot);
        // A copy that outlives the input stream, which is given a bare pointer to these
        // characters.
        const std::string text = out.Finish().CStr();
        TextInputDataStream in(text.data(), int(text.size()));
        RTTIObject* object = nullptr;
        // Asking for this type is what the cast below relies on. The object is new and belongs to
        // the test, which deletes it at the end of the block.
        ASSERT_TRUE(RTTIObject::CreateFromStream(in, object, InventoryItemResource::StaticType())) << text;
        auto* read = static_cast<InventoryItemResource*>(object);
        EXPECT_EQ(read->ItemType, kIIT_Costume);
        EXPECT_EQ(read->CostumeData.CostumeAlias, robot.CostumeData.CostumeAlias);
        EXPECT_EQ(read->CostumeData.CostumePieceAliases.Count(), 1u);
        EXPECT_EQ(read->StrongAgainst, 5);
        delete read;
    }
    // The first copy gives the costume and also stays as an item, with the costume's fanfare
    // coming before the item's.
    EXPECT_TRUE(AddInventoryItem(inventory, &robot, 1, true));
    EXPECT_TRUE(AddInventoryItem(inventory, &robot, 1, true)); // a second copy is an item, not a costume
    InventoryItemResource potion;
    potion.ItemAlias = Name::Intern("Potion");
    EXPECT_TRUE(AddInventoryItem(inventory, &potion, 1, false)); // unannounced: no celebration
    CoInventory::SetCelebrationHook(nullptr);
    // The costume's fanfare once, and each announced item.
    EXPECT_EQ(g_fanfares, (std::vector<std::string>{"2:Costume_Robot", "0:Item_Robot", "0:Item_Robot"}));
    ASSERT_EQ(inventory->GetCostumes().Count(), 1u);
    const Costume* costume = inventory->FindCostume(robot.CostumeData.CostumeAlias);
    ASSERT_NE(costume, nullptr);
    EXPECT_EQ(costume->GetWeakAgainst(), 3);
    EXPECT_EQ(costume->GetStrongAgainst(), 5);
    EXPECT_EQ(costume->Acquired, 1);
    EXPECT_EQ(costume->CostumePieceAliases.Count(), 1u);
    // Two copies held against one costume: the repeat raised the item count alone.
    EXPECT_EQ(inventory->GetItemCount(robot.ItemAlias), 2);
    EXPECT_EQ(inventory->FindItem(robot.ItemAlias)->UIName.GetCode(), 40);

    // Three card slots: only held cards go in, each once; a used-up card leaves its slot.
    const Name cards[] = {Name::Intern("Card_A"), Name::Intern("Card_B"), Name::Intern("Card_C"),
                          Name::Intern("Card_D")};
    // Refused because the card is not held yet; the same call succeeds once it has been added.
    EXPECT_FALSE(inventory->SetCardEquipped(cards[0], true));
    // The returned reference is the held item, so the cooldown of 3 is set on the stored card.
    for (const Name& card : cards)
        inventory->AddItemByAlias(card, kIIT_Card, 1).CoolDownTurnsLeft = 3;
    // Slots fill from 0 upward, which puts Card_B in slot 1, the one freed and taken again below.
    for (u32 i = 0; i < 3; ++i)
        EXPECT_TRUE(inventory->SetCardEquipped(cards[i], true));
    EXPECT_FALSE(inventory->SetCardEquipped(cards[3], true)); // no slot is free
    EXPECT_FALSE(inventory->SetCardEquipped(cards[0], true)); // already in its slot
    EXPECT_EQ(inventory->GetNumEquippedCards(), 3u);
    EXPECT_EQ(inventory->GetCardAliasAt(1), cards[1]);
    // Index 3 is one past the last slot and gives an empty name, the same answer as an empty slot.
    EXPECT_TRUE(inventory->GetCardAliasAt(3).IsEmpty());
    // Equipped cards go from 3 to 1. The later count of 5 would take them to -4 but stops at 0.
    inventory->CountDownCards(2);
    EXPECT_EQ(inventory->FindItem(cards[0])->CoolDownTurnsLeft, 1);
    EXPECT_EQ(inventory->FindItem(cards[3])->CoolDownTurnsLeft, 3); // not equipped
    inventory->CountDownCards(5);
    EXPECT_EQ(inventory->FindItem(cards[2])->CoolDownTurnsLeft, 0);
    // Taking the last copy away empties slot 1 without moving Card_C down from slot 2, so a card
    // keeps its position while others go.
    EXPECT_TRUE(inventory->RemoveItem(cards[1], 1));
    EXPECT_FALSE(inventory->IsCardEquipped(cards[1]));
    EXPECT_TRUE(inventory->GetCardAliasAt(1).IsEmpty());
    EXPECT_TRUE(inventory->SetCardEquipped(cards[3], true)); // takes the freed slot
    EXPECT_EQ(inventory->GetCardAliasAt(1), cards[3]);
    EXPECT_FALSE(inventory->RemoveItem(cards[1], 1));
    // An amount below zero (as text may give one): removing the most there is leaves no item.
    const Name owed = Name::Intern("Owed");
    inventory->AddItemByAlias(owed, kIIT_BattleItem, 1).CurrentAmount = -5;
    // -5 minus 2147483647 is -2147483652, below the s32 minimum of -2147483648. Wrapped around it
    // would become 2147483644 and the item would seem to be held in plenty, so the removal has to
    // come out right without that result.
    EXPECT_TRUE(inventory->RemoveItem(owed, std::numeric_limits<s32>::max()));
    EXPECT_EQ(inventory->FindItem(owed), nullptr);

    // A map's lists count as found what the inventory holds, costumes among it.
    const Name map = Name::Intern("Map_Suburbs");
    Array<Name> secrets(MemoryTag::Temp1);
    secrets.Add(Name::Intern("Secret_Attic"));
    secrets.Add(Name::Intern("Secret_Well"));
    Array<Name> pieces(MemoryTag::Temp1);
    pieces.Add(robot.CostumeData.CostumeAlias);
    pieces.Add(Name::Intern("Costume_Ghost"));
    inventory->SetMapSecrets(map, secrets); // no map item yet: nothing to list them on
    inventory->AddItemByAlias(map, kIIT_Map, 1);
    inventory->SetMapSecrets(map, secrets);
    inventory->SetMapCostumePieces(map, pieces);
    // One of the two secrets is now held, under the same alias the list uses, which makes the
    // count 1 of 2.
    inventory->AddItemByAlias(secrets[1], kIIT_Map, 1);
    EXPECT_EQ(inventory->FindItem(map)->MapSecretQA.Count(), 2u);
    EXPECT_EQ(inventory->CountHeld(inventory->FindItem(map)->MapSecretQA), 1u);
    // Costume_Robot is held as a costume and not as an item, whose alias is Item_Robot, so the
    // count must look among the costumes too.
    EXPECT_EQ(inventory->CountHeld(inventory->FindItem(map)->MapCostumePieceQA), 1u);

    // Battle items per party member; new flags until cleared.
    inventory->EquipBattleItem(Name::Intern("Player"), Name::Intern("Shield"));
    // A second item for the same member replaces the first. Neither was added to the inventory, so
    // unlike a card a battle item can be equipped without being held.
    inventory->EquipBattleItem(Name::Intern("Player"), Name::Intern("Sword"));
    EXPECT_EQ(inventory->GetEquippedBattleItem(Name::Intern("Player")), Name::Intern("Sword"));
    EXPECT_TRUE(inventory->GetEquippedBattleItem(Name::Intern("Companion")).IsEmpty());
    EXPECT_TRUE(inventory->FindItem(map)->IsNew);
    inventory->ClearAllNewItemFlags();
    EXPECT_FALSE(inventory->FindItem(map)->IsNew);
}

// The messages the character locomotion answers: killed and stop-root-motion stop the legs; a
// change of physics state leaves them walking.
TEST_F(CharacterComponentsTest, KilledAndStopRootMotionStopTheLegs)
{
    Entity* walker = Place("Walker", vec3());
    CoLocomotionCharacter* legs = new CoLocomotionCharacter();
    walker->AddComponent(legs);
    // One message that must leave the legs alone comes first, so a handler that stopped them on
    // just anything would be caught.
    const struct
    {
        Message* message;
        bool stops;
    } cases[] = {
        {new PhysicsStateChanged(), false},
        {new PhysicsStopRootMotion(), true},
        {new KilledMessage(), true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message->GetType()->GetNameText());
        // Set again for each message, so that a stop from one case cannot pass for a stop in the
        // next.
        legs->SetMoveVector(vec3(0.0f, 0.0f, 1.0f));
        c.message->SetSender(walker);
        Message::Deliver(c.message, *walker);
        // Compared with exactly zero: stopping means the move vector is cleared, not merely made
        // shorter.
        EXPECT_EQ(legs->GetMoveVector().LengthSquared() == 0.0f, c.stops);
    }
}
} // namespace
