// A companion following its leader: along the leader's breadcrumb trail, point by point, so that it
// walks round the leader's corners, and standing its follow distance behind the leader along that
// way; straight for a leader that leaves no trail.

#include "game/characters/CoControllerQuillAI.h"
#include "game/characters/CoLocomotionSimple.h"
#include "game/world/CoBreadcrumb.h"
#include "game/world/WorldObjectsRegistration.h"
#include "sim/StateMachine.h"
#include "tests/game/battle/BattleFixture.h"

#include <algorithm>
#include <vector>

namespace
{
const char* const kFollowers = R"(
Prototype Follower : BaseEntity { Add CoTransform {}; Add CoLocomotionSimple { Speed = 15; };
    Add CoControllerQuillAI {}; };
Prototype Leader : BaseEntity { Add CoTransform {}; Add CoBreadcrumb {}; };
Prototype TraillessLeader : BaseEntity { Add CoTransform {}; };
)";

// The distance from p to the polyline through the points, in the ground plane.
float DistanceToPath(const vec3& p, const std::vector<vec3>& path)
{
    float best = 1e30f;
    for (size_t i = 0; i + 1 < path.size(); ++i)
    {
        const float ax = path[i].x, az = path[i].z;
        const float dx = path[i + 1].x - ax, dz = path[i + 1].z - az;
        const float length = dx * dx + dz * dz;
        const float t = length > 0.0f ? std::clamp(((p.x - ax) * dx + (p.z - az) * dz) / length, 0.0f, 1.0f) : 0.0f;
        const float ex = ax + t * dx - p.x, ez = az + t * dz - p.z;
        best = std::min(best, std::sqrt(ex * ex + ez * ez));
    }
    return best;
}

struct FollowCase
{
    const char* label;
    const char* leader;
    std::vector<vec3> corners; // the leader walks from corner to corner
    float stride;              // this far a tick
    bool jump;                 // the leader jumps from its start to the last corner in one step
    float nearest;             // the follower keeps within this of the leader's way
    float farthest;            // and strays at least this far from it somewhere
};

class TrailFollowTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        BattleFixture::SetUp();
        WorldObjectsRegistration::Register();
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(kFollowers)), m_defined, kFollowers, false,
                                             "followers.proto"));
    }
    Entity* Make(const char* prototype, const vec3& at)
    {
        Entity* entity = Prototype::CreateEntity(s_world, RTTIPrototype::FindByName(prototype),
                                                 DomainManager::GetKnownDomain(kKD_Player), true, at, quat(), 1.0f);
        EXPECT_NE(entity, nullptr);
        return entity;
    }
    void Tick()
    {
        s_world->TickComponents(kStep);
        Component::FlushPendingDestroys();
    }
};

TEST_F(TrailFollowTest, TheFollowerWalksTheLeadersWayPointByPoint)
{
    const std::vector<vec3> corner = {vec3(0, 0, 0), vec3(6, 0, 0), vec3(6, 0, 8)};
    const FollowCase cases[] = {
        {"round the corner of the trail", "Leader", corner, 0.5f, false, 0.25f, 0.0f},
        // The follower catches up and walks at its distance behind, where a straight line to the
        // leader would cut the corner.
        {"a leader slower than its follower", "Leader", corner, 0.1f, false, 0.25f, 0.0f},
        {"a leader without a trail: straight for it", "TraillessLeader", corner, 0.5f, false, 1e30f, 0.75f},
        {"a jump leaves one point, headed for at once", "Leader", {vec3(0, 0, 0), vec3(8, 0, 0)}, 0.5f, true,
         0.25f, 0.0f},
    };
    for (const FollowCase& c : cases)
    {
        SCOPED_TRACE(c.label);
        Entity* leader = Make(c.leader, c.corners.front());
        Entity* follower = Make("Follower", c.corners.front() - vec3(3.0f, 0.0f, 0.0f));
        auto* controller = follower->GetComponent<CoControllerQuillAI>();
        ASSERT_NE(controller, nullptr);
        Tick();
        controller->Follow(leader);
        ASSERT_TRUE(RTTIType::IsKindOf(controller->GetStateMachine()->GetCurrentState()->GetType(),
                                       CoControllerAI::SimpleFollowing::StaticType()));

        // The leader's walk, one step a tick, then time for the follower to catch up.
        std::vector<vec3> steps;
        for (size_t i = 0; i + 1 < c.corners.size(); ++i)
        {
            const vec3 from = c.corners[i], to = c.corners[i + 1];
            const int count = c.jump ? 1 : int((to - from).Length() / c.stride + 0.5f);
            for (int s = 1; s <= count; ++s)
                steps.push_back(from + (to - from) * (float(s) / float(count)));
        }
        std::vector<vec3> way = {follower->GetTransform()->GetWorldPosition()};
        way.insert(way.end(), c.corners.begin(), c.corners.end());
        float worst = 0.0f;
        for (int tick = 0; tick < int(steps.size()) + 90; ++tick)
        {
            if (tick < int(steps.size()))
                leader->GetTransform()->SetWorldPosition(steps[size_t(tick)]);
            Tick();
            const vec3 at = follower->GetTransform()->GetWorldPosition();
            // The jump's way is the one point it leaves, from wherever the follower stood.
            const std::vector<vec3> leaderWay =
                c.jump ? std::vector<vec3>{way.front(), c.corners.back()} : way;
            worst = std::max(worst, DistanceToPath(at, leaderWay));
        }
        SCOPED_TRACE(worst);
        EXPECT_LE(worst, c.nearest);
        EXPECT_GE(worst, c.farthest);
        const vec3 end = follower->GetTransform()->GetWorldPosition() - c.corners.back();
        const float gap = std::sqrt(end.x * end.x + end.z * end.z);
        EXPECT_LE(gap, controller->GetFollowDistance() + 0.05f) << "the follower stands by the leader";
        EXPECT_GE(gap, controller->GetFollowDistance() - 0.05f) << "and keeps its distance";
        controller->Follow(nullptr);
        EXPECT_FALSE(RTTIType::IsKindOf(controller->GetStateMachine()->GetCurrentState()->GetType(),
                                        CoControllerAI::SimpleFollowing::StaticType()));
        leader->Destroy();
        follower->Destroy();
        Tick();
    }
}

// The rules' FollowPlayer sets a companion made by AddCompanion following the player; a battle
// fought on the way leaves it following, and it walks after the player again afterwards.
TEST_F(TrailFollowTest, TheCompanionFollowsThePlayerBeforeAndAfterABattle)
{
    Entity* companion = m_rules->AddCompanion(Name::Intern("Follower"));
    ASSERT_NE(companion, nullptr);
    auto* controller = companion->GetComponent<CoControllerQuillAI>();
    ASSERT_NE(controller, nullptr);
    Tick();
    const auto following = [&] {
        return controller->GetLeader() == m_player &&
               RTTIType::IsKindOf(controller->GetStateMachine()->GetCurrentState()->GetType(),
                                  CoControllerAI::SimpleFollowing::StaticType());
    };
    EXPECT_FALSE(following());
    EXPECT_EQ(m_rules->FollowPlayer(), 1u);
    EXPECT_TRUE(following());

    Battle::Start(Name(), RTTIPrototype::FindByName("Goblin"), nullptr, nullptr, false);
    ASSERT_GT(StepUntilState(Battle::kStateRunAction), 0);
    Run("game.WinBattle()");
    ASSERT_GT(StepUntilState(-1, 200), 0);
    EXPECT_TRUE(following()) << "after the battle";
    const vec3 away(0.0f, 0.0f, 12.0f);
    m_player->GetTransform()->SetWorldPosition(away);
    for (int tick = 0; tick < 120; ++tick)
        Tick();
    const vec3 gap = companion->GetTransform()->GetWorldPosition() - away;
    EXPECT_LE(std::sqrt(gap.x * gap.x + gap.z * gap.z), controller->GetFollowDistance() + 0.05f);
}
} // namespace
