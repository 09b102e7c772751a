#pragma once

#include "core/Array.h"
#include "core/Name.h"
#include "core/Types.h"
#include "core/Vector.h"
#include "reflection/RsRef.h"

class Action;
struct AnimResource;
class Entity;
class PlayerInputListener;

// Told by a trigger volume that the game watches for a voice or a quest contact.
class IVolumeWatcher
{
public:
    virtual ~IVolumeWatcher() = default;
    // The entities that entered; whether some left and whether the volume holds nobody now.
    virtual void OnVolumeChanged(const Array<Entity*>& entered, bool someoneLeft, bool nowEmpty) = 0;
};

// What voices ask of the game layer and the cutscenes, which come later in the build order: the
// players, the talk bubble of the local player's display, the quest accomplishments and the
// cutscene and battle flags. The game registers an implementation; without one there is no
// player, no display, no accomplishment, no cutscene and no battle. Main thread.
class IVoiceGame
{
public:
    virtual ~IVoiceGame() = default;
    virtual Entity* GetLocalPlayer() = 0;
    // The entity of player slot 0.
    virtual Entity* GetFirstPlayer() = 0;
    virtual u32 GetActivePlayerCount() = 0;
    virtual bool IsCutscenePlaying() = 0;
    virtual bool IsInBattle() = 0;
    virtual bool IsPlayerMirrow() = 0;
    // Whether the local player's controller has a display for talk bubbles.
    virtual bool HasTalkBubbleDisplay() = 0;
    // A null text clears the bubble. `pair` points to two 32-bit values.
    virtual void SetTalkBubble(const char* text, const char* speaker, Entity* entity, bool button, s32 placement,
                               const Name& anchor, const s32* pair, const vec2& offset) = 0;
    // The entity whose talk bubble the display shows, or null.
    virtual Entity* GetTalkBubbleEntity() = 0;
    virtual bool HasQuestAccomplishment(const Name& name) = 0;
    virtual void AddQuestAccomplishment(const Name& name) = 0;
    virtual void RemoveQuestAccomplishment(const Name& name) = 0;
    // The first live entity of the main world made from the prototype (or one derived from it).
    virtual Entity* FindEntityOfPrototype(const Name& prototype) = 0;
    // Talking characters: whether the interactor's controller interacts by a pail bash; whether
    // the first player's wizard costume power is active; stopping or resuming an entity's
    // waypoint walk.
    virtual bool IsPailBashInteraction(Entity* interactor) = 0;
    virtual bool IsWizardPowerActive() = 0;
    virtual void SetWaypointWalkingStopped(Entity* entity, bool stopped) = 0;
    // The animations talking characters play, from the entity's animated locomotion (none without
    // one): the interactor's pail-bash swing, the character's pail-bash reaction and honk reaction.
    enum class TalkAnimation : u32
    {
        PailBashSwing,
        PailBashReaction,
        HonkReaction,
    };
    virtual RsRef<AnimResource> GetTalkAnimation(Entity* entity, TalkAnimation animation) = 0;
    // Appends the action to the running actions of the interactor's player controller, which takes
    // it; false (the action deleted) without such a controller.
    virtual bool RunControllerAction(Entity* interactor, Action* action) = 0;
    // The entity of the first player character's controller in the simulation's first world (the
    // input a line can wait on), or null.
    virtual Entity* FindFirstPlayerController() = 0;
    // Registers the listener (once) with the entity's player-character controller, or withdraws
    // it; adding answers false when the entity has no such controller.
    virtual bool AddPlayerInputListener(Entity* player, PlayerInputListener* listener) = 0;
    virtual void RemovePlayerInputListener(Entity* player, PlayerInputListener* listener) = 0;
    // Whether the interactor lives, its player controller's interaction target is the character
    // and the controller's state machine runs no action: it is done with the interaction.
    virtual bool IsControllerDoneWith(Entity* interactor, Entity* character) = 0;
    // Quests: whether a mission of the path runs, whether a mission was completed, starting a
    // mission under the rules' root for a contact, and whether the entity wears one of the
    // costumes (true for an entity without an inventory).
    virtual bool IsMissionRunning(const Name& missionPath) = 0;
    virtual bool HasCompletedMission(const Name& mission) = 0;
    virtual void StartMission(const Name& missionPath, const char* title, const char* description,
                              Entity* contact) = 0;
    virtual bool WearsOneOfCostumes(Entity* entity, const Array<Name>& aliases) = 0;
    // Trigger volumes: false when the entity carries none.
    virtual bool WatchTriggerVolume(Entity* volume, IVolumeWatcher* watcher) = 0;
    virtual void UnwatchTriggerVolume(Entity* volume, IVolumeWatcher* watcher) = 0;
};

namespace VoiceGame
{
// Null restores the defaults.
void Set(IVoiceGame* game);
IVoiceGame& Get();
} // namespace VoiceGame
