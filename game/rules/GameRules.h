#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/Name.h"
#include "core/Quat.h"
#include "core/String.h"
#include "core/Vector.h"
#include "game/missions/MissionRules.h"
#include "game/rules/KeySet.h"
#include "game/rules/SaveGameData.h"
#include "game/rules/Team.h"
#include "net/game/SessionRules.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"
#include "sim/MessageListener.h"

struct AppInputEvent;
class CoControllerPlayer;
class Component;
class CutsceneRef;
class Domain;
class Entity;
class EnvironmentManager;
class HintTable;
class TutorialCard;
class TutorialCardManager;
class TutorialCardSet;
class InputDataStream;
class Mission;
class NavSystemFollower;
class OutputDataStream;
class RTTIPrototype;
class PlayerSetupData;
class SetupData;
class TextOutputDataStream;

// The engine's rules object, one per game session: starts a game from the session's setup (level,
// players, root mission or a saved checkpoint), ticks the mission tree and the autosave timer once
// per fixed step after every component list, keeps the completed-mission lists and the checkpoint
// texts, and tears the level down at the end. The game derives its own rules class; the session
// makes it by type name. Main thread only.
// Where an entity comes back: for entities whose prototype chain names the kind (the empty kind
// fits all), of the team (-1: any) and player slot (-1: any).
struct RespawnPoint
{
    vec3 position;
    quat orientation;
    Name kind;
    s32 team = -1;
    s32 playerIndex = -1;
};

// An entity that comes back after it is killed: made again from its prototype at a fitting
// respawn point, or (reload on death) the last checkpoint reloaded. The timer runs from the death.
struct Respawner
{
    static constexpr float kAlive = 3.4028235e38f;

    Name prototypeName;
    s32 team = -1;
    s32 playerIndex = -1;
    EntityRef entity;
    const RTTIPrototype* prototype = nullptr;
    Name domainName;
    float delay = 0.0f;
    u8 reloadOnDeath = 0;
    float timer = kAlive;
    u8 flag = 0;
};

class GameRules : public RTTIObject, public ISessionRules, public MessageListener, public MissionRules
{
    QUILL_RTTI(GameRules)
public:
    static constexpr float kAutosaveSeconds = 300.0f;

    GameRules();
    ~GameRules() override;
    GameRules(const GameRules&) = delete;
    GameRules& operator=(const GameRules&) = delete;

    // The rules of the current game session, or null.
    static GameRules* GetCurrent();

    bool IsSavingEnabled() override { return true; }
    bool IsReady() override { return true; }
    void Pause() override;
    virtual void Unpause();
    virtual void WriteSaveData(OutputDataStream& stream);
    virtual void WriteExtraSaveData(OutputDataStream& stream) { (void)stream; }
    virtual void ReadSaveData(InputDataStream& stream);
    virtual void ReadExtraSaveData(InputDataStream& stream) { (void)stream; }
    // What ReadExtraSaveData read for the player, applied once the reload has made that player.
    virtual void ApplyExtraSaveData() {}
    // MissionRules: a plain Mission, given the contact, then OnCreated.
    Mission* CreateMission(Mission* parent, const Name& name, Domain* domain, RsRef<MissionData> data,
                           Entity* contact) override;
    virtual Mission* CreateDefaultMission();
    // Counts down the delayed tutorial cards; overrides call it first.
    virtual void TickExtra(float dt);
    // A team component joined or left one of the four teams.
    virtual void OnTeamMemberAdded(Entity* member, s32 team)
    {
        (void)member;
        (void)team;
    }
    virtual void OnTeamMemberRemoved(Entity* member, s32 team)
    {
        (void)member;
        (void)team;
    }
    // A player who left the match, removed through the lock-step input stream; the entity stays.
    void OnPlayerRemoved(Entity* player) override { (void)player; }
    // A team (its value) gave up: through the lock-step input stream, or NotifyLocalTeam.
    void OnTeamSurrendered(s32 team) override { (void)team; }
    virtual void OnLevelChange(const char* fileTitle) { (void)fileTitle; }
    // A level of that file title is about to create its objects; the level loaded before (if
    // any) is still the current level's name.
    virtual void OnLevelLoading(const char* fileTitle) { (void)fileTitle; }
    // Whether the current level's placement of that id went for good, so that the level leaves
    // it out when it creates its objects again; the base rules keep no such record.
    virtual bool IsPlacementDestroyed(s32 placementId) const
    {
        (void)placementId;
        return false;
    }
    // An input event that none of the application's handlers used, offered while the game runs
    // under a lock-step gateway; true consumes it. The base rules use none.
    virtual bool HandleInputEvent(const AppInputEvent& event)
    {
        (void)event;
        return false;
    }
    // A checkpoint's restore begins: nothing of the old state is gone yet.
    virtual void OnReloadBegin() {}
    // The world has made a batch of entities from a level's placements (the level's globals, a
    // tile's objects, a mission's sets, an arena).
    virtual void OnLevelEntitiesCreated() {}
    // Seconds of play that the rules count; the base rules count none.
    virtual float GetTotalTime() { return 0.0f; }
    // A script is about to play the cutscene.
    virtual void OnCutsceneStarting(CutsceneRef* cutscene) { (void)cutscene; }
    // A cutscene preview starts: the game manager's script hears of it by the cutscene's name.
    void OnCutscenePreview(const char* name);
    virtual void OnLevelUnloading() {}
    virtual void OnGameStartFinished() {}
    virtual void OnGameEnding() {}
    // Each human player's name and team in the per-player statistics, the map's name and the
    // difficulty in the global ones.
    virtual void PublishSetupStats(const SetupData& setup);
    virtual void OnSetupPublished(const SetupData& setup) { (void)setup; }
    virtual String GetLevelFileName(const SetupData& setup);
    virtual void CreateSetupMission(const SetupData& setup, Mission* mission);
    virtual void StartSetupMission(Mission* mission, const SetupData& setup)
    {
        (void)mission;
        (void)setup;
    }
    virtual void OnGameStart(SetupData& setup);
    virtual void OnGameEnd();
    // The process's cutscene manager and its helpers for the length of a game: the engine's plain
    // ones here; the game's rules make their own.
    virtual void CreateCutsceneManager();
    virtual void DestroyCutsceneManager();
    virtual bool LoadLevel(const char* path, bool useCheckpoint);
    virtual void ApplySetup(const SetupData& setup);
    // Makes the player's entity at the start; out is null when none could be made.
    virtual void SpawnPlayer(s32 team, const vec3& position, const quat& orientation, const PlayerSetupData& record,
                             s32 teamSlot, s32 carried, s32 playerIndex, s32 difficulty, Entity*& out) = 0;
    // Rebuilds the game from a checkpoint text: the missions and cutscenes end, the level's world
    // state and active tiles are rebuilt with the streaming window round the recorded position,
    // the players' domain and the level's effects are cleared, and the local player is made again
    // there on its old team, input and slot, then the completed lists and the mission tree come
    // back and start as restored. Nothing for an empty text, or without a local player (logged). With
    // `keepPlayer` (a saved game continued on a level just started, whose player and cameras are new) the local
    // player and the cameras stay and the player is moved to the recorded position instead.
    virtual void ReloadCheckpoint(const String& text, bool keepPlayer = false);
    // The save slot in use, as "susres.sav" through the active profile's saves (written at once);
    // the application calls it when it closes with a game running.
    virtual void SaveSuspendState();
    // The whole checkpoint text for the record: the record, WriteExtraSaveData, WriteSaveData.
    virtual void WriteCheckpoint(OutputDataStream& stream, const SaveGameData& record);

    // ISessionRules
    void StartRules(SetupData& setup) override { OnGameStart(setup); }
    void EndRules() override { OnGameEnd(); }
    void TickRules(float dt) override { Tick(dt); }

    void Tick(float dt);
    // Kinds 1 to 3 take the player's position, others keep the last checkpoint's.
    void SaveCheckpoint(s32 kind) override;
    void RequestReload() override { m_reloadRequest = 1; }
    void RequestRestoreSaved() override { m_restoreSavedRequest = 1; }
    bool IsReloadRequested() const { return m_reloadRequest != 0; }
    bool IsRestoreSavedRequested() const { return m_restoreSavedRequest != 0; }
    void CallAutosaveHook() override;

    bool HasCompletedMission(const Name& name) const;
    // Stores the list's count before the addition in the statistic and appends the name; a name
    // already in either list changes nothing.
    void SetMissionComplete(const Name& name, bool secondary) override;
    void ClearCompletedMissions();
    const Array<Name>& GetCompletedPrimary() const { return m_completedPrimary; }
    const Array<Name>& GetCompletedSecondary() const { return m_completedSecondary; }

    // Replaces the root mission by a new one of that name (its data resolved by the name) with a
    // new domain of that name (the game-mission domain) and its script object.
    void CreateRootMission(const Name& name);
    void SetRootMission(Mission* mission);
    // A tree read from a save: its world side rebuilt, then started again with restored set.
    void StartMissions();
    Mission* GetRootMission() const override { return m_rootMission; }
    bool FindMission(const Name& name) const;

    // The team of that value, null outside 0 to 3.
    // Moves the first point of that kind and team (and player slot, unless -1) or adds one.
    void SetRespawnPoint(const vec3& position, const quat& orientation, const Name& kind, s32 team, s32 playerIndex);
    // The slot's "Player" point, for the team of the player entity in it, goes to the position (its
    // orientation stays); nothing for a slot without a live entity.
    void SetPlayerRespawnPoint(s32 slot, const vec3& position);
    // The oldest point that fits the team, the prototype chain and the player slot, or null.
    const RespawnPoint* FindRespawnPoint(s32 team, const RTTIPrototype* prototype, s32 playerIndex) const;
    void RemoveAllRespawnPoints();
    const Array<RespawnPoint>& GetRespawnPoints() const { return m_respawnPoints; }
    // Every player's current position becomes its slot's "Player" point.
    void RecordPlayerStarts();

    // Respawners, in registration order. Registering listens to the entity's messages until its
    // death; a registered entity only takes the new delay and flag.
    void RegisterForRespawn(Entity* entity, s32 playerIndex, float delay, bool reloadOnDeath);
    void SetLoadCheckpointOnDeath(Entity* entity, s32 playerIndex, bool reload);
    void DeregisterEntity(Entity* entity);
    // The newest respawner of that prototype.
    void DeregisterPrototype(const Name& prototypeName);
    void RemoveAllRespawners();
    bool IsRegisteredForRespawn(const Entity* entity) const;
    // Registered, not reloading on death, and its timer running.
    bool IsAwaitingRespawn(const Entity* entity) const;
    // Makes a registered entity again at once (the new entity, null when no point or domain was
    // found); an entity that is not registered comes back unchanged.
    Entity* RespawnNow(Entity* entity);
    void UpdateRespawners(float dt);
    // One respawner's step of the update (the index is its place in the list): its timer runs
    // while its entity is dead, and when it runs out the entity comes back at a fitting point, or
    // (reload on death) a checkpoint is saved and its reload asked for; the respawner then goes.
    virtual void UpdateRespawner(Respawner& respawner, float dt, u32 index);
    const Array<Respawner>& GetRespawners() const { return m_respawners; }
    // A registered entity's death starts its timer.
    void OnMessageReceived(Message& message) override;
    void OnListenerNotify(u32 what, void* data) override
    {
        (void)what;
        (void)data;
    }
    // A respawned entity replaces the old one (null when the old one is gone).
    virtual void OnEntityRespawned(Entity* oldEntity, Entity* newEntity, s32 team, u8 flag);

    // The keys the game keeps for a while: thinned out by every update, emptied at the game's end.
    KeySet& GetKeys() { return m_keys; }
    // The gameplay hints the scripts switch; made empty with the rules.
    HintTable* GetHints() const { return m_hints; }
    // The tutorial cards; made with the rules, the card on screen hidden when they go.
    TutorialCardManager* GetTutorialCards() const { return m_tutorialCards; }
    // The player's guide along the level's navigation system graph; null when the level has none.
    NavSystemFollower* GetNavFollower() const { return m_navFollower; }
    Team* GetTeam(s32 team) const { return team >= 0 && team < kTeamCount ? m_teams[team] : nullptr; }
    // How the first entity's team regards the second's; neutral when either has no team component.
    static Attitude GetTeamRelationship(const Entity* first, const Entity* second);

    // Tells OnTeamSurrendered of the local player's team (own) or of the opposing player team;
    // 0 when the local player has no entity or no team component.
    void NotifyLocalTeam(bool own) override;

    Entity* GetPlayerEntity(s32 slot) override;
    // The first slot of the entity; -1 and false when it holds no slot.
    bool FindPlayerIndex(const Entity* entity, s32& slot);
    // The human players of the current session's setup; 0 without a session or setup.
    static s32 GetActivePlayerCount();
    // Puts an entity in a player slot (the slots grow to reach it); the spawn fills them too.
    void SetPlayerEntity(s32 slot, Entity* entity);
    u32 GetPlayerSlotCount() const { return m_players.Count(); }
    s32 GetLocalPlayerIndex() const;
    Entity* GetLocalPlayer();

    const String& GetCheckpointText() const { return m_checkpointText; }
    // The checkpoint an aborted mission goes back to, as read with the save data.
    const String& GetSavedCheckpointText() const { return m_savedCheckpoint.SerializedCheckpoint; }
    // The current slot of a save file through the active profile, its header line taken off; false
    // when it cannot be read.
    bool ReadSaveGame(const char* saveName, String& text);
    void SetCheckpointText(const String& text) { m_checkpointText = text; }
    const SaveGameData& GetLastCheckpoint() const { return m_lastCheckpoint; }
    float GetAutosaveTimer() const { return m_autosaveTimer; }
    // Spoken lines never hold a cutscene for a button press: the application's
    // AutoButtonPressCutscenes flag, copied when a game starts.
    bool IsNoWait() const { return m_noWait; }
    // Whether the front end has put the HUD movie on the Flash layer's update list; it takes it
    // off while a modal dialog shows.
    bool IsHudListed() const { return m_hudListed != 0; }
    void SetHudListed(bool listed) { m_hudListed = listed ? 1 : 0; }
    const Name& GetLevelName() const { return m_levelName; }
    EnvironmentManager* GetEnvironment() const { return m_environment; }

    // The level path as the level loader takes it: a path ending in ".dae" gets slashes and
    // ".LevelData" for every ".dae", and loses every "Scenes/" when exists() finds no such file.
    static String RewriteLevelPath(const char* path, bool (*exists)(const char* path));
    // The player camera settings of a level: "Gameplay/Camera/Player/" and the file title of its
    // path when exists() knows that resource, else the exploration settings.
    static String PlayerCameraSettingsName(const char* levelPath, bool (*exists)(const char* name));
    const String& GetPlayerCameraSettings() const { return m_playerCameraSettings; }
    // Reads a checkpoint text's leading one-entry block (when there is one) and its save record
    // (the default record when the stream holds none), leaving the stream at what follows.
    static void ParseCheckpointHead(InputDataStream& stream, SaveGameData& record);
    // The save record at the start of a checkpoint text, after its leading one-entry block; the
    // default record when the text holds none.
    static void ReadRecordFromText(const String& text, SaveGameData& record);

    // Where players start: the level's start for the first player of each team, else the default
    // point (2 above the ground at the origin; the origin without a ground query).
    using GroundQuery = bool (*)(const vec3& position, float& height);
    static void SetGroundQuery(GroundQuery query);
    static void FindPlayerStart(s32 teamType, s32 teamSlot, vec3& position, quat& orientation);

    // Told of every human player made (at the game's start and again at a checkpoint's restore),
    // after its entity controls the player's input: the character layer gives it its cameras.
    using PlayerSpawnedHook = void (*)(Entity* player, s32 playerIndex);
    static void SetPlayerSpawnedHook(PlayerSpawnedHook hook);

    // Whether the point lies inside the trigger volume of the active volume entity: true while
    // there is none (nothing in the game sets one), when it is gone or has no trigger volume.
    bool IsPositionWithinActiveVolume(const vec3& point);
    // The scope triggers belong to the game's world objects, which register how a restore moves
    // the player between them: before the move, the player leaves the loaded ones that do not hold
    // the position; after it, the new player enters the unloaded ones that do.
    struct ScopeHooks
    {
        void (*leave)(Entity* player, const vec3& position) = nullptr;
        void (*enter)(Entity* player, const vec3& position) = nullptr;
    };
    static void SetScopeHooks(const ScopeHooks& hooks);

    // The entity's controller when it is a player controller, else null.
    static CoControllerPlayer* GetPlayerController(Entity* entity);
    // Appends every live entity of the worlds' name registries whose class chain holds the
    // prototype's class (every live entity without a prototype); answers the list's new length.
    // Both searches are part of the rules' interface; nothing in this program calls them.
    static u32 FindEntitiesOfPrototype(const RTTIPrototype* prototype, Array<Entity*>& out);
    // The first such entity, or null.
    static Entity* FindFirstEntityOfPrototype(const RTTIPrototype* prototype);
    // Puts the component's state machine in its state of that class: the time in state and the
    // pending switch cleared, then, unless the machine is locked or already there, the current
    // state exits (its actions ended) and the found one enters. Nothing without such a state.
    static void GotoState(Component* component, const Name& stateClass);
    // The card of the key in the rules' table, the tutorial card set of the rules' handle (loaded
    // waiting on first use and held while the rules live); null without a handle, a set or a card.
    const TutorialCard* LookupRulesTableEntry(const Name& key);
    // Points the handle at the named tutorial card set, letting go of the set held before; an
    // empty name clears it. A name that no resource has is logged and leaves the handle clear
    // (false), so every card fails to show.
    bool SetRulesTable(const char* name);

    // The trigger volumes belong to the game's world objects, which register the test: false when
    // the entity has no trigger volume, else whether the point lies inside it.
    using VolumeContainsTest = bool (*)(Entity* entity, const vec3& point, bool& inside);
    static void SetVolumeContainsTest(VolumeContainsTest test);

    // The world's notice after each batch of placed entities reaches the current rules'
    // OnLevelEntitiesCreated, and its question about gone placements IsPlacementDestroyed.
    static void RegisterLevelServices();

    // The script state the missions bind to; null leaves missions without script objects.
    static void SetScriptState(struct lua_State* state);
    static struct lua_State* GetScriptState();

protected:
    // The player's entity takes the player's input in the main world; the spawn hook follows.
    static void OnHumanPlayerSpawned(Entity* player, s32 playerIndex);
    // Deletes the domains waiting for deletion, then the objects the first world has queued for
    // destruction.
    static void FlushDeletions();
    // Moves the entity to the ground height under the position (nothing without a ground query,
    // a transform, or ground there).
    static void PlaceOnGround(Entity* entity, const vec3& position);
    // Empties the mission tree (the root's domain included) and the game-mission domain slot.
    void DeleteRootMission();
    // The guide graph's follower of a loaded level (its graph resource held), and its end.
    void CreateNavFollower(u32 graphWord);
    void DestroyNavFollower();
    void UpdateNavFollower();

    Mission* m_rootMission = nullptr;
    Array<Name> m_completedPrimary;
    Array<Name> m_completedSecondary;
    String m_checkpointText;
    Checkpoint m_savedCheckpoint;
    SaveGameData m_lastCheckpoint;
    float m_autosaveTimer = kAutosaveSeconds;
    bool m_noWait = false;
    u8 m_hudListed = 0;
    u8 m_reloadRequest = 0;
    u8 m_restoreSavedRequest = 0;
    u8 m_restoring = 0;
    EntityRef m_activeVolume;
    RsRef<TutorialCardSet> m_rulesTable;
    TutorialCardSet* m_rulesTableSet = nullptr; // one acquisition, taken at the first lookup
    Array<EntityRef> m_players;
    Name m_levelName;
    String m_playerCameraSettings;
    EnvironmentManager* m_environment = nullptr;
    TextOutputDataStream* m_checkpointStream = nullptr;
    Team* m_teams[kTeamCount] = {};
    HintTable* m_hints = nullptr;
    KeySet m_keys;
    TutorialCardManager* m_tutorialCards = nullptr;
    NavSystemFollower* m_navFollower = nullptr;
    u32 m_navGraphRow = 0xFFFFFFFFu;
    Array<RespawnPoint> m_respawnPoints;
    Array<Respawner> m_respawners;

private:
    // Every level and checkpoint load starts the cameras over: the old ones go and the level's
    // cutscene camera is made before the players (and with them their cameras) arrive.
    static void RebuildCameras();
    s32 FindRespawner(const Entity* entity) const;
    // Stops listening to a living entity and removes the respawner: the last one moves into its
    // place, or (keepOrder) the later ones move down.
    void DropRespawner(u32 index, bool keepOrder);
    // The respawn branch: a new entity at a fitting point, registered in turn; null when there is
    // no prototype, point or domain. The old respawner stays for the caller to remove.
    Entity* MakeRespawned(const Respawner& respawner);
};

namespace Debug
{
// The player the debug commands act on: null unless a game session's rules hold player entities;
// the player a running console command acts for, else the session's local player, else the first
// player.
Entity* GetCurrentPlayerEntity();
} // namespace Debug
