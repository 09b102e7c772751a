#include "game/characters/AvoidanceAgents.h"

#include "game/characters/CoControllerAI.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/rules/CoTeam.h"
#include "nav/CoObstacleAvoidance.h"
#include "physics/CoPhysicsRigidBody.h"
#include "sim/CoLocomotion.h"
#include "sim/StateMachine.h"
#include "tests/game/characters/CharacterTestFixture.h"
#include "tests/nav/NavTestLevel.h"

#include <cmath>
#include <memory>

namespace
{
// An upright body one unit wide and deep and two high.
class CoPillarBody final : public CoPhysicsRigidBody
{
public:
    Box3 GetLocalBounds() const override { return Box3(vec3(-0.5f, 0.0f, -0.5f), vec3(0.5f, 2.0f, 0.5f)); }
};

// Legs that only keep the move vector they are given.
class CoTestLegs final : public CoLocomotion
{
public:
    CoTestLegs() : CoLocomotion(360.0f) {}
    float GetMaxSpeed(float scale) const override { return scale; }
};

enum class Driver
{
    None,
    AI,
    Player,
};

class AvoidanceAgentsFixture : public CharacterFixture
{
protected:
    void SetUp() override
    {
        CharacterFixture::SetUp();
        AvoidanceAgents::Register();
    }
    void TearDown() override
    {
        AvoidanceAgents::Unregister();
        CharacterFixture::TearDown();
    }
    // An entity on a team (none for kTEAM_Default) driven by a controller of the given kind.
    Entity* Make(TeamType team, Driver driver)
    {
        Entity* entity = Place(nullptr, vec3());
        if (team != kTEAM_Default)
        {
            auto* component = new CoTeam();
            component->SetTeam(team);
            entity->AddComponent(component);
        }
        if (driver == Driver::AI)
            entity->AddComponent(new CoControllerAI());
        else if (driver == Driver::Player)
            entity->AddComponent(new CoControllerQuillPlayer());
        return entity;
    }

    // A companion following the mover that was asked to make way steps sideways, off the mover's
    // way along +z at x = 20, to its place instead of walking up to the mover, and once there it
    // makes way no longer and heads back for the mover.
    static void StepsAsideThenFollows(Entity* companion, CoControllerAI& ai, Entity* mover)
    {
        auto* legs = new CoTestLegs();
        companion->AddComponent(legs);
        ai.Follow(mover);
        LW::State* following = ai.GetStateMachine()->GetCurrentState();
        ASSERT_NE(following, nullptr);
        CoTransform* at = companion->GetTransform();
        following->Tick(1.0f / 30.0f);
        const vec3 aside = legs->GetMoveVector();
        EXPECT_NEAR(std::fabs(aside.x), 1.0f, 1e-3f) << "sideways, not toward the mover behind";
        for (int step = 0; step < 60 && ai.IsMakingWayFor(mover); ++step)
        {
            at->SetWorldPosition(at->GetWorldPosition() + legs->GetMoveVector() * 0.25f);
            following->Tick(1.0f / 30.0f);
        }
        EXPECT_FALSE(ai.IsMakingWayFor(mover));
        // Half width, radius and the margin of 2, less the arrival distance.
        EXPECT_GE(std::fabs(at->GetWorldPosition().x - 20.0f), 2.5f);
        following->Tick(1.0f / 30.0f);
        EXPECT_LT(legs->GetMoveVector().x * aside.x, 0.0f) << "back for the mover";
    }
};
} // namespace

// The relation the avoidance gives two entities through the hooks, and whether the second is a
// friend agent of the first.
TEST_F(AvoidanceAgentsFixture, TeamsDecideTheRelationAndControllersMakeFriendAgents)
{
    struct Case
    {
        TeamType own;
        TeamType other;
        Driver driver;
        s32 relation;
        bool friendAgent;
    } const cases[] = {
        {kTEAM_Player0, kTEAM_Player0, Driver::AI, 1, true},
        {kTEAM_Player0, kTEAM_Player0, Driver::Player, 1, false}, // the player is never asked
        {kTEAM_Player0, kTEAM_Player0, Driver::None, 1, false}, // same side, nobody to ask
        {kTEAM_Player0, kTEAM_Hostile, Driver::AI, 2, false},
        {kTEAM_Player0, kTEAM_Player1, Driver::AI, 2, false},
        {kTEAM_Hostile, kTEAM_Hostile, Driver::AI, 1, true},
        {kTEAM_Player0, kTEAM_Neutral, Driver::AI, 0, false},
        {kTEAM_Player0, kTEAM_Default, Driver::AI, 0, false}, // no team component: no side
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.own << " vs " << c.other << " driver " << int(c.driver));
        Entity* own = Make(c.own, Driver::AI);
        Entity* other = Make(c.other, c.driver);
        const s32 relation = CoObstacleAvoidance::Relation(AvoidanceAgents::TeamSide(own), AvoidanceAgents::TeamSide(other));
        EXPECT_EQ(relation, c.relation);
        EXPECT_EQ(relation == 1 && AvoidanceAgents::HasControllerAgent(other), c.friendAgent);
    }
}

TEST_F(AvoidanceAgentsFixture, SidesOutsideTheFourTeamsAreNone)
{
    EXPECT_EQ(AvoidanceAgents::TeamSide(nullptr), -1);
    EXPECT_EQ(AvoidanceAgents::TeamSide(Make(kTEAM_Default, Driver::None)), -1);
    Entity* odd = Make(kTEAM_Neutral, Driver::None);
    CoTeam::Find(odd)->SetTeam(TeamType(7));
    EXPECT_EQ(AvoidanceAgents::TeamSide(odd), -1);
    EXPECT_EQ(AvoidanceAgents::TeamSide(Make(kTEAM_Hostile, Driver::None)), 3);
    EXPECT_FALSE(AvoidanceAgents::HasControllerAgent(nullptr));
}

// Neither the player nor an entity without a controller makes way, and a refused request leaves
// the AI controller making way for nobody.
TEST_F(AvoidanceAgentsFixture, MakeWayRequestsReachOnlyAIControllers)
{
    Entity* asker = Make(kTEAM_Player0, Driver::AI);
    asker->AddComponent(new CoObstacleAvoidance());
    for (Driver driver : {Driver::None, Driver::Player, Driver::AI})
    {
        Entity* agent = Make(kTEAM_Player0, driver);
        AvoidanceAgents::MakeWayFor(agent, asker);
        EXPECT_FALSE(AvoidanceAgents::IsMakingWayFor(agent, asker));
    }
    AvoidanceAgents::MakeWayFor(nullptr, asker);
    EXPECT_FALSE(AvoidanceAgents::IsMakingWayFor(nullptr, asker));
}

// A mover walking along +z that stops for friends stands blocked by a still companion 1.5 ahead;
// past ten blocked ticks it asks the companion to make way. The companion accepts only where
// the ground beside the mover's way is navigable, and then makes way for that mover alone.
TEST_F(AvoidanceAgentsFixture, ABlockingCompanionMakesWayWhenItFindsAPlace)
{
    for (bool ground : {true, false})
    {
        SCOPED_TRACE(ground ? "open ground" : "no navigable ground");
        std::unique_ptr<NavTestLevel> level = ground ? std::make_unique<NavTestLevel>() : nullptr;
        for (Driver driver : {Driver::AI, Driver::Player})
        {
            SCOPED_TRACE(int(driver));
            Entity* mover = Make(kTEAM_Player0, Driver::AI);
            mover->GetTransform()->SetWorldPosition(vec3(20.0f, 0.0f, 20.0f));
            mover->AddComponent(new CoPillarBody());
            auto* avoidance = new CoObstacleAvoidance();
            avoidance->StopForFriends = true;
            mover->AddComponent(avoidance);
            Entity* companion = Make(kTEAM_Player0, driver);
            companion->GetTransform()->SetWorldPosition(vec3(20.0f, 0.0f, 21.5f));
            companion->AddComponent(new CoPillarBody());

            AvoidanceNeighbour& n = avoidance->Neighbours()[avoidance->Neighbours().AddDefault()];
            EntityRef::FromObject(companion, n.entity);
            n.kind = 2;
            n.radius = 0.5f;
            n.highest = 2.0f;
            n.hasBody = true;
            n.body.position = vec3(20.0f, 0.0f, 21.5f);
            n.body.radius = 0.5f;
            n.friendAgent = AvoidanceAgents::HasControllerAgent(companion);
            AvoidanceBody own;
            own.position = vec3(20.0f, 0.0f, 20.0f);
            own.radius = 0.5f;
            own.highest = 2.0f;
            own.halfWidth = 0.5f;
            own.front = 0.5f;
            own.rear = -0.5f;
            own.forward = vec3(0.0f, 0.0f, 1.0f);
            own.side = vec3(-1.0f, 0.0f, 0.0f);
            for (int tick = 0; tick < 12; ++tick)
            {
                avoidance->SetDesiredMovement(vec3(20.0f, 0.0f, 40.0f), nullptr, vec3(0.0f, 0.0f, 1.0f), 2.0f, false);
                avoidance->Predict(own);
                avoidance->Finish(own);
            }
            const bool accepts = ground && driver == Driver::AI;
            EXPECT_EQ(avoidance->IsBlocked(), driver == Driver::AI); // the player is no friend agent
            EXPECT_EQ(AvoidanceAgents::IsMakingWayFor(companion, mover), accepts);
            EXPECT_FALSE(AvoidanceAgents::IsMakingWayFor(companion, Make(kTEAM_Player0, Driver::AI)));
            if (auto* ai = DynamicCast<CoControllerAI>(CoController::Find(companion)))
            {
                EXPECT_EQ(ai->GetMakeWayTick(), accepts ? m_world->GetTickCounter() : -1);
                if (accepts)
                    StepsAsideThenFollows(companion, *ai, mover);
            }
        }
    }
}
