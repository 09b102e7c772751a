/*
 * Drives CoRequirements through the rules tick and checks when a gated entity loses its other
 * components and when it gets them back. Each test makes an entity from a prototype parsed in
 * SetUp, changes what the gate looks at (accomplishments, completed missions, the costume power)
 * and calls Tick, which also carries out the queued destructions. The component count is the main
 * evidence: a stripped entity has just its gate left. The last test also watches the global
 * message hook to see an interaction being ended.
 */
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/world/CoRequirements.h"
#include "game/world/WorldObjectsRegistration.h"
#include "render/CoRenderMesh.h"
#include "sim/CoInteraction.h"
#include "tests/game/battle/BattleFixture.h"
#include "tests/game/world/RobotWearer.h"

namespace
{
// The component counts in the tests come from here: GatedProp and ScaledProp declare three
// components, PowerShy and Ungated two. Adding a component to a prototype means changing those
// counts as well.
const char* const kGatedPrototypes = R"(
Prototype GatedProp : BaseEntity { Add CoTransform {}; Add CoTreasure {};
    Add CoRequirements { PreRequisites = [ "FoundKey", "MetWitch" ]; PostRequisites = [ "PropGone" ]; }; };
Prototype PowerShy : BaseEntity { Add CoTransform {}; Add CoRequirements { DisableOnCostumePower = "Costume_Robot"; }; };
Prototype ScaledProp : BaseEntity { Add CoTransform {}; Add CoRenderMesh {};
    Add CoRequirements { PostRequisites = [ "Burnt" ]; }; };
Prototype Ungated : BaseEntity { Add CoTransform {}; Add CoRequirements {}; };
)";

// Kept at namespace scope because the hook is a plain function with no fixture to reach. It keeps
// its value between tests, so a test sets it to zero before counting.
int s_endedInteractions = 0;
void CountEndedInteractions(Message* message, RTTIObject&)
{
    // The hook sees other messages too, so it picks out the one of interest by the text of its
    // type name.
    if (std::strcmp(message->GetType()->GetNameText(), "InteractionEndedMessage") == 0)
        ++s_endedInteractions;
}

class RequirementsTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        BattleFixture::SetUp();
        WorldObjectsRegistration::Register();
        (void)CoRenderMesh::StaticType();
        // Lets the creation scale given to Make reach the mesh; the ScaledProp test reads it back
        // as the uniform scale.
        CoRenderMesh::RegisterPrototypeScaling();
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(kGatedPrototypes)), m_defined, kGatedPrototypes, false,
                                             "gated.proto"));
    }

    Entity* Make(const char* prototype, const vec3& at = vec3(), float scale = 1.0f)
    {
        Entity* entity = Prototype::CreateEntity(s_world, RTTIPrototype::FindByName(prototype),
                                                 DomainManager::GetKnownDomain(kKD_Player), true, at, quat(), scale);
        // An EXPECT, because a gtest ASSERT can't be used in a function that returns a value. On
        // failure the caller still receives the null.
        EXPECT_NE(entity, nullptr);
        return entity;
    }
    // One rules tick, then the queued destructions.
    void Tick()
    {
        // The order matters: the gate acts in the rules tick and its removals are only queued, so
        // a count read before both flushes could still include components on their way out.
        m_rules->Tick(kStep);
        s_world->FlushPendingDestroys();
        Component::FlushPendingDestroys();
    }
    // Looked up anew on each call, since a tick may take components away and make them again.
    static CoRequirements* Gate(Entity* entity) { return entity->GetComponent<CoRequirements>(); }
};

TEST_F(RequirementsTest, ThePropComesOnceEveryPrerequisiteHoldsAndGoesForGoodWithAPostRequisite)
{
    Entity* prop = Make("GatedProp", vec3(3.0f, 0.0f, -2.0f));
    // Transform, treasure and gate. The count goes 3, 1, 1, 3, 1 through this test.
    ASSERT_EQ(prop->GetComponentCount(), 3u);
    Tick(); // nothing reached: stripped to the gate, which keeps the place
    ASSERT_EQ(prop->GetComponentCount(), 1u);
    EXPECT_FALSE(Gate(prop)->IsEnabled());

    m_rules->AddQuestAccomplishment(Name::Intern("FoundKey"));
    Tick(); // one prerequisite is not enough
    EXPECT_EQ(prop->GetComponentCount(), 1u);

    m_rules->AddQuestAccomplishment(Name::Intern("MetWitch"));
    Tick();
    ASSERT_EQ(prop->GetComponentCount(), 3u);
    // Fetched after the return, not carried over from before the strip; it then serves as the
    // reference for the stability check below.
    CoRequirements* fresh = Gate(prop);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->IsEnabled());
    EXPECT_EQ(fresh->GetCachedPrototype(), RTTIPrototype::FindByName("GatedProp"));
    ASSERT_NE(prop->GetTransform(), nullptr);
    // The transform was among the stripped components, so the place must have been kept elsewhere
    // meanwhile.
    EXPECT_EQ(prop->GetTransform()->GetWorldPosition().x, 3.0f);
    EXPECT_EQ(prop->GetTransform()->GetWorldPosition().z, -2.0f);
    Tick();
    EXPECT_EQ(Gate(prop), fresh); // stable while nothing changes

    // Both prerequisites still hold here, so this shows that a reached post-requisite outweighs
    // them.
    m_rules->AddQuestAccomplishment(Name::Intern("PropGone"));
    Tick();
    EXPECT_EQ(prop->GetComponentCount(), 1u);
    // Further ticks with the prerequisites still met must not bring the components back.
    for (int i = 0; i < 5; ++i)
        Tick();
    EXPECT_EQ(prop->GetComponentCount(), 1u);
}

TEST_F(RequirementsTest, ACompletedMissionStripsTheEntityAndItComesBackAtItsPlaceAndScale)
{
    Entity* prop = Make("ScaledProp", vec3(1.0f, 2.0f, 3.0f), 2.0f);
    ASSERT_NE(prop->GetComponent<CoRenderMesh>(), nullptr);
    ASSERT_EQ(prop->GetComponent<CoRenderMesh>()->GetUniformScale(), 2.0f);
    // A completed mission meets a PostRequisites entry just as a quest accomplishment does in the
    // test above.
    m_rules->SetMissionComplete(Name::Intern("Burnt"), false);
    Tick();
    EXPECT_EQ(prop->GetComponentCount(), 1u);
    // The gate tests its conditions afresh, so taking the completion back lets the entity return.
    // The strip lasts only as long as its cause.
    m_rules->ClearCompletedMissions();
    Tick();
    ASSERT_NE(prop->GetComponent<CoRenderMesh>(), nullptr);
    EXPECT_EQ(prop->GetComponent<CoRenderMesh>()->GetUniformScale(), 2.0f);
    EXPECT_EQ(prop->GetTransform()->GetWorldPosition().y, 2.0f);
}

TEST_F(RequirementsTest, WithNothingToTestTheGateNeverActs)
{
    Entity* prop = Make("Ungated");
    CoRequirements* gate = Gate(prop);
    for (int i = 0; i < 3; ++i)
        Tick();
    // The same pointer shows that the components were left alone, not removed and rebuilt to the
    // same count.
    EXPECT_EQ(Gate(prop), gate);
    EXPECT_EQ(prop->GetComponentCount(), 2u);
}

TEST_F(RequirementsTest, TheCostumePowerHidesTheEntityUntilItEnds)
{
    CoControllerQuillPlayer* controller = DressAsRobot(m_player);
    ASSERT_EQ(CoInventory::Find(m_player)->GetEquippedCostume(), Name::Intern("Costume_Robot"));

    Entity* prop = Make("PowerShy");
    Tick();
    EXPECT_EQ(prop->GetComponentCount(), 2u); // worn, but the power is off
    controller->ActivateCostumePower(Name::Intern("Costume_Robot"), 0.0f);
    Tick();
    EXPECT_EQ(prop->GetComponentCount(), 1u);
    // Two components, then one while the power runs, then two again: the power alone decides, as
    // the costume stays on throughout.
    controller->EndCostumePower();
    Tick();
    EXPECT_EQ(prop->GetComponentCount(), 2u);
}

TEST_F(RequirementsTest, DisablingEndsTheFirstPlayersInteractionWithTheEntity)
{
    CoControllerQuillPlayer* controller = new CoControllerQuillPlayer();
    m_player->AddComponent(controller);
    Entity* prop = Make("GatedProp");
    // GatedProp names no CoInteraction, so its CoTreasure is what this lookup finds.
    CoInteraction* interaction = CoInteraction::Find(prop);
    ASSERT_NE(interaction, nullptr);
    // The link has two ends, the controller's and the interaction's, and both are set before the
    // gate strips the prop.
    controller->SetInteractor(prop);
    ASSERT_EQ(controller->GetInteractor(), prop);
    interaction->SetInteractor(m_player); // a chest begins at once
    ASSERT_EQ(interaction->GetInteractor(), m_player);
    s_endedInteractions = 0;
    // Hooked around the one tick only, so messages from the set-up aren't counted and later tests
    // don't call into this counter.
    Message::SetGlobalHook(&CountEndedInteractions);
    Tick();
    Message::SetGlobalHook(nullptr);
    EXPECT_EQ(prop->GetComponentCount(), 1u);
    EXPECT_EQ(s_endedInteractions, 1);
}
} // namespace
