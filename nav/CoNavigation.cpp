/*
 * Turns movement requests into states of the entity's state machine and keeps the data those
 * states steer by: goal, tolerances, current target and reference path. A request first cancels
 * and idles whatever runs, stores its target, switches state through BeginState and calls the
 * state's Start only when that switch held. Tick handles path failures noted earlier, refreshes
 * the target and stops the request when the target is lost; RunNavigationPass applies the movement
 * of components flagged as pending. SetPath tells formation members when the path they depend on
 * goes or comes. With IgnorePath set, path requests to a point or an entity become direct moves.
 */
#include "nav/CoNavigation.h"

#include "core/Log.h"
#include "nav/HLGCostModifier.h"
#include "nav/MovementActions.h"
#include "nav/MovementPath.h"
#include "nav/Navigation.h"
#include "nav/NavigationGraph.h"
#include "nav/NavigationStates.h"
#include "nav/Patch.h"
#include "physics/CoPhysics.h"
#include "physics/CoPhysicsVehicleBase.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoLocomotion.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/StateMachine.h"

#include <algorithm>
#include <cmath>

QUILL_RTTI_DEFINE(CoNavigation, Component, MemoryTag::Object, RTTICreate<CoNavigation>, &CoNavigation::DeclareAttributes,
                  nullptr)

namespace
{
// The attribute finds its member by position inside the component. It is allocated here and handed
// to the list; a null `help` leaves it without a description.
void AddFloat(AttributeArray& list, const char* name, size_t position, const char* help)
{
    Attribute* attribute = new ReferenceAttribute<float>(name, false, position);
    if (help)
        attribute->SetDescription(help);
    list.Add(attribute);
}

void AddBool(AttributeArray& list, const char* name, size_t position, const char* help)
{
    Attribute* attribute = new ReferenceAttribute<bool>(name, false, position);
    if (help)
        attribute->SetDescription(help);
    list.Add(attribute);
}

// Height is ignored, so a target straight above counts as distance 0.
float HorizontalDistance(const vec3& a, const vec3& b)
{
    return std::sqrt(vec3::DistanceSquaredXZ(a, b));
}
} // namespace

CoNavigation::CoNavigation() = default;

CoNavigation::~CoNavigation()
{
    // The states and actions own paths that call back into this component when they go; they go
    // here, while it is whole, rather than with the machine in the base destructor.
    if (StateMachine* machine = GetOwnStateMachine())
    {
        machine->GetRootAction().ClearSubActions();
        machine->ClearStates();
        machine->GetRootAction().ClearSubActions();
    }
    m_referencePath = nullptr;
}

void CoNavigation::DeclareAttributes(AttributeArray& list)
{
    AddFloat(list, "DefaultDistanceTolerance", QUILL_MEMBER_POSITION(CoNavigation, DefaultDistanceTolerance),
             "Default distance tolerance to use if none is specified.");
    AddFloat(list, "FollowDistance", QUILL_MEMBER_POSITION(CoNavigation, FollowDistance),
             "Special distance tolerance to use while following.  Should be large for vehicles.");
    AddFloat(list, "FollowerCohesionTime", QUILL_MEMBER_POSITION(CoNavigation, FollowerCohesionTime),
             "We slow down for a follower who could not reach us at max speed in this amount of time.");
    AddFloat(list, "DesiredInvalidDistance", QUILL_MEMBER_POSITION(CoNavigation, DesiredInvalidDistance),
             "Distance to attempt to keep from invalid nodes.");
    AddFloat(list, "MovementWidthOverride", QUILL_MEMBER_POSITION(CoNavigation, MovementWidthOverride),
             "If set, use this for the movement widht instead of the collision radius.");
    AddFloat(list, "StopTime", QUILL_MEMBER_POSITION(CoNavigation, StopTime),
             "Distance (in seconds * speed) to begin slowing down to stop.");
    AddFloat(list, "LeaderSpeedCap", QUILL_MEMBER_POSITION(CoNavigation, LeaderSpeedCap),
             "Hack to allow BattleGroups to cap their leader speed when they don't have any followers.");
    AddBool(list, "AllowTeleportBackToPath", QUILL_MEMBER_POSITION(CoNavigation, AllowTeleportBackToPath),
            "Can this unit teleport back to a valid path node if it gets stuck off the path.");
    AddBool(list, "IgnorePathObstructions", QUILL_MEMBER_POSITION(CoNavigation, IgnorePathObstructions), nullptr);
    AddBool(list, "IgnorePath", QUILL_MEMBER_POSITION(CoNavigation, IgnorePath), nullptr);
}

CoNavigation* CoNavigation::Find(const Entity* entity)
{
    return entity ? entity->GetComponent<CoNavigation>() : nullptr;
}

// Matches the exact type, so a state derived from S is not taken for S. Null without a machine or
// such a state; BeginState treats that null as a refusal.
template <class S>
S* CoNavigation::FindNavState() const
{
    StateMachine* machine = GetStateMachine();
    for (LW::State* state : machine ? machine->GetStates() : Array<LW::State*>::EmptyStatic())
        if (state->GetType() == S::StaticType())
            return static_cast<S*>(state);
    return nullptr;
}

// Unlike FindNavState, accepts anything derived from BaseState. Null when there is no machine, no
// current state or a state of another kind, so callers test the result before using it.
CoNavigation::BaseState* CoNavigation::GetCurrentNavState() const
{
    StateMachine* machine = GetStateMachine();
    LW::State* state = machine ? machine->GetCurrentState() : nullptr;
    return state && RTTIType::IsKindOf(state->GetType(), BaseState::StaticType()) ? static_cast<BaseState*>(state) : nullptr;
}

vec3 CoNavigation::GetOwnPosition() const
{
    CoTransform* transform = GetTransform(this);
    return transform ? transform->GetWorldPosition() : vec3();
}

vec3 CoNavigation::GetForward() const
{
    CoTransform* transform = GetTransform(this);
    vec3 forward(0.0f, 0.0f, 1.0f);
    if (transform)
        forward = quat::Rotate(transform->GetWorldRotation(), vec3(0.0f, 0.0f, 1.0f));
    // Dropping the height before normalizing gives a pitched body a full-length direction along
    // the ground instead of a shortened one.
    forward.y = 0.0f;
    vec3::Normalize(forward);
    return forward;
}

void CoNavigation::CheckWidthSettings()
{
    auto check = [this](float& value, float fallback, const char* name) {
        // -1 must pass unchanged because it means unset to the code that reads these settings. So
        // 0, 2.5 and -1 are kept, while -2, infinity and NaN are replaced and logged.
        if (std::isfinite(value) && (value >= 0.0f || value == -1.0f))
            return;
        Log::Get().Printf(kLogAlways, kLogWarning, "Prototype \"%s\": %s %g is not a width; taking %g",
                          GetOwner() ? GetOwner()->GetPrototypeName().Text() : "", name, double(value),
                          double(fallback));
        value = fallback;
    };
    check(MovementWidthOverride, NavigationGraph::kDefaultRadius, "MovementWidthOverride");
    check(DesiredInvalidDistance, NavigationGraph::kDefaultFalloff, "DesiredInvalidDistance");
}

void CoNavigation::OnAttached()
{
    CheckWidthSettings();
    StateMachine* machine = GetOrCreateStateMachine();
    // The argument is a typed null pointer that only carries the state's type and is never
    // dereferenced. The lookup keeps a state the machine already has from being added twice.
    auto add = [&](auto* probe) {
        using S = std::remove_pointer_t<decltype(probe)>;
        if (!FindNavState<S>())
            machine->AddState(new S());
    };
    add(static_cast<Idle*>(nullptr));
    add(static_cast<MoveToPointState*>(nullptr));
    add(static_cast<MoveToEntityState*>(nullptr));
    add(static_cast<PathToPointState*>(nullptr));
    add(static_cast<PathToEntityState*>(nullptr));
    add(static_cast<FollowInFormationState*>(nullptr));
    add(static_cast<GetBackOnPath*>(nullptr));
    add(static_cast<FollowSpecificPathState*>(nullptr));
    // The unset marker has to be replaced before the first request, since SetTolerances uses this
    // value as the lower bound of a request's tolerance.
    if (DefaultDistanceTolerance == -1.0f)
        DefaultDistanceTolerance = 0.4f;
    if (FollowDistance == -1.0f)
        FollowDistance = 1.0f;
    machine->ChangeState(FindNavState<Idle>());
}

void CoNavigation::OnDetached()
{
    // The cancellation goes out while the request's state is still current; after GoIdle this
    // lookup would no longer find it.
    if (BaseState* state = GetCurrentNavState())
        state->SendCancelled();
    GoIdle();
    for (EntityRef& follower : m_directFollowers)
        if (CoNavigation* navigation = Find(follower.Get()))
            navigation->SetFormationLeader(nullptr, vec3());
    // Also tells the formation members that the path is gone, so it comes while this component can
    // still reach them.
    SetPath(nullptr);
}

void CoNavigation::OnComponentAdded(Component* other)
{
    if (!other || !RTTIType::IsKindOf(other->GetType(), CoPhysics::StaticType()))
        return;
    // Vehicles never turn with their leader: FollowEntity combines this flag with the caller's
    // `orient`.
    if (RTTIType::IsKindOf(other->GetType(), CoPhysicsVehicleBase::StaticType()))
        m_mayOrientWithLeader = 0;
    // Derived only while unset, so a configured distance wins. A movement radius of 1.5 gives 7.5.
    if (DesiredInvalidDistance == -1.0f)
        DesiredInvalidDistance = GetMovementRadius() + 6.0f;
    m_lastValidPosition = GetOwnPosition();
}

void CoNavigation::GoIdle()
{
    if (StateMachine* machine = GetStateMachine())
        machine->ChangeState(FindNavState<Idle>());
}

void CoNavigation::Tick(float dt)
{
    (void)dt;
    // RunNavigationPass tests this flag but does not clear it, so pending movement has to be
    // flagged anew after each tick begins.
    m_asyncPending = 0;
    if (m_pathFailed)
    {
        // A search of the followed path failed during the results' delivery.
        m_pathFailed = 0;
        if (BaseState* state = GetCurrentNavState())
            state->SendCancelled();
        GoIdle();
    }
    // Comes after the failure handling, so a request that was just cancelled is no longer the one
    // being refreshed. A lost target ends the tick here and leaves the validity countdown
    // untouched.
    if (!UpdateTarget())
    {
        Stop();
        return;
    }
    // The countdown starts at 0, so the first tick to get here checks the ground; after that it is
    // every 30th. The reset happens whether or not the position was navigable.
    if (--m_validityCountdown <= 0)
    {
        const vec3 position = GetOwnPosition();
        if (Navigation::IsPositionNavigable(position, GetMovementRadius()))
        {
            m_lastValidPosition = position;
            // Lifts IgnorePath only when it was meant to last until valid ground is reached;
            // without that flag, IgnorePath stays on.
            if (IgnorePath && m_ignorePathUntilValid)
            {
                IgnorePath = false;
                m_ignorePathUntilValid = 0;
            }
        }
        m_validityCountdown = 30;
    }
}

// Ends the running request before setting the new limits, so requests call it ahead of storing
// their target: the old state is cancelled with its own goal still in place.
void CoNavigation::SetTolerances(float tolerance, float stop, bool stopAtGoal)
{
    if (BaseState* state = GetCurrentNavState())
        state->SendCancelled();
    GoIdle();
    // The default is a lower bound as well as a fallback. With a default of 0.4, requests of -1
    // and 0.1 both give 0.4, and 2 stays 2.
    m_distanceTolerance =
        (tolerance == -1.0f || tolerance < DefaultDistanceTolerance) ? DefaultDistanceTolerance : tolerance;
    // The stop distance is meant to lie inside the tolerance. With a default of 0.4 and a
    // tolerance of 2, a stop of -1 gives 0.3 (taken from the default, not from the tolerance), 1
    // stays 1, and 3 is replaced by 1.5.
    if (stop == -1.0f)
        m_stopDistance = 0.75f * DefaultDistanceTolerance;
    else if (stop < m_distanceTolerance)
        m_stopDistance = stop;
    else
        m_stopDistance = 0.75f * (m_distanceTolerance < 0.0f ? DefaultDistanceTolerance : m_distanceTolerance);
    m_stopAtGoal = stopAtGoal ? 1 : 0;
    m_followLag = 0.0f;
}

// Releasing the entity and clearing the follow flag keeps a former follow request from showing
// through GetFollowedEntity.
void CoNavigation::StorePointTarget(const vec3& point)
{
    m_goal = point;
    m_targetEntity.Release();
    m_following = 0;
}

// Here m_goal holds an offset from the entity, not a world position; m_offsetIsLocal records
// whether that offset turns with the entity. Code reading m_goal must know which kind of request
// stored it.
void CoNavigation::StoreEntityTarget(Entity* entity, const vec3& offset, bool offsetIsLocal, bool following)
{
    EntityRef::FromObject(entity, m_targetEntity);
    m_goal = offset;
    m_offsetIsLocal = offsetIsLocal ? 1 : 0;
    m_following = following ? 1 : 0;
}

// Callers store the target first, because the new state reads it as soon as UpdateTarget runs
// here. They call Start only on true.
bool CoNavigation::BeginState(BaseState* state)
{
    StateMachine* machine = GetStateMachine();
    if (!machine || !state)
        return false;
    machine->ChangeState(state);
    machine->GetRootAction().ClearSubActions();
    // ChangeState may not end up in the requested state, so the result is checked before anything
    // is set up for it.
    if (machine->GetCurrentState() != state)
        return false;
    // A vehicle's navigation-start notification does nothing in this program.
    if (CoLocomotion* locomotion = CoLocomotion::Find(GetOwner()))
        locomotion->SetFocus(m_focusHandle, GetOwner(), CoLocomotion::kFocusChannelBody, 1, vec3());
    // Gives the state's Start a current target and distance instead of those of the previous
    // request. A target that is already lost is not reported here; the next Tick finds it.
    UpdateTarget();
    return true;
}

void CoNavigation::MoveToPoint(const vec3& point, float tolerance, float stop, bool stopAtGoal, bool failIfPassed,
                               bool ignoreGround)
{
    SetTolerances(tolerance, stop, stopAtGoal);
    StorePointTarget(point);
    MoveToPointState* state = FindNavState<MoveToPointState>();
    if (BeginState(state))
        state->Start(failIfPassed, ignoreGround || IgnorePath);
}

void CoNavigation::MoveToEntity(Entity* entity, const vec3& offset, bool offsetIsLocal, float tolerance, float stop,
                                bool stopAtGoal, bool ignoreGround)
{
    SetTolerances(tolerance, stop, stopAtGoal);
    StoreEntityTarget(entity, offset, offsetIsLocal, false);
    MoveToEntityState* state = FindNavState<MoveToEntityState>();
    if (BeginState(state))
        state->Start(ignoreGround || IgnorePath);
}

void CoNavigation::PathToPoint(const vec3& point, float tolerance, float stop)
{
    // Tested before SetTolerances because MoveToPoint does its own cancelling and storing. The
    // final true makes the direct move ignore the ground too.
    if (IgnorePath)
    {
        MoveToPoint(point, tolerance, stop, true, false, true);
        return;
    }
    SetTolerances(tolerance, stop, true);
    StorePointTarget(point);
    PathToPointState* state = FindNavState<PathToPointState>();
    if (BeginState(state))
        state->Start();
}

void CoNavigation::PathToEntity(Entity* entity, const vec3& offset, bool offsetIsLocal, float tolerance, float stop,
                                bool stopAtGoal)
{
    if (IgnorePath)
    {
        MoveToEntity(entity, offset, offsetIsLocal, tolerance, tolerance, stopAtGoal, true);
        return;
    }
    SetTolerances(tolerance, stop, stopAtGoal);
    StoreEntityTarget(entity, offset, offsetIsLocal, false);
    PathToEntityState* state = FindNavState<PathToEntityState>();
    if (BeginState(state))
        state->Start();
}

void CoNavigation::FollowSpecificPath(const Array<vec3>& points, float tolerance, float stop)
{
    SetTolerances(tolerance, stop, false);
    // The last point serves as the goal. An empty list takes the entity's own position, which
    // avoids indexing before the first element.
    StorePointTarget(points.Count() != 0 ? points[points.Count() - 1] : GetOwnPosition());
    FollowSpecificPathState* state = FindNavState<FollowSpecificPathState>();
    if (BeginState(state))
        state->Start(points);
}

void CoNavigation::FollowEntity(Entity* entity, const vec3& offset, bool offsetIsLocal, float tolerance, float stop,
                                bool orient)
{
    SetTolerances(tolerance, stop, true);
    StoreEntityTarget(entity, offset, offsetIsLocal, true);
    FollowInFormationState* state = FindNavState<FollowInFormationState>();
    if (BeginState(state))
        state->Start(orient && m_mayOrientWithLeader);
}

// With a transform, SetTolerances does the cancelling and idling, and the goal becomes the present
// position so that no old target remains. Without one there is no position to hold, so the request
// is only cancelled. Tick also calls this when a target is lost.
void CoNavigation::Stop()
{
    if (GetTransform(this))
    {
        SetTolerances(DefaultDistanceTolerance, -1.0f, true);
        m_goal = GetOwnPosition();
        m_targetEntity.Release();
        m_following = 0;
        return;
    }
    if (BaseState* state = GetCurrentNavState())
        state->SendCancelled();
    GoIdle();
}

float CoNavigation::GetMovementRadius() const
{
    // Any value other than -1 counts as set, so an override of 0 gives a radius of 0 even when the
    // entity has physics.
    if (MovementWidthOverride != -1.0f)
        return MovementWidthOverride;
    const CoPhysics* physics = CoPhysics::FindOnEntity(GetOwner());
    return physics ? physics->GetHorizontalRadiusValue() : 0.0f;
}

float CoNavigation::GetObstacleFalloff() const
{
    return DesiredInvalidDistance == -1.0f ? NavigationGraph::kDefaultFalloff : DesiredInvalidDistance;
}

void CoNavigation::OnPathFailed(MovementPath& path)
{
    (void)path;
    // A flag is enough: several failures before the next tick lead to a single cancellation.
    m_pathFailed = 1;
}

void CoNavigation::OnPathDestroyed(MovementPath& path)
{
    // A path that has already been replaced is ignored, so its late destruction cannot clear the
    // newer reference path.
    if (m_referencePath == &path)
        SetPath(nullptr);
}

bool CoNavigation::IsOnNavigableGround() const
{
    return IgnorePath || Navigation::IsPositionNavigable(GetOwnPosition(), GetMovementRadius());
}

HLGCostModifier* CoNavigation::CreateRouteCostModifier() const
{
    return new HLGCostModifier(GetMovementRadius(), DesiredInvalidDistance, IgnorePathObstructions);
}

// Returns 0 both when path finding is disabled and when no node lies under the entity, so callers
// cannot tell these cases from a real clearance of 0.
float CoNavigation::GetGroundClearance() const
{
    if (Navigation::IsPathFindingDisabled())
        return 0.0f;
    Patch* patch = nullptr;
    u32 node = 0;
    const vec3 position = GetOwnPosition();
    if (!Navigation::FindNodeAt(patch, node, position))
        return 0.0f;
    return float(u32(patch->GetGraph()->Clearance(node, position)));
}

// Without an entity or transform, the offset itself is returned and so acts as a world point. A
// local offset turns with the entity: (0, 0, -2) is two units behind it whichever way it faces,
// while a non-local one stays on the world axes.
vec3 CoNavigation::ResolveTargetPoint(Entity* entity, const vec3& offset, bool local)
{
    CoTransform* transform = entity ? entity->GetTransform() : nullptr;
    if (!transform)
        return offset;
    return transform->GetWorldPosition() + (local ? quat::Rotate(transform->GetWorldRotation(), offset) : offset);
}

bool CoNavigation::UpdateTarget()
{
    BaseState* state = GetCurrentNavState();
    if (!state)
        return true;
    // Asked before the position is read, since a lost target has none to give. The stored target
    // and distance then keep their last values.
    if (!state->IsTargetValid())
        return false;
    m_currentTarget = state->GetTargetPosition();
    const vec3 position = GetOwnPosition();
    m_distanceToTarget = HorizontalDistance(m_currentTarget, position);
    // Keeps the path's idea of where the entity is in step with the distance just computed.
    if (m_referencePath)
        m_referencePath->UpdatePosition(position);
    return true;
}

void CoNavigation::SetPath(MovementPath* path)
{
    // Members hear of the removal while the old path is still the reference. This happens even
    // when one path directly replaces another, so they see a removal followed by a set.
    if (m_referencePath)
        for (EntityRef& member : m_formationMembers)
            if (CoNavigation* navigation = Find(member.Get()))
                if (BaseState* state = navigation->GetCurrentNavState())
                    state->OnLeaderPathRemoved();
    m_referencePath = path;
    if (path)
    {
        // The path learns the entity's position before the members are told, so that they do not
        // start from a path that has not been placed yet.
        path->UpdatePosition(GetOwnPosition());
        for (EntityRef& member : m_formationMembers)
            if (CoNavigation* navigation = Find(member.Get()))
                if (BaseState* state = navigation->GetCurrentNavState())
                    state->OnLeaderPathSet();
    }
    // The callbacks above may themselves have changed the path through a nested call; this test
    // then keeps the outer call from announcing one that is no longer current.
    if (m_referencePath == path)
        if (BaseState* state = GetCurrentNavState())
            state->OnLeaderPathChanged(path);
}

bool CoNavigation::CheckAhead(const vec3& direction, float speed, vec3& outBlockedAt) const
{
    // An entity at rest has nothing ahead to check; without this, the lower clamp would still
    // probe 2 units out.
    if (speed < 0.001f)
        return true;
    // Speed 3 looks 2 units ahead, 10 looks 5, and 40 looks 15 instead of 20.
    const float d = std::clamp(speed * 0.5f, 2.0f, 15.0f);
    return CanWalkTo(GetOwnPosition() + direction * d, outBlockedAt);
}

// `outBlockedAt` is written here only when the entity itself stands on bad ground; the early true
// returns leave it alone, so read it only after a false result.
bool CoNavigation::CanWalkTo(const vec3& point, vec3& outBlockedAt) const
{
    if (IgnorePath)
        return true;
    const vec3 position = GetOwnPosition();
    if (!IsOnNavigableGround())
    {
        outBlockedAt = position;
        return false;
    }
    if (Navigation::IsPathFindingDisabled())
        return true;
    s32 cost = 0;
    return Navigation::WalkStraight(point, position, GetOwner(), cost, outBlockedAt);
}

// While navigation controls the movement, its state decides alone, and having no state means not
// moving. Physics is asked only for entities without navigation or whose movement is controlled
// elsewhere.
bool CoNavigation::IsEntityMoving(Entity* entity)
{
    CoNavigation* navigation = Find(entity);
    if (navigation && navigation->m_controlsMovement)
    {
        BaseState* state = navigation->GetCurrentNavState();
        return state && state->IsMoving();
    }
    if (const CoPhysics* physics = CoPhysics::FindOnEntity(entity))
        return physics->IsMovingHorizontally();
    return false;
}

// The formation leader takes precedence over the entity named in the request. Null when not
// following, even if a leader is still stored.
Entity* CoNavigation::GetFollowedEntity()
{
    if (!m_following)
        return nullptr;
    if (Entity* leader = m_formationLeader.Get())
        return leader;
    return m_targetEntity.Get();
}

void CoNavigation::AsyncUpdate()
{
    StateMachine* machine = GetStateMachine();
    Action* first = machine ? machine->GetRootAction().GetFirstSubAction() : nullptr;
    // Only the first sub-action is looked at, and it must be both in progress and a movement
    // action; the kind test is what permits handing it to ApplyMovements.
    if (first && first->GetStatus() == kActionInProgress &&
        RTTIType::IsKindOf(first->GetType(), NavCore::MovementAction::StaticType()))
        NavCore::MovementAction::ApplyMovements(first, m_asyncDt);
    m_idleTicked = 0;
}

void CoNavigation::RunNavigationPass(SimWorld& world, const Array<Component*>& navigation, float dt)
{
    (void)world;
    // Each step touches only its own component and actions; they run here one after another on
    // the simulation thread, after the avoidance batches of the tick have finished.
    for (Component* component : navigation)
    {
        // Empty entries and components without an owner are skipped. The exact type test makes the
        // cast below valid.
        if (!component || !component->GetOwner() || component->GetType() != StaticType())
            continue;
        CoNavigation* nav = static_cast<CoNavigation*>(component);
        // Stored even for components with nothing pending; AsyncUpdate takes its time step from
        // here rather than as an argument.
        nav->m_asyncDt = dt;
        if (nav->m_asyncPending)
            nav->AsyncUpdate();
    }
}
