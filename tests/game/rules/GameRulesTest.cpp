/*
 * Tests the game's rules and the services around them: level paths, missions and their scripts,
 * checkpoints, statistics, the environment's layers, state switches and tutorial cards. A
 * checkpoint is written as one text of consecutive blocks and read back block by block from the
 * same stream, so the order of the reading calls matters. Many parts are process-wide (map
 * registry, statistics, script state, hooks, environment); a test sets them up, and it or its
 * fixture puts them back. Rules objects register themselves with such services while they live, so
 * the tests also check what remains after their end.
 */
#include "app/AppGameLayer.h"
#include "app/SaveHeader.h"
#include "core/Log.h"
#include "game/hud/TutorialCard.h"
#include "game/missions/Mission.h"
#include "game/missions/MissionData.h"
#include "game/profile/ProfileSaves.h"
#include "game/profile/SaveGameImpl.h"
#include "game/rules/CoTeam.h"
#include "game/rules/EnvironmentManager.h"
#include "sim/Entity.h"
#include "sim/State.h"
#include "sim/StateMachine.h"
#include "world/environment/ClimateRuntime.h"
#include "net/game/StatList.h"
#include "net/game/MapRegistry.h"
#include "game/rules/QuillRules.h"
#include "net/lockstep/SetupData.h"
#include "reflection/RTTIType.h"
#include "input/Input.h"
#include "ui/FlashManager.h"
#include "ui/flash/FlashTranslator.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "ui/UiResources.h"
#include "world/DomainManager.h"

#include <cstring>

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <vector>

// Two states of a component's machine that note their entries and exits.
std::vector<std::string> g_stateCalls;
// GotoState finds a state by its type's name, so the class name is what the tests pass; the shared
// list shows the order of exits and entries across both states.
class RulesIdleState final : public LW::State
{
    QUILL_RTTI(RulesIdleState)
public:
    void OnEnter() override { g_stateCalls.push_back("idle in"); }
    void OnExit() override { g_stateCalls.push_back("idle out"); }
};
QUILL_RTTI_DEFINE(RulesIdleState, LW::State, MemoryTag::Entity, RTTICreate<RulesIdleState>, nullptr, nullptr)
class RulesRunState final : public LW::State
{
    QUILL_RTTI(RulesRunState)
public:
    void OnEnter() override { g_stateCalls.push_back("run in"); }
    void OnExit() override { g_stateCalls.push_back("run out"); }
};
QUILL_RTTI_DEFINE(RulesRunState, LW::State, MemoryTag::Entity, RTTICreate<RulesRunState>, nullptr, nullptr)

namespace
{
// The existence check is passed as a plain function, so each path case sets its answer here.
bool g_levelFileExists = false;
bool LevelFileExistsForTest(const char*)
{
    return g_levelFileExists;
}

// The path given, whether the rewritten file is said to exist, and the path expected.
struct PathCase
{
    const char* path;
    bool exists;
    const char* expected;
};

// Each ".dae" becomes ".LevelData", matched by case. If the file is not found with its "Scenes/"
// folders, all of them are dropped: "Scenes/A/Scenes/b.dae" becomes "A/b.LevelData". A path
// without ".dae" comes back untouched, even its backslashes.
const PathCase kPathCases[] = {
    {"Levels\\Scenes\\Demo.dae", true, "Levels/Scenes/Demo.LevelData"},
    {"Levels\\Scenes\\Demo.dae", false, "Levels/Demo.LevelData"},
    {"Scenes/A/Scenes/b.dae", false, "A/b.LevelData"},
    {"x.dae.dae", true, "x.LevelData.LevelData"},
    {"Demo.DAE", false, "Demo.DAE"},
    {"dae", false, "dae"},
    {"Levels\\Demo.LevelData", false, "Levels\\Demo.LevelData"},
    {"", false, ""},
};

// A path longer than the fixed buffer the rewrite once used grows without being cut.
// The game's rules decide which mouse clicks are the world's: while they live, the input asks
// them, and a click with no Flash layer and so no click areas is the world's.
TEST(GameRulesTest, TheRulesClaimClicksOnTheInterfaceForTheirLifetime)
{
    // A claim left behind by another rules object would make the checks below meaningless.
    ASSERT_EQ(Input::Get().GetPointerClaim(), nullptr);
    {
        QuillRules rules;
        const Input::PointerClaim claim = Input::Get().GetPointerClaim();
        ASSERT_NE(claim, nullptr);
        EXPECT_FALSE(claim(10.0f, 10.0f));
    }
    // The rules' end withdraws the claim, so the input is not left calling into a dead object.
    EXPECT_EQ(Input::Get().GetPointerClaim(), nullptr);
}

// While the game's rules live, "/XP/" in the interface's texts is the player's experience points;
// other tags are the markup's own, and after the rules the tag is no longer filled in.
TEST(GameRulesTest, TheRulesFillInTheExperienceTagOfTheInterfacesTexts)
{
    // The Flash manager must exist before the rules, because they hang their text parser on it.
    FlashManager::Create(nullptr);
    auto expand = [](const char* text)
    {
        String out;
        FlashTranslator::ExpandMarkup(text, out);
        return std::string(out.CStr());
    };
    {
        QuillRules rules;
        rules.SetExperience(950);
        EXPECT_EQ(expand("You have /XP/ points/return/"), "You have 950 points\n");
        // The tag must match exactly: other case or extra letters make unknown tags, which expand
        // to nothing, so only the blank between them is left.
        EXPECT_EQ(expand("/xp/ /XPX/"), " ");
        rules.SetExperience(-3);
        EXPECT_EQ(expand("/XP/"), "-3");
    }
    // The rules took their parser away with them, while the manager lives on.
    EXPECT_EQ(FlashManager::Get()->GetSpecialTextParser(), nullptr);
    EXPECT_EQ(expand("/XP/"), "");
    FlashManager::Destroy();
}

TEST(GameRulesTest, LevelPathRewrite)
{
    for (const PathCase& c : kPathCases)
    {
        SCOPED_TRACE(c.path);
        g_levelFileExists = c.exists;
        EXPECT_STREQ(GameRules::RewriteLevelPath(c.path, &LevelFileExistsForTest).CStr(), c.expected);
    }
    std::string longPath;
    for (int i = 0; i < 60; ++i)
        longPath += "a.dae/";
    longPath += "x.dae";
    const String rewritten = GameRules::RewriteLevelPath(longPath.c_str(), &LevelFileExistsForTest);
    // The path has 60 + 1 endings, and ".dae" to ".LevelData" adds 6 characters to each: 365
    // becomes 365 + 366 = 731.
    EXPECT_EQ(rewritten.Length(), longPath.size() + 61 * 6);
}

// Rules with a map registry and empty statistics around them. The rules are a member, so they are
// built before SetUp runs.
class RulesFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QuillRules::RegisterTypes();
        MapRegistry::Create();
        StatisticsStore::Get().Clear();
    }
    // The rules go first, then the domains their missions gave up are flushed, and only then the
    // registry. Statistics are cleared again because the store outlives the test.
    void TearDown() override
    {
        delete m_rules;
        (void)DomainManager::FlushDeletedDomains();
        MapRegistry::Destroy();
        StatisticsStore::Get().Clear();
    }

    // A plain pointer so that a test can end the rules early; it must then set this to null, or
    // TearDown deletes them twice.
    QuillRules* m_rules = new QuillRules();
};

TEST_F(RulesFixture, LevelFileNameComesFromTheVisibleMapOfTheSetup)
{
    LevelInfo level;
    level.LevelID = 4;
    level.ResourcePath.Assign("Levels\\Scenes\\Demo.dae");
    MapRegistry::Get()->AddMap(level);
    SetupData setup(4, 2);
    setup.EnsureRecords();
    // The setup names its map by LevelID, and the path comes back as registered, not rewritten.
    setup.GetGame()->mapId = 4;
    EXPECT_STREQ(m_rules->GetLevelFileName(setup).CStr(), "Levels\\Scenes\\Demo.dae");
    // An id without a map gives an empty name, not the one found before.
    setup.GetGame()->mapId = 5;
    EXPECT_TRUE(m_rules->GetLevelFileName(setup).IsEmpty());
}

TEST_F(RulesFixture, MissionCompletionCountsBeforeTheAdditionAndIgnoresRepeats)
{
    const Name primary = Name::Intern("PrimaryMissionsCompleted");
    const Name secondary = Name::Intern("SecondaryMissionsCompleted");
    const StatTable& global = StatisticsStore::Get().GetGlobal();
    m_rules->SetMissionComplete(Name::Intern("Intro"), false);
    ASSERT_NE(StatList::GetAs<u32>(global, primary, -1), nullptr);
    // The statistic is written before the mission joins the list, so it trails by one: 0 after the
    // first mission and 1 after the second, while the list then holds 2.
    EXPECT_EQ(*StatList::GetAs<u32>(global, primary, -1), 0u);
    m_rules->SetMissionComplete(Name::Intern("Bridge"), false);
    EXPECT_EQ(*StatList::GetAs<u32>(global, primary, -1), 1u);
    m_rules->SetMissionComplete(Name::Intern("Intro"), true); // already primary: nothing
    // The repeat leaves not even an entry of zero under the secondary name.
    EXPECT_FALSE(StatList::Has(global, secondary, -1));
    m_rules->SetMissionComplete(Name::Intern("Apples"), true);
    ASSERT_NE(StatList::GetAs<u32>(global, secondary, -1), nullptr);
    // Secondary missions have a count of their own, which also starts at zero.
    EXPECT_EQ(*StatList::GetAs<u32>(global, secondary, -1), 0u);
    EXPECT_EQ(m_rules->GetCompletedPrimary().Count(), 2u);
    EXPECT_EQ(m_rules->GetCompletedSecondary().Count(), 1u);
    EXPECT_TRUE(m_rules->HasCompletedMission(Name::Intern("Apples")));
}

TEST_F(RulesFixture, AutosaveTimerWritesACheckpointEveryFiveMinutes)
{
    m_rules->CreateRootMission(Name::Intern("GameMission"));
    m_rules->SetMissionComplete(Name::Intern("Intro"), false);
    const float step = 1.0f / 30.0f;
    int ticks = 0;
    // The tick limit, about 667 seconds of game time, ends the loop should no checkpoint ever
    // come.
    while (m_rules->GetCheckpointText().IsEmpty() && ticks < 20000)
    {
        m_rules->Tick(step);
        ++ticks;
    }
    // Five minutes at 30 ticks a second are 9000 ticks; the tolerance of 0.1 s allows three ticks
    // for rounding in the summed steps.
    EXPECT_NEAR(ticks * step, 300.0f, 0.1f);
    // Right after the write the timer holds its full 300 seconds again, ready for the next
    // checkpoint.
    EXPECT_FLOAT_EQ(m_rules->GetAutosaveTimer(), 300.0f);

    const std::string text = m_rules->GetCheckpointText().CStr();
    // The level block must open the text; the finds below only ask that the records and names are
    // somewhere in it.
    EXPECT_EQ(text.find("{Level="), 0u) << text;
    EXPECT_NE(text.find("SaveGameData"), std::string::npos);
    EXPECT_NE(text.find("Intro"), std::string::npos);
    EXPECT_NE(text.find("GameMission"), std::string::npos);
    EXPECT_NE(text.find("Checkpoint"), std::string::npos);
}

TEST_F(RulesFixture, CheckpointRecordReadsBackAndDefaultsWhenAbsent)
{
    SaveGameData record;
    record.GameState = Name::Intern("Demo");
    record.PlayerPosition = vec3(1.5f, 2.0f, -3.25f);
    record.CompletedPrimaryMissions.Add(Name::Intern("Intro"));
    record.CompletedSecondaryMissions.Add(Name::Intern("Apples"));
    TextOutputDataStream stream;
    stream.Reset();
    m_rules->WriteCheckpoint(stream, record);
    const String text = stream.Finish();

    SaveGameData back;
    // The text starts with the level block, which the reader passes over to reach the record.
    GameRules::ReadRecordFromText(text, back);
    EXPECT_EQ(back.GameState, record.GameState);
    EXPECT_EQ(back.PlayerPosition.x, 1.5f);
    EXPECT_EQ(back.PlayerPosition.z, -3.25f);
    ASSERT_EQ(back.CompletedPrimaryMissions.Count(), 1u);
    EXPECT_EQ(back.CompletedPrimaryMissions[0], Name::Intern("Intro"));
    ASSERT_EQ(back.CompletedSecondaryMissions.Count(), 1u);

    // None of these texts holds a save record. On the first one "back" still has the values read
    // above, so the zeros show that reading resets the record instead of leaving old values in it.
    for (const char* other : {"", "{Level=Demo;}", "{Level=Demo;}Mission{Name=X;}", "garbage"})
    {
        SCOPED_TRACE(other);
        GameRules::ReadRecordFromText(String(other), back);
        EXPECT_EQ(back.PlayerPosition.x, 0.0f);
        EXPECT_TRUE(back.CompletedPrimaryMissions.IsEmpty());
        // The default orientation is the identity quaternion, not all zeros.
        EXPECT_EQ(back.PlayerOrientation.w, 1.0f);
    }
}

TEST_F(RulesFixture, MissionTreeReadsBackAndForeignTypesAreRefused)
{
    m_rules->CreateRootMission(Name::Intern("GameMission"));
    // The child is adopted under the name it carries, which is also the key it is saved by.
    Mission* child = new Mission();
    child->SetMissionName(Name::Intern("Intro"));
    m_rules->GetRootMission()->AdoptChild(Name::Intern("Intro"), child);
    TextOutputDataStream out;
    out.Reset();
    m_rules->WriteSaveData(out);
    const String text = out.Finish();

    QuillRules other;
    TextInputDataStream in(text.CStr(), s32(text.Length()));
    other.ReadSaveData(in);
    ASSERT_NE(other.GetRootMission(), nullptr);
    EXPECT_EQ(other.GetRootMission()->GetMissionName(), Name::Intern("GameMission"));
    EXPECT_TRUE(other.FindMission(Name::Intern("Intro")));
    // The domain is not in the text; a mission tree that was read in gets one all the same.
    EXPECT_NE(other.GetRootMission()->GetDomain(), nullptr);

    // A save naming another class where the mission tree belongs keeps the default mission.
    // A type that is no class at all keeps it too, with its name and domain. The first format's
    // "Name" and "Children" still read, in both formats only missions are taken as children.
    const char* foreign[] = {"SaveGameData{}Checkpoint{}", "NoSuchMissionClass{Name=X;}Checkpoint{}",
                             "Mission{Name=A;Children=[SaveGameData{},Mission{Name=B;},Checkpoint{}];}",
                             "Mission{MissionName=A;ActiveChildren={B=Mission{MissionName=B;};C=SaveGameData{};};}"};
    for (const char* textIn : foreign)
    {
        SCOPED_TRACE(textIn);
        QuillRules third;
        TextInputDataStream stream(textIn, s32(std::strlen(textIn)));
        third.ReadSaveData(stream);
        ASSERT_NE(third.GetRootMission(), nullptr);
        // Texts that begin with "Mission" give their own root; for the others the default one must
        // stand.
        if (textIn[0] != 'M')
        {
            EXPECT_EQ(third.GetRootMission()->GetMissionName(), Name::Intern("GameMission"));
            EXPECT_NE(third.GetRootMission()->GetDomain(), nullptr);
        }
        else
        {
            EXPECT_EQ(third.GetRootMission()->GetMissionName(), Name::Intern("A"));
            // Only B is taken; the foreign entries around it are dropped without ending the read.
            EXPECT_EQ(third.GetRootMission()->GetActiveChildren().Count(), 1u);
        }
        for (const auto& entry : third.GetRootMission()->GetActiveChildren())
        {
            EXPECT_EQ(entry.value->GetMissionName(), Name::Intern("B"));
            // The parent is not saved, so reading must link each child to its root.
            EXPECT_EQ(entry.value->GetParent(), third.GetRootMission());
        }
    }
}

// The game's record follows the checkpoint's save record: the saved accomplishments join those
// held; the hero, candy, experience, time and flaps come back, a field the text leaves out keeps
// its value; a checkpoint that ends there (written before the record existed) or holds another
// record leaves everything alone.
TEST_F(RulesFixture, TheGamesRecordReadsBackWithTheCheckpoint)
{
    // The columns are what the rules must hold after reading a text on top of the starting values
    // noted beside them.
    struct ExtraCase
    {
        const char* text;
        std::vector<const char*> held; // after "Held" was there before reading
        s32 candy;                     // 7 before reading
        bool mirrow;                   // true before reading
    };
    // Accomplishments already held keep their places and new ones follow; "Held" in the saved list
    // is not added twice. Candy is kept in range: -5 becomes 0 and 5000000 becomes kMaxCandy.
    const ExtraCase cases[] = {
        {"", {"Held"}, 7, true},
        {"QuillSaveGameData{QuestAccomplishments=[Gate,Held,Chest];CandyAmount=40;PlayerIsMirrow=false;}",
         {"Held", "Gate", "Chest"},
         40,
         false},
        {"QuillSaveGameData{}", {"Held"}, 7, true},
        {"QuillSaveGameData{CandyAmount=-5;}", {"Held"}, 0, true},
        {"QuillSaveGameData{CandyAmount=5000000;}", {"Held"}, QuillRules::kMaxCandy, true},
        {"Checkpoint{SerializedCheckpoint=\"x\";}", {"Held"}, 7, true},
        {"NoSuchRecord{QuestAccomplishments=[Gate];}", {"Held"}, 7, true},
    };
    for (const ExtraCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Fresh rules for each text, so that one case cannot leave values to the next.
        QuillRules rules;
        rules.AddQuestAccomplishment(Name::Intern("Held"));
        rules.AddCandy(7);
        TextInputDataStream in(c.text, s32(std::strlen(c.text)));
        rules.ReadExtraSaveData(in);
        // Reading and applying are separate calls, and the values are compared after both.
        rules.ApplyExtraSaveData();
        ASSERT_EQ(rules.GetQuestAccomplishments().Count(), c.held.size());
        for (u32 i = 0; i < c.held.size(); ++i)
            EXPECT_EQ(rules.GetQuestAccomplishments()[i], Name::Intern(c.held[i]));
        EXPECT_EQ(rules.GetCandy(), c.candy);
        EXPECT_EQ(rules.GetPlayerIsMirrow(), c.mirrow);
    }

    m_rules->AddQuestAccomplishment(Name::Intern("Gate"));
    m_rules->AddCandy(120);
    m_rules->SetExperience(950);
    m_rules->SetPlayerIsMirrow(false);
    m_rules->SetPterodactylFlaps(3);
    // Moves the total time off zero, so that its return can be told from a default.
    m_rules->TickExtra(2.5f);
    TextOutputDataStream out;
    out.Reset();
    m_rules->WriteExtraSaveData(out);
    const String text = out.Finish();
    QuillRules back;
    TextInputDataStream in(text.CStr(), s32(text.Length()));
    // ApplyExtraSaveData is not called here: these values must be back after the reading alone.
    back.ReadExtraSaveData(in);
    EXPECT_TRUE(back.HasQuestAccomplishment(Name::Intern("Gate"))) << text.CStr();
    // Compared with the writing rules and not with 120, since the amount held is what gets saved.
    EXPECT_EQ(back.GetCandy(), m_rules->GetCandy());
    EXPECT_EQ(back.GetExperience(), 950);
    EXPECT_FALSE(back.GetPlayerIsMirrow());
    EXPECT_EQ(back.GetPterodactylFlaps(), 3);
    EXPECT_FLOAT_EQ(back.GetTotalTime(), m_rules->GetTotalTime());
    EXPECT_GT(back.GetTotalTime(), 0.0f);
}

// The checkpoint's text: the level block, the save record, the game's record, then the mission
// tree; a reload reads them back in that order.
TEST_F(RulesFixture, TheGamesRecordFollowsTheSaveRecordAheadOfTheMissions)
{
    m_rules->CreateRootMission(Name::Intern("GameMission"));
    SaveGameData record;
    TextOutputDataStream stream;
    stream.Reset();
    m_rules->WriteCheckpoint(stream, record);
    const std::string text = stream.Finish().CStr();
    // This also matches inside "QuillSaveGameData". Were the plain record absent, the find would
    // land five letters into the game's record and the order check below would fail.
    const size_t save = text.find("SaveGameData");
    const size_t game = text.find("QuillSaveGameData");
    // The brace keeps this from matching field names that contain "Mission".
    const size_t missions = text.find("Mission{");
    ASSERT_NE(save, std::string::npos) << text;
    ASSERT_NE(game, std::string::npos) << text;
    ASSERT_NE(missions, std::string::npos) << text;
    EXPECT_LT(text.find("{Level="), save) << text;
    EXPECT_LT(save, game) << text;
    EXPECT_LT(game, missions) << text;
}

// The placements gone for good travel with the checkpoint: a reload into fresh rules leaves them
// out again, and the game's record of an older text, which has no such list, reads as none gone
// (the rules forget what went after the checkpoint).
TEST_F(RulesFixture, DestroyedPlacementsComeBackWithTheCheckpoint)
{
    Entity candy;
    // Placements are remembered by their level object id, so the entity itself need not outlive
    // the record.
    candy.SetLevelObjectId(17);
    m_rules->RecordDestroyedPlacement(&candy);
    SaveGameData record;
    TextOutputDataStream out;
    out.Reset();
    m_rules->WriteCheckpoint(out, record);
    const String text = out.Finish();

    // The game's record is present here and only the list of placements is left out.
    const char* older = "{Level=Demo;}SaveGameData{}QuillSaveGameData{CandyAmount=3;}";
    struct PlacementCase
    {
        const char* text;
        bool gone;
    };
    const PlacementCase cases[] = {{text.CStr(), true}, {older, false}};
    for (const PlacementCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        QuillRules back;
        Entity later;
        later.SetLevelObjectId(9);
        // Stands for something that went after the checkpoint was written; both texts must make
        // the rules forget it.
        back.RecordDestroyedPlacement(&later);
        TextInputDataStream in(c.text, s32(std::strlen(c.text)));
        SaveGameData head;
        // Reads the level block and the save record and leaves the stream at the game's record, so
        // it has to come before ReadExtraSaveData.
        QuillRules::ParseCheckpointHead(in, head);
        back.ReadExtraSaveData(in);
        EXPECT_EQ(back.IsPlacementDestroyed(17), c.gone);
        EXPECT_FALSE(back.IsPlacementDestroyed(9));
        // The saved list replaces the held one and is not merged with it: one entry from the new
        // text, none from the older one.
        EXPECT_EQ(back.GetDestroyedPlacements().Count(), c.gone ? 1u : 0u);
    }
}

namespace
{
// Stands in for the inventory: it passes the text through as the costumes and always names
// "Apple", while the text "bad" plays an inventory that cannot be read.
bool SummarizeForTest(const String& text, String& costumes, String& topItem)
{
    if (std::strcmp(text.CStr(), "bad") == 0)
        return false;
    costumes = text;
    topItem.Assign("Apple");
    return true;
}
} // namespace

// What a save slot shows: the hero, candy, level from experience, the inventory's summary, whole
// seconds and the item held most; a text that is not a whole save shows nothing (false).
TEST_F(RulesFixture, SlotDetailsComeFromTheHeaderTheSaveRecordAndTheGamesRecord)
{
    QuillRules::InventoryHooks hooks;
    hooks.summarize = &SummarizeForTest;
    // The hooks are static and stay in force for later tests until they are set back at the end.
    QuillRules::SetInventoryHooks(hooks);
    const std::string header = SaveHeader::Write("Quill", "Levels/Demo").CStr();
    const std::string head = "{Level=Demo;}SaveGameData{}";
    // Leaves out nothing the details are drawn from; the mission block behind it belongs to a
    // whole save.
    const std::string game =
        "QuillSaveGameData{PlayerIsMirrow=false;CandyAmount=42;ExperiencePoints=0;TotalTime=61.9;"
        "InventoryString=\"Witch:\";}Mission{MissionName=GameMission;}";

    SaveSlotDetails details;
    ASSERT_TRUE(QuillRules::ReadSlotDetails(String((header + head + game).c_str()), details));
    EXPECT_STREQ(details.hero.CStr(), "dastro");
    EXPECT_EQ(details.candy, 42);
    EXPECT_EQ(details.level, QuillRules::ExperienceLevelOf(0, nullptr));
    EXPECT_STREQ(details.costumes.CStr(), "Witch:");
    // The part of a second is cut off, not rounded: 61.9 gives 61.
    EXPECT_EQ(details.seconds, 61);
    EXPECT_STREQ(details.topItem.CStr(), "Apple");

    // The same details object is filled again, so fields the record lacks must be reset: the hero
    // goes back to the default, the costumes and the top item are emptied. A negative time counts
    // as zero.
    const std::string noInventory = "QuillSaveGameData{TotalTime=-3;}";
    ASSERT_TRUE(QuillRules::ReadSlotDetails(String((header + head + noInventory).c_str()), details));
    EXPECT_STREQ(details.hero.CStr(), "mirrow");
    EXPECT_EQ(details.seconds, 0);
    EXPECT_STREQ(details.costumes.CStr(), "");
    EXPECT_STREQ(details.topItem.CStr(), "");

    // Each text lacks or damages exactly one part of a whole save, and one such part is enough to
    // refuse it.
    const std::string refused[] = {
        head + game,                                                   // no header
        header.substr(0, header.size() / 2) + head + game,             // a header cut short
        header + head,                                                 // no game record
        header + head + "Mission{MissionName=GameMission;}",           // the missions in its place
        header + head + "QuillSaveGameData{InventoryString=\"bad\";}", // an inventory that does not read
    };
    for (const std::string& text : refused)
    {
        SCOPED_TRACE(text);
        SaveSlotDetails untouched;
        // A marker value: a refused text must leave the caller's details as they were, not half
        // filled.
        untouched.candy = 9;
        EXPECT_FALSE(QuillRules::ReadSlotDetails(String(text.c_str()), untouched));
        EXPECT_EQ(untouched.candy, 9);
    }
    QuillRules::SetInventoryHooks(QuillRules::InventoryHooks());
}

TEST_F(RulesFixture, ReloadWithoutALocalPlayerDoesNothing)
{
    m_rules->CreateRootMission(Name::Intern("GameMission"));
    Mission* root = m_rules->GetRootMission();
    m_rules->ReloadCheckpoint(String("{Level=Demo;}SaveGameData{}"));
    // The same object, not an equal one: the mission tree was neither replaced nor read again.
    EXPECT_EQ(m_rules->GetRootMission(), root);
    EXPECT_TRUE(m_rules->GetCompletedPrimary().IsEmpty());
}

// Adds a Lua state with one mission class, Missions.GameMission, and a small class library for the
// missions to find it through.
class MissionScriptTest : public RulesFixture
{
protected:
    void SetUp() override
    {
        RulesFixture::SetUp();
        m_state = luaL_newstate();
        luaL_openlibs(m_state);
        // Classlib_CreateInstanceOf walks a dotted path from the globals, returns nil when a part
        // is missing, and otherwise makes an object that falls back to the class for what it
        // lacks. It keeps the newest object in "created" so that a test can look inside.
        ASSERT_EQ(luaL_dostring(m_state, R"(
            Missions = { GameMission = { ticks = 0 } }
            function Missions.GameMission:Tick(dt) self.ticks = self.ticks + 1; self.last = dt end
            function Classlib_CreateInstanceOf(path)
                local class = _G
                for part in string.gmatch(path, "[^.]+") do
                    class = class and class[part]
                end
                if class == nil then return nil end
                local object = setmetatable({}, { __index = class })
                created = object
                return object
            end
        )"),
                  0);
        // Set after the script has run, so the rules see a state in which the classes are
        // complete.
        GameRules::SetScriptState(m_state);
    }
    // The rules must go while the Lua state is still open, because their missions are bound to
    // objects in it. The pointer is set to null since the base deletes it again.
    void TearDown() override
    {
        delete m_rules;
        m_rules = nullptr;
        GameRules::SetScriptState(nullptr);
        lua_close(m_state);
        RulesFixture::TearDown();
    }

    lua_State* m_state = nullptr;
};

TEST_F(MissionScriptTest, RootMissionIsBoundToItsScriptClassAndTicked)
{
    m_rules->CreateRootMission(Name::Intern("GameMission"));
    Mission* root = m_rules->GetRootMission();
    ASSERT_NE(root, nullptr);
    // The class path is the mission's name behind "Missions.".
    EXPECT_STREQ(root->GetScriptClassPath().CStr(), "Missions.GameMission");
    ASSERT_TRUE(root->HasScript());
    // The root mission's domain is also published as the known game mission domain.
    EXPECT_EQ(DomainManager::GetKnownDomain(kKD_GameMission), root->GetDomain());
    m_rules->Tick(0.5f);
    m_rules->Tick(0.25f);
    // The method is looked up on every tick, so a class changed by a script takes effect at once.
    ASSERT_EQ(luaL_dostring(m_state, "function Missions.GameMission:Tick(dt) self.ticks = self.ticks + 10 end"), 0);
    m_rules->Tick(0.25f);
    lua_getglobal(m_state, "created");
    lua_getfield(m_state, -1, "ticks");
    // Two ticks of the first method and one of the replaced one: 1 + 1 + 10 = 12. The counter
    // starts from the class's 0 and is then kept on the object.
    EXPECT_EQ(lua_tointeger(m_state, -1), 12);
    // "created" lies one below the number just read, hence -2.
    lua_getfield(m_state, -2, "__cpp_ref");
    // The script object carries the address of its mission, which ties the two together.
    EXPECT_EQ(lua_touserdata(m_state, -1), root);
    lua_settop(m_state, 0);

    Mission other(nullptr, Name::Intern("Side/Quest"), nullptr, RsRef<MissionData>());
    // A slash in a mission's name becomes a step in the class path, so "Side/Quest" looks for the
    // table Side and then Quest.
    EXPECT_STREQ(other.GetScriptClassPath().CStr(), "Missions.Side.Quest");
    EXPECT_FALSE(other.HasScript()); // no such class
}

// A function registered with Lua gets only the Lua state, so the parent and the child to remove
// are passed through these two.
Mission* g_walkParent = nullptr;
Mission* g_walkVictim = nullptr;

// Called from the children's Tick, that is while the parent is walking its children; after the
// first call the pointer is only compared, since the child is no longer held.
int RemoveVictimFromScript(lua_State*)
{
    g_walkParent->RemoveChild(g_walkVictim); // a child no longer held is ignored
    return 0;
}

// Each child's "Tick" removes the second child at once; whichever comes first in the walk, the
// removed child is never visited afterwards (the sanitizer sees any touch) and the others tick.
TEST_F(MissionScriptTest, MissionRemovedDuringTheWalkIsSkipped)
{
    // All three classes do the same, so the test does not depend on the order in which the
    // children are visited.
    ASSERT_EQ(luaL_dostring(m_state, R"(
        ticked = {}
        for _, name in ipairs({ "First", "Second", "Third" }) do
            Missions[name] = { Tick = function(self) ticked[name] = (ticked[name] or 0) + 1; RemoveVictim() end }
        end
    )"),
              0);
    lua_register(m_state, "RemoveVictim", &RemoveVictimFromScript);
    Mission root;
    for (const char* name : {"First", "Second", "Third"})
        root.AdoptChild(Name::Intern(name), new Mission(&root, Name::Intern(name), nullptr, RsRef<MissionData>()));
    // Both pointers must be set before the tick, because the first child visited already uses
    // them.
    g_walkParent = &root;
    g_walkVictim = root.FindByName(Name::Intern("Second"));

    root.Tick(0.1f);
    // The removal has taken full effect by the end of the tick.
    EXPECT_EQ(root.GetActiveChildren().Count(), 2u);
    EXPECT_EQ(root.FindByName(Name::Intern("Second")), nullptr);
    // The second child's count is left out: it ticks once or not at all, depending on whether it
    // comes before the others.
    ASSERT_EQ(luaL_dostring(m_state, "return ticked.First, ticked.Third"), 0);
    EXPECT_EQ(lua_tointeger(m_state, -2), 1);
    EXPECT_EQ(lua_tointeger(m_state, -1), 1);
    lua_settop(m_state, 0);
    root.RemoveChild(root.FindByName(Name::Intern("Third"))); // outside a walk: removed at once
    EXPECT_EQ(root.GetActiveChildren().Count(), 1u);
}
} // namespace

namespace
{
u32 g_statisticsChanges = 0;
// The store takes a plain function as its callback, so the count is kept in a global.
void CountStatisticsChange()
{
    ++g_statisticsChanges;
}
} // namespace

// Human players' names and teams by their setup index (others get no row), the map's name and the
// difficulty; a level id no visible map has sets no map name.
TEST_F(RulesFixture, SetupStatisticsNameHumanPlayersTheMapAndTheDifficulty)
{
    LevelInfo level;
    level.LevelID = 4;
    // The map's name is a line code to be looked up in the texts, not the text itself.
    level.Name = LineCode(42);
    MapRegistry::Get()->AddMap(level);
    SetupData setup(3, 2);
    setup.EnsureRecords();
    setup.GetGame()->mapId = 4;
    setup.GetGame()->aiDifficulty = 2;
    // A computer player sits between two humans, so leaving it out must not shift the indices of
    // those after it.
    const s32 kinds[] = {kSlotHuman, kSlotComputer, kSlotHuman};
    const char16_t* const names[] = {u"Ann", u"Cpu", u"Bob"};
    for (s32 i = 0; i < 3; ++i)
    {
        setup.GetPlayer(i)->kind = kinds[i];
        setup.GetPlayer(i)->team = i == 2 ? 1 : 0;
        setup.GetPlayer(i)->name.Assign(names[i]);
    }
    // Set to zero here because the preparations above are not what is being counted.
    g_statisticsChanges = 0;
    StatisticsStore& stats = StatisticsStore::Get();
    stats.SetChangedCallback(&CountStatisticsChange);
    m_rules->PublishSetupStats(setup);
    // Taken off at once, so that the second publishing and other tests do not count.
    stats.SetChangedCallback(nullptr);

    EXPECT_EQ(g_statisticsChanges, 4u);
    // The tables reach up to the highest human index; the computer player's one in between exists
    // but holds no name.
    ASSERT_EQ(stats.GetPlayerTables().Count(), 3u);
    const Name playerName = Name::Intern("PlayerName");
    const Name playerTeam = Name::Intern("PlayerTeam");
    const WString* bob = StatList::GetAs<WString>(*stats.FindPlayerTable(2), playerName, -1);
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(std::u16string(bob->CStr()), u"Bob");
    const s32* bobTeam = StatList::GetAs<s32>(*stats.FindPlayerTable(2), playerTeam, -1);
    ASSERT_NE(bobTeam, nullptr);
    // The published team is one higher than the setup's: 1 becomes 2, and 0 becomes 1 below.
    EXPECT_EQ(*bobTeam, 2);
    EXPECT_EQ(*StatList::GetAs<s32>(*stats.FindPlayerTable(0), playerTeam, -1), 1);
    EXPECT_FALSE(StatList::Has(*stats.FindPlayerTable(1), playerName, -1));
    EXPECT_FALSE(StatList::Has(*stats.FindPlayerTable(0), Name::Intern("PlayerGUID"), -1)); // no network session
    EXPECT_FALSE(StatList::Has(stats.GetGlobal(), Name::Intern("MyTeam"), -1));
    const LineCode* map = StatList::GetAs<LineCode>(stats.GetGlobal(), Name::Intern("MapName"), -1);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetCode(), 42);
    const u32* difficulty = StatList::GetAs<u32>(stats.GetGlobal(), Name::Intern("Difficulty"), -1);
    ASSERT_NE(difficulty, nullptr);
    EXPECT_EQ(*difficulty, 2u);

    // Without this the map name of the first publishing would still be there and hide a wrong
    // entry.
    stats.Clear();
    setup.GetGame()->mapId = 5;
    m_rules->PublishSetupStats(setup);
    EXPECT_FALSE(StatList::Has(stats.GetGlobal(), Name::Intern("MapName"), -1));
    // The unknown map leaves out only its name; the players' tables are filled as before.
    EXPECT_EQ(stats.GetPlayerTables().Count(), 3u);
    stats.Clear();
    EXPECT_EQ(stats.GetPlayerTables().Count(), 0u);
}

TEST(GameRulesTest, PlayerCameraSettingsFollowTheLevelTitle)
{
    // Plays the resource lookup: it knows one settings name and denies the rest.
    const auto known = [](const char* name) { return std::strcmp(name, "Gameplay/Camera/Player/Bayou") == 0; };
    // The level's title is put behind "Gameplay/Camera/Player/", and the result is used only if
    // the lookup knows it. Demo is not known and gets the Exploration settings, as does an empty
    // path.
    EXPECT_STREQ(GameRules::PlayerCameraSettingsName("Worlds/Bayou/Bayou.LevelData", known).CStr(),
                 "Gameplay/Camera/Player/Bayou");
    EXPECT_STREQ(GameRules::PlayerCameraSettingsName("Worlds/Demo/Demo.LevelData", known).CStr(),
                 "Gameplay/Camera/Player/Exploration");
    EXPECT_STREQ(GameRules::PlayerCameraSettingsName("", known).CStr(), "Gameplay/Camera/Player/Exploration");
}

TEST(EnvironmentManagerTest, TheClockRunsAtTheTimeScaleAndPushesReachTheClimateRuntime)
{
    EnvironmentManager* environment = EnvironmentManager::Create();
    ClimateRuntime* runtime = environment->GetClimateRuntime();
    ASSERT_NE(runtime, nullptr);
    // The clock wraps at midnight: 86370 seconds plus 60 are 86430, less a day of 86400 leaves 30.
    environment->SetClock(23, 59, 30.0f);
    environment->Update(1.0f); // 60 game seconds
    EXPECT_FLOAT_EQ(environment->GetSecondsOfDay(), 30.0f);

    EnvironmentSlot arena;
    environment->PushClimate(arena, 0x201u, 1.0f);
    environment->PushClimate(arena, 0x201u, 0.5f);
    // One layer is the runtime's own at the bottom and one is the pushed climate; pushing the same
    // climate again through its slot adds none.
    ASSERT_EQ(runtime->GetStackCount(), 2u);
    EXPECT_EQ(runtime->GetStackLayer(1).climate.GetWord(), 0x201u);
    // A different climate through the same slot takes the place of the old one, so the count stays
    // at 2.
    environment->PushClimate(arena, 0x301u, 1.0f);
    ASSERT_EQ(runtime->GetStackCount(), 2u);
    EXPECT_EQ(runtime->GetStackLayer(1).climate.GetWord(), 0x301u);
    environment->SetWorldIndex(3);
    EnvironmentSlot other;
    environment->PushClimate(other, 0x401u, 1.0f);
    // A layer takes the world index that is current when it is pushed.
    EXPECT_EQ(runtime->GetStackLayer(2).worldIndex, 3);
    environment->RemoveClimate(arena);
    ASSERT_EQ(runtime->GetStackCount(), 2u);
    // The layers above a removed one move down: the other climate goes from position 2 to 1.
    EXPECT_EQ(runtime->GetStackLayer(1).climate.GetWord(), 0x401u);

    AudioEnvironmentStack* audio = environment->GetAudioEnvironmentStack();
    EnvironmentSlot cave;
    environment->PushAudioEnvironment(cave, 0x501u, 1.0f);
    // The audio stack has a base layer as well, so one push makes two and the removal leaves one.
    EXPECT_EQ(audio->GetCount(), 2u);
    environment->RemoveAudioEnvironment(cave);
    EXPECT_EQ(audio->GetCount(), 1u);
    // Pushed again so that clearing the level has an audio layer to take away.
    environment->PushAudioEnvironment(cave, 0x501u, 1.0f);
    environment->ClearLevelState();
    // Clearing drops the pushed layers and keeps the base, and the world index goes back to 0.
    EXPECT_EQ(runtime->GetStackCount(), 1u);
    EXPECT_EQ(audio->GetCount(), 1u);
    EXPECT_EQ(runtime->GetWorldIndex(), 0);
    EnvironmentManager::Destroy();
    // The climate runtime belongs to the environment and ends with it.
    EXPECT_EQ(ClimateRuntime::Get(), nullptr);
}

TEST(EnvironmentManagerTest, PushedLayersBelongToTheirWorldAndStaleSlotsNameNothing)
{
    EnvironmentManager* environment = EnvironmentManager::Create();
    // This stack holds only pushed layers, without the base layer the runtime counts, so two
    // pushes give a count of 2.
    const EnvironmentLayerStack& climates = environment->GetClimates();
    EnvironmentSlot level;
    EnvironmentSlot arena;
    environment->PushClimate(level, 0x100u, 0.5f);
    environment->SetWorldIndex(3);
    environment->PushClimate(arena, 0x200u, 1.0f);
    ASSERT_EQ(climates.Count(), 2u);
    EXPECT_EQ(climates.At(1).resource, 0x200u); // the last pushed is on top
    EXPECT_EQ(climates.At(1).worldIndex, 3);
    // Changing the world index does not touch layers pushed before.
    EXPECT_EQ(climates.At(0).worldIndex, 0);
    EXPECT_FLOAT_EQ(climates.At(0).weight, 0.5f);

    // The same climate through its slot changes nothing; another replaces the slot's layer.
    const EnvironmentSlot held = arena;
    environment->PushClimate(arena, 0x200u, 0.25f);
    EXPECT_EQ(arena.serial, held.serial);
    // The push was ignored as a whole: the weight of 0.25 is not taken over either.
    EXPECT_FLOAT_EQ(climates.Find(arena)->weight, 1.0f);
    environment->PushClimate(level, 0x300u, 1.0f);
    ASSERT_EQ(climates.Count(), 2u);
    // The replacement goes on top and not into the old position, so the arena's layer sinks from 1
    // to 0.
    EXPECT_EQ(climates.At(0).resource, 0x200u);
    EXPECT_EQ(climates.At(1).resource, 0x300u);

    // A removed layer's slot is emptied; a copy of it is stale, also once the entry is reused.
    EnvironmentSlot copy = arena;
    environment->RemoveClimate(arena);
    EXPECT_EQ(arena.index, -1);
    EXPECT_EQ(climates.Find(copy), nullptr);
    EnvironmentSlot reused;
    environment->PushClimate(reused, 0x400u, 1.0f);
    // The freed entry is used again under the same index; only the serial tells the copy from the
    // new owner.
    EXPECT_EQ(reused.index, copy.index);
    EXPECT_EQ(climates.Find(copy), nullptr);
    environment->RemoveClimate(copy); // stale: nothing removed
    // Left are the level's replaced layer and the reused one; a removal by index alone would have
    // taken the latter.
    EXPECT_EQ(climates.Count(), 2u);

    EnvironmentSlot audio;
    environment->PushAudioEnvironment(audio, 0x500u, 1.0f);
    // The audio layers take the current world index as well.
    EXPECT_EQ(environment->GetAudioEnvironments().Find(audio)->worldIndex, 3);
    environment->ClearLevelState();
    EXPECT_EQ(climates.Count(), 0u);
    EXPECT_EQ(environment->GetAudioEnvironments().Count(), 0u);
    // Slots handed out before the clearing are not emptied, but they no longer find a layer.
    EXPECT_EQ(climates.Find(reused), nullptr);
    EXPECT_EQ(environment->GetWorldIndex(), 0);
    EnvironmentManager::Destroy();
}

namespace
{
TEST(GameRulesTest, GotoStateSwitchesUnlessLockedOrAlreadyThere)
{
    CoTeam component;
    StateMachine* machine = component.GetOrCreateStateMachine();
    machine->AddState(new RulesIdleState());
    machine->AddState(new RulesRunState());
    // Values other than the defaults, so that the checks can see the switch reset the timer and
    // the pending mark.
    machine->SetTimer(2.0f);
    machine->SetSwitchPending(true);
    g_stateCalls.clear();
    GameRules::GotoState(&component, Name::Intern("RulesIdleState"));
    GameRules::GotoState(&component, Name::Intern("RulesIdleState")); // already there
    GameRules::GotoState(&component, Name::Intern("RulesRunState"));
    GameRules::GotoState(&component, Name::Intern("NoSuchState")); // stays
    EXPECT_FLOAT_EQ(machine->GetTimer(), 0.0f);
    EXPECT_FALSE(machine->IsSwitchPending());
    // From here on the machine must stay in its state even though the one asked for exists.
    machine->SetLocked(true);
    GameRules::GotoState(&component, Name::Intern("RulesIdleState"));
    // One entry into idle although it was asked for twice, then idle's exit before run's entry;
    // neither the unknown state nor the locked request adds anything.
    const std::vector<std::string> expected = {"idle in", "idle out", "run in"};
    EXPECT_EQ(g_stateCalls, expected);
    EXPECT_STREQ(machine->GetCurrentState()->GetType()->GetName().Text(), "RulesRunState");
    // Without a component the call does nothing.
    GameRules::GotoState(nullptr, Name::Intern("RulesIdleState"));
}

TEST_F(RulesFixture, RulesTableAnswersNothingWithoutAHandle)
{
    // No table was set on these rules, so there is no card set to search.
    EXPECT_EQ(m_rules->LookupRulesTableEntry(Name::Intern("Jump")), nullptr);
}

// One card set, "Cards/Demo" (handle word 7), counted as it is acquired and released.
struct CardSetTable
{
    static inline TutorialCardSet* set = nullptr;
    // Acquisitions less releases; zero means that the rules hold nothing.
    static inline s32 held = 0;
    static constexpr u32 kWord = 7;
    // The hooks in order: find a handle by name, acquire the resource, release it, open a file.
    // The table is static, so its address stays valid for as long as it is installed.
    static const UiResources::Hooks& Hooks()
    {
        static const UiResources::Hooks hooks = {
            [](const char* name, const char*) -> u32
            { return std::strcmp(name, "Cards/Demo") == 0 ? kWord : RsHandle::kNone; },
            [](u32 word, const char*) -> void*
            {
                // Only the known handle changes the count, so a stray acquire of another one would
                // not show here.
                held += word == kWord ? 1 : 0;
                return word == kWord ? set : nullptr;
            },
            [](u32 word, const char*) { held -= word == kWord ? 1 : 0; },
            [](const char*) -> File* { return nullptr; },
        };
        return hooks;
    }
};

TEST_F(RulesFixture, RulesTableFollowsTheNamedCardSet)
{
    TutorialCardSet set;
    auto* card = new TutorialCard();
    card->CardName = Name::Intern("Jump");
    (void)set.TutorialCards.Set(card->CardName, card);
    // The set is a local of the test, so the hooks must be taken out before the test ends.
    CardSetTable::set = &set;
    UiResources::SetHooks(&CardSetTable::Hooks());

    EXPECT_TRUE(m_rules->SetRulesTable("Cards/Demo"));
    EXPECT_EQ(m_rules->LookupRulesTableEntry(Name::Intern("Jump")), card);
    // The set is there but has no such card, which gives the same answer as having no set.
    EXPECT_EQ(m_rules->LookupRulesTableEntry(Name::Intern("Swim")), nullptr);
    EXPECT_EQ(CardSetTable::held, 1); // one acquisition however often it is asked

    // A name no resource has lets go of the set and leaves cards off.
    EXPECT_FALSE(m_rules->SetRulesTable("Cards/Missing"));
    EXPECT_EQ(CardSetTable::held, 0);
    EXPECT_EQ(m_rules->LookupRulesTableEntry(Name::Intern("Jump")), nullptr);

    EXPECT_TRUE(m_rules->SetRulesTable("Cards/Demo"));
    // Looks a card up so that the set is in use when the next line unsets the name.
    EXPECT_NE(m_rules->LookupRulesTableEntry(Name::Intern("Jump")), nullptr);
    // An empty name is a valid setting and answers true, unlike a name that cannot be found.
    EXPECT_TRUE(m_rules->SetRulesTable("")); // unset: no cards
    EXPECT_EQ(m_rules->LookupRulesTableEntry(Name::Intern("Jump")), nullptr);
    EXPECT_EQ(CardSetTable::held, 0);

    EXPECT_TRUE(m_rules->SetRulesTable("Cards/Demo"));
    EXPECT_NE(m_rules->LookupRulesTableEntry(Name::Intern("Jump")), nullptr);
    delete m_rules; // the rules release what they hold
    // TearDown deletes m_rules again, which does nothing on null.
    m_rules = nullptr;
    EXPECT_EQ(CardSetTable::held, 0);
    // Only after the rules are gone, since they release their set through these hooks.
    UiResources::SetHooks(nullptr);
}

// The rules update calls a script's TestSystem_Tick, and goes on when it raises an error.
TEST_F(MissionScriptTest, TestSystemTickRunsWhenTheScriptDefinesIt)
{
    m_rules->CreateRootMission(Name::Intern("GameMission"));
    m_rules->Tick(0.25f); // not defined: nothing
    // The function adds up the steps it is given, so both the number of calls and their arguments
    // show in one number.
    ASSERT_EQ(luaL_dostring(m_state, "function TestSystem_Tick(dt) tested = (tested or 0) + dt end"), 0);
    m_rules->Tick(0.25f);
    m_rules->Tick(0.5f);
    ASSERT_EQ(luaL_dostring(m_state, "return tested"), 0);
    // 0.25 + 0.5; the tick before the definition is not in it. These values are exact in binary.
    EXPECT_DOUBLE_EQ(lua_tonumber(m_state, -1), 0.75);
    lua_settop(m_state, 0);
    ASSERT_EQ(luaL_dostring(m_state, "function TestSystem_Tick(dt) error('broken') end"), 0);
    m_rules->Tick(0.25f);
    // The error message must not stay on the Lua stack, or it would grow with each failing tick.
    EXPECT_EQ(lua_gettop(m_state), 0);
}

TEST_F(RulesFixture, EveryUpdateThinsTheKeysAndTheGamesEndEmptiesThem)
{
    // Four keys for each bucket give the set enough to thin out.
    for (u64 key = 0; key < 4 * KeySet::kBucketCount; ++key)
        (void)m_rules->GetKeys().Insert(key);
    // Counted and not assumed, since the results of the inserts are not looked at.
    const u32 before = m_rules->GetKeys().Count();
    m_rules->Tick(1.0f / 30.0f);
    // One update removes some keys; how many is left open.
    EXPECT_LT(m_rules->GetKeys().Count(), before);
    m_rules->OnGameEnd();
    // The end of the game empties the set at once, without waiting for further updates.
    EXPECT_EQ(m_rules->GetKeys().Count(), 0u);
}
} // namespace
