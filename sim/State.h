#pragma once

#include "reflection/RTTIObject.h"
#include "sim/MessageListener.h"

class Action;
class Component;
class StateMachine;

namespace LW
{
// One state of a component's state machine. The machine enters and exits it, ticks it every tick
// and lets it think when no action of the machine is running.
class State : public RTTIObject, public MessageListener
{
    QUILL_RTTI(State)
public:
    State() = default;

    void OnMessageReceived(Message&) override {}
    void OnListenerNotify(u32, void*) override {}

    virtual void OnEnter() {}
    virtual void OnExit() {}
    virtual void Tick(float dt) { (void)dt; }
    // Only when no action of the machine is in progress.
    virtual void Think(float dt) { (void)dt; }
    virtual float GetScore() { return 0.0f; }
    virtual bool CanExit() { return true; }

    Component* GetOwnerComponent() const { return m_owner; }
    StateMachine* GetStateMachine() const { return m_machine; }
    // Set by StateMachine::AddState.
    void Attach(StateMachine* machine, Component* owner)
    {
        m_machine = machine;
        m_owner = owner;
    }

    void* operator new(size_t size);
    void* operator new(size_t, void* block) { return block; }
    void operator delete(void* block) { Memory::SafeFree(block); }

private:
    Component* m_owner = nullptr;
    StateMachine* m_machine = nullptr;
};
} // namespace LW

// The base of the states of one component class: queues actions on the machine's root action.
class ComponentState : public LW::State
{
public:
    // The action works for the machine's owner and joins the end of the root queue.
    void AddAction(Action* action);
    // Whether the root queue holds an action that is not destroyed.
    bool HasActions() const;
    // The first action of the root queue that is not destroyed, or null.
    Action* GetCurrentAction() const;
    // The owner as the component class the state belongs to; null before AddState.
    template <class C>
    C* GetOwner() const
    {
        return static_cast<C*>(GetOwnerComponent());
    }
};
