#include "game/characters/CoInventory.h"
#include "game/characters/CoOutfit.h"
#include "game/characters/Outfit.h"
#include "render/CoRenderMesh.h"
#include "resources/RsBuiltinTypes.h"
#include "tests/game/battle/BattleFixture.h"

namespace
{
// The hero's transformation cutscene and the arena's ambient cutscene are registered cutscenes
// without files.
class BattleIntroTest : public BattleCutsceneFixture
{
protected:
    void SetUp() override
    {
        // Must precede the base set-up, which parses prototypes that name this cutscene:
        // LookupTestResource answers kNone for a name not yet in s_extraNames.
        s_intro = RegisterCutscene("Cutscenes/HeroIntro.ctsn");
        s_ambient = RegisterCutscene("Lighting/Ambient.ctsn");
        BattleCutsceneFixture::SetUp();
    }

    // Steps into the set-up state.
    void StartAndSetUp()
    {
        Run("game.StartBattle('Goblin')");
        // A failed ASSERT returns from this helper alone and the calling test runs on, so callers
        // still check that the intro is running.
        ASSERT_GT(StepUntilState(Battle::kStateSetUp), 0);
    }

    // The stand-in in the battle world, or null.
    Entity* FakeHero() { return m_manager->GetWorld(3)->GetNames().Find(Name::Intern("FakeHero")); }

    // Set anew by each SetUp; TearDown releases the registered rows, so a handle from an earlier
    // test must not be reused.
    static inline RsRef<Cutscene> s_intro;
    static inline RsRef<Cutscene> s_ambient;
};

TEST_F(BattleIntroTest, IntroHoldsTheSetUpUntilItEndsThenTheStandInGoesAndTheBattleStarts)
{
    StartAndSetUp();
    ASSERT_TRUE(Battle::IsIntroRunning());
    CutsceneManager* manager = CutsceneManager::Get();
    // Registering the ambient cutscene does not play it, so the intro is the one entry.
    ASSERT_EQ(manager->GetEntryCount(), 1u);

    Entity* fakeHero = FakeHero();
    ASSERT_NE(fakeHero, nullptr);
    CoBattleActor* leader = Battle::GetActor(0);
    ASSERT_NE(leader, nullptr);
    EXPECT_EQ(leader->GetSourceEntity(), m_player);

    // While the intro plays the set-up state holds.
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_EQ(Battle::Get().state, Battle::kStateSetUp);
    EXPECT_TRUE(Battle::IsIntroRunning());

    // The cutscene has nothing to play: the manager ends it within a few updates.
    for (int i = 0; i < 5 && Battle::IsIntroRunning(); ++i)
        manager->Update(kStep);
    EXPECT_FALSE(Battle::IsIntroRunning());
    // The end of the intro only requests the start state; the state itself changes in the next
    // Step.
    EXPECT_EQ(Battle::Get().requestedState, Battle::kStateStart);
    // Has to be read before the next Step, which flushes the battle world's pending destroys and
    // leaves this pointer dangling.
    EXPECT_TRUE(fakeHero->IsDestroyPending());
    Step();
    EXPECT_EQ(Battle::Get().state, Battle::kStateStart);
}

TEST_F(BattleIntroTest, IntroIsBoundToTheStandInAndTheCombatFormAndPlacedAtTheLeader)
{
    StartAndSetUp();
    ASSERT_TRUE(Battle::IsIntroRunning());
    CutsceneRef* ref = Battle::GetIntroCutscene();
    ASSERT_NE(ref, nullptr);
    Cutscene& instance = *ref->instance;
    EXPECT_EQ(instance.worldIndex, 3);
    EXPECT_EQ(instance.FindActor(Name::Intern("$FakePlayer")), FakeHero());
    // The costume role goes to the entity that fights in slot 0, not to the player entity it was
    // made from.
    EXPECT_EQ(instance.FindActor(Name::Intern("$Costume")), Battle::GetActor(0)->GetOwner());
}

TEST_F(BattleIntroTest, KillingTheBattleDuringTheIntroStopsItWithoutStartingAgain)
{
    StartAndSetUp();
    ASSERT_TRUE(Battle::IsIntroRunning());
    Run("game.KillBattle()");
    EXPECT_FALSE(Battle::IsIntroRunning());
    EXPECT_FALSE(Battle::IsActive());
    // Gives a late end notification its chance to arrive; one that still requested the start state
    // would show in the check below.
    CutsceneManager::Get()->Update(kStep);
    EXPECT_FALSE(Battle::IsActive()) << "the stopped intro requests no start";
}

TEST_F(BattleIntroTest, ActionCutsceneKeepsTheActorBusyAndARemovedActorIsNoLongerTold)
{
    CoBattleActor* goblin =
        CoBattleActor::Find(Battle::SpawnActor(nullptr, 3, RTTIPrototype::FindByName("Goblin"), nullptr));
    ASSERT_NE(goblin, nullptr);
    // The goblin's Anims table has an attack entry only; its Special action names a cutscene, and
    // that keeps the actor busy until the manager ends it.
    ASSERT_TRUE(goblin->PlayBattleAnim(kBATTLEANIM_Special, false, false)) << "the cutscene plays for the animation";
    EXPECT_EQ(goblin->GetCurrentAnim(), kBATTLEANIM_Special);
    EXPECT_TRUE(goblin->IsBusy());
    CutsceneManager* manager = CutsceneManager::Get();
    for (int i = 0; i < 5 && goblin->IsBusy(); ++i)
        manager->Update(kStep);
    EXPECT_FALSE(goblin->IsBusy());

    // Removed mid-cutscene: the manager's end of the cutscene reaches no freed actor.
    ASSERT_TRUE(goblin->PlayBattleAnim(kBATTLEANIM_Special, false, false));
    Battle::RemoveEnemy(3, false);
    // Same flush order as in Step. It completes the deferred removal while the cutscene is still
    // open, so goblin must not be used from here on.
    Component::FlushPendingDestroys();
    m_manager->GetWorld(3)->FlushPendingDestroys();
    Component::FlushPendingDestroys();
    for (int i = 0; i < 5; ++i)
        manager->Update(kStep);
}

TEST_F(BattleIntroTest, StandInTakesTheLeadersClassAndOutfit)
{
    Outfit worn;
    worn.MaterialOverrides.Resize(1);
    worn.MaterialOverrides[0].Material = Name::Intern("Skin");
    worn.MaterialOverrides[0].Replacement = Name::Intern("SkinKnight");
    AccessoryInfo shield; // hangs from nothing: placed beside the wearer
    shield.Prototype = PrototypeRef(RTTIPrototype::FindByName("TestPlayer"));
    worn.Accessories.Add(shield);
    static Outfit* s_worn = nullptr;
    // The resolver lambda captures nothing and cannot see the local outfit, so a static pointer
    // hands it over. Row 50 is just the number both sides agree on.
    s_worn = &worn;
    Outfit::SetResolver([](RsRef<Outfit> handle) { return handle.GetRow() == 50 ? s_worn : nullptr; });
    auto* leaderOutfit = new CoOutfit();
    m_player->AddComponent(leaderOutfit);
    leaderOutfit->OutfitRef = RsRef<Outfit>(RsHandle::FromRow(50));

    Entity* stand = Battle::SpawnFakeHero(m_player);
    ASSERT_NE(stand, nullptr);
    EXPECT_EQ(stand->GetName(), Name::Intern("FakeHero"));
    CoOutfit* outfit = CoOutfit::Find(stand);
    ASSERT_NE(outfit, nullptr);
    EXPECT_EQ(outfit->FakeOwnerClass, Name::Intern("TestPlayer"));
    EXPECT_EQ(outfit->GetOutfit().GetRow(), 50u);
    ASSERT_EQ(outfit->GetMaterialOverrides().Count(), 1u);
    EXPECT_EQ(outfit->GetMaterialOverrides()[0].replacement, Name::Intern("SkinKnight"));
    ASSERT_EQ(outfit->GetAccessoryCount(), 1u);
    EXPECT_EQ(outfit->GetAccessory(0)->GetWorld(), stand->GetWorld());
    // The outfit is a local of this test, so the resolver has to go before it does.
    Outfit::SetResolver(nullptr);
}

TEST_F(BattleIntroTest, ArenaAmbientCutscenePlaysInTheBattleWorldUntilTheUnload)
{
    Run("game.SetBattleAmbientCutscene('Lighting/Missing.ctsn')");
    // The fixture does not resolve this name, and a cutscene that is not found leaves the arena's
    // name as it was.
    EXPECT_NE(Battle::GetArenaCutsceneName(), String("Lighting/Missing.ctsn"));
    Run("game.SetBattleAmbientCutscene('Lighting/Ambient.ctsn')");
    EXPECT_EQ(Battle::GetArenaCutsceneName(), String("Lighting/Ambient.ctsn"));

    Run("game.dbgBattleLoad()");
    ASSERT_TRUE(Battle::Get().arenaLoaded);
    EXPECT_TRUE(Battle::IsArenaCutscenePlaying());
    // The arena is loaded without a battle, so no intro adds a second entry.
    EXPECT_EQ(CutsceneManager::Get()->GetEntryCount(), 1u);
    Run("game.dbgBattleUnload()");
    EXPECT_FALSE(Battle::IsArenaCutscenePlaying());
}

TEST_F(BattleIntroTest, BattleStampsQueueOnlyPartyMembersWhileTheArenaIsLoaded)
{
    Run("game.TriggerBattleStamp(1)");
    EXPECT_EQ(Battle::Get().battleStamps.Count(), 0u) << "no arena loaded";
    Run("game.dbgBattleLoad()");
    // Slots count from 0 here and the party holds 0 to 2. So 3 and -1 are out of range, 'x' and
    // the two-argument call are refused, 2.9 is cut to 2, and 0 is valid: the queue ends up as 2,
    // 0.
    Run("game.TriggerBattleStamp(3); game.TriggerBattleStamp(-1); game.TriggerBattleStamp('x');"
        "game.TriggerBattleStamp(1, 2); game.TriggerBattleStamp(2.9); game.TriggerBattleStamp(0)");
    const Array<s32>& stamps = Battle::Get().battleStamps;
    ASSERT_EQ(stamps.Count(), 2u);
    EXPECT_EQ(stamps[0], 2);
    EXPECT_EQ(stamps[1], 0);
    Run("game.dbgBattleUnload()");
}

TEST_F(BattleIntroTest, CandyAnInventoryTakesInReachesTheRules)
{
    auto* inventory = new CoInventory();
    m_player->AddComponent(inventory);
    InventoryItemResource candy;
    candy.ItemType = kIIT_Candy;
    candy.CandyValue = 3;
    const s32 before = m_rules->GetCandy();
    EXPECT_TRUE(AddInventoryItem(inventory, &candy, 2, false));
    // Two items worth 3 each add 6, measured from the earlier total so that the starting amount
    // does not matter.
    EXPECT_EQ(m_rules->GetCandy(), before + 6);
}

TEST_F(BattleIntroTest, TrickOrTreatBattleAsksTheDoorThroughTheWorldHook)
{
    // Preset to true so that nil can only come from the call: assigning from a function that
    // returns nothing stores nil.
    Run("answer = true; answer = game.StartTrickOrTreatBattle(42)");
    lua_getglobal(m_lua, "answer");
    EXPECT_TRUE(lua_isnil(m_lua, -1)) << "not an entity: no result";
    lua_pop(m_lua, 1);

    Battle::WorldObjectHooks hooks;
    Battle::SetWorldObjectHooks(hooks);
    EXPECT_FALSE(Battle::StartTrickOrTreatBattle(m_player)) << "no door component";
    hooks.startTrickOrTreatBattle = [](Entity* door) { return door != nullptr; };
    Battle::SetWorldObjectHooks(hooks);
    EXPECT_TRUE(Battle::StartTrickOrTreatBattle(m_player));
    EXPECT_FALSE(Battle::StartTrickOrTreatBattle(nullptr));
    // The hooks belong to Battle and not to the fixture, so they are put back to empty for the
    // tests that follow.
    Battle::SetWorldObjectHooks(Battle::WorldObjectHooks{});
}
} // namespace
