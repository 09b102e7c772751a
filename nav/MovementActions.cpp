/*
 * Moves entities over navigable ground with a tree of actions. A think or tick picks a direction
 * and speed, passes them to obstacle avoidance and marks the movement pending; ApplyMovements
 * later walks down the tree and sends the corrected movement to locomotion. An obstruction found
 * in that second step is stored as a blocked flag, which the next think reports as failure. The
 * two path actions request routes asynchronously, own the resulting path and hand a bare pointer
 * to a follow child. When the entity stays off navigable ground, an escape child takes over until
 * it is back.
 */
#include "nav/MovementActions.h"

#include "core/Log.h"
#include "nav/CoNavigation.h"
#include "nav/CoObstacleAvoidance.h"
#include "nav/HLGCostModifier.h"
#include "nav/MovementPath.h"
#include "nav/NavigationMessages.h"
#include "nav/Navigation.h"
#include "nav/ObstructionManager.h"
#include "nav/ReferencePath.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CoCamera.h"
#include "physics/CoPhysics.h"
#include "sim/CoLocomotion.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

#include <algorithm>
#include <cmath>

QUILL_RTTI_DEFINE(NavCore::MovementAction, Action, MemoryTag::Object, RTTICreate<NavCore::MovementAction>, nullptr,
                  nullptr)
QUILL_RTTI_DEFINE(NavCore::FollowPathAction, NavCore::MovementAction, MemoryTag::Object,
                  RTTICreate<NavCore::FollowPathAction>, nullptr, nullptr)
QUILL_RTTI_DEFINE(NavCore::MoveToPointAction, NavCore::MovementAction, MemoryTag::Object,
                  RTTICreate<NavCore::MoveToPointAction>, nullptr, nullptr)
QUILL_RTTI_DEFINE(NavCore::MoveToEntityAction, NavCore::MovementAction, MemoryTag::Object,
                  RTTICreate<NavCore::MoveToEntityAction>, nullptr, nullptr)
QUILL_RTTI_DEFINE(NavCore::PathToPointAction, NavCore::MovementAction, MemoryTag::Object,
                  RTTICreate<NavCore::PathToPointAction>, nullptr, nullptr)
QUILL_RTTI_DEFINE(NavCore::PathToEntityAction, NavCore::MovementAction, MemoryTag::Object,
                  RTTICreate<NavCore::PathToEntityAction>, nullptr, nullptr)
QUILL_RTTI_DEFINE(NavCore::GetBackOnPathAction, NavCore::MovementAction, MemoryTag::Object,
                  RTTICreate<NavCore::GetBackOnPathAction>, nullptr, nullptr)

namespace
{
// The largest finite float: a braking distance that is never reached, so the speed is not reduced
// for the goal.
constexpr float kNoBraking = 3.4028235e38f;
// Compared with >, so the 15th count in a row is the one that trips it.
constexpr s32 kStuckLimit = 14;

bool IsActionOf(const Action* action, const RTTIType* type)
{
    return action && RTTIType::IsKindOf(action->GetType(), type);
}

vec3 Horizontal(vec3 v)
{
    v.y = 0.0f;
    return v;
}

vec3 BodyVelocity(const Entity* entity)
{
    const CoPhysics* physics = CoPhysics::FindOnEntity(entity);
    return physics ? physics->GetVelocity() : vec3();
}

// Whether a player's camera has the entity's body (a sphere round its middle) in view.
bool SeenByAPlayer(Entity* entity, const vec3& position)
{
    // The sphere is centred half the body's height above the position. Without physics it shrinks
    // to a point at the position itself.
    const CoPhysics* physics = CoPhysics::FindOnEntity(entity);
    const Sphere body(position + vec3(0.0f, physics ? physics->GetHalfHeightValue() : 0.0f, 0.0f),
                      physics ? physics->GetBoundingRadiusValue() : 0.0f);
    Array<Entity*> cameras(MemoryTag::Container);
    CameraManager::Get().CollectActiveCameras(cameras);
    for (Entity* camera : cameras)
        if (CoCamera* view = camera ? camera->GetComponent<CoCamera>() : nullptr)
            if (view->IsSphereInView(body))
                return true;
    return false;
}
} // namespace

namespace NavCore
{
// MovementAction

CoNavigation* MovementAction::Nav() const
{
    return CoNavigation::Find(OwnerEntity());
}

Entity* MovementAction::OwnerEntity() const
{
    return GetOwner() ? GetOwner()->GetOwner() : nullptr;
}

CoLocomotion* MovementAction::Locomotion() const
{
    return CoLocomotion::Find(OwnerEntity());
}

vec3 MovementAction::Position() const
{
    CoNavigation* nav = Nav();
    return nav ? nav->GetOwnPosition() : vec3();
}

void MovementAction::ReleaseFocus()
{
    // -1 means that no focus is held, so a second release does nothing.
    if (m_focusSlot == -1)
        return;
    if (CoLocomotion* locomotion = Locomotion())
        locomotion->ReleaseFocus(m_focusSlot);
    m_focusSlot = -1;
}

void MovementAction::StopMoving()
{
    if (CoLocomotion* locomotion = Locomotion())
        locomotion->SetMoveVector(vec3());
}

// The distance left before the tolerance ring: 3.0 to the goal with a tolerance of 0.5 gives 2.5,
// and inside the ring it is 0, not negative. An action that does not stop at its goal gets no
// braking.
float MovementAction::BrakingDistance(float tolerance) const
{
    return m_stopAtGoal ? std::max(m_distanceToGoal - tolerance, 0.0f) : kNoBraking;
}

void MovementAction::ComputeSpeed(float brakingDistance, float targetSpeed)
{
    CoNavigation* nav = Nav();
    m_moveSpeed = nav ? nav->ComputeDesiredSpeed(m_moveDirection, nav->GetForward(), brakingDistance, targetSpeed) : 0.0f;
}

void MovementAction::RequestAvoidance(const vec3& goal, Entity* target, bool goalMoves)
{
    if (CoObstacleAvoidance* avoidance = CoObstacleAvoidance::Find(OwnerEntity()))
        avoidance->SetDesiredMovement(goal, target, m_moveDirection, m_moveSpeed, goalMoves);
}

// Called at the end of a think that chose a movement. A think that returns earlier leaves the flag
// down, so ApplyMovements skips that action.
void MovementAction::MarkPending()
{
    m_movementPending = 1;
    if (CoNavigation* nav = Nav())
        nav->m_asyncPending = 1;
}

// Sets both the flat unit direction and m_distanceToGoal. Callers that aim at a point other than
// their goal must put the goal's distance back afterwards, because braking and the blocked test
// read it.
void MovementAction::AimAt(const vec3& point)
{
    const vec3 d = Horizontal(point - Position());
    m_moveDirection = d;
    // Normalize works in place and answers the former length; a point straight above or below has
    // no heading, so the direction becomes zero.
    m_distanceToGoal = vec3::Normalize(m_moveDirection);
    if (m_distanceToGoal < 0.00001f)
        m_moveDirection = vec3();
}

// Counts consecutive calls off navigable ground. One call on the ground, or with ground checks
// disabled, starts the count again, so brief slips over an edge do not trigger an escape.
bool MovementAction::CountStuck(bool ignoreGround, s32& stuckTicks)
{
    CoNavigation* nav = Nav();
    if (ignoreGround || !nav || nav->IgnorePath || nav->IsOnNavigableGround())
    {
        stuckTicks = 0;
        return false;
    }
    return ++stuckTicks > kStuckLimit;
}

// The path actions pass true, so that their walking or following child does not go on beside the
// escape.
void MovementAction::StartGetBack(const vec3& point, bool clear)
{
    if (clear)
        ClearSubActions();
    AddSubAction(this, new GetBackOnPathAction(point));
}

void MovementAction::ApplyMovements(Action* action, float dt)
{
    // Follows the chain of first children and ends at the first action that is not a movement or
    // not in progress. The type test also covers the null at the end of the chain and makes the
    // static_cast below valid.
    for (Action* a = action; IsActionOf(a, StaticType()) && a->GetStatus() == kActionInProgress; a = a->GetFirstSubAction())
    {
        MovementAction* movement = static_cast<MovementAction*>(a);
        if (movement->m_movementPending)
        {
            movement->ApplyMovement(dt);
            movement->m_movementPending = 0;
        }
    }
}

// False means the way to the goal is obstructed, and the callers turn it into m_blocked. True
// covers both an issued movement and a deliberate wait, so waiting does not fail the action.
bool MovementAction::ApplyMoverMovement(Mover mover, bool checkAhead, bool targetMoving, float frontierDistance,
                                        float pathDistance)
{
    CoNavigation* nav = Nav();
    CoLocomotion* locomotion = Locomotion();
    if (!nav || !locomotion)
        return true;
    if (const CoObstacleAvoidance* avoidance = CoObstacleAvoidance::Find(OwnerEntity()))
    {
        // A friend in the way: wait facing the way on, for its first 90 ticks.
        if (avoidance->IsBlocked() && avoidance->GetBlockedTicks() < 90)
        {
            if (!avoidance->IsBlockerAdjacent())
                locomotion->SetFocusDirection(m_focusSlot, m_moveDirection, 2);
            StopMoving();
            return true;
        }
        // Without a usable avoidance answer an entity mover stands still, while the other two go
        // on with speed 0 and keep their direction. The follower also drops its look-ahead check
        // for this tick.
        if (!avoidance->HasResult() || avoidance->MustStop())
        {
            if (mover == Mover::Entity)
            {
                StopMoving();
                return true;
            }
            if (mover == Mover::Follower)
                checkAhead = false;
            m_moveSpeed = 0.0f;
        }
        else
        {
            // The avoidance velocity bends the heading only: the sum is normalised again and
            // m_moveSpeed stays as it was.
            const vec3 velocity = avoidance->GetAvoidanceVelocity();
            m_moveDirection = m_moveDirection + velocity;
            vec3::Normalize(m_moveDirection);
            // A stronger swerve makes the follower aim further along the path next time: a
            // horizontal avoidance velocity of 0.5 adds 4 units.
            if (mover == Mover::Follower)
                m_avoidanceLookAhead = 8.0f * std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
        }
    }
    if (checkAhead)
    {
        vec3 blocked;
        if (!nav->CheckAhead(m_moveDirection, m_moveSpeed, blocked))
        {
            StopMoving();
            // How far ahead the obstruction lies, measured along the heading. With it at 3, a goal
            // at 5 lies beyond 3.25 and counts as blocked; a goal at 3.1 is in front of it, so
            // control falls through and the movement is still issued.
            const float along = Dot(m_moveDirection, blocked - Position());
            if (mover == Mover::Follower)
            {
                if (frontierDistance < pathDistance)
                    return true; // the path is not validated that far yet: wait
                if (m_distanceToGoal > along + 0.25f)
                    return false;
            }
            else if (m_distanceToGoal >= along + 0.25f)
            {
                if (mover == Mover::Point || !targetMoving)
                    return false;
                return true; // a moving target may clear the way: wait
            }
        }
    }
    locomotion->SetMovement(m_moveDirection, m_moveSpeed);
    return true;
}

// FollowPathAction

FollowPathAction::FollowPathAction(Entity* target, bool stopAtGoal, MovementPath* path, bool followTarget,
                                   bool checkOvershoot)
    : MovementAction(stopAtGoal), m_path(path), m_followTarget(followTarget ? 1 : 0),
      m_checkOvershoot(checkOvershoot ? 1 : 0)
{
    EntityRef::FromObject(target, m_target);
}

void FollowPathAction::OnActivated()
{
    // Think compares the component's path with m_path, so the path must be installed here before
    // the first think.
    if (CoNavigation* nav = Nav())
        nav->SetPath(m_path);
    m_extraLookAhead = 0.0f;
}

void FollowPathAction::OnDeactivated()
{
    ReleaseFocus();
    // Detaches the path only if it is still ours; another action may have installed its own
    // meanwhile.
    if (CoNavigation* nav = Nav())
        if (nav->m_referencePath == m_path)
            nav->SetPath(nullptr);
}

s32 FollowPathAction::Think(float dt)
{
    (void)dt;
    ReleaseFocus();
    CoNavigation* nav = Nav();
    // Fails when the path was replaced, when it has no nodes, or when the last applied movement
    // found the way blocked.
    if (!nav || !m_path || nav->m_referencePath != m_path || !m_path->GetLast() || m_blocked)
        return kActionFailed;
    // A negative end distance means there is no end point to look up, so the last node stands in
    // for it and the clamps below are skipped.
    const float endDistance = m_path->GetEndDistance();
    vec3 end = m_path->GetLast()->position;
    if (endDistance >= 0.0f)
        end = m_path->PointAtUnchecked(endDistance);
    const vec3 position = Position();
    m_distanceToGoal = std::sqrt(vec3::DistanceSquaredXZ(end, position));
    if (m_distanceToGoal <= nav->m_stopDistance)
    {
        // Being close to the end is not enough while the path is unfinished: the entity then
        // stands and waits.
        if (m_path->IsFinished())
            return kActionSucceeded;
        StopMoving();
        return kActionInProgress;
    }
    m_pathDistance = m_path->GetDistance();
    // The aim point runs ahead of the progress made and does not slip back, as the previous look
    // distance is a lower bound. With progress 10, extra 4 and a previous look of 11 it becomes
    // 14.2; a path ending at 12 caps it at 12.
    float look = std::max(m_lookDistance, m_pathDistance + 0.2f + m_extraLookAhead);
    if (endDistance >= 0.0f)
        look = std::min(look, endDistance);
    vec3 here;
    vec3 ahead;
    // A distance the path cannot answer yet is not a failure; the entity stands and tries again at
    // the next think.
    if (!m_path->PointAt(m_pathDistance, here) || !m_path->PointAt(look, ahead))
    {
        StopMoving();
        return kActionInProgress;
    }
    AimAt(ahead);
    // Only meaningful once the aim point has reached the end: a heading against the path's
    // direction there means the entity would have to turn back.
    if (m_checkOvershoot && endDistance >= 0.0f && look >= endDistance)
    {
        vec3 chord;
        if (m_path->ChordAcross(endDistance, 0.5f, chord) && Dot(m_moveDirection, chord) < 0.0f)
            return kActionFailed; // the entity is past the end
    }
    // An aim point closer than 0.5 units gives an unsteady heading, so the look distance is pushed
    // out by one unit, still capped at the end.
    if (vec3::DistanceSquaredXZ(ahead, position) < 0.25f)
    {
        look += 1.0f;
        if (endDistance >= 0.0f)
            look = std::min(look, endDistance);
        if (!m_path->PointAt(look, ahead))
        {
            StopMoving();
            return kActionInProgress;
        }
        AimAt(ahead);
    }
    // AimAt left the distance to the aim point here; braking and the blocked test need the
    // distance to the path's end.
    m_distanceToGoal = std::sqrt(vec3::DistanceSquaredXZ(end, position));
    m_lookDistance = look;
    Entity* target = m_target.Get();
    // Behind a target that is still moving there is no point in slowing down for the end of the
    // path.
    const bool brake = m_stopAtGoal && !(m_followTarget && target && CoNavigation::IsEntityMoving(target));
    ComputeSpeed(brake ? std::max(m_distanceToGoal - nav->m_stopDistance, 0.0f) : kNoBraking, 0.0f);
    // How far the entity may stray from its place on the path before ApplyMovement checks the
    // ground ahead. A ground clearance of 4 and a radius of 1.5 allow 2.5 units; the clamp keeps
    // the allowance between 0.5 and 3.
    const float clearance = std::clamp(nav->GetGroundClearance() - nav->GetMovementRadius(), 0.5f, 3.0f);
    // Already used for this think's look distance; ApplyMovement fills it again from the avoidance
    // result.
    m_extraLookAhead = 0.0f;
    m_offPath = vec3::DistanceSquaredXZ(position, here) > clearance * clearance ? 1 : 0;
    RequestAvoidance(end, target, m_followTarget);
    MarkPending();
    return kActionInProgress;
}

void FollowPathAction::ApplyMovement(float dt)
{
    (void)dt;
    const float frontier = m_path && m_path->GetFrontier() ? m_path->GetFrontier()->distance : 0.0f;
    // ApplyMoverMovement writes this only when avoidance has a result, so an old value must not
    // survive.
    m_avoidanceLookAhead = 0.0f;
    if (!ApplyMoverMovement(Mover::Follower, m_offPath != 0, false, frontier, m_pathDistance))
        m_blocked = 1;
    m_extraLookAhead = std::max(m_extraLookAhead, m_avoidanceLookAhead);
}

// MoveToPointAction

MoveToPointAction::MoveToPointAction(bool stopAtGoal, const vec3& point, bool failIfPassed, bool ignoreGround,
                                     bool useDefaultTolerance)
    : MovementAction(stopAtGoal), m_targetPoint(point), m_failIfPassed(failIfPassed ? 1 : 0),
      m_ignoreGround(ignoreGround ? 1 : 0), m_useDefaultTolerance(useDefaultTolerance ? 1 : 0)
{
}

void MoveToPointAction::OnActivated()
{
    // Remembered so that Think can tell when the entity has gone past the point.
    if (m_failIfPassed)
        m_initialOffset = m_targetPoint - Position();
}

s32 MoveToPointAction::Think(float dt)
{
    (void)dt;
    ReleaseFocus();
    CoNavigation* nav = Nav();
    if (!nav || m_blocked)
        return kActionFailed;
    AimAt(m_targetPoint);
    // The default tolerance is cut to three quarters: a setting of 1.0 ends the walk at 0.75.
    const float tolerance = m_useDefaultTolerance ? nav->DefaultDistanceTolerance * 0.75f : nav->m_stopDistance;
    if (m_distanceToGoal <= tolerance)
        return kActionSucceeded;
    // The heading has turned against the original offset: starting with the point at +10 on x, a
    // heading of -1 on x gives -10, so the point was passed.
    if (m_failIfPassed && Dot(m_moveDirection, m_initialOffset) < 0.0f)
        return kActionFailed;
    ComputeSpeed(BrakingDistance(tolerance), 0.0f);
    if (CountStuck(m_ignoreGround, m_stuckTicks))
    {
        // Returns without marking a movement, so that the escape child alone drives the entity.
        StartGetBack(m_targetPoint, false);
        return kActionInProgress;
    }
    RequestAvoidance(m_targetPoint, nullptr, false);
    MarkPending();
    return kActionInProgress;
}

bool MoveToPointAction::OnSubActionFailed(Action* subAction)
{
    return IsActionOf(subAction, GetBackOnPathAction::StaticType());
}

void MoveToPointAction::ApplyMovement(float dt)
{
    (void)dt;
    CoNavigation* nav = Nav();
    // A nonzero stuck count means the last think found the entity off navigable ground; the
    // look-ahead check is left out until it is back.
    const bool check = !m_ignoreGround && m_stuckTicks == 0 && nav && !nav->IgnorePath;
    if (!ApplyMoverMovement(Mover::Point, check, false, 0.0f, 0.0f))
        m_blocked = 1;
}

// MoveToEntityAction

MoveToEntityAction::MoveToEntityAction(bool stopAtGoal, Entity* target, const vec3& offset, bool offsetInTargetSpace,
                                       bool followTarget, bool ignoreGround)
    : MovementAction(stopAtGoal), m_targetOffset(offset), m_offsetInTargetSpace(offsetInTargetSpace ? 1 : 0),
      m_followTarget(followTarget ? 1 : 0), m_ignoreGround(ignoreGround ? 1 : 0)
{
    EntityRef::FromObject(target, m_target);
}

s32 MoveToEntityAction::Think(float dt)
{
    (void)dt;
    Entity* target = m_target.Get();
    CoNavigation* nav = Nav();
    if (!target || !nav || m_blocked)
        return kActionFailed;
    ReleaseFocus();
    const vec3 p = CoNavigation::ResolveTargetPoint(target, m_targetOffset, m_offsetInTargetSpace);
    const vec3 position = Position();
    m_distanceToGoal = std::sqrt(vec3::DistanceSquaredXZ(p, position));
    m_targetMoving = CoNavigation::IsEntityMoving(target) ? 1 : 0;
    // When following, the limit lies slightly inside the follow distance: 4.0 gives 3.8.
    const float tolerance = m_followTarget ? nav->FollowDistance * 0.95f : nav->m_stopDistance;
    if (m_distanceToGoal <= tolerance)
    {
        // Catching up with a moving target is not the end of following it: the entity pauses and
        // the action stays alive.
        if (m_followTarget && m_targetMoving)
        {
            StopMoving();
            return kActionInProgress;
        }
        return kActionSucceeded;
    }
    if (CountStuck(m_ignoreGround, m_stuckTicks))
    {
        StartGetBack(p, false);
        return kActionInProgress;
    }
    const vec3 velocity = BodyVelocity(target);
    vec3 aim = p;
    if (m_followTarget && CoPhysics::FindOnEntity(target))
    {
        // Aims where the target will be in half a second: at 6 units per second, 3 units ahead.
        // The lead is used only if it lies further along the entity's facing, so it does not turn
        // round to meet an approaching target, and only over navigable ground unless the ground is
        // ignored.
        const vec3 lead = p + velocity * 0.5f;
        const vec3 forward = nav->GetForward();
        if (Dot(forward, lead - position) > Dot(forward, p - position) &&
            (m_ignoreGround || Navigation::IsPositionNavigable(lead, nav->GetMovementRadius() + 2.0f)))
            aim = lead;
    }
    const float goalDistance = m_distanceToGoal;
    AimAt(aim);
    // The lead point is only for steering; tolerance and braking keep measuring to the target
    // point itself.
    m_distanceToGoal = goalDistance;
    // Practically on the aim point the direction to it means little, so the target's own heading
    // is copied. Normalize answers the target's horizontal speed here, and below 1 unit per second
    // the entity just stands.
    if (std::sqrt(vec3::DistanceSquaredXZ(aim, position)) <= std::min(tolerance, 0.5f))
    {
        m_moveDirection = Horizontal(velocity);
        if (vec3::Normalize(m_moveDirection) < 1.0f)
        {
            m_moveSpeed = 0.0f;
            StopMoving();
            return kActionInProgress;
        }
    }
    // Braking ends at the target's speed along the heading, not at zero: 4 for a target moving
    // straight away at 4, and 0 for one crossing or approaching.
    ComputeSpeed(BrakingDistance(tolerance), std::max(Dot(m_moveDirection, velocity), 0.0f));
    RequestAvoidance(p, target, m_targetMoving);
    MarkPending();
    return kActionInProgress;
}

bool MoveToEntityAction::OnSubActionFailed(Action* subAction)
{
    return IsActionOf(subAction, GetBackOnPathAction::StaticType());
}

void MoveToEntityAction::ApplyMovement(float dt)
{
    (void)dt;
    CoNavigation* nav = Nav();
    const bool check = !m_ignoreGround && m_stuckTicks == 0 && nav && !nav->IgnorePath;
    if (!ApplyMoverMovement(Mover::Entity, check, m_targetMoving, 0.0f, 0.0f))
        m_blocked = 1;
}

// PathToPointAction

PathToPointAction::PathToPointAction(bool stopAtGoal, const vec3& point) : MovementAction(stopAtGoal), m_targetPoint(point)
{
}

PathToPointAction::~PathToPointAction()
{
    // A queued request names this action as its receiver, so it is withdrawn before the action
    // goes away.
    Navigation::CancelRequests(this);
    DestroyPath();
}

void PathToPointAction::DestroyPath()
{
    delete m_path;
    // Deactivation and the destructor both come through here; the null keeps the second call from
    // deleting again.
    m_path = nullptr;
}

void PathToPointAction::RequestRoute()
{
    CoNavigation* nav = Nav();
    if (!nav)
        return;
    // Keeps at most one request per action in the queue.
    Navigation::CancelRequests(this);
    HLGCostModifier* modifier = nav->CreateRouteCostModifier();
    if (Navigation::RequestRoute(this, Position(), m_targetPoint, modifier) < 0)
    {
        // A refused request leaves the modifier with us; an accepted one leaves it with
        // Navigation.
        delete modifier;
        m_routeFailed = 1; // the queue is full: fail rather than wait for an answer that never comes
        return;
    }
    m_requestPending = 1;
}

void PathToPointAction::OnActivated()
{
    CoNavigation* nav = Nav();
    if (!nav)
        return;
    // A route needs a start on navigable ground, so the escape comes first and the request is left
    // to a later Think.
    if (!nav->IsOnNavigableGround())
    {
        StartGetBack(nav->m_currentTarget, true);
        return;
    }
    RequestRoute();
    // The entity walks straight towards the point while the route is computed; OnRouteResult
    // removes this walk.
    if (!nav->m_idleTicked)
        AddSubAction(this, new MoveToPointAction(m_stopAtGoal, m_targetPoint, false, false, false));
}

void PathToPointAction::OnDeactivated()
{
    ReleaseFocus();
    Navigation::CancelRequests(this);
    m_requestPending = 0;
    DestroyPath();
}

void PathToPointAction::OnRouteResult(PathResult& result)
{
    m_requestPending = 0;
    Route* route = static_cast<Route*>(result.payload);
    const Entity* owner = Nav() ? Nav()->GetOwner() : nullptr;
    Log::Get().Printf(kLogAlways, kLogTrace, "Path of \"%s\" to (%.1f, %.1f, %.1f): %s",
                      owner && owner->GetName().Text() ? owner->GetName().Text() : "", double(m_targetPoint.x),
                      double(m_targetPoint.y), double(m_targetPoint.z),
                      result.success && route ? "route delivered" : "no route");
    if (!result.success || !route)
    {
        FreeRoute(route);
        m_routeFailed = 1;
        ClearSubActions(); // so that Think reports the failure next
        return;
    }
    // The follow child uses the path without owning it, so the children go before the old path is
    // deleted.
    ClearSubActions();
    DestroyPath();
    // On success the route is passed on to the new path, so it is not freed here.
    m_path = new ReferencePath(Nav(), result.requestId, route);
    AddSubAction(this, new FollowPathAction(nullptr, m_stopAtGoal, m_path, false, false));
}

s32 PathToPointAction::Think(float dt)
{
    (void)dt;
    CoNavigation* nav = Nav();
    if (!nav || m_routeFailed)
        return kActionFailed;
    if (m_requestPending)
    {
        StopMoving();
        return kActionInProgress;
    }
    // Off the ground with no child left there is nothing that could bring the entity back, so the
    // escape starts at once instead of waiting for the count to fill.
    if (nav->IsOnNavigableGround() || nav->IgnorePath)
        m_stuckTicks = 0;
    else if (++m_stuckTicks > kStuckLimit || !GetFirstSubAction())
    {
        Navigation::CancelRequests(this);
        DestroyPath();
        StartGetBack(nav->m_currentTarget, true);
        return kActionInProgress;
    }
    RequestRoute();
    // RequestRoute raises m_routeFailed when the queue is full, hence the second look at it.
    return m_routeFailed ? kActionFailed : kActionInProgress;
}

bool PathToPointAction::OnSubActionFailed(Action* subAction)
{
    // Failure of the interim direct walk is answered differently from the others, because the
    // requested route can still take over.
    return !IsActionOf(subAction, MoveToPointAction::StaticType());
}

void PathToPointAction::OnSubActionSucceeded(Action* subAction)
{
    // Only a completed path ends the action here. Finishing the interim walk or the escape does
    // not.
    if (IsActionOf(subAction, FollowPathAction::StaticType()))
        Succeed();
}

// PathToEntityAction

PathToEntityAction::PathToEntityAction(bool stopAtGoal, Entity* target, const vec3& offset, bool offsetInTargetSpace,
                                       bool followTarget)
    : MovementAction(stopAtGoal), m_targetOffset(offset), m_offsetInTargetSpace(offsetInTargetSpace ? 1 : 0),
      m_followTarget(followTarget ? 1 : 0)
{
    EntityRef::FromObject(target, m_target);
}

PathToEntityAction::~PathToEntityAction()
{
    Navigation::CancelRequests(this);
    DestroyPath();
}

void PathToEntityAction::DestroyPath()
{
    delete m_path;
    m_path = nullptr;
}

float PathToEntityAction::Tolerance() const
{
    CoNavigation* nav = Nav();
    if (!nav)
        return 0.0f;
    return m_followTarget ? nav->FollowDistance * 0.95f : nav->m_stopDistance;
}

// Measures the target's drift since the last request against the distance left, so far targets
// tolerate more: at 30 units a drift of 9 is ignored and 10 counts, at 6 units a drift of 2
// already counts. A distance of zero or less answers false and avoids the division.
bool PathToEntityAction::TargetMovedMuch() const
{
    CoNavigation* nav = Nav();
    if (!nav || nav->m_distanceToTarget <= 0.0f)
        return false;
    return std::sqrt(vec3::DistanceSquaredXZ(nav->m_currentTarget, m_goalAtRequest)) / nav->m_distanceToTarget > 0.33f;
}

void PathToEntityAction::GoDirect()
{
    Navigation::CancelRequests(this);
    m_requestPending = 0;
    Action* current = FirstLiveSubAction();
    // A direct walk that is already running is kept, so its state is not reset; only the request
    // and the path are dropped.
    if (IsActionOf(current, MoveToEntityAction::StaticType()))
    {
        DestroyPath();
        return;
    }
    ClearSubActions();
    DestroyPath();
    AddSubAction(this, new MoveToEntityAction(m_stopAtGoal, m_target.Get(), m_targetOffset, m_offsetInTargetSpace,
                                              m_followTarget, false));
}

void PathToEntityAction::RequestRoute()
{
    CoNavigation* nav = Nav();
    if (!nav)
        return;
    // Noted before the request is accepted, so TargetMovedMuch measures from the latest attempt,
    // even a refused one.
    m_goalAtRequest = nav->m_currentTarget;
    m_targetPointAtRequest = nav->m_currentTarget;
    vec3 start = Position();
    // While a path is being followed, the new route starts from the progress point on it rather
    // than from the body, which may have swerved aside. The progress is capped at the last node.
    if (m_path && m_path->GetLast())
    {
        vec3 onPath;
        if (m_path->PointAt(std::min(m_path->GetDistance(), m_path->GetLast()->distance), onPath))
            start = onPath;
    }
    Navigation::CancelRequests(this);
    HLGCostModifier* modifier = nav->CreateRouteCostModifier();
    if (Navigation::RequestRoute(this, start, m_targetPointAtRequest, modifier) < 0)
    {
        delete modifier;
        return; // the queue is full: the next evaluation asks again
    }
    m_requestPending = 1;
}

void PathToEntityAction::OnActivated()
{
    CoNavigation* nav = Nav();
    if (!nav)
        return;
    m_goalAtRequest = nav->m_currentTarget;
    m_targetPointAtRequest = nav->m_currentTarget;
    // If this is skipped there is no child, and Tick then makes its first decision without the
    // five-tick delay.
    if (!nav->m_idleTicked)
        GoDirect();
}

void PathToEntityAction::OnDeactivated()
{
    ReleaseFocus();
    Navigation::CancelRequests(this);
    m_requestPending = 0;
    if (m_stopAtGoal)
        StopMoving();
    DestroyPath();
}

// Chooses between walking straight at the target, following a route and escaping back to the
// ground. Its decisions hold until the next evaluation, and the chosen child does the moving.
s32 PathToEntityAction::Tick(float dt)
{
    (void)dt;
    CoNavigation* nav = Nav();
    if (!nav || !nav->m_targetEntity.Get() || m_routeFailed)
        return kActionFailed;
    const float tolerance = Tolerance();
    Action* current = FirstLiveSubAction();
    const bool moving = IsActionOf(current, MovementAction::StaticType()) && current->GetStatus() == kActionInProgress;
    // With a movement child running, four ticks pass through and the fifth evaluates; with none,
    // every tick evaluates.
    if (++m_tickCounter < 5 && moving)
        return kActionInProgress;
    m_tickCounter = 0;
    Entity* target = m_target.Get();
    // A target standing on unreachable ground is a failure, but a moving one may come back, so the
    // action waits.
    if (!nav->IgnorePath && !Navigation::IsPositionNavigable(nav->m_currentTarget, nav->GetMovementRadius()))
        return target && CoNavigation::IsEntityMoving(target) ? kActionInProgress : kActionFailed;
    if (IsActionOf(current, GetBackOnPathAction::StaticType()))
        return kActionInProgress;
    // The count below rises per evaluation, not per tick: with a moving child, 15 counts take
    // about 75 ticks. Without a child the escape begins at once.
    if (nav->IsOnNavigableGround() || nav->IgnorePath)
        m_stuckTicks = 0;
    else if (++m_stuckTicks >= 15 || !current)
    {
        Navigation::CancelRequests(this);
        m_requestPending = 0;
        DestroyPath();
        StartGetBack(nav->m_currentTarget, true);
        return kActionInProgress;
    }
    // A pending request counts as following even while the direct walk still carries the entity,
    // so it is not asked for again unless the target has moved much.
    const bool following = m_requestPending || IsActionOf(current, FollowPathAction::StaticType());
    const bool direct = IsActionOf(current, MoveToEntityAction::StaticType());
    if (nav->IgnorePath)
    {
        if (!direct)
            GoDirect();
        return kActionInProgress;
    }
    // Staying direct is allowed at twice the range needed to become direct, so an entity near the
    // limit does not flip between the two modes.
    float range = direct ? 24.0f : 12.0f;
    if (!direct && target)
    {
        const vec3 v = BodyVelocity(target);
        const float s = std::sqrt(v.x * v.x + v.z * v.z);
        if (s > 5.0f)
        {
            // Fast targets widen the range gradually: at 15 units per second k is 0.5 and the
            // range 18; from 25 on it is the full 24.
            const float k = std::clamp((s - 5.0f) / 20.0f, 0.0f, 1.0f);
            range = 12.0f * (1.0f - k) + 24.0f * k;
        }
    }
    bool canDirect = false;
    // The ground and obstruction tests run only for a target in range; beyond it the answer stays
    // false.
    if (range >= nav->m_distanceToTarget - tolerance)
    {
        vec3 blocked;
        const vec3 from = nav->GetOwnPosition();
        // An offset from the start, not an end point, as the segment test is given start and
        // extent.
        const vec2 extent(nav->m_currentTarget.x - from.x, nav->m_currentTarget.z - from.z);
        canDirect = nav->CanWalkTo(nav->m_currentTarget, blocked) &&
                    !ObstructionManager::Get().IsSegmentBlocked(vec2(from.x, from.z), extent, nav->GetMovementRadius());
    }
    if (following && !TargetMovedMuch())
        return kActionInProgress;
    if (!following && direct)
    {
        // The direct walk goes on until the route arrives; OnRouteResult then replaces it.
        if (!canDirect)
            RequestRoute();
        return kActionInProgress;
    }
    // Reached with no usable child, or with a route whose target has moved too far.
    if (canDirect)
        GoDirect();
    else
        RequestRoute();
    return kActionInProgress;
}

void PathToEntityAction::OnRouteResult(PathResult& result)
{
    Route* route = static_cast<Route*>(result.payload);
    // An answer arriving after the request was dropped, for example by GoDirect, is no longer
    // wanted, but its route still has to be freed.
    if (!m_requestPending)
    {
        FreeRoute(route);
        return;
    }
    m_requestPending = 0;
    if (!result.success || !route)
    {
        FreeRoute(route);
        m_routeFailed = 1;
        return;
    }
    ClearSubActions();
    DestroyPath();
    m_path = new ReferencePath(Nav(), result.requestId, route);
    AddSubAction(this, new FollowPathAction(m_target.Get(), m_stopAtGoal, m_path, m_followTarget, false));
}

s32 PathToEntityAction::Think(float dt)
{
    (void)dt;
    CoNavigation* nav = Nav();
    Entity* target = m_target.Get();
    if (!nav || !target || m_routeFailed)
        return kActionFailed;
    // Being close enough succeeds, except behind a moving target in a formation, where the entity
    // holds its place and the action stays alive.
    if (Tolerance() >= nav->m_distanceToTarget &&
        !(m_followTarget && nav->m_formationLeader.Get() && CoNavigation::IsEntityMoving(target)))
        return kActionSucceeded;
    StopMoving();
    return kActionInProgress;
}

bool PathToEntityAction::OnSubActionFailed(Action* subAction)
{
    if (IsActionOf(subAction, MoveToEntityAction::StaticType()))
    {
        // The direct walk was blocked, so a route is needed now; one already on its way is not
        // asked for twice.
        if (!m_requestPending)
            RequestRoute();
        return false;
    }
    return true;
}

// GetBackOnPathAction

GetBackOnPathAction::GetBackOnPathAction(const vec3& point) : m_escapePoint(point)
{
}

// Looks for a navigable point, first in the direction of the wanted one. A retry accepts 2 units
// less clearance, so a radius of 5 becomes 3. If nothing is found the wanted point itself comes
// back, so callers get a destination either way.
vec3 GetBackOnPathAction::EscapeSearch(const vec3& wanted, float start, float maximum, float heightTolerance,
                                       float angle, bool retry) const
{
    const vec3 position = Position();
    vec3 direction = Horizontal(wanted - position);
    if (vec3::Normalize(direction) < 0.00001f)
        direction = vec3(0.0f, 0.0f, 1.0f);
    vec3 out;
    if (Navigation::FindEscapePosition(direction, position, out, m_clearanceRadius, start, maximum, 15.0f,
                                       heightTolerance, angle))
        return out;
    if (retry && Navigation::FindEscapePosition(direction, position, out, m_clearanceRadius - 2.0f, start, maximum,
                                                15.0f, heightTolerance, angle))
        return out;
    return wanted;
}

void GetBackOnPathAction::WalkThere()
{
    ClearSubActions();
    // The walk must ignore the ground: the entity is off it, and the walker would otherwise count
    // itself stuck and start an escape of its own.
    AddSubAction(this, new MoveToPointAction(true, m_escapePoint, false, true, true));
}

void GetBackOnPathAction::OnActivated()
{
    CoNavigation* nav = Nav();
    if (!nav)
        return;
    // The walker stops up to three quarters of the default tolerance short of its point, so the
    // clearance includes the full tolerance on top of the body's radius.
    m_clearanceRadius = nav->DefaultDistanceTolerance + nav->GetMovementRadius() + 2.0f;
    m_escapePoint = EscapeSearch(m_escapePoint, 0.0f, 8.0f, 0.5f, 180.0f, true);
    vec3 d = Horizontal(m_escapePoint - Position());
    if (vec3::Normalize(d) < 0.00001f)
        d = vec3(0.0f, 0.0f, 1.0f);
    const vec3 s(-d.z, 0.0f, d.x);
    m_escapeDirections.Resize(0);
    // The order of attempts: onward, one side, the other, back, then both sides again. For an
    // onward direction of +z the first side is -x.
    for (const vec3& v : {d, s, s * -1.0f, d * -1.0f, s, s * -1.0f})
        m_escapeDirections.Add(v);
    m_directionIndex = 0;
    WalkThere();
    m_lastPosition = Position();
    // Measured from the running clock, which is not reset here: activated at 4, the action gives
    // up at 10.
    m_giveUpTime = m_time + 6.0f;
    m_unseenTime = 0.0f;
    m_progressTimer = 0.0f;
}

void GetBackOnPathAction::OnDeactivated()
{
    ReleaseFocus();
    StopMoving();
}

void GetBackOnPathAction::NextDirection()
{
    ++m_directionIndex;
    // After all six directions have been used, the set is turned by 45 degrees and the search cone
    // narrows by 10, down to 10 at the least, so the next round probes new places.
    if (m_directionIndex >= s32(m_escapeDirections.Count()))
    {
        m_directionIndex = 0;
        for (vec3& v : m_escapeDirections)
            v = vec3::RotateY(v, 45.0f);
        m_spreadAngle = std::max(m_spreadAngle - 10.0f, 10.0f);
    }
    // The wanted point lies 5 units from where the entity stands now, not from where the escape
    // began.
    const vec3 wanted = Position() + m_escapeDirections[u32(m_directionIndex)] * 5.0f;
    m_escapePoint = EscapeSearch(wanted, 5.0f, 10.0f, 2.0f, m_spreadAngle, false);
    WalkThere();
}

s32 GetBackOnPathAction::Tick(float dt)
{
    m_time += dt;
    CoNavigation* nav = Nav();
    if (!nav)
        return kActionFailed;
    // Tested before the time limits, so an entity that is back on the ground at the last moment
    // still succeeds.
    if (Navigation::IsPositionNavigable(Position(), m_clearanceRadius))
        return kActionSucceeded;
    if (nav->AllowTeleportBackToPath)
    {
        // Counts unbroken time out of view; one sighting sets it back to zero. With teleporting
        // allowed, the give-up time below does not apply.
        m_unseenTime += dt;
        if (SeenByAPlayer(OwnerEntity(), Position()))
            m_unseenTime = 0.0f;
        if (m_unseenTime > 6.0f)
        {
            m_escapePoint = EscapeSearch(m_escapePoint, 0.0f, 10.0f, 0.5f, 180.0f, true);
            if (!SeenByAPlayer(OwnerEntity(), Position()))
            {
                if (CoTransform* transform = OwnerEntity() ? OwnerEntity()->GetTransform() : nullptr)
                    transform->SetWorldPosition(m_escapePoint);
                return kActionSucceeded;
            }
        }
    }
    else if (m_time >= m_giveUpTime)
    {
        if (Entity* entity = OwnerEntity())
            Message::Deliver(new StuckEntityMessage(), *entity);
        return kActionFailed;
    }
    m_progressTimer += dt;
    if (m_progressTimer > 1.0f)
    {
        m_progressTimer = 0.0f;
        // 0.5625 is 0.75 squared: less than 0.75 units of progress in about a second means this
        // direction leads nowhere.
        if (vec3::DistanceSquared(Position(), m_lastPosition) < 0.5625f)
            NextDirection();
        m_lastPosition = Position();
    }
    return kActionInProgress;
}

void GetBackOnPathAction::OnSubActionSucceeded(Action* subAction)
{
    (void)subAction;
    // Arriving at the escape point ends the action without waiting for the clearance test in Tick.
    Succeed();
}
} // namespace NavCore
