#include "cutscene/commands/CcActorBehaviour.h"
#include "sim/CoLocomotion.h"
#include "sim/Entity.h"
#include "tests/cutscene/CutsceneWorldFixture.h"

#include <gtest/gtest.h>

#include <vector>

// A locomotion with a fixed top speed.
class CoCutsceneWalker final : public CoLocomotion
{
    QUILL_RTTI(CoCutsceneWalker)
public:
    CoCutsceneWalker() : CoLocomotion(180.0f) {}
    float GetMaxSpeed(float scale) const override { return 4.0f * scale; }
};
QUILL_RTTI_DEFINE(CoCutsceneWalker, CoLocomotion, MemoryTag::Object, RTTICreate<CoCutsceneWalker>, nullptr, nullptr)

namespace
{
class ActorBehaviourTest : public CutsceneWorldTest
{
protected:
    void SetUp() override
    {
        CutsceneWorldTest::SetUp();
        CutsceneHelpers::Set(&m_helpers);
        m_hero = MakeEntity("hero", true);
        m_walker = new CoCutsceneWalker();
        m_hero->AddComponent(m_walker);
        m_target = MakeEntity("target", true);
    }
    void TearDown() override
    {
        CutsceneHelpers::Set(nullptr);
        CutsceneWorldTest::TearDown();
    }
    template <class C>
    static C* Started(C* command, bool skipped = false)
    {
        command->SetSkipped(skipped);
        command->Start();
        command->SetStarted(true);
        return command;
    }
    static CcActorLookAt* LookAt(bool currentShotOnly)
    {
        auto* look = new CcActorLookAt();
        look->ActorName = Name::Intern("hero");
        look->LookAtActor = Name::Intern("target");
        look->CurrentShotOnly = currentShotOnly;
        return look;
    }
    s32 ActiveFocusEntries() const
    {
        s32 active = 0;
        for (const CoLocomotion::FocusEntry& entry : m_walker->GetFocusEntries())
            active += entry.active ? 1 : 0;
        return active;
    }

    CutsceneHelpers m_helpers;
    Entity* m_hero = nullptr;
    Entity* m_target = nullptr;
    CoCutsceneWalker* m_walker = nullptr;
};

TEST_F(ActorBehaviourTest, TwoLookAtsOfEqualPriorityFollowTheLowerIndexAndEndWithShotOrInstance)
{
    CcActorLookAt* whole = Started(LookAt(false));
    CcActorLookAt* shot = Started(LookAt(true));
    ASSERT_EQ(ActiveFocusEntries(), 2);
    for (const CoLocomotion::FocusEntry& entry : m_walker->GetFocusEntries())
        if (entry.active)
        {
            EXPECT_EQ(entry.priority, CcActorLookAt::kPriority);
            EXPECT_EQ(entry.channels, CcActorLookAt::kLookAtChannel);
        }
    m_walker->SelectFocus();
    s32 lower = -1;
    for (u32 i = 0; i < m_walker->GetFocusEntries().Count() && lower < 0; ++i)
        lower = m_walker->GetFocusEntries()[i].active ? s32(i) : -1;
    EXPECT_EQ(m_walker->GetFocusSelection(CcActorLookAt::kLookAtChannel), lower);

    whole->OnShotEnd();
    shot->OnShotEnd();
    EXPECT_EQ(ActiveFocusEntries(), 1); // only the current-shot one ended
    delete shot;
    delete whole;
    EXPECT_EQ(ActiveFocusEntries(), 0);
}

TEST_F(ActorBehaviourTest, DisablingTheControllerHoldsTheActorStillUnlessItStaysInInteractions)
{
    auto* stay = new CcActorDisableController();
    stay->ActorName = Name::Intern("hero");
    stay->StayInInteractions = true;
    Started(stay);
    EXPECT_EQ(stay->GetChangeCount(), 0u);
    EXPECT_FALSE(stay->IsDone());

    auto* hold = new CcActorDisableController();
    hold->ActorName = Name::Intern("hero");
    Started(hold);
    EXPECT_EQ(hold->GetChangeCount(), 1u); // the locomotion's focus removal
    EXPECT_FALSE(hold->IsDone());
    delete hold;
    delete stay;
}

TEST_F(ActorBehaviourTest, ASkippedCutsceneChangesNoSimulationAndStartsNoSound)
{
    auto* weight = new CcActorSetSimulationWeight();
    weight->ActorName = Name::Intern("hero");
    weight->BaseJoint = Name::Intern("Head");
    Started(weight, true);
    auto* sound = new CcActorPlaySound();
    sound->ActorName = Name::Intern("hero");
    sound->CueName = Name::Intern("Demo/Footstep");
    Started(sound, true);
    EXPECT_TRUE(sound->IsDone());
    auto* toggle = new CcActorToggleSimulation(); // an actor without simulation: nothing to switch
    toggle->ActorName = Name::Intern("hero");
    Started(toggle);
    EXPECT_TRUE(toggle->IsDone());
    delete toggle;
    delete sound;
    delete weight;
}
} // namespace
