#include "sim/SimulationManager.h"

#include "core/EntityHandleTable.h"
#include "core/EntityRef.h"
#include "sim/Component.h"
#include "sim/Prototype.h"
#include "sim/SimHooks.h"
#include "sim/SimWorld.h"
#include "tests/sim/SimTestClasses.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Shared by the level, the systems and the manager below, so their calls interleave in one order.
// Tests clear it midway to compare just the calls that follow.
std::vector<std::string> g_calls;

// A level that records its life and, loading, does what the world layer's level does.
class RecordingLevel final : public ISimLevel
{
public:
    explicit RecordingLevel(bool loads) : m_loads(loads) {}
    ~RecordingLevel() override { g_calls.push_back("level deleted"); }
    // The worlds are made before the answer is given, so a level that answers false has still set
    // the bounds and created a world.
    bool Load(SimulationManager& manager) override
    {
        g_calls.push_back("level load");
        manager.SetBounds(vec3(-8, -8, -8), vec3(8, 8, 8));
        manager.CreateWorlds();
        return m_loads;
    }
    void Unload() override { g_calls.push_back("level unload"); }

private:
    bool m_loads;
};

// The later subsystems' start-up and shut-down as the manager calls them.
class ManagerRecordingSystems final : public ISimSystems
{
public:
    void InitPhysics() override { g_calls.push_back("physics init"); }
    void ShutdownPhysics() override { g_calls.push_back("physics shutdown"); }
    bool InitDomains() override
    {
        g_calls.push_back("domains init");
        return withDomains;
    }
    void ShutdownDomains() override
    {
        // Reads the flag while the domains go down, so the log shows whether the entity was marked
        // for destruction before that step. The watched entity must still be allocated here; with
        // none set the text is "not queued".
        g_calls.push_back(std::string("domains shutdown, entity ") +
                          (watched != nullptr && watched->IsDestroyPending() ? "queued" : "not queued"));
    }
    void KillFixedDomainEntities() override { g_calls.push_back("kill fixed domains"); }
    ISimLevel* CreateLevel(const void* data, const vec3*) override
    {
        if (!withLevels)
            return nullptr;
        g_calls.push_back("level made");
        // The data pointer is used just as a yes or no: CreateLevel(&manager) gives a level that
        // loads, CreateLevel(nullptr) one that answers false.
        return new RecordingLevel(data != nullptr);
    }
    void ResetCollisionFilter() override { g_calls.push_back("collision filter reset"); }

    bool withDomains = false;
    bool withLevels = true;
    Entity* watched = nullptr;
};

// One world, made when a level loads.
class OneWorldManager final : public SimulationManager
{
public:
    void CreateWorlds() override
    {
        g_calls.push_back("worlds created");
        SimWorld* world = new SimWorld(s32(WorldType::WORLD_Game), nullptr);
        world->Initialize();
        AddWorld(world);
    }
};

class SimulationManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SimTest::RegisterClasses();
        g_calls.clear();
        SimHooks::SetSystems(&m_systems);
    }
    void TearDown() override
    {
        // The hook holds the address of a fixture member, so it is cleared before the fixture goes
        // away.
        SimHooks::SetSystems(nullptr);
        Component::FlushPendingDestroys();
    }

    ManagerRecordingSystems m_systems;
};

TEST_F(SimulationManagerTest, WithoutAWorldLayerTheManagerSizesTheHandleTableAndDeletesEveryEntityAtShutdown)
{
    // A table left over from another test would spoil the check that Initialize makes one, which
    // is why the tests that create their own also destroy it.
    ASSERT_EQ(EntityHandleTable::Get(), nullptr);
    OneWorldManager manager;
    manager.Initialize();
    ASSERT_NE(EntityHandleTable::Get(), nullptr);
    EXPECT_EQ(EntityHandleTable::Get()->Capacity(), EntityHandleTable::kDefaultCapacity);
    EXPECT_TRUE(manager.IsInitialised());

    ASSERT_TRUE(manager.CreateLevel(&manager));
    SimWorld* world = manager.GetWorld(0);
    ASSERT_NE(world, nullptr);
    Entity* entity = Entity::Create(Name::Intern("Probe"), world, nullptr);
    entity->AddComponent(new CoProbe);
    // Set before Shutdown, which reads it through ShutdownDomains. The test never deletes the
    // entity itself.
    m_systems.watched = entity;
    manager.SetRunning(true);
    manager.Shutdown();

    // Entities are queued before the domains shut down, the level is unloaded after that, and
    // physics goes last, after the collision filter is reset.
    const std::vector<std::string> expected = {
        "physics init",     "domains init",   "level made",
        "level load",       "worlds created", "domains shutdown, entity queued",
        "level unload",     "level deleted",  "collision filter reset",
        "physics shutdown",
    };
    EXPECT_EQ(g_calls, expected);
    EXPECT_FALSE(manager.IsRunning());
    EXPECT_FALSE(manager.IsInitialised());
    EXPECT_EQ(manager.GetWorldCount(), 0u);
    EXPECT_EQ(manager.GetLevel(), nullptr);
    EXPECT_EQ(EntityHandleTable::Get(), nullptr); // the table the manager made goes with it
}

TEST_F(SimulationManagerTest, AWorldLayerKeepsTheHandleTableAndLevelsReplaceEachOther)
{
    m_systems.withDomains = true;
    // Here the table belongs to the test. The inner scope ends the manager and the EntityRef
    // before Destroy takes the table away.
    EntityHandleTable::Create();
    {
        OneWorldManager manager;
        manager.Initialize();
        EXPECT_TRUE(manager.CreateLevel(&manager));
        EXPECT_EQ(manager.GetBoundsMax().x, 8.0f); // the level set the bounds
        EntityRef kept;
        EntityRef::FromObject(Entity::Create(Name::Intern("Probe"), manager.GetWorld(0), nullptr), kept);

        // A level that does not load answers false; the previous one was unloaded first.
        g_calls.clear();
        // The first level's start-up is already cleared from the log, so the list below begins
        // with this reset and runs through the replacement.
        manager.ResetWorlds();
        EXPECT_FALSE(manager.CreateLevel(nullptr));
        const std::vector<std::string> replaced = {
            "kill fixed domains", "level unload", "level deleted",  "collision filter reset",
            "level made",         "level load",   "worlds created",
        };
        EXPECT_EQ(g_calls, replaced);
        EXPECT_EQ(kept.Get(), nullptr); // its world was reset and deleted

        g_calls.clear();
        // The level whose Load answered false is still held by the manager. The first call unloads
        // and deletes it, the second logs nothing, hence one set of three lines.
        manager.DestroyLevel();
        manager.DestroyLevel(); // nothing left
        EXPECT_EQ(g_calls, (std::vector<std::string>{"level unload", "level deleted", "collision filter reset"}));
        manager.Shutdown();
        EXPECT_NE(EntityHandleTable::Get(), nullptr);
    }
    EntityHandleTable::Destroy();
}

TEST_F(SimulationManagerTest, WithoutALevelObjectTheWorldsAreCreatedAtOnce)
{
    m_systems.withLevels = false;
    EntityHandleTable::Create();
    {
        OneWorldManager manager;
        // With no level object the null data does not count as a failure: the manager calls
        // CreateWorlds itself and answers true. It does so here without Initialize having been
        // called.
        EXPECT_TRUE(manager.CreateLevel(nullptr));
        EXPECT_EQ(manager.GetWorldCount(), 1u);
        EXPECT_EQ(manager.GetLevel(), nullptr);
        manager.Shutdown();
    }
    EntityHandleTable::Destroy();
}

class ManagerTracker final : public SimulationManager::TrackedObject
{
public:
    // Goes up when the hook makes a tracker and down when one is deleted, so 1 and then 0 after
    // Shutdown shows that the trackers do not outlive it.
    static inline int s_live = 0;
    ManagerTracker() { ++s_live; }
    ~ManagerTracker() override { --s_live; }
    void Init(Entity*) override {}
};

TEST_F(SimulationManagerTest, PrototypesPlaceTheirEntitiesInTheManagersWorldsAndTrackThoseMarkedForDebugging)
{
    RegisterEntityPrototypes();
    Prototype::RegisterBaseEntity();
    Array<RTTIPrototype*> defined(MemoryTag::Prototype);
    const char* text = "Prototype Watched : BaseEntity { Override { RegisterForDebug = 1; }; };\n"
                       "Prototype Plain : BaseEntity { };\n";
    ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(text)), defined, text, false, "watched.proto"));
    int domainToken = 0;
    // Just a non-null address, that of a local int. Nothing may read a Domain through it.
    Domain* domain = reinterpret_cast<Domain*>(&domainToken);
    // No world is passed in, so the one the entity lands in has to come from the manager's lookup.
    const auto make = [&](const char* name)
    {
        return Prototype::CreateEntity(nullptr, RTTIPrototype::FindByName(name), domain, false, vec3(0, 0, 0),
                                       quat(0, 0, 0, 1), 1.0f);
    };
    {
        OneWorldManager manager;
        manager.Initialize();
        ASSERT_TRUE(manager.CreateLevel(&manager));
        // Must be in place before the entities are made. The hooks are static and would outlast
        // this manager, so they are set back to null after Shutdown.
        SimulationManager::SetTrackHooks({[]() -> SimulationManager::TrackedObject* { return new ManagerTracker; }, nullptr});
        Entity* watched = make("Watched");
        Entity* plain = make("Plain");
        ASSERT_NE(watched, nullptr);
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(watched->GetWorld(), manager.GetWorld(0));
        EXPECT_EQ(ManagerTracker::s_live, 1); // only the one marked for debugging
        manager.Shutdown();
        SimulationManager::SetTrackHooks({nullptr, nullptr});
        EXPECT_EQ(ManagerTracker::s_live, 0);
        EXPECT_EQ(Prototype::ResolveWorld(0, Name::Intern("Watched")), nullptr); // the lookup went with it
    }
    // The parse filled the array with prototypes to be released one by one; the registry is
    // emptied after that.
    for (RTTIPrototype* prototype : defined)
        prototype->Release();
    RTTIPrototype::UnregisterAll();
}
} // namespace
