#pragma once

#include "sim/Component.h"
#include "sim/State.h"

// A component that only runs the actions queued on it: its machine has one state, Default, that
// keeps every default of a state.
class CoActionQueue final : public Component
{
    QUILL_RTTI(CoActionQueue)
public:
    class BaseState : public ComponentState
    {
        QUILL_RTTI(BaseState)
    };

    class Default final : public BaseState
    {
        QUILL_RTTI(Default)
    };

    // Makes the machine when missing, adds the Default state unless there is one, and enters it
    // with no timed re-evaluation and no pending switch.
    void OnAttached() override;

    // The "HasActions" attribute: the current state's machine has a first sub-action that is not
    // destroyed.
    bool HasActions() const;

private:
    static void DeclareAttributes(AttributeArray& list);
};
