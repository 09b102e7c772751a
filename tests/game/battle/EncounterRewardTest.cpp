#include "core/Random.h"
#include "cutscene/GameMessages.h"
#include "game/battle/CoMonsterEncounter.h"
#include "game/battle/CoMonsterSpawner.h"
#include "game/battle/MonsterEncounterTable.h"
#include "game/battle/MonsterRewardTable.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/characters/CoOutfit.h"
#include "game/characters/CoWaypointWalking.h"
#include "game/hud/QuillHUD.h"
#include "input/camera/CameraShake.h"
#include "game/rules/EnvironmentManager.h"
#include "render/SceneChangeQueue.h"
#include "render/SceneGraph.h"
#include "resources/Clumps.h"
#include "resources/RsHandleWord.h"
#include "sim/StateMachine.h"
#include "world/Domain.h"
#include "world/LevelData.h"
#include "world/ObjectData.h"
#include "world/ObjectDataRsMgr.h"
#include "world/environment/AudioEnvironment.h"
#include "world/environment/AudioEnvironmentStack.h"
#include "tests/game/battle/BattleFixture.h"
#include "tests/game/battle/BattleResourcePack.h"
#include "tests/game/battle/StanceRig.h"

namespace
{
const char* const kRewardTable = R"(MonsterRewardTable {
    BattleRewardTable = {
        "Default" = BattleReward { XP = 7; CandyRange = <1, 1>; };
        "GoblinPack" = BattleReward { XP = 25; CandyRange = <5, 5>; RewardChance = 0; MaxBattlesWithoutReward = 2;
            InventoryRewardItems = [ <"Items/Potion.ItemR", 3>, <"Items/Elixir.ItemR", 1> ]; };
    };
})";

const char* const kEncounterTable = R"(MonsterEncounterTable {
    EncounterEntries = [
        MonsterEncounterEntry { Prototypes = [ "Goblin" ]; RewardAlias = "GoblinPack"; },
        MonsterEncounterEntry { Prototypes = [ "Goblin", "Goblin" ]; GroupAliases = [ "Pack" ]; RewardAlias = "Two"; },
        MonsterEncounterEntry { GroupAliases = [ "Pack" ]; RewardAlias = "Grouped"; },
        MonsterEncounterEntry { Prototypes = [ "Goblin" ]; ReqLevelRange = <5, 9>; }
    ];
})";

// Only for levels 5 to 9: a level-1 party meets no one.
const char* const kVeteransTable = R"(MonsterEncounterTable {
    EncounterEntries = [ MonsterEncounterEntry { Prototypes = [ "Goblin" ]; ReqLevelRange = <5, 9>; } ];
})";

const char* const kGroupAliases = R"(EncounterGroupAliasTable {
    GroupAliases = { "Pack" = [ EncounterGroupEntry { ProtoAliases = [ "Grunt", "Unknown", "Grunt" ]; } ];
                     "Empty" = [ ]; };
    ProtoAliases = { "Grunt" = [ ProtoAliasEntry { Prototype = "Goblin"; }, ProtoAliasEntry { Prototype = "Superhero";
                                 RequiredQA = "NeverDone"; } ]; };
})";

// The arena's placed objects: the tile's effect and post, or the level's global post.
std::string ArenaObjects(bool global)
{
    ObjectData objects;
    auto* post = new PrototypePlacement();
    post->entityName = Name::Intern(global ? "ArenaGlobalPost" : "ArenaTilePost");
    post->prototype = String("TestPlayer");
    post->header.placementId = global ? 2 : 1;
    objects.prototypes.Add(post);
    if (!global)
    {
        EffectPlacement effect;
        effect.header.placementId = 7;
        objects.effects.Add(effect);
    }
    Array<u8> bytes(MemoryTag::Level);
    objects.Write(bytes, false);
    return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
}

class EncounterRewardTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        BattleFixture::SetUp();
        LevelData::RegisterResourceType();
        ObjectDataRsMgr::RegisterResourceType();
        AudioEnvironment::RegisterResourceType();
        MountTables(
            m_data,
            {{"Gameplay/DefaultRewards.MRwd", kRewardTable},
             {"Gameplay/Goblins.EncTb", kEncounterTable},
             {"Gameplay/Veterans.EncTb", kVeteransTable},
             {"Worlds/Test/Arena.LevelData",
              "LevelData { Scale = <32, 100, 32>; OriginOffset = <-8, 4>; DefaultAudioEnvironment = "
              "\"Audio/Arena.AEnv\"; Tiles = { <0,0> = \"Worlds/Test/Arena_0_0.TileData\"; }; "
              "GlobalObjects = \"Worlds/Test/ArenaGlobal.ObjectData\"; }"},
             {"Worlds/Test/Arena_0_0.TileData",
              "TileData { Index = <0,0>; PlacedObjects = \"Worlds/Test/ArenaTile.ObjectData\"; }"},
             {"Audio/Arena.AEnv", "AudioEnvironment { }"},
             {"Gameplay/Encounters/MonsterGroupAliases.EncAs", kGroupAliases},
             {"Items/Potion.ItemR", "InventoryItemResource { ItemType = kIIT_BattleItem; ItemAlias = \"Potion\"; }"},
             {"Items/Elixir.ItemR", "InventoryItemResource { ItemType = kIIT_BattleItem; ItemAlias = \"Elixir\"; }"}},
            {{"Worlds/Test/ArenaTile.ObjectData", ArenaObjects(false)},
             {"Worlds/Test/ArenaGlobal.ObjectData", ArenaObjects(true)}});
        m_inventory = new CoInventory();
        m_player->AddComponent(m_inventory);
        GetGeneralRandomGenerator().Reinit(20261218);
    }
    void TearDown() override
    {
        BattleFixture::TearDown();
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
    }

    // A battle against a goblin with the reward alias, won at once.
    void WinBattle(const char* alias)
    {
        Battle::Start(Name::Intern(alias), RTTIPrototype::FindByName("Goblin"), nullptr, nullptr, false);
        ASSERT_GT(StepUntilState(Battle::kStateRunAction), 0);
        Run("game.WinBattle()");
        ASSERT_GT(StepUntilState(Battle::kStateVictory, 5), 0);
    }
    void FinishBattle() { ASSERT_GT(StepUntilState(-1, 60), 0); }

    const MonsterEncounterTable* EncounterTable()
    {
        RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::MonsterEncounterTable);
        const u32 row = RsHandle(RsHandleWord::FromName("Gameplay/Goblins.EncTb", type)).GetRow();
        return static_cast<const MonsterEncounterTable*>(
            Rs_InstanceMgr::Get()->Request(row, type, 1000, false, true, false));
    }

    TempFolder m_data;
    CoInventory* m_inventory = nullptr;
};

TEST_F(EncounterRewardTest, PityCounterGivesTheItemOnTheThirdWinAndSkipsItemsAtTheirLimit)
{
    {
        RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::MonsterRewardTable);
        const RsHandle handle(RsHandleWord::FromName(MonsterRewardTable::kDefaultPath, type));
        ASSERT_TRUE(handle.IsValid());
        const auto* table = static_cast<const MonsterRewardTable*>(
            Rs_InstanceMgr::Get()->Request(handle.GetRow(), type, 1000, false, true, false));
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->BattleRewardTable.Count(), 2u);
    }
    for (int i = 0; i < 3; ++i)
        m_inventory->AddItemByAlias(Name::Intern("Potion")); // held at its limit of 3
    const u32 expectedCounters[] = {1, 2, 0};
    for (int win = 0; win < 3; ++win)
    {
        SCOPED_TRACE(win);
        WinBattle("GoblinPack");
        EXPECT_EQ(Battle::Get().battlesWithoutReward, expectedCounters[win]);
        EXPECT_EQ(Battle::Get().candyReward, 5);
        EXPECT_EQ(Battle::Get().experienceReward, 25);
        EXPECT_EQ(Battle::Get().rewardItemNames.Count(), win == 2 ? 1u : 0u);
        if (win == 2 && Battle::Get().rewardItemNames.Count() == 1)
        {
            EXPECT_EQ(Battle::Get().rewardItemNames[0], Name::Intern("Elixir"));
        }
        FinishBattle();
        EXPECT_EQ(m_rules->GetCandy(), 5 * (win + 1));
    }
    EXPECT_EQ(m_inventory->GetItemCount(Name::Intern("Elixir")), 1);
    EXPECT_EQ(m_rules->GetExperience(), 75);

    // No record for the alias: "Default" pays, and the counter is not the table's business then.
    WinBattle("NoSuchAlias");
    EXPECT_EQ(Battle::Get().experienceReward, 7);
    EXPECT_EQ(Battle::Get().candyReward, 1);
    FinishBattle();
}

TEST_F(EncounterRewardTest, TheWinsWithoutAnItemCountOnAfterTheGameEnds)
{
    for (int i = 0; i < 3; ++i)
        m_inventory->AddItemByAlias(Name::Intern("Potion")); // held at its limit of 3
    for (int win = 0; win < 2; ++win)
    {
        WinBattle("GoblinPack");
        FinishBattle();
    }
    ASSERT_EQ(Battle::Get().battlesWithoutReward, 2u);
    m_rules->OnGameEnding(); // back to the front end; a saved game or another level follows
    EXPECT_EQ(Battle::Get().battlesWithoutReward, 2u);
    WinBattle("GoblinPack");
    EXPECT_EQ(Battle::Get().rewardItemNames.Count(), 1u) << "the third win without an item gives one";
    EXPECT_EQ(Battle::Get().battlesWithoutReward, 0u);
    FinishBattle();
}

TEST_F(EncounterRewardTest, PartyMemberInAKnownCostumeFightsWithItsAffinities)
{
    Costume knight;
    knight.CostumeAlias = Name::Intern("Costume_Knight");
    knight.trailingValues[0] = kBATTLEACTORTYPE_Magic;
    knight.trailingValues[1] = kBATTLEACTORTYPE_Tech;
    (void)m_inventory->AddCostume(knight);
    m_player->AddComponent(new CoOutfit());
    const auto wear = [&](const char* alias)
    {
        auto* change = new CostumeChangedMessage();
        change->NewCostume = Name::Intern(alias);
        Message::Deliver(change, *m_player);
    };
    struct Case
    {
        const char* costume;
        BattleActorType weak;
        BattleActorType strong;
    };
    const Case cases[] = {
        {"Costume_Knight", kBATTLEACTORTYPE_Magic, kBATTLEACTORTYPE_Tech},
        {"Costume_Unknown", kBATTLEACTORTYPE_NONE, kBATTLEACTORTYPE_NONE}, // not in the inventory
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.costume);
        wear(c.costume);
        WinBattle("GoblinPack");
        ASSERT_NE(Battle::GetActor(0), nullptr);
        EXPECT_EQ(Battle::GetActor(0)->GetWeakAgainst(), c.weak);
        EXPECT_EQ(Battle::GetActor(0)->GetStrongAgainst(), c.strong);
        FinishBattle();
    }
}

TEST_F(EncounterRewardTest, CombatFormFollowsTheOutfitTheWearerAndTheUpgrade)
{
    const char* const forms = R"(
Prototype HeroForm : BaseEntity { Add CoTransform {}; Add CoBattleActor { HitPoints = 10; }; };
Prototype HeroFormUp : HeroForm {};
Prototype HeroineForm : HeroForm {};
Prototype HeroineFormUp : HeroForm {};
)";
    ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(forms)), m_defined, forms, false, "forms.proto"));
    const auto form = [](const char* name) { return PrototypeRef(RTTIPrototype::FindByName(name)); };
    Costume knight;
    knight.CostumeAlias = Name::Intern("Costume_Knight");
    knight.CostumePieceForUpgrade = Name::Intern("KnightPiece");
    knight.CombatProto = form("HeroForm");
    knight.CombatProtoUpgraded = form("HeroFormUp");
    knight.FemaleCombatProto = form("HeroineForm");
    knight.FemaleCombatProtoUpgraded = form("HeroineFormUp");
    (void)m_inventory->AddCostume(knight);
    Costume plain; // no female and no upgraded form
    plain.CostumeAlias = Name::Intern("Costume_Plain");
    plain.CostumePieceForUpgrade = Name::Intern("KnightPiece");
    plain.CombatProto = form("HeroForm");
    (void)m_inventory->AddCostume(plain);

    struct FormCase
    {
        const char* costume; // null: no outfit
        bool female;
        bool upgraded;
        const char* prototype;
        const char* costumeName;
    };
    const FormCase cases[] = {
        {nullptr, false, false, "Superhero", "Costume_Superhero"},
        {"Costume_Knight", false, false, "HeroForm", "Costume_Knight"},
        {"Costume_Knight", true, false, "HeroineForm", "Costume_Knight"},
        {"Costume_Superhero", false, false, "Superhero", "Costume_Superhero"}, // a costume the inventory lacks
        {"Costume_Knight", false, true, "HeroFormUp", "Costume_Knight"},
        {"Costume_Knight", true, true, "HeroineFormUp", "Costume_Knight"},
        {"Costume_Plain", true, true, "HeroForm", "Costume_Plain"},
    };
    CoOutfit* outfit = nullptr;
    for (const FormCase& c : cases)
    {
        SCOPED_TRACE(c.prototype);
        if (c.costume != nullptr && outfit == nullptr)
        {
            outfit = new CoOutfit();
            m_player->AddComponent(outfit);
        }
        if (c.upgraded && m_inventory->GetItemCount(Name::Intern("KnightPiece")) == 0)
            m_inventory->AddItemByAlias(Name::Intern("KnightPiece"));
        if (outfit != nullptr)
        {
            outfit->IsFemale = c.female;
            auto* change = new CostumeChangedMessage();
            change->NewCostume = Name::Intern(c.costume);
            Message::Deliver(change, *m_player);
        }
        Name costume;
        EXPECT_EQ(Battle::GetCombatPrototype(0, costume), RTTIPrototype::FindByName(c.prototype));
        EXPECT_EQ(costume, Name::Intern(c.costumeName));
    }
}

// A party of the player and one companion: the player stands on "Party1" and the companion on
// "Party3", each in the form its own outfit's costume gives it, and the battle's health and meter
// functions reach the companion as member 1.
TEST_F(EncounterRewardTest, APartyOfTwoFightsOnTheOuterMarkersInItsCostumesForms)
{
    const char* const forms = R"(
Prototype HeroForm : BaseEntity { Add CoTransform {}; Add CoBattleActor { HitPoints = 10; }; };
Prototype HeroineForm : HeroForm {};
Prototype TestMate : BaseEntity { Add CoTransform {}; };
)";
    ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(forms)), m_defined, forms, false, "party.proto"));
    Costume knight;
    knight.CostumeAlias = Name::Intern("Costume_Knight");
    knight.CombatProto = PrototypeRef(RTTIPrototype::FindByName("HeroForm"));
    knight.FemaleCombatProto = PrototypeRef(RTTIPrototype::FindByName("HeroineForm"));
    (void)m_inventory->AddCostume(knight);
    Entity* mate = m_rules->AddCompanion(Name::Intern("TestMate"));
    ASSERT_NE(mate, nullptr);
    for (Entity* member : {m_player, mate})
    {
        auto* outfit = new CoOutfit();
        outfit->IsFemale = member == mate;
        member->AddComponent(outfit);
        auto* change = new CostumeChangedMessage();
        change->NewCostume = knight.CostumeAlias;
        Message::Deliver(change, *member);
    }
    SimWorld* arena = SimulationManager::Get()->GetWorld(3);
    for (int i = 1; i <= 3; ++i)
    {
        Entity* marker = Entity::Create(Name::Intern("BaseEntity"), arena, DomainManager::GetKnownDomain(kKD_Player));
        marker->AddComponent(new CoTransform());
        marker->SetName(Name::Intern(("Party" + std::to_string(i)).c_str()));
        marker->GetTransform()->SetWorldPositionRotation(vec3(10.0f * float(i), 0.0f, 0.0f), quat());
    }

    Battle::Start(Name(), RTTIPrototype::FindByName("Goblin"), nullptr, nullptr, false);
    ASSERT_GT(StepUntilState(Battle::kStateRunAction), 0);
    struct Member
    {
        s32 slot;
        Entity* source;
        const char* form;
        float x; // the marker's
    };
    const Member members[] = {{0, m_player, "HeroForm", 10.0f}, {1, mate, "HeroineForm", 30.0f}};
    for (const Member& m : members)
    {
        SCOPED_TRACE(m.form);
        CoBattleActor* actor = Battle::GetActor(m.slot);
        ASSERT_NE(actor, nullptr);
        EXPECT_EQ(actor->GetSourceEntity(), m.source);
        EXPECT_EQ(actor->GetOwner()->GetPrototypeName(), Name::Intern(m.form));
        EXPECT_EQ(actor->GetOwner()->GetTransform()->GetWorldPosition(), vec3(m.x, 0.0f, 0.0f));
    }
    EXPECT_EQ(Battle::GetActor(2), nullptr);
    EXPECT_NE(Battle::GetActor(3), nullptr);

    // Member i + 1: 0 the companion, a negative i the player, 1 no one.
    Run("battle.SetCompanionHealth(0, 25) battle.SetCompanionHealth(-1, 40) battle.SetCompanionHealth(1, 30)");
    EXPECT_EQ(m_rules->GetMemberHealth(0), 40.0f);
    EXPECT_EQ(m_rules->GetMemberHealth(1), 25.0f);
    EXPECT_EQ(m_rules->GetMemberHealth(2), 100.0f);
    Run("battle.IncrementSpecialSauce(2, 0.25) battle.SetSpecialSauceAmount(3, 0.5)");
    EXPECT_EQ(m_rules->GetSpecialMeter(0), 0.0f);
    EXPECT_EQ(m_rules->GetSpecialMeter(1), 0.25f);
    EXPECT_EQ(m_rules->GetSpecialMeter(2), 0.5f);
    Run("game.WinBattle()");
    ASSERT_GT(StepUntilState(Battle::kStateVictory, 5), 0);
    FinishBattle();
}

TEST_F(EncounterRewardTest, EquippedBattleItemGivesTheLeaderItsAttackAction)
{
    InventoryItem& potion = m_inventory->AddItemByAlias(Name::Intern("Potion"));
    potion.ActionUITextPair.action.Assign("attack_potion");
    potion.ActionUITextPair.label.Assign("Potion Toss");
    m_inventory->EquipBattleItem(Name::Intern("TestPlayer"), Name::Intern("Potion"));
    WinBattle("GoblinPack");
    ASSERT_NE(Battle::GetActor(0), nullptr);
    ASSERT_FALSE(Battle::GetActor(0)->GetActionUITextPairs().IsEmpty());
    EXPECT_STREQ(Battle::GetActor(0)->GetActionUITextPairs()[0].action.CStr(), "attack_potion");
    EXPECT_STREQ(Battle::GetActor(0)->GetActionUITextPairs()[0].label.CStr(), "Potion Toss");
    ASSERT_NE(Battle::GetActor(3), nullptr);
    EXPECT_TRUE(Battle::GetActor(3)->GetActionUITextPairs().IsEmpty()) << "enemies have no source";
    FinishBattle();
}

TEST_F(EncounterRewardTest, ArenaClumpAndMusicLastFromTheLoadToTheUnload)
{
    // The level's audio environment, as loaded, with its music.
    static AudioEnvironment s_arenaSound;
    s_arenaSound.AmbientMusic = RsRef<MusicSet>(RsHandle::FromRow(60));
    static u32 s_arenaSoundWord = 0;
    s_arenaSoundWord = RsHandleWord::FromName("Audio/Arena.AEnv", &Rs_BuiltinType(RsBuiltinType::AudioEnvironment));
    AudioEnvironment::SetLoader([](RsHandle handle, bool) -> const AudioEnvironment* {
        return handle.GetWord() == s_arenaSoundWord ? &s_arenaSound : nullptr;
    });
    EnvironmentManager::Create();
    AudioEnvironmentStack* sounds = EnvironmentManager::Get()->GetAudioEnvironmentStack();
    sounds->SetAmbientMusicEnabled(true);
    Run("game.SetBattleLevelName('Worlds/Test/Arena.LevelData')");
    ASSERT_STREQ(Battle::GetArenaLevelName().CStr(), "Worlds/Test/Arena.LevelData");

    SceneGraph graph;
    const u32 tileId[2] = {0, 0};
    SimWorld* arena = SimulationManager::Get()->GetWorld(3);
    ASSERT_NE(arena, nullptr);

    Battle::Start(Name(), RTTIPrototype::FindByName("Goblin"), nullptr, nullptr, false);
    Step();
    ASSERT_NE(Battle::GetArenaClump(), nullptr) << "the fade-in asks for the arena";
    EXPECT_STREQ(Battle::GetArenaClump()->GetName(), "BattleArena");
    ASSERT_GT(StepUntilState(Battle::kStateRunAction), 0);
    EXPECT_EQ(Music::GetCurrent(), RsHandle::FromRow(60).GetWord()) << "the arena's music plays";
    EXPECT_FALSE(sounds->IsAmbientMusicEnabled());
    // The tile (0, 0) is a terrain tile of world 3's scene at the level's corner; its effect, its
    // post and the global objects' post live in world 3, in the scope's domain.
    (void)graph.ApplySceneChanges(false);
    const TerrainTileEntry* tile = graph.FindTileEntry(tileId, 3);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->position, vec3(-8.0f, 0.0f, 4.0f));
    EXPECT_EQ(graph.FindTileEntry(tileId, 0), nullptr);
    EXPECT_NE(arena->GetNames().Find(Name::Intern("FX7_Cindermill")), nullptr);
    Entity* tilePost = arena->GetNames().Find(Name::Intern("ArenaTilePost"));
    Entity* globalPost = arena->GetNames().Find(Name::Intern("ArenaGlobalPost"));
    ASSERT_NE(tilePost, nullptr);
    ASSERT_NE(globalPost, nullptr);
    ASSERT_NE(tilePost->GetDomain(), nullptr);
    EXPECT_EQ(globalPost->GetDomain(), tilePost->GetDomain());
    EXPECT_STREQ(tilePost->GetDomain()->GetName().Text(), "Cindermill");
    EXPECT_EQ(s_world->GetNames().Find(Name::Intern("ArenaGlobalPost")), nullptr);

    Run("game.WinBattle()");
    FinishBattle();
    EXPECT_EQ(Battle::GetArenaClump(), nullptr);
    EXPECT_EQ(Music::GetCurrent(), 0u);
    EXPECT_TRUE(sounds->IsAmbientMusicEnabled());
    (void)graph.ApplySceneChanges(false);
    EXPECT_EQ(graph.FindTileEntry(tileId, 3), nullptr) << "the unload takes the tile out of the scene";
    arena->FlushPendingDestroys();
    EXPECT_EQ(arena->GetNames().Find(Name::Intern("ArenaGlobalPost")), nullptr);
    EXPECT_EQ(arena->GetNames().Find(Name::Intern("FX7_Cindermill")), nullptr);
    EnvironmentManager::Destroy();
    AudioEnvironment::SetLoader(nullptr);
}

TEST_F(EncounterRewardTest, CandyRollTakesTheWholeRangeAndAnInvertedRangeWithoutADraw)
{
    struct CandyCase
    {
        u32 lower;
        u32 upper;
        bool draws;
    };
    const CandyCase cases[] = {{5, 5, true}, {0, 0xFFFFFFFFu, true}, {2, 4, true}, {9, 3, false}};
    for (const CandyCase& c : cases)
    {
        SCOPED_TRACE(c.lower);
        RandomGenerator copy = GetGeneralRandomGenerator();
        const u32 r = copy.NextUInt32();
        const u32 index = GetGeneralRandomGenerator().GetIndex();
        const u32 paid = Battle::RollCandy(c.lower, c.upper);
        if (!c.draws)
        {
            EXPECT_EQ(paid, c.lower);
            EXPECT_EQ(GetGeneralRandomGenerator().GetIndex(), index);
            continue;
        }
        const u32 span = c.upper - c.lower + 1u;
        EXPECT_EQ(paid, span == 0 ? c.lower + r : c.lower + r % span);
        EXPECT_GE(paid, c.lower);
        EXPECT_LE(paid, c.upper);
    }
}

TEST_F(EncounterRewardTest, TablePicksByRemainderAndDirectPrototypesSkipTheGroupDraws)
{
    const MonsterEncounterTable* table = EncounterTable();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->EncounterEntries.Count(), 4u);
    // Level 1: the last entry (levels 5 to 9) is not eligible, so three positions remain.
    for (int pick = 0; pick < 6; ++pick)
    {
        SCOPED_TRACE(pick);
        RandomGenerator copy = GetGeneralRandomGenerator();
        const MonsterEncounterEntry* entry = table->PickEntry();
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry, &table->EncounterEntries[copy.NextUInt32() % 3]);
        EXPECT_EQ(GetGeneralRandomGenerator().GetIndex(), copy.GetIndex()) << "one draw per pick";
    }

    struct ResolveCase
    {
        u32 entry;
        u32 prototypes;
        u32 draws;
    };
    // Direct prototypes: no draw. The group: the alias, the group, one per known alias with an
    // available alternative (the unknown one is skipped, the unavailable alternative never drawn).
    const ResolveCase cases[] = {{0, 1, 0}, {1, 2, 0}, {2, 2, 4}};
    for (const ResolveCase& c : cases)
    {
        SCOPED_TRACE(c.entry);
        Array<PrototypeRef> out;
        const u32 before = GetGeneralRandomGenerator().GetIndex();
        ASSERT_TRUE(table->EncounterEntries[c.entry].ResolvePrototypes(out));
        EXPECT_EQ(out.Count(), c.prototypes);
        for (const PrototypeRef& prototype : out)
            EXPECT_EQ(prototype.Get(), RTTIPrototype::FindByName("Goblin"));
        EXPECT_EQ(GetGeneralRandomGenerator().GetIndex() - before, c.draws);
    }

    // An alias without groups fails before any draw, as an unknown one does.
    RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::EncounterGroupAliasTable);
    const u32 row = RsHandle(RsHandleWord::FromName(EncounterGroupAliasTable::kPath, type)).GetRow();
    const auto* aliases = static_cast<const EncounterGroupAliasTable*>(
        Rs_InstanceMgr::Get()->Request(row, type, 1000, false, true, false));
    ASSERT_NE(aliases, nullptr);
    Array<PrototypeRef> out;
    const u32 before = GetGeneralRandomGenerator().GetIndex();
    EXPECT_FALSE(aliases->ResolveGroupAlias(Name::Intern("Empty"), out));
    EXPECT_FALSE(aliases->ResolveGroupAlias(Name::Intern("Nobody"), out));
    EXPECT_EQ(GetGeneralRandomGenerator().GetIndex(), before);
}

class MonsterEncounterTest : public EncounterRewardTest
{
protected:
    void SetUp() override
    {
        EncounterRewardTest::SetUp();
        m_monsterEntity = Entity::Create(Name::Intern(""), m_manager->GetWorld(0), nullptr);
        m_monsterEntity->SetName(Name::Intern("Goblin01"));
        m_monsterEntity->AddComponent(new CoTransform());
        m_monster = new CoMonsterEncounter();
        m_monsterEntity->AddComponent(m_monster);
    }
    void PlacePlayer(const vec3& position) { m_player->GetTransform()->SetWorldTransform(position, quat()); }
    void Tick(float dt) { m_monster->GetStateMachine()->Update(dt); }
    const char* StateName() { return m_monster->GetStateMachine()->GetCurrentState()->GetType()->GetName().Text(); }

    Entity* m_monsterEntity = nullptr;
    CoMonsterEncounter* m_monster = nullptr;
};

TEST_F(MonsterEncounterTest, NoticesOnlyInsideDistanceHeightAndTheForwardHalfSpace)
{
    struct NoticeCase
    {
        vec3 player;
        bool pounces;
    };
    const NoticeCase cases[] = {
        {vec3(0.0f, 0.0f, 2.75f), false}, // exactly PounceDistance
        {vec3(0.0f, 3.0f, 1.0f), false},  // exactly 3.0 above
        {vec3(2.0f, 0.0f, 0.0f), false},  // exactly 90 degrees to the side
        {vec3(0.0f, 0.0f, -1.0f), false}, // behind
        {vec3(0.0f, 0.0f, 2.7f), true},   {vec3(0.0f, 2.99f, 1.0f), true}, {vec3(1.0f, 0.0f, 0.1f), true},
    };
    for (const NoticeCase& c : cases)
    {
        SCOPED_TRACE(c.player.z);
        SCOPED_TRACE(c.player.x);
        m_monster->GoIdle();
        m_monsterEntity->GetTransform()->SetWorldTransform(vec3(), quat());
        PlacePlayer(c.player);
        Tick(0.1f);
        EXPECT_EQ(m_monster->IsPouncing(), c.pounces);
        EXPECT_FALSE(Battle::IsActive());
    }
}

// A partner the player talks to: the interaction begins as soon as it is asked for.
class CoChatterProbe final : public CoInteraction
{
    QUILL_RTTI(CoChatterProbe)
public:
    void OnInteractionRequested() override { BeginInteraction(); }
};
QUILL_RTTI_DEFINE(CoChatterProbe, CoInteraction, MemoryTag::Entity, RTTICreate<CoChatterProbe>, nullptr, nullptr)

// The monsters of these tests meet a player with the game's controller and an outfit, as in the
// game: the local player's HUD is the one the test opens its costume chooser on.
class PassiveMonsterTest : public MonsterEncounterTest
{
protected:
    void SetUp() override
    {
        MonsterEncounterTest::SetUp();
        m_player->AddComponent(new CoOutfit());
        m_controller = new CoControllerQuillPlayer();
        m_player->AddComponent(m_controller);
        m_walker = new CoWaypointWalking();
        m_monsterEntity->AddComponent(m_walker);
        s_hud = new QuillHUD(m_player);
        QuillHUD::Hooks hooks;
        hooks.localPlayerHud = []() { return s_hud; };
        hooks.isGameRunning = []() { return true; };
        QuillHUD::SetHooks(&hooks);
        PlacePlayer(vec3(0.0f, 0.0f, 1.0f)); // in front of the monster, inside its reach
    }
    void TearDown() override
    {
        QuillHUD::SetHooks(nullptr);
        delete s_hud;
        s_hud = nullptr;
        MonsterEncounterTest::TearDown();
    }
    void Wear(const char* alias)
    {
        auto* change = new CostumeChangedMessage();
        change->NewCostume = Name::Intern(alias);
        Message::Deliver(change, *m_player);
    }

    static inline QuillHUD* s_hud = nullptr;
    CoControllerQuillPlayer* m_controller = nullptr;
    CoWaypointWalking* m_walker = nullptr;
};

// An interaction of the player makes the idle monster passive, so it neither pounces nor can be
// bashed; once the interaction ends it is idle and pounces on the player in front of it.
TEST_F(PassiveMonsterTest, AnInteractionKeepsTheMonsterPassiveUntilItEnds)
{
    Entity* talker = Entity::Create(Name::Intern(""), m_manager->GetWorld(0), nullptr);
    talker->AddComponent(new CoTransform());
    auto* chat = new CoChatterProbe();
    talker->AddComponent(chat);
    chat->SetInteractor(m_player);
    ASSERT_EQ(m_controller->GetStateMachine()->GetCurrentState()->GetType(),
              CoControllerQuillPlayer::Interacting::StaticType());
    EXPECT_STREQ(StateName(), "CoMonsterEncounter::Passive");
    EXPECT_FALSE(m_walker->IsStopped()); // passive, but it walks on
    Tick(0.1f);
    EXPECT_FALSE(m_monster->IsPouncing());

    chat->EndInteraction();
    ASSERT_FALSE(m_controller->HasInteractor());
    EXPECT_STREQ(StateName(), "CoMonsterEncounter::Idle");
    Tick(0.1f);
    EXPECT_TRUE(m_monster->IsPouncing());
}

// While the costume chooser is open the monsters stand still and leave the player be; closing it
// lets them walk and notice again. A monster in its truce keeps the truce's time.
TEST_F(PassiveMonsterTest, TheCostumeChooserStopsTheMonstersUntilItCloses)
{
    s_hud->showCostumeChooser = 1;
    m_controller->Tick(kStep);
    EXPECT_STREQ(StateName(), "CoMonsterEncounter::PassiveNoMove");
    EXPECT_TRUE(m_walker->IsStopped());
    Tick(0.1f);
    EXPECT_FALSE(m_monster->IsPouncing());
    m_controller->Tick(kStep); // still open: nothing changes
    EXPECT_STREQ(StateName(), "CoMonsterEncounter::PassiveNoMove");

    s_hud->showCostumeChooser = 0;
    m_controller->Tick(kStep);
    EXPECT_STREQ(StateName(), "CoMonsterEncounter::Idle");
    EXPECT_FALSE(m_walker->IsStopped());
    Tick(0.1f);
    EXPECT_TRUE(m_monster->IsPouncing());
}

// The monster notices the player by the costume the player's outfit wears: never the robot, and
// the ghost only while its power is off.
TEST_F(PassiveMonsterTest, TheOutfitsCostumeDecidesWhetherThePlayerIsNoticed)
{
    struct CostumeCase
    {
        const char* costume;
        bool power;
        bool pounces;
    };
    const CostumeCase cases[] = {
        {"Costume_Knight", false, true},     {"Costume_FlossRobot", false, false},
        {"Costume_Ghost", false, true},      {"Costume_Ghost", true, false},
        {"Costume_Knight", true, true},
    };
    for (const CostumeCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.costume << (c.power ? " with its power" : ""));
        Wear(c.costume);
        if (c.power)
            m_controller->ActivateCostumePower(Name::Intern(c.costume), 0.0f);
        m_monster->GoIdle();
        Tick(0.1f);
        EXPECT_EQ(m_monster->IsPouncing(), c.pounces);
        // The robot cannot bash the monster either.
        m_monster->GoIdle();
        EXPECT_EQ(m_monster->CanInteract(m_player, 1.0f, true), std::strcmp(c.costume, "Costume_FlossRobot") != 0);
        m_controller->EndCostumePower();
    }
    // A player without an outfit is never noticed.
    m_player->DestroyComponent(CoOutfit::Find(m_player));
    Component::FlushPendingDestroys();
    m_monster->GoIdle();
    Tick(0.1f);
    EXPECT_FALSE(m_monster->IsPouncing());
}

TEST_F(MonsterEncounterTest, BashFromBehindGivesTheFreeHitAndTheBattleStartsAfterTheDelay)
{
    RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::MonsterEncounterTable);
    m_monster->SetEncounterTable(
        RsRef<MonsterEncounterTable>(RsHandle(RsHandleWord::FromName("Gameplay/Goblins.EncTb", type))));
    PlacePlayer(vec3(0.0f, 0.0f, -1.0f));
    Tick(0.1f);
    EXPECT_FALSE(m_monster->IsPouncing());
    m_monster->SetInteractor(m_player); // the pail bash
    EXPECT_STREQ(StateName(), "CoMonsterEncounter::Attacked");
    EXPECT_EQ(m_rules->GetMonsterBashCount(), 1);
    for (int i = 0; i < 3; ++i)
        Tick(0.5f); // the timer reaches 0.0, not below it
    EXPECT_FALSE(Battle::IsActive());
    Tick(0.5f);
    ASSERT_TRUE(Battle::IsActive());
    EXPECT_TRUE(Battle::Get().freeHit);
    EXPECT_NE(Battle::Get().rewardAlias, Name());
    EXPECT_FALSE(s_world->IsSimulating());
}

TEST_F(MonsterEncounterTest, PounceTurnsTowardThePlayerOverAFifthOfASecond)
{
    PlacePlayer(vec3(1.0f, 0.0f, 0.2f));
    Tick(0.1f);
    ASSERT_TRUE(m_monster->IsPouncing());
    const auto forward = [this]
    { return quat::Rotate(m_monsterEntity->GetTransform()->GetWorldRotation(), vec3(0.0f, 0.0f, 1.0f)); };
    EXPECT_LT(forward().x, 0.9f) << "no snap";
    for (int i = 0; i < 8; ++i)
        Tick(0.05f);
    const vec3 way = vec3::GetNormalized(vec3(1.0f, 0.0f, 0.2f));
    EXPECT_NEAR(forward().x, way.x, 1e-4f);
    EXPECT_NEAR(forward().z, way.z, 1e-4f);
}

TEST_F(MonsterEncounterTest, WinDestroysTheMonsterAndALossGivesATruce)
{
    PlacePlayer(vec3(0.0f, 0.0f, 1.0f));
    Tick(0.1f);
    ASSERT_TRUE(m_monster->IsPouncing());
    Tick(1.6f);
    ASSERT_TRUE(Battle::IsActive());
    EXPECT_FALSE(Battle::Get().freeHit);

    // A loss: a three-second truce, then idle again.
    BattleResultMessage* lost = new BattleResultMessage(false, 0);
    Message::Deliver(lost, *m_player);
    EXPECT_STREQ(StateName(), "CoMonsterEncounter::Truce");
    EXPECT_FLOAT_EQ(m_monster->GetTruceTime(), 3.0f);
    Tick(2.0f);
    EXPECT_TRUE(m_monster->IsPassive());
    Tick(1.0f);
    EXPECT_STREQ(StateName(), "CoMonsterEncounter::Idle");

    Battle::Reset();
    Tick(0.1f); // notices again
    ASSERT_TRUE(m_monster->IsPouncing());
    Tick(1.6f);
    BattleResultMessage* won = new BattleResultMessage(true, 10);
    Message::Deliver(won, *m_player);
    EXPECT_TRUE(m_monsterEntity->IsDestroyPending());
}

TEST_F(MonsterEncounterTest, WonBattleTellsTheSpawnerOrRecordsThePlacement)
{
    Entity* gate = Entity::Create(Name::Intern(""), m_manager->GetWorld(0), nullptr);
    gate->SetName(Name::Intern("Gate"));
    gate->AddComponent(new CoTransform());
    auto* spawner = new CoMonsterSpawner();
    gate->AddComponent(spawner);
    m_monsterEntity->SetLevelObjectId(5);
    for (const bool spawned : {false, true})
    {
        SCOPED_TRACE(spawned);
        m_monster->SetSpawner(spawned ? gate : nullptr);
        m_monster->GoIdle();
        PlacePlayer(vec3(0.0f, 0.0f, 1.0f));
        Tick(0.1f);
        ASSERT_TRUE(m_monster->IsPouncing());
        Tick(1.6f);
        ASSERT_TRUE(Battle::IsActive());
        Message::Deliver(new BattleResultMessage(true, 10), *m_player);
        EXPECT_TRUE(m_monsterEntity->IsDestroyPending());
        EXPECT_EQ(spawner->GetCooldownRemaining(), spawned ? 15.0f : 0.0f);
        EXPECT_EQ(m_rules->GetDestroyedPlacements().Count(), 1u) << "only the placed monster's";
        Battle::Reset();
    }
}

TEST_F(MonsterEncounterTest, TableGivingNoBattleEndsTheInteractionWithATruce)
{
    RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::MonsterEncounterTable);
    m_monster->SetEncounterTable(
        RsRef<MonsterEncounterTable>(RsHandle(RsHandleWord::FromName("Gameplay/Veterans.EncTb", type))));
    PlacePlayer(vec3(0.0f, 0.0f, 1.0f));
    Tick(0.1f);
    ASSERT_TRUE(m_monster->IsPouncing());
    ASSERT_TRUE(m_monster->IsInteracting());
    Tick(1.6f);
    EXPECT_FALSE(Battle::IsActive());
    EXPECT_STREQ(StateName(), "CoMonsterEncounter::Truce");
    EXPECT_FALSE(m_monster->IsInteracting()) << "the player is let go";
    Tick(3.1f);
    EXPECT_STREQ(StateName(), "CoMonsterEncounter::Idle");
}

TEST_F(MonsterEncounterTest, PounceAnimationFollowsTheTurnAndABashFlinchesTheDeviceATenthLater)
{
    const char* const pouncer = "Prototype Pouncer : BaseEntity { Add CoTransform {}; "
                                "Add CoMonsterEncounter { PounceAnim = \"Anims/Pounce\"; }; };";
    // Read with the fixture's naming, which knows every "Anims/" name (the mounted tables hold none).
    const RsHandle::Hooks mounted = RsHandle::GetHooks();
    RsHandle::Hooks naming;
    naming.lookup = &LookupTestResource;
    naming.getName = &TestResourceName;
    RsHandle::SetHooks(naming);
    const bool parsed =
        RTTIPrototype::ParseText(u32(std::strlen(pouncer)), m_defined, pouncer, false, "pouncer.proto");
    Entity* entity = parsed ? Prototype::CreateEntity(s_world, RTTIPrototype::FindByName("Pouncer"),
                                                      m_player->GetDomain(), true, vec3(10.0f, 0.0f, 0.0f), quat(), 1.0f)
                            : nullptr;
    RsHandle::SetHooks(mounted);
    ASSERT_NE(entity, nullptr);
    FakeSkeletons body;
    IActionBody* saved = &ActionBodyHooks::Get();
    ActionBodyHooks::Set(&body);
    static std::vector<std::vector<float>> s_rumbles;
    s_rumbles.clear();
    RumbleData::SetPlayFunction([](Entity*, float low, float high, float duration, float priority) {
        s_rumbles.push_back({duration, low, high, priority});
        return true;
    });

    body.skeletal.insert(entity);
    auto* monster = entity->GetComponent<CoMonsterEncounter>();
    EXPECT_EQ(monster->GetHUDAnimationName(), Name::Intern("PailBash"));
    EXPECT_FALSE(monster->ShouldKickOutDuringCutscene());
    EXPECT_TRUE(monster->GetCameraFraming());
    PlacePlayer(vec3(10.0f, 0.0f, 1.0f));
    monster->GetStateMachine()->Update(0.1f);
    ASSERT_TRUE(monster->IsPouncing());
    EXPECT_TRUE(body.plays.empty()) << "the turn comes first";
    for (int i = 0; i < 6; ++i)
        monster->GetStateMachine()->Update(0.06f);
    ASSERT_EQ(body.plays.size(), 1u);
    EXPECT_EQ(body.plays[0].layer, CoMonsterEncounter::kMonsterAnimLayer);
    EXPECT_TRUE(s_rumbles.empty()) << "a pounce does not rumble";

    // The bash from behind: the rumble comes with the flinch, a tenth of a second later, once.
    m_monster->SetInteractor(m_player);
    ASSERT_STREQ(StateName(), "CoMonsterEncounter::Attacked");
    Tick(0.05f);
    EXPECT_TRUE(s_rumbles.empty());
    Tick(0.06f);
    Tick(0.2f);
    ASSERT_EQ(s_rumbles.size(), 1u);
    EXPECT_EQ(s_rumbles[0], (std::vector<float>{0.2f, 0.8f, 0.2f, 0.5f}));
    RumbleData::SetPlayFunction(nullptr);
    entity->Destroy(); // its pounce animation lets go of the recording body's node
    Component::FlushPendingDestroys();
    s_world->FlushPendingDestroys();
    ActionBodyHooks::Set(saved);
}
// The bash swings the player's pail (the stance's attack on the controller's state, layer 21) and,
// a tenth of a second later, flinches the monster with its stance's forward flinch on layer 7.
TEST_F(MonsterEncounterTest, BashSwingsThePlayersPailAndTheMonsterFlinchesForward)
{
    StanceRig rig;
    const AnimRef swing(RsHandle::FromRow(5));
    const AnimRef flinch(RsHandle::FromRow(6));
    Stance playerStance;
    playerStance.SetAttackAnim(swing);
    Stance monsterStance;
    monsterStance.FlinchAnims[kDIRECTION_Backward] = AnimRef(RsHandle::FromRow(7));
    monsterStance.FlinchAnims[kDIRECTION_Forward] = flinch;
    rig.GiveLegs(m_player, playerStance);
    auto* controller = new CoControllerQuillPlayer();
    m_player->AddComponent(controller);
    rig.GiveLegs(m_monsterEntity, monsterStance);
    FakeSkeletons body;
    body.skeletal = {m_player, m_monsterEntity};
    IActionBody* saved = &ActionBodyHooks::Get();
    ActionBodyHooks::Set(&body);

    PlacePlayer(vec3(0.0f, 0.0f, -1.0f));
    Tick(0.1f);
    m_monster->SetInteractor(m_player);
    ASSERT_STREQ(StateName(), "CoMonsterEncounter::Attacked");
    controller->GetStateMachine()->Update(kStep);
    ASSERT_EQ(body.plays.size(), 1u);
    EXPECT_EQ(body.plays[0].animation, swing);
    EXPECT_EQ(body.plays[0].layer, CoMonsterEncounter::kPlayerSwingLayer);
    Tick(0.05f);
    EXPECT_EQ(body.plays.size(), 1u) << "the flinch waits";
    Tick(0.06f);
    Tick(kStep);
    ASSERT_EQ(body.plays.size(), 2u);
    EXPECT_EQ(body.plays[1].animation, flinch);
    EXPECT_EQ(body.plays[1].layer, CoMonsterEncounter::kMonsterAnimLayer);

    // The animations let go of the recording body's nodes before the usual body returns.
    m_monsterEntity->Destroy();
    m_monsterEntity = nullptr;
    (void)m_player->RemoveComponentOfClass(CoControllerQuillPlayer::StaticType());
    StanceRig::TakeLegs(m_player);
    Component::FlushPendingDestroys();
    s_world->FlushPendingDestroys();
    ActionBodyHooks::Set(saved);
}
} // namespace
