#include "game/characters/AvoidanceAgents.h"

#include "game/characters/CoControllerAI.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/rules/CoTeam.h"
#include "nav/CoObstacleAvoidance.h"
#include "tests/game/characters/CharacterTestFixture.h"

namespace
{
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
        {kTEAM_Player0, kTEAM_Player0, Driver::Player, 1, true},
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
