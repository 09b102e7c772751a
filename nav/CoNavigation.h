#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/Vector.h"
#include "nav/MovementPathOwner.h"
#include "sim/Component.h"

class HLGCostModifier;
class MovementPath;
class SimWorld;

// The component that moves an entity to a goal: a point, another entity, a list of points or a
// place behind a leader. A request stores the goal and its tolerances and switches the state
// machine to the request's state, whose movement actions steer the entity through its
// locomotion; the state reports the outcome with a NavigationEndMessage. Simulation thread; only
// AsyncUpdate runs in the navigation pass.
class CoNavigation final : public Component, public MovementPathOwner
{
    QUILL_RTTI(CoNavigation)
public:
    class BaseState;
    class Idle;
    class GetBackOnPath;
    class MoveToPointState;
    class MoveToEntityState;
    class PathToPointState;
    class PathToEntityState;
    class FollowSpecificPathState;
    class FollowInFormationState;

    CoNavigation();
    ~CoNavigation() override;

    static CoNavigation* Find(const Entity* entity);

    void OnAttached() override;
    void OnDetached() override;
    void Tick(float dt) override;
    void OnComponentAdded(Component* other) override;

    // Requests. A tolerance or stop distance of -1 takes the defaults.
    void MoveToPoint(const vec3& point, float tolerance, float stop, bool stopAtGoal, bool failIfPassed,
                     bool ignoreGround);
    void MoveToEntity(Entity* entity, const vec3& offset, bool offsetIsLocal, float tolerance, float stop,
                      bool stopAtGoal, bool ignoreGround);
    void PathToPoint(const vec3& point, float tolerance, float stop);
    void PathToEntity(Entity* entity, const vec3& offset, bool offsetIsLocal, float tolerance, float stop,
                      bool stopAtGoal);
    void FollowSpecificPath(const Array<vec3>& points, float tolerance, float stop);
    void FollowEntity(Entity* entity, const vec3& offset, bool offsetIsLocal, float tolerance, float stop, bool orient);
    // Ends the current request (Cancelled) and stays where the entity is.
    void Stop();

    // MovementWidthOverride when set, else the collision radius of the entity's physics.
    float GetMovementRadius() const override;
    // DesiredInvalidDistance, the default falloff of 8 while it is unset (-1).
    float GetObstacleFalloff() const;
    const Entity* GetPathAgent() const override { return GetOwner(); }
    // Deferred to the next tick: the path may be inside its own callback.
    void OnPathFailed(MovementPath& path) override;
    void OnPathDestroyed(MovementPath& path) override;

    bool IsOnNavigableGround() const;
    // Set while a cutscene walks the entity: its path moves then leave the entity's interaction
    // and its controller's activity alone.
    void SetScriptedMove(bool on) { m_scriptedMove = on ? 1 : 0; }
    bool IsScriptedMove() const { return m_scriptedMove != 0; }
    // A new route modifier for this entity's width; the caller owns it.
    HLGCostModifier* CreateRouteCostModifier() const override;
    vec3 GetPathAgentPosition() const override { return GetOwnPosition(); }
    float GetGroundClearance() const;
    static vec3 ResolveTargetPoint(Entity* entity, const vec3& offset, bool local);
    // Refreshes currentTarget and distanceToTarget from the state; false when the target is lost.
    bool UpdateTarget();
    void SetPath(MovementPath* path);
    // Whether the line ahead (half the speed, 2 to 15 units) can be walked.
    bool CheckAhead(const vec3& direction, float speed, vec3& outBlockedAt) const;
    bool CanWalkTo(const vec3& point, vec3& outBlockedAt) const;
    static bool IsEntityMoving(Entity* entity);
    // The formation leader (or the target) while following, else null.
    Entity* GetFollowedEntity();
    // The pass's step of this component: the movement actions' pending locomotion commands.
    void AsyncUpdate();
    // Every component of the list with pending work takes its asynchronous step.
    static void RunNavigationPass(SimWorld& world, const Array<Component*>& navigation, float dt);

    // Formations and speed limits.
    void UpdateFormationLeader();
    void SetFormationLeader(Entity* leader, const vec3& offset);
    void RemoveDirectFollower(Entity* entity);
    void RemoveFormationMember(Entity* entity);
    float GetStoppingSpeed(float distance, float endSpeed);
    float GetFormationSpeedCap();
    // The speed a movement action may ask for this tick.
    float ComputeDesiredSpeed(const vec3& moveDirection, const vec3& headingDirection, float stopDistanceLeft,
                              float endSpeed);

    BaseState* GetCurrentNavState() const;
    // The entity's world position (zero without a transform).
    vec3 GetOwnPosition() const;
    // The horizontal forward direction of the body.
    vec3 GetForward() const;

    static void DeclareAttributes(AttributeArray& list);

    // Request state, read and written by the states and movement actions.
    EntityRef m_targetEntity;
    vec3 m_goal;
    u8 m_offsetIsLocal = 0;
    u8 m_following = 0;
    u8 m_controlsMovement = 1;
    u8 m_idleTicked = 1;
    s32 m_validityCountdown = 0;
    vec3 m_lastValidPosition;
    EntityRef m_formationLeader;
    vec3 m_formationOffset;
    vec3 m_currentTarget;
    float m_distanceToTarget = -1.0f;
    float m_followLag = 0.0f;
    MovementPath* m_referencePath = nullptr;
    float m_distanceTolerance = -1.0f;
    float m_stopDistance = -1.0f;
    float DefaultDistanceTolerance = -1.0f;
    float FollowDistance = -1.0f;
    float DesiredInvalidDistance = -1.0f;
    float MovementWidthOverride = -1.0f;
    float FollowerCohesionTime = 5.0f;
    float StopTime = 0.2f;
    float LeaderSpeedCap = 1000000000.0f;
    u8 m_stopAtGoal = 1;
    u8 m_mayOrientWithLeader = 1;
    bool AllowTeleportBackToPath = true;
    bool IgnorePath = false;
    bool IgnorePathObstructions = false;
    u8 m_ignorePathUntilValid = 0;
    u8 m_scriptedMove = 0;
    s32 m_focusHandle = -1;
    Array<EntityRef> m_directFollowers{MemoryTag::Container};
    Array<EntityRef> m_formationMembers{MemoryTag::Container};
    // Min x, min z, max x, max z in the entity's local frame; not owned, set by other components.
    const float* m_formationArea = nullptr;
    float m_asyncDt = 0.0f;
    u8 m_asyncPending = 0;

private:
    template <class S>
    S* FindNavState() const;
    // Width settings from data that are not numbers, or negative other than the unset -1, become
    // the defaults (radius 0, falloff 8), with a log line naming the prototype.
    void CheckWidthSettings();
    void SetTolerances(float tolerance, float stop, bool stopAtGoal);
    // Switches to the request's state; false when the machine refused (it stays idle).
    bool BeginState(BaseState* state);
    void StoreEntityTarget(Entity* entity, const vec3& offset, bool offsetIsLocal, bool following);
    void StorePointTarget(const vec3& point);
    void GoIdle();

    u8 m_pathFailed = 0;
};
