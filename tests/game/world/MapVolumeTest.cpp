/*
 * Checks how map areas follow the player: which one is current, which maps get unlocked and which
 * secrets each map lists. The fixture builds a player with an inventory and two volumes, and
 * MoveTo places the player and updates both volumes directly. The outcome is then read from the
 * rules, from the inventory items and, in one test, from a Lua script.
 */
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/world/CoMapVolume.h"
#include "game/world/CoTreasure.h"
#include "game/world/WorldObjectsRegistration.h"
#include "resources/RsHandleWord.h"
#include "tests/game/battle/BattleFixture.h"
#include "tests/game/battle/BattleResourcePack.h"

#include <string>

namespace
{
// Two map areas along x: the town around 0 and the park around 8, overlapping from 3 to 5. The
// player holds both maps, locked.
class MapVolumeTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        WorldObjectsRegistration::Register();
        BattleFixture::SetUp();
        // The tables are mounted before MakeArea loads its items from them by path. Cape is the
        // only costume piece; Key is a map, so a chest holding it counts as an ordinary secret.
        MountTables(m_data,
                    {{"Items/Town.ItemR", "InventoryItemResource { ItemType = kIIT_Map; ItemAlias = \"TownMap\"; }"},
                     {"Items/Park.ItemR", "InventoryItemResource { ItemType = kIIT_Map; ItemAlias = \"ParkMap\"; }"},
                     {"Items/Cape.ItemR", "InventoryItemResource { ItemType = kIIT_CostumePiece; ItemAlias = \"Cape\"; }"},
                     {"Items/Key.ItemR", "InventoryItemResource { ItemType = kIIT_Map; ItemAlias = \"Key\"; }"}});
        m_player->AddComponent(new CoControllerQuillPlayer());
        m_inventory = new CoInventory();
        m_player->AddComponent(m_inventory);
        m_inventory->AddItemByAlias(Name::Intern("TownMap"), kIIT_Map);
        m_inventory->AddItemByAlias(Name::Intern("ParkMap"), kIIT_Map);
        m_town = MakeArea("Town", 0.0f, "Items/Town.ItemR");
        m_park = MakeArea("Park", 8.0f, "Items/Park.ItemR");
        // At -20 the player is outside both areas, so every test begins with none current and both
        // maps locked.
        MoveTo(-20.0f);
    }
    void TearDown() override
    {
        BattleFixture::TearDown();
        Rs_Shutdown();
        // The root is set through a static call, so one left in place would carry over into the
        // next test of the same process.
        File::SetRoot(File::kDataRoot, "");
    }

    // Loaded before the volume asks, so the test does not race the loader.
    RsRef<InventoryItemResource> Item(const char* path)
    {
        RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::InventoryItemResource);
        const RsRef<InventoryItemResource> item(RsHandle(RsHandleWord::FromName(path, type)));
        // A failed load is reported here, but the reference is still returned and the test goes
        // on.
        EXPECT_NE(Rs_InstanceMgr::Get()->Request(item.GetRow(), type, 1000, false, true, false), nullptr);
        return item;
    }
    Entity* Place(const char* name, float x)
    {
        Entity* entity = Entity::Create(Name::Intern(""), s_world, nullptr);
        entity->AddComponent(new CoTransform());
        entity->SetName(Name::Intern(name));
        entity->GetTransform()->SetWorldTransform(vec3(x, 0.0f, 0.0f), quat());
        return entity;
    }
    // The box reaches 5 units each way, so an area at x covers x - 5 to x + 5: the town -5 to 5,
    // the park 3 to 13. The volume is placed through its own SetWorldTransform, so the entity gets
    // no separate CoTransform.
    CoMapVolume* MakeArea(const char* name, float x, const char* item)
    {
        CoMapVolume* volume = new CoMapVolume();
        volume->SetBox(Box3(vec3(-5.0f, -5.0f, -5.0f), vec3(5.0f, 5.0f, 5.0f)));
        volume->SetMapItem(Item(item));
        Entity* entity = Entity::Create(Name::Intern(""), s_world, nullptr);
        entity->SetName(Name::Intern(name));
        entity->AddComponent(volume);
        volume->SetWorldTransform(vec3(x, 0.0f, 0.0f), quat());
        return volume;
    }
    // Without a prize the secret is a plain place. With one, the chest joins the entity before the
    // CoMapSecret does, so it is already there when the secret is added.
    Entity* AddSecret(const char* name, float x, const char* chestPrize = nullptr)
    {
        Entity* entity = Place(name, x);
        if (chestPrize != nullptr)
        {
            CoTreasure* chest = new CoTreasure();
            chest->SetPrize(Item(chestPrize));
            entity->AddComponent(chest);
        }
        entity->AddComponent(new CoMapSecret());
        return entity;
    }
    // One call is enough for entering and leaving to take effect, with no world tick. The town is
    // updated before the park each time.
    void MoveTo(float x)
    {
        m_player->GetTransform()->SetWorldTransform(vec3(x, 0.0f, 0.0f), quat());
        m_town->UpdateContents();
        m_park->UpdateContents();
    }
    std::string Current()
    {
        Entity* area = m_rules->GetCurrentMapVolume();
        return area != nullptr ? area->GetName().Text() : "";
    }
    // Joins the names with single spaces in the order the item holds them, so the tests check
    // order as well as content. The map must be one the player holds.
    std::string Listed(const char* map, bool costumePieces)
    {
        const InventoryItem* item = m_inventory->FindItem(Name::Intern(map));
        std::string out;
        for (const Name& name : costumePieces ? item->MapCostumePieceQA : item->MapSecretQA)
            out += (out.empty() ? "" : " ") + std::string(name.Text());
        return out;
    }

    TempFolder m_data;
    CoInventory* m_inventory = nullptr;
    CoMapVolume* m_town = nullptr;
    CoMapVolume* m_park = nullptr;
};

TEST_F(MapVolumeTest, AnAreaBecomesCurrentOnlyOnceTheCurrentOneIsLeft)
{
    EXPECT_EQ(CoMapVolume::StaticType()->GetParent(), CoPlayerTrigger::StaticType());
    MoveTo(0.0f);
    EXPECT_EQ(Current(), "Town");
    EXPECT_TRUE(m_inventory->FindItem(Name::Intern("TownMap"))->Unlocked);
    EXPECT_FALSE(m_inventory->FindItem(Name::Intern("ParkMap"))->Unlocked);
    MoveTo(4.0f); // in both
    EXPECT_EQ(Current(), "Town");
    // Unlocking comes with entering, not with becoming current: the park's map opens while the
    // town is still the current area.
    EXPECT_TRUE(m_inventory->FindItem(Name::Intern("ParkMap"))->Unlocked);
    MoveTo(0.0f); // leaving the park first keeps the town current
    EXPECT_EQ(Current(), "Town");
    MoveTo(4.0f);
    // The park was already entered at 4, so it takes over here because the town was left and not
    // through a new entry.
    MoveTo(8.0f);
    EXPECT_EQ(Current(), "Park");
    // An area that was left is no longer listed, current or not: out of both, none is current.
    MoveTo(4.0f);
    // This is the mirror of the first walk: the park is left while the player is still in the
    // town, and then -20 leaves the town too.
    MoveTo(0.0f);
    MoveTo(-20.0f);
    EXPECT_EQ(Current(), "");
}

TEST_F(MapVolumeTest, SecretsSplitIntoCostumeChestsAndOthersAndTheOverlapBelongsToTheFirstArea)
{
    AddSecret("Statue", -2.0f);
    AddSecret("Bridge", 4.0f); // overlap: the town comes first
    AddSecret("CapeChest", -1.0f, "Items/Cape.ItemR");
    AddSecret("KeyChest", 1.0f, "Items/Key.ItemR");
    AddSecret("Fountain", 9.0f);
    AddSecret("Nowhere", 40.0f);
    MoveTo(0.0f);
    // CapeChest goes to the other list because its prize is a costume piece, while KeyChest stays
    // among the ordinary secrets. The rest keep the order in which they were added.
    EXPECT_EQ(Listed("TownMap", false), "Statue Bridge KeyChest");
    EXPECT_EQ(Listed("TownMap", true), "CapeChest");
    MoveTo(8.0f);
    // Bridge at 4 also lies within the park's 3 to 13, but the town has already claimed it;
    // Nowhere at 40 is in neither area.
    EXPECT_EQ(Listed("ParkMap", false), "Fountain");
    EXPECT_EQ(Listed("ParkMap", true), "");
}

TEST_F(MapVolumeTest, TheScriptAnswersTheCurrentAreasAliasOnlyWithoutArguments)
{
    const char* const chunk = "a = game.GetCurrentMapAlias() b = game.GetCurrentMapAlias(1)";
    Run(chunk);
    lua_getglobal(m_lua, "a");
    EXPECT_TRUE(lua_isnil(m_lua, -1));
    // Emptying the stack makes a and b land at indices 1 and 2, which the checks below use.
    lua_settop(m_lua, 0);
    MoveTo(0.0f);
    Run(chunk);
    lua_getglobal(m_lua, "a");
    lua_getglobal(m_lua, "b");
    EXPECT_STREQ(lua_tostring(m_lua, 1), "TownMap");
    EXPECT_TRUE(lua_isnil(m_lua, 2));
    lua_settop(m_lua, 0);
}

TEST_F(MapVolumeTest, AnAreaWithoutItemUnlocksNothingAndEntitiesWithoutControllerAreIgnored)
{
    // An area with no item can still become current; it just has an empty alias and no map to
    // unlock.
    m_town->SetMapItem(RsRef<InventoryItemResource>());
    MoveTo(0.0f);
    EXPECT_EQ(Current(), "Town");
    EXPECT_EQ(m_town->GetMapAlias(), Name());
    EXPECT_FALSE(m_inventory->FindItem(Name::Intern("TownMap"))->Unlocked);

    // The player leaves first, so the move back to 0 is a fresh entry, made without the
    // controller.
    MoveTo(-20.0f);
    m_player->DestroyComponent(CoControllerQuillPlayer::Find(m_player));
    // Destruction is deferred, so the flush makes sure the controller is gone before the volumes
    // look at the player again.
    Component::FlushPendingDestroys();
    MoveTo(0.0f);
    EXPECT_EQ(Current(), "");
}
} // namespace
