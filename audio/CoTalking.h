#pragma once

#include "core/Name.h"
#include "reflection/RsRef.h"
#include "reflection/SoundCue.h"
#include "sim/CoInteraction.h"
#include "sim/StateMachine.h"

class CoVoice;
class DialogSets;

// A character the player can talk to: interacting plays its dialogue sets on its voice, a pail
// bash makes it say its pail-bash line and a costume power its response.
class CoTalkingBase : public CoInteraction
{
    QUILL_RTTI(CoTalkingBase)
public:
    class BaseState : public CoInteraction::BaseState
    {
        QUILL_RTTI(BaseState)
    };
    class Idle final : public BaseState
    {
        QUILL_RTTI(Idle)
    public:
        void OnEnter() override;
    };
    class SayStuffBase : public BaseState
    {
        QUILL_RTTI(SayStuffBase)
    public:
        void OnEnter() override;
        void OnExit() override;

        RsRef<DialogSets> resource;
        Name setName;
    };
    // The pail-bash reaction and the costume-power response: a short wait, the line, then the
    // interaction ends once the actions are done.
    class PailBash final : public BaseState
    {
        QUILL_RTTI(PailBash)
    public:
        void OnEnter() override;
        void OnExit() override;
        void Tick(float dt) override;
        void Think(float dt) override;

        float timer = 0.0f;
        bool started = false;
        bool waitQueued = false;
    };
    class CostumePowerResponse final : public BaseState
    {
        QUILL_RTTI(CostumePowerResponse)
    public:
        void OnEnter() override;
        void OnExit() override;
        void Tick(float dt) override;
        void Think(float dt) override;

        float timer = 0.0f;
        bool started = false;
        bool waitQueued = false;
    };

    CoTalkingBase();

    bool CanInteract(Entity* candidate, float distanceSquared, bool forBash) override;
    void OnInteractionRequested() override;
    void OnInteractionBegun() override;
    void OnInteractionEnded(bool flag) override;
    void OnAttached() override;
    void Tick(float dt) override;

    void ChooseBramwickSet();
    void GotoIdle();
    void GotoPailBash();
    void GotoCostumePowerResponse();

    // Whether the voice speaks something that matters (priority above 4).
    static bool IsVoiceBusy(CoVoice& voice);
    static void DeclareAttributes(AttributeArray& list);

    RsRef<DialogSets> ResponseResource; // also "DialogResource"
    RsRef<DialogSets> DefaultResource;
    Name DefaultBramwickSetName;
    Name BramwickSetName;
    Name CostumePowerName;
    bool bNoTalking = false;
    bool DisableCostumePowerResponse = false;
    bool bNoZoom = false;
    float AutoInteractRadius = 0.0f;
    Name AutoChatterSetName;
    Name AutoWizardChatterSetName;

protected:
    // Switches to the first state of the class (or one derived from it), adding it first.
    void SwitchTo(const RTTIType* type);
    template <class S>
    void EnsureState();
    // Cases that leave the speaking state to the subclass answer true.
    bool HandleInteract();

    RsRef<DialogSets> m_chosenResource;
    Name m_setToSpeak;
    Name m_chosenCostumeSet;
    float m_cooldown = 0.0f;
    float m_cooldownLength = 0.1f;
    bool m_doneTalkingPending = false;
    bool m_pailBash = false;
    bool m_framing = false;
    SoundCue m_impactSound;
    bool m_autoDoneInRadius = false;
    bool m_wizardChatterDoneInRadius = false;
    bool m_wizardChatterEverDone = false;

    friend class SayStuffBase;
    friend class PailBash;
    friend class CostumePowerResponse;
};

template <class S>
void CoTalkingBase::EnsureState()
{
    StateMachine* machine = GetOrCreateStateMachine();
    for (LW::State* state : machine->GetStates())
        if (state->GetType() == S::StaticType())
            return;
    machine->AddState(new S());
}

// The usual talking character: two speaker sets and the automatic talk and chatter near the
// player.
class CoTalking : public CoTalkingBase
{
    QUILL_RTTI(CoTalking)
public:
    class BaseState : public CoTalkingBase::BaseState
    {
        QUILL_RTTI(BaseState)
    };
    class SayStuff final : public SayStuffBase
    {
        QUILL_RTTI(SayStuff)
    public:
        void Think(float dt) override;
    };

    void OnAttached() override;
    void OnInteractionBegun() override;
    void Tick(float dt) override;
    void OnMessageReceived(Message& message) override;
    void GotoSayStuff();

    static void DeclareAttributes(AttributeArray& list);

    Name Speaker1SetName;
    Name Speaker2SetName;

private:
    bool m_wizardPowerSeen = false;
};
