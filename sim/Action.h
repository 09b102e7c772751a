#pragma once

#include "reflection/RTTIObject.h"

class Component;

enum ActionStatus : s32
{
    kActionInactive = 0,
    kActionInProgress = 1,
    kActionSucceeded = 2,
    kActionFailed = 3,
    kActionDestroyed = 4,
};

// A unit of work with a status that may own a queue of sub-actions. Only the first sub-action of
// a queue runs; the others wait behind it. An action owns its sub-actions. Simulation thread only.
class Action : public RTTIObject
{
    QUILL_RTTI(Action)
public:
    Action() = default;
    Action(const Action&) = delete;
    Action& operator=(const Action&) = delete;
    // Clears the sub-actions and deletes the one left at the head.
    ~Action() override;

    virtual void OnActivated() {}
    virtual void OnDeactivated() {}
    virtual s32 Tick(float dt);
    // Called when the sub-actions are done.
    virtual s32 Think(float dt);
    // True lets the failure of the sub-action fail this action.
    virtual bool OnSubActionFailed(Action* subAction);
    virtual void OnSubActionSucceeded(Action* subAction) { (void)subAction; }
    // A blocking sub-action ends its parent's step when it finishes; a non-blocking one lets the
    // next sub-action start in the same step.
    virtual bool IsBlocking() const { return true; }
    virtual void Succeed() { m_status = kActionSucceeded; }
    virtual void Fail() { m_status = kActionFailed; }

    // Actions, states and messages share the entity tag and 16-byte alignment.
    static void* Allocate(size_t size);
    void* operator new(size_t size) { return Allocate(size); }
    void* operator new(size_t, void* block) { return block; }
    void operator delete(void* block) { Memory::SafeFree(block); }

    // The child takes the parent's owner and joins the end of the parent's queue. The child must
    // be in no queue yet, and must not be the parent or above it (an action is in one queue at a
    // time and a queue never contains itself); CanAdopt tells callers with untrusted input.
    static void AddSubAction(Action* parent, Action* child);
    // Null when the child may join the parent's queue, else why not.
    static const char* CanAdopt(const Action* parent, const Action* child);
    // Ticks the action, runs its sub-actions and, when they are done, thinks.
    s32 Step(float dt);
    // Ends the queue: a running head is deactivated and left as destroyed for the next step to
    // remove (it may be the action that is running now); every action behind it is deleted.
    void ClearSubActions();
    Action* FirstLiveSubAction() const;

    s32 GetStatus() const { return m_status; }
    void SetStatus(s32 status) { m_status = status; }
    Action* GetFirstSubAction() const { return m_first; }
    Action* GetLastSubAction() const { return m_last; }
    Action* GetNext() const { return m_next; }
    // The action whose queue holds this one; null before it is queued (and for a machine's root).
    Action* GetParent() const { return m_parent; }
    Component* GetOwner() const { return m_owner; }
    void SetOwner(Component* owner) { m_owner = owner; }

private:
    s32 RunSubActions(float dt);
    void RemoveFirstSubAction();

    s32 m_status = kActionInactive;
    Action* m_first = nullptr;
    Action* m_last = nullptr;
    Action* m_next = nullptr;
    Action* m_previous = nullptr;
    Action* m_parent = nullptr;
    Component* m_owner = nullptr;
};
