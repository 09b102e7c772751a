/*
 * Drives entities and their components through attaching, removal, deferred readiness, naming,
 * destruction and text streaming. The probe components append a line to one shared log as they are
 * called back, so a test compares that log with an expected list and clears it before the next
 * step. Other effects are read from the world's tick lists and name table and from the global
 * handle table, which means that the exact counts rely on each test starting from fresh fixture
 * state. The streaming tests add a simulation manager with a second world, because a written world
 * is resolved by its enum name.
 */
#include "core/EntityRef.h"
#include "reflection/DataStream.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "reflection/WorldType.h"
#include "sim/Entity.h"
#include "sim/SimulationManager.h"
#include "tests/sim/SimTestFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Lines = std::vector<std::string>;

// Adds nothing to the shared fixture; it gives these tests their own suite name and EntityTextTest
// a base to extend.
class EntityTest : public SimFixture
{
};

// Attaching a second component makes the first one ready again: the existing component hears of
// the newcomer, the newcomer hears of the existing one, then readiness runs over both in attach
// order. That is why CoProbe.ready stands twice in the expected log.
TEST_F(EntityTest, AttachingCallsBackInOrder)
{
    Entity* entity = MakeEntity();
    CoProbe* probe = new CoProbe;
    CoSecondProbe* second = new CoSecondProbe;
    entity->AddComponent(probe);
    entity->AddComponent(second);
    const Lines expected = {
        "CoProbe.attached",  "CoProbe.ready",       "CoProbe.added(CoSecondProbe)", "CoSecondProbe.added(CoProbe)",
        "CoProbe.ready",     "CoSecondProbe.ready",
    };
    EXPECT_EQ(SimTest::Log(), expected);
    EXPECT_EQ(probe->GetOwner(), entity);
    EXPECT_EQ(entity->GetComponent<CoProbe>(), probe);
    EXPECT_EQ(entity->GetComponent<CoSecondProbe>(), second);
    EXPECT_EQ(entity->GetComponent<CoOtherProbe>(), nullptr);
    EXPECT_FALSE(entity->CanAddComponent(CoOtherProbe::StaticType())); // same family as CoProbe
    EXPECT_TRUE(entity->CanAddComponent(CoTransform::StaticType()));
    // Both probes are filed in the rest list of the world.
    EXPECT_EQ(m_world->GetTickList(SimWorld::kKeyClassCount).Count(), 2u);

    // Without clearing, the six attach lines would still precede the two lines of the removal.
    SimTest::Log().clear();
    // Removal only detaches: the probe stays alive with a null owner, so the test can still query
    // it and has to destroy it itself at the end.
    entity->RemoveComponent(probe);
    const Lines removed = {"CoProbe.removed(CoSecondProbe)", "CoProbe.detached"};
    EXPECT_EQ(SimTest::Log(), removed);
    EXPECT_EQ(probe->GetOwner(), nullptr);
    EXPECT_EQ(entity->GetComponent<CoProbe>(), nullptr);
    EXPECT_EQ(m_world->GetTickList(SimWorld::kKeyClassCount).Count(), 1u);
    Component::Destroy(probe);
}

// While readiness is deferred, attaching logs no ready call. Switching deferral off makes each
// component ready once, in attach order, where undeferred attaching would have called CoProbe
// twice.
TEST_F(EntityTest, DeferredReadinessCallsEachComponentOnceAtTheEnd)
{
    Entity* entity = MakeEntity();
    entity->SetReadyDeferred(true);
    entity->AddComponent(new CoProbe);
    entity->AddComponent(new CoSecondProbe);
    entity->AddComponent(new CoTransform);
    for (const std::string& line : SimTest::Log())
        EXPECT_EQ(line.find(".ready"), std::string::npos) << line;
    SimTest::Log().clear();
    entity->SetReadyDeferred(false);
    const Lines expected = {"CoProbe.ready", "CoSecondProbe.ready"};
    // The third component, CoTransform, leaves no line in the log, so two lines are expected for
    // three components.
    EXPECT_EQ(SimTest::Log(), expected);
    entity->SetReadyDeferred(false); // no change: nothing
    EXPECT_EQ(SimTest::Log().size(), 2u);
}

// A component is found under its own class and its base classes, so one physics character answers
// for CoTransform, CoPhysics and CoPhysicsCharacter, but not for its sibling CoPhysicsRigidBody.
TEST_F(EntityTest, PhysicsComponentsFillTheTransformSlotAndEveryClassOfTheirChain)
{
    Entity* entity = MakeEntity();
    CoPhysicsCharacter* character = new CoPhysicsCharacter;
    entity->AddComponent(character);
    EXPECT_EQ(entity->GetCached(CachedComponent::Physics), character);
    EXPECT_EQ(entity->GetTransform(), character);
    EXPECT_EQ(entity->GetComponent<CoTransform>(), character);
    EXPECT_EQ(entity->GetComponent<CoPhysics>(), character);
    EXPECT_EQ(entity->GetComponent<CoPhysicsCharacter>(), character);
    EXPECT_EQ(entity->GetComponent<CoPhysicsRigidBody>(), nullptr);
    EXPECT_EQ(entity->GetRigidBody(), nullptr);
    EXPECT_EQ(Component::GetTransform(character), character);

    // Destroying the character must empty every slot it filled, or the cached lookups would return
    // a dangling pointer.
    entity->DestroyComponent(character);
    EXPECT_EQ(entity->GetTransform(), nullptr);
    EXPECT_EQ(entity->GetCached(CachedComponent::Physics), nullptr);
    EXPECT_EQ(entity->GetComponent<CoTransform>(), nullptr);

    CoPhysicsRigidBody* body = new CoPhysicsRigidBody;
    entity->AddComponent(body);
    // The cast adjusts no address, so this comparison holds only while the returned pointer and
    // the Component pointer have the same value.
    EXPECT_EQ(reinterpret_cast<Component*>(entity->GetRigidBody()), body);
    // Rigid bodies have a tick list of their own, ahead of the other physics components.
    EXPECT_EQ(m_world->ListOf(CoPhysicsRigidBody::StaticType()), 4u);
    EXPECT_EQ(m_world->ListOf(CoPhysicsCharacter::StaticType()), 5u);
    EXPECT_EQ(m_world->ListOf(CoTransform::StaticType()), 20u);
    // Only the body is counted in list 4: the character belonged to list 5 and has been destroyed.
    EXPECT_EQ(m_world->GetTickList(4).Count(), 1u);
}

// Removal swaps instead of shifting, so component order is not stable: [a, b, c] without a becomes
// [c, b]. Code that walks the array while removing has to allow for the last entry landing at the
// current index.
TEST_F(EntityTest, RemovingMovesTheLastComponentIntoTheGap)
{
    Entity* entity = MakeEntity();
    Component* a = new CoProbe;
    Component* b = new CoSecondProbe;
    Component* c = new CoTransform;
    entity->AddComponent(a);
    entity->AddComponent(b);
    entity->AddComponent(c);
    entity->RemoveComponent(a);
    ASSERT_EQ(entity->GetComponentCount(), 2u);
    EXPECT_EQ(entity->GetComponents()[0], c);
    EXPECT_EQ(entity->GetComponents()[1], b);
    entity->RemoveComponent(b); // the last one: the order of the rest stays
    EXPECT_EQ(entity->GetComponents()[0], c);
    Component::Destroy(a);
    Component::Destroy(b);

    // The entity still holds c, so the array is [c, CoSecondProbe, keep] before everything except
    // keep goes. A new CoProbe can be attached because the earlier one was removed.
    Component* keep = new CoProbe;
    entity->AddComponent(new CoSecondProbe);
    entity->AddComponent(keep);
    entity->RemoveComponentsExcept(keep);
    ASSERT_EQ(entity->GetComponentCount(), 1u);
    EXPECT_EQ(entity->GetComponents()[0], keep);
    // The result tells whether a component was removed; a name that matches nothing attached gives
    // false and is no error.
    EXPECT_TRUE(entity->RemoveComponentByName(Name::Intern("CoProbe")));
    EXPECT_FALSE(entity->RemoveComponentByName(Name::Intern("CoNotRegistered")));
    EXPECT_EQ(entity->GetComponentCount(), 0u);
}

TEST_F(EntityTest, ASimulationSuspendedEntityDoesNotFileNewComponents)
{
    Entity* entity = MakeEntity();
    entity->SetSimulationSuspended(true);
    entity->AddComponent(new CoProbe);
    EXPECT_EQ(m_world->GetTickList(SimWorld::kKeyClassCount).Count(), 0u);
    entity->SetSimulationSuspended(false);
    // Files the component that was attached during the suspension. A count of exactly 1 also shows
    // that it is not filed twice.
    entity->AddComponentsToWorld();
    EXPECT_EQ(m_world->GetTickList(SimWorld::kKeyClassCount).Count(), 1u);
}

// An entity with a generated name still counts as unnamed, though the world's name table finds it
// under that name. The counter does not go back: Probe_0000 is released when the entity becomes
// Hero, yet the next generated name is Probe_0001.
TEST_F(EntityTest, NamesAreGeneratedAndReplaced)
{
    Entity* entity = MakeEntity();
    EXPECT_TRUE(entity->IsUnnamed());
    const Name generated = entity->GetName();
    EXPECT_STREQ(generated.Text(), "Probe_0000");
    EXPECT_EQ(m_world->GetNames().Find(generated), entity);

    entity->SetName(Name::Intern("Hero"));
    EXPECT_FALSE(entity->IsUnnamed());
    EXPECT_EQ(m_world->GetNames().Find(Name::Intern("Hero")), entity);
    EXPECT_EQ(m_world->GetNames().Find(generated), nullptr);

    entity->SetName(Name()); // named to unnamed: a new generated name
    EXPECT_TRUE(entity->IsUnnamed());
    EXPECT_STREQ(entity->GetName().Text(), "Probe_0001");
    EXPECT_EQ(m_world->GetNames().Find(Name::Intern("Hero")), nullptr);
    entity->SetName(Name()); // unnamed stays as it is
    EXPECT_STREQ(entity->GetName().Text(), "Probe_0001");
}

// A handle does not keep its entity alive, only the table slot. The slot turns from live to dead
// when the entity is deleted, and is freed when the last handle to it finds out.
TEST_F(EntityTest, AStaleHandleResolvesToNullOnceAndFreesItsSlot)
{
    EntityHandleTable* table = EntityHandleTable::Get();
    Entity* entity = MakeEntity("Doomed");
    entity->AddComponent(new CoProbe);
    EntityRef handle;
    EntityRef::FromObject(entity, handle);
    // Copied now because the stale handle resets its own index to -1 later, while the slot still
    // has to be inspected.
    const s32 index = handle.Index();
    ASSERT_GE(index, 0);
    EXPECT_EQ(handle.Get(), entity);
    const u32 live = table->LiveCount();

    entity->Destroy();
    entity->Destroy(); // queued once
    EXPECT_EQ(m_world->GetPendingDestroyCount(), 1u);
    // Destroy only queues the entity; the deletion, with the release of its name, happens in this
    // flush.
    m_world->FlushPendingDestroys();
    EXPECT_EQ(Component::PendingDestroyCount(), 0u);
    EXPECT_EQ(table->LiveCount(), live - 1);
    EXPECT_EQ(table->DeadCount(), 1u); // the handle keeps the slot
    EXPECT_EQ(m_world->GetNames().Find(Name::Intern("Doomed")), nullptr);

    // This lookup has side effects: it finds the slot dead, clears the handle and gives up its use
    // of the slot. The checks below depend on it having run.
    EXPECT_EQ(handle.Get(), nullptr);
    EXPECT_EQ(handle.Index(), -1);
    EXPECT_EQ(table->DeadCount(), 0u);
    EXPECT_EQ(table->At(index).useCount.load(), 0u);
    // The slot is the next one handed out.
    Entity* next = MakeEntity();
    EXPECT_EQ(next->GetHandle(), index);
}

// Indices 0 to 16383 fill the initial table, so the entity that gets index 16384 forces the
// growth. Growth must leave existing slots at their addresses, which is checked through a pointer
// to slot 0 taken beforehand.
TEST_F(EntityTest, TheHandleTableDoublesAtTheFirstEntityBeyondItsSize)
{
    EntityHandleTable* table = EntityHandleTable::Get();
    const u32 initial = EntityHandleTable::kDefaultCapacity;
    ASSERT_EQ(table->Capacity(), initial);
    const EntityHandleSlot* first = &table->At(0);
    std::vector<Entity*> entities;
    for (u32 i = 0; i < initial; ++i)
        entities.push_back(new Entity);
    EXPECT_EQ(table->Capacity(), initial);
    entities.push_back(new Entity); // the 16385th
    EXPECT_EQ(table->Capacity(), 2 * initial);
    EXPECT_EQ(entities.back()->GetHandle(), s32(initial));
    EXPECT_EQ(&table->At(0), first); // nothing moved
    EXPECT_EQ(table->GetEntity(0), entities[0]);
    // No handle refers to these entities, so deleting them frees their slots directly and leaves
    // none dead.
    for (Entity* entity : entities)
        delete entity;
    EXPECT_EQ(table->LiveCount(), 0u);
    EXPECT_EQ(table->DeadCount(), 0u);
}

std::string TextOf(const RTTIObject& object)
{
    // The text is copied into the returned string before the stream, a local, is destroyed.
    TextOutputDataStream out;
    DataStream::WriteObject(out, object);
    return out.Finish().CStr();
}

std::vector<std::string> ClassesOf(const Entity* entity)
{
    // Names are kept in array order, so comparing two results also compares the order of the
    // components.
    std::vector<std::string> classes;
    for (const Component* component : entity->GetComponents())
        classes.push_back(component->GetType()->GetNameText());
    return classes;
}

// A manager with the main world beside the fixture's debug world, for the "World" key.
class EntityTextTest : public EntityTest
{
protected:
    // The enum is registered so that a world can be written and read by name, such as WORLD_Game.
    void SetUp() override
    {
        EntityTest::SetUp();
        RegisterWorldTypeEnum();
        m_game = new SimWorld(s32(WorldType::WORLD_Game), nullptr);
        m_game->Initialize();
        m_manager.AddWorld(m_game);
    }
    void TearDown() override
    {
        // The manager goes first, while what the base fixture set up still exists.
        m_manager.Shutdown();
        EntityTest::TearDown();
    }

    SimulationManager m_manager;
    SimWorld* m_game = nullptr;
};

TEST_F(EntityTextTest, AnEntityWrittenAndReadBackEqualsTheOriginal)
{
    Entity* entity = Entity::Create(Name::Intern("Probe"), m_game, nullptr);
    entity->AddComponent(new CoTransform);
    entity->AddComponent(new CoProbe);
    entity->AddComponent(new CoSecondProbe);
    const std::string text = TextOf(*entity);
    EXPECT_NE(text.find("WORLD_Game"), std::string::npos) << text;

    TextInputDataStream in(text.c_str(), int(text.size()));
    // A null pointer asks the reader to create the object; a preset pointer, as in the next test,
    // makes it read into that object.
    RTTIObject* read = nullptr;
    ASSERT_TRUE(RTTIObject::CreateFromStream(in, read, Entity::StaticType())) << text;
    EXPECT_FALSE(in.HasErrors());
    Entity* copy = DynamicCast<Entity>(read);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetWorld(), m_game);
    EXPECT_EQ(ClassesOf(copy), ClassesOf(entity));
    EXPECT_EQ(copy->GetTransform(), copy->GetComponents()[0]);
    EXPECT_EQ(copy->GetComponent<CoProbe>()->GetOwner(), copy);
    // Writing the copy again covers whatever the checks above do not compare one by one.
    EXPECT_EQ(TextOf(*copy), text);
    // The read components entered the world's tick lists like the original's.
    EXPECT_EQ(m_game->GetTickList(SimWorld::kKeyClassCount).Count(), 4u);

    // An entity without a world writes no "World" key.
    Entity* loose = Entity::Create(Name::Intern("Probe"), nullptr, nullptr);
    EXPECT_EQ(TextOf(*loose).find("World"), std::string::npos);
    delete loose;
}

TEST_F(EntityTextTest, ReadingIntoAnEntityMovesItOnlyForAKnownWorldAndAttachesOnlyComponents)
{
    struct Case
    {
        const char* text;
        bool error;
        bool movedToGame;
        std::vector<std::string> classes;
    };
    // An unknown world reports an error and leaves the entity where it was, but reading goes on
    // and CoProbe is still attached. In the list of four entries, the Entity, the blank and the
    // unknown class are passed over, leaving only CoSecondProbe.
    const Case kCases[] = {
        {"Entity{Components=[CoProbe{},];}", false, false, {"CoProbe"}},
        {"Entity{World=WORLD_Game;Components=[CoProbe{},];}", false, true, {"CoProbe"}},
        {"Entity{World=WORLD_Nowhere;Components=[CoProbe{},];}", true, false, {"CoProbe"}},
        {"Entity{Components=[Entity{},,CoSecondProbe{},NoSuchClass{},];}", true, false, {"CoSecondProbe"}},
        {"Entity{}", false, false, {}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.text);
        Entity* entity = MakeEntity();
        RTTIObject* slot = entity;
        // The length is given as 0, yet the cases expect components, so 0 does not mean an empty
        // text here.
        TextInputDataStream in(c.text, 0);
        (void)RTTIObject::CreateFromStream(in, slot, Entity::StaticType());
        EXPECT_EQ(slot, entity);
        EXPECT_EQ(in.HasErrors(), c.error);
        EXPECT_EQ(entity->GetWorld(), c.movedToGame ? m_game : m_world);
        EXPECT_EQ(ClassesOf(entity), c.classes);
        entity->Destroy();
    }
}
} // namespace
