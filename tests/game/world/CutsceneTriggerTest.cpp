/*
 * Checks how a trigger box starts, places, binds and stops cutscenes as the player enters and
 * leaves. The fixture mounts two small cutscenes as text, creates the cutscene manager and gives a
 * trigger at the origin both of them in a list. Moving the player refreshes the trigger, which
 * asks the manager for the next cutscene and keeps a reference to it until it ends. The tests read
 * that reference and the running instance behind it, and one test reaches the trigger through its
 * script function. The types must be registered before the tables are mounted, and the manager
 * must exist before the first entry.
 */
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/CutsceneRegistration.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/world/CoCutsceneTrigger.h"
#include "game/world/WorldObjectsRegistration.h"
#include "render/PostProcess.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "sim/SimScript.h"
#include "tests/game/battle/BattleFixture.h"
#include "tests/game/battle/BattleResourcePack.h"

#include <cmath>

namespace
{
// The local player away from a trigger box at the origin that holds two cutscenes, and an
// entity at (10, 0, 5) turned by 90 degrees for the cutscene's origin.
class CutsceneTriggerTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        WorldObjectsRegistration::Register();
        Sim_RegisterScriptFunctions(); // entity names in script arguments
        BattleFixture::SetUp();
        Cutscene_RegisterTypes();
        // The only command ends the cutscene at time 20. The tests never advance that far, so a
        // cutscene stops only when a test or the trigger stops it.
        MountTables(m_data, {{"Cutscenes/First.Ctsn", "Cutscene { Name = First; Timeline = CutsceneTimeline { "
                                                      "Commands = [ CcEndCutscene { StartTime = 20; } ]; }; }"},
                             {"Cutscenes/Second.Ctsn", "Cutscene { Name = Second; Timeline = CutsceneTimeline { "
                                                       "Commands = [ CcEndCutscene { StartTime = 20; } ]; }; }"}});
        m_cutscenes = CutsceneManager::Create();
        PostProcess::Publish(&m_post);
        m_player->AddComponent(new CoControllerQuillPlayer());
        // The trigger does not exist yet, so this only moves the player; the null check in MoveTo
        // is there for this call. The player is then already outside when the box appears.
        MoveTo(50.0f);

        Entity* entity = Entity::Create(Name::Intern(""), s_world, nullptr);
        // The script test finds this entity and the one called Place by these names.
        entity->SetName(Name::Intern("Trigger"));
        m_trigger = new CoCutsceneTrigger();
        m_trigger->SetBox(Box3(vec3(-2.0f, -2.0f, -2.0f), vec3(2.0f, 2.0f, 2.0f)));
        Array<RsRef<Cutscene>> list;
        list.Add(Ref("Cutscenes/First.Ctsn"));
        list.Add(Ref("Cutscenes/Second.Ctsn"));
        m_trigger->SetCutscenes(list);
        entity->AddComponent(m_trigger);

        m_place = Entity::Create(Name::Intern(""), s_world, nullptr);
        m_place->SetName(Name::Intern("Place"));
        m_place->AddComponent(new CoTransform());
        m_place->GetTransform()->SetWorldTransform(vec3(10.0f, 0.0f, 5.0f),
                                                   Euler::ToQuat(Euler(0.0f, 90.0f, 0.0f)));
    }
    void TearDown() override
    {
        // The published object is a member of this fixture, so the pointer has to be withdrawn
        // before the fixture is gone. The manager goes before the world, and the resources go last
        // because the earlier steps may still refer to them.
        PostProcess::Publish(nullptr);
        CutsceneManager::Destroy();
        BattleFixture::TearDown();
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
    }
    static RsRef<Cutscene> Ref(const char* path)
    {
        return RsRef<Cutscene>(RsHandle(RsHandleWord::FromName(path, Rs_DescriptorRegistry::FindByName("Cutscene"))));
    }
    void MoveTo(float x)
    {
        m_player->GetTransform()->SetWorldTransform(vec3(x, 0.0f, 0.0f), quat());
        if (m_trigger != nullptr)
            m_trigger->UpdateContents();
    }
    // Null in two cases: the trigger holds no reference, or the reference has no instance yet.
    Cutscene* Playing() const { return m_trigger->GetCurrent() != nullptr ? m_trigger->GetCurrent()->instance : nullptr; }

    TempFolder m_data;
    PostProcess m_post{0};
    CutsceneManager* m_cutscenes = nullptr;
    CoCutsceneTrigger* m_trigger = nullptr;
    Entity* m_place = nullptr;
};

TEST_F(CutsceneTriggerTest, EachEntryPlaysTheNextCutsceneAtTheTransformEntityWithItsActors)
{
    EXPECT_EQ(CoCutsceneTrigger::StaticType()->GetParent(), CoPlayerTrigger::StaticType());
    // By default a trigger fires once, as the play-once test below relies on. This test needs
    // three entries to go through.
    m_trigger->SetPlayOnce(false);
    m_trigger->SetTransformEntity(m_place);
    m_trigger->BindEntity(nullptr, Name::Intern("$Nobody")); // ignored
    m_trigger->BindEntity(m_place, Name::Intern("$Marker"));

    MoveTo(0.0f);
    ASSERT_TRUE(m_trigger->IsPlaying());
    Cutscene* first = Playing();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(m_trigger->GetCurrent()->resource->Name_, Name::Intern("First"));
    EXPECT_EQ(first->FindActor(Name::Intern("$Marker")), m_place);
    // Row 3 of the origin is its position. It comes from the transform entity at (10, 0, 5) and
    // not from the trigger, which is at the origin.
    EXPECT_FLOAT_EQ(first->GetOrigin().Row(3).x, 10.0f);
    EXPECT_FLOAT_EQ(first->GetOrigin().Row(3).z, 5.0f);
    // The absolute value accepts a turn of either sign.
    EXPECT_NEAR(std::fabs(quat::ToEuler(first->GetOriginRotation()).y), 90.0f, 1e-3f);
    EXPECT_EQ(first->worldIndex, s_world->GetIndex());

    MoveTo(50.0f); // leaving does not stop it without StopOnExit
    EXPECT_TRUE(m_trigger->IsPlaying());
    // The manager ends the cutscene here, not the trigger, yet the trigger must learn of it and
    // drop its reference, or it would stay in its playing state.
    m_cutscenes->StopAllCutscenes(true);
    EXPECT_FALSE(m_trigger->IsPlaying());
    EXPECT_EQ(m_trigger->GetCurrent(), nullptr);

    MoveTo(0.0f); // the next of the list, then the first again
    ASSERT_NE(Playing(), nullptr);
    EXPECT_EQ(m_trigger->GetCurrent()->resource->Name_, Name::Intern("Second"));
    m_cutscenes->StopAllCutscenes(true);
    // The second cutscene was stopped with the player still inside, so the player has to leave and
    // enter again for a new entry to count.
    MoveTo(50.0f);
    MoveTo(0.0f);
    ASSERT_NE(Playing(), nullptr);
    // The list has two entries, so the third firing wraps round to the first.
    EXPECT_EQ(m_trigger->GetCurrent()->resource->Name_, Name::Intern("First"));
}

TEST_F(CutsceneTriggerTest, PlayOnceFiresOnceAndStopOnExitEndsTheCutsceneWhenTheLastPlayerLeaves)
{
    m_trigger->SetStopOnExit(true);
    m_trigger->SetPlayForever(true);
    MoveTo(0.0f);
    // Taken while the trigger still holds it, because the manager is asked about the same
    // reference after the trigger has let go of it.
    CutsceneRef* current = m_trigger->GetCurrent();
    ASSERT_NE(Playing(), nullptr);
    EXPECT_TRUE(Playing()->playForever);
    // The trigger hands its play-forever setting to the instance, and such a cutscene comes out as
    // not skippable.
    EXPECT_FALSE(Playing()->skippable);
    MoveTo(50.0f);
    EXPECT_FALSE(m_trigger->IsPlaying());
    EXPECT_EQ(m_trigger->GetCurrent(), nullptr);
    EXPECT_FALSE(m_cutscenes->IsPlaying(current) || m_cutscenes->IsPending(current));

    MoveTo(0.0f); // played once already
    EXPECT_FALSE(m_trigger->IsPlaying());
    EXPECT_EQ(m_trigger->GetCurrent(), nullptr);
}

// A firing that makes no cutscene does not wait for an end that never comes.
TEST_F(CutsceneTriggerTest, AFiringWithoutACutsceneLeavesTheTriggerReady)
{
    // The empty firing must not be the only one allowed, since a second entry has to succeed
    // below.
    m_trigger->SetPlayOnce(false);
    m_trigger->SetCutscenes(Array<RsRef<Cutscene>>());
    MoveTo(0.0f);
    EXPECT_FALSE(m_trigger->IsPlaying());
    EXPECT_EQ(m_trigger->GetCurrent(), nullptr);
    MoveTo(50.0f);
    // With an empty list this adds the first entry, so the next entry into the box has something
    // to play.
    m_trigger->SetCutscene(Ref("Cutscenes/Second.Ctsn"));
    MoveTo(0.0f);
    EXPECT_TRUE(m_trigger->IsPlaying());
    ASSERT_NE(Playing(), nullptr);
}

TEST_F(CutsceneTriggerTest, TheCutsceneAttributeViewsTheFirstOfTheListAndScriptsBindActors)
{
    EXPECT_EQ(m_trigger->GetCutscene().GetWord(), Ref("Cutscenes/First.Ctsn").GetWord());
    m_trigger->SetCutscene(Ref("Cutscenes/Second.Ctsn"));
    EXPECT_EQ(m_trigger->GetCutscene().GetWord(), Ref("Cutscenes/Second.Ctsn").GetWord());
    // A trigger with no list gives an invalid handle instead of reading a first element that is
    // not there.
    CoCutsceneTrigger empty;
    EXPECT_FALSE(empty.GetCutscene().IsValid());

    empty.SetCutscene(Ref("Cutscenes/First.Ctsn"));
    EXPECT_EQ(empty.GetCutscene().GetWord(), Ref("Cutscenes/First.Ctsn").GetWord());

    // Only the last call gives both an existing entity and an actor name. The first leaves out the
    // actor and the second names an unknown entity, and neither may stop the script before the
    // last call runs.
    Run("game.BindEntityToCutsceneTrigger('Trigger', 'Place') game.BindEntityToCutsceneTrigger('Trigger', 'Nobody', "
        "'$Marker') game.BindEntityToCutsceneTrigger('Trigger', 'Place', '$Marker')");
    // The binding was made before the cutscene existed, so the trigger has to keep it and apply it
    // when it fires.
    MoveTo(0.0f);
    ASSERT_NE(Playing(), nullptr);
    EXPECT_EQ(Playing()->FindActor(Name::Intern("$Marker")), m_place);

    // A nil entity is an argument error, of either entity.
    for (const char* call : {"game.BindEntityToCutsceneTrigger(nil, 'Place', '$Marker')",
                             "game.BindEntityToCutsceneTrigger('Trigger', nil, '$Marker')"})
    {
        // luaL_dostring returns nonzero on an error and leaves the message on top of the stack,
        // where the next check reads it.
        ASSERT_NE(luaL_dostring(m_lua, call), 0) << call;
        EXPECT_NE(std::string(lua_tostring(m_lua, -1)).find("expected Entity, got nil"), std::string::npos)
            << lua_tostring(m_lua, -1);
        // Clears the message so that the next call starts with an empty stack.
        lua_settop(m_lua, 0);
    }
}
} // namespace
