/*
 * Runs a tree of actions one step at a time from the top. Step calls Tick, then RunSubActions,
 * which steps the head of the queue and removes it when it has finished, and then Think once the
 * sub-actions report success. These calls can clear the very queue that is running, so
 * ClearSubActions only marks the head as destroyed and leaves its deletion to RemoveFirstSubAction
 * or the destructor.
 */
#include "sim/Action.h"

#include "core/Memory.h"

QUILL_RTTI_DEFINE(Action, RTTIObject, MemoryTag::Entity, RTTICreate<Action>, nullptr, nullptr)

Action::~Action()
{
    ClearSubActions();
    delete m_first;
}

void* Action::Allocate(size_t size)
{
    return Memory::AllocAligned(size, 16, MemoryTag::Entity);
}

s32 Action::Tick(float dt)
{
    (void)dt;
    return kActionInProgress;
}

s32 Action::Think(float dt)
{
    (void)dt;
    return kActionSucceeded;
}

bool Action::OnSubActionFailed(Action* subAction)
{
    (void)subAction;
    return true;
}

const char* Action::CanAdopt(const Action* parent, const Action* child)
{
    if (child->m_parent != nullptr)
        return "is queued already";
    for (const Action* above = parent; above != nullptr; above = above->m_parent)
        if (above == child)
            return above == parent ? "cannot be its own sub-action" : "would contain itself";
    return nullptr;
}

void Action::AddSubAction(Action* parent, Action* child)
{
    child->m_parent = parent;
    // The owner is copied once, so the parent's own must be set before children are added.
    child->m_owner = parent->m_owner;
    child->m_next = nullptr;
    child->m_previous = parent->m_last;
    if (parent->m_first == nullptr)
        parent->m_first = child;
    else
        parent->m_last->m_next = child;
    parent->m_last = child;
}

s32 Action::Step(float dt)
{
    const s32 ticked = Tick(dt);
    // Ticking may end this very action (its machine changed state): it stays destroyed so that it
    // is not deactivated a second time when its parent removes it.
    if (m_status == kActionDestroyed)
        return kActionDestroyed;
    // Tick's answer replaces whatever Succeed or Fail set during the tick; only the destroyed
    // status survives it.
    m_status = ticked;
    if (m_status != kActionInProgress)
        return m_status;
    const s32 subActions = RunSubActions(dt);
    if (m_status == kActionInProgress && subActions == kActionSucceeded)
    {
        const s32 thought = Think(dt);
        if (m_status == kActionDestroyed)
            return kActionDestroyed;
        m_status = thought;
        if (m_status != kActionInProgress)
            return m_status;
        // Lets sub-actions that Think just queued start within the same step; a failure among them
        // reaches m_status through Fail.
        RunSubActions(dt);
    }
    return m_status;
}

s32 Action::RunSubActions(float dt)
{
    bool carryOver = false;
    for (;;)
    {
        if (m_first == nullptr || carryOver)
            return kActionSucceeded;
        Action* sub = m_first;
        // Ends the loop only after a blocking sub-action fails and OnSubActionFailed answers
        // false; success and removal clear it, and the next sub-action starts in the same step.
        carryOver = sub->IsBlocking();
        if (sub->m_status == kActionInactive)
        {
            sub->m_status = kActionInProgress;
            sub->OnActivated();
        }
        // OnActivated may already have finished the sub-action, and then it is not stepped.
        const s32 result = sub->m_status == kActionInProgress ? sub->Step(dt) : sub->m_status;
        switch (result)
        {
        case kActionInProgress:
            return kActionInProgress;
        case kActionSucceeded:
            // Told before the removal, which deletes the sub-action.
            OnSubActionSucceeded(sub);
            RemoveFirstSubAction();
            carryOver = false;
            break;
        case kActionFailed:
        {
            const bool propagate = OnSubActionFailed(sub);
            RemoveFirstSubAction();
            if (propagate)
            {
                Fail();
                return kActionFailed;
            }
            break;
        }
        case kActionDestroyed:
            RemoveFirstSubAction();
            carryOver = false;
            break;
        default:
            // A status outside the known ones leaves the sub-action where it is; looping again
            // would spin forever on a non-blocking one, so the step ends here.
            return kActionSucceeded;
        }
    }
}

void Action::RemoveFirstSubAction()
{
    Action* sub = m_first;
    // Only an activated action (status 1 to 3) is deactivated; a head that ClearSubActions marked
    // destroyed is past that.
    if (sub->m_status >= kActionInProgress && sub->m_status <= kActionFailed)
    {
        sub->OnDeactivated();
        sub->ClearSubActions();
        sub->m_status = kActionInactive;
    }
    m_first = sub->m_next;
    if (m_first != nullptr)
        m_first->m_previous = nullptr;
    else
        m_last = nullptr;
    sub->m_next = nullptr;
    delete sub;
}

void Action::ClearSubActions()
{
    Action* head = m_first;
    if (head == nullptr)
        return;
    if (head->m_status == kActionInactive)
    {
        // It was not activated, so no OnDeactivated is owed.
        head->m_status = kActionDestroyed;
    }
    else if (head->m_status >= kActionInProgress && head->m_status <= kActionFailed)
    {
        head->OnDeactivated();
        head->ClearSubActions();
        head->m_status = kActionDestroyed;
    }
    Action* behind = head->m_next;
    head->m_next = nullptr;
    // A sub-action added from here on joins behind the destroyed head and starts once that is
    // removed.
    m_last = head;
    while (behind != nullptr)
    {
        Action* next = behind->m_next;
        behind->m_next = nullptr;
        // These waited behind the head without being activated, so they go without OnDeactivated.
        delete behind;
        behind = next;
    }
}

Action* Action::FirstLiveSubAction() const
{
    for (Action* sub = m_first; sub != nullptr; sub = sub->m_next)
    {
        if (sub->m_status != kActionDestroyed)
            return sub;
    }
    return nullptr;
}
