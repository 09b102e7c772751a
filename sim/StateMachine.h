#pragma once

#include "core/Array.h"
#include "core/Name.h"
#include "sim/Action.h"

class Component;

namespace LW
{
class State;
}

// A component's states, of which at most one is current, and the root of its action queue.
// The machine can pick the best scoring state, refuses to leave a state that does not allow it,
// and every tick runs the current state and then the queued actions. Simulation thread only.
class StateMachine final
{
public:
    explicit StateMachine(Component* owner);
    // Deletes the states and the actions.
    ~StateMachine();
    StateMachine(const StateMachine&) = delete;
    StateMachine& operator=(const StateMachine&) = delete;

    void* operator new(size_t size);
    void operator delete(void* block);

    // A new state of the named class; null unless the class lies below LW::State and is concrete.
    static LW::State* CreateState(const Name& className);
    void AddState(LW::State* state);
    // The first state whose own class has the name; null when none.
    LW::State* FindState(const Name& className) const;
    // The first state whose class or an ancestor class has the name.
    LW::State* FindStateOfClass(const Name& className) const;
    // Ends the current state, deletes every state and empties the array.
    void ClearStates();
    // Takes the state out of the array without deleting it (a caller is about to add it again).
    void ForgetState(LW::State* state);

    // The current state's OnExit and the running actions cleared; no current state (also when
    // locked).
    void EndCurrentState();
    void SelectState();
    // Exits the current state (ending every running action) and enters the target; nothing when
    // the target is current or the machine is locked.
    void ChangeState(LW::State* target);
    void Update(float dt);

    Component* GetOwner() const { return m_owner; }
    LW::State* GetCurrentState() const { return m_current; }
    Action& GetRootAction() { return m_root; }
    const Array<LW::State*>& GetStates() const { return m_states; }
    float GetBestScore() const { return m_bestScore; }
    bool IsSwitchPending() const { return m_pendingSwitch; }
    void SetSwitchPending(bool pending) { m_pendingSwitch = pending; }
    bool IsLocked() const { return m_locked; }
    void SetLocked(bool locked) { m_locked = locked; }
    float GetPeriod() const { return m_period; }
    void SetPeriod(float period) { m_period = period; }
    float GetTimer() const { return m_timer; }
    void SetTimer(float timer) { m_timer = timer; }
    bool IsTimedReevaluation() const { return m_timed; }
    void SetTimedReevaluation(bool timed) { m_timed = timed; }

private:
    static constexpr u32 kInlineStates = 18;

    Component* m_owner;
    LW::State* m_current = nullptr;
    float m_period = 0.0f;
    float m_timer = 0.0f;
    float m_bestScore = -1.0f;
    bool m_pendingSwitch = false;
    bool m_timed = false;
    bool m_locked = false;
    Action m_root;
    LW::State* m_statesInline[kInlineStates];
    Array<LW::State*> m_states;
};
