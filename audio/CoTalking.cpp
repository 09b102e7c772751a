/*
 * Runs a character's side of an interaction as a state machine with idle, speaking, pail-bash and
 * costume-response states. OnInteractionRequested prepares the flags, HandleInteract picks the
 * branch, and the chosen state queues its actions and leaves through Think, which goes idle and
 * ends the interaction. Component and states share fields such as the chosen set and the pending
 * done-talking flag. CoTalking adds a second speaker set and a Tick that starts talk or chatter
 * when the player is near. States must be added before a switch, because SwitchTo only finds those
 * the machine holds.
 */
#include "audio/CoTalking.h"

#include "audio/CoVoice.h"
#include "audio/DialogSets.h"
#include "audio/PlayDialogSetAction.h"
#include "audio/TalkingMessages.h"
#include "audio/ReflectedMember.h"
#include "audio/VoiceGame.h"
#include "input/camera/CameraShake.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/GameplayMessages.h"
#include "sim/PlayAnimAction.h"
#include "sim/SleepAction.h"
#include "sim/StateMachine.h"
#include "sim/WaitForComponentAction.h"

QUILL_RTTI_DEFINE(AboutToTalkMessage, Message, MemoryTag::Object, RTTICreate<AboutToTalkMessage>, nullptr, nullptr)
QUILL_RTTI_DEFINE(DoneTalkingMessage, Message, MemoryTag::Object, RTTICreate<DoneTalkingMessage>, nullptr, nullptr)
QUILL_RTTI_DEFINE(PailBashEndedMessage, Message, MemoryTag::Object, RTTICreate<PailBashEndedMessage>, nullptr,
                  nullptr)
QUILL_RTTI_DEFINE(CoTalkingBase, CoInteraction, MemoryTag::Entity, RTTICreate<CoTalkingBase>,
                  &CoTalkingBase::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoTalking, CoTalkingBase, MemoryTag::Entity, RTTICreate<CoTalking>, &CoTalking::DeclareAttributes,
                  nullptr)
QUILL_RTTI_DEFINE(CoTalkingBase::BaseState, CoInteraction::BaseState, MemoryTag::Entity, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoTalking::BaseState, CoTalkingBase::BaseState, MemoryTag::Entity, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoTalkingBase::Idle, CoTalkingBase::BaseState, MemoryTag::Entity, RTTICreate<CoTalkingBase::Idle>,
                  nullptr, nullptr)
QUILL_RTTI_DEFINE(CoTalkingBase::SayStuffBase, CoTalkingBase::BaseState, MemoryTag::Entity,
                  RTTICreate<CoTalkingBase::SayStuffBase>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoTalkingBase::PailBash, CoTalkingBase::BaseState, MemoryTag::Entity,
                  RTTICreate<CoTalkingBase::PailBash>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoTalkingBase::CostumePowerResponse, CoTalkingBase::BaseState, MemoryTag::Entity,
                  RTTICreate<CoTalkingBase::CostumePowerResponse>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoTalking::SayStuff, CoTalkingBase::SayStuffBase, MemoryTag::Entity,
                  RTTICreate<CoTalking::SayStuff>, nullptr, nullptr)

namespace
{
// The blend layers of the interactor's pail swing and of the character's reactions.
constexpr s32 kSwingLayer = 21;
constexpr s32 kReactionLayer = 7;

template <class M>
void SendToSelf(Entity* owner)
{
    if (owner == nullptr)
        return;
    M* message = new M();
    message->SetSender(owner);
    Message::Deliver(message, *owner);
}

// Tests by kind, not exact type, so CoTalking::SayStuff counts as SayStuffBase, which CanInteract
// relies on. No machine or no current state answers false.
bool IsIn(const StateMachine* machine, const RTTIType* type)
{
    const LW::State* state = machine != nullptr ? machine->GetCurrentState() : nullptr;
    return state != nullptr && RTTIType::IsKindOf(state->GetType(), type);
}

// Leaves out untouched when a transform is missing, so test the result first. The value is
// squared: an offset of (3, 0, 4) gives 25.
bool DistanceSquared(Entity* a, Entity* b, float& out)
{
    CoTransform* ta = CoTransform::Find(a);
    CoTransform* tb = CoTransform::Find(b);
    if (ta == nullptr || tb == nullptr)
        return false;
    const vec3 d = ta->GetWorldPosition() - tb->GetWorldPosition();
    out = d.x * d.x + d.y * d.y + d.z * d.z;
    return true;
}

// The shared steps of the pail-bash reaction and the costume response.
template <class S>
void ReactionEnter(S& state)
{
    // The reaction starts once this countdown is below zero: ticks of 0.125 give 0.075, then
    // -0.05, so the second one starts it. All three fields are reset because the same state object
    // serves each entry.
    state.timer = 0.2f;
    state.started = false;
    state.waitQueued = false;
}

// The reaction animation of the character, played by the state itself.
void PlayReaction(ComponentState& state, Entity* character, IVoiceGame::TalkAnimation which)
{
    const RsRef<AnimResource> animation = VoiceGame::Get().GetTalkAnimation(character, which);
    if (animation.IsValid())
        state.AddAction(new PlayAnimAction(animation, nullptr, kReactionLayer));
}

// Once the interactor's controller has nothing left to do with this character, it lets go of the
// interaction; the state still ends through its own wait.
void ReleaseWhenControllerDone(CoTalkingBase& talking)
{
    if (VoiceGame::Get().IsControllerDoneWith(talking.GetInteractor(), talking.GetOwner()))
        talking.ReleaseInteractor();
}

// Ends a reaction over several calls. Until Tick sets started it does nothing, or the state would
// begin to end during the opening delay. The first call after that queues the wait, and the next
// goes idle and ends the interaction.
template <class S>
void ReactionThink(S& state, CoTalkingBase& talking)
{
    if (!state.started)
        return;
    if (state.waitQueued)
    {
        talking.GotoIdle();
        talking.EndInteraction();
        return;
    }
    // The interactor's controller finishes what it runs (the swing) before the interaction ends.
    static const Name s_controller = Name::Intern("CoControllerQuillPlayer", Name::KeepText);
    // ReleaseWhenControllerDone may already have let the interactor go. Then there is nothing to
    // wait for, but waitQueued is still set, so the next call ends the state.
    if (Entity* interactor = talking.GetInteractor())
        state.AddAction(new WaitForComponentAction(interactor, s_controller));
    state.waitQueued = true;
}
} // namespace

CoTalkingBase::CoTalkingBase()
    : DefaultBramwickSetName(Name::Intern("DiplomacyFail", Name::KeepText)),
      m_impactSound(Name::Intern("Characters/Exploration/Bucket_Impact", Name::KeepText))
{
    SetAllowEnemy(true);
    SetCameraFraming(true);
    // The global dialogue can only be looked up when the resource manager exists; otherwise
    // DefaultResource starts empty.
    if (Rs_InstanceMgr::Get() != nullptr)
        DefaultResource = RsRef<DialogSets>(
            RsHandle(RsHandleWord::FromName("Dialog/Global", &Rs_BuiltinType(RsBuiltinType::DialogSets))));
}

#define TALKING_AT(member) QUILL_MEMBER_POSITION(CoTalkingBase, member)
void CoTalkingBase::DeclareAttributes(AttributeArray& list)
{
    AddReflectedMember<RsRef<DialogSets>>(list, "ResponseResource", TALKING_AT(ResponseResource), "Dialog set for talking");
    AddReflectedMember<RsRef<DialogSets>>(list, "DialogResource", TALKING_AT(ResponseResource), "Dialog set for talking");
    AddReflectedMember<RsRef<DialogSets>>(list, "DefaultResource", TALKING_AT(DefaultResource),
                              "Default dialog set for generic responses (i.e. DiplomacyFail)");
    AddReflectedMember<Name>(list, "DefaultBramwickSetName", TALKING_AT(DefaultBramwickSetName),
                 "The set for the talking response when using the Bramwick power when BramwickSetName isn't set.");
    AddReflectedMember<Name>(list, "BramwickSetName", TALKING_AT(BramwickSetName),
                 "The set for the talking response when using the Bramwick power");
    AddReflectedMember<Name>(list, "CostumePowerName", TALKING_AT(CostumePowerName),
                 "The set for the talking response after using a costume power");
    AddReflectedMember<bool>(list, "bNoTalking", TALKING_AT(bNoTalking),
                 "Set this to true if you don't want this person to talk, just run the interaction, send msgs and "
                 "exit.");
    AddReflectedMember<bool>(list, "DisableCostumePowerResponse", TALKING_AT(DisableCostumePowerResponse),
                 "Disable default costume power response.");
    AddReflectedMember<bool>(list, "bNoZoom", TALKING_AT(bNoZoom), "Modifier on camera framing.");
    AddReflectedMember<float>(list, "AutoInteractRadius", TALKING_AT(AutoInteractRadius), nullptr);
    AddReflectedMember<Name>(list, "AutoChatterSetName", TALKING_AT(AutoChatterSetName),
                 "Chatter to play when entering the auto radius.");
    AddReflectedMember<Name>(list, "AutoWizardChatterSetName", TALKING_AT(AutoWizardChatterSetName),
                 "Chatter to play when entering or in the auto radius using wizard glow.");
}
#undef TALKING_AT

void CoTalking::DeclareAttributes(AttributeArray& list)
{
    AddReflectedMember<Name>(list, "Speaker1SetName", QUILL_MEMBER_POSITION(CoTalking, Speaker1SetName),
                 "The set for the talking response in the response resource");
    AddReflectedMember<Name>(list, "Speaker2SetName", QUILL_MEMBER_POSITION(CoTalking, Speaker2SetName),
                 "The set for the talking response in the response resource");
}

// Takes the first state of the given type or derived from it. If there is none, the machine
// silently stays in its current state.
void CoTalkingBase::SwitchTo(const RTTIType* type)
{
    StateMachine* machine = GetOrCreateStateMachine();
    for (LW::State* state : machine->GetStates())
        if (RTTIType::IsKindOf(state->GetType(), type))
        {
            machine->ChangeState(state);
            return;
        }
}

// EnsureState compares exact types, so attaching again adds no second copy. The switch comes last
// because Idle must already be in the machine.
void CoTalkingBase::OnAttached()
{
    EnsureState<Idle>();
    EnsureState<SayStuffBase>();
    EnsureState<PailBash>();
    EnsureState<CostumePowerResponse>();
    GotoIdle();
}

void CoTalking::OnAttached()
{
    CoTalkingBase::OnAttached();
    EnsureState<SayStuff>();
}

void CoTalkingBase::GotoIdle() { SwitchTo(Idle::StaticType()); }
void CoTalkingBase::GotoPailBash() { SwitchTo(PailBash::StaticType()); }
void CoTalkingBase::GotoCostumePowerResponse() { SwitchTo(CostumePowerResponse::StaticType()); }
void CoTalking::GotoSayStuff() { SwitchTo(SayStuff::StaticType()); }

// A current set other than the chatter set decides alone by its own priority, whatever line is
// active. Without such a set, or if the table does not know it, the active line decides. A
// priority of exactly kSLP_DamageHigh is not busy.
bool CoTalkingBase::IsVoiceBusy(CoVoice& voice)
{
    const Name& current = voice.GetCurrentSet();
    if (!current.IsEmpty() && current != voice.GetChatterSet())
        if (const DialogSetState* state = voice.GetSetTable().Find(current))
            return state->set != nullptr && s32(state->set->GetLinePriority()) > kSLP_DamageHigh;
    const VoiceLine* line = voice.GetActiveLine();
    return line != nullptr && line->priority > kSLP_DamageHigh;
}

// Turns a candidate away during the cooldown, during a talk or reaction, and when either side has
// no voice or a busy one. Both voices matter because HandleInteract cuts them off.
bool CoTalkingBase::CanInteract(Entity* candidate, float distanceSquared, bool forBash)
{
    if (!CoInteraction::CanInteract(candidate, distanceSquared, forBash) || m_cooldown > 0.0f)
        return false;
    const StateMachine* machine = GetOwnStateMachine();
    if (IsIn(machine, PailBash::StaticType()) || IsIn(machine, SayStuffBase::StaticType()) ||
        IsIn(machine, CostumePowerResponse::StaticType()))
        return false;
    CoVoice* theirs = CoVoice::Find(candidate);
    CoVoice* mine = CoVoice::Find(GetOwner());
    return theirs != nullptr && mine != nullptr && !IsVoiceBusy(*theirs) && !IsVoiceBusy(*mine);
}

void CoTalkingBase::OnInteractionRequested()
{
    m_cooldown = m_cooldownLength;
    m_pailBash = VoiceGame::Get().IsPailBashInteraction(GetInteractor());
    if (!m_pailBash)
        SendToSelf<AboutToTalkMessage>(GetOwner());
    // Any one of these conditions turns the camera framing off. The forced disable stays on until
    // OnInteractionEnded lifts it, and SayStuffBase::OnEnter reads m_framing, so both are settled
    // before the interaction begins.
    m_framing = GetCameraFraming() && !m_pailBash && !bNoTalking && !bNoZoom && CostumePowerName.IsEmpty();
    if (!m_framing)
        SetCameraFramingForceDisabled(true);
    BeginInteraction();
}

// True means the interaction was dealt with here; false means the caller must start a speaking
// state. The order of the tests is their rank: a pail bash beats bNoTalking, which beats a costume
// response. DisableCostumePowerResponse lets a character with a costume name fall through to
// normal talk.
bool CoTalkingBase::HandleInteract()
{
    if (m_pailBash)
        GotoPailBash();
    else if (bNoTalking)
        EndInteraction();
    else if (!CostumePowerName.IsEmpty() && !DisableCostumePowerResponse)
        GotoCostumePowerResponse();
    else
    {
        // Both sides are silenced before the talk so that an old line cannot run into the new one.
        // The bubble switch affects all voices, and OnInteractionEnded turns it on again.
        CoVoice::SetAmbientBubbles(false);
        if (CoVoice* mine = CoVoice::Find(GetOwner()))
            mine->StopSpeaking(true);
        if (CoVoice* theirs = CoVoice::Find(GetInteractor()))
            theirs->StopSpeaking(true);
        return false;
    }
    return true;
}

void CoTalkingBase::OnInteractionBegun() { (void)HandleInteract(); }

void CoTalking::OnInteractionBegun()
{
    if (HandleInteract())
        return;
    // Must be set before the switch, because SayStuffBase::OnEnter reads it.
    m_setToSpeak = Speaker1SetName;
    GotoSayStuff();
}

void CoTalkingBase::OnInteractionEnded(bool flag)
{
    (void)flag;
    CoVoice::SetAmbientBubbles(true);
    SetCameraFramingForceDisabled(false);
}

void CoTalkingBase::Tick(float dt)
{
    m_cooldown -= dt;
    // Sending from here, not from SayStuffBase::OnExit, keeps the message out of the state change
    // itself. If a pail bash interrupts the talk, the message waits until that state is left.
    if (m_doneTalkingPending && !IsIn(GetOwnStateMachine(), PailBash::StaticType()))
    {
        m_doneTalkingPending = false;
        SendToSelf<DoneTalkingMessage>(GetOwner());
    }
}

// Set and resource are chosen as a pair, so the default set is looked up in the default resource.
// Call this before the speaking state is entered, since its OnEnter uses up the choice.
void CoTalkingBase::ChooseBramwickSet()
{
    if (BramwickSetName.IsEmpty())
    {
        m_chosenCostumeSet = DefaultBramwickSetName;
        m_chosenResource = DefaultResource;
    }
    else
    {
        m_chosenCostumeSet = BramwickSetName;
        m_chosenResource = ResponseResource;
    }
}

void CoTalkingBase::Idle::OnEnter()
{
    auto* talking = GetOwner<CoTalkingBase>();
    VoiceGame::Get().SetWaypointWalkingStopped(talking->GetOwner(), false);
}

void CoTalkingBase::SayStuffBase::OnEnter()
{
    auto* talking = GetOwner<CoTalkingBase>();
    // A chosen costume set replaces the normal one for a single talk. It is cleared as soon as it
    // is read, or the next conversation would repeat it.
    if (talking->m_chosenCostumeSet.IsEmpty())
    {
        resource = talking->ResponseResource;
        setName = talking->m_setToSpeak;
    }
    else
    {
        resource = talking->m_chosenResource;
        setName = talking->m_chosenCostumeSet;
        talking->m_chosenCostumeSet = Name();
        talking->m_chosenResource = RsRef<DialogSets>();
    }
    VoiceGame::Get().SetWaypointWalkingStopped(talking->GetOwner(), true);
    if (talking->m_framing)
        AddAction(new SleepAction(0.3f));
    AddAction(new PlayDialogSetAction(talking->GetOwner(), resource, setName));
}

void CoTalkingBase::SayStuffBase::OnExit() { GetOwner<CoTalkingBase>()->m_doneTalkingPending = true; }

// Plays the second set after the first. With sets A and B, OnEnter queued A, the first call queues
// B and stores it in setName, and the next call no longer finds A and ends the talk. Without the
// test that the names differ, two equal sets would repeat without end.
void CoTalking::SayStuff::Think(float dt)
{
    (void)dt;
    auto* talking = GetOwner<CoTalking>();
    if (setName == talking->Speaker1SetName && !talking->Speaker2SetName.IsEmpty() &&
        talking->Speaker2SetName != talking->Speaker1SetName)
    {
        setName = talking->Speaker2SetName;
        AddAction(new PlayDialogSetAction(talking->GetOwner(), talking->ResponseResource, setName));
        return;
    }
    talking->GotoIdle();
    talking->EndInteraction();
}

void CoTalkingBase::PailBash::OnEnter()
{
    ReactionEnter(*this);
    // The interactor swings its pail at once, in its controller's running actions.
    Entity* interactor = GetOwner<CoTalkingBase>()->GetInteractor();
    IVoiceGame& game = VoiceGame::Get();
    const RsRef<AnimResource> swing = game.GetTalkAnimation(interactor, IVoiceGame::TalkAnimation::PailBashSwing);
    // The swing runs on the interactor's controller and not in this state, which is why
    // ReactionThink waits for that component. Without a swing animation the character still
    // reacts.
    if (interactor != nullptr && swing.IsValid())
        (void)game.RunControllerAction(interactor, new PlayAnimAction(swing, nullptr, kSwingLayer));
}

void CoTalkingBase::PailBash::OnExit() { SendToSelf<PailBashEndedMessage>(GetOwner<CoTalkingBase>()->GetOwner()); }

void CoTalkingBase::PailBash::Tick(float dt)
{
    timer -= dt;
    auto* talking = GetOwner<CoTalkingBase>();
    if (!started && timer < 0.0f)
    {
        started = true;
        Entity* owner = talking->GetOwner();
        PlayReaction(*this, owner, IVoiceGame::TalkAnimation::PailBashReaction);
        RumbleData rumble;
        rumble.Duration = 0.2f;
        rumble.LowFrequencyStrength = 0.8f;
        rumble.HighFrequencyStrength = 0.2f;
        rumble.Priority = 0.5f;
        RumbleData::Play(talking->GetInteractor(), rumble);
        static const Name s_pailBash = Name::Intern("DT_PailBash", Name::KeepText);
        if (CoVoice* voice = CoVoice::Find(owner))
            (void)voice->PlayDialogType(s_pailBash);
        if (CoTransform* transform = CoTransform::Find(owner))
            (void)Audio::PlaySound3D(talking->m_impactSound, -1, transform->GetWorldPosition(), false, nullptr);
    }
    // Checked on each tick from the reaction on, so the interactor can be free while the character
    // is still reacting.
    if (started)
        ReleaseWhenControllerDone(*talking);
}

void CoTalkingBase::PailBash::Think(float dt)
{
    (void)dt;
    ReactionThink(*this, *GetOwner<CoTalkingBase>());
}

void CoTalkingBase::CostumePowerResponse::OnEnter() { ReactionEnter(*this); }

// Uses up the costume power; if the name stayed, the next interaction could run this response
// again instead of talking.
void CoTalkingBase::CostumePowerResponse::OnExit() { GetOwner<CoTalkingBase>()->CostumePowerName = Name(); }

void CoTalkingBase::CostumePowerResponse::Tick(float dt)
{
    timer -= dt;
    auto* talking = GetOwner<CoTalkingBase>();
    if (!started && timer < 0.0f)
    {
        started = true;
        static const Name s_clown = Name::Intern("Costume_Clown", Name::KeepText);
        static const Name s_honk = Name::Intern("DT_ClownHonk", Name::KeepText);
        // Only the clown costume plays something here. For others started is set all the same, so
        // ReactionThink can still finish the interaction.
        if (talking->CostumePowerName == s_clown)
        {
            PlayReaction(*this, talking->GetOwner(), IVoiceGame::TalkAnimation::HonkReaction);
            if (CoVoice* voice = CoVoice::Find(talking->GetOwner()))
                (void)voice->PlayDialogType(s_honk);
        }
    }
    if (started)
        ReleaseWhenControllerDone(*talking);
}

void CoTalkingBase::CostumePowerResponse::Think(float dt)
{
    (void)dt;
    ReactionThink(*this, *GetOwner<CoTalkingBase>());
}

// Only a costume power is heard; the interaction's own handling (ending on an impact reflex)
// does not apply here.
void CoTalking::OnMessageReceived(Message& message)
{
    if (!RTTIType::IsKindOf(message.GetType(), CostumePowerActivatedMessage::StaticType()))
        return;
    static const Name s_wizard = Name::Intern("Costume_Wizard", Name::KeepText);
    // A plain assignment, so a different costume's message before the next Tick clears the flag
    // again.
    m_wizardPowerSeen = static_cast<CostumePowerActivatedMessage&>(message).Costume == s_wizard;
}

void CoTalking::Tick(float dt)
{
    CoTalkingBase::Tick(dt);
    IVoiceGame& game = VoiceGame::Get();
    Entity* player = game.GetLocalPlayer();
    Entity* owner = GetOwner();
    float distanceSquared = 0.0f;
    // The negated test makes zero, negative and NaN radii all turn the automatic behaviour off.
    if (!(AutoInteractRadius > 0.0f) || player == nullptr || !DistanceSquared(owner, player, distanceSquared))
        return;
    // Both sides are squared: a radius of 3 reaches a player 2 units away, as 9 >= 4.
    const bool inRadius = AutoInteractRadius * AutoInteractRadius >= distanceSquared;
    // Leaving the radius re-arms the two flags kept per visit. m_wizardChatterEverDone is not
    // reset, so plain chatter stays off once wizard chatter has played.
    if (!inRadius)
        m_autoDoneInRadius = m_wizardChatterDoneInRadius = false;
    const bool wizard = game.IsWizardPowerActive();
    CoVoice* voice = CoVoice::Find(owner);
    // The first automatic talk is recorded under the owner's name, so entities with the same name
    // share it. Until it has happened the chatter branches are not reached, even while CanInteract
    // refuses.
    if (!Speaker1SetName.IsEmpty() && !game.HasQuestAccomplishment(owner->GetName()))
    {
        if (inRadius && CanInteract(player, distanceSquared, false))
        {
            SetInteractor(player);
            game.AddQuestAccomplishment(owner->GetName());
            // Keeps plain chatter from following the automatic talk on the same visit.
            m_autoDoneInRadius = true;
        }
    }
    else if (!AutoWizardChatterSetName.IsEmpty() && wizard)
    {
        const bool playing = voice != nullptr && voice->GetPlayingSet() != nullptr;
        // Plays once per visit, except that a fresh wizard activation inside the radius can
        // trigger it again.
        if ((!m_wizardChatterDoneInRadius || m_wizardPowerSeen) && inRadius && !IsInteracting() && voice != nullptr &&
            !playing)
        {
            (void)voice->PlayDialogSet(ResponseResource, AutoWizardChatterSetName);
            m_wizardChatterDoneInRadius = m_wizardChatterEverDone = true;
        }
    }
    else if (!AutoChatterSetName.IsEmpty() && !m_wizardChatterEverDone && !m_autoDoneInRadius && inRadius &&
             voice != nullptr)
    {
        (void)voice->PlayDialogSet(ResponseResource, AutoChatterSetName);
        m_autoDoneInRadius = true;
    }
    m_wizardPowerSeen = false;
}
