/*
 * Checks the voice system's view of the game by changing rules, managers and components directly
 * and asking the registered IVoiceGame service what it sees. The first fixture makes a session
 * with real rules current and then registers the service; the second registers it with no session
 * and adds parsed prototypes. The service, the current session and the cutscene flag are global,
 * so the teardowns undo what each fixture or its tests set before the base class deletes the
 * world.
 */
#include "game/characters/CharacterVoiceGame.h"

#include "cutscene/CutsceneHelpers.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/characters/CoWaypointWalking.h"
#include "game/rules/EnvironmentManager.h"
#include "game/rules/QuillRules.h"
#include "net/game/GameSession.h"
#include "tests/game/characters/CharacterTestFixture.h"
#include "world/DomainManager.h"

namespace
{
// Makes the session's rules object a QuillRules, so that GetCurrentQuill finds one in SetUp.
class VoiceGameSession final : public GameSession
{
public:
    RTTIObject* CreateRules() override { return new QuillRules(); }
};

// The registered game over a session with the game's rules and the fixture's world.
class CharacterVoiceGameTest : public CharacterFixture
{
protected:
    // The rules types are registered before the session creates its rules, and the session is made
    // current before the rules are looked up through it.
    void SetUp() override
    {
        CharacterFixture::SetUp();
        QuillRules::RegisterTypes();
        m_session.CreateRulesObject();
        GameSession::SetCurrent(&m_session);
        m_rules = QuillRules::GetCurrentQuill();
        ASSERT_NE(m_rules, nullptr);
        CharacterVoiceGame::Register();
    }
    // The service goes first, so nothing asks it about rules that are being removed. The session
    // stops being current before its rules are destroyed, which keeps the global from leading to a
    // dead object.
    void TearDown() override
    {
        CharacterVoiceGame::Unregister();
        CutsceneHelpers::SetCutscenePlaying(false);
        GameSession::SetCurrent(nullptr);
        m_session.DestroyRules();
        (void)DomainManager::FlushDeletedDomains();
        CharacterFixture::TearDown();
    }

    VoiceGameSession m_session;
    // Borrowed from the session; not valid after DestroyRules.
    QuillRules* m_rules = nullptr;
};
} // namespace

TEST_F(CharacterVoiceGameTest, PlayersAndFlagsComeFromTheRulesAndTheManagers)
{
    IVoiceGame& game = VoiceGame::Get();
    EXPECT_EQ(game.GetLocalPlayer(), nullptr);
    Entity* player = Place("Player", vec3(0.0f, 0.0f, 0.0f));
    // Slot 0 serves both questions: the local player and the first player are the same entity
    // here.
    m_rules->SetPlayerEntity(0, player);
    EXPECT_EQ(game.GetLocalPlayer(), player);
    EXPECT_EQ(game.GetFirstPlayer(), player);

    EXPECT_FALSE(game.IsCutscenePlaying());
    CutsceneHelpers::SetCutscenePlaying(true);
    EXPECT_TRUE(game.IsCutscenePlaying());

    EXPECT_FALSE(game.IsInBattle()); // no environment manager yet
    // The manager is a global that may already exist in this process. The test destroys it only if
    // it created it, so another user's instance survives.
    const bool made = EnvironmentManager::Get() == nullptr;
    EnvironmentManager* environment = made ? EnvironmentManager::Create() : EnvironmentManager::Get();
    environment->SetInBattle(true);
    EXPECT_TRUE(game.IsInBattle());
    environment->SetInBattle(false);
    EXPECT_FALSE(game.IsInBattle());
    if (made)
        EnvironmentManager::Destroy();
    // No application: the setting's default.
    EXPECT_TRUE(game.IsPlayerMirrow());
    EXPECT_FALSE(game.HasTalkBubbleDisplay());
    EXPECT_FALSE(game.WatchTriggerVolume(player, nullptr));
}

TEST_F(CharacterVoiceGameTest, AccomplishmentsAndMissionsAreTheRules)
{
    IVoiceGame& game = VoiceGame::Get();
    const Name met = Name::Intern("MetTheBaker");
    game.AddQuestAccomplishment(met);
    game.AddQuestAccomplishment(met);
    EXPECT_TRUE(m_rules->HasQuestAccomplishment(met));
    // The name was added twice and is held once, so a single removal is enough for the next check
    // to give false.
    EXPECT_EQ(m_rules->GetQuestAccomplishments().Count(), 1u);
    game.RemoveQuestAccomplishment(met);
    EXPECT_FALSE(game.HasQuestAccomplishment(met));
    game.RemoveQuestAccomplishment(met); // absent: nothing happens

    const Name quest = Name::Intern("BakerQuest");
    EXPECT_FALSE(game.HasCompletedMission(quest));
    m_rules->SetMissionComplete(quest, true);
    EXPECT_TRUE(game.HasCompletedMission(quest));
    // No root mission: nothing runs and nothing starts.
    const Name path = Name::Intern("BakerQuest/BakerQuest");
    // A start without a root mission is dropped and not queued: the same path has to be started
    // again after the root is created.
    game.StartMission(path, "Title", "Description", nullptr);
    EXPECT_FALSE(game.IsMissionRunning(path));
    // Under the root, the quest runs as a child mission with the contact's title.
    m_rules->CreateRootMission(Name::Intern("GameMission"));
    Entity* contact = Place("Baker", vec3());
    game.StartMission(path, "QUEST_TITLE", "QUEST_TEXT", contact);
    EXPECT_TRUE(game.IsMissionRunning(path));
    EXPECT_FALSE(game.IsMissionRunning(Name::Intern("MillerQuest/MillerQuest")));
}

// Three things must hold together: the player is registered with the rules, wears the wizard
// costume, and has the power active. The steps take away one at a time.
TEST_F(CharacterVoiceGameTest, WizardPowerIsTheFirstPlayersPowerInTheWizardCostume)
{
    IVoiceGame& game = VoiceGame::Get();
    const Name wizard = Name::Intern("Costume_Wizard");
    const Name clown = Name::Intern("Costume_Clown");
    Entity* player = Place("Player", vec3());
    auto* controller = new CoControllerQuillPlayer();
    player->AddComponent(controller);
    auto* inventory = new CoInventory();
    player->AddComponent(inventory);
    // Both costumes are put in the inventory first, since the test switches between them and
    // asserts that each equip succeeds.
    for (const Name& alias : {wizard, clown})
    {
        Costume costume;
        costume.CostumeAlias = alias;
        inventory->AddCostume(costume);
    }
    ASSERT_TRUE(inventory->EquipCostume(wizard, true));
    controller->ActivateCostumePower(wizard, 0.0f);
    EXPECT_FALSE(game.IsWizardPowerActive()); // not yet a player of the rules
    m_rules->SetPlayerEntity(0, player);
    EXPECT_TRUE(game.IsWizardPowerActive());
    // Changing clothes alone is enough to turn the answer false; EndCostumePower has not been
    // called yet.
    ASSERT_TRUE(inventory->EquipCostume(clown, true));
    EXPECT_FALSE(game.IsWizardPowerActive());
    ASSERT_TRUE(inventory->EquipCostume(wizard, true));
    // The wizard costume is back on, so the false answer that follows comes from ending the power
    // and not from what the player wears.
    controller->EndCostumePower();
    EXPECT_FALSE(game.IsWizardPowerActive());
}

TEST_F(CharacterVoiceGameTest, EntityOfPrototypeIsLookedUpInTheMainWorldOnly)
{
    IVoiceGame& game = VoiceGame::Get();
    const Name baker = Name::Intern("Baker");
    Entity* other = Place("Other", vec3());
    other->SetPrototypeName(Name::Intern("Miller"));
    // An entity of another prototype exists at this point, so the null shows that the name is
    // compared.
    EXPECT_EQ(game.FindEntityOfPrototype(baker), nullptr);

    // A second world with an entity of the wanted prototype. The lookup must still return null
    // until one is placed in the fixture's world.
    SimWorld battleWorld(3, nullptr);
    battleWorld.Initialize();
    Entity* elsewhere = Entity::Create(Name::Intern(""), &battleWorld, nullptr);
    elsewhere->SetPrototypeName(baker);
    EXPECT_EQ(game.FindEntityOfPrototype(baker), nullptr);

    Entity* here = Place("Here", vec3());
    here->SetPrototypeName(baker);
    EXPECT_EQ(game.FindEntityOfPrototype(baker), here);
    EXPECT_EQ(game.FindEntityOfPrototype(Name()), nullptr);
    // The entity is destroyed and the pending destroys are flushed while its world, a local
    // object, is still alive.
    elsewhere->Destroy();
    battleWorld.FlushPendingDestroys();
}

TEST_F(CharacterVoiceGameTest, CostumesAndWaypointWalksOfTheEntity)
{
    IVoiceGame& game = VoiceGame::Get();
    Array<Name> aliases;
    aliases.Add(Name::Intern("Costume_Clown"));
    Entity* plain = Place("Plain", vec3());
    EXPECT_TRUE(game.WearsOneOfCostumes(plain, aliases)); // no inventory passes

    Entity* dressed = Place("Dressed", vec3());
    auto* inventory = new CoInventory();
    dressed->AddComponent(inventory);
    // An inventory with nothing equipped fails the check, unlike an entity with no inventory at
    // all.
    EXPECT_FALSE(game.WearsOneOfCostumes(dressed, aliases));
    Costume clown;
    clown.CostumeAlias = aliases[0];
    inventory->AddCostume(clown);
    // Owning the costume is not enough; it has to be worn for the next check to pass.
    ASSERT_TRUE(inventory->EquipCostume(aliases[0], true));
    EXPECT_TRUE(game.WearsOneOfCostumes(dressed, aliases));
    EXPECT_FALSE(game.IsWizardPowerActive()); // no first player

    auto* walker = new CoWaypointWalking();
    dressed->AddComponent(walker);
    game.SetWaypointWalkingStopped(dressed, true);
    EXPECT_TRUE(walker->IsStopped());
    game.SetWaypointWalkingStopped(dressed, false);
    EXPECT_FALSE(walker->IsStopped());
    game.SetWaypointWalkingStopped(plain, true); // no walk: nothing happens
    EXPECT_FALSE(game.IsPailBashInteraction(plain));
}

// Without rules the main world is world 0; a prototype's derived prototypes count as made from it.
class CharacterVoicePrototypeTest : public PrototypeFixture
{
protected:
    void SetUp() override
    {
        PrototypeFixture::SetUp();
        CharacterVoiceGame::Register();
    }
    void TearDown() override
    {
        CharacterVoiceGame::Unregister();
        PrototypeFixture::TearDown();
    }
};

TEST_F(CharacterVoicePrototypeTest, EntityOfADerivedPrototypeIsFound)
{
    // Baker derives from Villager, while Miller derives directly from BaseEntity. One Baker entity
    // can therefore show that the lookup follows the parent chain and does not match an unrelated
    // prototype.
    ASSERT_TRUE(Define("Prototype Villager : BaseEntity { Add CoTransform; }\n"
                       "Prototype Baker : Villager { }\n"
                       "Prototype Miller : BaseEntity { Add CoTransform; }\n",
                       "Village.proto"));
    Entity* baker = Prototype::CreateEntity(nullptr, RTTIPrototype::FindByName("Baker"), TestDomain(), true, vec3(),
                                            quat(), 1.0f);
    ASSERT_NE(baker, nullptr);
    IVoiceGame& game = VoiceGame::Get();
    EXPECT_EQ(game.FindEntityOfPrototype(Name::Intern("Baker")), baker);
    EXPECT_EQ(game.FindEntityOfPrototype(Name::Intern("Villager")), baker);
    // Miller is defined but has no entity, so knowing the prototype is not enough for a match.
    EXPECT_EQ(game.FindEntityOfPrototype(Name::Intern("Miller")), nullptr);
}
