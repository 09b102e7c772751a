/*
 * Works out which leader an entity moves in formation with, and how fast it may go. A change of
 * leader or offset runs down through the direct followers, so a chain of followers ends up under
 * one leader with summed offsets. The speed side collects separate limits for turns, arrival, the
 * followed entity and the formation, and takes the lowest. Member lists and the leader reference
 * are kept in step by SetFormationLeader.
 */
#include "nav/CoNavigation.h"

#include "nav/MovementPath.h"
#include "nav/NavigationStates.h"
#include "physics/CoPhysics.h"
#include "sim/CoLocomotion.h"
#include "sim/Entity.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
constexpr float kNoLimit = 3.4028235e38f;

// Removes the first reference to the entity by moving the last one into its place.
void RemoveRef(Array<EntityRef>& list, Entity* entity)
{
    EntityRef wanted;
    EntityRef::FromObject(entity, wanted);
    for (u32 i = 0; i < list.Count(); ++i)
    {
        if (!(list[i] == wanted))
            continue;
        list[i].Release();
        // When the match is the last entry there is nothing to move, and shrinking the list is
        // enough. Order in the list is not kept.
        if (i + 1 != list.Count())
            list[i] = list[list.Count() - 1];
        list.Resize(list.Count() - 1);
        return;
    }
}

bool LeadsFormations(CoNavigation* navigation)
{
    return navigation && navigation->m_controlsMovement && navigation->m_formationArea;
}
} // namespace

void CoNavigation::UpdateFormationLeader()
{
    Entity* target = m_following ? m_targetEntity.Get() : nullptr;
    CoNavigation* targetNav = Find(target);
    if (LeadsFormations(targetNav))
    {
        // A target that itself has a leader passes that leader on, with its own offset as the
        // base, so the follower joins the top of the chain rather than the middle.
        if (Entity* leader = targetNav->m_formationLeader.Get())
            SetFormationLeader(leader, targetNav->m_formationOffset);
        else
            SetFormationLeader(target, vec3());
        return;
    }
    SetFormationLeader(nullptr, vec3());
}

void CoNavigation::SetFormationLeader(Entity* leader, const vec3& offset)
{
    // m_goal is added to the base here, so callers pass the base alone: base (2,0,0) and goal
    // (1,0,-3) store (3,0,-3).
    const vec3 newOffset = offset + m_goal;
    Entity* oldLeader = m_formationLeader.Get();
    // With nothing changed the call ends here, before the member list is touched and before the
    // followers are told again.
    if (oldLeader == leader && !vec3::NotEqual(m_formationOffset, newOffset))
        return;
    // Leaving the old leader comes before joining the new one. When just the offset changed both
    // are the same entity, and this removal keeps it from listing the owner twice.
    if (CoNavigation* oldNav = Find(oldLeader))
        oldNav->RemoveFormationMember(GetOwner());
    EntityRef::FromObject(leader, m_formationLeader);
    m_formationOffset = newOffset;
    if (CoNavigation* leaderNav = Find(leader))
    {
        EntityRef member;
        EntityRef::FromObject(GetOwner(), member);
        leaderNav->m_formationMembers.Add(member);
    }
    if (BaseState* state = GetCurrentNavState())
        state->OnFormationLeaderChanged(leader);
    for (u32 i = 0; i < m_directFollowers.Count(); ++i)
    {
        CoNavigation* follower = Find(m_directFollowers[i].Get());
        if (!follower)
            continue;
        // Followers get this entity's leader and summed offset, or this entity itself with a zero
        // base when it has none; each call then repeats this for its own followers.
        if (Entity* own = m_formationLeader.Get())
            follower->SetFormationLeader(own, m_formationOffset);
        else
            follower->SetFormationLeader(GetOwner(), vec3());
    }
}

void CoNavigation::RemoveDirectFollower(Entity* entity)
{
    RemoveRef(m_directFollowers, entity);
}

void CoNavigation::RemoveFormationMember(Entity* entity)
{
    RemoveRef(m_formationMembers, entity);
}

// Recurses through the direct followers, so the slowest-braking one sets the speed for the whole
// group. An entity without locomotion adds no limit of its own.
float CoNavigation::GetStoppingSpeed(float distance, float endSpeed)
{
    CoLocomotion* locomotion = CoLocomotion::Find(GetOwner());
    float speed = locomotion ? locomotion->GetApproachSpeed(distance, endSpeed, 1.0f) : kNoLimit;
    for (u32 i = 0; i < m_directFollowers.Count(); ++i)
        if (CoNavigation* follower = Find(m_directFollowers[i].Get()))
            if (follower != this)
                speed = std::min(speed, follower->GetStoppingSpeed(distance, endSpeed));
    return speed;
}

float CoNavigation::GetFormationSpeedCap()
{
    CoLocomotion* own = CoLocomotion::Find(GetOwner());
    const float m = own ? own->GetMaxSpeed(1.0f) : 0.0f;
    BaseState* state = GetCurrentNavState();
    if (state && state->IsMoving() && m_formationMembers.Count() != 0)
    {
        float minSpeed = m;
        float cohesion = m;
        u32 ahead = 0;
        for (u32 i = 0; i < m_formationMembers.Count(); ++i)
        {
            Entity* member = m_formationMembers[i].Get();
            CoLocomotion* locomotion = CoLocomotion::Find(member);
            CoNavigation* navigation = Find(member);
            if (!locomotion || !navigation)
                continue;
            const float s = locomotion->GetMaxSpeed(1.0f);
            minSpeed = std::min(minSpeed, s);
            // Positive lag means the member is behind and lowers the cap; negative lag raises it.
            cohesion = std::min(cohesion, s - navigation->m_followLag / FollowerCohesionTime);
            if (navigation->m_followLag < -2.0f)
                ++ahead;
        }
        const u32 count = m_formationMembers.Count();
        // The count is halved as an integer: of 3 members, 2 ahead are enough to release the
        // leader to its full speed.
        if (ahead > 4 || ahead > count / 2)
            return m;
        // With a slowest member of 8 and a cohesion of 3, the candidates are 4, 3 and 5, so the
        // cap is 5.
        return std::max({0.5f * minSpeed, cohesion, 5.0f});
    }
    return std::max(LeaderSpeedCap, m);
}

float CoNavigation::ComputeDesiredSpeed(const vec3& moveDirection, const vec3& headingDirection,
                                        float stopDistanceLeft, float endSpeed)
{
    CoLocomotion* locomotion = CoLocomotion::Find(GetOwner());
    if (!locomotion)
        return 0.0f;
    const float m = locomotion->GetMaxSpeed(1.0f);

    float turnNow = kNoLimit;
    float turnAhead = kNoLimit;
    // A body that turns at full speed has no turn limits, so the walk along the path is skipped.
    if (locomotion->GetMaxSpeedForTurn(0.0f) != m)
    {
        const float w = Dot(headingDirection, moveDirection);
        turnNow = locomotion->GetMaxSpeedForTurn(w);
        const PathNode* node = m_referencePath ? m_referencePath->GetCurrent() : nullptr;
        if (node && node->onPath)
        {
            const float d0 = m_referencePath->GetDistance();
            // The 40 units are tested against the start of a segment, so its end corner may lie
            // further: at distance 10, a node at 45 still brings in a corner at 60.
            for (; node->next && node->next->onPath && node->distance <= d0 + 40.0f; node = node->next)
            {
                const float c = std::min(Dot(node->segment.direction, node->next->segment.direction), w);
                turnAhead = std::min(turnAhead, locomotion->GetApproachSpeed(node->next->distance - d0,
                                                                             locomotion->GetMaxSpeedForTurn(c),
                                                                             locomotion->GetCurveDecelerationMultiplier()));
            }
        }
    }

    float arrival = kNoLimit;
    // The floor keeps the entity from creeping near its stop: 3 for a top speed of 12, 5 from 20
    // upwards.
    if (stopDistanceLeft != kNoLimit)
        arrival = std::max(GetStoppingSpeed(stopDistanceLeft, endSpeed), std::min(0.25f * m, 5.0f));

    float following = kNoLimit;
    if (m_following)
    {
        const float lag = m_followLag;
        float v = 0.0f;
        if (const CoPhysics* physics = CoPhysics::FindOnEntity(GetFollowedEntity()))
        {
            const vec3 velocity = physics->GetVelocity();
            v = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
        }
        if (lag >= -0.00001f)
            following = locomotion->GetApproachSpeed(lag, v, 1.0f);
        else
            following = (v - 1.0f) * (1.0f - std::clamp(std::fabs(lag) * 0.2f, 0.0f, 1.0f));
        following = std::max(following, 1.0f);
    }
    // The entity's top speed is among the candidates, so floors and caps above it have no effect.
    return std::min({GetFormationSpeedCap(), following, turnAhead, turnNow, arrival, m});
}
