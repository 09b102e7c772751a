#pragma once

#include "core/EntityRef.h"
#include "core/Vector.h"
#include "sim/Action.h"

// The base of the actions that hand a move to the owner entity's navigation component and wait
// for it to report the end: a result of 0 succeeds, any other fails. Ending the action from
// outside stops the navigation. An entity without navigation fails at activation.
class MovementAction : public Action
{
    QUILL_RTTI(MovementAction)
public:
    void OnMessageReceived(Message& message) override;
    void OnDeactivated() override;
    // Only the navigation's end message ends a move.
    s32 Think(float dt) override
    {
        (void)dt;
        return kActionInProgress;
    }

    bool IsActive() const { return m_active; }

protected:
    MovementAction() = default;
    // The owner's entity when it can navigate (its navigation stopped and this action active),
    // else null after failing the action.
    Entity* BeginMove();

private:
    bool m_active = false;
};

// Moves toward a point without path finding.
class MoveToPointAction final : public MovementAction
{
    QUILL_RTTI(MoveToPointAction)
public:
    void OnActivated() override;

private:
    float m_tolerance = 0.0f;
    float m_innerTolerance = 0.0f;
    bool m_firstOption = false;
    vec3 m_point;
    bool m_secondOption = false;
    bool m_straightLine = false;
};

// Moves toward an entity plus an offset without path finding; fails when the entity is gone.
class MoveToEntityAction final : public MovementAction
{
    QUILL_RTTI(MoveToEntityAction)
public:
    void OnActivated() override;

private:
    float m_tolerance = 0.0f;
    float m_innerTolerance = 0.0f;
    bool m_firstOption = false;
    EntityRef m_entity;
    vec3 m_offset;
    bool m_secondOption = false;
    bool m_straightLine = false;
};

// Finds a path to a point; fails while path finding is switched off.
class PathToPointAction final : public MovementAction
{
    QUILL_RTTI(PathToPointAction)
public:
    PathToPointAction() = default;
    PathToPointAction(const vec3& point, float tolerance, float innerTolerance);
    void OnActivated() override;

private:
    float m_tolerance = 0.0f;
    float m_innerTolerance = 0.0f;
    bool m_firstOption = true;
    vec3 m_point;
};

// Finds a path to an entity plus an offset; fails when the entity is gone or path finding is off.
class PathToEntityAction final : public MovementAction
{
    QUILL_RTTI(PathToEntityAction)
public:
    PathToEntityAction() = default;
    PathToEntityAction(Entity* entity, const vec3& offset);
    PathToEntityAction(Entity* entity, const vec3& offset, bool secondOption, float tolerance, float innerTolerance);
    void OnActivated() override;

private:
    float m_tolerance = -1.0f;
    float m_innerTolerance = -1.0f;
    bool m_firstOption = true;
    EntityRef m_entity;
    vec3 m_offset;
    bool m_secondOption = false;
};

// Follows an entity plus an offset; fails when the entity is gone or path finding is off.
class FollowEntityAction final : public MovementAction
{
    QUILL_RTTI(FollowEntityAction)
public:
    void OnActivated() override;

private:
    float m_tolerance = 0.0f;
    float m_innerTolerance = 0.0f;
    [[maybe_unused]] bool m_firstOption = false; // the follow request takes no such option
    EntityRef m_entity;
    vec3 m_offset;
    bool m_secondOption = false;
    bool m_straightLine = false;
};
