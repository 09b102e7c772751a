#include "game/rules/QuillRules.h"

#include "game/rules/LeveledUpMessage.h"

#include "core/EntityHandleTable.h"
#include "core/Log.h"
#include "net/game/GameSession.h"
#include "reflection/RTTIPrototype.h"
#include "render/CoRenderMesh.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/MessageListener.h"
#include "sim/Prototype.h"
#include "sim/SimRegistration.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "world/Domain.h"
#include "world/DomainManager.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class PartySession final : public GameSession
{
public:
    RTTIObject* CreateRules() override { return new QuillRules(); }
};

// Notes each hide and show an entity is told.
struct VisibilityLog final : MessageListener
{
    void OnListenerNotify(u32, void*) override {}
    void OnMessageReceived(Message& message) override
    {
        if (message.GetType() == HideMessage::StaticType())
            text += "hide ";
        else if (message.GetType() == UnhideMessage::StaticType())
            text += "show ";
    }
    std::string text;
};

// Notes the level of each level-up an entity is told.
struct LevelLog final : MessageListener
{
    void OnListenerNotify(u32, void*) override {}
    void OnMessageReceived(Message& message) override
    {
        if (message.GetType() == LeveledUpMessage::StaticType())
            text += std::to_string(static_cast<LeveledUpMessage&>(message).GetLevel()) + " ";
    }
    std::string text;
};

// The game's rules over a main world holding a player, with a companion prototype to add.
class PartyHideTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SimRegistration::Register();
        EntityHandleTable::Create();
        m_manager = new SimulationManager;
        m_manager->Initialize();
        m_manager->AddWorld(new SimWorld(0, nullptr));
        m_manager->GetWorld(0)->Initialize();
        Entity::ForgetKnownClasses();
        RegisterEntityPrototypes();
        Prototype::RegisterBaseEntity();
        const std::string text = "Prototype TestMate : BaseEntity { Add CoTransform; }\n";
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(text.size()), m_defined, text.c_str(), false, "mate.txt"));

        QuillRules::RegisterTypes();
        m_session.CreateRulesObject();
        GameSession::SetCurrent(&m_session);
        m_rules = QuillRules::GetCurrentQuill();
        ASSERT_NE(m_rules, nullptr);
        m_player = Entity::Create(Name::Intern("Player"), m_manager->GetWorld(0), &m_domain);
        m_player->AddComponent(new CoTransform());
        m_rules->SetPlayerEntity(0, m_player);
    }
    void TearDown() override
    {
        GameSession::SetCurrent(nullptr);
        m_session.DestroyRules();
        m_manager->GetWorld(0)->FlushPendingDestroys();
        Prototype::FreeCompiledPrototypes();
        for (RTTIPrototype* prototype : m_defined)
            prototype->Release();
        m_defined.Free();
        RTTIPrototype::UnregisterAll();
        delete m_manager;
        (void)DomainManager::FlushDeletedDomains();
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }

    Domain m_domain{Name::Intern("Party")};
    PartySession m_session;
    QuillRules* m_rules = nullptr;
    SimulationManager* m_manager = nullptr;
    Entity* m_player = nullptr;
    Array<RTTIPrototype*> m_defined{MemoryTag::Prototype};
};
} // namespace

TEST_F(PartyHideTest, HidingThePartyHidesAndShowsThePlayerAndEachCompanion)
{
    VisibilityLog player;
    m_player->AddMessageListener(&player);
    m_rules->HideParty(true);
    EXPECT_EQ(player.text, "hide ");

    ASSERT_NE(RTTIPrototype::FindByName(Name::Intern("TestMate")), nullptr);
    ASSERT_EQ(m_rules->GetLocalPlayer(), m_player);
    Entity* companion = m_rules->AddCompanion(Name::Intern("TestMate"));
    ASSERT_NE(companion, nullptr);
    ASSERT_EQ(m_rules->GetCompanionCount(), 1u);
    VisibilityLog mate;
    companion->AddMessageListener(&mate);

    m_rules->HideParty(true);
    m_rules->HideParty(false);
    EXPECT_EQ(player.text, "hide hide show ");
    EXPECT_EQ(mate.text, "hide show ");

    // A removed companion is told nothing more.
    ASSERT_TRUE(m_rules->RemoveCompanion(0));
    m_rules->HideParty(true);
    EXPECT_EQ(mate.text, "hide show ");
    EXPECT_EQ(player.text, "hide hide show hide ");
    m_player->RemoveMessageListener(&player);
}

// Companions are made of their prototype beside the player (a step to its right, the second a
// step behind that) and entered in the party, two at most; a third, or one of a prototype that
// does not exist (logged by name), is not made and leaves the party as it was.
TEST_F(PartyHideTest, CompanionsAreMadeBesideThePlayerTwoAtMost)
{
    struct Lines
    {
        std::string text;
        static void Sink(void* context, u32, s32, const char* line) { static_cast<Lines*>(context)->text += line; }
    } lines;
    m_player->GetTransform()->SetWorldPositionRotation(vec3(5.0f, 0.0f, 5.0f), quat());
    const Name mate = Name::Intern("TestMate");
    Entity* first = m_rules->AddCompanion(mate);
    Entity* second = m_rules->AddCompanion(mate);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetTransform()->GetWorldPosition(), vec3(6.5f, 0.0f, 5.0f));
    EXPECT_EQ(second->GetTransform()->GetWorldPosition(), vec3(6.5f, 0.0f, 3.5f));
    EXPECT_EQ(first->GetPrototypeName(), mate);

    Log::Get().AddSink(&Lines::Sink, &lines);
    EXPECT_EQ(m_rules->AddCompanion(mate), nullptr);
    EXPECT_EQ(m_rules->AddCompanion(Name::Intern("NoSuchMate")), nullptr);
    Log::Get().RemoveSink(&lines, &Lines::Sink);
    EXPECT_NE(lines.text.find("\"NoSuchMate\" not added"), std::string::npos) << lines.text;
    EXPECT_EQ(m_rules->GetCompanionCount(), 2u);
    EXPECT_EQ(m_rules->FindCompanionEntity(0), first);
    EXPECT_EQ(m_rules->FindCompanionEntity(1), second);
    EXPECT_EQ(m_rules->FindCompanionEntity(2), nullptr);

    ASSERT_TRUE(m_rules->RemoveCompanion(0));
    EXPECT_EQ(m_rules->GetCompanionCount(), 1u);
    EXPECT_EQ(m_rules->FindCompanionEntity(0), second);
    EXPECT_FALSE(m_rules->RemoveCompanion(1));
}

// Experience that reaches a new level tells the local player once, with the level reached, however
// many levels one amount crosses; experience within a level tells it nothing.
TEST_F(PartyHideTest, ExperienceReachingALevelTellsThePlayerTheNewLevelOnce)
{
    LevelLog levels;
    m_player->AddMessageListener(&levels);
    m_rules->AddExperience(799, false, false); // one short of level 2
    EXPECT_EQ(levels.text, "");
    m_rules->AddExperience(1, false, false);
    EXPECT_EQ(levels.text, "2 ");
    m_rules->AddExperience(10, false, false);
    EXPECT_EQ(levels.text, "2 ");
    m_rules->AddExperience(200000, true, true);
    EXPECT_EQ(levels.text, "2 " + std::to_string(QuillRules::GetMaxLevel()) + " ");
    m_player->RemoveMessageListener(&levels);
}
