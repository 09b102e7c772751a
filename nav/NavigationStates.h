#pragma once

#include "core/Array.h"
#include "core/Vector.h"
#include "nav/CoNavigation.h"
#include "nav/NavigationMessages.h"
#include "sim/State.h"

class MovementPath;
class SpecificPath;
class SubPath;

// The base of the navigation component's states: what the component asks of the current state,
// and the end-of-request messages. Every state scores 0, so only requests and outside switches by
// class name change the state.
class CoNavigation::BaseState : public ComponentState
{
    QUILL_RTTI(BaseState)
public:
    virtual bool IsTargetValid() { return true; }
    virtual vec3 GetTargetPosition() = 0;
    virtual bool IsMoving() { return true; }
    virtual void OnLeaderPathRemoved() {}
    virtual void OnLeaderPathSet() {}
    virtual void OnLeaderPathChanged(MovementPath* path) { (void)path; }
    virtual void OnFormationLeaderChanged(Entity* leader) { (void)leader; }
    virtual void SendSucceeded() { Send(NavResult::Succeeded); }
    virtual void SendFailed() { Send(NavResult::Failed); }
    virtual void SendCancelled() { Send(NavResult::Cancelled); }

    CoNavigation* Nav() const { return GetOwner<CoNavigation>(); }

protected:
    void Send(NavResult result);
    // Switches to idle, then reports the outcome.
    void Conclude(bool succeeded);
    // D >= distanceToTarget.
    bool Within(float distance) const;
};

class CoNavigation::Idle final : public CoNavigation::BaseState
{
    QUILL_RTTI(Idle)
public:
    void Tick(float dt) override;
    vec3 GetTargetPosition() override;
    bool IsMoving() override { return false; }
    void SendSucceeded() override {}
    void SendFailed() override {}
    void SendCancelled() override {}
};

// Reached only by an outside switch: walks (or teleports) back to the last valid position.
class CoNavigation::GetBackOnPath final : public CoNavigation::BaseState
{
    QUILL_RTTI(GetBackOnPath)
public:
    void Think(float dt) override;
    vec3 GetTargetPosition() override;
};

class CoNavigation::MoveToPointState final : public CoNavigation::BaseState
{
    QUILL_RTTI(MoveToPointState)
public:
    void Start(bool failIfPassed, bool ignoreGround);
    void Think(float dt) override;
    vec3 GetTargetPosition() override;

private:
    u8 m_failIfPassed = 0;
    u8 m_ignoreGround = 0;
};

class CoNavigation::MoveToEntityState final : public CoNavigation::BaseState
{
    QUILL_RTTI(MoveToEntityState)
public:
    void Start(bool ignoreGround);
    void Think(float dt) override;
    vec3 GetTargetPosition() override;
    bool IsTargetValid() override;

private:
    u8 m_ignoreGround = 0;
};

class CoNavigation::PathToPointState final : public CoNavigation::BaseState
{
    QUILL_RTTI(PathToPointState)
public:
    void Start();
    void Think(float dt) override;
    vec3 GetTargetPosition() override;
};

class CoNavigation::PathToEntityState final : public CoNavigation::BaseState
{
    QUILL_RTTI(PathToEntityState)
public:
    void Start();
    void Tick(float dt) override;
    void Think(float dt) override;
    vec3 GetTargetPosition() override;
    bool IsTargetValid() override;
};

class CoNavigation::FollowSpecificPathState final : public CoNavigation::BaseState
{
    QUILL_RTTI(FollowSpecificPathState)
public:
    ~FollowSpecificPathState() override;
    void Start(const Array<vec3>& points);
    void OnEnter() override;
    void OnExit() override;
    void Think(float dt) override;
    vec3 GetTargetPosition() override;

private:
    SpecificPath* m_path = nullptr;
    u8 m_stopAtPathEnd = 1;
    u8 m_pathOption = 0;
};

// Keeps the entity at its place behind the followed entity: paths to the place one at a time,
// stands while close enough, and never concludes with success.
class CoNavigation::FollowInFormationState final : public CoNavigation::BaseState
{
    QUILL_RTTI(FollowInFormationState)
public:
    ~FollowInFormationState() override;
    void Start(bool orient);
    void OnExit() override;
    void Tick(float dt) override;
    void Think(float dt) override;
    vec3 GetTargetPosition() override;
    bool IsTargetValid() override;
    bool IsMoving() override;
    void OnFormationLeaderChanged(Entity* leader) override;
    void OnLeaderPathRemoved() override;
    void OnLeaderPathSet() override;
    void OnLeaderPathChanged(MovementPath* path) override;

    bool ShouldStop();
    void UpdateFollowLag();
    // Makes room for a player walking alongside the formation area: moves the follower to a
    // navigable place on the ground from the player toward `distance` along the way from the
    // player to the area, facing the player. Nothing happens when the player is far from the
    // area, no place is found or the place has no ground.
    void StepAside(Entity* followed, float distance);
    SubPath* GetSubPath() const { return m_subPath; }

private:
    void ReleaseFocus();
    void FaceLeader();
    void DropSubPath();
    // Clears the sub-actions when the one running follows a path.
    void ClearFollowAction();

    u8 m_orient = 0;
    u8 m_stopped = 0;
    SubPath* m_subPath = nullptr;
    s32 m_focusHandle = -1;
};
