/*
 * Keeps a component's states and drives the current one together with a root action that holds the
 * queued work. Selection scores the states and goes through ChangeState, which empties the queue
 * between OnExit and OnEnter. Update is the per-tick path: re-evaluation, the state's Tick, the
 * queued actions, then Think. Callbacks may switch states, so Update compares the current state
 * again after running actions.
 */
#include "sim/StateMachine.h"

#include "core/Memory.h"
#include "sim/State.h"

StateMachine::StateMachine(Component* owner)
    : m_owner(owner), m_states(m_statesInline, kInlineStates, MemoryTag::Entity)
{
    m_root.SetOwner(owner);
}

StateMachine::~StateMachine()
{
    for (LW::State* state : m_states)
        delete state;
    m_states.Resize(0);
    m_current = nullptr;
    // The root action's destructor clears its queue and deletes what is left at the head.
}

void* StateMachine::operator new(size_t size)
{
    return Memory::Alloc(size, MemoryTag::TitleMisc);
}

void StateMachine::operator delete(void* block)
{
    Memory::SafeFree(block);
}

LW::State* StateMachine::CreateState(const Name& className)
{
    const RTTIType* type = RTTIType::FindByName(className);
    if (type == nullptr || type->IsAbstract())
        return nullptr;
    const RTTIType* stateType = LW::State::StaticType();
    if (type != stateType && RTTIType::FamilyBelow(type, stateType) == nullptr)
        return nullptr;
    return static_cast<LW::State*>(type->CreateInstance());
}

void StateMachine::AddState(LW::State* state)
{
    state->Attach(this, m_owner);
    m_states.Add(state);
}

LW::State* StateMachine::FindState(const Name& className) const
{
    for (LW::State* state : m_states)
    {
        if (state->GetType()->GetName() == className)
            return state;
    }
    return nullptr;
}

LW::State* StateMachine::FindStateOfClass(const Name& className) const
{
    for (LW::State* state : m_states)
    {
        // Walks from the state's own class up through its parents, so a base class name also
        // matches; the earliest state in the array wins.
        for (const RTTIType* type = state->GetType(); type != nullptr; type = type->GetParent())
        {
            if (type->GetName() == className)
                return state;
        }
    }
    return nullptr;
}

void StateMachine::EndCurrentState()
{
    if (m_current != nullptr)
        m_current->OnExit();
    // Cleared after OnExit, so OnExit still sees the queue and whatever it queues is dropped.
    m_root.ClearSubActions();
    m_current = nullptr;
}

void StateMachine::ClearStates()
{
    EndCurrentState();
    for (LW::State* state : m_states)
        delete state;
    m_states.Resize(0);
    m_states.SetExternalStorage(m_statesInline, kInlineStates);
}

void StateMachine::ForgetState(LW::State* state)
{
    const s32 at = m_states.Find(state);
    if (at >= 0)
        m_states.RemoveAt(u32(at));
}

void StateMachine::SelectState()
{
    LW::State* chosen = nullptr;
    // A score must exceed -1 to count, and a tie keeps the earlier state: 0.5, 0.5 and 0.2 pick
    // the first.
    float best = -1.0f;
    for (LW::State* state : m_states)
    {
        const float score = state->GetScore();
        if (score > best)
        {
            best = score;
            chosen = state;
        }
    }
    if (chosen == nullptr || chosen == m_current)
        return;
    if (m_current != nullptr && !m_current->CanExit())
    {
        m_pendingSwitch = true;
        return;
    }
    m_bestScore = best;
    m_pendingSwitch = false;
    if (m_locked)
        return;
    ChangeState(chosen);
}

void StateMachine::ChangeState(LW::State* target)
{
    if (target == m_current || m_locked)
        return;
    if (m_current != nullptr)
        m_current->OnExit();
    m_root.ClearSubActions();
    // Set after the old queue is cleared and before OnEnter, so actions queued by OnEnter stay and
    // the target is already current there.
    m_current = target;
    if (target != nullptr)
        target->OnEnter();
}

void StateMachine::Update(float dt)
{
    if (!m_locked)
    {
        const bool timed = m_timed && m_timer <= 0.0f;
        const bool retry = !timed && m_pendingSwitch && (m_current == nullptr || m_current->CanExit());
        if (timed || retry)
        {
            SelectState();
            m_timer = m_period;
            m_pendingSwitch = false;
        }
    }
    // Runs down in the reset tick and while locked too. With period 1 and dt 0.25 the timer reads
    // 0.75 after a selection and 0 three updates later, so a timed machine selects on every fourth
    // update.
    m_timer -= dt;
    if (m_current == nullptr)
        return;
    m_current->Tick(dt);
    // Taken after Tick, so a switch made inside Tick counts as the state to go on with.
    LW::State* ticked = m_current;
    if (m_root.GetFirstSubAction() != nullptr)
    {
        if (m_root.Step(dt) == kActionInProgress || m_current != ticked)
            return;
    }
    // The state may have been left (and deleted by ClearStates) while the actions ran.
    if (m_current != ticked || ticked == nullptr)
        return;
    ticked->Think(dt);
    // Lets actions that Think just queued start in this tick instead of the next.
    if (m_root.GetFirstSubAction() != nullptr)
        m_root.Step(dt);
}
