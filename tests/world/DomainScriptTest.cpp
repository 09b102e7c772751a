#include "world/Domain.h"
#include "world/DomainManager.h"

#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "tests/sim/SimScriptFixture.h"

#include <gtest/gtest.h>

namespace
{
// The domain manager, one world and the game's Lua state with the domain functions; "dbg" holds
// the "debug" library as the program publishes it.
class DomainScriptTest : public testing::Test
{
protected:
    void SetUp() override
    {
        DomainManager::Init();
        DomainManager::RegisterScriptFunctions();
        m_world = new SimWorld(s32(WorldType::WORLD_Debug), nullptr);
        m_world->Initialize();
        m_script.Open();
        lua_State* state = m_script.Get();
        lua_newtable(state);
        lua_setglobal(state, "dbg");
        GetScriptTable(ScriptLibrary::Debug).Register(state, "dbg");
        lua_settop(state, 0);
    }
    void TearDown() override
    {
        m_script.Close();
        DomainManager::FlushDeletedDomains();
        DomainManager::Shutdown();
        delete m_world;
        Component::FlushPendingDestroys();
    }

    SimScriptState m_script;
    SimWorld* m_world = nullptr;
};

TEST_F(DomainScriptTest, FunctionsAnswerAsTheLibraryPromises)
{
    struct Case
    {
        const char* chunk;
        const char* result;
    };
    const Case cases[] = {
        // Create answers the live domain of a name, never a second one.
        {"a = domain.Create('Shed') return tostring(domain.Create('Shed') == a)", "true"},
        {"return domain.GetName(domain.Create('Barn'))", "Barn"},
        {"return tostring(domain.Find(a) == a) .. tostring(domain.Find(nil))", "truenil"},
        {"return select('#', domain.GetName(nil))", "0"},
        {"return dbg.GetDomainName(nil)", "No domain"},
        {"return dbg.GetDomainName(a)", "Shed"},
        {"return tostring(dbg.FindDomain('Shed') == a)", "true"},
        {"return select('#', dbg.FindDomain('NoSuchDomain'))", "0"},
        // Known domains: the mission's entry is empty before a mission; outside the table is nil.
        {"return domain.GetName(domain.GetKnownDomain(0)) .. domain.GetName(game.GetKnownDomain(4.9))", "PlayerDebug"},
        {"return tostring(domain.GetKnownDomain(3)) .. tostring(dbg.GetKnownDomain(5))", "nilnil"},
        {"return tostring(domain.GetKnownDomain(-1))", "nil"},
        // A sub-domain needs a parent argument but is not linked under it.
        {"return select('#', domain.CreateSubDomain(nil, 'Shed'))", "0"},
        {"s = domain.CreateSubDomain(a, 'Loft') return tostring(domain.GetParent(s)) .. select('#', domain.GetChild(a, 0))",
         "nil0"},
        {"return tostring(domain.CreateSubDomain(a, 'Shed') == a)", "true"},
        {"return select('#', domain.GetParent(nil))", "0"},
        // Wrong counts answer nothing.
        {"return select('#', domain.Create())", "0"},
        {"return select('#', domain.Create('x', 'y'))", "0"},
        {"return select('#', domain.GetKnownDomain())", "0"},
        {"return select('#', dbg.GetDomainName())", "0"},
        {"return select('#', domain.GetChild(a))", "0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(m_script.Run(c.chunk), c.result);
    }
    // A domain argument of the wrong kind is the reader's error.
    EXPECT_NE(m_script.Run("return domain.GetName(true)").find("arg 1: expected Domain, got boolean"),
              std::string::npos);
}

TEST_F(DomainScriptTest, ChildrenAreIndexedWithinTheirCount)
{
    Domain* parent = new Domain(Name::Intern("Parent"));
    Domain* first = new Domain(Name::Intern("First"));
    Domain* second = new Domain(Name::Intern("Second"));
    first->SetParent(parent);
    second->SetParent(parent);
    m_script.SetGlobal("p", parent);
    EXPECT_EQ(m_script.Run("return domain.GetName(domain.GetChild(p, 1.7))"), "Second");
    EXPECT_EQ(m_script.Run("return domain.GetName(domain.GetParent(domain.GetChild(p, 0)))"), "Parent");
    EXPECT_EQ(m_script.Run("return select('#', domain.GetChild(p, -1)) .. select('#', domain.GetChild(p, 2))"), "00");

    Entity* crate = Entity::Create(Name::Intern("Crate"), m_world, first);
    m_script.SetGlobal("crate", crate);
    EXPECT_EQ(m_script.Run("return domain.GetName(domain.GetDomainFromEntity(crate))"), "First");
    EXPECT_EQ(m_script.Run("return domain.GetName(game.GetDomain(crate))"), "First");
    EXPECT_NE(m_script.Run("return domain.GetDomainFromEntity(nil)").find("expected Entity, got nil"),
              std::string::npos);
    delete parent; // the children live on as roots
    EXPECT_EQ(first->GetParent(), nullptr);
    delete first;
    delete second;
}

TEST_F(DomainScriptTest, DestroyDefersTheDeletionToTheFlushAndDeleteActsAtOnce)
{
    ASSERT_EQ(m_script.Run("d = domain.Create('Pond') return domain.GetName(d)"), "Pond");
    Domain* pond = DomainManager::FindDomain(Name::Intern("Pond"));
    ASSERT_NE(pond, nullptr);
    Entity* duck = Entity::Create(Name::Intern("Crate"), m_world, pond);

    // Destroyed: the name is free at once, the domain answers until the flush.
    m_script.Run("domain.Destroy(d) domain.Destroy(d) domain.DestroyByName('Pond')");
    EXPECT_EQ(m_script.Run("return select('#', dbg.FindDomain('Pond'))"), "0");
    EXPECT_EQ(m_script.Run("return domain.GetName(d)"), "Pond");
    EXPECT_EQ(DomainManager::PendingDeletionCount(), 1u);
    EXPECT_EQ(m_script.Run("return tostring(domain.Create('Pond') ~= d)"), "true");
    m_script.Run("domain.CleanupDeletedDomains()");
    EXPECT_EQ(DomainManager::PendingDeletionCount(), 0u);
    EXPECT_TRUE(duck->IsDestroyPending());
    EXPECT_EQ(m_script.Run("return select('#', domain.GetName(d))"), "0"); // its script object is dead

    m_script.Run("domain.DestroyByName('Pond')");
    EXPECT_EQ(DomainManager::PendingDeletionCount(), 1u);
    m_script.Run("domain.CleanupDeletedDomains()");

    // DeleteDomain of a domain waiting for the flush deletes it once.
    m_script.Run("e = domain.Create('Marsh') domain.Destroy(e) dbg.DeleteDomain(e)");
    EXPECT_EQ(DomainManager::PendingDeletionCount(), 0u);
    EXPECT_FALSE(DomainManager::FlushDeletedDomains());

    // A deleted well-known domain leaves its entry empty.
    m_script.Run("dbg.DeleteDomain(domain.GetKnownDomain(4))");
    EXPECT_EQ(DomainManager::GetKnownDomain(kKD_Debug), nullptr);
}
} // namespace
