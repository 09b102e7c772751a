#pragma once

#include "anim/blend/BlendNode.h"
#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/Quat.h"
#include "input/camera/CameraSettings.h"
#include "input/control/CoController.h"
#include "input/control/PlayerInputListener.h"

class CoInteraction;
class CoLocomotion;

// The player character's controller: turns the stick into movement along the camera's view,
// finds the interaction within reach, starts it on the interact button and passes the input to
// it while it lasts; drives the chase camera; keeps the costume-power flags. Its states take the
// input first (Moving, Interacting, DoNothing); the battle layer may take it before them.
class CoControllerQuillPlayer final : public CoControllerPlayer,
                                      public BlendNode::DeleteListener,
                                      public BlendNode::CompleteListener
{
    QUILL_RTTI(CoControllerQuillPlayer)
public:
    class Moving;
    class Interacting;
    class DoNothing;
    // Registered states that data and saves may name; the machine has no behaviour for them.
    class BaseState;
    class Falling;
    class CostumeChange;
    class LureAbility;
    class EyeAbility;

    CoControllerQuillPlayer();
    ~CoControllerQuillPlayer() override;

    void OnAttached() override;
    void OnDetached() override;
    void Tick(float dt) override;
    // A costume change of the player shows the targetable effects of the new costume's targets.
    void OnMessageReceived(Message& message) override;
    void SetInput(const PlayerInput& input) override;
    // While the input countdown runs (set when an in-game modal screen closes) the player's input
    // moves and starts nothing.
    bool IgnoresInput() const { return GetInputCountdown() > 0; }
    void OnCameraAdded(Entity* camera, s32 slot) override;
    void OnCameraRemoved(Entity* camera, s32 slot) override;

    // A spawned player with this controller gets its camera set (the rules' spawn hook).
    static void OnPlayerSpawned(Entity* player, s32 playerIndex);

    // Interaction: while there is an interactor the player stands and the machine stays locked in
    // Interacting; once it is cleared the player moves again.
    void SetInteractor(Entity* entity) override;
    void ClearInteractor(Entity* entity) override;
    // The interaction the player would start now (nearest available within reach), or null.
    Entity* GetCandidate() { return m_candidate.Get(); }
    // Looks for the nearest interaction within reach that is available to the player.
    Entity* FindCandidate(bool forBash);
    bool IsBashInteraction() const { return m_bashInteraction; }

    void AddInputListener(PlayerInputListener* listener);
    void RemoveInputListener(PlayerInputListener* listener);
    u32 GetInputListenerCount() const { return m_listeners.Count(); }

    // Moves the player and the rules' companions to the place; the interaction ends. The teleport
    // hooks hear of the move before and after it.
    void Teleport(const vec3& position, const quat& rotation, float fadeTime, bool fade);
    // Swings the pail: the current stance's first ranged attack, from "Spine1" up, over the
    // locomotion's animations. Null when the stance lists none or the player has no skeleton.
    BlendNode* PlayPailSwing();
    // The override target of the player's game camera: the entity, or the player for none.
    void SetCameraTarget(Entity* entity);
    Entity* GetCameraTarget() { return m_cameraTarget.Get(); }
    // The name of the state in which the controller does nothing.
    Name GetIdleStateName() const override;
    // A reload restarts the player moving: an interaction or a still stance ends first.
    Name GetRestartStateName() const override;

    // What scripts allow the player. Gameplay input off holds the player still and ignores the
    // interact, pail-bash and costume-power presses; movement off only holds it still; pail bash and
    // interactions off ignore their presses and find no candidate. The costume-change and
    // notebook permissions are kept for the HUD's menus.
    void EnableGameplayInput(bool enabled) { m_inputBlocked = !enabled; }
    bool IsGameplayInputEnabled() const { return !m_inputBlocked; }
    void SetMovementAllowed(bool allowed) { m_movementAllowed = allowed; }
    bool IsMovementAllowed() const { return m_movementAllowed; }
    void SetPailBashAllowed(bool allowed) { m_pailBashAllowed = allowed; }
    bool IsPailBashAllowed() const { return m_pailBashAllowed; }
    void SetInteractionsAllowed(bool allowed) { m_interactionsAllowed = allowed; }
    bool AreInteractionsAllowed() const { return m_interactionsAllowed; }
    // Costume changes for the whole party, or (the second) for the player alone.
    void SetCostumeChangeAllowed(bool allowed) { m_costumeChangeAllowed = allowed; }
    bool IsCostumeChangeAllowed() const { return m_costumeChangeAllowed; }
    void SetPlayerOnlyCostumeChangeAllowed(bool allowed) { m_playerOnlyCostumeChangeAllowed = allowed; }
    bool IsPlayerOnlyCostumeChangeAllowed() const { return m_playerOnlyCostumeChangeAllowed; }
    void SetNotebookAllowed(bool allowed) { m_notebookAllowed = allowed; }
    bool IsNotebookAllowed() const { return m_notebookAllowed; }

    // The battle's combo attacks and defensive counters open to this player.
    bool AreComboAttacksEnabled() const { return m_comboAttacksEnabled; }
    bool AreDefensiveCountersEnabled() const { return m_defensiveCountersEnabled; }

    bool CanActivateCostumePower() const { return m_canActivateCostumePower; }
    void SetCanActivateCostumePower(bool can) { m_canActivateCostumePower = can; }
    bool IsCostumePowerActive() const { return m_costumePowerActive; }
    bool IsInPowerStance() const { return m_powerStance; }
    // The costume power button: when the scripts allow it, the player is not interacting and the
    // costume worn has an active power, the power runs: its activation goes to the entities
    // within the costume's distance, the legs take its power stance, and its power animation
    // plays from its overlay joint up. A lure power holds the nearest ability target of the costume
    // within 50 units (and within the target's range) until the power ends. The power ends when
    // that animation ends, at once without one. False when nothing started.
    bool TryActivateCostumePower();
    // Sends the costume's activation to the entities within the distance; the power is active.
    void ActivateCostumePower(const Name& costumeAlias, float distance);
    // Ends a running power: the power stance is left and the power animation forgotten.
    void EndCostumePower();
    // The power's animation is over: it ends unless the release test refuses, in which case it
    // keeps running until a later tick finds the release allowed.
    void FinishCostumePower();
    bool IsCostumePowerReleasePending() const { return m_powerReleasePending; }
    // The ability target the lure power holds, or null.
    Entity* GetLureTarget() { return m_lureTarget.Get(); }
    bool OnNodeDeleted(BlendNode* node) override;
    void OnNodeComplete(BlendNode* node) override;

    // The HUD made when the controller is attached (CreateHUD); none without the game's factory.
    PlayerHud* GetHud() const { return m_hud; }

    // Told of a player's teleport before it moves and after (the streamed scopes of the world
    // objects); either may be null.
    struct TeleportHooks
    {
        void (*before)(Entity* player, const vec3& destination) = nullptr;
        void (*after)(Entity* player, const vec3& destination) = nullptr;
    };
    static void SetTeleportHooks(const TeleportHooks& hooks);

    // The battle layer's input hook: true when it took the input.
    static void SetBattleInputHook(bool (*hook)(Entity* player, const PlayerInput& input));
    static bool BattleTakesInput(Entity* player, const PlayerInput& input);
    // The player controller of an entity, or null.
    static CoControllerQuillPlayer* Find(const Entity* entity);
    static void DeclareAttributes(AttributeArray& list);

    CameraSettings DefaultCameraSettings;

private:
    void EnterState(const RTTIType* type, bool locked);
    void DriveLocomotion(const PlayerInput& input);
    // The lure power lets go of its target, which shows its targetable effect again.
    void ReleaseLureTarget();

    EntityRef m_candidate;
    EntityRef m_cameraTarget;
    EntityRef m_lureTarget;
    Array<PlayerInputListener*> m_listeners;
    PlayerHud* m_hud = nullptr;
    BlendNode* m_powerNode = nullptr;
    s32 m_cameraOverride = -1;
    s32 m_facingFocus = -1;
    bool m_bashInteraction = false;
    bool m_costumePowerActive = false;
    bool m_powerReleasePending = false;
    bool m_changingCostume = false;
    bool m_powerStance = false;
    bool m_inputBlocked = false;
    bool m_movementAllowed = true;
    bool m_pailBashAllowed = true;
    bool m_interactionsAllowed = true;
    bool m_costumeChangeAllowed = true;
    bool m_playerOnlyCostumeChangeAllowed = true;
    bool m_notebookAllowed = true;
    bool m_canActivateCostumePower = false;
    bool m_comboAttacksEnabled = false;
    bool m_defensiveCountersEnabled = false;
};

class CoControllerQuillPlayer::Moving final : public CoController::BaseState
{
    QUILL_RTTI(Moving)
public:
    void OnInput(const PlayerInput& input) override;
};

class CoControllerQuillPlayer::Interacting final : public CoController::BaseState
{
    QUILL_RTTI(Interacting)
public:
    void OnEnter() override;
    void OnExit() override;
    void OnInput(const PlayerInput& input) override;
};

class CoControllerQuillPlayer::DoNothing final : public CoController::BaseState
{
    QUILL_RTTI(DoNothing)
public:
    void OnEnter() override;
};

