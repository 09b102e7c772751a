#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/Vector.h"
#include "nav/PathResult.h"
#include "sim/Action.h"

class CoLocomotion;
class CoNavigation;
class Entity;
class MovementPath;
class ReferencePath;

namespace NavCore
{
// The actions through which a navigating entity moves. Think decides where to go and how fast
// and marks the movement pending; the navigation pass then turns the wish into the locomotion's
// move vector (ApplyMovement). They run under the navigation component's state machine.
class MovementAction : public Action
{
    QUILL_RTTI(MovementAction)
public:
    explicit MovementAction(bool stopAtGoal = false) : m_stopAtGoal(stopAtGoal ? 1 : 0) {}

    void OnDeactivated() override { ReleaseFocus(); }
    virtual void ApplyMovement(float dt) { (void)dt; }
    // The action and its chain of first sub-actions, while each is a movement action in progress:
    // the pending ApplyMovement of each.
    static void ApplyMovements(Action* action, float dt);

    bool IsMovementPending() const { return m_movementPending != 0; }
    const vec3& GetMoveDirection() const { return m_moveDirection; }
    float GetMoveSpeed() const { return m_moveSpeed; }
    float GetDistanceToGoal() const { return m_distanceToGoal; }

protected:
    CoNavigation* Nav() const;
    Entity* OwnerEntity() const;
    CoLocomotion* Locomotion() const;
    vec3 Position() const;
    void ReleaseFocus();
    void StopMoving();
    float BrakingDistance(float tolerance) const;
    void ComputeSpeed(float brakingDistance, float targetSpeed);
    void RequestAvoidance(const vec3& goal, Entity* target, bool goalMoves);
    void MarkPending();
    // Direction (horizontal, unit) and distance toward a point.
    void AimAt(const vec3& point);
    // The movers' common step: look-ahead check and locomotion command; False when the action must
    // fail.
    enum class Mover
    {
        Follower,
        Point,
        Entity,
    };
    bool ApplyMoverMovement(Mover mover, bool checkAhead, bool targetMoving, float frontierDistance,
                            float pathDistance);
    // Counts the evaluations off navigable ground; true when a get-back is due.
    bool CountStuck(bool ignoreGround, s32& stuckTicks);
    // Appends a get-back toward the point, after clearing the sub-actions when asked.
    void StartGetBack(const vec3& point, bool clear);

    u8 m_stopAtGoal;
    u8 m_movementPending = 0;
    // The navigation pass found the way blocked short of the goal; the next Think fails (the pass
    // runs after the step, whose Tick would overwrite a status set there).
    u8 m_blocked = 0;
    // 8 x the horizontal length of the avoidance velocity added this pass (the follower looks
    // that much further ahead).
    float m_avoidanceLookAhead = 0.0f;
    s32 m_focusSlot = -1;
    vec3 m_moveDirection;
    float m_moveSpeed = 0.0f;
    float m_distanceToGoal = 0.0f;
};

class FollowPathAction final : public MovementAction
{
    QUILL_RTTI(FollowPathAction)
public:
    FollowPathAction() = default;
    FollowPathAction(Entity* target, bool stopAtGoal, MovementPath* path, bool followTarget, bool checkOvershoot);

    void OnActivated() override;
    void OnDeactivated() override;
    s32 Think(float dt) override;
    void ApplyMovement(float dt) override;
    MovementPath* GetPath() const { return m_path; }

private:
    MovementPath* m_path = nullptr;
    u8 m_followTarget = 0;
    u8 m_checkOvershoot = 0;
    EntityRef m_target;
    float m_lookDistance = 0.0f;
    float m_extraLookAhead = 0.0f;
    s32 m_offPath = 0;
    float m_pathDistance = 0.0f;
};

class MoveToPointAction final : public MovementAction
{
    QUILL_RTTI(MoveToPointAction)
public:
    MoveToPointAction() = default;
    MoveToPointAction(bool stopAtGoal, const vec3& point, bool failIfPassed, bool ignoreGround,
                      bool useDefaultTolerance);

    void OnActivated() override;
    s32 Think(float dt) override;
    bool OnSubActionFailed(Action* subAction) override;
    void ApplyMovement(float dt) override;
    const vec3& GetTargetPoint() const { return m_targetPoint; }

private:
    vec3 m_targetPoint;
    u8 m_failIfPassed = 0;
    u8 m_ignoreGround = 0;
    u8 m_useDefaultTolerance = 0;
    s32 m_stuckTicks = 0;
    vec3 m_initialOffset;
};

class MoveToEntityAction final : public MovementAction
{
    QUILL_RTTI(MoveToEntityAction)
public:
    MoveToEntityAction() = default;
    MoveToEntityAction(bool stopAtGoal, Entity* target, const vec3& offset, bool offsetInTargetSpace,
                       bool followTarget, bool ignoreGround);

    s32 Think(float dt) override;
    bool OnSubActionFailed(Action* subAction) override;
    void ApplyMovement(float dt) override;

private:
    EntityRef m_target;
    vec3 m_targetOffset;
    u8 m_offsetInTargetSpace = 0;
    u8 m_followTarget = 0;
    u8 m_ignoreGround = 0;
    s32 m_stuckTicks = 0;
    u8 m_targetMoving = 0;
};

class PathToPointAction final : public MovementAction, public PathResultListener
{
    QUILL_RTTI(PathToPointAction)
public:
    PathToPointAction() = default;
    PathToPointAction(bool stopAtGoal, const vec3& point);
    ~PathToPointAction() override;

    void OnActivated() override;
    void OnDeactivated() override;
    s32 Think(float dt) override;
    bool OnSubActionFailed(Action* subAction) override;
    void OnSubActionSucceeded(Action* subAction) override;
    void OnRouteResult(PathResult& result) override;
    bool IsRequestPending() const { return m_requestPending != 0; }
    ReferencePath* GetPath() const { return m_path; }

private:
    void RequestRoute();
    void DestroyPath();

    vec3 m_targetPoint;
    ReferencePath* m_path = nullptr;
    u8 m_requestPending = 0;
    s32 m_stuckTicks = 0;
    u8 m_routeFailed = 0;
};

class PathToEntityAction final : public MovementAction, public PathResultListener
{
    QUILL_RTTI(PathToEntityAction)
public:
    PathToEntityAction() = default;
    PathToEntityAction(bool stopAtGoal, Entity* target, const vec3& offset, bool offsetInTargetSpace,
                       bool followTarget);
    ~PathToEntityAction() override;

    void OnActivated() override;
    void OnDeactivated() override;
    s32 Tick(float dt) override;
    s32 Think(float dt) override;
    bool OnSubActionFailed(Action* subAction) override;
    void OnRouteResult(PathResult& result) override;
    bool IsRequestPending() const { return m_requestPending != 0; }

private:
    float Tolerance() const;
    void GoDirect();
    void RequestRoute();
    void DestroyPath();
    bool TargetMovedMuch() const;

    EntityRef m_target;
    vec3 m_targetOffset;
    u8 m_offsetInTargetSpace = 0;
    u8 m_followTarget = 0;
    ReferencePath* m_path = nullptr;
    u8 m_requestPending = 0;
    vec3 m_goalAtRequest;
    vec3 m_targetPointAtRequest;
    s32 m_tickCounter = 5;
    s32 m_stuckTicks = 0;
    u8 m_routeFailed = 0;
};

class GetBackOnPathAction final : public MovementAction
{
    QUILL_RTTI(GetBackOnPathAction)
public:
    GetBackOnPathAction() = default;
    explicit GetBackOnPathAction(const vec3& point);

    void OnActivated() override;
    // Also stops the locomotion: the walk's last command would otherwise carry the entity on
    // through the pause that follows a get-back.
    void OnDeactivated() override;
    s32 Tick(float dt) override;
    void OnSubActionSucceeded(Action* subAction) override;
    const vec3& GetEscapePoint() const { return m_escapePoint; }

private:
    vec3 EscapeSearch(const vec3& wanted, float start, float maximum, float heightTolerance, float angle,
                      bool retry) const;
    void WalkThere();
    void NextDirection();

    Array<vec3> m_escapeDirections{MemoryTag::Container};
    s32 m_directionIndex = 0;
    float m_spreadAngle = 45.0f;
    vec3 m_escapePoint;
    float m_giveUpTime = 0.0f;
    float m_unseenTime = 0.0f;
    float m_clearanceRadius = 0.0f;
    vec3 m_lastPosition;
    float m_progressTimer = 0.0f;
    float m_time = 0.0f; // simulation time seen by this action
};
} // namespace NavCore
