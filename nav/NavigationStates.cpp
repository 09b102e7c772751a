/*
 * Runs one navigation request at a time as a state: Start queues movement actions, Think judges
 * the distance that is left, and Conclude returns to idle and reports the result. The states keep
 * little of their own and read goal, distances and target entity from the owning component.
 * Formation following has no successful end: Tick grows or drops a sub-path beside the leader's
 * path and measures the lag, while Think picks the next action. Paths owned by a state are lent to
 * follow actions as raw pointers, so the action must finish or be cleared before its path is
 * deleted.
 */
#include "nav/NavigationStates.h"

#include "input/control/CoController.h"
#include "nav/MovementActions.h"
#include "nav/Navigation.h"
#include "nav/SpecificPath.h"
#include "nav/SubPath.h"
#include "physics/CoPhysics.h"
#include "physics/CollisionFilter.h"
#include "physics/PhysicsWorld.h"
#include "sim/CoLocomotion.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/OrientWithAction.h"
#include "sim/SimWorld.h"
#include "sim/SleepAction.h"
#include "sim/StateMachine.h"

#include <algorithm>

// The base has no creation function because GetTargetPosition is pure virtual; each concrete state
// below supplies one.
QUILL_RTTI_DEFINE(CoNavigation::BaseState, LW::State, MemoryTag::Object, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoNavigation::Idle, CoNavigation::BaseState, MemoryTag::Object, RTTICreate<CoNavigation::Idle>,
                  nullptr, nullptr)
QUILL_RTTI_DEFINE(CoNavigation::GetBackOnPath, CoNavigation::BaseState, MemoryTag::Object,
                  RTTICreate<CoNavigation::GetBackOnPath>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoNavigation::MoveToPointState, CoNavigation::BaseState, MemoryTag::Object,
                  RTTICreate<CoNavigation::MoveToPointState>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoNavigation::MoveToEntityState, CoNavigation::BaseState, MemoryTag::Object,
                  RTTICreate<CoNavigation::MoveToEntityState>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoNavigation::PathToPointState, CoNavigation::BaseState, MemoryTag::Object,
                  RTTICreate<CoNavigation::PathToPointState>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoNavigation::PathToEntityState, CoNavigation::BaseState, MemoryTag::Object,
                  RTTICreate<CoNavigation::PathToEntityState>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoNavigation::FollowSpecificPathState, CoNavigation::BaseState, MemoryTag::Object,
                  RTTICreate<CoNavigation::FollowSpecificPathState>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoNavigation::FollowInFormationState, CoNavigation::BaseState, MemoryTag::Object,
                  RTTICreate<CoNavigation::FollowInFormationState>, nullptr, nullptr)

namespace
{
bool HasTransform(Entity* entity)
{
    return entity && entity->GetTransform();
}

bool HasPlayerController(const Entity* entity)
{
    return DynamicCast<CoControllerPlayer>(CoController::Find(entity)) != nullptr;
}

// Squared ground distance from a world point to the formation area (min x, min z, max x, max z in
// the entity's own frame), measured in that frame.
float FormationAreaDistanceSquared(CoTransform& own, const float* area, const vec3& point)
{
    const vec3 local = quat::InverseRotate(own.GetWorldRotation(), point - own.GetWorldPosition());
    // Clamping finds the nearest point of the rectangle, so a point inside yields 0. With an area
    // of -2, -6, 2, 0 and a local point at x 5, z -3, dx is 3, dz is 0 and the result is 9.
    const float dx = local.x - std::clamp(local.x, area[0], area[2]);
    const float dz = local.z - std::clamp(local.z, area[1], area[3]);
    return dx * dx + dz * dz;
}

bool IsMovementAction(const Action* action)
{
    return action && RTTIType::IsKindOf(action->GetType(), NavCore::MovementAction::StaticType());
}
} // namespace

void CoNavigation::BaseState::Send(NavResult result)
{
    NavigationEndMessage::Send(Nav() ? Nav()->GetOwner() : nullptr, result);
}

// The switch comes before the message, so a receiver that answers with a new request does not have
// it replaced by idle. The message still goes through this state's own overrides, not the empty
// ones of Idle. Callers return straight afterwards, because the state has been left.
void CoNavigation::BaseState::Conclude(bool succeeded)
{
    CoNavigation* nav = Nav();
    if (StateMachine* machine = GetStateMachine())
    {
        LW::State* idle = nullptr;
        for (LW::State* state : machine->GetStates())
            if (state->GetType() == Idle::StaticType())
                idle = state;
        machine->ChangeState(idle);
    }
    (void)nav;
    if (succeeded)
        SendSucceeded();
    else
        SendFailed();
}

bool CoNavigation::BaseState::Within(float distance) const
{
    return distance >= Nav()->m_distanceToTarget;
}

// Idle

void CoNavigation::Idle::Tick(float dt)
{
    (void)dt;
    CoNavigation* nav = Nav();
    nav->m_idleTicked = 1;
    // Zeroes the input only when navigation controls the movement; otherwise it would overwrite
    // what another controller feeds to the locomotion.
    if (nav->m_controlsMovement)
        if (CoLocomotion* locomotion = CoLocomotion::Find(nav->GetOwner()))
            locomotion->SetMoveVector(vec3());
}

vec3 CoNavigation::Idle::GetTargetPosition()
{
    return Nav()->GetOwnPosition();
}

// GetBackOnPath

void CoNavigation::GetBackOnPath::Think(float dt)
{
    (void)dt;
    CoNavigation* nav = Nav();
    if (nav->IsOnNavigableGround())
    {
        GetStateMachine()->ChangeState(nav->FindNavState<Idle>());
        return;
    }
    // The sleep spaces out the attempts; the ground test above decides at the next Think whether
    // another one is needed.
    AddAction(new NavCore::GetBackOnPathAction(GetTargetPosition()));
    AddAction(new SleepAction(3.0f));
}

vec3 CoNavigation::GetBackOnPath::GetTargetPosition()
{
    return Nav()->m_lastValidPosition;
}

// MoveToPointState

void CoNavigation::MoveToPointState::Start(bool failIfPassed, bool ignoreGround)
{
    m_failIfPassed = failIfPassed ? 1 : 0;
    m_ignoreGround = ignoreGround ? 1 : 0;
    CoNavigation* nav = Nav();
    // A request that begins at its goal ends here with success and queues no action.
    if (Within(nav->m_distanceTolerance))
    {
        Conclude(true);
        return;
    }
    AddAction(new NavCore::MoveToPointAction(nav->m_stopAtGoal, nav->m_currentTarget, failIfPassed, ignoreGround,
                                             false));
}

// There is no second attempt: one check against the stop distance settles the request as success
// or failure. Start uses the tolerance instead, so the two limits can differ.
void CoNavigation::MoveToPointState::Think(float dt)
{
    (void)dt;
    Conclude(Within(Nav()->m_stopDistance));
}

vec3 CoNavigation::MoveToPointState::GetTargetPosition()
{
    return Nav()->m_goal;
}

// MoveToEntityState

void CoNavigation::MoveToEntityState::Start(bool ignoreGround)
{
    m_ignoreGround = ignoreGround ? 1 : 0;
    CoNavigation* nav = Nav();
    if (Within(nav->m_distanceTolerance))
    {
        Conclude(true);
        return;
    }
    AddAction(new NavCore::MoveToEntityAction(nav->m_stopAtGoal, nav->m_targetEntity.Get(), nav->m_goal,
                                              nav->m_offsetIsLocal, false, ignoreGround));
}

void CoNavigation::MoveToEntityState::Think(float dt)
{
    (void)dt;
    Conclude(Within(Nav()->m_stopDistance));
}

// For the entity states m_goal is an offset, not a world point, and it is resolved anew on each
// call so that the result follows the target.
vec3 CoNavigation::MoveToEntityState::GetTargetPosition()
{
    CoNavigation* nav = Nav();
    return ResolveTargetPoint(nav->m_targetEntity.Get(), nav->m_goal, nav->m_offsetIsLocal);
}

bool CoNavigation::MoveToEntityState::IsTargetValid()
{
    return HasTransform(Nav()->m_targetEntity.Get());
}

// PathToPointState

void CoNavigation::PathToPointState::Start()
{
    CoNavigation* nav = Nav();
    if (Within(nav->m_distanceTolerance))
    {
        Conclude(true);
        return;
    }
    AddAction(new NavCore::PathToPointAction(nav->m_stopAtGoal, nav->m_currentTarget));
}

void CoNavigation::PathToPointState::Think(float dt)
{
    (void)dt;
    Conclude(Within(Nav()->m_distanceTolerance));
}

vec3 CoNavigation::PathToPointState::GetTargetPosition()
{
    return Nav()->m_goal;
}

// PathToEntityState

void CoNavigation::PathToEntityState::Start()
{
    CoNavigation* nav = Nav();
    if (Within(nav->m_distanceTolerance))
    {
        Conclude(true);
        return;
    }
    AddAction(new NavCore::PathToEntityAction(nav->m_stopAtGoal, nav->m_targetEntity.Get(), nav->m_goal,
                                              nav->m_offsetIsLocal, false));
}

// The order of the checks matters: a lost target fails the request first, a running path action is
// left to work, and a target within the stop distance is left for Think to conclude. With a stop
// distance of 2, a target 6 away after the path has ended gets a new path.
void CoNavigation::PathToEntityState::Tick(float dt)
{
    (void)dt;
    CoNavigation* nav = Nav();
    if (!nav->m_targetEntity.Get())
    {
        Conclude(false);
        return;
    }
    Action* current = GetCurrentAction();
    if (current && current->GetType() == NavCore::PathToEntityAction::StaticType())
        return;
    if (Within(nav->m_stopDistance))
        return;
    // The first path ended and the target has moved on: a fresh path toward it.
    GetStateMachine()->GetRootAction().ClearSubActions();
    AddAction(new NavCore::PathToEntityAction(nav->m_stopAtGoal, nav->m_targetEntity.Get(), nav->m_goal,
                                              nav->m_offsetIsLocal, false));
}

void CoNavigation::PathToEntityState::Think(float dt)
{
    (void)dt;
    Conclude(Within(Nav()->m_distanceTolerance));
}

vec3 CoNavigation::PathToEntityState::GetTargetPosition()
{
    CoNavigation* nav = Nav();
    return ResolveTargetPoint(nav->m_targetEntity.Get(), nav->m_goal, nav->m_offsetIsLocal);
}

bool CoNavigation::PathToEntityState::IsTargetValid()
{
    return HasTransform(Nav()->m_targetEntity.Get());
}

// FollowSpecificPathState

CoNavigation::FollowSpecificPathState::~FollowSpecificPathState()
{
    delete m_path;
}

// Must run after OnEnter, which sets m_path to null and would lose a path created earlier. The
// state owns the new path and the action only borrows it.
void CoNavigation::FollowSpecificPathState::Start(const Array<vec3>& points)
{
    m_stopAtPathEnd = 1;
    m_pathOption = 1;
    delete m_path;
    CoNavigation* nav = Nav();
    m_path = new SpecificPath(nav, points);
    AddAction(new NavCore::FollowPathAction(nullptr, nav->m_stopAtGoal, m_path, false, m_stopAtPathEnd));
}

void CoNavigation::FollowSpecificPathState::OnEnter()
{
    m_path = nullptr;
}

void CoNavigation::FollowSpecificPathState::OnExit()
{
    // The follow action let go of the path when the machine cleared it.
    delete m_path;
    m_path = nullptr;
}

void CoNavigation::FollowSpecificPathState::Think(float dt)
{
    (void)dt;
    Conclude(Within(Nav()->m_distanceTolerance));
}

vec3 CoNavigation::FollowSpecificPathState::GetTargetPosition()
{
    return Nav()->m_goal;
}

// FollowInFormationState

CoNavigation::FollowInFormationState::~FollowInFormationState()
{
    delete m_subPath;
}

// The follow action holds the same raw pointer, so a running follow action has to be cleared
// before this is called.
void CoNavigation::FollowInFormationState::DropSubPath()
{
    delete m_subPath;
    m_subPath = nullptr;
}

// Other actions, such as a turn or a path to the place, do not use the sub-path and keep running.
void CoNavigation::FollowInFormationState::ClearFollowAction()
{
    if (GetCurrentAction() && GetCurrentAction()->GetType() == NavCore::FollowPathAction::StaticType())
        GetStateMachine()->GetRootAction().ClearSubActions();
}

void CoNavigation::FollowInFormationState::OnLeaderPathRemoved()
{
    if (!m_subPath || m_subPath->IsFinished())
        return;
    ClearFollowAction();
    DropSubPath();
}

void CoNavigation::FollowInFormationState::OnLeaderPathSet()
{
    GetStateMachine()->GetRootAction().ClearSubActions();
    DropSubPath();
}

void CoNavigation::FollowInFormationState::OnLeaderPathChanged(MovementPath* path)
{
    (void)path;
    UpdateFollowLag();
}

// OnExit drops the sub-path of an earlier run, so the pointer is just reset here. The entity
// registers as a direct follower only if the target controls its movement and has a formation
// area; OnExit tests the same conditions before removing it, and the two must stay alike.
void CoNavigation::FollowInFormationState::Start(bool orient)
{
    m_orient = orient ? 1 : 0;
    m_stopped = 0;
    m_subPath = nullptr;
    CoNavigation* nav = Nav();
    Entity* target = nav->m_following ? nav->m_targetEntity.Get() : nullptr;
    CoNavigation* targetNav = CoNavigation::Find(target);
    if (targetNav && targetNav->m_controlsMovement && targetNav->m_formationArea)
    {
        EntityRef self;
        EntityRef::FromObject(nav->GetOwner(), self);
        targetNav->m_directFollowers.Add(self);
    }
    nav->UpdateFormationLeader();
}

void CoNavigation::FollowInFormationState::OnExit()
{
    CoNavigation* nav = Nav();
    nav->SetFormationLeader(nullptr, vec3());
    Entity* target = nav->m_following ? nav->m_targetEntity.Get() : nullptr;
    CoNavigation* targetNav = CoNavigation::Find(target);
    if (targetNav && targetNav->m_controlsMovement && targetNav->m_formationArea)
        targetNav->RemoveDirectFollower(nav->GetOwner());
    ReleaseFocus();
    DropSubPath();
}

void CoNavigation::FollowInFormationState::ReleaseFocus()
{
    // A handle of -1 means that no focus is held. It is reset even without a locomotion component,
    // so repeated calls from Think and OnExit do nothing more.
    if (m_focusHandle == -1)
        return;
    if (CoLocomotion* locomotion = CoLocomotion::Find(Nav()->GetOwner()))
        locomotion->ReleaseFocus(m_focusHandle);
    m_focusHandle = -1;
}

// Uses the leader's own z axis, so the follower faces the way the leader faces, not toward the
// leader. Without a formation area or a leader transform the focus is left alone.
void CoNavigation::FollowInFormationState::FaceLeader()
{
    CoNavigation* nav = Nav();
    Entity* leader = nav->m_formationLeader.Get();
    if (!nav->m_formationArea || !leader || !leader->GetTransform())
        return;
    if (CoLocomotion* locomotion = CoLocomotion::Find(nav->GetOwner()))
        locomotion->SetFocusDirection(m_focusHandle,
                                      quat::Rotate(leader->GetTransform()->GetWorldRotation(), vec3(0, 0, 1)), 2);
}

bool CoNavigation::FollowInFormationState::IsTargetValid()
{
    CoNavigation* nav = Nav();
    return nav->m_following && HasTransform(nav->GetFollowedEntity());
}

vec3 CoNavigation::FollowInFormationState::GetTargetPosition()
{
    CoNavigation* nav = Nav();
    if (Entity* leader = nav->m_formationLeader.Get())
        return ResolveTargetPoint(leader, nav->m_formationOffset, nav->m_offsetIsLocal);
    return ResolveTargetPoint(nav->m_targetEntity.Get(), nav->m_goal, nav->m_offsetIsLocal);
}

// A follower that stands still counts as moving while the entity it follows moves. In a chain this
// passes down, because ShouldStop asks the followed entity's state the same question.
bool CoNavigation::FollowInFormationState::IsMoving()
{
    Entity* followed = Nav()->GetFollowedEntity();
    if (!followed)
        return false;
    if (IsMovementAction(GetCurrentAction()))
        return true;
    return CoNavigation::IsEntityMoving(followed);
}

void CoNavigation::FollowInFormationState::OnFormationLeaderChanged(Entity* leader)
{
    (void)leader;
    if (StateMachine* machine = GetStateMachine())
        machine->GetRootAction().ClearSubActions();
    DropSubPath();
}

// Applies two limits so that the follower does not flicker between walking and standing. With a
// FollowDistance of 10, a walking follower stops at 9.5 or nearer, and a standing one stays until
// the distance passes 10. While it is walking, a followed entity in motion rules out stopping at
// any distance.
bool CoNavigation::FollowInFormationState::ShouldStop()
{
    CoNavigation* nav = Nav();
    Entity* followed = nav->GetFollowedEntity();
    if (!m_stopped && followed)
    {
        CoNavigation* followedNav = CoNavigation::Find(followed);
        if (followedNav && followedNav->m_controlsMovement)
        {
            BaseState* state = followedNav->GetCurrentNavState();
            if (state && state->IsMoving())
                return false;
        }
        else if (const CoPhysics* physics = CoPhysics::FindOnEntity(followed))
        {
            if (physics->IsMovingHorizontally())
                return false;
        }
    }
    const float follow = nav->FollowDistance;
    // Beside a player the area, not the place, is what the player must stay near.
    CoTransform* own = nav->GetOwner()->GetTransform();
    // Both sides are squared: with a FollowDistance of 4, a player 3 units outside the area gives
    // 9 against 16, so the follower may stop.
    if (nav->m_formationArea && followed && own && followed->GetTransform() && HasPlayerController(followed))
        return FormationAreaDistanceSquared(*own, nav->m_formationArea,
                                            followed->GetTransform()->GetWorldPosition()) <= follow * follow;
    if (m_stopped)
        return nav->m_distanceToTarget <= follow;
    return nav->m_distanceToTarget <= 0.95f * follow;
}

void CoNavigation::FollowInFormationState::StepAside(Entity* followed, float distance)
{
    CoNavigation* nav = Nav();
    CoTransform* own = nav->GetOwner()->GetTransform();
    const float* area = nav->m_formationArea;
    if (!own || !area || !HasTransform(followed))
        return;
    const vec3 p = followed->GetTransform()->GetWorldPosition();
    const float reach = distance + 5.0f;
    if (FormationAreaDistanceSquared(*own, area, p) > reach * reach)
        return;

    const quat rotation = own->GetWorldRotation();
    const vec3 origin = own->GetWorldPosition();
    const vec3 c = origin + quat::Rotate(rotation, vec3((area[0] + area[2]) * 0.5f, 0.0f, (area[1] + area[3]) * 0.5f));
    const vec3 a = origin + quat::Rotate(rotation, vec3(area[0], 0.0f, 0.0f));
    const vec3 b = origin + quat::Rotate(rotation, vec3(area[2], 0.0f, 0.0f));
    vec3 v = c - p;
    // Points a and b are the x limits of the area at the entity's own z. Both products are
    // negative for a player in front: with area -2, -6, 2, 0, the entity at the origin and no
    // rotation, a player at z 4 gives -21 twice and nothing happens, while one at x 5, z -3 gives
    // 10 and -10 and goes on.
    if (Dot(a - c, v) < 0.0f && Dot(b - c, v) < 0.0f)
        return;
    if (vec3::Normalize(v) < 0.5f)
        return;

    // The place lies on the way from the player to the centre: a player at x 5, z -3 with v of -1,
    // 0, 0 and a distance of 4 gives x 1, z -3.
    const vec3 candidate(p.x + v.x * distance, std::max(c.y, p.y), p.z + v.z * distance);
    vec3 place;
    if (!Navigation::FindNearbyNavigablePosition(candidate, p, place, 5.0f, 2.0f))
        return;
    SimWorld* world = nav->GetOwner()->GetWorld();
    PhysicsWorld* physics = world ? dynamic_cast<PhysicsWorld*>(world->GetPhysicsWorld()) : nullptr;
    float ground = 0.0f;
    // Without ground under the place the follower stays rather than land at height 0.
    if (!physics || !physics->GetGroundHeight(place + vec3(0.0f, 5.0f, 0.0f), ground, false, kQUERY_Static))
        return;
    own->SetWorldTransform(vec3(place.x, ground, place.z),
                           quat::FromDirection(vec3(-v.x, 0.0f, -v.z), vec3(0.0f, 1.0f, 0.0f)));
}

// A positive lag means behind the place and a negative one ahead. Three sources are tried in
// order: distances along the leader's path, the movement of the followed entity, then the plain
// distance to the place.
void CoNavigation::FollowInFormationState::UpdateFollowLag()
{
    CoNavigation* nav = Nav();
    CoNavigation* leaderNav = CoNavigation::Find(nav->m_formationLeader.Get());
    if (m_subPath && nav->m_referencePath == m_subPath && leaderNav && leaderNav->m_controlsMovement &&
        leaderNav->m_referencePath)
    {
        const PathNode* current = m_subPath->GetCurrent();
        // The node's referenceDistance puts the follower on the leader path's scale, since the
        // sub-path has a length of its own. A leader at 40, a node at 30 and an offset of 4 give a
        // lag of 6.
        const float own = current ? current->referenceDistance + m_subPath->GetCurrentOffset() : 0.0f;
        nav->m_followLag = leaderNav->m_referencePath->GetDistance() - own;
        return;
    }
    Entity* followed = nav->GetFollowedEntity();
    const CoPhysics* physics = CoPhysics::FindOnEntity(followed);
    if (physics && CoNavigation::IsEntityMoving(followed))
    {
        vec3 d = physics->GetVelocity();
        vec3::Normalize(d);
        const vec3 r = nav->GetOwnPosition() - nav->m_currentTarget;
        // c is how far the follower is ahead of its place along the direction of travel. With the
        // place at the origin, travel along +z and a follower at x 3, z 8, c is 8 and the sideways
        // distance 3, so the lag becomes -8. The limit on d.y excludes nearly vertical rises,
        // where s shrinks to almost nothing.
        const float c = Dot(d, r);
        if (c > 0.0f && c < 60.0f && d.y < 0.999f)
        {
            const vec3 s(-d.z, 0.0f, d.x); // d x up
            if (std::fabs(Dot(s, r)) < 10.0f)
            {
                nav->m_followLag = -c;
                return;
            }
        }
    }
    // Goes negative inside the stop distance: 12 from the place with a stop distance of 2 gives
    // 10, and 1 from it gives -1.
    nav->m_followLag = nav->m_distanceToTarget - nav->m_stopDistance;
}

void CoNavigation::FollowInFormationState::Tick(float dt)
{
    (void)dt;
    CoNavigation* nav = Nav();
    StateMachine* machine = GetStateMachine();
    CoNavigation* leaderNav = CoNavigation::Find(nav->m_formationLeader.Get());
    if (!m_subPath && !nav->IgnorePath && leaderNav && leaderNav->m_controlsMovement && leaderNav->m_referencePath)
        m_subPath = new SubPath(nav, nav->m_formationOffset);
    Action* current = GetCurrentAction();
    // A standing turn is broken off as soon as there is a path to follow or the distance has grown
    // too great, which lets Think choose a movement.
    if (current && !IsMovementAction(current) && (m_subPath || !ShouldStop()))
        machine->GetRootAction().ClearSubActions();
    if (m_subPath && leaderNav && leaderNav->m_controlsMovement)
    {
        if (MovementPath* leaderPath = leaderNav->m_referencePath)
        {
            // Keeps the sub-path built to 100 units beyond the leader's present distance, so a
            // leader at 40 asks for 140. After a failure the method must return, since concluding
            // has left this state.
            if (!m_subPath->Build(*leaderPath, leaderPath->GetDistance() + 100.0f, 4.0f))
            {
                Conclude(false); // the formation path cannot be extended
                return;
            }
        }
        else if (BaseState* leaderState = leaderNav->GetCurrentNavState(); leaderState && leaderState->IsMoving())
        {
            ClearFollowAction();
            DropSubPath();
        }
        else if (m_subPath->GetEndDistance() < 0.0f)
        {
            // The leader stopped without a path: stop at the projection of the place, never beyond.
            PathNode* node = nullptr;
            float offset = 0.0f;
            if (m_subPath->Project(nav->m_currentTarget, nullptr, 8.0f, 0.0f, node, offset))
            {
                // e is where the place falls along the sub-path. With node distance 20 and offset
                // 3 it is 23: a follower at 24.5 is more than 1 past it and drops the path, while
                // one at 22 keeps it and may get 23 as its end.
                const float e = node->distance + offset;
                if (m_subPath->GetDistance() > e + 1.0f)
                {
                    ClearFollowAction();
                    DropSubPath();
                }
                else if (m_subPath->IsFinished())
                    m_subPath->SetEndDistance(e);
            }
        }
    }
    Action& root = machine->GetRootAction();
    if (root.GetFirstSubAction())
    {
        Action* live = root.FirstLiveSubAction();
        if (!live)
        {
            UpdateFollowLag();
            return;
        }
        if (live->GetType() == NavCore::PathToEntityAction::StaticType())
        {
            // Only a path toward the place is cut short by ShouldStop; a follow action along the
            // sub-path runs on.
            if (ShouldStop())
            {
                root.ClearSubActions();
                UpdateFollowLag();
                return;
            }
            FaceLeader();
        }
    }
    UpdateFollowLag();
}

void CoNavigation::FollowInFormationState::Think(float dt)
{
    (void)dt;
    CoNavigation* nav = Nav();
    if (CoLocomotion* locomotion = CoLocomotion::Find(nav->GetOwner()))
        locomotion->SetMoveVector(vec3());
    ReleaseFocus();
    CoNavigation* leaderNav = CoNavigation::Find(nav->m_formationLeader.Get());
    // A sub-path is followed only behind a leader that is moving; otherwise the code below treats
    // the follower as having none.
    if (m_subPath && (!leaderNav || !leaderNav->GetCurrentNavState() || !leaderNav->GetCurrentNavState()->IsMoving()))
        DropSubPath();
    Entity* followed = nav->GetFollowedEntity();
    if (m_subPath)
    {
        m_stopped = 0;
        vec3 point;
        if (m_subPath->ClosestPoint(nav->GetOwnPosition(), point))
        {
            s32 cost = 0;
            vec3 reached;
            // The follow action is used only if the follower can walk straight to the sub-path, or
            // if path finding is disabled. Otherwise it first paths to the closest point, and a
            // later Think tries again.
            if (Navigation::IsPathFindingDisabled() ||
                Navigation::WalkStraight(point, nav->GetOwnPosition(), nav->GetOwner(), cost, reached))
                AddAction(new NavCore::FollowPathAction(followed, true, m_subPath, true, false));
            else
            {
                AddAction(new NavCore::PathToPointAction(true, point));
                return;
            }
        }
        nav->m_followLag = 0.0f;
        return;
    }
    if (ShouldStop())
    {
        m_stopped = 1;
        if (m_orient && followed)
            AddAction(new OrientWithAction(15.0f, followed)); // turn as the followed entity turns
        return;
    }
    // Only a follower that was standing makes room, so m_stopped is cleared after this test. The
    // distance stays 2 inside FollowDistance: 10 gives 8, and 1 gives 0 instead of a negative
    // value.
    if (m_stopped && nav->m_formationArea && HasPlayerController(followed))
        StepAside(followed, std::max(nav->FollowDistance - 2.0f, 0.0f));
    FaceLeader();
    m_stopped = 0;
    AddAction(new NavCore::PathToEntityAction(true, followed, nav->m_formationOffset, nav->m_offsetIsLocal, true));
}
