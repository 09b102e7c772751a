/*
 * Runs the game rules against a small demo level and checks what a game start, save, restore and
 * end leave behind. The fixture packs the level, parses a few prototypes from text and starts a
 * simulation manager; a test then passes a SetupData to OnGameStart and looks at the players,
 * missions, respawn points, files or dialogs that result. Much of the state is global (active
 * saves, map registry, hooks, input table), so what a test installs is taken back, and rules get
 * OnGameEnd before they are deleted. Tests that need their own spawning use small classes derived
 * from GameRules.
 */
#include "app/LWApp.h"
#include "app/QuillApp.h"
#include "audio/Audio.h"
#include "core/Log.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/CutsceneTimeline.h"
#include "input/camera/CameraManager.h"
#include "input/config/PlayerInputTable.h"
#include "game/missions/Mission.h"
#include "net/game/StatList.h"
#include "game/profile/ModalDialog.h"
#include "game/profile/ProfileSaves.h"
#include "game/profile/SaveGameImpl.h"
#include "game/rules/CoTeam.h"
#include "game/rules/EnvironmentManager.h"
#include "net/game/MapRegistry.h"
#include "game/rules/QuillRules.h"
#include "net/game/GameSession.h"
#include "net/lockstep/DeterministicGateway.h"
#include "net/lockstep/InputMessage.h"
#include "net/lockstep/SetupData.h"
#include "physics/Heightfield.h"
#include "physics/PhysicsWorld.h"
#include "reflection/RTTIPrototype.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/GameplayMessages.h"
#include "sim/Prototype.h"
#include "sim/SimHooks.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "sim/State.h"
#include "sim/StateMachine.h"
#include "input/control/CoController.h"
#include "tests/game/profile/UserFolderFixture.h"
#include "tests/resources/PackFixture.h"
#include "tests/world/GameWorldsFixture.h"
#include "world/CoPlayerStart.h"
#include "world/Domain.h"
#include "world/DomainManager.h"
#include "world/Level.h"
#include "world/LevelServices.h"
#include "world/LevelTileManager.h"
#include "world/ObjectData.h"
#include "world/WorldSimPart.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// The states of a reloading player's controller, which note their entries and exits.
std::vector<std::string> g_reloadStateCalls;
// The notes let a test compare the order of exits and entries, which the machine's final state
// would not show. Instances of both classes write to the same list, so a test clears it before the
// calls it wants to see.
class ReloadBusyState final : public LW::State
{
    QUILL_RTTI(ReloadBusyState)
public:
    void OnEnter() override { g_reloadStateCalls.push_back("busy in"); }
    void OnExit() override { g_reloadStateCalls.push_back("busy out"); }
};
QUILL_RTTI_DEFINE(ReloadBusyState, LW::State, MemoryTag::Entity, RTTICreate<ReloadBusyState>, nullptr, nullptr)
class ReloadRestartState final : public LW::State
{
    QUILL_RTTI(ReloadRestartState)
public:
    void OnEnter() override { g_reloadStateCalls.push_back("restart in"); }
    void OnExit() override { g_reloadStateCalls.push_back("restart out"); }
};
QUILL_RTTI_DEFINE(ReloadRestartState, LW::State, MemoryTag::Entity, RTTICreate<ReloadRestartState>, nullptr, nullptr)

namespace
{
const char* const kGamePrototypes = R"(
Prototype PlayerStart : BaseEntity { Add CoTransform {}; };
Prototype TestHero : BaseEntity { Add CoTransform {}; Add CoTeam {}; };
Prototype ScriptCamera : BaseEntity { Add CoTransform {}; };
Prototype FPCamera : BaseEntity { Add CoTransform {}; };
Prototype TestCaptain : TestHero { };
)";

bool g_rulesReady = true;
bool RulesReady()
{
    return g_rulesReady;
}

vec3 PositionOf(Entity* entity)
{
    // A missing entity or transform gives a position no test uses, so the comparison fails with a
    // visible value instead of a null access.
    CoTransform* transform = entity != nullptr ? CoTransform::Find(entity) : nullptr;
    return transform != nullptr ? transform->GetWorldPosition() : vec3(-999.0f, -999.0f, -999.0f);
}

// The entity tells its listeners and components that it died.
void SendKilled(Entity* entity)
{
    auto* message = new KilledMessage();
    message->SetSender(entity);
    Message::Deliver(message, *entity);
}

// The demo level in a mounted pack, a map registry naming it by a ".dae" path, and the game's
// player prototype.
class RulesGameStartTest : public UserFolderTest
{
protected:
    void SetUp() override
    {
        UserFolderTest::SetUp();
        (void)CoTransform::StaticType();
        Entity::ForgetKnownClasses();
        SimHooks::SetSystems(&m_systems);
        SimulationManager::SetPhysicsWorldFactory(&PhysicsWorld::CreateForSimWorld);
        (void)Heightfield::AllocSharedSamples(512);
        LevelServicesRegistry::Register(LevelServices{});

        // The level's global objects are made in memory and then written in the form the pack
        // stores. The single placement puts a PlayerStart at (12, 0, 20), the position the tests
        // expect for a team's first player.
        ObjectData objects;
        auto* start = new PrototypePlacement();
        start->entityName = Name::Intern("PlayerStart");
        start->prototype = String("PlayerStart");
        start->header.position[0] = 12.0f;
        start->header.position[2] = 20.0f;
        start->header.placementId = 1;
        objects.prototypes.Add(start);
        Array<u8> bytes(MemoryTag::Level);
        objects.Write(bytes, false);
        // The count is passed along because the written bytes may hold zeros, at which a string
        // made from the pointer alone would end.
        const std::string globals(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
        // The tile and object paths in this text have to match the names the entries get in the
        // pack below, or the level would refer to files that are not mounted.
        const std::string level =
            "LevelData{Scale=<64,300,64>;ActiveWindowSize=0;Tiles={<0,0>=\"Worlds/Demo/0_0.TileData\";};"
            "GlobalObjects=\"Worlds/Demo/Global.ObjectData\";}";
        const std::string tile = "TileData{Index=<0,0>;}";
        GameWorldsFixture::MountLevelPack(m_data,
                                          {{"Worlds/Demo/Demo.LevelData", level}, {"Worlds/Demo/0_0.TileData", tile}},
                                          "Worlds/Demo/Global.ObjectData", globals);

        RegisterEntityPrototypes();
        Prototype::RegisterBaseEntity();
        Prototype::SetCompiledPrototypesEnabled(false);
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(kGamePrototypes)), m_defined, kGamePrototypes, false,
                                             "game.proto"));
        m_manager = new GameWorldsFixture::Manager();
        m_manager->Initialize();
        m_manager->SetRunning(true);

        QuillRules::RegisterTypes();
        QuillRules::SetPlayerPrototype("TestHero");
        MapRegistry::Create();
        LevelInfo demo;
        // The id 7 is what FillSetup writes as mapId. With its backslashes, its extra folder and
        // its .dae ending the path below still has to lead the rules to level Demo, whose file in
        // the pack is Worlds/Demo/Demo.LevelData.
        demo.LevelID = 7;
        demo.ResourcePath.Assign("Worlds\\Scenes\\Demo\\Demo.dae");
        MapRegistry::Get()->AddMap(demo);
        SaveGameImpl::SetCanSaveQuery(&RulesReady); // no session here: the test says when rules are ready
        m_saves = new ProfileSaves();
        ProfileSaves::SetActive(m_saves);
    }

    void TearDown() override
    {
        // The rules end first, while the level, the manager and the saves they work with still
        // exist. A test that deletes its rules must set m_rules to null or to new rules, as this
        // would otherwise run on freed memory.
        if (m_rules != nullptr)
        {
            m_rules->OnGameEnd();
            delete m_rules;
        }
        delete m_saves;
        ProfileSaves::SetActive(nullptr);
        SaveGameImpl::SetCanSaveQuery(nullptr);
        MapRegistry::Destroy();
        m_manager->DestroyLevel();
        m_manager->Shutdown();
        delete m_manager;
        for (RTTIPrototype* p : m_defined)
            p->Release();
        m_defined.Free();
        RTTIPrototype::UnregisterAll();
        Prototype::SetWorldLookup(nullptr);
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
        Heightfield::FreeSharedSamples();
        LevelServicesRegistry::Reset();
        SimulationManager::SetPhysicsWorldFactory(nullptr);
        // The hook points at m_systems, a member of this fixture, so it has to be cleared before
        // the fixture is gone.
        SimHooks::SetSystems(nullptr);
        UserFolderTest::TearDown();
    }

    // Two players of team 0, one of team 1 and a kind-6 player of team 1.
    static void FillSetup(SetupData& setup, const char* saveName)
    {
        setup.EnsureRecords();
        setup.GetGame()->mapId = 7;
        setup.GetGame()->saveName.Assign(saveName);
        // Two tables read by the same index: player 2 is a human of team 1, player 3 the flagged
        // computer of team 1. All four are spawned, but the last takes no player slot, so tests
        // count 4 entities and 3 slots.
        const s32 kinds[] = {kSlotHuman, kSlotHuman, kSlotHuman, kSlotComputerFlagged};
        const s32 teams[] = {0, 0, 1, 1};
        for (s32 i = 0; i < 4; ++i)
        {
            setup.GetPlayer(i)->kind = kinds[i];
            setup.GetPlayer(i)->team = teams[i];
        }
    }

    GameWorldsFixture::Systems m_systems;
    TempFolder m_data;
    GameWorldsFixture::Manager* m_manager = nullptr;
    Array<RTTIPrototype*> m_defined{MemoryTag::Prototype};
    ProfileSaves* m_saves = nullptr;
    QuillRules* m_rules = nullptr;
};

TEST_F(RulesGameStartTest, GameStartsOnItsLevelAndAnAutosaveRestoresThePlayer)
{
    // The test plays two games: the first starts fresh, changes a few things and saves them, the
    // second starts from that file. What the second one shows that a fresh start would not have
    // can only come from the save.
    SetupData setup(4, 2);
    FillSetup(setup, "");
    m_rules = new QuillRules();
    m_rules->OnGameStart(setup);

    ASSERT_NE(m_manager->GetLevel(), nullptr);
    EXPECT_EQ(m_rules->GetLevelName(), Name::Intern("Demo"));
    ASSERT_EQ(m_rules->GetPlayerSlotCount(), 3u); // the kind-6 player takes no slot
    EXPECT_EQ(PositionOf(m_rules->GetPlayerEntity(0)), vec3(12.0f, 0.0f, 20.0f));
    // The level's start is every team's first; a second player of the team stands beside it.
    EXPECT_EQ(PositionOf(m_rules->GetPlayerEntity(1)), vec3(13.5f, 0.0f, 20.0f));
    EXPECT_EQ(PositionOf(m_rules->GetPlayerEntity(2)), vec3(12.0f, 0.0f, 20.0f));
    ASSERT_NE(m_rules->GetRootMission(), nullptr);
    EXPECT_EQ(m_rules->GetRootMission()->GetMissionName(), Name::Intern("GameMission"));
    // A fresh game starts its autosave timer at 300 seconds, which is five minutes, and its clock
    // at 36000 seconds, which is 10 in the morning.
    EXPECT_FLOAT_EQ(m_rules->GetAutosaveTimer(), 300.0f);
    ASSERT_NE(EnvironmentManager::Get(), nullptr);
    EXPECT_FLOAT_EQ(EnvironmentManager::Get()->GetSecondsOfDay(), 36000.0f);

    // The player moves, completes a mission, and the autosave hook writes auto.sav.
    CoTransform::Find(m_rules->GetPlayerEntity(0))->SetWorldPosition(vec3(30.0f, 0.0f, 40.0f));
    EnvironmentManager::Get()->Update(0.0f, m_rules);
    EXPECT_EQ(Audio::GetListenerPosition(), vec3(30.0f, 0.0f, 40.0f)) << "the audio listener follows the player";
    m_rules->SetMissionComplete(Name::Intern("Intro"), false);
    m_rules->AddQuestAccomplishment(Name::Intern("ChestByTheMill"));
    m_rules->AddQuestAccomplishment(Name::Intern("GateSpawner"));
    ASSERT_NE(QuillRules::AutosaveHook, nullptr);
    QuillRules::AutosaveHook();
    // Drain finishes the save work that is still pending, so the file is complete before it is
    // read.
    m_saves->Drain();
    const std::vector<unsigned char> file = ReadBytes("auto.sav");
    const std::string stored(file.begin(), file.end());
    EXPECT_EQ(stored.compare(0, 4, "GSWL"), 0);
    // The slot text leads with the save header, whose version is 5 and whose level is the map's.
    EXPECT_NE(stored.find("\"Quill\" \""), std::string::npos) << stored;
    EXPECT_NE(stored.find("\" 5\n{Level=Demo;}"), std::string::npos) << stored;
    EXPECT_NE(stored.find("<30,0,40>"), std::string::npos) << stored;
    EXPECT_NE(stored.find("Intro"), std::string::npos);

    m_rules->OnGameEnd();
    delete m_rules;
    m_rules = nullptr;
    EXPECT_EQ(m_manager->GetLevel(), nullptr);
    // The running statistics are emptied; the history is the session's to fill (a match ended with a result).
    EXPECT_EQ(m_saves->GetHistory().Count(), 0u);
    EXPECT_EQ(StatisticsStore::Get().GetPlayerTables().Count(), 0u);
    m_saves->Drain();
    const std::vector<unsigned char> unlocks = ReadBytes("unlocks.sav");
    const std::string unlocksText(unlocks.begin(), unlocks.end());
    EXPECT_NE(unlocksText.find("UnlockProgress"), std::string::npos) << "the unlock progress is stored with the end";

    // A new game with that save name loads the level and puts the player where it stood.
    SetupData restored(4, 2);
    // The setup differs from the first one only in its save name. A fresh start would put player 0
    // at (12, 0, 20), so (30, 0, 40) shows that the position was read back.
    FillSetup(restored, "auto.sav");
    m_rules = new QuillRules();
    m_rules->OnGameStart(restored);
    ASSERT_NE(m_manager->GetLevel(), nullptr);
    ASSERT_NE(m_rules->GetPlayerEntity(0), nullptr);
    EXPECT_EQ(PositionOf(m_rules->GetPlayerEntity(0)), vec3(30.0f, 0.0f, 40.0f));
    EXPECT_TRUE(m_rules->HasCompletedMission(Name::Intern("Intro")));
    ASSERT_NE(m_rules->GetRootMission(), nullptr);
    ASSERT_EQ(m_rules->GetQuestAccomplishments().Count(), 2u);
    EXPECT_EQ(m_rules->GetQuestAccomplishments()[0], Name::Intern("ChestByTheMill"));
    EXPECT_EQ(m_rules->GetQuestAccomplishments()[1], Name::Intern("GateSpawner"));
}

// The save a game starts from: the game setup's name, else the setup's fallback name; a load the
// application asked for restores the checkpoint the rules already hold without reading a save.
TEST_F(RulesGameStartTest, AGameRestoresFromTheFallbackSaveNameOrTheHeldCheckpoint)
{
    // The first game exists to make two sources for the cases below: auto.sav on disk and the
    // checkpoint text held in memory. Both have the player at (30, 0, 40), while a start without a
    // restore has it at (12, 0, 20), so one comparison tells whether a case restored.
    SetupData first(4, 2);
    FillSetup(first, "");
    m_rules = new QuillRules();
    m_rules->OnGameStart(first);
    CoTransform::Find(m_rules->GetPlayerEntity(0))->SetWorldPosition(vec3(30.0f, 0.0f, 40.0f));
    QuillRules::AutosaveHook();
    m_saves->Drain();
    const String held = m_rules->GetCheckpointText();
    ASSERT_FALSE(held.IsEmpty());
    m_rules->OnGameEnd();
    delete m_rules;
    m_rules = nullptr;

    QuillApp app;
    LWApp::Publish(&app);
    struct Case
    {
        const char* name;
        const char* saveName;
        const char16_t* fallback;
        bool loadRequested;
        bool holdsCheckpoint;
        bool restored;
    };
    // The cases pair a good source with a bad one. In the third, missing.sav cannot be read, so a
    // restored player can only come from the held text. In the last, the same text is held but no
    // load was asked for, so the rules go to missing.sav, fail and restore nothing.
    const Case cases[] = {
        {"the fallback names the save", "", u"auto.sav", false, false, true},
        {"the game's name wins over the fallback", "missing.sav", u"auto.sav", false, false, false},
        {"a requested load keeps the held checkpoint", "missing.sav", u"", true, true, true},
        {"a requested load with nothing held reads the save", "auto.sav", u"", true, false, true},
        {"a held checkpoint without a request is read over", "missing.sav", u"", false, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetupData setup(4, 2);
        FillSetup(setup, c.saveName);
        WString fallback;
        fallback.Assign(c.fallback);
        setup.SetDefaultName(fallback);
        app.loadRequested = c.loadRequested ? 1 : 0;
        // The dialog list is shared, so it is emptied before and after the game; a warning left by
        // one case would otherwise count in the next.
        ModalDialogs::Clear(true);
        m_rules = new QuillRules();
        if (c.holdsCheckpoint)
            m_rules->SetCheckpointText(held);
        m_rules->OnGameStart(setup);
        EXPECT_EQ(PositionOf(m_rules->GetPlayerEntity(0)) == vec3(30.0f, 0.0f, 40.0f), c.restored);
        EXPECT_EQ(ModalDialogs::GetCount() == 0, c.restored) << "a failed read warns";
        ModalDialogs::Clear(true);
        m_rules->OnGameEnd();
        delete m_rules;
        m_rules = nullptr;
    }
    // The app is a local of this test, so the published pointer must be taken back before it goes
    // out of scope.
    LWApp::Publish(nullptr);
}

TEST_F(RulesGameStartTest, EntitiesOfAPrototypeAreThoseWhoseClassChainHoldsIt)
{
    RTTIPrototype* hero = RTTIPrototype::FindByName("TestHero");
    RTTIPrototype* captain = RTTIPrototype::FindByName("TestCaptain");
    ASSERT_NE(hero, nullptr);
    SetupData setup(4, 2);
    FillSetup(setup, "");
    m_rules = new QuillRules();
    m_rules->OnGameStart(setup);
    Array<Entity*> found(MemoryTag::Entity);
    // Searches append to the array they are given and return its whole count, which is why the
    // players are subtracted from the next result.
    const u32 players = GameRules::FindEntitiesOfPrototype(hero, found);
    EXPECT_EQ(players, 4u); // the level's players, the kind-6 one among them
    const u32 everything = GameRules::FindEntitiesOfPrototype(nullptr, found) - players;
    EXPECT_GT(everything, players);

    Domain* domain = new Domain(Name::Intern("Prototypes"));
    Entity* captain1 = Prototype::CreateEntity(m_manager->GetWorld(0), captain, domain, true, vec3(), quat(), 1.0f);
    ASSERT_NE(captain1, nullptr);
    found.Resize(0);
    // The array is empty again: 4 players and the captain give 5. The next search finds the
    // captain alone, appends it to these five and returns 6, that is players + 2.
    EXPECT_EQ(GameRules::FindEntitiesOfPrototype(hero, found), players + 1); // a captain is a hero too
    EXPECT_EQ(GameRules::FindEntitiesOfPrototype(captain, found), players + 2); // appended
    EXPECT_EQ(found.Last(), captain1);
    EXPECT_EQ(GameRules::FindFirstEntityOfPrototype(captain), captain1);
    domain->Destroy();
}

TEST_F(RulesGameStartTest, SuspendStateStoresTheSaveSlotInUse)
{
    // No game is started here. The file is read straight after the call, without a Drain, so
    // SaveSuspendState must have written it when it returns. TearDown still calls OnGameEnd, which
    // therefore has to cope with rules that never had an OnGameStart.
    m_rules = new QuillRules();
    m_saves->SetSaveSlot(3);
    m_rules->SaveSuspendState();
    const std::vector<unsigned char> file = ReadBytes("susres.sav");
    const std::string stored(file.begin(), file.end());
    EXPECT_NE(stored.find("SaveSlot = 3;"), std::string::npos) << stored;
}

TEST_F(RulesGameStartTest, AnUnknownLevelStillSpawnsAndAMissingSaveStartsNothingToRestore)
{
    SetupData setup(4, 2);
    FillSetup(setup, "");
    setup.GetGame()->mapId = 8; // no map record: no level file
    m_rules = new QuillRules();
    m_rules->OnGameStart(setup);
    EXPECT_EQ(m_manager->GetLevel(), nullptr);
    ASSERT_NE(m_rules->GetRootMission(), nullptr);

    m_rules->OnGameEnd();
    delete m_rules;
    SetupData missing(4, 2);
    // The level comes from the map id and not from the save, so it loads even though the read of
    // this name fails.
    FillSetup(missing, "../auto.sav");
    m_rules = new QuillRules();
    ModalDialogs::Clear(true);
    m_rules->OnGameStart(missing);
    EXPECT_NE(m_manager->GetLevel(), nullptr);
    EXPECT_EQ(m_rules->GetRootMission(), nullptr); // a failed read creates no mission
    EXPECT_EQ(ModalDialogs::GetCount(), 2u);       // the storage's error and the game's warning
    ModalDialogs::Clear(true);
}

TEST_F(RulesGameStartTest, GameStartReplacesRespawnPointsWithThePlayersStarts)
{
    SetupData setup(4, 2);
    FillSetup(setup, "");
    m_rules = new QuillRules();
    // This point has to vanish with the start: if it stayed, the count below would be 4 instead of
    // the 3 player slots.
    m_rules->SetRespawnPoint(vec3(1.0f, 1.0f, 1.0f), quat(), Name::Intern("Leftover"), -1, -1);
    m_rules->OnGameStart(setup);

    const Array<RespawnPoint>& points = m_rules->GetRespawnPoints();
    ASSERT_EQ(points.Count(), m_rules->GetPlayerSlotCount());
    for (u32 slot = 0; slot < points.Count(); ++slot)
    {
        const CoTeam* team = CoTeam::Find(m_rules->GetPlayerEntity(s32(slot)));
        EXPECT_EQ(points[slot].kind, Name::Intern("Player"));
        EXPECT_EQ(points[slot].playerIndex, s32(slot));
        EXPECT_EQ(points[slot].team, team != nullptr ? s32(team->GetTeam()) : -1);
        EXPECT_EQ(points[slot].position, PositionOf(m_rules->GetPlayerEntity(s32(slot))));
    }
    EXPECT_EQ(points[0].position, vec3(12.0f, 0.0f, 20.0f));

    // The player's point follows it; its orientation stays; an empty slot adds nothing.
    const quat turned(0.0f, 1.0f, 0.0f, 0.0f);
    // The point's own place, kind and team are passed back in with slot 0, so the call finds that
    // same point and changes its orientation alone.
    m_rules->SetRespawnPoint(points[0].position, turned, points[0].kind, points[0].team, 0);
    m_rules->SetPlayerRespawnPoint(0, vec3(5.0f, 0.0f, 6.0f));
    m_rules->SetPlayerRespawnPoint(9, vec3(5.0f, 0.0f, 6.0f));
    EXPECT_EQ(points.Count(), m_rules->GetPlayerSlotCount());
    EXPECT_EQ(points[0].position, vec3(5.0f, 0.0f, 6.0f));
    EXPECT_EQ(points[0].orientation, turned);
}

TEST_F(RulesGameStartTest, RespawnPointsFitByTeamPrototypeChainAndPlayer)
{
    m_rules = new QuillRules();
    const Name base = Name::Intern("BaseEntity");
    // In these points a team of -1, an empty name and a slot of -1 each mean that anything fits.
    // The first two share team and kind, yet the second adds a point, as it asks for slot 2 and
    // the first is kept for any slot.
    m_rules->SetRespawnPoint(vec3(1.0f, 0.0f, 0.0f), quat(), base, 3, -1);
    m_rules->SetRespawnPoint(vec3(2.0f, 0.0f, 0.0f), quat(), base, 3, 2);
    m_rules->SetRespawnPoint(vec3(3.0f, 0.0f, 0.0f), quat(), Name(), -1, 2);
    m_rules->SetRespawnPoint(vec3(4.0f, 0.0f, 0.0f), quat(), Name::Intern("TestHero"), 1, -1);
    ASSERT_EQ(m_rules->GetRespawnPoints().Count(), 4u);

    const RTTIPrototype* start = RTTIPrototype::FindByName("PlayerStart");
    const RTTIPrototype* hero = RTTIPrototype::FindByName("TestHero");
    ASSERT_NE(start, nullptr);
    ASSERT_NE(hero, nullptr);
    struct Case
    {
        s32 team;
        const RTTIPrototype* prototype;
        s32 player;
        float x; // 0: no point
    };
    // Points are tried from the oldest. For {1, start, 2} the first two fall out by team 3, and
    // the third, open to any team and kind, fits slot 2, which gives x = 3. With slot 5 it falls
    // out too, and the fourth wants a TestHero, so nothing is found; hero instead of start gives
    // 4. A team of -1 in the question fits a point of any team.
    const Case cases[] = {
        {3, start, -1, 1.0f}, {3, start, 2, 1.0f},    {3, start, 5, 1.0f}, // the older point wins
        {1, start, 2, 3.0f},  {1, start, 5, 0.0f},    {1, hero, 5, 4.0f},  // a point for slot 2 only
        {-1, hero, 2, 1.0f},  {0, nullptr, -1, 0.0f},
    };
    for (const Case& c : cases)
    {
        const RespawnPoint* point = m_rules->FindRespawnPoint(c.team, c.prototype, c.player);
        SCOPED_TRACE(testing::Message() << c.team << " " << c.player << " " << c.x);
        EXPECT_EQ(point != nullptr ? point->position.x : 0.0f, c.x);
    }

    // Setting moves the first point of that team and kind (any slot for -1) or adds a point.
    m_rules->SetRespawnPoint(vec3(9.0f, 0.0f, 0.0f), quat(), base, 3, -1);
    m_rules->SetRespawnPoint(vec3(7.0f, 0.0f, 0.0f), quat(), base, 3, 2);
    m_rules->SetRespawnPoint(vec3(8.0f, 0.0f, 0.0f), quat(), base, 3, 4);
    const Array<RespawnPoint>& points = m_rules->GetRespawnPoints();
    ASSERT_EQ(points.Count(), 5u);
    EXPECT_EQ(points[0].position.x, 9.0f);
    EXPECT_EQ(points[1].position.x, 7.0f);
    EXPECT_EQ(points[4].position.x, 8.0f);
    m_rules->RemoveAllRespawnPoints();
    EXPECT_EQ(points.Count(), 0u);
}

TEST_F(RulesGameStartTest, KilledEntityComesBackAtItsPointAfterItsDelay)
{
    SetupData setup(4, 2);
    FillSetup(setup, "");
    m_rules = new QuillRules();
    m_rules->OnGameStart(setup);
    Domain* domain = new Domain(Name::Intern("Respawns"));
    RTTIPrototype* hero = RTTIPrototype::FindByName("TestHero");
    SimWorld* world = m_manager->GetWorld(0);
    ASSERT_NE(hero, nullptr);
    ASSERT_NE(world, nullptr);
    Entity* first = Prototype::CreateEntity(world, hero, domain, true, vec3(), quat(), 1.0f);
    Entity* second = Prototype::CreateEntity(world, hero, domain, true, vec3(), quat(), 1.0f);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    m_rules->SetRespawnPoint(vec3(5.0f, 0.0f, 6.0f), quat(), Name::Intern("TestHero"), -1, -1);
    m_rules->RegisterForRespawn(first, -1, 2.0f, false);
    m_rules->RegisterForRespawn(second, -1, 1.0f, false);
    m_rules->RegisterForRespawn(second, -1, 0.5f, false); // registered: only the delay changes
    ASSERT_EQ(m_rules->GetRespawners().Count(), 2u);
    EXPECT_FLOAT_EQ(m_rules->GetRespawners()[1].delay, 0.5f);

    m_rules->Tick(1.0f); // living entities keep their timers
    EXPECT_FALSE(m_rules->IsAwaitingRespawn(first));
    SendKilled(first);
    SendKilled(second);
    EXPECT_TRUE(m_rules->IsAwaitingRespawn(first));
    // After the first entity's death its 2 seconds run down to 1.75; the second, with 0.5, has
    // 0.25 left. A timer set anew by the repeated message would stand at 2 again.
    m_rules->Tick(0.25f);
    SendKilled(first); // no longer heard: the timer runs on
    EXPECT_FLOAT_EQ(m_rules->GetRespawners()[0].timer, 1.75f);
    // The dead entities may go before their timers end: a respawner keeps what it needs to make
    // the new one, its domain included.
    first->Destroy();
    second->Destroy();

    // Both run out in one update, the later first; each new entity is registered in turn.
    m_rules->Tick(1.75f);
    const Array<Respawner>& respawners = m_rules->GetRespawners();
    ASSERT_EQ(respawners.Count(), 2u);
    for (const Respawner& respawner : respawners)
    {
        EntityRef made = respawner.entity;
        ASSERT_NE(made.Get(), nullptr);
        EXPECT_NE(made.Get(), first);
        EXPECT_EQ(made.Get()->GetDomain(), domain);
        EXPECT_EQ(PositionOf(made.Get()), vec3(5.0f, 0.0f, 6.0f));
        EXPECT_EQ(respawner.timer, Respawner::kAlive);
    }
    EXPECT_FLOAT_EQ(respawners[0].delay, 0.5f); // the second one ran out first
    EXPECT_FLOAT_EQ(respawners[1].delay, 2.0f);

    // Deregistering a prototype takes only the newest; RespawnNow replaces a registered entity.
    m_rules->DeregisterPrototype(Name::Intern("TestHero"));
    ASSERT_EQ(respawners.Count(), 1u);
    EXPECT_FLOAT_EQ(respawners[0].delay, 0.5f);
    // The reference is copied because RespawnNow puts a new entity in place of the registered one,
    // and the old one is needed for the comparisons after it.
    EntityRef left = respawners[0].entity;
    Entity* again = m_rules->RespawnNow(left.Get());
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, left.Get());
    ASSERT_EQ(respawners.Count(), 1u);
    EXPECT_TRUE(m_rules->IsRegisteredForRespawn(again));
    EXPECT_EQ(m_rules->RespawnNow(left.Get()), left.Get()); // no longer registered

    // Without a fitting point a respawner ends silently.
    m_rules->RemoveAllRespawnPoints();
    // The delay is 0.5, so a tick of 1 second is enough to end the timer; with no point left the
    // entry is simply dropped.
    SendKilled(again);
    m_rules->Tick(1.0f);
    EXPECT_EQ(respawners.Count(), 0u);
    domain->Destroy();
}

// A player controller that keeps the entities its respawn news named.
class FocusRecordingController final : public CoControllerPlayer
{
public:
    void SetFocusEntity(Entity* oldEntity, Entity* newEntity, s32, u8) override
    {
        heardOld = oldEntity;
        heardNew = newEntity;
    }
    Entity* heardOld = nullptr;
    Entity* heardNew = nullptr;
};

// The old entity's controller hears of its respawn; when the old entity has none, or is gone, the
// new entity's controller hears instead.
TEST_F(RulesGameStartTest, RespawnNewsGoesToTheOldControllerElseTheNewOne)
{
    SetupData setup(4, 2);
    FillSetup(setup, "");
    m_rules = new QuillRules();
    m_rules->OnGameStart(setup);
    Domain* domain = new Domain(Name::Intern("Respawns"));
    RTTIPrototype* hero = RTTIPrototype::FindByName("TestHero");
    SimWorld* world = m_manager->GetWorld(0);
    ASSERT_NE(hero, nullptr);
    // Three roles: 0 is an old entity with a controller, 1 the new entity with a controller, and 2
    // an old entity without one.
    Entity* made[3];
    for (Entity*& entity : made)
    {
        entity = Prototype::CreateEntity(world, hero, domain, true, vec3(), quat(), 1.0f);
        ASSERT_NE(entity, nullptr);
    }
    auto* oldHears = new FocusRecordingController();
    auto* newHears = new FocusRecordingController();
    made[0]->AddComponent(oldHears);
    made[1]->AddComponent(newHears);

    m_rules->OnEntityRespawned(made[0], made[1], 1, 0);
    EXPECT_EQ(oldHears->heardNew, made[1]);
    EXPECT_EQ(newHears->heardNew, nullptr);
    m_rules->OnEntityRespawned(made[2], made[1], 1, 0); // the old entity has no controller
    EXPECT_EQ(newHears->heardOld, made[2]);
    EXPECT_EQ(newHears->heardNew, made[1]);
    // The call before left made[1] here; without the reset the last check would pass even if no
    // news came.
    newHears->heardNew = nullptr;
    m_rules->OnEntityRespawned(nullptr, made[1], 1, 0);
    EXPECT_EQ(newHears->heardNew, made[1]);
    for (Entity* entity : made)
        entity->Destroy();
    domain->Destroy();
}

TEST_F(RulesGameStartTest, PlayerThatReloadsOnDeathRestoresTheCheckpointOneUpdateLater)
{
    SetupData setup(4, 2);
    FillSetup(setup, "");
    m_rules = new QuillRules();
    m_rules->OnGameStart(setup);
    Entity* player = m_rules->GetPlayerEntity(0);
    ASSERT_NE(player, nullptr);
    // The checkpoint is taken while the player stands at its start and the player is moved
    // afterwards, so a position of (12, 0, 20) at the end has to come from the checkpoint.
    m_rules->SaveCheckpoint(1);
    m_rules->SetLoadCheckpointOnDeath(player, 0, true); // registers with delay 0
    ASSERT_EQ(m_rules->GetRespawners().Count(), 1u);
    EXPECT_FALSE(m_rules->IsAwaitingRespawn(player)); // reloading, not respawning
    CoTransform::Find(player)->SetWorldPosition(vec3(40.0f, 0.0f, 41.0f));

    SendKilled(player);
    // With delay 0 this tick already ends the timer. It drops the respawner but leaves the old
    // player in its slot; the following tick replaces it.
    m_rules->Tick(1.0f / 30.0f); // the reload is asked for
    EXPECT_EQ(m_rules->GetRespawners().Count(), 0u);
    EXPECT_EQ(m_rules->GetPlayerEntity(0), player);
    m_rules->Tick(1.0f / 30.0f); // and done
    Entity* restored = m_rules->GetPlayerEntity(0);
    ASSERT_NE(restored, nullptr);
    EXPECT_NE(restored, player);
    EXPECT_EQ(PositionOf(restored), vec3(12.0f, 0.0f, 20.0f));
}

// Rules that make the player as the game's do (its team given to its team component) and note
// each restore's start.
class ReloadingRules final : public GameRules
{
public:
    void SpawnPlayer(s32 team, const vec3& position, const quat& orientation, const PlayerSetupData&, s32, s32,
                     s32, s32, Entity*& out) override
    {
        // A null in `out` means that no player was made. CoTeam::Find needs no check of its own,
        // since TestHero adds that component.
        out = Prototype::CreateEntity(SimulationManager::Get()->GetWorld(0), RTTIPrototype::FindByName("TestHero"),
                                      DomainManager::GetKnownDomain(kKD_Player), true, position, orientation, 1.0f);
        if (out != nullptr)
            CoTeam::Find(out)->SetTeam(TeamType(team));
    }
    void OnReloadBegin() override { ++reloadsBegun; }
    int reloadsBegun = 0;
};

// Ends the game before the rules go.
struct EndGame
{
    // Used as a unique_ptr deleter, so the game also ends when a failed ASSERT leaves the test
    // early. These rules are not in m_rules, so TearDown does not end them; the pointer goes at
    // the end of the test body, while the fixture's manager and level are still there.
    void operator()(GameRules* rules) const
    {
        rules->OnGameEnd();
        delete rules;
    }
};

float g_groundHeight = 0.0f;
bool GroundAt(const vec3&, float& height)
{
    height = g_groundHeight;
    return true;
}

// One restore, step by step: the old player's team, input and respawner, the cutscenes, the
// world state, the cameras, the climates, the worlds' speed, the ground, the missions and the
// autosave timer.
TEST_F(RulesGameStartTest, ARestoreRebuildsTheWorldRoundTheCheckpointAndKeepsTheOldPlayersPlace)
{
    // The table is a local of the test; SetCurrent(nullptr) after the reload ends its use by the
    // game before it goes.
    PlayerInputTable inputs;
    PlayerInputTable::SetCurrent(&inputs);
    SetupData setup(4, 2);
    FillSetup(setup, "");
    std::unique_ptr<ReloadingRules, EndGame> owner(new ReloadingRules());
    ReloadingRules* rules = owner.get();
    rules->OnGameStart(setup);
    Entity* old = rules->GetPlayerEntity(0);
    ASSERT_NE(old, nullptr);
    ASSERT_EQ(inputs.GetControlledEntity(0, 0), old);
    // The old player stands on team 2 and takes input 2.
    CoTeam::Find(old)->SetTeam(kTEAM_Player1);
    inputs.ClearControlledEntity(old);
    inputs.SetControlledEntity(0, 2, old);
    CoTransform::Find(old)->SetWorldPosition(vec3(30.0f, 4.0f, 40.0f));
    rules->SetMissionComplete(Name::Intern("Intro"), false);
    rules->SaveCheckpoint(1);
    const std::string saved = rules->GetCheckpointText().CStr();
    ASSERT_NE(saved.find("<30,4,40>"), std::string::npos) << saved;
    std::string text = saved;
    const size_t state = text.find("GameState=");
    ASSERT_NE(state, std::string::npos) << saved;
    // "GameState=" has 10 characters, so the insertion lands right behind the equals sign and the
    // text reads GameState=Ruined. The change is made in a copy of the saved text.
    text.insert(state + 10, "Ruined");

    // What follows up to the reload happens after the save, so the restore has to undo it: a
    // second mission, a respawner, a cutscene, slowed time and a pushed climate.
    rules->SetMissionComplete(Name::Intern("Later"), false);
    rules->RegisterForRespawn(old, 0, 1.0f, false);
    CutsceneManager* cutscenes = CutsceneManager::Get();
    ASSERT_NE(cutscenes, nullptr);
    Cutscene resource;
    resource.Timeline = static_cast<CutsceneTimeline*>(RTTICreate<CutsceneTimeline>(*CutsceneTimeline::StaticType()));
    resource.CutsceneMode = true;
    cutscenes->StartCutsceneRef(cutscenes->CreateCutsceneRefFor(resource));
    ASSERT_TRUE(cutscenes->IsCutsceneActive());
    m_manager->SetWorldTimeParameter(0, 0.25f);
    EnvironmentSlot storm;
    EnvironmentManager::Get()->PushClimate(storm, 0x201u, 1.0f);
    ASSERT_TRUE(EnvironmentManager::Get()->HasClimate(storm));
    rules->Tick(10.0f);
    // Kept for its address alone: the restore makes a new cutscene camera, so this pointer must
    // not be followed afterwards.
    const Entity* oldCutsceneCamera = CameraManager::Get().GetCutsceneCamera();
    ASSERT_TRUE(CameraManager::Get().CreateFreeCamera(vec3(0.0f, 10.0f, 40.0f), vec3()));
    Entity* freeCamera = CameraManager::Get().GetFreeCamera();
    ASSERT_NE(freeCamera, nullptr);
    // The checkpoint holds a height of 4. The query answers 1.5 everywhere, so the restored player
    // has to stand at (30, 1.5, 40).
    g_groundHeight = 1.5f;
    GameRules::SetGroundQuery(&GroundAt);

    rules->ReloadCheckpoint(String(text.c_str()));
    GameRules::SetGroundQuery(nullptr);
    PlayerInputTable::SetCurrent(nullptr);

    EXPECT_EQ(rules->reloadsBegun, 1);
    Entity* player = rules->GetPlayerEntity(0);
    ASSERT_NE(player, nullptr);
    EXPECT_NE(player, old);
    EXPECT_EQ(CoTeam::Find(player)->GetTeam(), kTEAM_Player1);
    EXPECT_EQ(inputs.GetControlledEntity(0, 2), player);
    EXPECT_EQ(inputs.GetControlledEntity(0, 0), nullptr);
    EXPECT_EQ(rules->GetRespawners().Count(), 0u);
    EXPECT_FALSE(cutscenes->IsCutsceneActive());
    ASSERT_NE(Level::GetCurrent(), nullptr);
    EXPECT_EQ(Level::GetCurrent()->GetGameState(), Name::Intern("Ruined"));
    EXPECT_EQ(Level::GetCurrent()->GetTileManager()->GetTiles().GetWorldName(), Name::Intern("Ruined"));
    EXPECT_NE(CameraManager::Get().GetCutsceneCamera(), nullptr);
    EXPECT_NE(CameraManager::Get().GetCutsceneCamera(), oldCutsceneCamera);
    // The free camera stands in the debug domain, which the restore leaves alone.
    EXPECT_EQ(CameraManager::Get().GetFreeCamera(), freeCamera);
    EXPECT_FALSE(freeCamera->IsDestroyPending());
    EXPECT_EQ(freeCamera->GetDomain(), DomainManager::GetKnownDomain(kKD_Debug));
    CameraManager::Get().DestroyFreeCamera();
    for (u32 world : {0u, 1u, 3u})
    {
        m_manager->GetWorld(world)->ApplyTimeSettings();
        EXPECT_FLOAT_EQ(m_manager->GetWorld(world)->GetTimeScale(), 1.0f) << world;
    }
    EXPECT_EQ(PositionOf(player), vec3(30.0f, 1.5f, 40.0f)); // on the ground under the checkpoint
    EXPECT_FALSE(EnvironmentManager::Get()->HasClimate(storm));
    EXPECT_TRUE(rules->HasCompletedMission(Name::Intern("Intro")));
    EXPECT_FALSE(rules->HasCompletedMission(Name::Intern("Later")));
    ASSERT_NE(rules->GetRootMission(), nullptr);
    EXPECT_EQ(rules->GetRootMission()->GetStatus(), kMS_Active);
    EXPECT_FLOAT_EQ(rules->GetAutosaveTimer(), 300.0f);
}
// Each team's players take that team's starts in the world's order, with their orientation; a
// player past the team's last start stands beside its first.
TEST_F(RulesGameStartTest, PlayersTakeTheirTeamsStartsInOrder)
{
    SetupData setup(4, 2);
    FillSetup(setup, "");
    m_rules = new QuillRules();
    m_rules->OnGameStart(setup);
    SimWorld* world = m_manager->GetWorld(0);
    ASSERT_NE(world, nullptr);
    // A quarter turn about the y axis: the parts are the sine and cosine of half the angle, 45
    // degrees, with w last. It takes the x axis to -z.
    const quat turned(0.0f, 0.70710678f, 0.0f, 0.70710678f);
    // The two teams' starts alternate, so a search that did not count per team would give the
    // wrong one for slot 1.
    const struct
    {
        TeamType team;
        vec3 position;
        quat rotation;
    } starts[] = {
        {kTEAM_Player1, vec3(100.0f, 0.0f, 0.0f), turned},
        {kTEAM_Player0, vec3(10.0f, 0.0f, 5.0f), quat(0.0f, 0.0f, 0.0f, 1.0f)},
        {kTEAM_Player1, vec3(110.0f, 0.0f, 0.0f), quat(0.0f, 0.0f, 0.0f, 1.0f)},
    };
    const auto* team = static_cast<const TypedAttribute<TeamType>*>(
        CoPlayerStart::StaticType()->FindAttribute(Name::Intern("Team")));
    ASSERT_NE(team, nullptr);
    for (const auto& start : starts)
    {
        Entity* entity = Entity::Create(Name::Intern("Start"), world, nullptr);
        auto* transform = new CoTransform();
        entity->AddComponent(transform);
        transform->SetWorldTransform(start.position, start.rotation);
        auto* component = new CoPlayerStart();
        team->SetValue(component, start.team);
        entity->AddComponent(component);
    }
    // A slot beyond a team's starts stands 1.5 units further along the first start's side for each
    // place past the last. Player0 has one start at x = 10, so slots 1 and 2 get 11.5 and 13.
    // Player1 has two, so slot 2 is one place past; its side points to -z, which gives z = -1.5.
    const struct
    {
        s32 team;
        s32 slot;
        vec3 position;
        quat rotation;
    } cases[] = {
        {kTEAM_Player1, 0, vec3(100.0f, 0.0f, 0.0f), turned},
        {kTEAM_Player1, 1, vec3(110.0f, 0.0f, 0.0f), quat(0.0f, 0.0f, 0.0f, 1.0f)},
        {kTEAM_Player0, 0, vec3(10.0f, 0.0f, 5.0f), quat(0.0f, 0.0f, 0.0f, 1.0f)},
        {kTEAM_Player0, 1, vec3(11.5f, 0.0f, 5.0f), quat(0.0f, 0.0f, 0.0f, 1.0f)},
        {kTEAM_Player0, 2, vec3(13.0f, 0.0f, 5.0f), quat(0.0f, 0.0f, 0.0f, 1.0f)},
        // Beside the first red start, along its turned side.
        {kTEAM_Player1, 2, vec3(100.0f, 0.0f, -1.5f), turned},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.team << "/" << c.slot);
        vec3 position;
        quat rotation;
        GameRules::FindPlayerStart(c.team, c.slot, position, rotation);
        EXPECT_NEAR(position.x, c.position.x, 1e-4f);
        EXPECT_NEAR(position.y, c.position.y, 1e-4f);
        EXPECT_NEAR(position.z, c.position.z, 1e-4f);
        // A quaternion and its negative are the same rotation, so the size of the dot product is
        // compared with 1 and not the parts.
        EXPECT_NEAR(std::abs(quat::Dot(rotation, c.rotation)), 1.0f, 1e-4f);
    }
}

// A player controller whose restart state is ReloadRestartState.
class RestartingController final : public CoControllerPlayer
{
public:
    Name GetRestartStateName() const override { return Name::Intern("ReloadRestartState"); }
};

// Rules whose players carry a RestartingController, given the record's name and the carried value,
// in the busy state.
class ControlledRules final : public GameRules
{
public:
    void SpawnPlayer(s32 team, const vec3& position, const quat& orientation, const PlayerSetupData& record, s32,
                     s32 carried, s32, s32, Entity*& out) override
    {
        out = Prototype::CreateEntity(SimulationManager::Get()->GetWorld(0), RTTIPrototype::FindByName("TestHero"),
                                      DomainManager::GetKnownDomain(kKD_Player), true, position, orientation, 1.0f);
        if (out == nullptr)
            return;
        CoTeam::Find(out)->SetTeam(TeamType(team));
        auto* controller = new RestartingController();
        out->AddComponent(controller);
        controller->SetPlayerName(record.name);
        controller->SetCarriedValue(carried);
        StateMachine* machine = controller->GetOrCreateStateMachine();
        // Both states are added before either is looked up by name. The player starts in the busy
        // one so that a later reload has a state to leave.
        machine->AddState(new ReloadBusyState());
        machine->AddState(new ReloadRestartState());
        machine->ChangeState(machine->FindState(Name::Intern("ReloadBusyState")));
    }
};

// The player a reload makes keeps the old controller's name and carried value; the old controller
// leaves its state for its restart state before its player goes.
TEST_F(RulesGameStartTest, AReloadedPlayerKeepsItsNameAndCarriedValueAfterItsRestartState)
{
    SetupData setup(4, 2);
    FillSetup(setup, "");
    WString ada;
    ada.Assign(u"Ada");
    setup.SetPlayerName(0, ada);
    std::unique_ptr<ControlledRules, EndGame> owner(new ControlledRules());
    ControlledRules* rules = owner.get();
    rules->OnGameStart(setup);
    Entity* old = rules->GetPlayerEntity(0);
    ASSERT_NE(old, nullptr);
    CoControllerPlayer* oldController = GameRules::GetPlayerController(old);
    ASSERT_NE(oldController, nullptr);
    // Changed after the start, so the 7 found on the new controller has to be the old controller's
    // value and not the one the start passed.
    oldController->SetCarriedValue(7);
    rules->SaveCheckpoint(1);
    // The start has already noted entries into the busy state; they are dropped so that the list
    // begins with the reload.
    g_reloadStateCalls.clear();

    rules->ReloadCheckpoint(rules->GetCheckpointText());

    ASSERT_GE(g_reloadStateCalls.size(), 2u);
    // Only the first two notes are compared, because the players made by the reload enter their
    // busy state as well and add notes of their own.
    const std::vector<std::string> first(g_reloadStateCalls.begin(), g_reloadStateCalls.begin() + 2);
    EXPECT_EQ(first, (std::vector<std::string>{"busy out", "restart in"}));
    Entity* player = rules->GetPlayerEntity(0);
    ASSERT_NE(player, nullptr);
    EXPECT_NE(player, old);
    const CoControllerPlayer* controller = GameRules::GetPlayerController(player);
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->GetPlayerName() == ada);
    EXPECT_EQ(controller->GetCarriedValue(), 7);
}

// Rules that note, as they load the level and spawn the players, whether the current session's
// gateway holds its ticks.
class MarkWatchingRules final : public GameRules
{
public:
    void SpawnPlayer(s32, const vec3& position, const quat& orientation, const PlayerSetupData&, s32, s32, s32,
                     s32, Entity*& out) override
    {
        marks.push_back(Marked());
        out = Prototype::CreateEntity(SimulationManager::Get()->GetWorld(0), RTTIPrototype::FindByName("TestHero"),
                                      DomainManager::GetKnownDomain(kKD_Player), true, position, orientation, 1.0f);
    }
    void OnLevelChange(const char*) override { marks.push_back(Marked()); }
    void OnLevelUnloading() override { marks.push_back(Marked()); }
    // Neither the session nor its gateway is checked for null, so these rules may load, spawn and
    // unload only while a session with a gateway is current.
    static bool Marked() { return GameSession::GetCurrent()->GetGateway()->IsLoading(); }
    std::vector<bool> marks;
};

// The lock-step waits while the rules load or unload the level and spawn the players: the gateway's
// loading mark is set then and clear after, and a marked gateway has no tick ready whatever rows it
// holds.
TEST_F(RulesGameStartTest, TheGatewayHoldsItsTicksWhileTheRulesLoadAndSpawn)
{
    GameSession session;
    auto* setup = new SetupData(4, 2);
    FillSetup(*setup, "");
    session.SetSetup(setup);
    session.CreateGateway(0, false);
    DeterministicGateway* gateway = session.GetGateway();
    ASSERT_NE(gateway, nullptr);
    GameSession::SetCurrent(&session);
    {
        // The rules live in a block of their own so that they are gone before the session stops
        // being the current one.
        MarkWatchingRules rules;
        rules.OnGameStart(*setup);
        EXPECT_FALSE(gateway->IsLoading());
        rules.OnGameEnd();
        EXPECT_FALSE(gateway->IsLoading());
        // The level's load, four spawns (the kind-6 player among them) and the unload.
        EXPECT_EQ(rules.marks, std::vector<bool>(6, true));
    }
    GameSession::SetCurrent(nullptr);

    // A gateway for a single human with no session round it: one Update and one heartbeat are
    // enough to make it ready, as nobody else's input is awaited.
    SetupData alone(1, 1);
    alone.Reset();
    alone.GetPlayer(0)->kind = kSlotHuman;
    DeterministicGateway lone(nullptr, nullptr);
    lone.Configure(&alone, 0, 0, false);
    lone.Update();
    auto* beat = new InputMessage_Heartbeat;
    lone.SendInputMessage(beat);
    ASSERT_TRUE(lone.IsReady());
    // Nothing else changes between these checks, so readiness follows the mark alone; the return
    // to true shows that the mark did not drop the input already held.
    lone.SetLoadingMark(true);
    EXPECT_FALSE(lone.IsReady());
    lone.SetLoadingMark(false);
    EXPECT_TRUE(lone.IsReady());
}
} // namespace
