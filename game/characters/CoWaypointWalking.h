#pragma once

#include "anim/data/AnimResource.h"
#include "core/Array.h"
#include "core/EntityRef.h"
#include "reflection/RsRef.h"
#include "sim/Component.h"

// Walks its entity from waypoint entity to waypoint entity through the entity's locomotion,
// straight toward each (the navigation component will plan the legs), looping when LoopWaypts is
// set. Stopping it sends WaypointWalkingStoppedMessage once.
class CoWaypointWalking final : public Component
{
    QUILL_RTTI(CoWaypointWalking)
public:
    // A waypoint counts as reached within this distance.
    static constexpr float kArrivalDistance = 0.5f;

    CoWaypointWalking();

    void Tick(float dt) override;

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
    Array<EntityRef> m_waypoints;
    u32 m_current = 0;
    bool m_stopped = false;
};

class WaypointWalkingStoppedMessage final : public Message
{
    QUILL_RTTI(WaypointWalkingStoppedMessage)
};
