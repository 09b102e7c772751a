#include "game/characters/CoControllerAI.h"

#include "nav/CoObstacleAvoidance.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoLocomotion.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/StateMachine.h"

#include <algorithm>
#include <cmath>

QUILL_RTTI_DEFINE(CoControllerAI, CoControllerAgent, MemoryTag::Object, RTTICreate<CoControllerAI>,
                  &CoControllerAI::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoControllerAI::AIDoNothing, CoController::BaseState, MemoryTag::Entity,
                  RTTICreate<CoControllerAI::AIDoNothing>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoControllerAI::SimpleFollowing, CoController::BaseState, MemoryTag::Entity,
                  RTTICreate<CoControllerAI::SimpleFollowing>, nullptr, nullptr)

namespace
{
constexpr float kReselectPeriod = 0.5f;
CoControllerAI::TrailSource s_trailSource = nullptr;

float HorizontalDistance(const vec3& a, const vec3& b)
{
    const float dx = b.x - a.x, dz = b.z - a.z;
    return std::sqrt(dx * dx + dz * dz);
}
} // namespace

CoControllerAI::CoControllerAI() = default;

void CoControllerAI::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<float>("ArrivalDistance", false,
                                           QUILL_MEMBER_POSITION(CoControllerAI, m_arrivalDistance)));
    list.Add(new ReferenceAttribute<float>("FollowDistance", false,
                                           QUILL_MEMBER_POSITION(CoControllerAI, m_followDistance)));
}

void CoControllerAI::OnAttached()
{
    GetOrCreateStateMachine();
}

void CoControllerAI::OnDetached()
{
    ClearLocomotionRequests();
}

bool CoControllerAI::MakeWayFor(Entity* entity)
{
    CoObstacleAvoidance* asker = CoObstacleAvoidance::Find(entity);
    vec3 place;
    if (asker == nullptr || !CoObstacleAvoidance::FindMakeWayPosition(GetOwner(), *asker, place))
        return false;
    if (m_makingWayFor.Get() != entity)
        EntityRef::FromObject(entity, m_makingWayFor);
    m_makeWayPlace = place;
    const SimWorld* world = GetOwner() != nullptr ? GetOwner()->GetWorld() : nullptr;
    m_makeWayTick = world != nullptr ? world->GetTickCounter() : 0;
    return true;
}

bool CoControllerAI::StepAside(CoLocomotion& locomotion)
{
    if (m_makingWayFor.Get() == nullptr)
        return false;
    CoTransform* own = GetOwner() != nullptr ? GetOwner()->GetTransform() : nullptr;
    const vec3 at = own != nullptr ? own->GetWorldPosition() : m_makeWayPlace;
    const float distance = HorizontalDistance(at, m_makeWayPlace);
    if (distance <= m_arrivalDistance)
    {
        m_makingWayFor.Release();
        locomotion.StopMoving();
        return false;
    }
    locomotion.SetMoveVector(
        vec3((m_makeWayPlace.x - at.x) / distance, 0.0f, (m_makeWayPlace.z - at.z) / distance));
    return true;
}

bool CoControllerAI::IsMakingWayFor(const Entity* entity)
{
    return entity != nullptr && m_makingWayFor.Get() == entity;
}

Name CoControllerAI::GetIdleStateName() const
{
    return Name::Intern("CoControllerAI::AIDoNothing");
}

void CoControllerAI::SetDoNothing(bool doNothing)
{
    StateMachine* machine = GetStateMachine();
    LW::State* idle = machine != nullptr ? machine->FindState(GetIdleStateName()) : nullptr;
    if (idle == nullptr)
        return;
    const bool current = machine->GetCurrentState() == idle;
    if (doNothing)
    {
        if (current)
            return;
        machine->SetLocked(false);
        machine->ChangeState(idle);
        machine->SetLocked(true);
        return;
    }
    if (!current)
        return;
    machine->SetLocked(false);
    machine->SetPeriod(kReselectPeriod);
    machine->SetTimedReevaluation(true);
    machine->SelectState();
}

void CoControllerAI::AIDoNothing::OnEnter()
{
    if (CoLocomotion* locomotion = CoLocomotion::Find(GetOwnerComponent()->GetOwner()))
        locomotion->StopMoving();
}

void CoControllerAI::SetTrailSource(TrailSource source) { s_trailSource = source; }

bool CoControllerAI::GetTrail(const Entity* leader, Array<vec3>& out)
{
    out.Resize(0);
    return s_trailSource != nullptr && leader != nullptr && s_trailSource(leader, out);
}

void CoControllerAI::Follow(Entity* leader)
{
    EntityRef::FromObject(leader, m_leader);
    StateMachine* machine = GetOrCreateStateMachine();
    static const Name s_following = Name::Intern("CoControllerAI::SimpleFollowing", Name::KeepText);
    LW::State* following = machine->FindState(s_following);
    if (following == nullptr)
    {
        following = new SimpleFollowing();
        machine->AddState(following);
    }
    LW::State* target = leader != nullptr ? following : machine->FindState(GetIdleStateName());
    if (target == nullptr || machine->GetCurrentState() == target)
        return;
    machine->SetLocked(false);
    machine->ChangeState(target);
}

float CoControllerAI::SimpleFollowing::GetScore()
{
    return GetOwner<CoControllerAI>()->GetLeader() != nullptr ? 1.0f : 0.0f;
}

void CoControllerAI::SimpleFollowing::OnExit()
{
    m_hasReached = false;
    if (CoLocomotion* locomotion = CoLocomotion::Find(GetOwnerComponent()->GetOwner()))
        locomotion->StopMoving();
}

// The least steering that walks the leader's way: the follower heads for the trail's points in
// order, oldest first, passing each once it is within kTrailPointReach of it (horizontally), and
// for the leader itself once the trail is used up or when the leader leaves none. It stands while
// the way left to the leader (to the next point, along the rest of the trail, on to the leader) is
// no longer than the follow distance, so that it keeps its distance behind the leader without
// cutting across the leader's turns.
void CoControllerAI::SimpleFollowing::Tick(float dt)
{
    CoControllerAI* controller = GetOwner<CoControllerAI>();
    Entity* self = controller->GetOwner();
    CoLocomotion* locomotion = CoLocomotion::Find(self);
    if (locomotion == nullptr)
        return;
    // A character making way for another steps to its place beside the other's way first.
    if (controller->StepAside(*locomotion))
        return;
    Entity* leader = controller->GetLeader();
    CoTransform* own = self->GetTransform();
    CoTransform* led = leader != nullptr ? leader->GetTransform() : nullptr;
    if (own == nullptr || led == nullptr)
    {
        locomotion->StopMoving();
        return;
    }
    const vec3 at = own->GetWorldPosition();
    const vec3 goal = led->GetWorldPosition();
    u32 next = 0;
    if (!CoControllerAI::GetTrail(leader, m_trail))
        m_trail.Resize(0);
    // A reached point that the ring has dropped (or a trail begun afresh) starts at the oldest.
    for (u32 i = m_trail.Count(); m_hasReached && i-- > 0;)
        if (m_trail[i] == m_reached)
        {
            next = i + 1;
            break;
        }
    while (next < m_trail.Count() && HorizontalDistance(at, m_trail[next]) <= kTrailPointReach)
    {
        m_reached = m_trail[next++];
        m_hasReached = true;
    }
    const vec3 target = next < m_trail.Count() ? m_trail[next] : goal;
    const float distance = HorizontalDistance(at, target);
    float way = distance;
    for (u32 i = next; i < m_trail.Count(); ++i)
        way += HorizontalDistance(m_trail[i], i + 1 < m_trail.Count() ? m_trail[i + 1] : goal);
    const float room = std::min(distance, way - controller->GetFollowDistance());
    if (room <= 0.0f)
    {
        locomotion->StopMoving();
        return;
    }
    // A step never carries it past the point it heads for, nor nearer the leader than its distance.
    const float step = locomotion->GetMaxSpeed(1.0f) * dt;
    const float scale = (step > room ? room / step : 1.0f) / distance;
    locomotion->SetMoveVector(vec3((target.x - at.x) * scale, 0.0f, (target.z - at.z) * scale));
}
