/*
 * Checks how a chest opens, hands over its prize and remembers that it was opened, in the world
 * and under the rules that BattleFixture sets up. Tests start a chest with SetInteractor and then
 * step the world, because the prize, the record and the closing message come from later updates
 * and not from that call. The chest entity's name ties the parts together: the rules record it as
 * a quest accomplishment and the message hook filters by it. Messages and spawned effects collect
 * in two static lists that SetUp empties.
 */
#include "effects/CoEffect.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/world/CoTreasure.h"
#include "game/world/WorldObjectsRegistration.h"
#include "resources/RsHandleWord.h"
#include "tests/game/battle/BattleFixture.h"
#include "tests/game/battle/BattleResourcePack.h"
#include "world/EffectManager.h"

namespace
{
// Every message delivered to an entity named "Chest", by the step it came in.
std::vector<std::string> s_chestMessages;
// The hook is global and gets its receiver as a plain RTTIObject, so the exact type is compared
// before the static_cast. The && stops there for a receiver that is not an Entity.
void RecordChestMessage(Message* message, RTTIObject& receiver)
{
    if (receiver.GetType() == Entity::StaticType() && static_cast<Entity&>(receiver).GetName() == Name::Intern("Chest"))
        s_chestMessages.push_back(message->GetType()->GetNameText());
}

// Resource rows in the order of spawning. The list is static because the factory's lambda captures
// nothing and so has no fixture to write to.
std::vector<u32> s_spawnedEffects;

class TreasureTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        BattleFixture::SetUp();
        WorldObjectsRegistration::Register();
        MountTables(m_data,
                    {{"Items/Key.ItemR", "InventoryItemResource { ItemType = kIIT_Map; ItemAlias = \"Key\"; }"},
                     {"Items/Glow.ItemR", "InventoryItemResource { ItemType = kIIT_Map; ItemAlias = \"Glow\"; }"}});
        EffectManager::Create();
        EffectInstanceFactory factory;
        factory.create = [](const EffectSpawn& spawn) -> EffectInstanceBase*
        {
            s_spawnedEffects.push_back(spawn.effect.GetRow());
            return new LoopingEffectInstance();
        };
        EffectManager::SetFactory(factory);
        // Statics keep their contents from one test to the next, so both lists are emptied before
        // the hook goes in.
        s_spawnedEffects.clear();
        s_chestMessages.clear();
        Message::SetGlobalHook(&RecordChestMessage);
        m_inventory = new CoInventory();
        m_player->AddComponent(m_inventory);
    }
    void TearDown() override
    {
        // The hook goes first, so that nothing sent while the world comes down is recorded. m_data
        // is destroyed with the fixture object, after this method has returned, so the resource
        // system and the data root are reset here, before its folder goes.
        Message::SetGlobalHook(nullptr);
        EffectManager::Destroy();
        EffectManager::SetFactory(EffectInstanceFactory{});
        BattleFixture::TearDown();
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
    }

    // Loaded before the chest asks, so the test does not race the loader.
    RsRef<InventoryItemResource> Item(const char* path, InventoryItemResource** loaded = nullptr)
    {
        RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::InventoryItemResource);
        const RsRef<InventoryItemResource> item(RsHandle(RsHandleWord::FromName(path, type)));
        void* instance = Rs_InstanceMgr::Get()->Request(item.GetRow(), type, 1000, false, true, false);
        EXPECT_NE(instance, nullptr);
        // This is the shared instance and not a copy: a field written through it is what a chest
        // with this prize reads later.
        if (loaded != nullptr)
            *loaded = static_cast<InventoryItemResource*>(instance);
        return item;
    }

    // Name and prize are in place before the chest component is attached. The name also decides
    // which accomplishment the chest looks up and records, so two chests of the same name would
    // count as one.
    CoTreasure* MakeChest(const RsRef<InventoryItemResource>& prize)
    {
        Entity* entity = Entity::Create(Name::Intern(""), s_world, nullptr);
        entity->AddComponent(new CoTransform());
        entity->SetName(Name::Intern("Chest"));
        CoTreasure* chest = new CoTreasure();
        chest->SetPrize(prize);
        entity->AddComponent(chest);
        return chest;
    }

    void Tick()
    {
        s_world->TickComponents(kStep);
        // Components destroyed during the step are only queued, so the queue is emptied before a
        // test looks at the entity again.
        Component::FlushPendingDestroys();
    }

    s32 KeysHeld() const
    {
        // The inventory is searched by the item's alias, not by its resource path. An item that
        // was never given is not found and counts as 0.
        const InventoryItem* item = m_inventory->FindItem(Name::Intern("Key"));
        return item != nullptr ? item->CurrentAmount : 0;
    }

    TempFolder m_data;
    CoInventory* m_inventory = nullptr;
};

TEST_F(TreasureTest, OpeningGivesThePrizeOnceRecordsTheChestAndReportsOneTickLater)
{
    CoTreasure* chest = MakeChest(Item("Items/Key.ItemR"));
    EXPECT_TRUE(chest->IsClosed());
    EXPECT_EQ(chest->GetHUDAnimationName(), Name::Intern("Pickup"));
    EXPECT_TRUE(chest->CanInteract(m_player, 1.0f, false));
    EXPECT_FALSE(chest->CanInteract(m_player, 1.0f, true));  // the flagged test is always refused
    EXPECT_FALSE(chest->CanInteract(m_player, 9.0f, false)); // out of reach

    // The effect is attached only so that its removal can be seen once the chest is open.
    chest->GetOwner()->AddComponent(new CoEffect(RsRef<Effect>(), kEB_DoNothingOnComplete, 1.0f));
    chest->SetInteractor(m_player);
    // SetInteractor changes the state at once but gives nothing yet. While the chest is opening, a
    // second interaction is refused, which keeps the prize from being started twice.
    EXPECT_TRUE(chest->IsOpening());
    EXPECT_FALSE(chest->CanInteract(m_player, 1.0f, false));
    EXPECT_EQ(KeysHeld(), 0);

    Tick(); // no opening animation: the think step runs in the first update
    EXPECT_TRUE(chest->IsOpened());
    EXPECT_EQ(chest->GetOwner()->GetComponent<CoEffect>(), nullptr); // an opened chest loses its effect
    EXPECT_EQ(KeysHeld(), 1);
    EXPECT_TRUE(m_rules->HasQuestAccomplishment(Name::Intern("Chest")));
    EXPECT_EQ(chest->GetInteractor(), nullptr);
    // The lambda counts afresh on each call, so the same expression can be checked before and
    // after later ticks.
    const auto doneCount = []
    { return std::count(s_chestMessages.begin(), s_chestMessages.end(), "TreasureDoneMessage"); };
    EXPECT_EQ(doneCount(), 0); // not during the interaction's end

    Tick();
    EXPECT_EQ(doneCount(), 1);
    // Many further ticks would show a message that is sent again on each update of an open chest.
    for (int i = 0; i < 60; ++i)
        Tick();
    EXPECT_EQ(doneCount(), 1);
    EXPECT_FALSE(chest->CanInteract(m_player, 1.0f, false)); // open for good
    EXPECT_EQ(m_rules->GetQuestAccomplishments().Count(), 1u);
}

TEST_F(TreasureTest, ARecordedChestOpensOnItsFirstTickAndGivesNothing)
{
    // The record exists before the chest does, as after an earlier opening. The chest still starts
    // closed and looks at the record in its first update.
    m_rules->AddQuestAccomplishment(Name::Intern("Chest"));
    CoTreasure* chest = MakeChest(Item("Items/Key.ItemR"));
    EXPECT_TRUE(chest->IsClosed());
    Tick();
    EXPECT_TRUE(chest->IsOpened());
    EXPECT_FALSE(chest->CanInteract(m_player, 1.0f, false));
    chest->SetInteractor(m_player); // refused by the state: nothing begins
    Tick();
    EXPECT_EQ(KeysHeld(), 0);
    EXPECT_EQ(m_rules->GetQuestAccomplishments().Count(), 1u);
}

TEST_F(TreasureTest, WithAPlayerAnimationThePrizeWaitsForItAndThePlayersEffectReplacesTheChests)
{
    m_player->AddComponent(new CoControllerQuillPlayer());
    CoTreasure* chest = MakeChest(Item("Items/Key.ItemR"));
    // The rows 4, 40 and 42 only tell the resources apart. The factory notes the row of a spawned
    // effect, so the list shows which effect was asked for and when: 40 on SetInteractor, 42 in
    // the first think step.
    chest->SetPlayerGotItemAnim(RsRef<AnimResource>(RsHandle::FromRow(4)));
    chest->SetOpeningEffect(RsRef<Effect>(RsHandle::FromRow(40)));
    chest->SetPlayerGotItemEffect(RsRef<Effect>(RsHandle::FromRow(42)));
    chest->SetInteractor(m_player);
    ASSERT_EQ(s_spawnedEffects, std::vector<u32>{40});
    EXPECT_EQ(EffectManager::Get()->GetLiveCount(), 1u);

    Tick(); // the first think step hands the animation to the player and waits for it
    EXPECT_EQ(KeysHeld(), 0);
    EXPECT_TRUE(chest->IsOpening());
    EXPECT_EQ(s_spawnedEffects, (std::vector<u32>{40, 42}));
    int ticks = 0;
    // The limit of 30 ticks turns a chest that never finishes into a failed check below instead of
    // an endless loop.
    while (chest->IsOpening() && ticks < 30)
    {
        Tick();
        ++ticks;
    }
    EXPECT_TRUE(chest->IsOpened());
    EXPECT_EQ(KeysHeld(), 1);
}

TEST_F(TreasureTest, ThePrizesTreasureEffectReplacesTheOpeningEffect)
{
    const RsRef<Effect> opening(RsHandle::FromRow(40));
    InventoryItemResource* glow = nullptr;
    (void)Item("Items/Glow.ItemR", &glow);
    ASSERT_NE(glow, nullptr);
    // The effect is set on the loaded instance, and the later Item call for the same path has to
    // lead to that instance. With the key prize the chest spawns its own effect, row 40; with this
    // one it spawns row 41 instead.
    glow->TreasureEffect = RsRef<Effect>(RsHandle::FromRow(41));
    struct Case
    {
        const char* prize;
        bool replaced;
    };
    for (const Case& c : {Case{"Items/Key.ItemR", false}, Case{"Items/Glow.ItemR", true}})
    {
        SCOPED_TRACE(c.prize);
        const RsRef<InventoryItemResource> prize = Item(c.prize);
        CoTreasure* chest = MakeChest(prize);
        chest->GetOwner()->SetName(Name::Intern(c.prize)); // a chest of its own
        chest->SetOpeningEffect(opening);
        s_spawnedEffects.clear();
        chest->SetInteractor(m_player);
        ASSERT_EQ(s_spawnedEffects.size(), 1u);
        EXPECT_EQ(s_spawnedEffects[0], c.replaced ? 41u : opening.GetRow());
    }
}

TEST_F(TreasureTest, AnInteractorThatIsGoneGetsNothingButTheChestStillOpens)
{
    CoTreasure* chest = MakeChest(Item("Items/Key.ItemR"));
    Entity* thief = Entity::Create(Name::Intern(""), s_world, nullptr);
    thief->AddComponent(new CoTransform());
    thief->AddComponent(new CoInventory());
    chest->SetInteractor(thief);
    ASSERT_TRUE(chest->IsOpening());
    thief->Destroy();
    // Both queues are flushed so that the thief and its inventory are really gone, not just
    // marked, when the chest thinks for the first time.
    s_world->FlushPendingDestroys();
    Component::FlushPendingDestroys();
    Tick();
    EXPECT_TRUE(chest->IsOpened());
    EXPECT_TRUE(m_rules->HasQuestAccomplishment(Name::Intern("Chest")));
}
} // namespace
