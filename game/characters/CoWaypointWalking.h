#pragma once

#include "anim/data/AnimResource.h"
#include "core/Array.h"
#include "core/EntityRef.h"
#include "reflection/RsRef.h"
#include "sim/Component.h"

class CoLocomotion;
class CoTransform;

// Walks its entity from waypoint entity to waypoint entity, looping when LoopWaypts is set. An
// entity with a navigation component paths each leg (CoNavigation::PathToPoint) and starts the
// next on the tick after the leg's NavigationEndMessage; a leg that fails (or is cancelled for
// want of a route) moves on to the next waypoint, and a whole loop of such legs in a row ends
// the walk (a leg that arrives without moving does not break the row). An entity without one
// steers straight at each waypoint through its locomotion. Stopping it sends
// WaypointWalkingStoppedMessage once.
class CoWaypointWalking final : public Component
{
    QUILL_RTTI(CoWaypointWalking)
public:
    // Registered states that data and saves may name; the component walks without them.
    class BaseState;
    class Waypointing;
    // A waypoint counts as reached within this distance when steering straight at it ...
    static constexpr float kArrivalDistance = 0.5f;
    // ... and within this one at the end of a navigated leg, whose last steps bend round the
    // walker's turns and neighbours.
    static constexpr float kLegTolerance = 1.0f;

    CoWaypointWalking();

    void Tick(float dt) override;
    void OnMessageReceived(Message& message) override;

    void AddWaypoint(Entity* waypoint);
    // Adds base + "0", base + "1", ... while an entity of that name exists; true when one was added.
    static bool AddWaypointsByBaseName(CoWaypointWalking* walker, const char* baseName);
    // Stops or resumes the walk; stopping a walk that was not stopped tells the entity.
    static void SetStopped(CoWaypointWalking* walker, bool stopped);

    bool IsStopped() const { return m_stopped; }
    u32 GetWaypointCount() const { return m_waypoints.Count(); }
    // The index of the waypoint walked to; the count once the walk is over.
    u32 GetCurrentIndex() const { return m_current; }
    Entity* GetWaypoint(u32 index) { return index < m_waypoints.Count() ? m_waypoints[index].Get() : nullptr; }
    bool LoopWaypts = false;
    RsRef<AnimResource> DefaultWaypointAnim;

    static void DeclareAttributes(AttributeArray& list);

private:
    void SteerStraight(CoLocomotion& locomotion, CoTransform& transform);
    // The waypoint after the current one, wrapping when the walk loops.
    void Advance();

    Array<EntityRef> m_waypoints;
    u32 m_current = 0;
    // Legs that failed one after another; a whole loop of them ends the walk.
    u32 m_failedInRow = 0;
    bool m_stopped = false;
    // A navigation leg was requested and its end message has not come.
    bool m_legRunning = false;
    vec3 m_legStart;
};

class WaypointWalkingStoppedMessage final : public Message
{
    QUILL_RTTI(WaypointWalkingStoppedMessage)
};
