#pragma once

#include "core/EntityRef.h"
#include "core/Name.h"
#include "core/Quat.h"
#include "core/Vector.h"
#include "reflection/RsRef.h"
#include "sim/CoInteraction.h"

struct AnimResource;

// A zip line between two entities: interacting with it carries the interactor from the upper end
// (the start entity's world position, with its rotation as the line's) to the lower end (the end
// entity's) with a ZiplineAction built from the line's settings. The line rides one interactor at
// a time and refuses riders while an end does not resolve. Simulation thread.
//
// Attributes, with their defaults: "Speed" (10, units per second), "RampFraction" (0.1, the share of
// the line over which the rider speeds up), "ApproachWindow" (<0, 1>) and "ApproachTime" (0.5 s) of
// the walk to the upper end, "GrabAnim", "RideAnim" and "DismountAnim" (none), and the names of
// the end entities in the simulation's entity-name table, "StartEntityName" and "EndEntityName"
// (empty).
class CoZipline final : public CoInteraction
{
    QUILL_RTTI(CoZipline)
public:
    class BaseState;
    class Idle;
    class Zip;

    // Anybody may ride, whatever its team.
    CoZipline();

    void OnAttached() override;
    // Only while idle, and only when both ends resolve.
    bool CanInteract(Entity* candidate, float distanceSquared, bool forBash) override;
    void OnInteractionRequested() override;
    void OnInteractionBegun() override;
    void OnInteractionEnded(bool flag) override;

    bool IsIdle() const;
    bool IsZipping() const;
    // The line's ends and rotation now; false while an end does not resolve.
    bool GetLine(vec3& start, vec3& end, quat& rotation);

    // The end entities themselves, in place of their names.
    void SetEnds(Entity* start, Entity* end);
    void SetSpeed(float speed) { m_speed = speed; }
    void SetRampFraction(float fraction) { m_rampFraction = fraction; }
    void SetApproach(const vec2& window, float time)
    {
        m_approachWindow = window;
        m_approachTime = time;
    }

    static void DeclareAttributes(AttributeArray& list);

private:
    friend class Zip;

    void ChangeTo(const char* stateName);
    // The end's entity: the one held while it lives, else the one its name finds now.
    static Entity* ResolveEnd(EntityRef& end, const Name& name);

    float m_speed = 10.0f;
    float m_rampFraction = 0.1f;
    vec2 m_approachWindow{0.0f, 1.0f};
    float m_approachTime = 0.5f;
    RsRef<AnimResource> m_grabAnim;
    RsRef<AnimResource> m_rideAnim;
    RsRef<AnimResource> m_dismountAnim;
    Name m_startEntityName;
    Name m_endEntityName;
    EntityRef m_startEntity;
    EntityRef m_endEntity;
};

class CoZipline::BaseState : public CoInteraction::BaseState
{
    QUILL_RTTI(BaseState)
protected:
    CoZipline* Line() const { return GetOwner<CoZipline>(); }
};

class CoZipline::Idle final : public CoZipline::BaseState
{
    QUILL_RTTI(Idle)
};

// Carries the interactor down the line; the ride's end, or a rider that is gone, ends the
// interaction and the line is idle again.
class CoZipline::Zip final : public CoZipline::BaseState
{
    QUILL_RTTI(Zip)
public:
    void OnEnter() override;
    void Tick(float dt) override;
    void Think(float dt) override;
};
