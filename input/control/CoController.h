#pragma once

#include "core/Name.h"
#include "core/Shapes.h"
#include "input/PlayerInput.h"
#include "sim/Component.h"
#include "sim/State.h"

class Entity;

// The component that decides what an entity does; the type every controller query looks for.
class CoController : public Component
{
    QUILL_RTTI(CoController)
public:
    // The base of every controller state: player-controlled states take each step's input.
    class BaseState : public ComponentState
    {
        QUILL_RTTI(BaseState)
    public:
        virtual void OnInput(const PlayerInput& input) { (void)input; }
    };

    // The step's input of the player who controls the entity.
    virtual void SetInput(const PlayerInput& input) { (void)input; }

    // Whether cutscenes take this controller over, the state class it is held in while a cutscene
    // command has it, and the state class it is given back in. None by default.
    virtual bool TakesPartInCutscenes() const { return false; }
    virtual Name GetCutsceneState() const { return Name(); }
    virtual Name GetPostCutsceneState() const { return Name(); }
    // The state class in which the controller does nothing (dialogue and cutscenes hold a
    // character there); none by default.
    virtual Name GetIdleStateName() const { return Name(); }

    // The controller of an entity, or null.
    static CoController* Find(const Entity* entity);
    // The hand-over of a step's input: the current state first, then the controller.
    static void DeliverInput(Entity* entity, const PlayerInput& input);

    // The entity this controller drove was made again as the new one (the old one may be gone).
    virtual void SetFocusEntity(Entity* oldEntity, Entity* newEntity, s32 team, u8 flag)
    {
        (void)oldEntity, (void)newEntity, (void)team, (void)flag;
    }
};

// The base of acting characters' controllers, the player's and the AI's: the three focus
// requests it keeps on the entity's locomotion, the state a cutscene hands the character back
// in, and the impact-reflex flag its messages switch.
class CoControllerAgent : public CoController
{
    QUILL_RTTI(CoControllerAgent)
public:
    static constexpr u32 kLocomotionRequests = 3;
    // The request slot that the "game" function LookAt fills.
    static constexpr u32 kLookAtRequest = 2;

    // PostCutsceneState, or the class's default state when it is empty.
    Name GetPostCutsceneState() const override;
    virtual Name GetDefaultStateName() const { return Name(); }
    // The strength and the first flag are carried for the classes that want them.
    virtual void OnBeginImpactReflex(float strength, bool first, bool interrupt);
    virtual void OnEndImpactReflex();
    virtual bool AcceptsInteractionFrom(Entity* entity) = 0;
    virtual void SetInteractionTarget(Entity* entity) = 0;
    virtual void ClearInteractionTarget(Entity* entity) = 0;
    // Whether the character steps aside for the entity. MakeWayFor asks it to and answers whether
    // it accepted; an agent that never makes way (the player's) refuses and remembers nothing.
    virtual bool IsMakingWayFor(const Entity* entity)
    {
        (void)entity;
        return false;
    }
    virtual bool MakeWayFor(Entity* entity)
    {
        (void)entity;
        return false;
    }

    // Impact-reflex messages reach OnBeginImpactReflex and OnEndImpactReflex; others are ignored.
    void OnMessageReceived(Message& message) override;
    // Releases each focus request still held on the entity's locomotion (a controller being
    // detached lets go of what it asked for).
    void ClearLocomotionRequests();
    // Whether the entity's physics character is falling or in the air.
    bool IsFallingOrInAir() const;

    s32 GetLocomotionRequest(u32 slot) const { return m_locomotionRequests[slot]; }
    s32& LocomotionRequest(u32 slot) { return m_locomotionRequests[slot]; }
    const Name& GetPostCutsceneStateAttr() const { return m_postCutsceneState; }
    void SetPostCutsceneState(const Name& state) { m_postCutsceneState = state; }
    bool SkipsZTargetingRaycast() const { return m_skipZTargetingRaycast; }
    bool IsInImpactReflex() const { return m_inImpactReflex; }

    // The controller agent of an entity, or null.
    static CoControllerAgent* Find(const Entity* entity);
    // The "game" function LookAt. Once; later calls do nothing.
    static void RegisterScriptFunctions();
    static void DeclareAttributes(AttributeArray& list);

private:
    s32 m_locomotionRequests[kLocomotionRequests] = {-1, -1, -1};
    Name m_postCutsceneState;
    bool m_flag = true; // kept in its place; nothing reads it
    bool m_skipZTargetingRaycast = false;
    bool m_inImpactReflex = false;
};

// The box around an entity within which the player can interact with things; follows the
// entity's transform.
struct InteractionRegion
{
    Entity* owner = nullptr;
    Box3 box; // relative to the owner's origin
};

// The engine's player controller: keeps the last input, the input countdown the game sets when a
// modal screen closes, the interactor and the interaction region.
class CoControllerPlayer : public CoControllerAgent
{
    QUILL_RTTI(CoControllerPlayer)
public:
    CoControllerPlayer();
    // Also frees the region when the controller was destroyed without being detached.
    ~CoControllerPlayer() override;

    void OnDetached() override;
    void Tick(float dt) override;
    // A transform arriving on the entity creates the interaction region.
    void OnComponentAdded(Component* added) override;

    void SetInput(const PlayerInput& input) override;
    // Nobody starts an interaction with a player character. The player's interaction target is
    // kept by the game's player controller.
    bool AcceptsInteractionFrom(Entity* entity) override
    {
        (void)entity;
        return false;
    }
    void SetInteractionTarget(Entity* entity) override { (void)entity; }
    void ClearInteractionTarget(Entity* entity) override { (void)entity; }
    const PlayerInput& GetInput() const { return m_input; }
    void SetInputCountdown(s32 count) { m_inputCountdown = count; }
    s32 GetInputCountdown() const { return m_inputCountdown; }
    virtual float GetInteractionRange() const { return 10.0f; }
    const InteractionRegion* GetInteractionRegion() const { return m_region; }
    // Notices from the camera manager: a camera entity and its slot.
    virtual void OnCameraAdded(Entity* camera, s32 slot) { (void)camera, (void)slot; }
    virtual void OnCameraRemoved(Entity* camera, s32 slot) { (void)camera, (void)slot; }
    virtual void OnActiveCameraChanged(Entity* camera, s32 slot) { (void)camera, (void)slot; }
    // Live interaction regions of all player controllers.
    static u32 GetLiveRegionCount();

    // Whether the game is showing a tutorial card (the rules register it); none counts as no card.
    static void SetTutorialCardQuery(bool (*query)());

private:
    void DestroyRegion();

    u8 m_stepFlag = 0;
    s32 m_inputCountdown = -1;
    PlayerInput m_input;
    InteractionRegion* m_region = nullptr;
};
