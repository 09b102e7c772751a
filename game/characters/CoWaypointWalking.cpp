#include "game/characters/CoWaypointWalking.h"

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
        if (std::snprintf(name, sizeof name, "%s%i", baseName, i) >= int(sizeof name))
            break;
        Entity* waypoint = FindWaypointNamed(walker->GetOwner(), Name::Intern(name, Name::LookUp));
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
    walker->m_stopped = stopped;
    Entity* entity = walker->GetOwner();
    if (!stopped || entity == nullptr)
        return;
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
    Entity* waypoint = m_waypoints[m_current].Get();
    CoTransform* target = waypoint != nullptr ? waypoint->GetTransform() : nullptr;
    vec3 toTarget = target != nullptr ? target->GetWorldPosition() - transform->GetWorldPosition() : vec3();
    toTarget.y = 0.0f;
    if (target == nullptr || toTarget.Length() <= kArrivalDistance)
    {
        ++m_current;
        if (m_current >= m_waypoints.Count() && LoopWaypts)
            m_current = 0;
        if (m_current >= m_waypoints.Count())
            locomotion->StopMoving();
        return;
    }
    vec3::Normalize(toTarget);
    locomotion->SetMoveVector(toTarget);
}
