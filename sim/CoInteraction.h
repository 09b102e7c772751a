#pragma once

#include "core/EntityRef.h"
#include "core/FreeListArray.h"
#include "core/LineCode.h"
#include "core/Name.h"
#include "core/Vector.h"
#include "reflection/SoundCue.h"
#include "sim/Component.h"
#include "sim/State.h"

struct PlayerInput;
struct SoundInstance;

// A playing interaction sound as the sound kit names it; none by default.
using InteractionSound = FreeListArray<SoundInstance>::Handle;

// What an interaction asks of the entities around it that later subsystems own: controllers,
// teams, physics characters and entity disablers. The game layer registers an implementation;
// without one nobody is a player character, every owner accepts, nobody falls and everybody is
// neutral (relationship 1). Simulation thread.
class IInteractionPartners
{
public:
    virtual ~IInteractionPartners() = default;
    // The live interaction target of the candidate's player controller; null when the candidate
    // is no player character or interacts with nothing.
    virtual Entity* GetPlayerInteractionTarget(Entity* candidate) = 0;
    virtual bool HasPlayerController(Entity* entity) = 0;
    // False when the owner's controller refuses the candidate (player characters refuse).
    virtual bool AcceptsInteractionFrom(Entity* owner, Entity* candidate) = 0;
    // The interactor's controller learns the entity it now interacts with, or drops it.
    virtual void SetInteractionTarget(Entity* interactor, Entity* target) = 0;
    virtual void ClearInteractionTarget(Entity* interactor, Entity* target) = 0;
    virtual bool IsFalling(Entity* candidate) = 0;
    // False while the entity's disabler holds it disabled.
    virtual bool IsEntityEnabled(Entity* entity) = 0;
    // 1 for friends and neutrals.
    virtual s32 GetTeamRelationship(Entity* candidate, Entity* owner) = 0;
    // The input reaches the target's controller (its current state first); false without one.
    virtual bool RouteInputToController(Entity* target, const PlayerInput& input) = 0;

    // The interactor's player camera frames the interaction: its field of view blends to fov when
    // forced or when the active settings' view is wider; with an offset, the view's target moves
    // by offset.x along the camera's local x axis and -offset.y along its y axis and stops
    // following its screen-space offset. Nothing without a player controller or a game camera.
    virtual void FrameCamera(Entity* interactor, Entity* owner, float fov, bool force, const vec2* offset) = 0;
    // The player camera goes back to its active settings' field of view and target offset.
    virtual void RestoreCamera(Entity* interactor) = 0;
    // The interaction's sound at a world position; none when the cue cannot start.
    virtual InteractionSound PlaySound(const SoundCue& cue, const vec3& position, bool loop) = 0;
    // False once the sound is gone.
    virtual bool MoveSound(const InteractionSound& sound, const vec3& position) = 0;
    virtual void StopSound(const InteractionSound& sound) = 0;
};

// The base of everything a character can interact with: answers whether a candidate may
// interact now, records the interacting entity and tells its controller, its own state and the
// entity's listeners when the interaction begins and ends. What an interaction does comes from
// derived classes and their states. Simulation thread.
class CoInteraction : public Component
{
    QUILL_RTTI(CoInteraction)
public:
    // The base of the interaction's states.
    class BaseState : public ComponentState
    {
        QUILL_RTTI(BaseState)
    public:
        virtual void HandleInput(const PlayerInput& input) { (void)input; }
        virtual void OnInteractorSet() {}
        virtual void OnInteractionBegin() {}
        virtual void OnInteractionEnd() {}
    };

    CoInteraction();
    ~CoInteraction() override;

    void OnMessageReceived(Message& message) override;
    // The interaction sound follows the entity.
    void Tick(float dt) override;

    virtual void SetInputTarget(Entity* entity);
    virtual bool CanInteract(Entity* candidate, float distanceSquared, bool forBash);
    virtual bool IsAvailableTo(Entity* candidate, float distanceSquared, bool forBash)
    {
        return m_available && CanInteract(candidate, distanceSquared, forBash);
    }
    virtual bool IsInteracting() { return m_interactor.Get() != nullptr; }
    virtual bool CanEndInteraction() { return IsInteracting(); }
    virtual Entity* GetInteractor() { return m_interactor.Get(); }
    // Seven queries kept in their places with their base answers; nothing overrides them.
    virtual bool ReservedQuery0() { return false; }
    virtual bool ReservedQuery1() { return false; }
    virtual bool ReservedQuery2() { return true; }
    virtual bool ReservedQuery3() { return true; }
    virtual bool ReservedQuery4() { return false; }
    virtual bool ShouldKickOutDuringCutscene() { return m_kickOutDuringCS; }
    // The default of an interaction class whose own cutscenes must not end it.
    void SetKickOutDuringCutscene(bool kick) { m_kickOutDuringCS = kick; }
    virtual bool ReservedQuery5() { return false; }
    virtual bool ReservedQuery6() { return true; }
    virtual void HandleInput(const PlayerInput& input) { (void)input; }
    virtual void OnInteractionRequested() {}
    virtual void ClearInteractor() { m_interactor.Release(); }
    virtual void OnInteractionBegun() {}
    virtual void OnInteractionEnded(bool flag) { (void)flag; }

    // Records the entity, lets the class and the entity's listeners decide; the interactor stays
    // only when BeginInteraction ran meanwhile.
    void SetInteractor(Entity* entity);
    void BeginInteraction();
    // Nothing unless the interactor still lives.
    void EndInteraction();
    // The player controller's interacting state passes each input here.
    void RouteInput(const PlayerInput& input);
    // The interactor's controller drops this interaction now; EndInteraction then leaves it be.
    void ReleaseInteractor();

    float GetInteractionDistance() const { return m_interactionDistance; }
    void SetInteractionDistance(float distance)
    {
        m_interactionDistance = distance;
        m_distanceSquared = distance * distance;
    }
    float GetInteractionDistanceSquared() const { return m_distanceSquared; }
    bool GetIgnoreFacing() const { return m_ignoreFacing; }
    bool IsPailBashTarget() const { return m_pailBashTarget; }
    void SetPailBashTarget(bool target) { m_pailBashTarget = target; }
    bool IsAvailable() const { return m_available; }
    void SetAvailable(bool available) { m_available = available; }
    bool IsReleased() const { return m_released; }
    void SetReleased(bool released) { m_released = released; }
    bool HasBegun() const { return m_begun; }
    void SetDisableInteraction(bool disable) { m_disableInteraction = disable; }
    bool IsInteractionDisabled() const { return m_disableInteraction; }
    bool IsInteractionForceDisabled() const { return m_forceDisableInteraction; }
    void SetAllowEnemy(bool allow) { m_allowEnemy = allow; }
    bool GetCameraFraming() const { return m_cameraFraming; }
    void SetCameraFraming(bool framing) { m_cameraFraming = framing; }
    bool IsCameraFramingForceDisabled() const { return m_cameraFramingForceDisabled; }
    void SetCameraFramingFOV(float fov, bool force)
    {
        m_cameraFramingFOV = fov;
        m_forceCameraFramingFOV = force;
    }
    void SetCameraFramingOffset(const vec2& offset) { m_cameraFramingOffset = offset; }
    void SetInteractionSound(const SoundCue& cue, bool loop)
    {
        m_interactionSoundCue = cue;
        m_loopInteractionSound = loop;
    }
    const InteractionSound& GetInteractionSound() const { return m_interactionSound; }
    void SetCameraFramingForceDisabled(bool disabled) { m_cameraFramingForceDisabled = disabled; }
    const Name& GetHUDAnimationName() const { return m_hudAnimationName; }
    void SetHUDAnimationName(const Name& name) { m_hudAnimationName = name; }

    // The interaction of an entity, or null.
    static CoInteraction* Find(const Entity* entity);
    static void SetPartners(IInteractionPartners* partners);
    static IInteractionPartners& GetPartners();
    // What releasing an interactor tells the interactor's controller; the game registers it.
    static void SetReleaseHook(void (*release)(Entity* interactor, CoInteraction* interaction));
    static void DeclareAttributes(AttributeArray& list);

private:
    BaseState* CurrentBaseState() const;
    bool FramesCamera() const { return m_cameraFraming && !m_cameraFramingForceDisabled; }
    void SetInteractionDistanceValue(const float& distance) { SetInteractionDistance(distance); }

    EntityRef m_interactor;
    EntityRef m_inputTarget;
    LineCode m_hintLineCode;
    Name m_hudAnimationName;
    SoundCue m_interactionSoundCue;
    bool m_loopInteractionSound = false;
    InteractionSound m_interactionSound;
    float m_interactionDistance = 2.0f;
    float m_distanceSquared = 4.0f;
    bool m_ignoreFacing = false;
    bool m_released = false;
    bool m_allowZTargeting = false;
    bool m_allowEnemy = false;
    bool m_begun = false;
    bool m_disableInteraction = false;
    bool m_forceDisableInteraction = false;
    bool m_kickOutDuringCS = true;
    bool m_cameraFraming = false;
    bool m_cameraFramingForceDisabled = false;
    bool m_forceCameraFramingFOV = false;
    float m_cameraFramingFOV = 12.0f;
    vec2 m_cameraFramingOffset;
    bool m_pailBashTarget = false;
    bool m_available = true;
};
