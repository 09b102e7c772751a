#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/Vector.h"
#include "input/control/CoController.h"

class CoLocomotion;

// The companions' and other characters' controller. Its states take queued actions; the
// AIDoNothing state holds the character still while scripts or cutscenes drive it.
class CoControllerAI : public CoControllerAgent
{
    QUILL_RTTI(CoControllerAI)
public:
    class AIDoNothing;
    class SimpleFollowing;
    // Registered states that data and saves may name; the machine has no behaviour for them.
    class BaseState;
    class Idle;
    class Falling;
    class Interaction;
    class PathToTarget;

    // How far from the make-way place it counts as there (horizontally).
    static constexpr float kDefaultArrivalDistance = 0.5f;
    // How far along the leader's way a follower stands behind it: more than the two characters'
    // capsules take side by side, so that it never walks into the leader.
    static constexpr float kDefaultFollowDistance = 1.5f;
    // How near a follower comes to each point of the leader's trail before it heads for the next
    // one (horizontally): well inside the trail's spacing, so that it turns where the leader turned.
    static constexpr float kTrailPointReach = 0.2f;

    CoControllerAI();

    void OnAttached() override;
    void OnDetached() override;
    // Anyone may start an interaction with an AI character.
    bool AcceptsInteractionFrom(Entity* entity) override
    {
        (void)entity;
        return true;
    }
    void SetInteractionTarget(Entity* entity) override { (void)entity; }
    void ClearInteractionTarget(Entity* entity) override { (void)entity; }
    // Accepted when the asker's obstacle avoidance finds the character a place beside its way;
    // the controller then remembers the asker, the place and the tick of its world (refreshed when
    // the same asker asks again), and the character steps to the place before it goes on with
    // what it was doing. Called once per asker and tick, from the avoidance's finish.
    bool MakeWayFor(Entity* entity) override;
    bool IsMakingWayFor(const Entity* entity) override;
    s32 GetMakeWayTick() const { return m_makeWayTick; }
    // Heads the locomotion for the make-way place while there is one; true while stepping there.
    // Once within the arrival distance of it (or when the asker is gone), the character no longer
    // makes way and the caller's own steering takes over again.
    bool StepAside(CoLocomotion& locomotion);

    // True forces AIDoNothing and locks the machine (unless it is already current); false, from
    // AIDoNothing, unlocks it and re-selects now and every 0.5 s. Nothing without the state.
    void SetDoNothing(bool doNothing);
    Name GetIdleStateName() const override;

    // Follows the leader from now on in SimpleFollowing (added to the machine when it lacks the
    // state); null goes back to standing still.
    void Follow(Entity* leader);
    Entity* GetLeader() { return m_leader.Get(); }
    float GetArrivalDistance() const { return m_arrivalDistance; }
    void SetArrivalDistance(float distance) { m_arrivalDistance = distance; }
    float GetFollowDistance() const { return m_followDistance; }

    // Where a leader's trail comes from: the points it walked, oldest first. The world objects'
    // breadcrumbs answer it (a later layer registers them); false when the leader leaves none.
    using TrailSource = bool (*)(const Entity* leader, Array<vec3>& out);
    static void SetTrailSource(TrailSource source);
    static bool GetTrail(const Entity* leader, Array<vec3>& out);

    static void DeclareAttributes(AttributeArray& list);

private:
    EntityRef m_makingWayFor;
    vec3 m_makeWayPlace;
    s32 m_makeWayTick = -1;
    EntityRef m_leader;
    float m_arrivalDistance = kDefaultArrivalDistance;
    float m_followDistance = kDefaultFollowDistance;
};

class CoControllerAI::AIDoNothing final : public CoController::BaseState
{
    QUILL_RTTI(AIDoNothing)
public:
    void OnEnter() override;
};

// Walks after the leader the way the leader went.
class CoControllerAI::SimpleFollowing final : public CoController::BaseState
{
    QUILL_RTTI(SimpleFollowing)
public:
    // Chosen over standing still while there is a leader.
    float GetScore() override;
    void OnExit() override;
    void Tick(float dt) override;

private:
    // The last trail point reached; the trail is read anew each step (the leader's ring drops and
    // adds points as it walks), and this point marks where the follower is along it.
    vec3 m_reached;
    bool m_hasReached = false;
    Array<vec3> m_trail{MemoryTag::Gameplay};
};
