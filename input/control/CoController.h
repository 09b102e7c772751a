#pragma once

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

// The box around an entity within which the player can interact with things; follows the
// entity's transform.
struct InteractionRegion
{
    Entity* owner = nullptr;
    Box3 box; // relative to the owner's origin
};

// The engine's player controller: keeps the last input, the input countdown the game sets when a
// modal screen closes, the interactor and the interaction region.
class CoControllerPlayer : public CoController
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
