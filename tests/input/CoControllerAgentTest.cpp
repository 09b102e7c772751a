// The controller agent shared by the player's and the AI's controllers, and the "game" function LookAt.

#include "core/EntityHandleTable.h"
#include "input/control/CoController.h"
#include "sim/CoLocomotion.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/GameplayMessages.h"
#include "sim/SimWorld.h"
#include "tests/sim/SimScriptFixture.h"

#include <gtest/gtest.h>

namespace
{
class StillLocomotion final : public CoLocomotion
{
public:
    StillLocomotion() : CoLocomotion(360.0f) {}
    float GetMaxSpeed(float scale) const override { return scale; }
};

// The engine's player controller with a default state of its own.
class IdlingPlayer final : public CoControllerPlayer
{
public:
    Name GetDefaultStateName() const override { return Name::Intern("Idle"); }
};

class CoControllerAgentTest : public testing::Test
{
protected:
    void SetUp() override
    {
        (void)CoTransform::StaticType();
        (void)CoControllerAgent::StaticType();
        Entity::ForgetKnownClasses();
        EntityHandleTable::Create();
        m_world = new SimWorld(0, nullptr);
        m_world->Initialize();
        m_hero = Entity::Create(Name::Intern("Hero"), m_world, nullptr);
        m_hero->AddComponent(new CoTransform());
        m_agent = new IdlingPlayer();
        m_hero->AddComponent(m_agent);
        m_locomotion = new StillLocomotion();
        m_hero->AddComponent(m_locomotion);
        m_lantern = Entity::Create(Name::Intern("Lantern"), m_world, nullptr);
        CoControllerAgent::RegisterScriptFunctions();
        m_script.Open();
        m_script.SetGlobal("hero", m_hero);
        m_script.SetGlobal("lantern", m_lantern);
    }
    void TearDown() override
    {
        m_script.Close();
        delete m_world;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }
    const CoLocomotion::FocusEntry& LookAtEntry() const
    {
        return m_locomotion->GetFocusEntries()[u32(m_agent->GetLocomotionRequest(CoControllerAgent::kLookAtRequest))];
    }

    SimWorld* m_world = nullptr;
    Entity* m_hero = nullptr;
    Entity* m_lantern = nullptr;
    IdlingPlayer* m_agent = nullptr;
    StillLocomotion* m_locomotion = nullptr;
    SimScriptState m_script;
};

// An empty PostCutsceneState answers the class's default; the impact-reflex messages switch the
// flag; the player's agent refuses interactions.
TEST_F(CoControllerAgentTest, AnswersItsStateReflexAndInteractions)
{
    EXPECT_EQ(CoControllerAgent::Find(m_hero), m_agent);
    EXPECT_EQ(m_agent->GetPostCutsceneState(), Name::Intern("Idle"));
    m_agent->SetPostCutsceneState(Name::Intern("Wander"));
    EXPECT_EQ(m_agent->GetPostCutsceneState(), Name::Intern("Wander"));
    EXPECT_EQ(CoControllerPlayer().GetPostCutsceneState(), Name());

    EXPECT_FALSE(m_agent->IsInImpactReflex());
    BeginImpactReflexMessage* begin = new BeginImpactReflexMessage();
    begin->strength = 2.0f;
    Message::Deliver(begin, *m_hero);
    EXPECT_TRUE(m_agent->IsInImpactReflex());
    Message::Deliver(new EndImpactReflexMessage(), *m_hero);
    EXPECT_FALSE(m_agent->IsInImpactReflex());

    EXPECT_FALSE(m_agent->AcceptsInteractionFrom(m_lantern));
    EXPECT_FALSE(m_agent->IsFallingOrInAir()); // a plain transform is no physics character
}

// LookAt fills the agent's third request: nil leaves an active entry facing forward; the flag
// picks channels 8 over 3; other argument counts do nothing. ClearLocomotionRequests lets go.
TEST_F(CoControllerAgentTest, LookAtFillsTheThirdRequestAndClearingReleasesIt)
{
    struct Case
    {
        const char* chunk;
        bool target;
        s32 channels;
    };
    const Case cases[] = {
        {"game.LookAt(hero, nil)", false, 3},
        {"game.LookAt(hero, lantern, true)", true, 8},
        {"game.LookAt(hero, lantern, false)", true, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(m_script.Run(c.chunk), "");
        ASSERT_NE(m_agent->GetLocomotionRequest(CoControllerAgent::kLookAtRequest), -1);
        const CoLocomotion::FocusEntry& entry = LookAtEntry();
        EXPECT_TRUE(entry.active);
        EXPECT_EQ(entry.priority, 4);
        EXPECT_EQ(entry.channels, c.channels);
        EXPECT_EQ(const_cast<EntityRef&>(entry.target).Get(), c.target ? m_lantern : nullptr);
    }
    const s32 slot = m_agent->GetLocomotionRequest(CoControllerAgent::kLookAtRequest);
    m_locomotion->SetFocus(m_agent->LocomotionRequest(0), m_lantern, CoLocomotion::kFocusChannelBody, 1, vec3());
    const s32 first = m_agent->GetLocomotionRequest(0);
    m_agent->ClearLocomotionRequests();
    for (u32 i = 0; i < CoControllerAgent::kLocomotionRequests; ++i)
        EXPECT_EQ(m_agent->GetLocomotionRequest(i), -1);
    EXPECT_FALSE(m_locomotion->GetFocusEntries()[u32(slot)].active);
    EXPECT_FALSE(m_locomotion->GetFocusEntries()[u32(first)].active);

    for (const char* chunk : {"game.LookAt(hero, lantern, true, 1)", "game.LookAt(hero)", "game.LookAt(nil, lantern)"})
    {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(m_script.Run(chunk), "");
        EXPECT_EQ(m_agent->GetLocomotionRequest(CoControllerAgent::kLookAtRequest), -1);
    }
}
} // namespace
