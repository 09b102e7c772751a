#include "anim/verlet/CoSimulation.h"
#include "cutscene/commands/CcActorPlacement.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "tests/cutscene/CutsceneProbe.h"
#include "tests/cutscene/CutsceneWorldFixture.h"

#include <cmath>
#include <vector>

namespace
{
constexpr float kStep = 1.0f / 30.0f;

// A current cutscene in world 0 whose actors stand at the origin until a command moves them.
class ActorPlacementTest : public CutsceneWorldTest
{
protected:
    void TearDown() override
    {
        for (CutsceneCommand* command : m_commands)
            delete command;
        CutsceneWorldTest::TearDown();
    }

    Entity* Actor(const char* role) { return MakeEntity(role, true); }
    template <class C>
    C* Started(C* command)
    {
        m_commands.push_back(command);
        command->Start();
        command->SetStarted(true);
        return command;
    }
    static vec3 At(Entity* entity) { return entity->GetTransform()->GetWorldPosition(); }

    std::vector<CutsceneCommand*> m_commands;
};

CcActorSetTransform* MoveTo(const char* role, const vec3& position, float duration)
{
    auto* move = new CcActorSetTransform();
    move->ActorName = Name::Intern(role);
    move->Position = position;
    move->Duration = duration;
    return move;
}

TEST_F(ActorPlacementTest, AZeroLengthMoveLandsAtItsStartAndAgainInTheNextStep)
{
    Entity* hero = Actor("hero");
    CcActorSetTransform* move = Started(MoveTo("hero", vec3(4.0f, 0.0f, 2.0f), 0.0f));
    EXPECT_EQ(At(hero), vec3(4.0f, 0.0f, 2.0f));
    EXPECT_FALSE(move->IsDone());
    hero->GetTransform()->SetWorldPosition(vec3(0.0f, 0.0f, 0.0f)); // pushed away meanwhile
    move->Update(kStep);
    EXPECT_EQ(At(hero), vec3(4.0f, 0.0f, 2.0f));
    EXPECT_TRUE(move->IsDone());
}

TEST_F(ActorPlacementTest, ATimedMoveFollowsTheSmoothCurveAndLandsExactly)
{
    Entity* hero = Actor("hero");
    hero->GetTransform()->SetWorldPosition(vec3(0.0f, 0.0f, 0.0f));
    CcActorSetTransform* move = Started(MoveTo("hero", vec3(8.0f, 0.0f, 0.0f), 1.0f));
    const float expected[] = {0.0f, 0.15625f, 0.5f, 0.84375f}; // 3t^2 - 2t^3 at quarter steps
    for (float s : expected)
    {
        EXPECT_NEAR(At(hero).x, 8.0f * s, 1e-4f);
        EXPECT_FALSE(move->IsDone());
        move->Update(0.25f);
    }
    EXPECT_EQ(At(hero), vec3(8.0f, 0.0f, 0.0f));
    EXPECT_FALSE(move->IsDone()); // done only once the elapsed time passes the duration
    move->Update(kStep);
    EXPECT_TRUE(move->IsDone());
    EXPECT_EQ(At(hero), vec3(8.0f, 0.0f, 0.0f));
}

TEST_F(ActorPlacementTest, ShortMovesRaiseTheSettleCounterToThreeAndNeverLowerIt)
{
    struct Case
    {
        float duration;
        s32 before;
        s32 after;
    };
    const Case cases[] = {{0.05f, 0, 3}, {0.0f, 1, 3}, {0.05f, 5, 5}, {1.0f, 0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.duration);
        Entity* hero = Actor("hero");
        auto* simulation = new CoSimulation();
        hero->AddComponent(simulation);
        simulation->RaiseSettleCounter(c.before);
        Started(MoveTo("hero", vec3(1.0f, 0.0f, 0.0f), c.duration));
        EXPECT_EQ(simulation->GetSettleCounter(), c.after);
    }
}

TEST_F(ActorPlacementTest, RelativeMovesAddAlongTheWorldAxesAndTurnFromTheActorsHeading)
{
    m_cutscene.SetOriginRotation(Euler(0.0f, 90.0f, 0.0f)); // a relative move ignores the origin
    Entity* hero = Actor("hero");
    const quat facing = Euler::ToQuat(Euler(0.0f, 90.0f, 0.0f));
    hero->GetTransform()->SetWorldTransform(vec3(1.0f, 0.0f, 1.0f), facing);
    CcActorSetTransform* move = MoveTo("hero", vec3(0.0f, 0.0f, 3.0f), 0.0f);
    move->Relative = true;
    move->Orientation = vec3(0.0f, 90.0f, 0.0f);
    Started(move);
    EXPECT_EQ(At(hero), vec3(1.0f, 0.0f, 4.0f));
    const quat turned = facing * Euler::ToQuat(Euler(0.0f, 90.0f, 0.0f));
    EXPECT_NEAR(std::fabs(quat::Dot(hero->GetTransform()->GetWorldRotation(), turned)), 1.0f, 1e-5f);
}

TEST_F(ActorPlacementTest, AMissingLocatorOrActorLeavesEverythingInPlace)
{
    Entity* hero = Actor("hero");
    hero->GetTransform()->SetWorldPosition(vec3(2.0f, 0.0f, 2.0f));
    CcActorSetTransform* lost = MoveTo("hero", vec3(9.0f, 0.0f, 9.0f), 0.0f);
    lost->Locator = Name::Intern("NoSuchLocator");
    Started(lost);
    lost->Update(kStep);
    Started(MoveTo("nobody", vec3(9.0f, 0.0f, 9.0f), 0.0f))->Update(kStep);
    EXPECT_EQ(At(hero), vec3(2.0f, 0.0f, 2.0f));
}

TEST_F(ActorPlacementTest, AMoveToALocatorTakesItsPlaceAndTurn)
{
    Entity* hero = Actor("hero");
    Entity* lantern = MakeEntity("LanternB", false);
    lantern->GetTransform()->SetWorldTransform(vec3(5.0f, 1.0f, -3.0f), Euler::ToQuat(Euler(0.0f, 45.0f, 0.0f)));
    CcActorSetTransform* move = MoveTo("hero", vec3(0.0f, 0.0f, 0.0f), 0.0f);
    move->Locator = Name::Intern("LanternB");
    Started(move);
    EXPECT_EQ(At(hero), vec3(5.0f, 1.0f, -3.0f));
    EXPECT_NEAR(std::fabs(quat::Dot(hero->GetTransform()->GetWorldRotation(),
                                    Euler::ToQuat(Euler(0.0f, 45.0f, 0.0f)))),
                1.0f, 1e-5f);
}

TEST_F(ActorPlacementTest, AWarpToAJointOfAnActorWithoutSkeletonDoesNothing)
{
    Entity* hero = Actor("hero");
    Actor("giant");
    hero->GetTransform()->SetWorldPosition(vec3(2.0f, 0.0f, 2.0f));
    auto* warp = new CcActorSetTransformToJoint();
    warp->ActorName = Name::Intern("hero");
    warp->ActorToAttachTo = Name::Intern("giant");
    warp->JointToAttachTo = Name::Intern("Hand");
    Started(warp);
    EXPECT_EQ(At(hero), vec3(2.0f, 0.0f, 2.0f));
}

TEST_F(ActorPlacementTest, AnAttachmentIsUndoneWithTheCommandUnlessKept)
{
    for (bool keep : {false, true})
    {
        SCOPED_TRACE(keep);
        Entity* rider = Actor("rider");
        Entity* horse = Actor("horse");
        horse->GetTransform()->SetWorldPosition(vec3(3.0f, 0.0f, 0.0f));
        auto* attach = new CcActorAttachToJoint();
        attach->ActorName = Name::Intern("rider");
        attach->ActorToAttachTo = Name::Intern("horse");
        attach->AttachmentOffset = vec3(0.0f, 2.0f, 0.0f);
        attach->KeepAttachedAfterCutscene = keep;
        attach->Start();
        attach->SetStarted(true);
        EXPECT_EQ(rider->GetTransform()->GetParent(), horse->GetTransform()); // begun in this step
        EXPECT_EQ(At(rider), vec3(3.0f, 2.0f, 0.0f));
        delete attach;
        EXPECT_EQ(rider->GetTransform()->GetParent() != nullptr, keep);
        EXPECT_EQ(At(rider), vec3(3.0f, 2.0f, 0.0f)); // unparented where it stood
    }
}
// An end location places the actor when its command goes, not before: at a place through the
// origin, or offset from where the actor (or a locator) stood at the start; an actor without
// physics is not placed.
TEST_F(ActorPlacementTest, AnEndLocationPlacesTheActorWhenTheCommandGoes)
{
    Entity* hero = Entity::Create(Name::Intern("hero"), m_world, nullptr);
    hero->AddComponent(new CoProbePhysics);
    hero->SetName(Name::Intern("hero"));
    m_cutscene.BindActor(hero, Name::Intern("hero"));
    Entity* lantern = MakeEntity("LanternB", false);
    lantern->GetTransform()->SetWorldPosition(vec3(4.0f, 0.0f, -6.0f));
    m_cutscene.SetOriginPosition(vec3(10.0f, 0.0f, 0.0f));
    struct Case
    {
        bool relative;
        const char* locator;
        vec3 expected;
    };
    const Case cases[] = {
        {false, "", vec3(11.0f, 0.0f, 2.0f)},
        {true, "", vec3(2.0f, 0.0f, 3.0f)},
        {true, "LanternB", vec3(5.0f, 0.0f, -4.0f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.relative ? "relative " : "") + c.locator);
        hero->GetTransform()->SetWorldPosition(vec3(1.0f, 0.0f, 1.0f));
        auto* end = new CcActorSetEndLocation();
        end->ActorName = Name::Intern("hero");
        end->RelativeToStart = c.relative;
        end->Locator = Name::Intern(c.locator);
        end->Position = vec3(1.0f, 0.0f, 2.0f);
        end->Start();
        end->SetStarted(true);
        hero->GetTransform()->SetWorldPosition(vec3(7.0f, 0.0f, 7.0f)); // the cutscene moves it on
        EXPECT_EQ(At(hero), vec3(7.0f, 0.0f, 7.0f));
        delete end;
        EXPECT_EQ(At(hero), c.expected);
    }

    Entity* plain = Actor("plain");
    auto* end = new CcActorSetEndLocation();
    end->ActorName = Name::Intern("plain");
    end->Position = vec3(1.0f, 0.0f, 2.0f);
    end->Start();
    end->SetStarted(true);
    delete end;
    EXPECT_EQ(At(plain), vec3(0.0f, 0.0f, 0.0f));
}
} // namespace
