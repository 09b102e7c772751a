#include "game/world/CoPhysicsTrigger.h"
#include "game/world/WorldObjectsRegistration.h"
#include "physics/PhysicsListener.h"
#include "physics/RegionListener.h"
#include "reflection/TypedAttribute.h"
#include "sim/Entity.h"
#include "tests/game/world/RecordingVolumeListener.h"
#include "tests/physics/PhysicsTestScene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class PhysicsTriggerTest : public SimPhysicsTest
{
protected:
    void SetUp() override
    {
        SimPhysicsTest::SetUp();
        WorldObjectsRegistration::Register();
        Entity* entity = Entity::Create(Name::Intern("Gate"), m_world, nullptr);
        entity->SetName(Name::Intern("Gate"));
        m_entities.push_back(entity);
        m_trigger = new CoPhysicsTrigger();
        m_trigger->SetBox(Box3(vec3(-2.0f, -2.0f, -2.0f), vec3(2.0f, 2.0f, 2.0f)));
        m_trigger->SetQueryLayer(kQUERY_All);
        entity->AddComponent(m_trigger);
        m_trigger->AddListener(&m_listener);
    }

    BoxBody* AddCrate(const char* name, const vec3& at)
    {
        Entity* entity = Entity::Create(Name::Intern(name), m_world, nullptr);
        entity->SetName(Name::Intern(name));
        m_entities.push_back(entity);
        auto* box = new BoxBody();
        box->SetWorldPosition(at);
        entity->AddComponent(box);
        m_boxes.push_back(box);
        return box;
    }

    // One fixed step as the world runs it for bodies, regions and triggers.
    void Step()
    {
        for (BoxBody* box : m_boxes)
            box->ApplyPendingChanges();
        PhysicsListener::StepUpdateAll();
        m_physics->StepSimulation(m_world->GetPeriod(), 1, 0.033333335f);
        for (BoxBody* box : m_boxes)
            box->Tick(m_world->GetPeriod());
        PhysicsListener::ProcessOverlapsAll();
        m_trigger->Tick(m_world->GetPeriod());
    }

    CoPhysicsTrigger* m_trigger = nullptr;
    RecordingVolumeListener m_listener;
    std::vector<BoxBody*> m_boxes;
};

TEST_F(PhysicsTriggerTest, BodiesEnteringAndLeavingTheShapeAreReportedOnce)
{
    ASSERT_NE(m_trigger->GetRegion(), nullptr);
    BoxBody* inside = AddCrate("CrateA", vec3(0.5f, 0.0f, 0.0f));
    AddCrate("CrateB", vec3(10.0f, 0.0f, 0.0f));
    Step();
    EXPECT_EQ(m_listener.events, std::vector<std::string>{"+CrateA"});
    EXPECT_TRUE(m_trigger->IsOccupied());
    EXPECT_TRUE(m_trigger->Contains(inside->GetOwner()));
    Step();
    EXPECT_EQ(m_listener.events.size(), 1u) << "staying inside reports nothing";

    inside->SetWorldPosition(vec3(20.0f, 0.0f, 0.0f));
    Step();
    EXPECT_EQ(m_listener.events, (std::vector<std::string>{"+CrateA", "-CrateA"}));
    EXPECT_FALSE(m_trigger->IsOccupied());
}

TEST_F(PhysicsTriggerTest, ActiveSwitchesTheRegionAndAShapeChangeRebuildsIt)
{
    AddCrate("CrateA", vec3(0.0f, 0.0f, 0.0f));
    Step();
    ASSERT_TRUE(m_trigger->IsOccupied());

    m_trigger->SetActive(false);
    EXPECT_FALSE(m_trigger->GetRegion()->IsActive());
    Step();
    EXPECT_FALSE(m_trigger->IsOccupied()) << "an inactive region finds nothing";
    m_trigger->SetActive(true);
    EXPECT_TRUE(m_trigger->GetRegion()->IsActive());

    // A sphere off the origin: the region is built anew (a compound around the offset sphere in
    // place of the plain shape; the new region may well reuse the old one's address), the trigger
    // inactive and unheard.
    ASSERT_FALSE(m_trigger->GetRegion()->GetGhost()->getCollisionShape()->isCompound());
    m_trigger->SetSphere(Sphere{vec3(0.0f, 0.0f, 6.0f), 1.0f});
    ASSERT_NE(m_trigger->GetRegion(), nullptr);
    EXPECT_FALSE(m_trigger->IsActive());
    EXPECT_FALSE(m_trigger->GetRegion()->IsActive());
    EXPECT_TRUE(m_trigger->GetRegion()->GetGhost()->getCollisionShape()->isCompound());
}

TEST_F(PhysicsTriggerTest, TheWordKeepsItsBitsAndTheRegionFollowsIt)
{
    CoPhysicsTrigger fresh;
    EXPECT_EQ(fresh.GetCollisionWord(), u32(kQUERY_Character));

    const TypedAttribute<TeamType>* team = FindTypedAttribute<TeamType>(CoPhysicsTrigger::StaticType(), "Team");
    ASSERT_NE(team, nullptr);
    team->SetValue(m_trigger, TeamType(-2));
    EXPECT_EQ(team->GetValue(m_trigger), TeamType(-2)) << "stored as 14 in four bits";
    m_trigger->SetTeamMode(2);
    EXPECT_EQ(m_trigger->GetCollisionWord(), u32(kQUERY_All) | (2u << 15) | (14u << 17));
    EXPECT_EQ(m_trigger->GetRegion()->GetCollisionWord(), m_trigger->GetCollisionWord());
}
} // namespace
