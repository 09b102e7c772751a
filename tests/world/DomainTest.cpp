#include "world/Domain.h"
#include "world/DomainManager.h"

#include "app/script/LuaArgs.h"
#include "core/EntityHandleTable.h"
#include "reflection/RTTIType.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The domain manager running over one world without physics.
class DomainTest : public testing::Test
{
protected:
    void SetUp() override
    {
        DomainManager::Init();
        m_world = new SimWorld(s32(WorldType::WORLD_Debug), nullptr);
        m_world->Initialize();
    }
    void TearDown() override
    {
        DomainManager::FlushDeletedDomains();
        DomainManager::Shutdown();
        delete m_world;
        Component::FlushPendingDestroys();
    }

    Entity* Make(Domain* domain = nullptr) { return Entity::Create(Name::Intern("Crate"), m_world, domain); }

    SimWorld* m_world = nullptr;
};

TEST_F(DomainTest, KnownDomainsAndNames)
{
    const char* names[] = {"Player", "Terrain", "WorldState", nullptr, "Debug"};
    for (u32 i = 0; i < kKD_Count; ++i)
    {
        Domain* domain = DomainManager::GetKnownDomain(KnownDomain(i));
        if (!names[i])
        {
            EXPECT_EQ(domain, nullptr); // the mission slot starts empty
            continue;
        }
        ASSERT_NE(domain, nullptr);
        EXPECT_STREQ(domain->GetName().Text(), names[i]);
        EXPECT_EQ(DomainManager::FindDomain(Name::Intern(names[i])), domain);
    }
    EXPECT_EQ(EntityHandleTable::Get()->Capacity(), 16384u);

    // The fixed domains' entities die before a new level; other domains keep theirs.
    Domain mission(Name::Intern("Mission"));
    Entity* player = Make(DomainManager::GetKnownDomain(kKD_Player));
    Entity* debug = Make(DomainManager::GetKnownDomain(kKD_Debug));
    Entity* kept = Make(&mission);
    DomainManager::KillFixedDomainEntities();
    EXPECT_TRUE(player->IsDestroyPending());
    EXPECT_TRUE(debug->IsDestroyPending());
    EXPECT_FALSE(kept->IsDestroyPending());

    // The first domain of a name keeps it; deleting the second leaves the first registered.
    Domain* first = new Domain(Name::Intern("GlobalObjects"));
    Domain* second = new Domain(Name::Intern("GlobalObjects"));
    EXPECT_EQ(DomainManager::FindDomain(Name::Intern("GlobalObjects")), first);
    delete second;
    EXPECT_EQ(DomainManager::FindDomain(Name::Intern("GlobalObjects")), first);
    delete first;
    EXPECT_EQ(DomainManager::FindDomain(Name::Intern("GlobalObjects")), nullptr);
}

TEST_F(DomainTest, MembershipMovesAndKeepsOrder)
{
    Domain a(Name::Intern("A"));
    Domain b(Name::Intern("B"));
    b.SetContainsPersistentEntities(false);
    Entity* e1 = Make(&a);
    Entity* e2 = Make(&a);
    Entity* e3 = Make(&a);
    ASSERT_EQ(a.GetEntityCount(), 3u);
    EXPECT_TRUE(e1->IsPersistent());

    b.AddEntity(e1);
    EXPECT_EQ(e1->GetDomain(), &b);
    EXPECT_FALSE(e1->IsPersistent());
    ASSERT_EQ(a.GetEntityCount(), 2u);
    EXPECT_EQ(a.GetEntityRef(0).Get(), e3); // the last took the first's place
    EXPECT_EQ(a.GetEntityRef(1).Get(), e2);
    a.AddEntity(nullptr);
    a.RemoveEntity(e1); // not in a: nothing
    EXPECT_EQ(a.GetEntityCount(), 2u);

    // Killing queues every entity once in its world and empties the domain.
    a.KillAllEntities();
    EXPECT_EQ(a.GetEntityCount(), 0u);
    EXPECT_EQ(e2->GetDomain(), nullptr);
    EXPECT_TRUE(e2->IsDestroyPending());
    EXPECT_EQ(m_world->GetPendingDestroyCount(), 2u);
    m_world->FlushPendingDestroys();
    EXPECT_EQ(b.GetEntityCount(), 1u);
}

TEST_F(DomainTest, DeletingAParentLeavesItsChildrenAsRoots)
{
    Domain* parent = new Domain(Name::Intern("Parent"));
    Domain child(Name::Intern("Child"));
    Domain other(Name::Intern("Other"));
    Entity* kept = Make(&child);
    child.SetParent(parent);
    other.SetParent(parent);
    other.SetParent(parent); // again: moves to the end, still once
    ASSERT_EQ(parent->GetChildren().Count(), 2u);
    EXPECT_EQ(parent->GetChildren()[1], &other);
    delete parent;
    EXPECT_EQ(child.GetParent(), nullptr);
    EXPECT_EQ(other.GetParent(), nullptr);
    EXPECT_EQ(child.GetEntityCount(), 1u);
    EXPECT_FALSE(kept->IsDestroyPending());
}

TEST_F(DomainTest, DestroyedDomainsAreDeletedOnceAtTheFlush)
{
    EXPECT_FALSE(DomainManager::FlushDeletedDomains());
    Domain* doomed = new Domain(Name::Intern("Mission"));
    Entity* member = Make(doomed);
    doomed->Destroy();
    doomed->Destroy();
    DomainManager::RemoveDomain(doomed);
    EXPECT_EQ(DomainManager::PendingDeletionCount(), 1u);
    EXPECT_EQ(DomainManager::FindDomain(Name::Intern("Mission")), nullptr);
    EXPECT_FALSE(member->IsDestroyPending()); // still alive until the safe point
    EXPECT_TRUE(DomainManager::FlushDeletedDomains());
    EXPECT_TRUE(member->IsDestroyPending());
    EXPECT_EQ(DomainManager::PendingDeletionCount(), 0u);
    EXPECT_FALSE(DomainManager::FlushDeletedDomains());

    // A listed domain its owner deletes first leaves the list, so the flush does not delete it again.
    Domain* owned = new Domain(Name::Intern("Owned"));
    owned->Destroy();
    delete owned;
    EXPECT_EQ(DomainManager::PendingDeletionCount(), 0u);
}
} // namespace

namespace
{
// The script method "Destroy" as the glue calls it: the domain's address first, more arguments
// ignored, none doing nothing; a second call lists the domain once. Cutscenes hear of the deletion.
std::vector<Domain*> s_releasedDomains;

TEST_F(DomainTest, ScriptsDestroyADomainThroughItsReflectedMethod)
{
    Domain::SetCutsceneRelease([](Domain* domain) { s_releasedDomains.push_back(domain); });
    s_releasedDomains.clear();
    Array<LuaMethod> methods(MemoryTag::Entity);
    Domain::StaticType()->GetLuaMethods(methods);
    ASSERT_EQ(methods.Count(), 1u);
    EXPECT_STREQ(methods[0].name, "Destroy");

    Domain* doomed = new Domain(Name::Intern("Arena"));
    Make(doomed);
    lua_State* state = luaL_newstate();
    methods[0].function(state);
    EXPECT_EQ(DomainManager::PendingDeletionCount(), 0u) << "no argument: nothing";
    for (int call = 0; call < 2; ++call)
    {
        lua_settop(state, 0);
        Lua::PushObjectAddress(state, doomed);
        lua_pushinteger(state, 7);
        EXPECT_EQ(methods[0].function(state), 0);
    }
    EXPECT_TRUE(doomed->IsPendingDeletion());
    EXPECT_EQ(DomainManager::PendingDeletionCount(), 1u);
    EXPECT_EQ(DomainManager::FindDomain(Name::Intern("Arena")), nullptr);
    lua_close(state);
    EXPECT_TRUE(DomainManager::FlushDeletedDomains());
    EXPECT_EQ(s_releasedDomains, std::vector<Domain*>{doomed});
    Domain::SetCutsceneRelease(nullptr);

    // The reflected attributes carry the name and the persistence.
    Domain named(Name::Intern("Reflected"));
    named.SetContainsPersistentEntities(false);
    const Attribute* name = Domain::StaticType()->FindAttribute(Name::Intern("DomainName"));
    const Attribute* persistent = Domain::StaticType()->FindAttribute(Name::Intern("ContainsPersistentEntities"));
    EXPECT_NE(name, nullptr);
    EXPECT_NE(persistent, nullptr);
}
} // namespace
