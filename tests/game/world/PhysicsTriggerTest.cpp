/*
 * Checks a trigger that finds physics bodies through a region, a ghost object in the physics
 * world. Step carries a crate's new position into the simulation, lets the overlaps settle and
 * then ticks the trigger, whose listener records "+name" for an entry and "-name" for an exit.
 * Other tests look at the region itself: its shape, its collision word and the observers that hear
 * from it directly.
 */
#include "game/world/CoPhysicsTrigger.h"
#include "game/world/WorldObjectsRegistration.h"
#include "physics/PhysicsListener.h"
#include "physics/RegionListener.h"
#include "reflection/TypedAttribute.h"
#include "sim/Entity.h"
#include "tests/game/world/RecordingVolumeListener.h"
#include "tests/physics/PhysicsTestScene.h"

#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <string>
#include <vector>

namespace
{
// Each test starts with one active trigger named Gate, a box reaching 2 units each way from the
// origin, and with no crates.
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
        // The box is set before the trigger joins its entity, since a shape change on a trigger in
        // use leaves it inactive, as the tests below show.
        m_trigger->SetBox(Box3(vec3(-2.0f, -2.0f, -2.0f), vec3(2.0f, 2.0f, 2.0f)));
        // A new trigger asks only for kQUERY_Character; the wider layer lets plain crates count as
        // well.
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
        // The crate gets its place before it is added, so one meant to be outside does not first
        // appear at the origin, inside the trigger.
        box->SetWorldPosition(at);
        entity->AddComponent(box);
        m_boxes.push_back(box);
        return box;
    }

    // One fixed step as the world runs it for bodies, regions and triggers.
    void Step()
    {
        // Positions set by a test reach the bodies first, so the simulation below already sees
        // them.
        for (BoxBody* box : m_boxes)
            box->ApplyPendingChanges();
        PhysicsListener::StepUpdateAll();
        m_physics->StepSimulation(m_world->GetPeriod(), 1, 0.033333335f);
        for (BoxBody* box : m_boxes)
            box->Tick(m_world->GetPeriod());
        // Overlaps are settled before the trigger ticks, so an entry or exit is reported in the
        // same Step that caused it. The tests rely on this when they check events after a single
        // Step.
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
    // At x = 10 this crate is well outside the box, which ends at 2, so it must never show up in
    // the events.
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

    // Switching off keeps the region and only marks it inactive; the crate still lies inside but
    // drops out at the next step.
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
    // This trigger is never added to an entity, so its word shows the bare defaults: the character
    // layer, with the team and team mode bits all zero.
    CoPhysicsTrigger fresh;
    EXPECT_EQ(fresh.GetCollisionWord(), u32(kQUERY_Character));

    const TypedAttribute<TeamType>* team = FindTypedAttribute<TeamType>(CoPhysicsTrigger::StaticType(), "Team");
    ASSERT_NE(team, nullptr);
    // A negative team checks the sign: -2 is kept as 16 - 2 = 14, and reading it must give -2
    // again, not 14.
    team->SetValue(m_trigger, TeamType(-2));
    EXPECT_EQ(team->GetValue(m_trigger), TeamType(-2)) << "stored as 14 in four bits";
    m_trigger->SetTeamMode(2);
    // Mode 2 from bit 15 adds 65536 and team 14 from bit 17 adds 1835008, both on top of the query
    // layer. The mode has only bits 15 and 16 before the team begins.
    EXPECT_EQ(m_trigger->GetCollisionWord(), u32(kQUERY_All) | (2u << 15) | (14u << 17));
    EXPECT_EQ(m_trigger->GetRegion()->GetCollisionWord(), m_trigger->GetCollisionWord());
}
// Records the region's reports after each step.
class RecordingObserver final : public IOverlapObserver
{
public:
    // Entries are written before exits. The hit refers to its entity through a handle that can
    // come back null, and "?" then keeps the event visible in the list.
    void OnOverlapsChanged(PhysicsListener*, const Array<OverlapHit>& entered, const Array<OverlapHit>& left) override
    {
        for (OverlapHit hit : entered)
            events.push_back(std::string("+") +
                             (hit.entity.Get() != nullptr ? hit.entity.Get()->GetName().Text() : "?"));
        for (OverlapHit hit : left)
            events.push_back(std::string("-") +
                             (hit.entity.Get() != nullptr ? hit.entity.Get()->GetName().Text() : "?"));
    }
    std::vector<std::string> events;
};

TEST_F(PhysicsTriggerTest, TheShapeIsPlainOnlyAtTheTriggersOrigin)
{
    struct Case
    {
        const char* what;
        bool sphere;
        vec3 centre;
        // Read for spheres only; a negative value stands for the same size as its positive one.
        float radius;
        bool compound;
    };
    // The second box has its centre at z = 2 and spans 1 to 3, so it needs a compound whose child
    // sits at (0, 0, 2). The small sphere is 5e-6 off, under the 1e-5 limit, and so stays plain;
    // its radius of -1.5 must come out as 1.5.
    const Case cases[] = {
        {"an identity box at the centre", false, vec3(), 0.0f, false},
        {"a box 2 up", false, vec3(0.0f, 0.0f, 2.0f), 0.0f, true},
        {"a sphere within 1e-5 of the origin", true, vec3(5e-6f, 0.0f, 0.0f), -1.5f, false},
        {"a sphere off the origin", true, vec3(0.0f, 3.0f, 0.0f), 1.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.sphere)
            m_trigger->SetSphere(Sphere{c.centre, c.radius});
        else
            m_trigger->SetBox(Box3(c.centre - vec3(1.0f, 1.0f, 1.0f), c.centre + vec3(1.0f, 1.0f, 1.0f)));
        ASSERT_NE(m_trigger->GetRegion(), nullptr);
        const btCollisionShape* shape = m_trigger->GetRegion()->GetGhost()->getCollisionShape();
        // This must stop the test on a mismatch, because the casts below depend on the shape being
        // the expected kind.
        ASSERT_EQ(shape->isCompound(), c.compound);
        if (c.compound)
        {
            const auto* compound = static_cast<const btCompoundShape*>(shape);
            const btVector3 at = compound->getChildTransform(0).getOrigin();
            EXPECT_EQ(vec3(at.x(), at.y(), at.z()), c.centre);
        }
        else if (c.sphere)
        {
            EXPECT_FLOAT_EQ(static_cast<const btSphereShape*>(shape)->getRadius(), std::fabs(c.radius));
        }
        EXPECT_FALSE(m_trigger->IsActive()) << "a shape change leaves the trigger inactive";
    }
}

TEST_F(PhysicsTriggerTest, EntriesOfOneStepComeInDescendingOrderOfTheNamesHashesThenBytes)
{
    struct Case
    {
        const char* a;
        const char* b;
    };
    // The second pair shares its hash, so the text decides.
    const Case cases[] = {{"CrateA", "CrateB"}, {"gJhxMmxK", "gUsZLunf"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.a);
        const Name a = Name::Intern(c.a);
        const Name b = Name::Intern(c.b);
        const bool sameHash = a.GetHash() == b.GetHash();
        // The larger hash comes first, and on equal hashes the text that strcmp ranks higher. For
        // the second pair 'J' sorts before 'U', so gUsZLunf is expected ahead of gJhxMmxK.
        const bool aFirst = sameHash ? std::strcmp(c.a, c.b) > 0 : a.GetHash() > b.GetHash();
        m_listener.events.clear();
        // Both crates start inside the box, half a unit either side of its centre, so they enter
        // in the same step and only the names can decide the order.
        BoxBody* first = AddCrate(c.a, vec3(0.5f, 0.0f, 0.0f));
        BoxBody* second = AddCrate(c.b, vec3(-0.5f, 0.0f, 0.0f));
        Step();
        const std::string plusA = std::string("+") + c.a;
        const std::string plusB = std::string("+") + c.b;
        EXPECT_EQ(m_listener.events, (aFirst ? std::vector<std::string>{plusA, plusB}
                                             : std::vector<std::string>{plusB, plusA}));
        // Moving both out empties the trigger for the next pair; the exits recorded here are
        // cleared at the top of the loop.
        first->SetWorldPosition(vec3(30.0f, 0.0f, 0.0f));
        second->SetWorldPosition(vec3(-30.0f, 0.0f, 0.0f));
        Step();
    }
    // Guards the premise of the second pair: if the hashes ever differed, the loop would still
    // pass by comparing hashes and the text rule would go untested.
    EXPECT_EQ(Name::Intern("gJhxMmxK").GetHash(), Name::Intern("gUsZLunf").GetHash());
}

TEST_F(PhysicsTriggerTest, QueryLayerSetToItsValueLeavesTheRegionAlone)
{
    const TypedAttribute<CollisionQuery>* layer =
        FindTypedAttribute<CollisionQuery>(CoPhysicsTrigger::StaticType(), "QueryLayer");
    ASSERT_NE(layer, nullptr);
    btBroadphaseProxy* proxy = m_trigger->GetRegion()->GetGhost()->getBroadphaseHandle();
    ASSERT_NE(proxy, nullptr);
    // A mark in the ghost's filter that only a word change sent to the region overwrites.
    const int mark = 0x5a5a;
    proxy->m_collisionFilterGroup = mark;
    layer->SetValue(m_trigger, layer->GetValue(m_trigger));
    EXPECT_EQ(proxy->m_collisionFilterGroup, mark);
    // SetUp chose kQUERY_All, so this is a real change of layer and must overwrite the mark.
    layer->SetValue(m_trigger, CollisionQuery(kQUERY_Character));
    EXPECT_NE(proxy->m_collisionFilterGroup, mark) << "a new layer reaches the region";
    EXPECT_EQ(m_trigger->GetRegion()->GetCollisionWord(), m_trigger->GetCollisionWord());
}

TEST_F(PhysicsTriggerTest, AnObserverHearsNothingOfAnEntityThatCameAndWentInOneStep)
{
    // Both crates stay outside the box, so the simulation itself yields no overlaps and the region
    // hears only of those the test feeds in by hand.
    BoxBody* crate = AddCrate("CrateA", vec3(10.0f, 0.0f, 0.0f));
    BoxBody* other = AddCrate("CrateB", vec3(12.0f, 0.0f, 0.0f));
    Step();
    Step();
    TriggerRegion* region = m_trigger->GetRegion();
    RecordingObserver observer;
    region->AddObserver(&observer);
    // Suppression is turned off so that the observer is told of changes; otherwise its silence
    // about CrateA would prove nothing.
    region->SetSuppressObserverEvents(false);
    btCollisionObject* object = crate->Body();
    ASSERT_NE(object, nullptr);
    // The pair cache begins and ends the overlap within one step.
    region->OnGhostOverlapBegin(object);
    region->OnGhostOverlapEnd(object);
    // The second crate enters and stays, which shows that reports do arrive and that only the
    // cancelled pair is left out.
    region->OnGhostOverlapBegin(other->Body());
    region->ProcessOverlaps();
    EXPECT_EQ(observer.events, std::vector<std::string>{"+CrateB"});
    // The observer lives on the stack, so the region must let go of it before the test returns.
    region->RemoveObserver(&observer);
}
} // namespace
