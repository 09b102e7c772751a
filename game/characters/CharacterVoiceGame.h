#pragma once

#include "audio/VoiceGame.h"

// What the voices, talking characters and quest contacts ask of the game, answered by the current
// rules and their players, the cutscene and battle flags, the missions, and the players'
// controllers, inventories and waypoint walks, with the talk bubbles on the local player's HUD.
// Trigger volumes belong to the world objects, a later layer, which registers how
// a watcher is added and removed; without it no entity carries a volume. Main thread.
class CharacterVoiceGame final : public IVoiceGame
{
public:
    // Makes the game's answers the voices' (start-up); Unregister restores the defaults.
    static void Register();
    static void Unregister();

    struct VolumeHooks
    {
        bool (*watch)(Entity* volume, IVolumeWatcher* watcher) = nullptr;
        void (*unwatch)(Entity* volume, IVolumeWatcher* watcher) = nullptr;
    };
    static void SetVolumeHooks(const VolumeHooks& hooks);

    Entity* GetLocalPlayer() override;
    Entity* GetFirstPlayer() override;
    u32 GetActivePlayerCount() override;
    bool IsCutscenePlaying() override;
    bool IsInBattle() override;
    // The application's player-is-Mirrow setting; true (its default) without an application.
    bool IsPlayerMirrow() override;
    // The local player's HUD (QuillHUD) is the display; a player without one has none.
    bool HasTalkBubbleDisplay() override;
    // The exploration bubble, or the battle bubble for a speaker in the battle world; the pair's
    // two words are the bubble's screen override.
    void SetTalkBubble(const char* text, const char* speaker, Entity* entity, bool button, s32 placement,
                       const Name& anchor, const s32* pair, const vec2& offset) override;
    // The speaker of the active exploration bubble, else of the active battle bubble.
    Entity* GetTalkBubbleEntity() override;
    bool HasQuestAccomplishment(const Name& name) override;
    void AddQuestAccomplishment(const Name& name) override;
    void RemoveQuestAccomplishment(const Name& name) override;
    Entity* FindEntityOfPrototype(const Name& prototype) override;
    bool IsPailBashInteraction(Entity* interactor) override;
    bool IsWizardPowerActive() override;
    void SetWaypointWalkingStopped(Entity* entity, bool stopped) override;
    // From the entity's current stance: the swing is its first ranged attack (the pail swing),
    // the pail-bash reaction its front flinch, the honk reaction its clown-honk reaction.
    RsRef<AnimResource> GetTalkAnimation(Entity* entity, TalkAnimation animation) override;
    bool RunControllerAction(Entity* interactor, Action* action) override;
    bool IsControllerDoneWith(Entity* interactor, Entity* character) override;
    Entity* FindFirstPlayerController() override;
    bool AddPlayerInputListener(Entity* player, PlayerInputListener* listener) override;
    void RemovePlayerInputListener(Entity* player, PlayerInputListener* listener) override;
    bool IsMissionRunning(const Name& missionPath) override;
    bool HasCompletedMission(const Name& mission) override;
    void StartMission(const Name& missionPath, const char* title, const char* description, Entity* contact) override;
    bool WearsOneOfCostumes(Entity* entity, const Array<Name>& aliases) override;
    bool WatchTriggerVolume(Entity* volume, IVolumeWatcher* watcher) override;
    void UnwatchTriggerVolume(Entity* volume, IVolumeWatcher* watcher) override;
};
