#include "sim/CoInteraction.h"

#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/GameplayMessages.h"
#include "sim/StateMachine.h"

#include <cmath>

QUILL_RTTI_DEFINE(CoInteraction, Component, MemoryTag::Entity, RTTICreate<CoInteraction>,
                  &CoInteraction::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoInteraction::BaseState, LW::State, MemoryTag::Entity, nullptr, nullptr, nullptr)

namespace
{
// Answers for a game that has registered nothing. Its relationship of 1 passes the team test in
// CanInteract, and its default sound handle makes Tick skip the sound.
class NoInteractionPartners final : public IInteractionPartners
{
public:
    Entity* GetPlayerInteractionTarget(Entity*) override { return nullptr; }
    bool HasPlayerController(Entity*) override { return false; }
    bool AcceptsInteractionFrom(Entity*, Entity*) override { return true; }
    void SetInteractionTarget(Entity*, Entity*) override {}
    void ClearInteractionTarget(Entity*, Entity*) override {}
    bool IsFalling(Entity*) override { return false; }
    bool IsEntityEnabled(Entity*) override { return true; }
    s32 GetTeamRelationship(Entity*, Entity*) override { return 1; }
    bool RouteInputToController(Entity*, const PlayerInput&) override { return false; }
    void FrameCamera(Entity*, Entity*, float, bool, const vec2*) override {}
    void RestoreCamera(Entity*) override {}
    InteractionSound PlaySound(const SoundCue&, const vec3&, bool) override { return InteractionSound(); }
    bool MoveSound(const InteractionSound&, const vec3&) override { return false; }
    void StopSound(const InteractionSound&) override {}
};

// An entity that is null or has no transform yields a default vec3, so callers can pass the owner
// unchecked.
vec3 WorldPositionOf(Entity* entity)
{
    CoTransform* transform = entity != nullptr ? entity->GetTransform() : nullptr;
    return transform != nullptr ? transform->GetWorldPosition() : vec3();
}

NoInteractionPartners s_noPartners;
// Points at the fallback from the start and is not null afterwards, which is why GetPartners can
// return a reference without a test.
IInteractionPartners* s_partners = &s_noPartners;
void (*s_releaseHook)(Entity*, CoInteraction*) = nullptr;

template <class T>
void AddInteractionMember(AttributeArray& list, const char* name, u32 position, const char* help = nullptr)
{
    Attribute* attribute = new ReferenceAttribute<T>(name, false, position);
    if (help != nullptr)
        attribute->SetDescription(help);
    list.Add(attribute);
}
} // namespace

CoInteraction::CoInteraction() : m_hudAnimationName(Name::Intern("Talk"))
{
}

CoInteraction::~CoInteraction() = default;

void CoInteraction::DeclareAttributes(AttributeArray& list)
{
#define INTERACTION_AT(member) QUILL_MEMBER_POSITION(CoInteraction, member)
    AddInteractionMember<LineCode>(list, "HintLineCode", INTERACTION_AT(m_hintLineCode));
    AddInteractionMember<Name>(list, "HUDAnimationName", INTERACTION_AT(m_hudAnimationName));
    AddInteractionMember<bool>(list, "AllowZTargeting", INTERACTION_AT(m_allowZTargeting));
    AddInteractionMember<bool>(list, "AllowEnemy", INTERACTION_AT(m_allowEnemy));
    AddInteractionMember<SoundCue>(list, "InteractionSoundCue", INTERACTION_AT(m_interactionSoundCue));
    AddInteractionMember<bool>(list, "LoopInteractionSound", INTERACTION_AT(m_loopInteractionSound));
    AddInteractionMember<bool>(list, "KickOutDuringCS", INTERACTION_AT(m_kickOutDuringCS),
                               "Should the player be kicked out of the interaction during a cutscene/vignetter.");
    AddInteractionMember<bool>(list, "CameraFraming", INTERACTION_AT(m_cameraFraming),
                               "If true, the camera will zoom in to frame the interaction.");
    AddInteractionMember<bool>(list, "CameraFramingForceDisabled", INTERACTION_AT(m_cameraFramingForceDisabled),
                               "Always disable camera framing.");
    AddInteractionMember<float>(list, "CameraFramingFOV", INTERACTION_AT(m_cameraFramingFOV),
                                "The field of view applied to the game camera when framing an interaction.");
    AddInteractionMember<bool>(list, "ForceCameraFramingFOV", INTERACTION_AT(m_forceCameraFramingFOV),
                               "Always use camera framing FOV (even if zooming out).");
    AddInteractionMember<vec2>(
        list, "CameraFramingOffset", INTERACTION_AT(m_cameraFramingOffset),
        "Allows the camera's target to be adjusted in view-space, relative to the interacting entity.");
    AddInteractionMember<bool>(list, "DisableInteraction", INTERACTION_AT(m_disableInteraction));
    AddInteractionMember<bool>(list, "ForceDisableInteraction", INTERACTION_AT(m_forceDisableInteraction));
    // Goes through accessors, unlike its neighbours, because a new distance must also refresh the
    // cached square that CanInteract compares: writing 3 stores 9 beside it.
    list.Add(new AccessorAttribute<float, CoInteraction>("InteractionDistance", false,
                                                         &CoInteraction::GetInteractionDistance,
                                                         &CoInteraction::SetInteractionDistanceValue));
    AddInteractionMember<bool>(list, "IgnoreFacing", INTERACTION_AT(m_ignoreFacing));
#undef INTERACTION_AT
}

CoInteraction* CoInteraction::Find(const Entity* entity)
{
    return entity != nullptr ? entity->GetComponent<CoInteraction>() : nullptr;
}

void CoInteraction::SetPartners(IInteractionPartners* partners)
{
    // Null puts the fallback back. The pointer is not owned, so an implementation must stay alive
    // until it is replaced here.
    s_partners = partners != nullptr ? partners : &s_noPartners;
}

IInteractionPartners& CoInteraction::GetPartners()
{
    return *s_partners;
}

void CoInteraction::SetReleaseHook(void (*release)(Entity*, CoInteraction*))
{
    s_releaseHook = release;
}

CoInteraction::BaseState* CoInteraction::CurrentBaseState() const
{
    StateMachine* machine = GetStateMachine();
    LW::State* state = machine != nullptr ? machine->GetCurrentState() : nullptr;
    // The machine can hold a state of another kind, so the type is checked before the cast; such a
    // state counts as none and gets no interaction callbacks.
    return state != nullptr && RTTIType::IsKindOf(state->GetType(), BaseState::StaticType()) ? static_cast<BaseState*>(state)
                                                                             : nullptr;
}

void CoInteraction::SetInputTarget(Entity* entity)
{
    EntityRef::FromObject(entity, m_inputTarget);
}

// Runs through the refusals in turn and leaves the range check for last. A null candidate skips
// the tests of its own target and falling, but is still refused while somebody else is
// interacting.
bool CoInteraction::CanInteract(Entity* candidate, float distanceSquared, bool forBash)
{
    IInteractionPartners& partners = GetPartners();
    Entity* owner = GetOwner();
    if (owner != nullptr && !partners.IsEntityEnabled(owner))
        return false;
    if (candidate != nullptr && partners.GetPlayerInteractionTarget(candidate) != nullptr)
        return false;
    if (m_disableInteraction || m_forceDisableInteraction)
        return false;
    if (forBash && !m_pailBashTarget)
        return false;
    if (owner != nullptr && !partners.AcceptsInteractionFrom(owner, candidate))
        return false;
    if (candidate != nullptr && partners.IsFalling(candidate))
        return false;
    // The present interactor may ask again; anyone else is refused until it is cleared.
    Entity* interactor = m_interactor.Get();
    if (interactor != nullptr && interactor != candidate)
        return false;
    // Unless enemies are allowed, an owner is required and its relationship to the candidate must
    // be 1.
    if (!m_allowEnemy && (owner == nullptr || partners.GetTeamRelationship(candidate, owner) != 1))
        return false;
    // Both sides are squared, which saves a root. The default distance of 2 is held as 4, so a
    // candidate exactly 2 units away passes and one at 2.1 (4.41) does not.
    return distanceSquared <= m_distanceSquared;
}

// Offers the interaction to an entity. Acceptance means that BeginInteraction runs before this
// returns, from OnInteractionRequested or from a listener while the message is delivered.
void CoInteraction::SetInteractor(Entity* entity)
{
    EntityRef::FromObject(entity, m_interactor);
    if (BaseState* state = CurrentBaseState())
        state->OnInteractorSet();
    // Cleared after the state's OnInteractorSet and before the two places that may accept. A begin
    // made inside that state callback is therefore not counted.
    m_begun = false;
    OnInteractionRequested();
    if (Entity* owner = GetOwner())
    {
        InteractionMessage* message = new InteractionMessage();
        message->SetSender(owner);
        EntityRef::FromObject(entity, message->Instigator);
        Message::Deliver(message, *owner);
    }
    // Nobody accepted, so the entity is dropped; otherwise IsInteracting would stay true and
    // CanInteract would refuse everyone else.
    if (!m_begun)
        m_interactor.Release();
}

// Expects SetInteractor to have recorded the entity. The controller learns its target before the
// state's callback and the camera framing, so both can rely on it.
void CoInteraction::BeginInteraction()
{
    Entity* interactor = m_interactor.Get();
    if (interactor != nullptr && GetOwner() != nullptr)
        GetPartners().SetInteractionTarget(interactor, GetOwner());
    if (BaseState* state = CurrentBaseState())
        state->OnInteractionBegin();
    if (interactor != nullptr && FramesCamera() && GetPartners().HasPlayerController(interactor))
    {
        // An offset under 0.00001 on both axes counts as none. The camera then gets a null
        // pointer, as it does when the owner has no transform to measure from.
        const bool offset = std::fabs(m_cameraFramingOffset.x) >= 0.00001f || std::fabs(m_cameraFramingOffset.y) >= 0.00001f;
        const bool placed = GetOwner() != nullptr && GetOwner()->GetTransform() != nullptr;
        GetPartners().FrameCamera(interactor, GetOwner(), m_cameraFramingFOV, m_forceCameraFramingFOV,
                                  offset && placed ? &m_cameraFramingOffset : nullptr);
    }
    m_interactionSound = GetPartners().PlaySound(m_interactionSoundCue, WorldPositionOf(GetOwner()), m_loopInteractionSound);
    // Set before the hook, so HasBegun already answers true inside OnInteractionBegun, and read by
    // SetInteractor once delivery returns.
    m_begun = true;
    OnInteractionBegun();
}

// Tells the listeners first, then settles the camera, the state and the derived class, and only
// then forgets the interactor. Callbacks up to that point can still ask who was interacting.
void CoInteraction::EndInteraction()
{
    Entity* interactor = m_interactor.Get();
    if (interactor == nullptr)
        return;
    if (Entity* owner = GetOwner())
    {
        InteractionEndedMessage* message = new InteractionEndedMessage();
        message->SetSender(owner);
        Message::Deliver(message, *owner);
    }
    if (m_cameraFraming && GetPartners().HasPlayerController(interactor))
    {
        // The next interaction of the player frames the camera itself.
        Entity* next = GetPartners().GetPlayerInteractionTarget(interactor);
        // The controller's target is cleared further down, so it may still name this owner. That
        // is not a next interaction and must not keep the camera framed.
        CoInteraction* nextInteraction = next != nullptr && next != GetOwner() ? Find(next) : nullptr;
        if (nextInteraction == nullptr || !nextInteraction->m_cameraFraming)
            GetPartners().RestoreCamera(interactor);
    }
    if (BaseState* state = CurrentBaseState())
        state->OnInteractionEnd();
    OnInteractionEnded(false);
    // After ReleaseInteractor the controller has already dropped this interaction and may hold a
    // new target, which must not be cleared here.
    if (!m_released)
        GetPartners().ClearInteractionTarget(interactor, GetOwner());
    ClearInteractor();
    GetPartners().StopSound(m_interactionSound);
    m_interactionSound = InteractionSound();
    // Reset for the next interaction, whose end has to clear its controller's target again.
    m_released = false;
}

void CoInteraction::Tick(float)
{
    // A handle with a null array means no sound. Once MoveSound reports the sound gone, the handle
    // is reset and later ticks stop asking.
    if (m_interactionSound.array != nullptr &&
        !GetPartners().MoveSound(m_interactionSound, WorldPositionOf(GetOwner())))
        m_interactionSound = InteractionSound();
}

// Only the controller's side ends here. The interactor stays recorded, because EndInteraction
// returns early without one and its remaining steps would not run.
void CoInteraction::ReleaseInteractor()
{
    Entity* interactor = m_interactor.Get();
    if (interactor != nullptr && s_releaseHook != nullptr)
        s_releaseHook(interactor, this);
    m_released = true;
}

void CoInteraction::RouteInput(const PlayerInput& input)
{
    // A living input target takes the input exclusively, whether or not its controller used it.
    // Without one, the current state sees the input before the class does.
    if (Entity* target = m_inputTarget.Get())
    {
        GetPartners().RouteInputToController(target, input);
        return;
    }
    if (BaseState* state = CurrentBaseState())
        state->HandleInput(input);
    HandleInput(input);
}

void CoInteraction::OnMessageReceived(Message& message)
{
    if (!RTTIType::IsKindOf(message.GetType(), BeginImpactReflexMessage::StaticType()))
        return;
    // Only a reflex that interrupts ends the interaction, and CanEndInteraction is virtual, so a
    // derived class can hold on through it.
    if (static_cast<BeginImpactReflexMessage&>(message).interrupt && CanEndInteraction())
        EndInteraction();
}
