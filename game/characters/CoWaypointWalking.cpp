/*
 * Takes an entity through a list of waypoints, one leg at a time. With a CoNavigation, Tick
 * requests a path and then waits, m_legRunning set, until OnMessageReceived gets the end message;
 * without one, SteerStraight sets the movement vector anew on each tick. Both ways go on through
 * Advance, which wraps the index or ends the walk. SetStopped halts either way and leaves the
 * index alone, so the walk resumes at the same waypoint.
 */
#include "game/characters/CoWaypointWalking.h"

#include "core/Log.h"
#include "nav/CoNavigation.h"
#include "nav/NavigationMessages.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoLocomotion.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/EntityNames.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <cstdio>

QUILL_RTTI_DEFINE(CoWaypointWalking, Component, MemoryTag::Object, RTTICreate<CoWaypointWalking>,
                  &CoWaypointWalking::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(WaypointWalkingStoppedMessage, Message, MemoryTag::Entity, RTTICreate<WaypointWalkingStoppedMessage>,
                  nullptr, nullptr)

namespace
{
const char* NameOf(const Entity* entity)
{
    return entity != nullptr && entity->GetName().Text() != nullptr ? entity->GetName().Text() : "";
}

const char* ResultName(NavResult result)
{
    switch (result)
    {
    case NavResult::Succeeded:
        return "succeeded";
    case NavResult::Failed:
        return "failed";
    case NavResult::Cancelled:
        break;
    }
    return "cancelled";
}

// The walker's own world is searched first, so an entity there wins over one of the same name that
// the simulation manager would find.
Entity* FindWaypointNamed(const Entity* walker, const Name& name)
{
    if (walker != nullptr && walker->GetWorld() != nullptr)
        if (Entity* entity = walker->GetWorld()->GetNames().Find(name))
            return entity;
    SimulationManager* manager = SimulationManager::Get();
    return manager != nullptr ? manager->GetEntityNamed(name) : nullptr;
}
} // namespace

CoWaypointWalking::CoWaypointWalking() : m_waypoints(MemoryTag::AI)
{
}

void CoWaypointWalking::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<bool>("LoopWaypts", false, QUILL_MEMBER_POSITION(CoWaypointWalking, LoopWaypts)));
}

void CoWaypointWalking::AddWaypoint(Entity* waypoint)
{
    EntityRef ref;
    EntityRef::FromObject(waypoint, ref);
    // After a walk has run off its end, m_current equals the old count, so a waypoint added then
    // becomes the current one and the walk goes on with it.
    m_waypoints.Add(ref);
}

bool CoWaypointWalking::AddWaypointsByBaseName(CoWaypointWalking* walker, const char* baseName)
{
    if (walker == nullptr || baseName == nullptr)
        return false;
    bool added = false;
    for (int i = 0;; ++i)
    {
        char name[128];
        // snprintf returns the length the whole name needs, so 128 or more means it was cut short;
        // the search ends instead of looking up a shortened name.
        if (std::snprintf(name, sizeof name, "%s%i", baseName, i) >= int(sizeof name))
            break;
        Entity* waypoint = FindWaypointNamed(walker->GetOwner(), Name::Intern(name, Name::LookUp));
        // The first gap ends the search: with "wp0", "wp1" and "wp3" present, the base "wp" adds
        // only the first two.
        if (waypoint == nullptr)
            break;
        walker->AddWaypoint(waypoint);
        added = true;
    }
    return added;
}

void CoWaypointWalking::SetStopped(CoWaypointWalking* walker, bool stopped)
{
    if (walker == nullptr || walker->m_stopped == stopped)
        return;
    // Set before the navigation is stopped, so an end message that arrives during that call finds
    // the walk stopped and does not advance it.
    walker->m_stopped = stopped;
    Entity* entity = walker->GetOwner();
    if (!stopped || entity == nullptr)
        return;
    // A navigating walker also ends its leg; resuming paths to the same waypoint again.
    if (CoNavigation* navigation = CoNavigation::Find(entity))
        navigation->Stop();
    if (CoLocomotion* locomotion = CoLocomotion::Find(entity))
        locomotion->StopMoving();
    WaypointWalkingStoppedMessage* message = new WaypointWalkingStoppedMessage();
    message->SetSender(entity);
    Message::Deliver(message, *entity);
}

void CoWaypointWalking::Tick(float dt)
{
    (void)dt;
    Entity* entity = GetOwner();
    CoLocomotion* locomotion = CoLocomotion::Find(entity);
    CoTransform* transform = entity != nullptr ? entity->GetTransform() : nullptr;
    if (m_stopped || locomotion == nullptr || transform == nullptr || m_current >= m_waypoints.Count())
        return;
    CoNavigation* navigation = CoNavigation::Find(entity);
    if (navigation == nullptr)
    {
        SteerStraight(*locomotion, *transform);
        return;
    }
    if (m_legRunning)
        return;
    Entity* waypoint = m_waypoints[m_current].Get();
    CoTransform* target = waypoint != nullptr ? waypoint->GetTransform() : nullptr;
    if (target == nullptr)
    {
        Advance(); // a waypoint that is gone is passed over
        return;
    }
    Log::Get().Printf(kLogAlways, kLogTrace, "Waypoint walker \"%s\": leg to \"%s\"", NameOf(entity), NameOf(waypoint));
    // Set first: a leg that starts inside its tolerance ends within the request.
    m_legRunning = true;
    // Kept so that the end of the leg can tell whether the walker really went anywhere.
    m_legStart = transform->GetWorldPosition();
    navigation->PathToPoint(target->GetWorldPosition(), kLegTolerance, -1.0f);
}

void CoWaypointWalking::OnMessageReceived(Message& message)
{
    // An end message that comes while no leg is pending does not touch the walk.
    if (message.GetType() != NavigationEndMessage::StaticType() || !m_legRunning)
        return;
    // Cleared ahead of the early returns below; left set, it would keep Tick from requesting
    // another leg.
    m_legRunning = false;
    const NavResult result = static_cast<NavigationEndMessage&>(message).GetResult();
    Entity* entity = GetOwner();
    Log::Get().Printf(kLogAlways, kLogTrace, "Waypoint walker \"%s\": leg to \"%s\" %s", NameOf(entity),
                      NameOf(m_current < m_waypoints.Count() ? m_waypoints[m_current].Get() : nullptr),
                      ResultName(result));
    // A stopped walk paths to the same waypoint again when it resumes. Otherwise a leg that did
    // not arrive (failed, or cancelled because no route exists) moves on like one that did.
    if (m_stopped)
        return;
    // Only a leg that took the walker somewhere is progress: arriving where it already stood (the
    // waypoint it could not leave) neither clears nor adds to the failures.
    if (result != NavResult::Succeeded)
        ++m_failedInRow;
    else if (entity != nullptr && entity->GetTransform() != nullptr &&
             vec3::Distance(entity->GetTransform()->GetWorldPosition(), m_legStart) > kArrivalDistance)
        m_failedInRow = 0;
    // With three waypoints, three failed legs stop the walk unless a successful leg that ended
    // more than 0.5 from its start came between them. A successful leg shorter than that leaves
    // the count as it was.
    if (m_failedInRow >= m_waypoints.Count())
    {
        Log::Get().Printf(kLogAlways, kLogWarning, "Waypoint walker \"%s\": every leg of a loop failed; the walk stops",
                          NameOf(entity));
        // Zeroed so that a resumed walk gets a whole loop of attempts again. The return below
        // skips Advance, so it begins with the waypoint that failed last.
        m_failedInRow = 0;
        SetStopped(this, true);
        return;
    }
    Advance();
}

void CoWaypointWalking::Advance()
{
    // From index 2 of three waypoints a looping walk goes to 0, while another stays at 3, which
    // Tick's range test takes as the end.
    ++m_current;
    if (m_current >= m_waypoints.Count() && LoopWaypts)
        m_current = 0;
    if (m_current >= m_waypoints.Count())
        if (CoLocomotion* locomotion = CoLocomotion::Find(GetOwner()))
            locomotion->StopMoving();
}

void CoWaypointWalking::SteerStraight(CoLocomotion& locomotion, CoTransform& transform)
{
    Entity* waypoint = m_waypoints[m_current].Get();
    CoTransform* target = waypoint != nullptr ? waypoint->GetTransform() : nullptr;
    vec3 toTarget = target != nullptr ? target->GetWorldPosition() - transform.GetWorldPosition() : vec3();
    // Height is ignored, so a waypoint straight above or below the walker counts as reached and
    // the movement vector stays level.
    toTarget.y = 0.0f;
    // A missing waypoint is passed over like a reached one. The distance test also keeps a zero
    // vector from reaching Normalize.
    if (target == nullptr || toTarget.Length() <= kArrivalDistance)
    {
        Advance();
        return;
    }
    vec3::Normalize(toTarget);
    locomotion.SetMoveVector(toTarget);
}
