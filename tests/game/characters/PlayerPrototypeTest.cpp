/*
 * Builds entities from prototype text and checks that their components hold the values the text
 * gave them, then that each component survives being written as text and read back. One test uses
 * the demo player's prototype file, the other a small inventory prototype written inline. Both go
 * through Define, FindByName and CreateEntity, and both compare the first written text with the
 * text of the object read from it.
 */
#include "anim/component/CoSkeleton.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/characters/CoLocomotionCharacter.h"
#include "physics/CoPhysicsCharacter.h"
#include "reflection/DataStream.h"
#include "reflection/RTTIPrototype.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "sim/Prototype.h"
#include "tests/game/characters/CharacterTestFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace
{
std::string ReadDemoFile(const char* path)
{
    // A file that cannot be opened gives an empty string rather than an error, which is why the
    // caller asserts on the text before using it.
    std::ifstream in(std::string(QUILL_SOURCE_DATA_DIR) + "/" + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string AsText(const RTTIObject& object)
{
    // The returned std::string is a copy of the finished text, so it stays valid after the stream
    // is gone.
    TextOutputDataStream out;
    DataStream::WriteObject(out, object);
    return out.Finish().CStr();
}

using PlayerPrototypeTest = PrototypeFixture;

TEST_F(PlayerPrototypeTest, TheDemoPlayerInstantiatesAndItsAttributesRoundTrip)
{
    std::string text = ReadDemoFile("Data/Prototypes/Player.proto");
    ASSERT_FALSE(text.empty());
    // The trail the companions follow is the world objects' component, a later layer tested there.
    const std::string trail = "    Add CoBreadcrumb;\n";
    // The assertion guards the next line: erasing at npos would throw. It also fails clearly when
    // the line's text or indentation in the file changes.
    ASSERT_NE(text.find(trail), std::string::npos);
    text.erase(text.find(trail), trail.size());
    ASSERT_TRUE(Define(text, "Player.proto"));
    Entity* player = Prototype::CreateEntity(nullptr, RTTIPrototype::FindByName("QuillPlayer"), TestDomain(), true,
                                             vec3(1.0f, 0.0f, 2.0f), quat(), 1.0f);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(player->GetTransform(), nullptr);
    EXPECT_EQ(player->GetTransform()->GetWorldPosition(), vec3(1.0f, 0.0f, 2.0f));
    CoLocomotionCharacter* legs = player->GetComponent<CoLocomotionCharacter>();
    ASSERT_NE(legs, nullptr);
    // The cached slot has to hold the very component that the lookup by type returned, not just
    // one of the same type.
    EXPECT_EQ(player->GetCached(CachedComponent::Locomotion), legs);
    EXPECT_EQ(legs->GetMaxAngularVelocity(), 720.0f);
    EXPECT_EQ(legs->GetWalkSpeed(), 2.5f);
    ASSERT_NE(CoControllerQuillPlayer::Find(player), nullptr);
    CoInventory* inventory = CoInventory::Find(player);
    ASSERT_NE(inventory, nullptr);
    EXPECT_EQ(inventory->GetCurrentCandyBag(), Name::Intern("CandyBag_Paper"));

    // Every component written as text reads back into the same text.
    for (Component* component : player->GetComponents())
    {
        // Comparing text with text covers whatever fields a component writes without naming them
        // here. A field that is not written escapes this check.
        const std::string written = AsText(*component);
        SCOPED_TRACE(written);
        TextInputDataStream in(written.data(), int(written.size()));
        RTTIObject* read = nullptr;
        ASSERT_TRUE(RTTIObject::CreateFromStream(in, read, component->GetType()));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(AsText(*read), written);
        // The copy was never added to an entity, so the loop has to destroy it itself.
        Component::Destroy(static_cast<Component*>(read));
    }
}

// A prototype gives its inventory costumes and items from text, and the inventory's tables
// read back from its own text (what a save of the player writes).
TEST_F(PlayerPrototypeTest, AnInventoryTakesItsCostumesAndItemsFromTextAndGivesThemBack)
{
    // The two items differ on purpose. Shield leaves out IsNew and its cooldown, while Card_Moon
    // sets both, so the checks below see a default (IsNew true) as well as a value that was read
    // (false).
    ASSERT_TRUE(
        Define("Prototype Stocked : BaseEntity { Add CoTransform; Add CoInventory {"
               " EquippedCostume = Costume_Witch;"
               " Costumes = [ Costume { CostumeAlias = Costume_Witch; PlayerOnly = 1;"
               " CostumePieceAliases = [ Witch_Hat, Witch_Broom ]; } ];"
               " Items = [ InventoryItem { ItemAlias = Shield; ItemType = kIIT_BattleItem; CurrentAmount = 2; },"
               " InventoryItem { ItemAlias = Card_Moon; ItemType = kIIT_Card; CurrentAmount = 1;"
               " CoolDownTurnsLeft = 3; IsNew = false; } ];"
               " BattleItems = [ BattleItemSlot { Character = Player; Item = Shield; } ];"
               " TreatCards = [ \"\", Card_Moon ]; }; };",
               "Stocked.proto"));
    Entity* entity = Prototype::CreateEntity(nullptr, RTTIPrototype::FindByName("Stocked"), TestDomain(), true, vec3(),
                                             quat(), 1.0f);
    ASSERT_NE(entity, nullptr);
    CoInventory* inventory = CoInventory::Find(entity);
    ASSERT_NE(inventory, nullptr);
    // The equipped alias, Costume_Witch, names the single entry in Costumes, so a null here means
    // the alias did not lead to its table entry.
    const Costume* witch = inventory->GetCurrentCostume();
    ASSERT_NE(witch, nullptr);
    EXPECT_EQ(witch->PlayerOnly, 1);
    EXPECT_EQ(witch->CostumePieceAliases.Count(), 2u);
    EXPECT_EQ(inventory->GetItemCount(Name::Intern("Shield")), 2);
    const InventoryItem* moon = inventory->FindItem(Name::Intern("Card_Moon"));
    ASSERT_NE(moon, nullptr);
    EXPECT_EQ(moon->Type, kIIT_Card);
    EXPECT_EQ(moon->CoolDownTurnsLeft, 3);
    EXPECT_FALSE(moon->IsNew);
    EXPECT_TRUE(inventory->FindItem(Name::Intern("Shield"))->IsNew);
    EXPECT_EQ(inventory->GetEquippedBattleItem(Name::Intern("Player")), Name::Intern("Shield"));
    EXPECT_TRUE(inventory->GetCardAliasAt(0).IsEmpty());
    EXPECT_EQ(inventory->GetCardAliasAt(1), Name::Intern("Card_Moon"));
    // Filled slots are counted, not the length of the list: two slots are given, slot 0 is empty
    // as checked above, and the count is 1.
    EXPECT_EQ(inventory->GetNumEquippedCards(), 1u);

    const std::string written = AsText(*inventory);
    TextInputDataStream in(written.data(), int(written.size()));
    RTTIObject* read = nullptr;
    ASSERT_TRUE(RTTIObject::CreateFromStream(in, read, CoInventory::StaticType())) << written;
    CoInventory* copy = static_cast<CoInventory*>(read);
    EXPECT_EQ(copy->GetItems().Count(), 2u);
    EXPECT_EQ(copy->GetCostumes().Count(), 1u);
    EXPECT_EQ(copy->GetItemCount(Name::Intern("Card_Moon")), 1);
    EXPECT_EQ(copy->GetCardAliasAt(1), Name::Intern("Card_Moon"));
    EXPECT_EQ(copy->GetEquippedBattleItem(Name::Intern("Player")), Name::Intern("Shield"));
    // The whole text is compared last, which also covers what the checks above leave out, such as
    // the costume's pieces and the card's cooldown.
    EXPECT_EQ(AsText(*copy), written);
    Component::Destroy(copy);
}
} // namespace
