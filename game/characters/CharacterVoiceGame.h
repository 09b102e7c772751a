#pragma once

#include "audio/VoiceGame.h"

// What the voices, talking characters and quest contacts ask of the game, answered by the current
// rules and their players, the cutscene and battle flags, the missions, and the players'
// controllers, inventories and waypoint walks. The HUD has no talk bubbles yet, so there is no
// bubble display. Trigger volumes belong to the world objects, a later layer, which registers how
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
    bool HasTalkBubbleDisplay() override { return false; }
    void SetTalkBubble(const char*, const char*, Entity*, bool, s32, const Name&, const s32*, const vec2&) override {}
    Entity* GetTalkBubbleEntity() override { return nullptr; }
    bool HasQuestAccomplishment(const Name& name) override;
    void AddQuestAccomplishment(const Name& name) override;
    void RemoveQuestAccomplishment(const Name& name) override;
    Entity* FindEntityOfPrototype(const Name& prototype) override;
    bool IsPailBashInteraction(Entity* interactor) override;
    bool IsWizardPowerActive() override;
    void SetWaypointWalkingStopped(Entity* entity, bool stopped) override;
    bool IsMissionRunning(const Name& missionPath) override;
    bool HasCompletedMission(const Name& mission) override;
    void StartMission(const Name& missionPath, const char* title, const char* description, Entity* contact) override;
    bool WearsOneOfCostumes(Entity* entity, const Array<Name>& aliases) override;
    bool WatchTriggerVolume(Entity* volume, IVolumeWatcher* watcher) override;
    void UnwatchTriggerVolume(Entity* volume, IVolumeWatcher* watcher) override;
};
