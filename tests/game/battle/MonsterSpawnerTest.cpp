/*
 * Ticks a monster spawner by hand and checks what it spawns, how the spawn limit and cooldown act,
 * and what it leaves behind. The fixture writes a prototype as text for each spawner, creates an
 * entity from it and returns the component, which spawns nothing until its first Tick. A defeat is
 * reported to the spawner before the monster is destroyed, and a limit of one also leaves a record
 * in the game rules under the spawner entity's name. Destroys are queued, so the component and
 * world queues are flushed before results are read.
 */
#include "cutscene/GameMessages.h"
#include "game/battle/CoMonsterEncounter.h"
#include "game/battle/CoMonsterSpawner.h"
#include "game/characters/CoWaypointWalking.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "sim/StateMachine.h"
#include "tests/game/battle/BattleFixture.h"

#include <string>

namespace
{
// Roaming monsters for the spawners, one with an encounter table of its own.
const char* const kSpawnerPrototypes = R"(
Prototype Roamer : BaseEntity { Add CoTransform {}; Add CoMonsterEncounter {}; };
Prototype TabledRoamer : BaseEntity { Add CoTransform {};
    Add CoMonsterEncounter { MonsterEncounterTable = "Gameplay/Own.EncTb"; }; };
)";

// The battle fixture with the cutscene manager and one registered cutscene without a file (the
// spawn vignette), and spawners made from prototypes written per test.
class MonsterSpawnerTest : public BattleCutsceneFixture
{
protected:
    void SetUp() override
    {
        (void)RegisterCutscene("Cutscenes/Vignette.ctsn");
        // Each path resolves to a handle with its own row, so a test can tell by row number which
        // of the two tables an encounter ended up with.
        s_extraNames["Gameplay/Spawner.EncTb"] = RsHandle::FromRow(77).GetWord();
        s_extraNames["Gameplay/Own.EncTb"] = RsHandle::FromRow(78).GetWord();
        BattleCutsceneFixture::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test starts without
        // these prototypes.
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(kSpawnerPrototypes)), m_defined, kSpawnerPrototypes,
                                             false, "spawner.proto"));
    }

    // A spawner entity "Gate" far from the player, whose CoMonsterSpawner has these attributes.
    CoMonsterSpawner* MakeSpawner(const std::string& attributes, const char* entityName = "Gate")
    {
        // The counter gives each call its own prototype name (Spawner0, Spawner1), so FindByName
        // below gets the text just parsed even when a test makes several spawners.
        const std::string prototypeName = "Spawner" + std::to_string(m_spawnerCount++);
        // The attributes are pasted in as they are, so each one must end with its own semicolon.
        const std::string text = "Prototype " + prototypeName +
                                 " : BaseEntity { Add CoTransform {}; Add CoMonsterSpawner { Enabled = true; " +
                                 attributes + " }; };";
        EXPECT_TRUE(RTTIPrototype::ParseText(u32(text.size()), m_defined, text.c_str(), false, "gate.proto"));
        Entity* gate = Prototype::CreateEntity(s_world, RTTIPrototype::FindByName(prototypeName.c_str()),
                                               m_player->GetDomain(), true, vec3(50.0f, 0.0f, 50.0f), quat(), 1.0f);
        EXPECT_NE(gate, nullptr);
        // ASSERT macros can't be used in a function that returns a value, so the failure is
        // recorded above and callers must check for null.
        if (gate == nullptr)
            return nullptr;
        // The name must be set before the first Tick: the monster's name is built from it, and a
        // remembered defeat is looked up under it.
        gate->SetName(Name::Intern(entityName));
        return gate->GetComponent<CoMonsterSpawner>();
    }

    // Returns an empty string if any link in the chain is missing, so a comparison fails with
    // readable text instead of crashing.
    static const char* StateOf(Entity* monster)
    {
        CoMonsterEncounter* encounter = monster != nullptr ? monster->GetComponent<CoMonsterEncounter>() : nullptr;
        const StateMachine* machine = encounter != nullptr ? encounter->GetStateMachine() : nullptr;
        const LW::State* state = machine != nullptr ? machine->GetCurrentState() : nullptr;
        return state != nullptr ? state->GetType()->GetName().Text() : "";
    }

    // The monster is beaten: the spawner hears of it and the monster goes.
    static void Defeat(CoMonsterSpawner* spawner)
    {
        // The report must come first, while the monster is still out. A monster that is only
        // destroyed counts as lost, not beaten, and is replaced without a cooldown.
        spawner->OnMonsterDefeated();
        spawner->GetSpawnedMonster()->Destroy();
        Component::FlushPendingDestroys();
        s_world->FlushPendingDestroys();
    }

    int m_spawnerCount = 0;
};

TEST_F(MonsterSpawnerTest, SpawnCountsNamesAndTheOneTimeDefeat)
{
    struct CountCase
    {
        s32 maxSpawns;
        u32 spawned; // over three defeats
        bool enabledAfter;
        bool remembered;
    };
    const CountCase cases[] = {
        {-1, 4, true, false},
        {0, 0, true, false}, // never spawns, and so never reaches its limit
        {1, 1, false, true},
        {2, 2, false, false}, // off after the second spawn; its second defeat records nothing
    };
    for (const CountCase& c : cases)
    {
        SCOPED_TRACE(c.maxSpawns);
        // The rules outlive each case and every spawner here is called Gate, so the record left by
        // the limit of 1 would otherwise fail the check for the limit of 2.
        m_rules->RemoveQuestAccomplishment(Name::Intern("Gate"));
        CoMonsterSpawner* spawner = MakeSpawner(
            "MonsterProto = \"Roamer\"; BattleCooldown = 2; MaxSpawns = " + std::to_string(c.maxSpawns) + ";");
        ASSERT_NE(spawner, nullptr);
        u32 spawned = 0;
        // Four passes but three defeats: the last pass only looks for a fourth monster. With a
        // limit of 2, the third pass finds none and breaks with spawned at 2.
        for (int defeat = 0; defeat <= 3; ++defeat)
        {
            spawner->Tick(kStep); // the first spawn comes on the first tick
            Entity* monster = spawner->GetSpawnedMonster();
            if (monster == nullptr)
                break;
            EXPECT_EQ(monster->GetName(), Name::Intern(("SpawnedMonsterGate" + std::to_string(spawned)).c_str()));
            ++spawned;
            if (defeat == 3)
                break;
            Defeat(spawner);
            spawner->Tick(1.9f);
            EXPECT_EQ(spawner->GetSpawnedMonster(), nullptr) << "the cooldown runs";
            spawner->Tick(0.05f); // 2 - 1.9 - 0.05 > 0 still
            EXPECT_EQ(spawner->GetSpawnedMonster(), nullptr);
            spawner->Tick(0.05f); // the cooldown reaches 0 within this tick
        }
        EXPECT_EQ(spawned, c.spawned);
        EXPECT_EQ(spawner->IsEnabled(), c.enabledAfter);
        EXPECT_EQ(m_rules->HasQuestAccomplishment(Name::Intern("Gate")), c.remembered);
        // With no limit the fourth monster is still out here; it goes with its spawner before the
        // next case makes another Gate.
        spawner->GetOwner()->Destroy();
        Component::FlushPendingDestroys();
        s_world->FlushPendingDestroys();
    }
}

TEST_F(MonsterSpawnerTest, RememberedDefeatSurvivesTheSaveAndDisablesTheSpawnerAtItsFirstTick)
{
    CoMonsterSpawner* first = MakeSpawner("MonsterProto = \"Roamer\"; MaxSpawns = 1;");
    ASSERT_NE(first, nullptr);
    first->Tick(kStep);
    ASSERT_NE(first->GetSpawnedMonster(), nullptr);
    Defeat(first);
    // With the first spawner gone, only the record in the rules can tell the second one about the
    // defeat.
    first->GetOwner()->Destroy();
    Component::FlushPendingDestroys();
    s_world->FlushPendingDestroys();

    // The rules' part of the checkpoint is written, the game forgets, and the save is read back.
    TextOutputDataStream out;
    out.Reset();
    m_rules->WriteExtraSaveData(out);
    const String saved = out.Finish();
    // Removing the record between writing and reading proves that the read brought it back.
    m_rules->RemoveQuestAccomplishment(Name::Intern("Gate"));
    TextInputDataStream in(saved.CStr(), s32(saved.Length()));
    m_rules->ReadExtraSaveData(in);
    ASSERT_TRUE(m_rules->HasQuestAccomplishment(Name::Intern("Gate"))) << saved.CStr();

    CoMonsterSpawner* spawner = MakeSpawner("MonsterProto = \"Roamer\"; MaxSpawns = 1;");
    ASSERT_NE(spawner, nullptr);
    // The prototype sets Enabled to true, so it is this tick that finds the record and switches
    // the spawner off, without counting a spawn.
    spawner->Tick(kStep);
    EXPECT_FALSE(spawner->IsEnabled());
    EXPECT_EQ(spawner->GetSpawnCount(), 0);
    EXPECT_EQ(s_world->GetNames().Find(Name::Intern("SpawnedMonsterGate0")), nullptr);
}

TEST_F(MonsterSpawnerTest, MonsterNameIsCutTo63Characters)
{
    // "SpawnedMonster" has 14 characters, so 14 + 70 = 84 before the number; the cut keeps 49 of
    // the G's and drops the number altogether.
    const std::string gate(70, 'G');
    CoMonsterSpawner* spawner = MakeSpawner("MonsterProto = \"Roamer\";", gate.c_str());
    ASSERT_NE(spawner, nullptr);
    spawner->Tick(kStep);
    ASSERT_NE(spawner->GetSpawnedMonster(), nullptr);
    EXPECT_EQ(std::string(spawner->GetSpawnedMonster()->GetName().Text()), ("SpawnedMonster" + gate).substr(0, 63));
}

TEST_F(MonsterSpawnerTest, MonsterRemovedByOtherMeansIsReplacedOnTheNextTickAndGoesWithTheSpawner)
{
    CoMonsterSpawner* spawner = MakeSpawner("MonsterProto = \"Roamer\";");
    ASSERT_NE(spawner, nullptr);
    spawner->Tick(kStep);
    Entity* first = spawner->GetSpawnedMonster();
    ASSERT_NE(first, nullptr);
    first->Destroy(); // a level script, not a battle: no cooldown
    Component::FlushPendingDestroys();
    s_world->FlushPendingDestroys();
    spawner->Tick(kStep);
    Entity* second = spawner->GetSpawnedMonster();
    ASSERT_NE(second, nullptr);
    // The number in the name goes on counting although the first monster was never defeated.
    EXPECT_EQ(second->GetName(), Name::Intern("SpawnedMonsterGate1"));

    spawner->GetOwner()->Destroy();
    Component::FlushPendingDestroys();
    s_world->FlushPendingDestroys();
    // Looked up by name because the pointer to the second monster is no longer valid after the
    // flush.
    EXPECT_EQ(s_world->GetNames().Find(Name::Intern("SpawnedMonsterGate1")), nullptr);
}

TEST_F(MonsterSpawnerTest, SpawnedMonsterGetsTheWalkTheTableAndIsActivatedAfterItsVignette)
{
    // The names are the spawner's base "WP" plus a number from 0, which gives the walk its two
    // waypoints. They are made once and serve all three cases.
    for (const char* waypoint : {"WP0", "WP1"})
    {
        Entity* entity = Entity::Create(Name::Intern(""), s_world, nullptr);
        entity->SetName(Name::Intern(waypoint));
        entity->AddComponent(new CoTransform());
    }
    // The spawner's table (row 77) replaces the one the monster's prototype names (row 78).
    struct VignetteCase
    {
        const char* vignette;
        bool waits;
    };
    // An unloadable vignette starts the monster at once, as no vignette does.
    const VignetteCase cases[] = {{"", false}, {"Cutscenes/Vignette.ctsn", true}, {"Cutscenes/Missing.ctsn", false}};
    for (const VignetteCase& c : cases)
    {
        SCOPED_TRACE(c.vignette);
        CoMonsterSpawner* spawner =
            MakeSpawner(std::string("MonsterProto = \"TabledRoamer\"; WalkingWaypointLocBase = \"WP\"; "
                                    "DefaultWayptAnim = \"Anims/Walk\"; MonsterEncounterTable = "
                                    "\"Gameplay/Spawner.EncTb\"; SpawnVignette = \"") +
                        c.vignette + "\";");
        ASSERT_NE(spawner, nullptr);
        spawner->Tick(kStep);
        Entity* monster = spawner->GetSpawnedMonster();
        ASSERT_NE(monster, nullptr);
        // The TabledRoamer prototype has no walking component, so finding one shows that the
        // spawner added it.
        CoWaypointWalking* walk = monster->GetComponent<CoWaypointWalking>();
        ASSERT_NE(walk, nullptr);
        EXPECT_EQ(walk->GetWaypointCount(), 2u);
        EXPECT_TRUE(walk->DefaultWaypointAnim.IsValid());
        CoMonsterEncounter* encounter = monster->GetComponent<CoMonsterEncounter>();
        ASSERT_NE(encounter, nullptr);
        EXPECT_EQ(encounter->GetSpawner(), spawner->GetOwner());
        EXPECT_EQ(encounter->GetEncounterTable().GetRow(), 77u);
        if (c.waits)
        {
            EXPECT_STREQ(StateOf(monster), "CoMonsterEncounter::PassiveNoMove");
            EXPECT_TRUE(walk->IsStopped());
            // ref is set while the vignette plays and becomes null when it ends.
            ASSERT_NE(spawner->ref, nullptr);
            EXPECT_EQ(spawner->ref->instance->FindActor(Name::Intern("$Monster")), monster);
            // Row 3 holds the translation: the vignette is placed at the spawner, which stands at
            // x = 50.
            EXPECT_EQ(spawner->ref->instance->GetOrigin().Row(3).x, 50.0f);
            // The limit of five updates makes a vignette that never ends fail the check below
            // instead of hanging the test.
            for (int i = 0; i < 5 && spawner->ref != nullptr; ++i)
                CutsceneManager::Get()->Update(kStep);
            EXPECT_EQ(spawner->ref, nullptr);
        }
        // All cases meet here. The spawner has not ticked again, so after a vignette it is the
        // cutscene's end that activates the monster.
        EXPECT_STREQ(StateOf(monster), "CoMonsterEncounter::Idle");
        EXPECT_FALSE(walk->IsStopped()) << "the idle monster walks";
        spawner->GetOwner()->Destroy();
        Component::FlushPendingDestroys();
        s_world->FlushPendingDestroys();
    }
}
} // namespace
