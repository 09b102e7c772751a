/*
 * Turns actions into navigation requests and navigation's end messages back into action results.
 * Each OnActivated checks its own conditions, calls BeginMove to stop earlier navigation and mark
 * the action active, then sends one request through NavigationRequests. The action then waits
 * until OnMessageReceived reads the end, or until OnDeactivated stops the move. The active flag
 * links these steps: it is set only while an end message would belong to this action.
 */
#include "sim/MovementAction.h"

#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/NavigationRequests.h"

QUILL_RTTI_DEFINE(MovementAction, Action, MemoryTag::Entity, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(MoveToPointAction, MovementAction, MemoryTag::Entity, RTTICreate<MoveToPointAction>, nullptr, nullptr)
QUILL_RTTI_DEFINE(MoveToEntityAction, MovementAction, MemoryTag::Entity, RTTICreate<MoveToEntityAction>, nullptr,
                  nullptr)
QUILL_RTTI_DEFINE(PathToPointAction, MovementAction, MemoryTag::Entity, RTTICreate<PathToPointAction>, nullptr, nullptr)
QUILL_RTTI_DEFINE(PathToEntityAction, MovementAction, MemoryTag::Entity, RTTICreate<PathToEntityAction>, nullptr,
                  nullptr)
QUILL_RTTI_DEFINE(FollowEntityAction, MovementAction, MemoryTag::Entity, RTTICreate<FollowEntityAction>, nullptr,
                  nullptr)

namespace
{
// Asked at each activation. The two direct moves answer it by going straight, while the path and
// follow actions fail.
bool PathFindingDisabled()
{
    return NavigationRequests::Get().IsPathFindingDisabled();
}
} // namespace

// A null result means Fail has already been called, so callers just skip their request.
Entity* MovementAction::BeginMove()
{
    Component* owner = GetOwner();
    Entity* entity = owner != nullptr ? owner->GetOwner() : nullptr;
    INavigationRequests& navigation = NavigationRequests::Get();
    if (entity == nullptr || !navigation.HasNavigation(entity))
    {
        Fail();
        return nullptr;
    }
    // The stop reports the end of any earlier request before this one counts.
    navigation.Stop(entity);
    // Set after the stop and before the caller's request. Were it set earlier, an old move ending
    // with result 0 during the stop would make this new action succeed at once.
    m_active = true;
    return entity;
}

void MovementAction::OnMessageReceived(Message& message)
{
    s32 result = 0;
    // The result is only meaningful when ReadNavigationEnd returns true; other messages leave the
    // action waiting.
    if (!m_active || !NavigationRequests::Get().ReadNavigationEnd(message, result))
        return;
    // Cleared before the action finishes, so a deactivation that follows does not stop navigation
    // again.
    m_active = false;
    if (result == 0)
        Succeed();
    else
        Fail();
}

void MovementAction::OnDeactivated()
{
    if (!m_active)
        return;
    // Cleared before the stop, so an end message sent by the stop is ignored and cannot finish an
    // action that is already being ended.
    m_active = false;
    Component* owner = GetOwner();
    if (Entity* entity = owner != nullptr ? owner->GetOwner() : nullptr)
        NavigationRequests::Get().Stop(entity);
}

void MoveToPointAction::OnActivated()
{
    if (PathFindingDisabled())
        m_straightLine = true;
    if (Entity* entity = BeginMove())
        NavigationRequests::Get().MoveToPoint(entity, m_point, m_tolerance, m_innerTolerance, m_firstOption,
                                              m_secondOption, m_straightLine);
}

void MoveToEntityAction::OnActivated()
{
    // The target is looked up before BeginMove, so a missing one fails the action without stopping
    // the entity's current navigation.
    Entity* target = m_entity.Get();
    if (target == nullptr)
    {
        Fail();
        return;
    }
    if (PathFindingDisabled())
        m_straightLine = true;
    // The options and tolerances come in another order than in MoveToPoint. Since bool and float
    // convert to each other silently, a swapped pair would still compile.
    if (Entity* entity = BeginMove())
        NavigationRequests::Get().MoveToEntity(entity, target, m_offset, m_secondOption, m_tolerance, m_innerTolerance,
                                               m_firstOption, m_straightLine);
}

PathToPointAction::PathToPointAction(const vec3& point, float tolerance, float innerTolerance)
    : m_tolerance(tolerance), m_innerTolerance(innerTolerance), m_point(point)
{
}

void PathToPointAction::OnActivated()
{
    if (PathFindingDisabled())
    {
        Fail();
        return;
    }
    if (Entity* entity = BeginMove())
        NavigationRequests::Get().PathToPoint(entity, m_point, m_tolerance, m_innerTolerance);
}

PathToEntityAction::PathToEntityAction(Entity* entity, const vec3& offset) : m_offset(offset)
{
    // Keeps a reference, not the pointer: the entity may be gone by activation, when Get then
    // gives null.
    EntityRef::FromObject(entity, m_entity);
}

PathToEntityAction::PathToEntityAction(Entity* entity, const vec3& offset, bool secondOption, float tolerance,
                                       float innerTolerance)
    : m_tolerance(tolerance), m_innerTolerance(innerTolerance), m_offset(offset), m_secondOption(secondOption)
{
    EntityRef::FromObject(entity, m_entity);
}

void PathToEntityAction::OnActivated()
{
    Entity* target = m_entity.Get();
    if (target == nullptr || PathFindingDisabled())
    {
        Fail();
        return;
    }
    if (Entity* entity = BeginMove())
        NavigationRequests::Get().PathToEntity(entity, target, m_offset, m_secondOption, m_tolerance, m_innerTolerance,
                                               m_firstOption);
}

void FollowEntityAction::OnActivated()
{
    Entity* target = m_entity.Get();
    if (target == nullptr || PathFindingDisabled())
    {
        Fail();
        return;
    }
    // The last argument is the straight-line flag, where PathToEntity takes its first option.
    if (Entity* entity = BeginMove())
        NavigationRequests::Get().FollowEntity(entity, target, m_offset, m_secondOption, m_tolerance, m_innerTolerance,
                                               m_straightLine);
}
