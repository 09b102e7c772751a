// The zip line as an interaction: it carries its interactor from its upper end to its lower end
// with a ZiplineAction of its settings, one rider at a time, and is idle again after the ride.

#include "game/world/CoZipline.h"
#include "game/world/WorldObjectsRegistration.h"
#include "game/world/ZiplineAction.h"
#include "reflection/RTTIType.h"
#include "sim/CoTransform.h"
#include "sim/StateMachine.h"
#include "tests/game/battle/BattleFixture.h"

namespace
{
// Zipline carries no end names, so SetUp hands it both ends; NamedZipline carries only the names,
// which match no entity until a test gives them out.
const char* const kZiplineProps = R"(
Prototype ZipEnd : BaseEntity { Add CoTransform {}; };
Prototype Zipline : BaseEntity { Add CoTransform {}; Add CoZipline {
    Speed = 8; RampFraction = 0.25; ApproachWindow = <0, 1>; ApproachTime = 0.2; }; };
Prototype NamedZipline : BaseEntity { Add CoTransform {}; Add CoZipline {
    StartEntityName = LineTop; EndEntityName = LineBottom; }; };
)";

class ZiplineTest : public BattleFixture
{
protected:
    // The order matters: the base fixture provides the world and the player, and the prototypes
    // must be parsed before Make can look them up by name. A fatal failure here keeps the test
    // body from running.
    void SetUp() override
    {
        BattleFixture::SetUp();
        WorldObjectsRegistration::Register();
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(kZiplineProps)), m_defined, kZiplineProps, false,
                                             "ziplines.proto"));
        m_player->GetTransform()->SetWorldPosition(vec3(1.0f, 0.0f, 0.0f));
        // Only the upper end is turned, so a test can tell from which end the line takes its
        // rotation.
        m_upper = Make("ZipEnd", vec3(0.0f, 3.0f, 0.0f), Euler::ToQuat(Euler(0.0f, 90.0f, 0.0f)));
        m_lower = Make("ZipEnd", vec3(0.0f, 1.0f, 12.0f));
        m_line = Make("Zipline", vec3())->GetComponent<CoZipline>();
        ASSERT_NE(m_line, nullptr);
        m_line->SetEnds(m_upper, m_lower);
    }

    // EXPECT_NE is used because the ASSERT macros return without a value and can't stand in a
    // function that returns one.
    Entity* Make(const char* prototype, const vec3& at, const quat& rotation = quat())
    {
        Entity* entity = Prototype::CreateEntity(s_world, RTTIPrototype::FindByName(prototype),
                                                 DomainManager::GetKnownDomain(kKD_Player), true, at, rotation, 1.0f);
        EXPECT_NE(entity, nullptr);
        return entity;
    }
    // Ticks the world until the line is idle again; the ticks it took.
    int RideToTheEnd(int limit = 600)
    {
        int ticks = 0;
        // Idleness is checked before each tick, so a line already idle gives 0. A line that never
        // becomes idle gives the limit, which is why callers check IsIdle as well.
        for (; ticks < limit && !m_line->IsIdle(); ++ticks)
        {
            s_world->TickComponents(kStep);
            Component::FlushPendingDestroys();
        }
        return ticks;
    }
    // Null when there is no state machine, the current state is not Zip or its action is not a
    // ZiplineAction.
    const ZiplineAction* Ride() const
    {
        const StateMachine* machine = m_line->GetStateMachine();
        auto* zip = machine != nullptr ? DynamicCast<CoZipline::Zip>(machine->GetCurrentState()) : nullptr;
        return zip != nullptr ? DynamicCast<ZiplineAction>(zip->GetCurrentAction()) : nullptr;
    }

    Entity* m_upper = nullptr;
    Entity* m_lower = nullptr;
    CoZipline* m_line = nullptr;
};

TEST_F(ZiplineTest, TheInteractorRidesFromTheUpperEndToTheLowerOneWhileTheLineRefusesOthers)
{
    ASSERT_TRUE(m_line->IsIdle());
    ASSERT_TRUE(m_line->CanInteract(m_player, 1.0f, false));
    m_line->SetInteractor(m_player);
    EXPECT_TRUE(m_line->IsZipping());
    const ZiplineAction* ride = Ride();
    ASSERT_NE(ride, nullptr);
    // The same entity is asked again after the ride, so its refusal here comes from the rider and
    // not from the entity itself.
    Entity* other = Make("ZipEnd", vec3(1.0f, 0.0f, 1.0f));
    EXPECT_FALSE(m_line->CanInteract(other, 1.0f, false)) << "one rider at a time";

    s_world->TickComponents(kStep);
    // The start takes the rider's height; the ramp covers a quarter of the line from the start.
    EXPECT_EQ(ride->GetStartPoint().x, 0.0f);
    // The player stood at (1, 0, 0) and the upper end is at (0, 3, 0): x comes from the end, y
    // from the player.
    EXPECT_EQ(ride->GetStartPoint().y, 0.0f);
    EXPECT_EQ(ride->GetStartPoint().z, 0.0f);
    const int ticks = RideToTheEnd();
    EXPECT_TRUE(m_line->IsIdle());
    EXPECT_FALSE(m_line->IsInteracting());
    const vec3 at = m_player->GetTransform()->GetWorldPosition();
    // A rider left at its starting height of 0 would be at least 1 unit away and fail, so it must
    // have risen towards the lower end.
    EXPECT_LT((at - vec3(0.0f, 1.0f, 12.0f)).Length(), 1.0f);
    // 12 units at 8 a second after the approach: some two seconds, well under the limit.
    EXPECT_GT(ticks, 30);
    // 12 / 8 is 1.5 seconds, plus 0.2 for the approach; the loose bounds leave room for the ramp.
    // A ride that never ended would return 600 and fail here too.
    EXPECT_LT(ticks, 200);
    EXPECT_TRUE(m_line->CanInteract(other, 1.0f, false)) << "the line takes riders again";
}

TEST_F(ZiplineTest, TheEndsAreFoundByNameWhenTheyExist)
{
    CoZipline* named = Make("NamedZipline", vec3())->GetComponent<CoZipline>();
    ASSERT_NE(named, nullptr);
    vec3 start, end;
    quat rotation;
    EXPECT_FALSE(named->GetLine(start, end, rotation));
    EXPECT_FALSE(named->CanInteract(m_player, 1.0f, false)) << "no ends yet";
    // The line was created before its ends had names, so finding them now shows that the lookup is
    // not settled once at creation.
    m_upper->SetName(Name::Intern("LineTop"));
    m_lower->SetName(Name::Intern("LineBottom"));
    ASSERT_TRUE(named->GetLine(start, end, rotation));
    EXPECT_EQ(start, vec3(0.0f, 3.0f, 0.0f));
    EXPECT_EQ(end, vec3(0.0f, 1.0f, 12.0f));
    EXPECT_NEAR(quat::ToEuler(rotation).y, 90.0f, 0.01f) << "the upper end's rotation is the line's";
    EXPECT_TRUE(named->CanInteract(m_player, 1.0f, false));
}

TEST_F(ZiplineTest, ALineWithoutBothEndsOrWhoseRiderGoesIsIdle)
{
    m_line->SetEnds(m_upper, nullptr);
    EXPECT_FALSE(m_line->CanInteract(m_player, 1.0f, false));
    m_line->SetEnds(m_upper, m_lower);

    // The rider destroyed mid-ride: the line lets go and waits for the next one.
    m_line->SetInteractor(m_player);
    ASSERT_TRUE(m_line->IsZipping());
    // Ten ticks are fewer than the 30 a whole ride must exceed, so the rider is still on the line
    // when it is destroyed.
    for (int i = 0; i < 10; ++i)
        s_world->TickComponents(kStep);
    m_player->Destroy();
    Component::FlushPendingDestroys();
    // The rules hold the player under index 0, so that slot is emptied before the world ticks
    // again.
    m_rules->SetPlayerEntity(0, nullptr);
    // Five ticks are too few to finish the ride, so the line must become idle because its rider is
    // gone.
    RideToTheEnd(5);
    EXPECT_TRUE(m_line->IsIdle());
    EXPECT_FALSE(m_line->IsInteracting());
}

TEST_F(ZiplineTest, TheLineAndItsStatesAreFoundByTheirFullNames)
{
    for (const char* name : {"CoZipline", "CoZipline::BaseState", "CoZipline::Idle", "CoZipline::Zip"})
    {
        SCOPED_TRACE(name);
        EXPECT_NE(RTTIType::FindByName(Name::Intern(name)), nullptr);
    }
}
} // namespace
