#pragma once

#include "core/EntityRef.h"
#include "core/Name.h"
#include "core/WString.h"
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

class RegionListener;
struct Box3;

// The player's heads-up display as the controller drives it; the game's HUD registers the factory
// that CoControllerPlayer::CreateHUD uses.
class PlayerHud
{
public:
    virtual ~PlayerHud() = default;
    // Called first in each tick: the interaction request of the previous tick is spent.
    virtual void ClearInteractionRequested() = 0;
    virtual void Update(float dt) = 0;
    // The interaction the player would start now; called only while there is one.
    virtual void SetInteractionPrompt(Entity* candidate) = 0;
    // The start button pressed while the player interacts.
    virtual void OpenPauseScreen() {}
};

// What the player controller keeps of the entity the game's focus follows; the game's player
// controller supplies it (none by default).
class FocusTracker
{
public:
    virtual ~FocusTracker() = default;
    EntityRef entity;
};

// The engine's player controller: keeps the last input, the input countdown the game sets when a
// modal screen closes, the interactor (the entity whose interaction the player is using), the
// focus tracker and the interaction region around the entity.
class CoControllerPlayer : public CoControllerAgent
{
    QUILL_RTTI(CoControllerPlayer)
public:
    // The interaction region belongs to physics, which registers its maker: a region of the box
    // (relative to the owner's origin) in the owner's world that follows the owner's transform
    // and tracks the entities overlapping it (null when it cannot be made), and its destroyer,
    // which takes the region's ghost down with it.
    struct RegionHooks
    {
        RegionListener* (*create)(Entity* owner, const Box3& box) = nullptr;
        void (*destroy)(RegionListener* region) = nullptr;
    };

    CoControllerPlayer();
    // Also frees the region when the controller was destroyed without being detached.
    ~CoControllerPlayer() override;

    // Clears the locomotion requests and frees the region.
    void OnDetached() override;
    void Tick(float dt) override;
    // A transform arriving on the entity creates the interaction region.
    void OnComponentAdded(Component* added) override;

    void SetInput(const PlayerInput& input) override;
    // Nobody starts an interaction with a player character.
    bool AcceptsInteractionFrom(Entity* entity) override
    {
        (void)entity;
        return false;
    }
    // The interaction's begin and end steps reach the interactor through these.
    void SetInteractionTarget(Entity* entity) override { SetInteractor(entity); }
    void ClearInteractionTarget(Entity* entity) override { ClearInteractor(entity); }

    // True while the interactor's entity exists; a gone one is cleared on the way.
    bool HasInteractor();
    // An entity with a CoInteraction other than the current interactor becomes the interactor;
    // any other entity, or none, leaves it as it is.
    virtual void SetInteractor(Entity* entity);
    // Drops the interactor (the entity is not looked at).
    virtual void ClearInteractor(Entity* entity);
    // The interactor, or null when there is none or it is gone.
    Entity* GetInteractor() const { return m_interactor.Get(); }

    // Moves the focus tracker's entity to the new one (when there is a tracker) and marks the
    // current frame as a new shot in every case.
    void SetFocusEntity(Entity* oldEntity, Entity* newEntity, s32 team, u8 flag) override;
    FocusTracker* GetFocusTracker() const { return m_focusTracker; }
    // Takes ownership; the previous tracker is destroyed.
    void SetFocusTracker(FocusTracker* tracker);

    // The world direction of the input's move stick as seen from the camera the player looks
    // through: the cutscene camera while it is active, else the top camera of the entity's set.
    // Zero without a camera.
    vec3 GetMoveDirection(const PlayerInput& input);
    // The camera entity in the chase slot of the entity's camera set, or null.
    Entity* GetChaseCamera();
    // The HUD made for the entity by the registered factory; null without one or when it could
    // not be made. The caller owns it.
    virtual PlayerHud* CreateHUD();
    static void SetHudFactory(PlayerHud* (*create)(Entity* owner));

    // The player's name and a value the player carries, both given at the spawn and handed to the
    // player that a checkpoint reload makes in its place.
    const WString& GetPlayerName() const { return m_playerName; }
    void SetPlayerName(const WString& name) { m_playerName = name; }
    s32 GetCarriedValue() const { return m_carriedValue; }
    void SetCarriedValue(s32 value) { m_carriedValue = value; }
    // The state a checkpoint reload switches the controller to before its player goes; none here.
    virtual Name GetRestartStateName() const { return Name(); }

    const PlayerInput& GetInput() const { return m_input; }
    virtual void SetInputCountdown(s32 count) { m_inputCountdown = count; }
    s32 GetInputCountdown() const { return m_inputCountdown; }
    virtual float GetInteractionRange() const { return 10.0f; }
    // Null while the entity has no transform, and without physics' maker.
    RegionListener* GetInteractionRegion() const { return m_region; }
    // Notices from the camera manager: a camera entity and its slot.
    virtual void OnCameraAdded(Entity* camera, s32 slot) { (void)camera, (void)slot; }
    virtual void OnCameraRemoved(Entity* camera, s32 slot) { (void)camera, (void)slot; }
    virtual void OnActiveCameraChanged(Entity* camera, s32 slot) { (void)camera, (void)slot; }
    // Live interaction regions of all player controllers.
    static u32 GetLiveRegionCount();
    static void SetRegionHooks(const RegionHooks& hooks);

    // Whether the game is showing a tutorial card (the rules register it); none counts as no card.
    static void SetTutorialCardQuery(bool (*query)());
    // Marks the frame being built as a new shot, so the renderer does not blend the view across the
    // jump (the program registers the scene graph's cut); none marks nothing.
    static void SetCameraCutHook(void (*hook)());
    // "Interactor" (the interactor entity, read-only).
    static void DeclareAttributes(AttributeArray& list);
    // The "game" function GetInteractor. Once; later calls do nothing.
    static void RegisterScriptFunctions();

private:
    void DestroyRegion();

    mutable EntityRef m_interactor; // reading resets a handle whose entity is gone
    u8 m_stepFlag = 0;
    FocusTracker* m_focusTracker = nullptr;
    s32 m_inputCountdown = -1;
    WString m_playerName;
    s32 m_carriedValue = 0;
    PlayerInput m_input;
    RegionListener* m_region = nullptr;
};
